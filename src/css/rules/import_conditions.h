#pragma once
// The conditions an @import carries (a layer, a supports() test, media queries) as the bundler
// keeps them for an imported sheet: compared to find copies a later copy makes redundant, and
// turned into the @media, @supports and @layer blocks that wrap the sheet's rules in a bundle.

#include <optional>
#include <vector>

#include "css/rules/rule.h"

namespace kiv::css {

struct ImportConditions {
    // Absent; present with no parts for an anonymous "layer".
    std::optional<LayerName> layer;
    std::optional<SupportsCondition> supports;
    MediaList media;

    static ImportConditions of(const ImportRule& rule) { return {rule.layer, rule.supports, rule.media}; }
    bool empty() const { return !layer && !supports && media.queries.empty(); }
};

using ImportConditionList = std::vector<ImportConditions>; // outermost first

// An earlier copy under `earlier` adds nothing once a later copy under `later` applies: every
// condition of `later` is also one of `earlier` at the same depth (a later copy with fewer
// conditions applies at least as widely).
bool import_conditions_redundant(const ImportConditionList& earlier, const ImportConditionList& later);
bool import_condition_lists_equal(const ImportConditionList& a, const ImportConditionList& b);

// The rules inside "@media { @supports { @layer { ... } } }" per condition, the first condition
// outermost. A named layer over no rules still declares itself, as an @layer statement.
CssRuleList wrap_rules_with_conditions(CssRuleList rules, const ImportConditionList& conditions);

}
