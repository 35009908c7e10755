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

// animation-iteration-count: a number of at least 0 (calc() folded), or infinite.
struct IterationCount {
    bool infinite = false;
    float count = 1;

    static Result<IterationCount> parse(Parser& parser);
    PrintStatus to_css(Printer& printer) const;
    bool operator==(const IterationCount&) const = default;
};

using IterationCountList = ArenaList<IterationCount>;

enum class AnimationDirection : uint8_t { Normal, Reverse, Alternate, AlternateReverse };
enum class AnimationFillMode : uint8_t { None, Forwards, Backwards, Both };
enum class AnimationPlayState : uint8_t { Running, Paused };

// One animation of the animation shorthand. Read in any order, a keyword goes to the first of the
// other longhands that takes it and has no value yet, and only then to the name.
struct Animation {
    enum class NameKind : uint8_t { None, Ident, String };
    NameKind name_kind = NameKind::None;
    std::string_view name;
    Time duration;
    EasingFunction timing;
    Time delay;
    IterationCount count;
    AnimationDirection direction = AnimationDirection::Normal;
    AnimationFillMode fill_mode = AnimationFillMode::None;
    AnimationPlayState play_state = AnimationPlayState::Running;

    static Result<Animation> parse(Parser& parser);
    // One item of a longhand's list (animation-name, -duration, ...), the rest left initial;
    // `take_longhand` copies that longhand's part of another animation into this one.
    static Result<Animation> parse_longhand(PropertyKind kind, Parser& parser);
    void take_longhand(PropertyKind kind, const Animation& from);
    // Shortest: a longhand at its initial value is left out unless the name would then read as
    // that longhand's keyword; the name comes last.
    PrintStatus to_css(Printer& printer) const;
};

using AnimationList = ArenaList<Animation>;

}
