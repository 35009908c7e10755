#pragma once
// A job for the worker pool whose result comes back to the script thread: `work` runs on a pool
// thread, `finish` on the script thread afterwards. The job keeps the VM alive until it has finished
// and is deleted then.

#include "engine/config.h"

#include <JavaScriptCore/JSCInlines.h>

#include "sys/thread_pool.h"
#include "vm/event_loop.h"
#include "vm/task.h"
#include "vm/virtual_machine.h"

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
        vm->ref_keep_alive();
        ThreadPool::schedule(&task);
    }

private:
    AnyTask completion;
    struct : ThreadPoolTask {
        PoolJob* job = nullptr;
    } task;

    static void run(ThreadPoolTask* node)
    {
        PoolJob* job = static_cast<decltype(PoolJob::task)*>(node)->job;
        job->work();
        job->loop->enqueue_task_concurrent(ConcurrentTask::create(job->completion.task()));
    }

    static HandlerResult complete(void* context)
    {
        auto* job = static_cast<PoolJob*>(context);
        job->vm->unref_keep_alive();
        job->finish();
        delete job;
        return HandlerResult::success;
    }
};

}  // namespace kiv
