#pragma once
// A mimalloc heap held by whoever keeps what was allocated in it, on any thread. mimalloc lets only
// the thread that made a heap destroy it (the heap's pages sit in that thread's own lists), so a
// holder that lets go on another thread hands the heap back instead, and the making thread destroys
// it at its next make_shared_heap or when it exits; what a heap let go after that still held is
// freed block by block.

#include <memory>

struct mi_heap_s;

namespace kiv {

// A fresh heap of the calling thread; out_of_memory when it cannot be made. First destroys the
// heaps other threads have handed back to this one.
std::shared_ptr<mi_heap_s> make_shared_heap();

// Destroys the heaps other threads have handed back to the calling thread (for a thread that goes
// idle and may not parse again for a while).
void destroy_handed_back_heaps();

} // namespace kiv
