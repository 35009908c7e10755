// The os, cpu and libc lists of a manifest as masks, negations included.
#include <gtest/gtest.h>

#include <initializer_list>

#include "install/platform_filter.h"

namespace kiv::install {
namespace {

using Kind = PlatformFilterKind;

// Turns the os, cpu and libc lists of a manifest into bit masks and checks them against known
// values and against the machine running the tests. mask() feeds the entries in order to one
// NegatablePlatformSet and combines them once at the end, so order can matter. The second test
// hands such masks to platform_admits, and its expectations hold only on Linux with an x64 or
// arm64 cpu.
uint16_t mask(Kind kind, std::initializer_list<const char*> entries)
{
    NegatablePlatformSet set(kind);
    for (const char* entry : entries)
        set.apply(entry);
    return set.combine();
}

TEST(PlatformFilter, Masks)
{
    // For os, darwin is 4 and linux 16, together 20; the full set 0x1FE is 510, and without
    // win32's 128 it is 382. An unknown name adds no bit but still counts as a choice, giving 0,
    // while its negation removes nothing.
    const struct {
        Kind kind;
        std::initializer_list<const char*> entries;
        uint16_t expected;
    } cases[] = {
        {Kind::os, {"darwin", "linux"}, 20},
        {Kind::os, {"!win32"}, 382},
        {Kind::os, {"none"}, 0},
        {Kind::os, {}, 0x1FE},
        {Kind::os, {""}, 0x1FE},
        {Kind::os, {"any", "darwin"}, 4},
        {Kind::os, {"darwin", "any"}, 0x1FE},
        {Kind::os, {"any", "!linux"}, 0x1FE & ~16},
        {Kind::os, {"beos"}, 0},
        {Kind::os, {"!beos"}, 0x1FE},
        {Kind::os, {"Linux"}, 0},
        {Kind::os, {"linux", "!linux", "darwin"}, 4},
        {Kind::cpu, {"x64", "!x64"}, 0},
        {Kind::cpu, {"arm64", "x64"}, 4 | 2048},
        {Kind::cpu, {"!ia32", "!arm"}, 0xFFE & ~(8 | 2)},
        {Kind::cpu, {}, 0xFFE},
        {Kind::libc, {"glibc"}, 2},
        {Kind::libc, {"!musl"}, 2},
        {Kind::libc, {"musl"}, 4},
        {Kind::libc, {}, 6},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const char* e : c.entries)
            shown += std::string(e) + " ";
        EXPECT_EQ(mask(c.kind, c.entries), c.expected) << static_cast<int>(c.kind) << ": " << shown;
    }
}

TEST(PlatformFilter, RunningPlatform)
{
    EXPECT_TRUE(platform_admits(Kind::os, mask(Kind::os, {"linux"})));
    EXPECT_FALSE(platform_admits(Kind::os, mask(Kind::os, {"!linux"})));
    EXPECT_FALSE(platform_admits(Kind::os, mask(Kind::os, {"darwin", "win32"})));
    EXPECT_TRUE(platform_admits(Kind::cpu, mask(Kind::cpu, {"x64", "arm64"})));
    EXPECT_FALSE(platform_admits(Kind::cpu, mask(Kind::cpu, {"ia32"})));
    EXPECT_TRUE(platform_admits(Kind::libc, mask(Kind::libc, {})));
}

} // namespace
} // namespace kiv::install
