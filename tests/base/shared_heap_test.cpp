// Shared heaps let go on threads other than their maker's: before the maker exits they go back to
// it, after it exited their blocks are freed where they are let go.

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <mimalloc.h>

#include "base/shared_heap.h"

namespace kiv {
namespace {

struct Blocks {
    std::vector<void*> sorted;
    size_t still_allocated = 0;
};

bool count_ours(const mi_heap_t*, const mi_heap_area_t*, void* block, size_t, void* arg)
{
    auto& blocks = *static_cast<Blocks*>(arg);
    if (block && std::binary_search(blocks.sorted.begin(), blocks.sorted.end(), block))
        ++blocks.still_allocated;
    return true;
}

// How many of `blocks` the calling (first) thread's heap holds once every segment other threads
// gave up is taken back into it.
size_t allocated_after_reclaim(Blocks& blocks)
{
    mi_collect(true);
    blocks.still_allocated = 0;
    mi_heap_visit_blocks(mi_heap_get_backing(), true, &count_ours, &blocks);
    return blocks.still_allocated;
}

TEST(SharedHeap, BlocksOfAHeapLetGoAfterItsThreadExitedAreFreed)
{
    // Small, medium and huge blocks, some freed by the maker before it exits.
    static constexpr size_t sizes[] = { 40, 3000, 70000, 3u << 20 };
    Blocks blocks;
    std::shared_ptr<mi_heap_s> heap;
    std::thread maker([&] {
        heap = make_shared_heap();
        for (int i = 0; i < 400; ++i) {
            void* block = mi_heap_malloc(heap.get(), sizes[i % 4]);
            if (i % 5 == 0)
                mi_free(block);
            else
                blocks.sorted.push_back(block);
        }
    });
    maker.join();
    std::sort(blocks.sorted.begin(), blocks.sorted.end());
    // Still the holder's after the maker exited.
    for (size_t i = 0; i < blocks.sorted.size(); ++i)
        std::memset(blocks.sorted[i], int(i), mi_usable_size(blocks.sorted[i]));
    ASSERT_EQ(allocated_after_reclaim(blocks), blocks.sorted.size());
    heap.reset();
    EXPECT_EQ(allocated_after_reclaim(blocks), 0u);
}

TEST(SharedHeap, AHeapLetGoWhileItsThreadLivesGoesBackToIt)
{
    std::shared_ptr<mi_heap_s> heap;
    std::mutex lock;
    std::condition_variable changed;
    bool made = false, released = false;
    Blocks blocks;
    std::thread maker([&] {
        heap = make_shared_heap();
        for (int i = 0; i < 100; ++i)
            blocks.sorted.push_back(mi_heap_malloc(heap.get(), 500));
        {
            std::lock_guard guard(lock);
            made = true;
        }
        changed.notify_all();
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return released; });
        // The next heap made here first destroys the one handed back.
        std::shared_ptr<mi_heap_s> next = make_shared_heap();
    });
    {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return made; });
    }
    heap.reset();
    {
        std::lock_guard guard(lock);
        released = true;
    }
    changed.notify_all();
    maker.join();
    std::sort(blocks.sorted.begin(), blocks.sorted.end());
    EXPECT_EQ(allocated_after_reclaim(blocks), 0u);
}

} // namespace
} // namespace kiv
