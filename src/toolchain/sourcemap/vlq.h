#pragma once
// Base64 VLQ digits of the version-3 "mappings" text and the segment writer shared by the builder,
// the chunk joiner and the blob's text conversion.
#include <cstdint>
#include <string_view>

#include "base/byte_list.h"

namespace kiv::sourcemap {

// Generated line and column, source index, original line and column; zero-based, columns in UTF-16
// code units.
struct MappingState {
    int32_t generated_line = 0;
    int32_t generated_column = 0;
    int32_t source_index = 0;
    int32_t original_line = 0;
    int32_t original_column = 0;
};

struct VlqDigits {
    char bytes[7] = {};
    uint8_t length = 0;
    std::string_view view() const { return {bytes, length}; }
};
VlqDigits encode_vlq(int32_t value);

inline constexpr std::string_view base64_digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// One value read from `text` at `start`: at most 8 digits. `complete` is false when the text ended
// before the last digit or the value ran past 8 digits.
struct VlqRead {
    int32_t value = 0;
    size_t next = 0;
    bool complete = false;
};
VlqRead decode_vlq(std::string_view text, size_t start);

// Appends one four-field segment (a comma first unless `last_byte` is 0, '"' or ';').
void append_mapping_text(ByteList& out, char last_byte, const MappingState& previous, const MappingState& current);

} // namespace kiv::sourcemap
