#pragma once
// One walk over every rule of a list and the lists nested in it, parents before children, on an
// explicit stack (nesting is bounded by the parser, yet passes should not each write the switch
// over rule kinds that reaches the child lists). Passes supply what they do per rule.

#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <vector>

#include "css/rules/rule.h"

namespace kiv::css {

// The rules nested in a rule, null for the kinds that hold none.
template <class List, class Rule>
List* child_rules(Rule& rule)
{
    return std::visit(
        [](auto& value) -> List* {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, StyleRule>)
                return &value.rules;
            else if constexpr (std::is_same_v<T, NestingRule>)
                return &value.style.rules;
            else if constexpr (requires { value.rules; })
                return &value.rules;
            else
                return nullptr;
        },
        rule.value);
}

// The walk itself: `visit(list, index, inside_style_rule, list_serial)` sees each rule where it
// stands; `list_serial` numbers the lists in the order the walk enters them, so a list's own
// lists always have higher numbers than it. A visit that returns false keeps the walk out of the
// rule's own lists.
template <class List, class Visit>
void walk_rule_lists(List& rules, Visit&& visit)
{
    struct Frame {
        List* list;
        size_t next;
        bool in_style;
        size_t serial;
    };
    size_t serials = 0;
    std::vector<Frame> stack {{&rules, 0, false, serials++}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next >= frame.list->rules.size()) {
            stack.pop_back();
            continue;
        }
        auto& rule = frame.list->rules[frame.next++];
        const bool in_style = frame.in_style;
        const size_t index = size_t(&rule - frame.list->rules.data());
        if constexpr (std::is_same_v<decltype(visit(*frame.list, index, in_style, frame.serial)), bool>) {
            if (!visit(*frame.list, index, in_style, frame.serial))
                continue;
        } else {
            visit(*frame.list, index, in_style, frame.serial);
        }
        if (List* children = child_rules<List>(rule))
            stack.push_back({children, 0, in_style || std::holds_alternative<StyleRule>(rule.value), serials++});
    }
}

// `visit(rule, inside_style_rule)` for every rule; `List` is CssRuleList or const CssRuleList.
template <class List, class Visit>
void for_each_rule(List& rules, Visit&& visit)
{
    walk_rule_lists(rules, [&](List& list, size_t index, bool in_style, size_t) { visit(list.rules[index], in_style); });
}

// As for_each_rule, where `visit(rule, inside_style_rule, after)` may add rules to `after`: they
// go right after the visited rule in its list once the walk is over, and are not visited. A visit
// returning false keeps the walk out of the rule's own lists.
template <class Visit>
void for_each_rule_adding(CssRuleList& rules, Visit&& visit)
{
    struct Added {
        size_t serial;
        CssRuleList* list;
        size_t index;
        CssRule rule;
    };
    std::vector<Added> added;
    std::vector<CssRule> after;
    walk_rule_lists(rules, [&](CssRuleList& list, size_t index, bool in_style, size_t serial) {
        bool descend = true;
        if constexpr (std::is_same_v<decltype(visit(list.rules[index], in_style, after)), bool>)
            descend = visit(list.rules[index], in_style, after);
        else
            visit(list.rules[index], in_style, after);
        for (CssRule& rule : after)
            added.push_back({serial, &list, index, std::move(rule)});
        after.clear();
        return descend;
    });
    if (added.empty())
        return;
    // A list's own lists first, while every list still stands where the walk saw it; each list
    // is rebuilt once.
    std::stable_sort(added.begin(), added.end(), [](const Added& a, const Added& b) { return a.serial > b.serial; });
    for (size_t group = 0; group < added.size();) {
        size_t end = group;
        while (end < added.size() && added[end].serial == added[group].serial)
            end++;
        CssRuleList& list = *added[group].list;
        std::vector<CssRule> rebuilt;
        rebuilt.reserve(list.rules.size() + (end - group));
        size_t next = group;
        for (size_t i = 0; i < list.rules.size(); i++) {
            rebuilt.push_back(std::move(list.rules[i]));
            for (; next < end && added[next].index == i; next++)
                rebuilt.push_back(std::move(added[next].rule));
        }
        list.rules = std::move(rebuilt);
        group = end;
    }
}

template <class List, class Visit>
void for_each_style_rule(List& rules, Visit&& visit)
{
    for_each_rule(rules, [&](auto& rule, bool in_style) {
        if (auto* style = std::get_if<StyleRule>(&rule.value))
            visit(*style, in_style);
        else if (auto* nesting = std::get_if<NestingRule>(&rule.value))
            visit(nesting->style, true);
    });
}

// Every token list of declarations, descriptors and unknown at-rules' blocks, in source order
// within each rule (the values url() references live in).
template <class Visit>
void for_each_value(const CssRuleList& rules, Visit&& visit)
{
    auto block = [&](const DeclarationBlock& declarations) {
        for (const Declaration& declaration : declarations.normal)
            visit(declaration.value);
        for (const Declaration& declaration : declarations.important)
            visit(declaration.value);
    };
    auto span = [&](const DeclarationSpan& declarations) {
        for (const Declaration& declaration : declarations)
            visit(declaration.value);
    };
    for_each_rule(rules, [&](const CssRule& rule, bool) {
        std::visit(
            [&](const auto& value) {
                using T = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<T, StyleRule>) {
                    block(value.declarations);
                } else if constexpr (std::is_same_v<T, NestingRule>) {
                    block(value.style.declarations);
                } else if constexpr (std::is_same_v<T, KeyframesRule>) {
                    for (const Keyframe& keyframe : value.keyframes)
                        block(keyframe.declarations);
                } else if constexpr (std::is_same_v<T, FontFaceRule> || std::is_same_v<T, FontPaletteValuesRule>) {
                    span(value.descriptors);
                } else if constexpr (std::is_same_v<T, PageRule>) {
                    block(value.declarations);
                    for (const PageMarginRule& margin : value.margin_rules)
                        block(margin.declarations);
                } else if constexpr (std::is_same_v<T, CounterStyleRule> || std::is_same_v<T, ViewportRule>) {
                    block(value.declarations);
                } else if constexpr (std::is_same_v<T, PropertyRule>) {
                    block(value.descriptors);
                } else if constexpr (std::is_same_v<T, UnknownAtRule>) {
                    if (value.block)
                        visit(*value.block);
                }
            },
            rule.value);
    });
}

// The url() references of a token list, in order: an unquoted url token's text, or the string of
// a url( "..." ) function.
template <class Visit>
void for_each_url(const TokenList& list, Visit&& visit)
{
    const TokenSpan& tokens = list.tokens;
    for (size_t i = 0; i < tokens.size(); i++) {
        if (tokens[i].is(TokenKind::UnquotedUrl)) {
            visit(tokens[i].text);
            continue;
        }
        if (!tokens[i].is(TokenKind::Function) || !equals_ignoring_ascii_case(tokens[i].text, "url"))
            continue;
        size_t next = i + 1;
        while (next < tokens.size() && (tokens[next].is(TokenKind::WhiteSpace) || tokens[next].is(TokenKind::Comment)))
            next++;
        if (next < tokens.size() && tokens[next].is(TokenKind::QuotedString))
            visit(tokens[next].text);
    }
}

}
