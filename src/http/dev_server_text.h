#pragma once
// The development server's 8-byte hexadecimal text (asset and build identifiers).

#include <cstdint>

#include "base/simd_strings.h"

namespace kiv {

// "0123456789abcdef" digits of 8 bytes, high nibble first: 16 characters into `out`.
inline void hex_encode_lower_8(const uint8_t (&bytes)[8], char (&out)[16])
{
    simd_strings::encode_hex_lower(bytes, 8, out);
}

}  // namespace kiv
