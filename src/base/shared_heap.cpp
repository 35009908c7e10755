#include "base/shared_heap.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <mimalloc.h>

#include "base/panic.h"

namespace kiv {

namespace {

// The heaps of one thread, from their making to their destruction.
struct HeapHome {
    std::mutex lock;
    // Let go on other threads, waiting for the thread that made them.
    std::vector<mi_heap_t*> returned;
    std::atomic<bool> has_returned { false };
    // Made here and not destroyed yet.
    std::unordered_set<mi_heap_t*> live;
    // The thread has exited. The allocator folded its heaps into the thread's own and gave their
    // pages up to other threads, but their blocks stay allocated: what each heap still held then,
    // for its last holder to free one by one.
    bool gone = false;
    std::unordered_map<mi_heap_t*, std::vector<void*>> left_blocks;
};

void forget_live(HeapHome& home, mi_heap_t* heap) { home.live.erase(heap); }

// Dynamic initialisation runs on the process's first thread, whose exit is the process's.
const std::thread::id first_thread = std::this_thread::get_id();

bool note_block(const mi_heap_t*, const mi_heap_area_t*, void* block, size_t, void* blocks)
{
    if (block)
        static_cast<std::vector<void*>*>(blocks)->push_back(block);
    return true;
}

void destroy_returned(HeapHome& home)
{
    std::vector<mi_heap_t*> heaps;
    {
        std::lock_guard guard(home.lock);
        heaps.swap(home.returned);
        home.has_returned.store(false, std::memory_order_relaxed);
        for (mi_heap_t* heap : heaps)
            forget_live(home, heap);
    }
    for (mi_heap_t* heap : heaps)
        mi_heap_destroy(heap);
}

// On the exiting thread, before the allocator's own clean-up: the heaps handed back are destroyed;
// the blocks of those still held are listed while their pages can still be walked. Holders that
// let go meanwhile wait on the lock and then find the list.
void leave(HeapHome& home)
{
    std::lock_guard guard(home.lock);
    home.gone = true;
    for (mi_heap_t* heap : home.returned) {
        forget_live(home, heap);
        mi_heap_destroy(heap);
    }
    home.returned.clear();
    home.has_returned.store(false, std::memory_order_relaxed);
    // The process is ending: nothing would free the lists.
    if (std::this_thread::get_id() == first_thread) {
        home.live.clear();
        return;
    }
    for (mi_heap_t* heap : home.live) {
        std::vector<void*>& blocks = home.left_blocks[heap];
        mi_heap_visit_blocks(heap, true, &note_block, &blocks);
    }
    home.live.clear();
}

// The calling thread's home; `current_home` stays readable during and after thread exit, unlike the
// object, so a release from a thread-exit destructor still compares against it.
thread_local HeapHome* current_home = nullptr;

struct ThreadHome {
    std::shared_ptr<HeapHome> home = std::make_shared<HeapHome>();
    ThreadHome() { current_home = home.get(); }
    // Thread-exit destructors run before the allocator's own thread clean-up, so the heaps can
    // still be walked and destroyed here.
    ~ThreadHome()
    {
        current_home = nullptr;
        leave(*home);
    }
};
thread_local ThreadHome thread_home;

} // namespace

void destroy_handed_back_heaps()
{
    if (HeapHome* home = current_home; home && home->has_returned.load(std::memory_order_relaxed))
        destroy_returned(*home);
}

std::shared_ptr<mi_heap_s> make_shared_heap()
{
    std::shared_ptr<HeapHome> home = thread_home.home;
    if (home->has_returned.load(std::memory_order_relaxed))
        destroy_returned(*home);
    mi_heap_t* heap = mi_heap_new();
    if (!heap)
        out_of_memory();
    {
        std::lock_guard guard(home->lock);
        home->live.insert(heap);
    }
    return std::shared_ptr<mi_heap_s>(heap, [home = std::move(home)](mi_heap_t* released) {
        if (home.get() == current_home) {
            {
                std::lock_guard guard(home->lock);
                forget_live(*home, released);
            }
            mi_heap_destroy(released);
            return;
        }
        std::vector<void*> blocks;
        {
            std::lock_guard guard(home->lock);
            if (!home->gone) {
                home->returned.push_back(released);
                home->has_returned.store(true, std::memory_order_relaxed);
                return;
            }
            auto left = home->left_blocks.find(released);
            if (left == home->left_blocks.end())
                return;
            blocks = std::move(left->second);
            home->left_blocks.erase(left);
        }
        for (void* block : blocks)
            mi_free(block);
    });
}

} // namespace kiv
