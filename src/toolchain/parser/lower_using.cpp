// `using` and `await using` declarations rewritten for engines without explicit resource
// management: each resource is pushed on a stack by __using and disposed by __callDispose in a
// `finally` block that wraps the rest of the statement list.

#include "toolchain/parser/parser_internal.h"

#include <algorithm>

namespace kiv::parser {

namespace {

Binding identifier_binding(Ref ref, int32_t at) { return Binding::init(BindingTag::b_identifier, BIdentifier { ref }, at); }

bool is_using(const Stmt& s)
{
    if (!s.is(StmtTag::s_local))
        return false;
    const LocalKind kind = s.as<SLocal>()->kind;
    return kind == LocalKind::using_ || kind == LocalKind::await_using;
}

} // namespace

// Turns `await using a = f()` into `const a = __using(__stack, f(), 1)`, in place. Statements
// nested in inner blocks are not entered. The location and the await flag build up across calls,
// which lets lower_using_cases scan several lists for one stack. stack_ref must be set beforehand.
void Parser::UsingLowering::scan_stmts(Parser& p, List<Stmt>& stmts, bool wrap_module_var)
{
    for (Stmt& s : stmts) {
        if (!is_using(s))
            continue;
        SLocal* local = s.as<SLocal>();
        // A negative value means none seen yet. The first location is kept and later serves as the
        // position of the generated statements.
        if (first_using_location < 0)
            first_using_location = s.loc;
        const bool is_await = local->kind == LocalKind::await_using;
        has_await_using |= is_await;
        for (Decl& d : local->decls) {
            if (d.value.is_absent())
                continue;
            p.record_usage(stack_ref);
            List<Expr> args;
            args.append(Expr::identifier(ExprTag::e_identifier, stack_ref, s.loc));
            args.append(d.value);
            args.append(Expr::number(is_await ? 1 : 0, s.loc));
            d.value = p.call_runtime(d.value.loc, "__using", args);
        }
        // At module level a `var` lets the binding be seen outside the `try` block that will
        // enclose it; elsewhere `const` keeps it unassignable, as `using` does.
        local->kind = wrap_module_var && p.current_scope_ == p.module_scope_ ? LocalKind::var : LocalKind::const_;
    }
}

// Splits the list into statements that go ahead of the `try` and those that stay inside it, then
// builds the wrapper. scan_stmts must have found a `using` before this, since the generated code
// takes its location and its await form from that scan.
List<Stmt> Parser::UsingLowering::finalize(Parser& p, List<Stmt> stmts, bool move_functions)
{
    List<Stmt> result;
    List<ClauseItem> exports;
    uint32_t kept = 0;
    for (const Stmt& s : stmts) {
        switch (s.tag) {
        // Imports and re-exports are legal only at the top level of a module, and a directive
        // counts only at the head of its list, so none of these may end up inside the `try`.
        case StmtTag::s_directive:
        case StmtTag::s_import:
        case StmtTag::s_export_from:
        case StmtTag::s_export_star:
            result.append(s);
            continue;
        case StmtTag::s_class:
            // An `export` can't stand in a block, so an exported class goes ahead of the `try`;
            // other classes stay in place.
            if (s.as<SClass>()->is_export) {
                result.append(s);
                continue;
            }
            break;
        case StmtTag::s_function:
            if (move_functions) {
                result.append(s);
                continue;
            }
            break;
        case StmtTag::s_export_default:
            continue;
        // The items are collected and written back as one clause after the `try`, where `export`
        // is legal again.
        case StmtTag::s_export_clause:
            for (const ClauseItem& item : s.as<SExportClause>()->items)
                exports.append(item);
            continue;
        case StmtTag::s_local: {
            SLocal* local = s.as<SLocal>();
            // `export const a = 1` becomes `var a = 1` inside the `try`, with `a` added to the
            // final export clause under its declared name.
            if (local->is_export) {
                local->is_export = false;
                bool made = false;
                for (const Decl& d : local->decls) {
                    if (d.binding.tag != BindingTag::b_identifier)
                        continue;
                    const Ref ref = d.binding.as<BIdentifier>()->ref;
                    ClauseItem item;
                    item.name = LocRef { d.binding.loc, ref };
                    item.alias = Text(p.symbol(ref).declared_name);
                    item.alias_loc = d.binding.loc;
                    exports.append(item);
                    made = true;
                }
                // The binding leaves the `try` block's scope through the export clause.
                if (made)
                    local->kind = LocalKind::var;
            }
            break;
        }
        default:
            break;
        }
        // Compacts the list while it is being read. `kept` can't pass the read position, so no
        // unread statement is overwritten.
        stmts[kept++] = s;
    }
    stmts.len = kept;

    // The error and promise variables are declared with `var`, so their symbols belong to the
    // nearest scope that stops a `var`. The climb passes blocks, labels, catch bindings and the
    // like, and ends at the root at the latest.
    Scope* hoisting = p.current_scope_;
    while (hoisting->parent) {
        const ScopeKind k = hoisting->kind;
        if (k != ScopeKind::block && k != ScopeKind::with && k != ScopeKind::label && k != ScopeKind::class_name
            && k != ScopeKind::class_body && k != ScopeKind::catch_binding)
            break;
        hoisting = hoisting->parent;
    }
    const bool top_level = hoisting == p.module_scope_;
    auto temp = [&](std::string_view name) {
        const Ref ref = p.generate_temp_ref(name, hoisting);
        // Declared by the statements built here, not with the other temporaries.
        p.temporaries_.pop_back();
        return ref;
    };
    const Ref catch_ref = temp("_catch");
    const Ref err_ref = temp("_err");
    const Ref has_err_ref = temp("_hasErr");
    for (Ref ref : { stack_ref, catch_ref, err_ref, has_err_ref })
        p.declared_symbols_.emplace_back(ref, top_level);

    const int32_t at = first_using_location;
    auto id = [&](Ref ref) { return p.identifier_expr(ref, at); };
    const Expr dispose = p.call_runtime_with("__callDispose", { id(stack_ref), id(err_ref), id(has_err_ref) }, at);
    List<Stmt> finally;
    // Awaiting happens only if the helper returned something truthy: `var _promise =
    // __callDispose(...); _promise && await _promise;`.
    if (has_await_using) {
        const Ref promise = temp("_promise");
        p.declared_symbols_.emplace_back(promise, top_level);
        finally.append(p.var_stmt(promise, dispose, at));
        const Expr wait = append_await(EAwait { id(promise) }, at);
        finally.append(Stmt::init(StmtTag::s_expr, SExpr { append_binary(OpCode::bin_logical_and, id(promise), wait, at), false }, at));
    } else {
        finally.append(Stmt::init(StmtTag::s_expr, SExpr { dispose, false }, dispose.loc));
    }

    SLocal stack;
    stack.kind = LocalKind::let;
    stack.decls.append(Decl { identifier_binding(stack_ref, at), append_array(EArray {}, at) });
    // The stack is declared ahead of the `try` because the `finally` block reads it too, and a
    // `let` inside the body would be out of scope there.
    result.append(append_local(stack, at));

    STry t;
    t.body = stmts;
    t.body_loc = at;
    t.catch_.binding = identifier_binding(catch_ref, at);
    t.catch_.loc = at;
    // The catch rethrows nothing itself; it records the error and sets _hasErr to 1 for
    // __callDispose. Being `var`, both names are visible in `finally` and are undefined there if
    // nothing was thrown.
    t.catch_.body.append(p.var_stmt2(err_ref, id(catch_ref), has_err_ref, Expr::number(1, at), at));
    t.finally = finally;
    t.has_finally = true;
    t.finally_loc = at;
    result.append(Stmt::init(StmtTag::s_try, t, at));

    if (!exports.empty()) {
        SExportClause clause;
        clause.items = exports;
        result.append(Stmt::init(StmtTag::s_export_clause, clause, at));
    }
    return result;
}

// `using a = f(); g(a);` becomes `let __stack = []; try { const a = __using(__stack, f(), 0);
// g(a); } catch (_catch) { var _err = _catch, _hasErr = 1; } finally { __callDispose(__stack,
// _err, _hasErr); }`. A list without `using` comes back unchanged.
List<Stmt> Parser::lower_using_stmts(List<Stmt> stmts, bool move_functions, bool wrap_module_var)
{
    if (std::none_of(stmts.begin(), stmts.end(), is_using))
        return stmts;
    UsingLowering lowering;
    lowering.stack_ref = generate_temp_ref("__stack", current_scope_);
    // `let __stack = []` declares it.
    temporaries_.pop_back();
    lowering.scan_stmts(*this, stmts, wrap_module_var);
    return lowering.finalize(*this, stmts, move_functions);
}

void Parser::lower_using_loop_head(Stmt& init, Stmt& body)
{
    if (!is_using(init))
        return;
    SLocal* head = init.as<SLocal>();
    // The parser allows one plain identifier here.
    if (head->decls.len != 1 || head->decls[0].binding.tag != BindingTag::b_identifier)
        return;
    Decl& decl = head->decls[0];
    const Ref resource = decl.binding.as<BIdentifier>()->ref;
    // `for (using x of xs) body` becomes `for (const t of xs) { using x = t; body }`, lowered.
    const Ref item = generate_temp_ref(symbol(resource).declared_name, current_scope_);
    temporaries_.pop_back(); // the loop head declares it
    SLocal inner;
    // Copied before the head is turned into `const` below; otherwise the inner declaration would
    // no longer count as `using` and would not be lowered.
    inner.kind = head->kind;
    inner.decls.append(Decl { identifier_binding(resource, init.loc), identifier_expr(item, init.loc) });
    List<Stmt> list;
    list.append(append_local(inner, init.loc));
    if (body.is(StmtTag::s_block)) {
        for (const Stmt& s : body.as<SBlock>()->stmts)
            list.append(s);
    } else {
        list.append(body);
    }
    // The wrapper sits inside the loop body, so each iteration has its own stack and disposes its
    // resource before the next one starts.
    list = lower_using_stmts(list, false, false);
    if (body.is(StmtTag::s_block))
        body.as<SBlock>()->stmts = list;
    else
        body = Stmt::init(StmtTag::s_block, SBlock { list }, init.loc);
    decl.binding = identifier_binding(item, decl.binding.loc);
    head->kind = LocalKind::const_;
}

Stmt Parser::lower_using_for_init(Stmt for_stmt)
{
    // The resources live as long as the whole loop (a `using` binding is constant, so one binding
    // serves every iteration): `{ using a = f(); for (; test; update) body }`, lowered.
    SFor* s = for_stmt.as<SFor>();
    List<Stmt> list;
    // The declaration is copied out before it is cleared. for_stmt shares the node `s` points to,
    // so the loop added next has no initializer.
    list.append(s->init);
    s->init = Stmt::absent();
    list.append(for_stmt);
    list = lower_using_stmts(list, false, false);
    const Stmt block = Stmt::init(StmtTag::s_block, SBlock { list }, for_stmt.loc);
    // Remembered so that relabel_lowered_using_loop can recognise this block and find the loop in
    // it.
    lowered_using_loop_ = { block.as<SBlock>(), s };
    return block;
}

// `continue outer` needs its label directly on a loop, but lowering leaves the label on the
// surrounding block. The label is moved onto the `for` inside the `try`. On true, label_stmt
// itself is unchanged and its inner block already holds the moved label.
bool Parser::relabel_lowered_using_loop(Stmt label_stmt)
{
    SLabel* label = label_stmt.as<SLabel>();
    // Compared by identity, so a block the user wrote does not match, and neither does a loop
    // lowered before the latest one.
    if (!label->stmt.is(StmtTag::s_block) || label->stmt.as<SBlock>() != lowered_using_loop_.first)
        return false;
    for (Stmt& outer : label->stmt.as<SBlock>()->stmts) {
        if (!outer.is(StmtTag::s_try))
            continue;
        for (Stmt& inner : outer.as<STry>()->body) {
            if (inner.is(StmtTag::s_for) && inner.as<SFor>() == lowered_using_loop_.second) {
                SLabel moved = *label;
                moved.stmt = inner;
                inner = Stmt::init(StmtTag::s_label, moved, label_stmt.loc);
                lowered_using_loop_ = {};
                return true;
            }
        }
    }
    return false;
}

// False leaves `out` and the switch untouched; true means the lowered statements, with the switch
// inside the `try`, were appended.
bool Parser::lower_using_cases(List<Stmt>& out, Stmt switch_stmt)
{
    SSwitch* s = switch_stmt.as<SSwitch>();
    const bool any = std::any_of(s->cases.begin(), s->cases.end(),
                                 [](const Case& c) { return std::any_of(c.body.begin(), c.body.end(), is_using); });
    if (!any)
        return false;
    // The cases share one scope, so one stack serves them all and the whole switch is wrapped.
    UsingLowering lowering;
    lowering.stack_ref = generate_temp_ref("__stack", current_scope_);
    temporaries_.pop_back();
    // All cases are scanned before finalize, because an `await using` in any one of them makes the
    // shared disposal an awaited one.
    for (Case& c : s->cases)
        lowering.scan_stmts(*this, c.body, false);
    List<Stmt> one;
    one.append(switch_stmt);
    for (const Stmt& lowered : lowering.finalize(*this, one, false))
        out.append(lowered);
    return true;
}

} // namespace kiv::parser
