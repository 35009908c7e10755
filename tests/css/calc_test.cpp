// Math functions: dispatch, operands, products, sums and the folds of calc(), min(), max(),
// clamp(), round(), mod(), rem(), abs() and sign(), per value type. Trees are compared through a
// compact text form: Value 3px, Number 6, Sum(a, b), Product(2, x), Min(a, b), ...

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "base/arena.h"
#include "css/calc/calc_parser.h"
#include "css/calc/calc_printer.h"
#include "css/values/calc_values.h"

namespace kiv::css {
namespace {

// Parses short expressions with CalcParser<V>::parse_with and compares the resulting tree, or the
// error with its position, as one string. calc() parses and hands the tree to describe(), which
// recurses through the nodes and leaves leaf values to the describe_value() overloads; check()
// runs a table of such cases for one value type. printed() parses the same way but ends in
// print_calc(), once per printer mode. Parser and arena live inside these helpers, so results
// leave them as plain strings. The last test builds a chain of 200000 terms and inspects it with
// print_calc(), copy_tree() and trees_equal() instead of describe().
std::string number_text(float value)
{
    // NaN is handled first because the C library may print it with a sign, as "-nan", depending on
    // how it was computed.
    if (std::isnan(value))
        return "nan";
    // %g keeps six significant digits, which is why pi is expected as 3.14159. The longest such
    // text, like -1.17549e-38, fits the buffer easily.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

// Declared ahead because the two sets of functions call each other: a Length can hold a calc tree,
// and a tree's leaves are values.
template <class V>
std::string describe(const Calc<V>& tree);

std::string describe_value(const CSSNumber& v) { return number_text(v.value); }
// A percentage is stored as a fraction, so 0.5 is shown as 50%.
std::string describe_value(const Percentage& v) { return number_text(v.value * 100) + "%"; }
std::string describe_value(const Angle& v)
{
    // Indexed by the unit's enum value, so the order here must follow the enumerators of
    // AngleUnit.
    static constexpr const char* units[] = {"deg", "rad", "grad", "turn"};
    return number_text(v.value) + units[static_cast<size_t>(v.unit)];
}
std::string describe_value(const Time& v) { return number_text(v.value) + (v.unit == TimeUnit::s ? "s" : "ms"); }
std::string describe_value(const LengthValue& v) { return number_text(v.value) + std::string(length_unit_name(v.unit)); }
// A non-null calc means the length is a whole expression. The brackets tell a tree held inside a
// value from a tree the dispatcher returned directly.
std::string describe_value(const Length& v) { return v.calc ? "[" + describe(*v.calc) + "]" : describe_value(v.length); }
std::string describe_value(const LengthPercentage& v)
{
    // The kind decides which member is meaningful; calc is dereferenced only in its own case.
    switch (v.kind) {
    case LengthPercentage::Kind::Dimension:
        return describe_value(v.dimension);
    case LengthPercentage::Kind::Percentage:
        return number_text(v.percentage * 100) + "%";
    case LengthPercentage::Kind::Calc:
        return "[" + describe(*v.calc) + "]";
    }
    // Reached only for a kind outside the cases above; it also gives the function a return value
    // on that path.
    return "?";
}

std::string describe_value(const AnglePercentage& v)
{
    switch (v.kind) {
    case AnglePercentage::Kind::Dimension:
        return describe_value(v.dimension);
    case AnglePercentage::Kind::Percentage:
        return number_text(v.percentage * 100) + "%";
    case AnglePercentage::Kind::Calc:
        return "[" + describe(*v.calc) + "]";
    }
    return "?";
}

template <class V>
std::string describe(const Calc<V>& tree)
{
    using Kind = typename Calc<V>::Kind;
    // Recursion goes one call deeper per tree level, so this suits the small trees of the tables
    // and not the long chain of the last test.
    switch (tree.kind) {
    case Kind::Value:
        // Overload resolution on V picks the describe_value() that knows the units of this value
        // type.
        return describe_value(*tree.value);
    case Kind::Number:
        return "Number " + number_text(tree.number);
    case Kind::Sum:
        return "Sum(" + describe(*tree.left) + ", " + describe(*tree.right) + ")";
    case Kind::Product:
        // A product is a plain factor and one subtree, held in number and left; right plays no
        // part here.
        return "Product(" + number_text(tree.number) + ", " + describe(*tree.left) + ")";
    case Kind::Function: {
        // Indexed by the function's kind, so a new or moved enumerator needs the same change in
        // this list.
        static constexpr const char* names[] = {"Calc", "Min", "Max", "Clamp", "Round", "Rem", "Mod", "Abs", "Sign",
            "Hypot"};
        std::string out = names[static_cast<size_t>(tree.function->kind)];
        out += "(";
        for (size_t i = 0; i < tree.function->args.size(); i++) {
            if (i)
                out += ", ";
            // Arguments are trees themselves, so nested functions come out nested: Calc(Min(1px,
            // 2%)).
            out += describe(tree.function->args[i]);
        }
        return out + ")";
    }
    }
    return "?";
}

// The dispatcher's tree for `text`, or "error: <message> at <line>:<column>".
template <class V>
std::string calc(std::string_view text)
{
    // Declared before the input and the parser, so it is destroyed after both of them and after
    // the tree.
    Arena arena;
    ParserInput input(text, arena.allocator());
    Parser parser(input);
    auto tree = CalcParser<V>::parse_with(parser);
    if (!tree) {
        const ParseError& error = tree.error();
        // Lines count from 0 and columns from 1: an error on the first character reads 0:1.
        return "error: " + error.message() + " at " + std::to_string(error.location.line) + ":"
            + std::to_string(error.location.column);
    }
    // The text is built before the locals are destroyed, so nothing in the result refers to the
    // arena.
    return describe(*tree);
}

struct Case {
    std::string_view text;
    std::string_view result;
};

template <class V>
void check(std::initializer_list<Case> cases)
{
    // EXPECT_EQ lets the remaining cases run after a failure, and the streamed text tells which
    // expression failed.
    for (const Case& c : cases)
        EXPECT_EQ(calc<V>(c.text), c.result) << c.text;
}

TEST(CssCalc, Dispatch)
{
    // Function names match in either case but as a whole, so calculate is no calc. With leading
    // spaces the error still points at column 1, the place before the spaces were skipped.
    check<Length>({
        {"CALC(10px)", "10px"},
        {"Calc(10px)", "10px"},
        {"calculate(1)", "error: unexpected token: calculate at 0:1"},
        {"  foo", "error: unexpected token: foo at 0:1"},
        {"  5", "error: unexpected token: 5 at 0:1"},
    });
    // A plain number stays a Number node even where the value type is itself a number, so it is
    // not shown as a Value.
    check<CSSNumber>({{"calc(2)", "Number 2"}});
    check<LengthPercentage>({{"calc(10px + 5%)", "Calc(Sum(10px, 5%))"}});
}

TEST(CssCalc, MinMaxClamp)
{
    // Comparable arguments fold and the rest stay: in min(10px, 1em, 5px) the 5px takes the place
    // of 10px, and 1em remains. Mixed absolute units are compared by size, 1in being 96px and so
    // above 90px, and the winner keeps its unit. In clamp() the minimum wins over the maximum, so
    // clamp(30px, 15px, 20px) is 30px. A maximum that can't be compared with the center keeps the
    // whole clamp, even when the minimum could be decided.
    check<Length>({
        {"min(10px, 20px, 5px)", "5px"},
        {"min(10px, 1em, 5px)", "Min(5px, 1em)"},
        {"max(1in, 90px)", "1in"},
        {"min(5px, 5px)", "5px"},
        // A maximum the center is compared with goes; the max() left folds as a written one.
        {"clamp(10px, 50px, 20px)", "20px"},
        {"clamp(10px, 15px, 20px)", "15px"},
        {"clamp(10px, 1em, 20px)", "Clamp(10px, 1em, 20px)"},
        {"clamp(30px, 15px, 20px)", "30px"},
        {"clamp(1em, 15px, 20px)", "Max(1em, 15px)"},
        {"clamp(10px, 15px, 1em)", "Clamp(10px, 15px, 1em)"},
        {"min(1px, )", "error: unexpected end of input at 0:10"},
    });
}

TEST(CssCalc, Operands)
{
    // Constants match in either case and as whole identifiers, so e1 is not e followed by a digit.
    check<CSSNumber>({
        {"calc(pi)", "Number 3.14159"},
        {"calc(PI)", "Number 3.14159"},
        {"calc(e)", "Number 2.71828"},
        {"calc(infinity)", "Number inf"},
        {"calc(-infinity)", "Number -inf"},
        {"calc(NaN)", "Number nan"},
        {"calc(e1)", "error: unexpected token: e1 at 0:6"},
        {"calc(2px)", "error: unexpected token: 2px at 0:6"},
    });
    // A unitless 0 remains a Number and is not turned into 0px. Groups and nested calc() vanish
    // once their content has folded to one value.
    check<Length>({
        {"calc(0)", "Number 0"},
        {"calc(0px)", "0px"},
        {"calc( foo )", "error: unexpected token: foo at 0:6"},
        {"calc(var(--x))", "error: unexpected token: var at 0:6"},
        {"calc((1px + 2px))", "3px"},
        {"calc(( 1px ))", "1px"},
        {"calc((1px, 2px))", "error: unexpected token: , at 0:10"},
        {"calc(calc(3px))", "3px"},
    });
    // The same percentage is accepted by AnglePercentage below; a plain Angle has nowhere to put
    // it.
    check<Angle>({{"calc(10%)", "error: unexpected token: 10% at 0:6"}});
    // An inner calc() is merged into the outer one, so a single Calc wraps the sum, while min()
    // keeps its own node inside it.
    check<LengthPercentage>({
        {"calc(calc(1px + 2%))", "Calc(Sum(1px, 2%))"},
        {"calc(min(1px, 2%))", "Calc(Min(1px, 2%))"},
    });
}

TEST(CssCalc, Products)
{
    // Factors multiply from left to right: 2 * 3 gives 6, then 6 * 4 gives 24.
    check<CSSNumber>({{"calc(2 * 3)", "Number 6"}, {"calc(6 / 4)", "Number 1.5"}, {"calc(2 * 3 * 4)", "Number 24"}});
    // One side of a product must be a number. For 2px * 3px the error names the star but its
    // column, 15, is the place after the second operand, since both are read before the types are
    // checked. A divisor must be a nonzero number, so -0 fails like 0. Unlike a plus sign, a star
    // needs no spaces around it.
    check<Length>({
        {"calc(3px * 2)", "6px"},
        {"calc(2 * 3px)", "6px"},
        {"calc(3px*2)", "6px"},
        {"calc(2px * 3px)", "error: unexpected token: * at 0:15"},
        {"calc(1px / 0)", "error: Invalid value at 0:13"},
        {"calc(1px / -0)", "error: Invalid value at 0:14"},
        {"calc(1px / 2px)", "error: Invalid value at 0:15"},
        {"calc(1px * 1)", "1px"},
        {"calc(2 * 3 / 0)", "error: Invalid value at 0:15"},
        {"calc(2px /* c */\n* 3)", "6px"},
        {"calc(2px *)", "error: unexpected end of input at 0:11"},
    });
    EXPECT_EQ(calc<Length>("calc(10px / 3)"), "3.33333px");
    check<Percentage>({{"calc(50% * 2)", "100%"}, {"calc(50% * 50%)", "error: unexpected token: * at 0:15"}});
    // Factors around an unfoldable function are gathered into one: 2 * 0.5 makes 1, and the
    // product node disappears. Over a sum the factor is applied to each term, so (1px + 2%) * 2
    // becomes 2px and 4%.
    check<LengthPercentage>({
        {"calc(min(1px, 2%) * 2)", "Calc(Product(2, Min(1px, 2%)))"},
        {"calc(min(1px, 2%) * 2 * 0.5)", "Calc(Min(1px, 2%))"},
        {"calc((1px + 2%) * 2)", "Calc(Sum(2px, 4%))"},
    });
}

TEST(CssCalc, Sums)
{
    // Like terms fold even when they aren't neighbours: in 1px + 2em + 3px the 3px joins the 1px.
    // Subtraction adds the negated term, which for a function means a product with -1. Without
    // spaces, +3px is read as one signed token, so 2px+3px has two values and no operator between
    // them.
    check<Length>({
        {"calc(1px + 2px)", "3px"},
        {"calc(1px + 1in)", "97px"},
        {"calc(1px - 1px)", "0px"},
        {"calc(1em + 1px)", "Calc(Sum(1em, 1px))"},
        {"calc(1px + 2em + 3px)", "Calc(Sum(4px, 2em))"},
        {"calc(2px - 3px + 4px)", "3px"},
        {"calc(2px + 3px )", "5px"},
        {"calc(2px+3px)", "error: unexpected token: 3px at 0:9"},
        {"calc(2px 3px)", "error: unexpected token: 3px at 0:13"},
        {"calc(2px +)", "error: unexpected end of input at 0:11"},
        {"calc(1px - min(1px, 2em))", "Calc(Sum(1px, Product(-1, Min(1px, 2em))))"},
        {"calc(1px - calc(2px * 2))", "-3px"},
    });
    // A zero length disappears beside a percentage, but when both terms cancel a 0% has to remain
    // as the value. A negative first term changes places with a positive second one.
    check<LengthPercentage>({
        {"calc(10% + 5px)", "Calc(Sum(10%, 5px))"},
        {"calc(-10% + 5px)", "Calc(Sum(5px, -10%))"},
        {"calc(0px + 10%)", "10%"},
        {"calc(10% - 10%)", "0%"},
    });
    // Equal units are kept, so grads stay grads, while mixed units are added in degrees: 1rad is
    // 57.2958deg, plus 1deg is 58.2958deg.
    check<Angle>({
        {"calc(1deg + 1rad)", "58.2958deg"},
        {"calc(10grad + 10grad)", "20grad"},
        {"calc(1deg + 2)", "error: Invalid value at 0:14"},
    });
    // Here equal units become degrees too: 20grad is 18deg, where the plain Angle above keeps
    // 20grad.
    check<AnglePercentage>({
        {"calc(10grad + 10grad)", "18deg"},
        {"calc(10% + 90deg)", "Calc(Sum(10%, 90deg))"},
        {"calc(10%)", "10%"},
        {"calc(0)", "Number 0"},
    });
    // The first term decides the unit of the sum, so swapping the terms changes 1.5s into 1500ms.
    check<Time>({
        {"calc(1s + 500ms)", "1.5s"},
        {"calc(500ms + 1s)", "1500ms"},
        {"calc(1s + 2)", "error: Invalid value at 0:12"},
    });
    check<Percentage>({{"calc(10% + 5%)", "15%"}, {"calc(10% + 2)", "nan%"}});
    check<CSSNumber>({{"calc(1 + 2)", "Number 3"}});
}

TEST(CssCalc, RoundModRemAbsSign)
{
    // Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3. rem() takes the sign of the
    // first argument and mod() that of the second: for -7 and 3 they give -1 and 2. abs(-0) must
    // lose its sign, since number_text() would show it as -0.
    check<CSSNumber>({
        {"round(2.5, 1)", "Number 3"},
        {"round(-2.5, 1)", "Number -3"},
        {"round(up, 2.1, 1)", "Number 3"},
        {"round(down, 2.9, 1)", "Number 2"},
        {"round(to-zero, -2.9, 1)", "Number -2"},
        {"round(up 2.1, 1)", "error: unexpected token: 2.1 at 0:9"},
        {"rem(-7, 3)", "Number -1"},
        {"mod(-7, 3)", "Number 2"},
        {"abs(-0)", "Number 0"},
        {"sign(-5)", "Number -1"},
        {"sign(0)", "Number 0"},
    });
    // Rounding a length counts steps in a common unit: 1in is 96px, 9.6 steps of 10px, so 10 steps
    // make 100px. sign() of a length is a plain number.
    check<Length>({
        {"round(17px, 5px)", "15px"},
        {"round(1in, 10px)", "100px"},
        {"mod(1em, 3px)", "Mod(1em, 3px)"},
        {"abs(-3px)", "3px"},
        {"sign(-3px)", "Number -1"},
        {"round(10px, 3px, 1px)", "error: unexpected token: , at 0:16"},
    });
    check<Time>({{"rem(1500ms, 1s)", "500ms"}, {"sign(-2s)", "Number -1"}});
    // mod() folds two percentages, while abs() of a percentage is kept as a function.
    check<Percentage>({{"abs(-50%)", "Abs(-50%)"}, {"mod(70%, 30%)", "10%"}});
}

TEST(CssCalc, Trigonometry)
{
    auto rad = [](float value) { return number_text(value) + "rad"; };
    // sin(), cos() and tan() take numbers or angles and give numbers. The inverse functions give
    // angles, which a number can't hold, so atan(1) fails here; asin(2) has no angle to give and
    // yields a NaN number.
    check<CSSNumber>({
        {"sin(0)", "Number 0"},
        {"cos(0)", "Number 1"},
        {"tan(50%)", "error: unexpected token: 50% at 0:5"},
        {"asin(2)", "Number nan"},
        {"asin(30deg)", "error: Invalid value at 0:11"},
        {"atan(1)", "error: Invalid value at 0:7"},
        {"sin(0, 1)", "error: unexpected token: , at 0:6"},
        {"sin(0 1)", "error: unexpected token: 1 at 0:8"},
        {"atan2(1, 1)", "error: Invalid value at 0:11"},
    });
    // Expected values repeat the conversion from degrees to radians in single precision, so they
    // carry the same rounding as the parser's result.
    EXPECT_EQ(calc<CSSNumber>("sin(90deg)"), "Number " + number_text(std::sin(90 * 0.017453292f)));
    EXPECT_EQ(calc<CSSNumber>("cos(0.5turn)"), "Number " + number_text(std::cos(0.5f * 360 * 0.017453292f)));
    // The NaN is a Number node, which a tree of any of these value types can hold, so even Length
    // accepts it.
    EXPECT_EQ(calc<Length>("asin(2)"), "Number nan");
    EXPECT_EQ(calc<Length>("sin(1px)"), "error: unexpected token: 1px at 0:5");
    check<Angle>({{"acos(1)", "0rad"}});
    // An angle result is accepted where V can be an angle, as in these two lines, and refused by
    // lengths and times below.
    EXPECT_EQ(calc<Angle>("atan(1)"), rad(std::atan(1.0f)));
    EXPECT_EQ(calc<AnglePercentage>("atan(1)"), rad(std::atan(1.0f)));
    EXPECT_EQ(calc<LengthPercentage>("atan(1)"), "error: Invalid value at 0:7");
    EXPECT_EQ(calc<Time>("atan2(1, 1)"), "error: Invalid value at 0:11");
    // These pairs have two equal arguments once units are converted, 1in with 96px or 1s with
    // 1000ms, so they share the result of atan2(1, 1).
    std::string quarter = rad(std::atan2(1.0f, 1.0f));
    for (std::string_view text : {"atan2(1, 1)", "atan2(1px, 1px)", "atan2(1in, 96px)", "atan2(10%, 10%)",
             "atan2(1s, 1000ms)", "atan2(45deg, 45deg)"})
        EXPECT_EQ(calc<Angle>(text), quarter) << text;
    // Unequal arguments show that the conversion happens before the division: 1in must count as 96
    // against 192, not as 1.
    EXPECT_EQ(calc<Angle>("atan2(1in, 192px)"), rad(std::atan2(96.0f, 192.0f)));
    // Both arguments must be of the same type; a number next to an angle or a length is refused.
    check<Angle>({
        {"atan2(1deg, 1)", "error: Invalid value at 0:14"},
        {"atan2(1, 1deg)", "error: Invalid value at 0:14"},
        {"atan2(1deg)", "error: unexpected end of input at 0:11"},
        {"atan2(1px, 1)", "error: unexpected token: 1px at 0:7"},
    });
}

TEST(CssCalc, ExponentialsAndHypot)
{
    // Results outside the real numbers come through as the math library gives them: pow(-8, 0.5)
    // is NaN and log(0) is -inf. log(8, 1) divides by the logarithm of 1, which is 0, and gives
    // inf.
    check<CSSNumber>({
        {"pow(2, 10)", "Number 1024"},
        {"pow(-8, 0.5)", "Number nan"},
        {"pow(2)", "error: unexpected end of input at 0:6"},
        {"pow(2, 3, 4)", "error: unexpected token: , at 0:9"},
        {"log(1)", "Number 0"},
        {"log(0)", "Number -inf"},
        {"log(8, 1)", "Number inf"},
        {"exp(0)", "Number 1"},
        {"sqrt(16)", "Number 4"},
        {"sqrt(-1)", "Number nan"},
        {"exp(1, 2)", "error: unexpected token: , at 0:6"},
        {"hypot(3, 4)", "Number 5"},
        {"hypot(1, 2, 2)", "Number 3"},
        {"hypot(3)", "Number 3"},
        {"hypot()", "error: unexpected end of input at 0:7"},
    });
    // The two-argument form is a quotient of natural logarithms, so the expected value is built
    // the same way instead of being written as 3.
    EXPECT_EQ(calc<CSSNumber>("log(8, 2)"), "Number " + number_text(std::log(8.0f) / std::log(2.0f)));
    // Like units fold and keep their unit, 3em and 4em giving 5em, while inches with pixels give
    // pixels. A pair that can't be compared keeps the Hypot node, and a lone argument is returned
    // without one.
    check<Length>({
        {"pow(1px, 2)", "error: unexpected token: 1px at 0:5"},
        {"hypot(3px, 4px)", "5px"},
        {"hypot(1in, 0px)", "96px"},
        {"hypot(1in, 0px, 0px)", "96px"},
        {"hypot(3em, 4em)", "5em"},
        {"hypot(1em, 1px)", "Hypot(1em, 1px)"},
        {"hypot(1px, 2)", "Hypot(1px, Number 2)"},
        {"hypot(1px + 1em)", "Sum(1px, 1em)"},
    });
    // Mixed angle units are worked out in degrees, so 1turn gives 360deg; equal units such as
    // grads stay.
    check<Angle>({
        {"hypot(3deg, 4deg)", "5deg"},
        {"hypot(1turn, 0deg)", "360deg"},
        {"hypot(1turn, 0deg, 0deg)", "360deg"},
        {"hypot(3grad, 4grad, 0grad)", "5grad"},
    });
    // As in sums, the first argument sets the unit: the same length of time reads 5s or 5000ms.
    check<Time>({{"hypot(3s, 4000ms)", "5s"}, {"hypot(3000ms, 4s)", "5000ms"}, {"hypot(1s, 2000ms, 2s)", "3s"}});
    check<Percentage>({{"hypot(3%, 4%)", "5%"}, {"hypot(3%, 4%, 0%)", "Hypot(3%, 4%, 0%)"}});
}

TEST(CssCalc, ValueParsers)
{
    Arena arena;
    // Unlike calc(), this shows the finished value: an expression that folds becomes a plain
    // dimension, and one that doesn't keeps its tree, seen in brackets.
    auto parse_lp = [&](std::string_view text) {
        ParserInput input(text, arena.allocator());
        Parser parser(input);
        auto value = LengthPercentage::parse(parser);
        return value ? describe_value(*value) : "error: " + value.error().message();
    };
    EXPECT_EQ(parse_lp("10px"), "10px");
    EXPECT_EQ(parse_lp("50%"), "50%");
    EXPECT_EQ(parse_lp("calc(10px + 5px)"), "15px");
    EXPECT_EQ(parse_lp("calc(10px + 5%)"), "[Calc(Sum(10px, 5%))]");
    EXPECT_EQ(parse_lp("red"), "error: unexpected token: red");

    // A calc() that comes down to a bare number is no percentage, so the value parser must refuse
    // it.
    ParserInput percent_input("calc(2)", arena.allocator());
    Parser percent_parser(percent_input);
    auto percent = Percentage::parse(percent_parser);
    // Fatal, because reading the error of a successful result would be invalid.
    ASSERT_FALSE(percent);
    EXPECT_EQ(percent.error().message(), "Invalid value");
}

// The dispatcher's tree for `text`, printed normally and minified.
template <class V>
std::pair<std::string, std::string> printed(std::string_view text)
{
    Arena arena;
    ParserInput input(text, arena.allocator());
    Parser parser(input);
    auto tree = CalcParser<V>::parse_with(parser);
    // A parse error lands in the normal text and leaves the minified one empty, so a failing case
    // shows its message in the comparison.
    if (!tree)
        return {"error: " + tree.error().message(), ""};
    std::string normal, minified;
    StringSink normal_sink(normal), minified_sink(minified);
    // The second argument turns minifying on. Separate sinks let one tree be printed both ways
    // without mixing the output.
    Printer normal_printer(normal_sink), minified_printer(minified_sink, true);
    EXPECT_TRUE(print_calc(*tree, normal_printer));
    EXPECT_TRUE(print_calc(*tree, minified_printer));
    return {normal, minified};
}

TEST(CssCalc, Printing)
{
    // Minifying drops the spaces after commas and around * and /, but those around + and - stay
    // because the grammar needs them. A factor of 0.5 is written as division by 2, and the default
    // rounding strategy is left out.
    struct PrintCase {
        std::string_view text;
        std::string_view normal;
        std::string_view minified;
    } lengths[] = {
        {"calc(100% - 10px)", "calc(100% - 10px)", "calc(100% - 10px)"},
        {"calc(10px + 2 * min(1em, 5%))", "calc(10px + 2 * min(1em, 5%))", "calc(10px + 2*min(1em,5%))"},
        {"calc(10px + min(1em, 5%) / 2)", "calc(10px + min(1em, 5%) / 2)", "calc(10px + min(1em,5%)/2)"},
        // Only numbers and values have a sign the printer reads: a negated function stays a product.
        {"calc(10px - min(1em, 5%))", "calc(10px + -1 * min(1em, 5%))", "calc(10px + -1*min(1em,5%))"},
        {"calc(1em - (2vw - 3px))", "calc(1em + -2vw + 3px)", "calc(1em + -2vw + 3px)"},
        {"calc(1em - 2vw)", "calc(1em - 2vw)", "calc(1em - 2vw)"},
        {"round(down, 7px + 1em, 2px)", "round(down, 7px + 1em, 2px)", "round(down,7px + 1em,2px)"},
        {"round(7px + 1em, 2px)", "round(7px + 1em, 2px)", "round(7px + 1em,2px)"},
        {"clamp(1px, 0.5em, 3px)", "clamp(1px, .5em, 3px)", "clamp(1px,.5em,3px)"},
        {"calc(0.5em + -0.25px)", "calc(.5em - .25px)", "calc(.5em - .25px)"},
        {"max(1vw, 1e-7px)", "max(1vw, 1e-7px)", "max(1vw,1e-7px)"},
    };
    for (const PrintCase& c : lengths) {
        auto [normal, minified] = printed<LengthPercentage>(c.text);
        EXPECT_EQ(normal, c.normal) << c.text;
        EXPECT_EQ(minified, c.minified) << c.text;
    }

    // Calls to_css() directly; in_calc tells the value whether it is printed inside a math
    // function.
    auto value = [](const auto& v, bool in_calc = false) {
        std::string out;
        StringSink sink(out);
        Printer printer(sink);
        printer.in_calc = in_calc;
        EXPECT_TRUE(v.to_css(printer));
        return out;
    };
    EXPECT_EQ(value(LengthValue {LengthUnit::px, 0}), "0");
    // Inside calc() a bare 0 would be a number and not a length, so the unit must stay.
    EXPECT_EQ(value(LengthValue {LengthUnit::px, 0}, true), "0px");
    EXPECT_EQ(value(LengthValue {LengthUnit::em, -0.5f}), "-.5em");
    EXPECT_EQ(value(CSSNumber {0.5f}), ".5");
    EXPECT_EQ(value(CSSNumber {-0.5f}), "-.5");
    EXPECT_EQ(value(CSSNumber {1.5f}), "1.5");
    EXPECT_EQ(value(CSSNumber {100}), "100");
    // Infinity has no literal form outside calc(), so the largest float is written.
    EXPECT_EQ(value(CSSNumber {INFINITY}), "3.40282e38");
    EXPECT_EQ(value(CSSNumber {-1e-7f}), "-1e-7");
    EXPECT_EQ(value(Angle {AngleUnit::rad, 1}), "1rad");
    EXPECT_EQ(value(Angle {AngleUnit::rad, 0.5f}), ".5rad");
    // Radians become degrees where that is the shorter text: 180deg against 3.14159rad, whereas
    // 1rad stays.
    EXPECT_EQ(value(Angle {AngleUnit::rad, 3.1415927f}), "180deg");
    EXPECT_EQ(value(Angle {AngleUnit::rad, 1.5707964f}), "90deg");
    // The shorter of the two units is printed, and a tie goes to ms: .05s and 50ms are both four
    // characters. 150ms is longer than .15s, so that case below goes to seconds.
    EXPECT_EQ(value(Time {TimeUnit::s, 0.05f}), "50ms");
    EXPECT_EQ(value(Time {TimeUnit::ms, 150}), ".15s");
    EXPECT_EQ(value(Time {TimeUnit::ms, 0}), "0s");
    EXPECT_EQ(value(Time {TimeUnit::ms, 50}), "50ms");
    EXPECT_EQ(value(Percentage {0.005f}), ".5%");
}

TEST(CssCalc, NestingIsBoundedAndLongSumsAreLinear)
{
    // Nested groups and functions stop at the parser's limit of open blocks.
    std::string deep = "calc(" + std::string(600, '(') + "1px" + std::string(600, ')') + ")";
    // Column 518 follows the five characters of calc( and 512 parentheses, so the limit stops the
    // parser long before all 600 are open.
    EXPECT_EQ(calc<Length>(deep), "error: Maximum CSS nesting depth exceeded at 0:518");
    std::string fine = "calc(" + std::string(500, '(') + "1px" + std::string(500, ')') + ")";
    EXPECT_EQ(calc<Length>(fine), "1px");
    std::string functions;
    // Function blocks count towards the same limit as parentheses. The column isn't checked here,
    // just the message.
    for (int i = 0; i < 600; i++)
        functions += "min(1em, ";
    functions += "1px" + std::string(600, ')');
    EXPECT_NE(calc<Length>(functions).find("Maximum CSS nesting depth exceeded"), std::string::npos);

    // A long chain of terms that never fold: built, scaled and freed without deep recursion.
    std::string chain = "calc(-2 * (1px";
    // Adds 100000 terms of each sort in turn; the factor -2 in front must then reach all of them.
    for (int i = 0; i < 200000; i++)
        chain += i % 2 ? " + min(1em, 2vw)" : " + 1vh";
    chain += "))";
    // The clock runs over parsing, printing, copying and comparing, so quadratic work in one of
    // them would show in the time limit below.
    auto start = std::chrono::steady_clock::now();
    Arena arena;
    ParserInput input(chain, arena.allocator());
    Parser parser(input);
    auto tree = CalcParser<Length>::parse_with(parser);
    ASSERT_TRUE(tree);
    EXPECT_TRUE(tree->is_function(MathFunction<Length>::Kind::Calc));
    std::string out;
    StringSink sink(out);
    Printer printer(sink, true);
    ASSERT_TRUE(print_calc(*tree, printer));
    // Like terms fold when the search for a partner finds one near enough.
    EXPECT_TRUE(out.starts_with("calc(-2px - 64vh + -2*min(1em,2vw) + -2*min(1em,2vw)")) << out.substr(0, 80);
    EXPECT_TRUE(out.ends_with(")")) << out.substr(out.size() - 40);
    // Copied and compared with work lists too: a handler copies a width it merges.
    auto same_length = [](const Length& a, const Length& b) { return a.same_as(b); };
    // The callback copies the leaf values, while copy_tree() rebuilds the nodes around them.
    Calc<Length> copy = copy_tree(*tree, [](const Length& value) { return value.copy(); });
    EXPECT_TRUE(trees_equal(*tree, copy, same_length));
    // Changes just the root function of the copy. The check after it also fails if the copy shares
    // that function with the original, as both would then change together.
    copy.function->strategy = RoundingStrategy::Up;
    EXPECT_FALSE(trees_equal(*tree, copy, same_length));
    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 20.0);

    std::string unclosed = "calc(1px + (2px + ";
    // The text is 18 characters long, so column 19 is the place just past its end.
    EXPECT_EQ(calc<Length>(unclosed), "error: unexpected end of input at 0:19");
}

}
}
