#include "base/shared_heap.h"

#include <atomic>
#include <mutex>
#include <vector>

#include <mimalloc.h>

#include "base/panic.h"

namespace kiv {

namespace {

// The heaps let go on other threads, waiting for the thread that made them.
struct HeapHome {
    std::mutex lock;
    std::vector<mi_heap_t*> returned;
    std::atomic<bool> has_returned { false };
    bool gone = false; // the thread has exited: a heap handed back now is left as it is
};

void destroy_returned(HeapHome& home, bool leaving)
{
    std::vector<mi_heap_t*> heaps;
    {
        std::lock_guard guard(home.lock);
        heaps.swap(home.returned);
        home.has_returned.store(false, std::memory_order_relaxed);
        if (leaving)
            home.gone = true;
    }
    for (mi_heap_t* heap : heaps)
        mi_heap_destroy(heap);
}

// The calling thread's home; `current_home` stays readable during and after thread exit, unlike the
// object, so a release from a thread-exit destructor still compares against it.
thread_local HeapHome* current_home = nullptr;

struct ThreadHome {
    std::shared_ptr<HeapHome> home = std::make_shared<HeapHome>();
    ThreadHome() { current_home = home.get(); }
    // Thread-exit destructors run before the allocator's own thread clean-up, so the heaps handed
    // back can still be destroyed here. One handed back later leaves its blocks allocated, since the
    // allocator has folded the thread's heaps away by then.
    ~ThreadHome()
    {
        current_home = nullptr;
        destroy_returned(*home, true);
    }
};
thread_local ThreadHome thread_home;

} // namespace

void destroy_handed_back_heaps()
{
    if (HeapHome* home = current_home; home && home->has_returned.load(std::memory_order_relaxed))
        destroy_returned(*home, false);
}

std::shared_ptr<mi_heap_s> make_shared_heap()
{
    std::shared_ptr<HeapHome> home = thread_home.home;
    if (home->has_returned.load(std::memory_order_relaxed))
        destroy_returned(*home, false);
    mi_heap_t* heap = mi_heap_new();
    if (!heap)
        out_of_memory();
    return std::shared_ptr<mi_heap_s>(heap, [home = std::move(home)](mi_heap_t* released) {
        if (home.get() == current_home) {
            mi_heap_destroy(released);
            return;
        }
        std::lock_guard guard(home->lock);
        if (home->gone)
            return;
        home->returned.push_back(released);
        home->has_returned.store(true, std::memory_order_relaxed);
    });
}

} // namespace kiv
