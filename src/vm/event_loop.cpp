#include "vm/event_loop.h"

#include <cstdlib>
#include <new>
#include <string>

#include <JavaScriptCore/JSPromise.h>
#include <JavaScriptCore/VMTrapsInlines.h>

#include "base/panic.h"
#include "engine/bridge_internal.h"
#include "engine/calls.h"
#include "engine/global_object.h"
#include "engine/strong.h"
#include "engine/vm_setup.h"
#include "sys/mapping_faults.h"
#include "vm/engine_timers.h"
#include "vm/loop/deferred_task_queue.h"
#include "vm/loop/managed_task.h"
#include "vm/process/process_object.h"
#include "io/loop/socket_loop.h"
#include "vm/timers/timers.h"
#include "vm/virtual_machine.h"

namespace kiv {

namespace {

constexpr const char* no_handle_message = "event_loop_handle not initialized (call ensure_waker first)";

SocketLoop* require_socket_loop(VirtualMachine* vm)
{
    if (!vm || !vm->event_loop_handle)
        panic_with_message(no_handle_message);
    return vm->event_loop_handle;
}

void apply_delta(SocketLoop* loop, int32_t delta)
{
    if (delta > 0) {
        loop->num_polls += static_cast<uint32_t>(delta);
        uint64_t sum = uint64_t(loop->active) + uint64_t(delta);
        loop->active = sum > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(sum);
    } else if (delta < 0) {
        uint32_t down = static_cast<uint32_t>(-int64_t(delta));
        loop->num_polls = loop->num_polls > down ? loop->num_polls - down : 0;
        loop->active = loop->active > down ? loop->active - down : 0;
    }
}

void subtract_unrefs(SocketLoop* loop, int32_t n)
{
    if (n <= 0)
        return;
    uint32_t down = static_cast<uint32_t>(n);
    loop->num_polls = loop->num_polls > down ? loop->num_polls - down : 0;
    loop->active = loop->active > down ? loop->active - down : 0;
}

// The posted engine task (task_kind::posted_engine_task): the bindings' holder of one object with run and destroy.
struct PostedEngineTask {
    void (*run)(void* object, JSC::JSGlobalObject* global);
    void (*destroy)(void* object);
    void* object;
};

ImmediateRunner immediate_runner = nullptr;
ImmediateDiscarder immediate_discarder = nullptr;
BeforeWaitHook before_wait_hook = nullptr;

}  // namespace

void EventLoop::set_immediate_hooks(ImmediateRunner run, ImmediateDiscarder discard)
{
    immediate_runner = run;
    immediate_discarder = discard;
}

void EventLoop::set_before_wait_hook(BeforeWaitHook hook) { before_wait_hook = hook; }

ConcurrentTask* ConcurrentTask::create(Task task)
{
    auto* node = new (std::nothrow) ConcurrentTask();
    if (!node)
        panic_with_message("Out of memory queueing a task");
    node->owner = task.owner;
    node->kind = task.kind;
    node->auto_delete = true;
    return node;
}

EventLoop::EventLoop() { tasks.ensure_unused_capacity(64); }

EventLoop::~EventLoop() { delete signal_ring; }

EventLoop* EventLoop::current()
{
    VirtualMachine* vm = VirtualMachine::get();
    return vm ? vm->event_loop : nullptr;
}

bool EventLoop::enqueue_task(Task task) { return tasks.push(task); }

void EventLoop::wakeup()
{
    if (virtual_machine && virtual_machine->event_loop_handle)
        virtual_machine->event_loop_handle->wakeup();
}

void EventLoop::enqueue_task_concurrent(ConcurrentTask* node)
{
    node->next.store(nullptr, std::memory_order_relaxed);
    ConcurrentTask* old = concurrent_back.exchange(node, std::memory_order_seq_cst);
    if (old)
        old->next.store(node, std::memory_order_seq_cst);
    else
        concurrent_front.store(node, std::memory_order_seq_cst);
    wakeup_for_concurrent_work();
}

void EventLoop::ref_concurrently()
{
    concurrent_ref.fetch_add(1, std::memory_order_seq_cst);
    wakeup_for_concurrent_work();
}

void EventLoop::unref_concurrently()
{
    concurrent_ref.fetch_sub(1, std::memory_order_seq_cst);
    wakeup_for_concurrent_work();
}

void EventLoop::wakeup_for_concurrent_work()
{
    // What the loop's own thread posts (a message between two ports of one thread, its native
    // task's references) is taken by the tick after the running task; only a wait before then
    // must not block, and telling it so needs no system call.
    if (virtual_machine && virtual_machine->event_loop_handle && current() == this) {
        virtual_machine->event_loop_handle->wakeup_from_own_thread();
        return;
    }
    wakeup();
}

size_t EventLoop::take_concurrent_tasks(bool for_exit)
{
    // A plain read first: most turns find the list empty, and an exchange is a locked instruction.
    if (!concurrent_front.load(std::memory_order_acquire))
        return 0;
    ConcurrentTask* front = concurrent_front.exchange(nullptr, std::memory_order_seq_cst);
    if (!front)
        return 0;
    ConcurrentTask* back = concurrent_back.exchange(nullptr, std::memory_order_seq_cst);
    auto next_linked = [](ConcurrentTask* node) {
        ConcurrentTask* next = node->next.load(std::memory_order_acquire);
        while (!next) {
            __builtin_ia32_pause();
            next = node->next.load(std::memory_order_acquire);
        }
        return next;
    };
    size_t count = 1;
    for (ConcurrentTask* node = front; node != back; node = next_linked(node))
        ++count;
    if (!tasks.ensure_unused_capacity(count))
        panic_with_message("Out of memory queueing cross-thread tasks");
    size_t added = 0;
    ConcurrentTask* node = front;
    for (size_t i = 0; i < count; ++i) {
        ConcurrentTask* next = i + 1 < count ? next_linked(node) : nullptr;
        Task task { node->owner, node->kind };
        bool auto_delete = node->auto_delete;
        if (auto_delete)
            delete node;
        if (for_exit && task.kind == task_kind::posted_engine_task) {
            auto* posted = static_cast<PostedEngineTask*>(task.owner);
            posted->destroy(posted->object);
            std::free(posted);
        } else {
            tasks.push_assume_capacity(task);
            ++added;
        }
        node = next;
    }
    return added;
}

void EventLoop::adopt_macro_loop_leftovers(SocketLoop* loop)
{
    // Producers on other threads may still post to the macro loop after a macro ended; what reaches
    // it then is the VM's own work.
    VirtualMachine* vm = virtual_machine;
    if (!vm->macro_event_loop || this != &vm->event_loop_storage || vm->in_macro_mode())
        return;
    EventLoop& macro = *vm->macro_event_loop;
    if (macro.concurrent_ref.load(std::memory_order_acquire) != 0)
        apply_delta(loop, macro.concurrent_ref.exchange(0, std::memory_order_seq_cst));
    if (macro.take_concurrent_tasks(false)) {
        while (!macro.tasks.empty())
            tasks.push(macro.tasks.pop());
        macro.tasks.head = 0;
    }
}

void EventLoop::fire_engine_timer_slot()
{
    // The engine's zero-delay starts go to the VM's regular loop, also while a macro's loop is current.
    std::atomic<EventLoopTimer*>& slot = virtual_machine ? virtual_machine->event_loop_storage.engine_timer_slot : engine_timer_slot;
    if (!slot.load(std::memory_order_acquire))
        return;
    EventLoopTimer* timer = slot.exchange(nullptr, std::memory_order_seq_cst);
    if (!timer)
        return;
    if (timer->is_active()) {
        if (Timers* timers = virtual_machine ? virtual_machine->timers : nullptr)
            timers->remove_locked(timer);
    }
    timer->fire(Timers::monotonic_now(), virtual_machine);
}

size_t EventLoop::tick_concurrent()
{
    SocketLoop* loop = tick_concurrent_state();
    adopt_macro_loop_leftovers(loop);
    return take_concurrent_tasks(false);
}

SocketLoop* EventLoop::tick_concurrent_state()
{
    SocketLoop* loop = require_socket_loop(virtual_machine);
    if (concurrent_ref.load(std::memory_order_acquire) != 0)
        apply_delta(loop, concurrent_ref.exchange(0, std::memory_order_seq_cst));

    if (SignalRing* ring = signal_ring) {
        uint16_t read = ring->read_index.load(std::memory_order_acquire);
        while (read != ring->write_index.load(std::memory_order_acquire)) {
            uint8_t signal = ring->bytes[read % SignalRing::slots].exchange(0, std::memory_order_seq_cst);
            ++read;
            ring->read_index.store(read, std::memory_order_release);
            tasks.push(Task { reinterpret_cast<void*>(uintptr_t(signal)), task_kind::process_signal });
        }
    }

    fire_engine_timer_slot();
    return loop;
}

// The last callback touched a page of a Kiv.mmap mapping past the end of its file, which had
// shrunk: the signal handler gave it zeros so the code could go on, and the program hears of it
// here, at the first point where an error can be raised, as an uncaught one.
static void raise_mapping_faults(Host::GlobalObject* global, VirtualMachine* vm)
{
    JSC::VM& engine = global->vm();
    std::string path;
    while (mapping_faults::take_fault(vm, path)) {
        WTF::String text = WTF::String::fromUTF8(path.c_str());
        JSC::JSObject* error = JSC::createError(global, makeString("The file '"_s, text,
            "' mapped with Kiv.mmap shrank under its mapping: reads past its new end gave zeros and writes there did not reach the file"_s));
        error->putDirect(engine, JSC::Identifier::fromString(engine, "path"_s), JSC::jsString(engine, text));
        global->reportUncaughtException(error);
        if (engine.hasPendingTerminationException())
            return;
    }
}

bool EventLoop::drain_microtasks()
{
    VirtualMachine* vm = virtual_machine;
    if (vm->suppress_microtask_drain)
        return false;
    JSC::VM& engine = global->vm();
    // A stopped worker's queued jobs (a module's evaluation among them) meet the termination.
    vm->stop_requested();
    if (mapping_faults::any_pending()) [[unlikely]] {
        raise_mapping_faults(global, vm);
        if (engine.hasPendingTerminationException())
            return true;
    }
    engine.finalizeSynchronousJSExecution();
    // The jobs run here are inside the loop already: a callback that the runtime makes
    // synchronously while a job runs (a module's evaluation, a promise reaction) does not start a
    // drain of its own in the middle of that job, as node's nested callback scopes do not.
    ++entered_count;
    struct Leave {
        decltype(entered_count)& count;
        ~Leave() { --count; }
    } leave { entered_count };
    // Promise jobs are the engine VM's, next ticks each global's: under test isolation the
    // runner's own global (its streams and sockets) keeps draining beside the file's.
    Host::GlobalObject* runner_global = vm->first_global != global ? vm->first_global : nullptr;
    auto drain = [&] {
        return JSGlobalObject__drainMicrotasks(global) || (runner_global && JSGlobalObject__drainMicrotasks(runner_global));
    };
    if (drain())
        return true;
    // Rejections are reported after each callback's next ticks and promise jobs, as Node does;
    // the listeners may queue ticks and jobs of their own, which run before going on.
    while (true) {
        if (!handled_rejections.empty()) {
            if (emit_handled_rejections() || drain())
                return true;
            continue;
        }
        if (global->pendingRejectionCount() == 0)
            break;
        global->handleRejectedPromises();
        if (engine.hasPendingTerminationException() || drain())
            return true;
    }
    vm->is_inside_deferred_task_queue = true;
    deferred_tasks.run();
    vm->is_inside_deferred_task_queue = false;
    return false;
}

void EventLoop::add_handled_rejection(EncodedJSValue promise)
{
    JSValue__protect(promise);
    handled_rejections.push_back(promise);
}

bool EventLoop::emit_handled_rejections()
{
    std::vector<EncodedJSValue> promises;
    promises.swap(handled_rejections);
    bool terminated = false;
    JSC::VM& engine = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(engine);
    for (EncodedJSValue promise : promises) {
        if (!terminated && !virtual_machine->is_shutting_down) {
            Process::emit_rejection_handled(global, JSC::jsCast<JSC::JSPromise*>(bridge::decode(promise)));
            if (engine.hasPendingTerminationException())
                terminated = true;
            else if (scope.exception())
                terminated = report_error_result(global, HandlerResult::exception);
        }
        JSValue__unprotect(promise);
    }
    return terminated;
}

void EventLoop::enter()
{
    ++entered_count;
    virtual_machine->stop_requested();
}

void EventLoop::exit()
{
    if (entered_count == 1 && !virtual_machine->is_inside_deferred_task_queue && !virtual_machine->suppress_microtask_drain)
        drain_microtasks();
    --entered_count;
}

bool EventLoop::exit_maybe_drain(bool drain)
{
    bool terminated = false;
    if (drain && entered_count == 1 && !virtual_machine->is_inside_deferred_task_queue && !virtual_machine->suppress_microtask_drain)
        terminated = drain_microtasks();
    --entered_count;
    return terminated;
}

void EventLoop::handle_rejected_promises()
{
    global->handleRejectedPromises();
    JSC::VM& engine = global->vm();
    if (engine.traps().needHandling(JSC::VMTraps::AsyncEvents))
        engine.traps().handleTraps(JSC::VMTraps::AsyncEvents);
}

bool EventLoop::tick_queue_with_count(uint32_t& counter)
{
    if (!global)
        panic_with_message("EventLoop.global unset");
    VirtualMachine& vm = *virtual_machine;
    if (tasks.empty()) {
        tasks.head = 0;
        return false;
    }
    uint32_t start = counter;
    uint32_t started = 0;
    while (tasks.count > 0) {
        Task task = tasks.pop();
        ++started;
        counter = start + started;
        TaskRunResult result = Task::run(task.owner, task.kind, *this, vm, global);
        if (result == TaskRunResult::failed)
            return true;
        if (result == TaskRunResult::stop_pass) {
            counter = 1;
            return false;
        }
        if (!vm.suppress_microtask_drain && drain_microtasks())
            return true;
    }
    tasks.head = 0;
    return false;
}

void EventLoop::run_tasks()
{
    if (!global || !virtual_machine || !virtual_machine->engine_vm)
        panic_with_message("EventLoop.global unset");
    JSC::VM& engine = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(engine);
    enter();
    // The pool's completions and other threads' tasks are taken once per pass, as node's poll
    // phase takes them: one that arrives while this pass runs (a request a callback here made)
    // waits for the next turn, after the immediates the pass queued.
    tick_concurrent();
    engine_timers::process_gc_timers(*virtual_machine);
    while (true) {
        uint32_t counter = 0;
        tick_queue_with_count(counter);
        if (counter > 0) {
            tick_concurrent_state();
            handle_rejected_promises();
            continue;
        }
        if (!virtual_machine->suppress_microtask_drain && drain_microtasks())
            break;
        if (scope.exception())
            break;
        tick_concurrent_state();
        if (!tasks.empty())
            continue;
        handle_rejected_promises();
        break;
    }
    --entered_count;
}

void EventLoop::apply_pending_unrefs()
{
    if (virtual_machine->pending_unref_counter.load(std::memory_order_acquire) == 0)
        return;
    int32_t n = virtual_machine->pending_unref_counter.exchange(0, std::memory_order_seq_cst);
    subtract_unrefs(virtual_machine->event_loop_handle, n);
}

void EventLoop::run_after_event_loop_callback()
{
    VirtualMachine* vm = virtual_machine;
    if (auto callback = vm->after_event_loop_callback) {
        void* context = vm->has_after_event_loop_context ? vm->after_event_loop_context : nullptr;
        vm->after_event_loop_callback = nullptr;
        vm->after_event_loop_context = nullptr;
        vm->has_after_event_loop_context = 0;
        callback(context);
    }
}

void EventLoop::run_immediates()
{
    if (first_immediate_tasks.empty() && immediate_tasks.empty() && next_immediate_tasks.empty() && close_tasks.empty())
        return;
    if (!immediate_runner)
        panic_with_message("An immediate was queued, but no immediate runner is installed");
    bool last_threw = false;
    // The runtime's own first, with those they queue; a script immediate they queue still runs in
    // this pass. The two buffers take turns, so a pass allocates nothing once they have grown.
    while (!first_immediate_tasks.empty()) {
        std::vector<ImmediateObject*> firsts;
        firsts.swap(spare_first_immediate_tasks);
        firsts.swap(first_immediate_tasks);
        for (ImmediateObject* immediate : firsts)
            last_threw = immediate_runner(immediate, virtual_machine);
        firsts.clear();
        spare_first_immediate_tasks.swap(firsts);
    }
    std::vector<ImmediateObject*> batch;
    batch.swap(immediate_tasks);
    immediate_tasks.swap(next_immediate_tasks);
    for (ImmediateObject* immediate : batch)
        last_threw = immediate_runner(immediate, virtual_machine);
    if (!close_tasks.empty()) {
        // Those a close callback queues wait for the next turn.
        std::vector<ImmediateObject*> closing;
        closing.swap(close_tasks);
        for (ImmediateObject* immediate : closing)
            last_threw = immediate_runner(immediate, virtual_machine);
        // The buffer stays for the next turn's closes.
        if (close_tasks.empty()) {
            closing.clear();
            close_tasks.swap(closing);
        }
    }
    if (last_threw && entered_count == 0 && !virtual_machine->is_inside_deferred_task_queue)
        drain_microtasks();
    if (next_immediate_tasks.capacity()) {
        immediate_tasks.insert(immediate_tasks.end(), next_immediate_tasks.begin(), next_immediate_tasks.end());
        std::vector<ImmediateObject*>().swap(next_immediate_tasks);
    }
    batch.clear();
    if (batch.capacity() <= 131072)
        next_immediate_tasks.swap(batch);
}

namespace {

// Nanoseconds the socket loop may sleep: the earlier of the timer heap's limit (exact, so that a
// timer is not woken for up to a millisecond late) and the engine's own next timer; negative for
// no limit. Only a loop that nothing could wake must not sleep: besides its active handles, the
// VM's native work in flight on other threads (pool jobs, zlib writes) wakes it as it completes.
int64_t wait_ns(VirtualMachine* vm, SocketLoop* loop, bool has_immediates)
{
    if ((loop->active == 0 && vm->keep_alive_count == 0) || has_immediates)
        return 0;
    engine_timers::process_gc_timers(*vm);
    int64_t ns = -1;
    if (vm->timers) {
        std::optional<TimerTime> timeout = vm->timers->get_timeout(has_immediates, false, -1, vm);
        if (timeout) {
            int64_t wait = timeout->to_ns();
            ns = wait <= 0 ? 0 : wait;
        }
    }
    int64_t engine_ms = engine_timers::wait_limit_ms(*vm);
    if (engine_ms >= 0 && (ns < 0 || engine_ms * 1'000'000 < ns))
        ns = engine_ms * 1'000'000;
    return ns;
}

}  // namespace

void EventLoop::run_turn(TurnMode mode)
{
    if (timers_first && mode == TurnMode::once) {
        timers_first = false;
        if (virtual_machine->timers)
            virtual_machine->timers->drain_timers(virtual_machine);
    }
    if (mode == TurnMode::no_wait || mode == TurnMode::once) {
        run_tasks();
        if (mode == TurnMode::no_wait)
            return;
    }
    VirtualMachine* vm = virtual_machine;
    SocketLoop* loop = require_socket_loop(vm);
    // The process lives on past its first script: freed pages may go back from now on.
    Engine__startAllocatorScavenger();
    const bool keep_alive = mode == TurnMode::keep_alive;
    if (!keep_alive)
        run_immediates();
    apply_pending_unrefs();
    if (keep_alive) {
        // Nothing else may hold the socket loop open: a long timer lets its wait sleep until a
        // signal, a file change or cross-thread work arrives instead of returning at once.
        if (loop->active == 0 && !keep_alive_timer) {
            keep_alive_timer = loop->create_timer(this);
            if (!keep_alive_timer)
                socket_timer_creation_failed();
            keep_alive_timer->set([](SocketTimer*) {}, 240'000, 240'000);
        }
        engine_timers::process_gc_timers(*vm);
        loop->run_once(after_poll_tasks.empty() ? engine_timers::next_timeout_ms(*vm) : 0);
    } else {
        // The due timers before the poll, as node's iteration runs timers, poll, immediates: what
        // a socket's callback queues with setImmediate runs before its zero-delay timeout, however
        // long the callbacks of the poll took.
        if (vm->timers)
            vm->timers->drain_timers(vm);
        if (vm->timers && before_wait_hook)
            before_wait_hook(*vm, *loop);
        if (mode == TurnMode::wait_settling)
            fire_engine_timer_slot();
        if (vm->timers) {
            loop->run_once_ns(wait_ns(vm, loop, !first_immediate_tasks.empty() || !immediate_tasks.empty() || !close_tasks.empty() || !after_poll_tasks.empty()));
        } else {
            loop->run_once(0);
        }
    }
    queue_after_poll_tasks();
    engine_timers::fire_due(*vm);
    run_after_event_loop_callback();
    if (keep_alive) {
        tick_concurrent();
        run_tasks();
        return;
    }
    if (mode == TurnMode::wait_settling)
        handle_rejected_promises();
    Process::report_closed_stdout(vm);
}

void EventLoop::ensure_waker()
{
    VirtualMachine* vm = virtual_machine;
    if (!vm->event_loop_handle) {
        vm->event_loop_handle = SocketLoop::thread_loop();
        engine_timers::init_gc_controller(*vm);
    }
    vm->event_loop_handle->owner_kind = SocketLoop::OwnerKind::event_loop;
    vm->event_loop_handle->owner = this;
}

void EventLoop::run_callback(EncodedJSValue function, Host::GlobalObject* target, EncodedJSValue this_value, const EncodedJSValue* arguments, size_t count)
{
    run_callback_with_result(function, target, this_value, arguments, count);
}

EncodedJSValue EventLoop::run_callback_with_result(EncodedJSValue function, Host::GlobalObject* target, EncodedJSValue this_value, const EncodedJSValue* arguments, size_t count)
{
    // A terminated worker's loop may still run a task that calls back; its VM takes no more script
    // (the engine aborts on a call made with the termination pending).
    if (target->vm().hasPendingTerminationException())
        return js_value::empty;
    enter();
    EncodedJSValue result = JSValue__call(target, function, this_value, count, arguments);
    if (!result) {
        JSC::Exception* exception = JSGlobalObject__tryTakeException(target);
        if (!exception)
            panic_with_message("A JavaScript exception was thrown, but it was cleared before it could be read.");
        // Never the termination exception; the global hands it to the VM's uncaught-exception handling.
        target->reportUncaughtException(exception->value());
    }
    exit();
    return result;
}

EventLoop::CallResult EventLoop::call_and_drain(EncodedJSValue function, Host::GlobalObject* target, EncodedJSValue this_value, const EncodedJSValue* arguments, size_t count)
{
    EncodedJSValue result = JSValue__call(target, function, this_value, count, arguments);
    if (!result)
        return { HandlerResult::exception, js_value::empty };
    if (drain_microtasks())
        return { HandlerResult::terminated, js_value::empty };
    return { HandlerResult::success, result };
}

void EventLoop::wait_for_promise(EncodedJSValue value)
{
    JSC::JSValue decoded = bridge::decode(value);
    auto* promise = JSC::jsDynamicCast<JSC::JSPromise*>(decoded);
    if (!promise)
        return;
    JSC::VM& engine = global->vm();
    auto pending = [&] { return promise->status(engine) == JSC::JSPromise::Status::Pending; };
    while (pending()) {
        if (engine.hasPendingTerminationException() || engine.hasTerminationRequest() || virtual_machine->stop_requested())
            return;
        run_turn(TurnMode::no_wait);
        if (!pending())
            break;
        // Nothing left that could settle the promise (a top-level await on a promise no one
        // resolves, a module awaiting its own import): waiting longer would only spin. The caller
        // sees the promise still pending.
        if (!virtual_machine->is_event_loop_alive() && !has_immediates())
            return;
        run_turn(TurnMode::wait_settling);
    }
}

void EventLoop::drain_concurrent_for_exit() { take_concurrent_tasks(true); }

void EventLoop::queue_after_poll_tasks()
{
    if (after_poll_tasks.empty())
        return;
    if (!tasks.ensure_unused_capacity(after_poll_tasks.size()))
        panic_with_message("Out of memory queueing tasks after a poll");
    for (Task task : after_poll_tasks)
        tasks.push_assume_capacity(task);
    after_poll_tasks.clear();
}

void EventLoop::cancel_pending_tasks()
{
    drain_concurrent_for_exit();
    queue_after_poll_tasks();
    size_t n = tasks.count;
    for (size_t i = 0; i < n; ++i) {
        Task task = tasks.pop();
        if (task.kind != task_kind::managed_task && task_kind::is_released_at_exit(task.kind)) {
            if (TaskExitRelease release = task_exit_release(task.kind); release && release(task.owner, task.kind))
                continue;
        }
        tasks.push(task);
    }
}

void EventLoop::run_managed_tasks_for_reload()
{
    size_t n = tasks.count;
    TaskQueue kept;
    kept.ensure_unused_capacity(n > 64 ? n : 64);
    for (size_t i = 0; i < n; ++i) {
        Task task = tasks.pop();
        if (task.kind == task_kind::managed_task)
            ManagedTask::run_and_free_for_reload(static_cast<ManagedTask*>(task.owner));
        else
            kept.push_assume_capacity(task);
    }
    tasks.head = 0;
    while (!kept.empty())
        tasks.push(kept.pop());
    for (auto* list : { &first_immediate_tasks, &immediate_tasks, &next_immediate_tasks, &close_tasks }) {
        for (ImmediateObject* immediate : *list)
            if (immediate_discarder)
                immediate_discarder(immediate, virtual_machine);
        std::vector<ImmediateObject*>().swap(*list);
    }
}

bool report_error_result(Host::GlobalObject* target, HandlerResult result)
{
    switch (result) {
    case HandlerResult::success:
        return false;
    case HandlerResult::terminated:
        return true;
    case HandlerResult::out_of_memory:
        JSGlobalObject__throwOutOfMemoryError(target);
        [[fallthrough]];
    case HandlerResult::exception: {
        JSC::Exception* exception = JSGlobalObject__tryTakeException(target);
        if (!exception)
            return false;
        if (target->vm().isTerminationException(exception))
            return true;
        target->reportUncaughtException(exception->value());
        return false;
    }
    }
    return false;
}

}  // namespace kiv
