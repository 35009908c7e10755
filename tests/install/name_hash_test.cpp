// The lockfile's name hash: its stored values, and the streamed form against the one-shot form.
#include <gtest/gtest.h>

#include <string>

#include "install/name_hash.h"

namespace kiv::install {
namespace {

// Values worked out by hand from the algorithm's definition (five constants, byte-swapped
// 8-byte tail reads); each length class of the tail table has a row.
const struct {
    const char* text;
    uint64_t hash;
} known[] = {
    {"", 0x0000000000000000ULL},
    {"a", 0x69f6286685d0d6e0ULL},
    {"ab", 0x83074df148a8c19dULL},
    {"abc", 0xc5f18ba91f94800dULL},
    {"react", 0x94c49019ded8e790ULL},
    {"lodash", 0xd44e399d3d76e2c0ULL},
    {"express", 0x1e6f2e7145c64a2dULL},
    {"@types/node", 0x393db5268d5a2f91ULL},
    {"@babel/core-x", 0x15e4b79cb08a6106ULL},
    {"abcdefghijklmno", 0x039ef7e1888d7e17ULL},
    {"abcdefghijklmnop", 0x5d9bbb82f5d6c2ceULL},
    {"abcdefghijklmnopqrst", 0xedbc4ac8c36d7a09ULL},
    {"abcdefghijklmnopqrstuvwx", 0x41afc8270c3ef558ULL},
    {"abcdefghijklmnopqrstuvwxyz012", 0x5e8a216b53462335ULL},
    {"abcdefghijklmnopqrstuvwxyz01234", 0xc8c07a13e08fc523ULL},
    {"abcdefghijklmnopqrstuvwxyz012345", 0xdecb2e4157851366ULL},
    {"abcdefghijklmnopqrstuvwxyz0123456", 0xbd47d2fe8cbdaa37ULL},
    {"abcdefghijklmnopqrstuvwxyz0123456789-_.@/abcdefghijklmnopqrstuvwxyz0123456789-_.@/abcdefghijklmnopqr",
        0x9f564cd4e7e9b6d8ULL},
};

TEST(NameHash, StoredValues)
{
    for (const auto& row : known)
        EXPECT_EQ(package_name_hash(row.text), row.hash) << '"' << row.text << '"';
    EXPECT_EQ(truncated_name_hash("react"), 0xded8e790u);
}

TEST(NameHash, StreamedEqualsOneShot)
{
    std::string text;
    for (int i = 0; i < 300; i++)
        text += static_cast<char>('a' + (i * 7) % 26);
    for (size_t piece : {1, 7, 31, 32, 100}) {
        for (size_t length : {0, 1, 31, 32, 33, 64, 100, 300}) {
            const std::string_view whole(text.data(), length);
            WyhashStream stream;
            for (size_t at = 0; at < length; at += piece)
                stream.update(whole.substr(at, piece));
            EXPECT_EQ(stream.final(), package_name_hash(whole)) << "pieces of " << piece << ", " << length << " bytes";
        }
    }
}

} // namespace
} // namespace kiv::install
