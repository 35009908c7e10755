#pragma once
// @supports conditions: declaration tests, selector() tests, other functions kept as tokens,
// joined by "not", "and" and "or".

#include <cstdint>
#include <string_view>
#include <vector>

#include "css/rules/token_list.h"

namespace kiv::css {

struct SupportsCondition {
    enum class Kind : uint8_t { Not, And, Or, Declaration, Selector, Unknown };
    Kind kind = Kind::Unknown;
    // Declaration: the property name.
    std::string_view name;
    // Declaration: the value; Selector: the selector's tokens; Unknown: the whole test as written.
    TokenList tokens;
    std::vector<SupportsCondition> children;

    static Result<SupportsCondition> parse(Parser& parser);
    // The "property: value" form of @import's supports().
    static Result<SupportsCondition> parse_declaration(Parser& parser);
    PrintStatus to_css(Printer& printer) const;
};

}
