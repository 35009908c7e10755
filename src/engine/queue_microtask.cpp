/*
 * Puts a lazily built `queueMicrotask` function on the global object, and gives native code two
 * probes into the engine: its microtask run loop and its built-in source text. A call from script
 * checks the callback, passes it through the async-hooks capture, then queues a native trampoline
 * with the result as first argument. When the engine reaches the job, the trampoline makes the
 * actual call. Registration stores factories only; neither function exists until its lazy value is
 * asked for.
 */
#include "engine/queue_microtask.h"

#include "BuiltinExecutables.h"
#include <JavaScriptCore/JSCBuiltins.h>

#include "engine/async_context.h"
#include "engine/async_context_frame.h"
#include "engine/bridge_internal.h"
#include "engine/error_builders.h"
#include "engine/global_object.h"

namespace kiv::Host {

namespace {

// The engine's microtask jobs are script functions: this one calls the queued callback with no
// arguments and no receiver, as the Web's queueMicrotask does.
JSC_DEFINE_HOST_FUNCTION(runQueuedMicrotask, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::JSValue callback = frame->argument(0);
    JSC::MarkedArgumentBuffer no_arguments;
    // What was queued is whatever capture_async_resource returned, so it may be a frame instead of
    // the function; a frame goes through its own call path.
    if (JSC::jsDynamicCast<AsyncContextFrame*>(callback)) {
        AsyncContextFrame::call(global, callback, JSC::jsUndefined(), no_arguments);
        return JSC::JSValue::encode(JSC::jsUndefined());
    }
    auto call_data = JSC::getCallData(callback);
    // call_data needs no test because queueMicrotask refuses values that aren't callable before
    // queueing. An exception from the callback stays pending when this returns, and the undefined
    // below then means nothing.
    JSC::call(global, callback, call_data, JSC::jsUndefined(), no_arguments);
    return JSC::JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(queueMicrotask, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue callback = frame->argument(0);
    if (!callback.isCallable())
        return throwInvalidArgTypeError(scope, global, "callback"_s, "function"_s, callback);
    // One trampoline per global object, made on first use.
    GlobalObject* runtime = defaultGlobalObject(global);
    auto* trampoline = JSC::jsCast<JSC::JSFunction*>(runtime->lazyValue(lazy_value::queue_microtask_trampoline));
    // With async hooks listening, the callback is a resource of its own.
    callback = bridge::decode(capture_async_resource(global, bridge::encode(callback), "Microtask", js_value::empty));
    // The trampoline reads argument 0 only; the empty values fill the job's unused slots.
    global->queueMicrotask(trampoline, callback, JSC::JSValue(), JSC::JSValue(), JSC::JSValue());
    return JSC::JSValue::encode(JSC::jsUndefined());
}

}  // namespace

JSC::JSObject* microtask_run_loop(JSC::VM& vm, JSC::JSGlobalObject* realm)
{
    JSC::BuiltinExecutables* builtins = vm.builtinExecutables();
    if (!builtins || !realm)
        return nullptr;
    JSC::JSValue loop = realm->getDirect(vm, JSC::PropertyName(builtins->microtaskRunName()));
    // getDirect gives the empty value when the property is absent. That value passes for a cell,
    // so it must be ruled out before isObject() follows the pointer.
    return loop && loop.isObject() ? JSC::asObject(loop) : nullptr;
}

bool is_engine_builtin_source(const JSC::SourceProvider* provider)
{
    if (!provider)
        return false;
    // The engine's provider wraps its combined text without copying it.
    WTF::StringView text = provider->source();
    // Compares addresses, not characters: the same text held in another buffer doesn't match.
    // is8Bit() comes first because span8() is valid only for 8-bit strings.
    return text.is8Bit() && !text.isEmpty() && reinterpret_cast<const char*>(text.span8().data()) == JSC::s_JSCCombinedCode;
}

void register_queue_microtask_global()
{
    // A function-local static runs its initialiser once, even with concurrent callers, so repeated
    // calls register nothing twice.
    static const bool registered = [] {
        register_lazy_value(lazy_value::queue_microtask_trampoline, [](GlobalObject* global, JSC::VM& vm) -> JSC::JSCell* {
            return JSC::JSFunction::create(vm, global, 1, "queueMicrotask"_s, runQueuedMicrotask, JSC::ImplementationVisibility::Private);
        });
        register_lazy_value(queue_microtask_value_id, [](GlobalObject* global, JSC::VM& vm) -> JSC::JSCell* {
            return JSC::JSFunction::create(vm, global, 1, "queueMicrotask"_s, queueMicrotask, JSC::ImplementationVisibility::Public);
        });
        register_lazy_global("queueMicrotask", LazyGlobalKind::Value, queue_microtask_value_id, 0);
        return true;
    }();
    (void)registered;
}

}  // namespace kiv::Host
