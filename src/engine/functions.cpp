/*
 * Makes script functions out of native callbacks, binds existing functions, sets prototypes
 * directly and reads the call frame a native callback is given. Values cross this boundary
 * encoded: they are decoded on the way in, used as engine objects, and encoded again on the way
 * out. Binding reports failure as an exception left pending on the VM beside a 0 result, so its
 * caller must look at that before using the value.
 */
#include "engine/functions.h"

#include <JavaScriptCore/JSBoundFunction.h>

#include "engine/bridge_internal.h"

namespace kiv {

using bridge::decode;
using bridge::encode;
using WTF::String;

using EngineHostFunction = JSC::EncodedJSValue (*)(JSC::JSGlobalObject*, JSC::CallFrame*);

// Our host-function shape differs from the engine's only in the signedness of the returned word.
static JSC::NativeFunction native(JSHostFunction function) { return JSC::NativeFunction(reinterpret_cast<EngineHostFunction>(function)); }

EncodedJSValue JSFunction__create(JSC::JSGlobalObject* global, const KivString* name, JSHostFunction callback,
    uint32_t argument_count, uint8_t implementation_visibility, uint8_t intrinsic, JSHostFunction constructor)
{
    JSC::VM& vm = global->vm();
    String text = name->toWTFString();
    // A null name string is replaced by the empty one before it reaches the engine.
    return encode(JSC::JSFunction::create(vm, global, argument_count, text.isNull() ? emptyString() : text, native(callback),
        static_cast<JSC::ImplementationVisibility>(implementation_visibility), static_cast<JSC::Intrinsic>(intrinsic),
        constructor ? native(constructor) : JSC::NativeFunction(JSC::callHostFunctionAsConstructor)));
}

EncodedJSValue JSFunction__bind(EncodedJSValue target, JSC::JSGlobalObject* global, EncodedJSValue bound_this,
    const KivString* name, const EncodedJSValue* arguments, size_t count, double length)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue function = decode(target);
    if (!function.isCallable()) {
        JSC::throwTypeError(global, scope, "bind() called on non-callable"_s);
        return 0;
    }
    String text = name->toWTFString();
    JSC::JSString* name_string = JSC::jsString(vm, text.isNull() ? emptyString() : text);
    // This buffer keeps the decoded arguments visible to the collector while the calls below
    // allocate.
    JSC::MarkedArgumentBuffer bound;
    for (size_t i = 0; i < count; ++i)
        bound.append(decode(arguments[i]));
    JSC::SourceCode source = JSC::makeSource("bind"_s, JSC::SourceOrigin(), JSC::SourceTaintedOrigin::Untainted);
    JSC::JSBoundFunction* result = JSC::JSBoundFunction::create(vm, global, function.getObject(), decode(bound_this), bound, length, name_string, source);
    RETURN_IF_EXCEPTION(scope, 0);
    return encode(result);
}

void JSObject__setPrototypeDirect(EncodedJSValue object, EncodedJSValue prototype, JSC::JSGlobalObject* global)
{
    JSC::VM& vm = global->vm();
    JSC::JSValue proto = decode(prototype);
    // An object must be told that it is becoming a prototype before it is linked in. Null needs no
    // such step, and any other value, such as undefined or 5, leaves the prototype as it was
    // without raising an error.
    if (JSC::JSObject* proto_object = proto.getObject())
        proto_object->didBecomePrototype(vm);
    else if (!proto.isNull())
        return;
    // `object` must encode an object. The direct form runs no proxy trap and makes no cycle check,
    // so the caller answers for both.
    decode(object).getObject()->setPrototypeDirect(vm, proto);
}

size_t CallFrame__argumentsCount(const JSC::CallFrame* frame) { return frame->argumentCount(); }

EncodedJSValue CallFrame__argument(const JSC::CallFrame* frame, size_t index) { return encode(frame->argument(index)); }

EncodedJSValue CallFrame__thisValue(const JSC::CallFrame* frame) { return encode(frame->thisValue()); }

EncodedJSValue CallFrame__newTarget(const JSC::CallFrame* frame) { return encode(frame->newTarget()); }

EncodedJSValue CallFrame__callee(const JSC::CallFrame* frame) { return encode(frame->jsCallee()); }

}  // namespace kiv
