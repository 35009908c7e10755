// Script timers that share a millisecond are chained behind one heap node: the order of firing, the
// removal of any member, re-arming, the sequence wrap and the fake-time and macro heaps all behave as
// with one heap node per timer.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "vm/engine_timers.h"
#include "vm/timers/timer_objects.h"
#include "vm/timers/timers.h"
#include "script_timer_owner.h"

namespace kiv {
namespace {

// A deadline `at_ms` milliseconds and `sub_ns` nanoseconds after second 100.
TimerTime at(int64_t at_ms, int64_t sub_ns = 0)
{
    return TimerTime::from_ns(100 * TimerTime::ns_per_second + at_ms * ms + sub_ns);
}

class TimerChainTest : public CurrentTimersTest {
protected:
    ScriptOwner* arm(int name, TimerTime deadline)
    {
        owners.push_back(std::make_unique<ScriptOwner>());
        ScriptOwner* owner = owners.back().get();
        owner->label = name;
        timers.update(&owner->timer, deadline);
        return owner;
    }

    std::vector<int> drain(TimerHeap& heap)
    {
        std::vector<int> names;
        while (EventLoopTimer* timer = heap.pop()) {
            EXPECT_EQ(timer->prev, nullptr);
            EXPECT_EQ(timer->chain_next, nullptr);
            timer->state = EventLoopTimerState::Fired;
            timer->heap = TimerHeapId::None;
            names.push_back(owner_of(timer)->label);
        }
        return names;
    }

    static size_t visited(const TimerHeap& heap)
    {
        size_t count = 0;
        heap.for_each([&](EventLoopTimer*) { count++; });
        return count;
    }

    std::vector<std::unique_ptr<ScriptOwner>> owners;
};

TEST_F(TimerChainTest, InterleavedMillisecondsFireByMillisecondThenArmingOrder)
{
    // Delays as in a loop of setTimeout(f, i % 3), sub-millisecond parts spread, and one timer on
    // a millisecond 256 later that shares the first one's tail slot.
    struct Case {
        int64_t at_ms;
        int64_t sub_ns;
    };
    const Case cases[] = {{0, 900'000}, {1, 0}, {2, 500'000}, {0, 100'000}, {1, 999'999}, {2, 0},
        {256, 0}, {0, 0}, {1, 300'000}, {256, 10}, {2, 1}};
    for (int i = 0; i < static_cast<int>(std::size(cases)); i++)
        arm(i, at(cases[i].at_ms, cases[i].sub_ns));
    EXPECT_EQ(visited(timers.main_heap), std::size(cases));
    EXPECT_EQ(drain(timers.main_heap), (std::vector<int> {0, 3, 7, 1, 4, 8, 2, 5, 10, 6, 9}));
    EXPECT_TRUE(timers.main_heap.empty());
}

TEST_F(TimerChainTest, ClearingAnyMemberKeepsTheRestAndLaterArmings)
{
    struct Case {
        const char* name;
        std::vector<int> cleared;
        std::vector<int> order;  // 0-4 armed on one millisecond, then clears, then 5 and 6
    };
    const Case cases[] = {
        {"head", {0}, {1, 2, 3, 4, 5, 6}},
        {"middle", {2}, {0, 1, 3, 4, 5, 6}},
        {"tail, then arming behind the new tail", {4}, {0, 1, 2, 3, 5, 6}},
        {"head and its follower", {0, 1}, {2, 3, 4, 5, 6}},
        {"all of them: the next arming starts a new chain", {0, 1, 2, 3, 4}, {5, 6}},
        {"tail and the one before it", {4, 3}, {0, 1, 2, 5, 6}},
    };
    for (const Case& c : cases) {
        owners.clear();
        std::vector<ScriptOwner*> armed;
        for (int i = 0; i < 5; i++)
            armed.push_back(arm(i, at(7, i * 1000)));
        for (int i : c.cleared) {
            timers.remove_locked(&armed[i]->timer);
            EXPECT_EQ(armed[i]->timer.state, EventLoopTimerState::Cancelled) << c.name;
            EXPECT_EQ(armed[i]->timer.chain_next, nullptr) << c.name;
        }
        arm(5, at(7, 500'000));
        arm(6, at(7, 600'000));
        EXPECT_EQ(visited(timers.main_heap), c.order.size()) << c.name;
        EXPECT_EQ(drain(timers.main_heap), c.order) << c.name;
    }
}

TEST_F(TimerChainTest, RearmingAChainMemberMovesItBehindLaterArmings)
{
    ScriptOwner* a = arm(0, at(3));
    ScriptOwner* b = arm(1, at(3));
    arm(2, at(3));
    // refresh(): same millisecond, a new sequence, so after 2.
    timers.update(&b->timer, at(3, 200));
    // Moved to another millisecond, earlier: first.
    timers.update(&a->timer, at(1));
    arm(3, at(3));
    EXPECT_EQ(drain(timers.main_heap), (std::vector<int> {0, 2, 1, 3}));
}

TEST_F(TimerChainTest, SequenceWrap)
{
    // Armed across the wrap of the 25-bit counter: still one millisecond, arming order kept.
    timers.sequence_counter = EventLoopTimer::sequence_mask - 1;
    arm(0, at(4));
    arm(1, at(4));
    arm(2, at(4));
    EXPECT_EQ(owners[1]->sequence & EventLoopTimer::sequence_mask, 0u);
    EXPECT_EQ(drain(timers.main_heap), (std::vector<int> {0, 1, 2}));

    // A sequence that orders before the chain's tail (half the counter's range behind it) may not
    // be appended; the heap still puts it first.
    timers.sequence_counter = 100;
    arm(10, at(4));
    arm(11, at(4));
    timers.sequence_counter = (100 + (1u << 24) + 10) & EventLoopTimer::sequence_mask;
    arm(12, at(4));
    EXPECT_EQ(drain(timers.main_heap), (std::vector<int> {12, 10, 11}));
}

TEST_F(TimerChainTest, OtherKindsNeverChain)
{
    // A callback timer and an abort-signal-like timer between script timers of one millisecond.
    EventLoopTimer callback(EventLoopTimerKind::CallbackTimer);
    struct alignas(8) AbortLike {
        EventLoopTimer timer{EventLoopTimerKind::AbortSignalTimeout};
        uint32_t sequence = 0;
    } abort_like;
    arm(0, at(5, 400'000));
    timers.update(&callback, at(5, 100'000));
    timers.update(&abort_like.timer, at(5, 900'000));
    arm(1, at(5, 0));
    EXPECT_EQ(callback.chain_next, nullptr);
    // The script timers and the kind-17 one order by millisecond then arming; the callback timer
    // by its exact time, after the millisecond's start.
    std::vector<EventLoopTimer*> order;
    while (EventLoopTimer* t = timers.main_heap.pop())
        order.push_back(t);
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(order[0], &owners[0]->timer);
    EXPECT_EQ(order[1], &abort_like.timer);
    EXPECT_EQ(order[2], &owners[1]->timer);
    EXPECT_EQ(order[3], &callback);
}

TEST_F(TimerChainTest, FakeAndMacroHeapsKeepTheirOwnChains)
{
    Timers::set_fixed_clock_ns(at(0).to_ns());
    timers.set_fake_timers(true);
    ScriptOwner* fake_a = arm(0, at(2));
    arm(1, at(2));
    timers.set_fake_timers(false);
    arm(2, at(2));
    EXPECT_EQ(fake_a->timer.heap, TimerHeapId::FakeTime);
    EXPECT_EQ(owners[1]->timer.heap, TimerHeapId::FakeTime);
    EXPECT_EQ(owners[2]->timer.heap, TimerHeapId::Main);
    // Removing the fake chain's head finds it in the fake heap.
    timers.remove_locked(&fake_a->timer);
    EXPECT_EQ(visited(timers.fake_heap), 1u);

    // Armed in macro mode on the main chain's millisecond; joins the main heap behind it after.
    timers.set_macro_mode(true);
    ScriptOwner* macro_a = arm(3, at(2));
    arm(4, at(2));
    EXPECT_EQ(macro_a->timer.heap, TimerHeapId::Macro);
    arm(5, at(1));
    timers.set_macro_mode(false);
    arm(6, at(2));
    EXPECT_EQ(macro_a->timer.heap, TimerHeapId::Main);
    EXPECT_EQ(visited(timers.main_heap), 5u);
    EXPECT_EQ(drain(timers.main_heap), (std::vector<int> {5, 2, 3, 4, 6}));
    EXPECT_EQ(drain(timers.fake_heap), (std::vector<int> {1}));
}

TEST_F(TimerChainTest, TenThousandRandomTimersAgainstASortedReference)
{
    // Arming on 600 milliseconds (so tail slots are shared), re-arming and clearing at random, and
    // popping some in between; what is popped must follow (millisecond, arming order).
    std::mt19937 random(2024);
    std::uniform_int_distribution<int> millis(0, 599);
    std::uniform_int_distribution<int> sub(0, 999'999);
    std::uniform_int_distribution<int> action(0, 9);
    const int count = 10'000;
    std::vector<ScriptOwner> pool(count);
    std::vector<int64_t> armed_at(count, -1);  // arming step, -1 when not armed
    std::vector<int64_t> key(count);
    int64_t step = 0;
    auto rearm = [&](int i) {
        int m = millis(random);
        key[i] = m;
        armed_at[i] = step++;
        timers.update(&pool[i].timer, at(m, sub(random)));
    };
    std::vector<int> order;
    auto pop_one = [&]() {
        EventLoopTimer* t = timers.main_heap.pop();
        if (!t)
            return false;
        t->state = EventLoopTimerState::Fired;
        t->heap = TimerHeapId::None;
        int i = owner_of(t)->label;
        order.push_back(i);
        armed_at[i] = -1;
        return true;
    };
    for (int i = 0; i < count; i++) {
        pool[i].label = i;
        rearm(i);
    }
    for (int round = 0; round < 20'000; round++) {
        int i = static_cast<int>(random() % count);
        int a = action(random);
        if (a < 4) {
            rearm(i);
        } else if (a < 7) {
            if (armed_at[i] >= 0) {
                timers.remove_locked(&pool[i].timer);
                armed_at[i] = -1;
            }
        } else if (a == 7) {
            // The popped one is the smallest of what is armed.
            int best = -1;
            for (int j = 0; j < count; j++) {
                if (armed_at[j] >= 0 && (best < 0 || key[j] < key[best] || (key[j] == key[best] && armed_at[j] < armed_at[best])))
                    best = j;
            }
            if (pop_one())
                ASSERT_EQ(order.back(), best) << "round " << round;
        }
    }
    // The rest against the reference order.
    std::vector<std::pair<std::pair<int64_t, int64_t>, int>> reference;
    for (int j = 0; j < count; j++)
        if (armed_at[j] >= 0)
            reference.push_back({{key[j], armed_at[j]}, j});
    std::sort(reference.begin(), reference.end());
    ASSERT_EQ(visited(timers.main_heap), reference.size());
    order.clear();
    while (pop_one()) {
    }
    ASSERT_EQ(order.size(), reference.size());
    for (size_t n = 0; n < order.size(); n++)
        ASSERT_EQ(order[n], reference[n].second) << "at " << n;
}

TEST_F(TimerChainTest, ThousandsOnFewMillisecondsMakeASmallHeap)
{
    for (int i = 0; i < 5000; i++)
        arm(i, at(i % 50, i));
    size_t heap_nodes = 0;
    timers.main_heap.for_each([&](EventLoopTimer* t) { heap_nodes += !t->is_chain_member(); });
    EXPECT_EQ(heap_nodes, 50u);
    std::vector<int> order = drain(timers.main_heap);
    ASSERT_EQ(order.size(), 5000u);
    for (size_t n = 1; n < order.size(); n++) {
        const int a = order[n - 1], b = order[n];
        ASSERT_TRUE(a % 50 < b % 50 || (a % 50 == b % 50 && a < b)) << "at " << n;
    }
}

TEST_F(TimerChainTest, TakingAllScriptTimersOutAtOnceKeepsTheRestInOrder)
{
    // Chains, lone script timers and other kinds in one heap, some in the fake-time heap.
    std::vector<std::unique_ptr<EventLoopTimer>> others;
    for (int i = 0; i < 300; i++)
        arm(i, at(i % 30, i));
    for (int i = 0; i < 20; i++) {
        others.push_back(std::make_unique<EventLoopTimer>(i % 2 ? EventLoopTimerKind::EngineTimer : EventLoopTimerKind::CallbackTimer));
        timers.update(others.back().get(), at(29 - i, 700'000));
    }
    timers.set_fake_timers(true);
    arm(1000, at(3));
    timers.set_fake_timers(false);
    std::vector<EventLoopTimer*> taken;
    auto script = [](const EventLoopTimer& t) { return t.kind == EventLoopTimerKind::TimeoutObject; };
    EXPECT_EQ(timers.main_heap.take_out_if(script, taken), 300u);
    EXPECT_EQ(timers.fake_heap.take_out_if(script, taken), 1u);
    EXPECT_EQ(timers.main_heap.take_out_if(script, taken), 0u);
    ASSERT_EQ(taken.size(), 301u);
    for (EventLoopTimer* t : taken) {
        EXPECT_EQ(t->state, EventLoopTimerState::Active);
        EXPECT_EQ(t->chain_next, nullptr);
        EXPECT_EQ(t->child, nullptr);
        t->state = EventLoopTimerState::Cancelled;
        t->heap = TimerHeapId::None;
    }
    EXPECT_TRUE(timers.fake_heap.empty());
    EXPECT_EQ(timers.main_heap.engine_timer_count.load(), 10u);
    EXPECT_EQ(visited(timers.main_heap), 20u);
    // Script timers armed afterwards start new chains, and everything pops in deadline order.
    arm(2000, at(5));
    arm(2001, at(5));
    std::vector<EventLoopTimer*> popped;
    while (EventLoopTimer* t = timers.main_heap.pop())
        popped.push_back(t);
    ASSERT_EQ(popped.size(), 22u);
    for (size_t n = 1; n < popped.size(); n++)
        EXPECT_FALSE(popped[n]->goes_before(*popped[n - 1])) << "at " << n;
    EXPECT_EQ(timers.main_heap.engine_timer_count.load(), 0u);
}

TEST_F(TimerChainTest, EngineTimersArmedFromAnotherThreadWhileScriptTimersChain)
{
    // Script timers join chains without the lock; another thread meanwhile arms and cancels engine
    // timers in the same heap, on the same milliseconds, under it.
    std::atomic<bool> stop {false};
    std::thread other([&] {
        EventLoopTimer engine[8] = {
            EventLoopTimer(EventLoopTimerKind::EngineTimer), EventLoopTimer(EventLoopTimerKind::EngineTimer),
            EventLoopTimer(EventLoopTimerKind::EngineTimer), EventLoopTimer(EventLoopTimerKind::EngineTimer),
            EventLoopTimer(EventLoopTimerKind::EngineTimer), EventLoopTimer(EventLoopTimerKind::EngineTimer),
            EventLoopTimer(EventLoopTimerKind::EngineTimer), EventLoopTimer(EventLoopTimerKind::EngineTimer)};
        for (unsigned round = 0; !stop.load(std::memory_order_relaxed); round++) {
            EventLoopTimer& t = engine[round % 8];
            timers.update(&t, at(static_cast<int64_t>(round % 40), 500'000));
            if (round % 3 == 0)
                timers.remove_locked(&engine[(round + 4) % 8]);
        }
        for (EventLoopTimer& t : engine)
            timers.remove_locked(&t);
    });
    const int count = 200'000;
    std::vector<ScriptOwner> pool(count);
    for (int i = 0; i < count; i++) {
        pool[i].label = i;
        timers.update(&pool[i].timer, at(i % 40, i % 1000));
        if (i % 7 == 3)
            timers.remove_locked(&pool[i - 2].timer);
    }
    stop = true;
    other.join();
    EXPECT_EQ(timers.main_heap.engine_timer_count.load(), 0u);
    int fired = 0, last = -1;
    int64_t last_ms = -1;
    while (EventLoopTimer* t = timers.main_heap.pop()) {
        const int name = owner_of(t)->label;
        const int64_t ms = name % 40;
        ASSERT_TRUE(ms > last_ms || (ms == last_ms && name > last)) << "at " << fired;
        last_ms = ms;
        last = name;
        fired++;
    }
    EXPECT_EQ(fired, count - count / 7);
}

TEST(TimerThisValue, FinalizedHasNoObject)
{
    // The record's reference once the collector destroyed the object: no wrapper, whatever reads it.
    TimerThisValue value;
    EXPECT_EQ(value.object(), js_value::empty);
    EXPECT_FALSE(value.is_finalized());
    value.mark_finalized();
    EXPECT_TRUE(value.is_finalized());
    EXPECT_FALSE(value.is_strong());
    EXPECT_FALSE(js_value::is_cell(value.weak));
    EXPECT_EQ(value.object(), js_value::empty);
    value.make_weak();
    value.release();
    EXPECT_TRUE(value.is_finalized());
    EXPECT_EQ(value.object(), js_value::empty);
}

int engine_fired = 0;
void count_engine_fire(EventLoopTimer* timer, const TimerTime&, VirtualMachine*)
{
    timer->state = EventLoopTimerState::Fired;
    engine_fired++;
}

TEST_F(TimerChainTest, DueEngineTimerBelowAScriptTimerOfItsMillisecondFires)
{
    // A script timer late in the current millisecond orders by the millisecond's start, so an engine
    // timer due now inside that millisecond goes below it in the heap; it fires though the script
    // timer above it is not due yet.
    TimerTime now = Timers::monotonic_now();
    while (now.nsec % 1'000'000 > 900'000)
        now = Timers::monotonic_now();
    const EventLoopTimer::FireFunction installed = EventLoopTimer::fire_function(EventLoopTimerKind::EngineTimer);
    EventLoopTimer::set_fire_function(EventLoopTimerKind::EngineTimer, count_engine_fire);
    ScriptOwner* script = arm(0, TimerTime {now.sec, now.nsec - now.nsec % 1'000'000 + 999'999});
    EventLoopTimer engine(EventLoopTimerKind::EngineTimer);
    timers.update(&engine, now);
    ASSERT_EQ(timers.main_heap.peek(), &script->timer);
    engine_fired = 0;
    engine_timers::fire_due_in_heap(timers, nullptr);
    EXPECT_EQ(engine_fired, 1);
    EXPECT_FALSE(engine.is_active());
    EXPECT_EQ(timers.main_heap.engine_timer_count.load(), 0u);
    EXPECT_TRUE(script->timer.is_active());
    timers.remove_locked(&script->timer);
    EventLoopTimer::set_fire_function(EventLoopTimerKind::EngineTimer, installed);
}

}  // namespace
}  // namespace kiv
