// The mask handler.

#include "css/handlers/mask_handler.h"

#include <vector>

#include "css/handlers/declaration_value.h"
#include "css/properties/property.h"

namespace kiv::css {

namespace {

using K = PropertyKind;
enum Slot { image, position, size, repeat, clip, origin, composite, mode };
constexpr PropertyKind slot_kinds[MaskHandler::slot_count] = {K::mask_image, K::mask_position, K::mask_size,
    K::mask_repeat, K::mask_clip, K::mask_origin, K::mask_composite, K::mask_mode};

int slot_of(PropertyKind kind)
{
    for (int i = 0; i < MaskHandler::slot_count; i++) {
        if (slot_kinds[i] == kind)
            return i;
    }
    return -1;
}

// The properties written apart from the longhands, which keep their place after what is held.
bool is_mask_family(PropertyKind kind)
{
    return kind == K::mask || kind == K::mask_position_x || kind == K::mask_position_y || kind == K::webkit_mask_composite
        || slot_of(kind) >= 0;
}

bool is_zero_percentage(const PositionComponent& component)
{
    return component.kind == PositionComponent::Kind::Length && component.value.kind == LengthPercentage::Kind::Percentage
        && component.value.percentage == 0;
}

}

bool MaskHandler::handle_property(const Declaration& declaration, PropertyId name, DeclarationList& out,
    PropertyHandlerContext& context)
{
    if (!is_mask_family(name.kind))
        return false;
    int slot = slot_of(name.kind);
    if (slot < 0 || name.prefix != VendorPrefix::none || context.has_browsers() || has_variable_reference(declaration.value)
        || declaration.value.empty()) {
        flush(out, context);
        return false;
    }
    m_slots[slot] = context.as_written(declaration);
    m_has_any = true;
    return true;
}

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
    size_t count = layers[image].size();
    for (auto& list : layers) {
        if (list.size() != count)
            return false;
    }
    if (positions->count != count)
        return false;

    thread_local std::vector<Token> value;
    value.clear();
    Token space = Token::make(TokenKind::WhiteSpace, " ");
    auto append = [&](const TokenList& part) {
        if (!value.empty() && !value.back().is(TokenKind::Comma))
            value.push_back(space);
        value.insert(value.end(), part.tokens.begin(), part.tokens.end());
    };
    for (size_t i = 0; i < count; i++) {
        append(layers[image][i]);
        bool initial_size = spelled(layers[size][i], {"auto", "auto auto"});
        const PositionValue& at = positions->items[i];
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
            append(box);
            if (!same_box)
                append(clipped);
        }
        if (!spelled(layers[composite][i], {"add"}))
            append(layers[composite][i]);
        if (!spelled(layers[mode][i], {"match-source"}))
            append(layers[mode][i]);
        if (i + 1 < count)
            value.push_back(Token::make(TokenKind::Comma, ","));
    }
    TokenList merged = TokenList::copy(context.arena, value.data(), value.size());
    out.push_back(make_declaration("mask", with_optional_spaces(merged, true, context.arena, true), context.is_important));
    return true;
}

void MaskHandler::flush(DeclarationList& out, PropertyHandlerContext& context)
{
    if (!std::exchange(m_has_any, false))
        return;
    if (!write_shorthand(out, context)) {
        for (auto& slot : m_slots) {
            if (slot)
                out.push_back(*slot);
        }
    }
    for (auto& slot : m_slots)
        slot.reset();
}

}
