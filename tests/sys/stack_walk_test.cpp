#include "sys/page_size.h"
#include "sys/stack_trace.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <vector>

namespace kiv {
namespace {

// Frame records laid out by hand: {saved frame pointer, return address} pairs.
struct Frames {
    alignas(16) uintptr_t words[8] = {};
    uintptr_t at(int record) { return reinterpret_cast<uintptr_t>(&words[record * 2]); }
};

std::vector<uintptr_t> walk(uintptr_t start)
{
    std::vector<uintptr_t> addresses;
    StackWalker walker(start);
    while (auto address = walker.next())
        addresses.push_back(*address);
    return addresses;
}

TEST(StackWalker, FollowsUpwardChainsOnly)
{
    Frames f;
    f.words[0] = f.at(1), f.words[1] = 0xA1;
    f.words[2] = f.at(3), f.words[3] = 0xA2;
    f.words[6] = 0, f.words[7] = 0xA4;   // outermost frame
    EXPECT_EQ(walk(f.at(0)), (std::vector<uintptr_t> { 0xA1, 0xA2, 0xA4 }));

    f.words[2] = f.at(0);   // points down: stop before following it
    EXPECT_EQ(walk(f.at(0)), (std::vector<uintptr_t> { 0xA1 }));
    f.words[2] = f.at(1);   // points to itself
    EXPECT_EQ(walk(f.at(0)), (std::vector<uintptr_t> { 0xA1 }));

    struct Case {
        uintptr_t frame;
    } bad[] = { { 0 }, { f.at(0) + 4 }, { 8 }, { UINTPTR_MAX - 7 } };
    for (const Case& c : bad)
        EXPECT_FALSE(StackWalker(c.frame).next()) << c.frame;
}

TEST(StackWalker, RecordAcrossAnUnmappedPageEnds)
{
    size_t page = page_size();
    auto* base = static_cast<char*>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(base, MAP_FAILED);
    ASSERT_EQ(munmap(base + page, page), 0);
    // The saved pointer is the last word of the mapped page; the return address would be in the next.
    auto* record = reinterpret_cast<uintptr_t*>(base + page - 8);
    *record = 0;
    EXPECT_FALSE(StackWalker(reinterpret_cast<uintptr_t>(record)).next());
    // A record wholly inside the unmapped page.
    EXPECT_FALSE(StackWalker(reinterpret_cast<uintptr_t>(base + page + 64)).next());
    munmap(base, page);
}

uintptr_t inner_return = 0;

__attribute__((noinline)) size_t capture_inner(uint64_t* slots, size_t capacity, std::optional<uintptr_t> first)
{
    size_t n = debug::capture_stack_trace(first, slots, capacity);
    // Where this function returns to: one fixed place inside capture_outer.
    inner_return = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
    asm volatile("");
    return n;
}

__attribute__((noinline)) size_t capture_outer(uint64_t* slots, size_t capacity, std::optional<uintptr_t> first)
{
    size_t n = capture_inner(slots, capacity, first);
    asm volatile("");
    return n;
}

TEST(CaptureStackTrace, CapacityAndFirstAddress)
{
    uint64_t all[64];
    size_t n = capture_outer(all, 64, std::nullopt);
    ASSERT_GE(n, 3u);
    // Entry 0 returns into capture_inner, entry 1 into capture_outer.
    EXPECT_EQ(all[1], inner_return);

    uint64_t two[2];
    EXPECT_EQ(capture_outer(two, 2, std::nullopt), 2u);
    EXPECT_EQ(two[0], all[0]);
    EXPECT_EQ(two[1], all[1]);

    uint64_t trimmed[64];
    size_t kept = capture_outer(trimmed, 64, inner_return);
    EXPECT_EQ(kept, n - 1);
    EXPECT_EQ(trimmed[0], inner_return);

    uint64_t untrimmed[64];
    EXPECT_EQ(capture_outer(untrimmed, 64, uintptr_t(0x1)), n);   // absent: keep all
    EXPECT_EQ(capture_outer(untrimmed, 0, std::nullopt), 0u);
}

}
}
