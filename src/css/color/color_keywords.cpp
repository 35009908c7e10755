// Colour keyword tables and the hex colour reader.

#include "css/color/color_keywords.h"
#include "css/ascii_case.h"

#include <array>

#include "base/packed_strings.h"

#include <algorithm>

namespace kiv::css {

namespace {

// Looks up colour words and reads hex digits using fixed tables and small stack buffers. Named
// colours live in two parallel arrays built at compile time from one table: a search over the
// sorted names gives a position, and the same position in the byte array gives the colour. System
// colours and color-scheme words are instead compared one after another, ignoring ASCII case. A
// system colour is passed around as its index, so the order of that list ties
// system_color_from_name to system_color_name. An unknown word or malformed hex text yields an
// empty optional.
struct NamedColor {
    std::string_view name;
    uint8_t red, green, blue;
};

// CSS Color Level 4's named colours, in alphabetical order.
constexpr NamedColor named_colors[] = {
    {"aliceblue", 240, 248, 255},
    {"antiquewhite", 250, 235, 215},
    {"aqua", 0, 255, 255},
    {"aquamarine", 127, 255, 212},
    {"azure", 240, 255, 255},
    {"beige", 245, 245, 220},
    {"bisque", 255, 228, 196},
    {"black", 0, 0, 0},
    {"blanchedalmond", 255, 235, 205},
    {"blue", 0, 0, 255},
    {"blueviolet", 138, 43, 226},
    {"brown", 165, 42, 42},
    {"burlywood", 222, 184, 135},
    {"cadetblue", 95, 158, 160},
    {"chartreuse", 127, 255, 0},
    {"chocolate", 210, 105, 30},
    {"coral", 255, 127, 80},
    {"cornflowerblue", 100, 149, 237},
    {"cornsilk", 255, 248, 220},
    {"crimson", 220, 20, 60},
    {"cyan", 0, 255, 255},
    {"darkblue", 0, 0, 139},
    {"darkcyan", 0, 139, 139},
    {"darkgoldenrod", 184, 134, 11},
    {"darkgray", 169, 169, 169},
    {"darkgreen", 0, 100, 0},
    {"darkgrey", 169, 169, 169},
    {"darkkhaki", 189, 183, 107},
    {"darkmagenta", 139, 0, 139},
    {"darkolivegreen", 85, 107, 47},
    {"darkorange", 255, 140, 0},
    {"darkorchid", 153, 50, 204},
    {"darkred", 139, 0, 0},
    {"darksalmon", 233, 150, 122},
    {"darkseagreen", 143, 188, 143},
    {"darkslateblue", 72, 61, 139},
    {"darkslategray", 47, 79, 79},
    {"darkslategrey", 47, 79, 79},
    {"darkturquoise", 0, 206, 209},
    {"darkviolet", 148, 0, 211},
    {"deeppink", 255, 20, 147},
    {"deepskyblue", 0, 191, 255},
    {"dimgray", 105, 105, 105},
    {"dimgrey", 105, 105, 105},
    {"dodgerblue", 30, 144, 255},
    {"firebrick", 178, 34, 34},
    {"floralwhite", 255, 250, 240},
    {"forestgreen", 34, 139, 34},
    {"fuchsia", 255, 0, 255},
    {"gainsboro", 220, 220, 220},
    {"ghostwhite", 248, 248, 255},
    {"gold", 255, 215, 0},
    {"goldenrod", 218, 165, 32},
    {"gray", 128, 128, 128},
    {"green", 0, 128, 0},
    {"greenyellow", 173, 255, 47},
    {"grey", 128, 128, 128},
    {"honeydew", 240, 255, 240},
    {"hotpink", 255, 105, 180},
    {"indianred", 205, 92, 92},
    {"indigo", 75, 0, 130},
    {"ivory", 255, 255, 240},
    {"khaki", 240, 230, 140},
    {"lavender", 230, 230, 250},
    {"lavenderblush", 255, 240, 245},
    {"lawngreen", 124, 252, 0},
    {"lemonchiffon", 255, 250, 205},
    {"lightblue", 173, 216, 230},
    {"lightcoral", 240, 128, 128},
    {"lightcyan", 224, 255, 255},
    {"lightgoldenrodyellow", 250, 250, 210},
    {"lightgray", 211, 211, 211},
    {"lightgreen", 144, 238, 144},
    {"lightgrey", 211, 211, 211},
    {"lightpink", 255, 182, 193},
    {"lightsalmon", 255, 160, 122},
    {"lightseagreen", 32, 178, 170},
    {"lightskyblue", 135, 206, 250},
    {"lightslategray", 119, 136, 153},
    {"lightslategrey", 119, 136, 153},
    {"lightsteelblue", 176, 196, 222},
    {"lightyellow", 255, 255, 224},
    {"lime", 0, 255, 0},
    {"limegreen", 50, 205, 50},
    {"linen", 250, 240, 230},
    {"magenta", 255, 0, 255},
    {"maroon", 128, 0, 0},
    {"mediumaquamarine", 102, 205, 170},
    {"mediumblue", 0, 0, 205},
    {"mediumorchid", 186, 85, 211},
    {"mediumpurple", 147, 112, 219},
    {"mediumseagreen", 60, 179, 113},
    {"mediumslateblue", 123, 104, 238},
    {"mediumspringgreen", 0, 250, 154},
    {"mediumturquoise", 72, 209, 204},
    {"mediumvioletred", 199, 21, 133},
    {"midnightblue", 25, 25, 112},
    {"mintcream", 245, 255, 250},
    {"mistyrose", 255, 228, 225},
    {"moccasin", 255, 228, 181},
    {"navajowhite", 255, 222, 173},
    {"navy", 0, 0, 128},
    {"oldlace", 253, 245, 230},
    {"olive", 128, 128, 0},
    {"olivedrab", 107, 142, 35},
    {"orange", 255, 165, 0},
    {"orangered", 255, 69, 0},
    {"orchid", 218, 112, 214},
    {"palegoldenrod", 238, 232, 170},
    {"palegreen", 152, 251, 152},
    {"paleturquoise", 175, 238, 238},
    {"palevioletred", 219, 112, 147},
    {"papayawhip", 255, 239, 213},
    {"peachpuff", 255, 218, 185},
    {"peru", 205, 133, 63},
    {"pink", 255, 192, 203},
    {"plum", 221, 160, 221},
    {"powderblue", 176, 224, 230},
    {"purple", 128, 0, 128},
    {"rebeccapurple", 102, 51, 153},
    {"red", 255, 0, 0},
    {"rosybrown", 188, 143, 143},
    {"royalblue", 65, 105, 225},
    {"saddlebrown", 139, 69, 19},
    {"salmon", 250, 128, 114},
    {"sandybrown", 244, 164, 96},
    {"seagreen", 46, 139, 87},
    {"seashell", 255, 245, 238},
    {"sienna", 160, 82, 45},
    {"silver", 192, 192, 192},
    {"skyblue", 135, 206, 235},
    {"slateblue", 106, 90, 205},
    {"slategray", 112, 128, 144},
    {"slategrey", 112, 128, 144},
    {"snow", 255, 250, 250},
    {"springgreen", 0, 255, 127},
    {"steelblue", 70, 130, 180},
    {"tan", 210, 180, 140},
    {"teal", 0, 128, 128},
    {"thistle", 216, 191, 216},
    {"tomato", 255, 99, 71},
    {"turquoise", 64, 224, 208},
    {"violet", 238, 130, 238},
    {"wheat", 245, 222, 179},
    {"white", 255, 255, 255},
    {"whitesmoke", 245, 245, 245},
    {"yellow", 255, 255, 0},
    {"yellowgreen", 154, 205, 50},
};
// Pins the row count, so a row dropped or added by accident stops the build. It says nothing about
// the order, which find_sorted depends on.
static_assert(std::size(named_colors) == 148);

// The rows above are read while compiling only: the names packed into one character array, the
// bytes beside them (rows of views were pointers the loader rewrote at every start).
constexpr auto named_color_list = column(named_colors, [](const NamedColor& row) { return std::string_view(row.name); });
constexpr auto named_color_names = pack_strings<packed_size(named_color_list)>(named_color_list);
// Taken from the same rows in the same order, so entry i here is the colour of name i in the
// packed names. Sorting or filtering one of the two alone would pair names with the wrong colours.
constexpr auto named_color_bytes = column(named_colors, [](const NamedColor& row) {
    return RgbBytes {row.red, row.green, row.blue};
});

// Lower case, because system_color_name hands these strings out as the keyword text. The order is
// not alphabetical, so a sorted search would not work here. The declared size stops the build if
// more than 42 are listed; fewer would leave empty entries at the end.
constexpr std::string_view system_color_list[system_color_count] = {
    "accentcolor", "accentcolortext", "activetext", "buttonborder", "buttonface", "buttontext", "canvas",
    "canvastext", "field", "fieldtext", "graytext", "highlight", "highlighttext", "linktext", "mark", "marktext",
    "selecteditem", "selecteditemtext", "visitedtext", "activeborder", "activecaption", "appworkspace",
    "background", "buttonhighlight", "buttonshadow", "captiontext", "inactiveborder", "inactivecaption",
    "inactivecaptiontext", "infobackground", "infotext", "menu", "menutext", "scrollbar", "threeddarkshadow",
    "threedface", "threedhighlight", "threedlightshadow", "threedshadow", "window", "windowframe", "windowtext",
};
constexpr auto system_colors = pack_strings<packed_size(system_color_list)>(system_color_list);


// Gives 0 to 15, or -1 for a character that is not a hexadecimal digit; parse_hex_color stops on
// the negative value.
int hex_digit(char c)
{
    // Digits are compared before any folding: with 0x20 set, the control character 0x10 would turn
    // into '0'.
    if (c >= '0' && c <= '9')
        return c - '0';
    // Setting bit 0x20 folds 'A' to 'F' onto 'a' to 'f', so 'C' becomes 'c' and gives 2 + 10 = 12.
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f')
        return (c | 0x20) - 'a' + 10;
    return -1;
}

}

// Folds the name into a stack buffer and searches for that, so the stored names must be lower
// case. The length test comes first because it keeps the copy within the 20 bytes of the buffer,
// and it turns away words that are too short or too long without a search.
std::optional<RgbBytes> parse_named_color(std::string_view name)
{
    // The longest names are 20 letters ("lightgoldenrodyellow").
    if (name.size() < 3 || name.size() > 20)
        return std::nullopt;
    char lower[20];
    for (size_t i = 0; i < name.size(); i++) {
        char c = name[i];
        // The range test limits the folding to letters; setting 0x20 on other characters would
        // change them too, for example '[' into '{'.
        lower[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c;
    }
    std::string_view key(lower, name.size());
    size_t found = named_color_names.find_sorted(key);
    // A miss is reported as size(), which must be caught before the position is used as an index.
    if (found == named_color_names.size())
        return std::nullopt;
    return named_color_bytes[found];
}

// Turns the digits into values first and then picks the layout by length. In the short forms each
// digit is repeated by multiplying by 17, so "f80" gives 255, 136 and 0, the same as "ff8800".
std::optional<HexColor> parse_hex_color(std::string_view digits)
{
    int values[8];
    // Checked before the loop, which would otherwise write past the eight values.
    if (digits.size() > 8)
        return std::nullopt;
    for (size_t i = 0; i < digits.size(); i++)
        if ((values[i] = hex_digit(digits[i])) < 0)
            return std::nullopt;
    auto byte = [&](size_t first) { return static_cast<uint8_t>(values[first] * 16 + values[first + 1]); };
    auto doubled = [&](size_t index) { return static_cast<uint8_t>(values[index] * 17); };
    switch (digits.size()) {
    case 3:
        return HexColor {{doubled(0), doubled(1), doubled(2)}, 1};
    case 4:
        // The single alpha digit is repeated too: 8 gives 136 / 255, about 0.533.
        return HexColor {{doubled(0), doubled(1), doubled(2)}, static_cast<float>(doubled(3)) / 255.0f};
    case 6:
        return HexColor {{byte(0), byte(2), byte(4)}, 1};
    case 8:
        return HexColor {{byte(0), byte(2), byte(4)}, static_cast<float>(byte(6)) / 255.0f};
    // Lengths 0, 1, 2, 5 and 7 end here even when the digits themselves are valid.
    default:
        return std::nullopt;
    }
}

std::optional<uint8_t> system_color_from_name(std::string_view name)
{
    for (size_t i = 0; i < system_color_count; i++)
        if (equals_ignoring_ascii_case(name, system_colors[i]))
            return static_cast<uint8_t>(i);
    return std::nullopt;
}

// The index must be below system_color_count. The spelling of the source is not kept: "Canvas" in
// a style sheet comes back as "canvas".
std::string_view system_color_name(uint8_t index) { return system_colors[index]; }

std::optional<ColorSchemeKeyword> color_scheme_keyword_from_ident(std::string_view name)
{
    if (equals_ignoring_ascii_case(name, "normal"))
        return ColorSchemeKeyword::Normal;
    if (equals_ignoring_ascii_case(name, "only"))
        return ColorSchemeKeyword::Only;
    if (equals_ignoring_ascii_case(name, "light"))
        return ColorSchemeKeyword::Light;
    if (equals_ignoring_ascii_case(name, "dark"))
        return ColorSchemeKeyword::Dark;
    return std::nullopt;
}

}
