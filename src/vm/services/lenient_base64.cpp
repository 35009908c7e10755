/*
 * Turns base64 text into bytes with a bit accumulator: every accepted character adds six bits
 * through `alphabet_value`, and a byte leaves from the top once eight are waiting. The result
 * carries the count written so far, also when decoding stops early.
 */
#include "vm/services/lenient_base64.h"

namespace kiv {

namespace {

int8_t alphabet_value(uint8_t byte)
{
    if (byte >= 'A' && byte <= 'Z')
        return static_cast<int8_t>(byte - 'A');
    if (byte >= 'a' && byte <= 'z')
        return static_cast<int8_t>(byte - 'a' + 26);
    if (byte >= '0' && byte <= '9')
        return static_cast<int8_t>(byte - '0' + 52);
    if (byte == '+')
        return 62;
    if (byte == '/')
        return 63;
    return -1;
}

}  // namespace

LenientBase64Result base64_decode_lenient(uint8_t* output, size_t capacity, std::string_view input)
{
    LenientBase64Result result;
    uint32_t bits = 0;
    unsigned pending = 0;
    for (char c : input) {
        auto byte = static_cast<uint8_t>(c);
        if (byte == '\n' || byte == '\r' || byte == '=')
            continue;
        int8_t value = alphabet_value(byte);
        if (value < 0) {
            result.failed = true;
            return result;
        }
        bits = (bits << 6) | static_cast<uint32_t>(value);
        pending += 6;
        if (pending >= 8) {
            pending -= 8;
            if (result.written >= capacity) {
                result.failed = true;
                return result;
            }
            output[result.written++] = static_cast<uint8_t>(bits >> pending);
            // Keeps only the bits not yet written, so `bits` stays small on long input. For
            // "TWFu", 19 and 22 give 1238 with 12 bits; 1238 >> 4 is 77 ('M') and 6 remains.
            bits &= (1u << pending) - 1;
        }
    }
    return result;
}

}  // namespace kiv
