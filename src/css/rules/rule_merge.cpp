// Merging adjacent style rules.

#include "css/rules/rule_merge.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "base/wyhash.h"
#include "css/printer.h"
#include "css/properties/property.h"
#include "css/rules/rule_compare.h"
#include "css/rules/rule_walk.h"
#include "css/selectors/arena_list.h"
#include "css/selectors/selector_compare.h"
#include "css/selectors/selector_targets.h"

namespace kiv::css {

namespace {

// Keyed by name and importance only: hashing every value of the growing block on each merge
// would cost the block's length again for every rule a run adds.
uint64_t name_hash(const Declaration& declaration)
{
    Wyhash state = Wyhash::init(declaration.important);
    state.update(declaration.name);
    return state.final();
}

// `a` then `b`, without the declarations of `a` that `b` repeats exactly: the later copy is the
// one a browser ends with whether it reads the value or not, so the earlier adds nothing (and a
// run of identical rules stays one block long).
using DeclarationIndex = std::unordered_multimap<uint64_t, const Declaration*>;

DeclarationSpan joined(const DeclarationSpan& a, const DeclarationSpan& b, Allocator arena, DeclarationIndex& later)
{
    if (b.empty())
        return a;
    if (a.empty())
        return b;
    later.clear();
    for (const Declaration& declaration : b)
        later.emplace(name_hash(declaration), &declaration);
    auto* items = arena_array<Declaration>(arena, a.count + b.count);
    uint32_t count = 0;
    for (const Declaration& declaration : a) {
        auto [first, last] = later.equal_range(name_hash(declaration));
        bool repeated = false;
        for (auto it = first; it != last && !repeated; ++it)
            repeated = declarations_equal(declaration, *it->second);
        if (!repeated)
            items[count++] = declaration;
    }
    std::copy(b.begin(), b.end(), items + count);
    return {items, count + b.count};
}

void hash_declarations(const DeclarationSpan& span, WyhashBatch& batch)
{
    for (const Declaration& declaration : span)
        hash_declaration(declaration, batch);
}

constexpr size_t max_merged_declarations = 128;

// What one run of the handlers over a block costs, roughly: its declarations and the pieces of
// their values (tokens, or the items of a typed list).
uint64_t block_weight(const DeclarationBlock& block)
{
    uint64_t weight = 0;
    for (const DeclarationSpan* span : {&block.normal, &block.important}) {
        for (const Declaration& declaration : *span) {
            weight += 1 + declaration.value.tokens.size();
            if (const Property* property = declaration.property) {
                weight += property->tokens.tokens.size();
                std::visit([&](const auto& value) {
                    if constexpr (requires { value.size(); })
                        weight += value.size();
                    else if constexpr (requires { value.count; })
                        weight += value.count;
                }, property->value);
            }
        }
    }
    return weight;
}

// A run of distinct rules after one long value has the handlers read that value once per rule.
// Past this much handler work (or this many runs) a block takes no more rules, and the run goes
// on as a new rule: each declaration then meets a bounded number of runs.
constexpr uint64_t max_merge_work = 1 << 15;
constexpr uint32_t max_merge_runs = 256;
// About what the handlers allocate for one token or list item.
constexpr uint64_t allocated_bytes_per_unit = 64;

struct MergeWork {
    uint64_t weight = 0;
    uint32_t runs = 0;
};

// Equal in every way the handlers read and the printer writes (typed values print the same
// minified and not), so a block of one can stand for a block of the other. Where a declaration
// came from is not compared: nothing reads it after minifying.
bool same_value(const Property& a, const Property& b)
{
    if (&a == &b)
        return true;
    if (!a.equals(b))
        return false;
    if (!a.is_typed())
        return true;
    thread_local std::string left, right;
    left.clear();
    right.clear();
    StringSink left_sink(left), right_sink(right);
    Printer left_printer(left_sink, false), right_printer(right_sink, false);
    return a.to_css(left_printer) && b.to_css(right_printer) && left == right;
}

bool same_declarations(const DeclarationSpan& a, const DeclarationSpan& b)
{
    if (a.count != b.count)
        return false;
    if (a.items == b.items)
        return true;
    // Cheap differences first: blocks of one run mostly differ in a short value, and a long
    // typed value is compared by printing it.
    for (uint32_t i = 0; i < a.count; i++) {
        const Declaration& x = a[i];
        const Declaration& y = b[i];
        if (x.name != y.name || x.important != y.important || bool(x.property) != bool(y.property)
            || (!x.property && x.value.tokens.size() != y.value.tokens.size()))
            return false;
    }
    for (uint32_t i = 0; i < a.count; i++) {
        if (!a[i].property && !(a[i].value == b[i].value))
            return false;
    }
    for (uint32_t i = 0; i < a.count; i++) {
        if (a[i].property && !same_value(*a[i].property, *b[i].property))
            return false;
    }
    return true;
}

bool same_block(const DeclarationBlock& a, const DeclarationBlock& b)
{
    return same_declarations(a.normal, b.normal) && same_declarations(a.important, b.important);
}

bool is_block(const DeclarationBlock& a, const DeclarationBlock& b)
{
    return a.normal.items == b.normal.items && a.normal.count == b.normal.count && a.important.items == b.important.items
        && a.important.count == b.important.count;
}

// One step of a run of rules with one selector list: the merged block so far (as the handlers
// wrote it), the rule added to it, and what the handlers made of the two. The handlers are a pure
// function of the declarations, so a step seen before is not run again: a run of like rules
// after one long value settles on one block, and each further rule costs its own declarations.
struct RunStep {
    DeclarationBlock from;
    DeclarationBlock rule;
    DeclarationBlock to;
};

// The rules kept so far: the front of the list being merged, compacted in place, so merging
// allocates no second list. Every rule not yet visited lies behind the kept ones.
struct Kept {
    std::vector<CssRule>& rules;
    size_t size = 0;

    bool empty() const { return size == 0; }
    CssRule& back() { return rules[size - 1]; }
    CssRule& before_back() { return rules[size - 2]; }
    // The rule left behind is overwritten by the next one kept, or cut off at the end.
    void pop_back() { --size; }
    void keep(size_t index)
    {
        if (index != size)
            rules[size] = std::move(rules[index]);
        ++size;
    }
};

class ListMerger {
public:
    ListMerger(const RuleMergeOptions& options, Allocator arena)
        : m_options(options)
        , m_arena(arena)
        , m_has_targets(options.targets.browsers.has_value())
    {
    }

    void merge(CssRuleList& list)
    {
        Kept out {list.rules};
        // Work done on the block of each kept rule, by its place.
        if (m_work.size() < list.rules.size())
            m_work.resize(list.rules.size());
        for (size_t index = 0; index < list.rules.size(); index++) {
            CssRule& rule = list.rules[index];
            StyleRule* current = std::get_if<StyleRule>(&rule.value);
            if (std::holds_alternative<IgnoredRule>(rule.value) || (current && is_empty_style_rule(*current)))
                continue;
            // "@layer a; @layer b;" declares the same order as "@layer a, b;".
            if (auto* statement = std::get_if<LayerStatementRule>(&rule.value); statement && !out.empty()) {
                if (auto* previous = std::get_if<LayerStatementRule>(&out.back().value)) {
                    previous->names.insert(previous->names.end(), statement->names.begin(), statement->names.end());
                    continue;
                }
            }
            // "@layer a, b; @layer b {...}": the block declares b in the same place.
            if (auto* block = std::get_if<LayerBlockRule>(&rule.value); block && block->name && !out.empty()) {
                if (auto* previous = std::get_if<LayerStatementRule>(&out.back().value);
                    previous && !previous->names.empty() && layer_names_equal(previous->names.back(), *block->name)) {
                    previous->names.pop_back();
                    if (previous->names.empty())
                        out.pop_back();
                }
            }
            if (current && !out.empty()) {
                if (auto* previous = std::get_if<StyleRule>(&out.back().value); previous && merge_into(*previous, *current, out.size - 1)) {
                    merge_tail(out);
                    continue;
                }
            }
            flush(out);
            out.keep(index);
            m_work[out.size - 1] = {};
        }
        flush(out);
        list.rules.erase(list.rules.begin() + std::ptrdiff_t(out.size), list.rules.end());
        drop_earlier_duplicates(list);
        merge_keyframes(list);
    }

private:
    bool compatible(const StyleRule& rule) const { return is_compatible(rule.selectors.list, m_options.targets); }

    bool merge_into(StyleRule& previous, StyleRule& current, size_t slot)
    {
        const bool plain = previous.rules.rules.empty() && current.rules.rules.empty();
        // The pending run first, so that its work is counted below.
        minify_pending(previous);
        // Handlers keep some repeated values as fallbacks, so a long run of one selector could
        // grow one block without end: past a bound the run starts a new rule.
        const MergeWork& work = m_work[slot];
        const bool bounded = previous.declarations.size() + current.declarations.size() <= max_merged_declarations
            && work.weight < max_merge_work && work.runs < max_merge_runs;
        if (plain && bounded && previous.vendor_prefix == current.vendor_prefix
            && selector_lists_equal(previous.selectors.list, current.selectors.list) && compatible(previous) && compatible(current)) {
            // A run of rules with one selector list is folded as it goes, so the block stays
            // as short as the handlers make it and the run costs linear time.
            m_pending_slot = slot;
            m_pending_step.from = previous.declarations;
            m_pending_step.rule = current.declarations;
            previous.declarations.normal = joined(previous.declarations.normal, current.declarations.normal, m_arena, m_scratch);
            previous.declarations.important = joined(previous.declarations.important, current.declarations.important, m_arena, m_scratch);
            m_pending_minify = true;
            return true;
        }
        if (!plain || !declaration_blocks_equal(previous.declarations, current.declarations))
            return false;
        const bool prefixes_agree = previous.vendor_prefix == VendorPrefix::empty || current.vendor_prefix == VendorPrefix::empty
            || previous.vendor_prefix == current.vendor_prefix;
        const SelectorList& a = previous.selectors.list;
        const SelectorList& b = current.selectors.list;
        // A list this merger grew was made of compatible lists only.
        const bool grown = a.items == m_grown && a.size == m_grown_size;
        if (!prefixes_agree || (!grown && !compatible(previous)) || !compatible(current))
            return false;
        // A run of rules with one block grows one selector list: it has room to spare, so each
        // rule costs its own selectors, not a copy of the list so far.
        const uint32_t size = a.size + b.size;
        Selector* items = m_grown;
        if (!grown || size > m_grown_capacity) {
            m_grown_capacity = std::max<uint32_t>(2 * size, 8);
            items = arena_array<Selector>(m_arena, m_grown_capacity);
            std::copy(a.begin(), a.end(), items);
            m_grown = items;
        }
        std::copy(b.begin(), b.end(), items + a.size);
        m_grown_size = size;
        previous.selectors.list = {items, size};
        previous.vendor_prefix = current.vendor_prefix == VendorPrefix::empty && m_has_targets
            ? current.vendor_prefix
            : previous.vendor_prefix | current.vendor_prefix;
        return true;
    }

    void minify_pending(StyleRule& rule)
    {
        if (!m_pending_minify)
            return;
        m_pending_minify = false;
        if (!m_options.minify_block)
            return;
        const RunStep& pending = m_pending_step;
        for (const RunStep& step : m_steps) {
            if (is_block(step.from, pending.from) && !step.to.empty() && same_block(step.rule, pending.rule)) {
                rule.declarations = step.to;
                return;
            }
        }
        MergeWork& work = m_work[m_pending_slot];
        work.weight += block_weight(rule.declarations);
        work.runs++;
        // A typed value counts as one unit above, however long (a grid template, a gradient with
        // many stops): what the handlers allocated for it says its size.
        work.weight += m_options.minify_block(m_options.context, rule.declarations) / allocated_bytes_per_unit;
        // The block the handlers wrote, as one seen before when it is equal to it, so that the
        // next step is found by the block's place.
        if (same_block(rule.declarations, pending.from)) {
            rule.declarations = pending.from;
        } else {
            for (const RunStep& step : m_steps) {
                if (!step.to.empty() && same_block(rule.declarations, step.to)) {
                    rule.declarations = step.to;
                    break;
                }
            }
        }
        m_steps[m_next_step] = {pending.from, pending.rule, rule.declarations};
        m_next_step = (m_next_step + 1) % m_steps.size();
    }

    // A merge may make the last rule equal to the one before it in turn.
    void merge_tail(Kept& out)
    {
        while (out.size >= 2 && !m_pending_minify) {
            auto* last = std::get_if<StyleRule>(&out.back().value);
            auto* before = std::get_if<StyleRule>(&out.before_back().value);
            if (!last || !before || !merge_into(*before, *last, out.size - 2))
                return;
            out.pop_back();
        }
    }

    void flush(Kept& out)
    {
        while (m_pending_minify && !out.empty()) {
            auto* last = std::get_if<StyleRule>(&out.back().value);
            if (!last) {
                m_pending_minify = false;
                return;
            }
            minify_pending(*last);
            merge_tail(out);
        }
    }

    // Of two identical rules without nested rules, the later one wins.
    // @keyframes of one name: a later one replaces an earlier one for the prefixes both are written
    // with, and copies that differ only by prefix become one rule printed once per prefix.
    void merge_keyframes(CssRuleList& list)
    {
        std::unordered_map<std::string_view, size_t>& seen = m_keyframes;
        seen.clear();
        for (size_t i = 0; i < list.rules.size(); i++) {
            auto* rule = std::get_if<KeyframesRule>(&list.rules[i].value);
            if (!rule)
                continue;
            auto [slot, fresh] = seen.try_emplace(rule->name, i);
            if (fresh)
                continue;
            auto* earlier = std::get_if<KeyframesRule>(&list.rules[slot->second].value);
            if (earlier && keyframes_equal(*earlier, *rule)) {
                earlier->vendor_prefix = earlier->vendor_prefix | rule->vendor_prefix;
                list.rules[i].value = IgnoredRule {};
                continue;
            }
            if (earlier) {
                earlier->vendor_prefix = VendorPrefix(uint8_t(earlier->vendor_prefix) & ~uint8_t(rule->vendor_prefix));
                if (earlier->vendor_prefix == VendorPrefix::empty)
                    list.rules[slot->second].value = IgnoredRule {};
            }
            slot->second = i;
        }
    }

    static bool keyframes_equal(const KeyframesRule& a, const KeyframesRule& b)
    {
        if (a.name_is_string != b.name_is_string || a.keyframes.size() != b.keyframes.size())
            return false;
        for (size_t i = 0; i < a.keyframes.size(); i++) {
            if (a.keyframes[i].selectors != b.keyframes[i].selectors
                || !declaration_blocks_equal(a.keyframes[i].declarations, b.keyframes[i].declarations))
                return false;
        }
        return true;
    }

    void drop_earlier_duplicates(CssRuleList& list)
    {
        // Every style rule has a nested list, mostly empty.
        if (list.rules.size() < 2)
            return;
        std::unordered_multimap<uint64_t, size_t>& seen = m_seen;
        // Clearing costs the bucket count: a table grown on a long list starts again small, so
        // the many short nested lists do not each pay for the longest one.
        if (seen.bucket_count() > 4 * list.rules.size() + 64)
            std::unordered_multimap<uint64_t, size_t>().swap(seen);
        else
            seen.clear();
        for (size_t i = 0; i < list.rules.size(); i++) {
            const auto* rule = std::get_if<StyleRule>(&list.rules[i].value);
            if (!rule || !rule->rules.rules.empty())
                continue;
            Wyhash state = Wyhash::init(0);
            WyhashBatch batch(state);
            hash_selector_list(rule->selectors.list, batch);
            hash_declarations(rule->declarations.normal, batch);
            hash_declarations(rule->declarations.important, batch);
            batch.flush();
            const uint64_t key = state.final();
            auto [first, last] = seen.equal_range(key);
            for (auto it = first; it != last; ++it) {
                auto* earlier = std::get_if<StyleRule>(&list.rules[it->second].value);
                if (earlier && earlier->vendor_prefix == rule->vendor_prefix
                    && selector_lists_equal(earlier->selectors.list, rule->selectors.list)
                    && declaration_blocks_equal(earlier->declarations, rule->declarations)) {
                    list.rules[it->second].value = IgnoredRule {};
                    seen.erase(it);
                    break;
                }
            }
            seen.emplace(key, i);
        }
    }

    const RuleMergeOptions& m_options;
    Allocator m_arena;
    const bool m_has_targets;
    bool m_pending_minify = false;
    // The step the pending block is the result of, and the last steps the handlers ran.
    RunStep m_pending_step;
    std::array<RunStep, 4> m_steps {};
    size_t m_next_step = 0;
    size_t m_pending_slot = 0;
    std::vector<MergeWork> m_work; // reused by every list
    DeclarationIndex m_scratch; // reused by every merge
    // The selector list the last merge of blocks wrote, with its room.
    Selector* m_grown = nullptr;
    uint32_t m_grown_size = 0;
    uint32_t m_grown_capacity = 0;
    std::unordered_multimap<uint64_t, size_t> m_seen; // reused by every list
    std::unordered_map<std::string_view, size_t> m_keyframes; // reused by every list
};

}

void merge_style_rules(CssRuleList& rules, const RuleMergeOptions& options, Allocator arena)
{
    // Nested lists first: a rule whose nested rules all go becomes empty, and may go in turn.
    std::vector<CssRuleList*> lists {&rules};
    for_each_rule(rules, [&](CssRule& rule, bool) {
        if (CssRuleList* children = child_rules<CssRuleList>(rule); children && !children->rules.empty())
            lists.push_back(children);
    });
    ListMerger merger(options, arena);
    for (size_t i = lists.size(); i-- > 0;)
        merger.merge(*lists[i]);
}

}
