// The REPL's form of a module: top-level names become `var`s of the shared global context, the
// code runs in an immediately called arrow (async when it awaits or imports), imports become
// dynamic imports, and the last expression's value comes back as `{ __proto__: null, value }`.
// An input that declares constants and does not await runs as plain top-level statements instead,
// so its constants stay constants of the global scope.

#include "toolchain/parser/parser_internal.h"

#include "toolchain/ast_children.h"

namespace kiv::parser {

namespace {

Expr identifier_target(void*, int32_t loc, Ref ref) { return Expr::identifier(ExprTag::e_identifier, ref, loc); }

Expr string_of(std::string_view text, int32_t loc) { return append_string(EString::from_utf8(text), loc); }

// The immediately called arrow of an input's last statement, if it is one.
EArrow* arrow_called_by(const Stmt& stmt)
{
    if (!stmt.is(StmtTag::s_expr))
        return nullptr;
    const Expr call = stmt.as<SExpr>()->value;
    if (call.tag != ExprTag::e_call)
        return nullptr;
    const Expr target = call.as<ECall>()->target;
    return target.tag == ExprTag::e_arrow ? target.as<EArrow>() : nullptr;
}

// A top-level declaration as `var` names (appended to `hoisted`) and the assignments of its
// initial values (appended to `body`).
void hoist_local(void* parser, const SLocal& local, int32_t at, List<Stmt>& hoisted, List<Stmt>& body)
{
    SLocal names;
    names.kind = LocalKind::var;
    for (const Decl& decl : local.decls)
        for_each_bound_name(decl.binding, [&](const Binding& id) { names.decls.append(Decl { id, Expr::absent() }); });
    if (!names.decls.empty())
        hoisted.append(append_local(names, at));
    for (const Decl& decl : local.decls)
        if (decl.value.is_present())
            body.append(Stmt::init(StmtTag::s_expr,
                SExpr { append_binary(OpCode::bin_assign, decl.binding.to_expr(parser, identifier_target), decl.value, at) }, at));
}

} // namespace

List<Stmt> Parser::transform_repl_stmts(const List<Stmt>& input)
{
    if (input.empty())
        return input;
    bool is_async = top_level_await_keyword_.length >= 1;
    for (const Stmt& stmt : input)
        is_async = is_async || stmt.is(StmtTag::s_import);

    List<Stmt> hoisted;
    List<Stmt> body;
    // Statements the transformation made (assignments of declarations, imports): a declaration or
    // import written last gives no value.
    std::vector<bool> generated;
    auto push = [&](Stmt stmt, bool made) {
        body.append(stmt);
        generated.push_back(made);
    };
    auto hoist = [&](Ref ref, int32_t loc) {
        SLocal local;
        local.kind = LocalKind::var;
        local.decls.append(Decl { Binding::init(BindingTag::b_identifier, BIdentifier { ref }, loc), Expr::absent() });
        hoisted.append(append_local(local, loc));
    };
    auto id = [](Ref ref, int32_t loc) { return Expr::identifier(ExprTag::e_identifier, ref, loc); };
    auto assign = [&](Expr target, Expr value, int32_t loc) {
        push(Stmt::init(StmtTag::s_expr, SExpr { append_binary(OpCode::bin_assign, target, value, loc) }, loc), true);
    };
    auto member = [&](Expr target, std::string_view name, int32_t loc) {
        EDot dot;
        dot.name = Text(name);
        dot.name_loc = loc;
        dot.target = target;
        return append_dot(dot, loc);
    };

    for (const Stmt& stmt : input) {
        const int32_t at = stmt.loc;
        switch (stmt.tag) {
        case StmtTag::s_class: {
            ast::SClass* s = stmt.as<ast::SClass>();
            if (s->class_def.class_name.ref.is_null()) {
                push(stmt, false);
                break;
            }
            const LocRef name = s->class_def.class_name;
            hoist(name.ref, name.loc);
            const Expr value = append_class(EClass { s->class_def }, at);
            s->class_def = ast::ClassDef {};
            assign(id(name.ref, name.loc), value, at);
            break;
        }
        case StmtTag::s_function: {
            const ast::SFunction* s = stmt.as<ast::SFunction>();
            if (s->func.name.ref.is_null()) {
                push(stmt, false);
                break;
            }
            const LocRef name = s->func.name;
            hoist(name.ref, name.loc);
            const std::string_view declared = symbols_[ref_without_flags(name.ref).inner_index()].declared_name;
            assign(member(Expr::init_tag(ExprTag::e_this, at), declared, at), id(name.ref, name.loc), at);
            push(stmt, true);
            break;
        }
        case StmtTag::s_directive:
            push(Stmt::init(StmtTag::s_expr, SExpr { string_of(stmt.as<ast::SDirective>()->value.view(), at) }, at), false);
            break;
        case StmtTag::s_local: {
            const SLocal* s = stmt.as<SLocal>();
            // Kept for `place_repl_constants`, which runs once the input's final form is known.
            if (s->kind == LocalKind::const_ && !is_async) {
                SLocal kept = *s;
                kept.is_export = false;
                push(append_local(kept, at), true);
                break;
            }
            List<Stmt> assignments;
            hoist_local(this, *s, at, hoisted, assignments);
            for (const Stmt& assignment : assignments)
                push(assignment, true);
            break;
        }
        case StmtTag::s_import: {
            const SImport* s = stmt.as<SImport>();
            ast::EImport dynamic;
            dynamic.expr = string_of(import_records_[s->import_record_index].path, at);
            const Expr loaded = append_await(EAwait { Expr::init(ExprTag::e_import, dynamic, at) }, at);
            const bool has_default = s->default_name.loc >= 0 && !s->default_name.ref.is_null();
            if (s->star_name_loc >= 0) {
                hoist(s->namespace_ref, s->star_name_loc);
                assign(id(s->namespace_ref, at), loaded, at);
                break;
            }
            if (has_default)
                hoist(s->default_name.ref, s->default_name.loc);
            if (!s->items.empty()) {
                hoist(s->namespace_ref, at);
                assign(id(s->namespace_ref, at), loaded, at);
                for (const ClauseItem& item : s->items) {
                    if (item.name.ref.is_null() || ref_without_flags(item.name.ref).tag() != Ref::Tag::symbol)
                        internal_error("infallible: ref bound", item.name.loc);
                    hoist(item.name.ref, item.name.loc);
                    assign(id(item.name.ref, item.name.loc), member(id(s->namespace_ref, at), item.alias.view(), item.name.loc), at);
                }
                if (has_default)
                    assign(id(s->default_name.ref, s->default_name.loc), member(id(s->namespace_ref, at), "default", at), at);
            } else if (has_default) {
                assign(id(s->default_name.ref, s->default_name.loc), member(loaded, "default", at), at);
            } else {
                push(Stmt::init(StmtTag::s_expr, SExpr { loaded }, at), true);
            }
            break;
        }
        default:
            push(stmt, false);
            break;
        }
    }

    // The value of the last expression statement is the input's result.
    for (uint32_t i = body.len; i > 0; i--) {
        Stmt& last = body[i - 1];
        if (last.is(StmtTag::s_comment) || last.is(StmtTag::s_empty))
            continue;
        if (last.is(StmtTag::s_expr) && !generated[i - 1]) {
            const Expr value = last.as<SExpr>()->value;
            EObject result;
            result.properties.append(Property { {}, {}, {}, string_of("__proto__", value.loc), Expr::init_tag(ExprTag::e_null, value.loc) });
            result.properties.append(Property { {}, {}, {}, string_of("value", value.loc), value });
            last = append_return(SReturn { append_object(result, value.loc) }, last.loc);
        }
        break;
    }

    EArrow arrow;
    arrow.body = body;
    arrow.is_async = is_async;
    ECall call;
    call.target = append_arrow(arrow, -1);
    List<Stmt> out = hoisted;
    out.append(Stmt::init(StmtTag::s_expr, SExpr { append_call(call, -1) }, -1));
    return out;
}

// The imports the visit added after the rewrite (runtime helpers, the JSX runtime) cannot stand in
// a script either: they load at the start of the input's function, which then runs async.
List<Stmt> Parser::load_repl_generated_imports(const List<Stmt>& stmts)
{
    List<Stmt> imports;
    List<Stmt> rest;
    for (const Stmt& stmt : stmts) {
        if (stmt.is(StmtTag::s_import))
            imports.append(stmt);
        else
            rest.append(stmt);
    }
    if (imports.empty() || rest.empty())
        return stmts;
    EArrow* input = arrow_called_by(rest[rest.len - 1]);
    if (!input)
        return stmts;
    const List<Stmt> converted = transform_repl_stmts(imports);
    EArrow* loads = converted.empty() ? nullptr : arrow_called_by(converted[converted.len - 1]);
    if (!loads)
        return stmts;
    List<Stmt> body = loads->body;
    for (const Stmt& stmt : input->body)
        body.append(stmt);
    input->body = body;
    input->is_async = true;
    List<Stmt> out;
    for (uint32_t i = 0; i + 1 < converted.len; i++)
        out.append(converted[i]);
    for (const Stmt& stmt : rest)
        out.append(stmt);
    return out;
}

// The constants an input declared at the top of its arrow: an input that does not await, and has no
// `return` of its own, becomes plain statements of the script, where a `const` is a constant of the
// global scope that later inputs see (and assigning to it throws). Otherwise, as every other
// declaration, they become `var`s and assignments.
List<Stmt> Parser::place_repl_constants(const List<Stmt>& stmts)
{
    if (stmts.empty())
        return stmts;
    EArrow* input = arrow_called_by(stmts[stmts.len - 1]);
    if (!input)
        return stmts;
    bool has_constants = false;
    for (const Stmt& stmt : input->body)
        has_constants = has_constants || stmt.is(StmtTag::s_local);
    if (!has_constants)
        return stmts;

    List<Stmt> out;
    for (uint32_t i = 0; i + 1 < stmts.len; i++)
        out.append(stmts[i]);
    if (input->is_async || has_top_level_return_) {
        List<Stmt> body;
        for (const Stmt& stmt : input->body) {
            if (stmt.is(StmtTag::s_local))
                hoist_local(this, *stmt.as<SLocal>(), stmt.loc, out, body);
            else
                body.append(stmt);
        }
        input->body = body;
        out.append(stmts[stmts.len - 1]);
        return out;
    }

    // The returned `{ value }` becomes the script's completion value; without one the value is
    // undefined, not that of whatever statement ran last.
    bool has_value = false;
    for (const Stmt& stmt : input->body) {
        if (stmt.is(StmtTag::s_return)) {
            out.append(Stmt::init(StmtTag::s_expr, SExpr { stmt.as<SReturn>()->value }, stmt.loc));
            has_value = true;
        } else {
            out.append(stmt);
        }
    }
    if (!has_value)
        out.append(Stmt::init(StmtTag::s_expr, SExpr { Expr::init_tag(ExprTag::e_undefined, -1) }, -1));
    return out;
}

} // namespace kiv::parser
