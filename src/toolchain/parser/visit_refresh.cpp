// React Fast Refresh support: built-in hook names, and the structural hashes of hook-call arguments
// and of the patterns they initialise (locations and chosen variable names do not count).

#include "toolchain/parser/parser_internal.h"
#include "toolchain/parser/react_hooks.h"

#include <cstring>

namespace kiv::parser {

namespace {

// An entry's position is its ReactHook value, because react_hook_from_name casts the index it
// finds. "useReducer" stands at index 1 and so comes back as ReactHook(1). A new name needs its
// enumerator at the same position, and the length limits in that function must still cover it.
constexpr std::string_view hook_names[] = {
    "useState", "useReducer", "useEffect", "useLayoutEffect", "useMemo", "useCallback", "useRef", "useContext",
    "useImperativeHandle", "useDebugValue", "useId", "useDeferredValue", "useTransition", "useInsertionEffect",
    "useSyncExternalStore", "useFormStatus", "useFormState", "useActionState", "useOptimistic",
};

// Hashes the value's raw bytes, so the width of T is part of the hash: a count of 3 fed as
// uint32_t gives four bytes, as uint64_t eight. Callers cast to a fixed width to keep signatures
// equal across platforms.
template<typename T>
void feed(Wyhash& hasher, T value)
{
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T)); // little-endian on every supported target
    hasher.update(std::string_view(bytes, sizeof(T)));
}

void feed_byte(Wyhash& hasher, uint8_t byte) { feed(hasher, byte); }

} // namespace

std::optional<ReactHook> react_hook_from_name(std::string_view name)
{
    // Every built-in hook starts with "use" and has 5 to 20 bytes.
    if (name.size() < 5 || name.size() > 20 || name.substr(0, 3) != "use")
        return std::nullopt;
    for (size_t i = 0; i < std::size(hook_names); i++)
        if (hook_names[i].size() == name.size() && hook_names[i] == name)
            return ReactHook(i);
    // A name such as "useThing" passes the length and prefix test but is not in the table.
    // record_hook_call takes this empty result as a custom hook and remembers the hook's
    // identifier instead of hashing an argument.
    return std::nullopt;
}

// Reads the name of the symbol itself and does not follow its link. The flags must come off first,
// since the tag and index tests need the bare reference.
std::string_view Parser::hashed_symbol_name(Ref ref)
{
    ref = ref_without_flags(ref);
    if (ref.tag() != Ref::Tag::symbol || ref.inner_index() >= symbols_.size())
        internal_error("hashed identifier without a symbol");
    return symbols_[ref.inner_index()].declared_name;
}

// Feeds a node before its children. One child per node is followed by the loop instead of by
// recursion, so a[0][1][2] is walked without deepening the stack; left operands, array items and
// dot targets do recurse.
void Parser::hash_expr(Expr expr, Wyhash& hasher)
{
    for (;;) {
        feed_byte(hasher, uint8_t(expr.tag));
        switch (expr.tag) {
        case ExprTag::e_array: {
            const EArray* a = expr.as<EArray>();
            feed_byte(hasher, a->is_single_line);
            feed_byte(hasher, a->is_parenthesized);
            feed_byte(hasher, a->was_originally_macro);
            // The count marks where a nested list ends: [[a], b] feeds 2 then 1, while [[a, b]]
            // feeds 1 then 2, although the names that follow are the same.
            feed(hasher, uint32_t(a->items.len));
            for (Expr item : a->items)
                hash_expr(item, hasher);
            return;
        }
        case ExprTag::e_unary: {
            const EUnary* u = expr.as<EUnary>();
            feed_byte(hasher, u->flags);
            feed_byte(hasher, uint8_t(u->op));
            expr = u->value;
            continue;
        }
        case ExprTag::e_binary: {
            const EBinary* b = expr.as<EBinary>();
            feed_byte(hasher, uint8_t(b->op));
            hash_expr(b->left, hasher);
            expr = b->right;
            continue;
        }
        case ExprTag::e_dot: {
            const EDot* d = expr.as<EDot>();
            feed_byte(hasher, uint8_t(d->optional_chain));
            // The length goes in ahead of the target because the name's bytes come after it with
            // no separator. It keeps a.bc (length 2) apart from ab.c (length 1).
            feed(hasher, uint64_t(d->name.len));
            hash_expr(d->target, hasher);
            hasher.update(d->name.view());
            return;
        }
        case ExprTag::e_index: {
            const EIndex* i = expr.as<EIndex>();
            feed_byte(hasher, uint8_t(i->optional_chain));
            hash_expr(i->index, hasher);
            expr = i->target;
            continue;
        }
        case ExprTag::e_spread:
            expr = expr.as<ESpread>()->value;
            continue;
        case ExprTag::e_await:
            expr = expr.as<EAwait>()->value;
            continue;
        case ExprTag::e_inlined_enum:
            expr = expr.as<EInlinedEnum>()->value;
            continue;
        case ExprTag::e_yield: {
            const EYield* y = expr.as<EYield>();
            feed_byte(hasher, y->is_star);
            feed_byte(hasher, y->value.is_present());
            if (y->value.is_absent())
                return;
            expr = y->value;
            continue;
        }
        case ExprTag::e_identifier: case ExprTag::e_import_identifier: case ExprTag::e_private_identifier:
        case ExprTag::e_commonjs_export_identifier:
            hasher.update(hashed_symbol_name(expr.ref()));
            return;
        case ExprTag::e_name_of_symbol:
            hasher.update(hashed_symbol_name(expr.as<ENameOfSymbol>()->ref));
            return;
        case ExprTag::e_boolean: case ExprTag::e_branch_boolean: case ExprTag::e_import_meta_main:
            feed_byte(hasher, expr.spare[0]);
            return;
        case ExprTag::e_number:
            feed(hasher, expr.number_value());
            return;
        case ExprTag::e_big_int:
            hasher.update(expr.as<EBigInt>()->value.view());
            return;
        case ExprTag::e_reg_exp:
            hasher.update(expr.as<ERegExp>()->value.view());
            return;
        case ExprTag::e_string: {
            // A string may be a chain of parts, and feeding them in turn gives the bytes of the
            // joined text. UTF-16 parts count two bytes per unit.
            for (const EString* part = expr.as<EString>(); part; part = part->next) {
                const size_t bytes = part->utf16() ? size_t(part->len) * 2 : part->len;
                hasher.update(std::string_view(static_cast<const char*>(part->data), bytes));
            }
            feed_byte(hasher, 0);
            return;
        }
        case ExprTag::e_require_string: case ExprTag::e_require_resolve_string:
            feed(hasher, uint32_t(expr.data.pair.first));
            return;
        // Other kinds add just their tag, so useState(() => 1) and useState(() => 2) get the same
        // hash.
        default:
            return;
        }
    }
}

// The leading byte 0, 1 or 2 tells names, array patterns and object patterns apart.
void Parser::hash_binding_shape(Binding binding, Wyhash& hasher)
{
    switch (binding.tag) {
    case BindingTag::b_identifier:
        feed_byte(hasher, 0);
        // The name counts by its length, not its letters: [value, setValue] and [count, setCount]
        // both feed 5 and 8.
        feed(hasher, uint64_t(hashed_symbol_name(binding.as<BIdentifier>()->ref).size()));
        return;
    case BindingTag::b_array: {
        const ast::BArray* a = binding.as<ast::BArray>();
        feed_byte(hasher, 1);
        feed_byte(hasher, a->has_spread);
        feed(hasher, uint64_t(a->items.len));
        for (const ast::ArrayBindingItem& item : a->items) {
            feed_byte(hasher, item.default_value.is_present());
            if (item.default_value.is_present())
                hash_expr(item.default_value, hasher);
            hash_binding_shape(item.binding, hasher);
        }
        return;
    }
    case BindingTag::b_object: {
        const ast::BObject* o = binding.as<ast::BObject>();
        feed_byte(hasher, 2);
        feed(hasher, uint64_t(o->properties.len));
        for (const ast::PropertyBinding& prop : o->properties) {
            feed_byte(hasher, prop.default_value.is_present());
            feed_byte(hasher, prop.flags);
            if (prop.default_value.is_present())
                hash_expr(prop.default_value, hasher);
            // Property keys are hashed in full, since they choose which field of the hook's result
            // is read.
            hash_expr(prop.key, hasher);
            hash_binding_shape(prop.value, hasher);
        }
        return;
    }
    default:
        return;
    }
}

} // namespace kiv::parser
