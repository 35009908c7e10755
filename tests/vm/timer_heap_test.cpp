/*
 * Exercises the timer heap through a Timers object: firing order, removal, re-arming, the wait
 * given to the event loop, the fake-time heap, id lookup and the delay monitor. Timers go in with
 * update() and leave through remove_locked(), pop() or firing. Order is checked by popping the
 * heap until it is empty, or by letting drain_timers() call record(), which appends to the
 * fixture's Recorder. Tests that ask for a wait or a drain set a fixed clock first, so expected
 * times are exact to the nanosecond.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "vm/timers/timers.h"
#include "script_timer_owner.h"

namespace kiv {
namespace {

// Records the order of firing through the generic callback kind.
struct Recorder {
    std::vector<int> fired;
};

// The CallbackTimer must stay the first member: record() receives a pointer to it and casts that
// to the whole struct, which works only while both share one address.
struct RecordingTimer {
    CallbackTimer callback;
    int order = 0;
    Recorder* recorder = nullptr;
    // Re-arms itself this many more times, for the re-arm cases.
    int rearm = 0;
    Timers* timers = nullptr;
    // Used unchanged for each re-arm, so a value not later than the clock makes the timer due
    // again at once.
    TimerTime rearm_at;
};

// Runs inside a drain and may call update() on the very timer that is firing. The count drops
// before the re-arm, so a timer with rearm = 2 fires three times in total.
void record(CallbackTimer* owner)
{
    auto* t = reinterpret_cast<RecordingTimer*>(owner);
    t->recorder->fired.push_back(t->order);
    if (t->rearm > 0) {
        t->rearm--;
        t->timers->update(&t->callback.timer, t->rearm_at);
    }
}

class TimerHeapTest : public CurrentTimersTest {
protected:
    // Makes a timer that is ready to arm but not armed. The fixture owns it; each one has its own
    // allocation because the heap links to the timer's address, which must not move when the
    // vector grows.
    RecordingTimer* callback_timer(int order)
    {
        auto t = std::make_unique<RecordingTimer>();
        t->callback.callback = record;
        t->order = order;
        t->recorder = &recorder;
        t->timers = &timers;
        callbacks.push_back(std::move(t));
        return callbacks.back().get();
    }

    // Pops everything in heap order.
    std::vector<EventLoopTimer*> drain_order(TimerHeap& heap)
    {
        std::vector<EventLoopTimer*> out;
        // A null from pop() means the heap is empty and ends the loop.
        while (EventLoopTimer* t = heap.pop())
            out.push_back(t);
        return out;
    }

    Recorder recorder;
    std::vector<std::unique_ptr<RecordingTimer>> callbacks;
};

// Script timers compare by millisecond and then by sequence. The random sub-millisecond part makes
// exact deadlines disagree with arming order, so a heap that compared nanoseconds would fail here.
TEST_F(TimerHeapTest, ManyTimersFireInDeadlineOrderTiesInArmingOrder)
{
    // 10,000 script timers on few distinct milliseconds, so most deadlines tie.
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> millis(0, 49);
    std::uniform_int_distribution<int> sub_ms(0, 999'999);
    const int count = 10'000;
    // Sized once and never grown, since the heap keeps pointers into the elements.
    std::vector<ScriptOwner> owners(count);
    for (int i = 0; i < count; i++) {
        owners[i].label = i;
        int ms = millis(random);
        // All deadlines lie in second 7: the largest is 49 * 1,000,000 + 999,999 = 49,999,999 ns.
        // That is why the check below can compare nsec alone.
        timers.update(&owners[i].timer, TimerTime {7, ms * 1'000'000LL + sub_ms(random)});
    }
    // Cancel a fifth of them, some of them deep in the heap.
    std::vector<bool> cancelled(count);
    for (int i = 0; i < count; i += 5) {
        timers.remove_locked(&owners[i].timer);
        cancelled[i] = true;
        EXPECT_EQ(owners[i].timer.state, EventLoopTimerState::Cancelled);
        EXPECT_EQ(owners[i].timer.heap, TimerHeapId::None);
    }
    std::vector<EventLoopTimer*> order = drain_order(timers.main_heap);
    // Indexes 0, 5, 10 and so on were cancelled, 2,000 in all, which leaves 8,000.
    ASSERT_EQ(order.size(), static_cast<size_t>(count - count / 5));
    for (size_t i = 1; i < order.size(); i++) {
        ScriptOwner* a = owner_of(order[i - 1]);
        ScriptOwner* b = owner_of(order[i]);
        int64_t ms_a = a->timer.deadline.nsec / 1'000'000, ms_b = b->timer.deadline.nsec / 1'000'000;
        ASSERT_LE(ms_a, ms_b) << "at " << i;
        // Labels were given in arming order, so within one millisecond they must strictly rise.
        if (ms_a == ms_b) {
            ASSERT_LT(a->label, b->label) << "ties must keep arming order, at " << i;
        }
    }
    for (EventLoopTimer* t : order)
        EXPECT_FALSE(cancelled[owner_of(t)->label]);
}

TEST_F(TimerHeapTest, ExactDeadlinesForOtherKindsAndRandomRemovals)
{
    std::mt19937 random(99);
    std::uniform_int_distribution<int64_t> nanos(0, 2'000'000'000LL);
    const int count = 10'000;
    std::vector<RecordingTimer*> list;
    for (int i = 0; i < count; i++) {
        RecordingTimer* t = callback_timer(i);
        timers.update(&t->callback.timer, TimerTime::from_ns(nanos(random)));
        list.push_back(t);
    }
    // After the shuffle, the half that is removed has no relation to arming order or deadline, so
    // removals hit nodes all over the heap.
    std::shuffle(list.begin(), list.end(), random);
    for (int i = 0; i < count / 2; i++)
        timers.remove_locked(&list[i]->callback.timer);
    std::vector<EventLoopTimer*> order = drain_order(timers.main_heap);
    ASSERT_EQ(order.size(), static_cast<size_t>(count / 2));
    // Two random deadlines may be equal, so the check is that no timer goes before the one popped
    // ahead of it, not that each is strictly later.
    for (size_t i = 1; i < order.size(); i++)
        ASSERT_FALSE(order[i]->goes_before(*order[i - 1])) << "at " << i;
}

// Calls goes_before() directly on timers that are in no heap. Each pair is compared both ways,
// because a comparison that said true in both directions, or for equal timers, would break the
// heap's order.
TEST_F(TimerHeapTest, OrderingRules)
{
    struct Case {
        const char* name;
        EventLoopTimerKind kind_a;
        TimerTime a;
        uint32_t seq_a;
        EventLoopTimerKind kind_b;
        TimerTime b;
        uint32_t seq_b;
        bool a_first;
        bool b_first;
    };
    const auto script = EventLoopTimerKind::TimeoutObject;
    const auto other = EventLoopTimerKind::CallbackTimer;
    // A script timer counts from the start of its millisecond against other kinds: one at 5.9 ms
    // goes before a callback timer at 5.1 ms. In the wrap case 33,554,431 is the largest 25-bit
    // sequence, and 0 is the one that follows it.
    const Case cases[] = {
        {"earlier second wins", script, {1, 900'000'000}, 9, script, {2, 0}, 1, true, false},
        {"same millisecond: sequence decides", script, {1, 5'100'000}, 4, script, {1, 5'400'000}, 5, true, false},
        {"same millisecond, later sequence armed first", script, {1, 5'400'000}, 4, script, {1, 5'100'000}, 5, true, false},
        {"sequence across the wrap", script, {1, 5'000'000}, 33'554'431, script, {1, 5'300'000}, 0, true, false},
        {"different millisecond beats sequence", script, {1, 4'999'999}, 20, script, {1, 5'000'000}, 1, true, false},
        {"other kinds compare exact nanoseconds", other, {1, 5'300'000}, 0, script, {1, 5'100'000}, 0, false, true},
        {"script vs other, same ms: exact ns of the other", script, {1, 5'900'000}, 0, other, {1, 5'100'000}, 0, true, false},
        {"equal other kinds: neither first", other, {3, 7}, 0, other, {3, 7}, 0, false, false},
    };
    for (const Case& c : cases) {
        ScriptOwner a, b;
        // Both sides use ScriptOwner even for the callback kind, so that a sequence can be set
        // next to the timer whatever its kind.
        a.timer.kind = c.kind_a;
        a.timer.deadline = c.a;
        a.sequence = c.seq_a;
        b.timer.kind = c.kind_b;
        b.timer.deadline = c.b;
        b.sequence = c.seq_b;
        EXPECT_EQ(a.timer.goes_before(b.timer), c.a_first) << c.name;
        EXPECT_EQ(b.timer.goes_before(a.timer), c.b_first) << c.name;
    }
}

TEST_F(TimerHeapTest, SequenceWrapsAndKeepsOwnerFlags)
{
    ScriptOwner a, b;
    a.sequence = 0xFE000000u;  // owner flags in the top 7 bits
    // The counter advances before it is used: the first arming gets the mask itself, the second
    // wraps to 0. Only the low 25 bits of the owner's field are replaced, so a ends at 0xFE000000
    // | 0x01FFFFFF = 0xFFFFFFFF.
    timers.sequence_counter = EventLoopTimer::sequence_mask - 1;
    timers.update(&a.timer, TimerTime {5, 300'000});
    EXPECT_EQ(a.sequence, 0xFE000000u | EventLoopTimer::sequence_mask);
    timers.update(&b.timer, TimerTime {5, 0});
    EXPECT_EQ(b.sequence & EventLoopTimer::sequence_mask, 0u);
    // Armed 0.3 ms apart in one millisecond, across the wrap: the first armed fires first.
    EXPECT_EQ(timers.main_heap.pop(), &a.timer);
    EXPECT_EQ(timers.main_heap.pop(), &b.timer);
}

// Removing a node from the middle of a sibling list must keep both its siblings and its own
// children reachable; a lost link would show as a missing number in the drained order.
TEST_F(TimerHeapTest, RemoveFirstChildWithSiblingsKeepsOrder)
{
    // Root 0, then children pushed in front: the shape has a first child with siblings.
    std::vector<RecordingTimer*> t;
    for (int i = 0; i < 6; i++)
        t.push_back(callback_timer(i));
    timers.update(&t[0]->callback.timer, TimerTime {0, 0});
    for (int i = 1; i < 6; i++)
        timers.update(&t[i]->callback.timer, TimerTime {i, 0});
    // Which timer becomes the first child depends on the heap's shape, so the test reads it from
    // the root and identifies it by its deadline second, which equals its index.
    EventLoopTimer* first_child = timers.main_heap.root->child;
    ASSERT_NE(first_child, nullptr);
    ASSERT_NE(first_child->next, nullptr);
    const int removed = static_cast<int>(first_child->deadline.sec);
    timers.remove_locked(first_child);
    std::vector<int> order;
    for (EventLoopTimer* e : drain_order(timers.main_heap))
        order.push_back(static_cast<int>(e->deadline.sec));
    std::vector<int> expected;
    for (int i = 0; i < 6; i++)
        if (i != removed) {
            expected.push_back(i);
        }
    EXPECT_EQ(order, expected);
}

TEST_F(TimerHeapTest, UpdateReschedulesAnActiveTimer)
{
    RecordingTimer* a = callback_timer(1);
    RecordingTimer* b = callback_timer(2);
    timers.update(&a->callback.timer, TimerTime {1, 0});
    timers.update(&b->callback.timer, TimerTime {2, 0});
    timers.update(&a->callback.timer, TimerTime {3, 0});
    EXPECT_EQ(timers.main_heap.pop(), &b->callback.timer);
    EXPECT_EQ(timers.main_heap.pop(), &a->callback.timer);
    // The null shows that re-arming moved the timer: a stale entry for its old deadline would come
    // out as a third pop.
    EXPECT_EQ(timers.main_heap.pop(), nullptr);
}

// With the clock at 10 s, timer 2 fires for its deadline of 8 s, then timer 1 for 9 s, then timer
// 2 twice more for its re-arms at exactly 10 s. A deadline equal to the clock is due; one a
// nanosecond later is not.
TEST_F(TimerHeapTest, DrainFiresDueTimersAndRearmsWithinOneReading)
{
    Timers::set_fixed_clock_ns(10 * TimerTime::ns_per_second);
    RecordingTimer* due = callback_timer(1);
    RecordingTimer* rearming = callback_timer(2);
    RecordingTimer* later = callback_timer(3);
    timers.update(&due->callback.timer, TimerTime {9, 0});
    rearming->rearm = 2;
    rearming->rearm_at = TimerTime {10, 0};  // not later than now: fires again in this drain
    timers.update(&rearming->callback.timer, TimerTime {8, 0});
    timers.update(&later->callback.timer, TimerTime {10, 1});
    timers.drain_timers(nullptr);
    EXPECT_EQ(recorder.fired, (std::vector<int> {2, 1, 2, 2}));
    EXPECT_EQ(due->callback.timer.state, EventLoopTimerState::Fired);
    EXPECT_EQ(later->callback.timer.state, EventLoopTimerState::Active);

    // The wait is measured from the same clock.
    auto wait = timers.get_timeout(false, false, -1, nullptr);
    ASSERT_TRUE(wait.has_value());
    EXPECT_EQ(*wait, (TimerTime {0, 1}));
}

// The arguments are: immediates pending, whether a QUIC tick exists, that tick in microseconds
// (negative for none), and the virtual machine. An empty result means the loop may sleep without
// limit.
TEST_F(TimerHeapTest, WaitComputation)
{
    Timers::set_fixed_clock_ns(100 * TimerTime::ns_per_second + 900'000'000);
    // Empty heap: no limit, or the QUIC tick when there is one.
    EXPECT_FALSE(timers.get_timeout(false, false, -1, nullptr).has_value());
    EXPECT_FALSE(timers.get_timeout(false, true, -1, nullptr).has_value());
    EXPECT_EQ(timers.get_timeout(false, true, 2'500'000, nullptr), (TimerTime {2, 500'000'000}));
    // Immediates pending: zero.
    EXPECT_EQ(timers.get_timeout(true, false, -1, nullptr), (TimerTime {0, 0}));

    RecordingTimer* t = callback_timer(1);
    // 102.1 s less 100.9 s: the nanoseconds come to -800,000,000, so one second is borrowed,
    // giving 1 s and 200,000,000 ns.
    timers.update(&t->callback.timer, TimerTime {102, 100'000'000});
    // Nanoseconds borrowed from the seconds.
    EXPECT_EQ(timers.get_timeout(false, false, -1, nullptr), (TimerTime {1, 200'000'000}));
    // A shorter QUIC tick wins, a longer one does not.
    EXPECT_EQ(timers.get_timeout(false, true, 1'000, nullptr), (TimerTime {0, 1'000'000}));
    EXPECT_EQ(timers.get_timeout(false, true, 5'000'000, nullptr), (TimerTime {1, 200'000'000}));
    // A due non-engine timer: zero, and it stays armed for the drain.
    Timers::set_fixed_clock_ns(103 * TimerTime::ns_per_second);
    EXPECT_EQ(timers.get_timeout(false, false, -1, nullptr), (TimerTime {0, 0}));
    EXPECT_TRUE(t->callback.timer.is_active());
    EXPECT_TRUE(recorder.fired.empty());
}

// A global, because the fire function is a plain function pointer and can't capture a test's
// state. Tests reset it before use.
int engine_fired = 0;
void count_engine_fire(EventLoopTimer* timer, const TimerTime&, VirtualMachine*)
{
    timer->state = EventLoopTimerState::Fired;
    engine_fired++;
}

// Computing the wait also fires engine timers that are already due, here one at 49 s with the
// clock at 50 s. The wait is then measured to the next timer: 53 - 50 = 3 s.
TEST_F(TimerHeapTest, DueEngineTimerFiresBeforeTheWait)
{
    const EventLoopTimer::FireFunction installed = EventLoopTimer::fire_function(EventLoopTimerKind::EngineTimer);
    EventLoopTimer::set_fire_function(EventLoopTimerKind::EngineTimer, count_engine_fire);
    Timers::set_fixed_clock_ns(50 * TimerTime::ns_per_second);
    EventLoopTimer engine(EventLoopTimerKind::EngineTimer);
    RecordingTimer* next = callback_timer(1);
    timers.update(&engine, TimerTime {49, 0});
    timers.update(&next->callback.timer, TimerTime {53, 0});
    engine_fired = 0;
    EXPECT_EQ(timers.get_timeout(false, false, -1, nullptr), (TimerTime {3, 0}));
    EXPECT_EQ(engine_fired, 1);
    EXPECT_EQ(engine.state, EventLoopTimerState::Fired);
    // The fire function is set per kind, not per timer, so the previous one has to be put back for
    // whatever runs next.
    EventLoopTimer::set_fire_function(EventLoopTimerKind::EngineTimer, installed);
}

// Fake timers divert only the script timer; the test runner's timeout and the engine timer stay in
// the main heap, so they keep following the real loop while a script's time is faked.
TEST_F(TimerHeapTest, FakeTimeHeapHoldsScriptTimersOnly)
{
    Timers::set_fixed_clock_ns(0);
    timers.set_fake_timers(true);
    ScriptOwner script;
    EventLoopTimer test_timeout(EventLoopTimerKind::TestRunnerTimeout);
    EventLoopTimer engine(EventLoopTimerKind::EngineTimer);
    timers.update(&script.timer, TimerTime {1, 0});
    timers.update(&test_timeout, TimerTime {5, 0});
    timers.update(&engine, TimerTime {6, 0});
    EXPECT_EQ(script.timer.heap, TimerHeapId::FakeTime);
    EXPECT_EQ(test_timeout.heap, TimerHeapId::Main);
    EXPECT_EQ(engine.heap, TimerHeapId::Main);
    // The loop sleeps as if the fake timer did not exist, and the drain leaves it alone.
    EXPECT_EQ(timers.get_timeout(false, false, -1, nullptr), (TimerTime {5, 0}));
    // At 2 s the script timer's deadline of 1 s has passed, yet it must stay armed because the
    // drain works on the main heap only.
    Timers::set_fixed_clock_ns(2 * TimerTime::ns_per_second);
    timers.drain_timers(nullptr);
    EXPECT_TRUE(script.timer.is_active());
    // Removal finds it in its own heap.
    timers.remove_locked(&script.timer);
    EXPECT_TRUE(timers.fake_heap.empty());
    timers.set_fake_timers(false);
    // These timers are locals, so they have to leave the heap before the test returns and their
    // storage ends.
    timers.remove_locked(&test_timeout);
    timers.remove_locked(&engine);
    EXPECT_TRUE(timers.main_heap.empty());
}

TEST_F(TimerHeapTest, FixedClockSplitsByFloorDivision)
{
    // One nanosecond before zero is second -1 plus 999,999,999 ns. Rounding toward zero would give
    // a negative nsec instead, and nsec must stay within 0 to 999,999,999.
    Timers::set_fixed_clock_ns(-1);
    EXPECT_EQ(Timers::now(), (TimerTime {-1, 999'999'999}));
    Timers::set_fixed_clock_ns(1'500'000'000);
    EXPECT_EQ(Timers::now(), (TimerTime {1, 500'000'000}));
    Timers::clear_fixed_clock();
    TimerTime a = Timers::now();
    EXPECT_GT(a.sec + a.nsec, 0);
}

// An entry takes 12 bytes, so the 262,144-byte limit is passed at 21,846 spare entries. A shrink
// leaves room for the current count plus 8.
TEST_F(TimerHeapTest, IdMapsShrinkOnceTheirSpareRoomPasses256KiB)
{
    auto& map = timers.id_map(ScriptTimerKind::SetTimeout);
    const int32_t count = 40'000;
    for (int32_t id = 1; id <= count; id++)
        map.put(id, reinterpret_cast<TimerObjectState*>(static_cast<uintptr_t>(id) * 8));
    ASSERT_GT((map.keys_capacity() - count) * 12, 262'144u);
    // The first removal finds more than 256 KiB of spare room: the map shrinks to its count + 8.
    ASSERT_TRUE(timers.remove_id(ScriptTimerKind::SetTimeout, 1));
    EXPECT_EQ(map.keys_capacity(), static_cast<size_t>(count - 1 + 8));
    // Up to 21,845 spare entries (12 bytes each) it stays as it is.
    for (int32_t id = 2; id <= 21'000; id++)
        ASSERT_TRUE(timers.remove_id(ScriptTimerKind::SetTimeout, id));
    EXPECT_EQ(map.keys_capacity(), static_cast<size_t>(count - 1 + 8));
    // The limit is passed again at id 21,839, when 18,161 ids remain and the capacity drops to
    // 18,169. The 10 ids left at the end leave too little spare room for another shrink.
    for (int32_t id = 21'001; id <= 39'990; id++)
        ASSERT_TRUE(timers.remove_id(ScriptTimerKind::SetTimeout, id));
    EXPECT_EQ(map.count(), 10u);
    EXPECT_LT(map.keys_capacity(), 20'000u);
    // What is left is still found, through the other kinds' lookup as well.
    EXPECT_EQ(timers.find_by_id(39'995), reinterpret_cast<TimerObjectState*>(uintptr_t {39'995} * 8));
    EXPECT_EQ(timers.find_by_id(5), nullptr);
    EXPECT_FALSE(timers.remove_id(ScriptTimerKind::SetTimeout, 5));
}

struct Histogram {
    std::vector<int64_t> samples;
};
void record_sample(void* h, int64_t ns)
{
    static_cast<Histogram*>(h)->samples.push_back(ns);
}

// Samples are taken at 1.000 s and 1.025 s. The 25 ms between them less the 10 ms resolution gives
// the recorded 15 ms.
TEST_F(TimerHeapTest, DelayMonitorRecordsTheExcessOverItsResolution)
{
    Histogram histogram;
    EventLoopDelayMonitor& monitor = timers.delay_monitor;
    monitor.histogram = &histogram;
    monitor.record = record_sample;
    monitor.enabled = true;
    monitor.resolution_ms = 10;
    Timers::set_fixed_clock_ns(1 * TimerTime::ns_per_second);
    timers.update(&monitor.timer, TimerTime {1, 0});
    timers.drain_timers(nullptr);  // first sample: nothing to compare with
    EXPECT_TRUE(histogram.samples.empty());
    // The monitor re-arms itself one resolution after the clock reading, even when it had nothing
    // to record.
    EXPECT_EQ(monitor.timer.deadline, (TimerTime {1, 10'000'000}));
    Timers::set_fixed_clock_ns(1 * TimerTime::ns_per_second + 25'000'000);
    timers.drain_timers(nullptr);
    EXPECT_EQ(histogram.samples, (std::vector<int64_t> {15'000'000}));
    // The timer is still armed at this point. Its next firing sees the flag cleared, records
    // nothing and does not re-arm, which is how the monitor stops.
    monitor.enabled = false;
    Timers::set_fixed_clock_ns(2 * TimerTime::ns_per_second);
    timers.drain_timers(nullptr);
    EXPECT_EQ(histogram.samples.size(), 1u);
    EXPECT_FALSE(monitor.timer.is_active());
}

}  // namespace
}  // namespace kiv
