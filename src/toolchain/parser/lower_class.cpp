// Small tree builders shared by the class lowerings: generated names, var statements, runtime
// helper calls, temporaries, and the in-place `this` and symbol substitutions.

#include "toolchain/parser/parser_internal.h"

#include "toolchain/ast_children.h"

#include <string>

namespace kiv::parser {

// Builds the nodes that the class lowerings put together, and runs the visit pass over a class,
// which comes before those lowerings. The builders share the parser's state: the current scope,
// the symbol use counts that identifier_expr feeds, and the list of temporaries, which a caller
// marks by its size and later declares from that mark on. visit_class works from the outside in,
// through decorators, name scope, heritage and body scope, and restores the visit state it borrows
// around each member. Constructor parameter properties become fields and assignments only after
// the members have been visited.
Ref Parser::new_generated_symbol(SymbolKind kind, std::string_view name)
{
    const Ref ref = new_symbol(kind, name);
    current_scope_->generated.push_back(ref);
    return ref;
}

// The number follows the base directly: "_dec" and 2 give "_dec2".
std::string_view Parser::numbered_name(std::string_view base, uint32_t n)
{
    std::string text(base);
    text += std::to_string(n);
    // The returned view must outlive the local string, so the characters are placed in the arena;
    // a view of `text` would dangle.
    return lexer_.arena_copy(text);
}

// Each call records one use along with the node. The decorator lowerings compare a symbol's use
// count before and after a substitution to learn whether anything was replaced, so code that makes
// identifier nodes another way must keep the count right itself.
Expr Parser::identifier_expr(Ref ref, int32_t at)
{
    record_usage(ref);
    return Expr::identifier(ExprTag::e_identifier, ref, at);
}

Expr Parser::assign_expr(Ref ref, Expr value, int32_t at)
{
    return append_binary(OpCode::bin_assign, identifier_expr(ref, at), value, at);
}

Stmt Parser::var_stmt(Ref ref, Expr value, int32_t at)
{
    SLocal local;
    local.kind = LocalKind::var;
    local.decls.append(Decl { Binding::init(BindingTag::b_identifier, BIdentifier { ref }, at), value });
    return append_local(local, at);
}

// Both declarators share one statement, in argument order. A value may be absent, which declares
// the name alone: a private method's storage comes out as `var _x = new WeakSet, _x_fn`.
Stmt Parser::var_stmt2(Ref ref1, Expr value1, Ref ref2, Expr value2, int32_t at)
{
    SLocal local;
    local.kind = LocalKind::var;
    local.decls.append(Decl { Binding::init(BindingTag::b_identifier, BIdentifier { ref1 }, at), value1 });
    local.decls.append(Decl { Binding::init(BindingTag::b_identifier, BIdentifier { ref2 }, at), value2 });
    return append_local(local, at);
}

Expr Parser::call_runtime_with(std::string_view name, std::initializer_list<Expr> args, int32_t at)
{
    // An initializer_list's backing array lives only as long as the caller's full expression, so
    // the nodes are moved into a List before they go into the call.
    return call_runtime(at, name, List<Expr>::copy_of(args.begin(), uint32_t(args.size())));
}

Expr Parser::global_identifier(std::string_view name, int32_t at)
{
    const FoundSymbol found = find_symbol(at, name);
    return Expr::identifier(ExprTag::e_identifier, found.ref, at);
}

// `mark` is the size of temporaries_ before the work that made them. With a mark of 2 and five
// entries, the last three are declared without values and the list shrinks back to 2, so an
// enclosing caller with a lower mark does not declare them a second time.
std::optional<Stmt> Parser::declare_temps_since(size_t mark, int32_t at)
{
    // Nothing was added since the mark, and a `var` without declarators would not be valid syntax.
    if (temporaries_.size() <= mark)
        return std::nullopt;
    SLocal local;
    local.kind = LocalKind::var;
    for (size_t i = mark; i < temporaries_.size(); ++i)
        local.decls.append(Decl { Binding::init(BindingTag::b_identifier, BIdentifier { temporaries_[i].first }, at),
                                  Expr::absent() });
    temporaries_.resize(mark);
    return append_local(local, at);
}

List<Stmt> Parser::prepend_temp_decls(List<Stmt> stmts, size_t mark, int32_t at)
{
    std::optional<Stmt> decl = declare_temps_since(mark, at);
    if (!decl)
        return stmts;
    List<Stmt> out;
    out.append(*decl);
    for (const Stmt& s : stmts)
        out.append(s);
    return out;
}

// Inside a static block `this` is the class being defined, so callers can store the class or set
// its static members without needing a name for it.
Property Parser::static_block_from_expr(Expr expr, int32_t at)
{
    auto* block = AstAllocator::alloc<ClassStaticBlock>(1);
    // The storage from the allocator is constructed here, before any field of the block is set.
    new (block) ClassStaticBlock {};
    block->loc = at;
    block->stmts.append(Stmt::init(StmtTag::s_expr, SExpr { expr, false }, at));
    Property prop;
    prop.kind = Property::class_static_block_;
    prop.class_static_block = block;
    return prop;
}

// Replaces `this` (and `new.target`) in code moved out of a class, or one symbol by another.
struct Parser::SubstitutionWalk : ast::ChildWalker<SubstitutionWalk> {
    Parser& p;
    // The flag picks one of two modes. With this_to_symbol set, `this` becomes `to` and `from` is
    // ignored, which is why callers pass Ref::none() for it; otherwise only identifiers whose ref
    // equals `from` change.
    const Substitution& sub;

    void expr(Expr& expr)
    {
        switch (expr.tag) {
        case ExprTag::e_this:
            if (sub.this_to_symbol)
                expr = p.identifier_expr(sub.to, expr.loc);
            return;
        case ExprTag::e_new_target:
            // Static code has no `new.target`; moved out of the class it would read the enclosing one's.
            if (sub.this_to_symbol)
                expr = Expr::init_tag(ExprTag::e_undefined, expr.loc);
            return;
        case ExprTag::e_identifier:
            if (!sub.this_to_symbol && expr.ref() == sub.from)
                expr = p.identifier_expr(sub.to, expr.loc);
            return;
        default:
            // The base is named explicitly because a plain expr(expr) would call this same
            // function with the same node and never end.
            ChildWalker::expr(expr);
            return;
        }
    }
    // A function rebinds `this`; a symbol is still the same symbol inside it.
    void function(FunctionDef& fn, int32_t at)
    {
        if (!sub.this_to_symbol)
            ChildWalker::function(fn, at);
    }
    // A nested class's decorators, heritage and computed keys run where the class is: they see the
    // outer `this`. Its body has its own.
    void class_member(Property& prop)
    {
        // For a nested `class { [this.k] = this.v }` in `this` mode, the key's `this` is replaced
        // and the initialiser's is left alone.
        member_outside(prop);
        if (!sub.this_to_symbol)
            member_inside(prop);
    }
};

// If the root itself matches, only the caller's `expr` changes. Matches further down are written
// into payloads that other copies of the node share, so those copies change too.
void Parser::substitute_in_expr(Expr& expr, const Substitution& sub)
{
    // The empty braces initialise the ChildWalker base; the parser and the substitution follow as
    // the walk's own members.
    SubstitutionWalk { {}, *this, sub }.expr(expr);
}

void Parser::substitute_in_stmts(List<Stmt>& stmts, const Substitution& sub)
{
    SubstitutionWalk { {}, *this, sub }.stmts(stmts);
}

} // namespace kiv::parser

namespace kiv::parser {

namespace {
void make_strict_as_class(Scope* scope)
{
    // Class code is strict by definition. Only sloppy scopes are changed, so a scope that is
    // strict for another reason keeps that reason, but the walk still goes on into its children.
    if (scope->strict_mode == StrictModeKind::sloppy)
        scope->strict_mode = StrictModeKind::implicit_class;
    for (Scope* child : scope->children)
        make_strict_as_class(child);
}
} // namespace

void Parser::visit_class(int32_t name_scope_loc, ClassDef& class_def, Ref default_name_ref)
{
    // Visited before the name scope is pushed, so class decorators resolve names in the scope
    // around the class.
    for (Expr& decorator : class_def.ts_decorators)
        visit_expr(decorator);
    const LocRef name = class_def.class_name;
    const bool has_name = !name.ref.is_null();
    // This is not restored on return: the lowerings later compare a class's ref with it to
    // recognise an unnamed default export and give it the name "default".
    if (!has_name && !default_name_ref.is_null())
        default_class_name_ref_ = default_name_ref;
    if (has_name) {
        if (name.ref.tag() != Ref::Tag::symbol)
            internal_error("infallible: ref bound");
        record_declared_symbol(name.ref);
    }

    push_scope_for_visit_pass(ScopeKind::class_name, name_scope_loc);
    const logger::Range saved_class_keyword = class_keyword_;
    class_keyword_ = class_def.class_keyword;
    // This must follow the push, since it starts from the current scope and has to cover the
    // class's name scope and everything nested in it.
    make_strict_as_class(current_scope_);

    // `this` and the class's name in static code stand for the class through this cell; it outlives
    // the call because rewritten expressions refer to the symbol it names.
    Ref* shadow = AstAllocator::alloc<Ref>(1);
    // A class the decorator lowering rewrites keeps `this` as written: the lowering itself gives
    // static code it moves out the class that code must see (the original class, not the one a
    // class decorator returned), and naming an unnamed class for it would change the class's `name`.
    const bool lowered = class_has_decorators(class_def) || class_def.lower_standard_decorators;
    if (has_name) {
        bool inserted = false;
        // The entry is overwritten whether it is new or not, so `inserted` goes unread and the
        // name resolves to the class's own symbol within this scope.
        ScopeMemberEntry& member = current_scope_->member_entry(symbols_[name.ref.inner_index()].declared_name, inserted);
        member = ScopeMember { name.ref, name.loc };
    }
    *shadow = has_name && !lowered ? name.ref : Ref::none();
    if (!shadow->is_null())
        record_declared_symbol(*shadow);

    // The heritage sees the class's inner name but not its body scope, hence its place between the
    // two pushes.
    if (class_def.extends.is_present())
        visit_expr(class_def.extends);

    push_scope_for_visit_pass(ScopeKind::class_body, class_def.body_loc);
    FunctionDef* ctor = nullptr;
    const bool saved_keep_super_call_apart = keep_super_call_apart_;
    // Lowering finds `super()` only where it is an expression statement of its own, so the flag is
    // raised for derived classes that may need code behind it. A nested class sets its own value,
    // hence the save and restore.
    keep_super_call_apart_ = class_def.extends.is_present() && may_insert_after_super_call(class_def);
    for (Property& prop : class_def.properties) {
        const bool is_static = prop.flags & Property::is_static;
        if (prop.kind == Property::class_static_block_) {
            const FnOrArrowDataVisit saved_fn_or_arrow = fn_or_arrow_data_visit_;
            const FnOnlyDataVisit saved_fn_only = fn_only_data_visit_;
            // A static block is a function boundary of its own: it starts from fresh visit data,
            // so nothing about the enclosing function carries into it, and both records are put
            // back afterwards.
            fn_or_arrow_data_visit_ = FnOrArrowDataVisit {};
            fn_only_data_visit_ = FnOnlyDataVisit {};
            fn_only_data_visit_.class_name_ref = shadow;
            fn_only_data_visit_.is_new_target_allowed = true;
            fn_only_data_visit_.is_this_nested = true;
            push_scope_for_visit_pass(ScopeKind::class_static_init, prop.class_static_block->loc);
            current_scope_->forbid_arguments = true;
            List<Stmt> stmts = List<Stmt>::copy_of(prop.class_static_block->stmts.ptr, prop.class_static_block->stmts.len);
            if (visit_stmts(stmts, StmtsKind::func_body) != 0)
                internal_error("unreachable");
            prop.class_static_block->stmts = stmts;
            pop_scope();
            fn_or_arrow_data_visit_ = saved_fn_or_arrow;
            fn_only_data_visit_ = saved_fn_only;
            continue;
        }
        for (Expr& decorator : prop.ts_decorators)
            visit_expr(decorator);
        if (prop.key.is(ExprTag::e_private_identifier)) {
            // Binding comes first because the next line reads the ref that it settles.
            bind_private_name(prop.key);
            record_declared_symbol(prop.key.ref());
        } else if (prop.key.is_present()) {
            visit_expr(prop.key);
        }
        // Raised only after the decorators and key are visited, because those run in the code
        // around the class, where `arguments` may be legal. It sits on the shared body scope, so
        // the end of each iteration clears it for the next member's key.
        current_scope_->forbid_arguments = true;
        const bool saved_this_nested = fn_only_data_visit_.is_this_nested;
        Ref* const saved_class_name = fn_only_data_visit_.class_name_ref;
        fn_only_data_visit_.is_this_nested = true;
        // Only static code sees the class as `this`; instance initialisers see the instance.
        fn_only_data_visit_.class_name_ref = is_static ? shadow : nullptr;
        fn_only_data_visit_.is_new_target_allowed = true;

        std::optional<std::string_view> keep_name;
        const bool is_method = prop.flags & Property::is_method;
        const bool is_computed = prop.flags & Property::is_computed;
        if (!prop.key.is(ExprTag::e_private_identifier) && !is_method && !is_computed && prop.key.is(ExprTag::e_string))
            keep_name = prop.key.as<EString>()->slice(heap_.get());
        // A private field names its class value with the "#".
        if (prop.key.is(ExprTag::e_private_identifier) && !is_method)
            keep_name = name_of_ref(prop.key.ref());
        if (options_.ts && is_method && prop.key.is(ExprTag::e_string) && prop.value.is(ExprTag::e_function)
            && prop.key.as<EString>()->eql_bytes("constructor"))
            ctor = &prop.value.as<EFunction>()->func;
        auto visit_value = [&](Expr& value) {
            // An unnamed decorated class is lowered into a larger expression, where the language
            // would no longer name it after its field. The hint carries that name along: "x" for
            // `x = @dec class {}`, "#x" for a private field.
            if (keep_name && value.is(ExprTag::e_class) && value.as<EClass>()->class_def.class_name.ref.is_null()
                && class_has_decorators(value.as<EClass>()->class_def)) {
                const auto saved = pending_class_name_;
                pending_class_name_ = keep_name;
                visit_expr(value);
                pending_class_name_ = saved;
            } else {
                visit_expr(value);
            }
        };
        if (prop.value.is_present()) {
            function_is_method_ = is_method || prop.kind == Property::get || prop.kind == Property::set;
            visit_value(prop.value);
            // Cleared before the initialiser is visited, so that a function there is not taken for
            // a method.
            function_is_method_ = false;
        }
        if (prop.initializer.is_present()) {
            visit_value(prop.initializer);
            // A field's function value is named after the field, private ones with their "#",
            // which minified private names would otherwise change.
            if (keep_name && !is_method && prop.kind == Property::normal)
                keep_binding_name(prop.initializer, *keep_name, prop.initializer.loc);
        }
        current_scope_->forbid_arguments = false;
        fn_only_data_visit_.is_this_nested = saved_this_nested;
        fn_only_data_visit_.class_name_ref = saved_class_name;
    }

    keep_super_call_apart_ = saved_keep_super_call_apart;
    // This waits until the loop is over because it replaces the property list being walked. What
    // it adds does not pass through visit_expr, so it must already be in visited form, with refs
    // resolved and uses recorded.
    if (ctor)
        add_parameter_properties(class_def, *ctor);

    pop_scope();
    class_keyword_ = saved_class_keyword;

    // The count is complete for the body only now. It belongs to the symbol as a whole, so a use
    // outside the class also keeps the ref. Clearing the cell in place reaches the expressions
    // that hold the pointer.
    if (!shadow->is_null() && symbols_[shadow->inner_index()].use_count_estimate == 0)
        *shadow = Ref::none();
    pop_scope();
}

// Whether lowering may put statements after the constructor's `super()` call: parameter
// properties, instance fields and private members, decorators and auto-accessors.
bool Parser::may_insert_after_super_call(const ClassDef& class_def) const
{
    if (class_has_decorators(class_def) || class_def.lower_standard_decorators)
        return true;
    for (const Property& prop : class_def.properties) {
        // Tested before static members are skipped, so a decorated or auto-accessor member counts
        // even when it is static.
        if (!prop.ts_decorators.empty() || prop.kind == Property::auto_accessor)
            return true;
        const bool is_static = prop.flags & Property::is_static;
        if (is_static)
            continue;
        // Private methods count as well as fields, because a lowered one needs its brand added to
        // the instance in the constructor.
        if (prop.key.is(ExprTag::e_private_identifier))
            return true;
        if (prop.kind == Property::normal && !(prop.flags & Property::is_method))
            return true;
        if ((prop.flags & Property::is_method) && prop.value.is(ExprTag::e_function)) {
            for (const Arg& arg : prop.value.as<EFunction>()->func.args)
                if (arg.is_typescript_ctor_field())
                    return true;
        }
    }
    return false;
}

// `constructor(public x)`: a field `x` and `this.x = x` after the `super()` call.
void Parser::add_parameter_properties(ClassDef& class_def, FunctionDef& ctor)
{
    // The test matches the one in the building loop: `constructor(public a, b, private c)` counts
    // 2. At zero both lists are left untouched.
    uint32_t count = 0;
    for (const Arg& arg : ctor.args)
        count += arg.is_typescript_ctor_field() && arg.binding.tag == BindingTag::b_identifier;
    if (count == 0)
        return;
    // The number of leading statements that stay in front of the assignments. For a derived class
    // with the body `f(); super(); g();` it is 2, giving `f(); super(); this.x = x; g();`. Without
    // heritage it stays 0 and the assignments open the body.
    uint32_t base = 0;
    if (class_def.extends.is_present()) {
        for (uint32_t i = 0; i < ctor.body.len; ++i) {
            const Stmt& s = ctor.body[i];
            if (s.is(StmtTag::s_expr) && s.as<SExpr>()->value.is(ExprTag::e_call)
                && s.as<SExpr>()->value.as<ECall>()->target.is(ExprTag::e_super)) {
                base = i + 1;
                break;
            }
        }
    }
    List<Stmt> body;
    List<Property> properties;
    for (uint32_t i = 0; i < base; ++i)
        body.append(ctor.body[i]);
    for (const Arg& arg : ctor.args) {
        if (!arg.is_typescript_ctor_field() || arg.binding.tag != BindingTag::b_identifier)
            continue;
        const Ref param = arg.binding.as<BIdentifier>()->ref;
        const std::string_view name = symbols_[param.inner_index()].declared_name;
        const int32_t at = arg.binding.loc;
        const Expr target = append_dot(EDot { Text(name), Expr::init_tag(ExprTag::e_this, at), at }, at);
        // after_parameter_properties relies on these assignments standing directly behind
        // `super()`, one for each counted parameter; putting anything between them would shift
        // where lowered field initialisers are inserted.
        body.append(Stmt::assign(target, identifier_expr(param, at)));
        Ref field = declare_symbol(SymbolKind::other, at, name);
        if (field.is_null())
            field = param;
        // The key takes its name from this symbol, while `this.x` above holds the text itself. If
        // the symbol were renamed, the field and the assignment would refer to different
        // properties.
        symbols_[field.inner_index()].must_keep_name = true;
        Property prop;
        prop.key = Expr::identifier(ExprTag::e_identifier, field, at);
        properties.append(prop);
    }
    for (uint32_t i = base; i < ctor.body.len; ++i)
        body.append(ctor.body[i]);
    // The written members follow the new fields, so parameter properties are defined first, in
    // parameter order.
    for (const Property& prop : class_def.properties)
        properties.append(prop);
    // Both lists are swapped in only once complete, since the loops above read the old ones while
    // building.
    ctor.body = body;
    class_def.properties = properties;
}

} // namespace kiv::parser
