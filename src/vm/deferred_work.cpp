/*
 * Routes the engine's deferred work and posted native callables onto a VM's event loop. The
 * engine's hooks record a pending ticket with the loop current at that moment, turn a scheduled
 * ticket into a queued job, or drop a cancelled one; the loop later hands the job to run_job,
 * which passes it back to the engine's timer. Two maps under one lock split the tickets by whether
 * they keep their loop alive, and an entry in the first stands for one reference on its loop.
 * Posted callables skip the tickets and hold a loop reference from post until they have run.
 */
#include "vm/deferred_work.h"

#include <cstdlib>
#include <mutex>

#include "engine/global_object.h"

#include "base/panic.h"
#include "vm/event_loop.h"
#include "vm/task.h"
#include "vm/virtual_machine.h"

namespace kiv {

// Owns one scheduled call between schedule_soon and run_job, which deletes it. The counted ticket
// keeps the engine's ticket data valid in the queue even if a cancel has since removed the map
// entry.
struct DeferredWorkScheduler::Job {
    RefPtr<JSC::DeferredWorkTimer::TicketData> ticket;
    Task task;
    DeferredWorkScheduler* scheduler;
};

namespace {

DeferredWorkScheduler* scheduler_of(void* context)
{
    return static_cast<DeferredWorkScheduler*>(context);
}

// Handles are made and dropped only by the VM's thread outside a collection: a finalization
// registry adds its cleanup while the world is stopped, and a global object's destructor cancels.
bool may_touch_handles(JSC::VM* engine)
{
    // The null test must come first, as the other two read through the pointer.
    return engine && !engine->heap.worldIsStopped() && engine->currentThreadIsHoldingAPILock();
}

TaskRunResult run_deferred_work_job(void* owner, uint8_t, EventLoop&, VirtualMachine& vm, Host::GlobalObject*)
{
    auto* job = static_cast<DeferredWorkScheduler::Job*>(owner);
    if (!vm.engine_vm)
        panic_with_message("deferred engine work ran without its VM");
    job->scheduler->run_job(job);
    // The job is already deleted here, so the result depends on the VM alone: a pending
    // termination exception makes it failed.
    return vm.engine_vm->hasPendingTerminationException() ? TaskRunResult::failed : TaskRunResult::proceed;
}

TaskRunResult run_cpp_task(void* owner, uint8_t, EventLoop&, VirtualMachine& vm, Host::GlobalObject*)
{
    auto* task = static_cast<CppTask*>(owner);
    // The reference was taken on the loop of the task's own global object.
    EventLoop* owner_loop = task->global->virtualMachine()->event_loop;
    // This frees the task, which is why its loop was read beforehand. The reference is given back
    // only afterwards, so the loop stays alive while the callable runs.
    CppTask::run(task);
    owner_loop->unref_concurrently();
    return vm.engine_vm && vm.engine_vm->hasPendingTerminationException() ? TaskRunResult::failed : TaskRunResult::proceed;
}

// The VM's exit: a task still queued is destroyed unrun, as one still on the cross-thread list is,
// while the heap is there for the handles it holds (a pool job's answer, with what it must wipe).
bool release_cpp_task_at_exit(void* owner, uint8_t)
{
    auto* task = static_cast<CppTask*>(owner);
    task->destroy(task->callable);
    std::free(task);
    return true;
}

}  // namespace

void CppTask::post(Host::GlobalObject* global, void* callable, void (*call)(void*, JSC::JSGlobalObject*), void (*destroy)(void*))
{
    VirtualMachine* vm = global ? global->virtualMachine() : nullptr;
    if (!vm || !vm->event_loop)
        panic_with_message("a native task was posted to a global object without a virtual machine");
    // Freed with free() by the loop when the process exits with the task still queued.
    auto* task = static_cast<CppTask*>(std::malloc(sizeof(CppTask)));
    if (!task)
        panic_with_message("Out of memory posting a native task");
    *task = CppTask { call, destroy, callable, global };
    // The reference comes before the enqueue: the loop's thread may run the task at once, and its
    // unref must not precede this ref.
    vm->event_loop->ref_concurrently();
    vm->event_loop->enqueue_task_concurrent(ConcurrentTask::create(task, task_kind::posted_engine_task));
}

void CppTask::run(CppTask* task)
{
    task->call(task->callable, task->global);
    task->destroy(task->callable);
    std::free(task);
}

void DeferredWorkScheduler::install(VirtualMachine& vm)
{
    // The handler table is filled once for the process, while the rest of this function runs for
    // each VM.
    static std::once_flag registered;
    std::call_once(registered, [] {
        register_task_handler(task_kind::engine_task_by_id, &run_deferred_work_job);
        register_task_handler(task_kind::posted_engine_task, &run_cpp_task);
        register_task_exit_release(task_kind::posted_engine_task, &release_cpp_task_at_exit);
    });
    // A second call for the same VM, or one without an engine VM, leaves things as they are.
    if (vm.deferred_work || !vm.engine_vm)
        return;
    vm.deferred_work = new DeferredWorkScheduler(vm);
    JSC::DeferredWorkTimer::EmbedderHooks hooks;
    hooks.context = vm.deferred_work;
    hooks.addPendingTicket = [](void* context, Ticket ticket, WorkType type) { scheduler_of(context)->add_pending_ticket(ticket, type); };
    hooks.scheduleSoon = [](void* context, Ticket ticket, Task&& task) { scheduler_of(context)->schedule_soon(ticket, WTFMove(task)); };
    hooks.cancelTicket = [](void* context, Ticket ticket) { scheduler_of(context)->cancel_ticket(ticket); };
    vm.engine_vm->deferredWorkTimer->setEmbedderHooks(hooks);
}

void DeferredWorkScheduler::uninstall(VirtualMachine& vm)
{
    DeferredWorkScheduler* scheduler = vm.deferred_work;
    if (!scheduler)
        return;
    vm.deferred_work = nullptr;
    if (vm.engine_vm)
        vm.engine_vm->deferredWorkTimer->setEmbedderHooks({});
    // These locals outlive both the lock and the scheduler, so the strong handles are dropped at
    // return, with lock_ no longer held.
    WTF::HashMap<Ticket, Hold> holds;
    WTF::Vector<Hold> deferred;
    {
        Locker locker { scheduler->lock_ };
        scheduler->keeping_alive_.clear();
        scheduler->others_.clear();
        holds = std::exchange(scheduler->holds_, {});
        deferred = std::exchange(scheduler->deferred_releases_, {});
    }
    // The loop runs no task after this point of the VM's teardown, so no queued job reaches it.
    delete scheduler;
}

void DeferredWorkScheduler::add_pending_ticket(Ticket ticket, WorkType type)
{
    Hold hold;
    if (may_touch_handles(vm_.engine_vm)) {
        // Takes lock_ itself, so it has to run before the locker below.
        release_deferred_holds();
        // Only a target from a global object other than the VM's main one gets a strong handle.
        if (JSC::JSObject* target = ticket->target(); target->globalObject() != vm_.global)
            hold = std::make_unique<JSC::Strong<JSC::JSObject>>(*vm_.engine_vm, target);
    }
    Locker locker { lock_ };
    if (hold)
        holds_.add(ticket, WTFMove(hold));
    // The loop is stored with the ticket because vm_.event_loop can change before the work ends;
    // the later unref must reach the loop that was referenced here.
    EventLoop* loop = vm_.event_loop;
    if (type == WorkType::ImminentlyScheduled) {
        loop->ref_concurrently();
        keeping_alive_.add(ticket, loop);
    } else {
        others_.add(ticket, loop);
    }
}

EventLoop& DeferredWorkScheduler::loop_of(Ticket ticket)
{
    Locker locker { lock_ };
    if (auto found = keeping_alive_.find(ticket); found != keeping_alive_.end())
        return *found->value;
    if (auto found = others_.find(ticket); found != others_.end())
        return *found->value;
    // Reached when the ticket is in neither map, for instance when it was cancelled before being
    // scheduled.
    return vm_.event_loop_storage;
}

void DeferredWorkScheduler::schedule_soon(Ticket ticket, Task&& task)
{
    // The map entry stays until run_job takes it, so imminent work still keeps the loop alive
    // while its job is queued.
    auto* job = new Job { ticket, WTFMove(task), this };
    loop_of(ticket).enqueue_task_concurrent(ConcurrentTask::create(job, task_kind::engine_task_by_id));
}

void DeferredWorkScheduler::cancel_ticket(Ticket ticket)
{
    // Called before the locker because it takes the same lock.
    release_hold(ticket);
    Locker locker { lock_ };
    // Taking the entry out decides who gives the reference back: if a queued job of this ticket
    // runs later, it finds no entry and does not unref again.
    if (EventLoop* loop = keeping_alive_.take(ticket)) {
        locker.unlockEarly();
        loop->unref_concurrently();
        return;
    }
    others_.remove(ticket);
}

void DeferredWorkScheduler::release_hold(Ticket ticket)
{
    // Declared before the locker, so a handle still in it is destroyed after the lock is released.
    Hold hold;
    Locker locker { lock_ };
    hold = holds_.take(ticket);
    // A handle that cannot be dropped now is parked until release_deferred_holds runs, from a
    // later add_pending_ticket or at the end of run_job.
    if (hold && !may_touch_handles(vm_.engine_vm))
        deferred_releases_.append(WTFMove(hold));
    locker.unlockEarly();
}

void DeferredWorkScheduler::release_deferred_holds()
{
    WTF::Vector<Hold> released;
    Locker locker { lock_ };
    released = std::exchange(deferred_releases_, {});
    locker.unlockEarly();
}

// Moves the first matching ticket from others_ to keeping_alive_. A ticket already there is not
// searched for, so a repeated call cannot take a second reference for it.
bool DeferredWorkScheduler::keep_alive_work_of(JSC::JSObject* target)
{
    Locker locker { lock_ };
    for (auto& entry : others_) {
        JSC::DeferredWorkTimer::TicketData& ticket = *entry.key;
        // The target is compared with the last of the ticket's dependencies.
        if (ticket.isCancelled() || ticket.dependencies().isEmpty() || ticket.dependencies().last() != target)
            continue;
        // The key and loop are copied out because removing the entry invalidates the reference to
        // it; the function then returns without continuing the iteration.
        RefPtr<JSC::DeferredWorkTimer::TicketData> key = entry.key;
        EventLoop* loop = entry.value;
        others_.remove(key);
        loop->ref_concurrently();
        keeping_alive_.add(WTFMove(key), loop);
        return true;
    }
    return false;
}

void DeferredWorkScheduler::run_job(Job* job)
{
    Ticket ticket = job->ticket.get();
    bool found = false;
    {
        Locker locker { lock_ };
        if (EventLoop* loop = keeping_alive_.take(ticket)) {
            found = true;
            locker.unlockEarly();
            loop->unref_concurrently();
        } else {
            found = others_.remove(ticket);
        }
    }
    Task task = WTFMove(job->task);
    // Holds the ticket data through the engine call: the map's reference is gone by now and the
    // job's goes with the delete, while the code below still uses the raw ticket.
    RefPtr<JSC::DeferredWorkTimer::TicketData> ticket_reference = WTFMove(job->ticket);
    delete job;
    // The engine runs a found ticket's task unless it was cancelled, and forgets a cancelled ticket
    // either way; a ticket scheduled twice runs once.
    Hold hold;
    {
        Locker locker { lock_ };
        hold = holds_.take(ticket);
    }
    // The hold ends after the task, which settles the target.
    if (vm_.engine_vm && (found || ticket->isCancelled()))
        vm_.engine_vm->deferredWorkTimer->runEmbedderTask(ticket, WTFMove(task));
    release_deferred_holds();
}

// Includes tickets whose job is queued but has not run yet.
size_t DeferredWorkScheduler::keeping_alive_count()
{
    Locker locker { lock_ };
    return keeping_alive_.size();
}

size_t DeferredWorkScheduler::other_count()
{
    Locker locker { lock_ };
    return others_.size();
}

}  // namespace kiv
