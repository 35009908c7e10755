#pragma once
// The typed values of properties, one type per family of properties that share a grammar: closed
// keyword sets, lengths or auto, sizes, four-sided values and logical pairs, border widths and the
// border shorthand, integers, opacity, font weights and sizes, line heights, gaps and time lists.
// Each parses itself from a parser positioned at the value and prints its shortest form.

#include <cstdint>
#include <optional>

#include "base/allocator.h"

#include "css/color/css_color.h"
#include "css/parser.h"
#include "css/properties/arena_list.h"
#include "css/printer.h"
#include "css/values/calc_values.h"
#include "css/vendor_prefix.h"

namespace kiv::css {

// One keyword of a property's closed set; the set itself is the property's (keyword_sets.h).
struct Keyword {
    uint8_t index = 0;
    bool operator==(const Keyword&) const = default;
};

struct CSSInteger {
    int32_t value = 0;
    static Result<CSSInteger> parse(Parser& parser);
    PrintStatus to_css(Printer& printer) const;
    bool operator==(const CSSInteger&) const = default;
};

// A number or a percentage, printed as the number (opacity: 50% is .5).
struct AlphaValue {
    float value = 1;
    static Result<AlphaValue> parse(Parser& parser);
    PrintStatus to_css(Printer& printer) const;
    bool operator==(const AlphaValue&) const = default;
};

// A plain number, for the flex factors.
struct NumberValue {
    float value = 0;
    static Result<NumberValue> parse(Parser& parser);
    PrintStatus to_css(Printer& printer) const;
    bool operator==(const NumberValue&) const = default;
};

struct LengthPercentageOrAuto {
    bool is_auto = false;
    LengthPercentage value;

    static Result<LengthPercentageOrAuto> parse(Parser& parser);
    PrintStatus to_css(Printer& printer) const;
    bool holds_tree() const { return !is_auto && value.calc != nullptr; }
};

// width, height and the other sizes (`none` only for the maximum sizes), with the prefix of a
// prefixed sizing keyword (-webkit-fill-available, -moz-max-content).
struct SizeValue {
    enum class Kind : uint8_t { Auto, None, LengthPercentage, MinContent, MaxContent, FitContent, FitContentFunction, Stretch };
    Kind kind = Kind::Auto;
    VendorPrefix prefix = VendorPrefix::none;
    LengthPercentage value;

    static Result<SizeValue> parse(Parser& parser, bool maximum);
    PrintStatus to_css(Printer& printer) const;
    bool holds_tree() const { return value.calc != nullptr; }
};

// The four sides of margin, padding, inset, scroll-margin and scroll-padding, in the order top,
// right, bottom, left; one to four values read, the shortest printed.
template <class T>
struct Rect {
    T top, right, bottom, left;
};

// A logical pair (margin-block: start end); one value means both.
template <class T>
struct Pair {
    T start, end;
};

// Two values of which the second defaults to the first (a corner radius, border-spacing).
template <class T>
struct Size2D {
    T first, second;
};

struct BorderSideWidth {
    enum class Kind : uint8_t { Thin, Medium, Thick, Length };
    Kind kind = Kind::Medium;
    Length length;

    static Result<BorderSideWidth> parse(Parser& parser);
    PrintStatus to_css(Printer& printer) const;
    bool holds_tree() const { return length.calc != nullptr; }
};

// border-radius: the horizontal radii of the four corners (top-left, top-right, bottom-right,
// bottom-left) and the vertical ones after a slash; read and printed by the property dispatch.
struct BorderRadius {
    Rect<LengthPercentage> horizontal, vertical;
};

// One shadow of box-shadow (with inset and spread) or text-shadow.
struct Shadow {
    CssColor color = CssColor::current_color();
    Length x, y, blur, spread;
    bool inset = false;

    // `box`: inset and a spread distance are allowed.
    static Result<Shadow> parse(Parser& parser, bool box);
    PrintStatus to_css(Printer& printer, const Targets& targets) const;
    bool holds_tree() const { return x.calc || y.calc || blur.calc || spread.calc || color.is(CssColor::Kind::LightDark); }
};

using ShadowList = ArenaList<Shadow>;
// box-shadow (inset and spread allowed) or text-shadow; `none` is the empty list.
Result<ShadowList> parse_shadow_list(Parser& parser, bool box);

// border, border-top, ..., outline: width, style and colour in any order, each optional.
struct BorderValue {
    BorderSideWidth width;
    Keyword style; // of the line-style set; 0 is none
    CssColor color;

    PrintStatus to_css(Printer& printer, const Targets& targets) const;
};

// font-weight: 100 to 1000, or bolder/lighter; normal is 400 and bold 700.
struct FontWeight {
    enum class Kind : uint8_t { Absolute, Bolder, Lighter };
    Kind kind = Kind::Absolute;
    float weight = 400;
    // Whether it was written as a keyword, which prints again as that keyword.
    bool keyword = false;

    static Result<FontWeight> parse(Parser& parser);
    PrintStatus to_css(Printer& printer) const;
};

// line-height: normal, a number or a length-percentage.
struct LineHeight {
    enum class Kind : uint8_t { Normal, Number, LengthPercentage };
    Kind kind = Kind::Normal;
    float number = 0;
    LengthPercentage value;

    static Result<LineHeight> parse(Parser& parser);
    PrintStatus to_css(Printer& printer) const;
    bool holds_tree() const { return value.calc != nullptr; }
};

// font-size: an absolute or relative keyword, or a length-percentage.
struct FontSize {
    enum class Kind : uint8_t { Keyword, LengthPercentage };
    Kind kind = Kind::LengthPercentage;
    Keyword keyword;
    LengthPercentage value;

    static Result<FontSize> parse(Parser& parser);
    PrintStatus to_css(Printer& printer) const;
    bool holds_tree() const { return value.calc != nullptr; }
};

// row-gap and column-gap: normal or a length-percentage.
struct GapValue {
    bool normal = true;
    LengthPercentage value;

    static Result<GapValue> parse(Parser& parser);
    PrintStatus to_css(Printer& printer) const;
    bool holds_tree() const { return !normal && value.calc != nullptr; }
};

// flex: grow, shrink and basis (none is 0 0 auto).
struct Flex {
    float grow = 0;
    float shrink = 1;
    LengthPercentageOrAuto basis;

    static Result<Flex> parse(Parser& parser);
    PrintStatus to_css(Printer& printer) const;
    bool holds_tree() const { return basis.holds_tree(); }
};

// flex-flow: direction and wrap, either order.
struct FlexFlow {
    Keyword direction; // row
    Keyword wrap;      // nowrap

    static Result<FlexFlow> parse(Parser& parser);
    PrintStatus to_css(Printer& printer) const;
};

// aspect-ratio: auto, a ratio, or both.
struct AspectRatio {
    bool is_auto = false;
    bool has_ratio = false;
    float numerator = 1;
    float denominator = 1;

    static Result<AspectRatio> parse(Parser& parser);
    PrintStatus to_css(Printer& printer) const;
};

// One axis of a position: center, a length-percentage, or a side keyword (start: left/top,
// end: right/bottom) with an optional offset from it.
struct PositionComponent {
    enum class Kind : uint8_t { Center, Length, Side };
    Kind kind = Kind::Center;
    bool end_side = false;
    bool has_offset = false;
    LengthPercentage value; // the length, or the side's offset

    bool holds_tree() const { return value.calc != nullptr; }
    // The component as one length-percentage from the start side, when it has one.
    std::optional<LengthPercentage> as_length() const;
    bool is_center() const;
    PrintStatus to_css(Printer& printer, bool vertical) const;
};

// background-position, mask-position, transform-origin and perspective-origin.
struct PositionValue {
    PositionComponent x, y;

    static Result<PositionValue> parse(Parser& parser);
    PrintStatus to_css(Printer& printer) const;
    bool holds_tree() const { return x.holds_tree() || y.holds_tree(); }
};

using PositionList = ArenaList<PositionValue>;

// background-position-x/-y and mask-position-x/-y: one axis of a position per layer (center, a
// length-percentage, or a side of that axis with an optional offset).
using PositionAxisList = ArenaList<PositionComponent>;
Result<PositionAxisList> parse_position_axis_list(Parser& parser, bool vertical);
PrintStatus print_position_axis_list(const PositionAxisList& list, bool vertical, Printer& printer);

// A comma-separated list of keywords of one property's set (keyword_list_set).
using KeywordList = ArenaList<Keyword>;

// One layer of background-repeat or mask-repeat: the horizontal and the vertical keyword (repeat,
// space, round, no-repeat); repeat-x and repeat-y read as their pairs and print again so.
struct BackgroundRepeat {
    Keyword x, y;

    static Result<BackgroundRepeat> parse(Parser& parser);
    PrintStatus to_css(Printer& printer) const;
};

using BackgroundRepeatList = ArenaList<BackgroundRepeat>;

// One layer of background-size or mask-size: cover, contain, or a width and a height (auto when
// left out).
struct BackgroundSize {
    enum class Kind : uint8_t { Explicit, Cover, Contain };
    Kind kind = Kind::Explicit;
    LengthPercentageOrAuto width, height;

    static Result<BackgroundSize> parse(Parser& parser);
    PrintStatus to_css(Printer& printer) const;
    bool holds_tree() const { return width.holds_tree() || height.holds_tree(); }
};

using BackgroundSizeList = ArenaList<BackgroundSize>;

// color-scheme: normal, or light and/or dark with an optional only; other names stay as tokens.
struct ColorScheme {
    static constexpr uint8_t light = 1, dark = 2, only = 4;
    uint8_t flags = 0;

    static Result<ColorScheme> parse(Parser& parser);
    PrintStatus to_css(Printer& printer) const;
};

// A comma-separated list of times in the parse's arena (transition-duration, transition-delay).
using TimeList = ArenaList<Time>;

// One range of @font-face's unicode-range ("U+0025-00FF", "U+4??"), read from its source text:
// its tokens (numbers, dimensions) do not keep the hexadecimal digits.
struct UnicodeRange {
    uint32_t start = 0;
    uint32_t end = 0;

    static Result<UnicodeRange> parse(Parser& parser);
    // Shortest: "U+25", "U+4??", "U+25-FF".
    PrintStatus to_css(Printer& printer) const;
};
using UnicodeRangeList = ArenaList<UnicodeRange>;

}
