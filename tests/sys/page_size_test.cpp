/*
 * Checks that threads racing to make the first page_size call agree on the system's value, and
 * that OffsetByteList hands out the bytes from its offset on.
 */
#include "sys/page_size.h"

#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>
#include <vector>

namespace kiv {
namespace {

TEST(PageSize, SameValueForConcurrentFirstCallers)
{
    std::vector<size_t> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = page_size(); });
    for (std::thread& thread : threads)
        thread.join();
    const size_t expected = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    for (size_t value : seen)
        EXPECT_EQ(value, expected);
    // For a positive n, n & (n - 1) is 0 only when n is a power of two: 4096 & 4095 is 0.
    EXPECT_EQ(page_size() & (page_size() - 1), 0u);
}

TEST(OffsetByteList, RemainingTable)
{
    struct Case {
        std::string_view bytes;
        uint32_t offset;
        std::string_view rest;
    } cases[] = {
        {"abcdef", 0, "abcdef"},
        {"abcdef", 2, "cdef"},
        {"abcdef", 6, ""},
        {"", 0, ""},
    };
    for (const Case& c : cases) {
        OffsetByteList list{ByteList(c.bytes), c.offset};
        std::span<const uint8_t> rest = list.remaining();
        EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(rest.data()), rest.size()), c.rest);
        // Comparing addresses shows that the result is a view into the list, not a copy.
        if (!c.bytes.empty())
            EXPECT_EQ(reinterpret_cast<const char*>(rest.data()), list.list.data() + c.offset);
    }
}

TEST(OffsetByteList, OffsetPastTheLengthIsFatal)
{
    // Offset 3 would still give an empty rest, like the 6 of 6 above; 4 is the first one past the
    // end.
    OffsetByteList list{ByteList(std::string_view("abc")), 4};
    EXPECT_DEATH(list.remaining(), "out of range");
}

} // namespace
} // namespace kiv
