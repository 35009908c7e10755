/*
 * Checks a builder that works in two passes: the pieces are counted, one buffer of the counted
 * size is allocated, and the same pieces are then appended, with each append reporting its offset
 * and length. The order count, allocate, append, release is needed, because the room is fixed at
 * allocation. Death tests show that going past the counted room stops the process. The last test
 * covers wyhash and a key that carries its hash with it.
 */
#include <gtest/gtest.h>

#include "base/counted_string_builder.h"
#include "base/wyhash.h"

#include <mimalloc.h>

using namespace kiv;

TEST(CountedStringBuilder, PositionsOfCountedPieces)
{
    CountedStringBuilder b;
    b.count("ab");
    b.count("cde");
    b.allocate();
    EXPECT_EQ(b.append_offset("ab"), (StringPosition {0, 2}));
    EXPECT_EQ(b.append_offset("cde"), (StringPosition {2, 3}));
    EXPECT_EQ(b.written(), "abcde");
    // release hands the buffer to the caller, which frees it with mimalloc.
    mi_free(b.release());

    CountedStringBuilder z;
    z.count_z("ab");
    z.allocate();
    // The terminator takes a byte of room but is left out of the reported length: position {0, 2},
    // yet len is 3.
    EXPECT_EQ(z.append_z("ab"), (StringPosition {0, 2}));
    EXPECT_EQ(z.ptr[2], '\0');
    EXPECT_EQ(z.len, 3u);
    mi_free(z.release());

    CountedStringBuilder all;
    all.count("x");
    all.count("yz");
    // Counting needs the same format and arguments as the later fmt call: "42-q" adds 4 bytes to
    // the 3 before it, and room ends at 0.
    all.count_fmt("%d-%s", 42, "q");
    all.allocate();
    EXPECT_EQ(all.append_all({"x", "yz"}), (StringPosition {0, 3}));
    EXPECT_EQ(all.fmt("%d-%s", 42, "q"), "42-q");
    EXPECT_EQ(all.room(), 0u);
    mi_free(all.release());

    CountedStringBuilder empty;
    empty.allocate();
    EXPECT_EQ(empty.ptr, nullptr);
    EXPECT_EQ(empty.append(""), "");
}

TEST(CountedStringBuilderDeathTest, AppendingMoreThanCountedStops)
{
    CountedStringBuilder b;
    b.count("ab");
    b.allocate();
    // Two bytes were counted, but the text with its terminator needs three.
    EXPECT_DEATH(b.append_z("ab"), "does not fit");
    CountedStringBuilder none;
    none.allocate();
    EXPECT_DEATH(none.append("a"), "does not fit");
    CountedStringBuilder f;
    f.count("ab");
    f.allocate();
    EXPECT_DEATH(f.fmt("%s", "abc"), "unreachable");
}

TEST(PrehashedKey, FinalWyhashVectorsAndEquality)
{
    // The published test vectors of the final wyhash (seed i for the i-th text).
    struct Case {
        std::string_view text;
        uint64_t seed;
        uint64_t hash;
    };
    const Case cases[] = {
        {"", 0, 0x0409638ee2bde459ULL},
        {"a", 1, 0xa8412d091b5fe0a9ULL},
        {"abc", 2, 0x32dd92e4b2915153ULL},
        {"message digest", 3, 0x8619124089a3a16bULL},
        {"abcdefghijklmnopqrstuvwxyz", 4, 0x7a43afb61d7f5f40ULL},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", 5, 0xff42329b90e50d58ULL},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890", 6, 0xc39cab13b115aad3ULL},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Wyhash::one_shot(c.seed, c.text), c.hash) << c.text;

    const PrehashedKey key = prehashed_key("abcdef");
    EXPECT_EQ(key.hash, static_cast<uint32_t>(Wyhash::one_shot(0, "abcdef")));
    EXPECT_TRUE(prehashed_key_eql(key, "abcdef"));
    // A proper prefix of the text must not compare equal.
    EXPECT_FALSE(prehashed_key_eql(prehashed_key("abc"), "abcdef"));
    EXPECT_FALSE(prehashed_key_eql(key, "abcdeg"));
}

