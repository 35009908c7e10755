#pragma once
// The rule-level half of minification: in every rule list, adjacent style rules with equal
// selectors become one rule with both declaration blocks, adjacent ones with equal declarations one
// rule with both selector lists, empty style rules go, and an earlier rule identical to a later one
// is ignored (the later one is what the cascade sees); consecutive @layer statements become one,
// @keyframes of one name that differ only by prefix become one printed per prefix (a later one
// replacing an earlier for the prefixes both have),
// and a statement's last name goes when a block of that layer follows it. The declaration handlers stay the minifier's:
// a block a merge extended is handed back to it.

#include "base/allocator.h"
#include "css/rules/rule.h"
#include "css/targets/browser_targets.h"

namespace kiv::css {

struct RuleMergeOptions {
    Targets targets;
    // Runs the declaration handlers over a block that a merge extended; null keeps it as merged.
    // Returns the bytes the handlers took from the arena: their work, however the values are typed.
    uint64_t (*minify_block)(void* context, DeclarationBlock& block) = nullptr;
    void* context = nullptr;
};

// New lists live in `arena`, the sheet's.
void merge_style_rules(CssRuleList& rules, const RuleMergeOptions& options, Allocator arena);

}
