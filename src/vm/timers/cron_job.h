#pragma once
// In-process cron jobs: Kiv.cron(schedule, handler) returns a CronJob whose timer (kind 21) runs the
// handler at each occurrence of the schedule while the process lives. Runs of one job never
// overlap: a handler's pending promise holds the next run back until it settles. The record is
// counted: the wrapper holds one reference and the VM's list of jobs another; a scheduled job holds
// its wrapper (and with it the handler) through a strong handle.

#include <cstdint>

#include "engine/generated/generated_class.h"
#include "vm/services/cron_expression.h"
#include "vm/timers/timer_objects.h"

namespace JSC {
class CallFrame;
class JSGlobalObject;
}  // namespace JSC

namespace kiv {

class VirtualMachine;

class CronJob {
public:
    // A new job, referenced and armed for `first_ms` (the occurrence the caller found). `schedule`
    // is the value the script passed; `handler` runs in the async context current now.
    static EncodedJSValue create(Host::GlobalObject* global, const CronExpr::CronExpression& expression, EncodedJSValue schedule, EncodedJSValue handler, double first_ms);

    // Script methods; each returns the job.
    EncodedJSValue ref(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue wrapper);
    EncodedJSValue unref(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue wrapper);
    EncodedJSValue stop(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue wrapper);
    EncodedJSValue dispose(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue wrapper);

    void finalize();
    size_t estimated_size() const { return sizeof(CronJob); }

    static CronJob* from_timer(EventLoopTimer* timer);
    // The timer fired: calls the handler unless the job or the VM is ending.
    void run(VirtualMachine* vm);
    // Arms the next occurrence after max(now, the last one), or retires the job.
    void schedule_next_run(VirtualMachine* vm);
    // Marks the job stopped; unless its handler is running, takes it off the timers and the VM's list.
    void stop_job(VirtualMachine* vm);
    // The handler's promise settled.
    void release_wait();

    void retain() { ++ref_count; }
    void release();

    EventLoopTimer timer {EventLoopTimerKind::CronJob};
    TimerThisValue this_value;
    Host::GlobalObject* global = nullptr;
    CronExpr::CronExpression expression;
    double last_scheduled_ms = 0;
    int32_t ref_count = 1;
    bool referenced = false;
    bool stopped = false;
    bool awaiting = false;
    bool in_callback = false;
    bool listed = false;

private:
    void set_referenced(VirtualMachine* vm, bool on);
    void arm(double next_ms, double now_ms);
};

// Installs the kind-21 fire function (once, at start-up).
void install_cron_jobs();
// Stops every job of `vm` (exit, the end of a worker): none fires into a VM that is going.
void stop_cron_jobs(VirtualMachine* vm);

}  // namespace kiv
