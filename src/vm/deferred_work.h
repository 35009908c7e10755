#pragma once
// The engine's deferred work (asynchronous WebAssembly compilation, Atomics.waitAsync, finalization
// callbacks...) on the runtime's event loop. The engine names each pending job by a
// ticket; imminent work keeps the loop alive until it has run or was cancelled, scheduled work
// becomes a task of the loop (task_kind::engine_task_by_id), and work whose ticket was cancelled is dropped.
// Engine-facing.

#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>

#include <JavaScriptCore/DeferredWorkTimer.h>
#include <JavaScriptCore/Strong.h>
#include <wtf/HashMap.h>
#include <wtf/Lock.h>

namespace kiv {

class VirtualMachine;
class EventLoop;
namespace Host {
class GlobalObject;
}

class DeferredWorkScheduler {
public:
    using Ticket = JSC::DeferredWorkTimer::Ticket;
    using WorkType = JSC::DeferredWorkTimer::WorkType;
    using Task = JSC::DeferredWorkTimer::Task;

    // Makes the VM's scheduler and installs it into the engine's deferred-work timer; once per VM,
    // after its engine VM and event loop exist.
    static void install(VirtualMachine& vm);
    // Before the engine VM goes: the timer runs its own work again and the tickets are released.
    static void uninstall(VirtualMachine& vm);

    // The engine's three hooks.
    void add_pending_ticket(Ticket ticket, WorkType type);
    void schedule_soon(Ticket ticket, Task&& task); // any thread
    void cancel_ticket(Ticket ticket);

    // From now on the pending work on `target` (the promise it settles) keeps the loop alive, as
    // imminent work does: a streaming WebAssembly compile once its input is complete. False when
    // no such work is pending.
    bool keep_alive_work_of(JSC::JSObject* target);

    // The event-loop side of a scheduled job (task_kind::engine_task_by_id).
    struct Job;
    void run_job(Job* job);

    // Pending tickets, for tests: those that keep the loop alive and the others.
    size_t keeping_alive_count();
    size_t other_count();

    explicit DeferredWorkScheduler(VirtualMachine& vm)
        : vm_(vm)
    {
    }

private:
    // The loop a pending ticket belongs to: the one current when the engine asked for the work
    // (the program's, or the macro loop while a macro runs), so that work finishing while a macro
    // waits runs where it was started.
    EventLoop& loop_of(Ticket ticket);
    // Ends a ticket's hold on its target; outside a collection at once, else at the next safe point.
    void release_hold(Ticket ticket);
    void release_deferred_holds();

    using Hold = std::unique_ptr<JSC::Strong<JSC::JSObject>>;

    VirtualMachine& vm_;
    WTF::Lock lock_;
    WTF::HashMap<RefPtr<JSC::DeferredWorkTimer::TicketData>, EventLoop*> keeping_alive_ WTF_GUARDED_BY_LOCK(lock_);
    WTF::HashMap<RefPtr<JSC::DeferredWorkTimer::TicketData>, EventLoop*> others_ WTF_GUARDED_BY_LOCK(lock_);
    // The targets of work started in a node:vm context. The collector cancels work whose target's
    // global object died, and a context is often reachable only through the promise such work
    // settles; the engine's compilers keep raw tickets, so a cancel under them is a use after free.
    WTF::HashMap<Ticket, Hold> holds_ WTF_GUARDED_BY_LOCK(lock_);
    WTF::Vector<Hold> deferred_releases_ WTF_GUARDED_BY_LOCK(lock_);
};

// A one-shot task that engine-side native code posts to the event loop of a global object's VM,
// from any thread (task_kind::posted_engine_task): one heap-allocated callable with its own call and destroy. The
// loop stays alive while it is queued. The first three fields are what the loop's exit path frees.
struct CppTask {
    void (*call)(void* callable, JSC::JSGlobalObject* global);
    void (*destroy)(void* callable);
    void* callable;
    Host::GlobalObject* global;

    // Queues the task; it runs on the VM's thread, once.
    static void post(Host::GlobalObject* global, void* callable, void (*call)(void*, JSC::JSGlobalObject*), void (*destroy)(void*));
    template<typename Callable> static void post(Host::GlobalObject* global, Callable&& callable)
    {
        using Stored = std::decay_t<Callable>;
        post(global, new Stored(std::forward<Callable>(callable)),
            [](void* stored, JSC::JSGlobalObject* on) { (*static_cast<Stored*>(stored))(on); },
            [](void* stored) { delete static_cast<Stored*>(stored); });
    }
    // Calls the callable once, destroys it and frees the task.
    static void run(CppTask* task);
};

}  // namespace kiv
