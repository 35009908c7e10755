// The visit pass over statements: statement lists (block functions, export =, merging under syntax
// minification), the statement dispatch, labels, loops, branches, switch, try, declarations and
// expression statements.

#include "toolchain/parser/parser_internal.h"

#include <cmath>

namespace kiv::parser {

namespace {

// Recognises a bare super(...) statement. One buried in a comma or a conditional is not found,
// which is why the merging code tests for it before it joins statements.
bool is_super_call_stmt(Stmt stmt)
{
    if (!stmt.is(StmtTag::s_expr))
        return false;
    const Expr value = stmt.as<SExpr>()->value;
    return value.is(ExprTag::e_call) && value.as<ECall>()->target.is(ExprTag::e_super);
}

// Either side may be absent or a missing expression, in which case the other is returned
// unchanged; with both absent the result is absent too. Callers can thus join without testing
// first. The order of the operands is the order of evaluation.
Expr join_with_comma(Expr a, Expr b)
{
    if (a.is_absent() || a.is(ExprTag::e_missing))
        return b;
    if (b.is_absent() || b.is(ExprTag::e_missing))
        return a;
    return append_binary(OpCode::bin_comma, a, b, a.loc);
}

// Lists values whose evaluation has no effect and reads no name. visit_expr_stmt drops such
// statements, and visit_switch_stmt uses the test for case values it may leave unevaluated.
bool is_primitive_literal(Expr value)
{
    switch (value.tag) {
    case ExprTag::e_boolean:
    case ExprTag::e_branch_boolean:
    case ExprTag::e_number:
    case ExprTag::e_big_int:
    case ExprTag::e_string:
    case ExprTag::e_null:
    case ExprTag::e_undefined:
        return true;
    default:
        return false;
    }
}

// Decides whether `continue label` may name a labelled statement; visit_label_stmt stores the
// answer in the label's scope.
bool is_loop_stmt(Stmt stmt)
{
    return stmt.is(StmtTag::s_for) || stmt.is(StmtTag::s_for_in) || stmt.is(StmtTag::s_for_of)
        || stmt.is(StmtTag::s_while) || stmt.is(StmtTag::s_do_while);
}

} // namespace

// Tells whether two branches do the same thing, so that merge_adjacent_stmts can join their
// conditions with `||`. Labels are compared by reference, which makes two unlabelled breaks equal.
// Other statements, throw among them, count as different.
bool Parser::jumps_look_the_same(Stmt a, Stmt b)
{
    if (a.tag != b.tag)
        return false;
    switch (a.tag) {
    case StmtTag::s_break:
        return a.as<SBreak>()->label.ref == b.as<SBreak>()->label.ref;
    case StmtTag::s_continue:
        return a.as<SContinue>()->label.ref == b.as<SContinue>()->label.ref;
    case StmtTag::s_return: {
        const Expr left = a.as<SReturn>()->value, right = b.as<SReturn>()->value;
        // A bare `return;` matches another bare one, but not `return undefined;`, even though both
        // give the caller the same value.
        if (left.is_absent() || right.is_absent())
            return left.is_absent() && right.is_absent();
        // Values that read nothing: returning either is returning the same.
        if (left.tag != right.tag)
            return false;
        switch (left.tag) {
        case ExprTag::e_null:
        case ExprTag::e_undefined: return true;
        case ExprTag::e_boolean: return left.boolean_value() == right.boolean_value();
        case ExprTag::e_number:
            // 0 and -0 compare equal with ==, yet a caller can tell them apart through Object.is,
            // hence the sign test. NaN is unequal to itself, so two returns of NaN stay separate.
            return left.number_value() == right.number_value() && std::signbit(left.number_value()) == std::signbit(right.number_value());
        default: return false;
        }
    }
    default:
        return false;
    }
}

// False means the statement can lose the block around it, or move into another one, without
// changing where a name is visible. Kinds not listed count as scope-bound, which is the cautious
// answer for functions, classes and new statement kinds.
bool Parser::stmt_cares_about_scope(Stmt stmt)
{
    switch (stmt.tag) {
    case StmtTag::s_block:
    case StmtTag::s_break:
    case StmtTag::s_continue:
    case StmtTag::s_directive:
    case StmtTag::s_do_while:
    case StmtTag::s_expr:
    case StmtTag::s_for_in:
    case StmtTag::s_for_of:
    case StmtTag::s_for:
    case StmtTag::s_if:
    case StmtTag::s_label:
    case StmtTag::s_return:
    case StmtTag::s_switch:
    case StmtTag::s_throw:
    case StmtTag::s_try:
    case StmtTag::s_while:
    case StmtTag::s_with:
    case StmtTag::s_empty:
    case StmtTag::s_debugger:
        return false;
    case StmtTag::s_local:
        // A `var` belongs to the function, whatever block it stands in; let, const and using
        // belong to their block.
        return stmt.as<SLocal>()->kind != LocalKind::var;
    default:
        return true;
    }
}

// ---- statement lists ----

AnyErrorCode Parser::visit_top_level_stmts(List<Stmt>& stmts)
{
    // Function state starts afresh for the file. The outside flag is what lets visit_return_stmt
    // recognise a top-level return, and the null arguments_ref says that there is no enclosing
    // function whose `arguments` could be meant.
    fn_or_arrow_data_visit_ = FnOrArrowDataVisit {};
    fn_or_arrow_data_visit_.is_outside_fn_or_arrow = true;
    fn_only_data_visit_ = FnOnlyDataVisit {};
    fn_only_data_visit_.arguments_ref = Ref::none();
    const AnyErrorCode code = visit_stmts(stmts, StmtsKind::none);
    if (code != 0)
        return code;
    // Temporaries are made while the statements are visited, so their declaration can be added
    // just now. An error code from the visit returns before this and leaves them undeclared.
    declare_temporaries(stmts, stmts.empty() ? 0 : stmts[0].loc);
    // Nested top-level vars turned into assignments are declared once, after the statements.
    if (!relocated_top_level_vars_.empty()) {
        List<Decl> decls;
        // Two sets with different jobs: `seen` keeps a name from getting two declarators in the
        // new `var`, and `declared` keeps it from being entered twice in declared_symbols_, which
        // may hold it already.
        std::unordered_set<uint64_t> seen, declared;
        for (const auto& [ref, top_level] : declared_symbols_)
            declared.insert(ref.key());
        for (const RelocatedVar& var : relocated_top_level_vars_) {
            Ref ref = var.ref;
            // Merged symbols are followed to the last one in the chain before the duplicate test.
            // Two vars whose symbols were linked then count as one name and get one declarator.
            while (ref.tag() == Ref::Tag::symbol && symbols_[ref.inner_index()].link.tag() == Ref::Tag::symbol)
                ref = symbols_[ref.inner_index()].link;
            if (!seen.insert(ref.key()).second)
                continue;
            decls.append(Decl { Binding::init(BindingTag::b_identifier, BIdentifier { ref }, var.loc), Expr::absent() });
            if (declared.insert(ref.key()).second)
                declared_symbols_.emplace_back(ref, true);
        }
        relocated_top_level_vars_.clear();
        SLocal local;
        local.kind = LocalKind::var;
        // The list has at least one entry here: relocated_top_level_vars_ was not empty, and the
        // first variable cannot be a duplicate in an empty set. The use of decls[0] below depends
        // on that.
        local.decls = decls;
        stmts.append(append_local(local, decls[0].binding.loc));
    }
    return 0;
}

// Runs ahead of the visit, so it reads the tree as parsed. It looks at the statements of this list
// alone, not into nested blocks, and keeps names bound to a number or to a string in one piece.
void Parser::collect_list_literal_consts(const List<Stmt>& stmts)
{
    for (const Stmt& stmt : stmts) {
        if (!stmt.is(StmtTag::s_local) || stmt.as<SLocal>()->kind != LocalKind::const_)
            continue;
        for (const Decl& decl : stmt.as<SLocal>()->decls) {
            if (decl.binding.tag != BindingTag::b_identifier || decl.value.is_absent())
                continue;
            Expr value = decl.value;
            // Before the visit `-1` is still a negation around the number 1. It is folded here, so
            // `const A = -1` is stored as the number -1.
            if (value.is(ExprTag::e_unary) && value.as<EUnary>()->op == OpCode::un_neg
                && value.as<EUnary>()->value.is(ExprTag::e_number))
                value = Expr::number(-value.as<EUnary>()->value.number_value(), value.loc);
            const bool literal = value.is(ExprTag::e_number)
                || (value.is(ExprTag::e_string) && !value.as<EString>()->next);
            const Ref ref = decl.binding.as<BIdentifier>()->ref;
            if (literal && ref.tag() == Ref::Tag::symbol)
                list_literal_consts_[ref.key()] = ListConstant { value, stmt.loc };
        }
    }
}

// Visits a list in up to two passes, enums first, and rebuilds it as `before`, `visited`, `after`.
// Block functions in `before` are then rewritten as bindings, `using` is lowered, and under
// minification unused constants go and neighbours are merged. That order matters: use counts are
// right just after the visit, and merging has to see the lowered statements. On an error code the
// list is left as it was handed in and the saved state is put back.
AnyErrorCode Parser::visit_stmts(List<Stmt>& stmts, StmtsKind kind)
{
    const bool saved_dead = control_flow_is_dead_;
    List<Stmt> before, visited, after;

    // Enums go first so that uses before their declaration see the constant members.
    std::vector<List<Stmt>> enum_results;
    if (!enum_scope_orders_.empty() && stmts.len != 0) {
        // The list's literal constants, for enum members initialised from them (the enums are
        // visited before the declarations). The top-level driver hands down the whole file's.
        const bool inherit = inherit_list_consts_;
        // Cleared at once, so that lists nested in this one do not take the hand-down as meant for
        // them.
        inherit_list_consts_ = false;
        // A list that inherits works on top of the constants it was given, so these are copied.
        // Otherwise the map is moved out, and cleared because a moved-from map has no specified
        // contents.
        auto saved_consts = inherit ? list_literal_consts_ : std::move(list_literal_consts_);
        if (!inherit)
            list_literal_consts_.clear();
        collect_list_literal_consts(stmts);
        // Puts the outer constants back when the enclosing `if` ends, by the early return as well.
        // The collected constants thus apply while the enums are visited and are gone when the
        // second pass reaches the other statements.
        struct Restore {
            std::unordered_map<uint64_t, ListConstant>& target;
            std::unordered_map<uint64_t, ListConstant> saved;
            ~Restore() { target = std::move(saved); }
        } restore { list_literal_consts_, std::move(saved_consts) };
        // Enums are visited out of source order, each on its own recorded scopes. Results are
        // pushed in list order, one per enum, and the second pass relies on this to pair them by
        // counting.
        for (Stmt& stmt : stmts) {
            if (!stmt.is(StmtTag::s_enum))
                continue;
            List<Stmt> result;
            const AnyErrorCode code = visit_on_enum_scope_order(stmt.loc, [&] { return visit_and_append_stmt(result, stmt); });
            if (code != 0) {
                control_flow_is_dead_ = saved_dead;
                return code;
            }
            enum_results.push_back(result);
        }
    }

    List<Stmt>* saved_nearest = nearest_stmt_list_;
    // Points at a local list, so every return from the loop below has to restore the saved
    // pointer; otherwise it would outlive the list it names.
    nearest_stmt_list_ = &before;
    // Most statements visit into one: room for as many spares the list's regrowth and a copy.
    visited = List<Stmt>::with_capacity(stmts.len);
    size_t enum_index = 0;
    for (Stmt& stmt : stmts) {
        List<Stmt>* target = &visited;
        if (stmt.is(StmtTag::s_export_equals)) {
            target = &after;
        } else if (stmt.is(StmtTag::s_function) && !scope_kind_stops_hoisting(current_scope_->kind)) {
            const Ref name = stmt.as<SFunction>()->func.name.ref;
            if (name.is_null())
                internal_error("infallible: ref bound", stmt.loc);
            // A hoisted function of a block goes to `before`, so that code standing above its
            // declaration can call it. Other function kinds stay where they were written.
            if (name.tag() == Ref::Tag::symbol && symbols_[name.inner_index()].kind == uint8_t(SymbolKind::hoisted_function))
                target = &before;
        } else if (stmt.is(StmtTag::s_enum) && !enum_results.empty()) {
            // The statements made by the first pass are put in at the enum's own position; its
            // early visit does not move it.
            for (const Stmt& s : enum_results[enum_index])
                visited.append(s);
            auto it = enum_scope_orders_.find(stmt.loc);
            const size_t count = it == enum_scope_orders_.end() ? 0 : it->second.size();
            if (size_t(scope_order_end_ - scope_order_next_) < count)
                internal_error("index out of bounds", stmt.loc);
            // The enum's scopes were already used by the first pass. Without this skip, the next
            // statement that enters a scope would be handed one of the enum's.
            scope_order_next_ += count;
            ++enum_index;
            continue;
        }
        read_in_top_level_stmt_ahead(stmt.loc);
        if (const AnyErrorCode code = visit_and_append_stmt(*target, stmt); code != 0) {
            nearest_stmt_list_ = saved_nearest;
            control_flow_is_dead_ = saved_dead;
            return code;
        }
    }

    // Block-level function declarations become `let` bindings at the top of the block.
    if (!before.empty()) {
        // In strict code `{ f(); function f() {} }` becomes `{ let f = function() {}; f(); }`.
        // `let_decls` takes these bindings, `var_decls` the copies for names that are also visible
        // in the enclosing function, and `others` what has to stay a statement.
        List<Decl> let_decls, var_decls;
        List<Stmt> others;
        // Maps a function's symbol to its place in let_decls. For a switch, where no `let` is
        // made, it merely records which names already have their var copy, and the stored 0 is not
        // used.
        std::unordered_map<uint64_t, uint32_t> let_index;
        for (Stmt& stmt : before) {
            if (!stmt.is(StmtTag::s_function)) {
                others.append(stmt);
                continue;
            }
            FunctionDef& func = stmt.as<SFunction>()->func;
            LocRef name = func.name;
            // A later declaration of the same name in the block replaced this one.
            while (symbols_[name.ref.inner_index()].link.tag() == Ref::Tag::symbol)
                name.ref = symbols_[name.ref.inner_index()].link;
            // The lookup uses the symbol at the end of the link chain, so that two declarations of
            // one name find the same twin.
            auto twin = sloppy_function_vars_.find(name.ref.key());
            // A sloppy-mode block function without a `var` twin is also the enclosing function's
            // binding (the two symbols were merged): a block-scoped `let` would hide it there, so it
            // stays a declaration and the engine gives it both bindings.
            const bool sloppy_without_twin = twin == sloppy_function_vars_.end() && !current_scope_->is_strict();
            // Direct eval can look the function up by its name, so the declaration is kept.
            // Linking the twin to the function's symbol makes both names one binding, and no copy
            // between them is needed.
            if (current_scope_->contains_direct_eval || sloppy_without_twin) {
                if (twin != sloppy_function_vars_.end())
                    symbols_[twin->second.inner_index()].link = name.ref;
                others.append(stmt);
                continue;
            }
            // A function of a switch is set up when the switch is entered, whichever case runs: a
            // `let` in its case would be uninitialised in the cases after it. It stays a declaration;
            // its var twin takes it where the case declares it.
            if (kind == StmtsKind::switch_stmt) {
                // A name gets its copy once even when several declarations share it; a second `x =
                // f` would repeat the first.
                if (twin != sloppy_function_vars_.end() && !let_index.count(name.ref.key())) {
                    let_index.emplace(name.ref.key(), 0);
                    record_usage(name.ref);
                    var_decls.append(Decl { Binding::init(BindingTag::b_identifier, BIdentifier { twin->second }, name.loc),
                                            Expr::identifier(ExprTag::e_identifier, name.ref, name.loc) });
                }
                others.append(stmt);
                continue;
            }
            // Two functions of the same name share one declarator, and the later one overwrites
            // the value. `function f() { a } function f() { b }` leaves one `let f` holding the
            // second, as the language has it.
            uint32_t index;
            if (auto found = let_index.find(name.ref.key()); found != let_index.end()) {
                index = found->second;
            } else {
                index = let_decls.len;
                let_index.emplace(name.ref.key(), index);
                let_decls.append(Decl { Binding::init(BindingTag::b_identifier, BIdentifier { name.ref }, name.loc), Expr::absent() });
                if (twin != sloppy_function_vars_.end()) {
                    record_usage(name.ref);
                    var_decls.append(Decl { Binding::init(BindingTag::b_identifier, BIdentifier { twin->second }, name.loc),
                                            Expr::identifier(ExprTag::e_identifier, name.ref, name.loc) });
                }
            }
            // The name is cleared in a copy, leaving the original node intact. The function
            // expression then takes its name from the `let` it initialises, and has no inner
            // binding of its own that could hide the outer one.
            FunctionDef moved = func;
            moved.name = LocRef {};
            let_decls[index].value = append_function(EFunction { moved }, stmt.loc);
        }
        // The order is fixed: first the lets, then the vars that read them, then the remaining
        // statements. With the vars first, each copy would read its `let` before it is
        // initialised.
        List<Stmt> rebuilt;
        if (!let_decls.empty()) {
            SLocal local;
            local.kind = LocalKind::let;
            local.decls = let_decls;
            rebuilt.append(append_local(local, let_decls[0].value.loc));
        }
        if (!var_decls.empty()) {
            // When the vars were moved to the top level, what is left here is an assignment
            // statement, or nothing at all. If they were not moved, an ordinary `var` is written.
            const RelocateVarsResult relocated = maybe_relocate_vars_to_top_level(var_decls, RelocateVarsMode::normal);
            if (relocated.ok) {
                if (relocated.stmt)
                    rebuilt.append(*relocated.stmt);
            } else {
                SLocal local;
                local.kind = LocalKind::var;
                local.decls = var_decls;
                rebuilt.append(append_local(local, var_decls[0].value.loc));
            }
        }
        for (const Stmt& s : others)
            rebuilt.append(s);
        before = rebuilt;
    }

    // In the common case nothing was hoisted or held back, and the visited list is taken as it is
    // without a second copy.
    if (before.empty() && after.empty()) {
        stmts = visited;
    } else {
        List<Stmt> result = List<Stmt>::with_capacity(before.len + visited.len + after.len);
        for (const Stmt& s : before)
            result.append(s);
        for (const Stmt& s : visited)
            result.append(s);
        for (const Stmt& s : after)
            result.append(s);
        stmts = result;
    }
    nearest_stmt_list_ = saved_nearest;
    control_flow_is_dead_ = saved_dead;

    // `using` declarations are lowered once per list (a switch lowers its cases as one).
    if (kind != StmtsKind::switch_stmt)
        stmts = lower_using_stmts(stmts, current_scope_->parent == nullptr, false);

    if (options_.features.minify_syntax && options_.features.dead_code_elimination) {
        // Unused constants of nested scopes go.
        if (current_scope_->parent && !current_scope_->contains_direct_eval && !const_values_.empty()) {
            // Walks the leading declarations and stops at the first other statement. In `const a =
            // 1; return a + 2` the use of `a` was replaced by 1 during the visit, its count fell
            // to zero, and the declarator can go. Scopes with direct eval are left out, as eval
            // may still name the constant.
            for (Stmt& stmt : stmts) {
                const StmtTag tag = stmt.tag;
                if (tag == StmtTag::s_comment || tag == StmtTag::s_directive || tag == StmtTag::s_type_script
                    || tag == StmtTag::s_empty || tag == StmtTag::s_debugger)
                    continue;
                if (!stmt.is(StmtTag::s_local))
                    break;
                SLocal* local = stmt.as<SLocal>();
                if (local->kind == LocalKind::using_ || local->kind == LocalKind::await_using)
                    continue;
                if (local->is_export || local->was_commonjs_export)
                    break;
                bool any_constant = local->kind == LocalKind::const_;
                List<Decl> kept;
                for (const Decl& decl : local->decls) {
                    if (decl.binding.tag == BindingTag::b_identifier) {
                        const Ref ref = decl.binding.as<BIdentifier>()->ref;
                        if (const_values_.count(ref.key())) {
                            any_constant = true;
                            // The count has to reflect the replaced uses, which is why this runs
                            // after the statements were visited and not beside them.
                            if (symbols_[ref.inner_index()].use_count_estimate == 0)
                                continue;
                        }
                    }
                    kept.append(decl);
                }
                // A declaration without a constant ends the walk, even if more constants follow
                // it.
                if (!any_constant)
                    break;
                local->decls = kept;
                // The emptied statement stays in the list as a placeholder; merge_adjacent_stmts,
                // called right after, leaves out empty statements.
                if (kept.empty())
                    stmt = Stmt::init_tag(StmtTag::s_empty, stmt.loc);
            }
        }
        merge_adjacent_stmts(stmts, kind);
    }
    return 0;
}

// Copies from `stmts` to `out`, looking back at the last statement kept. A `continue` in the loop
// means the statement was absorbed or dropped, and reaching the append means it is kept. Nodes are
// changed in place, so a merged declaration or expression alters the statement already in `out`.
// With the jump fold, the rest of the list is handled by a nested call and the loop ends early.
void Parser::merge_adjacent_stmts(List<Stmt>& stmts, StmtsKind kind)
{
    List<Stmt> out;
    // Set after a return, throw, break or continue. From then on a statement is dropped unless
    // should_keep_stmt_in_dead_control_flow asks for it.
    bool dead_flow = false;
    // Module-scope names are left alone, and so are scopes with direct eval, where a variable may
    // be read by name without counting as a use.
    const bool may_inline = current_scope_ != module_scope_ && !current_scope_->contains_direct_eval;
    for (uint32_t index = 0; index < stmts.len; ++index) {
        Stmt stmt = stmts[index];
        if (dead_flow && !should_keep_stmt_in_dead_control_flow(stmt))
            continue;
        // A `let`/`const` used once, right in the next statement, moves into that use.
        while (may_inline && !out.empty() && substitute_single_use(out, stmt)) {
        }
        // Taken after the substitution loop, which may have removed the last statement of `out`.
        // The pointer leads into that list, so it has to be read again whenever the list shrinks.
        Stmt* prev = out.empty() ? nullptr : &out.last();
        switch (stmt.tag) {
        case StmtTag::s_empty:
            continue;
        case StmtTag::s_directive:
            // Other directives mean nothing to the engine; a function's "use strict" makes it strict.
            if (stmt.as<SDirective>()->value.view() != "use strict")
                continue;
            break;
        case StmtTag::s_local: {
            SLocal* local = stmt.as<SLocal>();
            // Joins `let a = 1; let b = 2;` into `let a = 1, b = 2;`. The kind and both export
            // marks must agree, since one statement carries them for all its declarators. The
            // bound on the kind leaves `using` declarations out.
            if (prev && prev->is(StmtTag::s_local) && local->kind <= LocalKind::const_) {
                SLocal* p = prev->as<SLocal>();
                if (p->kind == local->kind && p->is_export == local->is_export
                    && p->was_commonjs_export == local->was_commonjs_export) {
                    for (const Decl& d : local->decls)
                        p->decls.append(d);
                    continue;
                }
            }
            break;
        }
        case StmtTag::s_expr: {
            // With keep_super_call_apart_ set, the super call remains a statement of its own. Here
            // it is not joined to what precedes it, and the tests on `prev` below keep later
            // statements from swallowing it.
            if (keep_super_call_apart_ && is_super_call_stmt(stmt))
                break;
            SExpr* e = stmt.as<SExpr>();
            if (prev && prev->is(StmtTag::s_local)) {
                SLocal* p = prev->as<SLocal>();
                if (p->decls.len == 1 && p->kind == LocalKind::var && e->value.is(ExprTag::e_binary)) {
                    EBinary* assign = e->value.as<EBinary>();
                    Decl& decl = p->decls[0];
                    // `var x; x = 5;` becomes `var x = 5;`. This is limited to `var`: a `let` is
                    // uninitialised while its own initialiser runs, so a right side that reads x
                    // would throw there.
                    if (assign->op == OpCode::bin_assign && assign->left.is(ExprTag::e_identifier)
                        && decl.binding.tag == BindingTag::b_identifier && decl.value.is_absent()
                        && ref_without_flags(assign->left.ref()) == decl.binding.as<BIdentifier>()->ref) {
                        decl.value = assign->right;
                        // The assignment's mention of the name has gone, and the use count must
                        // follow, or later passes would take the variable as used once more than
                        // it is.
                        drop_use(ref_without_flags(assign->left.ref()));
                        continue;
                    }
                }
            }
            // When bundling, `a(); b();` becomes `a(), b();`, which lets a following if, return or
            // throw take in the whole run.
            if (options_.bundle && prev && prev->is(StmtTag::s_expr) && !(keep_super_call_apart_ && is_super_call_stmt(*prev))) {
                SExpr* p = prev->as<SExpr>();
                // The joined statement may be ignored by tree shaking just when both halves could
                // be.
                p->does_not_affect_tree_shaking = p->does_not_affect_tree_shaking && e->does_not_affect_tree_shaking;
                p->value = join_with_comma(p->value, e->value);
                continue;
            }
            break;
        }
        case StmtTag::s_if:
        case StmtTag::s_switch:
            // `if (a) return; if (b) return;` as `if (a || b) return;`, for any jump that looks the same.
            if (stmt.is(StmtTag::s_if) && prev && prev->is(StmtTag::s_if)) {
                SIf* earlier = prev->as<SIf>();
                SIf* s = stmt.as<SIf>();
                // Both must lack an else, since the joined `if` has one branch for both
                // conditions. `||` tests the second condition when the first fails, exactly as the
                // two statements did.
                if (earlier->no.is_absent() && s->no.is_absent() && jumps_look_the_same(earlier->yes, s->yes)) {
                    s->test = append_binary(OpCode::bin_logical_or, earlier->test, s->test, prev->loc);
                    stmt.loc = prev->loc;
                    out.len--;
                    // The earlier `if` was taken off the list, so the step below must look at the
                    // statement before it.
                    prev = out.empty() ? nullptr : &out.last();
                }
            }
            // `a(); if (b) c();` becomes `if (a(), b) c();`. The test runs once and before any
            // branch, so a() still comes first. A switch takes the expression into its test in the
            // same way.
            if (options_.bundle && prev && prev->is(StmtTag::s_expr) && !(keep_super_call_apart_ && is_super_call_stmt(*prev))) {
                Expr& test = stmt.is(StmtTag::s_if) ? stmt.as<SIf>()->test : stmt.as<SSwitch>()->test;
                test = join_with_comma(prev->as<SExpr>()->value, test);
                out.len--;
            }
            // A successful fold has already consumed the statements after this one and put the
            // result in `out`, so going on with the loop would emit them twice.
            if (stmt.is(StmtTag::s_if) && fold_jump_to_end(out, stmt, stmts, index + 1, kind)) {
                stmts = out;
                return;
            }
            break;
        case StmtTag::s_return:
            // A bare `return;` is not given the expression: returning it would hand the caller a
            // value where there was undefined.
            if (stmt.as<SReturn>()->value.is_present() && options_.bundle && prev && prev->is(StmtTag::s_expr)
                && !(keep_super_call_apart_ && is_super_call_stmt(*prev))) {
                SReturn* r = stmt.as<SReturn>();
                r->value = join_with_comma(prev->as<SExpr>()->value, r->value);
                out.len--;
            }
            // `if (a) return b; return c;` as `return a ? b : c;`, back through a chain of them.
            while (stmt.as<SReturn>()->value.is_present() && !out.empty() && out.last().is(StmtTag::s_if)) {
                // Works from the last guard back to the first. `if (a) return 1; if (b) return 2;
                // return 3;` becomes first `return b ? 2 : 3`, then `return a ? 1 : b ? 2 : 3`. An
                // else branch, a bare return or another kind of statement ends the chain.
                SIf* guard = out.last().as<SIf>();
                if (guard->no.is_present() || !guard->yes.is(StmtTag::s_return) || guard->yes.as<SReturn>()->value.is_absent())
                    break;
                SIf joined = *guard;
                joined.no = stmt;
                const int32_t at = out.last().loc;
                out.len--;
                stmt = if_as_expression(joined, at);
            }
            dead_flow = true;
            break;
        case StmtTag::s_throw:
            // `a(); throw b;` becomes `throw a(), b;`. The throw takes the place of the expression
            // statement already in `out`, so it must not be appended as well.
            if (options_.bundle && prev && prev->is(StmtTag::s_expr) && !(keep_super_call_apart_ && is_super_call_stmt(*prev))) {
                *prev = Stmt::init(StmtTag::s_throw, SThrow { join_with_comma(prev->as<SExpr>()->value, stmt.as<SThrow>()->value) },
                                   stmt.loc);
                dead_flow = true;
                continue;
            }
            dead_flow = true;
            break;
        case StmtTag::s_break:
        case StmtTag::s_continue:
            dead_flow = true;
            break;
        default:
            break;
        }
        out.append(stmt);
    }
    // A jump to where the body ends anyway does nothing.
    if (!out.empty() && kind == StmtsKind::func_body && out.last().is(StmtTag::s_return)
        && out.last().as<SReturn>()->value.is_absent())
        out.len--;
    else if (!out.empty() && kind == StmtsKind::loop_body && out.last().is(StmtTag::s_continue)
             && out.last().as<SContinue>()->label.ref.is_null())
        out.len--;
    stmts = out;
}

// `if (a) return; rest` at the end of a function body (or `continue` at the end of a loop body)
// as `if (!a) { rest }`, which then usually shortens to `a || (rest)`. Not when the rest declares
// block-scoped names: moving them into a block would hide them from code before the `if`.
bool Parser::fold_jump_to_end(List<Stmt>& out, Stmt stmt, const List<Stmt>& stmts, uint32_t rest, StmtsKind kind)
{
    const SIf* s = stmt.as<SIf>();
    // A jump counts when the body would end at that point anyway. A return with a value does not
    // qualify, nor does a labelled `continue`, which may aim at an outer loop. List kinds other
    // than function and loop bodies have no such end.
    auto jumps_to_end = [&](Stmt branch) {
        if (kind == StmtsKind::func_body)
            return branch.is(StmtTag::s_return) && branch.as<SReturn>()->value.is_absent();
        if (kind == StmtsKind::loop_body)
            return branch.is(StmtTag::s_continue) && branch.as<SContinue>()->label.ref.is_null();
        return false;
    };
    // Past a few levels the nesting costs more than the jumps it saves: a run of thousands of
    // guards would nest (and copy) the rest once per guard.
    constexpr uint32_t max_jump_fold_depth = 32;
    // The counter follows the nested calls made through merge_adjacent_stmts: 32 guards in a row
    // can fold into each other, and the next one inside them stays a jump.
    if (!jumps_to_end(s->yes) || jump_fold_depth_ >= max_jump_fold_depth)
        return false;
    // Without an else branch the rest is read where it lies: the merge only reads its input.
    List<Stmt> body { stmts.ptr + rest, stmts.len - rest, stmts.len - rest };
    // The else branch runs before the rest, so it is put in front: `if (a) return; else b(); c();`
    // gives the body `b(); c();`.
    if (s->no.is_present()) {
        body = List<Stmt>::with_capacity(stmts.len - rest + 1);
        body.append(s->no);
        for (uint32_t i = rest; i < stmts.len; ++i)
            body.append(stmts[i]);
    }
    for (const Stmt& later : body)
        if (stmt_cares_about_scope(later))
            return false;
    ++jump_fold_depth_;
    // The rest is merged with the same list kind, so further guards in it fold in turn and a jump
    // at its very end is dropped.
    merge_adjacent_stmts(body, kind);
    --jump_fold_depth_;
    Expr test = s->test.not_();
    simplify_boolean(test);
    // The value of `x, y` is that of y. The loop follows the right operands down, so that the part
    // which decides the branch is simplified as a boolean.
    for (Expr* last = &test; last->is(ExprTag::e_binary) && last->as<EBinary>()->op == OpCode::bin_comma;) {
        last = &last->as<EBinary>()->right;
        simplify_boolean(*last);
    }
    // With nothing left to guard, just the effects of the test matter: a final `if (a()) return;`
    // becomes `a();`, and a test without effects leaves no statement. The result is true in both
    // cases, because the `if` has been dealt with.
    if (body.empty()) {
        const Expr effects = strip_unused_expr(test);
        if (effects.is_present())
            out.append(Stmt::init(StmtTag::s_expr, SExpr { effects }, stmt.loc));
        return true;
    }
    // `if (a) return; b();` reaches this point as `if (!a) b();`, which if_as_expression writes as
    // `a || b();`. When the body is no plain expression, the guarded `if` itself is appended.
    const SIf guarded { test, stmts_to_single_stmt(body[0].loc, body), Stmt::absent() };
    const Stmt shorter = if_as_expression(guarded, stmt.loc);
    out.append(shorter.is_present() ? shorter : Stmt::init(StmtTag::s_if, guarded, stmt.loc));
    return true;
}

// Turns `const x = f(); return x + 1;` into `return f() + 1;`. It tries the last declarator of the
// last statement in `out` and reports whether it moved; the caller repeats until it fails, so `let
// a = 1, b = g();` can give up b and then a.
bool Parser::substitute_single_use(List<Stmt>& out, Stmt stmt)
{
    Stmt& last = out.last();
    if (!last.is(StmtTag::s_local))
        return false;
    SLocal* local = last.as<SLocal>();
    if (local->decls.empty() || local->is_export || (local->kind != LocalKind::let && local->kind != LocalKind::const_))
        return false;
    // The last declarator is the one evaluated directly before the next statement. Moving an
    // earlier one would carry it past those that follow it.
    Decl& decl = local->decls.last();
    if (decl.value.is_absent() || decl.binding.tag != BindingTag::b_identifier)
        return false;
    const Ref ref = decl.binding.as<BIdentifier>()->ref;
    if (symbols_[ref.inner_index()].use_count_estimate != 1)
        return false;
    // Points at the expression the next statement evaluates first, and once. Loops are not listed,
    // because their tests may run again and the value with them. In a declaration just the first
    // initialiser qualifies.
    Expr* place = nullptr;
    switch (stmt.tag) {
    case StmtTag::s_expr:
        place = &stmt.as<SExpr>()->value;
        break;
    case StmtTag::s_throw:
        place = &stmt.as<SThrow>()->value;
        break;
    case StmtTag::s_return:
        if (stmt.as<SReturn>()->value.is_present())
            place = &stmt.as<SReturn>()->value;
        break;
    case StmtTag::s_if:
        place = &stmt.as<SIf>()->test;
        break;
    case StmtTag::s_switch:
        place = &stmt.as<SSwitch>()->test;
        break;
    case StmtTag::s_local: {
        SLocal* next = stmt.as<SLocal>();
        if (!next->decls.empty() && next->decls[0].binding.tag == BindingTag::b_identifier && next->decls[0].value.is_present())
            place = &next->decls[0].value;
        break;
    }
    default:
        break;
    }
    if (!place)
        return false;
    // Whether the value could be dropped without effect is worked out here and passed on;
    // inline_single_use_value decides if the move is possible. Any result but `inlined` leaves
    // both statements as they were.
    const bool removable = options_.features.dead_code_elimination && expr_is_removable(decl.value);
    InlineResult result = inline_single_use_value(*place, ref, decl.value, removable);
    if (result.kind != InlineKind::inlined)
        return false;
    Expr value = result.expr;
    // The operators around the inserted value were folded before it was there, so they are visited
    // again, with `revisiting` set for the length of that call.
    if (value.is(ExprTag::e_unary) || value.is(ExprTag::e_binary) || value.is(ExprTag::e_if)) {
        // Constants that met in the substitution fold now.
        const bool saved = revisiting;
        revisiting = true;
        visit_expr(value);
        revisiting = saved;
    }
    *place = value;
    // Removes the moved declarator, and the whole statement when it was the last one. The caller
    // must not use pointers into the list from before this call.
    if (--local->decls.len == 0)
        --out.len;
    return true;
}

// Builds `ns.f = f` for an exported member of a namespace. Both identifiers are new to the tree,
// hence the two recorded uses. The caller must be inside a namespace, as its argument is
// dereferenced without a test.
Stmt Parser::namespace_member_assign(int32_t at, LocRef name)
{
    if (name.ref.is_null() || name.ref.tag() != Ref::Tag::symbol)
        internal_error("infallible: ref bound", at);
    record_usage(*enclosing_namespace_arg_);
    record_usage(name.ref);
    const Expr member = append_dot(EDot { Text(symbols_[name.ref.inner_index()].declared_name),
                                          Expr::identifier(ExprTag::e_identifier, *enclosing_namespace_arg_, at), name.loc },
                                   at);
    return Stmt::assign(member, Expr::identifier(ExprTag::e_identifier, name.ref, name.loc));
}

// Makes a list fit where the grammar wants one statement. An empty list gives `;`. A single
// declaration bound to its scope keeps its braces, since `if (a) let x = 1;` is not valid.
Stmt Parser::stmts_to_single_stmt(int32_t at, List<Stmt> stmts)
{
    if (stmts.empty())
        return Stmt::init_tag(StmtTag::s_empty, at);
    if (stmts.len == 1 && !stmt_cares_about_scope(stmts[0]))
        return stmts[0];
    return Stmt::init(StmtTag::s_block, SBlock { stmts, -1 }, at);
}

// Visits the body of an if, a loop, a label or a with, which is one statement but may become none
// or several. A block's statements are visited as a copied list and stored back. An error code is
// an internal error here: the dispatch passes codes on just from module statements and namespaces.
Stmt Parser::visit_single_stmt(Stmt stmt, StmtsKind kind)
{
    if (stmt.is(StmtTag::s_block)) {
        push_scope_for_visit_pass(ScopeKind::block, stmt.loc);
        SBlock* block = stmt.as<SBlock>();
        List<Stmt> list = List<Stmt>::copy_of(block->stmts.ptr, block->stmts.len);
        if (visit_stmts(list, kind) != 0)
            internal_error("unreachable");
        pop_scope();
        block->stmts = list;
        if (!options_.features.minify_syntax)
            return stmt;
        return stmts_to_single_stmt(stmt.loc, list);
    }
    // `if (x) function f() {}` counts as if braces stood around the function. The scope is entered
    // when the parse marked the function as having one, so that entering and recording stay in
    // step.
    const bool if_scope = stmt.is(StmtTag::s_function) && (stmt.as<SFunction>()->func.flags & FunctionDef::has_if_scope);
    if (if_scope)
        push_scope_for_visit_pass(ScopeKind::block, stmt.loc);
    List<Stmt> list;
    list.append(stmt);
    if (visit_stmts(list, kind) != 0)
        internal_error("unreachable");
    if (if_scope)
        pop_scope();
    // The visit may have dropped the statement or added others after it, such as a refresh
    // signature call. stmts_to_single_stmt puts several of them in a block, so they stay under the
    // same condition.
    return stmts_to_single_stmt(stmt.loc, list);
}

Stmt Parser::visit_loop_body(Stmt body)
{
    // Saved instead of simply cleared afterwards: at the end of an inner loop the code may still
    // be inside an outer one, where `break` is allowed.
    const bool saved = fn_or_arrow_data_visit_.is_inside_loop;
    fn_or_arrow_data_visit_.is_inside_loop = true;
    current_loop_body_ = NodeId::of(body);
    const Stmt result = visit_single_stmt(body, StmtsKind::loop_body);
    fn_or_arrow_data_visit_.is_inside_loop = saved;
    return result;
}

// Handles the head of the three `for` forms. In `for (x of xs)` the expression x is a target that
// the loop writes to, so it is visited as an assignment target; in a plain `for` it is an ordinary
// expression. visit_for_stmt has already entered the loop's scope.
Stmt Parser::visit_for_loop_init(Stmt stmt, bool is_in_or_of)
{
    switch (stmt.tag) {
    case StmtTag::s_expr: {
        SExpr* e = stmt.as<SExpr>();
        stmt_expr_value_ = NodeId::of(e->value);
        ExprIn in;
        in.assign_target = is_in_or_of ? AssignTarget::replace : AssignTarget::none;
        visit_expr(e->value, in);
        break;
    }
    case StmtTag::s_local: {
        SLocal* local = stmt.as<SLocal>();
        for (Decl& decl : local->decls) {
            visit_binding(decl.binding);
            if (decl.value.is_present())
                visit_expr(decl.value);
        }
        if (options_.bundle && !current_scope_->parent && local->kind <= LocalKind::const_)
            local->kind = LocalKind::var;
        else if (options_.bundle && local->kind == LocalKind::const_ && options_.features.minify_syntax)
            local->kind = LocalKind::let;
        break;
    }
    default:
        internal_error("Unexpected stmt in visitForLoopInit", stmt.loc);
    }
    return stmt;
}

// Adds the one branch that will run to the surrounding list. Braces go when nothing inside depends
// on them, so `{ a(); b(); }` adds two statements. A block holding a `let` keeps them, as does an
// empty one.
void Parser::append_if_body_preserving_scope(List<Stmt>& out, Stmt body)
{
    if (body.is(StmtTag::s_block)) {
        const SBlock* block = body.as<SBlock>();
        bool cares = block->stmts.empty();
        for (const Stmt& s : block->stmts)
            if (stmt_cares_about_scope(s))
                cares = true;
        if (!cares) {
            for (const Stmt& s : block->stmts)
                out.append(s);
            return;
        }
        out.append(body);
        return;
    }
    if (!stmt_cares_about_scope(body)) {
        out.append(body);
        return;
    }
    // A bare statement that is bound to its scope gets a block of its own, so that its name does
    // not reach the surrounding list.
    List<Stmt> one;
    one.append(body);
    out.append(Stmt::init(StmtTag::s_block, SBlock { one, -1 }, body.loc));
}

// ---- the statement dispatch ----

AnyErrorCode Parser::visit_and_append_stmt(List<Stmt>& out, Stmt& stmt)
{
    // Nesting in the source is nesting on the stack, so deep input stops here. The statement is
    // neither visited nor appended, and the code returned is still 0.
    if (visit_stack_is_low(stmt.loc))
        return 0;
    // after_const_prefix tells whether the scope is past its leading declarations. It is set for
    // any statement and put back by the kinds that do not end the prefix. In `const a = 1; f();
    // const b = 2;` the first constant lies in the prefix, the second does not. Local declarations
    // get the saved value handed to them.
    const bool saved_past_const_prefix = current_scope_->after_const_prefix;
    current_scope_->after_const_prefix = true;
    switch (stmt.tag) {
    case StmtTag::s_block:
        visit_block_stmt(out, stmt);
        break;
    case StmtTag::s_break:
    case StmtTag::s_continue:
        visit_break_or_continue(out, stmt);
        break;
    case StmtTag::s_label:
        visit_label_stmt(out, stmt);
        break;
    case StmtTag::s_comment:
    case StmtTag::s_directive:
    case StmtTag::s_empty:
        current_scope_->after_const_prefix = saved_past_const_prefix;
        out.append(stmt);
        break;
    case StmtTag::s_debugger:
        current_scope_->after_const_prefix = saved_past_const_prefix;
        if (!(define_table() && define_table()->drop_debugger))
            out.append(stmt);
        break;
    case StmtTag::s_type_script:
        current_scope_->after_const_prefix = saved_past_const_prefix;
        break;
    case StmtTag::s_with: {
        SWith* s = stmt.as<SWith>();
        // The object is evaluated outside the `with`, so it is visited before that scope is
        // entered.
        visit_expr(s->value);
        push_scope_for_visit_pass(ScopeKind::with, s->body_loc);
        s->body = visit_single_stmt(s->body, StmtsKind::none);
        pop_scope();
        out.append(stmt);
        break;
    }
    case StmtTag::s_throw:
        visit_expr(stmt.as<SThrow>()->value);
        out.append(stmt);
        break;
    case StmtTag::s_return:
        visit_return_stmt(out, stmt);
        break;
    case StmtTag::s_do_while:
    case StmtTag::s_while:
        visit_loop_stmt(out, stmt);
        break;
    case StmtTag::s_for:
    case StmtTag::s_for_in:
    case StmtTag::s_for_of:
        visit_for_stmt(out, stmt);
        break;
    case StmtTag::s_if:
        visit_if_stmt(out, stmt);
        break;
    case StmtTag::s_switch:
        visit_switch_stmt(out, stmt);
        break;
    case StmtTag::s_try:
        visit_try_stmt(out, stmt);
        break;
    case StmtTag::s_import:
    case StmtTag::s_export_from:
    case StmtTag::s_export_star:
    case StmtTag::s_export_clause:
    case StmtTag::s_export_equals:
    case StmtTag::s_export_default:
        // These statements return a code of their own, which visit_stmts passes up; the cases that
        // break out of the switch end in 0.
        return visit_module_stmt(out, stmt);
    case StmtTag::s_local:
        visit_local_stmt(out, stmt, saved_past_const_prefix);
        break;
    case StmtTag::s_expr:
        visit_expr_stmt(out, stmt);
        break;
    case StmtTag::s_function:
        visit_function_stmt(out, stmt);
        break;
    case StmtTag::s_class:
        visit_class_stmt(out, stmt);
        break;
    case StmtTag::s_enum:
        current_scope_->after_const_prefix = saved_past_const_prefix;
        visit_enum(stmt, out);
        break;
    case StmtTag::s_namespace:
        return visit_namespace(stmt, out);
    case StmtTag::s_lazy_export:
    default:
        internal_error("Internal error: unexpected statement in the visit pass", stmt.loc);
    }
    return 0;
}

// ---- labels, jumps, blocks, return ----

void Parser::visit_label_stmt(List<Stmt>& out, Stmt& stmt)
{
    SLabel* s = stmt.as<SLabel>();
    push_scope_for_visit_pass(ScopeKind::label, stmt.loc);
    if (s->name.ref.tag() != Ref::Tag::symbol) {
        // A label made after parsing gets its symbol here.
        const Ref ref = new_symbol(SymbolKind::label, name_of_ref(s->name.ref));
        s->name.ref = ref;
    }
    // The label's name and kind must be in the scope before the body is visited: a break or
    // continue inside it that still lacks a symbol is resolved through the enclosing scopes.
    current_scope_->label_ref = s->name.ref;
    current_scope_->label_is_loop = is_loop_stmt(s->stmt);
    s->stmt = visit_single_stmt(s->stmt, StmtsKind::none);
    pop_scope();
    // A loop whose `using` head was lowered sits inside the disposal block: the label stays on the loop.
    if (relabel_lowered_using_loop(stmt)) {
        out.append(s->stmt);
        return;
    }
    out.append(stmt);
}

void Parser::visit_break_or_continue(List<Stmt>& out, Stmt& stmt)
{
    const bool is_break = stmt.is(StmtTag::s_break);
    LocRef& label = is_break ? stmt.as<SBreak>()->label : stmt.as<SContinue>()->label;
    const logger::Range keyword = logger::Source::identifier_range_at(source_->contents, stmt.loc);
    // A location of zero or more means a label was written. Labelled jumps skip the test for an
    // enclosing loop or switch, as a label may stand on any statement.
    if (label.loc >= 0) {
        // The parse pass binds labels it reads; a label without a symbol is looked up here.
        if (label.ref.tag() != Ref::Tag::symbol && !label.ref.is_null()) {
            const std::string_view name = name_of_ref(label.ref);
            const LabelLookup found = find_label(label.loc, name);
            if (found.found) {
                label.ref = found.ref;
                if (!is_break && !found.is_loop)
                    add_range_error(keyword, "Cannot \"continue\" to label " + std::string(name));
            } else if (is_break) {
                label = LocRef {};
            } else {
                label.ref = found.ref;
            }
        }
    } else if (is_break ? !(fn_or_arrow_data_visit_.is_inside_loop || fn_or_arrow_data_visit_.is_inside_switch)
                        : !fn_or_arrow_data_visit_.is_inside_loop) {
        // `break` is allowed in a loop or a switch, `continue` in a loop alone. The error is
        // recorded and the statement kept, so the visit goes on and can report more.
        add_range_error(keyword, is_break ? "Cannot use \"break\" here" : "Cannot use \"continue\" here");
    }
    out.append(stmt);
}

void Parser::visit_block_stmt(List<Stmt>& out, Stmt& stmt)
{
    push_scope_for_visit_pass(ScopeKind::block, stmt.loc);
    SBlock* block = stmt.as<SBlock>();
    const StmtsKind kind = current_loop_body_.matches(stmt) ? StmtsKind::loop_body : StmtsKind::none;
    List<Stmt> list = List<Stmt>::copy_of(block->stmts.ptr, block->stmts.len);
    if (visit_stmts(list, kind) != 0)
        internal_error("unreachable");
    block->stmts = list;
    pop_scope();
    if (options_.features.minify_syntax) {
        // An empty block becomes an empty statement, which the merge of the surrounding list
        // leaves out. A single statement loses its braces unless it declares a name that belongs
        // to the block.
        if (list.empty()) {
            out.append(Stmt::init_tag(StmtTag::s_empty, stmt.loc));
            return;
        }
        if (list.len == 1 && !stmt_cares_about_scope(list[0])) {
            out.append(list[0]);
            return;
        }
    }
    out.append(stmt);
}

void Parser::visit_return_stmt(List<Stmt>& out, Stmt& stmt)
{
    // A top-level return is fine in a CommonJS file. An `export` or a top-level await shows that
    // the file is a module, and a keyword length above zero means one was seen. One error is
    // reported, at the export if both are there.
    if (fn_or_arrow_data_visit_.is_outside_fn_or_arrow) {
        if (export_keyword_.length > 0)
            add_range_error(export_keyword_, "Top-level return cannot be used inside an ECMAScript module");
        else if (top_level_await_keyword_.length > 0)
            add_range_error(top_level_await_keyword_, "Top-level return cannot be used inside an ECMAScript module");
    }
    SReturn* s = stmt.as<SReturn>();
    if (s->value.is_present()) {
        // The value is visited before it is compared, so an expression that folds to undefined
        // loses its value too.
        visit_expr(s->value);
        // An async generator awaits a returned value, `undefined` too: there `return;` is a tick sooner.
        if (s->value.is(ExprTag::e_undefined) && !fn_or_arrow_data_visit_.is_async_generator)
            s->value = Expr::absent();
    }
    out.append(stmt);
}

// ---- loops, branches, switch, try ----

// `for (; a;) { if (b) break; c(); }` as `for (; a && !b;) c();` (`while` likewise): the guard runs
// right after the test either way. Not when the body declares block-scoped names, which the
// guard may read and the loop's test cannot see.
void Parser::move_break_guard_into_test(Expr& test, Stmt& body)
{
    // A labelled break may leave an outer loop, which a false test could not do.
    auto breaks_out = [](Stmt branch) {
        return branch.is(StmtTag::s_break) && branch.as<SBreak>()->label.ref.is_null();
    };
    // A `for (;;)` has no test, so the negated guard becomes the whole test. Otherwise it follows
    // the old one after `&&`, and is still evaluated just when that one holds.
    auto join = [&](Expr guard, int32_t at) {
        Expr stay = guard.not_();
        simplify_boolean(stay);
        test = test.is_absent() ? stay : append_binary(OpCode::bin_logical_and, test, stay, at);
    };
    if (body.is(StmtTag::s_if) && breaks_out(body.as<SIf>()->yes)) {
        const SIf* guard = body.as<SIf>();
        // The else branch becomes the loop's body: `if (b) break; else c();` leaves `c();`. With
        // no else the body is an empty statement.
        if (guard->no.is_present() && stmt_cares_about_scope(guard->no))
            return;
        join(guard->test, body.loc);
        body = guard->no.is_present() ? guard->no : Stmt::init_tag(StmtTag::s_empty, body.loc);
        return;
    }
    if (!body.is(StmtTag::s_block))
        return;
    SBlock* block = body.as<SBlock>();
    if (block->stmts.empty() || !block->stmts[0].is(StmtTag::s_if))
        return;
    // The guard has to be the first statement of the block, because anything before it would
    // otherwise run after the guard instead.
    const SIf* guard = block->stmts[0].as<SIf>();
    if (guard->no.is_present() || !breaks_out(guard->yes))
        return;
    for (const Stmt& later : block->stmts)
        if (stmt_cares_about_scope(later))
            return;
    join(guard->test, block->stmts[0].loc);
    // A view of the block's statements past the first, without a copy. If the guard was all there
    // was, the view is empty and the body becomes `;`.
    List<Stmt> rest { block->stmts.ptr + 1, block->stmts.len - 1, block->stmts.len - 1 };
    body = stmts_to_single_stmt(body.loc, rest);
}

void Parser::visit_loop_stmt(List<Stmt>& out, Stmt& stmt)
{
    // Parts are visited in source order, body before test here and test before body for `while`.
    // Scopes were recorded in that order by the parse, and entering them takes the next one each
    // time.
    if (stmt.is(StmtTag::s_do_while)) {
        SDoWhile* s = stmt.as<SDoWhile>();
        s->body = visit_loop_body(s->body);
        visit_expr(s->test);
        if (options_.features.dead_code_elimination)
            simplify_boolean(s->test);
    } else {
        SWhile* s = stmt.as<SWhile>();
        visit_expr(s->test);
        s->body = visit_loop_body(s->body);
        // The guard moves before the test is simplified, so that the joined condition is
        // simplified as a whole.
        if (options_.features.minify_syntax)
            move_break_guard_into_test(s->test, s->body);
        if (options_.features.dead_code_elimination)
            simplify_boolean(s->test);
        // A test whose value is known and which has no effects is replaced by the literal: `while
        // (1)` becomes `while (true)`.
        const BooleanValue known = boolean_value_of(s->test);
        if (known.known && known.side_effect_free)
            s->test = Expr::boolean(known.value, s->test.loc);
    }
    out.append(stmt);
}

void Parser::visit_for_stmt(List<Stmt>& out, Stmt& stmt)
{
    // The head gets a scope of its own, which holds names such as `i` in `for (let i = 0; ...)`.
    // The body is visited inside it.
    push_scope_for_visit_pass(ScopeKind::block, stmt.loc);
    if (stmt.is(StmtTag::s_for)) {
        SFor* s = stmt.as<SFor>();
        if (s->init.is_present())
            s->init = visit_for_loop_init(s->init, false);
        if (s->test.is_present()) {
            visit_expr(s->test);
            if (options_.features.dead_code_elimination)
                simplify_boolean(s->test);
            // A test known to be true, without effects, is dropped: `for (; true;)` becomes `for
            // (;;)`. One known to be false stays, since without a test the loop would not end.
            const BooleanValue known = boolean_value_of(s->test);
            if (known.known && known.value && known.side_effect_free)
                s->test = Expr::absent();
        }
        if (s->update.is_present())
            visit_expr(s->update);
        s->body = visit_loop_body(s->body);
        if (options_.features.minify_syntax)
            move_break_guard_into_test(s->test, s->body);
        if (s->init.is(StmtTag::s_local) && s->init.as<SLocal>()->kind == LocalKind::var) {
            // The variable may be declared at the top level instead. What remains of the head is
            // then the assignment, or nothing when there was no value to assign.
            const RelocateVarsResult relocated = maybe_relocate_vars_to_top_level(s->init.as<SLocal>()->decls, RelocateVarsMode::normal);
            if (relocated.ok)
                s->init = relocated.stmt ? *relocated.stmt : Stmt::absent();
        }
        if (s->init.is(StmtTag::s_local)
            && (s->init.as<SLocal>()->kind == LocalKind::using_ || s->init.as<SLocal>()->kind == LocalKind::await_using)) {
            // Lowering works on the whole loop and returns the statement that takes its place. It
            // is called while the loop's scope is still the current one.
            const Stmt lowered = lower_using_for_init(stmt);
            pop_scope();
            out.append(lowered);
            return;
        }
        pop_scope();
        out.append(stmt);
        return;
    }
    const bool is_for_in = stmt.is(StmtTag::s_for_in);
    // References into the node, so the assignments below change the loop itself, whichever of the
    // two forms it is.
    Stmt& init = is_for_in ? stmt.as<SForIn>()->init : stmt.as<SForOf>()->init;
    Expr& value = is_for_in ? stmt.as<SForIn>()->value : stmt.as<SForOf>()->value;
    Stmt& body = is_for_in ? stmt.as<SForIn>()->body : stmt.as<SForOf>()->body;
    init = visit_for_loop_init(init, true);
    visit_expr(value);
    body = visit_loop_body(body);
    if (init.is(StmtTag::s_local) && init.as<SLocal>()->kind == LocalKind::var) {
        SLocal* local = init.as<SLocal>();
        if (is_for_in && local->decls.len == 1 && local->decls[0].binding.tag == BindingTag::b_identifier
            && local->decls[0].value.is_present()) {
            // `for (var x = 1 in o)`: the initial value is assigned before the loop.
            Decl& decl = local->decls[0];
            out.append(Stmt::assign(Expr::identifier(ExprTag::e_identifier, decl.binding.as<BIdentifier>()->ref, decl.binding.loc),
                                    decl.value));
            // The value has moved to the assignment in front of the loop, and is cleared so that
            // it does not appear twice.
            decl.value = Expr::absent();
        }
        // The head still needs something to write each key or value to, so this mode returns what
        // stands there in place of the declaration.
        const RelocateVarsResult relocated = maybe_relocate_vars_to_top_level(local->decls, RelocateVarsMode::for_in_of);
        if (relocated.ok && relocated.stmt)
            init = *relocated.stmt;
    }
    if (!is_for_in)
        lower_using_loop_head(init, body);
    pop_scope();
    out.append(stmt);
}

void Parser::visit_if_stmt(List<Stmt>& out, Stmt& stmt)
{
    SIf* s = stmt.as<SIf>();
    const bool minify = options_.features.minify_syntax;
    const bool dce = options_.features.dead_code_elimination;
    const bool saved_condition = in_branch_condition_;
    in_branch_condition_ = true;
    // The counter shows whether visiting the test met a CommonJS check. If it went up, the guard
    // is on for both branches and ends with this function.
    const uint32_t tests_before = commonjs_tests_seen_;
    visit_expr(s->test);
    in_branch_condition_ = saved_condition;
    CommonJSGuard guard(*this, commonjs_tests_seen_ != tests_before);
    if (minify && dce)
        simplify_boolean(s->test);
    // Worked out before the branches are visited, so that the one that cannot run is visited as
    // dead code. In `if (false) require("x")` the call then becomes null and no import record is
    // made.
    const BooleanValue known = boolean_value_of(s->test);
    const bool saved_dead = in_dead_code;
    if (known.known && !known.value)
        in_dead_code = true;
    // The dead branch is visited all the same, because its recorded scopes have to be used up in
    // order.
    s->yes = visit_single_stmt(s->yes, StmtsKind::none);
    in_dead_code = saved_dead;
    if (s->no.is_present()) {
        if (known.known && known.value)
            in_dead_code = true;
        s->no = visit_single_stmt(s->no, StmtsKind::none);
        in_dead_code = saved_dead;
        if ((dce || minify) && (s->no.is(StmtTag::s_empty) || (s->no.is(StmtTag::s_block) && s->no.as<SBlock>()->stmts.empty())))
            s->no = Stmt::absent();
    }
    if (!minify) {
        out.append(stmt);
        return;
    }
    // Used when the `if` itself goes away but its test did something: `if (a(), true) b();`
    // becomes `a(); b();`.
    auto keep_test_effects = [&] {
        if (known.side_effect_free)
            return;
        const Expr rest = strip_unused_expr(s->test);
        if (rest.is_present())
            out.append(Stmt::init(StmtTag::s_expr, SExpr { rest }, rest.loc));
    };
    // The branch that runs replaces the statement, unless the dead one holds something that must
    // stay. In that case the code falls through to the end and the `if` is kept whole.
    if (known.known && known.value) {
        if (!(s->no.is_present() && should_keep_stmt_in_dead_control_flow(s->no))) {
            keep_test_effects();
            append_if_body_preserving_scope(out, s->yes);
            return;
        }
    } else if (known.known && !known.value) {
        if (!should_keep_stmt_in_dead_control_flow(s->yes)) {
            keep_test_effects();
            if (s->no.is_present())
                append_if_body_preserving_scope(out, s->no);
            return;
        }
    } else {
        auto empty = [](Stmt branch) {
            return branch.is(StmtTag::s_empty) || (branch.is(StmtTag::s_expr) && branch.as<SExpr>()->value.is(ExprTag::e_missing));
        };
        // With nothing to do in either branch and a test that can go, the statement leaves no
        // trace in the output.
        if (empty(s->yes) && (s->no.is_absent() || empty(s->no)) && dce && expr_is_removable(s->test))
            return;
        if (Stmt shorter = if_as_expression(*s, stmt.loc); shorter.is_present()) {
            out.append(shorter);
            return;
        }
    }
    out.append(stmt);
}

// `if (a) b(); else c();` as `a ? b() : c();`, `if (a) b();` as `a && b();`, and two returns as one
// of a conditional; absent when the branches are not plain expressions (or returns of values).
Stmt Parser::if_as_expression(const SIf& s, int32_t loc)
{
    // The super call is kept out of conditionals and `&&`, whatever the setting used while
    // merging.
    auto plain = [&](Stmt branch) { return branch.is(StmtTag::s_expr) && !is_super_call_stmt(branch); };
    auto returns_value = [](Stmt branch) {
        return branch.is(StmtTag::s_return) && branch.as<SReturn>()->value.is_present();
    };
    // `if (a, b) ...` as `a, b && ...`: the comma binds loosest.
    if (s.test.is(ExprTag::e_binary) && s.test.as<EBinary>()->op == OpCode::bin_comma) {
        // `if (a, b) c();` becomes `a, b && c();`. The right part is converted by itself and the
        // left put back in front; an absent result passes through, and no effect is lost, because
        // the caller then keeps its own `if`.
        const EBinary* comma = s.test.as<EBinary>();
        SIf inner = s;
        inner.test = comma->right;
        Stmt shorter = if_as_expression(inner, loc);
        if (shorter.is(StmtTag::s_expr))
            shorter.as<SExpr>()->value = join_with_comma(comma->left, shorter.as<SExpr>()->value);
        else if (shorter.is(StmtTag::s_return))
            shorter.as<SReturn>()->value = join_with_comma(comma->left, shorter.as<SReturn>()->value);
        return shorter;
    }
    auto conditional = [&](Expr yes, Expr no) {
        return shorter_conditional(Expr::init(ExprTag::e_if, EIf { s.test, yes, no }, loc));
    };
    if (s.no.is_absent() && plain(s.yes)) {
        Expr value = s.yes.as<SExpr>()->value;
        // A leading `!` is taken off by changing the operator: `if (!a) b();` becomes `a || b();`,
        // not `!a && b();`.
        Expr test = s.test;
        OpCode op = OpCode::bin_logical_and;
        if (test.is(ExprTag::e_unary) && test.as<EUnary>()->op == OpCode::un_not) {
            test = test.as<EUnary>()->value;
            op = OpCode::bin_logical_or;
        }
        return Stmt::init(StmtTag::s_expr, SExpr { append_binary(op, test, value, loc) }, loc);
    }
    if (s.no.is_present() && plain(s.yes) && plain(s.no))
        return Stmt::init(StmtTag::s_expr, SExpr { conditional(s.yes.as<SExpr>()->value, s.no.as<SExpr>()->value) }, loc);
    // Both returns need a value. With one bare return, or with no else at all, the result is
    // absent and the statement stays an `if`.
    if (s.no.is_present() && returns_value(s.yes) && returns_value(s.no))
        return append_return(SReturn { conditional(s.yes.as<SReturn>()->value, s.no.as<SReturn>()->value) }, loc);
    return Stmt::absent();
}

void Parser::visit_switch_stmt(List<Stmt>& out, Stmt& stmt)
{
    SSwitch* s = stmt.as<SSwitch>();
    // The tested value is evaluated outside the body, so it is visited before the scope shared by
    // the cases is entered.
    visit_expr(s->test);
    push_scope_for_visit_pass(ScopeKind::block, s->body_loc);
    const bool saved = fn_or_arrow_data_visit_.is_inside_switch;
    fn_or_arrow_data_visit_.is_inside_switch = true;
    for (Case& c : s->cases) {
        if (c.value.is_present())
            visit_expr(c.value);
        List<Stmt> body = List<Stmt>::copy_of(c.body.ptr, c.body.len);
        // The switch kind makes visit_stmts keep function declarations as they are and leave
        // `using` alone; lower_using_cases deals with that for the whole switch.
        if (visit_stmts(body, StmtsKind::switch_stmt) != 0)
            internal_error("unreachable");
        c.body = body;
    }
    fn_or_arrow_data_visit_.is_inside_switch = saved;
    if (options_.features.minify_syntax) {
        // `case "x": default: ...` as `default: ...`: the value lands in the same body either way.
        auto falls_through = [](const Case& c) { return c.value.is_present() && c.body.empty() && is_primitive_literal(c.value); };
        // Cases are moved down in place. `i` reads and `kept` writes, and `kept` does not pass
        // `i`, so an entry is read before it can be overwritten. In `case 1: case 2: default:` the
        // run ends at index 2 and one entry remains; before an ordinary case the run is copied as
        // it is.
        uint32_t kept = 0;
        for (uint32_t i = 0; i < s->cases.len;) {
            uint32_t next = i;
            while (next < s->cases.len && falls_through(s->cases[next]))
                ++next;
            const bool before_default = next < s->cases.len && s->cases[next].value.is_absent();
            for (; i < next; ++i)
                if (!before_default)
                    s->cases[kept++] = s->cases[i];
            if (i < s->cases.len)
                s->cases[kept++] = s->cases[i++];
        }
        s->cases.len = kept;
    }
    // True means the lowered form of the switch is already in `out`, so appending the statement as
    // well would duplicate it. It runs inside the body's scope.
    if (lower_using_cases(out, stmt)) {
        pop_scope();
        return;
    }
    pop_scope();
    out.append(stmt);
}

void Parser::visit_try_stmt(List<Stmt>& out, Stmt& stmt)
{
    STry* s = stmt.as<STry>();
    push_scope_for_visit_pass(ScopeKind::block, s->body_loc);
    // Both depths cover the protected body alone. A require inside it is marked as handling
    // errors, whereas one in the catch or finally block is not covered by this try.
    ++try_body_depth_;
    ++try_depth_;
    List<Stmt> body = List<Stmt>::copy_of(s->body.ptr, s->body.len);
    if (visit_stmts(body, StmtsKind::none) != 0)
        internal_error("unreachable");
    s->body = body;
    --try_depth_;
    --try_body_depth_;
    pop_scope();
    if (s->catch_.binding.tag != BindingTag::no_catch) {
        // A catch has two nested scopes, one for its parameter and one for its body, and both are
        // entered for `catch {}` too. The pushes must match what the parse recorded, or later
        // statements would be given the wrong scope.
        push_scope_for_visit_pass(ScopeKind::catch_binding, s->catch_.loc);
        if (s->catch_.binding.tag != BindingTag::catch_without_binding)
            visit_binding(s->catch_.binding);
        push_scope_for_visit_pass(ScopeKind::block, s->catch_.loc);
        List<Stmt> catch_body = List<Stmt>::copy_of(s->catch_.body.ptr, s->catch_.body.len);
        if (visit_stmts(catch_body, StmtsKind::none) != 0)
            internal_error("unreachable");
        s->catch_.body = catch_body;
        pop_scope();
        pop_scope();
    }
    if (s->has_finally) {
        push_scope_for_visit_pass(ScopeKind::block, s->finally_loc);
        List<Stmt> finally = List<Stmt>::copy_of(s->finally.ptr, s->finally.len);
        if (visit_stmts(finally, StmtsKind::none) != 0)
            internal_error("unreachable");
        s->finally = finally;
        pop_scope();
    }
    out.append(stmt);
}

// ---- declarations and expression statements ----

void Parser::visit_local_stmt(List<Stmt>& out, Stmt& stmt, bool saved_past_const_prefix)
{
    // Undoes the setting made by the dispatch. visit_decl below has to learn whether this
    // declaration still belongs to the scope's leading ones.
    current_scope_->after_const_prefix = saved_past_const_prefix;
    SLocal* local = stmt.as<SLocal>();
    const bool had_decls = !local->decls.empty();
    for (Decl& decl : local->decls) {
        visit_binding(decl.binding);
        if (decl.value.is_absent())
            continue;
        // An anonymous class with decorators takes the variable's name, as in `const C = @dec
        // class {}`. The name is held for the visit of this value and then put back, so that
        // classes elsewhere do not pick it up.
        const auto saved_class_name = pending_class_name_;
        if (decl.binding.tag == BindingTag::b_identifier && decl.value.is(ExprTag::e_class)
            && decl.value.as<EClass>()->class_def.lower_standard_decorators
            && decl.value.as<EClass>()->class_def.class_name.ref.is_null())
            pending_class_name_ = symbols_[decl.binding.as<BIdentifier>()->ref.inner_index()].declared_name;
        // Comparing the counter after the visit tells visit_decl whether a macro ran inside this
        // value.
        const uint32_t macro_calls = macro_call_count_;
        ExprIn in;
        in.declaration_value = true;
        // Reset for each value, so that a hook called by an earlier declarator cannot match. After
        // the visit the value itself must be the call recorded last: in `const x =
        // wrap(useThing())` that is the inner call, and the pattern is not hashed.
        last_hook_call_ = nullptr;
        visit_expr(decl.value, in);
        pending_class_name_ = saved_class_name;
        if (decl.binding.tag == BindingTag::b_identifier)
            keep_binding_name(decl.value, symbols_[decl.binding.as<BIdentifier>()->ref.inner_index()].declared_name, decl.value.loc);
        // `const [value, setValue] = useState(0)`: the pattern's shape is part of the signature.
        if (options_.features.react_fast_refresh && current_refresh_signature_ && current_refresh_signature_->started
            && decl.value.is(ExprTag::e_call) && decl.value.as<ECall>() == last_hook_call_)
            hash_binding_shape(decl.binding, current_refresh_signature_->hasher);
        visit_decl(decl, local->kind == LocalKind::const_ && !current_scope_->after_const_prefix,
                   macro_call_count_ != macro_calls);
    }
    // Drops a statement whose declarators went during the visit; one that had none to begin with
    // continues below.
    if (had_decls && local->decls.empty())
        return;
    if (local->is_export && enclosing_namespace_arg_) {
        // Inside a namespace an exported declaration is a property of the namespace object.
        for (const Decl& decl : local->decls) {
            // `export let a = 1, b;` assigns ns.a and writes nothing for b, whose property would
            // be undefined either way.
            if (decl.value.is_absent())
                continue;
            record_usage(*enclosing_namespace_arg_);
            // A pattern is turned into an assignment target, and the callback writes each name in
            // it as a property of the namespace. `export const { a } = o;` thus assigns ns.a from
            // o.
            const Expr target = decl.binding.to_expr(this, [](void* context, int32_t at, Ref ref) {
                Parser* p = static_cast<Parser*>(context);
                return append_dot(EDot { Text(p->symbols_[ref.inner_index()].declared_name),
                                         Expr::identifier(ExprTag::e_identifier, *p->enclosing_namespace_arg_, at), at },
                                  at);
            });
            out.append(Stmt::init(StmtTag::s_expr, SExpr { append_binary(OpCode::bin_assign, target, decl.value, stmt.loc) },
                                  stmt.loc));
        }
        return;
    }
    // A `using` whose values are null, undefined or left out has nothing to dispose of, and works
    // as a plain `let`.
    if (local->kind == LocalKind::using_ && options_.features.minify_syntax) {
        bool all_null = true;
        for (const Decl& decl : local->decls)
            if (decl.value.is_present() && !decl.value.is(ExprTag::e_null) && !decl.value.is(ExprTag::e_undefined))
                all_null = false;
        if (all_null)
            local->kind = LocalKind::let;
    }
    // Done before the test for `var` below, so a converted declaration can have its variables
    // relocated as well. The bound on the kind leaves `using` as it is.
    if (options_.bundle && !current_scope_->parent && local->kind <= LocalKind::const_)
        local->kind = LocalKind::var;
    else if (options_.bundle && options_.features.minify_syntax && local->kind == LocalKind::const_)
        local->kind = LocalKind::let;
    // Components of the module scope (`const App = () => ...`) are registered with the refresh runtime.
    auto register_components = [&] {
        if (!options_.features.react_fast_refresh || current_scope_ != module_scope_)
            return;
        for (const Decl& decl : local->decls) {
            if (decl.binding.tag != BindingTag::b_identifier || decl.value.is_absent())
                continue;
            const Expr value = decl.value;
            // A function that calls hooks may by now be wrapped in its signature call, as in
            // `const App = _s(() => ..., "key")`. The call counts as a component when its target
            // is one of the signature names collected so far.
            const bool component_value = value.is(ExprTag::e_function) || value.is(ExprTag::e_arrow)
                || (value.is(ExprTag::e_call) && value.as<ECall>()->target.is(ExprTag::e_identifier)
                    && refresh_signature_refs_.count(ref_without_flags(value.as<ECall>()->target.ref()).key()));
            const Ref ref = decl.binding.as<BIdentifier>()->ref;
            const std::string_view name = symbols_[ref.inner_index()].declared_name;
            if (component_value && is_component_name(name))
                emit_refresh_register(out, name, ref, false);
        }
    };
    if (local->is_export && wraps_client_references()) {
        for (Decl& decl : local->decls)
            if (decl.binding.tag == BindingTag::b_identifier && decl.value.is_present())
                decl.value = client_reference(decl.value, symbols_[decl.binding.as<BIdentifier>()->ref.inner_index()].declared_name);
    }
    // Exported vars stay, since moving the declaration would leave the export without one.
    if (local->kind == LocalKind::var && !local->is_export) {
        const RelocateVarsResult relocated = maybe_relocate_vars_to_top_level(local->decls, RelocateVarsMode::normal);
        if (relocated.ok) {
            if (relocated.stmt)
                out.append(*relocated.stmt);
            register_components();
            return;
        }
    }
    // Registration comes after the declaration on both ways out, because the registering call
    // reads the variable, which has to hold its component by then.
    out.append(stmt);
    register_components();
}

void Parser::visit_expr_stmt(List<Stmt>& out, Stmt& stmt)
{
    SExpr* s = stmt.as<SExpr>();
    // Tested on the expression as written and again after the visit. A statement that turned into
    // a literal just now is not dropped here, but goes on to strip_unused_expr.
    const bool trim_literals = options_.features.dead_code_elimination && options_.features.minify_syntax
        && is_primitive_literal(s->value);
    // Marks this expression as the value of a statement while it is visited, and is cleared
    // afterwards so that the mark does not outlive the visit.
    stmt_expr_value_ = NodeId::of(s->value);
    visit_expr(s->value);
    stmt_expr_value_ = NodeId {};
    if (trim_literals && is_primitive_literal(s->value))
        return;
    // The REPL prints the value of its statements, and code given with --print the value of its last
    // one (its entry alone is printed without the CommonJS wrapper): they stay.
    const bool keeps_value = options_.repl_mode
        || (options_.features.remove_commonjs_wrapper && current_scope_ == module_scope_);
    if (!keeps_value) {
        // Reduces the expression to the part that has effects. An absent result means there was
        // none, and the statement goes.
        s->value = strip_unused_expr(s->value);
        if (s->value.is_absent())
            return;
    }
    out.append(stmt);
}

void Parser::visit_function_stmt(List<Stmt>& out, Stmt& stmt)
{
    SFunction* s = stmt.as<SFunction>();
    visit_func(s->func, s->func.open_parens_loc);
    const LocRef name = s->func.name;
    // visit_func leaves the function's signature in a member. It is moved out and the member reset
    // at once, or the next reader could take it for the signature of another function.
    RefreshSignature signature = std::move(finished_refresh_signature_);
    finished_refresh_signature_ = {};
    // After the declaration: its signature and, for a component of the module scope, its registration.
    auto refresh_after = [&] {
        if (!options_.features.react_fast_refresh || name.ref.tag() != Ref::Tag::symbol)
            return;
        // For a component this adds `_s(App, "key")` and then its registration. The declaration of
        // `_s` is kept aside for the start of the file.
        if (signature.started) {
            keep_refresh_signature_decl(signature);
            record_usage(name.ref);
            const Expr call = refresh_signature_call(false, signature, Expr::identifier(ExprTag::e_identifier, name.ref, -1));
            out.append(Stmt::init(StmtTag::s_expr, SExpr { call, false }, -1));
        }
        const std::string_view text = symbols_[name.ref.inner_index()].declared_name;
        if (current_scope_ == module_scope_ && is_component_name(text))
            emit_refresh_register(out, text, name.ref, false);
    };
    const std::string_view written_name =
        name.ref.tag() == Ref::Tag::symbol ? symbols_[name.ref.inner_index()].declared_name : std::string_view();
    if ((s->func.flags & FunctionDef::is_export) && enclosing_namespace_arg_) {
        // The mark comes off because the namespace body is emitted as code inside a function,
        // where `export` cannot stand. The assignment to the namespace object takes over its role.
        s->func.flags &= uint8_t(~FunctionDef::is_export);
        out.append(stmt);
        keep_function_name(out, name, written_name, stmt.loc);
        out.append(namespace_member_assign(stmt.loc, name));
        refresh_after();
        return;
    }
    // A later declaration of the same name in the same scope replaced this one.
    if (!name.ref.is_null() && name.ref.tag() == Ref::Tag::symbol) {
        const Symbol& sym = symbols_[name.ref.inner_index()];
        // Three things must hold before the earlier function is dropped: its symbol is linked to
        // another, that one is a function, and the scope's entry for the name is that very symbol.
        // Otherwise the declaration is emitted. Dropping it also skips its signature and
        // registration.
        if (sym.link.tag() == Ref::Tag::symbol) {
            const auto later = SymbolKind(symbols_[sym.link.inner_index()].kind);
            const ScopeMemberEntry* member = current_scope_->find_member(sym.declared_name);
            if ((later == SymbolKind::hoisted_function || later == SymbolKind::generator_or_async_function) && member
                && member->ref == sym.link)
                return;
        }
    }
    // An exported function of a client component is exported as its reference.
    if ((s->func.flags & FunctionDef::is_export) && wraps_client_references() && name.ref.tag() == Ref::Tag::symbol) {
        // `export function f() {}` becomes `export var f = ...` around the function, so the export
        // moves from the function to the declaration.
        s->func.flags &= uint8_t(~FunctionDef::is_export);
        const std::string_view text = symbols_[name.ref.inner_index()].declared_name;
        SLocal local;
        local.kind = LocalKind::var;
        local.is_export = true;
        local.decls.append(Decl { Binding::init(BindingTag::b_identifier, BIdentifier { name.ref }, name.loc),
                                  client_reference(append_function(EFunction { s->func }, stmt.loc), text) });
        out.append(append_local(local, stmt.loc));
        refresh_after();
        return;
    }
    out.append(stmt);
    // The statements added for the name and for refresh refer to the function, and follow its
    // declaration.
    keep_function_name(out, name, written_name, stmt.loc);
    refresh_after();
}

void Parser::visit_class_stmt(List<Stmt>& out, Stmt& stmt)
{
    SClass* s = stmt.as<SClass>();
    visit_class(stmt.loc, s->class_def, Ref::none());
    if (s->class_def.class_name.ref.tag() == Ref::Tag::symbol)
        keep_class_name(s->class_def, symbols_[s->class_def.class_name.ref.inner_index()].declared_name, stmt.loc);
    // Remembered before the mark is cleared, because the assignment to the namespace object has to
    // wait until lower_class_stmt has put the class into the list.
    const bool namespace_member = s->is_export && enclosing_namespace_arg_;
    if (namespace_member)
        s->is_export = false;
    lower_class_stmt(stmt, out);
    if (namespace_member)
        out.append(namespace_member_assign(stmt.loc, s->class_def.class_name));
}

} // namespace kiv::parser
