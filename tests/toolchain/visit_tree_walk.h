/*
 * Descends a syntax tree recursively and fills maps keyed by source offset, so that a test can ask
 * which symbol the name at a given position refers to. expr, stmt and binding switch on a node's
 * tag and pass nested parts to each other and to the helpers for functions, classes, properties
 * and arguments, all writing into the same object. Nothing resets the maps or counters, so results
 * of several walks add up unless each starts with a fresh object. A second write at the same
 * offset replaces the first.
 */
#pragma once
// Walks a visited tree and collects where names are used and declared, for the visit-pass tests.

#include <cstdint>
#include <map>
#include <vector>

#include "toolchain/ast.h"

namespace kiv::parser::testing {

struct NameSites {
    std::map<int32_t, Ref> uses;     // identifier and import-identifier references by offset
    std::map<int32_t, Ref> declared; // bindings, function and class names by offset
    std::map<int32_t, Ref> labels;   // label names and the labels of break / continue by offset
    // Counts occurrences, not distinct names: two unresolved uses of one name add two. Such a use
    // is still entered in uses.
    size_t unbound_names = 0;        // identifiers still holding a name instead of a symbol
    // Grows only in expr and stmt, after their absent check; bindings, properties and arguments
    // add nothing by themselves.
    size_t nodes = 0;

    // Drops the flag bits and keeps the others, so two references that differ only in flags
    // compare equal.
    static Ref bare(Ref ref) { return Ref { ref.bits & ~Ref::flag_mask }; }

    void expr(const ast::Expr& e)
    {
        using namespace ast;
        // Callers pass optional children unchecked, such as a missing initializer or extends
        // clause; an absent one stops here before it is counted or its tag is looked at.
        if (e.is_absent())
            return;
        ++nodes;
        switch (e.tag) {
        case ExprTag::e_identifier:
        case ExprTag::e_import_identifier:
            if (e.ref().tag() != Ref::Tag::symbol)
                ++unbound_names;
            uses[e.loc] = bare(e.ref());
            break;
        case ExprTag::e_array:
            for (const Expr& item : e.as<EArray>()->items)
                expr(item);
            break;
        case ExprTag::e_object:
            properties(e.as<EObject>()->properties);
            break;
        case ExprTag::e_unary:
            expr(e.as<EUnary>()->value);
            break;
        case ExprTag::e_binary:
            // Left-nested chains are long: walk them without recursion.
            {
                // For a + b + c + d the tree is ((a + b) + c) + d: the loop collects d, c, b while
                // stepping left and stops with at on a. Only the depth of the left side is
                // flattened; a right operand that is itself a binary expression starts a chain of
                // its own through expr.
                const Expr* at = &e;
                std::vector<const Expr*> rights;
                while (at->is(ExprTag::e_binary)) {
                    rights.push_back(&at->as<EBinary>()->right);
                    at = &at->as<EBinary>()->left;
                    ++nodes;
                }
                expr(*at);
                // The right operands were gathered from the outermost operator inwards, so reading
                // them backwards visits b, c, d in source order. The index is compared before it
                // is decremented, so the body sees size - 1 down to 0 and the unsigned type causes
                // no endless loop.
                for (size_t i = rights.size(); i-- > 0;)
                    expr(*rights[i]);
            }
            break;
        case ExprTag::e_class:
            class_def(e.as<EClass>()->class_def);
            break;
        case ExprTag::e_new:
            expr(e.as<ENew>()->target);
            for (const Expr& a : e.as<ENew>()->args)
                expr(a);
            break;
        case ExprTag::e_function:
            func(e.as<EFunction>()->func);
            break;
        case ExprTag::e_call:
            expr(e.as<ECall>()->target);
            for (const Expr& a : e.as<ECall>()->args)
                expr(a);
            break;
        case ExprTag::e_dot:
            // The property name after the dot is no reference to a symbol, so it gets no entry.
            expr(e.as<EDot>()->target);
            break;
        case ExprTag::e_index:
            expr(e.as<EIndex>()->target);
            expr(e.as<EIndex>()->index);
            break;
        case ExprTag::e_arrow:
            // An arrow function has no name to declare, hence the direct calls instead of func.
            args(e.as<EArrow>()->args);
            stmts(e.as<EArrow>()->body);
            break;
        case ExprTag::e_jsx_element: {
            const EJSXElement* x = e.as<EJSXElement>();
            expr(x->tag);
            properties(x->properties);
            for (const Expr& c : x->children)
                expr(c);
            break;
        }
        case ExprTag::e_spread:
            expr(e.as<ESpread>()->value);
            break;
        case ExprTag::e_template:
            expr(e.as<ETemplate>()->tag);
            for (const TemplatePart& p : e.as<ETemplate>()->parts)
                expr(p.value);
            break;
        case ExprTag::e_await:
            expr(e.as<EAwait>()->value);
            break;
        case ExprTag::e_yield:
            expr(e.as<EYield>()->value);
            break;
        case ExprTag::e_if:
            expr(e.as<EIf>()->test);
            expr(e.as<EIf>()->yes);
            expr(e.as<EIf>()->no);
            break;
        case ExprTag::e_import:
            expr(e.as<EImport>()->expr);
            expr(e.as<EImport>()->options);
            break;
        case ExprTag::e_inlined_enum:
            expr(e.as<EInlinedEnum>()->value);
            break;
        default:
            break;
        }
    }

    // Shared by object literals, class bodies and JSX attributes, so parts that only some of them
    // have must be allowed to be absent here.
    void properties(const ast::List<ast::Property>& props)
    {
        for (const ast::Property& p : props) {
            for (const ast::Expr& d : p.ts_decorators)
                expr(d);
            // A private name used as a key is left out altogether, from nodes as well. Other keys
            // go through expr, which makes the k of a computed key [k] a use.
            if (!p.key.is(ast::ExprTag::e_private_identifier))
                expr(p.key);
            expr(p.value);
            expr(p.initializer);
            // Null for a property that is not a static block; the statements of a block are walked
            // like those of a function body.
            if (p.class_static_block)
                stmts(p.class_static_block->stmts);
        }
    }

    void class_def(const ast::ClassDef& c)
    {
        for (const ast::Expr& d : c.ts_decorators)
            expr(d);
        // A negative offset marks a class without a name, as in an anonymous class expression.
        // Offset 0 is a real position, so the test must not be "greater than 0".
        if (c.class_name.loc >= 0)
            declared[c.class_name.loc] = bare(c.class_name.ref);
        expr(c.extends);
        properties(c.properties);
    }

    void func(const ast::FunctionDef& f)
    {
        // Same convention as for classes: an anonymous function has a negative offset and declares
        // nothing.
        if (f.name.loc >= 0)
            declared[f.name.loc] = bare(f.name.ref);
        args(f.args);
        stmts(f.body);
    }

    void args(const ast::List<ast::Arg>& list)
    {
        for (const ast::Arg& a : list) {
            for (const ast::Expr& d : a.ts_decorators())
                expr(d);
            // The parameter may be a pattern, so one argument can add several entries to declared.
            binding(a.binding);
            expr(a.default_value);
        }
    }

    // Splits a pattern into the names it declares and the expressions inside it. In { [k]: b = c }
    // the key k and the default c go to uses, while b goes to declared. Nested patterns recurse.
    void binding(const ast::Binding& b)
    {
        using namespace ast;
        switch (b.tag) {
        case BindingTag::b_identifier:
            declared[b.loc] = bare(b.as<BIdentifier>()->ref);
            break;
        case BindingTag::b_array:
            for (const ArrayBindingItem& item : b.as<BArray>()->items) {
                binding(item.binding);
                expr(item.default_value);
            }
            break;
        case BindingTag::b_object:
            for (const PropertyBinding& p : b.as<BObject>()->properties) {
                expr(p.key);
                binding(p.value);
                expr(p.default_value);
            }
            break;
        default:
            break;
        }
    }

    void stmts(const ast::List<ast::Stmt>& list)
    {
        for (const ast::Stmt& s : list)
            stmt(s);
    }

    void stmt(const ast::Stmt& s)
    {
        using namespace ast;
        // As in expr, this lets callers pass a missing else branch or loop initializer without
        // checking.
        if (s.is_absent())
            return;
        ++nodes;
        switch (s.tag) {
        case StmtTag::s_block:
            stmts(s.as<SBlock>()->stmts);
            break;
        case StmtTag::s_break:
            // A plain break has a label with a negative offset and adds nothing. Label references
            // are stored as they are, with their flag bits, unlike those in uses and declared.
            if (s.as<SBreak>()->label.loc >= 0)
                labels[s.as<SBreak>()->label.loc] = s.as<SBreak>()->label.ref;
            break;
        case StmtTag::s_continue:
            if (s.as<SContinue>()->label.loc >= 0)
                labels[s.as<SContinue>()->label.loc] = s.as<SContinue>()->label.ref;
            break;
        case StmtTag::s_class:
            class_def(s.as<SClass>()->class_def);
            break;
        case StmtTag::s_do_while:
            stmt(s.as<SDoWhile>()->body);
            expr(s.as<SDoWhile>()->test);
            break;
        case StmtTag::s_while:
            expr(s.as<SWhile>()->test);
            stmt(s.as<SWhile>()->body);
            break;
        case StmtTag::s_enum:
            // Only the value expressions are walked: neither the enum's name nor its member names
            // reach a map. The name of a namespace is treated the same way below.
            for (const EnumValue& v : s.as<SEnum>()->values)
                expr(v.value);
            break;
        case StmtTag::s_export_default:
            // Both slots are visited without asking which one is filled, because an absent one is
            // ignored.
            expr(s.as<SExportDefault>()->expr);
            stmt(s.as<SExportDefault>()->stmt);
            break;
        case StmtTag::s_export_equals:
            expr(s.as<SExportEquals>()->value);
            break;
        case StmtTag::s_expr:
            expr(s.as<SExpr>()->value);
            break;
        case StmtTag::s_for_in:
            // The initializer is a statement, so a loop variable declared there reaches declared
            // through the s_local case.
            stmt(s.as<SForIn>()->init);
            expr(s.as<SForIn>()->value);
            stmt(s.as<SForIn>()->body);
            break;
        case StmtTag::s_for_of:
            stmt(s.as<SForOf>()->init);
            expr(s.as<SForOf>()->value);
            stmt(s.as<SForOf>()->body);
            break;
        case StmtTag::s_for:
            stmt(s.as<SFor>()->init);
            expr(s.as<SFor>()->test);
            expr(s.as<SFor>()->update);
            stmt(s.as<SFor>()->body);
            break;
        case StmtTag::s_function:
            func(s.as<SFunction>()->func);
            break;
        case StmtTag::s_if:
            expr(s.as<SIf>()->test);
            stmt(s.as<SIf>()->yes);
            stmt(s.as<SIf>()->no);
            break;
        case StmtTag::s_label:
            // No offset check here, unlike for break and continue: a label statement has a name by
            // its nature.
            labels[s.as<SLabel>()->name.loc] = s.as<SLabel>()->name.ref;
            stmt(s.as<SLabel>()->stmt);
            break;
        case StmtTag::s_local:
            for (const Decl& d : s.as<SLocal>()->decls) {
                binding(d.binding);
                expr(d.value);
            }
            break;
        case StmtTag::s_namespace:
            stmts(s.as<SNamespace>()->stmts);
            break;
        case StmtTag::s_return:
            expr(s.as<SReturn>()->value);
            break;
        case StmtTag::s_switch:
            expr(s.as<SSwitch>()->test);
            for (const Case& c : s.as<SSwitch>()->cases) {
                // An absent value, as for a default clause, is skipped by expr, and the body is
                // walked all the same.
                expr(c.value);
                stmts(c.body);
            }
            break;
        case StmtTag::s_throw:
            expr(s.as<SThrow>()->value);
            break;
        case StmtTag::s_try: {
            const STry* t = s.as<STry>();
            stmts(t->body);
            // The no_catch tag means there is no catch clause, so its body is not looked at. A
            // catch without a parameter must carry some other tag for its body to be walked.
            if (t->catch_.binding.tag != BindingTag::no_catch) {
                binding(t->catch_.binding);
                stmts(t->catch_.body);
            }
            stmts(t->finally);
            break;
        }
        case StmtTag::s_with:
            expr(s.as<SWith>()->value);
            stmt(s.as<SWith>()->body);
            break;
        // Other statements count in nodes, but names they introduce or use do not reach the maps.
        default:
            break;
        }
    }
};

} // namespace kiv::parser::testing
