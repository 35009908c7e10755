// Prefixed and legacy copies of declarations whose gradients some target reads only so.

#include "css/handlers/gradient_prefixes.h"

#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "base/arena.h"
#include "css/ascii_case.h"
#include "css/handlers/declaration_value.h"
#include "css/handlers/property_prefixes.h"
#include "css/properties/image_values.h"
#include "css/properties/property.h"
#include "css/serialize.h"
#include "css/values/length_unit.h"

namespace kiv::css {

namespace {

// The properties whose images get the copies, each with its -webkit- twin where it has one: the
// copies go before the first of the two.
constexpr std::string_view prefixed_properties[][2] = {{"background-image", ""}, {"background", ""},
    {"list-style-image", ""}, {"border-image-source", ""}, {"border-image", ""}, {"mask-image", "-webkit-mask-image"},
    {"mask", "-webkit-mask"}, {"mask-border-source", "-webkit-mask-box-image-source"}, {"mask-border", "-webkit-mask-box-image"}};

int family_of(std::string_view name)
{
    for (int i = 0; i < int(std::size(prefixed_properties)); i++) {
        for (std::string_view candidate : prefixed_properties[i]) {
            if (!candidate.empty() && equals_ignoring_ascii_case(name, candidate))
                return i;
        }
    }
    return -1;
}

bool written_before(const DeclarationList& declarations, size_t index, int family)
{
    for (size_t i = 0; i < index; i++) {
        if (family_of(declarations[i].name) == family)
            return true;
    }
    return false;
}

constexpr BrowserVersion v(uint32_t major, uint32_t minor = 0) { return browser_version(major, minor); }

// The browsers that read gradients only as -webkit-gradient().
bool needs_legacy_webkit(const Browsers& browsers)
{
    struct Range {
        Browser browser;
        BrowserVersion first, last;
    };
    static constexpr Range ranges[] = {{Browser::android, v(2, 1), v(3)}, {Browser::chrome, v(4), v(9)},
        {Browser::ios_saf, v(3, 2), v(6)}, {Browser::safari, v(4), v(6)}};
    for (const Range& range : ranges) {
        const auto& version = browsers[range.browser];
        if (version && *version >= range.first && *version <= range.last)
            return true;
    }
    return false;
}

bool is_gradient_function(const Token& token)
{
    if (!token.is(TokenKind::Function))
        return false;
    std::string_view name = token.text;
    for (std::string_view prefix : {"-webkit-", "-moz-", "-o-"}) {
        if (name.size() > prefix.size() && equals_ignoring_ascii_case(name.substr(0, prefix.size()), prefix)) {
            name.remove_prefix(prefix.size());
            break;
        }
    }
    for (std::string_view kind : {"linear-gradient", "repeating-linear-gradient", "radial-gradient", "repeating-radial-gradient", "image-set"})
        if (equals_ignoring_ascii_case(name, kind))
            return true;
    return false;
}

bool opens_block(const Token& token)
{
    return token.is(TokenKind::Function) || token.is(TokenKind::ParenthesisBlock)
        || token.is(TokenKind::SquareBracketBlock) || token.is(TokenKind::CurlyBracketBlock);
}

std::string_view closing_of(const Token& token)
{
    if (token.is(TokenKind::SquareBracketBlock))
        return "]";
    if (token.is(TokenKind::CurlyBracketBlock))
        return "}";
    return ")";
}

float normalized_degrees(float degrees)
{
    float out = std::fmod(degrees, 360.0f);
    return out < 0 ? out + 360.0f : out;
}

// The stops as -webkit-gradient() takes them: a colour at a fraction. A stop needs a percentage,
// except the first (0) and the last (1); a hint has no such form.
bool legacy_stops(const GradientStops<LengthPercentage>& stops, std::vector<WebKitColorStop>& out)
{
    out.clear();
    for (uint32_t i = 0; i < stops.count; i++) {
        const GradientItem& item = stops.items[i];
        if (item.hint || item.color.is(CssColor::Kind::LightDark))
            return false;
        WebKitColorStop stop;
        stop.color = item.color;
        if (item.has_position) {
            if (item.position.kind != LengthPercentage::Kind::Percentage)
                return false;
            stop.position = item.position.percentage;
        } else if (i == 0) {
            stop.position = 0;
        } else if (i + 1 == stops.count) {
            stop.position = 1;
        } else {
            return false;
        }
        out.push_back(stop);
    }
    return !out.empty();
}

using Axis = WebKitGradientPoint::Axis;

Axis percentage_axis(float fraction)
{
    Axis axis;
    axis.kind = Axis::Kind::Percentage;
    axis.value = fraction;
    return axis;
}

// The two points of a linear gradient's direction; false for an angle that is not a multiple of
// a quarter turn.
bool legacy_points(const LinearGradient& linear, WebKitGradient& out)
{
    uint8_t horizontal = linear.horizontal, vertical = linear.vertical;
    if (linear.has_angle) {
        float degrees = linear.angle.to_degrees();
        // A prefixed angle counts counter-clockwise from the east.
        if (linear.prefix != VendorPrefix::none)
            degrees = 90 - degrees;
        degrees = normalized_degrees(degrees);
        horizontal = vertical = 0;
        if (degrees == 0)
            vertical = 1;
        else if (degrees == 90)
            horizontal = 2;
        else if (degrees == 180)
            vertical = 2;
        else if (degrees == 270)
            horizontal = 1;
        else
            return false;
    }
    // Towards a side: from the opposite side to it.
    out.from.x = percentage_axis(horizontal == 1 ? 1 : 0);
    out.to.x = percentage_axis(horizontal == 2 ? 1 : 0);
    out.from.y = percentage_axis(vertical == 1 ? 1 : 0);
    out.to.y = percentage_axis(vertical == 2 ? 1 : 0);
    return true;
}

bool legacy_axis(const PositionComponent& component, Axis& out)
{
    switch (component.kind) {
    case PositionComponent::Kind::Center:
        out = Axis {};
        return true;
    case PositionComponent::Kind::Side:
        if (component.has_offset)
            return false;
        out = Axis {};
        out.keyword = component.end_side ? 2 : 0;
        return true;
    case PositionComponent::Kind::Length:
        break;
    }
    const LengthPercentage& value = component.value;
    if (value.calc)
        return false;
    if (value.kind == LengthPercentage::Kind::Percentage) {
        out = percentage_axis(value.percentage);
        return true;
    }
    auto px = px_per_unit(value.dimension.unit);
    if (!px)
        return false;
    out.kind = Axis::Kind::Number;
    out.value = value.dimension.value * *px;
    return true;
}

// A circle of an absolute radius at a position of plain parts.
bool legacy_circle(const RadialGradient& radial, WebKitGradient& out)
{
    if (!radial.circle || !radial.has_size || radial.size_x.kind != LengthPercentage::Kind::Dimension || radial.size_x.calc)
        return false;
    auto px = px_per_unit(radial.size_x.dimension.unit);
    if (!px)
        return false;
    if (!legacy_axis(radial.position.x, out.from.x) || !legacy_axis(radial.position.y, out.from.y))
        return false;
    out.radial = true;
    out.to = out.from;
    out.from_radius = 0;
    out.to_radius = radial.size_x.dimension.value * *px;
    return true;
}

// Minified, a file goes unquoted unless escaping makes it longer than its quotes.
PrintStatus url_argument(std::string_view file, Printer& printer)
{
    if (printer.minify) {
        thread_local std::string unquoted;
        unquoted.clear();
        StringSink sink(unquoted);
        Printer plain(sink);
        if (serialize_unquoted_url(file, plain) && unquoted.size() <= file.size() + 2)
            return printer.write_str(unquoted);
    }
    return serialize_string(file, printer);
}

enum class Form : uint8_t { survey, prefixed, legacy };

// One pass over a value's text: the survey collects the prefixes its gradients need, the others
// print it with every linear and radial gradient at the top level in the prefixed or the legacy
// form. Layers (split at top-level commas) print apart, so the legacy form can leave out a layer
// whose gradient has none.
struct GradientWalk {
    const Targets& targets;
    Form form;
    bool minify;
    VendorPrefix prefix = VendorPrefix::none;
    VendorPrefix needed = VendorPrefix::empty;
    bool found = false;
    std::vector<std::string> layers;
    std::vector<WebKitColorStop> stops;

    bool layer_kept = true;

    PrintStatus write(Printer& printer, std::string_view text) { return printer.write_str(text); }

    // Browsers that need gradients prefixed read image sets only as -webkit-image-set(), so an
    // image set is copied for -webkit- alone: prefixed itself where the targets need
    // that, with its gradients prefixed where they need it.
    bool image_set(const ImageSet& set, Printer& printer, PrintStatus& printed)
    {
        VendorPrefix set_needs = needed_prefixes(targets, set.prefix, PropertyPrefixFeature::image_set);
        if (form == Form::survey) {
            if (contains(set_needs, VendorPrefix::webkit) && set.prefix != VendorPrefix::webkit)
                needed = needed | VendorPrefix::webkit;
            return true;
        }
        if (form == Form::legacy || prefix != VendorPrefix::webkit || !contains(set_needs, VendorPrefix::webkit)) {
            if (form == Form::legacy)
                layer_kept = false;
            else
                printed = set.to_css(printer, targets);
            return true;
        }
        bool prefix_gradients = contains(needed_prefixes(targets, VendorPrefix::none, PropertyPrefixFeature::gradients), VendorPrefix::webkit);
        printed = printer.write_str("-webkit-image-set(");
        for (uint32_t i = 0; i < set.count && printed; i++) {
            const ImageSetOption& option = set.options[i];
            if (i)
                printed = write(printer, minify ? "," : ", ");
            if (!printed)
                break;
            // Old WebKit reads the files of a prefixed set only as url().
            if (option.has_file) {
                printed = write(printer, "url(");
                if (printed)
                    printed = url_argument(option.file, printer);
                if (printed)
                    printed = write(printer, ")");
            } else if (prefix_gradients && option.image.kind == Image::Kind::LinearGradient) {
                auto* linear = const_cast<LinearGradient*>(option.image.linear);
                if (linear->prefix == VendorPrefix::none && linear->has_angle)
                    linear->angle = Angle {AngleUnit::deg, normalized_degrees(90 - linear->angle.to_degrees())};
                linear->prefix = VendorPrefix::webkit;
                printed = linear->to_css(printer, targets);
            } else if (prefix_gradients && option.image.kind == Image::Kind::RadialGradient) {
                const_cast<RadialGradient*>(option.image.radial)->prefix = VendorPrefix::webkit;
                printed = option.image.to_css(printer, targets);
            } else {
                printed = option.image.to_css(printer, targets);
            }
            if (printed)
                printed = option.resolution_to_css(printer);
        }
        if (printed)
            printed = write(printer, ")");
        return true;
    }

    // The gradient at the parser, read and written in the walk's form; false when it does not read.
    bool gradient(Parser& parser, Printer& printer, PrintStatus& printed)
    {
        auto image = parser.try_parse([](Parser& p) { return Image::parse(p); });
        if (!image)
            return false;
        found = true;
        if (image->kind == Image::Kind::LinearGradient) {
            // Parsed here, so ours to change before it prints.
            auto* linear = const_cast<LinearGradient*>(image->linear);
            if (form == Form::survey) {
                needed = needed | needed_prefixes(targets, linear->prefix, PropertyPrefixFeature::gradients);
            } else if (form == Form::prefixed) {
                if (linear->prefix == VendorPrefix::none && linear->has_angle)
                    linear->angle = Angle {AngleUnit::deg, normalized_degrees(90 - linear->angle.to_degrees())};
                linear->prefix = prefix;
                printed = linear->to_css(printer, targets);
            } else {
                WebKitGradient legacy;
                if (linear->repeating || !legacy_points(*linear, legacy) || !legacy_stops(linear->stops, stops)) {
                    layer_kept = false;
                    return true;
                }
                legacy.stops = stops.data();
                legacy.count = uint32_t(stops.size());
                printed = legacy.to_css(printer, targets);
            }
            return true;
        }
        if (image->kind == Image::Kind::RadialGradient) {
            auto* radial = const_cast<RadialGradient*>(image->radial);
            if (form == Form::survey) {
                needed = needed | needed_prefixes(targets, radial->prefix, PropertyPrefixFeature::gradients);
            } else if (form == Form::prefixed) {
                radial->prefix = prefix;
                printed = radial->to_css(printer, targets);
            } else {
                WebKitGradient legacy;
                if (radial->repeating || !legacy_circle(*radial, legacy) || !legacy_stops(radial->stops, stops)) {
                    layer_kept = false;
                    return true;
                }
                legacy.stops = stops.data();
                legacy.count = uint32_t(stops.size());
                printed = legacy.to_css(printer, targets);
            }
            return true;
        }
        if (image->kind == Image::Kind::ImageSet)
            return image_set(*image->image_set, printer, printed);
        // Other images (-webkit-gradient() itself, conic gradients) need no prefix.
        if (form != Form::survey)
            printed = image->to_css(printer, targets);
        return true;
    }

    Status run(Parser& parser, Printer& printer, PrintStatus& printed, bool top)
    {
        bool pending_space = false, written = false, after_slash = false;
        for (;;) {
            ParserState start = parser.state();
            auto next = parser.next_including_whitespace_and_comments();
            if (!next)
                return {};
            Token token = **next;
            if (token.is(TokenKind::WhiteSpace) || token.is(TokenKind::Comment)) {
                pending_space = written;
                continue;
            }
            if (top && token.is(TokenKind::Comma))
                return {};
            // Minified, the copy gets its optional spaces around a slash later.
            bool slash = token.is_delim('/');
            if (pending_space && printed && !(minify && (slash || after_slash)))
                printed = write(printer, " ");
            pending_space = false;
            after_slash = slash;
            written = true;
            if (top && is_gradient_function(token)) {
                parser.reset(start);
                if (gradient(parser, printer, printed))
                    continue;
                if (auto again = parser.next_including_whitespace_and_comments(); !again)
                    return {};
            }
            if (printed)
                printed = print_token(token, printer);
            if (opens_block(token)) {
                auto inner = parser.parse_nested_block([&](Parser& block) -> Status { return run(block, printer, printed, false); });
                if (!inner)
                    return inner;
                if (printed)
                    printed = write(printer, closing_of(token));
            }
        }
    }

    // False when the text does not read or print.
    bool walk(std::string_view text)
    {
        Arena arena;
        ParserInput input(text, arena.allocator());
        Parser parser(input);
        layers.clear();
        for (;;) {
            std::string& current = layers.emplace_back();
            StringSink sink(current);
            Printer printer(sink, minify);
            PrintStatus printed;
            layer_kept = true;
            if (!run(parser, printer, printed, true) || !printed)
                return false;
            if (!layer_kept)
                layers.pop_back();
            if (parser.is_exhausted())
                return true;
        }
    }

    std::string joined() const
    {
        std::string out;
        for (const std::string& text : layers) {
            if (!out.empty())
                out += minify ? "," : ", ";
            out += text;
        }
        return out;
    }
};

}

void add_gradient_prefixes(DeclarationList& declarations, PropertyHandlerContext& context)
{
    if (!context.has_browsers() && !(context.targets.include & feature_flags::vendor_prefixes))
        return;
    thread_local DeclarationList rewritten;
    rewritten.clear();
    bool changed = false;
    for (size_t index = 0; index < declarations.size(); index++) {
        const Declaration& declaration = declarations[index];
        // One written after an earlier declaration of its property has its fallbacks already.
        int family = family_of(declaration.name);
        if (family < 0 || has_variable_reference(declaration.value) || written_before(declarations, index, family)) {
            rewritten.push_back(declaration);
            continue;
        }
        // A typed value is read back from its laid-out form, so its copies print in each mode as
        // it does; one of tokens from its minified form, with optional spaces.
        bool typed = declaration.property != nullptr && declaration.property->is_typed()
            && declaration.property->id.prefix == VendorPrefix::none;
        thread_local std::string text;
        text.clear();
        if (typed) {
            StringSink sink(text);
            Printer printer(sink, false);
            if (!declaration.property->to_css(printer, context.targets)) {
                rewritten.push_back(declaration);
                continue;
            }
        } else {
            text.assign(value_text(declaration.property ? with_value_tokens(declaration, context.arena).value : declaration.value));
        }
        if (text.find("gradient(") == std::string::npos && text.find("image-set(") == std::string::npos) {
            rewritten.push_back(declaration);
            continue;
        }
        GradientWalk survey {context.targets, Form::survey, !typed};
        if (!survey.walk(text) || !survey.found || survey.needed == VendorPrefix::none) {
            rewritten.push_back(declaration);
            continue;
        }
        // A browser that needs a prefixed gradient in border-image may need the prefixed
        // property too: the copy takes the property's prefix where the targets need it.
        VendorPrefix property_prefixes = equals_ignoring_ascii_case(declaration.name, "border-image")
            ? needed_prefixes(context.targets, VendorPrefix::none, PropertyPrefixFeature::border_image)
            : VendorPrefix::none;
        auto copy_of = [&](const std::string& value, VendorPrefix prefix) {
            if (typed) {
                Declaration copy = declaration_of_text(declaration.property->id.kind, value, declaration.important, context.arena);
                // A form the typed reader leaves as tokens (-webkit-image-set()) gets the
                // optional spaces tokens written back have.
                if (copy.property && copy.property->is_typed())
                    return copy;
            }
            TokenList tokens = with_optional_spaces(tokens_of_text(value, context.arena), true, context.arena, true);
            std::string_view name = declaration.name;
            if (prefix != VendorPrefix::none && contains(property_prefixes, prefix))
                name = prefixed_property_name(PropertyKind::border_image, prefix);
            return make_declaration(name, tokens, declaration.important, declaration.location);
        };
        // A copy the same as the declaration (its gradients written with that prefix already) is
        // left out.
        auto add_copy = [&](GradientWalk& walk, VendorPrefix prefix) {
            if (!walk.walk(text) || walk.layers.empty())
                return;
            std::string value = walk.joined();
            if (value == text)
                return;
            rewritten.push_back(copy_of(value, prefix));
            changed = true;
        };
        if (contains(survey.needed, VendorPrefix::webkit) && context.has_browsers() && needs_legacy_webkit(*context.targets.browsers)) {
            GradientWalk legacy {context.targets, Form::legacy, !typed};
            add_copy(legacy, VendorPrefix::webkit);
        }
        for (VendorPrefix prefix : {VendorPrefix::webkit, VendorPrefix::moz, VendorPrefix::o}) {
            if (!contains(survey.needed, prefix))
                continue;
            GradientWalk prefixed {context.targets, Form::prefixed, !typed};
            prefixed.prefix = prefix;
            add_copy(prefixed, prefix);
        }
        rewritten.push_back(declaration);
    }
    if (changed)
        declarations.swap(rewritten);
    rewritten.clear();
}

}
