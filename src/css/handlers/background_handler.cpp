// The background handler.

#include "css/handlers/background_handler.h"

#include "css/color/css_color.h"
#include "css/handlers/declaration_value.h"

namespace kiv::css {

namespace {

using K = PropertyKind;
enum Slot { color, image, position, position_x, position_y, repeat, size, attachment, origin, clip };
constexpr PropertyKind slot_kinds[BackgroundHandler::slot_count] = {K::background_color, K::background_image,
    K::background_position, K::background_position_x, K::background_position_y, K::background_repeat,
    K::background_size, K::background_attachment, K::background_origin, K::background_clip};

int slot_of(PropertyKind kind)
{
    for (int i = 0; i < BackgroundHandler::slot_count; i++) {
        if (slot_kinds[i] == kind)
            return i;
    }
    return -1;
}

}

bool BackgroundHandler::handle_property(const Declaration& declaration, PropertyId name, DeclarationList& out,
    PropertyHandlerContext& context)
{
    int slot = slot_of(name.kind);
    if (slot < 0 && name.kind != K::background)
        return false;
    const Declaration& written = context.as_written(declaration);
    if (slot < 0 || has_variable_reference(declaration.value) || declaration.value.empty()
        || (slot != clip && name.prefix != VendorPrefix::none)) {
        flush(out, context);
        out.push_back(written);
        return true;
    }
    if (slot == color && m_slots[color] && context.has_browsers()) {
        // A colour some target lacks keeps the one before it as its fallback.
        auto parsed = parse_value<CssColor>(declaration.value, context.arena);
        if (!parsed || parsed->possible_fallbacks(context.targets) != ColorFallbackKind {})
            flush(out, context);
    }
    if (slot == position)
        m_slots[position_x].reset(), m_slots[position_y].reset();
    if ((slot == position_x || slot == position_y))
        m_slots[position].reset();
    if (slot == clip) {
        bool same = m_slots[clip] && m_slots[clip]->tokens == declaration.value;
        if (m_slots[clip] && !same && (uint8_t(name.prefix) & ~uint8_t(m_clip_prefix)))
            flush(out, context);
        if (!m_slots[clip] || !same) {
            for (auto& source : m_clip_sources)
                source.reset();
            m_clip_prefix = VendorPrefix::empty;
        }
        m_clip_prefix = m_clip_prefix | name.prefix;
        if (int index = prefix_index(name.prefix); index >= 0)
            m_clip_sources[index] = written;
    }
    m_slots[slot] = Slot {written, declaration.value};
    m_has_any = true;
    return true;
}

void BackgroundHandler::flush(DeclarationList& out, PropertyHandlerContext& context)
{
    if (!m_has_any)
        return;
    m_has_any = false;
    std::optional<Slot> slots[slot_count];
    for (int i = 0; i < slot_count; i++)
        slots[i] = std::exchange(m_slots[i], std::nullopt);
    for (int i : {color, image, position}) {
        if (slots[i])
            out.push_back(slots[i]->declaration);
    }
    if (slots[position_x] && slots[position_y]) {
        const TokenList* parts[2] = {&slots[position_x]->tokens, &slots[position_y]->tokens};
        out.push_back(make_declaration("background-position", join_values(parts, 2, context.arena), context.is_important));
    } else {
        for (int i : {position_x, position_y}) {
            if (slots[i])
                out.push_back(slots[i]->declaration);
        }
    }
    for (int i : {repeat, size, attachment, origin}) {
        if (slots[i])
            out.push_back(slots[i]->declaration);
    }
    if (slots[clip]) {
        VendorPrefix prefixes = std::exchange(m_clip_prefix, VendorPrefix::empty);
        for (VendorPrefix prefix : {VendorPrefix::webkit, VendorPrefix::moz, VendorPrefix::ms, VendorPrefix::o, VendorPrefix::none}) {
            if (!contains(prefixes, prefix))
                continue;
            auto& source = m_clip_sources[prefix_index(prefix)];
            if (source)
                out.push_back(*source);
            else
                push_prefixed(out, K::background_clip, prefix, slots[clip]->tokens, context.is_important);
            source.reset();
        }
    }
}

}
