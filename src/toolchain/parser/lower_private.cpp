// Accesses to the private members a decorated class moved out into WeakMap and WeakSet storage,
// rewritten into calls of the private-member runtime helpers.

#include "toolchain/parser/parser_internal.h"

#include "toolchain/ast_children.h"

namespace kiv::parser {

// The record's kind decides the helper, and the first match wins: an accessor descriptor passes
// its `get`, a getter passes its function, a method goes through __privateMethod, and anything
// else is read straight from storage. The object lands in the output once, so a caller that needs
// it again must split it with private_receiver_pair first.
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

// Follows the order of private_get_call, with the setter, if there is one, as a fourth argument
// after the value.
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
// The default stands for `^=`. Plain and logical assignments must be split off by the caller, as
// they would come out as xor too.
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

// Yields one expression for the first evaluation of the object and one for its reuse. `this` and
// plain names can be read twice without effect; anything else is stored, so `f()` gives `_obj =
// f()` and `_obj`. The first must run before the second in the output, or the temporary is read
// before it is set.
std::pair<Expr, Expr> Parser::private_receiver_pair(Expr object)
{
    if (object.is(ExprTag::e_this))
        return { object, Expr::init_tag(ExprTag::e_this, object.loc) };
    if (object.is(ExprTag::e_identifier))
        return { object, identifier_expr(object.ref(), object.loc) };
    const Ref temp = generate_temp_ref("_obj", current_scope_);
    return { assign_expr(temp, object, object.loc), identifier_expr(temp, object.loc) };
}

// Walks code that may name a lowered private member and rewrites each access into a helper call.
struct Parser::PrivateAccessRewrite : ast::ChildWalker<PrivateAccessRewrite> {
    Parser& p;
    // A pointer and not a reference, because class_def switches it to a narrower map while it
    // walks a nested class.
    const PrivateMap* map;

    // Null means the access stays as written: the index is not a private name, or its name is not
    // in the current map. The result points into that map and must not outlive it.
    const PrivateLowering* record_of(Expr index) const
    {
        if (!index.is(ExprTag::e_private_identifier))
            return nullptr;
        auto it = map->find(p.name_of_ref(index.ref()));
        return it == map->end() ? nullptr : &it->second;
    }

    // Children are walked here only when rewrite_access declines the node, so each case that
    // returns true must walk its own operands first.
    void expr(Expr& expr)
    {
        if (expr.is_present() && !rewrite_access(expr))
            expr_children(expr);
    }

    // Temporaries the rewrite makes in a function are declared at the head of its body.
    void function(FunctionDef& fn, int32_t at)
    {
        // The mark separates this function's temporaries from those the enclosing code has made so
        // far, which remain for the enclosing code to declare.
        const size_t mark = p.temporaries_.size();
        ChildWalker::function(fn, at);
        fn.body = p.prepend_temp_decls(fn.body, mark, fn.body_loc >= 0 ? fn.body_loc : at);
    }
    void arrow(EArrow& arrow, int32_t at)
    {
        const size_t mark = p.temporaries_.size();
        ChildWalker::arrow(arrow, at);
        List<Stmt> body = p.prepend_temp_decls(arrow.body, mark, at);
        // A longer body means a declaration was put in front, and an arrow with more than its one
        // expression can't be printed in the short `x => y` form.
        if (body.len != arrow.body.len)
            arrow.prefer_expr = false;
        arrow.body = body;
    }

    // A class nested in the code reaches the outer class's private members from anywhere in it but
    // its heritage, except for the names it declares itself.
    void class_def(ClassDef& def)
    {
        // Walked before the map is narrowed: in the heritage, a name that the class redeclares
        // still means the outer class's member.
        class_heritage(def);
        // With #x and #y lowered outside and #x declared again here, the members are walked with
        // #y alone, so the inner #x stays untouched.
        PrivateMap inner = *map;
        for (const Property& prop : def.properties)
            if (prop.key.is(ExprTag::e_private_identifier))
                inner.erase(p.name_of_ref(prop.key.ref()));
        const PrivateMap* outer = map;
        map = &inner;
        class_members(def);
        // `inner` dies on return, so the pointer has to go back to the outer map.
        map = outer;
    }

    // The accesses themselves; false for any other node.
    bool rewrite_access(Expr& expr);
};

// Parents are matched before their operands. If the target of an assignment, update or call were
// walked first, it would already have become a get call, which can't be assigned to and has lost
// its receiver.
bool Parser::PrivateAccessRewrite::rewrite_access(Expr& expr)
{
    switch (expr.tag) {
    case ExprTag::e_binary: {
        EBinary* b = expr.as<EBinary>();
        // A plain assignment uses the object once, so no receiver pair is needed: `o.#x = v` gives
        // __privateSet(o, storage, v).
        if (b->op == OpCode::bin_assign && b->left.is(ExprTag::e_index)) {
            EIndex* target = b->left.as<EIndex>();
            if (const PrivateLowering* record = record_of(target->index)) {
                this->expr(target->target);
                this->expr(b->right);
                expr = p.private_set_call(target->target, *record, b->right, expr.loc);
                return true;
            }
        }
        if (is_assign(b->op) && b->left.is(ExprTag::e_index)) {
            EIndex* target = b->left.as<EIndex>();
            if (const PrivateLowering* record = record_of(target->index)) {
                // `o.#x op= v` reads, combines and writes back, evaluating `o` once.
                this->expr(target->target);
                this->expr(b->right);
                auto [first, second] = p.private_receiver_pair(target->target);
                const int32_t at = expr.loc;
                // The set call goes on the right of the logical operator, so short-circuiting
                // still skips both `v` and the write. The get runs first and therefore takes the
                // evaluating half of the pair.
                if (b->op == OpCode::bin_logical_or_assign || b->op == OpCode::bin_logical_and_assign
                    || b->op == OpCode::bin_nullish_coalescing_assign) {
                    const OpCode op = b->op == OpCode::bin_logical_or_assign ? OpCode::bin_logical_or
                        : b->op == OpCode::bin_logical_and_assign           ? OpCode::bin_logical_and
                                                                            : OpCode::bin_nullish_coalescing;
                    expr = append_binary(op, p.private_get_call(first, *record, at), p.private_set_call(second, *record, b->right, at), at);
                } else {
                    const OpCode op = compound_assign_base(b->op);
                    // Here the set call's object argument is evaluated before its value, so the
                    // halves swap: `f().#x += 2` gives __privateSet(_obj = f(), storage,
                    // __privateGet(_obj, storage) + 2).
                    const Expr combined = append_binary(op, p.private_get_call(second, *record, at), b->right, at);
                    expr = p.private_set_call(first, *record, combined, at);
                }
                return true;
            }
        }
        // In `#x in o` the private name is itself the left operand, not the index of a member
        // access.
        if (b->op == OpCode::bin_in) {
            if (const PrivateLowering* record = record_of(b->left)) {
                this->expr(b->right);
                expr = p.call_runtime_with("__privateIn", { p.identifier_expr(record->storage, expr.loc), b->right }, expr.loc);
                return true;
            }
        }
        return false;
    }
    case ExprTag::e_call: {
        ECall* call = expr.as<ECall>();
        if (!call->target.is(ExprTag::e_index))
            return false;
        EIndex* target = call->target.as<EIndex>();
        const PrivateLowering* record = record_of(target->index);
        if (!record)
            return false;
        this->expr(target->target);
        // Calling the fetched function directly would lose `this`, so the object is passed again
        // through `.call`: `f().#m(1)` gives __privateMethod(_obj = f(), storage, fn).call(_obj,
        // 1). The callee is evaluated before the arguments, so `_obj` is set in time.
        auto [object, receiver] = p.private_receiver_pair(target->target);
        List<Expr> args;
        args.append(receiver);
        for (Expr& arg : call->args) {
            this->expr(arg);
            args.append(arg);
        }
        const Expr read = p.private_get_call(object, *record, expr.loc);
        ECall out;
        out.target = append_dot(EDot { Text("call"), read, expr.loc }, expr.loc);
        out.args = args;
        out.close_paren_loc = call->close_paren_loc;
        expr = append_call(out, expr.loc);
        return true;
    }
    case ExprTag::e_index: {
        EIndex* index = expr.as<EIndex>();
        const PrivateLowering* record = record_of(index->index);
        if (!record)
            return false;
        this->expr(index->target);
        expr = p.private_get_call(index->target, *record, expr.loc);
        return true;
    }
    case ExprTag::e_unary: {
        EUnary* u = expr.as<EUnary>();
        const bool update = u->op == OpCode::un_pre_inc || u->op == OpCode::un_pre_dec || u->op == OpCode::un_post_inc
            || u->op == OpCode::un_post_dec;
        // Other unary operators decline, and a private access beneath them is then rewritten as an
        // ordinary read.
        if (!update || !u->value.is(ExprTag::e_index))
            return false;
        EIndex* target = u->value.as<EIndex>();
        const PrivateLowering* record = record_of(target->index);
        if (!record)
            return false;
        // `++o.#x` is (_t = get, set(++_t), _t); `o.#x++` keeps the old number in a second temporary.
        this->expr(target->target);
        auto [first, second] = p.private_receiver_pair(target->target);
        const int32_t at = expr.loc;
        const Ref value = p.generate_temp_ref("_value", p.current_scope_);
        Expr out = p.assign_expr(value, p.private_get_call(first, *record, at), at);
        const bool prefix = u->op == OpCode::un_pre_inc || u->op == OpCode::un_pre_dec;
        if (prefix) {
            // The original operator is applied to the temporary, so increment and decrement share
            // this path and JavaScript's own numeric conversion still applies.
            EUnary step { p.identifier_expr(value, at), u->op, 0 };
            out = Expr::join_with_comma(out, p.private_set_call(second, *record, append_unary(step, at), at));
            out = Expr::join_with_comma(out, p.identifier_expr(value, at));
        } else {
            const Ref old = p.generate_temp_ref("_old", p.current_scope_);
            EUnary step { p.identifier_expr(value, at), u->op, 0 };
            // With 5 stored, `o.#x++` sets _value to 5, then _old to 5 while _value becomes 6,
            // writes 6 and yields 5. _old takes the result of `_value++` and not the raw read, so
            // a stored "5" yields the number 5.
            out = Expr::join_with_comma(out, p.assign_expr(old, append_unary(step, at), at));
            out = Expr::join_with_comma(out, p.private_set_call(second, *record, p.identifier_expr(value, at), at));
            out = Expr::join_with_comma(out, p.identifier_expr(old, at));
        }
        expr = out;
        return true;
    }
    default:
        return false;
    }
}

// Rewrites in place; an empty map skips the walk. Temporaries made outside nested functions stay
// in temporaries_ for the caller to declare.
void Parser::lower_private_access_expr(Expr& expr, const PrivateMap& map)
{
    if (!map.empty())
        PrivateAccessRewrite { {}, *this, &map }.expr(expr);
}

void Parser::lower_private_access_stmts(List<Stmt>& stmts, const PrivateMap& map)
{
    if (!map.empty())
        PrivateAccessRewrite { {}, *this, &map }.stmts(stmts);
}

} // namespace kiv::parser
