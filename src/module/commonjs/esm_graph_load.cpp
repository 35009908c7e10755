#include "module/commonjs/esm_graph_load.h"

#include <string>
#include <vector>

#include <JavaScriptCore/JSArray.h>
#include <JavaScriptCore/JSInternalPromise.h>
#include <JavaScriptCore/JSMap.h>
#include <JavaScriptCore/JSMicrotask.h>
#include <JavaScriptCore/JSModuleLoader.h>
#include <JavaScriptCore/MicrotaskQueueInlines.h>

#include "engine/async_context.h"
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
    // The checkpoint calls the microtask-tick hook after each job it passes; none of them runs here.
    Host::MovingMicrotasks moving;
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

// The keys of the modules of `key`'s graph whose source has not come yet, found by walking the
// engine registry's entries and their dependencies as far as they are known.
std::vector<std::string> keys_waiting_for_source(Host::GlobalObject* global, JSC::JSValue key)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    std::vector<std::string> keys;
    auto* registry = JSC::jsDynamicCast<JSC::JSMap*>(global->moduleLoader()->getDirect(vm, JSC::Identifier::fromString(vm, "registry"_s)));
    if (!registry)
        return keys;
    JSC::JSValue root = registry->get(global, key);
    RETURN_IF_EXCEPTION(scope, keys);
    if (!root.isObject())
        return keys;
    JSC::Identifier state_name = JSC::Identifier::fromString(vm, "state"_s);
    JSC::Identifier dependencies_name = JSC::Identifier::fromString(vm, "dependencies"_s);
    JSC::Identifier key_name = JSC::Identifier::fromString(vm, "key"_s);
    WTF::Vector<JSC::JSObject*, 16> pending { asObject(root) };
    WTF::HashSet<JSC::JSObject*> seen { asObject(root) };
    while (!pending.isEmpty()) {
        JSC::JSObject* entry = pending.takeLast();
        JSC::JSValue state = entry->getDirect(vm, state_name);
        if (state && state.isNumber() && state.asNumber() == JSC::JSModuleLoader::Status::Fetch) {
            JSC::JSValue entry_key = entry->getDirect(vm, key_name);
            if (entry_key && entry_key.isString()) {
                WTF::String text = asString(entry_key)->value(global);
                RETURN_IF_EXCEPTION(scope, keys);
                auto utf8 = text.utf8();
                keys.emplace_back(utf8.data(), utf8.length());
            }
            continue;
        }
        auto* dependencies = JSC::jsDynamicCast<JSC::JSArray*>(entry->getDirect(vm, dependencies_name));
        if (!dependencies)
            continue;
        for (unsigned i = 0, length = dependencies->length(); i < length; ++i) {
            JSC::JSValue dependency = dependencies->getIndex(global, i);
            RETURN_IF_EXCEPTION(scope, keys);
            if (dependency.isObject() && seen.add(asObject(dependency)).isNewEntry)
                pending.append(asObject(dependency));
        }
    }
    return keys;
}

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
    // A module of the graph that an earlier import() sent to the worker pool: wait for its job
    // here, then go on with the sources it settled. Jobs of modules outside the graph are left to
    // the event loop.
    while (loaded->status(vm) == JSC::JSPromise::Status::Pending) {
        std::vector<std::string> waiting = keys_waiting_for_source(global, key);
        RETURN_IF_EXCEPTION(scope, GraphLoad::failed);
        if (!module_loader::AsyncTranspileJob::finish_for_sync_load(waiting))
            break;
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
