#pragma once
// The decode indexes of the legacy TextDecoder encodings (WHATWG Encoding Standard), indexed by
// pointer; 0 where a pointer has no code point. Index jis0208 is cjk_decode.h's.

#include <cstddef>
#include <cstdint>

namespace kiv::text_codec {

// In the order of SingleByteTable.
extern const char16_t single_byte_tables[26][128];
enum class SingleByteTable : uint8_t { ibm866, iso8859_3, iso8859_6, iso8859_7, iso8859_8, koi8_u, windows874, windows1253, windows1255, windows1257,
    iso8859_2, iso8859_4, iso8859_5, iso8859_10, iso8859_13, iso8859_14, iso8859_15, iso8859_16, koi8_r, macintosh, windows1250, windows1251, windows1254, windows1256, windows1258, x_mac_cyrillic };

extern const char16_t jis0212_table[8836];
extern const char32_t big5_table[19782];
extern const char16_t euc_kr_table[23940];
extern const char16_t gb18030_table[23940];

struct Gb18030Range {
    uint32_t pointer;
    uint32_t code_point;
};
extern const Gb18030Range gb18030_ranges[207];

} // namespace kiv::text_codec
