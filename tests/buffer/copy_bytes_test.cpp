#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "buffer/copy_bytes.h"

namespace kiv::buffer {
namespace {

// Pages that cannot be touched on both sides of a region: a read or write past either end faults.
struct FencedRegion {
    size_t page = size_t(sysconf(_SC_PAGESIZE));
    size_t inner = 0;
    uint8_t* base = nullptr;
    explicit FencedRegion(size_t bytes)
    {
        inner = (bytes + page - 1) / page * page;
        void* mapped = mmap(nullptr, inner + 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        EXPECT_NE(mapped, MAP_FAILED);
        base = static_cast<uint8_t*>(mapped);
        EXPECT_EQ(mprotect(base, page, PROT_NONE), 0);
        EXPECT_EQ(mprotect(base + page + inner, page, PROT_NONE), 0);
    }
    ~FencedRegion() { munmap(base, inner + 2 * page); }
    uint8_t* start() { return base + page; }
    uint8_t* end() { return base + page + inner; }
};

uint8_t pattern_byte(size_t i) { return uint8_t(i * 7 + (i >> 8) + 3); }

// Every distance between source and destination within a line, at lengths around the loops'
// steps and the two size limits, with the source against a fence at its start or at its end.
TEST(CopyBytes, CopiesEveryByteAtEveryLineDistanceAndNothingMore)
{
    const size_t lengths[] = { 2047, 2048, 2049, 2111, 2303, 2367, 4099, 65536, 69937, 1 << 20, (1 << 20) + 1 };
    FencedRegion source((1 << 20) + 4096);
    for (size_t i = 0; i < source.inner; i++)
        source.start()[i] = pattern_byte(i);
    std::vector<uint8_t> target((1 << 20) + 4096 + 256);
    for (size_t length : lengths) {
        for (bool at_end : { false, true }) {
            const uint8_t* from = at_end ? source.end() - length : source.start();
            const size_t first = size_t(from - source.start());
            for (size_t distance = 0; distance < 64; distance++) {
                // The destination's place in its line is the source's plus `distance`.
                const size_t shift = ((reinterpret_cast<uintptr_t>(from) + distance - reinterpret_cast<uintptr_t>(target.data())) & 63) + 64;
                uint8_t* to = target.data() + shift;
                std::memset(target.data(), 0xEE, shift + length + 64);
                copy_bytes(to, from, length);
                ASSERT_EQ(std::memcmp(to, from, length), 0) << "length " << length << " distance " << distance;
                for (size_t g = 0; g < 64; g++) {
                    ASSERT_EQ(to[-1 - ptrdiff_t(g)], 0xEE) << "before, length " << length << " distance " << distance;
                    ASSERT_EQ(to[length + g], 0xEE) << "after, length " << length << " distance " << distance;
                }
                ASSERT_EQ(from[0], pattern_byte(first));
            }
        }
    }
}

// Overlapping ranges either way take memmove; apart ones the line copy.
TEST(CopyBytes, MovesOverlappingRangesEitherWay)
{
    const size_t size = 200000;
    struct Case {
        size_t from, to, length;
    } cases[] = { { 0, 1, 70000 }, { 1, 0, 70000 }, { 0, 40, 5000 }, { 40, 0, 5000 }, { 5, 70021, 65536 }, { 70021, 5, 65536 }, { 3, 100003, 4096 } };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes(size), expected(size);
        for (size_t i = 0; i < size; i++)
            bytes[i] = pattern_byte(i);
        expected = bytes;
        std::memmove(expected.data() + c.to, expected.data() + c.from, c.length);
        move_bytes(bytes.data() + c.to, bytes.data() + c.from, c.length);
        ASSERT_EQ(bytes, expected) << c.from << " to " << c.to << " length " << c.length;
    }
}

} // namespace
} // namespace kiv::buffer
