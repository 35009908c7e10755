// Walking a sheet's rules for the declaration blocks to minify.

#include "css/minify/sheet_minifier.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "base/panic.h"

#include "css/minify/block_minifier.h"
#include "css/rules/rule_merge.h"
#include "css/rules/rule_walk.h"

namespace kiv::css {

namespace {

struct Minifier {
    PropertyHandlerContext context;
    DeclarationHandler normal;
    DeclarationHandler important;

    void block(DeclarationBlock& declarations, DeclarationContextKind kind)
    {
        context.kind = kind;
        minify_declaration_block(declarations, normal, important, context);
        context.ltr_rules.clear();
        context.rtl_rules.clear();
    }

    // The rule's selectors under (prefers-color-scheme: dark), holding the dark scheme's choice.
    CssRule dark_rule(const StyleRule& style, RuleLocation location)
    {
        if (!dark_query) {
            ParserInput input("(prefers-color-scheme: dark)", context.arena);
            Parser parser(input);
            dark_query = MediaList::parse(parser).value_or(MediaList {});
        }
        StyleRule copy;
        copy.selectors = style.selectors;
        copy.vendor_prefix = style.vendor_prefix;
        DeclarationSpan& declarations = copy.declarations.normal;
        declarations.count = uint32_t(context.dark_rules.size());
        auto* items = static_cast<Declaration*>(context.arena.alloc(sizeof(Declaration) * declarations.count, 3));
        if (!items)
            out_of_memory();
        std::copy(context.dark_rules.begin(), context.dark_rules.end(), items);
        declarations.items = items;
        context.dark_rules.clear();
        MediaRule media;
        media.query = *dark_query;
        media.rules.rules.push_back(CssRule {std::move(copy), location});
        return CssRule {std::move(media), location};
    }

    // "(prefers-color-scheme: dark)", read once per sheet.
    std::optional<MediaList> dark_query;

    void rule(CssRule& rule, std::vector<CssRule>& after)
    {
        if (auto* style = std::get_if<StyleRule>(&rule.value)) {
            block(style->declarations, DeclarationContextKind::style_rule);
            if (!context.dark_rules.empty())
                after.push_back(dark_rule(*style, rule.location));
        } else if (auto* nesting = std::get_if<NestingRule>(&rule.value)) {
            block(nesting->style.declarations, DeclarationContextKind::style_rule);
        } else if (auto* keyframes = std::get_if<KeyframesRule>(&rule.value)) {
            for (Keyframe& keyframe : keyframes->keyframes)
                block(keyframe.declarations, DeclarationContextKind::keyframes);
        }
        // Other blocks have no selectors to choose the dark scheme under.
        context.dark_rules.clear();
    }
};

}

void minify_rules(CssRuleList& rules, const MinifyOptions& options, Allocator arena)
{
    Minifier minifier;
    minifier.context.targets = options.targets;
    minifier.context.arena = arena;
    // The rule walk keeps its own stack: no nesting depth reaches the native one.
    for_each_rule_adding(rules, [&](CssRule& rule, bool, std::vector<CssRule>& after) { minifier.rule(rule, after); });
    RuleMergeOptions merging;
    merging.targets = options.targets;
    merging.minify_block = [](void* context, DeclarationBlock& block) {
        // The dark scheme's rule of a merged block was written when its rules were first minified.
        auto* minifier = static_cast<Minifier*>(context);
        minifier->block(block, DeclarationContextKind::style_rule);
        minifier->context.dark_rules.clear();
    };
    merging.context = &minifier;
    merge_style_rules(rules, merging, arena);
}

}

namespace kiv::css {

void minify_style_attribute(DeclarationBlock& declarations, const MinifyOptions& options, Allocator arena)
{
    Minifier minifier;
    minifier.context.targets = options.targets;
    minifier.context.arena = arena;
    minifier.block(declarations, DeclarationContextKind::style_attribute);
    // A style attribute has no rule to put the dark scheme's choice under.
    minifier.context.dark_rules.clear();
}

}
