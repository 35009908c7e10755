#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sys/env_map.h"
#include "vm/gc_controller.h"
#include "vm/runtime_init.h"
#include "io/loop/socket_loop.h"
#include "vm/virtual_machine.h"

#include <JavaScriptCore/JSLock.h>

#include <thread>

namespace kiv {
namespace {

constexpr uint64_t MB = 1024 * 1024;

// The engine VM as the fake engine sees it: a token it records, never dereferenced.
int engine_token;
JSC::VM* const engine_vm = reinterpret_cast<JSC::VM*>(&engine_token);

// The collector as the controller sees it: a heap size the test sets and a count of requests.
struct FakeEngine {
    static inline uint64_t heap = 0;
    static inline int collections = 0;
    static inline JSC::VM* last_vm = nullptr;
    static GcController::Engine ops()
    {
        GcController::Engine e;
        e.collect_async = [](JSC::VM* vm) { collections++; last_vm = vm; };
        e.heap_size = [](JSC::VM*) { return heap; };
        return e;
    }
};

struct GcControllerTest : ::testing::Test {
    SocketLoop* loop = SocketLoop::create();
    GcController controller;

    void SetUp() override
    {
        ASSERT_NE(loop, nullptr);
        FakeEngine::heap = 0;
        FakeEngine::collections = 0;
    }
    void TearDown() override
    {
        controller.deinit();
        loop->destroy();
    }
    void start(std::vector<std::pair<std::string, std::string>> vars = {})
    {
        EnvMap env;
        for (auto& [k, v] : vars)
            env.put(k, v);
        controller.init(*loop, engine_vm, &env, FakeEngine::ops());
    }
    // The check as the event loop makes it: with the size the engine reports now.
    void check(uint64_t size)
    {
        FakeEngine::heap = size;
        controller.process_gc_timer(engine_vm, size);
    }
    // An engine that counts the collections it finished (a test moves the count on).
    static inline uint64_t finished = 0;
    void start_counting_finished()
    {
        finished = 0;
        GcController::Engine engine = FakeEngine::ops();
        engine.finished_collections = [](JSC::VM*) { return finished; };
        controller.init(*loop, engine_vm, nullptr, engine);
    }
    // The one-shot timer's firing, when it is armed.
    void fire()
    {
        if (controller.gc_timer_state == GcTimerState::scheduled)
            GcController::on_gc_timer(controller.gc_timer);
    }
};

TEST_F(GcControllerTest, IntervalSetting)
{
    struct Case {
        const char* text;
        int32_t interval;
    } cases[] = {
        {"2_000", 2000}, {"+250", 250}, {"1__5", 15}, {"2147483647", 2147483647},
        {"0", 1000}, {"-5", 1000}, {"_5", 1000}, {"5_", 1000}, {"abc", 1000}, {"4294967296", 1000},
        {"2147483648", 1000}, {"", 1000}, {"+", 1000}, {"1.5", 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        GcController one;
        EnvMap env;
        env.put("KIV_GC_TIMER_INTERVAL", c.text);
        one.init(*loop, engine_vm, &env, FakeEngine::ops());
        EXPECT_EQ(one.interval_ms, c.interval);
        // Armed from the start with that period, but not yet in fast mode.
        ASSERT_TRUE(one.gc_repeating_timer->armed);
        EXPECT_EQ(one.gc_repeating_timer->repeat_ms, c.interval);
        EXPECT_FALSE(one.repeating_timer_fast);
        one.deinit();
    }
    GcController no_env;
    no_env.init(*loop, nullptr, nullptr, FakeEngine::ops());
    EXPECT_EQ(no_env.interval_ms, 1000);
    EXPECT_FALSE(no_env.disabled);
    no_env.deinit();
}

TEST_F(GcControllerTest, SkipReleaseAccessSettingTakesOnlyValidNonNegativeValues)
{
    struct Case {
        const char* text;
        int32_t stored;
    } cases[] = {{"7", 7}, {"0", 0}, {"-1", 0}, {"x", 0}, {"1_2", 12}, {"99999999999", 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        GcController one;
        EnvMap env;
        env.put("KIV_GC_RUNS_UNTIL_SKIP_RELEASE_ACCESS", c.text);
        one.init(*loop, engine_vm, &env, FakeEngine::ops());
        EXPECT_EQ(gc_runs_until_skip_release_access.load(), c.stored);
        one.deinit();
    }
}

TEST_F(GcControllerTest, DisabledNeverStartsTheRepeatingTimerNorMovesTheOneShotState)
{
    for (const char* text : {"1", "true", "yes"}) {
        SCOPED_TRACE(text);
        GcController one;
        EnvMap env;
        env.put("KIV_GC_TIMER_DISABLE", text);
        one.init(*loop, engine_vm, &env, FakeEngine::ops());
        EXPECT_TRUE(one.disabled);
        EXPECT_FALSE(one.gc_repeating_timer->armed);
        GcController::on_gc_timer(one.gc_timer);
        EXPECT_EQ(one.gc_timer_state, GcTimerState::pending);
        // Even a repeating tick (were one to fire) requests nothing.
        GcController::on_gc_repeating_timer(one.gc_repeating_timer);
        EXPECT_EQ(FakeEngine::collections, 0);
        one.deinit();
    }
    for (const char* text : {"0", "false", ""}) {
        SCOPED_TRACE(text);
        GcController one;
        EnvMap env;
        env.put("KIV_GC_TIMER_DISABLE", text);
        one.init(*loop, engine_vm, &env, FakeEngine::ops());
        EXPECT_FALSE(one.disabled);
        EXPECT_TRUE(one.gc_repeating_timer->armed);
        one.deinit();
    }
}

TEST_F(GcControllerTest, TheFirstCheckOnlyTakesTheBase)
{
    // A program's first event-loop turn is no reason to collect: its heap did not grow from zero.
    start();
    check(10 * MB);
    EXPECT_EQ(FakeEngine::collections, 0);
    EXPECT_EQ(controller.last_heap_size, 10 * MB);
    EXPECT_EQ(controller.gc_timer_state, GcTimerState::pending);
    EXPECT_FALSE(controller.repeating_timer_fast);
    check(25 * MB);
    EXPECT_EQ(FakeEngine::collections, 1);
}

TEST_F(GcControllerTest, MoreThanDoubledCollectsAtOnce)
{
    start();
    check(10 * MB);
    int before = FakeEngine::collections;
    FakeEngine::heap = 25 * MB;
    controller.process_gc_timer(engine_vm, 25 * MB);
    EXPECT_EQ(FakeEngine::collections, before + 1);
    EXPECT_EQ(controller.last_heap_size, 25 * MB); // read after the request
    EXPECT_TRUE(controller.repeating_timer_fast);
}

TEST_F(GcControllerTest, ModestGrowthCollectsAtTheFirstCheckAfterTheOneShotTimerFired)
{
    start();
    check(10 * MB);
    ASSERT_EQ(controller.last_heap_size, 10 * MB);
    int before = FakeEngine::collections;

    check(15 * MB);
    EXPECT_EQ(FakeEngine::collections, before); // not yet
    EXPECT_EQ(controller.gc_timer_state, GcTimerState::scheduled);
    EXPECT_TRUE(controller.gc_timer->armed);
    EXPECT_EQ(controller.gc_timer->repeat_ms, 0);

    // Still scheduled: further modest growth waits for the timer.
    check(18 * MB);
    EXPECT_EQ(FakeEngine::collections, before);

    // The socket loop fires the 16 ms timer.
    for (int i = 0; i < 50 && controller.gc_timer_state == GcTimerState::scheduled; i++)
        loop->run_once(100);
    ASSERT_EQ(controller.gc_timer_state, GcTimerState::run_on_next_tick);
    EXPECT_EQ(FakeEngine::collections, before);

    // The next check collects; the size differs from the last recorded one, so it schedules again.
    check(18 * MB);
    EXPECT_EQ(FakeEngine::collections, before + 1);
    EXPECT_EQ(controller.last_heap_size, 18 * MB);
    EXPECT_EQ(controller.gc_timer_state, GcTimerState::scheduled);

    // After the next firing an unchanged heap collects once more and goes back to pending.
    GcController::on_gc_timer(controller.gc_timer);
    check(18 * MB);
    EXPECT_EQ(FakeEngine::collections, before + 2);
    EXPECT_EQ(controller.gc_timer_state, GcTimerState::pending);

    // An unchanged heap while pending does nothing at all.
    check(18 * MB);
    EXPECT_EQ(FakeEngine::collections, before + 2);
    EXPECT_EQ(controller.gc_timer_state, GcTimerState::pending);
}

TEST_F(GcControllerTest, TheSizeItsOwnCollectionLeavesIsTheNewBaseNotGrowth)
{
    // Each finished collection marks some survivors.
    start_counting_finished();

    check(4 * MB); // the base
    check(10 * MB); // more than doubled: collects at once
    ASSERT_EQ(FakeEngine::collections, 1);
    finished++;
    check(11 * MB); // that collection's outcome
    EXPECT_EQ(controller.last_heap_size, 11 * MB);
    EXPECT_EQ(controller.gc_timer_state, GcTimerState::pending);

    // Growth of its own still collects 16 ms later, and once more when the heap then holds still.
    check(12 * MB);
    ASSERT_EQ(controller.gc_timer_state, GcTimerState::scheduled);
    fire();
    check(12 * MB);
    EXPECT_EQ(FakeEngine::collections, 2);
    finished++;
    check(13 * MB); // the survivors of that collection
    fire();
    check(13 * MB);
    EXPECT_EQ(FakeEngine::collections, 3);
    EXPECT_EQ(controller.gc_timer_state, GcTimerState::pending);

    // The last one's survivors end the chain: a busy process is not collected every 16 ms.
    finished++;
    for (int turn = 0; turn < 20; turn++) {
        check(14 * MB);
        fire();
    }
    EXPECT_EQ(FakeEngine::collections, 3);
    EXPECT_EQ(controller.gc_timer_state, GcTimerState::pending);
    EXPECT_EQ(controller.last_heap_size, 14 * MB);
}

TEST_F(GcControllerTest, ACollectionTheEngineRanByItselfIsTheNewBaseToo)
{
    start_counting_finished();
    check(4 * MB);
    check(10 * MB);
    finished++;
    check(10 * MB);
    ASSERT_EQ(FakeEngine::collections, 1);
    ASSERT_EQ(controller.gc_timer_state, GcTimerState::pending);

    // Busy turns, with an allocation-driven collection of the engine's every few of them: each one
    // leaves a new size, and none of them makes the controller collect twice more.
    for (int cycle = 0; cycle < 10; cycle++) {
        finished++;
        for (int turn = 0; turn < 5; turn++) {
            check((12 + cycle) * MB);
            fire();
        }
    }
    EXPECT_EQ(FakeEngine::collections, 1);
    EXPECT_EQ(controller.last_heap_size, 21 * MB);

    // Growth between collections still collects after the one-shot timer, once the heap holds still.
    check(22 * MB);
    ASSERT_EQ(controller.gc_timer_state, GcTimerState::scheduled);
    fire();
    check(22 * MB);
    EXPECT_EQ(FakeEngine::collections, 2);
    // A collection that ends while the timer is armed again gives the base; the timer's collection
    // then finds the heap unchanged and the chain stops.
    finished++;
    check(23 * MB);
    fire();
    check(23 * MB);
    EXPECT_EQ(FakeEngine::collections, 3);
    EXPECT_EQ(controller.gc_timer_state, GcTimerState::pending);
}

TEST_F(GcControllerTest, IdleHeapSlowsTheRepeatingTimerAndAChangeSpeedsItUp)
{
    start({{"KIV_GC_TIMER_INTERVAL", "500"}});
    check(8 * MB);
    check(10 * MB); // a change: fast mode
    ASSERT_TRUE(controller.repeating_timer_fast);
    FakeEngine::heap = 10 * MB;
    // The first tick sees a new size; then 29 unchanged ticks keep the fast period.
    GcController::on_gc_repeating_timer(controller.gc_repeating_timer);
    for (int i = 0; i < 29; i++)
        GcController::on_gc_repeating_timer(controller.gc_repeating_timer);
    EXPECT_TRUE(controller.repeating_timer_fast);
    EXPECT_EQ(controller.unchanged_ticks, 29);
    EXPECT_EQ(controller.gc_repeating_timer->repeat_ms, 500);
    // The 30th unchanged tick moves to one tick every 30 seconds.
    GcController::on_gc_repeating_timer(controller.gc_repeating_timer);
    EXPECT_FALSE(controller.repeating_timer_fast);
    EXPECT_EQ(controller.unchanged_ticks, 0);
    EXPECT_EQ(controller.gc_repeating_timer->repeat_ms, 30000);
    // Slow ticks keep counting (saturating) without re-arming.
    for (int i = 0; i < 300; i++)
        GcController::on_gc_repeating_timer(controller.gc_repeating_timer);
    EXPECT_EQ(controller.unchanged_ticks, 255);
    EXPECT_EQ(controller.gc_repeating_timer->repeat_ms, 30000);
    // The first change brings back the configured interval.
    FakeEngine::heap = 12 * MB;
    GcController::on_gc_repeating_timer(controller.gc_repeating_timer);
    EXPECT_TRUE(controller.repeating_timer_fast);
    EXPECT_EQ(controller.unchanged_ticks, 0);
    EXPECT_EQ(controller.gc_repeating_timer->repeat_ms, 500);
    EXPECT_EQ(controller.last_heap_size, 12 * MB);
}

TEST_F(GcControllerTest, MadeBeforeTheEngineVmItTakesItFromTheFirstCheck)
{
    // The event loop binds the socket loop (and makes the controller) before the engine VM exists.
    controller.init(*loop, nullptr, nullptr, FakeEngine::ops());
    FakeEngine::heap = 4 * MB;
    GcController::on_gc_repeating_timer(controller.gc_repeating_timer);
    EXPECT_EQ(FakeEngine::collections, 0);
    check(1 * MB); // the base
    check(4 * MB); // more than doubled: collects at once, on the VM it was given
    EXPECT_EQ(FakeEngine::collections, 1);
    EXPECT_EQ(FakeEngine::last_vm, engine_vm);
    GcController::on_gc_repeating_timer(controller.gc_repeating_timer);
    EXPECT_EQ(FakeEngine::collections, 2);
    EXPECT_EQ(FakeEngine::last_vm, engine_vm);
}

TEST(GcControllerOfAVm, MadeWithTheVmFromItsEnvironmentAndCheckedOnTheRealHeap)
{
    std::thread([] {
        vm::initialize_runtime_once();
        EnvMap env;
        env.put("KIV_GC_TIMER_INTERVAL", "2_000");
        VirtualMachineOptions options;
        options.env = &env;
        AnyErrorCode error = AnyError::none;
        VirtualMachine* vm = VirtualMachine::init(options, error);
        ASSERT_NE(vm, nullptr);
        JSC::JSLockHolder lock(*vm->engine_vm);
        GcController* controller = vm->gc_controller;
        ASSERT_NE(controller, nullptr);
        EXPECT_EQ(controller->interval_ms, 2000);
        EXPECT_FALSE(controller->disabled);
        EXPECT_EQ(controller->gc_repeating_timer->repeat_ms, 2000);
        // The first check takes the real heap's size as its base, and asks for nothing.
        GcController::check(*vm);
        EXPECT_GT(controller->last_heap_size, 0u);
        EXPECT_FALSE(controller->repeating_timer_fast);
        EXPECT_EQ(controller->gc_timer_state, GcTimerState::pending);
        GcController::destroy(*vm);
        EXPECT_EQ(vm->gc_controller, nullptr);
        GcController::check(*vm); // nothing without a controller
    }).join();
}

} // namespace
} // namespace kiv
