/*
 * Gives script its handles on the async-context state of a global object, and a small object for
 * testing native calls. The create functions wrap the static host functions in function objects;
 * when script calls one, it decodes its arguments and passes them on, with the calling global
 * object, to the async-context functions. No state is kept here.
 */
#include "engine/internal_switches.h"

#include <JavaScriptCore/CustomGetterSetter.h>

#include "engine/async_context.h"
#include "engine/bridge_internal.h"
#include "engine/global_object.h"

namespace kiv::Host {

namespace {

// (tracking[, resource hooks[, promise hooks]]): a second boolean turns the hooks for the runtime's
// resources on or off, a third the engine's promise hooks; true when the promise hooks can run.
JSC_DEFINE_HOST_FUNCTION(jsSetAsyncHooksEnabled, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    // Any value is accepted and converted, so a call without arguments turns tracking off.
    set_async_context_tracking(global, frame->argument(0).toBoolean(global));
    // Only a real boolean changes the resource hooks; a missing argument reads as undefined and
    // leaves them as they were.
    if (frame->argument(1).isBoolean())
        set_async_resource_hooks(global, frame->argument(1).asBoolean());
    // Unlike the resource hooks, these are set on every call, and only by a strict true. A call
    // with just (true) therefore turns tracking on, leaves the resource hooks alone and asks for
    // the promise hooks to be off.
    bool promise_hooks = set_promise_hooks_enabled(global, frame->argument(2).isTrue());
    return JSC::JSValue::encode(JSC::jsBoolean(promise_hooks));
}

JSC_DEFINE_HOST_FUNCTION(jsCleanupLater, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    request_async_context_cleanup(global);
    return JSC::JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(testFunction, (JSC::JSGlobalObject*, JSC::CallFrame*))
{
    return JSC::JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(testCallback, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue callee = frame->argument(0);
    auto call_data = JSC::getCallData(callee);
    // A value that cannot be called has no call data to pass to JSC::call, so it ends in a
    // TypeError.
    if (call_data.type == JSC::CallData::Type::None)
        return JSC::throwVMTypeError(global, scope, "callback is not a function"_s);
    JSC::MarkedArgumentBuffer none;
    // An exception thrown by the callback is left pending and reaches the calling script.
    RELEASE_AND_RETURN(scope, JSC::JSValue::encode(JSC::call(global, callee, call_data, JSC::jsUndefined(), none)));
}

JSC_DEFINE_CUSTOM_GETTER(testGetter, (JSC::JSGlobalObject*, JSC::EncodedJSValue, JSC::PropertyName))
{
    return JSC::JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_CUSTOM_SETTER(testSetter, (JSC::JSGlobalObject*, JSC::EncodedJSValue, JSC::EncodedJSValue, JSC::PropertyName))
{
    // Reports the write as done; the value is dropped, and the getter goes on giving undefined.
    return true;
}

}  // namespace

JSC::JSValue createSetAsyncHooksEnabledFunction(GlobalObject* global)
{
    // The 1 is the `length` that script sees; it does not limit the arguments, of which the
    // function reads three.
    return JSC::JSFunction::create(global->vm(), global, 1, "jsSetAsyncHooksEnabled"_s, jsSetAsyncHooksEnabled, JSC::ImplementationVisibility::Public);
}

JSC::JSValue asyncResourceState(GlobalObject* global)
{
    return bridge::decode(async_resource_state(global));
}

JSC::JSValue createCleanupLaterFunction(GlobalObject* global)
{
    return JSC::JSFunction::create(global->vm(), global, 0, "jsCleanupLater"_s, jsCleanupLater, JSC::ImplementationVisibility::Public);
}

JSC::JSValue createInternalTestObject(GlobalObject* global)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* object = JSC::constructEmptyObject(global);
    // Attributes of 0 leave the property writable, enumerable and configurable.
    object->putDirect(vm, JSC::Identifier::fromString(vm, "function"_s),
        JSC::JSFunction::create(vm, global, 0, "function"_s, testFunction, JSC::ImplementationVisibility::Public), 0);
    object->putDirect(vm, JSC::Identifier::fromString(vm, "callback"_s),
        JSC::JSFunction::create(vm, global, 0, "callback"_s, testCallback, JSC::ImplementationVisibility::Public), 0);
    // A custom value property: it reads like a data property; putDirectCustomAccessor sets the
    // structure's custom-accessor flags.
    object->putDirectCustomAccessor(vm, JSC::Identifier::fromString(vm, "getterSetter"_s),
        JSC::CustomGetterSetter::create(vm, testGetter, testSetter), static_cast<unsigned>(JSC::PropertyAttribute::CustomValue));
    return object;
}

}  // namespace kiv::Host
