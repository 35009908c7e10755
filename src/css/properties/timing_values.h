#pragma once
// Easing functions and transitions: the timing-function keywords and functions, the property
// lists of transition-property and the transition shorthand.

#include <cstdint>

#include "css/parser.h"
#include "css/properties/arena_list.h"
#include "css/printer.h"
#include "css/properties/property_id.h"
#include "css/values/calc_values.h"

namespace kiv::css {

struct EasingFunction {
    enum class Kind : uint8_t { Linear, Ease, EaseIn, EaseOut, EaseInOut, CubicBezier, Steps };
    // Of steps(): start and end are the jump-start and jump-end spellings too.
    enum class StepPosition : uint8_t { End, Start, JumpNone, JumpBoth };
    Kind kind = Kind::Ease;
    StepPosition position = StepPosition::End;
    int32_t steps = 1;
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;

    static Result<EasingFunction> parse(Parser& parser);
    // A cubic-bezier() with a keyword's control points prints as that keyword, steps(1) as
    // step-start or step-end.
    PrintStatus to_css(Printer& printer) const;
    bool is_ease() const;
};

using EasingFunctionList = ArenaList<EasingFunction>;

// A property name as a transition names it: a known id with its prefix, `all`, or any other
// identifier (none, custom and unknown names) as written.
Result<PropertyId> parse_transition_property(Parser& parser);
PrintStatus print_property_name(const PropertyId& id, Printer& printer);

using PropertyIdList = ArenaList<PropertyId>;
Result<PropertyIdList> parse_property_id_list(Parser& parser);
PrintStatus print_property_id_list(const PropertyIdList& list, Printer& printer);

struct Transition {
    PropertyId property = PropertyId(PropertyKind::all);
    Time duration;
    EasingFunction timing;
    Time delay;

    static Result<Transition> parse(Parser& parser);
    PrintStatus to_css(Printer& printer) const;
};

using TransitionList = ArenaList<Transition>;

}
