// Images and linear gradients: reading the direction and the stops, and printing the shortest
// form (the default direction dropped, adjacent stops of one colour joined into one with two
// positions; minified, a single side as its angle).

#include "css/properties/image_values.h"

#include <new>
#include <vector>

#include "base/panic.h"
#include "css/ascii_case.h"
#include "css/properties/arena_list.h"

namespace kiv::css {

namespace {

bool ident_is(Parser& parser, std::string_view keyword)
{
    return parser.try_parse([&](Parser& p) { return p.expect_ident_matching(keyword); }).has_value();
}

// "to" and one or two sides, or an angle (a unitless zero allowed), then a comma; nothing
// when the gradient starts with its stops.
Status read_direction(Parser& parser, LinearGradient& out)
{
    if (ident_is(parser, "to")) {
        out.vertical = 0;
        for (int i = 0; i < 2; i++) {
            if (out.horizontal == 0) {
                if (ident_is(parser, "left")) {
                    out.horizontal = 1;
                    continue;
                }
                if (ident_is(parser, "right")) {
                    out.horizontal = 2;
                    continue;
                }
            }
            if (out.vertical == 0) {
                if (ident_is(parser, "top")) {
                    out.vertical = 1;
                    continue;
                }
                if (ident_is(parser, "bottom")) {
                    out.vertical = 2;
                    continue;
                }
            }
            break;
        }
        if (out.horizontal == 0 && out.vertical == 0)
            return std::unexpected(parser.new_error_for_next_token());
        return parser.expect_comma();
    }
    if (auto angle = parser.try_parse([](Parser& p) { return Angle::parse_internal(p, true); })) {
        out.has_angle = true;
        out.angle = *angle;
        return parser.expect_comma();
    }
    return {};
}

// One comma-separated item: a hint, or a colour with up to two positions (two items then).
Status read_item(Parser& parser, std::vector<GradientItem>& into)
{
    if (auto hint = parser.try_parse(LengthPercentage::parse)) {
        GradientItem item;
        item.hint = true;
        item.has_position = true;
        item.position = std::move(*hint);
        into.push_back(std::move(item));
        return {};
    }
    auto color = CssColor::parse(parser);
    if (!color)
        return std::unexpected(color.error());
    GradientItem item;
    item.color = *color;
    if (auto position = parser.try_parse(LengthPercentage::parse)) {
        item.has_position = true;
        item.position = std::move(*position);
        if (auto second = parser.try_parse(LengthPercentage::parse)) {
            GradientItem again;
            again.color = *color;
            again.has_position = true;
            again.position = std::move(*second);
            into.push_back(std::move(item));
            into.push_back(std::move(again));
            return {};
        }
    }
    into.push_back(std::move(item));
    return {};
}

Result<LinearGradient> read_linear(Parser& parser, bool repeating)
{
    LinearGradient out;
    out.repeating = repeating;
    if (auto status = read_direction(parser, out); !status)
        return std::unexpected(status.error());
    thread_local std::vector<GradientItem> scratch;
    size_t base = scratch.size();
    std::optional<ParseError> error;
    for (;;) {
        parser.skip_whitespace();
        auto status = parser.parse_until_before(comma_delimiter, [&](Parser& region) -> Status {
            if (auto read = read_item(region, scratch); !read)
                return read;
            return region.expect_exhausted();
        });
        if (!status) {
            error = status.error();
            break;
        }
        if (!parser.next())
            break;
    }
    size_t count = scratch.size() - base;
    bool ok = !error && count >= 2;
    for (size_t i = base; ok && i < scratch.size(); i++) {
        // A hint stands between two colour stops; a calc tree is not kept in the arena.
        if ((scratch[i].hint && (i == base || scratch[i - 1].hint)) || scratch[i].holds_tree())
            ok = false;
    }
    if (ok) {
        auto* items = static_cast<GradientItem*>(parser.tokenizer().arena().alloc(sizeof(GradientItem) * count, 3));
        if (!items)
            out_of_memory();
        for (size_t i = 0; i < count; i++)
            new (&items[i]) GradientItem(std::move(scratch[base + i]));
        out.items = items;
        out.count = uint32_t(count);
    }
    scratch.resize(base);
    if (error)
        return std::unexpected(*error);
    if (!ok)
        return std::unexpected(parser.new_custom_error(CustomParseErrorKind::InvalidValue));
    return out;
}


}

Result<Image> Image::parse(Parser& parser)
{
    Image out;
    if (ident_is(parser, "none"))
        return out;
    auto name = parser.expect_function();
    if (!name)
        return std::unexpected(name.error());
    bool repeating = equals_ignoring_ascii_case(*name, "repeating-linear-gradient");
    if (!repeating && !equals_ignoring_ascii_case(*name, "linear-gradient"))
        return std::unexpected(parser.new_custom_error(CustomParseErrorKind::InvalidValue));
    auto gradient = parser.parse_nested_block([&](Parser& inner) { return read_linear(inner, repeating); });
    if (!gradient)
        return std::unexpected(gradient.error());
    out.kind = Kind::LinearGradient;
    out.linear = *gradient;
    return out;
}

PrintStatus LinearGradient::to_css(Printer& printer, const Targets& targets) const
{
    if (auto status = printer.write_str(repeating ? "repeating-linear-gradient(" : "linear-gradient("); !status)
        return status;
    bool minify = printer.minify;
    // Percentages mirror when the stops reverse; lengths do not.
    bool mirrorable = true;
    for (uint32_t i = 0; i < count; i++)
        mirrorable &= !items[i].has_position || items[i].position.kind == LengthPercentage::Kind::Percentage;
    float degrees = has_angle ? angle.to_degrees() : 0;
    bool to_bottom = has_angle ? degrees == 180 : (horizontal == 0 && vertical == 2);
    bool to_top = has_angle ? degrees == 0 : (horizontal == 0 && vertical == 1);
    // Minified, "to top" is the default direction over the stops in reverse, their percentages
    // mirrored.
    bool reverse = minify && to_top && mirrorable;
    bool written = false;
    if (!to_bottom && !reverse) {
        if (has_angle) {
            if (auto status = angle.to_css(printer); !status)
                return status;
        } else if (minify && vertical == 0) {
            if (auto status = printer.write_str(horizontal == 1 ? "270deg" : "90deg"); !status)
                return status;
        } else {
            static constexpr std::string_view verticals[] = {"", " top", " bottom"};
            static constexpr std::string_view horizontals[] = {"", " left", " right"};
            if (auto status = printer.write_str("to"); !status)
                return status;
            if (auto status = printer.write_str(verticals[vertical]); !status)
                return status;
            if (auto status = printer.write_str(horizontals[horizontal]); !status)
                return status;
        }
        written = true;
    }
    for (uint32_t n = 0; n < count; n++) {
        uint32_t i = reverse ? count - 1 - n : n;
        const GradientItem& item = items[i];
        // A hint halfway is where the transition would be anyway.
        if (item.hint && item.position.kind == LengthPercentage::Kind::Percentage && item.position.percentage == 0.5f)
            continue;
        if (written)
            if (auto status = printer.delim(',', false); !status)
                return status;
        written = true;
        if (!item.hint) {
            if (auto status = item.color.to_css(printer, targets); !status)
                return status;
            if (!item.has_position)
                continue;
            if (auto status = printer.write_char(' '); !status)
                return status;
        }
        PrintStatus position = reverse ? Percentage {1 - item.position.percentage}.to_css(printer) : item.position.to_css(printer);
        if (!position)
            return position;
        // A following stop of the same colour prints as this stop's second position.
        if (!item.hint && !reverse && i + 1 < count && !items[i + 1].hint && items[i + 1].has_position
            && item.color == items[i + 1].color) {
            if (auto status = printer.write_char(' '); !status)
                return status;
            if (auto status = items[i + 1].position.to_css(printer); !status)
                return status;
            n++;
        }
    }
    return printer.write_char(')');
}

PrintStatus Image::to_css(Printer& printer, const Targets& targets) const
{
    if (kind == Kind::None)
        return printer.write_str("none");
    return linear.to_css(printer, targets);
}



}
