// The calc value types: their parsers, additions, comparisons and folds.

#include "css/values/calc_values.h"

#include <cmath>
#include <type_traits>

#include "css/calc/calc_parser.h"
#include "css/ascii_case.h"

namespace kiv::css {

namespace {

template <class V>
Result<Calc<V>> invalid_value(Parser& parser)
{
    return std::unexpected(parser.new_custom_error(CustomParseErrorKind::InvalidValue));
}

// The cases of an addition every value type shares; `values` adds two Value nodes, `mixed` a
// Value with another node (the Value first, and whether it was the left operand), `rest` the
// remaining pairs that are no Number pair and hold no math function.
template <class V, class Values, class Mixed, class Rest>
Result<Calc<V>> add_cases(Calc<V> a, Calc<V> b, Values&& values, Mixed&& mixed, Rest&& rest)
{
    using Kind = typename Calc<V>::Kind;
    if (a.is(Kind::Value) && b.is(Kind::Value))
        return values(std::move(a), std::move(b));
    if (a.is(Kind::Number) && b.is(Kind::Number))
        return Calc<V>::make_number(a.number + b.number);
    if (a.is(Kind::Value))
        return mixed(std::move(a), std::move(b), true);
    if (b.is(Kind::Value))
        return mixed(std::move(b), std::move(a), false);
    if (a.is(Kind::Function) || b.is(Kind::Function))
        return Calc<V>::make_sum(std::move(a), std::move(b));
    return rest(std::move(a), std::move(b));
}

// A dispatcher result for value types that must reduce to one plain value.
template <class V>
Result<std::optional<V>> plain_from_dispatcher(Parser& parser)
{
    ParserState start = parser.state();
    auto tree = CalcParser<V>::parse_with(parser);
    if (!tree) {
        parser.reset(start);
        return std::optional<V>();
    }
    if (tree->is(Calc<V>::Kind::Value))
        return std::optional<V>(tree->take_value());
    return std::unexpected(parser.new_custom_error(CustomParseErrorKind::InvalidValue));
}

std::optional<AngleUnit> angle_unit_from_name(std::string_view unit)
{
    if (equals_ignoring_ascii_case(unit, "deg"))
        return AngleUnit::deg;
    if (equals_ignoring_ascii_case(unit, "rad"))
        return AngleUnit::rad;
    if (equals_ignoring_ascii_case(unit, "grad"))
        return AngleUnit::grad;
    if (equals_ignoring_ascii_case(unit, "turn"))
        return AngleUnit::turn;
    return std::nullopt;
}

float sign_of_number(float n) { return n < 0 ? -1.0f : n > 0 ? 1.0f : n; }

// Of times and angles: -1 or +1, positive zero for either zero, NaN for NaN.
float sign_of_dimension(float n) { return n < 0 ? -1.0f : n > 0 ? 1.0f : n == 0 ? 0.0f : n; }

}

// ---- numbers and percentages ----

Result<CSSNumber> CSSNumber::parse(Parser& parser)
{
    ParserState start = parser.state();
    if (auto tree = CalcParser<CSSNumber>::parse_with(parser)) {
        if (tree->is(Calc<CSSNumber>::Kind::Value))
            return *tree->value;
        if (tree->is(Calc<CSSNumber>::Kind::Number))
            return CSSNumber {tree->number};
        return std::unexpected(parser.new_custom_error(CustomParseErrorKind::InvalidValue));
    }
    parser.reset(start);
    auto number = parser.expect_number();
    if (!number)
        return std::unexpected(number.error());
    return CSSNumber {*number};
}

Result<Calc<CSSNumber>> CSSNumber::add(Calc<CSSNumber> a, Calc<CSSNumber> b, Parser& parser)
{
    using Tree = Calc<CSSNumber>;
    return add_cases<CSSNumber>(
        std::move(a), std::move(b),
        [](Tree x, Tree y) -> Result<Tree> { return Tree::make_value({x.value->value + y.value->value}); },
        [&](Tree value, Tree other, bool) -> Result<Tree> {
            if (other.is(Tree::Kind::Number))
                return Tree::make_value({value.value->value + other.number});
            return invalid_value<CSSNumber>(parser);
        },
        [&](Tree, Tree) { return invalid_value<CSSNumber>(parser); });
}

Result<Percentage> Percentage::parse(Parser& parser)
{
    auto calculated = plain_from_dispatcher<Percentage>(parser);
    if (!calculated)
        return std::unexpected(calculated.error());
    if (*calculated)
        return std::move(**calculated);
    auto value = parser.expect_percentage();
    if (!value)
        return std::unexpected(value.error());
    return Percentage {*value};
}

Result<Calc<Percentage>> Percentage::add(Calc<Percentage> a, Calc<Percentage> b, Parser&)
{
    using Tree = Calc<Percentage>;
    // A percentage cannot hold what it does not fold: the sum becomes a NaN percentage.
    return add_cases<Percentage>(
        std::move(a), std::move(b),
        [](Tree x, Tree y) -> Result<Tree> { return Tree::make_value({x.value->value + y.value->value}); },
        [](Tree, Tree, bool) -> Result<Tree> { return Tree::make_value({NAN}); },
        [](Tree, Tree) -> Result<Tree> { return Tree::make_value({NAN}); });
}

// ---- angles and times ----

float Angle::to_degrees() const
{
    switch (unit) {
    case AngleUnit::deg:
        return value;
    case AngleUnit::rad:
        return value * 57.295776f;
    case AngleUnit::grad:
        return value * 180.0f / 200.0f;
    case AngleUnit::turn:
        return value * 360.0f;
    }
    return value;
}

Result<Angle> Angle::parse_internal(Parser& parser, bool allow_unitless_zero)
{
    auto calculated = plain_from_dispatcher<Angle>(parser);
    if (!calculated)
        return std::unexpected(calculated.error());
    if (*calculated)
        return **calculated;
    SourceLocation location = parser.current_location();
    auto token = parser.next();
    if (!token)
        return std::unexpected(token.error());
    if ((*token)->is(TokenKind::Dimension))
        if (auto unit = angle_unit_from_name((*token)->text))
            return Angle {*unit, (*token)->value};
    if (allow_unitless_zero && (*token)->is(TokenKind::Number) && (*token)->value == 0)
        return Angle {AngleUnit::deg, 0};
    return std::unexpected(Parser::unexpected_token_error(**token, location));
}

Result<Calc<Angle>> Angle::add(Calc<Angle> a, Calc<Angle> b, Parser& parser)
{
    using Tree = Calc<Angle>;
    return add_cases<Angle>(
        std::move(a), std::move(b),
        [](Tree x, Tree y) -> Result<Tree> {
            const Angle &first = *x.value, &second = *y.value;
            if (first.unit == second.unit)
                return Tree::make_value({first.unit, first.value + second.value});
            return Tree::make_value({AngleUnit::deg, first.to_degrees() + second.to_degrees()});
        },
        [&](Tree, Tree, bool) { return invalid_value<Angle>(parser); },
        [&](Tree, Tree) { return invalid_value<Angle>(parser); });
}

std::optional<Angle> Angle::combine(const Angle& a, const Angle& b, FloatFunction f)
{
    if (a.unit == b.unit)
        return Angle {a.unit, f(a.value, b.value)};
    return Angle {AngleUnit::deg, f(a.to_degrees(), b.to_degrees())};
}

std::optional<float> Angle::sign_number() const { return sign_of_dimension(value); }

float Time::in_unit_of(const Time& target) const
{
    if (unit == target.unit)
        return value;
    return unit == TimeUnit::s ? value * 1000.0f : value / 1000.0f;
}

Result<Time> Time::parse(Parser& parser)
{
    ParserState start = parser.state();
    if (auto tree = CalcParser<Time>::parse_with(parser)) {
        if (tree->is(Calc<Time>::Kind::Value))
            return *tree->value;
        return std::unexpected(parser.new_error_for_next_token());
    }
    parser.reset(start);
    SourceLocation location = parser.current_location();
    auto token = parser.next();
    if (!token)
        return std::unexpected(token.error());
    if (!(*token)->is(TokenKind::Dimension))
        return std::unexpected(Parser::unexpected_token_error(**token, location));
    if (equals_ignoring_ascii_case((*token)->text, "s"))
        return Time {TimeUnit::s, (*token)->value};
    if (equals_ignoring_ascii_case((*token)->text, "ms"))
        return Time {TimeUnit::ms, (*token)->value};
    return std::unexpected(Parser::unexpected_token_error(Token::make(TokenKind::Ident, (*token)->text), location));
}

Result<Calc<Time>> Time::add(Calc<Time> a, Calc<Time> b, Parser& parser)
{
    using Tree = Calc<Time>;
    return add_cases<Time>(
        std::move(a), std::move(b),
        [](Tree x, Tree y) -> Result<Tree> {
            return Tree::make_value({x.value->unit, x.value->value + y.value->in_unit_of(*x.value)});
        },
        [&](Tree, Tree, bool) { return invalid_value<Time>(parser); },
        [&](Tree, Tree) { return invalid_value<Time>(parser); });
}

std::optional<float> Time::sign_number() const { return sign_of_dimension(value); }

// ---- lengths ----

std::optional<LengthValue> LengthValue::try_add(const LengthValue& a, const LengthValue& b)
{
    if (a.unit == b.unit)
        return LengthValue {a.unit, a.value + b.value};
    auto pa = px_per_unit(a.unit), pb = px_per_unit(b.unit);
    if (pa && pb)
        return LengthValue {LengthUnit::px, a.value * *pa + b.value * *pb};
    return std::nullopt;
}

std::partial_ordering LengthValue::compare(const LengthValue& a, const LengthValue& b)
{
    if (a.unit == b.unit)
        return a.value <=> b.value;
    auto pa = px_per_unit(a.unit), pb = px_per_unit(b.unit);
    if (pa && pb)
        return a.value * *pa <=> b.value * *pb;
    return std::partial_ordering::unordered;
}

std::optional<LengthValue> LengthValue::combine(const LengthValue& a, const LengthValue& b, FloatFunction f)
{
    if (a.unit == b.unit)
        return LengthValue {a.unit, f(a.value, b.value)};
    auto pa = px_per_unit(a.unit), pb = px_per_unit(b.unit);
    if (pa && pb)
        return LengthValue {LengthUnit::px, f(a.value * *pa, b.value * *pb)};
    return std::nullopt;
}

Result<LengthValue> LengthValue::parse(Parser& parser)
{
    SourceLocation location = parser.current_location();
    auto token = parser.next();
    if (!token)
        return std::unexpected(token.error());
    if ((*token)->is(TokenKind::Dimension))
        if (auto unit = length_unit_from_name((*token)->text))
            return LengthValue {*unit, (*token)->value};
    if ((*token)->is(TokenKind::Number) && (*token)->value == 0)
        return LengthValue {LengthUnit::px, 0};
    return std::unexpected(Parser::unexpected_token_error(**token, location));
}

namespace {

// The additions of the value types that hold what does not fold (lengths, length-or-percentages),
// written once. A tree term is searched for a foldable partner at most this deep, so that a long
// chain of terms that never fold costs linear time, not quadratic.
constexpr int fold_search_depth = 32;

template <class V>
struct MixedAddition {
    using Tree = Calc<V>;

    // Whether the value's sign is negative; nothing for trees without a sign.
    static std::optional<bool> negative(const V& v)
    {
        if (!v.calc)
            return v.plain_negative();
        if (v.calc->is(Tree::Kind::Number))
            return std::signbit(v.calc->number);
        if (v.calc->is(Tree::Kind::Value) && !v.calc->value->calc)
            return v.calc->value->plain_negative();
        return std::nullopt;
    }
    static bool is_zero(const V& v) { return !v.calc && v.is_plain_zero(); }
    static std::optional<V> plain_add(const V& a, const V& b)
    {
        if (a.calc || b.calc)
            return std::nullopt;
        return V::add_plain(a, b);
    }
    static Tree to_node(V v)
    {
        if (v.calc) {
            Tree tree = std::move(*v.calc);
            return tree;
        }
        return Tree::make_value(std::move(v));
    }

    // Folds `other` into `tree` (a value's tree); parts are moved out only when it succeeds.
    static std::optional<V> try_add_tree(Tree& tree, V& other, int depth)
    {
        if (tree.is(Tree::Kind::Value))
            return try_add(*tree.value, other, depth);
        if (tree.is(Tree::Kind::Sum) && depth < fold_search_depth) {
            if (auto folded = try_add_tree(*tree.left, other, depth + 1))
                return add_unfolded(std::move(*folded), V::from_tree(std::move(*tree.right)));
            if (auto folded = try_add_tree(*tree.right, other, depth + 1))
                return add_unfolded(V::from_tree(std::move(*tree.left)), std::move(*folded));
        }
        return std::nullopt;
    }
    static std::optional<V> try_add(V& a, V& b, int depth)
    {
        if (!a.calc && !b.calc)
            return plain_add(a, b);
        if (a.calc)
            return try_add_tree(*a.calc, b, depth);
        return try_add_tree(*b.calc, a, depth);
    }
    static V add_unfolded(V a, V b)
    {
        for (;;) {
            if (is_zero(a))
                return b;
            if (is_zero(b))
                return a;
            auto first_negative = negative(a), second_negative = negative(b);
            if (first_negative && *first_negative && second_negative && !*second_negative)
                std::swap(a, b);
            bool a_wraps = a.calc && a.calc->is(Tree::Kind::Value);
            bool b_wraps = b.calc && b.calc->is(Tree::Kind::Value);
            if (a_wraps != b_wraps) {
                V& wrapped = a_wraps ? a : b;
                V inner = std::move(*wrapped.calc->value);
                wrapped = std::move(inner);
                continue;
            }
            return V::from_tree(Tree::make_sum(to_node(std::move(a)), to_node(std::move(b))));
        }
    }
    static V add_values(V a, V b)
    {
        if (auto folded = try_add(a, b, 0))
            return std::move(*folded);
        return add_unfolded(std::move(a), std::move(b));
    }
    static Result<Tree> add(Tree a, Tree b)
    {
        return add_cases<V>(
            std::move(a), std::move(b),
            [](Tree x, Tree y) -> Result<Tree> { return to_node(add_values(x.take_value(), y.take_value())); },
            [](Tree value, Tree other, bool value_first) -> Result<Tree> {
                V held = value.take_value();
                V wrapped = V::from_tree(std::move(other));
                return to_node(value_first ? add_values(std::move(held), std::move(wrapped))
                                           : add_values(std::move(wrapped), std::move(held)));
            },
            [](Tree x, Tree y) -> Result<Tree> {
                return to_node(add_values(V::from_tree(std::move(x)), V::from_tree(std::move(y))));
            });
    }
};

}

Length Length::from_tree(Calc<Length> tree)
{
    Length out;
    out.calc = new Calc<Length>(std::move(tree));
    return out;
}

Length& Length::operator=(Length&& other) noexcept
{
    if (this != &other) {
        delete std::exchange(calc, std::exchange(other.calc, nullptr));
        length = other.length;
    }
    return *this;
}

Length::~Length() { delete std::exchange(calc, nullptr); }

Length Length::copy() const
{
    Length out(length);
    if (calc)
        out.calc = new Calc<Length>(copy_tree(*calc, [](const Length& value) { return value.copy(); }));
    return out;
}

bool Length::same_as(const Length& other) const
{
    if (!calc || !other.calc)
        return !calc && !other.calc && length.unit == other.length.unit && length.value == other.length.value;
    return trees_equal(*calc, *other.calc, [](const Length& a, const Length& b) { return a.same_as(b); });
}

Result<Length> Length::parse(Parser& parser)
{
    ParserState start = parser.state();
    if (auto tree = CalcParser<Length>::parse_with(parser)) {
        if (tree->is(Calc<Length>::Kind::Value))
            return tree->take_value();
        return from_tree(std::move(*tree));
    }
    parser.reset(start);
    auto plain = LengthValue::parse(parser);
    if (!plain)
        return std::unexpected(plain.error());
    return Length(*plain);
}

void Length::scale(float factor)
{
    if (calc)
        calc->scale(factor);
    else
        length.value *= factor;
}

Result<Calc<Length>> Length::add(Calc<Length> a, Calc<Length> b, Parser&)
{
    return MixedAddition<Length>::add(std::move(a), std::move(b));
}

std::optional<Length> Length::add_plain(const Length& a, const Length& b)
{
    if (auto sum = LengthValue::try_add(a.length, b.length))
        return Length(*sum);
    return std::nullopt;
}

std::partial_ordering Length::compare(const Length& a, const Length& b)
{
    if (a.calc || b.calc)
        return std::partial_ordering::unordered;
    return LengthValue::compare(a.length, b.length);
}

std::optional<Length> Length::combine(const Length& a, const Length& b, FloatFunction f)
{
    if (a.calc || b.calc)
        return std::nullopt;
    if (auto value = LengthValue::combine(a.length, b.length, f))
        return Length(*value);
    return std::nullopt;
}

std::optional<Length> Length::magnitude() const
{
    if (calc)
        return std::nullopt;
    return Length(LengthValue {length.unit, std::fabs(length.value)});
}

std::optional<float> Length::sign_number() const
{
    if (calc)
        return std::nullopt;
    return sign_of_number(length.value);
}

// ---- dimension-or-percentages ----

template <class D>
DimensionPercentage<D> DimensionPercentage<D>::from_tree(css::Calc<DimensionPercentage> tree)
{
    DimensionPercentage out;
    out.kind = Kind::Calc;
    out.calc = new css::Calc<DimensionPercentage>(std::move(tree));
    return out;
}

template <class D>
DimensionPercentage<D>& DimensionPercentage<D>::operator=(DimensionPercentage&& other) noexcept
{
    if (this != &other) {
        delete std::exchange(calc, std::exchange(other.calc, nullptr));
        kind = other.kind;
        dimension = other.dimension;
        percentage = other.percentage;
    }
    return *this;
}

template <class D>
DimensionPercentage<D>::~DimensionPercentage()
{
    delete std::exchange(calc, nullptr);
}

template <class D>
Result<DimensionPercentage<D>> DimensionPercentage<D>::parse(Parser& parser)
{
    ParserState start = parser.state();
    if (auto tree = CalcParser<DimensionPercentage>::parse_with(parser)) {
        if (tree->is(css::Calc<DimensionPercentage>::Kind::Value))
            return tree->take_value();
        return from_tree(std::move(*tree));
    }
    parser.reset(start);
    return parse_plain(parser);
}

template <>
Result<LengthPercentage> LengthPercentage::parse_plain(Parser& parser)
{
    ParserState start = parser.state();
    if (auto plain = LengthValue::parse(parser))
        return of_dimension(*plain);
    parser.reset(start);
    auto value = parser.expect_percentage();
    if (!value)
        return std::unexpected(value.error());
    return of_percentage(*value);
}

template <>
Result<AnglePercentage> AnglePercentage::parse_plain(Parser& parser)
{
    ParserState start = parser.state();
    if (auto angle = Angle::parse(parser))
        return of_dimension(*angle);
    parser.reset(start);
    if (auto percentage = Percentage::parse(parser))
        return of_percentage(percentage->value);
    parser.reset(start);
    return std::unexpected(parser.new_error_for_next_token());
}

template <class D>
void DimensionPercentage<D>::scale(float factor)
{
    switch (kind) {
    case Kind::Dimension:
        dimension.value *= factor;
        break;
    case Kind::Percentage:
        percentage *= factor;
        break;
    case Kind::Calc:
        calc->scale(factor);
        break;
    }
}

template <class D>
Result<css::Calc<DimensionPercentage<D>>> DimensionPercentage<D>::add(css::Calc<DimensionPercentage> a,
    css::Calc<DimensionPercentage> b, Parser&)
{
    return MixedAddition<DimensionPercentage>::add(std::move(a), std::move(b));
}

template <class D>
std::optional<DimensionPercentage<D>> DimensionPercentage<D>::add_plain(const DimensionPercentage& a,
    const DimensionPercentage& b)
{
    if (a.kind == Kind::Percentage && b.kind == Kind::Percentage)
        return of_percentage(a.percentage + b.percentage);
    if (a.kind == Kind::Dimension && b.kind == Kind::Dimension)
        if (auto sum = D::try_add(a.dimension, b.dimension))
            return of_dimension(*sum);
    return std::nullopt;
}

template <class D>
std::partial_ordering DimensionPercentage<D>::compare(const DimensionPercentage& a, const DimensionPercentage& b)
{
    if (a.kind == Kind::Percentage && b.kind == Kind::Percentage)
        return a.percentage <=> b.percentage;
    if (a.kind == Kind::Dimension && b.kind == Kind::Dimension)
        return D::compare(a.dimension, b.dimension);
    return std::partial_ordering::unordered;
}

template <class D>
std::optional<DimensionPercentage<D>> DimensionPercentage<D>::combine(const DimensionPercentage& a,
    const DimensionPercentage& b, FloatFunction f)
{
    if (a.kind == Kind::Percentage && b.kind == Kind::Percentage)
        return of_percentage(f(a.percentage, b.percentage));
    if (a.kind == Kind::Dimension && b.kind == Kind::Dimension)
        if (auto value = D::combine(a.dimension, b.dimension, f))
            return of_dimension(*value);
    return std::nullopt;
}

template <class D>
std::optional<DimensionPercentage<D>> DimensionPercentage<D>::magnitude() const
{
    if (kind != Kind::Dimension)
        return std::nullopt;
    return of_dimension({dimension.unit, std::fabs(dimension.value)});
}

template <class D>
std::optional<float> DimensionPercentage<D>::sign_number() const
{
    if (kind != Kind::Dimension)
        return std::nullopt;
    return sign_of_number(dimension.value);
}

template <class D>
std::optional<DimensionPercentage<D>> DimensionPercentage<D>::from_radians(float radians)
{
    if (auto value = D::from_radians(radians))
        return of_dimension(*value);
    return std::nullopt;
}

template <class D>
std::optional<DimensionPercentage<D>> DimensionPercentage<D>::hypot_start() const
{
    if (kind != Kind::Dimension)
        return std::nullopt;
    return of_dimension({dimension.unit, dimension.value * dimension.value});
}

template <class D>
std::optional<DimensionPercentage<D>> DimensionPercentage<D>::hypot_add(const DimensionPercentage& sum,
    const DimensionPercentage& item)
{
    if (sum.kind != Kind::Dimension || item.kind != Kind::Dimension)
        return std::nullopt;
    if (auto value = D::hypot_add(sum.dimension, item.dimension))
        return of_dimension(*value);
    return std::nullopt;
}

template <class D>
DimensionPercentage<D> DimensionPercentage<D>::hypot_finish() const
{
    return of_dimension({dimension.unit, std::sqrt(dimension.value)});
}

// ---- angle results and hypot() sums ----

namespace {

float degrees_per_unit(AngleUnit unit) { return Angle {unit, 1}.to_degrees(); }


}

std::optional<LengthValue> LengthValue::hypot_add(const LengthValue& sum, const LengthValue& item)
{
    if (sum.unit == item.unit)
        return LengthValue {sum.unit, sum.value + item.value * item.value};
    auto ps = px_per_unit(sum.unit), pi = px_per_unit(item.unit);
    if (!ps || !pi)
        return std::nullopt;
    float item_px = item.value * *pi;
    return LengthValue {LengthUnit::px, sum.value * *ps * *ps + item_px * item_px};
}

std::optional<Angle> Angle::from_radians(float radians) { return Angle {AngleUnit::rad, radians}; }
std::optional<Angle> Angle::hypot_start() const { return Angle {unit, value * value}; }
std::optional<Angle> Angle::hypot_add(const Angle& sum, const Angle& item)
{
    if (sum.unit == item.unit)
        return Angle {sum.unit, sum.value + item.value * item.value};
    float factor = degrees_per_unit(sum.unit);
    float item_degrees = item.to_degrees();
    return Angle {AngleUnit::deg, sum.value * factor * factor + item_degrees * item_degrees};
}
Angle Angle::hypot_finish() const { return {unit, std::sqrt(value)}; }

std::optional<Time> Time::from_radians(float) { return std::nullopt; }
std::optional<Time> Time::hypot_start() const { return Time {unit, value * value}; }
std::optional<Time> Time::hypot_add(const Time& sum, const Time& item)
{
    float converted = item.in_unit_of(sum);
    return Time {sum.unit, sum.value + converted * converted};
}
Time Time::hypot_finish() const { return {unit, std::sqrt(value)}; }

std::optional<Length> Length::from_radians(float) { return std::nullopt; }
std::optional<Length> Length::hypot_start() const
{
    if (calc)
        return std::nullopt;
    return Length(LengthValue {length.unit, length.value * length.value});
}
std::optional<Length> Length::hypot_add(const Length& sum, const Length& item)
{
    if (sum.calc || item.calc)
        return std::nullopt;
    if (auto value = LengthValue::hypot_add(sum.length, item.length))
        return Length(*value);
    return std::nullopt;
}
Length Length::hypot_finish() const { return Length(LengthValue {length.unit, std::sqrt(length.value)}); }

template struct DimensionPercentage<LengthValue>;
template struct DimensionPercentage<Angle>;

}
