#pragma once
// Per-file and per-chunk work of the linker fanned out to the worker pool as one batch; the
// calling thread waits until every item is done. Each item writes only its own slot.

#include <cstddef>
#include <functional>

namespace kiv::bundler {

// Runs `body(i)` for every i below `count`, on pool threads, and returns once all have run.
// Few items run on the calling thread: the hand-off would cost more than they do.
void run_each_on_pool(size_t count, const std::function<void(size_t)>& body);

} // namespace kiv::bundler
