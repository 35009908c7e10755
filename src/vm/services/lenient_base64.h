#pragma once
// The lenient base64 decoder of image payloads. Engine-free. (The description of an error by its
// symbolic name is `SystemErrno::description_from_name`, sys/sys_error.h.)

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kiv {

struct LenientBase64Result {
    size_t written = 0;
    bool failed = false;
};

// Decodes into `output`, skipping line feeds, carriage returns and "=" wherever they are; any
// other byte outside the standard alphabet, or a full buffer, fails (the bytes written stay).
// Bits of an incomplete last group are dropped.
LenientBase64Result base64_decode_lenient(uint8_t* output, size_t capacity, std::string_view input);

}  // namespace kiv
