#pragma once
// The road of a pool job that answers its script thread with a CppTask: the work starts only while
// the job's VM lives and the answer goes through the thread's VmJobGate, so an exiting VM (a worker
// terminated mid-job) waits for the running work and never gets a task posted after it is gone.

#include <cstdint>

#include "sys/thread_pool.h"
#include "vm/deferred_work.h"
#include "vm/vm_job_gate.h"

namespace kiv {

// The job's pass through its thread's gate, taken on the script thread when the job is queued.
struct PoolAnswerGate {
    VmJobGate* gate = nullptr;
    uint32_t attachment = 0;

    void take(VirtualMachine* vm)
    {
        gate = &VmJobGate::of_thread(vm);
        attachment = gate->current();
    }
};

// The pool entry of `Job`, which has `ThreadPoolTask task` first, `PoolAnswerGate answer_gate`,
// `Host::GlobalObject* global`, `work()` (pool thread) and `answer()` (script thread; the job is
// deleted after it). A job whose VM exited is never deleted, since its engine handles belong to a
// heap that is gone; its `abandon()`, when it has one, wipes what must not stay in memory and
// frees what needs no engine.
template<typename Job> void run_gated_pool_job(ThreadPoolTask* node)
{
    auto* job = reinterpret_cast<Job*>(node);
    VmJobGate& gate = *job->answer_gate.gate;
    if (gate.enter(job->answer_gate.attachment)) {
        job->work();
        const bool posted = gate.leave_posting([job] {
            CppTask::post(job->global, job, [](void* owner, JSC::JSGlobalObject*) { static_cast<Job*>(owner)->answer(); },
                [](void* owner) { delete static_cast<Job*>(owner); });
        });
        if (posted)
            return;
    }
    if constexpr (requires { job->abandon(); })
        job->abandon();
}

}  // namespace kiv
