/*
 * Makes the script object through which a front end in the same process talks to the inspector.
 * Its connect, dispatch and disconnect functions narrow the calling global with runtime_global,
 * then pass the call on to the matching Kiv__ function. Without a runtime global, connect answers
 * false and the other two do nothing.
 */
#include "inspector/local_front_end_binding.h"

#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/ObjectConstructor.h>

#include "engine/global_object.h"
#include "inspector/inspector_connection.h"

namespace kiv::inspector {

namespace {

using JSC::JSValue;

// The cast holds only once is_runtime_global has confirmed the type, so callers must test for null
// before using the result.
Host::GlobalObject* runtime_global(JSC::JSGlobalObject* global)
{
    return Host::is_runtime_global(global) ? static_cast<Host::GlobalObject*>(global) : nullptr;
}

// connect(receiver): false off the main thread.
JSC_DEFINE_HOST_FUNCTION(localConnect, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    Host::GlobalObject* runtime = runtime_global(global);
    // A first argument that is not an object goes on as a null receiver.
    return JSValue::encode(JSC::jsBoolean(runtime && Kiv__connectLocalFrontEnd(runtime, frame->argument(0).getObject())));
}

// dispatch(message): the message is the command's JSON text.
JSC_DEFINE_HOST_FUNCTION(localDispatch, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    Host::GlobalObject* runtime = runtime_global(global);
    JSValue message = frame->argument(0);
    // A message that is not a string is dropped, not converted, so no toString of the caller's
    // runs here.
    if (runtime && message.isString())
        Kiv__dispatchFromLocalFrontEnd(runtime, JSC::asString(message)->value(global));
    return JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(localDisconnect, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    if (Host::GlobalObject* runtime = runtime_global(global))
        Kiv__disconnectLocalFrontEnd(runtime);
    return JSValue::encode(JSC::jsUndefined());
}

}  // namespace

JSC::JSValue create_local_front_end_binding(Host::GlobalObject* global)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* binding = JSC::constructEmptyObject(global);
    auto put = [&](ASCIILiteral name, unsigned length, JSC::NativeFunction function) {
        binding->putDirect(vm, JSC::Identifier::fromString(vm, name), JSC::JSFunction::create(vm, global, length, name, function, JSC::ImplementationVisibility::Public));
    };
    put("connect"_s, 1, localConnect);
    put("dispatch"_s, 1, localDispatch);
    put("disconnect"_s, 0, localDisconnect);
    return binding;
}

}  // namespace kiv::inspector
