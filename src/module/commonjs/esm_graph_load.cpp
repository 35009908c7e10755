#include "module/commonjs/esm_graph_load.h"

#include <JavaScriptCore/JSInternalPromise.h>
#include <JavaScriptCore/JSMicrotask.h>
#include <JavaScriptCore/JSModuleLoader.h>
#include <JavaScriptCore/MicrotaskQueueInlines.h>

#include "module/async_transpile.h"

namespace kiv::commonjs {

PrivateMicrotasks::PrivateMicrotasks(JSC::JSGlobalObject* global)
    : global_(global)
    , vm_(global->vm())
    , queue_(std::make_unique<JSC::MicrotaskQueue>(global->vm()))
    , previous_(Host::set_microtask_queue_override(queue_.get()))
{
}

PrivateMicrotasks::~PrivateMicrotasks()
{
    Host::set_microtask_queue_override(previous_);
    if (queue_->isEmpty())
        return;
    // Moving the jobs runs no script, but the queue's checkpoint clears a pending exception: keep it.
    auto scope = DECLARE_CATCH_SCOPE(vm_);
    JSC::Exception* pending = scope.exception();
    if (pending) {
        if (vm_.isTerminationException(pending))
            return;
        scope.clearException();
    }
    JSC::MicrotaskQueue* target = previous_;
    queue_->performMicrotaskCheckpoint(vm_, [&](JSC::QueuedTask& task) ALWAYS_INLINE_LAMBDA {
        if (target)
            target->enqueue(WTFMove(task));
        else
            vm_.queueMicrotask(WTFMove(task));
        return JSC::QueuedTask::Result::Discard;
    });
    if (pending) {
        auto throw_scope = DECLARE_THROW_SCOPE(vm_);
        throw_scope.throwException(global_, pending);
    }
}

bool PrivateMicrotasks::empty() const
{
    return queue_->isEmpty();
}

void PrivateMicrotasks::run()
{
    // As the VM runs its own queue, without the unhandled-rejection pass: rejections stay listed in
    // the VM and are reported when its queue next runs dry.
    while (!queue_->isEmpty() && !vm_.hasPendingTerminationException()) {
        queue_->performMicrotaskCheckpoint(vm_, [&](JSC::QueuedTask& task) ALWAYS_INLINE_LAMBDA {
            if (RefPtr dispatcher = task.dispatcher())
                return dispatcher->run(task);
            JSC::runJSMicrotask(task.globalObject(), task.identifier(), task.job(), task.arguments());
            return JSC::QueuedTask::Result::Executed;
        });
    }
}

namespace {

GraphLoad settled(JSC::VM& vm, Host::GlobalObject* global, JSC::JSPromise* promise, JSC::JSValue& reason)
{
    switch (promise->status(vm)) {
    case JSC::JSPromise::Status::Fulfilled:
        return GraphLoad::evaluated;
    case JSC::JSPromise::Status::Rejected:
        reason = promise->result(vm);
        promise->markAsHandled(global);
        return GraphLoad::failed;
    case JSC::JSPromise::Status::Pending:
        promise->markAsHandled(global);
        return GraphLoad::waits;
    }
    return GraphLoad::waits;
}

}  // namespace

GraphLoad load_es_module_graph(Host::GlobalObject* global, JSC::JSValue key, JSC::JSValue& reason)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    PrivateMicrotasks jobs(global);
    JSC::JSModuleLoader* loader = global->moduleLoader();
    // Fetch and parse: the fetch hook answers synchronously inside require, so running the
    // loader's jobs finishes this step unless a plugin keeps a fetch pending.
    JSC::JSInternalPromise* loaded = loader->loadModule(global, key, JSC::jsUndefined(), JSC::jsUndefined());
    RETURN_IF_EXCEPTION(scope, GraphLoad::failed);
    jobs.run();
    RETURN_IF_EXCEPTION(scope, GraphLoad::failed);
    // A module of the graph that an earlier import() sent to the worker pool: wait for the pool
    // here, then go on with the sources it settled.
    while (loaded->status(vm) == JSC::JSPromise::Status::Pending && module_loader::AsyncTranspileJob::finish_for_sync_load()) {
        RETURN_IF_EXCEPTION(scope, GraphLoad::failed);
        jobs.run();
        RETURN_IF_EXCEPTION(scope, GraphLoad::failed);
    }
    RETURN_IF_EXCEPTION(scope, GraphLoad::failed);
    if (GraphLoad state = settled(vm, global, loaded, reason); state != GraphLoad::evaluated)
        return state;
    // Link and evaluate. Without top-level await this is one synchronous call, and what the
    // modules' code queued moves to the caller's queue when `jobs` ends.
    JSC::JSValue evaluation = loader->linkAndEvaluateModule(global, key, JSC::jsUndefined());
    RETURN_IF_EXCEPTION(scope, GraphLoad::failed);
    auto* promise = JSC::jsDynamicCast<JSC::JSPromise*>(evaluation);
    if (!promise)
        return GraphLoad::evaluated;
    jobs.run();
    RETURN_IF_EXCEPTION(scope, GraphLoad::failed);
    return settled(vm, global, promise, reason);
}

}  // namespace kiv::commonjs
