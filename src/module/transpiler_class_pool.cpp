// `Kiv.Transpiler.prototype.transform` on the worker pool: the text is parsed and printed on a
// worker and the promise is settled on the script thread from the event loop. A job touches its own
// copies and the shared, read-only set-up only; the VM's exit waits for the jobs that are running
// and keeps the others from reaching its loop.
#include "module/transpiler_class_engine.h"

#include <condition_variable>
#include <mutex>

#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/JSPromise.h>
#include <JavaScriptCore/Strong.h>
#include <JavaScriptCore/StrongInlines.h>

#include "engine/argument_errors.h"
#include "engine/bridge_internal.h"
#include "engine/error_objects.h"
#include "engine/global_object.h"
#include "vm/vm_job_gate.h"
#include "sys/thread_pool.h"
#include "vm/errors/message_objects.h"
#include "vm/event_loop.h"
#include "vm/task.h"
#include "vm/virtual_machine.h"

namespace kiv::module_loader {

JSC::JSValue transpiler_log_value(JSC::JSGlobalObject* global, const logger::Log& log, std::string_view summary)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    auto message_object = [&](const logger::Msg& message) -> EncodedJSValue {
        if (message.metadata.has_resolve())
            return errors::create_resolve_message(global, errors::ResolveMessage::from_log_message(message, std::nullopt));
        return errors::create_build_message(global, errors::BuildMessage::from_log_message(message));
    };
    if (log.messages.size() == 1) {
        EncodedJSValue value = message_object(log.messages[0]);
        RETURN_IF_EXCEPTION(scope, {});
        return bridge::decode(value);
    }
    // The values live in a heap vector the collector does not scan: the marked buffer keeps them
    // alive while the next messages and the aggregate are allocated.
    std::vector<EncodedJSValue> values;
    JSC::MarkedArgumentBuffer keep;
    for (size_t i = 0; i < log.messages.size() && i < 256; i++) {
        values.push_back(message_object(log.messages[i]));
        RETURN_IF_EXCEPTION(scope, {});
        keep.append(bridge::decode(values.back()));
    }
    HostString text = HostString::utf8(summary);
    EncodedJSValue aggregate = JSGlobalObject__createAggregateError(global, values.data(), values.size(), &text);
    RETURN_IF_EXCEPTION(scope, {});
    return bridge::decode(aggregate);
}

namespace {

struct TransformJob {
    // First: the pool's intrusive task node.
    ThreadPoolTask task;
    VmJobGate* gate = nullptr;
    uint32_t attachment = 0;
    VirtualMachine* vm = nullptr;
    // The loop current when the job was asked for: the program's, or the macro loop for a
    // transform a macro asked for. A job of the program that finishes while a macro runs waits for
    // the end of the macro.
    EventLoop* loop = nullptr;
    JSC::JSGlobalObject* global = nullptr;
    JSC::Strong<JSC::JSPromise> promise;
    std::shared_ptr<const TranspilerSetup> setup;
    std::string code;
    ast::Loader loader = ast::Loader::jsx;
    logger::Log log;
    TransformOutput output;
};

void run(ThreadPoolTask* task)
{
    auto* job = reinterpret_cast<TransformJob*>(task);
    VmJobGate& gate = *job->gate;
    // The job's VM has exited: its engine handles are gone, so the job is left as it is.
    if (!gate.enter(job->attachment))
        return;
    logger::Log log(job->setup->log_level());
    job->output = transform_source(*job->setup, job->code, job->loader, log);
    job->log = std::move(log);
    gate.leave(job->loop, job, task_kind::transpiler_transform);
}

// On the script thread.
TaskRunResult settle(void* owner, uint8_t, EventLoop&, VirtualMachine&, Host::GlobalObject*)
{
    std::unique_ptr<TransformJob> job(static_cast<TransformJob*>(owner));
    job->loop->concurrent_ref.fetch_sub(1, std::memory_order_relaxed);
    JSC::JSGlobalObject* global = job->global;
    JSC::VM& vm = global->vm();
    if (vm.hasPendingTerminationException() || vm.hasTerminationRequest())
        return TaskRunResult::proceed;
    auto scope = DECLARE_CATCH_SCOPE(vm);
    // Macros run only where the VM is: code that calls one is transformed again here.
    if (job->output.needs_script_thread) {
        logger::Log log(job->setup->log_level());
        job->output = transform_source(*job->setup, job->code, job->loader, log);
        job->log = std::move(log);
        if (JSC::Exception* exception = scope.exception(); exception && vm.isTerminationException(exception))
            return TaskRunResult::failed;
    }
    JSC::JSPromise* promise = job->promise.get();
    const TransformOutput& output = job->output;
    const logger::Log& log = job->log;
    JSC::JSValue rejection;
    if ((!output.parsed || log.errors || log.warnings) && log.has_any()) {
        rejection = transpiler_log_value(global, log, "Parse error");
    } else if (!output.parsed || output.print_error) {
        std::string message = output.parsed ? "Failed to print code" : "Failed to parse code";
        if (output.print_error)
            message = std::string(AnyError::name(output.print_error)) + " " + message;
        rejection = bridge::decode(kiv::JSGlobalObject::create_error_instance(global, message));
    } else {
        JSC::JSValue text = JSC::jsString(vm, bridge::string_from_utf8(output.code));
        promise->resolve(global, text);
    }
    if (JSC::Exception* exception = scope.exception()) {
        if (vm.isTerminationException(exception))
            return TaskRunResult::failed;
        scope.clearException();
        promise->reject(global, exception);
    } else if (rejection) {
        promise->reject(global, rejection);
    }
    return TaskRunResult::proceed;
}

} // namespace

JSC::JSPromise* queue_transpiler_transform(JSC::JSGlobalObject* global, std::shared_ptr<const TranspilerSetup> setup, std::string code,
    ast::Loader loader)
{
    static std::once_flag registered;
    std::call_once(registered, [] { register_task_handler(task_kind::transpiler_transform, &settle); });
    JSC::VM& engine = global->vm();
    VirtualMachine* vm = VirtualMachine::get();
    auto* promise = JSC::JSPromise::create(engine, global->promiseStructure());
    auto job = std::make_unique<TransformJob>();
    job->gate = &VmJobGate::of_thread(vm);
    job->attachment = job->gate->current();
    job->vm = vm;
    job->loop = vm->loop();
    job->global = global;
    job->promise = JSC::Strong<JSC::JSPromise>(engine, promise);
    job->setup = std::move(setup);
    job->code = std::move(code);
    job->loader = loader;
    job->task.callback = &run;
    // The loop waits for the job; the settling task gives the reference back.
    job->loop->concurrent_ref.fetch_add(1, std::memory_order_relaxed);
    ThreadPool::schedule(&job.release()->task);
    return promise;
}

} // namespace kiv::module_loader
