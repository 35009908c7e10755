#pragma once
// The selectors before each block of an @keyframes rule: from, to, or percentages.

#include <cstdint>
#include <vector>

#include "css/parser.h"

namespace kiv::css {

struct KeyframeSelector {
    enum class Kind : uint8_t { Percentage, From, To };
    Kind kind = Kind::Percentage;
    // A fraction: 50% is 0.5.
    float percentage = 0;
    bool operator==(const KeyframeSelector&) const = default;

    // The comma-separated list (at least one); the first error ends it.
    static Result<std::vector<KeyframeSelector>> parse_list(Parser& parser);
};

}
