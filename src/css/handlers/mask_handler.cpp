// The mask handler.

#include "css/handlers/mask_handler.h"

#include <vector>

#include "css/ascii_case.h"
#include "css/handlers/declaration_value.h"
#include "css/handlers/layer_shorthand.h"
#include "css/handlers/property_prefixes.h"
#include "css/properties/property.h"

namespace kiv::css {

namespace {

using K = PropertyKind;
// These values index m_slots, slot_kinds and shorthand_initial, so all of them must keep the same
// order, which is also the order flush writes the longhands in. Composite and mode stay last
// because handle_property uses slot < composite to pick the longhands whose -webkit- copy needs no
// translation.
enum Slot { image, position, size, repeat, clip, origin, composite, mode };
constexpr PropertyKind slot_kinds[MaskHandler::slot_count] = {K::mask_image, K::mask_position, K::mask_size,
    K::mask_repeat, K::mask_clip, K::mask_origin, K::mask_composite, K::mask_mode};

int slot_of(PropertyKind kind) { return index_of_kind(slot_kinds, kind); }

// Origin comes before clip so that "padding-box content-box" sets the origin to padding-box and
// the clip to content-box.
constexpr LayerComponent shorthand_components[] = {{image, read_image}, {position, read_component<PositionValue>},
    {repeat, read_component<BackgroundRepeat>}, {origin, read_keyword<K::mask_origin>}, {clip, read_keyword<K::mask_clip>},
    {composite, read_keyword<K::mask_composite>}, {mode, read_keyword<K::mask_mode>}};
constexpr std::string_view shorthand_initial[MaskHandler::slot_count] = {
    "none", "0% 0%", "auto", "repeat", "border-box", "border-box", "add", "match-source"};
constexpr LayerGrammar shorthand_grammar {shorthand_components, position, size, origin, clip, -1, shorthand_initial};

// The properties written apart from the longhands, which keep their place after what is held.
bool is_mask_family(PropertyKind kind)
{
    // Kinds outside this test pass through without a flush. A property that can override a held
    // longhand must be matched here, or it would be written ahead of values that stood before it.
    return kind == K::mask || kind == K::mask_position_x || kind == K::mask_position_y || kind == K::webkit_mask_composite
        || slot_of(kind) >= 0;
}

// The keywords of the -webkit- forms of mask-composite and mask-mode, pairs of standard and
// -webkit- spelling.
constexpr std::string_view webkit_composites[][2] = {
    {"add", "source-over"}, {"subtract", "source-out"}, {"intersect", "source-in"}, {"exclude", "xor"}};
constexpr std::string_view webkit_modes[][2] = {{"alpha", "alpha"}, {"luminance", "luminance"}, {"match-source", "auto"}};

// The layers with each keyword in its -webkit- spelling; nothing when one has none.
template <size_t n>
std::optional<TokenList> webkit_keywords(const std::vector<TokenList>& layers, const std::string_view (&pairs)[n][2], Allocator arena)
{
    std::string text;
    for (const TokenList& layer : layers) {
        std::string_view found;
        for (const auto& pair : pairs) {
            if (spelled(layer, {pair[0]}))
                found = pair[1];
        }
        // One untranslated layer drops the whole list, since leaving out just that item would
        // shift the later keywords onto the wrong layers. When all translate, "add, exclude"
        // becomes "source-over,xor".
        if (found.empty())
            return std::nullopt;
        text += text.empty() ? "" : ",";
        text += found;
    }
    return with_optional_spaces(tokens_of_text(text, arena), false, arena);
}

// The -webkit- copy of a held longhand, where the targets need one (mode and composite have
// their own -webkit- properties and keywords).
void push_webkit_copy(DeclarationList& out, int slot, const Declaration& held, PropertyHandlerContext& context,
    unsigned webkit_written)
{
    // A -webkit- value the author wrote in this block is the one for those browsers.
    if (webkit_written & (1u << slot))
        return;
    if (!contains(needed_prefixes(context.targets, VendorPrefix::none, PropertyPrefixFeature::mask), VendorPrefix::webkit))
        return;
    // Laid out, the copy keeps the spaces after its commas, as the standard declaration does.
    TokenList value = with_optional_spaces(with_value_tokens(held, context.arena).value, false, context.arena, true);
    // These two change both name and keywords, so they never reach the prefixed name below;
    // without a translation no copy is written.
    if (slot == composite || slot == mode) {
        thread_local std::vector<TokenList> layers;
        split_layers(value, layers);
        auto translated = slot == composite ? webkit_keywords(layers, webkit_composites, context.arena)
                                            : webkit_keywords(layers, webkit_modes, context.arena);
        if (translated)
            out.push_back(make_declaration(slot == composite ? "-webkit-mask-composite" : "-webkit-mask-source-type",
                *translated, context.is_important));
        return;
    }
    out.push_back(make_declaration(prefixed_property_name(slot_kinds[slot], VendorPrefix::webkit), value, context.is_important));
}

bool is_zero_percentage(const PositionComponent& component)
{
    // Only a percentage counts: a component held as a zero length is not matched, and its position
    // is written out.
    return component.kind == PositionComponent::Kind::Length && component.value.kind == LengthPercentage::Kind::Percentage
        && component.value.percentage == 0;
}

}

// Returns true when the value is now held in m_slots, and false when the declaration is left to
// the caller. A readable mask fills all the slots and a plain longhand replaces its own, so "mask:
// url(a.svg); mask-size: cover" ends as one mask with the size folded in. Other members of the
// family first push out what is held, which keeps the cascade order.
bool MaskHandler::handle_property(const Declaration& declaration, PropertyId name, DeclarationList& out,
    PropertyHandlerContext& context)
{
    if (!is_mask_family(name.kind))
        return false;
    int slot = slot_of(name.kind);
    if (name.kind == K::mask && name.prefix == VendorPrefix::none && !has_variable_reference(declaration.value)
        && take_shorthand(declaration.value, context)) {
        m_has_any = true;
        return true;
    }
    // The bit is set before the flush below, so a -webkit- longhand also stops the copy of a
    // standard value held from earlier in the block. For "mask-size: cover; -webkit-mask-size:
    // contain" bit 2 is set and mask-size is written alone.
    if (name.prefix == VendorPrefix::webkit && slot >= 0)
        m_webkit_written |= 1u << slot;
    else if (name.kind == K::webkit_mask_composite)
        m_webkit_written |= 1u << composite;
    // Prefixed, var() and empty values cannot be merged by layer, so they end the current run of
    // held longhands.
    if (slot < 0 || name.prefix != VendorPrefix::none || has_variable_reference(declaration.value) || declaration.value.empty()) {
        flush(out, context);
        // A var() value of a longhand that has a -webkit- twin gets its copy as written.
        if (slot >= 0 && slot < composite && name.prefix == VendorPrefix::none && has_variable_reference(declaration.value))
            push_webkit_copy(out, slot, context.as_written(declaration), context, m_webkit_written);
        return false;
    }
    m_slots[slot] = context.as_written(declaration);
    m_has_any = true;
    return true;
}

bool MaskHandler::take_shorthand(const TokenList& value, PropertyHandlerContext& context)
{
    thread_local std::string texts[slot_count];
    // Nothing has been stored yet, so a shorthand that does not read leaves the held longhands as
    // they were for the flush in handle_property.
    if (!read_layers(value, shorthand_grammar, context.arena, texts))
        return false;
    Declaration layers[slot_count];
    for (int i = 0; i < slot_count; i++) {
        layers[i] = declaration_of_text(slot_kinds[i], texts[i], context.is_important, context.arena);
        if (!layers[i].property)
            layers[i].value = with_optional_spaces(layers[i].value, false, context.arena);
    }
    // Every slot is replaced, including those the author left out: after "mask-size: cover; mask:
    // url(a.svg)" the held size is auto.
    for (int i = 0; i < slot_count; i++)
        m_slots[i] = layers[i];
    return true;
}

// All checks come before the first push_back, so false means nothing was written and flush can
// fall back to the longhands.
bool MaskHandler::write_shorthand(DeclarationList& out, PropertyHandlerContext& context)
{
    for (auto& slot : m_slots) {
        if (!slot)
            return false;
    }
    // Only the typed position says whether a layer's is the initial 0% 0%.
    const Property* typed = m_slots[position]->property;
    const PositionList* positions = typed && typed->is_typed() ? std::get_if<PositionList>(&typed->value) : nullptr;
    if (!positions)
        return false;
    thread_local std::vector<TokenList> layers[slot_count];
    for (int i = 0; i < slot_count; i++)
        split_layers(with_value_tokens(*m_slots[i], context.arena).value, layers[i]);
    // Lists are not repeated to match the images: two images with a single size fail here and stay
    // longhands. The equal counts also make indexing every list by the same i valid below.
    size_t count = layers[image].size();
    for (auto& list : layers) {
        if (list.size() != count)
            return false;
    }
    if (positions->count != count)
        return false;

    thread_local std::vector<Token> value;
    Token space = Token::make(TokenKind::WhiteSpace, " ");
    auto append = [&](const TokenList& part) {
        if (!value.empty() && !value.back().is(TokenKind::Comma))
            value.push_back(space);
        value.insert(value.end(), part.tokens.begin(), part.tokens.end());
    };
    // The layers as the mask shorthand writes them; the -webkit- one has no composite and mode.
    auto write_layers = [&](bool standard) {
    // The buffer is shared by the -webkit-mask and mask calls, so each starts it afresh.
    value.clear();
    for (size_t i = 0; i < count; i++) {
        append(layers[image][i]);
        bool initial_size = spelled(layers[size][i], {"auto", "auto auto"});
        const PositionValue& at = positions->items[i];
        // A size can only follow a position, so a size other than auto forces the position out
        // even when it is 0% 0%, giving "0% 0%/cover".
        if (!initial_size || !is_zero_percentage(at.x) || !is_zero_percentage(at.y)) {
            append(layers[position][i]);
            if (!initial_size) {
                value.push_back(Token::make_delim('/'));
                value.insert(value.end(), layers[size][i].tokens.begin(), layers[size][i].tokens.end());
            }
        }
        if (!spelled(layers[repeat][i], {"repeat", "repeat repeat"}))
            append(layers[repeat][i]);
        // One box stands for both when they agree; border-box for both is the initial pair.
        const TokenList &box = layers[origin][i], &clipped = layers[clip][i];
        bool same_box = box == clipped;
        if (!(same_box && spelled(box, {"border-box"}))) {
            // Origin goes first, the order in which read_layers assigns two boxes; swapping them
            // would exchange their meaning when the result is read again.
            append(box);
            if (!same_box)
                append(clipped);
        }
        if (standard && !spelled(layers[composite][i], {"add"}))
            append(layers[composite][i]);
        if (standard && !spelled(layers[mode][i], {"match-source"}))
            append(layers[mode][i]);
        if (i + 1 < count)
            value.push_back(Token::make(TokenKind::Comma, ","));
    }
    // Declarations hold views, so the tokens move to the arena before the next call overwrites the
    // buffer.
    TokenList merged = TokenList::copy(context.arena, value.data(), value.size());
    return with_optional_spaces(merged, true, context.arena, true);
    };
    if (contains(needed_prefixes(context.targets, VendorPrefix::none, PropertyPrefixFeature::mask), VendorPrefix::webkit)) {
        out.push_back(make_declaration("-webkit-mask", write_layers(false), context.is_important));
        // The -webkit-mask value leaves out composite and mode, so each gets a declaration of its
        // own unless every layer has the initial keyword.
        auto all = [&](int slot, std::string_view initial) {
            for (const TokenList& layer : layers[slot]) {
                if (!spelled(layer, {initial}))
                    return false;
            }
            return true;
        };
        if (!all(composite, "add"))
            push_webkit_copy(out, composite, *m_slots[composite], context, m_webkit_written);
        if (!all(mode, "match-source"))
            push_webkit_copy(out, mode, *m_slots[mode], context, m_webkit_written);
    }
    out.push_back(make_declaration("mask", write_layers(true), context.is_important));
    return true;
}

void MaskHandler::flush(DeclarationList& out, PropertyHandlerContext& context)
{
    // Clearing the flag here makes a second flush with nothing new held a no-op.
    if (!std::exchange(m_has_any, false))
        return;
    if (!write_shorthand(out, context)) {
        for (int i = 0; i < slot_count; i++) {
            if (!m_slots[i])
                continue;
            // The copy goes before its standard longhand, so the standard one comes later in the
            // cascade.
            push_webkit_copy(out, i, *m_slots[i], context, m_webkit_written);
            out.push_back(*m_slots[i]);
        }
    }
    for (auto& slot : m_slots)
        slot.reset();
}

void MaskHandler::end_block()
{
    // This is kept out of flush, which can run several times within a block while the written
    // -webkit- longhands still count for the rest of it.
    m_webkit_written = 0;
}

}
