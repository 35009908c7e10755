#pragma once
// Colours inside a raw value (a custom property or any declaration kept as tokens): hash tokens and
// colour functions print in their shortest form, and targets that lack a colour space get the
// value lowered to the weakest level, with the stronger levels kept for @supports copies.
// Identifiers stay as written, so `currentColor` or `RED` in a token list never change.

#include <string_view>

#include "css/color/css_color.h"

namespace kiv::css {

struct RawValueColorLevels {
    // The level the value itself is printed at (none: as written).
    ColorFallbackKind lowest = fallback_none;
    // Copies for `@supports (color: color(display-p3 0 0 0))` and `@supports (color: lab(0% 0 0))`.
    bool p3_copy = false;
    bool lab_copy = false;
};

RawValueColorLevels raw_value_color_levels(std::string_view text, const Targets& targets);
// Every level some colour of the value could be lowered to for the targets.
ColorFallbackKind raw_value_possible_fallbacks(std::string_view text, const Targets& targets);

// The value's tokens, each colour at `level` (none: in its own space), whitespace runs as one space.
// Fails (formatting error) for a value nested past the parser's limit of 512 blocks.
PrintStatus print_raw_value_colors(std::string_view text, Printer& printer, const Targets& targets,
    ColorFallbackKind level = fallback_none);

}
