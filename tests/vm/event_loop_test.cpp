/*
 * Exercises the VM's event loop from outside: task order, microtask draining, wake-ups, liveness,
 * timers, signals and the fields of the VM record. Fixture cases share the main thread's current
 * VM under the engine lock; their tasks push names into a script array, `log`, which the test
 * reads back to check the order. Work enters through enqueue_task or enqueue_task_concurrent and
 * runs when the test calls run_turn, a lower-level tick or wait_for_promise. Because the VM
 * outlives each case, counts, flags and callbacks changed on it have to end up as later cases
 * expect them. Other cases make VMs on short-lived threads or drive a bare SocketLoop.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <JavaScriptCore/JSPromise.h>

#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "vm/engine_timers.h"
#include "vm/event_loop.h"
#include "vm/runtime_init.h"
#include "io/loop/socket_loop.h"
#include "vm/task.h"
#include "vm/virtual_machine.h"

#include "main_thread_vm.h"

namespace kiv {
namespace {

// The main thread's VM, made as the runtime makes it when no case has made one yet. Other files'
// cases make main-thread VMs too, and the newest is the thread's VM (its loop owns the thread's
// socket loop), so an older one kept here would no longer be the thread's own.
VirtualMachine* test_vm()
{
    if (VirtualMachine* current = VirtualMachine::get())
        return current;
    return vm_test::new_main_thread_vm();
}

class EventLoopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vm = test_vm();
        // Held until TearDown, so evaluations and value reads in a test body need no lock of their
        // own. It lives on the heap because it has to outlast this function.
        lock = new JSC::JSLockHolder(*vm->engine_vm);
        loop = vm->event_loop;
        // The global object is shared by all cases on this VM, so without a new array log_text()
        // would also return earlier cases' entries.
        eval("globalThis.log = [];");
    }
    // Left-over tasks are dropped, not run: their contexts can be locals of the test body, which
    // are already gone by now. The signal case, for one, leaves its three entries to be dropped
    // here.
    void TearDown() override
    {
        // Nothing of one test may leak into the next.
        while (!loop->tasks.empty())
            loop->tasks.pop();
        // The next case starts at slot 0 as well as empty, wherever the pops left the head.
        loop->tasks.head = 0;
        delete lock;
    }

    // A script that throws marks the test as failed and prints its source, but the test carries on
    // with whatever value came back.
    JSC::JSValue eval(std::string_view source)
    {
        JSC::JSGlobalObject* global = vm->global;
        WTF::String text = WTF::String::fromUTF8(std::span(reinterpret_cast<const char8_t*>(source.data()), source.size()));
        JSC::SourceCode code = JSC::makeSource(text, JSC::SourceOrigin(), JSC::SourceTaintedOrigin::Untainted);
        NakedPtr<JSC::Exception> exception;
        JSC::JSValue result = JSC::evaluate(global, code, JSC::JSValue(), exception);
        EXPECT_FALSE(exception) << source;
        return result;
    }

    // Runs script, yet must not drain microtasks: the nested-callback case reads "inner" here
    // while its microtask is still queued.
    std::string log_text() { return eval("log.join(' ')").toWTFString(vm->global).utf8().data(); }

    // The engine's collector thread restarts the engine timers as a collection begins and ends, and
    // each restart from it writes the wake-up port; so do earlier tests' producer threads, and a turn
    // that only runs tasks never reads the port. Finishing a collection now and polling once leaves
    // the port with nothing pending and no collection under way to write it.
    void settle_wake_port()
    {
        vm->engine_vm->heap.collectNow(JSC::Sync, JSC::CollectionScope::Full);
        vm->event_loop_handle->run_once(0);
        // A fatal assertion in a helper leaves only the helper; the calling test is marked failed
        // but continues.
        ASSERT_EQ(vm->event_loop_handle->pending_wakeups.load(), 0u);
    }

    VirtualMachine* vm = nullptr;
    EventLoop* loop = nullptr;
    JSC::JSLockHolder* lock = nullptr;
};

// A task that runs a line of script in the test VM; the line may queue microtasks.
struct ScriptTask {
    // Its context points back at the enclosing ScriptTask, so a copied or moved object would still
    // refer to the old address. Keep each one in place until its task has run or been dropped; the
    // tests use locals or a unique_ptr.
    AnyTask any;
    std::string source;
    VirtualMachine* vm = nullptr;

    // Static, because the callback is a plain function pointer and the object arrives through the
    // context. A throw becomes the handler's result instead of a test failure, and microtasks
    // queued by the script are left for the loop to drain.
    static HandlerResult run(void* context)
    {
        auto* self = static_cast<ScriptTask*>(context);
        JSC::JSGlobalObject* global = self->vm->global;
        WTF::String text = WTF::String::fromUTF8(std::span(reinterpret_cast<const char8_t*>(self->source.data()), self->source.size()));
        NakedPtr<JSC::Exception> exception;
        JSC::evaluate(global, JSC::makeSource(text, JSC::SourceOrigin(), JSC::SourceTaintedOrigin::Untainted), JSC::JSValue(), exception);
        return exception ? HandlerResult::exception : HandlerResult::success;
    }

    ScriptTask(VirtualMachine* owner, std::string line)
        : source(std::move(line))
        , vm(owner)
    {
        any.callback = &ScriptTask::run;
        any.context = this;
    }
};

// Four threads push 25 tasks each before anything runs, then a single turn runs all 100. How the
// threads interleave is left open; only the order within each thread is checked.
TEST_F(EventLoopTest, TasksFromOtherThreadsRunInPushOrderWithMicrotasksDrainedAfterEach)
{
    constexpr int threads = 4;
    constexpr int per_thread = 25;
    // Owns the tasks until the test ends. Growing the vector moves the pointers, not the tasks, so
    // the raw pointers in by_thread stay valid.
    std::vector<std::unique_ptr<ScriptTask>> owned;
    std::vector<std::vector<ScriptTask*>> by_thread(threads);
    for (int t = 0; t < threads; ++t)
        for (int i = 0; i < per_thread; ++i) {
            std::string id = std::to_string(t) + "." + std::to_string(i);
            // The paired names show when draining happens: after each task gives "t0.0 m0.0 t0.1
            // m0.1", while one drain at the end would put every m behind the t entries.
            owned.push_back(std::make_unique<ScriptTask>(vm, "log.push('t" + id + "'); Promise.resolve().then(() => log.push('m" + id + "'));"));
            by_thread[t].push_back(owned.back().get());
        }
    std::vector<std::thread> producers;
    for (int t = 0; t < threads; ++t)
        producers.emplace_back([&, t] {
            // The producers only wrap and push tasks built beforehand; they run no script, as this
            // thread holds the engine lock throughout.
            for (ScriptTask* task : by_thread[t])
                loop->enqueue_task_concurrent(ConcurrentTask::create(task->any.task()));
        });
    // Joining first guarantees that the one turn below finds all the tasks already pushed.
    for (auto& producer : producers)
        producer.join();

    loop->run_turn(TurnMode::no_wait);

    // Every task ran once, each followed at once by its own microtask; each thread's tasks kept
    // their order.
    JSC::JSValue entries = eval("log");
    JSC::JSArray* array = JSC::jsCast<JSC::JSArray*>(entries);
    // 4 * 25 * 2 = 200 entries. This is fatal on mismatch because the loop below reads them in
    // pairs.
    ASSERT_EQ(array->length(), unsigned(threads * per_thread * 2));
    std::vector<int> next(threads, 0);
    for (unsigned i = 0; i < array->length(); i += 2) {
        std::string task = array->getIndex(vm->global, i).toWTFString(vm->global).utf8().data();
        std::string micro = array->getIndex(vm->global, i + 1).toWTFString(vm->global).utf8().data();
        ASSERT_EQ(task[0], 't');
        EXPECT_EQ(micro, "m" + task.substr(1));
        // For "t2.13" this takes thread 2, and substr(3) gives "13" to compare with that thread's
        // next expected index. It relies on thread numbers having one digit.
        int t = task[1] - '0';
        EXPECT_EQ(task.substr(3), std::to_string(next[t]++));
    }
}

TEST_F(EventLoopTest, TaskQueuedByAHandlerRunsInTheSamePassAfterEarlierTasks)
{
    ScriptTask first(vm, "log.push('a')");
    ScriptTask third(vm, "log.push('c')");
    struct Queuer {
        AnyTask any;
        EventLoop* loop;
        ScriptTask* later;
    } queuer { { [](void* context) {
                    auto* self = static_cast<Queuer*>(context);
                    self->loop->enqueue_task(self->later->any.task());
                    return HandlerResult::success;
                }, nullptr }, loop, &third };
    // Set after construction, since the object's own address is needed; the initializer leaves the
    // context null.
    queuer.any.context = &queuer;
    ScriptTask second(vm, "log.push('b')");
    loop->enqueue_task(first.any.task());
    loop->enqueue_task(queuer.any.task());
    loop->enqueue_task(second.any.task());
    uint32_t counter = 0;
    // Three tasks are queued at the start, but the queuer appends a fourth behind `second` while
    // the pass is under way. The pass therefore handles first, queuer, second and third, giving a
    // count of 4, and the head is back at 0 once the queue is empty.
    EXPECT_FALSE(loop->tick_queue_with_count(counter));
    EXPECT_EQ(counter, 4u);
    EXPECT_EQ(log_text(), "a b c");
    EXPECT_EQ(loop->tasks.head, 0u);
}

TEST_F(EventLoopTest, AnEmptyTurnStillDrainsMicrotasks)
{
    // Queued with no task behind it, so a loop that drained only after running a task would leave
    // it waiting.
    eval("Promise.resolve().then(() => log.push('drained'))");
    loop->run_turn(TurnMode::no_wait);
    EXPECT_EQ(log_text(), "drained");
}

TEST_F(EventLoopTest, SuppressedDrainRunsTasksBackToBack)
{
    ScriptTask a(vm, "log.push('a'); Promise.resolve().then(() => log.push('ma'))");
    ScriptTask b(vm, "log.push('b')");
    loop->enqueue_task(a.any.task());
    loop->enqueue_task(b.any.task());
    // While this is set, the microtask from `a` stays queued across `b` and the end of the turn.
    // It is postponed, not lost: "ma" appears in the next turn, after the flag is cleared.
    vm->suppress_microtask_drain = true;
    loop->run_turn(TurnMode::no_wait);
    vm->suppress_microtask_drain = false;
    EXPECT_EQ(log_text(), "a b");
    loop->run_turn(TurnMode::no_wait);
    EXPECT_EQ(log_text(), "a b ma");
}

TEST_F(EventLoopTest, NestedCallbacksDrainOnlyWhenTheOutermostExits)
{
    JSC::JSValue inner = eval("(function () { log.push('inner'); Promise.resolve().then(() => log.push('micro')); })");
    // With this outer entry open, the callback's return is not the outermost exit, so its
    // microtask stays queued. The matching exit() brings the count to 0 and drains it.
    loop->enter();
    loop->run_callback(bridge::encode(inner), vm->global, js_value::undefined, nullptr, 0);
    EXPECT_EQ(log_text(), "inner");
    loop->exit();
    EXPECT_EQ(log_text(), "inner micro");
    EXPECT_EQ(loop->entered_count, 0u);
}

TEST_F(EventLoopTest, ConcurrentReferencesSaturateTheActiveCount)
{
    SocketLoop* socket = vm->event_loop_handle;
    // The socket loop is shared with later cases, and the keep-alive case requires an active count
    // of 0, so the real counts are put back at the end.
    uint32_t saved_active = socket->active, saved_polls = socket->num_polls;
    struct Case {
        uint32_t active;
        int32_t delta;
        uint32_t expected;
    } cases[] = { { 3, -5, 0 }, { UINT32_MAX, 1, UINT32_MAX }, { 4, 2, 6 }, { 0, 0, 0 } };
    for (const Case& c : cases) {
        socket->active = c.active;
        // The tick moves this pending delta into the active count and resets it to 0, so the same
        // delta is not applied twice.
        loop->concurrent_ref.store(c.delta);
        loop->tick_concurrent();
        EXPECT_EQ(socket->active, c.expected) << c.active << " " << c.delta;
        EXPECT_EQ(loop->concurrent_ref.load(), 0);
    }
    socket->active = saved_active;
    socket->num_polls = saved_polls;
}

TEST_F(EventLoopTest, EachDeliveredSignalBecomesOneTaskInArrivalOrder)
{
    auto* ring = new SignalRing();
    loop->signal_ring = ring;
    for (uint8_t signal : { 2, 15, 2 }) {
        uint16_t at = ring->write_index.load();
        // The byte is stored before the index that publishes it, so a reader that sees the new
        // index also finds the signal. The index keeps counting up and is reduced to a slot only
        // on access.
        ring->bytes[at % SignalRing::slots].store(signal);
        ring->write_index.store(at + 1);
    }
    loop->tick_concurrent();
    ASSERT_EQ(loop->tasks.size(), 3u);
    uintptr_t expected[] = { 2, 15, 2 };
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(loop->tasks.at(i).kind, task_kind::process_signal);
        // The owner field carries the signal number itself, not an address, so it must not be
        // dereferenced. The repeated 2 keeps its own entry.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(loop->tasks.at(i).owner), expected[i]);
    }
    // Detached before the delete, so that a later tick does not read a freed ring.
    loop->signal_ring = nullptr;
    delete ring;
}

TEST_F(EventLoopTest, WaitForPromiseReturnsAtOnceWhenSettledAndRunsTheLoopOtherwise)
{
    ScriptTask marker(vm, "log.push('task')");
    loop->enqueue_task(marker.any.task());
    JSC::JSValue settled = eval("Promise.resolve(1)");
    loop->wait_for_promise(bridge::encode(settled));
    EXPECT_EQ(loop->tasks.size(), 1u);  // the loop did not turn

    // Exposes the resolver as a global, so a queued task can settle the promise from inside the
    // loop. The wait then has to turn the loop to finish, which also runs the marker queued
    // earlier.
    JSC::JSValue pending = eval("new Promise(resolve => { globalThis.settle = resolve; })");
    ScriptTask settle(vm, "settle(2)");
    loop->enqueue_task(settle.any.task());
    loop->wait_for_promise(bridge::encode(pending));
    EXPECT_EQ(JSC::jsCast<JSC::JSPromise*>(pending)->status(*vm->engine_vm), JSC::JSPromise::Status::Fulfilled);
    EXPECT_EQ(log_text(), "task");
}

TEST_F(EventLoopTest, KeepingAliveArmsOneTimerAndReusesIt)
{
    SocketLoop* socket = vm->event_loop_handle;
    ASSERT_EQ(socket->active, 0u);
    // A wake-up ends each blocking wait at once.
    loop->wakeup();
    loop->run_turn(TurnMode::keep_alive);
    SocketTimer* timer = loop->keep_alive_timer;
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->repeat_ms, 240000);
    // The earlier turn used up the first wake-up, so this one needs its own.
    loop->wakeup();
    loop->run_turn(TurnMode::keep_alive);
    EXPECT_EQ(loop->keep_alive_timer, timer);
}

TEST_F(EventLoopTest, LivenessFollowsQueuedWorkAndReferences)
{
    EXPECT_FALSE(vm->is_event_loop_alive());
    ScriptTask task(vm, "0");
    loop->enqueue_task(task.any.task());
    EXPECT_TRUE(vm->is_event_loop_alive());
    loop->run_turn(TurnMode::no_wait);
    EXPECT_FALSE(vm->is_event_loop_alive());
    // A reference not yet moved into the active count already keeps the loop alive, so it cannot
    // look finished between the reference and the next tick.
    loop->concurrent_ref.store(1);
    EXPECT_TRUE(vm->is_event_loop_alive());
    loop->concurrent_ref.store(0);
    vm->ref_keep_alive();
    EXPECT_TRUE(vm->is_event_loop_alive());
    vm->unref_keep_alive();
    vm->nested_work_marker = 7;
    EXPECT_TRUE(vm->is_event_loop_alive());
    vm->nested_work_marker = 0;
    EXPECT_FALSE(vm->is_event_loop_alive());
}

TEST_F(EventLoopTest, ATaskPushedFromAnotherThreadEndsABlockedWait)
{
    // An active handle with no timer: the blocking step sleeps until something wakes it.
    SocketLoop* socket = vm->event_loop_handle;
    socket->ref();
    ScriptTask task(vm, "log.push('woken')");
    std::thread producer([&] {
        // Gives the main thread time to reach its blocking step, so that the push has a sleeper to
        // wake.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        loop->enqueue_task_concurrent(ConcurrentTask::create(task.any.task()));
    });
    loop->run_turn(TurnMode::wait);
    producer.join();
    socket->unref();
    // The waiting turn only has to end; this one runs the task if it is still queued.
    loop->run_turn(TurnMode::no_wait);
    EXPECT_EQ(log_text(), "woken");
}

TEST_F(EventLoopTest, ATaskPushedByTheLoopsOwnThreadMakesItsNextWaitAPoll)
{
    // No write to the wake-up port (nothing counts as pending for other threads), yet the blocking
    // step after the push only polls: it spends no time waiting.
    SocketLoop* socket = vm->event_loop_handle;
    socket->ref();
    ScriptTask task(vm, "log.push('own')");
    settle_wake_port();
    loop->enqueue_task_concurrent(ConcurrentTask::create(task.any.task()));
    // A matched pair leaves no net reference, but shows that these calls, like the push, write no
    // wake-up when made on the loop's own thread.
    loop->ref_concurrently();
    loop->unref_concurrently();
    EXPECT_EQ(socket->pending_wakeups.load(), 0u);
    // Idle time serves as the evidence of waiting: unchanged after a turn means it only polled,
    // larger means it really slept.
    uint64_t idle = socket->idle_ns.load();
    loop->run_turn(TurnMode::wait);
    EXPECT_EQ(socket->idle_ns.load(), idle);
    // The next one waits again.
    loop->run_turn(TurnMode::wait);
    EXPECT_GT(socket->idle_ns.load(), idle);
    socket->unref();
    loop->run_turn(TurnMode::no_wait);
    EXPECT_EQ(log_text(), "own");
}

TEST_F(EventLoopTest, AnAfterLoopCallbackSetByItselfRunsInTheNextStep)
{
    // Static, so the captureless lambdas can reach it and still convert to plain function
    // pointers. It is reset here because it keeps its value if the test is repeated.
    static int runs;
    runs = 0;
    vm->after_event_loop_callback = [](void* context) {
        ++runs;
        auto* owner = static_cast<VirtualMachine*>(context);
        // Refills the slot while the first callback is still running. The loop must therefore
        // empty the slot before the call; clearing it afterwards would lose this replacement and
        // leave runs at 1.
        owner->after_event_loop_callback = [](void*) { ++runs; };
    };
    vm->after_event_loop_context = vm;
    vm->has_after_event_loop_context = 1;
    loop->run_turn(TurnMode::wait);
    EXPECT_EQ(runs, 1);
    loop->run_turn(TurnMode::wait);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(vm->after_event_loop_callback, nullptr);
}

TEST_F(EventLoopTest, PendingUnrefsNeverTakeTheCountsBelowZero)
{
    SocketLoop* socket = vm->event_loop_handle;
    socket->active = 2;
    socket->num_polls = 2;
    // Five releases against counts of 2 must stop at 0, not wrap. The counter is emptied as well,
    // so the three left over are not carried into a later turn.
    vm->pending_unref_counter.store(5);
    loop->run_turn(TurnMode::wait);
    EXPECT_EQ(socket->active, 0u);
    EXPECT_EQ(socket->num_polls, 0u);
    EXPECT_EQ(vm->pending_unref_counter.load(), 0);
}

TEST(VirtualMachineRecord, MainThreadFieldsAndASharedSocketLoop)
{
    VirtualMachine* vm = test_vm();
    EXPECT_EQ(VirtualMachine::get(), vm);
    EXPECT_EQ(VirtualMachine::main(), vm);
    EXPECT_EQ(vm->script_execution_context_id, 1u);
    EXPECT_EQ(vm->reported_generation, UINT32_MAX);
    EXPECT_GT(vm->wall_clock_origin, 0);
    EXPECT_EQ(vm->event_loop, &vm->event_loop_storage);
    EXPECT_EQ(vm->event_loop_handle, SocketLoop::thread_loop());
    EXPECT_EQ(vm->event_loop_handle->owner, vm->event_loop);
    EXPECT_EQ(vm->global->virtualMachine(), vm);
    EXPECT_GE(vm->event_loop->tasks.capacity, 64u);
}

TEST(VirtualMachineRecord, AWorkerThreadGetsTheLargestContextIdentifierAndItsOwnSocketLoop)
{
    // Makes sure the main thread has its VM first, so the worker's is not the first one in the
    // process.
    test_vm();
    uint32_t id = 0;
    SocketLoop* worker_loop = nullptr;
    std::thread worker([&] {
        VirtualMachineOptions options;
        AnyErrorCode error = AnyError::none;
        VirtualMachine* vm = VirtualMachine::init(options, error);
        // Copied out for checking after the join. The loop pointer is only compared, never
        // followed, since its thread has ended by then.
        id = vm->script_execution_context_id;
        worker_loop = vm->event_loop_handle;
    });
    worker.join();
    EXPECT_EQ(id, 2147483647u);
    EXPECT_NE(worker_loop, nullptr);
    EXPECT_NE(worker_loop, test_vm()->event_loop_handle);
}

TEST(VirtualMachineRecord, TwoVMsOfOneThreadShareItsSocketLoopAndTimers)
{
    test_vm();
    SocketLoop* first_loop = nullptr;
    SocketLoop* second_loop = nullptr;
    Timers* first_timers = nullptr;
    Timers* second_timers = nullptr;
    bool second_is_current = false;
    std::thread thread([&] {
        VirtualMachineOptions options;
        AnyErrorCode error = AnyError::none;
        VirtualMachine* first = VirtualMachine::init(options, error);
        VirtualMachineOptions again;
        VirtualMachine* second = VirtualMachine::init(again, error);
        first_loop = first->event_loop_handle;
        second_loop = second->event_loop_handle;
        first_timers = first->timers;
        second_timers = second->timers;
        // Evaluated on this thread because get() answers for the calling thread. The second VM
        // takes over as current and as the shared socket loop's owner.
        second_is_current = VirtualMachine::get() == second && second_loop->owner == second->event_loop;
    });
    thread.join();
    // Both pointers start as null, so without this check two unset values would pass as a shared
    // loop.
    EXPECT_NE(first_loop, nullptr);
    EXPECT_EQ(first_loop, second_loop);
    EXPECT_EQ(first_timers, second_timers);
    EXPECT_TRUE(second_is_current);
}

TEST(VirtualMachineRecordDeathTest, InitWithModuleGraphNeedsAGraph)
{
    VirtualMachineOptions options;
    AnyErrorCode error = AnyError::none;
    // The options carry no graph. The statement runs in a child process, so the abort does not end
    // the test program, and the text is matched against the child's error output.
    EXPECT_DEATH(VirtualMachine::init_with_module_graph(options, error), "init_with_module_graph requires graph");
}

}  // namespace
}  // namespace kiv

namespace kiv {
namespace {

// A global, because the error hook is a plain function with no context argument to carry a
// counter.
int reported_errors = 0;
void count_reported(VirtualMachine*, Host::GlobalObject*, EncodedJSValue) { ++reported_errors; }

TEST_F(EventLoopTest, MicrotaskExceptionsAreReportedButNeverTheTermination)
{
    auto saved = vm->on_unhandled_error;
    uint8_t saved_code = vm->exit_code;
    vm->on_unhandled_error = &count_reported;
    reported_errors = 0;
    // Creates the error without throwing it, so eval's own exception check still passes.
    JSC::JSValue error = eval("new Error('from a job')");
    EXPECT_EQ(report_microtask_exception(vm->global, bridge::encode(error)), js_value::undefined);
    EXPECT_EQ(reported_errors, 1);
    EXPECT_EQ(vm->exit_code, 1);
    JSC::Exception* termination = vm->engine_vm->terminationException();
    // The count stays at 1: the termination exception stops script on purpose and must not reach
    // the error hook.
    report_microtask_exception(vm->global, bridge::encode(termination));
    EXPECT_EQ(reported_errors, 1);
    vm->on_unhandled_error = saved;
    vm->exit_code = saved_code;
}

}  // namespace
}  // namespace kiv

namespace kiv {
namespace {

TEST(SocketLoopTimers, OneShotAndRepeatingTimersFireOnTheLoopAndWakeUpsCollapse)
{
    // A separate loop, so the thread's shared one and its counts are not touched.
    SocketLoop* loop = SocketLoop::create();
    ASSERT_NE(loop, nullptr);
    struct Count {
        int fired = 0;
    } once, repeating;
    SocketTimer* one = loop->create_timer(&once);
    SocketTimer* many = loop->create_timer(&repeating);
    one->set([](SocketTimer* t) { ++static_cast<Count*>(t->context)->fired; }, 5, 0);
    // First after 1 ms, then every 3 ms, so the third firing is due at about 7 ms; the zero repeat
    // above makes that timer fire once.
    many->set([](SocketTimer* t) { ++static_cast<Count*>(t->context)->fired; }, 1, 3);
    // Until both counts are reached, or a deadline generous enough for a starved thread.
    auto start = std::chrono::steady_clock::now();
    while ((once.fired < 1 || repeating.fired < 3) && std::chrono::steady_clock::now() - start < std::chrono::seconds(2))
        loop->run_once(10);
    EXPECT_EQ(once.fired, 1);
    EXPECT_GE(repeating.fired, 3);
    many->set(nullptr, 0, 0);
    int after_disarm = repeating.fired;
    // 15 ms spans several 3 ms periods, so a timer that was still armed would raise the count.
    loop->run_once(15);
    EXPECT_EQ(repeating.fired, after_disarm);

    // A thousand wake-ups before the turn are one event; the next turn does not wait for it.
    for (int i = 0; i < 1000; ++i)
        loop->wakeup();
    // The return value counts the events handled: one for all thousand wake-ups, then 0, because a
    // single read clears them together.
    EXPECT_EQ(loop->run_once(1000), 1);
    EXPECT_EQ(loop->run_once(0), 0);
    // The timers belong to the loop, so they are closed before it is destroyed.
    one->close();
    many->close();
    loop->destroy();
}

}  // namespace
}  // namespace kiv
