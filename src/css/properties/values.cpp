// Readers and printers of the property value types.

#include "css/properties/values.h"

#include <cstdio>

#include <cmath>
#include <new>
#include <vector>

#include "base/panic.h"
#include "base/text_helpers.h"
#include "css/ascii_case.h"
#include "css/properties/arena_list.h"
#include "css/properties/keyword_sets.h"
#include "css/values/value_printers.h"

namespace kiv::css {

namespace {

// Reads and prints property values: numbers, sizes, borders, fonts, flex, positions, shadows,
// backgrounds, unicode ranges and color schemes. Readers with several alternatives rewind the
// parser after a failed attempt, and parts that may come in varying order are read by a loop that
// takes whatever is still missing. Many printers leave out a part that the matching reader fills
// in by itself, so a default changed in a reader has to be changed in its printer too. Positions
// are first read as loose items and then assigned to the two axes.
bool next_ident_is(Parser& parser, std::string_view keyword)
{
    return parser.try_parse([&](Parser& p) { return p.expect_ident_matching(keyword); }).has_value();
}

// Looks the next identifier up in a short table, ignoring case. If the token is no identifier or
// is not listed, the parser goes back to it, so the caller can try another form. After a hit the
// identifier stays consumed.
template <class T>
std::optional<T> index_of_ident(Parser& parser, std::initializer_list<std::pair<std::string_view, T>> names)
{
    ParserState start = parser.state();
    auto ident = parser.expect_ident();
    if (ident)
        for (const auto& [name, value] : names)
            if (equals_ignoring_ascii_case(*ident, name))
                return value;
    parser.reset(start);
    return std::nullopt;
}

}

Result<CSSInteger> CSSInteger::parse(Parser& parser)
{
    auto value = parser.expect_integer();
    if (!value)
        return std::unexpected(value.error());
    return CSSInteger {*value};
}

PrintStatus CSSInteger::to_css(Printer& printer) const { return write_css_number(float(value), printer); }

Result<AlphaValue> AlphaValue::parse(Parser& parser)
{
    // The failed number attempt may have moved the parser, so the percentage starts again from
    // here. The spelling is not kept: 50% is stored as 0.5 and prints as a number.
    ParserState start = parser.state();
    if (auto number = CSSNumber::parse(parser))
        return AlphaValue {number->value};
    parser.reset(start);
    auto percentage = Percentage::parse(parser);
    if (!percentage)
        return std::unexpected(percentage.error());
    return AlphaValue {percentage->value};
}

PrintStatus AlphaValue::to_css(Printer& printer) const { return write_css_number(value, printer); }

Result<NumberValue> NumberValue::parse(Parser& parser)
{
    auto number = CSSNumber::parse(parser);
    if (!number)
        return std::unexpected(number.error());
    return NumberValue {number->value};
}

PrintStatus NumberValue::to_css(Printer& printer) const { return write_css_number(value, printer); }

Result<LengthPercentageOrAuto> LengthPercentageOrAuto::parse(Parser& parser)
{
    // auto is settled first; anything else has to be a length or percentage, and it is that
    // reader's error the caller gets.
    if (next_ident_is(parser, "auto")) {
        LengthPercentageOrAuto out;
        out.is_auto = true;
        return out;
    }
    auto value = LengthPercentage::parse(parser);
    if (!value)
        return std::unexpected(value.error());
    LengthPercentageOrAuto out;
    out.value = std::move(*value);
    return out;
}

PrintStatus LengthPercentageOrAuto::to_css(Printer& printer) const
{
    return is_auto ? printer.write_str("auto") : value.to_css(printer);
}

// Reads a size, where maximum tells whether none (true) or auto (false) is the keyword allowed.
// Identifiers are settled first, then fit-content( as a function, and what remains has to be a
// length or percentage.
Result<SizeValue> SizeValue::parse(Parser& parser, bool maximum)
{
    using Kind = SizeValue::Kind;
    SizeValue out;
    ParserState start = parser.state();
    if (auto ident = parser.expect_ident()) {
        std::string_view name = *ident;
        // A prefixed name maps to the plain kind plus a prefix, from which to_css rebuilds the
        // spelling. For stretch the vendor names differ altogether, so a row changed here has to
        // be changed in to_css as well.
        static constexpr struct {
            std::string_view text;
            Kind kind;
            VendorPrefix prefix;
        } keywords[] = {
            {"auto", Kind::Auto, VendorPrefix::none},
            {"none", Kind::None, VendorPrefix::none},
            {"min-content", Kind::MinContent, VendorPrefix::none},
            {"-webkit-min-content", Kind::MinContent, VendorPrefix::webkit},
            {"-moz-min-content", Kind::MinContent, VendorPrefix::moz},
            {"max-content", Kind::MaxContent, VendorPrefix::none},
            {"-webkit-max-content", Kind::MaxContent, VendorPrefix::webkit},
            {"-moz-max-content", Kind::MaxContent, VendorPrefix::moz},
            {"fit-content", Kind::FitContent, VendorPrefix::none},
            {"-webkit-fit-content", Kind::FitContent, VendorPrefix::webkit},
            {"-moz-fit-content", Kind::FitContent, VendorPrefix::moz},
            {"stretch", Kind::Stretch, VendorPrefix::none},
            {"-webkit-fill-available", Kind::Stretch, VendorPrefix::webkit},
            {"-moz-available", Kind::Stretch, VendorPrefix::moz},
        };
        for (const auto& keyword : keywords) {
            if (!equals_ignoring_ascii_case(name, keyword.text))
                continue;
            // `auto` is no maximum and `none` no minimum or plain size.
            if ((keyword.kind == Kind::Auto && maximum) || (keyword.kind == Kind::None && !maximum))
                break;
            out.kind = keyword.kind;
            out.prefix = keyword.prefix;
            return out;
        }
        // Reached by an unknown identifier and by one not allowed for this use. A length does not
        // start with an identifier, so no other form is tried; the rewind makes the error refer to
        // this very token.
        parser.reset(start);
        return std::unexpected(parser.new_error_for_next_token());
    }
    parser.reset(start);
    // A name directly followed by a parenthesis is a function token, so the keyword table above
    // does not catch this form.
    if (parser.try_parse([](Parser& p) { return p.expect_function_matching("fit-content"); })) {
        // parse_entirely makes anything after the single length or percentage an error.
        auto inner = parser.parse_nested_block([](Parser& p) { return p.parse_entirely(LengthPercentage::parse); });
        if (!inner)
            return std::unexpected(inner.error());
        out.kind = Kind::FitContentFunction;
        out.value = std::move(*inner);
        return out;
    }
    auto value = LengthPercentage::parse(parser);
    if (!value)
        return std::unexpected(value.error());
    out.kind = Kind::LengthPercentage;
    out.value = std::move(*value);
    return out;
}

PrintStatus SizeValue::to_css(Printer& printer) const
{
    // The kinds with vendor spellings share this choice. A prefix other than webkit or moz prints
    // as the plain name.
    auto prefixed = [&](std::string_view plain, std::string_view webkit, std::string_view moz) {
        return printer.write_str(prefix == VendorPrefix::webkit ? webkit : prefix == VendorPrefix::moz ? moz : plain);
    };
    switch (kind) {
    case Kind::Auto: return printer.write_str("auto");
    case Kind::None: return printer.write_str("none");
    case Kind::LengthPercentage: return value.to_css(printer);
    case Kind::MinContent: return prefixed("min-content", "-webkit-min-content", "-moz-min-content");
    case Kind::MaxContent: return prefixed("max-content", "-webkit-max-content", "-moz-max-content");
    case Kind::FitContent: return prefixed("fit-content", "-webkit-fit-content", "-moz-fit-content");
    case Kind::Stretch: return prefixed("stretch", "-webkit-fill-available", "-moz-available");
    case Kind::FitContentFunction:
        if (auto status = printer.write_str("fit-content("); !status)
            return status;
        if (auto status = value.to_css(printer); !status)
            return status;
        return printer.write_char(')');
    }
    return {};
}

Result<BorderSideWidth> BorderSideWidth::parse(Parser& parser)
{
    // The keywords are kept as kinds and not turned into lengths, so thin prints as thin again.
    if (auto keyword = index_of_ident<Kind>(parser, {{"thin", Kind::Thin}, {"medium", Kind::Medium}, {"thick", Kind::Thick}})) {
        BorderSideWidth out;
        out.kind = *keyword;
        return out;
    }
    auto length = Length::parse(parser);
    if (!length)
        return std::unexpected(length.error());
    BorderSideWidth out;
    out.kind = Kind::Length;
    out.length = std::move(*length);
    return out;
}

PrintStatus BorderSideWidth::to_css(Printer& printer) const
{
    switch (kind) {
    case Kind::Thin: return printer.write_str("thin");
    case Kind::Medium: return printer.write_str("medium");
    case Kind::Thick: return printer.write_str("thick");
    case Kind::Length: return length.to_css(printer);
    }
    return {};
}

// Prints width, style and color in that order, leaving out a part that is medium, none or
// currentcolor. A medium solid red border prints as solid red.
PrintStatus BorderValue::to_css(Printer& printer, const Targets& targets) const
{
    bool default_width = width.kind == BorderSideWidth::Kind::Medium;
    bool default_style = style.index == line_style_none;
    bool default_color = color.is(CssColor::Kind::CurrentColor);
    // All three at their initial values print as the style alone.
    if (default_width && default_style && default_color)
        return printer.write_str("none");
    bool written = false;
    // Any of the three parts can turn out to be the first one written, so the space depends on
    // whether something came before.
    auto gap = [&]() -> PrintStatus { return written ? printer.write_char(' ') : PrintStatus(); };
    if (!default_width) {
        if (auto status = width.to_css(printer); !status)
            return status;
        written = true;
    }
    if (!default_style) {
        if (auto status = gap(); !status)
            return status;
        if (auto status = print_keyword(style, line_style_keywords(), printer); !status)
            return status;
        written = true;
    }
    if (!default_color) {
        if (auto status = gap(); !status)
            return status;
        if (auto status = color.to_css(printer, targets); !status)
            return status;
    }
    return {};
}

Result<FontWeight> FontWeight::parse(Parser& parser)
{
    using Kind = FontWeight::Kind;
    // normal and bold are stored as weights with the keyword flag set, which lets to_css tell bold
    // from a written 700. The 0 of the relative keywords is a filler that to_css does not read.
    static constexpr struct {
        std::string_view text;
        Kind kind;
        float weight;
    } keywords[] = {
        {"normal", Kind::Absolute, 400}, {"bold", Kind::Absolute, 700}, {"bolder", Kind::Bolder, 0}, {"lighter", Kind::Lighter, 0}};
    ParserState start = parser.state();
    if (auto ident = parser.expect_ident()) {
        for (const auto& keyword : keywords)
            if (equals_ignoring_ascii_case(*ident, keyword.text))
                return FontWeight {keyword.kind, keyword.weight, true};
        // An unknown word fails here without a try as a number. The rewind makes the error refer
        // to that word.
        parser.reset(start);
        return std::unexpected(parser.new_error_for_next_token());
    }
    parser.reset(start);
    auto number = CSSNumber::parse(parser);
    if (!number)
        return std::unexpected(number.error());
    // Both ends are allowed. The range test is negated as a whole, so a NaN, for which each
    // comparison is false, is rejected too.
    if (!(number->value >= 1 && number->value <= 1000))
        return std::unexpected(parser.new_custom_error(CustomParseErrorKind::InvalidValue));
    return FontWeight {Kind::Absolute, number->value, false};
}

PrintStatus FontWeight::to_css(Printer& printer) const
{
    switch (kind) {
    case Kind::Bolder: return printer.write_str("bolder");
    case Kind::Lighter: return printer.write_str("lighter");
    case Kind::Absolute:
        // Minified, the numbers are as short as the keywords or shorter.
        if (keyword && weight == 400 && !printer.minify)
            return printer.write_str("normal");
        if (keyword && weight == 700 && !printer.minify)
            return printer.write_str("bold");
        // Written numbers get here in both modes, keywords only when minifying: bold then prints
        // as 700.
        return write_css_number(weight, printer);
    }
    return {};
}

Result<LineHeight> LineHeight::parse(Parser& parser)
{
    LineHeight out;
    // The default object stands for normal, so nothing needs to be set.
    if (next_ident_is(parser, "normal"))
        return out;
    ParserState start = parser.state();
    // The number is tried before the length, because a bare 0 could otherwise be taken for a zero
    // length, while here it is a factor.
    if (auto number = CSSNumber::parse(parser)) {
        out.kind = Kind::Number;
        out.number = number->value;
        return out;
    }
    parser.reset(start);
    auto value = LengthPercentage::parse(parser);
    if (!value)
        return std::unexpected(value.error());
    out.kind = Kind::LengthPercentage;
    out.value = std::move(*value);
    return out;
}

PrintStatus LineHeight::to_css(Printer& printer) const
{
    switch (kind) {
    case Kind::Normal: return printer.write_str("normal");
    case Kind::Number: return write_css_number(number, printer);
    case Kind::LengthPercentage: return value.to_css(printer);
    }
    return {};
}

namespace {

// Reading and printing share this table through parse_keyword and print_keyword, so a new size
// keyword is added in this one place.
constexpr std::string_view font_size_keywords[] = {"xx-small", "x-small", "small", "medium", "large", "x-large",
    "xx-large", "xxx-large", "larger", "smaller"};

}

Result<FontSize> FontSize::parse(Parser& parser)
{
    FontSize out;
    if (auto keyword = parse_keyword(parser, font_size_keywords)) {
        out.kind = Kind::Keyword;
        out.keyword = *keyword;
        return out;
    }
    auto value = LengthPercentage::parse(parser);
    if (!value)
        return std::unexpected(value.error());
    // kind is not set here, so its default has to be something other than Keyword; to_css prints
    // value in that case.
    out.value = std::move(*value);
    return out;
}

PrintStatus FontSize::to_css(Printer& printer) const
{
    return kind == Kind::Keyword ? print_keyword(keyword, font_size_keywords, printer) : value.to_css(printer);
}

Result<GapValue> GapValue::parse(Parser& parser)
{
    GapValue out;
    if (next_ident_is(parser, "normal"))
        return out;
    auto value = LengthPercentage::parse(parser);
    if (!value)
        return std::unexpected(value.error());
    // normal is the default state, so the flag is cleared only after a length or percentage has
    // been read.
    out.normal = false;
    out.value = std::move(*value);
    return out;
}

PrintStatus GapValue::to_css(Printer& printer) const { return normal ? printer.write_str("normal") : value.to_css(printer); }




// ---- flex ----

Result<Flex> Flex::parse(Parser& parser)
{
    Flex out;
    // none means 0 0 auto. Only shrink and the basis are set, so this relies on grow being 0 by
    // default.
    if (next_ident_is(parser, "none")) {
        out.shrink = 0;
        out.basis.is_auto = true;
        return out;
    }
    std::optional<float> grow, shrink;
    std::optional<LengthPercentageOrAuto> basis;
    // A negative number is not consumed and not reported: the parser goes back to it and the
    // factor counts as missing.
    auto non_negative = [&]() -> std::optional<float> {
        ParserState start = parser.state();
        auto number = CSSNumber::parse(parser);
        if (number && number->value >= 0)
            return number->value;
        parser.reset(start);
        return std::nullopt;
    };
    // Takes the factors and the basis in either order. shrink is tried right after grow, so the
    // two stay next to each other. A bare 0 goes to the factors first; in 1 1 0 both are already
    // taken, so the 0 becomes the basis.
    for (;;) {
        if (!grow) {
            if ((grow = non_negative())) {
                shrink = non_negative();
                continue;
            }
        }
        if (!basis) {
            if (auto value = parser.try_parse(LengthPercentageOrAuto::parse)) {
                basis = std::move(*value);
                continue;
            }
        }
        break;
    }
    if (!grow && !basis)
        return std::unexpected(parser.new_error_for_next_token());
    // Omitted factors count as 1. If a factor was given without a basis, the basis is 0%: 2 reads
    // as 2 1 0%, while 10px alone reads as 1 1 10px.
    out.grow = grow.value_or(1);
    out.shrink = shrink.value_or(1);
    if (basis)
        out.basis = std::move(*basis);
    else if (grow)
        out.basis.value = LengthPercentage::of_percentage(0);
    else
        out.basis.is_auto = true;
    return out;
}

PrintStatus Flex::to_css(Printer& printer) const
{
    // The keywords stand for 0 0 auto and 1 1 auto, so both factors have to be equal and either 0
    // or 1.
    if (basis.is_auto && shrink == grow && (grow == 0 || grow == 1))
        return printer.write_str(grow == 0 ? "none" : "auto");
    // 0% is the basis the reader supplies after a lone factor, so it can be left out: 2 1 0%
    // prints as 2.
    bool basis_zero = !basis.is_auto && basis.value.kind == LengthPercentage::Kind::Percentage && basis.value.percentage == 0;
    // A zero length alone would read back as a grow factor, so both factors go before it.
    bool basis_zero_length = !basis.is_auto && basis.value.kind == LengthPercentage::Kind::Dimension
        && basis.value.dimension.value == 0;
    bool written = false;
    // Two factors of 1 can go only if the basis that follows cannot be mistaken for a factor: 1 1
    // 10px prints as 10px and 1 1 0% as 1, but 1 1 0px keeps both factors.
    if (grow != 1 || shrink != 1 || basis_zero || basis_zero_length) {
        if (auto status = write_css_number(grow, printer); !status)
            return status;
        written = true;
        // A shrink of 1 is left out, except before a zero length, which would otherwise be read
        // back as the shrink factor.
        if (shrink != 1 || basis_zero_length) {
            if (auto status = printer.write_char(' '); !status)
                return status;
            if (auto status = write_css_number(shrink, printer); !status)
                return status;
        }
    }
    if (!basis_zero) {
        if (written) {
            if (auto status = printer.write_char(' '); !status)
                return status;
        }
        return basis.to_css(printer);
    }
    return {};
}

namespace {

// FlexFlow::to_css treats index 0 as the default in both tables, so row and nowrap have to stay
// first.
constexpr std::string_view flex_directions[] = {"row", "row-reverse", "column", "column-reverse"};
constexpr std::string_view flex_wraps[] = {"nowrap", "wrap", "wrap-reverse"};

}

Result<FlexFlow> FlexFlow::parse(Parser& parser)
{
    FlexFlow out;
    bool have_direction = false, have_wrap = false;
    // Either keyword may come first, and a missing one keeps its default. A second direction or
    // wrap is not consumed, because its flag is already set, and it ends the loop.
    for (;;) {
        if (!have_direction)
            if (auto direction = parse_keyword(parser, flex_directions)) {
                out.direction = *direction;
                have_direction = true;
                continue;
            }
        if (!have_wrap)
            if (auto wrap = parse_keyword(parser, flex_wraps)) {
                out.wrap = *wrap;
                have_wrap = true;
                continue;
            }
        break;
    }
    if (!have_direction && !have_wrap)
        return std::unexpected(parser.new_error_for_next_token());
    return out;
}

PrintStatus FlexFlow::to_css(Printer& printer) const
{
    bool direction_default = direction.index == 0, wrap_default = wrap.index == 0;
    // The direction is left out only if it is the default and a wrap is going to be written: row
    // wrap prints as wrap, but row nowrap prints as row, so the output is not empty.
    if (!direction_default || wrap_default) {
        if (auto status = print_keyword(direction, flex_directions, printer); !status)
            return status;
        if (wrap_default)
            return {};
        if (auto status = printer.write_char(' '); !status)
            return status;
    }
    return print_keyword(wrap, flex_wraps, printer);
}

Result<AspectRatio> AspectRatio::parse(Parser& parser)
{
    AspectRatio out;
    // auto may stand before or after the ratio. The second check further down runs only if it was
    // not found here, so a second auto stays unread.
    out.is_auto = next_ident_is(parser, "auto");
    ParserState start = parser.state();
    if (auto numerator = CSSNumber::parse(parser)) {
        out.has_ratio = true;
        out.numerator = numerator->value;
        // A lone number is a ratio to 1, so 2 and 2/1 are stored alike and both print as 2.
        out.denominator = 1;
        ParserState after = parser.state();
        bool slash = parser.try_parse([](Parser& p) { return p.expect_delim('/'); }).has_value();
        if (slash) {
            // After a slash the denominator is required; its failure fails the value instead of
            // falling back to the lone number.
            auto denominator = CSSNumber::parse(parser);
            if (!denominator)
                return std::unexpected(denominator.error());
            out.denominator = denominator->value;
        } else {
            parser.reset(after);
        }
    } else {
        parser.reset(start);
    }
    if (!out.is_auto)
        out.is_auto = next_ident_is(parser, "auto");
    if (!out.is_auto && !out.has_ratio)
        return std::unexpected(parser.new_error_for_next_token());
    return out;
}

PrintStatus AspectRatio::to_css(Printer& printer) const
{
    // auto goes first whatever order was written, and it is the whole output if there is no ratio.
    if (is_auto) {
        if (auto status = printer.write_str("auto"); !status)
            return status;
        if (!has_ratio)
            return {};
        if (auto status = printer.write_char(' '); !status)
            return status;
    }
    if (auto status = write_css_number(numerator, printer); !status)
        return status;
    if (denominator == 1)
        return {};
    if (auto status = printer.delim('/', true); !status)
        return status;
    return write_css_number(denominator, printer);
}


}

namespace kiv::css {

// ---- positions ----

namespace {

// Length covers percentages as well; the amount itself is in PositionItem::value, which the
// keywords leave unused.
enum class PositionWord : uint8_t { Center, Left, Right, Top, Bottom, Length };

struct PositionItem {
    PositionWord word = PositionWord::Length;
    LengthPercentage value;
};

// Center and Length belong to neither axis, so this test and the next are both false for them and
// the callers check them separately.
bool is_horizontal(PositionWord word) { return word == PositionWord::Left || word == PositionWord::Right; }
bool is_vertical(PositionWord word) { return word == PositionWord::Top || word == PositionWord::Bottom; }

// Reads one keyword or one length, and leaves the parser in place if neither fits. Whether the
// items make sense together is decided by PositionValue::parse and parse_position_axis_list.
std::optional<PositionItem> read_position_item(Parser& parser)
{
    if (auto word = index_of_ident<PositionWord>(parser, {{"center", PositionWord::Center}, {"left", PositionWord::Left},
            {"right", PositionWord::Right}, {"top", PositionWord::Top}, {"bottom", PositionWord::Bottom}}))
        return PositionItem {*word, {}};
    if (auto value = parser.try_parse(LengthPercentage::parse))
        return PositionItem {PositionWord::Length, std::move(*value)};
    return std::nullopt;
}

// Turns an item into the component of one axis, moving its length out. center gives the default
// component, which is also what an axis without a written value has. The axis is not stored:
// end_side is true for right and bottom alike, so the printers have to be told which axis they
// write.
PositionComponent component_of(PositionItem& item, std::optional<LengthPercentage> offset = std::nullopt)
{
    PositionComponent out;
    switch (item.word) {
    case PositionWord::Center:
        break;
    case PositionWord::Length:
        out.kind = PositionComponent::Kind::Length;
        out.value = std::move(item.value);
        break;
    default:
        out.kind = PositionComponent::Kind::Side;
        out.end_side = item.word == PositionWord::Right || item.word == PositionWord::Bottom;
        if (offset) {
            out.has_offset = true;
            out.value = std::move(*offset);
        }
        break;
    }
    return out;
}

// A zero percentage prints as 0 inside a position, as the reference does.
PrintStatus print_position_length(const LengthPercentage& value, Printer& printer)
{
    if (value.kind == LengthPercentage::Kind::Percentage && value.percentage == 0)
        return printer.write_char('0');
    return value.to_css(printer);
}

}

// Gives the distance from the left or top edge if one plain value can express it: left is 0%,
// center 50%, right 100%, and left 10px is 10px. There is no result for a calc tree or for an
// offset from the far edge, as right 10px would need a subtraction from 100%.
std::optional<LengthPercentage> PositionComponent::as_length() const
{
    switch (kind) {
    case Kind::Center: return LengthPercentage::of_percentage(0.5f);
    case Kind::Length:
        if (value.calc)
            return std::nullopt;
        return value.kind == LengthPercentage::Kind::Percentage ? LengthPercentage::of_percentage(value.percentage)
                                                                  : LengthPercentage::of_dimension(value.dimension);
    case Kind::Side:
        if (!has_offset)
            return LengthPercentage::of_percentage(end_side ? 1.0f : 0.0f);
        if (end_side || value.calc)
            return std::nullopt;
        return value.kind == LengthPercentage::Kind::Percentage ? LengthPercentage::of_percentage(value.percentage)
                                                                  : LengthPercentage::of_dimension(value.dimension);
    }
    return std::nullopt;
}

// A length of 50% counts as center too, so to_css can treat both spellings alike.
bool PositionComponent::is_center() const
{
    return kind == Kind::Center
        || (kind == Kind::Length && value.kind == LengthPercentage::Kind::Percentage && value.percentage == 0.5f);
}

PrintStatus PositionComponent::to_css(Printer& printer, bool vertical) const
{
    switch (kind) {
    case Kind::Center: return printer.write_str("center");
    case Kind::Length: return print_position_length(value, printer);
    case Kind::Side: {
        // The flags serve as indexes: vertical picks the pair, end_side the second name in it.
        static constexpr std::string_view sides[2][2] = {{"left", "right"}, {"top", "bottom"}};
        if (auto status = printer.write_str(sides[vertical][end_side]); !status)
            return status;
        if (!has_offset)
            return {};
        if (auto status = printer.write_char(' '); !status)
            return status;
        return print_position_length(value, printer);
    }
    }
    return {};
}

// Reads a list of components for one axis, where vertical decides which side keywords are valid.
// An item is center, a length, or a side with an optional offset.
Result<PositionAxisList> parse_position_axis_list(Parser& parser, bool vertical)
{
    return parse_arena_list<PositionComponent>(parser, [&](Parser& item) -> Result<PositionComponent> {
        auto fail = [&]() -> Result<PositionComponent> { return std::unexpected(item.new_custom_error(CustomParseErrorKind::InvalidValue)); };
        auto read = read_position_item(item);
        // A value with a calc tree fails the item, and the same goes for an offset further down.
        if (!read || (read->word == PositionWord::Length && read->value.calc))
            return fail();
        if (read->word == PositionWord::Center || read->word == PositionWord::Length)
            return component_of(*read);
        // A keyword of the other axis fails here, so top is invalid in a horizontal list.
        if (vertical ? !is_vertical(read->word) : !is_horizontal(read->word))
            return fail();
        auto offset = item.try_parse(LengthPercentage::parse);
        if (offset && offset->calc)
            return fail();
        return component_of(*read, offset ? std::optional(std::move(*offset)) : std::nullopt);
    });
}

PrintStatus print_position_axis_list(const PositionAxisList& list, bool vertical, Printer& printer)
{
    // Offsets and lengths print as written (0% stays a percentage); center is 50% when minified.
    return list.print_each(printer, [&](const PositionComponent& component) -> PrintStatus {
        using Kind = PositionComponent::Kind;
        if (component.kind == Kind::Center)
            return printer.write_str(printer.minify ? "50%" : "center");
        if (component.kind == Kind::Length)
            return component.value.to_css(printer);
        static constexpr std::string_view sides[2][2] = {{"left", "right"}, {"top", "bottom"}};
        if (auto status = printer.write_str(sides[vertical][component.end_side]); !status)
            return status;
        if (!component.has_offset)
            return {};
        if (auto status = printer.write_char(' '); !status)
            return status;
        return component.value.to_css(printer);
    });
}

Result<PositionValue> PositionValue::parse(Parser& parser)
{
    // The items are collected first and interpreted by their number afterwards, because the
    // meaning of an item depends on its neighbours. Anything after the fourth is left unread.
    PositionItem items[4];
    size_t count = 0;
    while (count < 4) {
        auto item = read_position_item(parser);
        if (!item)
            break;
        items[count++] = std::move(*item);
    }
    auto fail = [&]() -> Result<PositionValue> { return std::unexpected(parser.new_custom_error(CustomParseErrorKind::InvalidValue)); };
    PositionValue out;
    PositionItem center;
    center.word = PositionWord::Center;
    if (count == 0)
        return std::unexpected(parser.new_error_for_next_token());
    if (count == 1) {
        // A single value sets one axis and leaves the other centered: top and bottom set y, while
        // left, center and 10px set x.
        if (is_vertical(items[0].word)) {
            out.y = component_of(items[0]);
        } else {
            out.x = component_of(items[0]);
        }
        return out;
    }
    if (count == 2) {
        PositionWord a = items[0].word, b = items[1].word;
        // The pair is taken as x then y if that fits. A length has a fixed place in this order, so
        // 10px top is valid and 10px left is not.
        bool x_first = (is_horizontal(a) || a == PositionWord::Center || a == PositionWord::Length)
            && (is_vertical(b) || b == PositionWord::Center || b == PositionWord::Length);
        if (x_first) {
            out.x = component_of(items[0]);
            out.y = component_of(items[1]);
            return out;
        }
        // Keywords may also come with y first, but lengths may not: top left and center left are
        // accepted here, top 10px fails.
        if ((is_vertical(a) || a == PositionWord::Center) && (is_horizontal(b) || b == PositionWord::Center)) {
            out.x = component_of(items[1]);
            out.y = component_of(items[0]);
            return out;
        }
        return fail();
    }
    // Three or four: two keywords, each side keyword maybe followed by its offset.
    struct Group {
        // Points into items, so that array has to stay in place until the components are built.
        PositionItem* keyword;
        std::optional<LengthPercentage> offset;
    };
    Group groups[2];
    size_t group_count = 0;
    for (size_t i = 0; i < count; i++) {
        if (items[i].word == PositionWord::Length) {
            // A length belongs to the side keyword before it. It fails if no keyword came first,
            // if that keyword already has an offset, and after center, which takes none.
            if (group_count == 0 || groups[group_count - 1].offset || groups[group_count - 1].keyword->word == PositionWord::Center)
                return fail();
            groups[group_count - 1].offset = std::move(items[i].value);
            continue;
        }
        if (group_count == 2)
            return fail();
        groups[group_count++] = {&items[i], std::nullopt};
    }
    if (group_count != 2)
        return fail();
    PositionWord a = groups[0].keyword->word, b = groups[1].keyword->word;
    Group* horizontal = nullptr;
    Group* vertical = nullptr;
    // Assigns the groups to the axes. right 10px top gives x as 10px from the right and y at the
    // top, while two keywords of one axis, as in left 5px right, fail.
    if ((is_horizontal(a) || a == PositionWord::Center) && (is_vertical(b) || b == PositionWord::Center)
        && !(a == PositionWord::Center && is_horizontal(b))) {
        horizontal = &groups[0];
        vertical = &groups[1];
    } else if ((is_vertical(a) || a == PositionWord::Center) && (is_horizontal(b) || b == PositionWord::Center)) {
        horizontal = &groups[1];
        vertical = &groups[0];
    } else {
        return fail();
    }
    out.x = component_of(*horizontal->keyword, std::move(horizontal->offset));
    out.y = component_of(*vertical->keyword, std::move(vertical->offset));
    return out;
}

// Goes from special forms to the general one: first pairs in which one axis is measured from right
// or bottom, then pairs that reduce to two plain lengths, and last the components as they stand.
PrintStatus PositionValue::to_css(Printer& printer) const
{
    using Kind = PositionComponent::Kind;
    auto space = [&]() { return printer.write_char(' '); };
    // These mark the offsets from the far edge, for which as_length has no result even without a
    // calc tree.
    bool x_end_offset = x.kind == Kind::Side && x.end_side && x.has_offset;
    bool y_end_offset = y.kind == Kind::Side && y.end_side && y.has_offset;
    // Offsets from right or bottom have no single length; the other axis keeps a keyword so the
    // pair reads back the same.
    if (x_end_offset && y.kind == Kind::Length) {
        if (auto status = x.to_css(printer, false); !status)
            return status;
        // The keyword is needed because a second length in a row is rejected by the reader: right
        // 10px 20px fails, right 10px top 20px is read.
        if (auto status = printer.write_str(" top "); !status)
            return status;
        return print_position_length(y.value, printer);
    }
    // A y written as 50% is a Length and was handled above, so here y is the center keyword.
    if (x_end_offset && y.is_center()) {
        if (auto status = x.to_css(printer, false); !status)
            return status;
        return printer.write_str(" center");
    }
    // The mirrored case, where left has to introduce the x length: left 10px bottom 5px.
    if (x.kind == Kind::Length && y_end_offset) {
        if (auto status = printer.write_str("left "); !status)
            return status;
        if (auto status = print_position_length(x.value, printer); !status)
            return status;
        if (auto status = space(); !status)
            return status;
        return y.to_css(printer, true);
    }
    if (x.is_center() && y_end_offset) {
        if (auto status = printer.write_str("center "); !status)
            return status;
        return y.to_css(printer, true);
    }
    // Minified, 50% is as short and needs no keyword.
    std::string_view centered = printer.minify ? "50%" : "center";
    if (x.kind == Kind::Center && y.kind == Kind::Center)
        return printer.write_str(centered);
    auto x_length = x.as_length();
    auto y_length = y.as_length();
    if (x_length && y_length) {
        // A centered y can be left out, because a lone value sets x and centers y: left center
        // prints as 0, and 10px 50% as 10px.
        if (y.is_center())
            return x.kind == Kind::Center ? printer.write_str(centered) : print_position_length(*x_length, printer);
        if (x.is_center() && y.kind == Kind::Side)
            return y.to_css(printer, true);
        if (auto status = print_position_length(*x_length, printer); !status)
            return status;
        if (auto status = space(); !status)
            return status;
        return print_position_length(*y_length, printer);
    }
    // Remaining here are pairs in which an axis holds a calc tree or an offset from its far edge.
    // Both components are written in full, so right 10px bottom 5px comes out unchanged.
    if (auto status = x.to_css(printer, false); !status)
        return status;
    if (auto status = space(); !status)
        return status;
    return y.to_css(printer, true);
}



}

namespace kiv::css {

// ---- shadows ----

Result<Shadow> Shadow::parse(Parser& parser, bool box)
{
    Shadow out;
    bool have_color = false, have_lengths = false;
    // inset, the lengths and the color may come in any order. A part that was already read is not
    // consumed again and ends the loop. box enables inset and the spread length; without it
    // neither is looked for.
    for (;;) {
        if (box && !out.inset && parser.try_parse([](Parser& p) { return p.expect_ident_matching("inset"); })) {
            out.inset = true;
            continue;
        }
        if (!have_lengths) {
            if (auto x = parser.try_parse(Length::parse)) {
                // Once x has been read, y is required, so its error ends the parse. The optional
                // lengths follow in the same run: with box set, 1px 2px 3px 4px gives x, y, blur
                // and spread in turn.
                auto y = Length::parse(parser);
                if (!y)
                    return std::unexpected(y.error());
                out.x = std::move(*x);
                out.y = std::move(*y);
                if (auto blur = parser.try_parse(Length::parse)) {
                    out.blur = std::move(*blur);
                    if (box)
                        if (auto spread = parser.try_parse(Length::parse))
                            out.spread = std::move(*spread);
                }
                have_lengths = true;
                continue;
            }
        }
        if (!have_color) {
            if (auto color = parser.try_parse(CssColor::parse)) {
                out.color = std::move(*color);
                have_color = true;
                continue;
            }
        }
        break;
    }
    // A color or inset without lengths is no shadow.
    if (!have_lengths)
        return std::unexpected(parser.new_error_for_next_token());
    return out;
}

// Writes inset, lengths and color in this fixed order, whatever order was read.
PrintStatus Shadow::to_css(Printer& printer, const Targets& targets) const
{
    if (inset)
        if (auto status = printer.write_str("inset "); !status)
            return status;
    if (auto status = x.to_css(printer); !status)
        return status;
    if (auto status = printer.write_char(' '); !status)
        return status;
    if (auto status = y.to_css(printer); !status)
        return status;
    auto zero = [](const Length& value) { return !value.calc && value.length.value == 0; };
    // A zero blur is still written if a spread follows, because the third length is read as the
    // blur. If both are zero, both are left out.
    if (!zero(blur) || !zero(spread)) {
        if (auto status = printer.write_char(' '); !status)
            return status;
        if (auto status = blur.to_css(printer); !status)
            return status;
        if (!zero(spread)) {
            if (auto status = printer.write_char(' '); !status)
                return status;
            if (auto status = spread.to_css(printer); !status)
                return status;
        }
    }
    if (color.is(CssColor::Kind::CurrentColor))
        return {};
    if (auto status = printer.write_char(' '); !status)
        return status;
    return color.to_css(printer, targets);
}

// none gives the empty list; otherwise box is passed on to the reader of each item.
Result<ShadowList> parse_shadow_list(Parser& parser, bool box)
{
    if (next_ident_is(parser, "none"))
        return ShadowList {};
    return parse_arena_list<Shadow>(parser, [box](Parser& p) { return Shadow::parse(p, box); });
}


}

namespace kiv::css {

// ---- background layers ----

namespace {

// The two index constants below are positions in this table, so they have to change along with its
// order.
constexpr std::string_view repeat_keywords[] = {"repeat", "space", "round", "no-repeat"};
constexpr uint8_t repeat_index = 0;
constexpr uint8_t no_repeat_index = 3;

}

Result<BackgroundRepeat> BackgroundRepeat::parse(Parser& parser)
{
    // The two single-axis names set both axes at once and are not in the table, so no second
    // keyword is looked for after them.
    if (next_ident_is(parser, "repeat-x"))
        return BackgroundRepeat {{repeat_index}, {no_repeat_index}};
    if (next_ident_is(parser, "repeat-y"))
        return BackgroundRepeat {{no_repeat_index}, {repeat_index}};
    auto x = parse_keyword(parser, repeat_keywords);
    if (!x)
        return std::unexpected(x.error());
    // A missing second keyword repeats the first, so round means round round. The error of this
    // attempt is dropped.
    auto y = parse_keyword(parser, repeat_keywords);
    return BackgroundRepeat {*x, y ? *y : *x};
}

PrintStatus BackgroundRepeat::to_css(Printer& printer) const
{
    // Mirrors the reader: repeat no-repeat prints as repeat-x, the reverse pair as repeat-y, and
    // equal axes are written once.
    if (x.index == repeat_index && y.index == no_repeat_index)
        return printer.write_str("repeat-x");
    if (x.index == no_repeat_index && y.index == repeat_index)
        return printer.write_str("repeat-y");
    if (auto status = print_keyword(x, repeat_keywords, printer); !status)
        return status;
    if (x == y)
        return {};
    if (auto status = printer.write_char(' '); !status)
        return status;
    return print_keyword(y, repeat_keywords, printer);
}



Result<BackgroundSize> BackgroundSize::parse(Parser& parser)
{
    BackgroundSize out;
    if (next_ident_is(parser, "cover")) {
        out.kind = Kind::Cover;
        return out;
    }
    if (next_ident_is(parser, "contain")) {
        out.kind = Kind::Contain;
        return out;
    }
    // cover and contain stand alone; otherwise a width is required. A missing height becomes auto,
    // which to_css leaves out again, so 10px auto prints as 10px.
    auto width = LengthPercentageOrAuto::parse(parser);
    if (!width)
        return std::unexpected(width.error());
    out.width = std::move(*width);
    if (auto height = parser.try_parse(LengthPercentageOrAuto::parse))
        out.height = std::move(*height);
    else
        out.height.is_auto = true;
    return out;
}

PrintStatus BackgroundSize::to_css(Printer& printer) const
{
    switch (kind) {
    case Kind::Cover: return printer.write_str("cover");
    case Kind::Contain: return printer.write_str("contain");
    case Kind::Explicit:
        if (auto status = width.to_css(printer); !status)
            return status;
        if (height.is_auto)
            return {};
        if (auto status = printer.write_char(' '); !status)
            return status;
        return height.to_css(printer);
    }
    return {};
}



}

namespace kiv::css {

namespace {

// "+" hex digits and question marks (1 to 6 in all), then nothing, or "-" and 1 to 6 hex digits.
std::optional<UnicodeRange> decode_unicode_range(std::string_view text)
{
    if (text.empty() || text[0] != '+')
        return std::nullopt;
    // Digits and marks together stop at six, so the values stay within 24 bits and the shifts
    // below cannot overflow.
    size_t at = 1, digits = 0, marks = 0;
    uint32_t value = 0;
    while (at < text.size() && strings::hex_digit_value(uint8_t(text[at])) >= 0 && digits < 6) {
        value = value * 16 + uint32_t(strings::hex_digit_value(uint8_t(text[at++])));
        digits++;
    }
    while (at < text.size() && text[at] == '?' && digits + marks < 6) {
        at++;
        marks++;
    }
    if (digits + marks == 0)
        return std::nullopt;
    UnicodeRange range;
    if (marks) {
        // Nothing may follow the marks, so they cannot be combined with a hyphen: +4?-5F fails.
        if (at != text.size())
            return std::nullopt;
        range.start = value << (4 * marks);
        range.end = ((value + 1) << (4 * marks)) - 1;
    } else if (at == text.size()) {
        range.start = range.end = value;
    } else {
        // A seventh digit also ends up here and fails, since it is not a hyphen.
        if (text[at++] != '-')
            return std::nullopt;
        size_t end_digits = 0;
        uint32_t end = 0;
        while (at < text.size() && strings::hex_digit_value(uint8_t(text[at])) >= 0 && end_digits < 6) {
            end = end * 16 + uint32_t(strings::hex_digit_value(uint8_t(text[at++])));
            end_digits++;
        }
        if (end_digits == 0 || at != text.size())
            return std::nullopt;
        range.start = value;
        range.end = end;
    }
    if (range.end > 0x10FFFF || range.start > range.end)
        return std::nullopt;
    return range;
}

}

Result<UnicodeRange> UnicodeRange::parse(Parser& parser)
{
    // The tokens serve only to find where the range stops; the value is decoded from the source
    // text. In U+0025-00FF the tokenizer sees the number +0025 and the dimension -00FF, and
    // neither says how the hex digits were written.
    auto u = parser.expect_ident();
    if (!u)
        return std::unexpected(std::move(u.error()));
    if (!equals_ignoring_ascii_case(*u, "u"))
        return std::unexpected(parser.new_error(BasicParseErrorKind::QualifiedRuleInvalid));
    // The text after "u", token by token with no white space between: "+" then a name or "?",
    // a dimension, or a number followed by "?"s, a dimension or a number; then any "?"s.
    const size_t start = parser.position();
    // Takes the next token if accepts agrees and otherwise rewinds. Whitespace counts as a token
    // here, so a space inside the range ends the match.
    auto take = [&](auto accepts) {
        ParserState before = parser.state();
        auto token = parser.next_including_whitespace();
        if (token && accepts(**token))
            return true;
        parser.reset(before);
        return false;
    };
    auto is_mark = [](const Token& token) { return token.is_delim('?'); };
    auto take_marks = [&]() {
        bool any = false;
        while (take(is_mark))
            any = true;
        return any;
    };
    if (take([](const Token& token) { return token.is_delim('+'); })) {
        if (!take([](const Token& token) { return token.is(TokenKind::Ident) || token.is_delim('?'); }))
            return std::unexpected(parser.new_error(BasicParseErrorKind::QualifiedRuleInvalid));
        take_marks();
    } else if (take([](const Token& token) { return token.is(TokenKind::Dimension); })) {
        take_marks();
    } else if (take([](const Token& token) { return token.is(TokenKind::Number); })) {
        // Without marks, a second numeric token may hold the part after the hyphen. It is
        // optional, since U+26 is complete by itself, so the result is not checked.
        if (!take_marks())
            take([](const Token& token) { return token.is(TokenKind::Dimension) || token.is(TokenKind::Number); });
    } else {
        return std::unexpected(parser.new_error(BasicParseErrorKind::QualifiedRuleInvalid));
    }
    // start lies just behind the u, so the slice begins with the plus the decoder expects. The
    // tokens are matched loosely and the decoder has the last word: +1.5 passes above and fails
    // here.
    auto range = decode_unicode_range(parser.tokenizer().slice_from(start));
    if (!range)
        return std::unexpected(parser.new_error(BasicParseErrorKind::QualifiedRuleInvalid));
    return *range;
}

PrintStatus UnicodeRange::to_css(Printer& printer) const
{
    // The longest text for a range that parse accepts, U+10FFFF-10FFFF, has 15 characters, which
    // leaves room for the terminator snprintf adds.
    char text[24];
    int length = 0;
    auto hex = [&](uint32_t value) { length += std::snprintf(text + length, sizeof text - size_t(length), "%X", unsigned(value)); };
    text[length++] = 'U';
    text[length++] = '+';
    // The widest run of "?" that says the same range: start's low digits all 0, end's all F.
    int marks = 0;
    // Counts down, so the first hit is the widest. For 0x400 to 0x4FF, q = 2 gives the mask 0xFF:
    // the low digits of start are 0 and start | mask equals end, so marks becomes 2.
    for (int q = 5; q > 0 && !marks; q--) {
        const uint32_t mask = (1u << (4 * q)) - 1;
        if ((start & mask) == 0 && (start | mask) == end)
            marks = q;
    }
    if (start == end) {
        hex(start);
    } else if (marks) {
        if (start >> (4 * marks))
            hex(start >> (4 * marks));
        for (int i = 0; i < marks; i++)
            text[length++] = '?';
    } else {
        hex(start);
        text[length++] = '-';
        hex(end);
    }
    return printer.write_str(std::string_view(text, size_t(length)));
}

Result<ColorScheme> ColorScheme::parse(Parser& parser)
{
    ColorScheme out;
    // normal is stored as no flags at all, which to_css turns back into the word.
    if (next_ident_is(parser, "normal"))
        return out;
    // The words are gathered as bits, so their order is lost and a repeated word changes nothing.
    // The loop runs until the input is used up, so an unknown word is an error and does not just
    // end it.
    while (!parser.is_exhausted()) {
        auto word = index_of_ident<uint8_t>(parser, {{"light", light}, {"dark", dark}, {"only", only}});
        if (!word)
            return std::unexpected(parser.new_custom_error(CustomParseErrorKind::InvalidValue));
        out.flags |= *word;
    }
    // "only" alone names no scheme.
    if (!(out.flags & (light | dark)))
        return std::unexpected(parser.new_custom_error(CustomParseErrorKind::InvalidValue));
    return out;
}

PrintStatus ColorScheme::to_css(Printer& printer) const
{
    if (flags == 0)
        return printer.write_str("normal");
    bool written = false;
    // The order of this list decides the output, so only dark prints as dark only.
    for (auto [bit, name] : {std::pair {light, "light"}, {dark, "dark"}, {only, "only"}}) {
        if (!(flags & bit))
            continue;
        if (written)
            if (auto status = printer.write_char(' '); !status)
                return status;
        if (auto status = printer.write_str(name); !status)
            return status;
        written = true;
    }
    return {};
}

}
