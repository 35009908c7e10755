#pragma once
// Steps of the CJK legacy decoders of the text codecs (WHATWG Encoding Standard): the generic byte
// loop that feeds a per-byte decoder and collects UTF-16, the ISO-2022-JP per-byte decoder, and the
// GB18030 wrapper with its end-of-stream check. The codec chooses the encoding and owns the state;
// the GB18030 per-byte decoder is the codec's. Errors never fail a call: each becomes U+FFFD.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace kiv::cjk {

// UTF-16 output of one decode call.
class Utf16Builder {
public:
    void reserve(size_t units) { units_.reserve(units); }
    void append(char16_t unit) { units_.push_back(unit); }
    void append_code_point(uint32_t code_point)
    {
        if (code_point < 0x10000) {
            units_.push_back(static_cast<char16_t>(code_point));
        } else {
            code_point -= 0x10000;
            units_.push_back(static_cast<char16_t>(0xD800 + (code_point >> 10)));
            units_.push_back(static_cast<char16_t>(0xDC00 + (code_point & 0x3FF)));
        }
    }
    size_t length() const { return units_.size(); }
    // The result; capacity beyond a quarter over the length is given back.
    std::u16string finish();

private:
    std::u16string units_;
};

enum class Iso2022JpState : uint8_t { ascii = 0, roman = 1, katakana = 2, lead_byte = 3, trail_byte = 4, escape_start = 5, escape = 6 };

struct PrependedByte {
    uint8_t value = 0;
    bool present = false;
};

// State of one CJK decoder instance (the fields these steps use).
struct CjkDecoderState {
    Iso2022JpState iso2022jp_state = Iso2022JpState::ascii;
    Iso2022JpState iso2022jp_output_state = Iso2022JpState::ascii;
    bool iso2022jp_output = false;
    uint8_t lead = 0;  // 0 when none; ISO-2022-JP also keeps an escape's first byte here
    PrependedByte first_prepended;
    PrependedByte second_prepended;
    PrependedByte third_prepended; // gb18030 gives back up to three bytes
    bool jis0212 = false;          // EUC-JP: the pending pair is read from index jis0212
    uint8_t gb18030_first = 0, gb18030_second = 0, gb18030_third = 0;
};

// Decodes one byte into `out`; true when the byte is an error (the caller appends U+FFFD).
using ByteDecoder = bool (*)(CjkDecoderState& state, uint8_t byte, Utf16Builder& out);

// Feeds every byte (and the bytes a decoder prepends) to `decode`. On an error: `saw_error` is set,
// U+FFFD appended, and with `stop_on_error` the lead byte is cleared and decoding ends. With `flush`,
// a lead byte left at the end is an error too. With `ascii_passes`, an ASCII byte met with nothing
// pending stands for itself without a call (true of every two-byte encoding and gb18030).
template<bool ascii_passes, typename Decode>
std::u16string decode_bytes(CjkDecoderState& state, std::span<const uint8_t> bytes, bool flush, bool stop_on_error,
                            bool& saw_error, Decode&& decode)
{
    Utf16Builder out;
    out.reserve(bytes.size());
    // False when decoding must stop.
    const auto feed = [&](uint8_t byte) __attribute__((always_inline)) {
        if (!decode(state, byte, out))
            return true;
        saw_error = true;
        out.append(0xFFFD);
        if (stop_on_error) {
            state.lead = 0;
            return false;
        }
        return true;
    };
    // Prepended bytes go back to the decoder in order, before the next input byte; the later ones
    // move up when the first is taken, so none is lost.
    const auto feed_prepended = [&] {
        while (state.first_prepended.present) {
            const uint8_t byte = state.first_prepended.value;
            state.first_prepended = state.second_prepended;
            state.second_prepended = state.third_prepended;
            state.third_prepended = {};
            if (!feed(byte))
                return false;
        }
        return true;
    };
    if (!feed_prepended())
        return out.finish();
    for (uint8_t byte : bytes) {
        if constexpr (ascii_passes) {
            if (byte < 0x80 && !state.lead && !state.gb18030_first) {
                out.append(byte);
                continue;
            }
        }
        if (!feed(byte) || !feed_prepended())
            return out.finish();
    }
    if (flush && state.lead != 0) {
        state.lead = 0;
        saw_error = true;
        out.append(0xFFFD);
    }
    return out.finish();
}

std::u16string cjkDecodeBytes(CjkDecoderState& state, std::span<const uint8_t> bytes, bool flush, bool stop_on_error,
                              bool& saw_error, ByteDecoder decode);

// The ISO-2022-JP decoder for one byte.
bool iso2022JPDecodeByte(CjkDecoderState& state, uint8_t byte, Utf16Builder& out);

// The generic loop with the codec's GB18030 byte decoder, then with `flush` an error for any of the
// GB18030 first, second or third bytes still set.
std::u16string gb18030Decode(CjkDecoderState& state, std::span<const uint8_t> bytes, bool flush, bool stop_on_error,
                             bool& saw_error, ByteDecoder gb18030_decode_byte);

// Index jis0208: code point of a pointer, or 0 when the pointer has none.
struct Jis0208Entry {
    uint16_t pointer;
    uint16_t code_point;
};
extern const Jis0208Entry jis0208_index[];
extern const size_t jis0208_index_size;
// The code points of pointers 0 to 11103 (0 where a pointer has none): one load per character.
// The table is made on first use: only Japanese decoding reads it.
inline constexpr size_t jis0208_table_size = 11104;
const std::array<uint16_t, jis0208_table_size>& jis0208_table();
inline uint16_t jis0208_code_point(uint16_t pointer)
{
    return pointer < jis0208_table_size ? jis0208_table()[pointer] : 0;
}

} // namespace kiv::cjk
