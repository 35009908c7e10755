/*
 * Checks version 5 UUIDs, the SHA-1 digest under them, and the conversions between UUID bytes and
 * text. The generator tests print their results through a formatter of their own, so they do not
 * depend on uuid::format_string, which is held to literal strings separately. The lookup and
 * parsing tests do go through format_string, so a fault there shows in them as well. The tests
 * share constant tables and no changing state, so they can run in any order.
 */
#include "base/uuid.h"

#include <gtest/gtest.h>

#include <string>

namespace kiv {
namespace {

// A dash goes in before bytes 4, 6, 8 and 10, which gives groups of 8, 4, 4, 4 and 12 digits. The
// high nibble comes first, so 0x2e prints as "2e".
std::string text(const std::array<uint8_t, 16>& u)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < 16; i++) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += '-';
        out += digits[u[i] >> 4];
        out += digits[u[i] & 15];
    }
    return out;
}

// RFC 9562 namespaces (appendix C).
constexpr uint8_t dns[16] = {0x6b, 0xa7, 0xb8, 0x10, 0x9d, 0xad, 0x11, 0xd1, 0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};
constexpr uint8_t url[16] = {0x6b, 0xa7, 0xb8, 0x11, 0x9d, 0xad, 0x11, 0xd1, 0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};
constexpr uint8_t oid[16] = {0x6b, 0xa7, 0xb8, 0x12, 0x9d, 0xad, 0x11, 0xd1, 0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};

TEST(UuidV5, PublishedAndIndependentVectors)
{
    // RFC 9562 appendix A.4, then values from Python's uuid.uuid5.
    EXPECT_EQ(text(Uuid::new_v5(dns, "www.example.com")), "2ed6657d-e927-568b-95e1-2665a8aea6a2");
    EXPECT_EQ(text(Uuid::new_v5(dns, "")), "4ebd0208-8328-5d69-8c44-ec50939c0967");  // the namespace alone
    // A name of 115 bytes after the 16 of the namespace makes 131 to hash: two full 64-byte blocks
    // and 3 bytes over.
    EXPECT_EQ(text(Uuid::new_v5(url, "https://kiv.sh/" + std::string(100, 'x'))), "167ad9b1-4b4a-521b-987e-2e39eb59bf8f");
    EXPECT_EQ(text(Uuid::new_v5(oid, "1.3.6.1")), "1447fa61-5277-5fef-a9b3-fbc6e44f4af3");
    // The name is hashed as raw bytes, here five of them, the last two being one UTF-8 character.
    EXPECT_EQ(text(Uuid::new_v5(dns, "caf\xc3\xa9")), "5e2e2331-a683-5e18-b56d-666e31574b41");
}

TEST(UuidV5, Sha1KnownAnswers)
{
    auto hex = [](const std::array<uint8_t, 20>& d) {
        std::string s;
        for (uint8_t b : d) {
            s += "0123456789abcdef"[b >> 4];
            s += "0123456789abcdef"[b & 15];
        }
        return s;
    };
    EXPECT_EQ(hex(uuid_v5::sha1("abc", "")), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // The two pieces count as one message of 36 + 20 = 56 bytes. The padding byte and 8-byte
    // length no longer fit in that block, so a second one is needed.
    EXPECT_EQ(hex(uuid_v5::sha1("abcdbcdecdefdefgefghfghighijhijkijkl", "jklmklmnlmnomnopnopq")),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");  // split across the 64-byte block
    EXPECT_EQ(hex(uuid_v5::sha1(std::string(1000, 'a'), "")), "291e9a6c66994949b57ba5e650361e98fc36b1ba");
}


TEST(UuidText, LowerCaseHexWithFourDashes)
{
    std::array<uint8_t, 16> bytes {};
    // Multiplying by 17 repeats the index in both nibbles, 0x00, 0x11 up to 15 * 17 = 0xff, so a
    // swapped or misplaced byte would show.
    for (size_t i = 0; i < 16; ++i)
        bytes[i] = static_cast<uint8_t>(i * 17);
    EXPECT_EQ(uuid::format_string(bytes), "00112233-4455-6677-8899-aabbccddeeff");
    EXPECT_EQ(uuid::format_string(*uuid::namespace_by_name("dns")), "6ba7b810-9dad-11d1-80b4-00c04fd430c8");
}

TEST(UuidText, NamespacesByNameInAnyCase)
{
    const struct {
        const char* name;
        // Null marks a name that must not be found.
        const char* text;
    } rows[] = {
        { "dns", "6ba7b810-9dad-11d1-80b4-00c04fd430c8" },
        { "DNS", "6ba7b810-9dad-11d1-80b4-00c04fd430c8" },
        { "Url", "6ba7b811-9dad-11d1-80b4-00c04fd430c8" },
        { "oid", "6ba7b812-9dad-11d1-80b4-00c04fd430c8" },
        { "X500", "6ba7b814-9dad-11d1-80b4-00c04fd430c8" },
        { "x.500", nullptr },
        { "dns ", nullptr },
        { "", nullptr },
    };
    for (const auto& row : rows) {
        auto found = uuid::namespace_by_name(row.name);
        if (!row.text) {
            EXPECT_FALSE(found) << row.name;
            continue;
        }
        ASSERT_TRUE(found) << row.name;
        EXPECT_EQ(uuid::format_string(*found), row.text) << row.name;
    }
}

TEST(UuidText, ParsesOnlyTheDashedForm)
{
    EXPECT_EQ(uuid::format_string(*uuid::parse("6BA7B810-9dad-11d1-80b4-00C04FD430C8")), "6ba7b810-9dad-11d1-80b4-00c04fd430c8");
    // One broken rule apiece: no dashes, 35 characters, an underscore for the last dash, and a
    // final digit that is not hex.
    for (const char* bad : { "6ba7b8109dad11d180b400c04fd430c8", "6ba7b810-9dad-11d1-80b4-00c04fd430c", "6ba7b810-9dad-11d1-80b4_00c04fd430c8", "6ba7b810-9dad-11d1-80b4-00c04fd430cg" })
        EXPECT_FALSE(uuid::parse(bad)) << bad;
}

} // namespace
} // namespace kiv
