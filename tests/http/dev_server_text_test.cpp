/*
 * Checks that eight bytes become sixteen lower-case hex digits, high nibble first, with no
 * terminator written or needed.
 */
#include <gtest/gtest.h>

#include <string>

#include "http/dev_server_text.h"

namespace kiv {
namespace {

TEST(DevServerText, HexOfEightBytes)
{
    const uint8_t bytes[8] = { 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF };
    char out[16];
    hex_encode_lower_8(bytes, out);
    EXPECT_EQ(std::string(out, 16), "0123456789abcdef");
}

}  // namespace
}  // namespace kiv
