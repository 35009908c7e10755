/*
 * Builds the record by appending to one byte vector, from `encode` through `put_fields` down to
 * the small integer and text writers. A writer that meets an oversized length returns false at
 * once and may leave earlier bytes behind; its callers pass the false upward, and `encode` alone
 * cuts the vector back. The record and its nested items are tagged and end in a zero byte, while
 * the problems block and the route pairs have no inner tags and depend on a fixed order.
 */
#include "cli/fallback_message.h"

#include <limits>

namespace kiv::cli {

namespace {

// The largest length the u32 prefix can hold: 4294967295 is accepted, one more is refused.
constexpr uint64_t max_length = std::numeric_limits<uint32_t>::max();

void put_u16(std::vector<uint8_t>& out, uint16_t value)
{
    // The cast keeps the low eight bits, so 0x1234 is written as 34 12.
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

void put_u32(std::vector<uint8_t>& out, uint32_t value)
{
    // The shifts are 0, 8, 16 and 24, so 258 becomes 02 01 00 00.
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(uint8_t(value >> shift));
}

// The size is checked before anything is written, so a refused text adds no bytes. "ab" gives 02
// 00 00 00 61 62, and an empty text is just four zero bytes.
bool put_text(std::vector<uint8_t>& out, const std::string& text)
{
    if (text.size() > max_length)
        return false;
    put_u32(out, uint32_t(text.size()));
    out.insert(out.end(), text.begin(), text.end());
    return true;
}

// The count goes out before the texts. If a later text is refused, the count and the earlier texts
// stay in `out` until `encode` removes them.
bool put_text_list(std::vector<uint8_t>& out, const std::vector<std::string>& list)
{
    if (list.size() > max_length)
        return false;
    put_u32(out, uint32_t(list.size()));
    for (const std::string& text : list)
        if (!put_text(out, text))
            return false;
    return true;
}

// Item tags are numbered separately from the record's own: tag 1 here is not the record's message.
// An item holding only the number 7 becomes 03 07 00 00, that is tag, two value bytes and end
// mark.
bool put_item(std::vector<uint8_t>& out, const FallbackMessage::ProblemItem& item)
{
    if (item.first_text) {
        out.push_back(1);
        if (!put_text(out, *item.first_text))
            return false;
    }
    if (item.second_text) {
        out.push_back(2);
        if (!put_text(out, *item.second_text))
            return false;
    }
    if (item.number) {
        out.push_back(3);
        put_u16(out, *item.number);
    }
    if (item.flag) {
        out.push_back(4);
        out.push_back(*item.flag);
    }
    // Ends this item. Without it a reader would take the next item's first tag as one more field
    // of this item. An item with no fields is this single byte.
    out.push_back(0);
    return true;
}

// These values carry no tags, so they are written even when zero or empty, and a reader finds them
// by position alone. Reordering or leaving out one changes the meaning of the bytes after it.
bool put_problems(std::vector<uint8_t>& out, const FallbackMessage::Problems& problems)
{
    put_u16(out, problems.error_code);
    if (!put_text(out, problems.error_name) || problems.items.size() > max_length)
        return false;
    put_u32(out, uint32_t(problems.items.size()));
    for (const FallbackMessage::ProblemItem& item : problems.items)
        if (!put_item(out, item))
            return false;
    put_u32(out, problems.error_count);
    put_u32(out, problems.warning_count);
    // This fixed zero takes four bytes of the untagged layout; dropping it would shift what
    // follows, starting with the record's next tag or end mark.
    put_u32(out, 0);
    return true;
}

// Present fields go out in ascending tag order. A record with nothing set comes out as the single
// closing zero.
bool put_fields(const FallbackMessage& record, std::vector<uint8_t>& out)
{
    if (record.message) {
        out.push_back(1);
        if (!put_text(out, *record.message))
            return false;
    }
    if (record.routes) {
        out.push_back(2);
        // Tag 2 covers four text lists with a u32 between the second and third, with no marks in
        // between.
        if (!FallbackMessage::encode_routes(record.routes->first, out))
            return false;
        put_u32(out, record.routes->value);
        if (!FallbackMessage::encode_routes(record.routes->second, out))
            return false;
    }
    // `reason` is a plain byte, so 255 stands for absence and cannot itself be sent. A reason of 0
    // is present and gives 03 00.
    if (record.reason != FallbackMessage::no_reason) {
        out.push_back(3);
        out.push_back(record.reason);
    }
    if (record.problems) {
        out.push_back(4);
        if (!put_problems(out, *record.problems))
            return false;
    }
    if (record.context) {
        out.push_back(5);
        if (!put_text(out, *record.context))
            return false;
    }
    out.push_back(0);
    return true;
}

}

// The second list is not attempted once the first is refused. Nothing is cut back here, so a
// direct caller that gets false may find part of the pair in `out`.
bool FallbackMessage::encode_routes(const TextListPair& pair, std::vector<uint8_t>& out)
{
    return put_text_list(out, pair.first) && put_text_list(out, pair.second);
}

bool FallbackMessage::encode(std::vector<uint8_t>& out) const
{
    // The vector may already hold the caller's bytes, so the rollback needs the old length and
    // cannot simply clear it.
    const size_t start = out.size();
    if (put_fields(*this, out))
        return true;
    out.resize(start);
    return false;
}

}
