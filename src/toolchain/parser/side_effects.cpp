// Whether code whose value nobody uses may go, and moving a single-use value to its one use.

#include "toolchain/parser/parser_internal.h"

namespace kiv::parser {

namespace {

// Literals whose conversion to a string or property key runs no user code. An e_inlined_enum is
// not unwrapped here, so the checks on computed keys strip that wrapper first.
bool is_primitive_literal(Expr e)
{
    switch (e.tag) {
    case ExprTag::e_boolean: case ExprTag::e_branch_boolean: case ExprTag::e_number: case ExprTag::e_big_int:
    case ExprTag::e_string: case ExprTag::e_null: case ExprTag::e_undefined:
        return true;
    default:
        return false;
    }
}

bool is_stringable_literal(Expr e)
{
    switch (e.tag) {
    case ExprTag::e_boolean: case ExprTag::e_branch_boolean: case ExprTag::e_number: case ExprTag::e_null:
    case ExprTag::e_undefined:
        return true;
    case ExprTag::e_string:
        return e.as<EString>()->next == nullptr;
    default:
        return false;
    }
}

// A string still chained in pieces through `next` compares as unequal, whatever its joined text
// would be.
bool string_equals(Expr e, std::string_view text)
{
    return e.is(ExprTag::e_string) && !e.as<EString>()->next && e.as<EString>()->eql_bytes(text);
}

bool is_typeof_identifier(Expr e)
{
    return e.is(ExprTag::e_unary) && e.as<EUnary>()->op == OpCode::un_typeof
        && e.as<EUnary>()->value.is(ExprTag::e_identifier);
}

} // namespace

// Tells whether a typeof test in `guard` proves that the global `value` exists in the branch being
// judged. Callers pass in_true_branch as true for the right side of `&&` and the yes branch of
// `?:`, false for the right side of `||` and the no branch. A false answer only means that no
// proof was found.
bool Parser::is_guarded_global_read(Expr value, Expr guard, bool in_true_branch)
{
    if (!value.is(ExprTag::e_identifier) || !guard.is(ExprTag::e_binary))
        return false;
    const Ref ref = ref_without_flags(value.ref());
    // Only an unbound symbol qualifies, since the typeof test is about whether a global exists at
    // all.
    if (ref.tag() != Ref::Tag::symbol || symbols_[ref.inner_index()].kind != uint8_t(SymbolKind::unbound))
        return false;
    const EBinary* b = guard.as<EBinary>();
    switch (b->op) {
    case OpCode::bin_loose_eq: case OpCode::bin_loose_ne: case OpCode::bin_strict_eq: case OpCode::bin_strict_ne: {
        Expr text = b->right, type_of = b->left;
        // The string may stand on either side, and equality is symmetric, so swapping the two
        // needs no other change.
        if (b->left.is(ExprTag::e_string)) {
            text = b->left;
            type_of = b->right;
        }
        if (!text.is(ExprTag::e_string) || !is_typeof_identifier(type_of))
            return false;
        const bool is_undefined = string_equals(text, "undefined");
        const bool not_equal = b->op == OpCode::bin_loose_ne || b->op == OpCode::bin_strict_ne;
        // For `typeof x !== "undefined" && x`, is_undefined and in_true_branch are both true, so
        // the inner test is true and matches not_equal. For `typeof x === "function" && x` the
        // inner test is false, which matches a `===`. The last condition makes sure the tested
        // name is the one being read.
        return (is_undefined == in_true_branch) == not_equal
            && ref_without_flags(type_of.as<EUnary>()->value.ref()) == ref;
    }
    // The short form `typeof x < "u"`: "undefined" sorts after "u" because it is longer, while the
    // other standard typeof results, such as "object" or "symbol", sort before it.
    case OpCode::bin_lt: case OpCode::bin_le: case OpCode::bin_gt: case OpCode::bin_ge: {
        Expr left = b->left, right = b->right;
        bool is_less = b->op == OpCode::bin_lt || b->op == OpCode::bin_le;
        if (left.is(ExprTag::e_string)) {
            std::swap(left, right);
            // Moving the string to the right mirrors the comparison. Flipping the branch stands in
            // for flipping the operator: `"u" > typeof x && x` has is_less false and
            // in_true_branch now false, so they agree and the read counts as guarded.
            in_true_branch = !in_true_branch;
        }
        if (!is_typeof_identifier(left) || !(left.as<EUnary>()->flags & EUnary::typeof_identifier_in_source)
            || !string_equals(right, "u"))
            return false;
        return in_true_branch == is_less && ref_without_flags(left.as<EUnary>()->value.ref()) == ref;
    }
    default:
        return false;
    }
}

// True when evaluating `expr` for nothing has no effect worth keeping. Operands that must pass
// first are checked by recursion, while the last operand replaces `expr` and goes round the loop,
// so long right-leaning chains use no extra stack. Tags not listed count as having effects.
bool Parser::expr_is_removable(Expr expr)
{
    for (;;) {
        // With little stack left the answer is the cautious one: the expression stays.
        if (visit_stack_is_low(expr.loc))
            return false;
        switch (expr.tag) {
        case ExprTag::e_function: case ExprTag::e_arrow: case ExprTag::e_reg_exp: case ExprTag::e_import_identifier:
        case ExprTag::e_commonjs_export_identifier: case ExprTag::e_boolean: case ExprTag::e_branch_boolean:
        case ExprTag::e_number: case ExprTag::e_big_int: case ExprTag::e_string: case ExprTag::e_missing:
        case ExprTag::e_null: case ExprTag::e_undefined: case ExprTag::e_import_meta:
            return true;
        case ExprTag::e_this:
            // throws in a derived class's constructor before `super()`
            return dead_zone_reads_are_free_ || this_reads_are_free_;
        case ExprTag::e_inlined_enum:
            expr = expr.as<EInlinedEnum>()->value;
            continue;
        case ExprTag::e_array:
            for (Expr item : expr.as<EArray>()->items)
                if (!expr_is_removable(item))
                    return false;
            return true;
        case ExprTag::e_dot:
            // A property read can run a getter or throw on null, so it goes only when the flag was
            // set on this node.
            return (expr.as<EDot>()->flags & dot_removable_if_unused) != 0;
        case ExprTag::e_class:
            return class_is_removable(expr.as<EClass>()->class_def);
        case ExprTag::e_identifier: {
            // A name that cannot throw when read is free. The two tests below give the others a
            // second chance.
            if (!reading_can_throw(expr.ref()))
                return true;
            const Ref ref = ref_without_flags(expr.ref());
            // While top_level_reads_ is set, a top-level name of this same source that is already
            // marked as initialized is past its dead zone. The size check comes before the lookup
            // because the table may be shorter than the symbol list. Inside `with`, the name could
            // resolve to an object's property instead, so it does not qualify.
            if (top_level_reads_ && !(expr.ref().bits & ref_inside_with) && ref.tag() == Ref::Tag::symbol
                && ref.source_index() == source_->index && ref.inner_index() < initialized_top_level_.size()
                && initialized_top_level_[ref.inner_index()])
                return true;
            // When dead zone errors may be ignored, a declared name is free to read. An unbound
            // one is still refused, as it may not exist and would then throw a ReferenceError.
            return dead_zone_reads_are_free_ && !(expr.ref().bits & ref_inside_with) && ref.tag() == Ref::Tag::symbol
                && symbols_[ref.inner_index()].kind != uint8_t(SymbolKind::unbound);
        }
        case ExprTag::e_template: {
            const ETemplate* t = expr.as<ETemplate>();
            // A tagged template is a function call.
            if (t->tag.is_present())
                return false;
            for (const ast::TemplatePart& part : t->parts)
                if (!expr_is_removable(part.value) || part.value.known_primitive_type() == ast::PrimitiveType::unknown)
                    return false;
            return true;
        }
        case ExprTag::e_object:
            for (const Property& p : expr.as<EObject>()->properties) {
                // Spreading an object reads its properties and so can run getters.
                if (p.kind == Property::spread || (p.flags & 16))
                    return false;
                // A computed key is converted to a property key when the object is made, which may
                // run code unless it is a primitive literal. A key such as `[a]` is refused even
                // when reading `a` alone would be free.
                if (p.flags & Property::is_computed) {
                    Expr key = p.key;
                    while (key.is(ExprTag::e_inlined_enum))
                        key = key.as<EInlinedEnum>()->value;
                    if (!is_primitive_literal(key))
                        return false;
                }
                if (p.value.is_present() && !expr_is_removable(p.value))
                    return false;
            }
            return true;
        case ExprTag::e_call: case ExprTag::e_new: {
            const bool is_call = expr.is(ExprTag::e_call);
            const bool pure = is_call ? expr.as<ECall>()->is_pure : expr.as<ENew>()->is_pure;
            // is_pure speaks only for the call itself. The arguments are evaluated before it, so
            // each must be removable too: a pure `f(g())` stays if `g()` is not itself pure.
            if (!pure)
                return false;
            for (Expr arg : is_call ? expr.as<ECall>()->args : expr.as<ENew>()->args)
                if (!expr_is_removable(arg))
                    return false;
            return true;
        }
        case ExprTag::e_unary: {
            const EUnary* u = expr.as<EUnary>();
            // typeof on an undeclared global gives "undefined" instead of throwing, so the operand
            // is not checked as an ordinary read.
            if (u->op == OpCode::un_typeof && u->value.is(ExprTag::e_identifier)
                && (u->flags & EUnary::typeof_identifier_in_source))
                return true;
            // These three operators do not convert their operand through user code, unlike `-x` or
            // `+x`, which may call valueOf. What remains is the operand's own evaluation.
            if (u->op != OpCode::un_not && u->op != OpCode::un_void && u->op != OpCode::un_typeof)
                return false;
            expr = u->value;
            continue;
        }
        case ExprTag::e_binary: {
            const EBinary* b = expr.as<EBinary>();
            switch (b->op) {
            // None of these operators converts its operands, so the result depends on the two
            // sides alone.
            case OpCode::bin_strict_eq: case OpCode::bin_strict_ne: case OpCode::bin_nullish_coalescing:
            case OpCode::bin_comma:
                if (!expr_is_removable(b->left))
                    return false;
                expr = b->right;
                continue;
            case OpCode::bin_logical_or: case OpCode::bin_logical_and:
                if (!expr_is_removable(b->left))
                    return false;
                // In `typeof x !== "undefined" && x` the right side is an unbound read that would
                // fail on its own, but the left side has shown that the global exists.
                if (is_guarded_global_read(b->right, b->left, b->op == OpCode::bin_logical_and))
                    return true;
                expr = b->right;
                continue;
            case OpCode::bin_loose_eq: case OpCode::bin_loose_ne: {
                const ast::PrimitiveType l = b->left.known_primitive_type(), r = b->right.known_primitive_type();
                // Loose equality between different types may convert an object by calling its
                // methods. Two operands of one known primitive type are compared without
                // conversion; mixed is refused because it does not name a single type.
                if (l != r || l == ast::PrimitiveType::unknown || l == ast::PrimitiveType::mixed)
                    return false;
                if (!expr_is_removable(b->left))
                    return false;
                expr = b->right;
                continue;
            }
            case OpCode::bin_lt: case OpCode::bin_le: case OpCode::bin_gt: case OpCode::bin_ge: {
                const ast::PrimitiveType l = b->left.known_primitive_type(), r = b->right.known_primitive_type();
                // Ordering converts its operands as well, so both must share one type out of
                // number, string and bigint. `1 < 2` passes, while `1 < y` with an unknown `y` is
                // kept.
                if (l != r || (l != ast::PrimitiveType::number && l != ast::PrimitiveType::string
                               && l != ast::PrimitiveType::bigint))
                    return false;
                if (!expr_is_removable(b->left))
                    return false;
                expr = b->right;
                continue;
            }
            default:
                return false;
            }
        }
        case ExprTag::e_if: {
            const EIf* e = expr.as<EIf>();
            if (!expr_is_removable(e->test))
                return false;
            // The guard is tried first because an unbound global in the yes branch would fail
            // expr_is_removable, as in `typeof x !== "undefined" ? x : null`.
            if (!is_guarded_global_read(e->yes, e->test, true) && !expr_is_removable(e->yes))
                return false;
            if (is_guarded_global_read(e->no, e->test, false))
                return true;
            expr = e->no;
            continue;
        }
        default:
            return false;
        }
    }
}

// Looks only at code inside the pattern: keys, default values and nested patterns. The value being
// destructured is judged separately by stmts_are_removable.
bool Parser::binding_is_removable(Binding binding)
{
    switch (binding.tag) {
    case BindingTag::b_array:
        for (const ast::ArrayBindingItem& item : binding.as<ast::BArray>()->items) {
            if (!binding_is_removable(item.binding))
                return false;
            if (item.default_value.is_present() && !expr_is_removable(item.default_value))
                return false;
        }
        return true;
    case BindingTag::b_object:
        for (const ast::PropertyBinding& prop : binding.as<ast::BObject>()->properties) {
            // A rest element has no key to evaluate, so only its binding is checked.
            if (!(prop.flags & ast::PropertyBinding::is_spread) && !expr_is_removable(prop.key))
                return false;
            if (!binding_is_removable(prop.value))
                return false;
            if (prop.default_value.is_present() && !expr_is_removable(prop.default_value))
                return false;
        }
        return true;
    default:
        return true;
    }
}

// Decides whether a class definition can go by checking what it evaluates: the `extends`
// expression, static blocks, keys, values and initializers. Initializers of instance fields are
// held to the same rule although they run only on construction, which errs towards keeping the
// class.
bool Parser::class_is_removable(const ast::ClassDef& class_def)
{
    if (class_def.extends.is_present() && !expr_is_removable(class_def.extends))
        return false;
    for (const Property& p : class_def.properties) {
        // A static block runs as part of the definition, so its statements decide. It has no key,
        // hence the early continue before the key check.
        if (p.kind == Property::class_static_block_) {
            if (p.class_static_block && !stmts_are_removable(p.class_static_block->stmts))
                return false;
            continue;
        }
        if (p.key.is_absent())
            internal_error("unreachable");
        if (!expr_is_removable(p.key))
            return false;
        // A computed key is converted to a property key when the class is made: anything but a
        // primitive literal may run code (toString, valueOf, Symbol.toPrimitive).
        if (p.flags & Property::is_computed) {
            Expr key = p.key;
            while (key.is(ExprTag::e_inlined_enum))
                key = key.as<EInlinedEnum>()->value;
            if (!is_primitive_literal(key))
                return false;
        }
        if (p.value.is_present() && !expr_is_removable(p.value))
            return false;
        if (p.initializer.is_present() && !expr_is_removable(p.initializer))
            return false;
    }
    return true;
}

// True when every statement in the list can go; an empty list passes. Statement kinds not listed,
// including loops, `if` and `return`, make the whole list stay. Works together with
// expr_is_removable, which comes back here through class static blocks.
bool Parser::stmts_are_removable(const List<Stmt>& stmts)
{
    for (const Stmt& stmt : stmts) {
        switch (stmt.tag) {
        // Function declarations only create a function, and the import and export forms here have
        // no expression to evaluate.
        case StmtTag::s_function: case StmtTag::s_empty: case StmtTag::s_import: case StmtTag::s_export_clause:
        case StmtTag::s_export_from:
            continue;
        case StmtTag::s_class:
            if (!class_is_removable(stmt.as<ast::SClass>()->class_def))
                return false;
            continue;
        case StmtTag::s_expr: {
            const ast::SExpr* s = stmt.as<ast::SExpr>();
            // The flag on the statement overrides the check of its expression.
            if (!s->does_not_affect_tree_shaking && !expr_is_removable(s->value))
                return false;
            continue;
        }
        case StmtTag::s_local: {
            const SLocal* local = stmt.as<SLocal>();
            // Leaving the scope of an `await using` suspends, even when the value is null, so it
            // is refused outright.
            if (local->kind == LocalKind::await_using)
                return false;
            for (const Decl& decl : local->decls) {
                if (!binding_is_removable(decl.binding))
                    return false;
                if (decl.value.is_present()) {
                    if (!expr_is_removable(decl.value))
                        return false;
                    // `using` calls the value's dispose method at the end of the scope. Only null
                    // and undefined are skipped by the language, so any other initial value keeps
                    // the statement.
                    if (local->kind == LocalKind::using_ && !decl.value.is(ExprTag::e_null)
                        && !decl.value.is(ExprTag::e_undefined))
                        return false;
                }
            }
            continue;
        }
        case StmtTag::s_try: {
            const STry* s = stmt.as<STry>();
            // The catch body is not consulted: if the try body passes, it counts as having nothing
            // to throw. The finally body runs in either case and must pass as well.
            if (!stmts_are_removable(s->body) || (s->has_finally && !stmts_are_removable(s->finally)))
                return false;
            continue;
        }
        case StmtTag::s_export_default: {
            const ast::SExportDefault* s = stmt.as<ast::SExportDefault>();
            // An exported expression is judged directly; an exported declaration is judged by its
            // kind below.
            if (s->is_expr()) {
                if (!expr_is_removable(s->expr))
                    return false;
                continue;
            }
            switch (s->stmt.tag) {
            case StmtTag::s_function:
                continue;
            case StmtTag::s_expr:
                if (!expr_is_removable(s->stmt.as<ast::SExpr>()->value))
                    return false;
                continue;
            case StmtTag::s_class:
                if (!class_is_removable(s->stmt.as<ast::SClass>()->class_def))
                    return false;
                continue;
            default:
                return false;
            }
        }
        default:
            return false;
        }
    }
    return true;
}

// Recognizes calls that can be dropped without an annotation: targets flagged for it, a few forms
// of Symbol and Object.create, and functions called where they are written. For the built-ins it
// looks at the number and type of arguments, not at whether evaluating them has effects.
bool Parser::call_is_known_pure(const ECall& call)
{
    // The name must be unbound and outside any `with`; otherwise a local variable or an object's
    // property called Symbol could be meant.
    auto is_global = [&](Expr e, std::string_view name) {
        if (!e.is(ExprTag::e_identifier) || (e.ref().bits & ref_inside_with))
            return false;
        const Ref ref = ref_without_flags(e.ref());
        return ref.tag() == Ref::Tag::symbol && symbols_[ref.inner_index()].kind == uint8_t(SymbolKind::unbound)
            && symbols_[ref.inner_index()].declared_name == name;
    };
    // What would be turned into a string without calling anything.
    auto one_primitive = [&] {
        return call.args.len == 1 && call.args[0].known_primitive_type() != ast::PrimitiveType::unknown;
    };
    const Expr target = call.target;
    switch (target.tag) {
    case ExprTag::e_identifier:
        if (target.ref().bits & ref_call_unwrappable_if_unused)
            return true;
        // `Symbol()` and `Symbol("a")` qualify. `Symbol(v)` with an unknown `v` does not, since
        // its description is converted to a string and may call toString.
        return is_global(target, "Symbol") && (call.args.empty() || one_primitive());
    case ExprTag::e_dot: {
        const ast::EDot* dot = target.as<ast::EDot>();
        if (((dot->flags & dot_call_unwrap_mask) >> dot_call_unwrap_shift) == 1)
            return true;
        if (dot->optional_chain != OptionalChain::none)
            return false;
        const std::string_view name = dot->name.view();
        if (name == "for")
            return is_global(dot->target, "Symbol") && one_primitive();
        // Object.create throws when the prototype is neither an object nor null, so only a literal
        // null or an object literal is accepted. A second argument, the property descriptors,
        // rules the call out.
        if (name == "create")
            return is_global(dot->target, "Object") && call.args.len == 1
                && (call.args[0].is(ExprTag::e_null) || call.args[0].is(ExprTag::e_object));
        return false;
    }
    case ExprTag::e_arrow: {
        // An arrow's `this` is the enclosing one, which may still be in a constructor before `super()`.
        const ast::EArrow* arrow = target.as<ast::EArrow>();
        return !arrow->is_async && call_in_place_is_removable(arrow->args, arrow->body);
    }
    case ExprTag::e_function: {
        const ast::FunctionDef& func = target.as<ast::EFunction>()->func;
        if (func.flags & (ast::FunctionDef::is_async | ast::FunctionDef::is_generator))
            return false;
        // A plain function gets its own `this`, so reading it cannot hit the state before
        // `super()`. The old value is put back afterwards because this check can be nested in
        // another one.
        const bool saved_this = this_reads_are_free_;
        this_reads_are_free_ = true;
        const bool removable = call_in_place_is_removable(func.args, func.body);
        this_reads_are_free_ = saved_this;
        return removable;
    }
    default:
        return false;
    }
}

// Judges the body of a function called on the spot. Each parameter must be a plain name with a
// removable default, each statement must be removable, and a returned value is checked as an
// expression because stmts_are_removable refuses `return`.
bool Parser::call_in_place_is_removable(const List<ast::Arg>& args, const List<Stmt>& body)
{
    // A pattern parameter may throw on what it is given.
    for (const ast::Arg& arg : args)
        if (arg.binding.tag != BindingTag::b_identifier || (arg.default_value.is_present() && !expr_is_removable(arg.default_value)))
            return false;
    for (const Stmt& stmt : body) {
        if (stmt.is(StmtTag::s_return)) {
            const Expr value = stmt.as<ast::SReturn>()->value;
            if (value.is_present() && !expr_is_removable(value))
                return false;
        } else {
            // A list that borrows this one statement, so the shared check can be used without
            // copying. The const_cast only fits the pointer type; the callee takes the list as
            // const.
            List<Stmt> one;
            one.ptr = const_cast<Stmt*>(&stmt);
            one.len = 1;
            if (!stmts_are_removable(one))
                return false;
        }
    }
    return true;
}

// ---- single-use substitution ----

Parser::InlineResult Parser::inline_single_use_value(Expr expr, Ref ref, Expr replacement, bool value_is_removable)
{
    using Kind = InlineKind;
    // Searches `expr` in evaluation order for the single use of `ref` and puts `replacement`
    // there. `inlined` means done, `not_here` means the use was not found and the value may move
    // past this expression, and `blocked` means the search must stop. value_is_removable says that
    // the moved value has no effects, which lets it cross more code and enter places that may not
    // run.
    const bool tree_shaking = options_.features.tree_shaking;
    const bool saved_dead_zone_reads = dead_zone_reads_are_free_;
    // While searching, reads of declared names count as free to step over. The Restore object puts
    // the flag back on every return path, including those of the recursive calls.
    dead_zone_reads_are_free_ = true;
    struct Restore {
        bool& flag;
        bool value;
        ~Restore() { flag = value; }
    } restore { dead_zone_reads_are_free_, saved_dead_zone_reads };
    auto fall_back = [&]() -> InlineResult {
        // Stepping over an expression requires that both it and the value be free of effects. A
        // primitive literal can be crossed by any value: moving `f()` into `1 + x` gives `1 +
        // f()`. In `g() + x` the search is blocked at `g()`, which keeps the two calls in order.
        if (value_is_removable && tree_shaking && expr_is_removable(expr))
            return { Kind::not_here, expr };
        if (is_primitive_literal(expr))
            return { Kind::not_here, expr };
        return { Kind::blocked, expr };
    };
    // Tries a child slot; stores what it became unless the use is elsewhere.
    auto adopt = [&](Expr& slot, bool removable, InlineResult& out) {
        // Returns false only for not_here, telling the caller to go on to the next child. Both
        // other results end the search, with `out` carrying the parent expression.
        InlineResult r = inline_single_use_value(slot, ref, replacement, removable);
        if (r.kind == Kind::not_here)
            return false;
        slot = r.expr;
        out = { r.kind, expr };
        return true;
    };
    if (visit_stack_is_low(expr.loc))
        return { Kind::blocked, expr };
    InlineResult out;
    switch (expr.tag) {
    case ExprTag::e_identifier: {
        // A symbol whose link points at `ref` counts as the same variable. The null check keeps a
        // null `ref` from matching through a null link.
        const Ref found = ref_without_flags(expr.ref());
        const bool same = found == ref
            || (found.tag() == Ref::Tag::symbol && symbols_[found.inner_index()].link == ref && !ref.is_null());
        if (same) {
            drop_use(ref);
            return { Kind::inlined, replacement };
        }
        return fall_back();
    }
    case ExprTag::e_spread:
        if (adopt(expr.as<ESpread>()->value, value_is_removable, out))
            return out;
        return fall_back();
    // The operand may receive the value, but if the use is not in it, fall_back blocks: an await
    // is not removable, so nothing moves past it.
    case ExprTag::e_await:
        if (adopt(expr.as<EAwait>()->value, value_is_removable, out))
            return out;
        return fall_back();
    case ExprTag::e_yield: {
        ast::EYield* y = expr.as<ast::EYield>();
        // A bare `yield` has no operand, so e_missing stands in for it during the search.
        Expr operand = y->value.is_present() ? y->value : Expr::init_tag(ExprTag::e_missing, expr.loc);
        InlineResult r = inline_single_use_value(operand, ref, replacement, value_is_removable);
        if (r.kind != Kind::not_here) {
            y->value = r.expr;
            return { r.kind, expr };
        }
        return fall_back();
    }
    case ExprTag::e_import: {
        ast::EImport* import = expr.as<ast::EImport>();
        if (adopt(import->expr, value_is_removable, out))
            return out;
        // expr_is_removable has no case for e_import, so fall_back would block here. This check
        // lets a removable value pass an import whose specifier is removable.
        if (value_is_removable && tree_shaking && expr_is_removable(import->expr))
            return { Kind::not_here, expr };
        return { Kind::blocked, expr };
    }
    case ExprTag::e_unary: {
        EUnary* u = expr.as<EUnary>();
        // These operators need a reference, not a value: putting 5 into `x++` would give `5++`.
        // The operand is not searched, and fall_back then blocks because these operators are not
        // removable.
        if (u->op == OpCode::un_delete || u->op == OpCode::un_pre_dec || u->op == OpCode::un_pre_inc
            || u->op == OpCode::un_post_dec || u->op == OpCode::un_post_inc)
            return fall_back();
        if (adopt(u->value, value_is_removable, out))
            return out;
        return fall_back();
    }
    case ExprTag::e_dot:
        if (adopt(expr.as<EDot>()->target, value_is_removable, out))
            return out;
        return fall_back();
    case ExprTag::e_binary: {
        EBinary* b = expr.as<EBinary>();
        // Left before right, as they are evaluated. The right side is reached only if the value
        // may cross the left one.
        if (!is_assign(b->op)) {
            if (adopt(b->left, value_is_removable, out) || adopt(b->right, value_is_removable, out))
                return out;
            return fall_back();
        }
        // The assignment target is never searched; it must be free to read past.
        if (!(tree_shaking && expr_is_removable(b->left)))
            return { Kind::blocked, expr };
        if (b->op == OpCode::bin_assign) {
            if (adopt(b->right, value_is_removable, out))
                return out;
            return fall_back();
        }
        // A compound assignment reads its target before the right side runs. With `a += x`, moving
        // in an `f()` that changes `a` would alter the sum, so only a value without effects may go
        // further.
        if (!value_is_removable)
            return { Kind::blocked, expr };
        if (adopt(b->right, true, out))
            return out;
        return fall_back();
    }
    case ExprTag::e_if: {
        EIf* e = expr.as<EIf>();
        if (adopt(e->test, value_is_removable, out))
            return out;
        // Only one branch will run, so a value with effects moved into a branch could be skipped.
        // The test runs in either case and was searched above.
        if (!value_is_removable)
            return { Kind::blocked, expr };
        const InlineResult yes = inline_single_use_value(e->yes, ref, replacement, true);
        if (yes.kind == Kind::inlined) {
            e->yes = yes.expr;
            return { Kind::inlined, expr };
        }
        // The no branch is tried even when the yes branch was blocked, since the two do not both
        // run: in `t ? g() : x`, the `g()` does not stand before `x`.
        const InlineResult no = inline_single_use_value(e->no, ref, replacement, true);
        if (no.kind == Kind::inlined) {
            e->no = no.expr;
            return { Kind::inlined, expr };
        }
        if (yes.kind != Kind::not_here || no.kind != Kind::not_here)
            return { Kind::blocked, expr };
        return fall_back();
    }
    case ExprTag::e_index: {
        EIndex* index = expr.as<EIndex>();
        if (adopt(index->target, value_is_removable, out))
            return out;
        if (value_is_removable) {
            if (adopt(index->index, true, out))
                return out;
            return fall_back();
        }
        // In `a?.[x]` the index is skipped when the target is null or undefined, and the effects
        // of the moved value would be lost with it.
        if (index->optional_chain != OptionalChain::none)
            return { Kind::blocked, expr };
        if (adopt(index->index, false, out))
            return out;
        return { Kind::blocked, expr };
    }
    case ExprTag::e_call: {
        ECall* call = expr.as<ECall>();
        // A member value would become the call's `this`.
        if ((replacement.is(ExprTag::e_dot) || replacement.is(ExprTag::e_index)) && call->target.is(ExprTag::e_identifier)
            && ref_without_flags(call->target.ref()) == ref)
            return fall_back();
        if (adopt(call->target, value_is_removable, out))
            return out;
        // An optional call may skip its arguments, so a value with effects must not be moved into
        // them.
        if (!value_is_removable && call->optional_chain != OptionalChain::none)
            return { Kind::blocked, expr };
        for (Expr& arg : call->args)
            if (adopt(arg, value_is_removable, out))
                return out;
        return fall_back();
    }
    case ExprTag::e_new: {
        ENew* n = expr.as<ENew>();
        if (adopt(n->target, value_is_removable, out))
            return out;
        // Beyond the target, only a removable value is tried in the constructor's arguments.
        if (!value_is_removable)
            return { Kind::blocked, expr };
        for (Expr& arg : n->args)
            if (adopt(arg, true, out))
                return out;
        return fall_back();
    }
    case ExprTag::e_array:
        for (Expr& item : expr.as<EArray>()->items)
            if (adopt(item, value_is_removable, out))
                return out;
        return fall_back();
    case ExprTag::e_object:
        for (Property& p : expr.as<EObject>()->properties) {
            if (p.flags & Property::is_computed) {
                if (p.key.is_absent())
                    internal_error("infallible: prop has key");
                const InlineResult r = inline_single_use_value(p.key, ref, replacement, value_is_removable);
                // The search does not go beyond a computed key: either the use is in the key or
                // the object is blocked. In `{ [k]: x }` the value of `x` would have to cross the
                // conversion of `k` to a property key, which may run code.
                if (r.kind == Kind::not_here)
                    return { Kind::blocked, expr };
                p.key = r.expr;
                return { r.kind, expr };
            }
            if (p.value.is_present()) {
                const InlineResult r = inline_single_use_value(p.value, ref, replacement, value_is_removable);
                if (r.kind == Kind::not_here)
                    continue;
                // An e_missing result is stored as an absent value, the form in which a property
                // without a value is held.
                p.value = r.expr.is(ExprTag::e_missing) ? Expr::absent() : r.expr;
                // `{ x }` with 1 moved in must become `{ x: 1 }`, so the property can no longer be
                // marked as shorthand.
                if (p.flags & Property::was_shorthand)
                    p.flags &= uint8_t(~Property::was_shorthand);
                return { r.kind, expr };
            }
        }
        return fall_back();
    case ExprTag::e_template: {
        ETemplate* t = expr.as<ETemplate>();
        // The tag is evaluated before the parts, so it is searched first.
        if (t->tag.is_present() && adopt(t->tag, value_is_removable, out))
            return out;
        for (ast::TemplatePart& part : t->parts)
            if (adopt(part.value, value_is_removable, out))
                return out;
        return fall_back();
    }
    default:
        // Functions, arrows and classes are among the kinds not searched inside. Moving a value
        // into a function body would change when, and how often, it is evaluated.
        return fall_back();
    }
}

} // namespace kiv::parser
