// Longhands whose prefixed and plain copies merge.

#include "css/handlers/animation_handler.h"

#include <cstring>

#include "base/panic.h"
#include "css/ascii_case.h"
#include "css/handlers/declaration_value.h"
#include "css/properties/arena_list.h"
#include "css/properties/property.h"
#include "css/properties/timing_values.h"
#include "css/handlers/property_prefixes.h"

#include <iterator>

namespace kiv::css {

namespace {

using K = PropertyKind;
using F = PropertyPrefixFeature;

// Merges the prefixed and plain copies of animation, text-decoration and text-emphasis
// declarations and writes each held value with the prefixes the targets need. A PrefixedFamily
// gives the handler its longhands, its shorthand and the features that decide the prefixes. A
// declaration equal to the held value only adds its prefix; a different one first pushes out what
// is still due for other prefixes. Shorthand and longhands are not held together: a longhand after
// the shorthand is folded into it or forces a flush. flush has to be called at the end of a block
// to write what remains.
constexpr PrefixedLonghand animation_longhands[] = {{K::animation_name, F::keyframes},
    {K::animation_duration, F::keyframes}, {K::animation_timing_function, F::keyframes},
    {K::animation_iteration_count, F::keyframes}, {K::animation_direction, F::keyframes},
    {K::animation_play_state, F::keyframes}, {K::animation_delay, F::keyframes}, {K::animation_fill_mode, F::keyframes}};

}

namespace {

constexpr PrefixedLonghand text_decoration_longhands[] = {{K::text_decoration_line, F::text_decoration},
    {K::text_decoration_style, F::text_decoration}, {K::text_decoration_color, F::text_decoration}};

// text-emphasis-position is no longhand of text-emphasis, but takes the same prefix.
constexpr PrefixedLonghand text_emphasis_longhands[] = {{K::text_emphasis_style, F::text_emphasis},
    {K::text_emphasis_color, F::text_emphasis}, {K::text_emphasis_position, F::text_emphasis}};

constexpr std::string_view line_keywords[] = {"none", "underline", "overline", "line-through", "blink"};

// Lines alone are CSS 2's text-decoration, which every browser reads unprefixed.
bool holds_lines_only(const TokenList& value)
{
    // `underline overline` passes, while `underline dotted` or any function does not. Comparison
    // ignores ASCII case.
    for (const Token& token : value.tokens) {
        if (token.is(TokenKind::WhiteSpace))
            continue;
        if (!token.is(TokenKind::Ident))
            return false;
        bool line = false;
        for (std::string_view keyword : line_keywords)
            line = line || equals_ignoring_ascii_case(token.text, keyword);
        if (!line)
            return false;
    }
    return true;
}

}

const PrefixedFamily animation_family {animation_longhands, int(std::size(animation_longhands)), K::animation, F::keyframes, true};
// The shorthand has a prefix feature of its own, so `text-decoration` and its longhands can need
// different prefixes for the same targets.
const PrefixedFamily text_decoration_family {text_decoration_longhands, int(std::size(text_decoration_longhands)),
    K::text_decoration, F::text_decoration_shorthand, false, true, true};
const PrefixedFamily text_emphasis_family {text_emphasis_longhands, int(std::size(text_emphasis_longhands)),
    K::text_emphasis, F::text_emphasis, false, true, true};

namespace {

// True when `set` holds every bit of `part`; an empty `part` is therefore covered by any set.
bool covers(VendorPrefix set, VendorPrefix part) { return (uint8_t(set) & uint8_t(part)) == uint8_t(part); }

}

bool PrefixedLonghandsHandler::handle_shorthand(const Declaration& declaration, PropertyId name, DeclarationList& out,
    PropertyHandlerContext& context)
{
    const int source = prefix_index(name.prefix);
    const bool typed = context.source && context.source->property && context.source->property->is_typed();
    // A typed_shorthand family takes only values that were read into a typed property. The others
    // take any non-empty tokens, those with variables only when holds_variables is set.
    const bool readable = m_family.typed_shorthand
        ? typed
        : !declaration.value.empty() && (m_family.holds_variables || !has_variable_reference(declaration.value));
    if (!readable || source < 0) {
        // Kept as written, after everything held, so the block reads in its order.
        flush(out, context);
        // The caller has to write the declaration, unlike in the longhand path, which pushes it
        // itself.
        return false;
    }
    // The shorthand sets every longhand again for its prefixes: what is held for them goes.
    for (int i = 0; i < m_family.count; i++) {
        std::optional<Held>& held = m_held[i];
        if (!held)
            continue;
        if (covers(name.prefix, held->prefix)) {
            held.reset();
            continue;
        }
        // With animation-name held for webkit and plain, a plain `animation` leaves only the
        // webkit copy, and the stored plain declaration is dropped with its bit.
        held->prefix = without(held->prefix, name.prefix);
        for (VendorPrefix prefix : {VendorPrefix::webkit, VendorPrefix::moz, VendorPrefix::ms, VendorPrefix::o, VendorPrefix::none})
            if (contains(name.prefix, prefix))
                held->sources[prefix_index(prefix)].reset();
    }
    // The same value under another prefix only widens the set, so the copies become one entry.
    if (m_shorthand && m_shorthand->value == declaration.value) {
        m_shorthand->prefix = m_shorthand->prefix | name.prefix;
    } else {
        if (m_shorthand) {
            // The older shorthand loses the prefix that is being set again, so the flush below
            // writes it just for the others.
            m_shorthand->prefix = without(m_shorthand->prefix, name.prefix);
            m_shorthand->sources[source].reset();
        }
        // Longhands held for other prefixes were written before this one.
        flush(out, context);
        m_shorthand = Held {declaration.value, name.prefix, {}};
    }
    m_shorthand->sources[source] = *context.source;
    m_has_any = true;
    return true;
}

// A longhand after the shorthand, for the same prefixes and as many items, becomes part of it.
bool PrefixedLonghandsHandler::fold_into_shorthand(const Declaration& declaration, PropertyId name,
    PropertyHandlerContext& context)
{
    // Folding needs the same prefix set on both sides, as a merged value would otherwise reach
    // prefixes the longhand was not written for. Variables rule it out because the items could not
    // be counted.
    if (!m_family.typed_shorthand || !m_shorthand || m_shorthand->prefix != name.prefix
        || has_variable_reference(declaration.value))
        return false;
    // The names read stay views of the text, so each text is the arena's, not the print buffer's.
    auto in_arena = [&](const TokenList& value) {
        std::string_view text = value_text(value);
        char* copy = static_cast<char*>(context.arena.alloc(text.size() + 1, 0));
        if (!copy)
            out_of_memory();
        std::memcpy(copy, text.data(), text.size());
        return std::string_view(copy, text.size());
    };
    ParserInput shorthand_input(in_arena(m_shorthand->value), context.arena);
    Parser shorthand_parser(shorthand_input);
    auto animations = shorthand_parser.parse_entirely([](Parser& p) { return AnimationList::parse(p); });
    if (!animations)
        return false;
    ParserInput input(in_arena(declaration.value), context.arena);
    Parser parser(input);
    auto items = parser.parse_entirely([&](Parser& p) {
        return parse_arena_list<Animation>(p, [&](Parser& item) { return Animation::parse_longhand(name.kind, item); });
    });
    // Items are paired by position. `animation: a 1s, b 2s` takes in `animation-delay: 1s, 2s`,
    // while a single `1s` has a different count and stays a separate longhand.
    if (!items || items->count != animations->count)
        return false;
    auto* merged = static_cast<Animation*>(context.arena.alloc(sizeof(Animation) * animations->count, 3));
    if (!merged)
        out_of_memory();
    // The items go into a new array, each one copied from the shorthand and then given the one
    // field the longhand sets.
    for (uint32_t i = 0; i < animations->count; i++) {
        merged[i] = animations->items[i];
        merged[i].take_longhand(name.kind, items->items[i]);
    }
    m_shorthand->value = with_optional_spaces(tokens_of_value(AnimationList {merged, animations->count}, context.arena), false, context.arena);
    // The stored declarations still show the shorthand without the longhand. Clearing them makes
    // flush_held build the text from the merged value.
    for (auto& written : m_shorthand->sources)
        written.reset();
    return true;
}

bool PrefixedLonghandsHandler::handle_property(const Declaration& declaration, PropertyId name, DeclarationList& out,
    PropertyHandlerContext& context)
{
    // Without browsers such a family leaves its declarations to the caller, and nothing is held.
    if (m_family.for_browsers_only && !context.has_browsers())
        return false;
    // The custom kind is kept off the shorthand path even if a family names it as its shorthand.
    if (name.kind == m_family.shorthand && name.kind != K::custom)
        return handle_shorthand(declaration, name, out, context);
    int index = -1;
    for (int i = 0; i < m_family.count; i++) {
        if (m_family.longhands[i].kind == name.kind)
            index = i;
    }
    if (index < 0)
        return false;
    // After this block no shorthand is held, which keeps the rule that the two kinds do not wait
    // side by side.
    if (m_shorthand) {
        if (fold_into_shorthand(declaration, name, context))
            return true;
        // Written after the shorthand, the longhand overrides it where it stands.
        flush(out, context);
    }
    std::optional<Held>& held = m_held[index];
    const int source = prefix_index(name.prefix);
    if ((has_variable_reference(declaration.value) && !m_family.holds_variables) || declaration.value.empty() || source < 0) {
        // Kept as written, after everything held, so the block reads in its order.
        flush(out, context);
        // The original declaration is preferred to the one passed in, as it is for the stored
        // sources below.
        out.push_back(context.source ? *context.source : declaration);
        return true;
    }
    if (held && held->value == declaration.value) {
        held->prefix = held->prefix | name.prefix;
    } else {
        // For its own prefix the later value is the one that counts: the earlier one stays for
        // the other prefixes only.
        if (held) {
            // With `a` held for webkit and plain, a plain `b` strips the plain bit, flush_one
            // writes `a` for webkit, and `b` is then held for plain. If no bit is left, the old
            // value is overwritten without being written.
            held->prefix = VendorPrefix(uint8_t(held->prefix) & ~uint8_t(name.prefix));
            held->sources[source].reset();
            if (held->prefix != VendorPrefix::empty)
                flush_one(index, out, context);
        }
        held = Held {declaration.value, name.prefix, {}};
    }
    // Kept for each prefix so that flush_held can repeat the declaration exactly as it stood.
    held->sources[source] = context.source ? *context.source : declaration;
    m_has_any = true;
    return true;
}

void PrefixedLonghandsHandler::flush_held(std::optional<Held>& held, PropertyKind kind, PropertyPrefixFeature feature,
    DeclarationList& out, PropertyHandlerContext& context)
{
    if (!held)
        return;
    // `text-decoration: underline` thus keeps just the prefixes it was written with, even for
    // targets that need a prefixed shorthand.
    const VendorPrefix prefixes = kind == K::text_decoration && holds_lines_only(held->value)
        ? held->prefix
        : needed_prefixes(context.targets, held->prefix, feature);
    // The plain form comes last, so it wins in a browser that also reads a prefixed one.
    for (VendorPrefix prefix : {VendorPrefix::webkit, VendorPrefix::moz, VendorPrefix::ms, VendorPrefix::o, VendorPrefix::none}) {
        if (!contains(prefixes, prefix))
            continue;
        // A prefix that was present in the source gets its own declaration back; one added for the
        // targets is built from the held value.
        if (const auto& source = held->sources[prefix_index(prefix)])
            out.push_back(*source);
        else
            out.push_back(make_declaration(prefixed_property_name(kind, prefix), held->value, context.is_important));
    }
    held.reset();
}

void PrefixedLonghandsHandler::flush_one(int index, DeclarationList& out, PropertyHandlerContext& context)
{
    flush_held(m_held[index], m_family.longhands[index].kind, m_family.longhands[index].feature, out, context);
}

// Does nothing when the handler is empty, so it can be called before every as-written declaration.
// The shorthand goes first because it would reset longhands written ahead of it.
void PrefixedLonghandsHandler::flush(DeclarationList& out, PropertyHandlerContext& context)
{
    if (!m_has_any)
        return;
    m_has_any = false;
    flush_held(m_shorthand, m_family.shorthand, m_family.shorthand_feature, out, context);
    for (int i = 0; i < m_family.count; i++)
        flush_one(i, out, context);
}

}
