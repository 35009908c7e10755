#pragma once
// UUIDs: name-based identifiers, version 5 (SHA-1) of RFC 9562, and the 36-character text every
// identifier function prints and reads.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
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

namespace uuid {
// 36 characters: lower-case hexadecimal with "-" at positions 8, 13, 18 and 23.
std::array<char, 36> format(const std::array<uint8_t, 16>& bytes);
inline std::string format_string(const std::array<uint8_t, 16>& bytes)
{
    auto text = format(bytes);
    return std::string(text.data(), text.size());
}
// The bytes of that text (hexadecimal digits in either case); nothing for any other text.
std::optional<std::array<uint8_t, 16>> parse(std::string_view text);
// "dns", "url", "oid" or "x500" in any case: the namespace identifier; nothing for another name.
std::optional<std::array<uint8_t, 16>> namespace_by_name(std::string_view name);
} // namespace uuid

} // namespace kiv
