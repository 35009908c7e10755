/*
 * Collects six bits per character and emits a byte once eight are held, in one pass that stops at
 * the first failure and leaves earlier bytes in the output.
 */
#include "vm/services/base64_lenient.h"

namespace kiv {

namespace {

int alphabet_value(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

}  // namespace

LenientBase64Result base64_decode_lenient(std::span<uint8_t> output, std::string_view text)
{
    uint32_t bits = 0;
    unsigned pending = 0;
    size_t written = 0;
    for (unsigned char c : text) {
        if (c == '\n' || c == '\r' || c == '=')
            continue;
        const int value = alphabet_value(c);
        if (value < 0)
            return { written, true };
        // For "TW", 19 << 6 | 22 is 1238; shifted right by 4 it gives 77, leaving 6 in four
        // pending bits.
        bits = (bits << 6) | static_cast<uint32_t>(value);
        pending += 6;
        if (pending >= 8) {
            pending -= 8;
            // Tested only when a byte is ready, so an exactly sized output still accepts trailing
            // padding.
            if (written == output.size())
                return { written, true };
            output[written++] = static_cast<uint8_t>(bits >> pending);
            bits &= (1u << pending) - 1;
        }
    }
    return { written, false };
}

}  // namespace kiv
