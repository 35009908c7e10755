#pragma once
// Images as background-image and mask-image take them: none and the gradients (linear, radial
// and conic, plain and repeating, with their vendor-prefixed forms and the legacy
// -webkit-gradient()) with their colour stops and hints. url() images and image-set() are not
// typed: the bundler finds url references in token lists, so a list holding one keeps its tokens.
// image-set() is typed with quoted-string and gradient options.

#include <cstdint>

#include "css/color/css_color.h"
#include "css/parser.h"
#include "css/printer.h"
#include "css/properties/arena_list.h"
#include "css/properties/values.h"
#include "css/values/calc_values.h"
#include "css/vendor_prefix.h"

namespace kiv::css {

// A colour stop (with an optional position; a stop written with two positions is two stops)
// or a bare transition hint between two stops. `Position` is a length-percentage for linear and
// radial gradients, an angle-percentage for conic ones.
template <class Position>
struct GradientStop {
    bool hint = false;
    bool has_position = false;
    CssColor color;
    Position position;

    bool holds_tree() const { return position.calc != nullptr || color.is(CssColor::Kind::LightDark); }
};

using GradientItem = GradientStop<LengthPercentage>;

// The comma-separated stops and hints that end every gradient, in the parse's arena.
template <class Position>
struct GradientStops {
    const GradientStop<Position>* items = nullptr;
    uint32_t count = 0;

    static Result<GradientStops> parse(Parser& parser);
    // Every position a percentage (or absent), so the list can run the other way.
    bool mirrorable() const;
    // `reverse` prints the stops last to first with their percentages mirrored.
    PrintStatus to_css(Printer& printer, const Targets& targets, bool reverse = false) const;
};

struct LinearGradient {
    bool repeating = false;
    // Prefixed gradients name the side they start from; the direction is held as the plain
    // syntax's "to" side, and printed back in the prefixed form.
    VendorPrefix prefix = VendorPrefix::none;
    // An angle, or "to" with up to two sides (0 absent; horizontal 1 left, 2 right; vertical
    // 1 top, 2 bottom).
    bool has_angle = false;
    Angle angle {AngleUnit::deg, 180};
    uint8_t horizontal = 0;
    uint8_t vertical = 2;
    GradientStops<LengthPercentage> stops;

    PrintStatus to_css(Printer& printer, const Targets& targets) const;
};

struct RadialGradient {
    enum class Extent : uint8_t { ClosestSide, FarthestSide, ClosestCorner, FarthestCorner };
    bool repeating = false;
    VendorPrefix prefix = VendorPrefix::none;
    bool circle = false;
    // An extent keyword, or a size: a circle's radius (a length, in `size_x`) or an ellipse's
    // two semi-axes.
    bool has_size = false;
    Extent extent = Extent::FarthestCorner;
    LengthPercentage size_x, size_y;
    PositionValue position;
    GradientStops<LengthPercentage> stops;

    PrintStatus to_css(Printer& printer, const Targets& targets) const;
};

struct ConicGradient {
    bool repeating = false;
    Angle angle {AngleUnit::deg, 0};
    PositionValue position;
    GradientStops<AnglePercentage> stops;

    PrintStatus to_css(Printer& printer, const Targets& targets) const;
};

// -webkit-gradient(linear|radial, ...): points as keywords or numbers/percentages, radii as
// numbers, and stops as from(), to() and color-stop().
struct WebKitGradientPoint {
    // Per axis: a keyword (0 the start side, 1 center, 2 the end side) or a number/percentage.
    struct Axis {
        enum class Kind : uint8_t { Keyword, Number, Percentage };
        Kind kind = Kind::Keyword;
        uint8_t keyword = 1;
        float value = 0;
    };
    Axis x, y;

    static Result<WebKitGradientPoint> parse(Parser& parser);
    PrintStatus to_css(Printer& printer) const;
};

struct WebKitColorStop {
    float position = 0;
    CssColor color;

    PrintStatus to_css(Printer& printer, const Targets& targets) const;
};

struct WebKitGradient {
    bool radial = false;
    WebKitGradientPoint from, to;
    float from_radius = 0, to_radius = 0;
    const WebKitColorStop* stops = nullptr;
    uint32_t count = 0;

    PrintStatus to_css(Printer& printer, const Targets& targets) const;
};

struct ImageSet;

struct Image {
    enum class Kind : uint8_t { None, LinearGradient, RadialGradient, ConicGradient, WebKitGradient, ImageSet };
    Kind kind = Kind::None;
    // The gradient of the kind, in the parse's arena (the others stay null), so a list of
    // images stays small.
    const LinearGradient* linear = nullptr;
    const RadialGradient* radial = nullptr;
    const ConicGradient* conic = nullptr;
    const WebKitGradient* webkit = nullptr;
    const ImageSet* image_set = nullptr;

    static Result<Image> parse(Parser& parser);
    PrintStatus to_css(Printer& printer, const Targets& targets) const;
};

// One choice of an image-set(): a quoted file name or an image other than an image set, its
// resolution (1x when left out) and its optional type().
struct ImageSetOption {
    enum class Unit : uint8_t { dpi, dpcm, x };
    std::string_view file;
    bool has_file = false;
    Image image;
    Unit unit = Unit::x;
    float resolution = 1;
    std::string_view type;
    bool has_type = false;

    PrintStatus to_css(Printer& printer, const Targets& targets) const;
    // What follows the image: a space, the resolution and the type.
    PrintStatus resolution_to_css(Printer& printer) const;
};

struct ImageSet {
    VendorPrefix prefix = VendorPrefix::none;
    const ImageSetOption* options = nullptr;
    uint32_t count = 0;

    PrintStatus to_css(Printer& printer, const Targets& targets) const;
};

using ImageList = ArenaList<Image>;

}
