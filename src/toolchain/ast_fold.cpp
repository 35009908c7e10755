// Compile-time evaluation shared by the visit pass, the printers and the bundler: tree copies,
// primitive-type inference, literal conversions, template and string folding, negation, purity,
// well-known constructors, spread inlining and decorator-metadata kinds.

#include <cstdio>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "base/panic.h"
#include "sys/stack_check.h"
#include "toolchain/ast.h"
#include "toolchain/symbol.h"

namespace kiv {

namespace numbers {

namespace {

// "0" to "100" and "-1" to "-100", spelled once.
struct SmallNumberTexts {
    // Each slot has room for its longest text and the terminating NUL: "100" needs 4 bytes and
    // "-100" needs 5. Callers turn a slot into a string_view by finding the NUL, so a wider range
    // needs wider slots.
    char positive[101][4];
    char negative[101][5];
    SmallNumberTexts()
    {
        for (int i = 0; i <= 100; ++i) {
            std::snprintf(positive[i], sizeof positive[i], "%d", i);
            std::snprintf(negative[i], sizeof negative[i], "-%d", i);
        }
    }
};
const SmallNumberTexts& small_texts()
{
    // Built on the first call and kept for the rest of the program, so views into the tables stay
    // valid without a heap copy.
    static const SmallNumberTexts texts;
    return texts;
}

bool is_js_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Accumulates in a double, so long input cannot overflow an integer. With radix 16, "fF" goes 0 *
// 16 + 15 = 15, then 15 * 16 + 15 = 255. Empty input or one bad digit makes the whole result NaN;
// there is no partial parse.
double parse_radix(std::string_view digits, int radix)
{
    if (digits.empty())
        return std::nan("");
    double value = 0;
    for (char c : digits) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'z')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'Z')
            digit = c - 'A' + 10;
        else
            return std::nan("");
        // Letters and digits are decoded before the radix is considered, so this test is what
        // rejects the 8 in "0o8" or the 2 in "0b12".
        if (digit >= radix)
            return std::nan("");
        value = value * radix + digit;
    }
    return value;
}

// [+-] (digits [. digits] | . digits) [(e|E) [+-] digits]
bool is_decimal_literal(std::string_view text)
{
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    size_t int_digits = 0, frac_digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        ++i, ++int_digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i, ++frac_digits;
    }
    // One digit on either side of the point is enough: "5." and ".5" pass, while "." and "+" fail.
    if (int_digits + frac_digits == 0)
        return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        size_t exp_digits = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i, ++exp_digits;
        // An exponent marker needs at least one digit after it, so "1e" and "1e+" are rejected
        // here.
        if (exp_digits == 0)
            return false;
    }
    // The scan must have used up the whole text, which turns down "12px" after its valid start.
    return i == text.size();
}

// The copy has no terminating NUL, and its bytes belong to `heap`. Empty text still requests one
// byte, so no zero-size allocation is made.
std::string_view copy_to_heap(mi_heap_t* heap, std::string_view text)
{
    char* out = static_cast<char*>(ast_stores::allocate_from_heap(heap, text.size() == 0 ? 1 : text.size(), 1));
    std::memcpy(out, text.data(), text.size());
    return std::string_view(out, text.size());
}

} // namespace

// Follows the string-to-number conversion of JavaScript: blank text is 0, and anything that is not
// a complete literal is NaN. The order matters, since prefixes and "Infinity" are matched only
// after trimming.
double from_js_string(std::string_view text)
{
    if (text.empty())
        return 0;
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return std::nan("");
    }
    while (!text.empty() && is_js_whitespace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_js_whitespace(text.back()))
        text.remove_suffix(1);
    if (text.empty())
        return 0;
    // The size test leaves a bare "0x" to the decimal check, which rejects it. A signed form such
    // as "-0x10" does not start with '0', so it also ends as NaN, as in JavaScript.
    if (text.size() > 2 && text[0] == '0') {
        char prefix = text[1];
        if (prefix == 'x' || prefix == 'X')
            return parse_radix(text.substr(2), 16);
        if (prefix == 'o' || prefix == 'O')
            return parse_radix(text.substr(2), 8);
        if (prefix == 'b' || prefix == 'B')
            return parse_radix(text.substr(2), 2);
    }
    std::string_view unsigned_text = text;
    bool negative = false;
    if (!unsigned_text.empty() && (unsigned_text[0] == '+' || unsigned_text[0] == '-')) {
        negative = unsigned_text[0] == '-';
        unsigned_text.remove_prefix(1);
    }
    // Matched by exact spelling because is_decimal_literal knows digits only; "infinity" and "inf"
    // therefore become NaN.
    if (unsigned_text == "Infinity")
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    // The check takes `text`, sign included, because strtod below parses that same text and
    // applies the sign itself.
    if (!is_decimal_literal(text))
        return std::nan("");
    char buffer[512];
    // strtod needs a NUL, which a string_view does not promise. The strict comparison leaves room
    // for it, so up to 511 characters use the stack buffer and longer text goes through a
    // std::string.
    if (text.size() < sizeof buffer) {
        std::memcpy(buffer, text.data(), text.size());
        buffer[text.size()] = '\0';
        return std::strtod(buffer, nullptr);
    }
    std::string copy(text);
    return std::strtod(copy.c_str(), nullptr);
}

// Produces the text JavaScript gives for a number. The view points either at static text or at
// bytes in `heap`, so callers must not free it or assume that it belongs to `heap`.
std::string_view to_js_string(mi_heap_t* heap, double value)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "Infinity" : "-Infinity";
    // The range test comes before the cast because converting an out-of-range double to int32_t is
    // undefined. The two excluded end values take the general path below and still print as plain
    // integers.
    if (value == std::trunc(value) && value > -2147483648.0 && value < 2147483647.0) {
        auto integer = static_cast<int32_t>(value);
        // Negative zero casts to 0 and so prints as "0", which is what JavaScript prints; the "-0"
        // slot of the negative table is not reached.
        if (integer >= 0 && integer <= 100)
            return small_texts().positive[integer];
        if (integer < 0 && integer >= -100)
            return small_texts().negative[-integer];
        char digits[16];
        auto result = std::to_chars(digits, digits + sizeof digits, integer);
        return copy_to_heap(heap, std::string_view(digits, static_cast<size_t>(result.ptr - digits)));
    }
    // Shortest round-trip digits, then the layout of Number.prototype.toString.
    char scientific[64];
    // Works on the absolute value so that only digits, a point and an exponent need parsing; the
    // sign is put back when `out` is built.
    auto result = std::to_chars(scientific, scientific + sizeof scientific, std::fabs(value), std::chars_format::scientific);
    std::string_view text(scientific, static_cast<size_t>(result.ptr - scientific));
    size_t e = text.find('e');
    std::string digits;
    for (char c : text.substr(0, e)) {
        if (c != '.')
            digits += c;
    }
    int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
    int k = static_cast<int>(digits.size());
    // The decimal point belongs after the first `n` of the `k` digits. For 1234.5 the scientific
    // text is "1.2345e+03", so the digits are "12345", k is 5 and n is 4.
    int n = exponent + 1;
    std::string out;
    if (value < 0)
        out += '-';
    // Integers of up to 21 digits are padded with zeros: 1e20 has k = 1 and n = 21, giving a 1 and
    // 20 zeros. 1e21 has n = 22 and falls through to the exponent form.
    if (k <= n && n <= 21) {
        out += digits;
        out.append(static_cast<size_t>(n - k), '0');
    } else if (0 < n && n <= 21) {
        // The point falls inside the digits here: "12345" with n = 4 becomes "1234.5".
        out += digits.substr(0, static_cast<size_t>(n));
        out += '.';
        out += digits.substr(static_cast<size_t>(n));
    } else if (-6 < n && n <= 0) {
        // Small fractions get -n zeros after the point. 0.000001 has n = -5 and prints in full,
        // while 1e-7 has n = -6 and moves on to the exponent form.
        out += "0.";
        out.append(static_cast<size_t>(-n), '0');
        out += digits;
    } else {
        out += digits[0];
        // A single digit takes no point, so 1e21 prints as "1e+21" and 1.5e300 as "1.5e+300".
        if (k > 1) {
            out += '.';
            out += digits.substr(1);
        }
        // The exponent is written from n - 1 rather than copied, because to_chars pads it to two
        // digits: "1e-07" has to become "1e-7".
        out += 'e';
        out += n - 1 >= 0 ? '+' : '-';
        out += std::to_string(std::abs(n - 1));
    }
    return copy_to_heap(heap, out);
}

} // namespace numbers

namespace ast {

namespace {

bool stack_allows() { return StackCheck::is_safe_to_recurse(); }

// Removes one wrapper level only. Callers that care whether a value came from an enum must test
// the tag before calling this.
Expr unwrap_enum(Expr e)
{
    if (e.is(ExprTag::e_inlined_enum))
        return e.as<EInlinedEnum>()->value;
    return e;
}

// A bitwise, shallow copy: pointers inside the record still lead to the original's data. Callers
// therefore replace the nested expressions and lists they want separate before they pass the
// record in.
template<typename T>
T* copy_in(mi_heap_t* heap, const T& record)
{
    auto* place = static_cast<T*>(ast_stores::allocate_from_heap(heap, sizeof(T), alignof(T)));
    std::memcpy(static_cast<void*>(place), &record, sizeof(T));
    return place;
}

// Tag and source location carry over from the original; only the payload pointer changes, so
// `payload` must be of the type that the tag expects.
template<typename T>
Expr with_payload(const Expr& original, T* payload)
{
    Expr copy = original;
    copy.data.payload = payload;
    return copy;
}

// The array comes from AstAllocator while the nodes cloned into it use `heap`, so the two can have
// different lifetimes. The result has no spare capacity.
List<Expr> clone_exprs(List<Expr> list, mi_heap_t* heap)
{
    List<Expr> out;
    if (list.len == 0)
        return out;
    out.ptr = AstAllocator::alloc<Expr>(list.len);
    out.len = out.cap = list.len;
    for (uint32_t i = 0; i < list.len; ++i)
        out.ptr[i] = list[i].deep_clone(heap);
    return out;
}

List<Property> clone_properties(List<Property> list, mi_heap_t* heap)
{
    List<Property> out;
    if (list.len == 0)
        return out;
    out.ptr = AstAllocator::alloc<Property>(list.len);
    out.len = out.cap = list.len;
    for (uint32_t i = 0; i < list.len; ++i)
        out.ptr[i] = list[i].deep_clone(heap);
    return out;
}

// Lists that must live in the target heap rather than the small-list allocator.
template<typename T>
T* heap_array(mi_heap_t* heap, uint32_t count)
{
    // The memory is uninitialized and the caller must fill each element. A count of zero still
    // reserves one element.
    return static_cast<T*>(ast_stores::allocate_from_heap(heap, sizeof(T) * (count ? count : 1), alignof(T)));
}

// Unlike clone_exprs, this places the array itself in `heap`, so the cloned arguments and their
// list share one lifetime.
List<Arg> clone_args(List<Arg> list, mi_heap_t* heap)
{
    List<Arg> out;
    if (list.len == 0)
        return out;
    out.ptr = heap_array<Arg>(heap, list.len);
    out.len = out.cap = list.len;
    for (uint32_t i = 0; i < list.len; ++i)
        out.ptr[i] = list[i].deep_clone(heap);
    return out;
}

// free_dots later hands a dot list to mi_free, so two records must not hold the same pointer. Each
// copy therefore gets its own array; the other kinds are copied as they are.
TsMetadata copy_metadata(const TsMetadata& metadata)
{
    TsMetadata copy = metadata;
    if (metadata.kind == TsMetadata::dot && metadata.dots.len != 0) {
        copy.dots.ptr = static_cast<Ref*>(ast_stores::allocate_from_heap(nullptr, sizeof(Ref) * metadata.dots.len, alignof(Ref)));
        std::memcpy(copy.dots.ptr, metadata.dots.ptr, sizeof(Ref) * metadata.dots.len);
        // The new array holds exactly `len` references, so the capacity copied from the source
        // could claim space that does not exist.
        copy.dots.cap = metadata.dots.len;
    }
    return copy;
}

// Nested clones of a property or argument take their lists from the general allocator.
struct BlockAside {
    // Each instance remembers the block it replaced, so scopes can nest when a property's value
    // contains further properties. They must end in reverse order, which block scoping guarantees.
    ast_stores::AstBlock* saved;
    BlockAside() : saved(ast_stores::thread_state().current_block) { ast_stores::thread_state().current_block = nullptr; }
    ~BlockAside()
    {
        auto& state = ast_stores::thread_state();
        // Only a block that became current during the scope is freed. The comparison with `saved`
        // protects the outer block in case it is current again.
        if (state.current_block && state.current_block != saved)
            ast_stores::free_block(state.current_block);
        state.current_block = saved;
    }
};

Expr clone_aside(const Expr& e, mi_heap_t* heap)
{
    // The result is computed before `aside` is destroyed, so the whole clone runs with the outer
    // block detached.
    BlockAside aside;
    return e.deep_clone(heap);
}

Expr string_expr(std::string_view text, int32_t loc) { return append_string(EString::from_utf8(text), loc); }

// The text a template part's value stands for, when it is a constant.
std::optional<EString> constant_text(Expr value, mi_heap_t* heap)
{
    // An empty result tells ETemplate::fold that the part must stay. For a string, the record is
    // copied but any further rope parts remain shared with the expression.
    value = unwrap_enum(value);
    switch (value.tag) {
    case ExprTag::e_string: return *value.as<EString>();
    case ExprTag::e_null: return EString::from_utf8("null");
    case ExprTag::e_undefined: return EString::from_utf8("undefined");
    case ExprTag::e_boolean:
    case ExprTag::e_branch_boolean: return EString::from_utf8(value.boolean_value() ? "true" : "false");
    case ExprTag::e_number: return EString::from_utf8(numbers::to_js_string(heap, value.number_value()));
    case ExprTag::e_big_int: return EString::from_utf8(value.as<EBigInt>()->value.view());
    default: return std::nullopt;
    }
}

// Appends `text` as a new rope part of `target`.
void append_text(EString& target, const EString& text)
{
    // Skipping empty text avoids rope nodes that carry nothing, which is common because template
    // tails are often empty.
    if (text.total_length() == 0)
        return;
    // `target` is an input of the push as well, so the join goes into a separate record first and
    // only then replaces it.
    EString joined;
    EString::push(joined, target, text, false);
    target = joined;
}

} // namespace

// ---- deep clone ----

Expr Expr::deep_clone(mi_heap_t* heap) const
{
    // Each case copies the payload record, replaces the children listed there with clones, then
    // stores the record in `heap`. A child field added to a node type must be cloned here too, or
    // both trees will share it.
    switch (tag) {
    case ExprTag::e_array: {
        EArray copy = *as<EArray>();
        copy.items = clone_exprs(copy.items, heap);
        return with_payload(*this, copy_in(heap, copy));
    }
    case ExprTag::e_unary: {
        EUnary copy = *as<EUnary>();
        copy.value = copy.value.deep_clone(heap);
        return with_payload(*this, copy_in(heap, copy));
    }
    case ExprTag::e_binary: {
        EBinary copy = *as<EBinary>();
        copy.left = copy.left.deep_clone(heap);
        copy.right = copy.right.deep_clone(heap);
        return with_payload(*this, copy_in(heap, copy));
    }
    case ExprTag::e_class: {
        EClass copy = *as<EClass>();
        // `def` refers to the local copy, so the assignments below leave the original class alone.
        // The property loop must finish reading def.properties before that field is overwritten.
        ClassDef& def = copy.class_def;
        List<Property> properties;
        if (def.properties.len != 0) {
            properties.ptr = heap_array<Property>(heap, def.properties.len);
            properties.len = properties.cap = def.properties.len;
            for (uint32_t i = 0; i < def.properties.len; ++i)
                properties.ptr[i] = def.properties[i].deep_clone(heap);
        }
        def.properties = properties;
        def.ts_decorators = clone_exprs(def.ts_decorators, heap);
        if (def.extends.is_present())
            def.extends = def.extends.deep_clone(heap);
        return with_payload(*this, copy_in(heap, copy));
    }
    case ExprTag::e_new: {
        ENew copy = *as<ENew>();
        copy.target = copy.target.deep_clone(heap);
        copy.args = clone_exprs(copy.args, heap);
        return with_payload(*this, copy_in(heap, copy));
    }
    case ExprTag::e_call: {
        ECall copy = *as<ECall>();
        copy.target = copy.target.deep_clone(heap);
        copy.args = clone_exprs(copy.args, heap);
        return with_payload(*this, copy_in(heap, copy));
    }
    case ExprTag::e_function: {
        EFunction copy = *as<EFunction>();
        // Cloning covers the arguments and the return metadata; the other fields of the function
        // record are copied bit for bit and still point to what the original points to. Arrows
        // below work the same way with their arguments.
        copy.func.args = clone_args(copy.func.args, heap);
        copy.func.return_ts_metadata = copy_metadata(copy.func.return_ts_metadata);
        return with_payload(*this, copy_in(heap, copy));
    }
    case ExprTag::e_dot: {
        EDot copy = *as<EDot>();
        copy.target = copy.target.deep_clone(heap);
        return with_payload(*this, copy_in(heap, copy));
    }
    case ExprTag::e_index: {
        EIndex copy = *as<EIndex>();
        copy.target = copy.target.deep_clone(heap);
        copy.index = copy.index.deep_clone(heap);
        return with_payload(*this, copy_in(heap, copy));
    }
    case ExprTag::e_arrow: {
        EArrow copy = *as<EArrow>();
        copy.args = clone_args(copy.args, heap);
        return with_payload(*this, copy_in(heap, copy));
    }
    case ExprTag::e_jsx_element: {
        EJSXElement copy = *as<EJSXElement>();
        // An absent tag is left as it is, here and in templates; yield values and class `extends`
        // get the same presence test.
        if (copy.tag.is_present())
            copy.tag = copy.tag.deep_clone(heap);
        copy.properties = clone_properties(copy.properties, heap);
        copy.children = clone_exprs(copy.children, heap);
        return with_payload(*this, copy_in(heap, copy));
    }
    case ExprTag::e_object: {
        EObject copy = *as<EObject>();
        copy.properties = clone_properties(copy.properties, heap);
        return with_payload(*this, copy_in(heap, copy));
    }
    case ExprTag::e_spread: {
        ESpread copy { as<ESpread>()->value.deep_clone(heap) };
        return with_payload(*this, copy_in(heap, copy));
    }
    case ExprTag::e_await: {
        EAwait copy { as<EAwait>()->value.deep_clone(heap) };
        return with_payload(*this, copy_in(heap, copy));
    }
    case ExprTag::e_template: {
        ETemplate copy = *as<ETemplate>();
        if (copy.tag.is_present())
            copy.tag = copy.tag.deep_clone(heap);
        return with_payload(*this, copy_in(heap, copy));
    }
    case ExprTag::e_yield: {
        EYield copy = *as<EYield>();
        if (copy.value.is_present())
            copy.value = copy.value.deep_clone(heap);
        return with_payload(*this, copy_in(heap, copy));
    }
    case ExprTag::e_if: {
        EIf copy = *as<EIf>();
        copy.test = copy.test.deep_clone(heap);
        copy.yes = copy.yes.deep_clone(heap);
        copy.no = copy.no.deep_clone(heap);
        return with_payload(*this, copy_in(heap, copy));
    }
    case ExprTag::e_import: {
        EImport copy = *as<EImport>();
        copy.expr = copy.expr.deep_clone(heap);
        copy.options = copy.options.deep_clone(heap);
        return with_payload(*this, copy_in(heap, copy));
    }
    // These leaf nodes get their own record, while the text it refers to stays shared. A separate
    // record matters for strings because folding can flatten a rope in place.
    case ExprTag::e_reg_exp: return with_payload(*this, copy_in(heap, *as<ERegExp>()));
    case ExprTag::e_big_int: return with_payload(*this, copy_in(heap, *as<EBigInt>()));
    case ExprTag::e_string: return with_payload(*this, copy_in(heap, *as<EString>()));
    case ExprTag::e_inlined_enum: return with_payload(*this, copy_in(heap, *as<EInlinedEnum>()));
    // Tags without a case above keep the same payload, so a change made through one tree would
    // show in the other.
    default: return *this;
    }
}

Property Property::deep_clone(mi_heap_t* heap) const
{
    // Starts as an alias of the original in its lists and pointers; each of them that must be
    // separate is replaced below.
    Property copy = *this;
    if (class_static_block) {
        ClassStaticBlock block = *class_static_block;
        if (block.stmts.len != 0) {
            Stmt* stmts = heap_array<Stmt>(heap, block.stmts.len);
            // The statement records are copied bit for bit, not cloned, so the new block can
            // change its list while the statements' own payloads stay shared.
            std::memcpy(static_cast<void*>(stmts), block.stmts.ptr, sizeof(Stmt) * block.stmts.len);
            block.stmts.ptr = stmts;
            block.stmts.cap = block.stmts.len;
        }
        copy.class_static_block = copy_in(heap, block);
    }
    if (initializer.is_present())
        copy.initializer = clone_aside(initializer, heap);
    {
        // The braces end this scope right after the decorators, restoring the thread's block
        // before the key and value open scopes of their own.
        BlockAside aside;
        copy.ts_decorators = clone_exprs(ts_decorators, heap);
    }
    if (key.is_present())
        copy.key = clone_aside(key, heap);
    if (value.is_present())
        copy.value = clone_aside(value, heap);
    copy.ts_metadata = copy_metadata(ts_metadata);
    return copy;
}

Arg Arg::deep_clone(mi_heap_t* heap) const
{
    Arg copy = *this;
    if (typescript) {
        // The record is copy-constructed in heap memory, and its decorators and metadata are then
        // replaced, so the copied argument no longer shares either with the original.
        ArgTypeScript* parts = new (heap_array<ArgTypeScript>(heap, 1)) ArgTypeScript(*typescript);
        {
            BlockAside aside;
            parts->decorators = clone_exprs(typescript->decorators, heap);
        }
        parts->metadata = copy_metadata(typescript->metadata);
        copy.typescript = parts;
    }
    if (default_value.is_present())
        copy.default_value = clone_aside(default_value, heap);
    return copy;
}

// ---- primitive types ----

PrimitiveType merge_primitive_types(Expr a, Expr b)
{
    // Gives the type of a value that may be either operand. Number with number is number, number
    // with string is mixed, and unknown on either side makes the result unknown.
    PrimitiveType left = a.known_primitive_type();
    if (left == PrimitiveType::unknown)
        return PrimitiveType::unknown;
    PrimitiveType right = b.known_primitive_type();
    if (right == PrimitiveType::unknown)
        return PrimitiveType::unknown;
    return left == right ? left : PrimitiveType::mixed;
}

PrimitiveType Expr::known_primitive_type() const
{
    using P = PrimitiveType;
    // Deeply nested expressions could exhaust the native stack. Stopping with unknown claims
    // nothing about the operand, so running short only costs precision.
    if (!stack_allows())
        return P::unknown;
    switch (tag) {
    case ExprTag::e_null: return P::null;
    case ExprTag::e_undefined: return P::undefined;
    case ExprTag::e_boolean:
    case ExprTag::e_branch_boolean: return P::boolean;
    case ExprTag::e_number: return P::number;
    case ExprTag::e_string: return P::string;
    case ExprTag::e_big_int: return P::bigint;
    // A tagged template returns whatever its tag function returns, so only an untagged one is sure
    // to be a string.
    case ExprTag::e_template: return as<ETemplate>()->tag.is_absent() ? P::string : P::unknown;
    case ExprTag::e_if: return merge_primitive_types(as<EIf>()->yes, as<EIf>()->no);
    case ExprTag::e_inlined_enum: return as<EInlinedEnum>()->value.known_primitive_type();
    case ExprTag::e_unary: {
        const EUnary* unary = as<EUnary>();
        switch (unary->op) {
        case OpCode::un_not:
        case OpCode::un_delete: return P::boolean;
        case OpCode::un_void: return P::undefined;
        case OpCode::un_typeof: return P::string;
        // Unary plus throws on a bigint, so when it does give a value, that value is a number.
        case OpCode::un_pos: return P::number;
        // Increment and decrement give a number or a bigint depending on the operand, which mixed
        // expresses; unary minus and ~ can be more exact when the operand type is known.
        case OpCode::un_pre_dec:
        case OpCode::un_pre_inc:
        case OpCode::un_post_dec:
        case OpCode::un_post_inc: return P::mixed;
        case OpCode::un_neg:
        case OpCode::un_cpl: {
            P operand = unary->value.known_primitive_type();
            if (operand == P::unknown || operand == P::mixed)
                return P::mixed;
            return operand == P::bigint ? P::bigint : P::number;
        }
        default: return P::unknown;
        }
    }
    case ExprTag::e_binary: {
        const EBinary* binary = as<EBinary>();
        // The numeric value serves the range test in the default branch, so inserting or
        // reordering OpCode members means adjusting that range.
        uint8_t op = static_cast<uint8_t>(binary->op);
        switch (binary->op) {
        case OpCode::bin_add: {
            P left = binary->left.known_primitive_type();
            P right = binary->right.known_primitive_type();
            // One string operand settles the result whatever the other one is, so this test comes
            // before the tests for unknown operands.
            if (left == P::string || right == P::string)
                return P::string;
            if (left == P::bigint || right == P::bigint)
                return P::bigint;
            if (left == P::unknown || left == P::mixed || right == P::unknown || right == P::mixed)
                return P::mixed;
            return P::number;
        }
        case OpCode::bin_sub:
        case OpCode::bin_mul:
        case OpCode::bin_div:
        case OpCode::bin_rem:
        case OpCode::bin_pow:
        case OpCode::bin_shl:
        case OpCode::bin_shr:
        case OpCode::bin_u_shr:
        case OpCode::bin_bitwise_or:
        case OpCode::bin_bitwise_and:
        case OpCode::bin_bitwise_xor: return P::mixed;
        case OpCode::bin_lt:
        case OpCode::bin_le:
        case OpCode::bin_gt:
        case OpCode::bin_ge:
        case OpCode::bin_in:
        case OpCode::bin_instanceof:
        case OpCode::bin_loose_eq:
        case OpCode::bin_loose_ne:
        case OpCode::bin_strict_eq:
        case OpCode::bin_strict_ne: return P::boolean;
        case OpCode::bin_nullish_coalescing: {
            // The right side matters only if the left may be null or undefined. A left of known
            // nullish type gives the right type, a mixed left might be nullish, and any other
            // known type is the result itself.
            P left = binary->left.known_primitive_type();
            P right = binary->right.known_primitive_type();
            if (left == P::null || left == P::undefined)
                return right;
            if (left == P::mixed)
                return right == P::unknown ? P::unknown : P::mixed;
            return left;
        }
        case OpCode::bin_logical_or:
        case OpCode::bin_logical_and: return merge_primitive_types(binary->left, binary->right);
        // Both operators evaluate to their right operand, so the left one has no effect on the
        // type.
        case OpCode::bin_comma:
        case OpCode::bin_assign: return binary->right.known_primitive_type();
        default:
            // The compound assignments from -= to ^= give a number or a bigint.
            if (op >= 39 && op <= 49)
                return P::mixed;
            return P::unknown;
        }
    }
    default: return P::unknown;
    }
}

bool Expr::has_number_value() const
{
    Expr value = unwrap_enum(*this);
    switch (value.tag) {
    case ExprTag::e_boolean:
    case ExprTag::e_branch_boolean:
    case ExprTag::e_null:
    case ExprTag::e_undefined:
    // `tag` belongs to the outer expression and `value.tag` to the unwrapped one. Inside an
    // inlined enum only a number is accepted from this group, so a wrapped boolean or null is
    // refused.
    case ExprTag::e_number: return tag != ExprTag::e_inlined_enum || value.tag == ExprTag::e_number;
    // Numeric conversion needs one flat run of non-UTF-16 text, which rules out a rope with
    // further parts.
    case ExprTag::e_string: return !value.as<EString>()->next && !value.as<EString>()->utf16();
    default: return false;
    }
}

// ---- strings and templates ----

std::optional<Expr> Expr::to_string_literal(mi_heap_t* heap) const
{
    Expr value = unwrap_enum(*this);
    switch (value.tag) {
    // Returns the existing node, not a copy, so it keeps its own location and shares its payload
    // with the tree. The other cases create a new string at the location of this expression.
    case ExprTag::e_string: return value;
    case ExprTag::e_boolean:
    case ExprTag::e_branch_boolean: return string_expr(value.boolean_value() ? "true" : "false", loc);
    case ExprTag::e_number: return string_expr(numbers::to_js_string(heap, value.number_value()), loc);
    case ExprTag::e_big_int: return string_expr(value.as<EBigInt>()->value.view(), loc);
    case ExprTag::e_null: return string_expr("null", loc);
    case ExprTag::e_undefined: return string_expr("undefined", loc);
    case ExprTag::e_reg_exp: return string_expr(value.as<ERegExp>()->value.view(), loc);
    case ExprTag::e_dot: {
        const EDot* dot = value.as<EDot>();
        // Matches `.constructor` on a regular expression or string literal, where the function is
        // known and its source text is fixed.
        if (dot->name.view() != "constructor")
            return std::nullopt;
        if (dot->target.is(ExprTag::e_reg_exp))
            return string_expr("function RegExp() { [native code] }", loc);
        if (dot->target.is(ExprTag::e_string))
            return string_expr("function String() { [native code] }", loc);
        return std::nullopt;
    }
    default: return std::nullopt;
    }
}

List<TemplatePart> TemplatePart::concat_lists(mi_heap_t* heap, List<TemplatePart> first, List<TemplatePart> second)
{
    // A shallow join in order, `first` before `second`; neither input is changed or freed. The
    // length tests keep a null pointer of an empty list away from memcpy.
    List<TemplatePart> out;
    uint32_t count = first.len + second.len;
    if (count == 0)
        return out;
    out.ptr = heap_array<TemplatePart>(heap, count);
    out.len = out.cap = count;
    if (first.len)
        std::memcpy(static_cast<void*>(out.ptr), first.ptr, sizeof(TemplatePart) * first.len);
    if (second.len)
        std::memcpy(static_cast<void*>(out.ptr + first.len), second.ptr, sizeof(TemplatePart) * second.len);
    return out;
}

// Moves constant parts into the surrounding text. `a${1}b${x}c${2}d` becomes `a1b${x}c2d`, and
// with no variable part left the result is a plain string. Folding empties `head`, so afterwards
// the caller must use the returned expression and not this template.
Expr ETemplate::fold(mi_heap_t* heap, int32_t loc)
{
    // A tag function sees the parts separately, so folding would change what it receives. A UTF-16
    // head is also left alone; the returned node then points to this very object.
    if (tag.is_present() || head.cooked_or_raw.is_utf16 == 1) {
        Expr unchanged = Expr::init_tag(ExprTag::e_template, loc);
        unchanged.data.payload = this;
        return unchanged;
    }
    if (head.is_raw())
        panic_with_message("internal error: entered unreachable code: TemplateContents::cooked_mut on non-Cooked variant");
    if (parts.len == 0) {
        Expr result = append_string(head.cooked_or_raw, loc);
        head = TemplateContents {};
        return result;
    }
    EString* joined = ExprStore::append(head.cooked_or_raw);
    head = TemplateContents {};
    List<TemplatePart> kept;
    // Each part adds at most one entry, so a capacity of parts.len is enough and `kept.len` needs
    // no bounds check.
    kept.ptr = heap_array<TemplatePart>(heap, parts.len);
    kept.cap = parts.len;
    for (const TemplatePart& part : parts) {
        std::optional<EString> text = constant_text(part.value, heap);
        if (!text) {
            kept.ptr[kept.len++] = part;
            continue;
        }
        // UTF-16 text is not joined into the rope. The part stays, but its value becomes the
        // string form of the constant, so later code sees a string there.
        if (text->utf16() || part.tail.cooked_or_raw.is_utf16 == 1) {
            TemplatePart copy = part;
            copy.value = append_string(*text, part.value.loc);
            kept.ptr[kept.len++] = copy;
            continue;
        }
        if (part.tail.is_raw())
            panic_with_message("internal error: entered unreachable code: TemplateContents::cooked on non-Cooked variant");
        // Text goes to the end of what has been kept so far: the tail of the last kept part, or
        // the head if none is kept. Kept parts are copies, so this does not alter the original
        // list.
        EString* target = kept.len ? &kept.ptr[kept.len - 1].tail.cooked_or_raw : joined;
        // Only a kept tail can be UTF-16 here. `joined` begins without it, and the test above
        // stops such text from being appended.
        if (kept.len && target->utf16()) {
            TemplatePart copy = part;
            copy.value = append_string(*text, part.value.loc);
            kept.ptr[kept.len++] = copy;
            continue;
        }
        // The value comes before the tail that followed it in the source; swapping these two lines
        // would reorder the output.
        append_text(*target, *text);
        append_text(*target, part.tail.cooked_or_raw);
    }
    if (kept.len != 0) {
        ETemplate result;
        result.head.cooked_or_raw = *joined;
        result.parts = kept;
        return append_template(result, loc);
    }
    // Flattens the pieces gathered by append_text into one run. `joined` was allocated through
    // ExprStore, so it can serve directly as the payload.
    joined->resolve_rope(heap);
    Expr result = Expr::init_tag(ExprTag::e_string, loc);
    result.data.payload = joined;
    return result;
}

// An empty result means the addition stays, and it is returned before either operand is modified.
// On success the left template may have been changed in place, so the caller must drop the old
// operands and use the result.
std::optional<Expr> Expr::fold_string_addition(Expr left, Expr right, mi_heap_t* heap, bool keep_left)
{
    // Recorded before unwrapping, since the wrapper is the only sign that a text came from an
    // enum; the flags are passed on to EString::push.
    bool left_from_enum = left.is(ExprTag::e_inlined_enum);
    bool right_from_enum = right.is(ExprTag::e_inlined_enum);
    left = unwrap_enum(left);
    right = unwrap_enum(right);
    // The left side is turned into text only when the right side is already a string or template.
    // Without that condition 1 + 2 would fold to "12".
    if (!keep_left && (right.is(ExprTag::e_string) || right.is(ExprTag::e_template))) {
        if (auto literal = left.to_string_literal(heap))
            left = *literal;
    }
    // Called only once the left side is known to be a string or template, when + must mean
    // concatenation. A right side that is not constant comes back unchanged.
    auto right_as_string = [&]() -> Expr {
        if (auto literal = right.to_string_literal(heap))
            return *literal;
        return right;
    };
    if (left.is(ExprTag::e_template)) {
        ETemplate* tmpl = left.as<ETemplate>();
        if (tmpl->tag.is_present())
            return std::nullopt;
        Expr r = right_as_string();
        // Points at the last literal text of the template: `a${x}b` + "c" has to extend "b", while
        // a template without parts has only its head.
        EString* tail = tmpl->parts.len ? &tmpl->parts.last().tail.cooked_or_raw : &tmpl->head.cooked_or_raw;
        if (tail->is_utf16 != 0)
            return std::nullopt;
        if (r.is(ExprTag::e_string) && !r.as<EString>()->utf16()) {
            EString joined;
            EString::push(joined, *tail, *r.as<EString>(), right_from_enum);
            *tail = joined;
            return left;
        }
        if (r.is(ExprTag::e_template)) {
            ETemplate* other = r.as<ETemplate>();
            if (other->tag.is_present() || other->head.cooked_or_raw.is_utf16 != 0)
                return std::nullopt;
            EString joined;
            EString::push(joined, *tail, other->head.cooked_or_raw, right_from_enum);
            *tail = joined;
            // For `a${x}b` + `c${y}d` the result is `a${x}bc${y}d`. `tail` may point into the old
            // part array, so the joined text must be stored before this call copies that array.
            tmpl->parts = TemplatePart::concat_lists(heap, tmpl->parts, other->parts);
            return left;
        }
        return std::nullopt;
    }
    if (left.is(ExprTag::e_string) && !left.as<EString>()->utf16()) {
        Expr r = right_as_string();
        if (r.is(ExprTag::e_string) && !r.as<EString>()->utf16()) {
            EString* joined = ExprStore::append(EString {});
            EString::push(*joined, *left.as<EString>(), *r.as<EString>(), left_from_enum || right_from_enum);
            Expr result = Expr::init_tag(ExprTag::e_string, left.loc);
            result.data.payload = joined;
            return result;
        }
        if (r.is(ExprTag::e_template)) {
            ETemplate* other = r.as<ETemplate>();
            if (other->tag.is_present() || other->head.cooked_or_raw.is_utf16 != 0)
                return std::nullopt;
            // Puts the string in front of the template's head: "a" + `b${x}c` becomes `ab${x}c`. A
            // new template is built, and its part list is the one from the right operand.
            ETemplate result;
            EString::push(result.head.cooked_or_raw, *left.as<EString>(), other->head.cooked_or_raw,
                          left_from_enum || right_from_enum);
            result.parts = other->parts;
            return append_template(result, left.loc);
        }
    }
    return std::nullopt;
}

std::optional<std::pair<EString*, EString*>> Expr::string_literal_pair(Expr a, Expr b, mi_heap_t* heap)
{
    a = unwrap_enum(a);
    b = unwrap_enum(b);
    if (!a.is(ExprTag::e_string) || !b.is(ExprTag::e_string))
        return std::nullopt;
    EString* left = a.as<EString>();
    EString* right = b.as<EString>();
    // Flattens both operands in place so that callers can compare them as single runs. This
    // happens before the encoding test, so the nodes are flattened even when no pair is returned.
    left->resolve_rope(heap);
    right->resolve_rope(heap);
    if (left->utf16() != right->utf16())
        return std::nullopt;
    return std::pair { left, right };
}

// ---- negation ----

std::optional<Expr> Expr::maybe_simplify_not() const
{
    // An empty result means that no simpler form was found. Comparisons and comma expressions are
    // rewritten in place, so after a success the original expression already means the opposite
    // and must not be used again.
    Expr value = unwrap_enum(*this);
    switch (value.tag) {
    case ExprTag::e_unary: {
        const EUnary* unary = value.as<EUnary>();
        // Negating !x gives x itself only if x is a boolean; for x = 5 the double negation is
        // true, not 5.
        if (unary->op == OpCode::un_not && unary->value.known_primitive_type() == PrimitiveType::boolean)
            return unary->value;
        return std::nullopt;
    }
    case ExprTag::e_binary: {
        EBinary* binary = value.as<EBinary>();
        switch (binary->op) {
        case OpCode::bin_loose_eq: binary->op = OpCode::bin_loose_ne; return value;
        case OpCode::bin_loose_ne: binary->op = OpCode::bin_loose_eq; return value;
        case OpCode::bin_strict_eq: binary->op = OpCode::bin_strict_ne; return value;
        case OpCode::bin_strict_ne: binary->op = OpCode::bin_strict_eq; return value;
        // The left side still runs for its effects, and the value comes from the right: !(a, b)
        // becomes (a, !b).
        case OpCode::bin_comma: binary->right = binary->right.not_(); return value;
        // Relational operators cannot be flipped. With NaN, both a < b and a >= b are false, so
        // !(a < b) is not a >= b.
        default: return std::nullopt;
        }
    }
    // Functions and regular expressions are objects and always truthy, so their negation is false
    // whatever they contain.
    case ExprTag::e_function:
    case ExprTag::e_arrow:
    case ExprTag::e_reg_exp: return Expr::boolean(false, loc);
    case ExprTag::e_boolean:
    case ExprTag::e_branch_boolean: return Expr::boolean(!value.boolean_value(), loc);
    case ExprTag::e_number: {
        double number = value.number_value();
        // Zero and NaN are the falsy numbers; negative zero compares equal to 0 and is covered as
        // well.
        return Expr::boolean(number == 0 || std::isnan(number), loc);
    }
    case ExprTag::e_big_int: return Expr::boolean(value.as<EBigInt>()->value.view() == "0", loc);
    case ExprTag::e_null:
    case ExprTag::e_undefined: return Expr::boolean(true, loc);
    default: return std::nullopt;
    }
}

Expr Expr::not_() const
{
    if (auto simplified = maybe_simplify_not())
        return *simplified;
    return append_unary(EUnary { *this, OpCode::un_not, 0 }, loc);
}

// ---- purity ----

bool Expr::is_pure_value() const
{
    // Tells whether an expression can be dropped without losing an effect. Unlisted tags count as
    // impure, so a new node type is kept until someone adds it here.
    switch (tag) {
    case ExprTag::e_function:
    case ExprTag::e_arrow:
    case ExprTag::e_boolean:
    case ExprTag::e_branch_boolean:
    case ExprTag::e_number:
    case ExprTag::e_big_int:
    case ExprTag::e_string:
    case ExprTag::e_null:
    case ExprTag::e_undefined:
    case ExprTag::e_import_meta:
    case ExprTag::e_inlined_enum: return true;
    // A tagged template calls a function, and converting a substituted value to a string can run
    // user code, so only plain text without parts qualifies.
    case ExprTag::e_template: return as<ETemplate>()->tag.is_absent() && as<ETemplate>()->parts.len == 0;
    // Elements are not inspected. An array or object literal without the macro flag is impure even
    // when it holds only constants.
    case ExprTag::e_array: return as<EArray>()->was_originally_macro;
    case ExprTag::e_object: return as<EObject>()->was_originally_macro;
    case ExprTag::e_class: return as<EClass>()->is_pure();
    default: return false;
    }
}

bool EClass::is_pure() const
{
    // Evaluating `extends` can run code or throw, and decorators are function calls, so either
    // makes the class definition itself observable.
    if (class_def.extends.is_present() || class_def.has_decorators)
        return false;
    for (const Property& property : class_def.properties) {
        if (property.kind == Property::class_static_block_ || (property.flags & 0x01) || (property.flags & 0x10))
            return false;
        if (property.kind == Property::normal && (property.flags & 0x04)) {
            // Both halves are checked because either can hold an expression; absent ones are
            // skipped, and a single impure one settles the answer for the class.
            for (const Expr* part : {&property.value, &property.initializer}) {
                if (part->is_absent())
                    continue;
                if (!part->is(ExprTag::e_function) && !part->is(ExprTag::e_arrow) && !part->is_pure_value())
                    return false;
            }
        }
    }
    return true;
}

bool SExportDefault::is_pure() const
{
    // The expression takes priority, and the statement is looked at only without one. A function
    // declaration merely creates a function, while a class needs the full check of its members.
    if (expr.is_present())
        return expr.is_pure_value();
    if (stmt.is(StmtTag::s_function))
        return true;
    if (stmt.is(StmtTag::s_class))
        return EClass { stmt.as<SClass>()->class_def }.is_pure();
    return false;
}

// ---- well-known constructors ----

std::optional<Expr> ENew::simplify_known_global(const Symbol* symbols, size_t symbol_count, int32_t loc,
                                                bool allow_holes, bool replace)
{
    // Either returns a replacement for the `new` expression or sets is_pure on this node and
    // returns nothing. Callers must therefore not read an empty result as "unchanged".
    if (!target.is(ExprTag::e_identifier))
        return std::nullopt;
    Ref ref = target.ref();
    // The bounds check must precede the table access, since the reference may carry an index
    // outside this symbol table.
    if (ref.inner_index() >= symbol_count)
        return std::nullopt;
    const Symbol& symbol = symbols[ref.inner_index()];
    // Only an unbound name can mean the built-in; a local `class Map {}` or an import gives a
    // bound symbol and stops here.
    if (symbol.kind != Symbol::unbound)
        return std::nullopt;
    std::string_view name = symbol.declared_name;
    uint32_t n = args.len;
    // Absent without arguments, so each use below tests `n` first.
    Expr a = n ? args[0] : Expr::absent();
    auto type_of_a = [&] { return a.known_primitive_type(); };
    auto is_nullish = [&] { return a.is(ExprTag::e_null) || a.is(ExprTag::e_undefined); };
    // Drops `new` for constructors that behave the same when called plainly, carrying over the
    // arguments and the purity flag.
    auto as_call = [&] {
        ECall call;
        call.target = target;
        call.args = args;
        call.close_paren_loc = close_parens_loc;
        call.is_pure = is_pure;
        return append_call(call, loc);
    };
    auto mark = [&](bool removable) -> std::optional<Expr> {
        if (removable)
            is_pure = true;
        return std::nullopt;
    };
    using P = PrimitiveType;
    // The weak collections accept only certain members and throw on others, so nothing but an
    // empty array or a nullish value is known to construct quietly.
    if (name == "WeakSet" || name == "WeakMap")
        return mark(n == 0 || (n == 1 && (is_nullish() || (a.is(ExprTag::e_array) && a.as<EArray>()->items.len == 0))));
    if (name == "Date" || name == "Response") {
        P t = n == 1 ? type_of_a() : P::unknown;
        // Converting an object could run its own conversion code, and new Date(1n) throws, so only
        // these primitive types pass. Mixed is left out because it may hide a bigint.
        return mark(n == 0 || (n == 1 && (t == P::null || t == P::undefined || t == P::boolean || t == P::number || t == P::string)));
    }
    // Any array literal will do because a Set takes members of every type, unlike the weak
    // collections above.
    if (name == "Set")
        return mark(n == 0 || (n == 1 && (a.is(ExprTag::e_array) || is_nullish())));
    if (name == "Map") {
        if (n == 0 || (n == 1 && is_nullish()))
            return mark(true);
        if (n == 1 && a.is(ExprTag::e_array)) {
            for (const Expr& item : a.as<EArray>()->items) {
                // Map expects each entry to be an object and throws otherwise, as in new Map([1]).
                // One item that is not an array literal therefore leaves the node unmarked.
                if (!item.is(ExprTag::e_array))
                    return std::nullopt;
            }
            return mark(true);
        }
        return std::nullopt;
    }
    // Arguments could be invalid and throw, for example an unknown encoding label for TextDecoder,
    // so only the empty form is marked.
    if (name == "Headers" || name == "TextEncoder" || name == "TextDecoder")
        return mark(n == 0);
    // The names above only mark the node and work in either mode; the ones below replace it, so
    // they need the caller's permission.
    if (!replace)
        return std::nullopt;
    if (name == "Array") {
        if (n == 0)
            return append_array(EArray {}, loc);
        if (n == 1) {
            // A single number is a length, but any other single value is the only element. An
            // operand of unknown or mixed type might turn out to be a number, so it stays a call.
            P t = type_of_a();
            if (a.is(ExprTag::e_array) || a.is(ExprTag::e_object) || t == P::null || t == P::undefined ||
                t == P::boolean || t == P::string || t == P::bigint) {
                EArray array;
                array.items = args;
                return append_array(array, loc);
            }
            if (a.is(ExprTag::e_number) && allow_holes) {
                double count = a.number_value();
                // Only whole counts from 0 to 10 are spelled out as holes: new Array(3) becomes
                // [,,,]. Larger, negative or fractional lengths remain a call, which keeps the
                // runtime error for invalid ones.
                if (count == std::trunc(count) && count >= 0 && count <= 10) {
                    EArray array;
                    auto holes = static_cast<uint32_t>(count);
                    for (uint32_t i = 0; i < holes; ++i)
                        array.items.append(Expr::init_tag(ExprTag::e_missing, loc));
                    return append_array(array, loc);
                }
            }
            return as_call();
        }
        EArray array;
        array.items = args;
        return append_array(array, loc);
    }
    if (name == "Object") {
        if (n == 0 || (n == 1 && is_nullish()))
            return append_object(EObject {}, loc);
        // Object(x) returns x itself when x is already an object, so the literal can take the
        // place of the whole expression.
        if (n == 1 && (a.is(ExprTag::e_array) || a.is(ExprTag::e_object)))
            return a;
        return as_call();
    }
    static constexpr std::string_view callable[] = {"Error", "TypeError", "SyntaxError", "RangeError",
                                                    "ReferenceError", "EvalError", "URIError", "AggregateError",
                                                    "Function"};
    // These constructors give the same result with or without `new`, so only the keyword is
    // dropped.
    for (std::string_view candidate : callable) {
        if (name == candidate)
            return as_call();
    }
    return std::nullopt;
}

// Flattens one level: [1, ...[2, 3]] becomes [1, 2, 3]. Spreads of anything but an array literal
// stay, as do spreads inside the inlined array.
List<Expr> Expr::inline_spread_arrays(List<Expr> items, uint32_t extra_capacity)
{
    List<Expr> out;
    // Each spread already counts as one slot in items.len, so `extra_capacity` has to cover what
    // inlining adds. [1, ...[2, 3]] has 2 items and writes 3, which needs 1 extra.
    uint32_t capacity = items.len + extra_capacity;
    if (capacity == 0)
        return out;
    out.ptr = AstAllocator::alloc<Expr>(capacity);
    out.cap = capacity;
    for (const Expr& item : items) {
        if (item.is(ExprTag::e_spread) && item.as<ESpread>()->value.is(ExprTag::e_array)) {
            for (const Expr& inner : item.as<ESpread>()->value.as<EArray>()->items) {
                // Spreading reads a hole as undefined, so [...[,]] holds undefined. Copying the
                // hole itself would leave the outer array with a missing element.
                Expr value = inner.is(ExprTag::e_missing) ? Expr::init_tag(ExprTag::e_undefined, inner.loc) : inner;
                out.append(value);
            }
            continue;
        }
        out.append(item);
    }
    return out;
}

// ---- decorator metadata ----

namespace {

// Meaningful only for two identifier records, since `first` is read as a reference; both callers
// test the kind beforehand.
bool same_reference(const TsMetadata& a, const TsMetadata& b) { return Ref { a.first } == Ref { b.first }; }

// Only the dot kind owns an allocation. The list is cleared afterwards, so calling this twice on
// one record does not free it twice.
void free_dots(TsMetadata& metadata)
{
    if (metadata.kind == TsMetadata::dot && metadata.dots.ptr)
        mi_free(metadata.dots.ptr);
    metadata.dots = {};
}

void become(TsMetadata& accumulated, TsMetadata next)
{
    // The old list must go before the assignment overwrites its pointer. The assignment then takes
    // over the list of `next`, which the caller must not free.
    free_dots(accumulated);
    accumulated = next;
}

void become_object(TsMetadata& accumulated, TsMetadata& next)
{
    // The object kind carries no dot list, so those of both inputs are released before the record
    // is reset.
    free_dots(accumulated);
    free_dots(next);
    accumulated = TsMetadata {};
    accumulated.kind = TsMetadata::object;
}

} // namespace

// Folds the members of a union one at a time into this record, falling back to the object kind
// when they disagree. `next` is used up: its dot list is either taken over or freed.
void TsMetadata::merge_union(TsMetadata next)
{
    if (next.kind == none)
        return;
    if (kind != next.kind) {
        // For these kinds the accumulated value gives way to `next` instead of clashing with it.
        // The set differs from the one in merge_intersection, so the two must be edited
        // separately.
        if (kind == 1 || kind == 5 || kind == 6)
            become(*this, next);
        else
            become_object(*this, next);
        return;
    }
    // Equal kinds agree unless both are identifiers naming different symbols. When they agree, the
    // accumulated record stays and only the list of `next` has to be released.
    if (kind == identifier && !same_reference(*this, next))
        become_object(*this, next);
    else
        free_dots(next);
}

void TsMetadata::merge_intersection(TsMetadata next)
{
    if (next.kind == none) {
        // An empty member still leaves a trace: kind 2 becomes 6, which a later merge_union lets
        // `next` replace, whereas 2 would turn into object there.
        if (kind == 2)
            kind = 6;
        return;
    }
    if (kind != next.kind) {
        if (kind == 5 || kind == 6 || kind == 2)
            become(*this, next);
        else if (kind == 1)
            free_dots(next);
        else
            become_object(*this, next);
        return;
    }
    if (kind == identifier && !same_reference(*this, next))
        become_object(*this, next);
    else
        free_dots(next);
}

} // namespace ast
} // namespace kiv
