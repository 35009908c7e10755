#include "sys/kept_mappings.h"
#include "sys/huge_pages.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace kiv {
namespace {

constexpr size_t MiB = size_t(1) << 20;

// Mapped and writable: a page of it can be written and read back.
bool usable(void* address, size_t length)
{
    auto* bytes = static_cast<volatile uint8_t*>(address);
    bytes[0] = 1;
    bytes[length - 1] = 2;
    return bytes[0] == 1 && bytes[length - 1] == 2;
}

TEST(KeptMappings, SizesAndAlignment)
{
    KeptMappings kept(96 * MiB);
    struct Case {
        size_t asked, given;
    };
    // Below 2 MiB whole pages; from 2 MiB on whole huge pages, on a huge-page boundary.
    for (Case c : std::vector<Case> { { 1, 4096 }, { MiB + 1, MiB + 4096 }, { 2 * MiB - 1, 2 * MiB }, { 2 * MiB, 2 * MiB }, { 2 * MiB + 1, 4 * MiB }, { 10 * MiB + 7, 12 * MiB } }) {
        size_t length = c.asked;
        void* address = kept.map(length);
        ASSERT_NE(address, nullptr) << c.asked;
        EXPECT_EQ(length, c.given) << c.asked;
        if (c.asked >= 2 * MiB - 1)
            EXPECT_EQ(reinterpret_cast<uintptr_t>(address) % (2 * MiB), 0u) << c.asked;
        EXPECT_TRUE(usable(address, length));
        ::munmap(address, length);
    }
    EXPECT_TRUE(kept.empty());
}

TEST(KeptMappings, ReleasedMappingsAreReusedSmallestFirst)
{
    KeptMappings kept(96 * MiB);
    size_t small = 4 * MiB, large = 12 * MiB;
    void* a = kept.map(small);
    void* b = kept.map(large);
    kept.release(b, large);
    kept.release(a, small);
    EXPECT_EQ(kept.count_and_bytes(), std::make_pair(size_t(2), 16 * MiB));
    // The smallest that fits, whole.
    size_t asked = 3 * MiB;
    EXPECT_EQ(kept.map(asked), a);
    EXPECT_EQ(asked, small);
    asked = 5 * MiB;
    EXPECT_EQ(kept.map(asked), b);
    EXPECT_EQ(asked, large);
    EXPECT_TRUE(kept.empty());
    kept.release(a, small);
    // None fits: the largest kept one, grown; a fresh one when nothing is kept.
    asked = 20 * MiB;
    void* grown = kept.map(asked);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(asked, 20 * MiB);
    EXPECT_TRUE(kept.empty());
    EXPECT_TRUE(usable(grown, asked));
    kept.release(grown, asked);
    kept.release(b, large);
    EXPECT_EQ(kept.count_and_bytes(), std::make_pair(size_t(2), 32 * MiB));
}

TEST(KeptMappings, KeepsAtMostItsBytesAndCount)
{
    KeptMappings kept(8 * MiB);
    std::vector<void*> mappings;
    for (int i = 0; i < 5; i++) {
        size_t length = 2 * MiB;
        mappings.push_back(kept.map(length));
        ASSERT_NE(mappings.back(), nullptr);
    }
    for (void* address : mappings)
        kept.release(address, 2 * MiB);
    // The fifth went back to the system.
    EXPECT_EQ(kept.count_and_bytes(), std::make_pair(size_t(4), 8 * MiB));

    KeptMappings many(size_t(1) << 40);
    mappings.clear();
    for (size_t i = 0; i < KeptMappings::max_count + 3; i++) {
        size_t length = 4096;
        mappings.push_back(many.map(length));
    }
    for (void* address : mappings)
        many.release(address, 4096);
    EXPECT_EQ(many.count_and_bytes(), std::make_pair(KeptMappings::max_count, KeptMappings::max_count * 4096));
}

TEST(KeptMappings, ResizeKeepsTheBytes)
{
    KeptMappings kept(96 * MiB);
    size_t length = 2 * MiB;
    auto* bytes = static_cast<uint8_t*>(kept.map(length));
    ASSERT_NE(bytes, nullptr);
    for (size_t i = 0; i < length; i += 4096)
        bytes[i] = uint8_t(i >> 12);
    size_t grown_length = 9 * MiB + 1;
    auto* grown = static_cast<uint8_t*>(KeptMappings::resize(bytes, length, grown_length));
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(grown_length, 9 * MiB + 4096);
    bool same = true;
    for (size_t i = 0; i < length; i += 4096)
        same = same && grown[i] == uint8_t(i >> 12);
    EXPECT_TRUE(same);
    EXPECT_TRUE(usable(grown, grown_length));
    size_t trimmed_length = 5000;
    EXPECT_EQ(KeptMappings::resize(grown, grown_length, trimmed_length), grown);
    EXPECT_EQ(trimmed_length, 8192u);
    EXPECT_EQ(grown[4096], 1);
    ::munmap(grown, trimmed_length);
}

TEST(KeptMappings, BoundedTakeLeavesAMuchLargerMappingKept)
{
    KeptMappings kept(96 * MiB);
    size_t large = 40 * MiB;
    void* address = kept.map(large);
    ASSERT_NE(address, nullptr);
    kept.release(address, large);
    // Bounded, 2 MiB does not take the 40 MiB mapping: it stays kept for a larger result.
    size_t small = 2 * MiB;
    void* fresh = kept.map(small, true);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(small, 2 * MiB);
    EXPECT_EQ(kept.count_and_bytes(), std::make_pair(size_t(1), large));
    ::munmap(fresh, small);
    // Unbounded (a decoder that grows its output) takes it whole.
    size_t grown = 2 * MiB;
    void* whole = kept.map(grown);
    EXPECT_EQ(whole, address);
    EXPECT_EQ(grown, large);
    EXPECT_EQ(kept.count_and_bytes(), std::make_pair(size_t(0), size_t(0)));
    ::munmap(whole, grown);
}


// Mapping pages in ahead of a writer: a thread writing the range meanwhile keeps every byte it
// wrote, and the pages are resident afterwards (where the kernel can map pages in at all).
TEST(PopulatePages, LeavesAConcurrentWritersBytes)
{
    constexpr size_t length = 16 * MiB;
    void* address = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(address, MAP_FAILED);
    auto* bytes = static_cast<uint8_t*>(address);
    std::thread writer([&] {
        for (size_t at = 0; at < length; at += 4096)
            bytes[at + (at / 4096) % 4096] = uint8_t(at / 4096 | 1);
    });
    // An unaligned start and end: only the whole pages between them are mapped in.
    const bool mapped = populate_pages(bytes + 100, length - 200);
    writer.join();
    for (size_t at = 0; at < length; at += 4096)
        ASSERT_EQ(bytes[at + (at / 4096) % 4096], uint8_t(at / 4096 | 1)) << at;
    if (mapped) {
        std::vector<unsigned char> resident(length / 4096);
        ASSERT_EQ(::mincore(address, length, resident.data()), 0);
        for (unsigned char page : resident)
            EXPECT_TRUE(page & 1);
    }
    EXPECT_TRUE(populate_pages(bytes, 10)); // no whole page: nothing to do
    ::munmap(address, length);
}
}  // namespace
}  // namespace kiv
