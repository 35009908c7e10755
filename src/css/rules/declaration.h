#pragma once
// Declarations as raw token values: the name as written (vendor prefix and all), the value's
// tokens and the !important mark; and the declaration block of a rule, important ones apart.

#include <cstdint>
#include <string_view>
#include <vector>

#include "css/rules/token_list.h"

namespace kiv::css {

struct RuleLocation {
    uint32_t source_index = 0;
    uint32_t line = 0;
    uint32_t column = 1;
};

struct Declaration {
    std::string_view name;
    TokenList value;
    bool important = false;
    RuleLocation location;

    bool is_custom_property() const { return name.size() >= 2 && name[0] == '-' && name[1] == '-'; }
    // The value region after the ":"; fails when it is not used up.
    static Result<Declaration> parse(std::string_view name, Parser& parser, RuleLocation location);
    PrintStatus to_css(Printer& printer, const Targets& targets = {}) const;
};

struct DeclarationBlock {
    std::vector<Declaration> important;
    std::vector<Declaration> normal;

    bool empty() const { return important.empty() && normal.empty(); }
    size_t size() const { return important.size() + normal.size(); }
    void add(Declaration declaration)
    {
        (declaration.important ? important : normal).push_back(std::move(declaration));
    }
};

}
