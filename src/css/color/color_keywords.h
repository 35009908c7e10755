#pragma once
// Colour keywords and the hex notation: the 148 named colours, the 42 system colours (kept as
// keywords, never resolved), the digits of a hash colour and the color-scheme keywords.

#include <cstdint>
#include <optional>
#include <string_view>

namespace kiv::css {

struct RgbBytes {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    bool operator==(const RgbBytes&) const = default;
};

// ASCII case-insensitive; "transparent" and "currentcolor" are not in the table.
std::optional<RgbBytes> parse_named_color(std::string_view name);

// The digits of a hash token (without "#"): 3, 4, 6 or 8 hexadecimal digits; alpha 0 to 1.
struct HexColor {
    RgbBytes rgb;
    float alpha = 1;
};
std::optional<HexColor> parse_hex_color(std::string_view digits);

inline constexpr size_t system_color_count = 42;
// The index of a system colour keyword (ASCII case-insensitive), or nothing.
std::optional<uint8_t> system_color_from_name(std::string_view name);
// The keyword in lower case.
std::string_view system_color_name(uint8_t index);

enum class ColorSchemeKeyword : uint8_t { Normal, Only, Light, Dark };
std::optional<ColorSchemeKeyword> color_scheme_keyword_from_ident(std::string_view name);

}
