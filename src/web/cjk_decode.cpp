/*
 * Turns legacy CJK bytes into UTF-16 one byte at a time, with the progress kept in the caller's
 * CjkDecoderState, so a character may be split between two calls. cjkDecodeBytes and gb18030Decode
 * run the shared loop; iso2022JPDecodeByte is a state machine that loop can drive, handing back
 * the bytes of a failed escape through the prepended fields. Its two-byte characters are looked up
 * in a table spread out once from the index.
 */
#include "web/cjk_decode.h"

#include <algorithm>
#include <array>

namespace kiv::cjk {

// decode_bytes reserves one unit per input byte, so two-byte text leaves about half unused. With
// 100 units, a capacity of 125 is kept and 126 is shrunk.
std::u16string Utf16Builder::finish()
{
    if (units_.capacity() > units_.size() + units_.size() / 4)
        units_.shrink_to_fit();
    return std::move(units_);
}

// Made on first use (7,724 stores; made at start-up, its 22 KB were six page faults of every
// process); the index itself is constant data.
const std::array<uint16_t, jis0208_table_size>& jis0208_table()
{
    static const std::array<uint16_t, jis0208_table_size> table = [] {
        std::array<uint16_t, jis0208_table_size> spread {};
        // Pointers missing from the index keep the 0 of the value-initialised array, which readers
        // take as no character. Each pointer must be below jis0208_table_size, as the store is
        // unchecked.
        for (size_t i = 0; i < jis0208_index_size; i++)
            spread[jis0208_index[i].pointer] = jis0208_index[i].code_point;
        return spread;
    }();
    return table;
}

std::u16string cjkDecodeBytes(CjkDecoderState& state, std::span<const uint8_t> bytes, bool flush, bool stop_on_error,
                              bool& saw_error, ByteDecoder decode)
{
    return decode_bytes<false>(state, bytes, flush, stop_on_error, saw_error, decode);
}

bool iso2022JPDecodeByte(CjkDecoderState& state, uint8_t byte, Utf16Builder& out)
{
    using S = Iso2022JpState;
    constexpr uint8_t esc = 0x1B;
    switch (state.iso2022jp_state) {
    case S::ascii:
    case S::roman:
        if (byte == esc) {
            state.iso2022jp_state = S::escape_start;
            return false;
        }
        state.iso2022jp_output = false;
        if (byte == 0x0E || byte == 0x0F || byte > 0x7F)
            return true;
        if (state.iso2022jp_state == S::roman && byte == 0x5C)
            out.append(0x00A5);
        else if (state.iso2022jp_state == S::roman && byte == 0x7E)
            out.append(0x203E);
        else
            out.append(byte);
        return false;
    case S::katakana:
        if (byte == esc) {
            state.iso2022jp_state = S::escape_start;
            return false;
        }
        state.iso2022jp_output = false;
        if (byte >= 0x21 && byte <= 0x5F) {
            out.append(static_cast<char16_t>(0xFF61 + byte - 0x21));
            return false;
        }
        return true;
    case S::lead_byte:
        if (byte == esc) {
            state.iso2022jp_state = S::escape_start;
            return false;
        }
        state.iso2022jp_output = false;
        if (byte >= 0x21 && byte <= 0x7E) {
            state.lead = byte;
            state.iso2022jp_state = S::trail_byte;
            return false;
        }
        return true;
    case S::trail_byte: {
        // ESC in place of a trail byte: the broken pair is an error, but the escape still starts.
        if (byte == esc) {
            state.iso2022jp_state = S::escape_start;
            return true;
        }
        state.iso2022jp_state = S::lead_byte;
        // The trail byte ends the pair: no lead byte is pending any more (a flush must not report
        // a second error for it).
        const uint8_t lead = state.lead;
        state.lead = 0;
        if (byte < 0x21 || byte > 0x7E)
            return true;
        // Rows of 94: lead 0x24 and trail 0x22 give 3 * 94 + 1 = 283.
        const uint16_t pointer = static_cast<uint16_t>((lead - 0x21) * 94 + byte - 0x21);
        const uint16_t code_point = jis0208_code_point(pointer);
        if (code_point == 0)
            return true;
        out.append(code_point);
        return false;
    }
    case S::escape_start:
        if (byte == 0x24 || byte == 0x28) {
            state.lead = byte;
            state.iso2022jp_state = S::escape;
            return false;
        }
        // For ESC A in ascii, the loop writes U+FFFD for the ESC, then feeds A again in the
        // restored state and gets a plain A.
        state.first_prepended = {byte, true};
        state.iso2022jp_output = false;
        state.iso2022jp_state = state.iso2022jp_output_state;
        return true;
    case S::escape: {
        const uint8_t lead = state.lead;
        state.lead = 0;
        S next;
        bool known = true;
        if (lead == 0x28 && byte == 0x42)
            next = S::ascii;
        else if (lead == 0x28 && byte == 0x4A)
            next = S::roman;
        else if (lead == 0x28 && byte == 0x49)
            next = S::katakana;
        else if (lead == 0x24 && (byte == 0x40 || byte == 0x42))
            next = S::lead_byte;
        else
            known = false;
        if (known) {
            state.iso2022jp_state = state.iso2022jp_output_state = next;
            // Still true when no character byte came since the last complete escape: ESC ( B
            // followed directly by ESC ( J reports an error, yet the switch to roman stands.
            const bool error = state.iso2022jp_output;
            state.iso2022jp_output = true;
            return error;
        }
        // Both bytes go back in order. The first is never ESC, so feeding it cannot begin an
        // escape that would overwrite the second.
        state.first_prepended = {lead, true};
        state.second_prepended = {byte, true};
        state.iso2022jp_output = false;
        state.iso2022jp_state = state.iso2022jp_output_state;
        return true;
    }
    }
    return true;
}

std::u16string gb18030Decode(CjkDecoderState& state, std::span<const uint8_t> bytes, bool flush, bool stop_on_error,
                             bool& saw_error, ByteDecoder gb18030_decode_byte)
{
    std::u16string result = decode_bytes<true>(state, bytes, flush, stop_on_error, saw_error, gb18030_decode_byte);
    // The loop's own flush looks at lead only. However many of the three bytes are pending, they
    // make one U+FFFD together.
    if (flush && (state.gb18030_first || state.gb18030_second || state.gb18030_third)) {
        state.gb18030_first = state.gb18030_second = state.gb18030_third = 0;
        saw_error = true;
        result.push_back(0xFFFD);
    }
    return result;
}

} // namespace kiv::cjk
