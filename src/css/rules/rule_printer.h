#pragma once
// Rule lists back to style-sheet text, minified or laid out with two-space indents and a blank
// line between rules.

#include "css/rules/rule.h"

namespace kiv::css {

// With targets that lack nesting, nested rules print after their parent with "&" resolved.
PrintStatus print_rule_list(const CssRuleList& rules, Printer& printer, const Targets& targets = {});

}
