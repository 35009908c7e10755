// Walking a sheet's rules for the declaration blocks to minify.

#include "css/minify/sheet_minifier.h"

#include <vector>

#include "css/minify/block_minifier.h"
#include "css/rules/rule_merge.h"

namespace kiv::css {

namespace {

struct Minifier {
    PropertyHandlerContext context;
    DeclarationHandler normal;
    DeclarationHandler important;
    // Rule lists still to visit: nesting is bounded by the parser, but the walk keeps its own
    // stack so that no depth reaches the native one.
    std::vector<CssRuleList*> pending;

    void block(DeclarationBlock& declarations, DeclarationContextKind kind)
    {
        context.kind = kind;
        minify_declaration_block(declarations, normal, important, context);
        context.ltr_rules.clear();
        context.rtl_rules.clear();
    }

    void rule(CssRule& rule)
    {
        std::visit(
            [&](auto& value) {
                using T = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<T, StyleRule>) {
                    block(value.declarations, DeclarationContextKind::style_rule);
                    pending.push_back(&value.rules);
                } else if constexpr (std::is_same_v<T, NestingRule>) {
                    block(value.style.declarations, DeclarationContextKind::style_rule);
                    pending.push_back(&value.style.rules);
                } else if constexpr (std::is_same_v<T, KeyframesRule>) {
                    for (Keyframe& keyframe : value.keyframes)
                        block(keyframe.declarations, DeclarationContextKind::keyframes);
                } else if constexpr (requires { value.rules; }) {
                    if constexpr (std::is_same_v<decltype(value.rules), CssRuleList>)
                        pending.push_back(&value.rules);
                }
            },
            rule.value);
    }
};

}

void minify_rules(CssRuleList& rules, const MinifyOptions& options, Allocator arena)
{
    Minifier minifier;
    minifier.context.targets = options.targets;
    minifier.context.arena = arena;
    minifier.pending.push_back(&rules);
    while (!minifier.pending.empty()) {
        CssRuleList* list = minifier.pending.back();
        minifier.pending.pop_back();
        for (CssRule& rule : list->rules)
            minifier.rule(rule);
    }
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
