// Import conditions: comparison and wrapping.

#include "css/rules/import_conditions.h"

#include "css/rules/rule_compare.h"

namespace kiv::css {

namespace {

// Compares the conditions of imported sheets and wraps a sheet's rules in the blocks they call
// for. Comparison goes depth by depth from the outermost, and an absent layer or supports test
// equals only another absent one. Wrapping runs from the innermost outwards, each new block taking
// in the rules built so far.
bool layers_equal(const std::optional<LayerName>& a, const std::optional<LayerName>& b)
{
    if (bool(a) != bool(b))
        return false;
    return !a || layer_names_equal(*a, *b);
}

bool supports_equal(const std::optional<SupportsCondition>& a, const std::optional<SupportsCondition>& b)
{
    if (bool(a) != bool(b))
        return false;
    return !a || supports_conditions_equal(*a, *b);
}

CssRuleList one_rule(RuleValue value)
{
    CssRuleList list;
    list.rules.push_back({std::move(value), {}});
    return list;
}

}

bool import_conditions_redundant(const ImportConditionList& earlier, const ImportConditionList& later)
{
    if (later.size() > earlier.size())
        return false;
    for (size_t i = 0; i < later.size(); i++) {
        const ImportConditions& a = earlier[i];
        const ImportConditions& b = later[i];
        if (!layers_equal(a.layer, b.layer))
            return false;
        const bool supports_match = supports_equal(a.supports, b.supports);
        const bool media_match = media_lists_equal(a.media, b.media);
        // The later copy may lack the supports test or the media list at a depth, but the other
        // one must then match: "supports and media" is covered by the same media alone, not by no
        // conditions at all.
        if (!((supports_match && (media_match || b.media.queries.empty())) || (media_match && !b.supports)))
            return false;
    }
    return true;
}

bool import_condition_lists_equal(const ImportConditionList& a, const ImportConditionList& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++) {
        if (!layers_equal(a[i].layer, b[i].layer) || !supports_equal(a[i].supports, b[i].supports)
            || !media_lists_equal(a[i].media, b[i].media))
            return false;
    }
    return true;
}

CssRuleList wrap_rules_with_conditions(CssRuleList rules, const ImportConditionList& conditions)
{
    for (size_t i = conditions.size(); i-- > 0;) {
        const ImportConditions& condition = conditions[i];
        if (condition.layer) {
            // With no rules, only a named layer leaves something behind, a statement. The supports
            // and media steps below then see a non-empty list and wrap that statement too.
            if (!rules.rules.empty()) {
                LayerBlockRule block;
                if (!condition.layer->parts.empty())
                    block.name = condition.layer;
                block.rules = std::move(rules);
                rules = one_rule(std::move(block));
            } else if (!condition.layer->parts.empty()) {
                rules = one_rule(LayerStatementRule {{*condition.layer}});
            }
        }
        if (!rules.rules.empty() && condition.supports)
            rules = one_rule(SupportsRule {*condition.supports, std::move(rules)});
        if (!rules.rules.empty() && !condition.media.queries.empty())
            rules = one_rule(MediaRule {condition.media, std::move(rules)});
    }
    return rules;
}

}
