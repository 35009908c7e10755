#pragma once
// One walk over the children of every expression, statement and binding kind, for the passes that
// search or rewrite a tree after it was visited. A pass derives from `ChildWalker<Pass>` and
// overrides only the nodes it treats differently (hiding the member of the same name); every other
// node's children are walked for it, in evaluation order, so a kind added to the tree is given its
// children here once instead of being missed by one pass and not another.

#include "toolchain/ast.h"

namespace kiv::ast {

// Both fail when a kind is added: give it its children in the switches below, then the new count.
static_assert(expr_tag_count == 44, "a new expression kind: walk its children in ChildWalker::expr_children");
static_assert(stmt_tag_count == 33, "a new statement kind: walk its children in ChildWalker::stmt_children");

// The switches list every kind and have no default: a missing case must stop the build.
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"

template<typename Pass>
class ChildWalker {
public:
    // The nodes a pass may override. Each default walks the node's children through the pass, so
    // an override sees every node of its kind however deep it sits.
    void expr(Expr& e)
    {
        if (e.is_present())
            expr_children(e);
    }
    void stmt(Stmt& s)
    {
        if (s.is_present())
            stmt_children(s);
    }
    void stmts(List<Stmt>& list)
    {
        for (Stmt& s : list)
            pass().stmt(s);
    }
    void exprs(List<Expr>& list)
    {
        for (Expr& e : list)
            pass().expr(e);
    }
    void decorators(List<Expr>& list) { pass().exprs(list); }
    // The defaults and computed keys of a pattern, nested patterns' included.
    void binding(Binding& b) { binding_children(b); }
    // Parameter decorators run with the class, not the function: see member_outside.
    void args(List<Arg>& list)
    {
        for (Arg& arg : list) {
            pass().binding(arg.binding);
            pass().expr(arg.default_value);
        }
    }
    // `at` is the function's own offset (its body's may be unknown).
    void function(FunctionDef& fn, int32_t at)
    {
        pass().args(fn.args);
        pass().stmts(fn.body);
    }
    void arrow(EArrow& arrow, int32_t at)
    {
        pass().args(arrow.args);
        pass().stmts(arrow.body);
    }
    void class_def(ClassDef& def)
    {
        class_heritage(def);
        class_members(def);
    }
    void class_member(Property& prop)
    {
        member_outside(prop);
        member_inside(prop);
    }
    // A property of an object literal or a JSX element. A key that is not computed is a name, not code.
    void property(Property& prop)
    {
        if (prop.flags & Property::is_computed)
            pass().expr(prop.key);
        pass().expr(prop.value);
        pass().expr(prop.initializer);
    }

    // The parts an override can still walk as the default does.

    // What runs before the class's private names exist: its decorators and its heritage.
    void class_heritage(ClassDef& def)
    {
        pass().decorators(def.ts_decorators);
        pass().expr(def.extends);
    }
    void class_members(ClassDef& def)
    {
        for (Property& prop : def.properties)
            pass().class_member(prop);
    }
    // What of a member runs while the class is defined: its decorators, its parameters' decorators
    // and its computed key.
    void member_outside(Property& prop)
    {
        pass().decorators(prop.ts_decorators);
        if (prop.value.is(ExprTag::e_function))
            for (Arg& arg : prop.value.as<EFunction>()->func.args)
                if (arg.typescript) {
                    // The decorators are walked in place; the list itself is not replaced.
                    List<Expr> decorators = arg.typescript->decorators;
                    pass().decorators(decorators);
                }
        if (prop.flags & Property::is_computed)
            pass().expr(prop.key);
    }
    // What runs inside the class body, with the class's own `this`: methods, initialisers, static blocks.
    void member_inside(Property& prop)
    {
        pass().expr(prop.value);
        pass().expr(prop.initializer);
        if (prop.class_static_block)
            pass().stmts(prop.class_static_block->stmts);
    }

    void binding_children(Binding& b)
    {
        switch (b.tag) {
        case BindingTag::b_array:
            for (ArrayBindingItem& item : b.as<BArray>()->items) {
                pass().binding(item.binding);
                pass().expr(item.default_value);
            }
            return;
        case BindingTag::b_object:
            for (PropertyBinding& prop : b.as<BObject>()->properties) {
                if (prop.flags & PropertyBinding::is_computed)
                    pass().expr(prop.key);
                pass().binding(prop.value);
                pass().expr(prop.default_value);
            }
            return;
        case BindingTag::b_identifier:
        case BindingTag::b_missing:
        case BindingTag::no_catch:
        case BindingTag::catch_without_binding:
            return;
        }
    }

    void expr_children(Expr& e)
    {
        Pass& p = pass();
        switch (e.tag) {
        case ExprTag::e_array: p.exprs(e.as<EArray>()->items); return;
        case ExprTag::e_unary: p.expr(e.as<EUnary>()->value); return;
        case ExprTag::e_binary:
            p.expr(e.as<EBinary>()->left);
            p.expr(e.as<EBinary>()->right);
            return;
        case ExprTag::e_class: p.class_def(e.as<EClass>()->class_def); return;
        case ExprTag::e_new:
            p.expr(e.as<ENew>()->target);
            p.exprs(e.as<ENew>()->args);
            return;
        case ExprTag::e_function: p.function(e.as<EFunction>()->func, e.loc); return;
        case ExprTag::e_call:
            p.expr(e.as<ECall>()->target);
            p.exprs(e.as<ECall>()->args);
            return;
        case ExprTag::e_dot: p.expr(e.as<EDot>()->target); return;
        case ExprTag::e_index:
            p.expr(e.as<EIndex>()->target);
            p.expr(e.as<EIndex>()->index);
            return;
        case ExprTag::e_arrow: p.arrow(*e.as<EArrow>(), e.loc); return;
        case ExprTag::e_jsx_element: {
            EJSXElement* element = e.as<EJSXElement>();
            p.expr(element->tag);
            for (Property& prop : element->properties)
                p.property(prop);
            p.exprs(element->children);
            return;
        }
        case ExprTag::e_object:
            for (Property& prop : e.as<EObject>()->properties)
                p.property(prop);
            return;
        case ExprTag::e_spread: p.expr(e.as<ESpread>()->value); return;
        case ExprTag::e_template: {
            ETemplate* t = e.as<ETemplate>();
            p.expr(t->tag);
            for (TemplatePart& part : t->parts)
                p.expr(part.value);
            return;
        }
        case ExprTag::e_await: p.expr(e.as<EAwait>()->value); return;
        case ExprTag::e_yield: p.expr(e.as<EYield>()->value); return;
        case ExprTag::e_if:
            p.expr(e.as<EIf>()->test);
            p.expr(e.as<EIf>()->yes);
            p.expr(e.as<EIf>()->no);
            return;
        case ExprTag::e_import:
            p.expr(e.as<EImport>()->expr);
            p.expr(e.as<EImport>()->options);
            return;
        case ExprTag::e_inlined_enum: p.expr(e.as<EInlinedEnum>()->value); return;
        case ExprTag::e_reg_exp:
        case ExprTag::e_identifier:
        case ExprTag::e_import_identifier:
        case ExprTag::e_private_identifier:
        case ExprTag::e_commonjs_export_identifier:
        case ExprTag::e_boolean:
        case ExprTag::e_branch_boolean:
        case ExprTag::e_number:
        case ExprTag::e_big_int:
        case ExprTag::e_string:
        case ExprTag::e_require_string:
        case ExprTag::e_require_resolve_string:
        case ExprTag::e_require_call_target:
        case ExprTag::e_require_resolve_call_target:
        case ExprTag::e_missing:
        case ExprTag::e_this:
        case ExprTag::e_super:
        case ExprTag::e_null:
        case ExprTag::e_undefined:
        case ExprTag::e_new_target:
        case ExprTag::e_import_meta:
        case ExprTag::e_import_meta_main:
        case ExprTag::e_require_main:
        case ExprTag::e_special:
        case ExprTag::e_name_of_symbol:
        case ExprTag::none:
            return;
        }
    }

    void stmt_children(Stmt& s)
    {
        Pass& p = pass();
        switch (s.tag) {
        case StmtTag::s_block: p.stmts(s.as<SBlock>()->stmts); return;
        case StmtTag::s_class: p.class_def(s.as<SClass>()->class_def); return;
        case StmtTag::s_do_while:
            p.stmt(s.as<SDoWhile>()->body);
            p.expr(s.as<SDoWhile>()->test);
            return;
        case StmtTag::s_enum:
            for (EnumValue& value : s.as<SEnum>()->values)
                p.expr(value.value);
            return;
        case StmtTag::s_export_default:
            p.expr(s.as<SExportDefault>()->expr);
            p.stmt(s.as<SExportDefault>()->stmt);
            return;
        case StmtTag::s_export_equals: p.expr(s.as<SExportEquals>()->value); return;
        case StmtTag::s_expr: p.expr(s.as<SExpr>()->value); return;
        case StmtTag::s_for_in:
            p.stmt(s.as<SForIn>()->init);
            p.expr(s.as<SForIn>()->value);
            p.stmt(s.as<SForIn>()->body);
            return;
        case StmtTag::s_for_of:
            p.stmt(s.as<SForOf>()->init);
            p.expr(s.as<SForOf>()->value);
            p.stmt(s.as<SForOf>()->body);
            return;
        case StmtTag::s_for: {
            SFor* f = s.as<SFor>();
            p.stmt(f->init);
            p.expr(f->test);
            p.expr(f->update);
            p.stmt(f->body);
            return;
        }
        case StmtTag::s_function: p.function(s.as<SFunction>()->func, s.loc); return;
        case StmtTag::s_if:
            p.expr(s.as<SIf>()->test);
            p.stmt(s.as<SIf>()->yes);
            p.stmt(s.as<SIf>()->no);
            return;
        case StmtTag::s_label: p.stmt(s.as<SLabel>()->stmt); return;
        case StmtTag::s_local:
            for (Decl& d : s.as<SLocal>()->decls) {
                p.binding(d.binding);
                p.expr(d.value);
            }
            return;
        case StmtTag::s_namespace: p.stmts(s.as<SNamespace>()->stmts); return;
        case StmtTag::s_return: p.expr(s.as<SReturn>()->value); return;
        case StmtTag::s_switch:
            p.expr(s.as<SSwitch>()->test);
            for (Case& c : s.as<SSwitch>()->cases) {
                p.expr(c.value);
                p.stmts(c.body);
            }
            return;
        case StmtTag::s_throw: p.expr(s.as<SThrow>()->value); return;
        case StmtTag::s_try: {
            STry* t = s.as<STry>();
            p.stmts(t->body);
            p.binding(t->catch_.binding);
            p.stmts(t->catch_.body);
            p.stmts(t->finally);
            return;
        }
        case StmtTag::s_while:
            p.expr(s.as<SWhile>()->test);
            p.stmt(s.as<SWhile>()->body);
            return;
        case StmtTag::s_with:
            p.expr(s.as<SWith>()->value);
            p.stmt(s.as<SWith>()->body);
            return;
        case StmtTag::s_lazy_export: p.expr(s.as<SLazyExport>()->value); return;
        case StmtTag::s_break:
        case StmtTag::s_continue:
        case StmtTag::s_comment:
        case StmtTag::s_directive:
        case StmtTag::s_export_clause:
        case StmtTag::s_export_from:
        case StmtTag::s_export_star:
        case StmtTag::s_import:
        case StmtTag::s_type_script:
        case StmtTag::s_empty:
        case StmtTag::s_debugger:
        case StmtTag::none:
            return;
        }
    }

private:
    Pass& pass() { return static_cast<Pass&>(*this); }
};

// Each name a pattern declares, nested patterns' included, in source order: `f` gets the
// identifier binding (its ref and offset). Defaults and computed keys are code, not names.
template<typename F>
void for_each_bound_name(const Binding& b, F&& f)
{
    switch (b.tag) {
    case BindingTag::b_identifier: f(b); return;
    case BindingTag::b_array:
        for (const ArrayBindingItem& item : b.as<BArray>()->items)
            for_each_bound_name(item.binding, f);
        return;
    case BindingTag::b_object:
        for (const PropertyBinding& prop : b.as<BObject>()->properties)
            for_each_bound_name(prop.value, f);
        return;
    case BindingTag::b_missing:
    case BindingTag::no_catch:
    case BindingTag::catch_without_binding:
        return;
    }
}

#pragma GCC diagnostic pop

} // namespace kiv::ast
