#pragma once
// A job for the worker pool that a namespace function returns as a promise: `work` runs on a pool
// thread, `settle` on the script thread afterwards (skipped while the VM shuts down). The job keeps
// the VM alive until it settles and deletes itself.

#include "engine/config.h"

#include <string_view>

#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/JSPromise.h>

#include "engine/argument_errors.h"
#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "engine/promises.h"
#include "engine/strong.h"
#include "sys/thread_pool.h"
#include "vm/event_loop.h"
#include "vm/task.h"
#include "vm/virtual_machine.h"

namespace kiv::cli {

struct PoolPromiseJob {
    Strong promise;
    VirtualMachine* vm = nullptr;
    EventLoop* loop = nullptr;
    JSC::JSGlobalObject* global = nullptr;
    AnyTask completion;
    struct : ThreadPoolTask {
        PoolPromiseJob* job = nullptr;
    } task;

    virtual ~PoolPromiseJob() = default;
    virtual void work() = 0;
    virtual void settle(JSC::JSPromise* promise) = 0;

    // Schedules the job; the promise it settles.
    JSC::JSValue start(JSC::JSGlobalObject* in)
    {
        JSC::JSPromise* created = JSPromise__create(in);
        promise.set(in, bridge::encode(created));
        vm = VirtualMachine::get();
        loop = EventLoop::current();
        global = in;
        completion.callback = &PoolPromiseJob::complete;
        completion.context = this;
        task.callback = &PoolPromiseJob::run;
        task.job = this;
        vm->ref_keep_alive();
        ThreadPool::schedule(&task);
        return created;
    }

    void reject(JSC::JSPromise* target, std::string_view message)
    {
        EncodedJSValue error = kiv::JSGlobalObject::create_error_instance(global, message);
        if (error)
            JSPromise__reject(target, global, error);
    }

private:
    static void run(ThreadPoolTask* node)
    {
        PoolPromiseJob* job = static_cast<decltype(PoolPromiseJob::task)*>(node)->job;
        job->work();
        job->loop->enqueue_task_concurrent(ConcurrentTask::create(job->completion.task()));
    }

    static HandlerResult complete(void* context)
    {
        auto* job = static_cast<PoolPromiseJob*>(context);
        job->vm->unref_keep_alive();
        if (!job->vm->is_shutting_down)
            job->settle(JSC::jsCast<JSC::JSPromise*>(bridge::decode(job->promise.get())));
        delete job;
        return HandlerResult::success;
    }
};

}  // namespace kiv::cli
