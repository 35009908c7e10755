#pragma once
// Small lookups lent to the rest of the runtime: the description of an operating-system error by
// its symbolic name, and the lenient base64 decoder of image payloads. Engine-free.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kiv {

namespace SystemErrno {
// "ENOENT" -> "No such file or directory"; exact case; none for an unknown name.
std::optional<std::string_view> description_from_name(std::string_view name);
}

struct LenientBase64Result {
    size_t written = 0;
    bool failed = false;
};

// Decodes into `output`, skipping line feeds, carriage returns and "=" wherever they are; any
// other byte outside the standard alphabet, or a full buffer, fails (the bytes written stay).
// Bits of an incomplete last group are dropped.
LenientBase64Result base64_decode_lenient(uint8_t* output, size_t capacity, std::string_view input);

}  // namespace kiv
