// The transition handler and the transition values it reads, item by item from the tokens.

#include "css/handlers/transition_handler.h"

#include <string>

#include "base/panic.h"
#include "css/ascii_case.h"
#include "css/handlers/declaration_value.h"
#include "css/handlers/property_prefixes.h"
#include "css/values/calc_values.h"

namespace kiv::css {

namespace {

// Collects transition and its four longhands as parallel item lists and writes them back as one
// shorthand where it can. A declaration is split at its top-level commas, each item is read into
// normalised tokens, and merge stores the lists with the prefixes they were written under. flush
// joins the lists under the prefixes all four share and writes what remains as longhands. Values
// that cannot be read flush the pending lists first and are then written at once, which keeps
// source order.
enum Part { property, duration, delay, timing };
using K = PropertyKind;
// The order must match Part, since the same index is used here, in m_lists and in the local lists.
constexpr PropertyKind part_kinds[4] = {K::transition_property, K::transition_duration, K::transition_delay,
    K::transition_timing_function};
using List = TransitionHandler::List;

constexpr std::string_view timing_keywords[] = {"linear", "ease", "ease-in", "ease-out", "ease-in-out", "step-start", "step-end"};
struct Bezier {
    float x1, y1, x2, y2;
};
constexpr Bezier named_curves[] = {{0.25f, 0.1f, 0.25f, 1}};

struct Item {
    TokenSpan tokens;
};

// The top-level comma-separated items of a value, white space trimmed; false past `max`.
bool split_items(const TokenList& value, TokenSpan* out, size_t max, size_t& count)
{
    count = 0;
    size_t start = 0, depth = 0;
    const Token* tokens = value.tokens.items;
    size_t length = value.tokens.size();
    // Runs one step past the last token so that the final item, which no comma ends, is closed by
    // the same code.
    for (size_t i = 0; i <= length; i++) {
        if (i < length) {
            BlockType type;
            if (tokens[i].opens_block(type))
                depth++;
            else if (tokens[i].closes_block(type) && depth > 0)
                depth--;
            // Commas inside a function do not split: cubic-bezier(0,0,1,1) stays one item because
            // depth is above 0 there.
            if (depth > 0 || !tokens[i].is(TokenKind::Comma))
                continue;
        }
        size_t first = start, last = i;
        while (first < last && (tokens[first].is(TokenKind::WhiteSpace) || tokens[first].is(TokenKind::Comment)))
            first++;
        while (last > first && (tokens[last - 1].is(TokenKind::WhiteSpace) || tokens[last - 1].is(TokenKind::Comment)))
            last--;
        // An empty item, as in "a,,b" or after a trailing comma, rejects the whole value, and so
        // does an item beyond max. A list that was read therefore has at least one item, which the
        // modulo in flush relies on.
        if (first == last || count == max)
            return false;
        out[count++] = TokenSpan {tokens + first, uint32_t(last - first)};
        start = i + 1;
    }
    return count > 0;
}

TokenList text_tokens(std::string_view text, Allocator arena) { return tokens_of_text(text, arena); }

// Prints the time anew from its parsed value, so that later comparisons work on normalised tokens
// rather than the author's spelling.
std::optional<TokenList> read_time(TokenSpan span, Allocator arena, bool& zero)
{
    auto time = parse_value<Time>(TokenList {span}, arena);
    if (!time)
        return std::nullopt;
    zero = time->value == 0;
    return tokens_of_value(*time, arena);
}

// Gives the normalised tokens of one timing function, or nullopt for anything else. Keywords are
// written from the table, so EASE-IN becomes ease-in and compares equal to it. The span must not
// be empty, which split_items and the shorthand loop ensure.
std::optional<TokenList> read_timing(TokenSpan span, Allocator arena)
{
    const Token& first = span[0];
    if (first.is(TokenKind::Ident)) {
        if (span.size() != 1)
            return std::nullopt;
        for (std::string_view keyword : timing_keywords) {
            if (equals_ignoring_ascii_case(first.text, keyword))
                return text_tokens(keyword, arena);
        }
        return std::nullopt;
    }
    // The function's block has to reach the end of the span, so "steps(2) x" is refused.
    if (!first.is(TokenKind::Function) || component_end(span, 0) != span.size())
        return std::nullopt;
    if (equals_ignoring_ascii_case(first.text, "cubic-bezier")) {
        float numbers[4];
        size_t count = 0;
        // Starts after the function token and stops before the closing bracket. Only plain
        // numbers, commas and white space pass; a calc() argument gives nullopt and the
        // declaration is kept as written.
        for (size_t i = 1; i + 1 < span.size(); i++) {
            if (span[i].is(TokenKind::Number)) {
                if (count == 4)
                    return std::nullopt;
                numbers[count++] = span[i].value;
            } else if (!span[i].is(TokenKind::Comma) && !span[i].is(TokenKind::WhiteSpace)) {
                return std::nullopt;
            }
        }
        if (count != 4)
            return std::nullopt;
        // The default curve spelled out is left out of the shorthand like the keyword.
        const Bezier& ease = named_curves[0];
        // cubic-bezier(.25,.1,.25,1) parses to the very same floats as the table entry and is
        // stored as ease.
        if (numbers[0] == ease.x1 && numbers[1] == ease.y1 && numbers[2] == ease.x2 && numbers[3] == ease.y2)
            return text_tokens("ease", arena);
    } else if (!equals_ignoring_ascii_case(first.text, "steps") && !equals_ignoring_ascii_case(first.text, "linear")) {
        return std::nullopt;
    }
    return tokens_of_text(value_text(TokenList {span}), arena);
}

// Looks at the first token only. read_shorthand uses it to commit to a timing function, after
// which a failed read rejects the whole value instead of trying the component as a property name.
bool is_timing_start(const Token& token)
{
    if (token.is(TokenKind::Ident)) {
        for (std::string_view keyword : timing_keywords) {
            if (equals_ignoring_ascii_case(token.text, keyword))
                return true;
        }
        return false;
    }
    return token.is(TokenKind::Function)
        && (equals_ignoring_ascii_case(token.text, "cubic-bezier") || equals_ignoring_ascii_case(token.text, "steps")
            || equals_ignoring_ascii_case(token.text, "linear"));
}

std::optional<TokenList> read_property_name(TokenSpan span, Allocator arena)
{
    if (span.size() != 1 || !span[0].is(TokenKind::Ident))
        return std::nullopt;
    return tokens_of_text(value_text(TokenList {span}), arena);
}

// Space for at least one item is requested, so a count of 0 does not ask for zero bytes. The lists
// live in the arena and nothing here frees them.
TokenList* new_items(size_t count, Allocator arena)
{
    auto* items = static_cast<TokenList*>(arena.alloc(sizeof(TokenList) * (count ? count : 1), 3));
    if (!items)
        out_of_memory();
    return items;
}

// Bounds the span arrays on the stack; a value with 65 items is not read and goes out as written.
constexpr size_t max_items = 64;

// A longhand's list, each item read by its part's reader.
std::optional<List> read_longhand(int part, const TokenList& value, Allocator arena)
{
    TokenSpan spans[max_items];
    size_t count;
    if (!split_items(value, spans, max_items, count))
        return std::nullopt;
    TokenList* items = new_items(count, arena);
    for (size_t i = 0; i < count; i++) {
        std::optional<TokenList> item;
        bool zero;
        if (part == property)
            item = read_property_name(spans[i], arena);
        else if (part == timing)
            item = read_timing(spans[i], arena);
        else
            item = component_end(spans[i], 0) == spans[i].size() ? read_time(spans[i], arena, zero) : std::nullopt;
        // One bad item fails the whole list, so a longhand is never collected in part.
        if (!item)
            return std::nullopt;
        items[i] = *item;
    }
    // The prefix here is only a placeholder; merge sets the declaration's own.
    return List {items, uint32_t(count), VendorPrefix::none, true};
}

// The shorthand: per item, a property, up to two times (duration, then delay) and a timing
// function, in any order.
bool read_shorthand(const TokenList& value, Allocator arena, List (&lists)[4])
{
    TokenSpan spans[max_items];
    size_t count;
    if (!split_items(value, spans, max_items, count))
        return false;
    TokenList* items[4];
    // All four lists get the same length, one entry per item, so entry i of each describes the
    // same transition.
    for (int part = 0; part < 4; part++) {
        items[part] = new_items(count, arena);
        lists[part] = List {items[part], uint32_t(count), VendorPrefix::none, true};
    }
    for (size_t i = 0; i < count; i++) {
        TokenSpan span = spans[i];
        std::optional<TokenList> parts[4];
        int times = 0;
        for (size_t at = 0; at < span.size();) {
            if (span[at].is(TokenKind::WhiteSpace) || span[at].is(TokenKind::Comment)) {
                at++;
                continue;
            }
            size_t end = component_end(span, at);
            TokenSpan component {span.items + at, uint32_t(end - at)};
            bool zero;
            // After two times this test is skipped, and a third time matches nothing below and
            // fails the value.
            if (auto time = times < 2 ? read_time(component, arena, zero) : std::nullopt) {
                // The first time is the duration and the second the delay: "opacity 1s 2s" gives
                // 1s and 2s even with a timing function between them.
                parts[times++ == 0 ? duration : delay] = time;
            } else if (!parts[timing] && is_timing_start(span[at])) {
                // A timing keyword is tried before a property name, so in "ease 1s" the word ease
                // is the curve and the property falls back to all.
                parts[timing] = read_timing(component, arena);
                if (!parts[timing])
                    return false;
            } else if (!parts[property] && (parts[property] = read_property_name(component, arena))) {
            } else {
                return false;
            }
            at = end;
        }
        // Missing parts get their initial values, so "opacity 1s" is stored as opacity, 1s, 0s and
        // ease and can be compared with longhands that spell them out.
        items[property][i] = parts[property] ? *parts[property] : text_tokens("all", arena);
        items[duration][i] = parts[duration] ? *parts[duration] : text_tokens("0s", arena);
        items[delay][i] = parts[delay] ? *parts[delay] : text_tokens("0s", arena);
        items[timing][i] = parts[timing] ? *parts[timing] : text_tokens("ease", arena);
    }
    return true;
}

// Matches 0s and 0ms alike; a time that is not a single dimension token, such as a calc(), is
// never taken for zero.
bool is_zero_time(const TokenList& value)
{
    return value.tokens.size() == 1 && value.tokens[0].is(TokenKind::Dimension) && value.tokens[0].value == 0;
}

bool is_word(const TokenList& value, std::string_view word)
{
    return value.tokens.size() == 1 && value.tokens[0].is(TokenKind::Ident) && equals_ignoring_ascii_case(value.tokens[0].text, word);
}

// Joins the items with commas for a longhand. The scratch string is shared, so it is cleared
// before use.
TokenList join_list(const TokenList* items, size_t count, Allocator arena)
{
    std::string& text = print_scratch();
    text.clear();
    for (size_t i = 0; i < count; i++) {
        if (i)
            text += ',';
        text += value_text(items[i]);
    }
    return with_optional_spaces(tokens_of_text(text, arena), false, arena, true);
}

}

// Items are compared in order, so the same names in another order count as a different list.
bool List::same_items(const List& other) const
{
    if (count != other.count)
        return false;
    for (uint32_t i = 0; i < count; i++) {
        if (!(items[i] == other.items[i]))
            return false;
    }
    return true;
}

void TransitionHandler::merge(List& slot, const List& value, VendorPrefix prefix, DeclarationList& out,
    PropertyHandlerContext& context)
{
    // A different list under a new prefix forces out everything pending: after
    // -webkit-transition-duration: 1s, an unprefixed 2s must not replace the 1s.
    if (slot.present && !slot.same_items(value) && (uint8_t(prefix) & ~uint8_t(slot.prefix)) != 0)
        flush(out, context);
    // Read after the flush, which empties slot through m_lists; the new list then starts with its
    // own prefix alone.
    VendorPrefix joined = slot.present ? slot.prefix | prefix : prefix;
    slot = value;
    slot.prefix = joined;
    m_has_any = true;
}

bool TransitionHandler::handle_property(const Declaration& declaration, PropertyId name, DeclarationList& out,
    PropertyHandlerContext& context)
{
    int part = -1;
    for (int i = 0; i < 4; i++) {
        if (part_kinds[i] == name.kind)
            part = i;
    }
    if (part < 0 && name.kind != K::transition)
        return false;
    Allocator arena = context.arena;
    if (!has_variable_reference(declaration.value)) {
        if (part >= 0) {
            if (auto list = read_longhand(part, declaration.value, arena)) {
                merge(m_lists[part], *list, name.prefix, out, context);
                return true;
            }
        } else {
            List lists[4];
            if (read_shorthand(declaration.value, arena, lists)) {
                // Checks all four lists before any is merged. Otherwise a flush inside merge could
                // write out the parts of this shorthand already stored and split it in two.
                for (int i = 0; i < 4; i++) {
                    if (m_lists[i].present && !m_lists[i].same_items(lists[i]) && !contains(m_lists[i].prefix, name.prefix)) {
                        flush(out, context);
                        break;
                    }
                }
                for (int i = 0; i < 4; i++)
                    merge(m_lists[i], lists[i], name.prefix, out, context);
                return true;
            }
        }
    }
    // Kept as written, with the prefixed copies the targets need.
    flush(out, context);
    // Reached for var() and for values the readers refuse. The flush before it keeps earlier
    // declarations ahead of this one.
    push_prefixed(out, name.kind, needed_prefixes(context.targets, name.prefix, PropertyPrefixFeature::transition),
        declaration.value, declaration.important);
    return true;
}

void TransitionHandler::flush(DeclarationList& out, PropertyHandlerContext& context)
{
    if (!m_has_any)
        return;
    m_has_any = false;
    List lists[4];
    // Moves the lists out and leaves m_lists empty, so new declarations start afresh.
    for (int i = 0; i < 4; i++)
        lists[i] = std::exchange(m_lists[i], List {});
    Allocator arena = context.arena;
    bool important = context.is_important;
    auto needed = [&](VendorPrefix prefix) { return needed_prefixes(context.targets, prefix, PropertyPrefixFeature::transition); };
    if (lists[0].present && lists[1].present && lists[2].present && lists[3].present) {
        // The shorthand is possible only for prefixes that every one of the four lists was given
        // under. With webkit and none on the property list but none alone on the others, only none
        // is shared.
        VendorPrefix shared = lists[0].prefix & lists[1].prefix & lists[2].prefix & lists[3].prefix;
        if (shared != VendorPrefix::empty) {
            // One transition per property; the other lists repeat to its length.
            std::string& text = print_scratch();
            text.clear();
            for (uint32_t i = 0; i < lists[property].count; i++) {
                const TokenList& name = lists[property].items[i];
                // With properties opacity, width, height and durations 1s, 2s, the third item uses
                // index 2 % 2 = 0 and gets 1s. Entries beyond the number of properties are
                // dropped.
                const TokenList& time = lists[duration].items[i % lists[duration].count];
                const TokenList& wait = lists[delay].items[i % lists[delay].count];
                const TokenList& curve = lists[timing].items[i % lists[timing].count];
                if (i)
                    text += ',';
                text += value_text(name);
                // A lone time would be read as the duration, so a delay of 1s with no duration is
                // written "0s 1s". When both are zero, neither is written.
                if (!is_zero_time(time) || !is_zero_time(wait)) {
                    text += ' ';
                    text += value_text(time);
                }
                if (!is_word(curve, "ease")) {
                    text += ' ';
                    text += value_text(curve);
                }
                if (!is_zero_time(wait)) {
                    text += ' ';
                    text += value_text(wait);
                }
            }
            push_prefixed(out, K::transition, needed(shared), with_optional_spaces(tokens_of_text(text, arena), false, arena, true),
                important);
            // Takes away the prefixes the shorthand has covered, so the loop below writes
            // longhands only for the rest.
            for (List& list : lists)
                list.prefix = without(list.prefix, shared);
        }
    }
    // Also handles an incomplete set: if only transition-duration was given, it is written as its
    // own longhand.
    for (int part : {property, duration, delay, timing}) {
        const List& list = lists[part];
        if (list.present && list.prefix != VendorPrefix::empty)
            push_prefixed(out, part_kinds[part], needed(list.prefix), join_list(list.items, list.count, arena), important);
    }
}

}
