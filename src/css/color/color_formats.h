#pragma once
// The output forms of the namespace's colour function, engine-free: the format names, the
// reduction of a colour to 8-bit sRGB, the text forms (css, hex, hsl, lab, rgb, rgba) and the
// terminal escapes for 16, 256 and 16 million colours. The script binding builds numbers,
// arrays and objects from the same bytes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "css/color/css_color.h"

namespace kiv::css {

enum class OutputColorFormat : uint8_t {
    ansi,
    ansi_16,
    ansi_16m,
    ansi_256,
    css,
    hex,
    hex_upper,
    hsl,
    lab,
    number,
    rgb,
    rgba,
    rgb_array,
    rgba_array,
    rgb_object,
    rgba_object,
};

// Exact, case-sensitive names and their aliases ("ansi_256", "[r,g,b,a]", ...).
std::optional<OutputColorFormat> output_color_format_from_name(std::string_view name);

// currentColor, color() spaces, light-dark() and system colours only ever print as style-sheet text.
bool prints_only_as_css(const CssColor& color);
// Any other colour as 8-bit sRGB, gamut-mapped.
RGBA color_to_rgba8(const CssColor& color);

// The index in the 256-colour palette: the 6x6x6 cube or the grey ramp, whichever is nearer.
unsigned rgb_to_ansi256(uint8_t red, uint8_t green, uint8_t blue);
uint8_t ansi256_to_ansi16(unsigned index);
// ESC [38;5;<index>m into a 24-byte buffer; the length written.
size_t ansi256_escape(uint8_t red, uint8_t green, uint8_t blue, char (&buffer)[24]);

// The text of every format but number, the arrays and the objects ("ansi" must be resolved to a
// depth first). Style-sheet text for the colours that print only so.
std::string format_color_text(const CssColor& color, OutputColorFormat format);

// The shortest fixed-point text that reads back as the same float ("1", "0.5", "NaN").
std::string float_text(float value);

}
