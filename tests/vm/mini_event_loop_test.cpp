/*
 * Exercises the loops that run native tasks: the mini loop without script, the wrapper that treats
 * it and the script loop alike, and the private loop for synchronous waits. Work comes from the
 * loop's own thread, from producer threads and from socket timers. A tick_until call gets a
 * context and a predicate and keeps ticking until the predicate holds. Tests that need
 * thread-bound loops or a VM of their own run in a fresh thread, so they neither find nor leave
 * such state on the test thread.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "sys/env_map.h"
#include "vm/loop/any_event_loop.h"
#include "vm/loop/mini_event_loop.h"
#include "vm/loop/sync_wait_loop.h"
#include "vm/runtime_init.h"
#include "io/loop/socket_loop.h"
#include "vm/task.h"
#include "vm/virtual_machine.h"

#include <JavaScriptCore/JSLock.h>

namespace kiv {
namespace {

// Records what ran, in order, and doubles as the context of tick_until. The vectors have no lock
// because tasks append to them on the loop's thread; producers just pass the pointer on.
struct Log {
    std::vector<std::pair<int, int>> ran;
    std::vector<std::thread::id> threads;
    void* extra = nullptr;
    size_t expected = 0;

    static bool done(void* context)
    {
        auto* self = static_cast<Log*>(context);
        return self->ran.size() >= self->expected;
    }
};

// A task carrying its producer and sequence number.
struct Work {
    MiniTask node;
    int producer = 0;
    int sequence = 0;
    Log* log = nullptr;
    MiniEventLoop* requeue_on = nullptr; // pushes `next` when it runs
    Work* next = nullptr;

    // `context` is the Work itself, set in init(), and `extra` is the pointer given to the tick.
    // The follow-up is pushed last, through the cross-thread list even when it comes from the
    // loop's own thread.
    static void run(void* context, void* extra)
    {
        auto* work = static_cast<Work*>(context);
        work->log->ran.emplace_back(work->producer, work->sequence);
        work->log->threads.push_back(std::this_thread::get_id());
        work->log->extra = extra;
        if (work->requeue_on)
            work->requeue_on->enqueue_task_concurrent(&work->next->node);
    }
    void init(int p, int s, Log* l)
    {
        producer = p;
        sequence = s;
        log = l;
        // The node points back at its own Work, so the object must not move between init() and the
        // run. The tests size their vectors before calling it.
        node.context = this;
        node.callback = &Work::run;
    }
};

TEST(MiniEventLoop, TasksFromOtherThreadsRunOnTheLoopThreadInEachProducersOrder)
{
    auto loop = MiniEventLoop::init();
    constexpr int producers = 4;
    constexpr int per_producer = 3000;
    std::vector<Work> pool(producers * per_producer);
    Log log;
    log.expected = pool.size();
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; p++) {
        threads.emplace_back([&, p] {
            for (int s = 0; s < per_producer; s++) {
                // Each producer has its own stretch of the pool: task 5 of producer 2 is element
                // 6005. No two threads write the same element.
                Work& w = pool[size_t(p * per_producer + s)];
                w.init(p, s, &log);
                loop->enqueue_task_concurrent(&w.node);
                if (s % 256 == 0)
                    usleep(200); // let the loop drain and sleep between bursts
            }
        });
    }
    // Sleeps in the socket loop whenever nothing is queued; the producers' wake-ups end the waits.
    AnyEventLoop(loop.get()).tick_until(&log, &Log::done);
    // The last task can run while its producer is still returning from the enqueue call, so the
    // threads are joined before the loop and the pool go away.
    for (auto& t : threads)
        t.join();

    ASSERT_EQ(log.ran.size(), pool.size());
    // Holds the next sequence number expected from each producer. Tasks of different producers may
    // interleave freely, but those of one must come as 0, 1, 2 and so on.
    std::vector<int> next(producers, 0);
    for (auto [p, s] : log.ran) {
        ASSERT_EQ(s, next[size_t(p)]) << "producer " << p;
        next[size_t(p)]++;
    }
    for (auto id : log.threads)
        ASSERT_EQ(id, std::this_thread::get_id());
    EXPECT_EQ(log.extra, &log); // tasks get the caller's context
    EXPECT_EQ(loop->queued_task_count(), 0u);
}

TEST(MiniEventLoop, TickRunsWorkQueuedByTasksThenTheAfterTickCallbackOnce)
{
    auto loop = MiniEventLoop::init();
    Log log;
    std::vector<Work> chain(5);
    for (int i = 0; i < 5; i++) {
        chain[size_t(i)].init(0, i, &log);
        if (i < 4) {
            chain[size_t(i)].requeue_on = loop.get();
            chain[size_t(i)].next = &chain[size_t(i + 1)];
        }
    }
    // These are static so that the callback below needs no captures. The counter is reset because
    // a static keeps its value if the test is repeated in the same process.
    static int after_ticks;
    static int one = 1;
    after_ticks = 0;
    loop->set_after_tick([](void* context) { after_ticks += *static_cast<int*>(context); }, &one);
    loop->enqueue_task_concurrent(&chain[0].node);
    int extra = 0;
    // A single tick must run all five, although only the first is queued when it starts: each task
    // adds the next one while it runs.
    loop->tick(&extra);
    EXPECT_EQ(log.ran.size(), 5u); // each task's successor arrived through the cross-thread list
    EXPECT_EQ(after_ticks, 1);
    loop->tick(&extra);
    EXPECT_EQ(after_ticks, 1); // one-shot
}

TEST(MiniEventLoop, TickUntilAlreadyDoneDoesNotTick)
{
    auto loop = MiniEventLoop::init();
    Log log;
    Work w;
    w.init(0, 0, &log);
    loop->enqueue_task_concurrent(&w.node);
    // With 0 expected the predicate holds at once (0 >= 0), so the queued task must stay where it
    // is. The second call, with 1 expected, then finds it and runs it.
    log.expected = 0;
    AnyEventLoop(loop.get()).tick_until(&log, &Log::done);
    EXPECT_TRUE(log.ran.empty());
    log.expected = 1;
    AnyEventLoop(loop.get()).tick_until(&log, &Log::done);
    EXPECT_EQ(log.ran.size(), 1u);
}

TEST(MiniEventLoop, WaitsForATimerOfItsSocketLoop)
{
    auto loop = MiniEventLoop::init();
    struct State {
        int fired = 0;
        static bool done(void* context) { return static_cast<State*>(context)->fired > 0; }
    } state;
    SocketTimer* timer = loop->socket_loop()->create_timer(&state);
    ASSERT_NE(timer, nullptr);
    timer->set([](SocketTimer* t) { static_cast<State*>(t->context)->fired++; }, 30, 0);
    auto start = std::chrono::steady_clock::now();
    // No task is queued here, so the loop has to sleep in its socket loop and be woken by the
    // timer alone.
    AnyEventLoop(loop.get()).tick_until(&state, &State::done);
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(state.fired, 1);
    // The bound is a little under the 30 ms asked for, to allow for clock rounding.
    EXPECT_GE(elapsed, std::chrono::milliseconds(25));
    timer->close();
}

TEST(MiniEventLoop, ThreadLoopIsMadeOncePerThreadWithTheProcessEnvironmentAndWorkingDirectory)
{
    std::thread([] {
        EXPECT_EQ(MiniEventLoop::thread_loop(), nullptr);
        MiniEventLoop* loop = MiniEventLoop::init_global(nullptr, nullptr);
        ASSERT_NE(loop, nullptr);
        EXPECT_EQ(MiniEventLoop::init_global(nullptr, nullptr), loop);
        EXPECT_EQ(MiniEventLoop::thread_loop(), loop);
        EXPECT_EQ(&loop->env(), &EnvMap::process());
        EXPECT_EQ(&AnyEventLoop(loop).env(), &EnvMap::process());
        char cwd[1024];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        EXPECT_EQ(loop->top_level_dir(), std::string_view(cwd));
        // The thread's socket loop now belongs to the mini loop.
        EXPECT_EQ(loop->socket_loop(), SocketLoop::thread_loop());
        EXPECT_EQ(loop->socket_loop()->owner_kind, SocketLoop::OwnerKind::mini_event_loop);
        EXPECT_EQ(loop->socket_loop()->owner, loop);

        auto buffer = loop->read_buffer();
        EXPECT_EQ(buffer.size(), 262144u);
        // Both calls return the same storage, so a second user overwrites what the first one read.
        EXPECT_EQ(loop->read_buffer().data(), buffer.data());
        // Deleting the loop also clears the thread's pointer to it, as the next line checks.
        delete loop;
        EXPECT_EQ(MiniEventLoop::thread_loop(), nullptr);
    }).join();

    std::thread([] {
        EnvMap env;
        std::string_view dir = "/some/project";
        // The loop keeps the address of the given environment, not a copy, so `env` has to outlive
        // it. The delete below comes while `env` is still in scope.
        MiniEventLoop* loop = MiniEventLoop::init_global(&env, &dir);
        EXPECT_EQ(&loop->env(), &env);
        EXPECT_EQ(loop->top_level_dir(), "/some/project");
        // An independent loop shares the socket loop but not its ownership.
        auto other = MiniEventLoop::init();
        EXPECT_NE(other.get(), loop);
        EXPECT_EQ(other->socket_loop(), loop->socket_loop());
        EXPECT_EQ(loop->socket_loop()->owner, loop);
        delete loop;
    }).join();
}

TEST(MiniEventLoopDeathTest, MissingEnvironmentAndContextAreFatal)
{
    // In this style the child process runs the test binary anew, which suits a process where
    // earlier tests have started threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto loop = MiniEventLoop::init();
    loop->set_env(nullptr);
    EXPECT_DEATH(loop->env(), "MiniEventLoop.env unset");
    MiniTask empty(nullptr, [](void*, void*) {});
    // The check fires when the tick runs the task, not when it is queued. The tick happens in the
    // child process, so the queue here is left as it was.
    loop->enqueue_task_concurrent(&empty);
    EXPECT_DEATH(loop->tick(nullptr), "ctx is non-null");
}

TEST(AnyEventLoop, ScriptLoopTicksUntilWorkFromAnotherThreadIsDone)
{
    std::thread([] {
        vm::initialize_runtime_once();
        VirtualMachineOptions options;
        AnyErrorCode error = AnyError::none;
        VirtualMachine* vm = VirtualMachine::init(options, error);
        ASSERT_NE(vm, nullptr);
        JSC::JSLockHolder lock(*vm->engine_vm);
        EnvMap env;
        // The VM holds a bare pointer to this local, so it is set back to null before the thread
        // function ends.
        vm->env = &env;
        AnyEventLoop any(vm->event_loop);
        EXPECT_TRUE(any.is_script());
        EXPECT_EQ(&any.env(), &env);

        struct Done {
            AnyTask task;
            std::atomic<int> runs {0};
            static bool done(void* context) { return static_cast<Done*>(context)->runs.load() > 0; }
        } done;
        done.task.context = &done;
        done.task.callback = [](void* context) {
            static_cast<Done*>(context)->runs++;
            return HandlerResult::success;
        };
        // Already done: returns without running anything.
        done.runs = 1;
        vm->event_loop->enqueue_task(done.task.task());
        any.tick_until(&done, &Done::done);
        // The count is still the 1 set by hand: the task stays queued until run_turn below brings
        // it to 2.
        EXPECT_EQ(done.runs.load(), 1);
        vm->event_loop->run_turn(TurnMode::no_wait);
        EXPECT_EQ(done.runs.load(), 2);

        // A producer thread hands the task over after the loop has gone to sleep; a ref keeps the
        // blocking step waiting for it.
        done.runs = 0;
        // The reference is taken before the thread starts, and the producer drops it after
        // queueing the task. At no point in between does the loop have neither a reference nor a
        // task, so it does not give up waiting early.
        vm->event_loop->ref_concurrently();
        std::thread producer([&] {
            usleep(30 * 1000);
            vm->event_loop->enqueue_task_concurrent(ConcurrentTask::create(done.task.task()));
            vm->event_loop->unref_concurrently();
        });
        any.tick_until(&done, &Done::done);
        producer.join();
        EXPECT_EQ(done.runs.load(), 1);
        vm->env = nullptr;
    }).join();
}

// The synchronous wait runs on a VM of its own thread, as a worker's would.
struct SyncWait {
    int fired = 0;
    SyncWaitLoop* wait = nullptr;
    // Chooses whether the timer also raises the wait's stop flag, which ends a wait that has no
    // deadline.
    bool stop_on_fire = false;
    static void on_timer(SocketTimer* timer)
    {
        auto* self = static_cast<SyncWait*>(timer->context);
        self->fired++;
        if (self->stop_on_fire)
            self->wait->stop = true;
    }
};

// Gives an absolute time on the monotonic clock, not a duration. Nanoseconds must stay below one
// second: 30 ms added to 980,000,000 ns gives 1,010,000,000, which becomes 10,000,000 ns and one
// more second. One carry is enough, as both parts are below a second.
timespec after_ms(int64_t ms)
{
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    t.tv_sec += ms / 1000;
    t.tv_nsec += (ms % 1000) * 1'000'000;
    if (t.tv_nsec >= 1'000'000'000) {
        t.tv_nsec -= 1'000'000'000;
        t.tv_sec++;
    }
    return t;
}

TEST(SyncWaitLoop, WaitsOnItsOwnLoopAndLeavesLaterEventsToTheNextWait)
{
    std::thread([] {
        vm::initialize_runtime_once();
        VirtualMachineOptions options;
        AnyErrorCode error = AnyError::none;
        VirtualMachine* vm = VirtualMachine::init(options, error);
        ASSERT_NE(vm, nullptr);
        JSC::JSLockHolder lock(*vm->engine_vm);

        SyncWaitLoop& wait = SyncWaitLoop::for_vm(*vm);
        EXPECT_EQ(&SyncWaitLoop::for_vm(*vm), &wait); // made once, kept by the VM
        ASSERT_NE(wait.socket_loop(), nullptr);
        // The wait must not run on the VM's own loop, or events meant for ordinary turns would be
        // handled in the middle of it.
        EXPECT_NE(wait.socket_loop(), vm->event_loop_handle);
        EXPECT_EQ(wait.socket_loop()->owner_kind, SocketLoop::OwnerKind::event_loop);
        EXPECT_EQ(wait.socket_loop()->owner, &wait.event_loop());
        EXPECT_EQ(wait.event_loop().global, vm->global);

        // The "child" answers 80 ms from now; a 30 ms deadline passes first.
        SyncWait state;
        state.wait = &wait;
        SocketTimer* child = wait.socket_loop()->create_timer(&state);
        child->set(&SyncWait::on_timer, 80, 0);
        auto start = std::chrono::steady_clock::now();
        // False means that the deadline passed first. The timer stays armed, so the next wait gets
        // it after about 50 ms more and returns true.
        EXPECT_FALSE(wait.tick_with_timeout(after_ms(30)));
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(29));
        EXPECT_EQ(state.fired, 0);
        // The next wait handles it before its own deadline.
        EXPECT_TRUE(wait.tick_with_timeout(after_ms(2000)));
        EXPECT_EQ(state.fired, 1);
        EXPECT_FALSE(vm->suppress_microtask_drain); // restored

        // Without a deadline the wait reports the stop flag its owner set, and clears it.
        state.stop_on_fire = true;
        child->set(&SyncWait::on_timer, 10, 0);
        // Here false comes from the stop flag, since there is no deadline to pass. The flag is
        // cleared on return, or the following wait would end at once.
        EXPECT_FALSE(wait.tick_with_timeout(std::nullopt));
        EXPECT_FALSE(wait.stop.load());
        state.stop_on_fire = false;
        child->set(&SyncWait::on_timer, 10, 0);
        EXPECT_TRUE(wait.tick_with_timeout(std::nullopt));

        // Tasks of the private loop run during the wait with microtask draining suppressed.
        struct Probe {
            AnyTask any;
            VirtualMachine* vm;
            bool suppressed = false;
            int runs = 0;
        } probe {{}, vm};
        probe.any.context = &probe;
        // Copies the VM's flag while the task runs, because the wait restores it before returning
        // and it could not be seen afterwards.
        probe.any.callback = [](void* context) {
            auto* p = static_cast<Probe*>(context);
            p->runs++;
            p->suppressed = p->vm->suppress_microtask_drain;
            return HandlerResult::success;
        };
        wait.event_loop().enqueue_task(probe.any.task());
        // The result is not looked at: the task is what counts, and it must run even with a
        // deadline of 1 ms.
        wait.tick_with_timeout(after_ms(1));
        EXPECT_EQ(probe.runs, 1);
        EXPECT_TRUE(probe.suppressed);
        EXPECT_EQ(vm->event_loop->pending_task_count(), 0u); // the VM's own loop saw nothing
        // The timer was made on the private loop, so it is closed before that loop is destroyed.
        // Destroying it also resets the VM's pointer to it.
        child->close();
        SyncWaitLoop::destroy(*vm);
        EXPECT_EQ(vm->sync_wait_loop, nullptr);
    }).join();
}

} // namespace
} // namespace kiv
