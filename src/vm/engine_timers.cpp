#include "vm/engine_timers.h"

#include <cmath>
#include <cstddef>
#include <pthread.h>

#include <JavaScriptCore/DeferredWorkTimer.h>
#include <JavaScriptCore/GCActivityCallback.h>
#include <JavaScriptCore/IncrementalSweeper.h>
#include <wtf/RunLoop.h>

#include "base/panic.h"
#include "platform/unfair_lock.h"
#include "vm/event_loop.h"
#include "vm/gc_controller.h"
#include "io/loop/socket_loop.h"
#include "vm/timers/timers.h"
#include "vm/virtual_machine.h"

#if KIV_ENGINE_RUN_LOOP_TIMER_BACKEND
// The engine's run-loop timer backend (our engine patch on the generic run loop).
extern "C" {
struct WTFRunLoopTimerBackend {
    void* (*create)(void* runLoop, void* timer, void (*fire)(void* timer), const char* name, size_t nameLength);
    bool (*start)(void* record, double seconds, bool repeating);
    void (*stop)(void* record);
    void (*destroy)(void* record);
};
void WTFRunLoopSetTimerBackend(const WTFRunLoopTimerBackend*);
}
#endif

namespace kiv::engine_timers {

namespace {

// The thread whose engine run loop keeps its timers in a timer heap.
struct Binding {
    void* run_loop = nullptr;
    Timers* timers = nullptr;
    std::atomic<EventLoopTimer*>* slot = nullptr;
    SocketLoop* loop = nullptr;
    pthread_t thread {};
    Binding* next = nullptr;
    // Timers of this run loop whose last start the backend declined (made before the binding): they
    // may still sit on the engine's own list, which the timer heap does not see. Changed under the
    // registry lock, read without it by the loop's thread.
    std::atomic<uint32_t> declined {0};
};

// One per engine timer object, from its construction to its destruction. The heap entry comes
// first so that a fired EventLoopTimer leads back to its record.
struct Record {
    EventLoopTimer timer {EventLoopTimerKind::EngineTimer};
    void* engine_timer = nullptr;
    void (*fire)(void* engine_timer) = nullptr;
    void* run_loop = nullptr;
    // The binding of the last start taken (null while the timer is on the engine's own list).
    Binding* binding = nullptr;
    Record* prev = nullptr;
    Record* next = nullptr;
    uint8_t repeat = 0;
    uint8_t live = 0;
    // Its last start was declined (no binding yet): it may be on the engine's own list. Cleared only
    // by a start taken or the timer's end; a stop or fire on that list does not reach the backend.
    uint8_t declined = 0;
};
static_assert(offsetof(Record, timer) == 0);

// Timers are created, started and stopped on any thread; one lock guards the bindings, the records
// and their links. Order: the engine's run-loop lock, then this, then a Timers lock.
constinit plat::UnfairLock registry_lock;
constinit Binding* bindings = nullptr;
constinit Record* live_records = nullptr;
constinit Record* free_records = nullptr;
// The calling thread's binding (only its own thread binds and unbinds a run loop).
thread_local Binding* thread_binding = nullptr;

constexpr double longest_interval_seconds = 2147483647.0;

Binding* find_binding(void* run_loop)
{
    for (Binding* b = bindings; b; b = b->next) {
        if (b->run_loop == run_loop)
            return b;
    }
    return nullptr;
}

// Takes the record's firing out of the slot and the heap. Caller holds registry_lock.
void withdraw(Record* record)
{
    Binding* b = record->binding;
    if (!b)
        return;
    EventLoopTimer* expected = &record->timer;
    b->slot->compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
    b->timers->remove_locked(&record->timer);
}

// The record leaves the engine's own list (a start taken, or its end). Under the registry lock.
void clear_declined(Record* record)
{
    if (!record->declined)
        return;
    record->declined = 0;
    if (Binding* b = find_binding(record->run_loop))
        b->declined.fetch_sub(1, std::memory_order_relaxed);
}

void fire_record(EventLoopTimer* timer, const TimerTime&, VirtualMachine*)
{
    auto* record = reinterpret_cast<Record*>(timer);
    void* engine_timer;
    void (*fire)(void*);
    registry_lock.lock();
    if (!record->live || !record->binding) {
        registry_lock.unlock();
        return;
    }
    EventLoopTimer* expected = &record->timer;
    record->binding->slot->compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
    engine_timer = record->engine_timer;
    fire = record->fire;
    registry_lock.unlock();
    // The engine checks under its own lock that the timer is still started, and re-arms a repeating
    // one before running it.
    fire(engine_timer);
}

}  // namespace

namespace {

// The earliest deadline a heap node's subtree can hold: the node's own, or for the kinds that order
// by millisecond the start of its millisecond (a later-armed descendant may be due inside it sooner).
TimerTime subtree_floor(const EventLoopTimer& node)
{
    if (!EventLoopTimer::orders_by_sequence(node.kind))
        return node.deadline;
    return {node.deadline.sec, node.deadline.nsec - node.deadline.nsec % 1'000'000};
}

}  // namespace

// Only subtrees that can hold a due timer are walked (no child goes before its parent); after a
// drain that is just the root, and nothing at all with no engine timer armed. Engine timers are
// always heap nodes (only script timers chain), so the walk follows the heap links alone.
namespace {

constexpr size_t due_batch = 16;

// Takes up to a batch of the engine timers due at `now` off the heap and fires them; how many.
size_t fire_due_batch(Timers& timers, VirtualMachine* vm, const TimerTime& now)
{
    EventLoopTimer* due[due_batch];
    size_t count = 0;
    timers.lock.lock();
    TimerHeap& heap = timers.main_heap;
    const uint32_t armed = heap.engine_timer_count.load(std::memory_order_relaxed);
    EventLoopTimer* node = armed ? heap.root : nullptr;
    size_t seen = 0;
    while (node && count < due_batch && seen < armed) {
        if (!(now < subtree_floor(*node))) {
            if (node->kind == EventLoopTimerKind::EngineTimer) {
                seen++;
                if (node->deadline <= now)
                    due[count++] = node;
            }
            if (node->child) {
                node = node->child;
                continue;
            }
        } else if (node->kind == EventLoopTimerKind::EngineTimer) {
            seen++;
        }
        node = TimerHeap::past_subtree(node);
    }
    for (size_t i = 0; i < count; ++i) {
        heap.remove(due[i]);
        due[i]->state = EventLoopTimerState::Fired;
        due[i]->heap = TimerHeapId::None;
    }
    timers.lock.unlock();
    for (size_t i = 0; i < count; ++i)
        due[i]->fire(now, vm);
    return count;
}

// fire_due_in_heap with the turn's reading of the clock; whether any fired.
bool fire_due_in_heap_at(Timers& timers, VirtualMachine* vm, TimerTime now)
{
    if (timers.main_heap.engine_timer_count.load(std::memory_order_relaxed) == 0)
        return false;
    size_t fired;
    bool any = false;
    while ((fired = fire_due_batch(timers, vm, now)) != 0) {
        any = true;
        if (fired < due_batch)
            break;
        now = Timers::monotonic_now();
    }
    return any;
}

}  // namespace

void fire_due_in_heap(Timers& timers, VirtualMachine* vm)
{
    fire_due_in_heap_at(timers, vm, Timers::monotonic_now());
}

namespace {

#if KIV_ENGINE_RUN_LOOP_TIMER_BACKEND
void* backend_create(void* run_loop, void* engine_timer, void (*fire)(void*), const char*, size_t)
{
    registry_lock.lock();
    Record* record = free_records;
    if (record) {
        free_records = record->next;
        registry_lock.unlock();
        *record = Record {};
    } else {
        registry_lock.unlock();
        record = new (std::nothrow) Record();
        if (!record)
            panic_with_message("Out of memory");
    }
    record->timer.deadline = TimerTime {INT64_MAX, 0};
    record->timer.state = EventLoopTimerState::Cancelled;
    record->engine_timer = engine_timer;
    record->fire = fire;
    record->run_loop = run_loop;
    record->live = 1;
    registry_lock.lock();
    record->next = live_records;
    if (live_records)
        live_records->prev = record;
    live_records = record;
    registry_lock.unlock();
    return record;
}

bool backend_start(void* opaque, double seconds, bool repeating)
{
    auto* record = static_cast<Record*>(opaque);
    registry_lock.lock();
    withdraw(record);
    Binding* b = find_binding(record->run_loop);
    record->binding = b;
    if (!b) {
        // Not a run loop of ours (yet): the engine keeps this start on its own list.
        record->declined = 1;
        registry_lock.unlock();
        return false;
    }
    clear_declined(record);
    record->repeat = repeating ? 1 : 0;
    bool armed_in_slot = false;
    if (!(seconds > 0)) {
        EventLoopTimer* expected = nullptr;
        armed_in_slot = b->slot->compare_exchange_strong(expected, &record->timer, std::memory_order_acq_rel)
            || expected == &record->timer;
    }
    if (!armed_in_slot) {
        // A delay, or a zero delay while the slot holds another engine timer: that one would
        // otherwise be lost, so it waits in the heap as due now.
        const double interval = seconds > 0 ? (seconds < longest_interval_seconds ? seconds : longest_interval_seconds) : 0;
        const double whole = std::floor(interval);
        TimerTime deadline = Timers::monotonic_now();
        deadline.sec += static_cast<int64_t>(whole);
        deadline.nsec += static_cast<int64_t>((interval - whole) * 1e9);
        if (deadline.nsec >= TimerTime::ns_per_second) {
            deadline.nsec -= TimerTime::ns_per_second;
            deadline.sec += 1;
        }
        b->timers->update(&record->timer, deadline);
    }
    // The loop's thread may be asleep with a later deadline. Woken under the lock: the binding, and
    // with it the loop, may otherwise go away with its VM meanwhile.
    if (b->loop && !pthread_equal(b->thread, pthread_self()))
        b->loop->wakeup();
    registry_lock.unlock();
    return true;
}

void backend_stop(void* opaque)
{
    auto* record = static_cast<Record*>(opaque);
    registry_lock.lock();
    withdraw(record);
    registry_lock.unlock();
}

void backend_destroy(void* opaque)
{
    auto* record = static_cast<Record*>(opaque);
    registry_lock.lock();
    withdraw(record);
    clear_declined(record);
    record->binding = nullptr;
    record->live = 0;
    if (record->prev)
        record->prev->next = record->next;
    else
        live_records = record->next;
    if (record->next)
        record->next->prev = record->prev;
    record->prev = nullptr;
    record->next = free_records;
    free_records = record;
    registry_lock.unlock();
}

constexpr WTFRunLoopTimerBackend timer_backend {backend_create, backend_start, backend_stop, backend_destroy};

// Before main: the engine's VMs create their run-loop timers while they are made, before any VM is
// attached here.
[[maybe_unused]] const bool backend_installed = [] {
    EventLoopTimer::set_fire_function(EventLoopTimerKind::EngineTimer, fire_record);
    WTFRunLoopSetTimerBackend(&timer_backend);
    return true;
}();
#endif

GcControllerHooks gc_hooks;

std::atomic<void (*)(VirtualMachine&)> cycle_observer {nullptr};

// Past this time (monotonic ns) the engine's run loop is cycled even without a wake-up: its earliest
// timer may be due. Only the loop's own thread reads and writes it.
thread_local int64_t next_cycle_ns = 0;
// Longest stretch without a cycle while the loop turns (run-loop timers other than the engine's own
// four are not looked at for the deadline).
constexpr int64_t max_cycle_gap_ns = 10'000'000;

void consider(JSC::JSRunLoopTimer* timer, double& earliest)
{
    if (!timer)
        return;
    std::optional<Seconds> until = timer->timeUntilFire();
    if (!until)
        return;
    double seconds = until->value();
    if (std::isnan(seconds))
        return;
    if (earliest < 0 || seconds < earliest)
        earliest = seconds < 0 ? 0 : seconds;
}

}  // namespace

bool keeps_engine_timers()
{
#if KIV_ENGINE_RUN_LOOP_TIMER_BACKEND
    return true;
#else
    return false;
#endif
}

void bind_run_loop(Timers& timers, std::atomic<EventLoopTimer*>& slot, SocketLoop* loop)
{
    if (!keeps_engine_timers())
        return;
    void* run_loop = &WTF::RunLoop::currentSingleton();
    registry_lock.lock();
    Binding* b = find_binding(run_loop);
    if (b) {
        // A new VM of the thread (a reload): what the old one armed leaves its heap and slot.
        for (Record* r = live_records; r; r = r->next) {
            if (r->binding == b) {
                withdraw(r);
                r->binding = nullptr;
            }
        }
    } else {
        b = new (std::nothrow) Binding();
        if (!b)
            panic_with_message("Out of memory");
        b->run_loop = run_loop;
        b->next = bindings;
        bindings = b;
    }
    b->timers = &timers;
    b->slot = &slot;
    b->loop = loop;
    b->thread = pthread_self();
    uint32_t declined = 0;
    for (Record* r = live_records; r; r = r->next) {
        if (r->run_loop == run_loop && r->declined)
            declined++;
    }
    b->declined.store(declined, std::memory_order_relaxed);
    thread_binding = b;
    registry_lock.unlock();
}

void unbind_run_loop()
{
    if (!keeps_engine_timers())
        return;
    void* run_loop = &WTF::RunLoop::currentSingleton();
    registry_lock.lock();
    Binding** link = &bindings;
    while (*link && (*link)->run_loop != run_loop)
        link = &(*link)->next;
    Binding* b = *link;
    if (b) {
        for (Record* r = live_records; r; r = r->next) {
            if (r->binding == b) {
                withdraw(r);
                r->binding = nullptr;
            }
        }
        *link = b->next;
    }
    if (thread_binding == b)
        thread_binding = nullptr;
    registry_lock.unlock();
    delete b;
}

namespace {

// The socket loop whose blocking waits give up the heap access of this thread's engine VM.
thread_local SocketLoop* heap_releasing_loop = nullptr;

// A wait outside the engine's lock holds no access to give up.
thread_local bool heap_access_released = false;

// With KIV_GC_RUNS_UNTIL_SKIP_RELEASE_ACCESS set, only that many waits after each collection the
// controller asks for give up the access; the count starts again at the next request.
thread_local int32_t heap_release_countdown = 0;
thread_local bool heap_release_reload = false;

bool heap_release_allowed()
{
    const int32_t setting = gc_runs_until_skip_release_access.load(std::memory_order_relaxed);
    if (setting < 0)
        return true;
    if (heap_release_reload) {
        heap_release_reload = false;
        heap_release_countdown = setting;
    }
    if (heap_release_countdown <= 0)
        return false;
    --heap_release_countdown;
    return true;
}

void release_heap_access(void* engine_vm)
{
    JSC::Heap& heap = static_cast<JSC::VM*>(engine_vm)->heap;
    if (!heap.hasHeapAccess() || !heap_release_allowed())
        return;
    heap.releaseAccess();
    heap_access_released = true;
}

void acquire_heap_access(void* engine_vm)
{
    if (!heap_access_released)
        return;
    heap_access_released = false;
    static_cast<JSC::VM*>(engine_vm)->heap.acquireAccess();
}

}  // namespace

void attach(VirtualMachine& vm)
{
    if (vm.timers && vm.event_loop)
        bind_run_loop(*vm.timers, vm.event_loop->engine_timer_slot, vm.event_loop_handle);
    SocketLoop* loop = vm.event_loop_handle;
    if (!loop)
        return;
    if (vm.engine_vm) {
        // A collection that the sleeping thread conducts would keep the process-wide marking helpers
        // until it wakes: another thread's collection then waits on them (a worker's teardown hung).
        loop->blocking_wait_owner = vm.engine_vm;
        loop->blocking_wait_begin = release_heap_access;
        loop->blocking_wait_end = acquire_heap_access;
        heap_releasing_loop = loop;
    }
    // Engine timers are started from collector and helper threads too: their start must end the
    // socket loop's wait so that the new deadline is seen. Every start and every dispatch to the run
    // loop comes through here, so the flag says when the run loop has something new.
    WTF::RunLoop::setWakeUpCallback([loop] {
        loop->engine_run_loop_woken.store(true, std::memory_order_release);
        loop->wakeup();
    });
}

void reload_heap_release_countdown()
{
    heap_release_reload = true;
}

void detach()
{
    if (SocketLoop* loop = heap_releasing_loop) {
        heap_releasing_loop = nullptr;
        loop->blocking_wait_begin = nullptr;
        loop->blocking_wait_end = nullptr;
        loop->blocking_wait_owner = nullptr;
    }
    unbind_run_loop();
    WTF::RunLoop::setWakeUpCallback({});
}

int64_t next_timeout_ms(VirtualMachine& vm)
{
    if (!vm.engine_vm)
        return -1;
    JSC::VM& engine = *vm.engine_vm;
    double earliest = -1;
    consider(engine.heap.fullActivityCallback(), earliest);
    consider(engine.heap.edenActivityCallback(), earliest);
    consider(&engine.heap.sweeper(), earliest);
    consider(engine.deferredWorkTimer.ptr(), earliest);
    if (earliest < 0)
        return -1;
    double ms = std::ceil(earliest * 1000.0);
    return ms > 2147483647.0 ? 2147483647 : static_cast<int64_t>(ms);
}

bool heap_holds_all_timers(const Timers& timers)
{
    Binding* b = thread_binding;
    return b && b->timers == &timers && b->declined.load(std::memory_order_relaxed) == 0;
}

int64_t wait_limit_ms(VirtualMachine& vm)
{
    // The engine's own answer takes a process-wide lock four times: every loop would take it each
    // turn. A macro's loop does not look at the main heap, where the engine's timers stay.
    if (vm.timers && !vm.timers->macro_mode() && heap_holds_all_timers(*vm.timers))
        return thread_binding->slot->load(std::memory_order_acquire) ? 0 : -1;
    return next_timeout_ms(vm);
}

void fire_due(VirtualMachine& vm)
{
    if (!vm.engine_vm)
        return;
    // One reading of the clock serves the heap's engine timers and the cycle below, unless timers
    // fired in between.
    TimerTime clock = Timers::monotonic_now();
    if (keeps_engine_timers() && vm.timers && fire_due_in_heap_at(*vm.timers, &vm, clock))
        clock = Timers::monotonic_now();
    // The cycle takes the run loop's lock; a turn that has nothing for it skips it: no wake-up
    // since the last cycle and no engine timer due yet.
    SocketLoop* loop = vm.event_loop_handle;
    const int64_t now = clock.to_ns();
    // Read before the exchange: most turns find it clear, and a read costs no atomic write.
    if (loop && !(loop->engine_run_loop_woken.load(std::memory_order_acquire) && loop->engine_run_loop_woken.exchange(false, std::memory_order_acq_rel))
        && now < next_cycle_ns)
        return;
    WTF::RunLoop::cycle();
    if (auto* observer = cycle_observer.load(std::memory_order_acquire))
        observer(vm);
    int64_t next = now + max_cycle_gap_ns;
    const int64_t engine_ms = next_timeout_ms(vm);
    if (engine_ms >= 0 && now + engine_ms * 1'000'000 < next)
        next = now + engine_ms * 1'000'000;
    next_cycle_ns = next;
}

void set_gc_controller_hooks(const GcControllerHooks& hooks) { gc_hooks = hooks; }

void set_run_loop_cycle_observer(void (*observer)(VirtualMachine&))
{
    cycle_observer.store(observer, std::memory_order_release);
}

void init_gc_controller(VirtualMachine& vm)
{
    if (gc_hooks.init)
        gc_hooks.init(vm);
}

void process_gc_timers(VirtualMachine& vm)
{
    if (gc_hooks.process)
        gc_hooks.process(vm);
}

}  // namespace kiv::engine_timers
