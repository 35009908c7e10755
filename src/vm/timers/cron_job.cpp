/*
 * Runs a script handler at the times of a cron expression, one run at a time. Each run arms the
 * timer for the next occurrence only when the handler has returned or its promise has settled, so
 * runs of one job never overlap. A job is reference counted: its script wrapper, the VM's job
 * list, a run in progress and a wait for a promise each hold a reference. stop_job is the common
 * way out, reached from the script, from the VM's end or when no occurrence is left.
 * install_cron_jobs has to run before a timer can fire.
 */
#include "vm/timers/cron_job.h"

#include <JavaScriptCore/JSPromise.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <new>

#include "base/panic.h"
#include "engine/async_context.h"
#include "engine/async_context_frame.h"
#include "engine/bridge_internal.h"
#include "engine/generated/generated_class_internal.h"
#include "engine/global_object.h"
#include "engine/promises.h"
#include "vm/event_loop.h"
#include "io/loop/socket_loop.h"
#include "vm/timers/cron_job.generated.h"
#include "vm/timers/timers.h"
#include "vm/virtual_machine.h"

namespace kiv {

namespace {

double wall_clock_ms()
{
    using namespace std::chrono;
    return double(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

// True once the VM shuts down or its engine was asked to terminate; no further run is armed then.
bool vm_ending(VirtualMachine* vm)
{
    return vm->is_shutting_down || (vm->engine_vm && vm->engine_vm->hasTerminationRequest());
}

// The promise reactions carry the record's address as a number; the reference taken for the wait
// keeps the record alive until one of them ran.
EncodedJSValue context_of(CronJob* job)
{
    // A double holds whole numbers exactly up to 2^53, enough for the user-space addresses of
    // common 64-bit platforms.
    return bridge::encode(JSC::jsNumber(static_cast<double>(reinterpret_cast<uintptr_t>(job))));
}

CronJob* job_of_context(JSC::CallFrame* frame)
{
    if (frame->argumentCount() == 0)
        panic_with_message("cron job promise reaction called without its context");
    // The context comes last, after the settled value.
    JSC::JSValue context = frame->uncheckedArgument(frame->argumentCount() - 1);
    return reinterpret_cast<CronJob*>(static_cast<uintptr_t>(context.asNumber()));
}

EncodedJSValue cron_job_promise_fulfilled(JSC::JSGlobalObject*, JSC::CallFrame* frame)
{
    CronJob* job = job_of_context(frame);
    EncodedJSValue wrapper = job->this_value.object();
    if (wrapper != js_value::empty)
        CronJob__pendingPromiseSetCachedValue(wrapper, job->global, js_value::undefined);
    // The wait's reference goes last, because dropping it may delete the job.
    job->schedule_next_run(VirtualMachine::get());
    job->release_wait();
    return js_value::undefined;
}

EncodedJSValue cron_job_promise_rejected(JSC::JSGlobalObject*, JSC::CallFrame* frame)
{
    CronJob* job = job_of_context(frame);
    VirtualMachine* vm = VirtualMachine::get();
    EncodedJSValue promise = js_value::undefined;
    EncodedJSValue wrapper = job->this_value.object();
    if (wrapper != js_value::empty) {
        // Fetched before the slot is cleared, since the rejection report needs the promise itself.
        promise = CronJob__pendingPromiseGetCachedValue(wrapper);
        if (promise == js_value::empty)
            promise = js_value::undefined;
        CronJob__pendingPromiseSetCachedValue(wrapper, job->global, js_value::undefined);
    }
    if (!vm->global)
        panic_with_message("opaque_deref: null FFI handle");
    vm->unhandled_rejection(vm->global, bridge::encode(frame->argument(0)), promise);
    job->schedule_next_run(vm);
    job->release_wait();
    return js_value::undefined;
}

void fire(EventLoopTimer* timer, const TimerTime&, VirtualMachine* vm)
{
    timer->heap = TimerHeapId::None;
    const bool was_cancelled = timer->state == EventLoopTimerState::Cancelled;
    // Set before the run, which may arm the same timer again; setting it later would overwrite the
    // active state.
    timer->state = EventLoopTimerState::Fired;
    if (was_cancelled)
        return;
    CronJob::from_timer(timer)->run(vm ? vm : VirtualMachine::get());
}

}  // namespace

// Creates the record and its wrapper, then arms the first run for `first_ms`, a wall-clock time in
// milliseconds.
EncodedJSValue CronJob::create(Host::GlobalObject* global, const CronExpr::CronExpression& expression, EncodedJSValue schedule, EncodedJSValue handler, double first_ms)
{
    VirtualMachine* vm = global->virtualMachine();
    auto* job = new (std::nothrow) CronJob;
    if (!job)
        panic_with_message("out of memory creating a cron job");
    job->global = global;
    job->expression = expression;
    EncodedJSValue wrapper = CronJob__create(global, job);
    CronJob__cronSetCachedValue(wrapper, global, schedule);
    // Wraps the handler with the async context current now, so that later runs see that context.
    CronJob__callbackSetCachedValue(wrapper, global, AsyncContextFrame__withAsyncContextIfNeeded(global, handler));
    // Keeps the wrapper, and the handler stored on it, from being collected until the job stops.
    job->this_value.make_strong(global, wrapper);
    job->set_referenced(vm, true);
    // The job list's reference, dropped by stop_job when it clears `listed`.
    job->retain();
    job->listed = true;
    vm->rare().cron_jobs.push_back(job);
    job->arm(first_ms, wall_clock_ms());
    return wrapper;
}

CronJob* CronJob::from_timer(EventLoopTimer* timer)
{
    return reinterpret_cast<CronJob*>(reinterpret_cast<char*>(timer) - offsetof(CronJob, timer));
}

void CronJob::set_referenced(VirtualMachine* vm, bool on)
{
    // Only a change reaches the loop, so holds and releases stay paired however often ref or unref
    // is called.
    if (referenced == on)
        return;
    referenced = on;
    if (SocketLoop* loop = vm ? vm->event_loop_handle : nullptr)
        loop->hold(on);
}

void CronJob::arm(double next_ms, double now_ms)
{
    Timers* timers = Timers::current();
    if (!timers)
        panic_with_message("cron job armed on a thread without timers");
    last_scheduled_ms = next_ms;
    // Measured on the timer clock, so a change of the wall clock moves at most one run.
    const double delay = std::max(next_ms - now_ms, 1.0);
    // At least 1 ms ahead: for a run due at 60000, a current time of 59200 gives 800 ms and one of
    // 60005 gives 1 ms.
    timers->update(&timer, Timers::now().plus_ms(static_cast<uint64_t>(delay)));
}

void CronJob::run(VirtualMachine* vm)
{
    // Holds the job during the run, since the handler may stop it and so drop the list's
    // reference. Each way out releases it.
    retain();
    EncodedJSValue wrapper = this_value.object();
    EncodedJSValue callback = wrapper == js_value::empty ? js_value::empty : CronJob__callbackGetCachedValue(wrapper);
    if (stopped || vm_ending(vm) || callback == js_value::empty || !js_value::is_cell(callback)) {
        stop_job(vm);
        release();
        return;
    }
    Host::GlobalObject* on = global;
    JSC::VM& engine = on->vm();
    EventLoop* loop = vm->event_loop;
    loop->enter();
    auto scope = DECLARE_CATCH_SCOPE(engine);
    // While this is set, stop_job only marks the job as stopped; the schedule_next_run that
    // follows finishes the stop.
    in_callback = true;
    JSC::MarkedArgumentBuffer no_arguments;
    JSC::JSValue result = AsyncContextFrame::call(on, bridge::decode(callback), bridge::decode(wrapper), no_arguments);
    in_callback = false;
    if (JSC::Exception* exception = scope.exception()) {
        // A termination ends the job; any other exception is reported and the schedule goes on.
        if (engine.hasPendingTerminationException()) {
            stop_job(vm);
        } else {
            scope.clearException();
            on->reportUncaughtException(exception->value());
            schedule_next_run(vm);
        }
    } else if (auto* promise = JSC::jsDynamicCast<JSC::JSPromise*>(result)) {
        switch (JSPromise__status(promise)) {
        case PromiseStatus::Rejected:
            // Marked first, because the rejection is reported here by hand.
            JSPromise__markHandled(promise);
            vm->unhandled_rejection(on, JSPromise__result(promise), JSPromise__toJS(promise));
            schedule_next_run(vm);
            break;
        case PromiseStatus::Fulfilled:
            schedule_next_run(vm);
            break;
        case PromiseStatus::Pending:
            // The wait's own reference, dropped by release_wait when a reaction runs.
            retain();
            awaiting = true;
            CronJob__pendingPromiseSetCachedValue(wrapper, on, JSPromise__toJS(promise));
            JSValue__then(JSPromise__toJS(promise), on, context_of(this), cron_job_promise_fulfilled, cron_job_promise_rejected);
            if (scope.exception())
                scope.clearExceptionExceptTermination();
            // If the VM began to end meanwhile, the wait is undone here. `awaiting` is cleared
            // before schedule_next_run, so that stop_job can let go of the wrapper.
            if (vm_ending(vm)) {
                CronJob__pendingPromiseSetCachedValue(wrapper, on, js_value::undefined);
                awaiting = false;
                release();
                schedule_next_run(vm);
            }
            break;
        }
    } else {
        schedule_next_run(vm);
    }
    loop->exit();
    // May delete the job, so nothing may touch it afterwards.
    release();
}

void CronJob::schedule_next_run(VirtualMachine* vm)
{
    if (stopped || vm_ending(vm)) {
        stop_job(vm);
        return;
    }
    // With the last occurrence at 60000 and a timer that fired at 59990, the search starts from
    // 60000, so that minute is not run again.
    const double now = wall_clock_ms();
    // From the later of now and the last occurrence: a timer that fired early never gives the
    // same occurrence twice.
    std::optional<double> next = CronExpr::next_occurrence(expression, std::max(now, last_scheduled_ms));
    // The expression has no further occurrence, so the job retires.
    if (!next) {
        stop_job(vm);
        return;
    }
    arm(*next, now);
}

// Stops the job for good and can be called repeatedly. It may drop the last reference, so callers
// need one of their own if they use the job afterwards.
void CronJob::stop_job(VirtualMachine* vm)
{
    stopped = true;
    set_referenced(vm, false);
    // A running handler completes; the job retires when it returns (or its promise settles).
    if (in_callback)
        return;
    if (timer.state == EventLoopTimerState::Active) {
        if (timer.heap != TimerHeapId::None) {
            if (Timers* timers = vm && vm->timers ? vm->timers : Timers::current())
                timers->remove_locked(&timer);
        }
        timer.state = EventLoopTimerState::Cancelled;
    }
    // During a wait the wrapper stays strongly held, as it stores the pending promise;
    // release_wait loosens it later.
    if (!awaiting)
        this_value.make_weak();
    if (listed) {
        // Cleared first, so the list's reference is dropped only once.
        listed = false;
        if (vm) {
            auto& jobs = vm->rare().cron_jobs;
            jobs.erase(std::remove(jobs.begin(), jobs.end(), this), jobs.end());
        }
        release();
    }
}

void CronJob::release_wait()
{
    // Does nothing when run has already undone the wait.
    if (!awaiting)
        return;
    awaiting = false;
    if (stopped)
        this_value.make_weak();
    release();
}

void CronJob::release()
{
    if (--ref_count > 0)
        return;
    // The last reference is gone: the hold on the wrapper is dropped before the record.
    this_value.release();
    delete this;
}

EncodedJSValue CronJob::ref(JSC::JSGlobalObject*, JSC::CallFrame*, EncodedJSValue wrapper)
{
    // A stopped job must not hold the loop again, as nothing would ever let it go.
    if (!stopped)
        set_referenced(VirtualMachine::get(), true);
    return wrapper;
}

EncodedJSValue CronJob::unref(JSC::JSGlobalObject*, JSC::CallFrame*, EncodedJSValue wrapper)
{
    set_referenced(VirtualMachine::get(), false);
    return wrapper;
}

EncodedJSValue CronJob::stop(JSC::JSGlobalObject*, JSC::CallFrame*, EncodedJSValue wrapper)
{
    // The record may go with the list's reference; the wrapper's keeps it here.
    stop_job(VirtualMachine::get());
    return wrapper;
}

EncodedJSValue CronJob::dispose(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue wrapper)
{
    return stop(global, frame, wrapper);
}

void CronJob::finalize()
{
    // The wrapper has been collected; marking it comes before its reference is dropped, as other
    // holders may outlive it.
    this_value.mark_finalized();
    release();
}

void install_cron_jobs()
{
    EventLoopTimer::set_fire_function(EventLoopTimerKind::CronJob, fire);
}

void stop_cron_jobs(VirtualMachine* vm)
{
    if (!vm->rare_data)
        return;
    // Stopping takes each job off the list.
    auto jobs = vm->rare().cron_jobs;
    for (CronJob* job : jobs) {
        // Keeps the job valid through stop_job, which drops the list's reference.
        job->retain();
        job->stop_job(vm);
        job->release();
    }
}

}  // namespace kiv
