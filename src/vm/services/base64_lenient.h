#pragma once
// Lenient base64 for payloads that arrive wrapped or padded loosely (the image interface's): line
// feeds, carriage returns and "=" are skipped anywhere; every other byte must be of the standard
// alphabet; an incomplete last group is dropped. Engine-free.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace kiv {

struct LenientBase64Result {
    size_t written;  // bytes written, also when decoding failed
    bool failed;     // a byte outside the alphabet, or the output was full
};

LenientBase64Result base64_decode_lenient(std::span<uint8_t> output, std::string_view text);

}  // namespace kiv
