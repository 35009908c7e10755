// Character properties, the grapheme break table and the width of a finished cluster.
#include "base/terminal_text.h"
#include "base/terminal_text_tables.h"

#include <array>

namespace kiv::terminal_text {

// Looks up twice in one array: the block start plus the low 8 bits gives an index, and that index,
// at most 255, selects the property byte at the front of the same array. U+1F600 uses block 0x1F6
// at offset 0.
uint8_t property_byte(uint32_t code_point)
{
    // Keeping 21 bits bounds the block number to 0x1FFF for any input.
    const uint32_t c = code_point & 0x1FFFFF;
    const uint8_t index = tables::property_data[tables::property_blocks[c >> 8] + (c & 0xFF)];
    return tables::property_data[index];
}

namespace {

constexpr bool extending(BreakClass c)
{
    return c == BreakClass::ZWJ || c == BreakClass::ZWNJ || c == BreakClass::Extend ||
           c == BreakClass::ConjunctLinker;
}

constexpr bool pictographic(BreakClass c)
{
    return c == BreakClass::ExtendedPictographic || c == BreakClass::EmojiModifierBase;
}

constexpr bool conjunct_joiner(BreakClass c)
{
    return c == BreakClass::ZWJ || c == BreakClass::Extend || c == BreakClass::ConjunctLinker;
}

// Decides whether c stays in the cluster of p. State 1 means a regional pair was just completed, 2
// a pictograph followed by extenders, 3 a conjunct consonant followed by joiners, and 4 the same
// with a linker among them.
constexpr bool no_boundary(BreakClass p, BreakClass c, unsigned s)
{
    using B = BreakClass;
    if (p == B::Prepend)
        return true;
    if (c == B::SpacingMark || extending(c))
        return true;
    if (p == B::L && (c == B::L || c == B::V || c == B::LV || c == B::LVT))
        return true;
    if ((p == B::V || p == B::LV) && (c == B::V || c == B::T))
        return true;
    if ((p == B::T || p == B::LVT) && c == B::T)
        return true;
    if (p == B::EmojiModifierBase && c == B::EmojiModifier)
        return true;
    // Flags pair up: of four regional indicators the first two join and set state 1, the third
    // starts a new cluster and clears it, and the fourth joins the third.
    if (p == B::RegionalIndicator && c == B::RegionalIndicator && s != 1)
        return true;
    if (p == B::ZWJ && pictographic(c) && s == 2)
        return true;
    if ((p == B::ZWJ || p == B::Extend || p == B::ConjunctLinker) && c == B::ConjunctConsonant && s == 4)
        return true;
    return false;
}

// Computes the state after c from the state before it; a pair that continues no sequence returns
// to 0.
constexpr unsigned next_state(BreakClass p, BreakClass c, unsigned s)
{
    using B = BreakClass;
    if (p == B::RegionalIndicator && c == B::RegionalIndicator && s != 1)
        return 1;
    if (pictographic(p) && (extending(c) || (p == B::EmojiModifierBase && c == B::EmojiModifier)))
        return 2;
    // ZWJ is absent from the previous classes, so anything extending after a ZWJ drops state 2. A
    // pictograph must therefore follow the ZWJ directly to be joined.
    if (s == 2 && (p == B::ZWNJ || p == B::EmojiModifier || p == B::Extend || p == B::ConjunctLinker) &&
        extending(c))
        return 2;
    if (p == B::ConjunctConsonant && (c == B::ZWJ || c == B::Extend))
        return 3;
    if (p == B::ConjunctConsonant && c == B::ConjunctLinker)
        return 4;
    // Once a linker has been seen, state 4 lasts through further joiners; state 3 moves to 4 when
    // one arrives.
    if ((s == 3 || s == 4) && conjunct_joiner(p) && conjunct_joiner(c))
        return s == 4 || c == B::ConjunctLinker ? 4 : 3;
    return 0;
}

// Index: current × 256 + previous × 8 + state; bit 0 = boundary, bits 1-3 = next state.
constexpr std::array<uint8_t, break_class_count * 256> make_break_table()
{
    std::array<uint8_t, break_class_count * 256> table {};
    for (unsigned c = 0; c < break_class_count; c++)
        for (unsigned p = 0; p < 32; p++)
            for (unsigned s = 0; s < 8; s++) {
                uint8_t entry = 0;
                // Each current class has 32 × 8 slots so that the index is plain arithmetic. Slots
                // for unused classes and states hold 0, which reads as no boundary and state 0.
                if (p < break_class_count && s <= 4) {
                    const auto pc = static_cast<BreakClass>(p), cc = static_cast<BreakClass>(c);
                    entry = static_cast<uint8_t>((no_boundary(pc, cc, s) ? 0 : 1) | (next_state(pc, cc, s) << 1));
                }
                table[c * 256 + p * 8 + s] = entry;
            }
    return table;
}

constexpr auto break_table = make_break_table();

} // namespace

BreakDecision grapheme_break(BreakClass previous, BreakClass current, uint8_t state)
{
    // The mask keeps the state inside its 8 slots. Two regional indicators in state 0 read entry
    // 2: no boundary, next state 1.
    const uint8_t entry =
        break_table[static_cast<unsigned>(current) * 256 + static_cast<unsigned>(previous) * 8 + (state & 7)];
    return {(entry & 1) != 0, static_cast<uint8_t>(entry >> 1)};
}

void Cluster::open(uint32_t code_point, bool ambiguous_as_wide)
{
    *this = Cluster {};
    first = code_point;
    first_width = static_cast<uint8_t>(member_width(code_point, ambiguous_as_wide));
    first_is_emoji = (property_byte(code_point) & 0x80) != 0;
    // The first code point also goes through add, so the count, sum and flags include it.
    add(code_point, ambiguous_as_wide);
}

void Cluster::add(uint32_t code_point, bool ambiguous_as_wide)
{
    if (count < 255)
        count++;
    // The sum is formed in a wider type before it is capped, so it cannot wrap.
    const unsigned sum = width_sum + member_width(code_point, ambiguous_as_wide);
    width_sum = static_cast<uint16_t>(sum > 1023 ? 1023 : sum);
    switch (code_point) {
    case 0x20E3: has_keycap = true; break;
    case 0x200D: has_zwj = true; break;
    case 0xFE0E: has_text_selector = true; break;
    case 0xFE0F: has_emoji_selector = true; break;
    default:
        if (code_point >= 0x1F1E6 && code_point <= 0x1F1FF)
            has_regional_indicator = true;
        else if (code_point >= 0x1F3FB && code_point <= 0x1F3FF)
            has_emoji_modifier = true;
    }
}

// The rules run from strongest to weakest and the first match decides. Only a cluster with no
// selector and no emoji rule uses the sum of its members.
unsigned Cluster::width() const
{
    if (count == 0)
        return 0;
    if (has_keycap)
        return 2;
    // A lone regional indicator takes one column and a pair takes two.
    if (has_regional_indicator)
        return count == 1 ? 1 : 2;
    if (first_is_emoji && (has_zwj || has_emoji_modifier))
        return 2;
    if (!has_text_selector && !has_emoji_selector)
        return width_sum;
    if (has_emoji_selector && first_width != 2) {
        // Keycap bases and other ASCII stay text-width even when asked for emoji presentation.
        return first < 0x80 ? 1 : 2;
    }
    // Reached with a text selector, or with a first character that is already wide. The text
    // selector does not narrow a wide character, and a zero-width one still takes one column.
    return first_width == 2 ? 2 : 1;
}

} // namespace kiv::terminal_text
