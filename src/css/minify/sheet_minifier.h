#pragma once
// The minify pass over a parsed sheet: every style rule's and keyframe's declaration block runs
// through the property handlers (longhands folded into shorthands, overridden values dropped,
// vendor prefixes and fallbacks added for the targets), in place.

#include "base/allocator.h"
#include "css/rules/rule.h"
#include "css/targets/browser_targets.h"

namespace kiv::css {

struct MinifyOptions {
    Targets targets;
};

// New values live in `arena`, the sheet's own.
void minify_rules(CssRuleList& rules, const MinifyOptions& options, Allocator arena);
// The declarations of a style attribute: logical properties stay as written there.
void minify_style_attribute(DeclarationBlock& declarations, const MinifyOptions& options, Allocator arena);

}
