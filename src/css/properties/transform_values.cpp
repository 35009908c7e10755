// Transform functions: reading each one's arguments and printing the shortest spelling.

#include "css/properties/transform_values.h"

#include <array>
#include <new>
#include <vector>

#include "base/panic.h"
#include "css/ascii_case.h"
#include "css/values/value_printers.h"

namespace kiv::css {

namespace {

using Kind = Transform::Kind;

// Turns transform function calls into Transform values and back into text, and does the same for
// the separate translate, rotate, scale and perspective properties. Transform::parse looks the
// name up in a table and read_arguments fills the fields that this kind uses; TransformList::parse
// repeats that until the input ends and moves the items into the parser's arena. Printing goes
// through function(), with Transform::to_css choosing a spelling from the kind, the zero or unit
// arguments and printer.minify. Fields that a kind does not use keep their defaults, so code
// reading a Transform has to look at kind first.
struct FunctionName {
    std::string_view name;
    Kind kind;
};

// The names are in lower case and the lookup ignores case, so translateX( finds the translatex
// entry. A kind added here also needs a case in read_arguments and in Transform::to_css; without
// them its arguments stay unread and nothing is printed for it.
constexpr FunctionName function_names[] = {
    {"translate", Kind::Translate}, {"translatex", Kind::TranslateX}, {"translatey", Kind::TranslateY},
    {"translatez", Kind::TranslateZ}, {"translate3d", Kind::Translate3d}, {"scale", Kind::Scale},
    {"scalex", Kind::ScaleX}, {"scaley", Kind::ScaleY}, {"scalez", Kind::ScaleZ}, {"scale3d", Kind::Scale3d},
    {"rotate", Kind::Rotate}, {"rotatex", Kind::RotateX}, {"rotatey", Kind::RotateY}, {"rotatez", Kind::RotateZ},
    {"rotate3d", Kind::Rotate3d}, {"skew", Kind::Skew}, {"skewx", Kind::SkewX}, {"skewy", Kind::SkewY},
    {"perspective", Kind::Perspective}, {"matrix", Kind::Matrix}, {"matrix3d", Kind::Matrix3d},
};

// A named function, so that it can be handed to try_parse as well as called directly where the
// comma is required.
Status comma(Parser& parser) { return parser.expect_comma(); }

// Consumes the comma if there is one and otherwise leaves the parser in place. After true the next
// argument is required, so scale(2,) fails.
bool next_is_comma(Parser& parser) { return parser.try_parse(comma).has_value(); }

// A number or a percentage, as a number (scale(50%) is scale(.5)).
Result<float> number_or_percentage(Parser& parser)
{
    // The failed number attempt may have moved the parser, so the percentage is read from the
    // saved start. If both fail, the caller gets the percentage's error.
    ParserState start = parser.state();
    if (auto number = CSSNumber::parse(parser))
        return number->value;
    parser.reset(start);
    auto percentage = Percentage::parse(parser);
    if (!percentage)
        return std::unexpected(percentage.error());
    return percentage->value;
}

// For arguments that take no percentage: the rotate3d axis, the matrix entries and the axis vector
// of the rotate property.
Result<float> plain_number(Parser& parser)
{
    auto number = CSSNumber::parse(parser);
    if (!number)
        return std::unexpected(number.error());
    return number->value;
}

Result<Angle> angle(Parser& parser) { return Angle::parse_internal(parser, true); }

// Moves a parsed value into its field and reduces the outcome to a Status, so the reads can be
// chained. On failure the field keeps its earlier value.
template <class T>
Status assign(Result<T> result, T& into)
{
    if (!result)
        return std::unexpected(result.error());
    into = std::move(*result);
    return {};
}

// Reads the arguments between the parentheses for one kind. Surplus arguments are not noticed here
// but by expect_exhausted in Transform::parse. On failure out may be half filled, and the caller
// drops it.
Status read_arguments(Kind kind, Parser& parser, Transform& out)
{
    switch (kind) {
    case Kind::Translate:
        if (auto status = assign(LengthPercentage::parse(parser), out.x); !status)
            return status;
        if (next_is_comma(parser))
            return assign(LengthPercentage::parse(parser), out.y);
        out.y = LengthPercentage::of_dimension({});
        return {};
    case Kind::TranslateX:
    case Kind::TranslateY:
        return assign(LengthPercentage::parse(parser), kind == Kind::TranslateX ? out.x : out.y);
    case Kind::TranslateZ: return assign(Length::parse(parser), out.z);
    case Kind::Translate3d:
        if (auto status = assign(LengthPercentage::parse(parser), out.x); !status)
            return status;
        if (auto status = comma(parser); !status)
            return status;
        if (auto status = assign(LengthPercentage::parse(parser), out.y); !status)
            return status;
        if (auto status = comma(parser); !status)
            return status;
        return assign(Length::parse(parser), out.z);
    case Kind::Scale:
        if (auto status = assign(number_or_percentage(parser), out.numbers[0]); !status)
            return status;
        // One argument scales both axes, so it is copied before the comma is looked for: scale(2)
        // stores 2 and 2, while scale(2, 3) overwrites the copy with 3.
        out.numbers[1] = out.numbers[0];
        if (next_is_comma(parser))
            return assign(number_or_percentage(parser), out.numbers[1]);
        return {};
    // The single-axis scales keep their factor in numbers[0] whatever the axis, so kind alone
    // tells them apart.
    case Kind::ScaleX:
    case Kind::ScaleY:
    case Kind::ScaleZ: return assign(number_or_percentage(parser), out.numbers[0]);
    case Kind::Scale3d:
    case Kind::Rotate3d:
        for (int i = 0; i < 3; i++) {
            auto read = kind == Kind::Scale3d ? number_or_percentage(parser) : plain_number(parser);
            if (auto status = assign(std::move(read), out.numbers[i]); !status)
                return status;
            // scale3d has commas between its values, after the first two. rotate3d needs one after
            // the third as well, because the angle follows: rotate3d(1, 0, 0, 45deg).
            if (i < 2 || kind == Kind::Rotate3d)
                if (auto status = comma(parser); !status)
                    return status;
        }
        if (kind == Kind::Rotate3d)
            return assign(angle(parser), out.angle);
        return {};
    case Kind::Rotate:
    case Kind::RotateX:
    case Kind::RotateY:
    case Kind::RotateZ:
    case Kind::SkewX:
    case Kind::SkewY: return assign(angle(parser), out.angle);
    case Kind::Skew:
        if (auto status = assign(angle(parser), out.angle); !status)
            return status;
        // A lone angle leaves angle_y as constructed; to_css leaves out a second angle of zero.
        if (next_is_comma(parser))
            return assign(angle(parser), out.angle_y);
        return {};
    // The distance shares the z field with the translations, so holds_tree covers a calc() given
    // here too.
    case Kind::Perspective: return assign(Length::parse(parser), out.z);
    case Kind::Matrix:
    case Kind::Matrix3d: {
        // The count has to match exactly: a missing value fails at the comma or the number, a
        // surplus one at expect_exhausted. The values stay in written order.
        int count = kind == Kind::Matrix ? 6 : 16;
        for (int i = 0; i < count; i++) {
            if (i)
                if (auto status = comma(parser); !status)
                    return status;
            if (auto status = assign(plain_number(parser), out.numbers[i]); !status)
                return status;
        }
        return {};
    }
    }
    return {};
}

// The unit is not looked at, so 0px and 0% both count as zero. A value with a calc tree does not,
// since its result is unknown here.
bool is_zero(const LengthPercentage& value)
{
    return !value.calc && (value.kind == LengthPercentage::Kind::Percentage ? value.percentage == 0 : value.dimension.value == 0);
}

bool is_zero(const Length& value) { return !value.calc && value.length.value == 0; }

// Inside transforms a zero angle prints as 0 and radians as degrees, as the reference does.
PrintStatus print_angle(const Angle& value, Printer& printer)
{
    // Tested before the unit, so 0rad prints as 0 and not as 0deg.
    if (value.value == 0)
        return printer.write_char('0');
    if (value.unit == AngleUnit::rad)
        return write_dimension(value.to_degrees(), "deg", printer);
    return value.to_css(printer);
}

// Writes a function call from a list of callables, each of which prints one argument. This way the
// arguments go straight to the printer in order and the commas are placed in one spot.
template <class... Print>
PrintStatus function(Printer& printer, std::string_view name, Print&&... arguments)
{
    if (auto status = printer.write_str(name); !status)
        return status;
    if (auto status = printer.write_char('('); !status)
        return status;
    bool first = true;
    PrintStatus result;
    auto one = [&](auto&& print) {
        // The fold expression below cannot be left early, so after a failure the remaining calls
        // return at once and the first error stays in result.
        if (!result)
            return;
        if (!first) {
            result = printer.delim(',', false);
            if (!result)
                return;
        }
        first = false;
        result = print();
    };
    (one(arguments), ...);
    if (!result)
        return result;
    return printer.write_char(')');
}

}

// Reads one function with its parentheses. The name is resolved before the block is entered, so an
// unknown function fails without its arguments being read.
Result<Transform> Transform::parse(Parser& parser)
{
    auto name = parser.expect_function();
    if (!name)
        return std::unexpected(name.error());
    const FunctionName* match = nullptr;
    for (const auto& candidate : function_names)
        if (equals_ignoring_ascii_case(*name, candidate.name))
            match = &candidate;
    if (!match)
        return std::unexpected(parser.new_custom_error(CustomParseErrorKind::InvalidValue));
    Transform out;
    out.kind = match->kind;
    auto read = parser.parse_nested_block([&](Parser& inner) -> Status {
        if (auto status = read_arguments(match->kind, inner, out); !status)
            return status;
        // Anything left inside the parentheses makes the function invalid, as in translate(1px,
        // 2px, 3px).
        return inner.expect_exhausted();
    });
    if (!read)
        return std::unexpected(read.error());
    return out;
}

// Picks among equivalent spellings by testing the stored values. Changing to another function name
// depends on minify, but dropping a redundant second argument does not: scale(2, 2) prints as
// scale(2) in both modes.
PrintStatus Transform::to_css(Printer& printer) const
{
    bool minify = printer.minify;
    // These build the callables for function(). number copies its float, because that parameter is
    // gone by the time the inner lambda runs; the others refer to the member itself.
    auto lp = [&](const LengthPercentage& value) { return [&] { return value.to_css(printer); }; };
    auto length = [&](const Length& value) { return [&] { return value.to_css(printer); }; };
    auto number = [&](float value) { return [&printer, value] { return write_css_number(value, printer); }; };
    auto turn = [&](const Angle& value) { return [&] { return print_angle(value, printer); }; };
    const float* n = numbers;
    switch (kind) {
    case Kind::Translate:
        // translate(0, 5px) becomes translateY(5px). With both values zero the next test applies
        // instead and gives the one-argument form.
        if (minify && is_zero(x) && !is_zero(y))
            return function(printer, "translateY", lp(y));
        if (is_zero(y))
            return function(printer, "translate", lp(x));
        return function(printer, "translate", lp(x), lp(y));
    // A one-argument translate() moves along x alone, so it can replace translateX(); translateY()
    // has no such shorter form.
    case Kind::TranslateX: return function(printer, minify ? "translate" : "translateX", lp(x));
    case Kind::TranslateY: return function(printer, "translateY", lp(y));
    case Kind::TranslateZ: return function(printer, "translateZ", length(z));
    case Kind::Translate3d:
        if (minify && is_zero(z)) {
            if (is_zero(x) && !is_zero(y))
                return function(printer, "translateY", lp(y));
            // translate(0, 0) would print as translate(0) when read again; that form at once.
            if (is_zero(y))
                return function(printer, "translate", lp(x));
            return function(printer, "translate", lp(x), lp(y));
        }
        // When minifying, z is known not to be zero at this point, so translate3d(0, 0, 5px)
        // becomes translateZ(5px).
        if (minify && is_zero(x) && is_zero(y))
            return function(printer, "translateZ", length(z));
        return function(printer, "translate3d", lp(x), lp(y), length(z));
    case Kind::Scale:
    case Kind::Scale3d:
        // A third factor of 1 changes nothing, so scale3d then joins the 2D branch: minified,
        // scale3d(2, 1, 1) prints as scaleX(2) and scale3d(2, 2, 1) as scale(2).
        if (kind == Kind::Scale || (minify && n[2] == 1)) {
            if (n[0] == n[1])
                return function(printer, "scale", number(n[0]));
            if (minify && n[1] == 1)
                return function(printer, "scaleX", number(n[0]));
            if (minify && n[0] == 1)
                return function(printer, "scaleY", number(n[1]));
            return function(printer, "scale", number(n[0]), number(n[1]));
        }
        if (minify && n[0] == 1 && n[1] == 1)
            return function(printer, "scaleZ", number(n[2]));
        return function(printer, "scale3d", number(n[0]), number(n[1]), number(n[2]));
    case Kind::ScaleX: return function(printer, "scaleX", number(n[0]));
    case Kind::ScaleY: return function(printer, "scaleY", number(n[0]));
    case Kind::ScaleZ: return function(printer, "scaleZ", number(n[0]));
    case Kind::Rotate: return function(printer, "rotate", turn(angle));
    case Kind::RotateX: return function(printer, "rotateX", turn(angle));
    case Kind::RotateY: return function(printer, "rotateY", turn(angle));
    case Kind::RotateZ: return function(printer, minify ? "rotate" : "rotateZ", turn(angle));
    case Kind::Rotate3d:
        if (minify) {
            // The axis has to be exactly a unit vector. rotate3d(0, 0, 1, 45deg) prints as
            // rotate(45deg), while the axis 0, 0, 2 keeps the long form.
            if (n[0] == 1 && n[1] == 0 && n[2] == 0)
                return function(printer, "rotateX", turn(angle));
            if (n[0] == 0 && n[1] == 1 && n[2] == 0)
                return function(printer, "rotateY", turn(angle));
            if (n[0] == 0 && n[1] == 0 && n[2] == 1)
                return function(printer, "rotate", turn(angle));
        }
        return function(printer, "rotate3d", number(n[0]), number(n[1]), number(n[2]), turn(angle));
    case Kind::Skew:
        if (angle_y.value == 0)
            return function(printer, "skew", turn(angle));
        if (minify && angle.value == 0)
            return function(printer, "skewY", turn(angle_y));
        return function(printer, "skew", [&] { return angle.to_css(printer); }, turn(angle_y));
    case Kind::SkewX: return function(printer, minify ? "skew" : "skewX", turn(angle));
    case Kind::SkewY: return function(printer, "skewY", turn(angle));
    case Kind::Perspective: return function(printer, "perspective", length(z));
    case Kind::Matrix:
        return function(printer, "matrix", number(n[0]), number(n[1]), number(n[2]), number(n[3]), number(n[4]), number(n[5]));
    case Kind::Matrix3d:
        return function(printer, "matrix3d", number(n[0]), number(n[1]), number(n[2]), number(n[3]), number(n[4]),
            number(n[5]), number(n[6]), number(n[7]), number(n[8]), number(n[9]), number(n[10]), number(n[11]),
            number(n[12]), number(n[13]), number(n[14]), number(n[15]));
    }
    return {};
}

// Reads functions until the input is used up, so the parser passed in has to end where this value
// ends. none gives the empty list, but empty input is an error.
Result<TransformList> TransformList::parse(Parser& parser)
{
    if (parser.try_parse([](Parser& p) { return p.expect_ident_matching("none"); }))
        return TransformList {};
    // Space-separated; read into a thread's scratch list, then once into the arena.
    thread_local std::vector<Transform> scratch;
    // The vector is kept between calls to reuse its memory. This call works above the size it
    // found, so items that were already there stay untouched.
    size_t base = scratch.size();
    std::optional<ParseError> error;
    while (!parser.is_exhausted()) {
        auto item = Transform::parse(parser);
        if (!item) {
            // The error is stored instead of returned, because scratch has to be trimmed at the
            // end on failure too.
            error = item.error();
            break;
        }
        // Arena storage never runs destructors, so a calc tree that did not fold fails the list.
        if (item->holds_tree()) {
            error = parser.new_custom_error(CustomParseErrorKind::InvalidValue);
            break;
        }
        scratch.push_back(std::move(*item));
    }
    TransformList list;
    if (!error && scratch.size() == base)
        error = parser.new_error(BasicParseErrorKind::EndOfInput);
    if (!error) {
        size_t count = scratch.size() - base;
        auto* items = static_cast<Transform*>(parser.tokenizer().arena().alloc(sizeof(Transform) * count, 3));
        if (!items)
            out_of_memory();
        // The arena returns raw memory, so each element is constructed in place from its scratch
        // item.
        for (size_t i = 0; i < count; i++)
            new (&items[i]) Transform(std::move(scratch[base + i]));
        list = {items, uint32_t(count)};
    }
    scratch.resize(base);
    if (error)
        return std::unexpected(*error);
    return list;
}

PrintStatus TransformList::to_css(Printer& printer) const
{
    if (count == 0)
        return printer.write_str("none");
    for (uint32_t i = 0; i < count; i++) {
        // Minified, the functions stand side by side, since the closing parenthesis already
        // separates them: translate(1px)scale(2).
        if (i && !printer.minify)
            if (auto status = printer.write_char(' '); !status)
                return status;
        if (auto status = items[i].to_css(printer); !status)
            return status;
    }
    return {};
}

}

namespace kiv::css {

namespace {

bool next_is_none(Parser& parser)
{
    return parser.try_parse([](Parser& p) { return p.expect_ident_matching("none"); }).has_value();
}

PrintStatus space_then(Printer& printer, auto&& print)
{
    if (auto status = printer.write_char(' '); !status)
        return status;
    return print();
}

}

Result<TranslateProperty> TranslateProperty::parse(Parser& parser)
{
    TranslateProperty out;
    if (next_is_none(parser)) {
        out.none = true;
        return out;
    }
    if (auto status = assign(LengthPercentage::parse(parser), out.x); !status)
        return std::unexpected(status.error());
    // z is tried only after y was found, so the second value is not taken for z. Text that fits
    // neither is left unread.
    if (auto y = parser.try_parse(LengthPercentage::parse)) {
        out.y = std::move(*y);
        if (auto z = parser.try_parse(Length::parse))
            out.z = std::move(*z);
    }
    return out;
}

PrintStatus TranslateProperty::to_css(Printer& printer) const
{
    if (none)
        return printer.write_str("none");
    if (auto status = x.to_css(printer); !status)
        return status;
    // Trailing zeros can go, but y has to stay in front of a z that is not zero, or z would be
    // read back as y.
    if (is_zero(y) && is_zero(z))
        return {};
    if (auto status = space_then(printer, [&] { return y.to_css(printer); }); !status)
        return status;
    if (is_zero(z))
        return {};
    return space_then(printer, [&] { return z.to_css(printer); });
}

// Accepts the angle and the axis in either order, so x 45deg and 45deg x both work. Each of the
// two rounds takes a part that is still missing. Without an axis the default 0 0 1 stays, but a
// missing angle is an error.
Result<RotateProperty> RotateProperty::parse(Parser& parser)
{
    RotateProperty out;
    if (next_is_none(parser)) {
        out.none = true;
        return out;
    }
    bool have_angle = false, have_axis = false;
    for (int i = 0; i < 2; i++) {
        if (!have_angle)
            if (auto value = parser.try_parse([](Parser& p) { return Angle::parse(p); })) {
                out.angle = *value;
                have_angle = true;
                continue;
            }
        if (!have_axis) {
            static constexpr struct {
                std::string_view name;
                float x, y, z;
            } axes[] = {{"x", 1, 0, 0}, {"y", 0, 1, 0}, {"z", 0, 0, 1}};
            bool named = false;
            for (const auto& axis : axes)
                if (parser.try_parse([&](Parser& p) { return p.expect_ident_matching(axis.name); })) {
                    out.x = axis.x, out.y = axis.y, out.z = axis.z;
                    named = true;
                    break;
                }
            if (!named) {
                // The three numbers are read inside one try_parse, so an incomplete vector such as
                // 1 0 is given back whole.
                auto vector = parser.try_parse([](Parser& p) -> Result<std::array<float, 3>> {
                    std::array<float, 3> values;
                    for (float& value : values) {
                        auto number = plain_number(p);
                        if (!number)
                            return std::unexpected(number.error());
                        value = *number;
                    }
                    return values;
                });
                if (!vector)
                    break;
                out.x = (*vector)[0], out.y = (*vector)[1], out.z = (*vector)[2];
            }
            have_axis = true;
            continue;
        }
        break;
    }
    if (!have_angle)
        return std::unexpected(parser.new_error_for_next_token());
    return out;
}

// The z axis is the default and is not written, so z 45deg prints as 45deg. Unit vectors along x
// and y print as a letter; other vectors keep their numbers, even 0 0 2.
PrintStatus RotateProperty::to_css(Printer& printer) const
{
    if (none)
        return printer.write_str("none");
    if (x == 1 && y == 0 && z == 0) {
        if (auto status = printer.write_str("x "); !status)
            return status;
    } else if (x == 0 && y == 1 && z == 0) {
        if (auto status = printer.write_str("y "); !status)
            return status;
    } else if (!(x == 0 && y == 0 && z == 1)) {
        for (float value : {x, y, z}) {
            if (auto status = write_css_number(value, printer); !status)
                return status;
            if (auto status = printer.write_char(' '); !status)
                return status;
        }
    }
    return angle.to_css(printer);
}

Result<ScaleProperty> ScaleProperty::parse(Parser& parser)
{
    ScaleProperty out;
    if (next_is_none(parser)) {
        out.none = true;
        return out;
    }
    if (auto status = assign(number_or_percentage(parser), out.x); !status)
        return std::unexpected(status.error());
    // One factor covers x and y, while z stays 1 unless a third factor is given: 2 reads as 2 2 1.
    out.y = out.x;
    if (auto y = parser.try_parse(number_or_percentage)) {
        out.y = *y;
        if (auto z = parser.try_parse(number_or_percentage))
            out.z = *z;
    }
    return out;
}

PrintStatus ScaleProperty::to_css(Printer& printer) const
{
    if (none)
        return printer.write_str("none");
    if (auto status = write_css_number(x, printer); !status)
        return status;
    // y can be left out only if z is 1 as well: 2 2 3 needs its middle value, or 3 would be read
    // back as y.
    if (y == x && z == 1)
        return {};
    if (auto status = space_then(printer, [&] { return write_css_number(y, printer); }); !status)
        return status;
    if (z == 1)
        return {};
    return space_then(printer, [&] { return write_css_number(z, printer); });
}

Result<PerspectiveProperty> PerspectiveProperty::parse(Parser& parser)
{
    PerspectiveProperty out;
    if (next_is_none(parser)) {
        out.none = true;
        return out;
    }
    if (auto status = assign(Length::parse(parser), out.distance); !status)
        return std::unexpected(status.error());
    return out;
}

PrintStatus PerspectiveProperty::to_css(Printer& printer) const
{
    return none ? printer.write_str("none") : distance.to_css(printer);
}

}
