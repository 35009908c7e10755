#pragma once
// The value types a calculation can be written in: numbers, percentages, angles, times, lengths
// and length-or-percentages. Each parses itself (a math function first), and gives the calc
// parser its scaling, addition, comparison and the folds of round(), mod(), rem(), abs() and
// sign(). A length or length-or-percentage that did not fold holds its calc tree.

#include <cmath>
#include <compare>
#include <optional>
#include <utility>

#include "css/calc/calc_tree.h"
#include "css/parser.h"
#include "css/printer.h"
#include "css/values/length_unit.h"

namespace kiv::css {

using FloatFunction = float (*)(float, float);

struct CSSNumber {
    float value = 0;

    static Result<CSSNumber> parse(Parser& parser);
    void scale(float factor) { value *= factor; }
    static Result<Calc<CSSNumber>> add(Calc<CSSNumber> a, Calc<CSSNumber> b, Parser& parser);
    static std::partial_ordering compare(const CSSNumber& a, const CSSNumber& b) { return a.value <=> b.value; }
    static std::optional<CSSNumber> combine(const CSSNumber& a, const CSSNumber& b, FloatFunction f)
    {
        return CSSNumber {f(a.value, b.value)};
    }
    std::optional<CSSNumber> magnitude() const { return std::nullopt; }
    std::optional<float> sign_number() const { return std::nullopt; }
    static std::optional<CSSNumber> from_radians(float) { return std::nullopt; }
    std::optional<CSSNumber> hypot_start() const { return std::nullopt; }
    static std::optional<CSSNumber> hypot_add(const CSSNumber&, const CSSNumber&) { return std::nullopt; }
    PrintStatus to_css(Printer& printer) const;
    const Calc<CSSNumber>* tree() const { return nullptr; }
    std::optional<bool> known_negative() const { return std::signbit(value); }
    CSSNumber negated() const { return {-value}; }
    CSSNumber hypot_finish() const { return *this; }
};

// A fraction: 100% is 1.
struct Percentage {
    float value = 0;

    static Result<Percentage> parse(Parser& parser);
    void scale(float factor) { value *= factor; }
    static Result<Calc<Percentage>> add(Calc<Percentage> a, Calc<Percentage> b, Parser& parser);
    static std::partial_ordering compare(const Percentage& a, const Percentage& b) { return a.value <=> b.value; }
    static std::optional<Percentage> combine(const Percentage& a, const Percentage& b, FloatFunction f)
    {
        return Percentage {f(a.value, b.value)};
    }
    std::optional<Percentage> magnitude() const { return std::nullopt; }
    std::optional<float> sign_number() const { return std::nullopt; }
    static std::optional<Percentage> from_radians(float) { return std::nullopt; }
    std::optional<Percentage> hypot_start() const { return std::nullopt; }
    static std::optional<Percentage> hypot_add(const Percentage&, const Percentage&) { return std::nullopt; }
    PrintStatus to_css(Printer& printer) const;
    const Calc<Percentage>* tree() const { return nullptr; }
    std::optional<bool> known_negative() const { return std::signbit(value); }
    Percentage negated() const { return {-value}; }
    Percentage hypot_finish() const { return *this; }
};

enum class AngleUnit : uint8_t { deg, rad, grad, turn };

struct Angle {
    AngleUnit unit = AngleUnit::deg;
    float value = 0;

    float to_degrees() const;
    static Result<Angle> parse(Parser& parser) { return parse_internal(parser, false); }
    // `allow_unitless_zero`: a plain 0 is 0deg.
    static Result<Angle> parse_internal(Parser& parser, bool allow_unitless_zero);
    void scale(float factor) { value *= factor; }
    static Result<Calc<Angle>> add(Calc<Angle> a, Calc<Angle> b, Parser& parser);
    static std::partial_ordering compare(const Angle& a, const Angle& b) { return a.to_degrees() <=> b.to_degrees(); }
    static std::optional<Angle> combine(const Angle& a, const Angle& b, FloatFunction f);
    // Any two angles add, in degrees.
    static std::optional<Angle> try_add(const Angle& a, const Angle& b)
    {
        return Angle {AngleUnit::deg, a.to_degrees() + b.to_degrees()};
    }
    std::optional<Angle> magnitude() const { return Angle {unit, std::fabs(value)}; }
    std::optional<float> sign_number() const;
    static std::optional<Angle> from_radians(float radians);
    std::optional<Angle> hypot_start() const;
    static std::optional<Angle> hypot_add(const Angle& sum, const Angle& item);
    // Radians print as degrees when that takes fewer digits.
    PrintStatus to_css(Printer& printer) const;
    const Calc<Angle>* tree() const { return nullptr; }
    std::optional<bool> known_negative() const { return std::signbit(value); }
    Angle negated() const { return {unit, -value}; }
    Angle hypot_finish() const;
};

enum class TimeUnit : uint8_t { s, ms };

struct Time {
    TimeUnit unit = TimeUnit::s;
    float value = 0;

    float to_milliseconds() const { return unit == TimeUnit::s ? value * 1000.0f : value; }
    // The value in `target`'s unit.
    float in_unit_of(const Time& target) const;
    static Result<Time> parse(Parser& parser);
    void scale(float factor) { value *= factor; }
    static Result<Calc<Time>> add(Calc<Time> a, Calc<Time> b, Parser& parser);
    static std::partial_ordering compare(const Time& a, const Time& b)
    {
        return a.to_milliseconds() <=> b.to_milliseconds();
    }
    static std::optional<Time> combine(const Time& a, const Time& b, FloatFunction f)
    {
        return Time {a.unit, f(a.value, b.in_unit_of(a))};
    }
    std::optional<Time> magnitude() const { return Time {unit, std::fabs(value)}; }
    std::optional<float> sign_number() const;
    static std::optional<Time> from_radians(float radians);
    std::optional<Time> hypot_start() const;
    static std::optional<Time> hypot_add(const Time& sum, const Time& item);
    // In the shorter unit: 0.05s prints as 50ms, 150ms as .15s.
    PrintStatus to_css(Printer& printer) const;
    const Calc<Time>* tree() const { return nullptr; }
    std::optional<bool> known_negative() const { return std::signbit(value); }
    Time negated() const { return {unit, -value}; }
    Time hypot_finish() const;
};

struct LengthValue {
    LengthUnit unit = LengthUnit::px;
    float value = 0;

    // Same unit: added in it; both absolute: added in px; otherwise nothing.
    static std::optional<LengthValue> try_add(const LengthValue& a, const LengthValue& b);
    static std::partial_ordering compare(const LengthValue& a, const LengthValue& b);
    static std::optional<LengthValue> combine(const LengthValue& a, const LengthValue& b, FloatFunction f);
    static std::optional<LengthValue> from_radians(float) { return std::nullopt; }
    // A running sum of squares for hypot(): in the common unit, else in px when both are absolute.
    static std::optional<LengthValue> hypot_add(const LengthValue& sum, const LengthValue& item);
    // A plain length token; a unitless zero is 0px.
    static Result<LengthValue> parse(Parser& parser);
    // A zero prints without its unit, except inside a math expression.
    PrintStatus to_css(Printer& printer) const;
};

// A length, or the calc tree of one that did not fold.
struct Length {
    LengthValue length;
    Calc<Length>* calc = nullptr;

    Length() = default;
    explicit Length(LengthValue value)
        : length(value)
    {
    }
    static Length from_tree(Calc<Length> tree);
    Length(Length&& other) noexcept
        : length(other.length)
        , calc(std::exchange(other.calc, nullptr))
    {
    }
    Length& operator=(Length&& other) noexcept;
    ~Length();
    bool is_calc() const { return calc != nullptr; }

    static Result<Length> parse(Parser& parser);
    void scale(float factor);
    static Result<Calc<Length>> add(Calc<Length> a, Calc<Length> b, Parser& parser);
    static std::partial_ordering compare(const Length& a, const Length& b);
    static std::optional<Length> combine(const Length& a, const Length& b, FloatFunction f);
    std::optional<Length> magnitude() const;
    std::optional<float> sign_number() const;
    static std::optional<Length> from_radians(float radians);
    std::optional<Length> hypot_start() const;
    static std::optional<Length> hypot_add(const Length& sum, const Length& item);
    // A calc form prints its tree; the plain values print themselves.
    PrintStatus to_css(Printer& printer) const;
    const css::Calc<Length>* tree() const { return calc; }
    std::optional<bool> known_negative() const;
    // Of a plain value.
    Length negated() const { return Length(LengthValue {length.unit, -length.value}); }
    Length hypot_finish() const;

    // Of plain values (no tree), for the addition that keeps what does not fold.
    bool is_plain_zero() const { return length.value == 0; }
    std::optional<bool> plain_negative() const { return std::signbit(length.value); }
    static std::optional<Length> add_plain(const Length& a, const Length& b);

    // A deep copy, the calc tree with it.
    Length copy() const;
    // The same plain value, or calc trees of the same shape and values.
    bool same_as(const Length& other) const;
};

// A dimension (a length or an angle), a percentage, or the calc tree of a mix that did not fold.
// `D` is the plain dimension: it gives its unit and value, `parse`, `try_add` (a sum that
// folds, or nothing), `compare`, `combine`, `from_radians`, `hypot_add` and `to_css`.
template <class D>
struct DimensionPercentage {
    enum class Kind : uint8_t { Dimension, Percentage, Calc };
    Kind kind = Kind::Dimension;
    D dimension;
    float percentage = 0;
    css::Calc<DimensionPercentage>* calc = nullptr;

    DimensionPercentage() = default;
    static DimensionPercentage of_dimension(D value)
    {
        DimensionPercentage out;
        out.dimension = value;
        return out;
    }
    static DimensionPercentage of_percentage(float value)
    {
        DimensionPercentage out;
        out.kind = Kind::Percentage;
        out.percentage = value;
        return out;
    }
    static DimensionPercentage from_tree(css::Calc<DimensionPercentage> tree);
    DimensionPercentage(DimensionPercentage&& other) noexcept
        : kind(other.kind)
        , dimension(other.dimension)
        , percentage(other.percentage)
        , calc(std::exchange(other.calc, nullptr))
    {
    }
    DimensionPercentage& operator=(DimensionPercentage&& other) noexcept;
    ~DimensionPercentage();

    static Result<DimensionPercentage> parse(Parser& parser);
    // The plain dimension or percentage, once no math function matched; each dimension keeps
    // its own error for a token that is neither.
    static Result<DimensionPercentage> parse_plain(Parser& parser);
    void scale(float factor);
    static Result<css::Calc<DimensionPercentage>> add(css::Calc<DimensionPercentage> a,
        css::Calc<DimensionPercentage> b, Parser& parser);
    static std::partial_ordering compare(const DimensionPercentage& a, const DimensionPercentage& b);
    static std::optional<DimensionPercentage> combine(const DimensionPercentage& a, const DimensionPercentage& b,
        FloatFunction f);
    std::optional<DimensionPercentage> magnitude() const;
    std::optional<float> sign_number() const;
    static std::optional<DimensionPercentage> from_radians(float radians);
    std::optional<DimensionPercentage> hypot_start() const;
    static std::optional<DimensionPercentage> hypot_add(const DimensionPercentage& sum,
        const DimensionPercentage& item);
    // A calc form prints its tree; the plain values print themselves.
    PrintStatus to_css(Printer& printer) const;
    const css::Calc<DimensionPercentage>* tree() const { return calc; }
    std::optional<bool> known_negative() const;
    // Of a plain value.
    DimensionPercentage negated() const
    {
        return kind == Kind::Percentage ? of_percentage(-percentage) : of_dimension({dimension.unit, -dimension.value});
    }
    DimensionPercentage hypot_finish() const;

    bool is_plain_zero() const { return kind == Kind::Percentage ? percentage == 0 : dimension.value == 0; }
    std::optional<bool> plain_negative() const
    {
        return std::signbit(kind == Kind::Percentage ? percentage : dimension.value);
    }
    // Two percentages add; two dimensions add when `D::try_add` folds them.
    static std::optional<DimensionPercentage> add_plain(const DimensionPercentage& a, const DimensionPercentage& b);
};

using LengthPercentage = DimensionPercentage<LengthValue>;
using AnglePercentage = DimensionPercentage<Angle>;

template <>
Result<LengthPercentage> LengthPercentage::parse_plain(Parser& parser);
template <>
Result<AnglePercentage> AnglePercentage::parse_plain(Parser& parser);

extern template struct DimensionPercentage<LengthValue>;
extern template struct DimensionPercentage<Angle>;

}
