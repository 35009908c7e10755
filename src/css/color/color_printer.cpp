// Colours in their shortest printed form: a short name or hex for opaque sRGB, hex with alpha
// where every target reads it (rgba() otherwise), the Lab-like and color() functions with
// their components, and light-dark() lowered to the two custom properties for old browsers.

#include <cmath>
#include <cstdio>

#include "css/color/css_color.h"
#include "css/values/calc_values.h"

namespace kiv::css {

namespace {

// Pairs a colour packed as 0xRRGGBB with its CSS keyword. print_rgba scans the table in order and
// takes the first match, and only for opaque colours, since the key holds no alpha.
struct ShortName {
    uint32_t rgb;
    std::string_view name;
};
// The named colours shorter than their shortest hex form.
constexpr ShortName short_names[] = {
    {0x000080, "navy"}, {0x008000, "green"}, {0x008080, "teal"}, {0x4b0082, "indigo"}, {0x800000, "maroon"},
    {0x800080, "purple"}, {0x808000, "olive"}, {0x808080, "gray"}, {0xa0522d, "sienna"}, {0xa52a2a, "brown"},
    {0xc0c0c0, "silver"}, {0xcd853f, "peru"}, {0xd2b48c, "tan"}, {0xda70d6, "orchid"}, {0xdda0dd, "plum"},
    {0xee82ee, "violet"}, {0xf0e68c, "khaki"}, {0xf0ffff, "azure"}, {0xf5deb3, "wheat"}, {0xf5f5dc, "beige"},
    {0xfa8072, "salmon"}, {0xfaf0e6, "linen"}, {0xff0000, "red"}, {0xff6347, "tomato"}, {0xff7f50, "coral"},
    {0xffa500, "orange"}, {0xffc0cb, "pink"}, {0xffd700, "gold"}, {0xffe4c4, "bisque"}, {0xfffafa, "snow"},
    {0xfffff0, "ivory"},
};

// True when both hex digits of the byte are equal, the condition for writing it as one digit: 0xff
// passes, 0x80 does not.
bool doubled(uint8_t byte) { return (byte >> 4) == (byte & 15); }

// Writes '#' and the bytes in lowercase hex. CSS has no mixed form, so a single byte that isn't
// doubled keeps every byte at two digits: ff 88 00 gives #f80, while ff 88 01 gives #ff8801.
PrintStatus write_hex(Printer& printer, const uint8_t* bytes, int count)
{
    static constexpr char digits[] = "0123456789abcdef";
    // Room for '#' and four two-digit bytes, so count must not exceed 4. No terminator is needed
    // because the length is passed along.
    char text[9];
    int length = 0;
    text[length++] = '#';
    bool shorten = true;
    for (int i = 0; i < count; i++)
        shorten = shorten && doubled(bytes[i]);
    for (int i = 0; i < count; i++) {
        // In the short form the high digit equals the low one, so the low digit alone stands for
        // the byte.
        if (!shorten)
            text[length++] = digits[bytes[i] >> 4];
        text[length++] = digits[bytes[i] & 15];
    }
    return printer.write_str({text, size_t(length)});
}

PrintStatus write_integer(Printer& printer, unsigned value)
{
    // snprintf returns the length it wanted, not the length it stored, so values must stay within
    // seven digits. The byte channels passed here need at most three.
    char text[8];
    int length = std::snprintf(text, sizeof text, "%u", value);
    return printer.write_str({text, size_t(length)});
}

// An include flag forces the rgba() fallback and wins over an exclude flag. With no browser list,
// hex alpha is allowed.
bool hex_alpha_allowed(const Targets& targets)
{
    if (targets.include & feature_flags::hex_alpha_colors)
        return false;
    if ((targets.exclude & feature_flags::hex_alpha_colors) || !targets.browsers)
        return true;
    return is_compatible(Feature::hex_alpha_colors, *targets.browsers);
}

PrintStatus print_rgba(const RGBA& rgba, Printer& printer, const Targets& targets)
{
    if (rgba.alpha == 255) {
        // Packs the channels to match the table keys: 255, 99, 71 becomes 0xff6347, which prints
        // as tomato.
        uint32_t rgb = uint32_t(rgba.red) << 16 | uint32_t(rgba.green) << 8 | rgba.blue;
        for (const ShortName& entry : short_names)
            if (entry.rgb == rgb)
                return printer.write_str(entry.name);
        const uint8_t bytes[] = {rgba.red, rgba.green, rgba.blue};
        return write_hex(printer, bytes, 3);
    }
    if (hex_alpha_allowed(targets)) {
        const uint8_t bytes[] = {rgba.red, rgba.green, rgba.blue, rgba.alpha};
        return write_hex(printer, bytes, 4);
    }
    // Reached only when hex alpha is ruled out; otherwise the same colour has already been written
    // as #0000.
    if (printer.minify && rgba.red == 0 && rgba.green == 0 && rgba.blue == 0 && rgba.alpha == 0)
        return printer.write_str("transparent");
    // From here each write runs only while status still holds success, so the first failure stops
    // the output and is what the caller receives.
    PrintStatus status = printer.write_str("rgba(");
    const uint8_t channels[] = {rgba.red, rgba.green, rgba.blue};
    for (uint8_t channel : channels) {
        if (status)
            status = write_integer(printer, channel);
        // The comma also follows the third channel, because alpha always comes next.
        if (status)
            status = printer.delim(',', false);
    }
    // The fewest decimals that read back as the same alpha byte.
    float alpha = std::round(rgba.alpha / 255.0f * 100.0f) / 100.0f;
    // Two decimals give only 101 steps for 256 byte values. Byte 51 is exactly 0.2 and stays
    // short, but byte 1 would round to 0.00 and read back as 0, so it is printed with three
    // decimals as 0.004.
    if (unit_to_byte(alpha) != rgba.alpha)
        alpha = std::round(rgba.alpha / 255.0f * 1000.0f) / 1000.0f;
    if (status)
        status = CSSNumber {alpha}.to_css(printer);
    if (status)
        status = printer.write_char(')');
    return status;
}

// NaN marks a missing component, which CSS spells none; it has to be caught before number
// formatting.
PrintStatus print_component(float value, Printer& printer)
{
    if (std::isnan(value))
        return printer.write_str("none");
    return CSSNumber {value}.to_css(printer);
}

// Alpha defaults to 1 in CSS, so a value within rounding error of 1 is left out and success is
// returned with nothing written. A missing alpha is not the same as opaque and prints as none
// after the slash.
PrintStatus print_alpha_part(float alpha, Printer& printer)
{
    if (!std::isnan(alpha) && std::fabs(alpha - 1.0f) <= 1.1920929e-7f)
        return {};
    PrintStatus status = printer.delim('/', true);
    if (status)
        status = print_component(alpha, printer);
    return status;
}

// Indexed by the numeric value of the colour's space, as is the table below, so the entries must
// stay in the order of the matching enum.
constexpr std::string_view lab_names[] = {"lab", "lch", "oklab", "oklch"};
constexpr std::string_view predefined_names[] = {"srgb", "srgb-linear", "display-p3", "a98-rgb", "prophoto-rgb",
    "rec2020", "xyz-d50", "xyz"};

// The answer is inverted compared with hex_alpha_allowed: true means the old-browser form is
// needed. Include again wins over exclude, and without a browser list light-dark() is kept.
bool light_dark_lowered(const Targets& targets)
{
    if (targets.include & feature_flags::light_dark)
        return true;
    if ((targets.exclude & feature_flags::light_dark) || !targets.browsers)
        return false;
    return !is_compatible(Feature::light_dark, *targets.browsers);
}

}

// m_kind decides which m_payload member is read, so the two must always agree. A light-dark colour
// calls this method again for each side with the same targets, so the sides follow the same
// fallback rules.
PrintStatus CssColor::to_css(Printer& printer, const Targets& targets) const
{
    switch (m_kind) {
    case Kind::CurrentColor:
        return printer.write_str("currentColor");
    case Kind::Rgba:
        return print_rgba(m_payload.rgba, printer, targets);
    case Kind::Lab: {
        const LABColor& lab = m_payload.lab;
        PrintStatus status = printer.write_str(lab_names[size_t(lab.space)]);
        if (status)
            status = printer.write_char('(');
        // Lightness alone is written as a percentage, so it needs its own none check instead of
        // going through print_component.
        if (status)
            status = std::isnan(lab.components.c0) ? printer.write_str("none")
                                                   : Percentage {lab.components.c0}.to_css(printer);
        if (status)
            status = printer.write_char(' ');
        if (status)
            status = print_component(lab.components.c1, printer);
        if (status)
            status = printer.write_char(' ');
        if (status)
            status = print_component(lab.components.c2, printer);
        if (status)
            status = print_alpha_part(lab.components.alpha, printer);
        if (status)
            status = printer.write_char(')');
        return status;
    }
    case Kind::Predefined: {
        const PredefinedColor& color = m_payload.predefined;
        PrintStatus status = printer.write_str("color(");
        if (status)
            status = printer.write_str(predefined_names[size_t(color.space)]);
        const float channels[] = {color.components.c0, color.components.c1, color.components.c2};
        for (float channel : channels) {
            // The space goes before each channel, which also separates the first one from the
            // colour space name.
            if (status)
                status = printer.write_char(' ');
            if (status)
                status = print_component(channel, printer);
        }
        if (status)
            status = print_alpha_part(color.components.alpha, printer);
        if (status)
            status = printer.write_char(')');
        return status;
    }
    case Kind::Float: {
        auto srgb = to_srgb();
        // Reducing to byte channels sends float colours down the same path as stored RGBA, so an
        // opaque 255, 0, 0 result also prints as red.
        return print_rgba(RGBA::from_float_srgb(*srgb), printer, targets);
    }
    case Kind::LightDark: {
        const CssColor& light_side = light();
        const CssColor& dark_side = dark();
        PrintStatus status;
        // Each colour becomes the fallback of its own var(), used when that custom property has no
        // valid value. For the pair to yield one colour, one property must fall back while the
        // other is set to an empty value, so the names here must match those the stylesheet sets.
        if (light_dark_lowered(targets)) {
            status = printer.write_str("var(--kivcss-light");
            if (status)
                status = printer.delim(',', false);
            if (status)
                status = light_side.to_css(printer, targets);
            if (status)
                status = printer.write_char(')');
            if (status)
                status = printer.whitespace();
            if (status)
                status = printer.write_str("var(--kivcss-dark");
            if (status)
                status = printer.delim(',', false);
            if (status)
                status = dark_side.to_css(printer, targets);
            if (status)
                status = printer.write_char(')');
            return status;
        }
        status = printer.write_str("light-dark(");
        if (status)
            status = light_side.to_css(printer, targets);
        if (status)
            status = printer.delim(',', false);
        if (status)
            status = dark_side.to_css(printer, targets);
        if (status)
            status = printer.write_char(')');
        return status;
    }
    case Kind::System:
        return printer.write_str(system_color_name(m_payload.system));
    }
    // Every case above returns, so this is reached only if m_kind holds a value outside them;
    // nothing is written and success is reported.
    return {};
}

}
