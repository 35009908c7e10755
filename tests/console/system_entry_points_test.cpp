// The flat number, date, processor and spawn helpers of the runtime core.

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <string_view>

#include "console/system_entry_points.h"

namespace kiv {
namespace {

// Checks plain helper functions directly, without an engine or a global object. The parsers take a
// byte pointer with a length, so text is passed through a cast to bytes. The spawn test needs its
// attributes initialised first, then reset, and only then read back.
const uint8_t* bytes_of(std::string_view text) { return reinterpret_cast<const uint8_t*>(text.data()); }

TEST(SystemEntryPoints, ParseDoubleTakesTheLongestNumberPrefix)
{
    struct Case {
        const char* text;
        double value;
        size_t consumed;
    };
    // An exponent without digits is not part of the number: "1e" gives 1 with one character
    // consumed. Leading spaces, Infinity and NaN are not accepted and consume nothing.
    const Case cases[] = {
        { "+1.5e3x", 1500, 6 }, { "-0.25", -0.25, 5 }, { "12abc", 12, 2 }, { ".5", 0.5, 2 },
        { "1e", 1, 1 }, { "x1", 0, 0 }, { "Infinity", 0, 0 }, { "-Infinity", 0, 0 }, { "NaN", 0, 0 },
        { " 1", 0, 0 }, { "+", 0, 0 }, { "", 0, 0 }, { "0.1", 0.1, 3 },
    };
    for (const Case& c : cases) {
        // Starting at 99 proves that the function writes the count even when it is 0.
        size_t consumed = 99;
        double value = WTF__parseDouble(bytes_of(c.text), std::strlen(c.text), &consumed);
        EXPECT_EQ(value, c.value) << c.text;
        EXPECT_EQ(consumed, c.consumed) << c.text;
    }
}

TEST(SystemEntryPoints, ParseES5DateIsUtcWithoutOffset)
{
    auto parse = [](std::string_view text) { return WTF__parseES5Date(bytes_of(text), text.size()); };
    EXPECT_EQ(parse("2020-01-02T03:04:05.678Z"), 1577934245678.0);
    EXPECT_EQ(parse("2020-01-02T03:04:05"), parse("2020-01-02T03:04:05Z"));
    // An offset of +01:00 means one hour ahead of UTC, so 04:04:05 there equals 03:04:05Z.
    EXPECT_EQ(parse("2020-01-02T04:04:05+01:00"), parse("2020-01-02T03:04:05Z"));
    // NaN compares unequal to itself, so EXPECT_EQ could not check this.
    EXPECT_TRUE(std::isnan(parse("not a date")));
    EXPECT_TRUE(std::isnan(parse("")));
}

TEST(SystemEntryPoints, ProcessorsAndSpawnSignals)
{
    EXPECT_GE(WTF__numberOfProcessorCores(), 1);
    EXPECT_EQ(WTF__numberOfProcessorCores(), WTF__numberOfProcessorCores());

    posix_spawnattr_t attributes;
    ASSERT_EQ(posix_spawnattr_init(&attributes), 0);
    EXPECT_EQ(PosixSpawnAttr__resetSignals(&attributes), 0);
    sigset_t defaults, mask;
    posix_spawnattr_getsigdefault(&attributes, &defaults);
    posix_spawnattr_getsigmask(&attributes, &mask);
    // Being in the default set restores a signal's default action in the spawned process; being
    // absent from the mask leaves it unblocked there.
    EXPECT_TRUE(sigismember(&defaults, SIGINT));
    EXPECT_TRUE(sigismember(&defaults, SIGTERM));
    EXPECT_FALSE(sigismember(&mask, SIGINT));
    EXPECT_FALSE(sigismember(&mask, SIGTERM));
    posix_spawnattr_destroy(&attributes);

    EngineAllocator__flushThreadCache(); // no cache yet on this thread: nothing to do, no crash
}

}
}
