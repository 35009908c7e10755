#include <gtest/gtest.h>

#include <string>

#include "base/wyhash.h"

using kiv::Wyhash;

namespace {

uint64_t mum(uint64_t a, uint64_t b)
{
    unsigned __int128 r = static_cast<unsigned __int128>(a) * b;
    return static_cast<uint64_t>(r) ^ static_cast<uint64_t>(r >> 64);
}

constexpr uint64_t p4 = 0x1d8e4e27c47d124fULL;

std::string pattern(size_t n, unsigned salt)
{
    std::string text;
    for (size_t i = 0; i < n; i++)
        text.push_back(static_cast<char>((i * 131 + salt * 17 + (i >> 3)) & 0xff));
    return text;
}

}  // namespace

// Values from an independent model of the hash written from its definition.
TEST(WyhashHashInto, KnownValues)
{
    struct Case {
        std::string input;
        uint64_t slot;
        uint64_t stored;
    };
    const Case cases[] = {
        {"", 0, 0x70bfd99cb8953cacULL},
        {"abc", 2, 0x09fe25acdaf7cbd7ULL},
        {std::string(31, 'a'), 7, 0xd5024a59b9c0ecf5ULL},
        {std::string(32, 'b'), 0, 0x5ed80aebb531478bULL},
        {std::string(33, 'c'), 0xdeadbeef, 0x4aec796d12f626abULL},
    };
    for (const Case& c : cases) {
        uint64_t slot = c.slot;
        Wyhash::hash_into(slot, c.input);
        EXPECT_EQ(slot, c.stored) << c.input.size() << " bytes, seed " << c.slot;
    }
}

// The stored value is the one-shot hash under the slot's seed, finished by one more round; every
// tail length (0 to 31 after 0, 1 and 2 blocks) and seeds with high bits are covered. The one-shot
// hash itself is unchanged by the shared state function (its own vectors live in hash_map_test).
TEST(WyhashHashInto, FinishesTheOneShotHashUnderTheSlotsSeed)
{
    for (uint64_t seed : {0ULL, 1ULL, 0xffULL, 0x8000000000000000ULL, 0x0123456789abcdefULL}) {
        for (size_t n = 0; n <= 100; n++) {
            const std::string input = pattern(n, static_cast<unsigned>(seed & 0xff));
            uint64_t slot = seed;
            Wyhash::hash_into(slot, input);
            EXPECT_EQ(slot, mum(Wyhash::hash_seeded(input, seed) ^ 0xff, p4)) << n << " bytes, seed " << seed;
            EXPECT_NE(slot, Wyhash::hash_seeded(input, seed));
        }
    }
}

// Text fed in runs of 1 to 17 bytes, after any length of earlier input (so at every fill of the
// 48-byte buffer and across its rounds), hashes as the text fed whole.
TEST(WyhashHashInto, ShortRunsHashAsTheWhole)
{
    for (size_t length = 0; length < 200; length++) {
        const std::string text = pattern(length, 5);
        for (size_t step = 1; step <= 17; step++) {
            Wyhash fed = Wyhash::init(1), whole = Wyhash::init(1);
            for (size_t at = 0; at < text.size(); at += step)
                fed.update(std::string_view(text).substr(at, step));
            whole.update(text);
            EXPECT_EQ(fed.final(), whole.final()) << length << " " << step;
        }
    }
}

// A batch flushes when its buffer fills and passes pieces larger than the buffer straight on:
// pieces of every size, empty ones among them, hash as the whole text fed at once.
TEST(WyhashBatch, PiecesHashAsTheWhole)
{
    for (size_t length : {0, 1, 47, 48, 49, 239, 240, 241, 600, 2000}) {
        const std::string text = pattern(length, 9);
        for (size_t step : {0, 1, 3, 16, 100, 239, 240, 241, 700}) {
            Wyhash batched = Wyhash::init(7), whole = Wyhash::init(7);
            {
                kiv::WyhashBatch batch(batched);
                size_t at = 0;
                // A zero step alternates empty pieces with single bytes.
                for (size_t piece = 0; at < text.size(); piece++) {
                    size_t size = step ? step : piece % 2;
                    batch.put(std::string_view(text).substr(at, size));
                    at += size;
                }
                batch.put(nullptr, 0);
            }
            whole.update(text);
            EXPECT_EQ(batched.final(), whole.final()) << length << " " << step;
        }
    }
}
