// The engine's run-loop timers kept in the thread's timer heap: each engine timer is one kind-7
// entry, a zero-delay start takes the event loop's engine timer slot, and firing goes through the
// heap (never through a cycle of the engine's own run loop).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

#include <wtf/RunLoop.h>
#include <wtf/Threading.h>

#include "vm/engine_timers.h"
#include "io/loop/socket_loop.h"
#include "vm/timers/timers.h"

namespace kiv {
namespace {

// Each case runs on a thread of its own, so that its engine run loop and binding are its own.
template<typename Body>
void on_bound_thread(Body body, SocketLoop* loop = nullptr)
{
    WTF::initialize();
    std::thread thread([&] {
        Timers timers;
        std::atomic<EventLoopTimer*> slot {nullptr};
        engine_timers::bind_run_loop(timers, slot, loop);
        body(timers, slot);
        engine_timers::unbind_run_loop();
    });
    thread.join();
}

bool skip_without_backend()
{
#if KIV_ENGINE_RUN_LOOP_TIMER_BACKEND
    return false;
#else
    return true;
#endif
}

int64_t ms_until(const TimerTime& deadline)
{
    return (deadline.to_ns() - Timers::monotonic_now().to_ns()) / 1'000'000;
}

// What the event loop does with the slot at the start of a turn.
void fire_slot(Timers& timers, std::atomic<EventLoopTimer*>& slot)
{
    if (EventLoopTimer* timer = slot.exchange(nullptr)) {
        timers.remove_locked(timer);
        timer->fire(Timers::monotonic_now(), nullptr);
    }
}

void drain_after(Timers& timers, int ms)
{
    usleep(ms * 1000);
    timers.drain_timers(nullptr);
}

TEST(EngineTimerHeap, StartRestartStopAndDestroy)
{
    if (skip_without_backend())
        GTEST_SKIP() << "engine without the run-loop timer backend";
    on_bound_thread([](Timers& timers, std::atomic<EventLoopTimer*>& slot) {
        int fired = 0;
        auto timer = std::make_unique<WTF::RunLoop::Timer>(WTF::RunLoop::currentSingleton(), "test"_s, [&] { ++fired; });

        timer->startOneShot(10_s);
        EventLoopTimer* entry = timers.main_heap.peek();
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->kind, EventLoopTimerKind::EngineTimer);
        EXPECT_NEAR(ms_until(entry->deadline), 10'000, 50);
        EXPECT_EQ(slot.load(), nullptr);

        // A restart moves the one entry.
        timer->startOneShot(20_ms);
        ASSERT_EQ(timers.main_heap.peek(), entry);
        EXPECT_EQ(entry->next, nullptr);
        EXPECT_EQ(entry->child, nullptr);
        EXPECT_LE(ms_until(entry->deadline), 20);
        timers.drain_timers(nullptr);
        EXPECT_EQ(fired, 0);
        drain_after(timers, 30);
        EXPECT_EQ(fired, 1);
        EXPECT_FALSE(timer->isActive());
        EXPECT_TRUE(timers.main_heap.empty());

        // Stopped: out of the heap, never fires.
        timer->startOneShot(10_ms);
        timer->stop();
        EXPECT_TRUE(timers.main_heap.empty());
        drain_after(timers, 20);
        EXPECT_EQ(fired, 1);

        // Destroyed while started.
        timer->startOneShot(10_ms);
        timer.reset();
        EXPECT_TRUE(timers.main_heap.empty());
        drain_after(timers, 20);
        EXPECT_EQ(fired, 1);
    });
}

TEST(EngineTimerHeap, RepeatingTimerIsRearmedAfterEachFiring)
{
    if (skip_without_backend())
        GTEST_SKIP() << "engine without the run-loop timer backend";
    on_bound_thread([](Timers& timers, std::atomic<EventLoopTimer*>&) {
        int fired = 0;
        WTF::RunLoop::Timer timer(WTF::RunLoop::currentSingleton(), "test"_s, [&] { ++fired; });
        timer.startRepeating(10_ms);
        for (int round = 1; round <= 3; ++round) {
            drain_after(timers, 15);
            EXPECT_EQ(fired, round);
            ASSERT_NE(timers.main_heap.peek(), nullptr);
            EXPECT_GT(ms_until(timers.main_heap.peek()->deadline), 0);
        }
        timer.stop();
        EXPECT_TRUE(timers.main_heap.empty());
    });
}

TEST(EngineTimerHeap, ZeroDelayStartsUseTheSlot)
{
    if (skip_without_backend())
        GTEST_SKIP() << "engine without the run-loop timer backend";
    on_bound_thread([](Timers& timers, std::atomic<EventLoopTimer*>& slot) {
        int fired_a = 0;
        int fired_b = 0;
        WTF::RunLoop::Timer a(WTF::RunLoop::currentSingleton(), "a"_s, [&] { ++fired_a; });
        WTF::RunLoop::Timer b(WTF::RunLoop::currentSingleton(), "b"_s, [&] { ++fired_b; });

        // start(0) then start(5 s): the slot is cleared and the heap waits 5 s.
        a.startOneShot(0_s);
        EXPECT_NE(slot.load(), nullptr);
        EXPECT_TRUE(timers.main_heap.empty());
        a.startOneShot(5_s);
        EXPECT_EQ(slot.load(), nullptr);
        ASSERT_NE(timers.main_heap.peek(), nullptr);
        EXPECT_NEAR(ms_until(timers.main_heap.peek()->deadline), 5'000, 50);

        // start(5 s) then start(0): fires at the next turn, once, and leaves the heap.
        a.startOneShot(0_s);
        EXPECT_TRUE(timers.main_heap.empty());
        fire_slot(timers, slot);
        EXPECT_EQ(fired_a, 1);
        fire_slot(timers, slot);
        timers.drain_timers(nullptr);
        EXPECT_EQ(fired_a, 1);

        // A second zero-delay timer while the slot is taken is due at once in the heap.
        a.startOneShot(0_s);
        b.startOneShot(0_s);
        ASSERT_NE(timers.main_heap.peek(), nullptr);
        EXPECT_LE(ms_until(timers.main_heap.peek()->deadline), 0);
        fire_slot(timers, slot);
        timers.drain_timers(nullptr);
        EXPECT_EQ(fired_a, 2);
        EXPECT_EQ(fired_b, 1);

        // Stopped in the slot: nothing fires.
        a.startOneShot(0_s);
        a.stop();
        EXPECT_EQ(slot.load(), nullptr);
        fire_slot(timers, slot);
        EXPECT_EQ(fired_a, 2);
    });
}

TEST(EngineTimerHeap, IntervalsAreClampedAndUnboundRunLoopsKeepTheirOwnList)
{
    if (skip_without_backend())
        GTEST_SKIP() << "engine without the run-loop timer backend";
    on_bound_thread([](Timers& timers, std::atomic<EventLoopTimer*>&) {
        WTF::RunLoop::Timer timer(WTF::RunLoop::currentSingleton(), "test"_s, [] {});
        const int64_t before = Timers::monotonic_now().sec;
        timer.startOneShot(Seconds(1e12));
        ASSERT_NE(timers.main_heap.peek(), nullptr);
        const int64_t sec = timers.main_heap.peek()->deadline.sec;
        EXPECT_GE(sec, before + 2147483647);
        EXPECT_LE(sec, before + 2147483648);
        timer.stop();

        // After the binding ends the engine's own list holds the timer.
        engine_timers::unbind_run_loop();
        timer.startOneShot(1_s);
        EXPECT_TRUE(timers.main_heap.empty());
        EXPECT_TRUE(timer.isActive());
        timer.stop();
    });
}

// A timer started before its run loop was bound sits on the engine's own list, which the heap does
// not see: the blocking step must keep asking the engine until that timer is started again (now in
// the heap) or destroyed. A stop or a firing on the engine's list does not reach the runtime.
TEST(EngineTimerHeap, TimersStartedBeforeTheBindingKeepTheEngineAsked)
{
    if (skip_without_backend())
        GTEST_SKIP() << "engine without the run-loop timer backend";
    WTF::initialize();
    std::thread thread([] {
        Timers timers;
        Timers other;
        std::atomic<EventLoopTimer*> slot {nullptr};
        EXPECT_FALSE(engine_timers::heap_holds_all_timers(timers));
        WTF::RunLoop::Timer restarted(WTF::RunLoop::currentSingleton(), "restarted"_s, [] {});
        auto destroyed = std::make_unique<WTF::RunLoop::Timer>(WTF::RunLoop::currentSingleton(), "destroyed"_s, [] {});
        WTF::RunLoop::Timer stopped(WTF::RunLoop::currentSingleton(), "stopped"_s, [] {});
        restarted.startOneShot(10_s);
        destroyed->startOneShot(10_s);
        stopped.startOneShot(10_s);

        engine_timers::bind_run_loop(timers, slot, nullptr);
        EXPECT_TRUE(timers.main_heap.empty());
        EXPECT_FALSE(engine_timers::heap_holds_all_timers(timers));
        restarted.startOneShot(5_s);
        EXPECT_FALSE(timers.main_heap.empty());
        destroyed.reset();
        stopped.stop();
        EXPECT_FALSE(engine_timers::heap_holds_all_timers(timers));
        stopped.startOneShot(5_s);
        EXPECT_TRUE(engine_timers::heap_holds_all_timers(timers));
        EXPECT_FALSE(engine_timers::heap_holds_all_timers(other));

        // Started while bound, stopped, started again after a rebinding: the count stays right.
        restarted.stop();
        stopped.stop();
        engine_timers::unbind_run_loop();
        EXPECT_FALSE(engine_timers::heap_holds_all_timers(timers));
        restarted.startOneShot(10_s);
        engine_timers::bind_run_loop(timers, slot, nullptr);
        EXPECT_FALSE(engine_timers::heap_holds_all_timers(timers));
        restarted.startOneShot(0_s);
        EXPECT_NE(slot.load(), nullptr);
        EXPECT_TRUE(engine_timers::heap_holds_all_timers(timers));
        restarted.stop();
        engine_timers::unbind_run_loop();
    });
    thread.join();
}

// Engine timers due behind a due timer of another kind fire; the other timer stays for the drain.
TEST(EngineTimerHeap, DueEngineTimersFireFromAnywhereInTheHeap)
{
    if (skip_without_backend())
        GTEST_SKIP() << "engine without the run-loop timer backend";
    on_bound_thread([](Timers& timers, std::atomic<EventLoopTimer*>&) {
        int fired = 0;
        CallbackTimer other;
        other.callback = [](CallbackTimer*) {};
        timers.update(&other.timer, TimerTime {0, 0});
        std::vector<std::unique_ptr<WTF::RunLoop::Timer>> engine;
        for (int i = 0; i < 20; ++i) {
            engine.push_back(std::make_unique<WTF::RunLoop::Timer>(WTF::RunLoop::currentSingleton(), "test"_s, [&] { ++fired; }));
            engine.back()->startOneShot(i < 18 ? 1_ms : 10_s);
        }
        usleep(5'000);
        engine_timers::fire_due_in_heap(timers, nullptr);
        EXPECT_EQ(fired, 18);
        EXPECT_TRUE(other.timer.is_active());
        EXPECT_EQ(timers.main_heap.peek(), &other.timer);
        timers.remove_locked(&other.timer);
    });
}

// The blocking step sleeps on a long wait; an engine timer started from another thread ends the
// wait, the step's next wait is the timer's, and a due engine timer fires while that wait is
// worked out.
TEST(EngineTimerHeap, StartFromAnotherThreadWakesTheBlockingStep)
{
    if (skip_without_backend())
        GTEST_SKIP() << "engine without the run-loop timer backend";
    SocketLoop* loop = SocketLoop::create();
    ASSERT_NE(loop, nullptr);
    on_bound_thread([loop](Timers& timers, std::atomic<EventLoopTimer*>&) {
        using Clock = std::chrono::steady_clock;
        int fired = 0;
        WTF::RunLoop::Timer timer(WTF::RunLoop::currentSingleton(), "test"_s, [&] { ++fired; });
        std::thread starter([&] {
            usleep(50'000);
            timer.startOneShot(30_ms);
        });
        const auto start = Clock::now();
        loop->run_once_ns(5'000'000'000);
        const auto woken = Clock::now() - start;
        starter.join();
        EXPECT_LT(woken, std::chrono::milliseconds(1000));
        std::optional<TimerTime> wait = timers.get_timeout(false, false, -1, nullptr);
        ASSERT_TRUE(wait.has_value());
        EXPECT_LE(wait->to_ns(), 30'000'000);
        EXPECT_EQ(fired, 0);
        usleep(static_cast<useconds_t>(wait->to_ns() / 1000) + 5'000);
        timers.get_timeout(false, false, -1, nullptr);
        EXPECT_EQ(fired, 1);
        EXPECT_TRUE(timers.main_heap.empty());
    }, loop);
    loop->destroy();
}

}  // namespace
}  // namespace kiv
