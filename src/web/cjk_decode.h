#pragma once
// Steps of the CJK legacy decoders of the text codecs (WHATWG Encoding Standard): the generic byte
// loop that feeds a per-byte decoder and collects UTF-16, the ISO-2022-JP per-byte decoder, and the
// GB18030 wrapper with its end-of-stream check. The codec chooses the encoding and owns the state;
// the GB18030 per-byte decoder is the codec's. Errors never fail a call: each becomes U+FFFD.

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
// a lead byte left at the end is an error too.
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
uint16_t jis0208_code_point(uint16_t pointer);

} // namespace kiv::cjk
