// The checksum of compiled code in cache files: the vector forms give the portable value for every
// length, and damage of the kinds a file meets (a changed byte, moved blocks, a cut or a longer file)
// changes it.

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "module/code_checksum.h"

namespace kiv::module_loader {
namespace {

std::vector<uint8_t> noise(size_t length, uint64_t seed)
{
    std::vector<uint8_t> bytes(length);
    uint64_t state = seed;
    for (uint8_t& byte : bytes) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        byte = uint8_t(state >> 56);
    }
    return bytes;
}

uint64_t sum(const std::vector<uint8_t>& bytes)
{
    return code_checksum(std::span<const uint8_t>(bytes));
}

TEST(CodeChecksum, VectorFormsGiveThePortableValue)
{
    // Around the 64-byte stripes and the 1,024-byte blocks, and code of a real module's size.
    const size_t lengths[] = {0, 1, 7, 8, 63, 64, 65, 127, 128, 1000, 1023, 1024, 1025, 2048 + 64, 4113, 30000, 100003};
    std::vector<CodeChecksumForm> forms {&code_checksum};
    for (CodeChecksumForm form : code_checksum_vector_forms())
        forms.push_back(form);
    for (size_t f = 0; f < forms.size(); ++f) {
        for (size_t length : lengths) {
            std::vector<uint8_t> bytes = noise(length, length + 1);
            EXPECT_EQ(forms[f](bytes), code_checksum_portable(bytes)) << "form " << f << ", " << length << " bytes";
        }
        // Equal bytes everywhere, where only the keys tell the stripes apart.
        std::vector<uint8_t> flat(5000, 0);
        EXPECT_EQ(forms[f](flat), code_checksum_portable(flat)) << "form " << f;
    }
}

TEST(CodeChecksum, EveryChangedByteChangesIt)
{
    // Three blocks and a partial stripe: every byte of them, each with one bit and with all bits flipped.
    std::vector<uint8_t> bytes = noise(3 * 1024 + 40, 7);
    uint64_t original = sum(bytes);
    for (size_t at = 0; at < bytes.size(); ++at) {
        for (uint8_t flip : {uint8_t(1), uint8_t(0x80), uint8_t(0xff)}) {
            bytes[at] ^= flip;
            ASSERT_NE(sum(bytes), original) << "byte " << at << " flipped by " << int(flip);
            bytes[at] ^= flip;
        }
    }
    // Zeros turned into ones, where a word's halves multiply to nothing either way.
    std::vector<uint8_t> zeros(2048, 0);
    uint64_t zero_sum = sum(zeros);
    for (size_t at = 0; at < zeros.size(); at += 61) {
        zeros[at] = 1;
        ASSERT_NE(sum(zeros), zero_sum) << "byte " << at;
        zeros[at] = 0;
    }
}

TEST(CodeChecksum, MovedStripesAndOtherLengthsChangeIt)
{
    std::vector<uint8_t> bytes = noise(4096, 11);
    uint64_t original = sum(bytes);
    struct Move {
        const char* name;
        size_t a, b;
    } moves[] = {
        {"two stripes of one block", 0, 64},
        {"stripes of two blocks", 64, 1024 + 64},
        {"first and last stripe", 0, 4096 - 64},
    };
    for (const Move& move : moves) {
        std::vector<uint8_t> moved = bytes;
        std::swap_ranges(moved.begin() + ptrdiff_t(move.a), moved.begin() + ptrdiff_t(move.a + 64), moved.begin() + ptrdiff_t(move.b));
        EXPECT_NE(sum(moved), original) << move.name;
    }
    std::vector<uint8_t> blocks_swapped = bytes;
    std::swap_ranges(blocks_swapped.begin(), blocks_swapped.begin() + 1024, blocks_swapped.begin() + 1024);
    EXPECT_NE(sum(blocks_swapped), original) << "two blocks swapped";

    std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 1);
    EXPECT_NE(sum(cut), original) << "last byte cut";
    std::vector<uint8_t> longer = bytes;
    longer.push_back(0);
    EXPECT_NE(sum(longer), original) << "a zero byte added";
    std::vector<uint8_t> stripe_cut(bytes.begin(), bytes.end() - 64);
    EXPECT_NE(sum(stripe_cut), original) << "last stripe cut";
}

TEST(CodeChecksum, ValueStaysTheSame)
{
    // Stored files carry this value: a change of the function must come with a new form number of
    // the compiled-code section (compiled_code_version), or every entry's code is dropped once.
    std::vector<uint8_t> bytes = noise(1500, 3);
    EXPECT_EQ(sum(bytes), 0x75a5cb4aff013a89ull);
}

} // namespace
} // namespace kiv::module_loader
