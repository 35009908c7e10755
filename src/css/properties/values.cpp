// Readers and printers of the property value types.

#include "css/properties/values.h"

#include <cmath>
#include <vector>

#include "base/panic.h"
#include "css/ascii_case.h"
#include "css/properties/keyword_sets.h"
#include "css/values/value_printers.h"

namespace kiv::css {

namespace {

bool next_ident_is(Parser& parser, std::string_view keyword)
{
    return parser.try_parse([&](Parser& p) { return p.expect_ident_matching(keyword); }).has_value();
}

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

Result<SizeValue> SizeValue::parse(Parser& parser, bool maximum)
{
    using Kind = SizeValue::Kind;
    SizeValue out;
    ParserState start = parser.state();
    if (auto ident = parser.expect_ident()) {
        std::string_view name = *ident;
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
        parser.reset(start);
        return std::unexpected(parser.new_error_for_next_token());
    }
    parser.reset(start);
    if (parser.try_parse([](Parser& p) { return p.expect_function_matching("fit-content"); })) {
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

PrintStatus BorderValue::to_css(Printer& printer, const Targets& targets) const
{
    bool default_width = width.kind == BorderSideWidth::Kind::Medium;
    bool default_style = style.index == line_style_none;
    bool default_color = color.is(CssColor::Kind::CurrentColor);
    // All three at their initial values print as the style alone.
    if (default_width && default_style && default_color)
        return printer.write_str("none");
    bool written = false;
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
        parser.reset(start);
        return std::unexpected(parser.new_error_for_next_token());
    }
    parser.reset(start);
    auto number = CSSNumber::parse(parser);
    if (!number)
        return std::unexpected(number.error());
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
        if (keyword && weight == 400)
            return printer.write_str("normal");
        if (keyword && weight == 700)
            return printer.write_str("bold");
        return write_css_number(weight, printer);
    }
    return {};
}

Result<LineHeight> LineHeight::parse(Parser& parser)
{
    LineHeight out;
    if (next_ident_is(parser, "normal"))
        return out;
    ParserState start = parser.state();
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
    out.normal = false;
    out.value = std::move(*value);
    return out;
}

PrintStatus GapValue::to_css(Printer& printer) const { return normal ? printer.write_str("normal") : value.to_css(printer); }

Result<TimeList> TimeList::parse(Parser& parser)
{
    // The times go to a thread's scratch list, then once into the arena.
    thread_local std::vector<Time> scratch;
    size_t base = scratch.size();
    Status read;
    for (;;) {
        parser.skip_whitespace();
        read = parser.parse_until_before(comma_delimiter, [](Parser& region) -> Status {
            auto time = Time::parse(region);
            if (!time)
                return std::unexpected(time.error());
            if (auto end = region.expect_exhausted(); !end)
                return end;
            scratch.push_back(*time);
            return {};
        });
        // The region ended at its comma or at the end of the input.
        if (!read || !parser.next())
            break;
    }
    TimeList list;
    if (read) {
        size_t count = scratch.size() - base;
        auto* items = static_cast<Time*>(parser.tokenizer().arena().alloc(sizeof(Time) * count, 3));
        if (!items)
            out_of_memory();
        for (size_t i = 0; i < count; i++)
            items[i] = scratch[base + i];
        list = {items, uint32_t(count)};
    }
    scratch.resize(base);
    if (!read)
        return std::unexpected(read.error());
    return list;
}

PrintStatus TimeList::to_css(Printer& printer) const
{
    for (uint32_t i = 0; i < count; i++) {
        if (i) {
            if (auto status = printer.delim(',', false); !status)
                return status;
        }
        if (auto status = items[i].to_css(printer); !status)
            return status;
    }
    return {};
}

}
