#include "engine/async_context.h"

#include <memory>

#include <JavaScriptCore/JSMicrotask.h>
#include <JavaScriptCore/MicrotaskQueue.h>
#include <JavaScriptCore/Strong.h>
#include <JavaScriptCore/StrongInlines.h>
#include <JavaScriptCore/Weak.h>
#include <JavaScriptCore/WeakInlines.h>

#include "base/panic.h"
#include "engine/async_context_frame.h"
#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "engine/lazy_values.h"

namespace kiv {

// CREATE_METHOD_TABLE names the engine's casting helpers without their namespace.
namespace JSCastingHelpers = JSC::JSCastingHelpers;

using bridge::decode;
using bridge::encode;

namespace {

// The context record of one global object: the current context and the tracking switch. A cell of
// its own, so that global objects of one realm family can share one record.
class AsyncContextData final : public JSC::JSNonFinalObject {
public:
    using Base = JSC::JSNonFinalObject;
    static constexpr unsigned StructureFlags = Base::StructureFlags;

    KIV_VARIABLE_SIZED_CELL

    static AsyncContextData* create(JSC::VM& vm, JSC::JSGlobalObject* global)
    {
        JSC::Structure* structure = JSC::Structure::create(vm, global, JSC::jsNull(), JSC::TypeInfo(JSC::ObjectType, StructureFlags), info());
        auto* data = new (NotNull, JSC::allocateCell<AsyncContextData>(vm)) AsyncContextData(vm, structure);
        data->finishCreation(vm);
        data->context.set(vm, data, JSC::jsUndefined());
        data->thrown_context.set(vm, data, JSC::jsUndefined());
        data->carried_context.set(vm, data, JSC::jsUndefined());
        return data;
    }

    DECLARE_INFO;
    DECLARE_VISIT_CHILDREN;

    JSC::WriteBarrier<JSC::Unknown> context;
    // The context of the last callback that threw out of its frame: the uncaught-exception
    // handling runs under it, as the code that threw.
    JSC::WriteBarrier<JSC::Unknown> thrown_context;
    // While the engine queues the job of a promise reaction: the context the reaction kept when
    // it was registered (null: none), which the job runs under instead of the current one.
    JSC::WriteBarrier<JSC::Unknown> carried_context;
    bool carrying = false;
    bool tracking = false;
    bool cleanup_requested = false;
    // Async hooks are listening for the runtime's resources: timers, ticks and microtasks made now
    // get a record from the hooks' init.
    bool resource_hooks = false;

private:
    AsyncContextData(JSC::VM& vm, JSC::Structure* structure)
        : Base(vm, structure)
    {
    }
};

const JSC::ClassInfo AsyncContextData::s_info = { "AsyncContextData"_s, &Base::s_info, nullptr, nullptr, CREATE_METHOD_TABLE(AsyncContextData) };

template<typename Visitor>
void AsyncContextData::visitChildrenImpl(JSC::JSCell* cell, Visitor& visitor)
{
    auto* data = JSC::jsCast<AsyncContextData*>(cell);
    Base::visitChildren(data, visitor);
    visitor.append(data->context);
    visitor.append(data->thrown_context);
    visitor.append(data->carried_context);
}
DEFINE_VISIT_CHILDREN(AsyncContextData);

// Runs a queued job: (function, context, first, second) arrive as the job's four arguments.
JSC_DEFINE_HOST_FUNCTION(performMicrotaskJob, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue function = frame->argument(0);
    if (function.isUndefinedOrNull())
        return JSC::JSValue::encode(JSC::jsUndefined());
    auto call_data = JSC::getCallData(function);
    if (call_data.type == JSC::CallData::Type::None)
        return JSC::throwVMTypeError(global, scope, "performMicrotask is not a function"_s);
    JSC::JSValue context = frame->argument(1);
    bool swap = !context.isUndefined();
    JSC::JSValue previous;
    if (swap) {
        previous = decode(Host::async_context(global));
        Host::set_async_context(global, encode(context));
    }
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(frame->argument(2));
    arguments.append(frame->argument(3));
    JSC::call(global, function, call_data, JSC::jsUndefined(), arguments);
    if (swap) {
        Host::note_thrown_async_context(global, scope.exception() ? encode(context) : encode(JSC::jsUndefined()));
        Host::set_async_context(global, encode(previous));
    }
    return JSC::JSValue::encode(JSC::jsUndefined());
}

// (context): script that ran a callback under `context` and lets its exception go uncaught names
// the context the uncaught-exception handling runs under, as a frame's call does.
JSC_DEFINE_HOST_FUNCTION(noteThrownContext, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    Host::note_thrown_async_context(global, encode(frame->argument(0)));
    return JSC::JSValue::encode(JSC::jsUndefined());
}

void register_slots()
{
    static const bool registered = [] {
        Host::register_lazy_value(lazy_value::async_context_data, [](Host::GlobalObject* global, JSC::VM& vm) -> JSC::JSCell* {
            return AsyncContextData::create(vm, global);
        });
        Host::register_lazy_value(lazy_value::async_context_frame_structure, [](Host::GlobalObject* global, JSC::VM& vm) -> JSC::JSCell* {
            return AsyncContextFrame::createStructure(vm, global);
        });
        Host::register_lazy_value(lazy_value::microtask_job_runner, [](Host::GlobalObject* global, JSC::VM& vm) -> JSC::JSCell* {
            return JSC::JSFunction::create(vm, global, 4, "performMicrotask"_s, performMicrotaskJob, JSC::ImplementationVisibility::Private);
        });
        Host::register_lazy_value(lazy_value::async_resource_state, [](Host::GlobalObject* global, JSC::VM& vm) -> JSC::JSCell* {
            JSC::JSObject* state = JSC::constructEmptyObject(vm, global->nullPrototypeObjectStructure());
            state->putDirect(vm, JSC::Identifier::fromString(vm, "active"_s), JSC::jsBoolean(false));
            state->putDirect(vm, JSC::Identifier::fromString(vm, "noteThrownContext"_s),
                JSC::JSFunction::create(vm, global, 1, "noteThrownContext"_s, noteThrownContext, JSC::ImplementationVisibility::Private));
            return state;
        });
        return true;
    }();
    (void)registered;
}

Host::GlobalObject* runtime_global(JSC::JSGlobalObject* global)
{
    Host::GlobalObject* runtime = Host::defaultGlobalObject(global);
    if (!runtime)
        panic_with_message("async context used on a thread without a runtime global object");
    return runtime;
}

JSC::JSCell* lazy(JSC::JSGlobalObject* global, unsigned id)
{
    register_slots();
    return runtime_global(global)->lazyValue(id);
}

AsyncContextData* context_data(JSC::JSGlobalObject* global)
{
    return JSC::jsCast<AsyncContextData*>(lazy(global, lazy_value::async_context_data));
}

bool is_frame(JSC::JSValue value)
{
    // The empty value passes the engine's cell test.
    return value && value.isCell() && value.asCell()->inherits<AsyncContextFrame>();
}

// The innermost runtime callback without a hooks' record running on this thread (the outer ones
// are linked: a callback that spins the loop), and the one during which the hooks were enabled.
thread_local Host::UntrackedCallback* innermost_untracked = nullptr;
thread_local Host::UntrackedCallback* late_callback = nullptr;

// One of the functions async_hooks put on the shared resource state (init, run, destroy, unwind);
// the empty value when the state was never made or holds no such function.
JSC::JSValue resource_hook(JSC::JSGlobalObject* global, ASCIILiteral name)
{
    Host::GlobalObject* runtime = Host::defaultGlobalObject(global);
    JSC::JSCell* cell = runtime ? runtime->lazyValueIfMade(lazy_value::async_resource_state) : nullptr;
    if (!cell)
        return {};
    JSC::VM& vm = global->vm();
    JSC::JSValue value = JSC::jsCast<JSC::JSObject*>(cell)->getDirect(vm, JSC::Identifier::fromString(vm, name));
    return value && value.isCallable() ? value : JSC::JSValue();
}

}  // namespace

const JSC::ClassInfo AsyncContextFrame::s_info = { "AsyncContextFrame"_s, &Base::s_info, nullptr, nullptr, CREATE_METHOD_TABLE(AsyncContextFrame) };

JSC::Structure* AsyncContextFrame::createStructure(JSC::VM& vm, JSC::JSGlobalObject* global)
{
    return JSC::Structure::create(vm, global, JSC::jsNull(), JSC::TypeInfo(JSC::ObjectType, StructureFlags), info());
}

AsyncContextFrame* AsyncContextFrame::create(JSC::JSGlobalObject* global, JSC::JSValue callback, JSC::JSValue context, JSC::JSValue resource)
{
    JSC::VM& vm = global->vm();
    auto* structure = JSC::jsCast<JSC::Structure*>(lazy(global, lazy_value::async_context_frame_structure));
    auto* frame = new (NotNull, JSC::allocateCell<AsyncContextFrame>(vm)) AsyncContextFrame(vm, structure);
    frame->finishCreation(vm);
    frame->m_callback.set(vm, frame, callback);
    frame->m_context.set(vm, frame, context);
    frame->m_resource.set(vm, frame, resource);
    return frame;
}

template<typename Visitor>
void AsyncContextFrame::visitChildrenImpl(JSC::JSCell* cell, Visitor& visitor)
{
    auto* frame = JSC::jsCast<AsyncContextFrame*>(cell);
    Base::visitChildren(frame, visitor);
    visitor.append(frame->m_callback);
    visitor.append(frame->m_context);
    visitor.append(frame->m_resource);
}
DEFINE_VISIT_CHILDREN(AsyncContextFrame);

JSC::JSValue AsyncContextFrame::call(JSC::JSGlobalObject* global, JSC::JSValue function, JSC::JSValue this_value, const JSC::ArgList& arguments)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    AsyncContextData* data = context_data(global);
    if (data->tracking && (!function || !function.isCell()))
        return JSC::jsUndefined();
    if (!function) {
        JSC::throwTypeError(global, scope, "callback is not a function"_s);
        return {};
    }
    bool swapped = false;
    JSC::JSValue previous;
    JSC::JSValue resource;
    if (auto* frame = JSC::jsDynamicCast<AsyncContextFrame*>(function)) {
        function = frame->callback();
        resource = frame->resource();
        if (data->tracking) {
            previous = data->context.get();
            data->context.set(vm, data, frame->context());
            swapped = true;
        }
    }
    auto call_data = JSC::getCallData(function);
    // The engine's call has no answer for a value that cannot be called.
    if (call_data.type == JSC::CallData::Type::None) {
        if (swapped)
            data->context.set(vm, data, previous);
        JSC::throwTypeError(global, scope, "callback is not a function"_s);
        return {};
    }
    JSC::JSValue result;
    JSC::JSValue run = resource && !resource.isUndefined() ? resource_hook(global, "run"_s) : JSC::JSValue();
    if (run) {
        // The hooks' runner emits before and after around the call and keeps the execution ids.
        JSC::MarkedArgumentBuffer run_arguments;
        run_arguments.append(resource);
        run_arguments.append(function);
        run_arguments.append(this_value);
        for (size_t i = 0; i < arguments.size(); i++)
            run_arguments.append(arguments.at(i));
        result = JSC::call(global, run, JSC::getCallData(run), JSC::jsUndefined(), run_arguments);
    } else {
        result = JSC::call(global, function, call_data, this_value, arguments);
    }
    if (swapped) {
        data->thrown_context.set(vm, data, scope.exception() ? data->context.get() : JSC::jsUndefined());
        data->context.set(vm, data, previous);
    }
    RETURN_IF_EXCEPTION(scope, {});
    return result;
}

EncodedJSValue AsyncContextFrame__withAsyncContextIfNeeded(JSC::JSGlobalObject* global, EncodedJSValue callback)
{
    JSC::JSValue context = context_data(global)->context.get();
    if (context.isUndefined() || is_frame(decode(callback)))
        return callback;
    return encode(AsyncContextFrame::create(global, decode(callback), context));
}

void JSGlobalObject__queueMicrotaskJob(JSC::JSGlobalObject* global, EncodedJSValue function, EncodedJSValue first, EncodedJSValue second)
{
    auto or_undefined = [](EncodedJSValue value) { return value == js_value::empty ? JSC::jsUndefined() : decode(value); };
    auto* runner = JSC::jsCast<JSC::JSFunction*>(lazy(global, lazy_value::microtask_job_runner));
    JSC::JSValue job = function == js_value::empty ? JSC::jsUndefined() : decode(function);
    global->queueMicrotask(runner, job, context_data(global)->context.get(), or_undefined(first), or_undefined(second));
}

namespace {

class ContextDispatcher;

// The dispatcher made last on this thread, while jobs still hold it: the next job queued under the
// same context takes it again instead of a new one. Not a reference: the jobs alone keep it, and
// with it their context, alive.
thread_local ContextDispatcher* t_last_dispatcher = nullptr;

// Runs jobs with the context that was current when they were queued, and the one before current
// again after each.
class ContextDispatcher final : public JSC::MicrotaskDispatcher {
public:
    static Ref<ContextDispatcher> of(JSC::VM& vm, JSC::JSValue context)
    {
        ContextDispatcher* last = t_last_dispatcher;
        if (last && last->m_vm == &vm && last->m_context.get() == context)
            return *last;
        auto dispatcher = adoptRef(*new ContextDispatcher(vm, context));
        t_last_dispatcher = dispatcher.ptr();
        return dispatcher;
    }

    ~ContextDispatcher() final
    {
        if (t_last_dispatcher == this)
            t_last_dispatcher = nullptr;
    }

    JSC::QueuedTask::Result run(JSC::QueuedTask& task) final
    {
        JSC::JSGlobalObject* global = task.globalObject();
        AsyncContextData* data = context_data(global);
        JSC::VM& vm = global->vm();
        JSC::JSValue previous = data->context.get();
        data->context.set(vm, data, m_context.get());
        JSC::runJSMicrotask(global, task.identifier(), task.job(), task.arguments());
        data->context.set(vm, data, previous);
        return JSC::QueuedTask::Result::Executed;
    }

    bool isRunnable() const final { return true; }

private:
    ContextDispatcher(JSC::VM& vm, JSC::JSValue context)
        : JSC::MicrotaskDispatcher(Type::None)
        , m_vm(&vm)
        , m_context(vm, context)
    {
    }

    JSC::VM* m_vm;
    JSC::Strong<JSC::Unknown> m_context;
};

// The record when async-local storage turned tracking on and a context is current; else null.
AsyncContextData* active_context_data(JSC::JSGlobalObject* global)
{
    Host::GlobalObject* runtime = Host::defaultGlobalObject(global);
    JSC::JSCell* cell = runtime ? runtime->lazyValueIfMade(lazy_value::async_context_data) : nullptr;
    if (!cell)
        return nullptr;
    auto* data = JSC::jsCast<AsyncContextData*>(cell);
    return data->tracking && !data->context.get().isUndefined() ? data : nullptr;
}

// What a promise reaction keeps when registered: the context of the registering code (null when
// none, so that the reaction's job runs under none even when settled from inside a context).
JSC::JSValue capture_reaction_context(JSC::JSGlobalObject* global)
{
    AsyncContextData* data = context_data(global);
    if (data->carrying)
        return data->carried_context.get();
    if (!data->tracking)
        return JSC::jsUndefined();
    JSC::JSValue context = data->context.get();
    return context.isUndefined() ? JSC::jsNull() : context;
}

// Makes `kept` (undefined: nothing) the context the jobs queued next run under; returns the one
// before.
JSC::JSValue enter_reaction_context(JSC::JSGlobalObject* global, JSC::JSValue kept)
{
    AsyncContextData* data = context_data(global);
    JSC::JSValue previous = data->carrying ? data->carried_context.get() : JSC::jsUndefined();
    data->carrying = !kept.isUndefined();
    data->carried_context.set(global->vm(), data, kept);
    return previous;
}

constexpr JSC::JSGlobalObject::AsyncContextHooks reaction_context_hooks = { &capture_reaction_context, &enter_reaction_context };

}  // namespace

namespace Host {

EncodedJSValue capture_async_context(JSC::JSGlobalObject* global, EncodedJSValue callback)
{
    AsyncContextData* data = active_context_data(global);
    if (!data || is_frame(decode(callback)))
        return callback;
    return encode(AsyncContextFrame::create(global, decode(callback), data->context.get()));
}

EncodedJSValue capture_async_resource(JSC::JSGlobalObject* global, EncodedJSValue callback, const char* type, EncodedJSValue resource)
{
    // One look-up, as capture_async_context has, when no hook listens.
    Host::GlobalObject* runtime = Host::defaultGlobalObject(global);
    JSC::JSCell* cell = runtime ? runtime->lazyValueIfMade(lazy_value::async_context_data) : nullptr;
    if (!cell)
        return callback;
    auto* data = JSC::jsCast<AsyncContextData*>(cell);
    if (!data->resource_hooks) {
        if (!data->tracking || data->context.get().isUndefined() || is_frame(decode(callback)))
            return callback;
        return encode(AsyncContextFrame::create(global, decode(callback), data->context.get()));
    }
    JSC::JSValue init = is_frame(decode(callback)) ? JSC::JSValue() : resource_hook(global, "init"_s);
    if (!init)
        return capture_async_context(global, callback);
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(JSC::jsString(vm, String::fromLatin1(type)));
    arguments.append(resource == js_value::empty ? JSC::jsUndefined() : decode(resource));
    JSC::JSValue record = JSC::call(global, init, JSC::getCallData(init), JSC::jsUndefined(), arguments);
    // The hooks report their own errors; only termination gets here, and it stays pending.
    if (scope.exception() || !record || record.isUndefined())
        return capture_async_context(global, callback);
    JSC::JSValue context = data->tracking ? data->context.get() : JSC::jsUndefined();
    return encode(AsyncContextFrame::create(global, decode(callback), context, record));
}

void async_resource_destroyed(JSC::JSGlobalObject* global, EncodedJSValue callback)
{
    auto* frame = JSC::jsDynamicCast<AsyncContextFrame*>(decode(callback));
    if (!frame || frame->resource().isUndefined())
        return;
    JSC::JSValue destroy = resource_hook(global, "destroy"_s);
    if (!destroy)
        return;
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(frame->resource());
    JSC::call(global, destroy, JSC::getCallData(destroy), JSC::jsUndefined(), arguments);
}

void unwind_async_resources(JSC::JSGlobalObject* global)
{
    JSC::JSValue unwind = resource_hook(global, "unwind"_s);
    if (!unwind)
        return;
    JSC::MarkedArgumentBuffer arguments;
    JSC::call(global, unwind, JSC::getCallData(unwind), JSC::jsUndefined(), arguments);
}

EncodedJSValue call_async_resource_hook(JSC::JSGlobalObject* global, const char* name, std::initializer_list<EncodedJSValue> arguments)
{
    Host::GlobalObject* runtime = Host::defaultGlobalObject(global);
    JSC::JSCell* cell = runtime ? runtime->lazyValueIfMade(lazy_value::async_resource_state) : nullptr;
    if (!cell)
        return js_value::empty;
    JSC::VM& vm = global->vm();
    JSC::JSValue hook = JSC::jsCast<JSC::JSObject*>(cell)->getDirect(vm, JSC::Identifier::fromString(vm, String::fromLatin1(name)));
    if (!hook || !hook.isCallable())
        return js_value::empty;
    JSC::MarkedArgumentBuffer list;
    for (EncodedJSValue argument : arguments)
        list.append(decode(argument));
    return encode(JSC::call(global, hook, JSC::getCallData(hook), JSC::jsUndefined(), list));
}

EncodedJSValue async_resource_state(JSC::JSGlobalObject* global)
{
    return encode(lazy(global, lazy_value::async_resource_state));
}

void untracked_callback_begin(UntrackedCallback& callback)
{
    callback.outer = innermost_untracked;
    innermost_untracked = &callback;
}

void end_late_callback(JSC::JSGlobalObject* global, UntrackedCallback& callback)
{
    if (late_callback != &callback)
        return;
    late_callback = nullptr;
    if (callback.late_flag_array)
        callback.late_flag_array->putDirectIndex(global, callback.late_flag_index, JSC::jsBoolean(false));
    JSC::JSValue late_after = resource_hook(global, "lateAfter"_s);
    if (!late_after)
        return;
    JSC::MarkedArgumentBuffer arguments;
    JSC::call(global, late_after, JSC::getCallData(late_after), JSC::jsUndefined(), arguments);
}

void untracked_callback_end(JSC::JSGlobalObject* global, UntrackedCallback& callback, bool threw)
{
    if (late_callback == &callback) {
        if (threw) {
            late_callback = nullptr;
            if (callback.late_flag_array)
                callback.late_flag_array->putDirectIndex(global, callback.late_flag_index, JSC::jsBoolean(false));
        } else {
            end_late_callback(global, callback);
        }
    }
    innermost_untracked = callback.outer;
}

void set_async_resource_hooks(JSC::JSGlobalObject* global, bool enabled)
{
    AsyncContextData* data = context_data(global);
    const bool was_enabled = data->resource_hooks;
    data->resource_hooks = enabled;
    if (!enabled || was_enabled || !innermost_untracked || late_callback)
        return;
    // The running callback becomes the hooks' current resource, so that its after is emitted.
    UntrackedCallback& running = *innermost_untracked;
    late_callback = &running;
    if (running.late_flag_array)
        running.late_flag_array->putDirectIndex(global, running.late_flag_index, JSC::jsBoolean(true));
    if (JSC::JSValue late_before = resource_hook(global, "lateBefore"_s)) {
        JSC::VM& vm = global->vm();
        JSC::MarkedArgumentBuffer arguments;
        arguments.append(running.type ? JSC::JSValue(JSC::jsString(vm, String::fromLatin1(running.type))) : JSC::jsUndefined());
        arguments.append(running.resource == js_value::empty ? JSC::jsUndefined() : decode(running.resource));
        JSC::call(global, late_before, JSC::getCallData(late_before), JSC::jsUndefined(), arguments);
    }
}

void carry_async_context(JSC::JSGlobalObject& global, JSC::QueuedTask& task)
{
    if (task.dispatcher())
        return;
    // One look-up of the record: every promise job of the engine comes through here.
    Host::GlobalObject* runtime = Host::defaultGlobalObject(&global);
    JSC::JSCell* cell = runtime ? runtime->lazyValueIfMade(lazy_value::async_context_data) : nullptr;
    if (!cell)
        return;
    auto* data = JSC::jsCast<AsyncContextData*>(cell);
    if (data->carrying) {
        JSC::JSValue carried = data->carried_context.get();
        task.setDispatcher(ContextDispatcher::of(global.vm(), carried.isNull() ? JSC::jsUndefined() : carried));
        return;
    }
    if (data->tracking && !data->context.get().isUndefined())
        task.setDispatcher(ContextDispatcher::of(global.vm(), data->context.get()));
}

EncodedJSValue async_context(JSC::JSGlobalObject* global)
{
    return encode(context_data(global)->context.get());
}

bool async_context_tracking_if_made(JSC::JSGlobalObject* global)
{
    Host::GlobalObject* runtime = Host::defaultGlobalObject(global);
    JSC::JSCell* cell = runtime ? runtime->lazyValueIfMade(lazy_value::async_context_data) : nullptr;
    return cell && JSC::jsCast<AsyncContextData*>(cell)->tracking;
}

EncodedJSValue async_context_if_made(JSC::JSGlobalObject* global)
{
    Host::GlobalObject* runtime = Host::defaultGlobalObject(global);
    JSC::JSCell* cell = runtime ? runtime->lazyValueIfMade(lazy_value::async_context_data) : nullptr;
    return cell ? encode(JSC::jsCast<AsyncContextData*>(cell)->context.get()) : js_value::undefined;
}

bool domain_takes_rejection(JSC::JSGlobalObject* global, EncodedJSValue reason, EncodedJSValue promise)
{
    JSC::JSValue take = resource_hook(global, "unhandledRejection"_s);
    if (!take)
        return false;
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(decode(reason));
    arguments.append(decode(promise));
    JSC::JSValue taken = JSC::call(global, take, JSC::getCallData(take), JSC::jsUndefined(), arguments);
    RETURN_IF_EXCEPTION(scope, true);
    return taken.toBoolean(global);
}

void set_async_context(JSC::JSGlobalObject* global, EncodedJSValue context)
{
    AsyncContextData* data = context_data(global);
    data->context.set(global->vm(), data, context == js_value::empty ? JSC::jsUndefined() : decode(context));
}

void note_thrown_async_context(JSC::JSGlobalObject* global, EncodedJSValue context)
{
    AsyncContextData* data = context_data(global);
    data->thrown_context.set(global->vm(), data, decode(context));
}

EncodedJSValue take_thrown_async_context(JSC::JSGlobalObject* global)
{
    AsyncContextData* data = context_data(global);
    JSC::JSValue context = data->thrown_context.get();
    data->thrown_context.set(global->vm(), data, JSC::jsUndefined());
    return encode(context);
}

bool async_context_tracking(JSC::JSGlobalObject* global)
{
    return context_data(global)->tracking;
}

void set_async_context_tracking(JSC::JSGlobalObject* global, bool enabled)
{
    context_data(global)->tracking = enabled;
    // Promise reactions keep the context of the code that registers them only while tracking is
    // on: without async-local storage the engine keeps nothing.
    const JSC::JSGlobalObject::AsyncContextHooks* hooks = enabled ? &reaction_context_hooks : nullptr;
    JSC::JSGlobalObject* runtime = runtime_global(global);
    runtime->setAsyncContextHooks(hooks);
    if (global != runtime)
        global->setAsyncContextHooks(hooks);
}

namespace {

// The records the one per-microtask hook of a VM serves: every global object of the VM that asked
// for a cleanup (a test-isolation global shares the VM with the main one). Weak: the hook keeps no
// record alive. Owned by the hook, so it goes with the VM.
struct CleanupRecords {
    JSC::VM* vm = nullptr;
    WTF::Vector<std::unique_ptr<JSC::Weak<AsyncContextData>>, 2> records;
};

// The hook's list of each VM on this thread; expired once the VM is gone.
thread_local WTF::Vector<std::weak_ptr<CleanupRecords>, 1> t_cleanup_records;

std::shared_ptr<CleanupRecords> cleanup_records_of(JSC::VM& vm)
{
    t_cleanup_records.removeAllMatching([](const std::weak_ptr<CleanupRecords>& entry) { return entry.expired(); });
    for (auto& entry : t_cleanup_records) {
        if (auto records = entry.lock(); records->vm == &vm)
            return records;
    }
    auto records = std::make_shared<CleanupRecords>();
    records->vm = &vm;
    t_cleanup_records.append(records);
    vm.setOnEachMicrotaskTick([records](JSC::VM& hook_vm) {
        if (MovingMicrotasks::active())
            return;
        records->records.removeAllMatching([&](const std::unique_ptr<JSC::Weak<AsyncContextData>>& weak) {
            AsyncContextData* data = weak->get();
            if (!data)
                return true;
            if (data->cleanup_requested) {
                data->cleanup_requested = false;
                if (!data->tracking)
                    data->context.set(hook_vm, data, JSC::jsUndefined());
            }
            return false;
        });
    });
    return records;
}

}  // namespace

void request_async_context_cleanup(JSC::JSGlobalObject* global)
{
    AsyncContextData* data = context_data(global);
    data->cleanup_requested = true;
    auto records = cleanup_records_of(global->vm());
    for (auto& weak : records->records) {
        if (weak->get() == data)
            return;
    }
    records->records.append(std::make_unique<JSC::Weak<AsyncContextData>>(data));
}

bool async_context_cleanup_requested(JSC::JSGlobalObject* global)
{
    return context_data(global)->cleanup_requested;
}

namespace {
thread_local bool t_moving_microtasks = false;
}

MovingMicrotasks::MovingMicrotasks()
    : outer_(t_moving_microtasks)
{
    t_moving_microtasks = true;
}

MovingMicrotasks::~MovingMicrotasks()
{
    t_moving_microtasks = outer_;
}

bool MovingMicrotasks::active()
{
    return t_moving_microtasks;
}

}  // namespace Host
}  // namespace kiv
