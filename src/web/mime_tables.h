#pragma once
// The generated tables behind web/mime_type.h (scripts/gen-mime-tables writes mime_tables.cpp).

#include <cstdint>
#include <string_view>

namespace kiv::mime::tables {

// Every registered media-type name, in byte order: the name at an index, and the index of the first
// name not less than `text` (known_name_count when there is none).
std::string_view known_name_at(uint16_t index);
uint16_t known_name_lower_bound(std::string_view text);
extern const uint16_t known_name_count;

// An extension key as two little-endian words (zero-padded) and the index of its type name.
struct ExtensionEntry {
    uint64_t low;
    uint64_t high;
    uint16_t name;
};
extern const ExtensionEntry extensions[1184];

// Keys of length n are extensions[extension_starts[n - 1] .. extension_starts[n]), sorted by (low, high).
extern const uint16_t extension_starts[14];

}  // namespace kiv::mime::tables
