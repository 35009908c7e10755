#pragma once
// Quick looks at version and range texts, before or instead of a full parse: the leading number,
// whether a text is a plain identifier (a dist-tag name), and how far a range lets a dependency
// move (the update level the outdated and update commands report).

#include <cstdint>
#include <optional>
#include <string_view>

namespace kiv::install {

// The first run of digits before a '.' or a space, skipping other bytes; none for a wildcard,
// no digits or more than 20 digits; 0 when the number does not fit 64 bits.
std::optional<uint64_t> version_leading_number(std::string_view text);

// An ASCII letter followed by letters and digits, blanks around it ignored.
bool is_plain_identifier(std::string_view text);

// The change a range allows beyond its version.
enum class UpdateLevel : uint8_t { major = 0, minor = 1, none = 2 };
UpdateLevel range_update_level(std::string_view text);

} // namespace kiv::install
