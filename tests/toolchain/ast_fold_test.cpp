/*
 * Checks constant folding and simplification on expression nodes built by hand, without a parser,
 * along with number conversion, purity, cloning, spread inlining and metadata merging. The Fold
 * fixture prepares the node stores before each test, and the small helpers build operands for the
 * cases. An Expr is a light handle to a payload that copies of it share, so some operations change
 * a node the test already holds while others hand back a new one; the checks tell the two apart.
 */
#include "toolchain/ast.h"
#include "toolchain/symbol.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kiv::ast {
namespace {

class Fold : public ::testing::Test {
protected:
    // Has to come before the first node of a test is appended. Handles must not be kept from one
    // test to the next, because the stores are reset here.
    void SetUp() override
    {
        ExprStore::create_or_reset();
        StmtStore::create_or_reset();
    }
};

Expr str(std::string_view text, int32_t loc = 0) { return append_string(EString::from_utf8(text), loc); }
Expr num(double value) { return Expr::number(value, 0); }
// For kinds that need no payload. The tests use e_this as the operand whose value cannot be known
// ahead of time.
Expr tag_only(ExprTag tag) { return Expr::init_tag(tag, 0); }
Expr big(std::string_view digits) { return append_big_int(digits, 0); }

std::string text_of(Expr e)
{
    EXPECT_EQ(e.tag, ExprTag::e_string);
    // Resolves a copy, so that reading the text leaves the node itself as it was.
    EString copy = *e.as<EString>();
    return std::string(copy.resolve_and_slice(nullptr));
}

TEST(Numbers, ToJsStringTable)
{
    // A separate heap lets the test ask below whether a returned text was allocated from it.
    mi_heap_t* heap = mi_heap_new();
    // Some values sit on either side of the points where JavaScript changes notation: 1e20 is
    // written out in digits and 1e21 gets an exponent; 0.000001 stays decimal and 1.5e-7 does not.
    // Negative zero loses its sign.
    struct Case {
        double value;
        std::string_view text;
    } cases[] = {
        {0, "0"}, {-0.0, "0"}, {100, "100"}, {-100, "-100"}, {101, "101"}, {-2147483647, "-2147483647"},
        {0.5, "0.5"}, {-1.25, "-1.25"}, {1e21, "1e+21"}, {1e20, "100000000000000000000"}, {1.5e-7, "1.5e-7"},
        {0.000001, "0.000001"}, {123456789012.5, "123456789012.5"}, {3e300, "3e+300"},
        {NAN, "NaN"}, {INFINITY, "Infinity"}, {-INFINITY, "-Infinity"}, {0.1 + 0.2, "0.30000000000000004"},
        {4294967296, "4294967296"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(numbers::to_js_string(heap, c.value), c.text) << c.value;
    // The result does not always belong to the heap: the text for zero comes from elsewhere, the
    // one for 101 is allocated. A caller therefore can't free the returned text without knowing
    // which it got.
    EXPECT_FALSE(mi_heap_check_owned(heap, numbers::to_js_string(heap, -0.0).data()));
    EXPECT_TRUE(mi_heap_check_owned(heap, numbers::to_js_string(heap, 101).data()));
    mi_heap_destroy(heap);
}

TEST(Numbers, FromJsStringTable)
{
    // Blank text converts to 0, not NaN. A sign is accepted before a decimal number but not before
    // 0x. The last text is split into two literals because a 1 directly after \xA0 would be read
    // as part of the hex escape.
    struct Case {
        std::string_view text;
        double value; // NaN compares by isnan
    } cases[] = {
        {"", 0}, {"  ", 0}, {"12", 12}, {" 12 ", 12}, {"-1.5e3", -1500}, {".5", 0.5}, {"5.", 5},
        {"0x1F", 31}, {"0b101", 5}, {"0o17", 15}, {"Infinity", INFINITY}, {"-Infinity", -INFINITY},
        {"1_000", NAN}, {"0x", NAN}, {"-0x1", NAN}, {"abc", NAN}, {"1e", NAN}, {"\xC2\xA0" "1", NAN},
    };
    for (const Case& c : cases) {
        double value = numbers::from_js_string(c.text);
        // NaN is unequal to itself, so EXPECT_EQ would fail even on the right answer.
        if (std::isnan(c.value))
            EXPECT_TRUE(std::isnan(value)) << c.text;
        else
            EXPECT_EQ(value, c.value) << c.text;
    }
}

TEST_F(Fold, PrimitiveTypes)
{
    using P = PrimitiveType;
    struct Case {
        const char* name;
        Expr e;
        P type;
    } cases[] = {
        {"null", tag_only(ExprTag::e_null), P::null},
        {"-1n", append_unary(EUnary {big("1"), OpCode::un_neg, 0}, 0), P::bigint},
        {"-x", append_unary(EUnary {tag_only(ExprTag::e_this), OpCode::un_neg, 0}, 0), P::mixed},
        {"typeof", append_unary(EUnary {num(1), OpCode::un_typeof, 0}, 0), P::string},
        {"null ?? 1", append_binary(OpCode::bin_nullish_coalescing, tag_only(ExprTag::e_null), num(1), 0), P::number},
        {"'a' + 1", append_binary(OpCode::bin_add, str("a"), num(1), 0), P::string},
        {"1 + 2", append_binary(OpCode::bin_add, num(1), num(2), 0), P::number},
        {"x + 2", append_binary(OpCode::bin_add, tag_only(ExprTag::e_this), num(2), 0), P::mixed},
        {"1 < 2", append_binary(OpCode::bin_lt, num(1), num(2), 0), P::boolean},
        {"a || b", append_binary(OpCode::bin_logical_or, num(1), str("b"), 0), P::mixed},
        {"1 || 2", append_binary(OpCode::bin_logical_or, num(1), num(2), 0), P::number},
        {"x = 's'", append_binary(OpCode::bin_assign, tag_only(ExprTag::e_this), str("s"), 0), P::string},
        {"x -= 1", append_binary(OpCode::bin_sub_assign, tag_only(ExprTag::e_this), num(1), 0), P::mixed},
        {"x += 1", append_binary(OpCode::bin_add_assign, tag_only(ExprTag::e_this), num(1), 0), P::unknown},
        {"template", append_template(ETemplate {}, 0), P::string},
        {"this", tag_only(ExprTag::e_this), P::unknown},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.e.known_primitive_type(), c.type) << c.name;

    // A string or null has a number value because it converts to one; a bigint does not count,
    // even when its digits would fit.
    EXPECT_TRUE(str("12").has_number_value());
    EXPECT_TRUE(tag_only(ExprTag::e_null).has_number_value());
    EXPECT_FALSE(big("1").has_number_value());
}

TEST_F(Fold, TemplatesFoldToStrings)
{
    // `a${1}${null}c` folds to "a1nullc".
    ETemplate tmpl;
    tmpl.head.cooked_or_raw = EString::from_utf8("a");
    TemplatePart first;
    first.value = num(1);
    first.tail.cooked_or_raw = EString::from_utf8("");
    TemplatePart second;
    second.value = tag_only(ExprTag::e_null);
    second.tail.cooked_or_raw = EString::from_utf8("c");
    tmpl.parts.append(first);
    tmpl.parts.append(second);
    Expr folded = tmpl.fold(nullptr, 7);
    // The folded node takes the location passed to fold(), not that of a part.
    EXPECT_EQ(folded.loc, 7);
    // The head "a" takes "1" and the empty tail, then "null" and the tail "c".
    EXPECT_EQ(text_of(folded), "a1nullc");

    // A part that is not a constant is kept, with the constants merged around it.
    ETemplate mixed;
    mixed.head.cooked_or_raw = EString::from_utf8("x");
    TemplatePart constant;
    constant.value = str("y");
    constant.tail.cooked_or_raw = EString::from_utf8("-");
    TemplatePart variable;
    variable.value = tag_only(ExprTag::e_this);
    variable.tail.cooked_or_raw = EString::from_utf8("z");
    mixed.parts.append(constant);
    mixed.parts.append(variable);
    Expr kept = mixed.fold(nullptr, 0);
    ASSERT_EQ(kept.tag, ExprTag::e_template);
    ETemplate* result = kept.as<ETemplate>();
    // The constant "y" and its tail "-" move into the head "x". The part holding this stays, and
    // its tail can't move ahead of it, so one part remains.
    EXPECT_TRUE(result->head.cooked_or_raw.eql_bytes("xy-"));
    ASSERT_EQ(result->parts.len, 1u);
    EXPECT_EQ(result->parts[0].value.tag, ExprTag::e_this);

    ETemplate tagged;
    tagged.tag = tag_only(ExprTag::e_this);
    // A tag function receives the pieces separately, so merging them would change what it sees.
    // The result refers to the local object itself and is valid for as long as that lives.
    EXPECT_EQ(tagged.fold(nullptr, 0).as<ETemplate>(), &tagged);
}

TEST_F(Fold, StringAdditions)
{
    auto a1 = Expr::fold_string_addition(str("a"), num(1), nullptr, false);
    ASSERT_TRUE(a1);
    EXPECT_EQ(text_of(*a1), "a1");
    auto one_a = Expr::fold_string_addition(num(1), str("a"), nullptr, false);
    ASSERT_TRUE(one_a);
    EXPECT_EQ(text_of(*one_a), "1a");
    // The same operands folded above; with the last argument true they are left alone.
    EXPECT_FALSE(Expr::fold_string_addition(num(1), str("a"), nullptr, true));
    EXPECT_FALSE(Expr::fold_string_addition(tag_only(ExprTag::e_this), str("a"), nullptr, false));

    ETemplate tmpl;
    tmpl.head.cooked_or_raw = EString::from_utf8("h");
    Expr left = append_template(tmpl, 0);
    auto joined = Expr::fold_string_addition(left, str("!"), nullptr, false);
    ASSERT_TRUE(joined);
    // The left side has no parts, so the added text goes onto its head: "h" and "!" give "h!". The
    // result is still a template, not a string node.
    EXPECT_TRUE(joined->as<ETemplate>()->head.cooked_or_raw.eql_bytes("h!"));

    auto pair = Expr::string_literal_pair(str("p"), str("q"), nullptr);
    ASSERT_TRUE(pair);
    EXPECT_TRUE(pair->second->eql_bytes("q"));
    char16_t unit[] = {'q'};
    // A UTF-8 and a UTF-16 literal do not form a pair, even though this one's single letter would
    // fit in either.
    EXPECT_FALSE(Expr::string_literal_pair(str("p"), append_string(EString::from_utf16(unit, 1), 0), nullptr));

    EXPECT_EQ(text_of(*Expr::boolean(true, 0).to_string_literal(nullptr)), "true");
    EXPECT_EQ(text_of(*big("42").to_string_literal(nullptr)), "42");
    // The constructor of a string is String, so the access folds to that function's source text
    // without running anything.
    EDot constructor {Text("constructor"), append_string(EString::from_utf8("s"), 0)};
    EXPECT_EQ(text_of(*append_dot(constructor, 0).to_string_literal(nullptr)), "function String() { [native code] }");
    EXPECT_FALSE(tag_only(ExprTag::e_this).to_string_literal(nullptr));
}

TEST_F(Fold, Negation)
{
    Expr strict = append_binary(OpCode::bin_strict_eq, num(1), num(2), 0);
    Expr negated = strict.not_();
    // Negating === rewrites the operator in the existing payload instead of wrapping it. The
    // handle strict therefore reads !== from here on; code that still needs the original
    // comparison has to clone it first.
    EXPECT_EQ(negated.data.payload, strict.data.payload);
    EXPECT_EQ(strict.as<EBinary>()->op, OpCode::bin_strict_ne);

    Expr boolean_operand = append_binary(OpCode::bin_lt, num(1), num(2), 0);
    Expr double_not = append_unary(EUnary {boolean_operand, OpCode::un_not, 0}, 0);
    // Both negations can go because 1 < 2 already gives a boolean. With another kind of operand,
    // dropping them would lose the conversion to one.
    EXPECT_EQ(double_not.not_().data.payload, boolean_operand.data.payload);

    // Constants are judged by JavaScript truthiness: 0, NaN, 0n and undefined are falsy, so their
    // negation is true.
    EXPECT_TRUE(num(0).not_().boolean_value());
    EXPECT_TRUE(num(NAN).not_().boolean_value());
    EXPECT_FALSE(num(3).not_().boolean_value());
    EXPECT_TRUE(big("0").not_().boolean_value());
    EXPECT_TRUE(tag_only(ExprTag::e_undefined).not_().boolean_value());
    // Nothing is known about this, so the negation has to remain as a node around it.
    Expr wrapped = tag_only(ExprTag::e_this).not_();
    EXPECT_EQ(wrapped.tag, ExprTag::e_unary);
    EXPECT_EQ(wrapped.as<EUnary>()->op, OpCode::un_not);
}

TEST_F(Fold, KnownGlobals)
{
    // Symbol 0 is the constructor being called and symbol 1 an argument. An unbound symbol has no
    // declaration in the code, which is what lets its name stand for the global.
    std::vector<Symbol> symbols(2);
    symbols[0].kind = Symbol::unbound;
    symbols[1].kind = Symbol::unbound;
    // Every node made here refers to symbol 0 and each call renames it, so simplify a node before
    // building one with another name.
    auto newed = [&](std::string_view name, std::initializer_list<Expr> args) {
        symbols[0].declared_name = name;
        ENew n;
        n.target = Expr::identifier(ExprTag::e_identifier, Ref::make(0, 0), 0);
        for (Expr arg : args)
            n.args.append(arg);
        return n;
    };
    // A single number argument is a length, so new Array(3) becomes an array of three holes and
    // not one holding 3.
    ENew holes = newed("Array", {num(3)});
    auto three = holes.simplify_known_global(symbols.data(), symbols.size(), 5, true);
    ASSERT_TRUE(three);
    ASSERT_EQ(three->tag, ExprTag::e_array);
    EXPECT_EQ(three->as<EArray>()->items.len, 3u);
    EXPECT_EQ(three->as<EArray>()->items[0].tag, ExprTag::e_missing);

    ENew eleven = newed("Array", {num(11)});
    auto call = eleven.simplify_known_global(symbols.data(), symbols.size(), 5, true);
    ASSERT_TRUE(call);
    // For 11 the holes are not written out. Array(11) without new gives the same array, so the
    // node becomes a plain call.
    EXPECT_EQ(call->tag, ExprTag::e_call);

    ENew string_arg = newed("Array", {str("3")});
    auto holding = string_arg.simplify_known_global(symbols.data(), symbols.size(), 5, true);
    ASSERT_EQ(holding->tag, ExprTag::e_array);
    // A string argument is an element and not a length, even when it looks like a number.
    EXPECT_EQ(holding->as<EArray>()->items[0].tag, ExprTag::e_string);

    Expr pairs = append_array(EArray {}, 0);
    pairs.as<EArray>()->items.append(append_array(EArray {}, 0));
    ENew map_ok = newed("Map", {pairs});
    // No replacement node is returned here, yet the node itself is marked as pure. Callers have to
    // look at both the return value and is_pure.
    EXPECT_FALSE(map_ok.simplify_known_global(symbols.data(), symbols.size(), 0, false));
    EXPECT_TRUE(map_ok.is_pure);
    // This also reaches the array inside map_ok, which shares the payload. Map reads a key and a
    // value from each entry, and with an identifier the entry could be anything, so creating the
    // map may run code or throw.
    pairs.as<EArray>()->items.append(Expr::identifier(ExprTag::e_identifier, Ref::make(0, 1), 0));
    ENew map_not = newed("Map", {pairs});
    map_not.simplify_known_global(symbols.data(), symbols.size(), 0, false);
    EXPECT_FALSE(map_not.is_pure);

    ENew error = newed("TypeError", {str("x")});
    // Error constructors give the same object without new, so a shorter call can take its place.
    EXPECT_EQ(error.simplify_known_global(symbols.data(), symbols.size(), 0, false)->tag, ExprTag::e_call);
    symbols[0].kind = 1; // a local binding named like the global
    ENew local = newed("Array", {});
    // The name is still Array, but it now belongs to a declared symbol, so nothing may be assumed
    // about what it does.
    EXPECT_FALSE(local.simplify_known_global(symbols.data(), symbols.size(), 0, false));
}

TEST_F(Fold, PurityCloneSpreadAndMetadata)
{
    EXPECT_TRUE(num(1).is_pure_value());
    EXPECT_FALSE(tag_only(ExprTag::e_this).is_pure_value());
    // Evaluating an empty class runs no user code; the base class below is an expression that has
    // to be evaluated.
    EXPECT_TRUE(append_class(EClass {}, 0).is_pure_value());
    EClass with_base;
    with_base.class_def.extends = tag_only(ExprTag::e_this);
    EXPECT_FALSE(with_base.is_pure());
    EClass static_field;
    Property field;
    // A static initialiser runs when the class is evaluated, so its value counts towards purity.
    // The key is a constant string and adds nothing of its own.
    field.flags = Property::is_static;
    field.key = str("k");
    field.initializer = tag_only(ExprTag::e_this);
    static_field.class_def.properties.append(field);
    EXPECT_FALSE(static_field.is_pure());

    // Deep clones copy payloads into the target heap and leave the original alone.
    mi_heap_t* heap = mi_heap_new();
    Expr original = append_binary(OpCode::bin_add, str("a"), append_array(EArray {}, 0), 3);
    original.as<EBinary>()->right.as<EArray>()->items.append(num(1));
    Expr copy = original.deep_clone(heap);
    EXPECT_TRUE(mi_heap_contains_block(heap, copy.data.payload));
    EXPECT_TRUE(mi_heap_contains_block(heap, copy.as<EBinary>()->left.data.payload));
    // Writes through the copy's nested array. Had the clone shared that payload, the original's
    // element would now read 2 instead of 1.
    copy.as<EBinary>()->right.as<EArray>()->items[0] = num(2);
    EXPECT_EQ(original.as<EBinary>()->right.as<EArray>()->items[0].number_value(), 1);
    EXPECT_EQ(copy.loc, 3);
    // Frees the cloned payloads with the heap, so copy must not be used after this.
    mi_heap_destroy(heap);

    // Builds the items of [...[1, hole], 3], which flatten to 1, undefined, 3.
    List<Expr> items;
    Expr inner = append_array(EArray {}, 0);
    inner.as<EArray>()->items.append(num(1));
    inner.as<EArray>()->items.append(Expr::init_tag(ExprTag::e_missing, 9));
    items.append(append_spread(ESpread {inner}, 0));
    items.append(num(3));
    List<Expr> flat = Expr::inline_spread_arrays(items, 2);
    ASSERT_EQ(flat.len, 3u);
    // Spreading iterates the array, and iteration yields undefined for a hole. Keeping e_missing
    // would leave a hole in the outer array. The location 9 of the hole is carried over.
    EXPECT_EQ(flat[1].tag, ExprTag::e_undefined);
    EXPECT_EQ(flat[1].loc, 9);
    EXPECT_GE(flat.cap, 4u);

    // The merges build on each other: a goes from 5 to 7 with b, and it is that 7 which meets the
    // 8 of c and falls back to object.
    TsMetadata a;
    a.kind = 5;
    TsMetadata b;
    b.kind = 7;
    a.merge_union(b);
    EXPECT_EQ(a.kind, 7);
    TsMetadata c;
    c.kind = 8;
    a.merge_union(c);
    EXPECT_EQ(a.kind, TsMetadata::object);
    TsMetadata id1, id2;
    id1.kind = id2.kind = TsMetadata::identifier;
    id1.first = Ref::make(0, 1).bits;
    // The two references differ in bit 28 alone, and the merge still treats them as the same
    // identifier.
    id2.first = Ref::make(0, 1).bits | (uint64_t(1) << 28);
    id1.merge_union(id2);
    EXPECT_EQ(id1.kind, TsMetadata::identifier);
    TsMetadata two;
    two.kind = 2;
    // A default-constructed operand is not neutral in an intersection: the kind changes from 2 to
    // 6.
    two.merge_intersection(TsMetadata {});
    EXPECT_EQ(two.kind, 6);
}

} // namespace
} // namespace kiv::ast
