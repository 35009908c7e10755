#pragma once
// The generated character property table (scripts/gen-terminal-text-tables): a first stage of 8,192
// block starts indexed by code point >> 8, and one array holding the 32 property bytes followed by
// the 256-entry blocks of indices into them.

#include <cstddef>
#include <cstdint>

namespace kiv::terminal_text::tables {
extern const uint16_t property_blocks[8192];
extern const uint8_t property_data[];
extern const size_t property_data_size;
} // namespace kiv::terminal_text::tables
