#include "base/allocator.h"
#include "base/arena.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mimalloc.h>
#include <sys/mman.h>
#include <zlib.h>

namespace kiv {
namespace {

bool aligned(const void* p, size_t alignment) { return reinterpret_cast<uintptr_t>(p) % alignment == 0; }

TEST(Allocator, AlignmentsByLogarithm)
{
    Arena arena;
    for (Allocator allocator : { default_allocator(), arena.allocator() }) {
        for (uint8_t log2 : { 0, 3, 4, 5, 6, 12 }) {
            void* p = allocator.alloc(24, log2);
            ASSERT_NE(p, nullptr);
            EXPECT_TRUE(aligned(p, size_t(1) << (log2 < 4 ? 4 : log2))) << int(log2);
            std::memset(p, 0xAB, 24);
            allocator.free(p);
        }
    }
}

TEST(Allocator, ResizeOnlyInPlace)
{
    Arena arena;
    for (Allocator allocator : { default_allocator(), arena.allocator() }) {
        // A block is remapped with the alignment it was allocated with.
        auto* p = static_cast<char*>(allocator.alloc(100, 5));
        ASSERT_NE(p, nullptr);
        std::memset(p, 'x', 100);
        size_t usable = mi_usable_size(p);
        EXPECT_TRUE(allocator.resize(p, usable));   // within the usable size: no move
        EXPECT_FALSE(allocator.resize(p, usable + 1));   // beyond it: fails, block unchanged
        EXPECT_EQ(p[99], 'x');
        auto* moved = static_cast<char*>(allocator.remap(p, 5, 100000));
        ASSERT_NE(moved, nullptr);
        EXPECT_TRUE(aligned(moved, 32));
        EXPECT_EQ(moved[0], 'x');
        EXPECT_EQ(moved[99], 'x');
        allocator.free(moved);
    }
}

TEST(Arena, UsedBytesAndReset)
{
    Arena arena;
    EXPECT_EQ(arena.used_bytes(), 0u);   // an empty heap
    Allocator allocator = arena.allocator();
    for (int i = 0; i < 100; i++)
        ASSERT_NE(allocator.alloc(1000), nullptr);
    uint64_t used = arena.used_bytes();
    EXPECT_GE(used, 100u * 1000u);
    EXPECT_LT(used, 100u * 2048u);
    // Blocks of a default-heap allocation are not counted in the arena.
    void* outside = mi_malloc(50000);
    EXPECT_EQ(arena.used_bytes(), used);
    mi_free(outside);

    mi_heap_t* before = arena.heap();
    mi_heap_t* fresh = arena.reset();
    EXPECT_EQ(fresh, arena.heap());
    EXPECT_NE(fresh, nullptr);
    (void)before;
    EXPECT_EQ(arena.used_bytes(), 0u);

    mi_heap_t* slot = mi_heap_new();
    ASSERT_NE(mi_heap_malloc(slot, 64), nullptr);
    Arena::reset(slot);
    uint64_t total = 0;
    mi_heap_visit_blocks(slot, false, Arena::count_used_bytes, &total);
    EXPECT_EQ(total, 0u);
    mi_heap_destroy(slot);
}

TEST(Arena, CountSaturatesAtTheTop)
{
    mi_heap_area_t area {};
    area.used = SIZE_MAX / 2;
    area.full_block_size = 16;
    uint64_t total = 0;
    EXPECT_TRUE(Arena::count_used_bytes(nullptr, &area, nullptr, 0, &total));
    EXPECT_EQ(total, UINT64_MAX);
    area.used = 2;
    area.full_block_size = 8;
    total = 10;
    EXPECT_TRUE(Arena::count_used_bytes(nullptr, &area, nullptr, 0, &total));
    EXPECT_EQ(total, 26u);
}

TEST(Allocator, ZlibCallbacksServeAStream)
{
    z_stream stream {};
    stream.zalloc = zlib_alloc;
    stream.zfree = zlib_free;
    ASSERT_EQ(deflateInit(&stream, 6), Z_OK);
    const char text[] = "kiv kiv kiv kiv kiv kiv kiv kiv";
    unsigned char out[128];
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text));
    stream.avail_in = sizeof text;
    stream.next_out = out;
    stream.avail_out = sizeof out;
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    EXPECT_EQ(deflateEnd(&stream), Z_OK);
}

TEST(Allocator, ScratchMappingIsFourMebibytes)
{
    auto* p = static_cast<char*>(map_scratch_4mib());
    p[0] = 1;
    p[scratch_mapping_size - 1] = 2;
    EXPECT_EQ(p[scratch_mapping_size - 1], 2);
    EXPECT_EQ(munmap(p, scratch_mapping_size), 0);
}

}
}
