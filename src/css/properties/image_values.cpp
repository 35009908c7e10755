// Images and gradients: reading each gradient's prelude and its stops, and printing the
// shortest form (default directions, shapes and positions dropped, adjacent stops of one colour
// joined into one with two positions where the targets read that; minified, a single side as
// its angle).

#include "css/properties/image_values.h"

#include <new>
#include <vector>

#include "base/panic.h"
#include "css/ascii_case.h"
#include "css/properties/arena_list.h"
#include "css/serialize.h"

namespace kiv::css {

namespace {

// Answers yes or no but also moves the parser: a match consumes the identifier, a mismatch rewinds
// to where it stood. That is why callers can test one keyword after another, and why a true answer
// must be acted on at once.
bool ident_is(Parser& parser, std::string_view keyword)
{
    return parser.try_parse([&](Parser& p) { return p.expect_ident_matching(keyword); }).has_value();
}

// A Status that has already failed. Functions returning a Result cannot pass it on as it is, so
// they take its error() and wrap it again.
Status invalid(Parser& parser) { return std::unexpected(parser.new_custom_error(CustomParseErrorKind::InvalidValue)); }

// Places one value in the parse's arena and returns a plain pointer to it. T is deduced from an
// rvalue, so callers must pass std::move(...); with an lvalue T would be a reference type and the
// pointer return type would not compile.
template <class T>
T* arena_copy(Parser& parser, T&& value)
{
    auto* memory = parser.tokenizer().arena().alloc(sizeof(T), 3);
    if (!memory)
        out_of_memory();
    return new (memory) T(std::move(value));
}

// Moves scratch[base..] into the arena and empties that part of the scratch list.
template <class T>
const T* move_to_arena(Parser& parser, std::vector<T>& scratch, size_t base)
{
    // The scratch list may hold items of an enclosing parse below `base`, so the count is the part
    // above it and not scratch.size(). With 5 items in the list and a base of 3, two are moved.
    size_t count = scratch.size() - base;
    // An empty list still asks for room for one item, so a null result can only mean that memory
    // ran out.
    auto* items = static_cast<T*>(parser.tokenizer().arena().alloc(sizeof(T) * (count ? count : 1), 3));
    if (!items)
        out_of_memory();
    for (size_t i = 0; i < count; i++)
        new (&items[i]) T(std::move(scratch[base + i]));
    // Drops the moved-from shells but keeps the vector's capacity, so later lists on this thread
    // reuse the buffer. Callers must take their count before calling, since afterwards the size is
    // back at `base`.
    scratch.resize(base);
    return items;
}

// Reads comma-separated items with `read` into `scratch` until the end of the input; on an error
// the items read are dropped.
template <class T, class Read>
Status read_comma_list(Parser& parser, std::vector<T>& scratch, size_t base, Read&& read)
{
    // An empty item is handed to `read` like the rest, so with readers that need at least one
    // token a trailing comma fails, and a list that succeeds has at least one item.
    for (;;) {
        parser.skip_whitespace();
        // The region ends at the next comma of this nesting level, so commas inside a colour
        // function or a nested gradient do not split the item. `read` must use up the whole
        // region: a colour with three positions leaves the third unread and fails here.
        auto status = parser.parse_until_before(comma_delimiter, [&](Parser& region) -> Status {
            if (auto item = read(region); !item)
                return item;
            return region.expect_exhausted();
        });
        if (!status) {
            // Without this cut the items of a failed list would stay above `base` and be taken for
            // part of the next list parsed on this thread.
            scratch.resize(base);
            return status;
        }
        // Takes the comma that stopped the region. At the end of the input there is no token to
        // take, and that is how the list ends successfully.
        if (!parser.next())
            return {};
    }
}

// "to" and one or two sides, or an angle (a unitless zero allowed), then a comma; nothing
// when the gradient starts with its stops. Prefixed gradients leave "to" out and name the side
// they start from, which is held as the opposite "to" side.
Status read_direction(Parser& parser, LinearGradient& out)
{
    // The prefix must already be set in `out`, since it decides both whether "to" is expected and
    // which way the sides are stored.
    bool prefixed = out.prefix != VendorPrefix::none;
    if (prefixed || ident_is(parser, "to")) {
        uint8_t horizontal = 0, vertical = 0;
        // Two rounds, each taking at most one side. An axis that is already set is not tried
        // again, so "left top" and "top left" give the same result, while in "left right" the
        // second word stays unread and the comma check rejects it.
        for (int i = 0; i < 2; i++) {
            if (horizontal == 0) {
                if (ident_is(parser, "left")) {
                    horizontal = 1;
                    continue;
                }
                if (ident_is(parser, "right")) {
                    horizontal = 2;
                    continue;
                }
            }
            if (vertical == 0) {
                if (ident_is(parser, "top")) {
                    vertical = 1;
                    continue;
                }
                if (ident_is(parser, "bottom")) {
                    vertical = 2;
                    continue;
                }
            }
            break;
        }
        if (horizontal || vertical) {
            if (prefixed) {
                // Turns a starting side into the side the gradient runs to: a prefixed "left" is
                // read as 1 and stored as 3 - 1 = 2, the same value as "to right". Zero means no
                // side on that axis and must stay zero.
                horizontal = horizontal ? 3 - horizontal : 0;
                vertical = vertical ? 3 - vertical : 0;
            }
            out.horizontal = horizontal;
            out.vertical = vertical;
            return parser.expect_comma();
        }
        // The "to" is already consumed here, so a gradient that wrote it without a side has to
        // fail. A prefixed gradient consumed nothing and may still start with an angle or its
        // first stop.
        if (!prefixed)
            return std::unexpected(parser.new_error_for_next_token());
    }
    // A failed attempt rewinds, so when the first token belongs to a stop it is still there for
    // the stop list. Once an angle is read the comma after it is required.
    if (auto angle = parser.try_parse([](Parser& p) { return Angle::parse_internal(p, true); })) {
        out.has_angle = true;
        out.angle = *angle;
        return parser.expect_comma();
    }
    return {};
}

// Lets the shared stop parser read lengths for linear and radial gradients and angles for conic
// ones, with the choice made at compile time from the position type.
template <class Position>
Result<Position> parse_stop_position(Parser& parser)
{
    if constexpr (std::is_same_v<Position, AnglePercentage>) {
        // A conic stop takes no unitless zero.
        return AnglePercentage::parse(parser);
    } else {
        return LengthPercentage::parse(parser);
    }
}

// Writes the function name up to and including the opening parenthesis, which the caller must
// close. The order is prefix, "repeating-", kind, as in "-webkit-repeating-linear-gradient(", and
// Image::parse strips them in the same order.
PrintStatus write_prefixed_name(Printer& printer, VendorPrefix prefix, bool repeating, std::string_view kind)
{
    if (auto status = printer.write_str(vendor_prefix_text(prefix)); !status)
        return status;
    if (repeating)
        if (auto status = printer.write_str("repeating-"); !status)
            return status;
    if (auto status = printer.write_str(kind); !status)
        return status;
    return printer.write_str("-gradient(");
}

// An angle as written, but radians in degrees when that is shorter.
PrintStatus write_angle(const Angle& angle, Printer& printer) { return angle.to_css(printer); }

// `written` says that a shape or a starting angle stands before the position, as in "circle at
// ...". Only then is a separating space needed; otherwise "at" follows the parenthesis directly.
PrintStatus write_at_position(const PositionValue& position, Printer& printer, bool written)
{
    if (written)
        if (auto status = printer.write_char(' '); !status)
            return status;
    if (auto status = printer.write_str("at "); !status)
        return status;
    return position.to_css(printer);
}

// Both axes must be centred before the position can be left out, since centre is what CSS assumes
// for a radial or conic gradient without "at".
bool is_centered(const PositionValue& position) { return position.x.is_center() && position.y.is_center(); }

// The end of a radial or conic gradient: "at" and the position unless centred, the comma after
// what the prelude wrote, the stops and the closing parenthesis.
template <class Stops>
PrintStatus finish_gradient(Printer& printer, const Targets& targets, const PositionValue& position, bool written,
    const Stops& stops)
{
    // `written` follows whether the prelude has produced any text. A printed position sets it too,
    // so the comma below appears exactly when something stands before the stops; a comma after an
    // empty prelude would make the gradient invalid.
    if (!is_centered(position)) {
        if (auto status = write_at_position(position, printer, written); !status)
            return status;
        written = true;
    }
    if (written)
        if (auto status = printer.delim(',', false); !status)
            return status;
    if (auto status = stops.to_css(printer, targets); !status)
        return status;
    return printer.write_char(')');
}

// Takes a gradient whose prefix and repeating flag the caller has filled in, and adds the
// direction and the stops. The direction has to come first, because it also consumes the comma in
// front of the first stop.
Result<LinearGradient> read_linear(Parser& parser, LinearGradient out)
{
    if (auto status = read_direction(parser, out); !status)
        return std::unexpected(status.error());
    auto stops = GradientStops<LengthPercentage>::parse(parser);
    if (!stops)
        return std::unexpected(stops.error());
    out.stops = *stops;
    return out;
}

// The ending shape of a radial gradient: an extent or a size, with or without its shape name,
// in either order; true when one was written. Nothing read leaves the default ellipse.
Result<bool> read_radial_shape(Parser& parser, RadialGradient& out)
{
    // The index of a match is cast straight to RadialGradient::Extent, so this order must follow
    // the enum's. RadialGradient::to_css has the same table for the way back, and the two must
    // change together.
    static constexpr std::string_view extents[] = {"closest-side", "farthest-side", "closest-corner", "farthest-corner"};
    bool named_circle = false, named_ellipse = false, sized = false;
    // One round can take the shape name and the other the extent or size. A `continue` after a
    // name leaves the second round for the size, so "circle closest-side" and "closest-side
    // circle" read alike.
    for (int round = 0; round < 2; round++) {
        if (!named_circle && !named_ellipse) {
            if (ident_is(parser, "circle")) {
                named_circle = true;
                continue;
            }
            if (ident_is(parser, "ellipse")) {
                named_ellipse = true;
                continue;
            }
        }
        if (sized)
            break;
        bool found = false;
        for (uint8_t i = 0; i < 4 && !found; i++) {
            if (ident_is(parser, extents[i])) {
                out.extent = RadialGradient::Extent(i);
                found = true;
            }
        }
        if (!found) {
            // The second size is tried only after the first has parsed, and the number found
            // settles the shape: two sizes make an ellipse, one makes a circle.
            if (auto x = parser.try_parse(LengthPercentage::parse)) {
                if (auto y = parser.try_parse(LengthPercentage::parse)) {
                    out.size_y = std::move(*y);
                    out.has_size = true;
                    out.size_x = std::move(*x);
                    // Two sizes contradict a circle named before them, so "circle 10px 20px" is an
                    // error.
                    if (named_circle)
                        return std::unexpected(invalid(parser).error());
                    named_ellipse = true;
                } else {
                    // One size is a circle's radius, and a radius is a length.
                    if (named_ellipse || x->kind != LengthPercentage::Kind::Dimension)
                        return std::unexpected(invalid(parser).error());
                    out.has_size = true;
                    out.size_x = std::move(*x);
                    named_circle = true;
                }
                found = true;
            }
        }
        if (!found)
            break;
        sized = true;
    }
    // The ellipse name is checked while reading but not stored: `circle` being false already says
    // it, and the printer never writes the word.
    out.circle = named_circle;
    // The caller needs to know that something was written, not which shape it was: "ellipse" alone
    // leaves the default values in place, yet a comma must still follow it.
    return named_circle || named_ellipse || sized;
}

// The rest of a radial or conic gradient: "at" and a position, the comma that ends a prelude
// (`prelude`: something was read before), and the stops.
template <class Gradient>
Result<Gradient> read_position_and_stops(Parser& parser, Gradient out, bool prelude)
{
    // Shared by radial and conic gradients, which differ only in what comes before "at". The
    // position itself counts as a prelude, so a comma is required after it even if nothing was
    // read earlier.
    if (ident_is(parser, "at")) {
        auto position = PositionValue::parse(parser);
        if (!position)
            return std::unexpected(position.error());
        out.position = std::move(*position);
        prelude = true;
    }
    // Without a prelude no comma is looked for, so that "radial-gradient(red, blue)" goes straight
    // to its first stop.
    if (prelude)
        if (auto status = parser.expect_comma(); !status)
            return std::unexpected(status.error());
    // A calc tree is not kept in the arena.
    if (out.position.holds_tree())
        return std::unexpected(invalid(parser).error());
    auto stops = decltype(out.stops)::parse(parser);
    if (!stops)
        return std::unexpected(stops.error());
    out.stops = *stops;
    return out;
}

// Reads in the order of the syntax: shape, position, stops. Whether a shape was written is passed
// on, since the comma after it can only be checked once a possible "at" has been read.
Result<RadialGradient> read_radial(Parser& parser, RadialGradient out)
{
    auto shape = read_radial_shape(parser, out);
    if (!shape)
        return std::unexpected(shape.error());
    // The sizes are checked here because the shared step below knows only the position and the
    // stops. A size that still carries a calc tree fails the gradient, so none is copied into the
    // arena.
    if (out.size_x.calc || out.size_y.calc)
        return std::unexpected(invalid(parser).error());
    return read_position_and_stops(parser, std::move(out), *shape);
}

Result<ConicGradient> read_conic(Parser& parser, ConicGradient out)
{
    bool prelude = false;
    if (ident_is(parser, "from")) {
        auto angle = Angle::parse_internal(parser, true);
        if (!angle)
            return std::unexpected(angle.error());
        out.angle = *angle;
        // Set even for "from 0deg", which the printer later leaves out: the comma depends on what
        // was written, not on the angle's value.
        prelude = true;
    }
    return read_position_and_stops(parser, std::move(out), prelude);
}

// from(colour), to(colour) or color-stop(number or percentage, colour).
Result<WebKitColorStop> read_webkit_stop(Parser& parser)
{
    // The three functions all end up as one position and one colour. The function's name is not
    // kept; WebKitColorStop::to_css picks it again from the position.
    auto name = parser.expect_function();
    if (!name)
        return std::unexpected(name.error());
    std::string_view function = *name;
    return parser.parse_nested_block([&](Parser& inner) -> Result<WebKitColorStop> {
        WebKitColorStop stop;
        if (equals_ignoring_ascii_case(function, "from")) {
            stop.position = 0;
        } else if (equals_ignoring_ascii_case(function, "to")) {
            stop.position = 1;
        } else if (equals_ignoring_ascii_case(function, "color-stop")) {
            // The number is tried with a rewind, so a percentage is still there for the second
            // attempt. Only that attempt's error is reported, since it is the last form allowed.
            if (auto number = inner.try_parse([](Parser& p) { return p.expect_number(); }))
                stop.position = *number;
            else if (auto percentage = inner.expect_percentage())
                stop.position = *percentage;
            else
                return std::unexpected(percentage.error());
            if (auto comma = inner.expect_comma(); !comma)
                return std::unexpected(comma.error());
        } else {
            return std::unexpected(inner.new_custom_error(CustomParseErrorKind::InvalidValue));
        }
        auto color = CssColor::parse(inner);
        if (!color)
            return std::unexpected(color.error());
        // A light-dark() colour is refused inside a legacy stop, which makes the whole
        // -webkit-gradient() fail to parse.
        if (color->is(CssColor::Kind::LightDark))
            return std::unexpected(inner.new_custom_error(CustomParseErrorKind::InvalidValue));
        stop.color = *color;
        if (auto end = inner.expect_exhausted(); !end)
            return std::unexpected(end.error());
        return stop;
    });
}

// The legacy syntax is strictly ordered: kind, start point, end point, then stops, with a radius
// after each point when the kind is radial. Each helper takes the comma in front of its value,
// which fits because the kind always comes first.
Result<WebKitGradient> read_webkit(Parser& parser)
{
    WebKitGradient out;
    auto kind = parser.expect_ident();
    if (!kind)
        return std::unexpected(kind.error());
    if (equals_ignoring_ascii_case(*kind, "radial"))
        out.radial = true;
    else if (!equals_ignoring_ascii_case(*kind, "linear"))
        return std::unexpected(invalid(parser).error());
    auto point = [&](WebKitGradientPoint& into) -> Status {
        if (auto comma = parser.expect_comma(); !comma)
            return comma;
        auto read = WebKitGradientPoint::parse(parser);
        if (!read)
            return std::unexpected(read.error());
        into = *read;
        return {};
    };
    auto radius = [&](float& into) -> Status {
        if (auto comma = parser.expect_comma(); !comma)
            return comma;
        auto read = parser.expect_number();
        if (!read)
            return std::unexpected(read.error());
        into = *read;
        return {};
    };
    if (auto status = point(out.from); !status)
        return std::unexpected(status.error());
    if (out.radial)
        if (auto status = radius(out.from_radius); !status)
            return std::unexpected(status.error());
    if (auto status = point(out.to); !status)
        return std::unexpected(status.error());
    if (out.radial)
        if (auto status = radius(out.to_radius); !status)
            return std::unexpected(status.error());
    // This comma is not optional, and the list after it needs at least one item, so a gradient
    // with points but no stops is rejected.
    if (auto comma = parser.expect_comma(); !comma)
        return std::unexpected(comma.error());
    // The vector is kept per thread to save allocations. Work starts at `base`, not at zero, so
    // that anything already in it survives.
    thread_local std::vector<WebKitColorStop> scratch;
    size_t base = scratch.size();
    auto status = read_comma_list(parser, scratch, base, [&](Parser& region) -> Status {
        auto stop = read_webkit_stop(region);
        if (!stop)
            return std::unexpected(stop.error());
        scratch.push_back(*stop);
        return {};
    });
    if (!status)
        return std::unexpected(status.error());
    // Must be computed before the move below, which cuts the scratch list back to `base` and would
    // leave a count of zero.
    out.count = uint32_t(scratch.size() - base);
    out.stops = move_to_arena(parser, scratch, base);
    return out;
}

// The comma, with its space unless minifying.
PrintStatus comma(Printer& printer) { return printer.delim(',', false); }

// "x" and "dppx" are two names of one unit and share a value, so "2dppx" is printed as "2x". An
// unknown unit gives nullopt, and the caller then treats the token as no resolution at all.
std::optional<ImageSetOption::Unit> resolution_unit(std::string_view unit)
{
    if (equals_ignoring_ascii_case(unit, "x") || equals_ignoring_ascii_case(unit, "dppx"))
        return ImageSetOption::Unit::x;
    if (equals_ignoring_ascii_case(unit, "dpi"))
        return ImageSetOption::Unit::dpi;
    if (equals_ignoring_ascii_case(unit, "dpcm"))
        return ImageSetOption::Unit::dpcm;
    return std::nullopt;
}

// A file name or an image, then a resolution and a type() in either order. A url() option fails
// the set, so that its reference stays where the bundler looks for it; so does a nested set,
// which keeps printing from recursing.
Result<ImageSetOption> read_image_set_option(Parser& parser, bool prefixed)
{
    // Exactly one of `file` and `image` gets filled, and `has_file` tells the printer which.
    ImageSetOption option;
    if (auto file = parser.try_parse([](Parser& p) { return p.expect_string(); })) {
        // A prefixed set prints its files as url(), which is the bundler's to find.
        if (prefixed)
            return std::unexpected(parser.new_custom_error(CustomParseErrorKind::InvalidValue));
        option.file = *file;
        option.has_file = true;
    } else {
        auto image = Image::parse(parser);
        if (!image)
            return std::unexpected(image.error());
        if (image->kind == Image::Kind::ImageSet)
            return std::unexpected(parser.new_custom_error(CustomParseErrorKind::InvalidValue));
        option.image = *image;
    }
    bool has_resolution = false;
    // Each round takes either a resolution or a type(), and neither twice. A repeated or unknown
    // part stays unread, and the list reader then rejects the option because its region is not
    // exhausted.
    for (int round = 0; round < 2; round++) {
        if (!has_resolution) {
            // The token is consumed before its kind is known, so this runs inside try_parse:
            // anything that is not a dimension with a known unit is put back for the type()
            // attempt.
            auto resolution = parser.try_parse([](Parser& p) -> Result<std::pair<float, ImageSetOption::Unit>> {
                SourceLocation location = p.current_location();
                auto token = p.next();
                if (!token)
                    return std::unexpected(token.error());
                if ((*token)->is(TokenKind::Dimension))
                    if (auto unit = resolution_unit((*token)->text))
                        return std::pair {(*token)->value, *unit};
                return std::unexpected(Parser::unexpected_token_error(**token, location));
            });
            if (resolution) {
                option.resolution = resolution->first;
                option.unit = resolution->second;
                has_resolution = true;
                continue;
            }
        }
        if (!option.has_type) {
            auto type = parser.try_parse([](Parser& p) -> Result<std::string_view> {
                // Only one quoted string may stand in the parentheses. If anything else does, the
                // attempt rewinds and the type() is left unread, which fails the option later.
                if (auto status = p.expect_function_matching("type"); !status)
                    return std::unexpected(status.error());
                return p.parse_nested_block([](Parser& inner) -> Result<std::string_view> {
                    auto text = inner.expect_string();
                    if (!text)
                        return text;
                    if (auto end = inner.expect_exhausted(); !end)
                        return std::unexpected(end.error());
                    return text;
                });
            });
            if (type) {
                option.type = *type;
                option.has_type = true;
                continue;
            }
        }
        break;
    }
    return option;
}

// Collects the options on the per-thread scratch list and then moves them to the arena. A nested
// set is parsed in full before its option is refused, and it works on the same vector, so starting
// from `base` keeps the outer set's options intact.
Result<ImageSet> read_image_set(Parser& parser, VendorPrefix prefix)
{
    ImageSet out;
    out.prefix = prefix;
    thread_local std::vector<ImageSetOption> scratch;
    size_t base = scratch.size();
    auto status = read_comma_list(parser, scratch, base, [&](Parser& region) -> Status {
        auto option = read_image_set_option(region, prefix != VendorPrefix::none);
        if (!option)
            return std::unexpected(option.error());
        scratch.push_back(*option);
        return {};
    });
    if (!status)
        return std::unexpected(status.error());
    out.count = uint32_t(scratch.size() - base);
    out.options = move_to_arena(parser, scratch, base);
    return out;
}

}

// Builds the flat list that to_css and mirrorable work on, where every item is a colour with at
// most one position, or a hint. A colour with two positions becomes two items, so neither method
// needs a case for it.
template <class Position>
Result<GradientStops<Position>> GradientStops<Position>::parse(Parser& parser)
{
    thread_local std::vector<GradientStop<Position>> scratch;
    size_t base = scratch.size();
    bool seen_stop = false;
    auto status = read_comma_list(parser, scratch, base, [&](Parser& region) -> Status {
        // A hint stands only between two colour stops.
        if (seen_stop) {
            // The hint is tried before the colour and rewinds when the item is a colour.
            // `seen_stop` is cleared afterwards, so two hints in a row fail: the second is read as
            // a colour.
            if (auto hint = region.try_parse(parse_stop_position<Position>)) {
                GradientStop<Position> item;
                item.hint = true;
                item.has_position = true;
                item.position = std::move(*hint);
                scratch.push_back(std::move(item));
                seen_stop = false;
                return {};
            }
        }
        auto color = CssColor::parse(region);
        if (!color)
            return std::unexpected(color.error());
        seen_stop = true;
        GradientStop<Position> item;
        item.color = *color;
        if (auto position = region.try_parse(parse_stop_position<Position>)) {
            item.has_position = true;
            item.position = std::move(*position);
            // "red 10% 20%" becomes red at 10% and red at 20%. The printer joins them again if the
            // targets allow it, and otherwise they are already in the form older browsers read.
            if (auto second = region.try_parse(parse_stop_position<Position>)) {
                GradientStop<Position> again;
                again.color = *color;
                again.has_position = true;
                again.position = std::move(*second);
                scratch.push_back(std::move(item));
                scratch.push_back(std::move(again));
                return {};
            }
        }
        scratch.push_back(std::move(item));
        return {};
    });
    if (!status)
        return std::unexpected(status.error());
    size_t count = scratch.size() - base;
    // Two items at least; a calc tree is not kept in the arena.
    bool ok = count >= 2;
    // Checks the items while they are still in the scratch list; after the move to the arena it
    // would be too late to refuse a calc tree.
    for (size_t i = base; ok && i < scratch.size(); i++)
        ok = !scratch[i].holds_tree();
    if (!ok) {
        // The list reader cleans up only after its own errors. Here it succeeded, so the items
        // have to be dropped by hand before failing.
        scratch.resize(base);
        return std::unexpected(parser.new_custom_error(CustomParseErrorKind::InvalidValue));
    }
    GradientStops out;
    out.count = uint32_t(count);
    out.items = move_to_arena(parser, scratch, base);
    return out;
}

// Mirroring turns a position p into 1 - p, which works for percentages alone: a length would need
// the size of the gradient line, unknown here. Stops without a position do not matter, while hints
// have one and are checked too.
template <class Position>
bool GradientStops<Position>::mirrorable() const
{
    for (uint32_t i = 0; i < count; i++)
        if (items[i].has_position && items[i].position.kind != Position::Kind::Percentage)
            return false;
    return true;
}

// Prints the stops in order, or from last to first with mirrored percentages. `reverse` may be
// passed only when mirrorable() holds, since the mirrored value is taken from the percentage field
// without looking at the kind.
template <class Position>
PrintStatus GradientStops<Position>::to_css(Printer& printer, const Targets& targets, bool reverse) const
{
    // Older browsers read one colour with two positions as an error.
    bool join = !targets.should_compile(0, Feature::double_position_gradients);
    // The last stop a further position could be added to, or null if there is none. `written` is
    // separate because an item can be printed and still not be open for joining.
    const GradientStop<Position>* previous = nullptr;
    bool written = false;
    for (uint32_t n = 0; n < count; n++) {
        const GradientStop<Position>& item = items[reverse ? count - 1 - n : n];
        // A hint halfway is where the transition would be anyway.
        if (item.hint && item.position.kind == Position::Kind::Percentage && item.position.percentage == 0.5f)
            continue;
        // With `reverse` a stop at 20% prints as 1 - 0.2 = 80%. Items are visited backwards as
        // well, so the positions keep rising if they did before.
        auto position = [&]() -> PrintStatus {
            if (reverse)
                return Percentage {1 - item.position.percentage}.to_css(printer);
            return item.position.to_css(printer);
        };
        // Red at 10% followed by red at 20% prints as "red 10% 20%". Both stops need a position:
        // in "red, red 20%" the first has none to put in front of the second.
        if (join && previous && !item.hint && item.has_position && item.color == previous->color) {
            // A colour takes two positions at most, so a joined pair is closed. Three red stops at
            // 0%, 10% and 20% print as one pair and then a new red stop.
            previous = nullptr;
            if (auto status = printer.write_char(' '); !status)
                return status;
            if (auto status = position(); !status)
                return status;
            continue;
        }
        if (written)
            if (auto status = comma(printer); !status)
                return status;
        written = true;
        // A printed hint sets this to null, which keeps two stops of one colour on either side of
        // it from being joined across it.
        previous = !item.hint && item.has_position ? &item : nullptr;
        if (!item.hint) {
            if (auto status = item.color.to_css(printer, targets); !status)
                return status;
            if (!item.has_position)
                continue;
            if (auto status = printer.write_char(' '); !status)
                return status;
        }
        if (auto status = position(); !status)
            return status;
    }
    return {};
}

// The members are defined in this source file, so other files can link only against the position
// types instantiated here. A further position type needs its own line.
template struct GradientStops<LengthPercentage>;
template struct GradientStops<AnglePercentage>;

// Peels the function name from the front: vendor prefix, then "repeating-", then the kind. The
// matching reader parses the arguments, and the result goes into the arena with `kind` saying
// which pointer is set. A name that no branch takes is an error, as is a url(), so the caller has
// to deal with those itself.
Result<Image> Image::parse(Parser& parser)
{
    Image out;
    if (ident_is(parser, "none"))
        return out;
    auto function = parser.expect_function();
    if (!function)
        return std::unexpected(function.error());
    std::string_view name = *function;
    VendorPrefix prefix = VendorPrefix::none;
    // Only these three prefixes are recognised. Any other stays part of the name, which then
    // matches no kind and fails at the end. The length check leaves at least one character after
    // the prefix.
    for (VendorPrefix candidate : {VendorPrefix::webkit, VendorPrefix::moz, VendorPrefix::o}) {
        std::string_view text = vendor_prefix_text(candidate);
        if (name.size() > text.size() && equals_ignoring_ascii_case(name.substr(0, text.size()), text)) {
            prefix = candidate;
            name.remove_prefix(text.size());
            break;
        }
    }
    // Comes before the modern kinds because the legacy function has a grammar of its own. It
    // exists only with the -webkit- prefix, so a plain "gradient(" falls through to the error.
    if (prefix == VendorPrefix::webkit && equals_ignoring_ascii_case(name, "gradient")) {
        auto gradient = parser.parse_nested_block(read_webkit);
        if (!gradient)
            return std::unexpected(gradient.error());
        out.kind = Kind::WebKitGradient;
        out.webkit = arena_copy(parser, std::move(*gradient));
        return out;
    }
    // Compared before "repeating-" is stripped, so "repeating-image-set(" is not taken for a set.
    // With -moz- or -o- the name falls through and fails.
    if ((prefix == VendorPrefix::none || prefix == VendorPrefix::webkit) && equals_ignoring_ascii_case(name, "image-set")) {
        auto set = parser.parse_nested_block([&](Parser& inner) { return read_image_set(inner, prefix); });
        if (!set)
            return std::unexpected(set.error());
        out.kind = Kind::ImageSet;
        out.image_set = arena_copy(parser, std::move(*set));
        return out;
    }
    constexpr std::string_view repeating_word = "repeating-";
    bool repeating = name.size() > repeating_word.size()
        && equals_ignoring_ascii_case(name.substr(0, repeating_word.size()), repeating_word);
    if (repeating)
        name.remove_prefix(repeating_word.size());
    if (equals_ignoring_ascii_case(name, "linear-gradient")) {
        LinearGradient linear;
        // The flag and the prefix are set before the arguments are read, since read_direction
        // depends on the prefix.
        linear.repeating = repeating;
        linear.prefix = prefix;
        auto gradient = parser.parse_nested_block([&](Parser& inner) { return read_linear(inner, std::move(linear)); });
        if (!gradient)
            return std::unexpected(gradient.error());
        out.kind = Kind::LinearGradient;
        out.linear = arena_copy(parser, std::move(*gradient));
        return out;
    }
    if (equals_ignoring_ascii_case(name, "radial-gradient")) {
        RadialGradient radial;
        radial.repeating = repeating;
        radial.prefix = prefix;
        auto gradient = parser.parse_nested_block([&](Parser& inner) { return read_radial(inner, std::move(radial)); });
        if (!gradient)
            return std::unexpected(gradient.error());
        out.kind = Kind::RadialGradient;
        out.radial = arena_copy(parser, std::move(*gradient));
        return out;
    }
    // Accepted only without a prefix, which is why ConicGradient::to_css can pass
    // VendorPrefix::none for the name.
    if (prefix == VendorPrefix::none && equals_ignoring_ascii_case(name, "conic-gradient")) {
        ConicGradient conic;
        conic.repeating = repeating;
        auto gradient = parser.parse_nested_block([&](Parser& inner) { return read_conic(inner, std::move(conic)); });
        if (!gradient)
            return std::unexpected(gradient.error());
        out.kind = Kind::ConicGradient;
        out.conic = arena_copy(parser, std::move(*gradient));
        return out;
    }
    return std::unexpected(parser.new_custom_error(CustomParseErrorKind::InvalidValue));
}

// Chooses among three outcomes: no direction when it is the default, no direction with the stops
// reversed, or the direction written out with a comma.
PrintStatus LinearGradient::to_css(Printer& printer, const Targets& targets) const
{
    if (auto status = write_prefixed_name(printer, prefix, repeating, "linear"); !status)
        return status;
    bool minify = printer.minify;
    bool prefixed = prefix != VendorPrefix::none;
    // A prefixed angle runs counter-clockwise from the east: it is printed as written.
    float degrees = has_angle ? angle.to_degrees() : 0;
    // Downwards is the default and is dropped, whether given as "to bottom" or as 180 degrees in
    // any unit that converts to exactly that. A prefixed "top" is stored as "to bottom" and is
    // dropped as well.
    bool to_bottom = has_angle ? !prefixed && degrees == 180 : (horizontal == 0 && vertical == 2);
    bool to_top = has_angle ? !prefixed && degrees == 0 : (horizontal == 0 && vertical == 1);
    // Minified, "to top" is the default direction over the stops in reverse, their percentages
    // mirrored.
    bool reverse = minify && to_top && stops.mirrorable();
    // Minified, "to top, red 20%, blue" loses its direction: blue is printed first and red follows
    // at 80%. If a stop has a length for its position, mirroring is not possible and the direction
    // is printed.
    if (!to_bottom && !reverse) {
        if (has_angle) {
            if (auto status = write_angle(angle, printer); !status)
                return status;
        } else if (prefixed) {
            // The side the gradient starts from.
            static constexpr std::string_view verticals[] = {"", "bottom", "top"};
            // These tables undo the swap made while reading, so they look reversed: "left" was
            // stored as 2, and index 2 gives "left" again. Index 0 prints nothing for an axis
            // without a side.
            static constexpr std::string_view starts[] = {"", "right", "left"};
            if (auto status = printer.write_str(verticals[vertical]); !status)
                return status;
            if (vertical && horizontal)
                if (auto status = printer.write_char(' '); !status)
                    return status;
            if (auto status = printer.write_str(starts[horizontal]); !status)
                return status;
        } else if (minify && vertical == 0) {
            // Only a purely horizontal direction gets here. A corner has no fixed angle to replace
            // it, because the angle CSS uses for it depends on the box's proportions.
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
        if (auto status = comma(printer); !status)
            return status;
    }
    if (auto status = stops.to_css(printer, targets, reverse); !status)
        return status;
    return printer.write_char(')');
}

// Writes the shape only where it differs from the default, an ellipse reaching to the farthest
// corner, and leaves the position, comma, stops and closing parenthesis to finish_gradient.
PrintStatus RadialGradient::to_css(Printer& printer, const Targets& targets) const
{
    if (auto status = write_prefixed_name(printer, prefix, repeating, "radial"); !status)
        return status;
    bool written = false;
    if (circle || has_size || extent != Extent::FarthestCorner) {
        static constexpr std::string_view extents[] = {"closest-side", "farthest-side", "closest-corner", "farthest-corner"};
        PrintStatus status;
        // A size takes precedence over the extent. The shape name is not needed with it, so
        // "circle 10px" prints as "10px" and "ellipse 10px 20px" as "10px 20px".
        if (has_size) {
            // A single length reads as a circle, two as an ellipse.
            status = size_x.to_css(printer);
            if (status && !circle) {
                if (status = printer.write_char(' '); status)
                    status = size_y.to_css(printer);
            }
        } else if (circle) {
            // A circle has to be named, because an extent alone means an ellipse. Its extent is
            // added only if it is not the default: "circle farthest-corner" prints as "circle".
            status = printer.write_str("circle");
            if (status && extent != Extent::FarthestCorner) {
                if (status = printer.write_char(' '); status)
                    status = printer.write_str(extents[uint8_t(extent)]);
            }
        } else {
            status = printer.write_str(extents[uint8_t(extent)]);
        }
        if (!status)
            return status;
        written = true;
    }
    return finish_gradient(printer, targets, position, written, stops);
}

PrintStatus ConicGradient::to_css(Printer& printer, const Targets& targets) const
{
    if (auto status = write_prefixed_name(printer, VendorPrefix::none, repeating, "conic"); !status)
        return status;
    bool written = false;
    // Zero is the starting angle CSS assumes, and it is zero in every unit, so the raw value can
    // be tested without converting to degrees.
    if (angle.value != 0) {
        if (auto status = printer.write_str("from "); !status)
            return status;
        if (auto status = write_angle(angle, printer); !status)
            return status;
        written = true;
    }
    return finish_gradient(printer, targets, position, written, stops);
}

// Reads x and then y in that fixed order, so "top left" is an error here although modern positions
// accept it. Both axes must be present.
Result<WebKitGradientPoint> WebKitGradientPoint::parse(Parser& parser)
{
    auto axis = [&](std::string_view start, std::string_view end) -> Result<Axis> {
        Axis out;
        // An Axis as constructed stands for the centre, so there is nothing to set. The printer
        // relies on this too: it expects keyword 1 for centre, between 0 for the start side and 2
        // for the end side.
        if (ident_is(parser, "center"))
            return out;
        if (auto number = parser.try_parse([](Parser& p) { return p.expect_number(); })) {
            out.kind = Axis::Kind::Number;
            out.value = *number;
            return out;
        }
        if (auto percentage = parser.try_parse([](Parser& p) { return p.expect_percentage(); })) {
            out.kind = Axis::Kind::Percentage;
            out.value = *percentage;
            return out;
        }
        if (ident_is(parser, start)) {
            out.keyword = 0;
            return out;
        }
        if (ident_is(parser, end)) {
            out.keyword = 2;
            return out;
        }
        return std::unexpected(parser.new_error_for_next_token());
    };
    WebKitGradientPoint point;
    auto x = axis("left", "right");
    if (!x)
        return std::unexpected(x.error());
    auto y = axis("top", "bottom");
    if (!y)
        return std::unexpected(y.error());
    point.x = *x;
    point.y = *y;
    return point;
}

PrintStatus WebKitGradientPoint::to_css(Printer& printer) const
{
    auto axis = [&](const Axis& value, std::string_view start, std::string_view end) -> PrintStatus {
        switch (value.kind) {
        case Axis::Kind::Number: return CSSNumber {value.value}.to_css(printer);
        case Axis::Kind::Percentage:
            // A zero percentage is the same offset as the number 0, and it prints without its
            // sign.
            if (value.value == 0)
                return printer.write_char('0');
            return Percentage {value.value}.to_css(printer);
        case Axis::Kind::Keyword: break;
        }
        // Minified, the keywords are their shorter offsets.
        static constexpr std::string_view offsets[] = {"0", "50%", "100%"};
        // The keyword doubles as the index into the offsets, so "left bottom", keywords 0 and 2,
        // becomes "0 100%".
        if (printer.minify)
            return printer.write_str(offsets[value.keyword]);
        return printer.write_str(value.keyword == 0 ? start : value.keyword == 1 ? "center" : end);
    };
    if (auto status = axis(x, "left", "right"); !status)
        return status;
    if (auto status = printer.write_char(' '); !status)
        return status;
    return axis(y, "top", "bottom");
}

// The function is chosen from the position and not from what was written, so "color-stop(0, red)"
// prints as from() and "color-stop(1, red)" as to(). Any other position prints as a plain number,
// even if it was a percentage.
PrintStatus WebKitColorStop::to_css(Printer& printer, const Targets& targets) const
{
    PrintStatus status;
    if (position == 0) {
        status = printer.write_str("from(");
    } else if (position == 1) {
        status = printer.write_str("to(");
    } else {
        status = printer.write_str("color-stop(");
        if (status)
            status = CSSNumber {position}.to_css(printer);
        if (status)
            status = comma(printer);
    }
    if (!status)
        return status;
    if (auto written = color.to_css(printer, targets); !written)
        return written;
    return printer.write_char(')');
}

// Mirrors the order in read_webkit. The kind is always written first, so each point, radius and
// stop can put a comma in front of itself without a check for the first one.
PrintStatus WebKitGradient::to_css(Printer& printer, const Targets& targets) const
{
    if (auto status = printer.write_str(radial ? "-webkit-gradient(radial" : "-webkit-gradient(linear"); !status)
        return status;
    auto point = [&](const WebKitGradientPoint& value, bool has_radius, float radius) -> PrintStatus {
        if (auto status = comma(printer); !status)
            return status;
        if (auto status = value.to_css(printer); !status)
            return status;
        if (!has_radius)
            return {};
        if (auto status = comma(printer); !status)
            return status;
        return CSSNumber {radius}.to_css(printer);
    };
    if (auto status = point(from, radial, from_radius); !status)
        return status;
    if (auto status = point(to, radial, to_radius); !status)
        return status;
    for (uint32_t i = 0; i < count; i++) {
        if (auto status = comma(printer); !status)
            return status;
        if (auto status = stops[i].to_css(printer, targets); !status)
            return status;
    }
    return printer.write_char(')');
}

// `kind` decides which pointer is followed, so it must be set together with its pointer, as
// Image::parse does; a kind whose pointer is null would crash here.
PrintStatus Image::to_css(Printer& printer, const Targets& targets) const
{
    switch (kind) {
    case Kind::None: return printer.write_str("none");
    case Kind::LinearGradient: return linear->to_css(printer, targets);
    case Kind::RadialGradient: return radial->to_css(printer, targets);
    case Kind::ConicGradient: return conic->to_css(printer, targets);
    case Kind::WebKitGradient: return webkit->to_css(printer, targets);
    case Kind::ImageSet: return image_set->to_css(printer, targets);
    }
    return {};
}

// Prints the file name as a quoted string or else the image, then the resolution and type. An
// error in the first part is returned before the rest is written.
PrintStatus ImageSetOption::to_css(Printer& printer, const Targets& targets) const
{
    PrintStatus status = has_file ? serialize_string(file, printer) : image.to_css(printer, targets);
    return status ? resolution_to_css(printer) : status;
}

// Begins with its own space, so it has to follow something already printed. The resolution is
// written even if the source left it out, and before type() whichever order they were read in.
PrintStatus ImageSetOption::resolution_to_css(Printer& printer) const
{
    PrintStatus status = printer.write_char(' ');
    if (status) {
        // Indexed by the unit's enum value, so this order must match ImageSetOption::Unit.
        static constexpr std::string_view units[] = {"dpi", "dpcm", "x"};
        status = serialize_dimension(resolution, units[uint8_t(unit)], printer);
    }
    if (status && has_type) {
        if (status = printer.write_str(" type("); status)
            status = serialize_string(type, printer);
        if (status)
            status = printer.write_char(')');
    }
    return status;
}

// Only the function name carries the prefix; the options print the same way with or without it. A
// prefixed set contains no file strings, since read_image_set_option refuses them.
PrintStatus ImageSet::to_css(Printer& printer, const Targets& targets) const
{
    if (auto status = printer.write_str(vendor_prefix_text(prefix)); !status)
        return status;
    if (auto status = printer.write_str("image-set("); !status)
        return status;
    for (uint32_t i = 0; i < count; i++) {
        if (i)
            if (auto status = comma(printer); !status)
                return status;
        if (auto status = options[i].to_css(printer, targets); !status)
            return status;
    }
    return printer.write_char(')');
}

}
