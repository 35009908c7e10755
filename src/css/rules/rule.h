#pragma once
// The rule model of a style sheet: one record per rule kind, the rule lists that own them, and the
// vendor-prefix set. Values the engine does not type yet (declaration values, page selectors,
// unknown preludes) are token lists borrowing the sheet's text.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "css/rules/declaration.h"
#include "css/rules/keyframe_selector.h"
#include "css/rules/media_query.h"
#include "css/rules/selector_prelude.h"
#include "css/rules/supports_condition.h"

namespace kiv::css {

// Bit set: none 1, webkit 2, moz 4, ms 8, o 16; 0 when not assigned yet.
enum VendorPrefix : uint8_t {
    vendor_prefix_empty = 0,
    vendor_prefix_none = 1,
    vendor_prefix_webkit = 2,
    vendor_prefix_moz = 4,
    vendor_prefix_ms = 8,
    vendor_prefix_o = 16,
};
// The prefix a name starts with ("-webkit-", "-moz-", "-o-", "-ms-"), none otherwise.
VendorPrefix vendor_prefix_of(std::string_view name);
std::string_view vendor_prefix_text(VendorPrefix prefix);

struct CssRule;
struct CssRuleList {
    std::vector<CssRule> rules;
};

// A dotted layer name, "a.b.c".
struct LayerName {
    std::vector<std::string_view> parts;
};

struct MediaRule {
    MediaList query;
    CssRuleList rules;
};
struct ImportRule {
    std::string_view url;
    // Absent; present with no parts for an anonymous "layer".
    std::optional<LayerName> layer;
    std::optional<SupportsCondition> supports;
    MediaList media;
};
struct StyleRule {
    SelectorPrelude selectors;
    VendorPrefix vendor_prefix = vendor_prefix_empty;
    DeclarationBlock declarations;
    CssRuleList rules;
};
struct Keyframe {
    std::vector<KeyframeSelector> selectors;
    DeclarationBlock declarations;
};
struct KeyframesRule {
    std::string_view name;
    bool name_is_string = false;
    VendorPrefix vendor_prefix = vendor_prefix_none;
    std::vector<Keyframe> keyframes;
};
struct FontFaceRule {
    std::vector<Declaration> descriptors;
};
struct FontPaletteValuesRule {
    std::string_view name;
    std::vector<Declaration> descriptors;
};
struct PageMarginRule {
    std::string_view name;
    DeclarationBlock declarations;
};
struct PageRule {
    // The page selectors, comma-separated, as tokens.
    TokenList selectors;
    DeclarationBlock declarations;
    std::vector<PageMarginRule> margin_rules;
};
struct SupportsRule {
    SupportsCondition condition;
    CssRuleList rules;
};
struct CounterStyleRule {
    std::string_view name;
    DeclarationBlock declarations;
};
struct NamespaceRule {
    std::string_view prefix;
    std::string_view url;
};
struct MozDocumentRule {
    CssRuleList rules;
};
struct NestingRule {
    StyleRule style;
};
struct ViewportRule {
    VendorPrefix vendor_prefix = vendor_prefix_none;
    DeclarationBlock declarations;
};
struct CustomMediaRule {
    std::string_view name;
    // Printed as written: custom media are not resolved.
    TokenList query;
};
struct LayerStatementRule {
    std::vector<LayerName> names;
};
struct LayerBlockRule {
    std::optional<LayerName> name;
    CssRuleList rules;
};
struct PropertyRule {
    std::string_view name;
    DeclarationBlock descriptors;
};
struct ContainerRule {
    std::string_view name;
    QueryCondition condition;
    CssRuleList rules;
};
struct ScopeRule {
    std::optional<SelectorPrelude> start;
    std::optional<SelectorPrelude> end;
    CssRuleList rules;
};
struct StartingStyleRule {
    CssRuleList rules;
};
// A placeholder where a rule was removed; printed as nothing.
struct IgnoredRule { };
struct UnknownAtRule {
    std::string_view name;
    TokenList prelude;
    std::optional<TokenList> block;
};

// In the model's fixed order of kinds.
using RuleValue = std::variant<MediaRule, ImportRule, StyleRule, KeyframesRule, FontFaceRule, FontPaletteValuesRule,
    PageRule, SupportsRule, CounterStyleRule, NamespaceRule, MozDocumentRule, NestingRule, ViewportRule,
    CustomMediaRule, LayerStatementRule, LayerBlockRule, PropertyRule, ContainerRule, ScopeRule, StartingStyleRule,
    IgnoredRule, UnknownAtRule>;

struct CssRule {
    RuleValue value;
    RuleLocation location;
};

// Empty when it has no selectors, or neither declarations nor nested rules.
inline bool is_empty_style_rule(const StyleRule& rule)
{
    return rule.selectors.tokens.empty() || (rule.declarations.empty() && rule.rules.rules.empty());
}

}
