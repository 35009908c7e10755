// Folding in the visit pass: binary operators and constant equality, known truth and nullishness
// of values, what is left of a value nobody uses, and statements kept from dead branches.

#include "toolchain/parser/parser_internal.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "sys/stack_check.h"

#include "toolchain/ast_children.h"
#include "toolchain/defines.h"

namespace kiv::parser {

namespace {

// About the characters a minified number takes: its shortest digits, without a leading zero
// before the point or a plus sign in the exponent.
size_t number_text_length(double value)
{
    // Non-finite values are answered before the buffer is used, because std::to_chars would spell
    // them as words. NaN and positive infinity count as 3 characters, negative infinity as 4.
    if (!std::isfinite(value))
        return std::isnan(value) ? 3 : (value < 0 ? 4 : 3);
    char buf[32];
    // Without a precision, to_chars gives the shortest text that reads back to the same double,
    // which for a finite value is at most 24 characters, so the 32-byte buffer cannot overflow and
    // the error code is not checked.
    const auto result = std::to_chars(buf, buf + sizeof buf, value);
    size_t length = size_t(result.ptr - buf);
    const std::string_view text(buf, length);
    // The zero before the point is not counted: `0.5` goes from 3 characters to 2, and `-0.5` from
    // 4 to 3.
    if (text.starts_with("0.") || text.starts_with("-0."))
        --length;
    // The plus sign is not counted either, so `1e+21` measures 4 characters instead of 5.
    if (text.find("e+") != std::string_view::npos)
        --length;
    return length;
}

// Loops rather than testing once, so an inlined enum whose value is itself an inlined enum still
// ends at the plain value. Other expressions come back unchanged.
Expr unwrap_inlined(Expr e)
{
    while (e.is(ExprTag::e_inlined_enum))
        e = e.as<EInlinedEnum>()->value;
    return e;
}

// Looks through inlined enums and writes `out` on success alone. On failure the caller's variable
// keeps its earlier value, so the result must be tested before `out` is used.
bool number_of(Expr e, double& out)
{
    e = unwrap_inlined(e);
    if (!e.is(ExprTag::e_number))
        return false;
    out = e.number_value();
    return true;
}

// Constant booleans come under two tags, and both have to be accepted wherever a known boolean
// matters. Unlike number_of, this does not look through inlined enums.
bool is_boolean(Expr e) { return e.is(ExprTag::e_boolean) || e.is(ExprTag::e_branch_boolean); }
bool is_nullish_literal(Expr e) { return e.is(ExprTag::e_null) || e.is(ExprTag::e_undefined); }

// JavaScript's ToInt32: drop the fraction, reduce modulo 2^32, then read the 32 bits as signed.
// 4294967297 becomes 1, and 3000000000 becomes -1294967296. The result is returned as a double but
// fits int32_t exactly.
double to_int32(double value)
{
    // NaN and the infinities convert to 0 by the language rules, and they must leave here because
    // converting them to an integer type in C++ is undefined.
    if (!std::isfinite(value))
        return 0;
    // fmod keeps the sign of its first argument, so a negative remainder is moved up by 2^32
    // before the unsigned cast. For -1 that gives 4294967295, whose bits read as int32_t are -1
    // again.
    const double wrapped = std::fmod(std::trunc(value), 4294967296.0);
    const double positive = wrapped < 0 ? wrapped + 4294967296.0 : wrapped;
    return double(int32_t(uint32_t(positive)));
}

// ToUint32 has the same bits as ToInt32, so the signed result is reinterpreted: -1 becomes
// 4294967295.
uint32_t to_uint32(double value) { return uint32_t(int32_t(to_int32(value))); }

// An 8-bit string with its rope joined, or null when it cannot be compared as bytes.
EString* flat_string(Expr e, mi_heap_t* heap)
{
    e = unwrap_inlined(e);
    if (!e.is(ExprTag::e_string))
        return nullptr;
    EString* s = e.as<EString>();
    if (s->next) {
        // A UTF-16 head or any UTF-16 part rules the rope out, and the whole chain is checked
        // before anything is joined, so a refused rope is left as it was.
        if (s->utf16())
            return nullptr;
        for (const EString* part = s; part; part = part->next)
            if (part->utf16())
                return nullptr;
        // Joining changes the string node in place, so later readers of the same node see one flat
        // string. A string without further parts skips this, and may then be UTF-16 itself.
        s->resolve_rope(heap);
    }
    return s;
}

// The ordering of two string literals by UTF-16 code units, when it is certain.
std::optional<int> compare_strings(const EString& a, const EString& b)
{
    if (a.utf16() && b.utf16()) {
        // Two UTF-16 strings compare unit by unit, which is the order JavaScript defines for `<`
        // on strings.
        const std::u16string_view x(a.units(), a.len), y(b.units(), b.len);
        return x.compare(y) < 0 ? -1 : (x == y ? 0 : 1);
    }
    // With one string in bytes and the other in units, no order is worked out and the caller
    // leaves the comparison in the code.
    if (a.utf16() || b.utf16())
        return std::nullopt;
    // UTF-8 order is code-point order, which is code-unit order below the supplementary planes.
    for (const EString* s : { &a, &b })
        for (char c : s->bytes())
            if (uint8_t(c) >= 0xf0)
                return std::nullopt;
    const int c = a.bytes().compare(b.bytes());
    return c < 0 ? -1 : (c == 0 ? 0 : 1);
}

// Matches flat strings alone: a rope answers false even when its joined text would be equal.
// Callers treat false as "not proven", so that costs a fold and not correctness.
bool string_is(const EString& s, std::string_view text) { return !s.next && s.eql_bytes(text); }

// Literal-like operands move to the right of an equality.
bool is_equality_literal(Expr e)
{
    // Includes e_require_main, so that `require.main` ends up on the right, where loose_equals
    // looks for it when the left side is an identifier.
    switch (e.tag) {
    case ExprTag::e_boolean: case ExprTag::e_branch_boolean: case ExprTag::e_number: case ExprTag::e_big_int:
    case ExprTag::e_string: case ExprTag::e_null: case ExprTag::e_undefined: case ExprTag::e_require_main:
    case ExprTag::e_inlined_enum:
        return true;
    default:
        return false;
    }
}

// These operators yield a primitive that is neither null nor undefined, which
// null_or_undefined_value and yields_primitive rely on. The tests are ranges over OpCode, so
// reordering the enumerators or inserting one inside a range changes the answer.
bool is_arith_compare_or_bitwise(OpCode op)
{
    return (op >= OpCode::bin_add && op <= OpCode::bin_strict_ne)
        || (op >= OpCode::bin_bitwise_or && op <= OpCode::bin_bitwise_xor)
        || (op >= OpCode::bin_add_assign && op <= OpCode::bin_bitwise_xor_assign);
}

} // namespace

// ---- constant equality ----

Parser::EqualityAnswer Parser::loose_equals(Expr left, Expr right)
{
    left = unwrap_inlined(left);
    EqualityAnswer no { true, false, false };
    auto same = [](bool equal) { return EqualityAnswer { true, equal, false }; };
    double r = 0;
    switch (left.tag) {
    case ExprTag::e_identifier:
        // Recognizes `module` compared with `require.main`. The third field makes
        // visit_binary_right replace the comparison by whether this is the main module, and
        // `equal` is not consulted then.
        if (right.is(ExprTag::e_require_main) && !module_refs_.module.is_null()
            && ref_without_flags(left.ref()) == module_refs_.module)
            return EqualityAnswer { true, true, true };
        return {};
    case ExprTag::e_boolean: case ExprTag::e_branch_boolean:
        if (is_boolean(right))
            return same(left.boolean_value() == right.boolean_value());
        if (is_nullish_literal(right))
            return no;
        // Loose equality turns a boolean into 0 or 1 first, so `true == 1` is true and `true == 2`
        // is false.
        if (right.is(ExprTag::e_number))
            return same(right.number_value() == (left.boolean_value() ? 1.0 : 0.0));
        return {};
    case ExprTag::e_number:
        if (is_boolean(right))
            return same(left.number_value() == (right.boolean_value() ? 1.0 : 0.0));
        // The comparison is done on doubles, which agrees with JavaScript: NaN equals nothing,
        // itself included, and 0 equals -0.
        if (number_of(right, r))
            return same(left.number_value() == r);
        if (is_nullish_literal(right))
            return no;
        return {};
    case ExprTag::e_big_int:
        if (is_nullish_literal(right))
            return no;
        // Equal text proves equal values, but different text proves nothing, since one integer can
        // be written in several ways, such as `16n` and `0x10n`. Unequal spellings therefore get
        // no answer instead of false.
        if (right.is(ExprTag::e_big_int) && left.as<EBigInt>()->value.view() == right.as<EBigInt>()->value.view())
            return same(true);
        return {};
    case ExprTag::e_string: {
        if (right.is(ExprTag::e_number)) {
            const EString* s = flat_string(left, heap_.get());
            if (!s)
                return {};
            // A number against a string would need the full string-to-number conversion. Three
            // sure cases are answered, `"" == 0`, `"0" == 0` and `"1" == 1`, and the rest, `"2" ==
            // 2` among them, stays for run time.
            if (right.number_value() == 0 && (s->total_length() == 0 || string_is(*s, "0")))
                return same(true);
            if (right.number_value() == 1 && string_is(*s, "1"))
                return same(true);
            return {};
        }
        if (is_nullish_literal(right))
            return no;
        const Expr rs = unwrap_inlined(right);
        if (rs.is(ExprTag::e_string)) {
            EString* a = flat_string(left, heap_.get());
            EString* b = flat_string(rs, heap_.get());
            // flat_string returns null for a rope with UTF-16 parts, and the comparison is then
            // left undecided.
            if (a && b)
                return same(a->eql(*b));
        }
        return {};
    }
    case ExprTag::e_null: case ExprTag::e_undefined:
        // null and undefined are loosely equal to each other and to no other primitive. The tags
        // are listed because a right side of any other kind, such as an identifier, may turn out
        // to be null at run time.
        switch (right.tag) {
        case ExprTag::e_boolean: case ExprTag::e_branch_boolean: case ExprTag::e_number: case ExprTag::e_big_int:
        case ExprTag::e_string: case ExprTag::e_null: case ExprTag::e_undefined:
            return same(is_nullish_literal(right));
        default:
            return {};
        }
    default:
        return {};
    }
}

// Follows the shape of loose_equals, but operands of different primitive types are plainly unequal
// instead of being converted: `true === 1` is false here and true there.
Parser::EqualityAnswer Parser::strict_equals(Expr left, Expr right)
{
    left = unwrap_inlined(left);
    EqualityAnswer no { true, false, false };
    auto same = [](bool equal) { return EqualityAnswer { true, equal, false }; };
    double r = 0;
    switch (left.tag) {
    case ExprTag::e_identifier:
        // For an identifier the one decidable case is `module` against `require.main`, which has
        // the same answer under both operators.
        return loose_equals(left, right);
    case ExprTag::e_boolean: case ExprTag::e_branch_boolean:
        if (is_boolean(right))
            return same(left.boolean_value() == right.boolean_value());
        if (right.is(ExprTag::e_number) || is_nullish_literal(right))
            return no;
        return {};
    case ExprTag::e_number:
        if (is_boolean(right) || is_nullish_literal(right))
            return no;
        if (number_of(right, r))
            return same(left.number_value() == r);
        return {};
    case ExprTag::e_big_int:
        if (is_nullish_literal(right))
            return no;
        if (right.is(ExprTag::e_big_int) && left.as<EBigInt>()->value.view() == right.as<EBigInt>()->value.view())
            return same(true);
        return {};
    case ExprTag::e_string: {
        if (right.is(ExprTag::e_number) || is_nullish_literal(right))
            return no;
        const Expr rs = unwrap_inlined(right);
        if (rs.is(ExprTag::e_string)) {
            EString* a = flat_string(left, heap_.get());
            EString* b = flat_string(rs, heap_.get());
            if (a && b)
                return same(a->eql(*b));
        }
        return {};
    }
    case ExprTag::e_null: case ExprTag::e_undefined:
        switch (right.tag) {
        case ExprTag::e_boolean: case ExprTag::e_branch_boolean: case ExprTag::e_number: case ExprTag::e_big_int:
        case ExprTag::e_string: case ExprTag::e_null: case ExprTag::e_undefined:
            // Comparing tags separates null from undefined: `null === undefined` is false while
            // `null === null` is true.
            return same(right.tag == left.tag);
        default:
            return {};
        }
    default:
        return {};
    }
}

// Shortens `typeof x === "undefined"` to `typeof x > "u"`. Among typeof results "undefined" alone
// sorts after "u": it starts with "u" and is longer, while "string", "symbol", "object" and the
// others start with earlier letters. The negated form passes `<` as the replacement. Absent means
// the pattern did not match.
Expr Parser::minify_typeof_undefined(const EBinary& binary, OpCode replacement)
{
    if (!binary.left.is(ExprTag::e_unary) || binary.left.as<EUnary>()->op != OpCode::un_typeof)
        return Expr::absent();
    // Looks for the string on the right alone, which works because visit_binary_right has already
    // moved literals there.
    if (!binary.right.is(ExprTag::e_string) || !string_is(*binary.right.as<EString>(), "undefined"))
        return Expr::absent();
    const Expr u = append_string(EString::from_utf8("u"), binary.right.loc);
    return append_binary(replacement, binary.left, u, binary.left.loc);
}

// ---- known values ----

Parser::BooleanValue Parser::boolean_value_of(Expr expr)
{
    if (!options_.features.dead_code_elimination)
        return {};
    // Deep nesting ends in a logged error instead of a crash. The flag limits it to one message,
    // and strip_unused_expr also reads it to stop rewriting afterwards.
    if (!StackCheck::is_safe_to_recurse(stack_limit_)) {
        if (!stack_overflow_reported_) {
            stack_overflow_reported_ = true;
            log_->add_message(logger::Kind::error, source_, logger::Range { 0, 0 }, "Maximum call stack size exceeded");
        }
        return {};
    }
    switch (expr.tag) {
    case ExprTag::e_array: case ExprTag::e_class: case ExprTag::e_object:
        // Objects, arrays and classes are truthy whatever they contain, but their elements,
        // property values, computed keys or static parts may run code, so they are not marked free
        // of effects.
        return { true, true, false };
    case ExprTag::e_function: case ExprTag::e_arrow: case ExprTag::e_reg_exp:
        return { true, true, true };
    case ExprTag::e_boolean: case ExprTag::e_branch_boolean:
        return { true, expr.boolean_value(), true };
    case ExprTag::e_number: {
        const double n = expr.number_value();
        // The falsy numbers are 0, -0 and NaN; -0 passes the `== 0` test as well.
        return { true, !(n == 0 || std::isnan(n)), true };
    }
    case ExprTag::e_big_int:
        return { true, expr.as<EBigInt>()->value.view() != "0", true };
    case ExprTag::e_string:
        return { true, expr.as<EString>()->total_length() != 0, true };
    case ExprTag::e_null: case ExprTag::e_undefined:
        return { true, false, true };
    case ExprTag::e_unary: {
        const EUnary* u = expr.as<EUnary>();
        switch (u->op) {
        case OpCode::un_not: {
            // Flipping `value` is harmless when the inner answer is unknown, because `known` is
            // carried over unset. The effects of `!x` are those of `x`.
            BooleanValue inner = boolean_value_of(u->value);
            inner.value = !inner.value;
            return inner;
        }
        case OpCode::un_void:
            // `void x` is undefined and so falsy, but `x` still runs, hence the false for side
            // effects. `typeof x` is likewise a non-empty string and so truthy, with an operand
            // that may have effects.
            return { true, false, false };
        case OpCode::un_typeof:
            return { true, true, false };
        default:
            return {};
        }
    }
    case ExprTag::e_binary: {
        const EBinary* b = expr.as<EBinary>();
        switch (b->op) {
        case OpCode::bin_logical_or: {
            // `a || b` with a truthy `b` is truthy whichever side supplies the value. A falsy `b`
            // settles nothing, as `a` may be truthy. The left side was not examined, so effects
            // are assumed; `&&` below is the mirror case.
            const BooleanValue right = boolean_value_of(b->right);
            return right.known && right.value ? BooleanValue { true, true, false } : BooleanValue {};
        }
        case OpCode::bin_logical_and: {
            const BooleanValue right = boolean_value_of(b->right);
            return right.known && !right.value ? BooleanValue { true, false, false } : BooleanValue {};
        }
        case OpCode::bin_comma: {
            BooleanValue right = boolean_value_of(b->right);
            // The value of `a, b` is that of `b`, but discarding the whole would also discard `a`,
            // which was not looked at.
            right.side_effect_free = false;
            return right;
        }
        case OpCode::bin_lt: case OpCode::bin_le: case OpCode::bin_gt: case OpCode::bin_ge: {
            if (!b->left.is(ExprTag::e_number) || !b->right.is(ExprTag::e_number))
                return {};
            const double l = b->left.number_value(), r = b->right.number_value();
            // C++ comparisons on doubles give false when either side is NaN, for all four
            // operators, as in JavaScript.
            const bool value = b->op == OpCode::bin_lt ? l < r : b->op == OpCode::bin_le ? l <= r
                             : b->op == OpCode::bin_gt ? l > r : l >= r;
            return { true, value, true };
        }
        default:
            return {};
        }
    }
    case ExprTag::e_special: {
        const auto kind = SpecialKind(expr.data.pair.first);
        if (kind == SpecialKind::hot_accept || kind == SpecialKind::hot_accept_visited)
            return { true, true, true };
        return {};
    }
    case ExprTag::e_inlined_enum:
        return boolean_value_of(expr.as<EInlinedEnum>()->value);
    default:
        return {};
    }
}

Parser::NullishValue Parser::null_or_undefined_value(bool enabled, Expr expr)
{
    if (!enabled)
        return {};
    for (;;) {
        switch (expr.tag) {
        case ExprTag::e_null: case ExprTag::e_undefined:
            return { true, true, true };
        case ExprTag::e_function: case ExprTag::e_arrow: case ExprTag::e_reg_exp: case ExprTag::e_boolean:
        case ExprTag::e_branch_boolean: case ExprTag::e_number: case ExprTag::e_big_int: case ExprTag::e_string:
            return { true, false, true };
        case ExprTag::e_array: case ExprTag::e_class: case ExprTag::e_object:
            return { true, false, false };
        case ExprTag::e_unary:
            return { true, expr.as<EUnary>()->op == OpCode::un_void, false };
        case ExprTag::e_binary: {
            const EBinary* b = expr.as<EBinary>();
            if (is_arith_compare_or_bitwise(b->op))
                return { true, false, false };
            if (b->op == OpCode::bin_comma) {
                NullishValue right = null_or_undefined_value(true, b->right);
                right.side_effect_free = false;
                return right;
            }
            return {};
        }
        case ExprTag::e_inlined_enum:
            expr = expr.as<EInlinedEnum>()->value;
            continue;
        default:
            return {};
        }
    }
}

// Whether the result is surely a primitive. strip_unused_expr uses this to drop comparisons, since
// comparing primitives does not call an object's valueOf or toString. False means "not proven",
// which is also the answer when the stack runs low.
bool Parser::yields_primitive(Expr expr)
{
    if (visit_stack_is_low(expr.loc))
        return false;
    switch (expr.tag) {
    case ExprTag::e_boolean: case ExprTag::e_branch_boolean: case ExprTag::e_number: case ExprTag::e_big_int:
    case ExprTag::e_string: case ExprTag::e_null: case ExprTag::e_undefined: case ExprTag::e_inlined_enum:
    case ExprTag::e_unary:
        return true;
    case ExprTag::e_binary: {
        const EBinary* b = expr.as<EBinary>();
        if (is_arith_compare_or_bitwise(b->op))
            return true;
        switch (b->op) {
        case OpCode::bin_nullish_coalescing: case OpCode::bin_logical_or: case OpCode::bin_logical_and:
        case OpCode::bin_nullish_coalescing_assign: case OpCode::bin_logical_or_assign:
        case OpCode::bin_logical_and_assign:
            // Either operand can become the result of a logical operator, so both have to be
            // primitive. With a comma just the right one counts.
            return yields_primitive(b->left) && yields_primitive(b->right);
        case OpCode::bin_comma:
            return yields_primitive(b->right);
        default:
            return false;
        }
    }
    case ExprTag::e_if:
        return yields_primitive(expr.as<EIf>()->yes) && yields_primitive(expr.as<EIf>()->no);
    default:
        return false;
    }
}

// ---- values nobody uses ----

Expr Parser::strip_unused_list(const List<Expr>& items)
{
    Expr result = Expr::absent();
    for (Expr item : items) {
        const Expr stripped = strip_unused_expr(item);
        if (stripped.is_absent() || stripped.is(ExprTag::e_missing))
            continue;
        result = result.is_absent() ? stripped : append_binary(OpCode::bin_comma, result, stripped, result.loc);
    }
    return result;
}

// Handles left-leaning chains of `,`, `===` and `!==` with an explicit stack, so a long sequence
// costs no recursion on its spine. Strict equality belongs here because it converts nothing: when
// its result is unused, its operands are all that matters.
Expr Parser::strip_unused_comma_chain(Expr expr)
{
    if (!expr.is(ExprTag::e_binary))
        return expr;
    // strip_comma_stack_ is shared by nested calls, since stripping an operand can come back here.
    // Each call works above its own base and cuts the stack back to it before returning.
    const size_t base = strip_comma_stack_.size();
    Expr leftmost = expr;
    while (leftmost.is(ExprTag::e_binary)) {
        EBinary* b = leftmost.as<EBinary>();
        if (b->op != OpCode::bin_strict_eq && b->op != OpCode::bin_strict_ne && b->op != OpCode::bin_comma)
            break;
        strip_comma_stack_.push_back(b);
        leftmost = b->left;
    }
    // The leftmost operand is evaluated first, so it starts the result; the right operands are
    // then popped innermost first, which restores source order. For `a(), b(), c()` the order is
    // a, b, c.
    Expr result = strip_unused_expr(leftmost);
    for (size_t i = strip_comma_stack_.size(); i > base; i--) {
        // The entry is read by index on each turn instead of through a held reference, as the
        // nested call may grow the vector and move its storage.
        const Expr right = strip_unused_expr(strip_comma_stack_[i - 1]->right);
        if (right.is_absent())
            continue;
        result = result.is_absent() ? right : append_binary(OpCode::bin_comma, result, right, result.loc);
    }
    strip_comma_stack_.resize(base);
    return result;
}

// Decides whether a bare read of a name must stay because it might throw or run code. Inside
// `with`, an object may supply the name through a getter, so that test comes before the removable
// flag.
bool Parser::reading_can_throw(Ref ref) const
{
    if (ref.bits & ref_inside_with)
        return true;
    if (ref.bits & ref_removable_if_unused)
        return false;
    const Ref bare = ref_without_flags(ref);
    if (bare.tag() != Ref::Tag::symbol)
        return true;
    const SymbolKind kind = SymbolKind(symbols_[bare.inner_index()].kind);
    // Hoisted names, `arguments`, catch bindings, enums and namespaces count as readable at any
    // point. Other kinds, such as `let`, `const` or an undeclared name, can throw a
    // ReferenceError.
    return !(is_hoisted_kind(kind) || kind == SymbolKind::arguments || kind == SymbolKind::catch_identifier
             || kind == SymbolKind::ts_enum || kind == SymbolKind::ts_namespace);
}

// Reduces an expression whose result is not used to the parts that can have effects. Absent means
// nothing is left; the same expression means it must stay. Nodes may be changed in place, so
// callers have to use the returned value and not keep the old one.
Expr Parser::strip_unused_expr(Expr expr)
{
    if (!options_.features.dead_code_elimination || stack_overflow_reported_)
        return expr;
    if (visit_stack_is_low(expr.loc))
        return expr;
    switch (expr.tag) {
    case ExprTag::e_function: case ExprTag::e_arrow: case ExprTag::e_reg_exp: case ExprTag::e_boolean:
    case ExprTag::e_branch_boolean: case ExprTag::e_number: case ExprTag::e_big_int: case ExprTag::e_string:
    case ExprTag::e_missing: case ExprTag::e_null: case ExprTag::e_undefined:
    case ExprTag::e_import_meta: case ExprTag::e_inlined_enum:
        return Expr::absent();
    case ExprTag::e_identifier:
        return reading_can_throw(expr.ref()) ? expr : Expr::absent();
    case ExprTag::e_this:
        // throws in a derived class's constructor before `super()`
        return expr;
    case ExprTag::e_dot:
        return (expr.as<EDot>()->flags & dot_removable_if_unused) ? Expr::absent() : expr;
    case ExprTag::e_unary: {
        EUnary* u = expr.as<EUnary>();
        // Neither operator adds an effect of its own: `!` converts to a boolean without calling
        // user code and `void` discards its operand. Operators such as unary minus can call
        // valueOf, so they stay.
        if (u->op == OpCode::un_not || u->op == OpCode::un_void)
            return strip_unused_expr(u->value);
        if (u->op == OpCode::un_typeof) {
            // `typeof` of an undeclared name is safe, not of a binding still in its dead zone.
            if (u->value.is(ExprTag::e_identifier) && (u->flags & EUnary::typeof_identifier_in_source)) {
                const Ref ref = ref_without_flags(u->value.ref());
                const bool unbound = ref.tag() == Ref::Tag::symbol && symbols_[ref.inner_index()].kind == uint8_t(SymbolKind::unbound);
                return unbound || !reading_can_throw(u->value.ref()) ? Expr::absent() : u->value;
            }
            return strip_unused_expr(u->value);
        }
        return expr;
    }
    case ExprTag::e_array: {
        EArray* a = expr.as<EArray>();
        bool has_spread = false;
        for (Expr item : a->items)
            has_spread = has_spread || item.is(ExprTag::e_spread);
        // Without a spread the array itself is pointless and its elements are enough. With one,
        // the array is kept because it performs the iteration, and just the holes are removed: `[,
        // ...x]` becomes `[...x]`.
        if (!has_spread)
            return strip_unused_list(a->items);
        List<Expr> kept;
        for (Expr item : a->items)
            if (!item.is(ExprTag::e_missing))
                kept.append(item);
        a->items = kept;
        return expr;
    }
    case ExprTag::e_call: case ExprTag::e_new: {
        const bool is_call = expr.is(ExprTag::e_call);
        const List<Expr> args = is_call ? expr.as<ECall>()->args : expr.as<ENew>()->args;
        const Expr target = is_call ? expr.as<ECall>()->target : expr.as<ENew>()->target;
        const bool pure = (is_call ? expr.as<ECall>()->is_pure : expr.as<ENew>()->is_pure)
            || (target.is(ExprTag::e_identifier) && (target.ref().bits & ref_call_unwrappable_if_unused))
            || (target.is(ExprTag::e_dot) && ((target.as<EDot>()->flags & dot_call_unwrap_mask) >> dot_call_unwrap_shift) == 1);
        // The call goes away only when a pure mark on the node, the flag on its identifier or the
        // unwrap value 1 on its member access allows it. The target is then dropped along with it.
        if (!pure)
            return expr;
        if (args.empty())
            return Expr::absent();
        // What the arguments do stays; a spread one still iterates, as an array's element.
        Expr result = Expr::absent();
        for (Expr arg : args) {
            if (arg.is(ExprTag::e_spread)) {
                EArray array;
                array.items.append(arg);
                array.is_single_line = true;
                // Wrapping gives `[...x]`, which strip_unused_expr keeps whole because it contains
                // a spread. A spread could not stand alone in a comma expression.
                arg = append_array(array, arg.loc);
            }
            const Expr stripped = strip_unused_expr(arg);
            if (stripped.is_absent() || stripped.is(ExprTag::e_missing))
                continue;
            result = result.is_absent() ? stripped : append_binary(OpCode::bin_comma, result, stripped, result.loc);
        }
        return result;
    }
    case ExprTag::e_object: {
        EObject* o = expr.as<EObject>();
        bool has_spread = false;
        for (const Property& p : o->properties)
            has_spread = has_spread || p.kind == Property::spread;
        // Spreading can run getters, so an object with a spread keeps its literal form, with the
        // remaining properties in their original order.
        if (has_spread) {
            List<Property> kept;
            for (Property p : o->properties) {
                if (p.kind != Property::spread) {
                    if (p.value.is_absent())
                        internal_error("object property without a value", expr.loc);
                    const Expr value = strip_unused_expr(p.value);
                    if (value.is_absent()) {
                        // A property with an unused value disappears if its key is plain. A
                        // computed key may have effects of its own, so the property stays with 0
                        // as its value: `{[k()]: 1, ...x}` becomes `{[k()]: 0, ...x}`.
                        if (!(p.flags & Property::is_computed))
                            continue;
                        p.value = Expr::number(0, p.value.loc);
                    } else {
                        p.value = value;
                    }
                }
                kept.append(p);
            }
            o->properties = kept;
            return expr;
        }
        Expr result = Expr::absent();
        auto join = [&](Expr part) {
            if (part.is_absent())
                return;
            result = result.is_absent() ? part : append_binary(OpCode::bin_comma, result, part, result.loc);
        };
        for (const Property& p : o->properties) {
            if (p.flags & Property::is_computed) {
                if (p.key.is_absent())
                    internal_error("computed property without a key", expr.loc);
                join(append_binary(OpCode::bin_add, p.key, append_string(EString::from_utf8(""), p.key.loc), p.key.loc));
            }
            if (p.value.is_absent())
                internal_error("object property without a value", expr.loc);
            join(strip_unused_expr(p.value));
        }
        return result;
    }
    case ExprTag::e_binary: {
        EBinary* b = expr.as<EBinary>();
        switch (b->op) {
        case OpCode::bin_loose_eq: case OpCode::bin_loose_ne: case OpCode::bin_lt: case OpCode::bin_le:
        case OpCode::bin_gt: case OpCode::bin_ge:
            // Two primitives compare without calling user code, so the comparison goes and the
            // operands' own effects stay. `typeof f() < "x"` comes down to `f()`.
            if (yields_primitive(b->left) && yields_primitive(b->right)) {
                const Expr left = strip_unused_expr(b->left);
                const Expr right = strip_unused_expr(b->right);
                if (left.is_absent())
                    return right;
                if (right.is_absent())
                    return left;
                return append_binary(OpCode::bin_comma, left, right, expr.loc);
            }
            // Only the conversions of the other side can have effects; a smaller number keeps them.
            if (b->op == OpCode::bin_loose_eq || b->op == OpCode::bin_loose_ne) {
                // The number's size cannot change which conversions the other operand goes
                // through, so `x == 1000` becomes `x == 0`.
                if (b->left.is(ExprTag::e_number))
                    b->left = Expr::number(0, b->left.loc);
                else if (b->right.is(ExprTag::e_number))
                    b->right = Expr::number(0, b->right.loc);
            }
            return expr;
        case OpCode::bin_logical_or: case OpCode::bin_logical_and: case OpCode::bin_nullish_coalescing: {
            // The right side is stripped first. If nothing of it remains, the operator no longer
            // guards anything and the left side can be stripped too: `f() && 1` becomes `f()`.
            // Otherwise the left side still decides whether the right one runs and is kept whole.
            const Expr right = strip_unused_expr(b->right);
            if (right.is_absent() || right.is(ExprTag::e_missing))
                return strip_unused_expr(b->left);
            b->right = right;
            return expr;
        }
        case OpCode::bin_strict_eq: case OpCode::bin_strict_ne: case OpCode::bin_comma:
            return strip_unused_comma_chain(expr);
        default:
            return expr;
        }
    }
    case ExprTag::e_if: {
        EIf* e = expr.as<EIf>();
        const Expr yes = strip_unused_expr(e->yes);
        const Expr no = strip_unused_expr(e->no);
        // An empty branch is marked e_missing so that the node stays complete. Then `t ? 1 : f()`
        // becomes `t || f()`, `t ? f() : 1` becomes `t && f()`, and with both branches empty just
        // the test is examined.
        e->yes = yes.is_absent() ? Expr::init_tag(ExprTag::e_missing, e->yes.loc) : yes;
        e->no = no.is_absent() ? Expr::init_tag(ExprTag::e_missing, e->no.loc) : no;
        const bool yes_missing = e->yes.is(ExprTag::e_missing), no_missing = e->no.is(ExprTag::e_missing);
        if (yes_missing && no_missing)
            return strip_unused_expr(e->test);
        if (yes_missing)
            return append_binary(OpCode::bin_logical_or, e->test, e->no, expr.loc);
        if (no_missing)
            return append_binary(OpCode::bin_logical_and, e->test, e->yes, expr.loc);
        return expr;
    }
    default:
        return expr;
    }
}

// ---- binary operators ----

Expr Parser::visit_binary_right(BinaryVisitLevel& level)
{
    const Expr expr = level.expr;
    EBinary* b = expr.as<EBinary>();
    const int32_t at = expr.loc;
    const bool dce = options_.features.dead_code_elimination;
    const bool minify = options_.features.minify_syntax;
    // Three independent settings turn folding on, while rewrites done purely for size test
    // `minify` by itself.
    const bool fold = fold_constants_ || minify || options_.features.inline_constants;

    // The class name is set for the visit of this right operand alone and put back right after, so
    // it cannot reach an unrelated class.
    const auto saved_class_name = pending_class_name_;
    // The logical assignments name an anonymous class as `=` does.
    const bool names = b->op == OpCode::bin_assign || b->op == OpCode::bin_logical_and_assign
        || b->op == OpCode::bin_logical_or_assign || b->op == OpCode::bin_nullish_coalescing_assign;
    if (names && b->left.is(ExprTag::e_identifier) && b->right.is(ExprTag::e_class)
        && b->right.as<EClass>()->class_def.lower_standard_decorators
        && b->right.as<EClass>()->class_def.class_name.ref.is_null())
        pending_class_name_ = symbols_[ref_without_flags(b->left.ref()).inner_index()].declared_name;

    bool right_is_dead = false;
    switch (b->op) {
    case OpCode::bin_nullish_coalescing: {
        const NullishValue left = null_or_undefined_value(dce, b->left);
        // When the left side already settles the result, the right side never runs. It is still
        // visited, but with in_dead_code raised; the flag is restored afterwards so code after the
        // operator is not treated as dead.
        right_is_dead = left.known && !left.is_nullish;
        break;
    }
    case OpCode::bin_logical_or: {
        const BooleanValue left = boolean_value_of(b->left);
        right_is_dead = left.known && left.value;
        break;
    }
    case OpCode::bin_logical_and: {
        const BooleanValue left = boolean_value_of(b->left);
        right_is_dead = left.known && !left.value;
        break;
    }
    default:
        break;
    }
    const bool saved_dead = in_dead_code;
    if (right_is_dead)
        in_dead_code = true;
    {
        const bool logical = b->op == OpCode::bin_logical_and || b->op == OpCode::bin_logical_or || b->op == OpCode::bin_nullish_coalescing;
        // The guard is turned on for a logical operator whose left side moved commonjs_tests_seen_
        // past the count saved in the level. Its scope ends with the visit of the right side.
        CommonJSGuard guard(*this, logical && commonjs_tests_seen_ != level.commonjs_tests_before);
        visit_expr(b->right);
    }
    in_dead_code = saved_dead;
    pending_class_name_ = saved_class_name;
    if (names && b->left.is(ExprTag::e_identifier))
        keep_binding_name(b->right, name_of_ref(ref_without_flags(b->left.ref())), b->right.loc);

    const bool is_equality = b->op == OpCode::bin_loose_eq || b->op == OpCode::bin_loose_ne
        || b->op == OpCode::bin_strict_eq || b->op == OpCode::bin_strict_ne;
    // A literal has no effects, so swapping does not disturb evaluation order: `"undefined" ===
    // typeof x` becomes `typeof x === "undefined"`, the form the later steps expect. Two literals
    // keep their places.
    if (is_equality && is_equality_literal(b->left) && !is_equality_literal(b->right))
        std::swap(b->left, b->right);

    // Operators outside this span have nothing to fold below. The test depends on the order of the
    // OpCode enumerators.
    if (b->op < OpCode::bin_add || b->op > OpCode::bin_logical_or_assign)
        return expr;

    // A member access that replaces the callee of a call must not become its `this`, nor an
    // anonymous function take a name it did not have.
    const bool is_callee = call_target_.matches(expr);
    auto as_callee_value = [&](Expr value) {
        // Wrapping as `(0, a.b)` keeps a bare value: `(1 && a.b)()` turns into `(0, a.b)()`, so
        // `a` does not become `this` in the call.
        if ((is_callee && (value.is(ExprTag::e_dot) || value.is(ExprTag::e_index))) || is_anonymous_function_definition(value))
            return append_binary(OpCode::bin_comma, Expr::number(0, value.loc), value, at);
        return value;
    };
    double l = 0, r = 0;
    // `l` and `r` hold the operands only when `numbers` is true. The arithmetic below, and
    // folds_shorter with it, must therefore be reached behind that test.
    const bool numbers = number_of(b->left, l) && number_of(b->right, r);
    auto number = [&](double value) { return Expr::number(value, at); };
    auto boolean = [&](bool value) { return Expr::boolean(value, at); };
    // Only for minifying, a product or quotient stays as written when its value takes more
    // characters (`1/6` against `.16666666666666666`); folding asked for by other passes always folds.
    auto folds_shorter = [&](double value) {
        if (fold_constants_ || options_.features.inline_constants || !minify)
            return true;
        // The source length is both operands plus one character for the operator. `6/2` takes 3
        // characters and its result 1, so it folds; `1/6` also takes 3 but its result 18, so it
        // stays.
        return number_text_length(value) <= number_text_length(l) + 1 + number_text_length(r);
    };

    switch (b->op) {
    case OpCode::bin_add:
        if (!fold)
            return expr;
        if (numbers)
            return number(l + r);
        if (auto joined = Expr::fold_string_addition(b->left, b->right, heap_.get(), false))
            return *joined;
        // Addition groups to the left, so in `x + "a" + "b"` the two strings are not operands of
        // the same node. Joining the inner right side with the outer one gives `x + "ab"`, and `x`
        // is still evaluated once and first.
        if (b->left.is(ExprTag::e_binary) && b->left.as<EBinary>()->op == OpCode::bin_add) {
            EBinary* inner = b->left.as<EBinary>();
            if (auto joined = Expr::fold_string_addition(inner->right, b->right, heap_.get(), false))
                return append_binary(OpCode::bin_add, inner->left, *joined, b->left.loc);
        }
        return expr;
    case OpCode::bin_sub:
        return fold && numbers ? number(l - r) : expr;
    case OpCode::bin_mul:
        return fold && numbers && folds_shorter(l * r) ? number(l * r) : expr;
    case OpCode::bin_div:
        return fold && numbers && folds_shorter(l / r) ? number(l / r) : expr;
    case OpCode::bin_rem:
        // std::fmod takes the sign of the dividend, as `%` does in JavaScript: `-5 % 3` is -2.
        return fold && numbers && folds_shorter(std::fmod(l, r)) ? number(std::fmod(l, r)) : expr;
    case OpCode::bin_pow:
        return fold && numbers && folds_shorter(std::pow(l, r)) ? number(std::pow(l, r)) : expr;
    case OpCode::bin_lt: case OpCode::bin_le: case OpCode::bin_gt: case OpCode::bin_ge: {
        if (!fold)
            return expr;
        int order = 0;
        if (numbers) {
            // Any comparison with NaN is false. It has to be answered before the ordering, which
            // would otherwise place NaN as greater and make `>` true.
            if (std::isnan(l) || std::isnan(r))
                return boolean(false);
            order = l < r ? -1 : (l == r ? 0 : 1);
        } else {
            EString* a = flat_string(b->left, heap_.get());
            // The right side is flattened only if the left one is a usable string, and without
            // both the expression stays as it is.
            EString* c = a ? flat_string(b->right, heap_.get()) : nullptr;
            if (!c)
                return expr;
            auto compared = compare_strings(*a, *c);
            if (!compared)
                return expr;
            order = *compared;
        }
        switch (b->op) {
        case OpCode::bin_lt: return boolean(order < 0);
        case OpCode::bin_le: return boolean(order <= 0);
        case OpCode::bin_gt: return boolean(order > 0);
        default: return boolean(order >= 0);
        }
    }
    case OpCode::bin_shl:
        // Shift counts use their low five bits, so `1 << 33` shifts by 1 and gives 2. The shift is
        // done unsigned so that bits can move into the sign position, and the result is then read
        // as signed.
        return fold && numbers ? number(double(int32_t(to_uint32(l) << (to_uint32(r) & 31)))) : expr;
    case OpCode::bin_shr:
        // Shifting the signed value copies the sign bit down, so `-8 >> 1` is -4. The `>>>` case
        // below shifts the unsigned value instead, and `-1 >>> 0` is 4294967295.
        return fold && numbers ? number(double(int32_t(to_int32(l)) >> (to_uint32(r) & 31))) : expr;
    case OpCode::bin_u_shr:
        return fold && numbers ? number(double(to_uint32(l) >> (to_uint32(r) & 31))) : expr;
    case OpCode::bin_bitwise_or:
        return fold && numbers ? number(double(int32_t(to_int32(l)) | int32_t(to_int32(r)))) : expr;
    case OpCode::bin_bitwise_and:
        return fold && numbers ? number(double(int32_t(to_int32(l)) & int32_t(to_int32(r)))) : expr;
    case OpCode::bin_bitwise_xor:
        return fold && numbers ? number(double(int32_t(to_int32(l)) ^ int32_t(to_int32(r)))) : expr;
    case OpCode::bin_loose_eq: case OpCode::bin_loose_ne: case OpCode::bin_strict_eq: case OpCode::bin_strict_ne: {
        const bool loose = b->op == OpCode::bin_loose_eq || b->op == OpCode::bin_loose_ne;
        const bool negated = b->op == OpCode::bin_loose_ne || b->op == OpCode::bin_strict_ne;
        if (fold) {
            const EqualityAnswer answer = loose ? loose_equals(b->left, b->right) : strict_equals(b->left, b->right);
            if (answer.is_require_main_and_module) {
                // The comparison vanishes and with it one read of `module`, so its use count has
                // to go down.
                drop_use(module_refs_.module);
                // The value 2 stands for not known yet, 1 for main, and the rest for not main.
                // When it is not known, an import-meta-main node is produced, with spare[0] set to
                // 1 for the negated operators.
                if (import_meta_main_known_ != 2)
                    return boolean((import_meta_main_known_ == 1) != negated);
                Expr main = Expr::init_tag(ExprTag::e_import_meta_main, at);
                main.spare[0] = negated ? 1 : 0;
                return main;
            }
            if (answer.ok)
                return boolean(answer.equal != negated);
        }
        if (minify) {
            const Expr shorter = minify_typeof_undefined(*b, negated ? OpCode::bin_lt : OpCode::bin_gt);
            if (shorter.is_present())
                return shorter;
            // Between values of one primitive type `==` means what `===` does.
            const ast::PrimitiveType type = b->left.known_primitive_type();
            // The type must be known, single and the same on both sides. Otherwise `==` could
            // convert an operand and answer differently from `===`.
            if (!loose && type != ast::PrimitiveType::unknown && type != ast::PrimitiveType::mixed
                && type == b->right.known_primitive_type())
                b->op = negated ? OpCode::bin_loose_ne : OpCode::bin_loose_eq;
        }
        // The operator is read again here because the step above may have loosened it. `== null`
        // and `== undefined` accept the same values, and null is the shorter to write.
        if (b->op == OpCode::bin_loose_eq && minify) {
            if (b->left.is(ExprTag::e_undefined))
                b->left = Expr::init_tag(ExprTag::e_null, b->left.loc);
            else if (b->right.is(ExprTag::e_undefined))
                b->right = Expr::init_tag(ExprTag::e_null, b->right.loc);
        } else if (b->op == OpCode::bin_loose_ne && b->right.is(ExprTag::e_undefined)) {
            b->right = Expr::init_tag(ExprTag::e_null, b->right.loc);
        }
        return expr;
    }
    case OpCode::bin_nullish_coalescing: {
        if (!fold)
            return expr;
        const NullishValue left = null_or_undefined_value(dce, b->left);
        if (left.known && !left.is_nullish)
            return as_callee_value(b->left);
        if (left.known && left.is_nullish && left.side_effect_free)
            return as_callee_value(b->right);
        return expr;
    }
    case OpCode::bin_logical_or: case OpCode::bin_logical_and: {
        if (!fold)
            return expr;
        const BooleanValue left = boolean_value_of(b->left);
        if (!left.known)
            return expr;
        // For `||` a truthy left side is the result, for `&&` a falsy one. `0 || x` is not decided
        // by its left side, which can be dropped, leaving `x`; `void f() || x` has to keep the
        // call and stays.
        const bool decides = b->op == OpCode::bin_logical_or ? left.value : !left.value;
        if (decides)
            return as_callee_value(b->left);
        if (left.side_effect_free)
            return as_callee_value(b->right);
        return expr;
    }
    case OpCode::bin_comma: {
        if (!minify)
            return expr;
        // The left value of a comma is unused by definition. What is left of it is stored back
        // into the node, or the right side stands alone if nothing is left.
        const Expr left = strip_unused_expr(b->left);
        if (left.is_absent() || left.is(ExprTag::e_missing))
            return as_callee_value(b->right);
        b->left = left;
        if (is_callee && (b->right.is(ExprTag::e_dot) || b->right.is(ExprTag::e_index)))
            return expr;
        return expr;
    }
    case OpCode::bin_nullish_coalescing_assign: case OpCode::bin_logical_or_assign: {
        if (!b->left.is(ExprTag::e_dot))
            return expr;
        const EDot* dot = b->left.as<EDot>();
        if (dot->target.is(ExprTag::e_object) && dot->target.as<EObject>()->properties.empty()
            && dot->name.view() != "__proto__")
            return as_callee_value(b->right);
        return expr;
    }
    default:
        return expr;
    }
}

// ---- dead branches ----

bool Parser::should_keep_stmt_in_dead_control_flow(Stmt& stmt)
{
    // Keeping the statement is the answer that cannot lose a declaration when the stack does not
    // allow looking further.
    if (visit_stack_is_low(stmt.loc))
        return true;
    auto any_kept = [&](List<Stmt>& stmts) {
        for (Stmt& s : stmts)
            if (should_keep_stmt_in_dead_control_flow(s))
                return true;
        return false;
    };
    switch (stmt.tag) {
    case StmtTag::s_empty: case StmtTag::s_expr: case StmtTag::s_throw: case StmtTag::s_return:
    case StmtTag::s_break: case StmtTag::s_continue: case StmtTag::s_class: case StmtTag::s_debugger:
        return false;
    case StmtTag::s_local: {
        SLocal* local = stmt.as<SLocal>();
        // `let` and `const` are visible only in their own block, which is dead too, so they can
        // go. A `var` belongs to the whole function, where live code may name it.
        if (local->kind != LocalKind::var)
            return false;
        if (local->decls.len == 1 && local->decls[0].binding.tag == BindingTag::b_identifier) {
            local->decls[0].value = Expr::absent();
            return true;
        }
        // A destructuring pattern cannot stand without a value, so it is flattened to the names it
        // binds: `var {a, b} = x` becomes `var a, b`. A pattern that binds nothing, such as `var
        // {} = x`, has nothing to hoist.
        std::vector<Decl> names;
        for (const Decl& decl : local->decls)
            for_each_bound_name(decl.binding, [&](const Binding& id) { names.push_back(Decl { id, Expr::absent() }); });
        if (names.empty())
            return false;
        local->decls = List<Decl>::copy_of(names.data(), uint32_t(names.size()));
        return true;
    }
    case StmtTag::s_block:
        return any_kept(stmt.as<SBlock>()->stmts);
    case StmtTag::s_if: {
        SIf* s = stmt.as<SIf>();
        return should_keep_stmt_in_dead_control_flow(s->yes)
            || (s->no.is_present() && should_keep_stmt_in_dead_control_flow(s->no));
    }
    case StmtTag::s_while:
        return should_keep_stmt_in_dead_control_flow(stmt.as<SWhile>()->body);
    case StmtTag::s_do_while:
        return should_keep_stmt_in_dead_control_flow(stmt.as<SDoWhile>()->body);
    case StmtTag::s_for: {
        SFor* s = stmt.as<SFor>();
        return (s->init.is_present() && should_keep_stmt_in_dead_control_flow(s->init))
            || should_keep_stmt_in_dead_control_flow(s->body);
    }
    case StmtTag::s_for_in: {
        SForIn* s = stmt.as<SForIn>();
        return should_keep_stmt_in_dead_control_flow(s->init) || should_keep_stmt_in_dead_control_flow(s->body);
    }
    case StmtTag::s_for_of: {
        SForOf* s = stmt.as<SForOf>();
        return should_keep_stmt_in_dead_control_flow(s->init) || should_keep_stmt_in_dead_control_flow(s->body);
    }
    case StmtTag::s_label:
        return should_keep_stmt_in_dead_control_flow(stmt.as<SLabel>()->stmt);
    case StmtTag::s_try: {
        STry* s = stmt.as<STry>();
        // The catch body counts only if there is a catch clause, and the finally body only if
        // there is a finally clause.
        return any_kept(s->body) || (s->catch_.binding.tag != BindingTag::no_catch && any_kept(s->catch_.body))
            || (s->has_finally && any_kept(s->finally));
    }
    default:
        // Kinds not listed above are kept, so a statement kind added later is preserved until it
        // is handled here.
        return true;
    }
}

// ---- defines ----

Expr Parser::expr_of_define(const DefineData& data, int32_t at)
{
    // Arrays and objects nest; each use gets its own nodes, so one use changing its copy is not seen
    // by another.
    auto of_value = [this, at](auto& self, const DefineValue& value) -> Expr {
        switch (value.kind) {
        case DefineValue::Kind::array: {
            EArray array;
            for (const DefineValue& item : value.items)
                array.items.append(self(self, item));
            return append_array(array, at);
        }
        case DefineValue::Kind::object: {
            EObject object;
            // Keys and items are paired by index, and the loop stops at the shorter list, so a
            // mismatch cannot read past either end.
            for (size_t i = 0; i < value.items.size() && i < value.keys.size(); ++i) {
                Property property;
                property.key = self(self, DefineValue::of_string(value.keys[i]));
                // A JSON "__proto__" key is an own property; in a literal only a computed key is.
                if (value.keys[i] == "__proto__")
                    property.flags |= Property::is_computed;
                property.value = self(self, value.items[i]);
                object.properties.append(property);
            }
            return append_object(object, at);
        }
        default:
            // Scalars go back through the outer function. Arrays and objects are handled in the
            // cases above, so the two do not call each other endlessly. The flags of the define
            // are not needed, as just the value is read there.
            return expr_of_define(DefineData { value, std::nullopt, 0 }, at);
        }
    };
    const DefineValue& value = data.value;
    switch (value.kind) {
    case DefineValue::Kind::array:
    case DefineValue::Kind::object:
        return of_value(of_value, value);
    case DefineValue::Kind::undefined:
        return Expr::init_tag(ExprTag::e_undefined, at);
    case DefineValue::Kind::null:
        return Expr::init_tag(ExprTag::e_null, at);
    case DefineValue::Kind::boolean:
        return Expr::boolean(value.boolean, at);
    case DefineValue::Kind::number:
        return Expr::number(value.number, at);
    case DefineValue::Kind::string: {
        // The text is copied to the parser's heap, so the expression does not point into the
        // define's own storage. The length is passed explicitly, and the extra byte is not written
        // or read here.
        const char* copy = static_cast<const char*>(mi_heap_malloc(heap_.get(), value.text.size() + 1));
        std::memcpy(const_cast<char*>(copy), value.text.data(), value.text.size());
        return append_string(EString::from_utf8(std::string_view(copy, value.text.size())), at);
    }
    case DefineValue::Kind::identifier_chain: {
        std::vector<std::string_view> names;
        for (const std::string& part : value.parts) {
            char* copy = static_cast<char*>(mi_heap_malloc(heap_.get(), part.size() + 1));
            std::memcpy(copy, part.data(), part.size());
            names.emplace_back(copy, part.size());
        }
        // Every part is copied first, so the views in `names` point to the parser's heap and not
        // to the define's strings.
        return member_chain_from_names(at, names);
    }
    }
    return Expr::absent();
}

// Walks from the current scope outward, and the nearest scope that knows the name decides. An
// unbound symbol still means the global, and so does a name found in no scope.
bool Parser::names_a_global(std::string_view name)
{
    for (Scope* s = current_scope_; s; s = s->parent) {
        // An object given to `with` can supply any name at run time, so nothing beyond this scope
        // can be taken for the global.
        if (s->kind == ScopeKind::with)
            return false;
        if (const ScopeMemberEntry* member = s->find_member(name))
            return symbols_[member->ref.inner_index()].kind == uint8_t(SymbolKind::unbound);
    }
    return true;
}

const DefineData* Parser::identifier_define(std::string_view name) const
{
    const DefineTable* table = define_table();
    return table ? table->identifier(name) : nullptr;
}

Expr Parser::define_for_identifier(int32_t at, const DefineData& data, ExprIn in)
{
    // A define without a value carries flags only. Absent tells the caller to keep the name, and
    // apply_kept_define_flags is what transfers those flags.
    if (data.is_valueless())
        return Expr::absent();
    // An assignment keeps the name unless the define names another variable.
    if (in.assign_target != AssignTarget::none
        && !(data.value.kind == DefineValue::Kind::identifier_chain && data.value.parts.size() == 1))
        return Expr::absent();
    return expr_of_define(data, at);
}

// For a name that stays in the code, records on its ref bits what the define promises.
// reading_can_throw and strip_unused_expr read these bits later to drop an unused read or call.
void Parser::apply_kept_define_flags(const DefineData& data, ExprIn in, uint64_t& ref_bits)
{
    if (data.removable_if_unused())
        ref_bits |= ref_removable_if_unused;
    if (data.call_can_be_unwrapped_if_unused() == 1 && !ignore_pure_annotations_)
        ref_bits |= ref_call_unwrappable_if_unused;
    // A request left in parser state instead of in the ref, made when the name is being called and
    // not assigned to.
    if (in.assign_target == AssignTarget::none && in.callee_of_call && data.replaces_method_call_with_undefined())
        replace_call_with_undefined_ = true;
}

// Looks for a define matching a member chain such as `process.env.X`. A present result replaces
// the whole member; absent means the member stays, though its flags may have been updated on the
// way.
Expr Parser::define_for_member(Expr member, std::string_view last_part, ExprIn in)
{
    const DefineTable* table = define_table();
    if (!table)
        return Expr::absent();
    // The table is looked up by the last name of the chain, so only entries ending in that name
    // are compared in full.
    const std::vector<DotDefine>* entries = table->dotted(last_part);
    if (!entries)
        return Expr::absent();
    // A root bound to a declared name (a parameter called `process`) is not the global.
    Expr root = member;
    while (root.is(ExprTag::e_dot) || root.is(ExprTag::e_index))
        root = root.is(ExprTag::e_dot) ? root.as<EDot>()->target : root.as<EIndex>()->target;
    if (root.is(ExprTag::e_identifier)) {
        const Ref ref = ref_without_flags(root.ref());
        // A ref already resolved to a symbol is judged by the symbol's kind. Another ref still
        // carries just a name, so the scopes are searched for a declaration that would hide the
        // global.
        if (ref.tag() == Ref::Tag::symbol) {
            if (symbols_[ref.inner_index()].kind != uint8_t(SymbolKind::unbound))
                return Expr::absent();
        } else if (!names_a_global(name_of_ref(ref))) {
            return Expr::absent();
        }
    }
    for (const DotDefine& entry : *entries) {
        if (!matches_dotted_name(member, entry.parts))
            continue;
        // An assignment target is not replaced, since a value such as a string cannot be assigned
        // to.
        if (in.assign_target == AssignTarget::none && !entry.data.is_valueless()) {
            // The chain's root no longer reads the global.
            ignore_usage_of_root(member);
            return expr_of_define(entry.data, member.loc);
        }
        // The access stays; the define's flags still say what it may do.
        if (in.assign_target == AssignTarget::none && in.callee_of_call && entry.data.replaces_method_call_with_undefined())
            replace_call_with_undefined_ = true;
        if (member.is(ExprTag::e_dot)) {
            EDot* dot = member.as<EDot>();
            if (entry.data.removable_if_unused())
                dot->flags |= dot_removable_if_unused;
            // The unwrap value is stored in its bit field as it is, whereas strip_unused_expr
            // unwraps a call only for the value 1. On a plain name, apply_kept_define_flags
            // likewise accepts 1 alone.
            if (entry.data.call_can_be_unwrapped_if_unused() != 0 && !ignore_pure_annotations_)
                dot->flags = uint8_t(dot->flags | (entry.data.call_can_be_unwrapped_if_unused() << dot_call_unwrap_shift));
        }
        // The first matching entry settles the member, so the order of entries in the table
        // matters when several match.
        return Expr::absent();
    }
    return Expr::absent();
}

} // namespace kiv::parser
