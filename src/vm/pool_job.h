#pragma once
// A job for the worker pool whose result comes back to the script thread: `work` runs on a pool
// thread, `finish` on the script thread afterwards. The job keeps the VM alive until it has finished
// and is deleted then. The job passes the thread's VmJobGate: a VM that exits (a terminated worker)
// waits for its running jobs, and a job it left behind neither starts nor answers; such a job stays
// in memory as it is, since its engine handles belong to a heap that is gone.

#include "engine/config.h"

#include <JavaScriptCore/JSCInlines.h>

#include "sys/thread_pool.h"
#include "vm/event_loop.h"
#include "vm/task.h"
#include "vm/virtual_machine.h"
#include "vm/vm_job_gate.h"

namespace kiv {

struct PoolJob {
    VirtualMachine* vm = nullptr;
    EventLoop* loop = nullptr;
    JSC::JSGlobalObject* global = nullptr;

    virtual ~PoolJob() = default;
    virtual void work() = 0;
    virtual void finish() = 0;

    // Hands the job to the pool; from here on it owns itself.
    void schedule(JSC::JSGlobalObject* in)
    {
        vm = VirtualMachine::get();
        loop = EventLoop::current();
        global = in;
        completion.callback = &PoolJob::complete;
        completion.context = this;
        task.callback = &PoolJob::run;
        task.job = this;
        gate = &VmJobGate::of_thread(vm);
        attachment = gate->current();
        vm->ref_keep_alive();
        ThreadPool::schedule(&task);
    }

private:
    AnyTask completion;
    VmJobGate* gate = nullptr;
    uint32_t attachment = 0;
    struct : ThreadPoolTask {
        PoolJob* job = nullptr;
    } task;

    static void run(ThreadPoolTask* node)
    {
        PoolJob* job = static_cast<decltype(PoolJob::task)*>(node)->job;
        if (!job->gate->enter(job->attachment))
            return;
        job->work();
        job->gate->leave_posting([job] { job->loop->enqueue_task_concurrent(ConcurrentTask::create(job->completion.task())); });
    }

    static HandlerResult complete(void* context)
    {
        auto* job = static_cast<PoolJob*>(context);
        job->vm->unref_keep_alive();
        // A terminated worker's loop may still run the task; its VM takes no more script (a call
        // then aborts in the engine).
        if (!job->global->vm().hasPendingTerminationException())
            job->finish();
        delete job;
        return HandlerResult::success;
    }
};

}  // namespace kiv
