// The engine hands the memory of freed strings to the next strings of about the same size made on
// the same thread. A reused block must be large enough and no longer in use: strings of sizes
// around the kept range's edges and steps are made, partly freed and made again, and every live
// string must keep its characters; strings freed by threads that then end must cause no harm.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include <wtf/text/StringImpl.h>

namespace kiv {
namespace {

// Lengths in characters: below, at and above the smallest and largest kept sizes, and pairs a
// character or two apart inside one size step.
constexpr unsigned lengths[] = {100, 230, 235, 236, 237, 238, 240, 251, 500, 1000, 1003, 1004, 1005, 1010,
    1017, 1024, 2040, 2047, 4070, 4075, 4076, 4077, 4100, 6000};

struct Made {
    RefPtr<WTF::StringImpl> string;
    unsigned seed;
};

char16_t character(unsigned seed, unsigned i, bool wide)
{
    unsigned value = (seed * 31 + i * 7) % 26;
    return wide ? char16_t(0x100 + value) : char16_t('a' + value);
}

Made make(unsigned length, unsigned seed, bool wide)
{
    if (wide) {
        std::span<char16_t> data;
        auto string = WTF::StringImpl::tryCreateUninitialized(length, data);
        for (unsigned i = 0; i < length; i++)
            data[i] = character(seed, i, true);
        return {WTFMove(string), seed};
    }
    std::span<LChar> data;
    // Half through the engine's own (crashing) path, half through the one that may fail.
    RefPtr<WTF::StringImpl> string;
    if (seed % 2)
        string = WTF::StringImpl::createUninitialized(length, data);
    else
        string = WTF::StringImpl::tryCreateUninitialized(length, data);
    for (unsigned i = 0; i < length; i++)
        data[i] = LChar(character(seed, i, false));
    return {WTFMove(string), seed};
}

bool intact(const Made& made)
{
    const WTF::StringImpl& s = *made.string;
    for (unsigned i = 0; i < s.length(); i++) {
        if (s[i] != character(made.seed, i, !s.is8Bit()))
            return false;
    }
    return true;
}

TEST(StringMemoryReuse, LiveStringsKeepTheirCharactersWhileFreedMemoryIsReused)
{
    std::vector<Made> live;
    unsigned seed = 0;
    for (unsigned round = 0; round < 40; round++) {
        for (unsigned n = 0; n < 300; n++) {
            unsigned length = lengths[(n + round) % std::size(lengths)];
            bool wide = (n / 3 + round) % 4 == 0;
            live.push_back(make(wide ? length / 2 + 1 : length, seed++, wide));
        }
        // Frees two of every three, in an order that differs from the order of making.
        std::vector<Made> kept;
        for (size_t i = 0; i < live.size(); i++) {
            if ((i * 7 + round) % 3 == 0)
                kept.push_back(WTFMove(live[i]));
        }
        live = WTFMove(kept);
        size_t damaged = 0;
        for (const Made& made : live)
            damaged += !intact(made);
        ASSERT_EQ(damaged, 0u) << "round " << round;
    }
}

TEST(StringMemoryReuse, StringsFreedByThreadsThatEnd)
{
    for (unsigned round = 0; round < 4; round++) {
        std::vector<Made> made;
        for (unsigned n = 0; n < 2000; n++)
            made.push_back(make(1000 + n % 40, n, n % 5 == 0));
        // The other thread frees them all (its pool takes some) and ends, emptying its pool.
        std::thread([&made] {
            std::vector<Made> own;
            for (unsigned n = 0; n < 500; n++)
                own.push_back(make(1024, n, false));
            made.clear();
            own.clear();
            for (unsigned n = 0; n < 100; n++)
                EXPECT_TRUE(intact(make(1024, n, false)));
        }).join();
        std::vector<Made> again;
        for (unsigned n = 0; n < 2000; n++)
            again.push_back(make(1000 + n % 40, n + 7, false));
        size_t damaged = 0;
        for (const Made& m : again)
            damaged += !intact(m);
        EXPECT_EQ(damaged, 0u);
    }
}

}  // namespace
}  // namespace kiv
