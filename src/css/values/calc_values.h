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
};

// A length, a percentage, or the calc tree of a mix that did not fold.
struct LengthPercentage {
    enum class Kind : uint8_t { Dimension, Percentage, Calc };
    Kind kind = Kind::Dimension;
    LengthValue dimension;
    float percentage = 0;
    css::Calc<LengthPercentage>* calc = nullptr;

    LengthPercentage() = default;
    static LengthPercentage of_dimension(LengthValue value);
    static LengthPercentage of_percentage(float value);
    static LengthPercentage from_tree(css::Calc<LengthPercentage> tree);
    LengthPercentage(LengthPercentage&& other) noexcept
        : kind(other.kind)
        , dimension(other.dimension)
        , percentage(other.percentage)
        , calc(std::exchange(other.calc, nullptr))
    {
    }
    LengthPercentage& operator=(LengthPercentage&& other) noexcept;
    ~LengthPercentage();

    static Result<LengthPercentage> parse(Parser& parser);
    void scale(float factor);
    static Result<css::Calc<LengthPercentage>> add(css::Calc<LengthPercentage> a, css::Calc<LengthPercentage> b,
        Parser& parser);
    static std::partial_ordering compare(const LengthPercentage& a, const LengthPercentage& b);
    static std::optional<LengthPercentage> combine(const LengthPercentage& a, const LengthPercentage& b,
        FloatFunction f);
    std::optional<LengthPercentage> magnitude() const;
    std::optional<float> sign_number() const;
    static std::optional<LengthPercentage> from_radians(float radians);
    std::optional<LengthPercentage> hypot_start() const;
    static std::optional<LengthPercentage> hypot_add(const LengthPercentage& sum, const LengthPercentage& item);
    // A calc form prints its tree; the plain values print themselves.
    PrintStatus to_css(Printer& printer) const;
    const css::Calc<LengthPercentage>* tree() const { return calc; }
    std::optional<bool> known_negative() const;
    // Of a plain value.
    LengthPercentage negated() const
    {
        return kind == Kind::Percentage ? of_percentage(-percentage) : of_dimension({dimension.unit, -dimension.value});
    }
    LengthPercentage hypot_finish() const;

    bool is_plain_zero() const { return kind == Kind::Percentage ? percentage == 0 : dimension.value == 0; }
    std::optional<bool> plain_negative() const
    {
        return std::signbit(kind == Kind::Percentage ? percentage : dimension.value);
    }
    static std::optional<LengthPercentage> add_plain(const LengthPercentage& a, const LengthPercentage& b);
};

// An angle, a percentage, or the calc tree of a mix that did not fold.
struct AnglePercentage {
    enum class Kind : uint8_t { Dimension, Percentage, Calc };
    Kind kind = Kind::Dimension;
    Angle dimension;
    float percentage = 0;
    css::Calc<AnglePercentage>* calc = nullptr;

    AnglePercentage() = default;
    static AnglePercentage of_dimension(Angle value);
    static AnglePercentage of_percentage(float value);
    static AnglePercentage from_tree(css::Calc<AnglePercentage> tree);
    AnglePercentage(AnglePercentage&& other) noexcept
        : kind(other.kind)
        , dimension(other.dimension)
        , percentage(other.percentage)
        , calc(std::exchange(other.calc, nullptr))
    {
    }
    AnglePercentage& operator=(AnglePercentage&& other) noexcept;
    ~AnglePercentage();

    static Result<AnglePercentage> parse(Parser& parser);
    void scale(float factor);
    static Result<css::Calc<AnglePercentage>> add(css::Calc<AnglePercentage> a, css::Calc<AnglePercentage> b,
        Parser& parser);
    static std::partial_ordering compare(const AnglePercentage& a, const AnglePercentage& b);
    static std::optional<AnglePercentage> combine(const AnglePercentage& a, const AnglePercentage& b,
        FloatFunction f);
    std::optional<AnglePercentage> magnitude() const;
    std::optional<float> sign_number() const;
    static std::optional<AnglePercentage> from_radians(float radians);
    std::optional<AnglePercentage> hypot_start() const;
    static std::optional<AnglePercentage> hypot_add(const AnglePercentage& sum, const AnglePercentage& item);
    // A calc form prints its tree; the plain values print themselves.
    PrintStatus to_css(Printer& printer) const;
    const css::Calc<AnglePercentage>* tree() const { return calc; }
    std::optional<bool> known_negative() const;
    // Of a plain value.
    AnglePercentage negated() const
    {
        return kind == Kind::Percentage ? of_percentage(-percentage) : of_dimension(dimension.negated());
    }
    AnglePercentage hypot_finish() const;

    bool is_plain_zero() const { return kind == Kind::Percentage ? percentage == 0 : dimension.value == 0; }
    std::optional<bool> plain_negative() const
    {
        return std::signbit(kind == Kind::Percentage ? percentage : dimension.value);
    }
    // Two percentages add; two angles add in degrees, whatever their units.
    static std::optional<AnglePercentage> add_plain(const AnglePercentage& a, const AnglePercentage& b);
};

}
