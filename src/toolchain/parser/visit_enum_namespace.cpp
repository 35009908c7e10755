// TypeScript enums and namespaces in the visit pass: member values computed and recorded for
// inlining, and both turned into a function that fills the enum or namespace object.

#include "toolchain/parser/parser_internal.h"

#include "base/identifier.h"

namespace kiv::parser {

namespace {

Expr string_expr(std::string_view text, int32_t at) { return append_string(EString::from_utf8(text), at); }

// Only literals and names are known to have no effects; anything else keeps the closure.
bool value_is_removable(Expr value)
{
    // Recurses through side-effect-free unary operators, so `-(+1)` passes, while the same
    // operators over a call do not, because the call falls to the default case.
    switch (value.tag) {
    case ExprTag::e_number: case ExprTag::e_string: case ExprTag::e_boolean: case ExprTag::e_null:
    case ExprTag::e_undefined: case ExprTag::e_big_int: case ExprTag::e_inlined_enum:
        return true;
    case ExprTag::e_unary: {
        const OpCode op = value.as<EUnary>()->op;
        return (op == OpCode::un_neg || op == OpCode::un_pos || op == OpCode::un_not || op == OpCode::un_cpl
                || op == OpCode::un_void)
            && value_is_removable(value.as<EUnary>()->value);
    }
    default:
        return false;
    }
}

} // namespace

// Visits the members in source order, giving each a value, recording the constant ones and
// building one assignment statement per member; the statements then become the body of the
// closure. With `enum E { A = 1 << 2, B, C = "x", D }`, A is 4, B is 5, C is "x" and D is
// undefined, since nothing can be counted on from a string.
void Parser::visit_enum(Stmt stmt, List<Stmt>& out)
{
    SEnum* s = stmt.as<SEnum>();
    if (current_scope_ == module_scope_ && options_.bundle)
        top_level_enums_.push_back(s->name.ref);
    record_declared_symbol(s->name.ref);

    push_scope_for_visit_pass(ScopeKind::entry, stmt.loc);
    record_declared_symbol(s->arg);
    auto* ns = static_cast<NamespaceScope*>(current_scope_->type_script_namespace);
    for (const EnumValue& value : s->values)
        if (!value.ref.is_null()) {
            // Done for all members before any initialiser is visited, so the links are in place
            // whichever member an initialiser names.
            member_namespace_arg_.put(value.ref, s->arg);
            mark_namespace_linked(value.ref);
        }

    const bool saved_in_enum_values = in_enum_values_;
    const int32_t saved_enum_loc = current_enum_loc_;
    in_enum_values_ = true;
    current_enum_loc_ = stmt.loc;
    double next = 0;
    bool numbering = true;
    bool all_values_pure = true;
    List<Stmt> stmts;
    for (EnumValue& value : s->values) {
        const std::string_view name = value.name.view();
        // Stores the constant under the member's name and, if it has a symbol, under its ref too.
        // This happens before the next member is visited, so in `A = 1, B = A` the value of A is
        // already recorded when B's initialiser is reached.
        auto record = [&](NamespaceMember member) {
            member.loc = value.loc;
            if (ns && ns->members)
                ns->members->put(name, member);
            if (!value.ref.is_null())
                put_namespace_member(value.ref, member);
        };
        bool is_string_member = false;
        if (value.value.is_absent()) {
            if (numbering) {
                value.value = Expr::number(next, value.loc);
                NamespaceMember member;
                member.kind = NamespaceMember::enum_number;
                member.number = next;
                record(member);
                next += 1;
            } else {
                // No value is recorded for this member, so there is no constant to inline for it.
                value.value = Expr::init_tag(ExprTag::e_undefined, value.loc);
            }
        } else {
            // Initialisers are constant expressions (`1 << 0`, `A | B`, `"a" + "b"`): folding them
            // keeps later members numbered and lets uses of the member be inlined.
            const bool saved_fold = fold_constants_;
            fold_constants_ = true;
            visit_expr(value.value);
            fold_constants_ = saved_fold;
            // Looks through the inlined-enum wrapper, so `B = A` counts as the number or string
            // behind A. Only `known` is unwrapped; the emitted value keeps its wrapper.
            Expr known = value.value;
            if (known.is(ExprTag::e_inlined_enum))
                known = known.as<EInlinedEnum>()->value;
            if (known.is(ExprTag::e_number)) {
                NamespaceMember member;
                member.kind = NamespaceMember::enum_number;
                member.number = known.number_value();
                record(member);
                // An explicit number restarts the count, even after a string member: in `A = "x",
                // B = 7, C`, C becomes 8.
                next = known.number_value() + 1;
                numbering = true;
            } else if (known.is(ExprTag::e_string)) {
                // One flat text: a rope's pieces would be shared with every inlined copy, and a
                // later fold appending to a copy would change this member too.
                known.as<EString>()->resolve_rope(heap_.get());
                NamespaceMember member;
                member.kind = NamespaceMember::enum_string;
                member.string = known.as<EString>();
                record(member);
                numbering = false;
                is_string_member = true;
            } else {
                numbering = false;
                // A value that is not a constant but is known to be a string still gets no reverse
                // mapping.
                is_string_member = known.known_primitive_type() == PrimitiveType::string;
                // Number and string constants never reach this check. One value that fails it
                // clears the flag for the whole enum, because all members share a single closure.
                if (!options_.features.dead_code_elimination || !value_is_removable(known))
                    all_values_pure = false;
            }
        }

        Expr target;
        // The short form `E.A` needs a name that is a valid identifier; a member such as "a-b"
        // keeps the index form.
        if (options_.features.minify_syntax && is_identifier(name))
            target = append_dot(EDot { value.name, identifier_expr(s->arg, value.loc), value.loc }, value.loc);
        else
            target = append_index(EIndex { string_expr(name, value.loc), identifier_expr(s->arg, value.loc) }, value.loc);
        Expr assign = append_binary(OpCode::bin_assign, target, value.value, value.loc);
        // The assignment itself serves as the index, so the value is evaluated once and yields the
        // key. String members skip this and stay a plain `E["C"] = "x"`.
        if (!is_string_member) {
            // The reverse mapping: E[E["A"] = 0] = "A".
            const Expr outer = append_index(EIndex { assign, identifier_expr(s->arg, value.loc) }, value.loc);
            assign = append_binary(OpCode::bin_assign, outer, string_expr(name, value.loc), value.loc);
        }
        stmts.append(Stmt::init(StmtTag::s_expr, SExpr { assign, false }, value.loc));
    }
    in_enum_values_ = saved_in_enum_values;
    current_enum_loc_ = saved_enum_loc;
    // The closure's declaration belongs to the scope the enum is declared in.
    pop_scope();
    generate_namespace_closure(out, stmt.loc, s->is_export, s->name.loc, s->name.ref, s->arg, stmts, all_values_pure);
}

// Visits the body in a scope of its own and wraps the result in a closure. A non-zero code from
// the body is handed back and nothing is appended to `out`.
AnyErrorCode Parser::visit_namespace(Stmt stmt, List<Stmt>& out)
{
    SNamespace* s = stmt.as<SNamespace>();
    if (s->name.ref.is_null() || s->name.ref.tag() != Ref::Tag::symbol)
        internal_error("infallible: ref bound");
    record_declared_symbol(s->name.ref);
    // Exported variables are marked before the body is visited, so the marks exist when
    // visit_stmts reaches their uses.
    for (const Stmt& inner : s->stmts)
        if (inner.is(StmtTag::s_local) && inner.as<SLocal>()->is_export)
            mark_exported_in_namespace(s->arg, inner.as<SLocal>()->decls);

    List<Stmt> body = List<Stmt>::copy_of(s->stmts.ptr, s->stmts.len);
    const std::optional<Ref> saved_enclosing = enclosing_namespace_arg_;
    enclosing_namespace_arg_ = s->arg;
    push_scope_for_visit_pass(ScopeKind::entry, stmt.loc);
    record_declared_symbol(s->arg);
    // The body is a function of its own: its temporaries are declared inside it.
    std::vector<std::pair<Ref, Expr>> saved_temporaries;
    saved_temporaries.swap(temporaries_);
    const AnyErrorCode code = visit_stmts(body, StmtsKind::func_body);
    // Swapped back before the code is checked, so the outer function's temporaries return on both
    // paths.
    temporaries_.swap(saved_temporaries);
    if (code != 0) {
        enclosing_namespace_arg_ = saved_enclosing;
        return code;
    }
    pop_scope();
    // Must precede the closure: for `namespace A { export namespace B {} }`, the argument of B's
    // closure is built from A's parameter, not B's own.
    enclosing_namespace_arg_ = saved_enclosing;
    // A namespace body can hold arbitrary statements, so its call is never marked as removable.
    generate_namespace_closure(out, stmt.loc, s->is_export, s->name.loc, s->name.ref, s->arg, body, false);
    return 0;
}

std::optional<Expr> Parser::inline_enum_member(const NamespaceMember& member, std::string_view name, int32_t at)
{
    if (member.kind == NamespaceMember::enum_number)
        return inline_enum_value(Expr::number(member.number, at), name);
    // The string node is copied for each use; visit_enum flattened it before recording, so copies
    // share no rope pieces.
    if (member.kind == NamespaceMember::enum_string && member.string)
        return inline_enum_value(append_string(*member.string, at), name);
    return std::nullopt;
}

// Resolves `E.A` to the constant recorded for A. An empty result means the access has to stay: the
// target is no plain name, is not a recorded namespace, or has no constant member of that name.
std::optional<Expr> Parser::maybe_inline_enum_access(Expr target, std::string_view name, int32_t at)
{
    if (!target.is(ExprTag::e_identifier) && !target.is(ExprTag::e_import_identifier))
        return std::nullopt;
    // The lookup uses the ref without its flag bits, so a flagged and an unflagged use of one
    // symbol find the same entry.
    const Ref ref { target.ref().bits & ~Ref::flag_mask };
    const NamespaceMember* it = namespace_members_by_ref_.get(ref);
    if (!it || it->kind != NamespaceMember::namespace_ || !it->members)
        return std::nullopt;
    const NamespaceMember* member = it->members->get(name);
    if (!member)
        return std::nullopt;
    std::optional<Expr> value = inline_enum_member(*member, name, at);
    // The enum object itself is no longer read here.
    if (value)
        drop_use(ref);
    return value;
}

// Appends a variable declaration if one is still needed, then a call of the form `(function (arg)
// { stmts })(N || (N = {}))`. Both callers pop their own scope first, because current_scope_
// decides here how the variable is declared.
void Parser::generate_namespace_closure(List<Stmt>& out, int32_t at, bool is_export, int32_t name_loc, Ref name_ref,
                                        Ref arg_ref, List<Stmt> stmts, bool all_values_pure)
{
    // Merged symbols share one declaration.
    while (!symbols_[name_ref.inner_index()].link.is_null() && symbols_[name_ref.inner_index()].link.tag() == Ref::Tag::symbol)
        name_ref = symbols_[name_ref.inner_index()].link;
    const auto kind = SymbolKind(symbols_[name_ref.inner_index()].kind);
    // The insert succeeds once per symbol, so a second `enum E` block adds only its call and fills
    // the same object. A name of another symbol kind gets no variable here.
    if ((kind == SymbolKind::ts_namespace || kind == SymbolKind::ts_enum) && emitted_namespace_vars_.insert(name_ref.key()).second) {
        SLocal local;
        local.decls.append(Decl { Binding::init(BindingTag::b_identifier, BIdentifier { name_ref }, name_loc), Expr::absent() });
        if (current_scope_ == module_scope_) {
            local.kind = LocalKind::var;
            local.is_export = is_export;
        } else {
            local.kind = LocalKind::let;
        }
        out.append(append_local(local, at));
    }

    // `N || (N = {})`, or `N = outer.N || (outer.N = {})` for an exported member of a namespace.
    Expr arg;
    const Expr empty = append_object(EObject {}, name_loc);
    if (is_export && enclosing_namespace_arg_) {
        const std::string_view name = symbols_[name_ref.inner_index()].declared_name;
        // Builds a new node on each call, since the member appears twice in the expression, once
        // read and once assigned.
        auto member = [&]() {
            return append_dot(EDot { Text(name), identifier_expr(*enclosing_namespace_arg_, name_loc), name_loc }, name_loc);
        };
        const Expr fill = append_binary(OpCode::bin_assign, member(), empty, name_loc);
        // The outer assignment also sets the local N, so code that uses the bare name sees the
        // same object as `outer.N`.
        arg = assign_expr(name_ref, append_binary(OpCode::bin_logical_or, member(), fill, name_loc), name_loc);
    } else {
        const Expr fill = assign_expr(name_ref, empty, name_loc);
        arg = append_binary(OpCode::bin_logical_or, identifier_expr(name_ref, name_loc), fill, name_loc);
    }

    FunctionDef fn;
    Arg param;
    param.binding = Binding::init(BindingTag::b_identifier, BIdentifier { arg_ref }, name_loc);
    fn.args.append(param);
    fn.body = stmts;
    fn.body_loc = at;
    ECall call;
    call.target = append_function(EFunction { fn }, at);
    call.args.append(arg);
    // A closure that only stores constants does not keep anything alive by itself.
    out.append(Stmt::init(StmtTag::s_expr, SExpr { append_call(call, at), all_values_pure }, at));
}

} // namespace kiv::parser
