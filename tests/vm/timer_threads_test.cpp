// Timers shared between the owning thread and threads that arm engine timers. The owner chains
// script timers without the lock and changes the flag bits of their sequence words while they are
// armed; another thread meanwhile arms and removes engine timers in the same heap, so that its
// removals read the links of chain tails and its melds compare script timers of one millisecond.
// Under a thread-sanitizer build these are the accesses it checks; here the heap must come out
// whole and in order.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "vm/timers/timers.h"

namespace kiv {
namespace {

// The sequence word sits just before the timer, as in the script records.
struct alignas(8) SharedScriptOwner {
    uint32_t padding = 0;
    uint32_t word = 0;
    EventLoopTimer timer{EventLoopTimerKind::TimeoutObject};
};

constexpr int64_t one_ms = 1'000'000;

struct Case {
    const char* name;
    // The engine timers' deadline relative to the script timers' first millisecond: later puts them
    // below chain heads (their predecessor a chain's tail), earlier puts script heads below them.
    int64_t engine_offset_ns;
    // Script timers alternate between milliseconds 256 apart, which share a tail slot: every one
    // becomes a heap node, so heads of one millisecond meet in the other thread's melds.
    bool alternate_slot;
};

TEST(TimerThreadsTest, EngineTimersFromAnotherThreadWhileTheOwnerChainsAndFlags)
{
    const Case cases[] = {
        {"engine timers below chain tails", 2'000 * one_ms, false},
        {"script heads of one millisecond below engine timers", -1'000 * one_ms, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Timers timers;
        Timers::set_current(&timers);
        TimerTime base = Timers::monotonic_now();
        base.sec += 100;
        base.nsec = 0;
        std::atomic<bool> stop {false};
        std::atomic<uint64_t> engine_rounds {0};
        std::vector<EventLoopTimer> engine(64, EventLoopTimer {EventLoopTimerKind::EngineTimer});
        std::thread other([&] {
            const TimerTime deadline = TimerTime::from_ns(base.to_ns() + c.engine_offset_ns);
            for (unsigned i = 0; !stop.load(std::memory_order_relaxed); i++) {
                timers.update(&engine[i % engine.size()], deadline);
                timers.remove_locked(&engine[(i * 7 + 3) % engine.size()]);
                engine_rounds.fetch_add(1, std::memory_order_relaxed);
            }
        });
        std::vector<std::unique_ptr<SharedScriptOwner>> owners;
        size_t fired_early = 0;
        for (int round = 0; round < 60 || engine_rounds.load(std::memory_order_relaxed) < 1000; round++) {
            for (int k = 0; k < 500; k++) {
                owners.push_back(std::make_unique<SharedScriptOwner>());
                SharedScriptOwner& owner = *owners.back();
                const int64_t ms = (round % 5) + (c.alternate_slot && (k & 1) ? 256 : 0);
                timers.update(&owner.timer, TimerTime::from_ns(base.to_ns() + ms * one_ms));
                // A flag bit of the record changes while the timer is armed.
                __atomic_store_n(&owner.word, owner.word | (1u << 28), __ATOMIC_RELAXED);
            }
            // The owner fires a few heads now and then, so chains hand over to their followers.
            timers.lock.lock();
            for (int k = 0; k < 3; k++) {
                EventLoopTimer* top = timers.main_heap.peek();
                if (!top || top->kind == EventLoopTimerKind::EngineTimer)
                    break;
                timers.main_heap.pop();
                top->state = EventLoopTimerState::Fired;
                top->heap = TimerHeapId::None;
                fired_early++;
            }
            timers.lock.unlock();
        }
        stop.store(true);
        other.join();
        for (EventLoopTimer& timer : engine) {
            if (timer.is_active())
                timers.remove_locked(&timer);
        }

        // Every armed script timer comes out once, by millisecond and then in arming order.
        size_t armed = 0;
        for (const auto& owner : owners)
            armed += owner->timer.is_active();
        EXPECT_EQ(armed + fired_early, owners.size());
        std::vector<std::pair<int64_t, uint32_t>> order;
        while (EventLoopTimer* timer = timers.main_heap.pop()) {
            ASSERT_EQ(timer->kind, EventLoopTimerKind::TimeoutObject);
            ASSERT_EQ(timer->sequence_word()[0] >> 28 & 1u, 1u);
            order.emplace_back(timer->deadline.to_ms(), timer->sequence());
        }
        EXPECT_EQ(order.size(), armed);
        for (size_t i = 1; i < order.size(); i++)
            ASSERT_LT(order[i - 1], order[i]) << "at " << i;
        EXPECT_EQ(timers.main_heap.node_count.load(), 0u);
        EXPECT_EQ(timers.main_heap.engine_timer_count.load(), 0u);
        Timers::set_current(nullptr);
    }
}

}  // namespace
}  // namespace kiv
