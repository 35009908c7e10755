#pragma once
// Name-based UUIDs, version 5 (SHA-1) of RFC 9562: the identifier bytes of `randomUUIDv5`.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kiv {

struct Uuid {
    // SHA-1 over the 16 namespace bytes and then the name, cut to 16 bytes, with the version (5) in
    // the high nibble of byte 6 and the RFC variant (binary 10) in the top bits of byte 8.
    static std::array<uint8_t, 16> new_v5(const uint8_t (&name_space)[16], std::string_view name);
};

namespace uuid_v5 {
// SHA-1 digest (FIPS 180-4) of `a` followed by `b`.
std::array<uint8_t, 20> sha1(std::string_view a, std::string_view b);
} // namespace uuid_v5

} // namespace kiv
