#pragma once
// Font values: family names (quoted only where an identifier spelling is not shorter or would
// read back as a keyword), font-style with its oblique angle, font-stretch, and the font shorthand.

#include <cstdint>
#include <string_view>

#include "css/parser.h"
#include "css/properties/arena_list.h"
#include "css/printer.h"
#include "css/properties/values.h"

namespace kiv::css {

struct FontFamily {
    // A generic family keyword (sans-serif, system-ui, ...) or a family name; the name's text
    // is borrowed from the source or, when it joins several identifiers, held in the arena.
    bool generic = false;
    std::string_view name;

    static Result<FontFamily> parse(Parser& parser);
    PrintStatus to_css(Printer& printer) const;
};

using FontFamilyList = ArenaList<FontFamily>;

struct FontStyle {
    enum class Kind : uint8_t { Normal, Italic, Oblique };
    Kind kind = Kind::Normal;
    Angle angle {AngleUnit::deg, 14};

    static Result<FontStyle> parse(Parser& parser);
    PrintStatus to_css(Printer& printer) const;
};

// A keyword or a percentage; minified, the keywords print as their percentages.
struct FontStretch {
    bool keyword = true;
    float percentage = 1;

    static Result<FontStretch> parse(Parser& parser);
    PrintStatus to_css(Printer& printer) const;
};

struct Font {
    FontStyle style;
    Keyword variant_caps; // of the font-variant-caps set; normal only, small-caps in the shorthand
    FontWeight weight {FontWeight::Kind::Absolute, 400, true};
    FontStretch stretch;
    FontSize size;
    LineHeight line_height;
    FontFamilyList family;

    static Result<Font> parse(Parser& parser);
    PrintStatus to_css(Printer& printer) const;
    bool holds_tree() const { return size.holds_tree() || line_height.holds_tree(); }
};

}
