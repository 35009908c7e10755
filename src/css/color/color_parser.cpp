// The colour parser: keywords, hex, the sRGB, hsl, hwb, Lab-like and color() functions with
// their relative forms (`rgb(from X r g b)`), color-mix() and light-dark(). Each function reads
// its arguments inside the parser's nested block, so nesting is bounded by its limit of 512.

#include <cmath>
#include <string_view>

#include "base/arena.h"
#include "css/calc/calc_parser.h"
#include "css/color/color_mix.h"
#include "css/color/color_spaces.h"
#include "css/color/css_color.h"
#include "css/values/calc_values.h"
#include "css/ascii_case.h"

namespace kiv::css {

namespace {

// Builds a CssColor from parser tokens. CssColor::parse looks at one token: a word or hash is
// answered from the keyword tables, and a function name opens a nested block that goes to the
// reader for that function. Channels come through ChannelReader, which tries a plain token first,
// then origin channel names, math and none, and passes a missing value on as NaN. For a relative
// colour the origin is parsed first and split into RelativeChannels, so its channel names have
// values before the channels are read. The channel kinds are bits, so a reader can accept several
// at once.
enum ChannelType : uint8_t { channel_percentage = 1, channel_angle = 2, channel_number = 4 };

// The origin of a relative colour, taken apart in the space of the function that names it.
struct RelativeChannels {
    // Views of string literals set by relative_channels, so they need no storage here.
    std::string_view names[3];
    // The fourth value is alpha, which starts opaque.
    float values[4] = {0, 0, 0, 1};
    // One set of ChannelType bits per name; 0 until filled in, which makes the entry match no
    // lookup.
    uint8_t types[3] = {0, 0, 0};

    // Matches a keyword by name and by kind, so h is found where an angle is allowed but not where
    // just a percentage is. alpha has no entry in the names; it answers where percentages are
    // allowed.
    std::optional<float> lookup(std::string_view name, uint8_t allowed) const
    {
        for (int i = 0; i < 3; i++)
            if ((types[i] & allowed) && equals_ignoring_ascii_case(name, names[i]))
                return values[i];
        if ((allowed & channel_percentage) && equals_ignoring_ascii_case(name, "alpha"))
            return values[3];
        return std::nullopt;
    }
};

// Lets the math parser resolve channel names: a hit becomes a leaf of the calculation in the value
// type being computed, and a miss is empty. It borrows the channels, which must outlive the parse.
template <class V>
struct ChannelIdentifiers {
    const RelativeChannels* channels;
    uint8_t allowed;
    std::optional<Calc<V>> operator()(std::string_view name) const
    {
        auto value = channels->lookup(name, allowed);
        if (!value)
            return std::nullopt;
        // A channel enters a number calculation as a bare number, an angle calculation as degrees
        // and a percentage calculation as a wrapped fraction.
        if constexpr (std::is_same_v<V, CSSNumber>)
            return Calc<V>::make_number(*value);
        else if constexpr (std::is_same_v<V, Angle>)
            return Calc<V>::make_value(Angle {AngleUnit::deg, *value});
        else
            return Calc<V>::make_value(V {*value});
    }
};

// Reads single channels. Without a relative origin, keyword and relative_calc return at once, so
// the same methods serve absolute and relative colours.
struct ChannelReader {
    const RelativeChannels* relative = nullptr;

    ParseError invalid(Parser& parser) const { return parser.new_custom_error(CustomParseErrorKind::InvalidValue); }

    std::optional<float> keyword(Parser& parser, uint8_t allowed) const
    {
        if (!relative)
            return std::nullopt;
        // A miss is turned into an error so that try_parse gives the word back, leaving it for the
        // next attempt, such as none.
        auto found = parser.try_parse([&](Parser& p) -> Result<float> {
            auto name = p.expect_ident();
            if (!name)
                return std::unexpected(name.error());
            if (auto value = relative->lookup(*name, allowed))
                return *value;
            return std::unexpected(invalid(p));
        });
        return found ? std::optional<float>(*found) : std::nullopt;
    }

    // A math function over the channel keywords of its own value type that folds to one value.
    // `allowed`: the channel kinds a keyword may have inside it.
    template <class V>
    std::optional<float> relative_calc(Parser& parser, uint8_t allowed) const
    {
        if (!relative)
            return std::nullopt;
        ChannelIdentifiers<V> identifiers {relative, allowed};
        auto found = parser.try_parse([&](Parser& p) -> Result<float> {
            auto tree = CalcParser<V, ChannelIdentifiers<V>>::parse_with(p, identifiers);
            if (!tree)
                return std::unexpected(tree.error());
            // The tree must have folded to a single number or value; a calculation left in another
            // shape cannot give a channel and is refused.
            if (tree->is(Calc<V>::Kind::Number))
                return tree->number;
            if (tree->is(Calc<V>::Kind::Value)) {
                // Angles leave here in degrees, whatever unit they were computed in.
                if constexpr (std::is_same_v<V, Angle>)
                    return tree->value->to_degrees();
                else
                    return tree->value->value;
            }
            return std::unexpected(invalid(p));
        });
        return found ? std::optional<float>(*found) : std::nullopt;
    }

    // A plain number, percentage or angle token, read without trying the math functions first
    // (most channels are written plainly).
    enum class Plain : uint8_t { None, Number, Percentage, Angle };
    // Answers for a bare token and rewinds for anything else, so the caller can carry on from the
    // same place. value is set only together with a kind other than None: 0.5turn gives Angle and
    // 180, while 10px gives None.
    static Plain plain_token(Parser& parser, float& value)
    {
        ParserState start = parser.state();
        auto token = parser.next();
        if (token) {
            const Token& t = **token;
            if (t.is(TokenKind::Number)) {
                value = t.value;
                return Plain::Number;
            }
            if (t.is(TokenKind::Percentage)) {
                value = t.value;
                return Plain::Percentage;
            }
            if (t.is(TokenKind::Dimension)) {
                static constexpr std::pair<std::string_view, AngleUnit> units[] = {
                    {"deg", AngleUnit::deg}, {"rad", AngleUnit::rad}, {"grad", AngleUnit::grad}, {"turn", AngleUnit::turn}};
                for (auto [name, unit] : units)
                    if (equals_ignoring_ascii_case(t.text, name)) {
                        value = Angle {unit, t.value}.to_degrees();
                        return Plain::Angle;
                    }
            }
        }
        parser.reset(start);
        return Plain::None;
    }

    // The final attempt of the channel readers. NaN stands for none through the rest of the
    // parsing, and any other input becomes the error.
    Result<float> none_or_invalid(Parser& parser) const
    {
        if (parser.try_parse([](Parser& p) { return p.expect_ident_matching("none"); }))
            return NAN;
        return std::unexpected(invalid(parser));
    }

    // A percentage is held as a fraction, so 50% is 0.5 with the flag set; callers scale it where
    // their range differs.
    struct NumberOrPercentage {
        float value = 0;
        bool is_percentage = false;
    };

    // A keyword keeps its channel's kind: a number-typed channel reads as a number.
    Result<NumberOrPercentage> number_or_percentage(Parser& parser, uint8_t keyword_types) const
    {
        float plain = 0;
        switch (plain_token(parser, plain)) {
        case Plain::Number:
            return NumberOrPercentage {plain, false};
        case Plain::Percentage:
            return NumberOrPercentage {plain, true};
        // An angle has no meaning in these channels, so it fails here without further attempts.
        case Plain::Angle:
            return std::unexpected(invalid(parser));
        case Plain::None:
            break;
        }
        // Number kinds are asked before percentage kinds, and the flag records which sort of
        // channel the name belonged to.
        if (keyword_types & channel_number)
            if (auto v = keyword(parser, channel_number))
                return NumberOrPercentage {*v, false};
        if (keyword_types & channel_percentage)
            if (auto v = keyword(parser, channel_percentage))
                return NumberOrPercentage {*v, true};
        // A sum over channel keywords takes the channel's kind.
        bool percentage_channel = keyword_types & channel_percentage;
        if (auto v = relative_calc<CSSNumber>(parser, keyword_types | channel_number))
            return NumberOrPercentage {*v, percentage_channel};
        if (auto v = relative_calc<Percentage>(parser, channel_percentage))
            return NumberOrPercentage {*v, true};
        // Bare numbers and percentages were taken at the start; this attempt and the next are for
        // math functions such as calc(10 * 2).
        if (auto n = parser.try_parse([](Parser& p) { return CSSNumber::parse(p); }))
            return NumberOrPercentage {n->value, false};
        if (auto pct = parser.try_parse([](Parser& p) { return Percentage::parse(p); }))
            return NumberOrPercentage {pct->value, true};
        auto none = none_or_invalid(parser);
        if (!none)
            return std::unexpected(none.error());
        return NumberOrPercentage {NAN, false};
    }

    Result<float> number(Parser& parser) const
    {
        float plain = 0;
        switch (plain_token(parser, plain)) {
        case Plain::Number:
            return plain;
        case Plain::Percentage:
        case Plain::Angle:
            return std::unexpected(invalid(parser));
        case Plain::None:
            break;
        }
        if (auto v = keyword(parser, channel_number))
            return *v;
        if (auto v = relative_calc<CSSNumber>(parser, channel_number))
            return *v;
        if (auto n = parser.try_parse([](Parser& p) { return CSSNumber::parse(p); }))
            return n->value;
        return none_or_invalid(parser);
    }

    // Gives degrees. A number without a unit is taken as degrees, so 120 and 120deg agree; a bare
    // percentage is refused.
    Result<float> hue(Parser& parser) const
    {
        float plain = 0;
        switch (plain_token(parser, plain)) {
        case Plain::Number:
        case Plain::Angle:
            return plain;
        case Plain::Percentage:
            return std::unexpected(invalid(parser));
        case Plain::None:
            break;
        }
        // Number channels are allowed as well as angles, so the chroma of an lch() origin can be
        // named as a hue.
        if (auto v = keyword(parser, channel_angle | channel_number))
            return *v;
        // Each calculation is parsed in one value type, so two attempts are needed: calc(h +
        // 30deg) misses in the number one, where h is not allowed, and is left for the angle one.
        if (auto v = relative_calc<CSSNumber>(parser, channel_number))
            return *v;
        if (auto v = relative_calc<Angle>(parser, channel_angle))
            return *v;
        if (auto a = parser.try_parse([](Parser& p) { return Angle::parse_internal(p, false); }))
            return a->to_degrees();
        if (auto n = parser.try_parse([](Parser& p) { return CSSNumber::parse(p); }))
            return n->value;
        return none_or_invalid(parser);
    }

    // After "/", clamped to [0, 1]; 1 when there is none, also for a relative colour.
    Result<float> alpha(Parser& parser) const
    {
        if (!parser.try_parse([](Parser& p) { return p.expect_delim('/'); }))
            return 1.0f;
        auto value = number_or_percentage(parser, channel_percentage | channel_number);
        if (!value)
            return std::unexpected(value.error());
        return clamp_unit(value->value);
    }

    // NaN is returned early because fmax picks its other argument, which would turn a missing
    // value into 0.
    static float clamp_unit(float v) { return std::isnan(v) ? v : std::fmin(1.0f, std::fmax(0.0f, v)); }
};

// The alpha of the legacy form: it follows a third comma instead of a slash, and an exhausted
// block means opaque. No keyword kinds are passed, as this form is not used with an origin.
Result<float> comma_alpha(Parser& parser, const ChannelReader& reader)
{
    if (parser.is_exhausted())
        return 1.0f;
    if (auto comma = parser.expect_comma(); !comma)
        return std::unexpected(comma.error());
    auto value = reader.number_or_percentage(parser, 0);
    if (!value)
        return std::unexpected(value.error());
    return ChannelReader::clamp_unit(value->value);
}

// A missing comma is an answer here and not an error: callers use it to tell the legacy syntax
// from the modern one.
bool consume_comma(Parser& parser)
{
    return parser.try_parse([](Parser& p) { return p.expect_comma(); }).has_value();
}

// rgb(): channels on the 0-255 scale (percentages of 255), or the legacy comma form.
Result<CssColor> parse_rgb_channels(Parser& parser, const ChannelReader& reader)
{
    auto to_255 = [](ChannelReader::NumberOrPercentage v) { return v.is_percentage ? v.value * 255.0f : v.value; };
    // Channel keywords of rgb() are numbers on the 0-255 scale, so they read as plain numbers.
    auto channel = [&](Parser& p) -> Result<ChannelReader::NumberOrPercentage> {
        if (auto v = reader.keyword(p, channel_number))
            return ChannelReader::NumberOrPercentage {*v, false};
        if (auto v = reader.relative_calc<CSSNumber>(p, channel_number))
            return ChannelReader::NumberOrPercentage {*v, false};
        return reader.number_or_percentage(p, 0);
    };
    auto red = channel(parser);
    if (!red)
        return std::unexpected(red.error());
    // The first separator decides the syntax for the rest. The comma test comes last because it
    // consumes input, and a relative colour or a missing red must not get that far.
    bool legacy = !reader.relative && !std::isnan(red->value) && consume_comma(parser);
    float channels[3] = {to_255(*red), 0, 0};
    for (int i = 1; i < 3; i++) {
        // The comma after red is already gone, so just the one before blue is expected here.
        if (legacy && i == 2)
            if (auto comma = parser.expect_comma(); !comma)
                return std::unexpected(comma.error());
        auto value = channel(parser);
        if (!value)
            return std::unexpected(value.error());
        // The legacy form wants one kind throughout and no missing channel: rgb(255, 50%, 0)
        // fails, while rgb(255 50% 0) gives 255, 127.5 and 0.
        if (legacy && (std::isnan(value->value) || value->is_percentage != red->is_percentage))
            return std::unexpected(reader.invalid(parser));
        channels[i] = to_255(*value);
    }
    auto alpha = legacy ? comma_alpha(parser, reader) : reader.alpha(parser);
    if (!alpha)
        return std::unexpected(alpha.error());
    // Bytes cannot hold NaN, so one missing component moves the whole colour to the float form,
    // with its channels divided by 255.
    if (std::isnan(channels[0]) || std::isnan(channels[1]) || std::isnan(channels[2]) || std::isnan(*alpha))
        return CssColor::floating(FloatForm::rgb,
            {channels[0] / 255.0f, channels[1] / 255.0f, channels[2] / 255.0f, *alpha});
    auto byte = [](float v) { return unit_to_byte(v / 255.0f); };
    return CssColor::rgba(byte(channels[0]), byte(channels[1]), byte(channels[2]), unit_to_byte(*alpha));
}

// hsl() and hwb(): a hue and two fractions.
Result<CssColor> parse_hue_channels(Parser& parser, const ChannelReader& reader, bool allow_legacy, bool is_hsl)
{
    auto hue = reader.hue(parser);
    if (!hue)
        return std::unexpected(hue.error());
    // Only hsl() without an origin arrives with allow_legacy set; hwb() has no comma form.
    bool legacy = allow_legacy && !std::isnan(*hue) && !reader.relative && consume_comma(parser);
    float channels[2];
    for (int i = 0; i < 2; i++) {
        if (legacy && i == 1)
            if (auto comma = parser.expect_comma(); !comma)
                return std::unexpected(comma.error());
        auto value = reader.number_or_percentage(parser, channel_percentage);
        if (!value)
            return std::unexpected(value.error());
        // hsl(120 50 50) and hsl(120 50% 50%) agree, since 50 / 100 and 50% both give 0.5. An s or
        // l keyword is flagged as a percentage, so it is not divided again.
        float fraction = value->is_percentage ? value->value : value->value / 100.0f;
        if (legacy && std::isnan(fraction))
            return std::unexpected(reader.invalid(parser));
        channels[i] = ChannelReader::clamp_unit(fraction);
    }
    auto alpha = legacy ? comma_alpha(parser, reader) : reader.alpha(parser);
    if (!alpha)
        return std::unexpected(alpha.error());
    ColorComponents components {*hue, channels[0], channels[1], *alpha};
    return is_hsl ? CssColor::new_hsl(components) : CssColor::new_hwb(components);
}

// Brings an angle into the range from 0 up to 360: 750 becomes 30, while -30 is still -30 after
// fmod and then becomes 330.
float normalize_hue(float hue)
{
    if (std::isnan(hue))
        return hue;
    hue = std::fmod(hue, 360.0f);
    if (hue < 0)
        hue += 360;
    return hue;
}

// Lightness as a fraction (a lab() number is L*, an OK number already 0..1); a, b and chroma
// take percentages of their reference range.
Result<CssColor> parse_lab_channels(Parser& parser, const ChannelReader& reader, LabSpace space)
{
    bool polar = space == LabSpace::lch || space == LabSpace::oklch;
    bool ok = space == LabSpace::oklab || space == LabSpace::oklch;
    auto lightness = reader.number_or_percentage(parser, channel_percentage);
    if (!lightness)
        return std::unexpected(lightness.error());
    float l = lightness->value;
    // lab(50 0 0) becomes 0.5 and oklab(0.5 0 0) stays 0.5. The l keyword of an origin counts as a
    // percentage and is left alone.
    if (!lightness->is_percentage && !ok)
        l /= 100.0f;
    // Just the lower bound is applied. A missing lightness must skip fmax, which would return 0
    // for it.
    if (!std::isnan(l))
        l = std::fmax(0.0f, l);
    // The value of 100%: 50% gives 62.5 in lab(), a chroma of 75 in lch() and 0.2 in both OK
    // forms.
    float reference = ok ? 0.4f : (polar ? 150.0f : 125.0f);
    auto second = reader.number_or_percentage(parser, channel_number);
    if (!second)
        return std::unexpected(second.error());
    float c1 = second->is_percentage ? second->value * reference : second->value;
    // Chroma is a distance from grey, so it cannot be negative, whereas the a of lab() keeps its
    // sign.
    if (polar && !std::isnan(c1))
        c1 = std::fmax(0.0f, c1);
    float c2;
    if (polar) {
        auto hue = reader.hue(parser);
        if (!hue)
            return std::unexpected(hue.error());
        c2 = *hue;
    } else {
        auto third = reader.number_or_percentage(parser, channel_number);
        if (!third)
            return std::unexpected(third.error());
        c2 = third->is_percentage ? third->value * reference : third->value;
    }
    auto alpha = reader.alpha(parser);
    if (!alpha)
        return std::unexpected(alpha.error());
    return CssColor::lab(space, {l, c1, c2, *alpha});
}

// Both xyz and xyz-d65 lead to the D65 space.
std::optional<PredefinedSpace> predefined_space_from_name(std::string_view name)
{
    struct Entry {
        std::string_view name;
        PredefinedSpace space;
    };
    static constexpr Entry entries[] = {
        {"srgb", PredefinedSpace::srgb},
        {"srgb-linear", PredefinedSpace::srgb_linear},
        {"display-p3", PredefinedSpace::display_p3},
        {"a98-rgb", PredefinedSpace::a98_rgb},
        {"prophoto-rgb", PredefinedSpace::prophoto_rgb},
        {"rec2020", PredefinedSpace::rec2020},
        {"xyz-d50", PredefinedSpace::xyz_d50},
        {"xyz-d65", PredefinedSpace::xyz_d65},
        {"xyz", PredefinedSpace::xyz_d65},
    };
    for (const Entry& entry : entries)
        if (equals_ignoring_ascii_case(name, entry.name))
            return entry.space;
    return std::nullopt;
}

Result<CssColor> parse_predefined_channels(Parser& parser, const ChannelReader& reader, PredefinedSpace space)
{
    float channels[3];
    for (float& channel : channels) {
        auto value = reader.number_or_percentage(parser, channel_percentage);
        if (!value)
            return std::unexpected(value.error());
        // The flag is dropped because both spellings mean the same here: 50% arrives as 0.5, as
        // does a plain 0.5. There is no clamping, so values outside 0 to 1 are passed on.
        channel = value->value;
    }
    auto alpha = reader.alpha(parser);
    if (!alpha)
        return std::unexpected(alpha.error());
    return CssColor::predefined(space, {channels[0], channels[1], channels[2], *alpha});
}

enum class ColorFunction : uint8_t { rgb, hsl, hwb, lab, lch, oklab, oklch, color };

// The origin taken apart in the function's space, with its channel names and types.
std::optional<RelativeChannels> relative_channels(const CssColor& origin, ColorFunction function,
    PredefinedSpace space)
{
    RelativeChannels channels;
    std::optional<ColorComponents> components;
    // Ties names and kinds to the component order: the first name must describe c0, the second c1
    // and the third c2.
    auto set = [&](std::string_view a, std::string_view b, std::string_view c, uint8_t ta, uint8_t tb, uint8_t tc) {
        channels.names[0] = a;
        channels.names[1] = b;
        channels.names[2] = c;
        channels.types[0] = ta;
        channels.types[1] = tb;
        channels.types[2] = tc;
    };
    switch (function) {
    // The scaling to 255 matches what parse_rgb_channels expects of a keyword: an origin channel
    // of 0.5 is offered as 127.5.
    case ColorFunction::rgb:
        // rgb() channels are bounded: a wide-gamut origin is mapped into sRGB first.
        components = origin.to_srgb();
        if (components) {
            // Missing components are resolved first, since NaN compares false with both bounds and
            // would slip past the gamut test.
            ColorComponents c = resolve_missing(*components);
            if (c.c0 < 0 || c.c0 > 1 || c.c1 < 0 || c.c1 > 1 || c.c2 < 0 || c.c2 > 1)
                c = gamut_map_srgb(c);
            *components = {c.c0 * 255, c.c1 * 255, c.c2 * 255, c.alpha};
        }
        set("r", "g", "b", channel_number, channel_number, channel_number);
        break;
    case ColorFunction::hsl:
        components = origin.to_hsl();
        set("h", "s", "l", channel_angle, channel_percentage, channel_percentage);
        break;
    case ColorFunction::hwb:
        components = origin.to_hwb();
        set("h", "w", "b", channel_angle, channel_percentage, channel_percentage);
        break;
    case ColorFunction::lab:
    case ColorFunction::oklab:
        components = origin.to_lab_space(function == ColorFunction::lab ? LabSpace::lab : LabSpace::oklab);
        set("l", "a", "b", channel_percentage, channel_number, channel_number);
        break;
    case ColorFunction::lch:
    case ColorFunction::oklch:
        components = origin.to_lab_space(function == ColorFunction::lch ? LabSpace::lch : LabSpace::oklch);
        if (components)
            components->c2 = normalize_hue(components->c2);
        set("l", "c", "h", channel_percentage, channel_number, channel_angle);
        break;
    case ColorFunction::color:
        // Channels are taken in the space written in the function, so an origin given in another
        // space is converted before it is split.
        components = origin.to_predefined(space);
        if (space == PredefinedSpace::xyz_d50 || space == PredefinedSpace::xyz_d65)
            set("x", "y", "z", channel_percentage, channel_percentage, channel_percentage);
        else
            set("r", "g", "b", channel_percentage, channel_percentage, channel_percentage);
        break;
    }
    // An origin without a value in this space cannot supply channels; parse_relative_from reports
    // that as an invalid value.
    if (!components)
        return std::nullopt;
    ColorComponents resolved = resolve_missing(*components);
    channels.values[0] = resolved.c0;
    channels.values[1] = resolved.c1;
    channels.values[2] = resolved.c2;
    channels.values[3] = resolved.alpha;
    return channels;
}

// The legacy permission matters just to hsl(): parse_rgb_channels judges it from the origin, and
// the others take no commas.
Result<CssColor> parse_function_channels(Parser& parser, ColorFunction function, const ChannelReader& reader,
    PredefinedSpace space, bool legacy_allowed)
{
    switch (function) {
    case ColorFunction::rgb:
        return parse_rgb_channels(parser, reader);
    case ColorFunction::hsl:
        return parse_hue_channels(parser, reader, legacy_allowed, true);
    case ColorFunction::hwb:
        return parse_hue_channels(parser, reader, false, false);
    case ColorFunction::lab:
        return parse_lab_channels(parser, reader, LabSpace::lab);
    case ColorFunction::lch:
        return parse_lab_channels(parser, reader, LabSpace::lch);
    case ColorFunction::oklab:
        return parse_lab_channels(parser, reader, LabSpace::oklab);
    case ColorFunction::oklch:
        return parse_lab_channels(parser, reader, LabSpace::oklch);
    case ColorFunction::color:
        return parse_predefined_channels(parser, reader, space);
    }
    return std::unexpected(parser.new_custom_error(CustomParseErrorKind::InvalidValue));
}

Result<CssColor> parse_relative_from(Parser& parser, ColorFunction function, const CssColor& origin,
    PredefinedSpace space)
{
    auto channels = relative_channels(origin, function, space);
    if (!channels)
        return std::unexpected(parser.new_custom_error(CustomParseErrorKind::InvalidValue));
    // The reader points at the local channels, so it must not outlive this call.
    ChannelReader reader {&*channels};
    return parse_function_channels(parser, function, reader, space, false);
}

Result<CssColor> parse_color_function_body(Parser& parser, ColorFunction function)
{
    std::optional<CssColor> origin;
    // The origin is a full colour of its own and may itself be relative, which recurses through
    // CssColor::parse.
    if (parser.try_parse([](Parser& p) { return p.expect_ident_matching("from"); })) {
        auto color = CssColor::parse(parser);
        if (!color)
            return std::unexpected(color.error());
        origin = std::move(*color);
    }
    PredefinedSpace space = PredefinedSpace::srgb;
    // color() names its space after the origin, as in color(from red display-p3 r g b), and the
    // space must be known before the origin is split.
    if (function == ColorFunction::color) {
        SourceLocation location = parser.current_location();
        auto name = parser.expect_ident();
        if (!name)
            return std::unexpected(name.error());
        auto found = predefined_space_from_name(*name);
        if (!found)
            return std::unexpected(Parser::unexpected_token_error(Token::make(TokenKind::Ident, *name), location));
        space = *found;
    }
    Result<CssColor> result = std::unexpected(parser.new_custom_error(CustomParseErrorKind::InvalidValue));
    if (!origin) {
        result = parse_function_channels(parser, function, ChannelReader {}, space, true);
    } else if (origin->is(CssColor::Kind::LightDark)) {
        // Each side of a light-dark() origin gives its own colour from the same channel text.
        ParserState start = parser.state();
        auto light = parse_relative_from(parser, function, origin->light(), space);
        if (!light)
            return light;
        // Rewinding lets the dark side read the same channels again; without it the second pass
        // would start where the first one ended.
        parser.reset(start);
        auto dark = parse_relative_from(parser, function, origin->dark(), space);
        if (!dark)
            return dark;
        result = CssColor::light_dark(std::move(*light), std::move(*dark));
    } else {
        result = parse_relative_from(parser, function, *origin, space);
    }
    if (!result)
        return result;
    // Leftover tokens void the colour, so rgb(1 2 3 4) fails instead of losing the 4.
    if (auto end = parser.expect_exhausted(); !end)
        return std::unexpected(end.error());
    return result;
}

Result<CssColor> parse_light_dark(Parser& parser)
{
    auto light = CssColor::parse(parser);
    if (!light)
        return light;
    if (auto comma = parser.expect_comma(); !comma)
        return std::unexpected(comma.error());
    auto dark = CssColor::parse(parser);
    if (!dark)
        return dark;
    if (auto end = parser.expect_exhausted(); !end)
        return std::unexpected(end.error());
    // A pair inside a pair only ever shows its own side.
    CssColor light_side = light->is(CssColor::Kind::LightDark) ? light->light() : std::move(*light);
    // light-dark(light-dark(red, blue), light-dark(lime, navy)) ends up as red and navy.
    CssColor dark_side = dark->is(CssColor::Kind::LightDark) ? dark->dark() : std::move(*dark);
    return CssColor::light_dark(std::move(light_side), std::move(dark_side));
}

Result<CssColor> parse_color_mix(Parser& parser)
{
    if (auto in = parser.expect_ident_matching("in"); !in)
        return std::unexpected(in.error());
    SourceLocation location = parser.current_location();
    auto name = parser.expect_ident();
    if (!name)
        return std::unexpected(name.error());
    auto space = mix_space_from_name(*name);
    if (!space)
        return std::unexpected(Parser::unexpected_token_error(Token::make(TokenKind::Ident, *name), location));
    HueMethod method = HueMethod::shorter;
    // In a space without a hue the method words are not looked for, so "in srgb longer hue" fails
    // at the comma.
    if (mix_space_is_polar(*space)) {
        ParserState start = parser.state();
        auto word = parser.expect_ident();
        std::optional<HueMethod> found = word ? hue_method_from_name(*word) : std::nullopt;
        if (found) {
            // Once a method word is recognised, hue must follow; there is no going back to another
            // reading.
            if (auto hue = parser.expect_ident_matching("hue"); !hue)
                return std::unexpected(hue.error());
            method = *found;
        } else {
            // The token just read may have been the comma, which has to be there again for the
            // check that follows.
            parser.reset(start);
        }
    }
    if (auto comma = parser.expect_comma(); !comma)
        return std::unexpected(comma.error());
    // Accepts both 30% red and red 30%. A percentage in front wins, and a second one behind the
    // colour stays in the input, where the following comma or end check rejects it.
    auto side = [&](Parser& p) -> Result<std::pair<CssColor, std::optional<float>>> {
        auto before = p.try_parse([](Parser& q) { return q.expect_percentage(); });
        auto color = CssColor::parse(p);
        if (!color)
            return std::unexpected(color.error());
        std::optional<float> percentage;
        if (before)
            percentage = *before;
        else if (auto after = p.try_parse([](Parser& q) { return q.expect_percentage(); }))
            percentage = *after;
        return std::pair {std::move(*color), percentage};
    };
    auto first = side(parser);
    if (!first)
        return std::unexpected(first.error());
    if (auto comma = parser.expect_comma(); !comma)
        return std::unexpected(comma.error());
    auto second = side(parser);
    if (!second)
        return std::unexpected(second.error());
    float p1, p2;
    // One weight fixes the other: red 30% with blue gives 0.3 and 0.7. When both are given they
    // are passed on as written, and mix_colors does the scaling.
    if (first->second && second->second) {
        p1 = *first->second;
        p2 = *second->second;
    } else if (first->second) {
        p1 = *first->second;
        p2 = 1 - p1;
    } else if (second->second) {
        p2 = *second->second;
        p1 = 1 - p2;
    } else {
        p1 = p2 = 0.5f;
    }
    // The mix divides by the sum, so 0% with 0% has to stop here.
    if (p1 + p2 == 0)
        return std::unexpected(parser.new_custom_error(CustomParseErrorKind::InvalidValue));
    auto mixed = mix_colors(*space, method, first->first, p1, second->first, p2);
    if (!mixed)
        return std::unexpected(parser.new_custom_error(CustomParseErrorKind::InvalidValue));
    if (auto end = parser.expect_exhausted(); !end)
        return std::unexpected(end.error());
    return std::move(*mixed);
}

// The kind is either a ColorFunction value or one of the two markers below, which lie above the
// enumerators so they cannot collide.
struct FunctionEntry {
    std::string_view name;
    int kind;
};
constexpr int color_mix_kind = 100;
constexpr int light_dark_kind = 101;
constexpr FunctionEntry function_entries[] = {
    {"rgb", int(ColorFunction::rgb)},
    {"rgba", int(ColorFunction::rgb)},
    {"hsl", int(ColorFunction::hsl)},
    {"hsla", int(ColorFunction::hsl)},
    {"hwb", int(ColorFunction::hwb)},
    {"lab", int(ColorFunction::lab)},
    {"lch", int(ColorFunction::lch)},
    {"oklab", int(ColorFunction::oklab)},
    {"oklch", int(ColorFunction::oklch)},
    {"color", int(ColorFunction::color)},
    {"color-mix", color_mix_kind},
    {"light-dark", light_dark_kind},
};

}

// Reads one colour and leaves what follows it to the caller. The location is taken before the
// token is read, so an error can point at where it begins.
Result<CssColor> CssColor::parse(Parser& parser)
{
    SourceLocation location = parser.current_location();
    auto next = parser.next();
    if (!next)
        return std::unexpected(next.error());
    const Token& token = **next;
    if (token.is(TokenKind::Ident)) {
        std::string_view name = token.text;
        if (equals_ignoring_ascii_case(name, "transparent"))
            return rgba(0, 0, 0, 0);
        if (equals_ignoring_ascii_case(name, "currentcolor"))
            return current_color();
        if (auto named = parse_named_color(name))
            return rgba(named->red, named->green, named->blue, 255);
        if (auto index = system_color_from_name(name))
            return system(*index);
        return std::unexpected(Parser::unexpected_token_error(token, location));
    }
    // Both hash kinds are needed: the digits of #fff also form an identifier and those of #000 do
    // not, yet both are colours.
    if (token.is(TokenKind::Hash) || token.is(TokenKind::IDHash)) {
        if (auto hex = parse_hex_color(token.text))
            return rgba(hex->rgb.red, hex->rgb.green, hex->rgb.blue, unit_to_byte(hex->alpha));
        return std::unexpected(Parser::unexpected_token_error(token, location));
    }
    if (token.is(TokenKind::Function)) {
        for (const FunctionEntry& entry : function_entries) {
            if (!equals_ignoring_ascii_case(token.text, entry.name))
                continue;
            int kind = entry.kind;
            return parser.parse_nested_block([kind](Parser& block) -> Result<CssColor> {
                if (kind == color_mix_kind)
                    return parse_color_mix(block);
                if (kind == light_dark_kind)
                    return parse_light_dark(block);
                // The two markers are dealt with first, so the cast sees just values that came
                // from ColorFunction.
                return parse_color_function_body(block, static_cast<ColorFunction>(kind));
            });
        }
    }
    // A function whose name is not in the table ends here, as do tokens of other kinds, such as
    // numbers.
    return std::unexpected(Parser::unexpected_token_error(token, location));
}

// Ignores what comes after the colour: "red blue" gives red. The arena dies with this call, so the
// returned colour must not keep views into it.
std::optional<CssColor> CssColor::parse_first(std::string_view text)
{
    Arena arena;
    ParserInput input(text, arena.allocator());
    Parser parser(input);
    auto color = CssColor::parse(parser);
    if (!color)
        return std::nullopt;
    return std::move(*color);
}

// The whole text has to be one colour: "red blue" gives nothing. Trailing white space is skipped
// inside the callback so that it does not count as leftover input.
std::optional<CssColor> CssColor::parse_text(std::string_view text)
{
    Arena arena;
    ParserInput input(text, arena.allocator());
    Parser parser(input);
    auto color = parser.parse_entirely([](Parser& p) -> Result<CssColor> {
        auto c = CssColor::parse(p);
        if (c)
            p.skip_whitespace();
        return c;
    });
    if (!color)
        return std::nullopt;
    return std::move(*color);
}

}
