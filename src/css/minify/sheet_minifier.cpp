// Walking a sheet's rules for the declaration blocks to minify.

#include "css/minify/sheet_minifier.h"

#include <vector>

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

    void rule(CssRule& rule)
    {
        if (auto* style = std::get_if<StyleRule>(&rule.value)) {
            block(style->declarations, DeclarationContextKind::style_rule);
        } else if (auto* nesting = std::get_if<NestingRule>(&rule.value)) {
            block(nesting->style.declarations, DeclarationContextKind::style_rule);
        } else if (auto* keyframes = std::get_if<KeyframesRule>(&rule.value)) {
            for (Keyframe& keyframe : keyframes->keyframes)
                block(keyframe.declarations, DeclarationContextKind::keyframes);
        }
    }
};

}

void minify_rules(CssRuleList& rules, const MinifyOptions& options, Allocator arena)
{
    Minifier minifier;
    minifier.context.targets = options.targets;
    minifier.context.arena = arena;
    // The rule walk keeps its own stack: no nesting depth reaches the native one.
    for_each_rule(rules, [&](CssRule& rule, bool) { minifier.rule(rule); });
    RuleMergeOptions merging;
    merging.targets = options.targets;
    merging.minify_block = [](void* context, DeclarationBlock& block) {
        static_cast<Minifier*>(context)->block(block, DeclarationContextKind::style_rule);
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
}

}
