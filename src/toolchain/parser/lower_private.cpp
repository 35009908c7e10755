// Accesses to the private members a decorated class moved out into WeakMap and WeakSet storage,
// rewritten into calls of the private-member runtime helpers.

#include "toolchain/parser/parser_internal.h"

#include "toolchain/parser/binding_exprs.h"

namespace kiv::parser {

Expr Parser::private_get_call(Expr object, const PrivateLowering& record, int32_t at)
{
    const Expr storage = identifier_expr(record.storage, at);
    if (!record.accessor_descriptor.is_null()) {
        const Expr getter = append_dot(EDot { Text("get"), identifier_expr(record.accessor_descriptor, at), at }, at);
        return call_runtime_with("__privateGet", { object, storage, getter }, at);
    }
    if (!record.getter.is_null())
        return call_runtime_with("__privateGet", { object, storage, identifier_expr(record.getter, at) }, at);
    if (!record.method.is_null())
        return call_runtime_with("__privateMethod", { object, storage, identifier_expr(record.method, at) }, at);
    return call_runtime_with("__privateGet", { object, storage }, at);
}

Expr Parser::private_set_call(Expr object, const PrivateLowering& record, Expr value, int32_t at)
{
    const Expr storage = identifier_expr(record.storage, at);
    if (!record.accessor_descriptor.is_null()) {
        const Expr setter = append_dot(EDot { Text("set"), identifier_expr(record.accessor_descriptor, at), at }, at);
        return call_runtime_with("__privateSet", { object, storage, value, setter }, at);
    }
    if (!record.setter.is_null())
        return call_runtime_with("__privateSet", { object, storage, value, identifier_expr(record.setter, at) }, at);
    return call_runtime_with("__privateSet", { object, storage, value }, at);
}

namespace {
OpCode compound_assign_base(OpCode op)
{
    switch (op) {
    case OpCode::bin_add_assign: return OpCode::bin_add;
    case OpCode::bin_sub_assign: return OpCode::bin_sub;
    case OpCode::bin_mul_assign: return OpCode::bin_mul;
    case OpCode::bin_div_assign: return OpCode::bin_div;
    case OpCode::bin_rem_assign: return OpCode::bin_rem;
    case OpCode::bin_pow_assign: return OpCode::bin_pow;
    case OpCode::bin_shl_assign: return OpCode::bin_shl;
    case OpCode::bin_shr_assign: return OpCode::bin_shr;
    case OpCode::bin_u_shr_assign: return OpCode::bin_u_shr;
    case OpCode::bin_bitwise_or_assign: return OpCode::bin_bitwise_or;
    case OpCode::bin_bitwise_and_assign: return OpCode::bin_bitwise_and;
    default: return OpCode::bin_bitwise_xor;
    }
}
} // namespace

std::pair<Expr, Expr> Parser::private_receiver_pair(Expr object)
{
    if (object.is(ExprTag::e_this))
        return { object, Expr::init_tag(ExprTag::e_this, object.loc) };
    if (object.is(ExprTag::e_identifier))
        return { object, identifier_expr(object.ref(), object.loc) };
    const Ref temp = generate_temp_ref("_obj", current_scope_);
    return { assign_expr(temp, object, object.loc), identifier_expr(temp, object.loc) };
}

void Parser::lower_private_access_expr(Expr& expr, const PrivateMap& map)
{
    if (map.empty())
        return;
    auto record_of = [&](Expr index) -> const PrivateLowering* {
        if (!index.is(ExprTag::e_private_identifier))
            return nullptr;
        auto it = map.find(name_of_ref(index.ref()));
        return it == map.end() ? nullptr : &it->second;
    };
    auto rewrite = [&](Expr& e) {
        if (e.is_present())
            lower_private_access_expr(e, map);
    };
    switch (expr.tag) {
    case ExprTag::e_binary: {
        EBinary* b = expr.as<EBinary>();
        if (b->op == OpCode::bin_assign && b->left.is(ExprTag::e_index)) {
            EIndex* target = b->left.as<EIndex>();
            if (const PrivateLowering* record = record_of(target->index)) {
                rewrite(target->target);
                rewrite(b->right);
                expr = private_set_call(target->target, *record, b->right, expr.loc);
                return;
            }
        }
        if (is_assign(b->op) && b->left.is(ExprTag::e_index)) {
            EIndex* target = b->left.as<EIndex>();
            if (const PrivateLowering* record = record_of(target->index)) {
                // `o.#x op= v` reads, combines and writes back, evaluating `o` once.
                rewrite(target->target);
                rewrite(b->right);
                auto [first, second] = private_receiver_pair(target->target);
                const int32_t at = expr.loc;
                if (b->op == OpCode::bin_logical_or_assign || b->op == OpCode::bin_logical_and_assign
                    || b->op == OpCode::bin_nullish_coalescing_assign) {
                    const OpCode op = b->op == OpCode::bin_logical_or_assign ? OpCode::bin_logical_or
                        : b->op == OpCode::bin_logical_and_assign           ? OpCode::bin_logical_and
                                                                            : OpCode::bin_nullish_coalescing;
                    expr = append_binary(op, private_get_call(first, *record, at), private_set_call(second, *record, b->right, at), at);
                } else {
                    const OpCode op = compound_assign_base(b->op);
                    const Expr combined = append_binary(op, private_get_call(second, *record, at), b->right, at);
                    expr = private_set_call(first, *record, combined, at);
                }
                return;
            }
        }
        if (b->op == OpCode::bin_in) {
            if (const PrivateLowering* record = record_of(b->left)) {
                rewrite(b->right);
                expr = call_runtime_with("__privateIn", { identifier_expr(record->storage, expr.loc), b->right }, expr.loc);
                return;
            }
        }
        rewrite(b->left);
        rewrite(b->right);
        return;
    }
    case ExprTag::e_call: {
        ECall* call = expr.as<ECall>();
        if (call->target.is(ExprTag::e_index)) {
            EIndex* target = call->target.as<EIndex>();
            if (const PrivateLowering* record = record_of(target->index)) {
                rewrite(target->target);
                Expr object = target->target;
                Expr receiver;
                if (object.is(ExprTag::e_identifier)) {
                    receiver = identifier_expr(object.ref(), object.loc);
                } else if (object.is(ExprTag::e_this)) {
                    receiver = Expr::init_tag(ExprTag::e_this, object.loc);
                } else {
                    const Ref temp = generate_temp_ref("_obj", current_scope_);
                    object = assign_expr(temp, object, object.loc);
                    receiver = identifier_expr(temp, object.loc);
                }
                List<Expr> args;
                args.append(receiver);
                for (Expr& arg : call->args) {
                    rewrite(arg);
                    args.append(arg);
                }
                const Expr read = private_get_call(object, *record, expr.loc);
                ECall out;
                out.target = append_dot(EDot { Text("call"), read, expr.loc }, expr.loc);
                out.args = args;
                out.close_paren_loc = call->close_paren_loc;
                expr = append_call(out, expr.loc);
                return;
            }
        }
        rewrite(call->target);
        for (Expr& arg : call->args)
            rewrite(arg);
        return;
    }
    case ExprTag::e_index: {
        EIndex* index = expr.as<EIndex>();
        if (const PrivateLowering* record = record_of(index->index)) {
            rewrite(index->target);
            expr = private_get_call(index->target, *record, expr.loc);
            return;
        }
        rewrite(index->target);
        rewrite(index->index);
        return;
    }
    case ExprTag::e_function: {
        FunctionDef& fn = expr.as<EFunction>()->func;
        const size_t mark = temporaries_.size();
        each_arg_expr(fn.args, rewrite);
        lower_private_access_stmts(fn.body, map);
        fn.body = prepend_temp_decls(fn.body, mark, fn.body_loc >= 0 ? fn.body_loc : expr.loc);
        return;
    }
    case ExprTag::e_arrow: {
        EArrow* arrow = expr.as<EArrow>();
        const size_t mark = temporaries_.size();
        each_arg_expr(arrow->args, rewrite);
        lower_private_access_stmts(arrow->body, map);
        List<Stmt> body = prepend_temp_decls(arrow->body, mark, expr.loc);
        if (body.len != arrow->body.len)
            arrow->prefer_expr = false;
        arrow->body = body;
        return;
    }
    case ExprTag::e_array:
        for (Expr& item : expr.as<EArray>()->items)
            rewrite(item);
        return;
    case ExprTag::e_unary: {
        EUnary* u = expr.as<EUnary>();
        const bool update = u->op == OpCode::un_pre_inc || u->op == OpCode::un_pre_dec || u->op == OpCode::un_post_inc
            || u->op == OpCode::un_post_dec;
        if (update && u->value.is(ExprTag::e_index)) {
            EIndex* target = u->value.as<EIndex>();
            if (const PrivateLowering* record = record_of(target->index)) {
                // `++o.#x` is (_t = get, set(++_t), _t); `o.#x++` keeps the old number in a second temporary.
                rewrite(target->target);
                auto [first, second] = private_receiver_pair(target->target);
                const int32_t at = expr.loc;
                const Ref value = generate_temp_ref("_value", current_scope_);
                Expr out = assign_expr(value, private_get_call(first, *record, at), at);
                const bool prefix = u->op == OpCode::un_pre_inc || u->op == OpCode::un_pre_dec;
                if (prefix) {
                    EUnary step { identifier_expr(value, at), u->op, 0 };
                    out = Expr::join_with_comma(out, private_set_call(second, *record, append_unary(step, at), at));
                    out = Expr::join_with_comma(out, identifier_expr(value, at));
                } else {
                    const Ref old = generate_temp_ref("_old", current_scope_);
                    EUnary step { identifier_expr(value, at), u->op, 0 };
                    out = Expr::join_with_comma(out, assign_expr(old, append_unary(step, at), at));
                    out = Expr::join_with_comma(out, private_set_call(second, *record, identifier_expr(value, at), at));
                    out = Expr::join_with_comma(out, identifier_expr(old, at));
                }
                expr = out;
                return;
            }
        }
        rewrite(u->value);
        return;
    }
    case ExprTag::e_spread: rewrite(expr.as<ESpread>()->value); return;
    case ExprTag::e_await: rewrite(expr.as<EAwait>()->value); return;
    case ExprTag::e_yield: rewrite(expr.as<EYield>()->value); return;
    case ExprTag::e_new:
        rewrite(expr.as<ENew>()->target);
        for (Expr& arg : expr.as<ENew>()->args)
            rewrite(arg);
        return;
    case ExprTag::e_dot: rewrite(expr.as<EDot>()->target); return;
    case ExprTag::e_object:
        for (Property& prop : expr.as<EObject>()->properties) {
            if (prop.flags & Property::is_computed)
                rewrite(prop.key);
            rewrite(prop.value);
            rewrite(prop.initializer);
        }
        return;
    case ExprTag::e_template: {
        ETemplate* t = expr.as<ETemplate>();
        rewrite(t->tag);
        for (TemplatePart& part : t->parts)
            rewrite(part.value);
        return;
    }
    case ExprTag::e_if:
        rewrite(expr.as<EIf>()->test);
        rewrite(expr.as<EIf>()->yes);
        rewrite(expr.as<EIf>()->no);
        return;
    case ExprTag::e_class:
        lower_private_access_class(expr.as<EClass>()->class_def, map);
        return;
    default:
        return;
    }
}

// A class nested in the code reaches the outer class's private members from anywhere in it, but
// for the names it declares itself.
void Parser::lower_private_access_class(ClassDef& def, const PrivateMap& map)
{
    if (def.extends.is_present())
        lower_private_access_expr(def.extends, map);
    PrivateMap inner = map;
    for (const Property& prop : def.properties)
        if (prop.key.is(ExprTag::e_private_identifier))
            inner.erase(name_of_ref(prop.key.ref()));
    auto rewrite = [&](Expr& e) {
        if (e.is_present())
            lower_private_access_expr(e, inner);
    };
    for (Property& prop : def.properties) {
        if (prop.flags & Property::is_computed)
            rewrite(prop.key);
        rewrite(prop.value);
        rewrite(prop.initializer);
        if (prop.class_static_block)
            lower_private_access_stmts(prop.class_static_block->stmts, inner);
    }
}

void Parser::lower_private_access_stmts(List<Stmt>& stmts, const PrivateMap& map)
{
    if (map.empty())
        return;
    auto one = [&](Stmt& s, auto& self) -> void {
        auto expr = [&](Expr& e) {
            if (e.is_present())
                lower_private_access_expr(e, map);
        };
        auto single = [&](Stmt& inner) {
            if (inner.is_present())
                self(inner, self);
        };
        switch (s.tag) {
        case StmtTag::s_block: lower_private_access_stmts(s.as<SBlock>()->stmts, map); break;
        case StmtTag::s_do_while: single(s.as<SDoWhile>()->body); expr(s.as<SDoWhile>()->test); break;
        case StmtTag::s_expr: expr(s.as<SExpr>()->value); break;
        case StmtTag::s_throw: expr(s.as<SThrow>()->value); break;
        case StmtTag::s_for_in: single(s.as<SForIn>()->init); expr(s.as<SForIn>()->value); single(s.as<SForIn>()->body); break;
        case StmtTag::s_for_of: single(s.as<SForOf>()->init); expr(s.as<SForOf>()->value); single(s.as<SForOf>()->body); break;
        case StmtTag::s_for: {
            SFor* f = s.as<SFor>();
            single(f->init);
            expr(f->test);
            expr(f->update);
            single(f->body);
            break;
        }
        case StmtTag::s_if: expr(s.as<SIf>()->test); single(s.as<SIf>()->yes); single(s.as<SIf>()->no); break;
        case StmtTag::s_label: single(s.as<SLabel>()->stmt); break;
        case StmtTag::s_local:
            for (Decl& d : s.as<SLocal>()->decls) {
                each_binding_expr(d.binding, expr);
                expr(d.value);
            }
            break;
        case StmtTag::s_return: expr(s.as<SReturn>()->value); break;
        case StmtTag::s_switch:
            expr(s.as<SSwitch>()->test);
            for (Case& c : s.as<SSwitch>()->cases) {
                expr(c.value);
                lower_private_access_stmts(c.body, map);
            }
            break;
        case StmtTag::s_try: {
            STry* t = s.as<STry>();
            lower_private_access_stmts(t->body, map);
            each_binding_expr(t->catch_.binding, expr);
            lower_private_access_stmts(t->catch_.body, map);
            lower_private_access_stmts(t->finally, map);
            break;
        }
        case StmtTag::s_while: expr(s.as<SWhile>()->test); single(s.as<SWhile>()->body); break;
        case StmtTag::s_with: expr(s.as<SWith>()->value); single(s.as<SWith>()->body); break;
        case StmtTag::s_class: lower_private_access_class(s.as<SClass>()->class_def, map); break;
        case StmtTag::s_function: {
            FunctionDef& fn = s.as<SFunction>()->func;
            const size_t mark = temporaries_.size();
            each_arg_expr(fn.args, expr);
            lower_private_access_stmts(fn.body, map);
            fn.body = prepend_temp_decls(fn.body, mark, fn.body_loc >= 0 ? fn.body_loc : s.loc);
            break;
        }
        default: break;
        }
    };
    for (Stmt& s : stmts)
        one(s, one);
}

} // namespace kiv::parser
