// Easing functions, property-name lists and transitions.

#include "css/properties/timing_values.h"

#include "css/ascii_case.h"
#include "css/properties/arena_list.h"
#include "css/serialize.h"
#include "css/values/value_printers.h"

namespace kiv::css {

namespace {

// Converts between CSS text and values for easing functions, transition property lists,
// transitions, iteration counts and animations. The parse functions read from a Parser and hand
// back a value or an error, while the to_css functions write a short form to a Printer. Transition
// and Animation accept their components in a loop, trying component parsers in a fixed order, so
// an ambiguous word goes to the first slot still free. Their printers leave out most components
// that hold the initial value, and must write the rest in an order the loops read back into the
// same slots. The keyword tables serve both directions, which ties the two halves together.
struct BezierKeyword {
    std::string_view name;
    EasingFunction::Kind kind;
    float x1, y1, x2, y2;
};

// Used in both directions: parse and to_css map between name and kind, and cubic-bezier() looks up
// its four numbers here to find an equivalent keyword. Linear has no row, because it is handled by
// its own branch in parse and to_css.
constexpr BezierKeyword bezier_keywords[] = {
    {"ease", EasingFunction::Kind::Ease, .25f, .1f, .25f, 1},
    {"ease-in", EasingFunction::Kind::EaseIn, .42f, 0, 1, 1},
    {"ease-out", EasingFunction::Kind::EaseOut, 0, 0, .58f, 1},
    {"ease-in-out", EasingFunction::Kind::EaseInOut, .42f, 0, .58f, 1},
};

// Reads one argument of cubic-bezier(). With comma set, the separator after the number is
// mandatory, so a list that stops early fails here rather than leaving a value unset.
Result<float> number_then_comma(Parser& parser, bool comma)
{
    auto number = CSSNumber::parse(parser);
    if (!number)
        return std::unexpected(number.error());
    if (comma)
        if (auto status = parser.expect_comma(); !status)
            return std::unexpected(status.error());
    return number->value;
}

}

// Tries a bare keyword first and a function second. On failure the parser may have moved, so
// callers that want to try something else wrap the call in try_parse, as the transition and
// animation loops do.
Result<EasingFunction> EasingFunction::parse(Parser& parser)
{
    EasingFunction out;
    ParserState start = parser.state();
    if (auto ident = parser.expect_ident()) {
        std::string_view name = *ident;
        if (equals_ignoring_ascii_case(name, "linear")) {
            out.kind = Kind::Linear;
            return out;
        }
        for (const auto& keyword : bezier_keywords)
            if (equals_ignoring_ascii_case(name, keyword.name)) {
                // Only kind is recorded for a keyword. The control points keep their defaults,
                // since to_css takes the text from the table and not from the numbers.
                out.kind = keyword.kind;
                return out;
            }
        if (equals_ignoring_ascii_case(name, "step-start") || equals_ignoring_ascii_case(name, "step-end")) {
            out.kind = Kind::Steps;
            // The two words differ in length, 10 characters for step-start and 8 for step-end, so
            // the size tells them apart without a second comparison. The step count stays at its
            // default member value, and to_css gives the keyword back only when that count is 1.
            out.position = name.size() == 10 ? StepPosition::Start : StepPosition::End;
            return out;
        }
        // Step back over the unknown word, so that the error is reported for that word and not for
        // whatever follows it.
        parser.reset(start);
        return std::unexpected(parser.new_error_for_next_token());
    }
    // The failed expect_ident may have consumed the token, so return to it before reading it as a
    // function name.
    parser.reset(start);
    auto function = parser.expect_function();
    if (!function)
        return std::unexpected(function.error());
    std::string_view name = *function;
    if (equals_ignoring_ascii_case(name, "cubic-bezier")) {
        return parser.parse_nested_block([&](Parser& inner) -> Result<EasingFunction> {
            float values[4];
            for (int i = 0; i < 4; i++) {
                // The first three numbers need a comma after them and the fourth must not have
                // one, hence i < 3.
                auto value = number_then_comma(inner, i < 3);
                if (!value)
                    return std::unexpected(value.error());
                values[i] = *value;
            }
            if (auto end = inner.expect_exhausted(); !end)
                return std::unexpected(end.error());
            EasingFunction bezier;
            bezier.kind = Kind::CubicBezier;
            bezier.x1 = values[0], bezier.y1 = values[1], bezier.x2 = values[2], bezier.y2 = values[3];
            // Four numbers equal to a keyword's curve turn into that keyword: cubic-bezier(.42, 0,
            // 1, 1) gets kind EaseIn and prints as ease-in. The comparison is exact, so a value
            // that is merely close stays CubicBezier. is_ease also relies on this step to
            // recognise ease when it is spelled out in numbers.
            for (const auto& keyword : bezier_keywords)
                if (keyword.x1 == bezier.x1 && keyword.y1 == bezier.y1 && keyword.x2 == bezier.x2 && keyword.y2 == bezier.y2)
                    bezier.kind = keyword.kind;
            return bezier;
        });
    }
    if (equals_ignoring_ascii_case(name, "steps")) {
        return parser.parse_nested_block([&](Parser& inner) -> Result<EasingFunction> {
            auto count = inner.expect_integer();
            if (!count)
                return std::unexpected(count.error());
            EasingFunction steps;
            steps.kind = Kind::Steps;
            steps.steps = *count;
            // The position is optional. Without a comma the default member value stands, but once
            // a comma is read a valid position word has to follow.
            if (inner.try_parse([](Parser& p) { return p.expect_comma(); })) {
                // Two spellings share a value: start and jump-start both give Start, end and
                // jump-end both give End. The original spelling is not kept, so steps(3,
                // jump-start) prints with the shorter word start.
                static constexpr std::pair<std::string_view, StepPosition> positions[] = {{"start", StepPosition::Start},
                    {"end", StepPosition::End}, {"jump-start", StepPosition::Start}, {"jump-end", StepPosition::End},
                    {"jump-none", StepPosition::JumpNone}, {"jump-both", StepPosition::JumpBoth}};
                auto ident = inner.expect_ident();
                if (!ident)
                    return std::unexpected(ident.error());
                bool found = false;
                for (const auto& [text, position] : positions)
                    if (equals_ignoring_ascii_case(*ident, text)) {
                        steps.position = position;
                        found = true;
                    }
                if (!found)
                    return std::unexpected(inner.new_custom_error(CustomParseErrorKind::InvalidValue));
            }
            if (auto end = inner.expect_exhausted(); !end)
                return std::unexpected(end.error());
            return steps;
        });
    }
    return std::unexpected(parser.new_custom_error(CustomParseErrorKind::InvalidValue));
}

// Ease is the initial timing function, so the transition and animation printers ask this to decide
// whether the timing can be left out.
bool EasingFunction::is_ease() const { return kind == Kind::Ease; }

PrintStatus EasingFunction::to_css(Printer& printer) const
{
    switch (kind) {
    case Kind::Linear: return printer.write_str("linear");
    case Kind::Ease:
    case Kind::EaseIn:
    case Kind::EaseOut:
    case Kind::EaseInOut:
        for (const auto& keyword : bezier_keywords)
            if (keyword.kind == kind)
                return printer.write_str(keyword.name);
        // Each of the four kinds above has a row in the table, so the loop returns before this
        // point. A new keyword kind without a row would end up here and print nothing.
        return {};
    case Kind::CubicBezier: {
        if (auto status = printer.write_str("cubic-bezier("); !status)
            return status;
        const float values[4] = {x1, y1, x2, y2};
        for (int i = 0; i < 4; i++) {
            if (i)
                if (auto status = printer.delim(',', false); !status)
                    return status;
            if (auto status = write_css_number(values[i], printer); !status)
                return status;
        }
        return printer.write_char(')');
    }
    case Kind::Steps: {
        // A single step at the start or end has a keyword, so steps(1, start) prints as
        // step-start. Other counts and positions take the function form below.
        if (steps == 1 && position == StepPosition::Start)
            return printer.write_str("step-start");
        if (steps == 1 && position == StepPosition::End)
            return printer.write_str("step-end");
        if (auto status = printer.write_str("steps("); !status)
            return status;
        if (auto status = write_css_number(float(steps), printer); !status)
            return status;
        if (auto status = printer.delim(',', false); !status)
            return status;
        // Indexed by the numeric value of StepPosition, so the order has to follow the enum and a
        // new enumerator needs an entry here.
        static constexpr std::string_view names[] = {"end", "start", "jump-none", "jump-both"};
        if (auto status = printer.write_str(names[size_t(position)]); !status)
            return status;
        return printer.write_char(')');
    }
    }
    return {};
}



Result<PropertyId> parse_transition_property(Parser& parser)
{
    auto ident = parser.expect_ident();
    if (!ident)
        return std::unexpected(ident.error());
    // The word all is matched before the general lookup and gets its own PropertyKind.
    if (equals_ignoring_ascii_case(*ident, "all"))
        return PropertyId(PropertyKind::all);
    return PropertyId::from_string(*ident);
}

PrintStatus print_property_name(const PropertyId& id, Printer& printer)
{
    // A custom name comes from the author of the style sheet and may hold characters that need
    // escaping, so it goes through the identifier serializer. Known names are written as they are,
    // after their vendor prefix.
    if (id.is_custom())
        return serialize_identifier(id.custom_name, printer);
    if (auto status = printer.write_str(vendor_prefix_text(id.prefix)); !status)
        return status;
    return printer.write_str(id.name());
}

Result<PropertyIdList> parse_property_id_list(Parser& parser)
{
    return parse_arena_list<PropertyId>(parser, parse_transition_property);
}

PrintStatus print_property_id_list(const PropertyIdList& list, Printer& printer)
{
    return list.print_each(printer, [&](const PropertyId& id) { return print_property_name(id, printer); });
}

// Components may come in different orders, and each pass of the loop fills one free slot. The loop
// stops at the first token that fits no slot and leaves it for the caller, for example the comma
// before the next transition.
Result<Transition> Transition::parse(Parser& parser)
{
    Transition out;
    bool have_property = false, have_duration = false, have_timing = false, have_delay = false;
    for (;;) {
        // The first time read is the duration and the second the delay, so in "2s color 1s" the 2s
        // is the duration and the 1s the delay. A third time is not taken here.
        if (!have_duration || !have_delay) {
            if (auto time = parser.try_parse(Time::parse)) {
                (have_duration ? out.delay : out.duration) = *time;
                (have_duration ? have_delay : have_duration) = true;
                continue;
            }
        }
        // Timing is tried before the property because easing keywords are also plain identifiers.
        // In the other order, ease would be offered to the property lookup first.
        if (!have_timing) {
            if (auto timing = parser.try_parse(EasingFunction::parse)) {
                out.timing = *timing;
                have_timing = true;
                continue;
            }
        }
        if (!have_property) {
            if (auto property = parser.try_parse(parse_transition_property)) {
                out.property = *property;
                have_property = true;
                continue;
            }
        }
        break;
    }
    // have_delay need not be tested, since a delay is only stored once a duration has been.
    if (!have_property && !have_duration && !have_timing)
        return std::unexpected(parser.new_error_for_next_token());
    return out;
}

PrintStatus Transition::to_css(Printer& printer) const
{
    if (auto status = print_property_name(property, printer); !status)
        return status;
    bool delay_zero = delay.value == 0;
    // A zero duration still has to be written when there is a delay. With duration 0 and delay 1s,
    // printing the 1s alone would make it read back as the duration.
    if (duration.value != 0 || !delay_zero) {
        if (auto status = printer.write_char(' '); !status)
            return status;
        if (auto status = duration.to_css(printer); !status)
            return status;
    }
    if (!timing.is_ease()) {
        if (auto status = printer.write_char(' '); !status)
            return status;
        if (auto status = timing.to_css(printer); !status)
            return status;
    }
    if (!delay_zero) {
        if (auto status = printer.write_char(' '); !status)
            return status;
        return delay.to_css(printer);
    }
    return {};
}




Result<IterationCount> IterationCount::parse(Parser& parser)
{
    ParserState start = parser.state();
    // The count is set to 1 beside the infinite flag, so all infinite values built here hold the
    // same fields.
    if (auto ident = parser.expect_ident(); ident && equals_ignoring_ascii_case(*ident, "infinite"))
        return IterationCount {true, 1};
    // The attempt above may have consumed an identifier other than infinite, or a token that is no
    // identifier, so go back before trying a number.
    parser.reset(start);
    auto number = CSSNumber::parse(parser);
    if (!number)
        return std::unexpected(number.error());
    // Written as a negated comparison so that NaN is rejected along with negative numbers; value <
    // 0 would let NaN through. Zero and fractions such as 2.5 are accepted.
    if (!(number->value >= 0))
        return std::unexpected(parser.new_custom_error(CustomParseErrorKind::InvalidValue));
    return IterationCount {false, number->value};
}

PrintStatus IterationCount::to_css(Printer& printer) const
{
    return infinite ? printer.write_str("infinite") : write_css_number(count, printer);
}

namespace {

// The position in this table is the numeric value of AnimationDirection: parsing casts the index
// to the enum and printing indexes with the enum. Reordering the words without the enum would
// change their meaning. The same holds for the fill mode and play state tables below.
constexpr std::string_view direction_names[] = {"normal", "reverse", "alternate", "alternate-reverse"};
constexpr std::string_view fill_mode_names[] = {"none", "forwards", "backwards", "both"};
constexpr std::string_view play_state_names[] = {"running", "paused"};
// Holds the words EasingFunction::parse accepts as bare identifiers. It is used only to notice an
// animation name that would be read as a timing function, so a new easing keyword has to be added
// here too.
constexpr std::string_view easing_names[] = {"linear", "ease", "ease-in", "ease-out", "ease-in-out", "step-start", "step-end"};
// Names an animation cannot have as an identifier; written as strings they stay strings.
constexpr std::string_view reserved_names[] = {"none", "initial", "inherit", "unset", "revert", "revert-layer", "default"};

// Returns the index of the first match, ignoring ASCII case, or -1. Callers cast the index to an
// enum, so they must rule out the negative result first.
template <size_t N>
int keyword_index(std::string_view text, const std::string_view (&names)[N])
{
    for (size_t i = 0; i < N; i++)
        if (equals_ignoring_ascii_case(text, names[i]))
            return int(i);
    return -1;
}

}

// Fills one free slot per pass and stops at the first token that fits none, leaving it for the
// caller. A word goes to the name only after the keyword slots that could take it are filled: in
// "ease ease" the first is the timing function and the second the name.
Result<Animation> Animation::parse(Parser& parser)
{
    Animation out;
    bool have_duration = false, have_delay = false, have_timing = false, have_count = false;
    bool have_direction = false, have_fill = false, have_play = false, have_name = false;
    bool any = false;
    // The step expression runs on continue but not on break, so any becomes true exactly when some
    // component has been accepted.
    for (;; any = true) {
        // have_delay is set only after have_duration, so this one flag covers both time slots.
        if (!have_delay) {
            if (auto time = parser.try_parse(Time::parse)) {
                // A negative first time would be the duration, which is an error for the whole
                // animation. As a second time it is a valid delay: "2s -1s" is accepted, "-1s 2s"
                // is not.
                if (time->value < 0 && !have_duration)
                    return std::unexpected(parser.new_custom_error(CustomParseErrorKind::InvalidValue));
                (have_duration ? out.delay : out.duration) = *time;
                (have_duration ? have_delay : have_duration) = true;
                continue;
            }
        }
        if (!have_timing) {
            if (auto timing = parser.try_parse(EasingFunction::parse)) {
                out.timing = *timing;
                have_timing = true;
                continue;
            }
        }
        if (!have_count) {
            if (auto count = parser.try_parse(IterationCount::parse)) {
                out.count = *count;
                have_count = true;
                continue;
            }
        }
        // One identifier is checked against several slots, so the position is saved by hand and
        // restored only if none of them takes it.
        ParserState start = parser.state();
        auto ident = parser.expect_ident();
        if (ident) {
            int index;
            if (!have_direction && (index = keyword_index(*ident, direction_names)) >= 0) {
                out.direction = AnimationDirection(index);
                have_direction = true;
                continue;
            }
            if (!have_fill && (index = keyword_index(*ident, fill_mode_names)) >= 0) {
                out.fill_mode = AnimationFillMode(index);
                have_fill = true;
                continue;
            }
            if (!have_play && (index = keyword_index(*ident, play_state_names)) >= 0) {
                out.play_state = AnimationPlayState(index);
                have_play = true;
                continue;
            }
            // The first none goes to the fill mode above, and only a second one reaches this
            // branch. It uses up the name slot but leaves name_kind at its default, so no later
            // word can become the name.
            if (!have_name && equals_ignoring_ascii_case(*ident, "none")) {
                have_name = true;
                continue;
            }
            // Reserved words such as inherit are refused as names. They fall through to the reset
            // below, which ends the loop with the word still unread.
            if (!have_name && keyword_index(*ident, reserved_names) < 0) {
                out.name_kind = NameKind::Ident;
                out.name = *ident;
                have_name = true;
                continue;
            }
            parser.reset(start);
            break;
        }
        // The token was no identifier, so put it back; it may be a quoted name, or something that
        // belongs to the caller.
        parser.reset(start);
        if (!have_name) {
            if (auto text = parser.try_parse([](Parser& p) { return p.expect_string(); })) {
                out.name_kind = NameKind::String;
                out.name = *text;
                have_name = true;
                continue;
            }
        }
        break;
    }
    if (!any)
        return std::unexpected(parser.new_error_for_next_token());
    return out;
}

// Parses the value of one animation longhand into an otherwise default Animation. Only the field
// that belongs to kind is meaningful in the result, and take_longhand with the same kind copies
// just that field into another Animation.
Result<Animation> Animation::parse_longhand(PropertyKind kind, Parser& parser)
{
    Animation out;
    // Shared by the three enum longhands. The field must be a member of out, because the lambda
    // writes through the reference and then returns out, and names must list its words in enum
    // order.
    auto keyword = [&](auto& field, const auto& names) -> Result<Animation> {
        auto ident = parser.expect_ident();
        if (!ident)
            return std::unexpected(ident.error());
        int index = keyword_index(*ident, names);
        if (index < 0)
            return std::unexpected(parser.new_custom_error(CustomParseErrorKind::InvalidValue));
        field = std::remove_reference_t<decltype(field)>(index);
        return out;
    };
    switch (kind) {
    case PropertyKind::animation_name: {
        // A quoted name is taken before any keyword check, so "none" in quotes is a real name
        // while the bare word means no name.
        if (auto text = parser.try_parse([](Parser& p) { return p.expect_string(); })) {
            out.name_kind = NameKind::String;
            out.name = *text;
            return out;
        }
        auto ident = parser.expect_ident();
        if (!ident)
            return std::unexpected(ident.error());
        if (equals_ignoring_ascii_case(*ident, "none"))
            return out;
        if (keyword_index(*ident, reserved_names) >= 0)
            return std::unexpected(parser.new_custom_error(CustomParseErrorKind::InvalidValue));
        out.name_kind = NameKind::Ident;
        out.name = *ident;
        return out;
    }
    case PropertyKind::animation_duration:
    case PropertyKind::animation_delay: {
        auto time = Time::parse(parser);
        if (!time)
            return std::unexpected(time.error());
        // Only the duration refuses negative values. A negative delay is kept, in line with the
        // shorthand parser.
        if (kind == PropertyKind::animation_duration && time->value < 0)
            return std::unexpected(parser.new_custom_error(CustomParseErrorKind::InvalidValue));
        (kind == PropertyKind::animation_duration ? out.duration : out.delay) = *time;
        return out;
    }
    case PropertyKind::animation_timing_function: {
        auto timing = EasingFunction::parse(parser);
        if (!timing)
            return std::unexpected(timing.error());
        out.timing = *timing;
        return out;
    }
    case PropertyKind::animation_iteration_count: {
        auto count = IterationCount::parse(parser);
        if (!count)
            return std::unexpected(count.error());
        out.count = *count;
        return out;
    }
    case PropertyKind::animation_direction: return keyword(out.direction, direction_names);
    case PropertyKind::animation_fill_mode: return keyword(out.fill_mode, fill_mode_names);
    case PropertyKind::animation_play_state: return keyword(out.play_state, play_state_names);
    default: return std::unexpected(parser.new_custom_error(CustomParseErrorKind::InvalidValue));
    }
}

// Copies the one property that kind selects and leaves the other fields alone. Kinds that are not
// animation longhands handled here change nothing.
void Animation::take_longhand(PropertyKind kind, const Animation& from)
{
    switch (kind) {
    case PropertyKind::animation_name:
        // The kind and the text describe one value and have to move together, or old text could be
        // paired with a new kind.
        name_kind = from.name_kind;
        name = from.name;
        break;
    case PropertyKind::animation_duration: duration = from.duration; break;
    case PropertyKind::animation_delay: delay = from.delay; break;
    case PropertyKind::animation_timing_function: timing = from.timing; break;
    case PropertyKind::animation_iteration_count: count = from.count; break;
    case PropertyKind::animation_direction: direction = from.direction; break;
    case PropertyKind::animation_fill_mode: fill_mode = from.fill_mode; break;
    case PropertyKind::animation_play_state: play_state = from.play_state; break;
    default: break;
    }
}

// Writes the shorthand with the name last, after every keyword it could be confused with. A
// component at its initial value is normally skipped, but is written when the name spells one of
// its keywords. For a name paused with the initial play state the output ends in "running paused":
// parse gives running to the play state, and paused is then free to be the name.
PrintStatus Animation::to_css(Printer& printer) const
{
    bool first = true;
    // Puts a space before each component but the first. Since first turns false on the first
    // write, it also tells the end of the function whether anything has been printed.
    auto part = [&](auto&& print) -> PrintStatus {
        if (!first) {
            if (auto status = printer.write_char(' '); !status)
                return status;
        }
        first = false;
        return print();
    };
    // A name printed as a string reads as no keyword.
    const bool named = name_kind != NameKind::None && keyword_index(name, reserved_names) < 0;
    const bool delay_zero = delay.value == 0;
    // As in a transition, a zero duration is written whenever a delay follows, because the first
    // time is read back as the duration.
    if (duration.value != 0 || !delay_zero)
        if (auto status = part([&] { return duration.to_css(printer); }); !status)
            return status;
    // A name such as linear forces the timing out even when it is ease, giving "ease linear".
    // Printed alone, linear would be read back as the timing function.
    if (!timing.is_ease() || (named && keyword_index(name, easing_names) >= 0))
        if (auto status = part([&] { return timing.to_css(printer); }); !status)
            return status;
    if (!delay_zero)
        if (auto status = part([&] { return delay.to_css(printer); }); !status)
            return status;
    // The name infinite is checked by itself because it is the one word the iteration count
    // accepts. With the initial count written in front, the count slot is already filled when
    // parse reaches the name.
    if (count != IterationCount {} || (named && equals_ignoring_ascii_case(name, "infinite")))
        if (auto status = part([&] { return count.to_css(printer); }); !status)
            return status;
    if (direction != AnimationDirection::Normal || (named && keyword_index(name, direction_names) >= 0))
        if (auto status = part([&] { return printer.write_str(direction_names[size_t(direction)]); }); !status)
            return status;
    if (fill_mode != AnimationFillMode::None || (named && keyword_index(name, fill_mode_names) >= 0))
        if (auto status = part([&] { return printer.write_str(fill_mode_names[size_t(fill_mode)]); }); !status)
            return status;
    if (play_state != AnimationPlayState::Running || (named && keyword_index(name, play_state_names) >= 0))
        if (auto status = part([&] { return printer.write_str(play_state_names[size_t(play_state)]); }); !status)
            return status;
    // Without a name, the initial one needs writing only when nothing else was.
    if (name_kind == NameKind::None && !first)
        return {};
    return part([&]() -> PrintStatus {
        if (name_kind == NameKind::None)
            return printer.write_str("none");
        // Reserved words can be names only if they were given as strings, so they are written with
        // quotes again. Other names print as identifiers even when they were quoted in the source.
        if (keyword_index(name, reserved_names) >= 0)
            return serialize_string(name, printer);
        return serialize_identifier(name, printer);
    });
}

}
