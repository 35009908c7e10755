/*
 * Keeps a pointer to the calling thread's event-loop counters and moves a record's state byte in
 * step with them, so one reference is counted at most once.
 */
#include "sys/loop_ref.h"

namespace kiv {

namespace {
thread_local LoopKeepAlive* current_loop = nullptr;
}

LoopKeepAlive* LoopKeepAlive::current() { return current_loop; }

void LoopKeepAlive::set_current(LoopKeepAlive* loop) { current_loop = loop; }

void LoopRef::ref(LoopKeepAlive* loop)
{
    if (state != inactive)
        return;
    state = active;
    if (loop != nullptr) {
        loop->poll_count += 1;
        loop->active_count += 1;
    }
}

void LoopRef::release(LoopKeepAlive* loop, State to)
{
    if (state != active) {
        // Finishing an inactive reference still forbids later references.
        if (to == finished)
            state = finished;
        return;
    }
    // Asking for `active` gives inactive: keeping it would let a second release lower the counts
    // again.
    state = to == active ? inactive : to;
    if (loop != nullptr) {
        loop->poll_count -= 1;
        if (loop->active_count > 0)
            loop->active_count -= 1;
    }
}

} // namespace kiv
