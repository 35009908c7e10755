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
#include "css/vendor_prefix.h"

namespace kiv::css {

// The prefix a name starts with ("-webkit-", "-moz-", "-o-", "-ms-"), none otherwise.
VendorPrefix vendor_prefix_of(std::string_view name);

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
    VendorPrefix vendor_prefix = VendorPrefix::empty;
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
    // The set of prefixed copies to print; the one it was written with when parsed.
    VendorPrefix vendor_prefix = VendorPrefix::none;
    std::vector<Keyframe> keyframes;
};
struct FontFaceRule {
    DeclarationSpan descriptors;
    // The same descriptors as printed laid out, where their typed ranges keep their keywords
    // (minified, the keywords print as numbers); empty when they print alike.
    DeclarationSpan laid_out;
};
struct FontPaletteValuesRule {
    std::string_view name;
    DeclarationSpan descriptors;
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
    VendorPrefix vendor_prefix = VendorPrefix::none;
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
    // The initial value is a resolution written with "x", which the printer spells "dppx" for
    // targets that lack "x".
    bool x_resolution = false;
    // Syntax and initial value as printed laid out (spaces around "|" and after commas); the
    // descriptors hold the minified forms. Empty when the rule was not checked.
    TokenList laid_out_syntax, laid_out_initial;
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
    return rule.selectors.empty() || (rule.declarations.empty() && rule.rules.rules.empty());
}

}
