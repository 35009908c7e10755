#pragma once
// What the property handlers consult and fill while one declaration block is minified: the
// targets, where new values are allocated, whether the block's important declarations are being
// handled, the kind of block, and the declarations of logical sides that differ by writing
// direction, which the rule minifier turns into rules of their own.

#include <array>
#include <cstdint>
#include <vector>

#include "base/allocator.h"
#include "css/rules/declaration.h"
#include "css/targets/browser_targets.h"

namespace kiv::css {

enum class DeclarationContextKind : uint8_t { none, style_rule, keyframes, style_attribute };

// A block's output. Declarations hold views only, so the list is reused from block to block and
// allocates only when it first grows past the longest block.
using DeclarationList = std::vector<Declaration>;

struct PropertyHandlerContext {
    Targets targets;
    // The sheet's arena: every value a handler writes lives as long as the sheet.
    Allocator arena;
    bool is_important = false;
    // The declaration being handled as it was parsed (its typed value, when it has one), for a
    // handler that writes a value back unchanged: the typed printer knows the shortest form of
    // each printing mode, which the tokens a handler merges in cannot.
    const Declaration* source = nullptr;
    DeclarationContextKind kind = DeclarationContextKind::style_rule;
    DeclarationList ltr_rules;
    DeclarationList rtl_rules;
    // Declarations for the same selectors when the dark scheme is preferred (color-scheme).
    DeclarationList dark_rules;
    // Declarations for the same selectors under @supports of a colour level (fallback_p3 or
    // fallback_lab): values with var() and custom properties, whose colours are lowered where they
    // stand, keep their stronger forms here.
    struct SupportsCopies {
        unsigned level = 0;
        DeclarationList normal;
        DeclarationList important;
    };
    std::vector<SupportsCopies> supports_rules;
    // Whether the caller turns the two lists above into rules (the sheet minifier does for style
    // rules); when it does not, logical inline sides whose start and end differ stay logical.
    bool direction_rules = false;

    bool has_browsers() const { return targets.browsers.has_value(); }
    // What a handler writes when it keeps a declaration as it was: the parsed original.
    const Declaration& as_written(const Declaration& read) const { return source ? *source : read; }
    // Whether logical properties are written as physical ones, by the handler's own threshold.
    bool should_compile_logical(Feature feature) const
    {
        if (kind == DeclarationContextKind::style_attribute)
            return false;
        return targets.should_compile(feature_flags::logical_properties, feature);
    }
};

// The first version of each browser (in `Browser` order) that has a feature; 0 for never.
using BrowserThresholds = std::array<BrowserVersion, browser_count>;

// True when a configured browser is older than its threshold (or never has the feature).
inline bool any_target_below(const Browsers& browsers, const BrowserThresholds& thresholds)
{
    for (size_t i = 0; i < browser_count; i++) {
        if (browsers.versions[i] && (thresholds[i] == 0 || *browsers.versions[i] < thresholds[i]))
            return true;
    }
    return false;
}

// The lowering test of the handlers whose threshold has no row in the compatibility table:
// forced by the include set, forbidden by the exclude set or without browsers.
inline bool should_compile_below(const Targets& targets, uint32_t flag, const BrowserThresholds& thresholds)
{
    if (targets.include & flag)
        return true;
    if ((targets.exclude & flag) || !targets.browsers)
        return false;
    return any_target_below(*targets.browsers, thresholds);
}

}
