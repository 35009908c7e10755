// Walking a sheet's rules for the declaration blocks to minify.

#include "css/minify/sheet_minifier.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "base/panic.h"

#include "css/handlers/declaration_value.h"
#include "css/handlers/property_prefixes.h"
#include "css/minify/block_minifier.h"
#include "css/rules/rule_merge.h"
#include "css/rules/rule_walk.h"
#include "css/selectors/arena_list.h"
#include "css/selectors/selector_targets.h"

namespace kiv::css {

namespace {

// The sheet's arena, counting what the handlers take from it: their work on a block, which grows
// with its values however they are typed (a grid template's tracks are copied, a gradient's stops
// printed back to tokens).
struct CountingArena {
    Allocator inner;
    uint64_t bytes = 0;

    explicit CountingArena(Allocator arena)
        : inner(arena)
    {
    }
    Allocator allocator() { return {this, &vtable}; }

    static void* alloc(void* self, size_t length, uint8_t alignment_log2)
    {
        auto* counting = static_cast<CountingArena*>(self);
        counting->bytes += length;
        return counting->inner.alloc(length, alignment_log2);
    }
    static bool resize(void* self, void* memory, size_t new_length)
    {
        return static_cast<CountingArena*>(self)->inner.resize(memory, new_length);
    }
    static void* remap(void* self, void* memory, uint8_t alignment_log2, size_t new_length)
    {
        auto* counting = static_cast<CountingArena*>(self);
        counting->bytes += new_length;
        return counting->inner.remap(memory, alignment_log2, new_length);
    }
    static void free(void* self, void* memory) { static_cast<CountingArena*>(self)->inner.free(memory); }
    static constexpr AllocatorVTable vtable {alloc, resize, remap, free};
};

struct Minifier {
    PropertyHandlerContext context;
    DeclarationHandler normal;
    DeclarationHandler important;

    // Without `direction_rules` the handlers keep logical inline sides that differ by direction.
    void block(DeclarationBlock& declarations, DeclarationContextKind kind, bool direction_rules = false)
    {
        context.kind = kind;
        context.direction_rules = direction_rules;
        minify_declaration_block(declarations, normal, important, context);
        context.direction_rules = false;
    }

    static DeclarationSpan arena_span(const std::vector<Declaration>& declarations, bool important, Allocator arena)
    {
        DeclarationSpan span;
        for (const Declaration& declaration : declarations)
            span.count += declaration.important == important;
        if (!span.count)
            return span;
        auto* items = static_cast<Declaration*>(arena.alloc(sizeof(Declaration) * span.count, 3));
        if (!items)
            out_of_memory();
        uint32_t at = 0;
        for (const Declaration& declaration : declarations) {
            if (declaration.important == important)
                items[at++] = declaration;
        }
        span.items = items;
        return span;
    }

    // The selectors with :dir() added to the compound they end with (before a pseudo-element).
    SelectorList with_direction(SelectorList list, Direction direction)
    {
        Selector* out = arena_array<Selector>(context.arena, list.size);
        PseudoClass dir;
        dir.kind = PseudoClass::Kind::Dir;
        dir.direction = direction;
        SelectorComponent component = SelectorComponent::of(SelectorComponent::Kind::PseudoClass);
        component.pseudo_class = arena_new(context.arena, dir);
        for (uint32_t i = 0; i < list.size; i++) {
            const Selector& selector = list[i];
            // Compounds are stored last-first, so the last compound in source order comes first.
            uint32_t count = selector.components.size, at = 0;
            while (at < count && !selector.components[at].is_combinator())
                at++;
            if (at < count && selector.components[at].combinator == Combinator::PseudoElement) {
                at++;
                while (at < count && !selector.components[at].is_combinator())
                    at++;
            }
            SelectorComponent* components = arena_array<SelectorComponent>(context.arena, count + 1);
            std::copy(selector.components.items, selector.components.items + at, components);
            components[at] = component;
            std::copy(selector.components.items + at, selector.components.items + count, components + at + 1);
            out[i] = selector;
            out[i].components = {components, count + 1};
            out[i].specificity += 1 << 10;
        }
        return {out, list.size};
    }

    // The declarations of inline sides for one writing direction, as rules of their own, one per
    // selector (each lowered for the targets on its own), minified as any block is.
    void direction_rules(const StyleRule& style, Direction direction, std::vector<CssRule>& after, RuleLocation location)
    {
        std::vector<Declaration> declarations = std::move(direction == Direction::Ltr ? context.ltr_rules : context.rtl_rules);
        context.ltr_rules.clear();
        context.rtl_rules.clear();
        if (declarations.empty())
            return;
        // Read typed again, so the handlers fold them as they would have been written.
        for (Declaration& declaration : declarations) {
            if (!declaration.property)
                declaration = declaration_of_text(PropertyId::from_string(declaration.name).kind, value_text(declaration.value),
                    declaration.important, context.arena);
        }
        SelectorList directed = with_direction(style.selectors.list, direction);
        for (uint32_t i = 0; i < directed.size; i++) {
            StyleRule copy;
            copy.selectors.list = {directed.items + i, 1};
            copy.vendor_prefix = downlevel_selectors(copy.selectors.list, context.targets, context.arena);
            copy.declarations.normal = arena_span(declarations, false, context.arena);
            copy.declarations.important = arena_span(declarations, true, context.arena);
            block(copy.declarations, DeclarationContextKind::style_rule);
            after.push_back(CssRule {std::move(copy), location});
        }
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

    // "(color: color(display-p3 0 0 0))" and "(color: lab(0% 0 0))", read once per sheet.
    std::optional<SupportsCondition> p3_test, lab_test;

    // The rule's selectors under @supports of each colour level some values kept stronger.
    void supports_rules(const StyleRule& style, std::vector<CssRule>& after, RuleLocation location)
    {
        for (PropertyHandlerContext::SupportsCopies& copies : context.supports_rules) {
            std::optional<SupportsCondition>& test = copies.level == fallback_p3 ? p3_test : lab_test;
            if (!test) {
                ParserInput input(copies.level == fallback_p3 ? "(color: color(display-p3 0 0 0))" : "(color: lab(0% 0 0))",
                    context.arena);
                Parser parser(input);
                auto parsed = SupportsCondition::parse(parser);
                if (!parsed)
                    continue;
                test = std::move(*parsed);
            }
            StyleRule copy;
            copy.selectors = style.selectors;
            copy.vendor_prefix = style.vendor_prefix;
            copy.declarations.normal = arena_span(copies.normal, false, context.arena);
            copy.declarations.important = arena_span(copies.important, true, context.arena);
            SupportsRule supports;
            supports.condition = *test;
            supports.rules.rules.push_back(CssRule {std::move(copy), location});
            after.push_back(CssRule {std::move(supports), location});
        }
        context.supports_rules.clear();
    }

    void derived_rules(const StyleRule& style, std::vector<CssRule>& after, RuleLocation location)
    {
        std::vector<Declaration> rtl = std::move(context.rtl_rules);
        context.rtl_rules.clear();
        direction_rules(style, Direction::Ltr, after, location);
        context.rtl_rules = std::move(rtl);
        direction_rules(style, Direction::Rtl, after, location);
        supports_rules(style, after, location);
        if (!context.dark_rules.empty())
            after.push_back(dark_rule(style, location));
    }

    // For given browsers, a browser drops a whole selector list for one selector it lacks. Where
    // every target reads :is(), which forgives what it does not know, and the selectors weigh the
    // same (so wrapping changes no cascade order) and have no pseudo-element (which :is() cannot
    // hold), the list becomes one :is(). Otherwise each selector some target lacks is taken out of
    // the list, in order, to be a rule of its own after it, with a copy of the nested rules; past
    // the copy budget or the nesting bound the list is kept whole.
    std::vector<SelectorList> split_incompatible(StyleRule& style)
    {
        std::vector<SelectorList> apart;
        split_all = false;
        const SelectorList list = style.selectors.list;
        if (!context.has_browsers() || list.size < 2 || is_compatible(list, context.targets))
            return apart;
        if (can_wrap_in_is(list)) {
            SelectorComponent is = SelectorComponent::of(SelectorComponent::Kind::Is);
            is.nested.list = list;
            Selector* wrapped = arena_array<Selector>(context.arena, 1);
            wrapped[0].components = arena_copy(context.arena, &is, 1);
            // :is() weighs as its heaviest selector; they all weigh the same here.
            wrapped[0].specificity = list[0].specificity;
            style.selectors.list = {wrapped, 1};
            return apart;
        }
        if (!style.rules.rules.empty() && nested_depth >= max_nested_depth)
            return apart;
        Selector* kept = arena_array<Selector>(context.arena, list.size);
        uint32_t count = 0;
        for (uint32_t i = 0; i < list.size; i++) {
            SelectorList single = {list.items + i, 1};
            if (is_compatible(single, context.targets))
                kept[count++] = list[i];
            else
                apart.push_back(arena_copy(context.arena, list.items + i, 1));
        }
        // None left: the first one split off stays in the rule, and its nested rules with it.
        split_all = count == 0;
        if (count == 0) {
            kept[count++] = apart.front()[0];
            apart.erase(apart.begin());
        }
        style.selectors.list = {kept, count};
        return apart;
    }

    bool can_wrap_in_is(SelectorList list) const
    {
        const std::optional<Browsers>& browsers = context.targets.browsers;
        if (!browsers || !is_compatible(Feature::is_selector, *browsers))
            return false;
        for (const Selector& selector : list) {
            if ((selector.flags & has_pseudo_element) || selector.specificity != list[0].specificity)
                return false;
        }
        return true;
    }

    // "(prefers-color-scheme: dark)", read once per sheet.
    std::optional<MediaList> dark_query;

    // Nested rules copied for selectors split off, across the sheet: each level of nested rules
    // split again doubles them, so past this the lists are kept whole.
    size_t copy_budget = 20000;
    // Nested lists minified ahead of the walk (to be copied or moved), one native frame each.
    static constexpr int max_nested_depth = 32;
    int nested_depth = 0;
    // Whether the list split last had no selector every target reads (read before nested rules
    // are split in turn).
    bool split_all = false;

    void nested_list(CssRuleList& rules)
    {
        nested_depth++;
        for_each_rule_adding(rules, [&](CssRule& nested, bool, std::vector<CssRule>& added) { return rule(nested, added); });
        nested_depth--;
    }

    // False when the rule's nested rules were minified here already.
    bool rule(CssRule& rule, std::vector<CssRule>& after)
    {
        bool walk_nested = true;
        if (auto* style = std::get_if<StyleRule>(&rule.value)) {
            const SelectorList whole = style->selectors.list;
            std::vector<SelectorList> apart = split_incompatible(*style);
            bool first_alone = split_all;
            const bool has_nested = !style->rules.rules.empty();
            if (has_nested && !apart.empty()) {
                nested_list(style->rules);
                walk_nested = false;
                size_t nested = 0;
                for_each_rule(std::as_const(style->rules), [&](const CssRule&, bool) { nested++; });
                if (nested * apart.size() > copy_budget) {
                    style->selectors.list = whole;
                    apart.clear();
                    first_alone = false;
                } else {
                    copy_budget -= nested * apart.size();
                }
            }
            if (context.has_browsers())
                style->vendor_prefix = downlevel_selectors(style->selectors.list, context.targets, context.arena);
            block(style->declarations, DeclarationContextKind::style_rule, true);
            // Each selector split off gets the rule's block and its own derived rules.
            const std::vector<Declaration> ltr = apart.empty() ? std::vector<Declaration>() : context.ltr_rules;
            const std::vector<Declaration> rtl = apart.empty() ? std::vector<Declaration>() : context.rtl_rules;
            const std::vector<Declaration> dark = apart.empty() ? std::vector<Declaration>() : context.dark_rules;
            const auto supports = apart.empty() ? decltype(context.supports_rules)() : context.supports_rules;
            derived_rules(*style, after, rule.location);
            // Nested rules apply after the rule's own declarations and what they derive, so when
            // rules follow it they move into a copy of it after them all (unless the rule is just
            // the first of selectors split apart). Copied or moved, they are minified first, since
            // rules added here are not walked.
            const bool move_nested = has_nested && !first_alone && (!apart.empty() || !after.empty())
                && nested_depth < max_nested_depth;
            if (move_nested && apart.empty())
                nested_list(style->rules);
            for (SelectorList single : apart) {
                StyleRule copy;
                copy.selectors.list = single;
                copy.vendor_prefix = downlevel_selectors(single, context.targets, context.arena);
                copy.declarations = style->declarations;
                copy.rules = style->rules;
                context.ltr_rules = ltr;
                context.rtl_rules = rtl;
                context.dark_rules = dark;
                context.supports_rules = supports;
                after.push_back(CssRule {copy, rule.location});
                derived_rules(copy, after, rule.location);
            }
            if (move_nested) {
                StyleRule nested;
                nested.selectors = style->selectors;
                nested.vendor_prefix = style->vendor_prefix;
                nested.rules = std::move(style->rules);
                style->rules.rules.clear();
                after.push_back(CssRule {std::move(nested), rule.location});
            }
        } else if (auto* nesting = std::get_if<NestingRule>(&rule.value)) {
            block(nesting->style.declarations, DeclarationContextKind::style_rule);
        } else if (auto* keyframes = std::get_if<KeyframesRule>(&rule.value)) {
            for (Keyframe& keyframe : keyframes->keyframes)
                block(keyframe.declarations, DeclarationContextKind::keyframes);
        }
        // Other blocks have no selectors to choose the dark scheme, a direction or a test under.
        context.supports_rules.clear();
        context.dark_rules.clear();
        context.ltr_rules.clear();
        context.rtl_rules.clear();
        return walk_nested;
    }
};

}

void minify_rules(CssRuleList& rules, const MinifyOptions& options, Allocator arena)
{
    WrittenValueMemo written_values(arena);
    Minifier minifier;
    minifier.context.targets = options.targets;
    minifier.context.arena = arena;
    // The rule walk keeps its own stack: no nesting depth reaches the native one.
    for_each_rule_adding(rules, [&](CssRule& rule, bool, std::vector<CssRule>& after) { return minifier.rule(rule, after); });
    RuleMergeOptions merging;
    merging.targets = options.targets;
    merging.minify_block = [](void* context, DeclarationBlock& block) -> uint64_t {
        // The dark scheme's rule of a merged block was written when its rules were first minified.
        auto* minifier = static_cast<Minifier*>(context);
        CountingArena counted(minifier->context.arena);
        minifier->context.arena = counted.allocator();
        minifier->block(block, DeclarationContextKind::style_rule);
        minifier->context.arena = counted.inner;
        minifier->context.dark_rules.clear();
        minifier->context.supports_rules.clear();
        minifier->context.ltr_rules.clear();
        minifier->context.rtl_rules.clear();
        return counted.bytes;
    };
    merging.context = &minifier;
    merge_style_rules(rules, merging, arena);
    // For given browsers, @keyframes written plain (alone or merged with prefixed copies) print
    // with the prefixes they need in place of the ones written.
    if (minifier.context.has_browsers()) {
        for_each_rule(rules, [&](CssRule& rule, bool) {
            if (auto* keyframes = std::get_if<KeyframesRule>(&rule.value))
                keyframes->vendor_prefix = needed_prefixes(options.targets, keyframes->vendor_prefix, PropertyPrefixFeature::keyframes);
        });
    }
}

}

namespace kiv::css {

void minify_style_attribute(DeclarationBlock& declarations, const MinifyOptions& options, Allocator arena)
{
    WrittenValueMemo written_values(arena);
    Minifier minifier;
    minifier.context.targets = options.targets;
    minifier.context.arena = arena;
    minifier.block(declarations, DeclarationContextKind::style_attribute);
    // A style attribute has no rule to put the dark scheme's choice or a test under.
    minifier.context.dark_rules.clear();
    minifier.context.supports_rules.clear();
}

}
