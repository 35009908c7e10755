#pragma once
// A record's reference of the current thread's event loop: one state byte embedded in the record.
// While active the record keeps the loop (and so the process) alive.

#include <cstdint>

namespace kiv {

// The two keep-alive counters of an event loop that loop references touch; the loop keeps running
// while either is positive. The event loop publishes its counters for its thread.
struct LoopKeepAlive {
    int32_t poll_count = 0;
    uint32_t active_count = 0;

    // The counters of the calling thread's event loop, null when the thread has none.
    static LoopKeepAlive* current();
    static void set_current(LoopKeepAlive* loop);
};

struct LoopRef {
    enum State : uint8_t {
        active = 0,   // holds a reference
        inactive = 1, // holds none; may take one again
        finished = 2, // released for good; never takes one again
    };

    State state = inactive;

    bool is_active() const { return state == active; }

    // Takes a reference (inactive only): the loop's poll and active counts grow by one.
    void ref(LoopKeepAlive* loop);
    void ref() { ref(LoopKeepAlive::current()); }

    // Gives the reference back (active only) and moves to `to` (inactive or finished): the poll count
    // drops by one, the active count by one unless it is already 0. The state changes first, so a
    // second release does nothing.
    void release(LoopKeepAlive* loop, State to = inactive);
    void release(State to = inactive) { release(LoopKeepAlive::current(), to); }
};

} // namespace kiv
