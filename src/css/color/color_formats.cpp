// The namespace colour function's output forms.

#include "css/color/color_formats.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace kiv::css {

namespace {

// Maps a format name to an enumerator and a colour to text in that format. format_color_text first
// hands the kinds that print only as css to the style-sheet printer, then writes hsl and lab from
// float components, and takes the remaining text forms through one reduction to 8-bit sRGB. The
// terminal forms chain on from those bytes: rgb_to_ansi256 picks a palette index and
// ansi256_to_ansi16 narrows that index through a table. Nothing here keeps state between calls.
constexpr uint8_t cube_levels[] = {0, 95, 135, 175, 215, 255};

constexpr uint8_t ansi256_to_16[256] = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
    0, 4, 4, 4, 12, 12, 2, 6, 4, 4, 12, 12, 2, 2, 6, 4,
    12, 12, 2, 2, 2, 6, 12, 12, 10, 10, 10, 10, 14, 12, 10, 10,
    10, 10, 10, 14, 1, 5, 4, 4, 12, 12, 3, 8, 4, 4, 12, 12,
    2, 2, 6, 4, 12, 12, 2, 2, 2, 6, 12, 12, 10, 10, 10, 10,
    14, 12, 10, 10, 10, 10, 10, 14, 1, 1, 5, 4, 12, 12, 1, 1,
    5, 4, 12, 12, 3, 3, 8, 4, 12, 12, 2, 2, 2, 6, 12, 12,
    10, 10, 10, 10, 14, 12, 10, 10, 10, 10, 10, 14, 1, 1, 1, 5,
    12, 12, 1, 1, 1, 5, 12, 12, 1, 1, 1, 5, 12, 12, 3, 3,
    3, 7, 12, 12, 10, 10, 10, 10, 14, 12, 10, 10, 10, 10, 10, 14,
    9, 9, 9, 9, 13, 12, 9, 9, 9, 9, 13, 12, 9, 9, 9, 9,
    13, 12, 9, 9, 9, 9, 13, 12, 11, 11, 11, 11, 7, 12, 10, 10,
    10, 10, 10, 14, 9, 9, 9, 9, 9, 13, 9, 9, 9, 9, 9, 13,
    9, 9, 9, 9, 9, 13, 9, 9, 9, 9, 9, 13, 9, 9, 9, 9,
    9, 13, 11, 11, 11, 11, 11, 15, 0, 0, 0, 0, 0, 0, 8, 8,
    8, 8, 8, 8, 7, 7, 7, 7, 7, 7, 15, 15, 15, 15, 15, 15,
};

// Picks the nearest cube level by thresholds at the midpoints: 47 gives 0, 48 gives 1 (level 95)
// and 115 gives 2 (level 135). From there the levels are 40 apart, so 200 gives (200 - 35) / 40 =
// 4 (level 215).
unsigned cube_step(uint8_t v)
{
    if (v < 48)
        return 0;
    if (v < 115)
        return 1;
    return (v - 35u) / 40u;
}

std::string css_text(const CssColor& color)
{
    std::string out;
    StringSink sink(out);
    Printer printer(sink);
    (void)color.to_css(printer);
    return out;
}

}

std::optional<OutputColorFormat> output_color_format_from_name(std::string_view name)
{
    using F = OutputColorFormat;
    struct Entry {
        std::string_view name;
        F format;
    };
    static constexpr Entry entries[] = {
        {"ansi", F::ansi}, {"ansi-16", F::ansi_16}, {"ansi_16", F::ansi_16}, {"ansi-16m", F::ansi_16m},
        {"ansi_16m", F::ansi_16m}, {"ansi-24bit", F::ansi_16m}, {"ansi-truecolor", F::ansi_16m},
        {"ansi-256", F::ansi_256}, {"ansi_256", F::ansi_256}, {"ansi256", F::ansi_256}, {"css", F::css},
        {"hex", F::hex}, {"HEX", F::hex_upper}, {"hsl", F::hsl}, {"lab", F::lab}, {"number", F::number},
        {"rgb", F::rgb}, {"rgba", F::rgba}, {"[rgb]", F::rgb_array}, {"[rgba]", F::rgba_array},
        {"[r,g,b,a]", F::rgba_array}, {"{rgb}", F::rgb_object}, {"{r,g,b}", F::rgb_object},
        {"{rgba}", F::rgba_object},
    };
    // The comparison is exact because case carries meaning: "hex" and "HEX" select different
    // formats.
    for (const Entry& entry : entries)
        if (entry.name == name)
            return entry.format;
    return std::nullopt;
}

bool prints_only_as_css(const CssColor& color)
{
    switch (color.kind()) {
    case CssColor::Kind::Rgba:
    case CssColor::Kind::Lab:
    case CssColor::Kind::Float:
        return false;
    // A kind added later lands here and prints as style-sheet text until it is listed above.
    default:
        return true;
    }
}

RGBA color_to_rgba8(const CssColor& color)
{
    if (color.is(CssColor::Kind::Rgba))
        return color.as_rgba();
    auto srgb = color.to_srgb();
    // A colour with no sRGB value becomes transparent black.
    return srgb ? RGBA::from_float_srgb(*srgb) : RGBA {0, 0, 0, 0};
}

unsigned rgb_to_ansi256(uint8_t red, uint8_t green, uint8_t blue)
{
    unsigned r = cube_step(red), g = cube_step(green), b = cube_step(blue);
    unsigned cube = 16 + 36 * r + 6 * g + b;
    // An exact cube colour needs no grey comparison: 255, 0, 0 gives steps 5, 0, 0 and index 16 +
    // 180 = 196.
    if (red == cube_levels[r] && green == cube_levels[g] && blue == cube_levels[b])
        return cube;
    unsigned sum = unsigned(red) + green + blue;
    // The cap keeps the step within the 24 greys, since white would otherwise give (255 - 3) / 10
    // = 25.
    int grey_step = sum > 716 ? 23 : (int(sum / 3) - 3) / 10;
    if (grey_step < 0)
        grey_step = 0;
    int grey = 8 + 10 * grey_step;
    auto distance = [&](int x, int y, int z) {
        return (red - x) * (red - x) + (green - y) * (green - y) + (blue - z) * (blue - z);
    };
    // A tie goes to the cube. For 100, 100, 100 the cube offers 95 (distance 75) and grey step 9
    // offers 98 (distance 12), so the result is 241.
    if (distance(grey, grey, grey) < distance(cube_levels[r], cube_levels[g], cube_levels[b]))
        return 232 + unsigned(grey_step);
    return cube;
}

uint8_t ansi256_to_ansi16(unsigned index) { return index < 256 ? ansi256_to_16[index] : 0; }

size_t ansi256_escape(uint8_t red, uint8_t green, uint8_t blue, char (&buffer)[24])
{
    // The longest sequence, with a three-digit index, is 11 characters and the terminator, so 24
    // bytes hold it.
    int length = std::snprintf(buffer, sizeof buffer, "\x1b[38;5;%um", rgb_to_ansi256(red, green, blue));
    return length > 0 ? size_t(length) : 0;
}

std::string float_text(float value)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "Infinity" : "-Infinity";
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    // to_chars adds no terminator, so the text is cut at the end pointer it returns.
    return std::string(buffer, result.ptr);
}

std::string format_color_text(const CssColor& color, OutputColorFormat format)
{
    using F = OutputColorFormat;
    // This must come before the dereferences below, which rely on the colour being of a kind that
    // converts.
    if (format == F::css || prints_only_as_css(color))
        return css_text(color);
    if (format == F::hsl) {
        ColorComponents hsl = *color.to_hsl();
        return "hsl(" + float_text(hsl.c0) + ", " + float_text(hsl.c1) + ", " + float_text(hsl.c2) + ")";
    }
    if (format == F::lab) {
        ColorComponents lab = *color.to_lab();
        return "lab(" + float_text(lab.c0) + ", " + float_text(lab.c1) + ", " + float_text(lab.c2) + ")";
    }
    RGBA bytes = color_to_rgba8(color);
    char buffer[48];
    int length = 0;
    switch (format) {
    case F::hex:
        length = std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x", bytes.red, bytes.green, bytes.blue);
        break;
    case F::hex_upper:
        length = std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X", bytes.red, bytes.green, bytes.blue);
        break;
    case F::rgb:
        length = std::snprintf(buffer, sizeof buffer, "rgb(%u, %u, %u)", bytes.red, bytes.green, bytes.blue);
        break;
    case F::rgba:
        // Alpha goes back to a fraction of 1, so a byte of 128 prints as 0.5019608.
        return "rgba(" + std::to_string(bytes.red) + ", " + std::to_string(bytes.green) + ", "
            + std::to_string(bytes.blue) + ", " + float_text(bytes.alpha / 255.0f) + ")";
    case F::ansi_16m:
        length = std::snprintf(buffer, sizeof buffer, "\x1b[38;2;%u;%u;%um", bytes.red, bytes.green, bytes.blue);
        break;
    case F::ansi_256: {
        char escape[24];
        return std::string(escape, ansi256_escape(bytes.red, bytes.green, bytes.blue, escape));
    }
    case F::ansi_16:
        length = std::snprintf(buffer, sizeof buffer, "\x1b[38;5;%um",
            unsigned(ansi256_to_ansi16(rgb_to_ansi256(bytes.red, bytes.green, bytes.blue))));
        break;
    // number, the arrays, the objects and an unresolved ansi have no case above and print as css.
    default:
        return css_text(color);
    }
    return std::string(buffer, size_t(length > 0 ? length : 0));
}

}
