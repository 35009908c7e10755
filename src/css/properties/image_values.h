#pragma once
// Images as background-image and mask-image take them: none and the linear gradients (plain and
// repeating) with their colour stops and hints. url() images, the other gradient kinds and the
// prefixed legacy syntaxes are not typed yet: a list holding one keeps its tokens.

#include <cstdint>

#include "css/color/css_color.h"
#include "css/parser.h"
#include "css/properties/arena_list.h"
#include "css/printer.h"
#include "css/values/calc_values.h"

namespace kiv::css {

// A colour stop (with an optional position; a stop written with two positions is two stops)
// or a bare transition hint between two stops.
struct GradientItem {
    bool hint = false;
    bool has_position = false;
    CssColor color;
    LengthPercentage position;

    bool holds_tree() const { return position.calc != nullptr || color.is(CssColor::Kind::LightDark); }
};

struct LinearGradient {
    bool repeating = false;
    // An angle, or "to" with up to two sides (0 absent; horizontal 1 left, 2 right; vertical
    // 1 top, 2 bottom).
    bool has_angle = false;
    Angle angle {AngleUnit::deg, 180};
    uint8_t horizontal = 0;
    uint8_t vertical = 2;
    const GradientItem* items = nullptr;
    uint32_t count = 0;

    PrintStatus to_css(Printer& printer, const Targets& targets) const;
};

struct Image {
    enum class Kind : uint8_t { None, LinearGradient };
    Kind kind = Kind::None;
    LinearGradient linear;

    static Result<Image> parse(Parser& parser);
    PrintStatus to_css(Printer& printer, const Targets& targets) const;
};

using ImageList = ArenaList<Image>;

}
