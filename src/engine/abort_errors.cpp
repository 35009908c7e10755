/*
 * Makes AbortError values without throwing them, for native callers and for the built-in modules'
 * makeAbortError. Each entry point first looks for a runtime global object, falling back to the
 * default one. With one, the error comes from ErrorCodeCache under ABORT_ERR; without one,
 * createAbortError builds a structure on the spot with the same name and code. A cause travels as
 * the options object handed to ErrorCodeCache::createError.
 */
#include "engine/abort_errors.h"

#include <JavaScriptCore/ErrorInstance.h>

#include "engine/bridge_internal.h"
#include "engine/error_builders.h"
#include "engine/global_object.h"

namespace kiv {

namespace Host {

namespace {

JSC::JSValue default_abort_message(JSC::VM& vm)
{
    return JSC::jsString(vm, WTF::String("The operation was aborted."_s));
}

GlobalObject* runtime_global_for(JSC::JSGlobalObject* global)
{
    // The null test comes first because callers may have no global object; the fallback can itself
    // be null, which callers check.
    if (global && is_runtime_global(global))
        return static_cast<GlobalObject*>(global);
    return defaultGlobalObject(nullptr);
}

}  // namespace

JSC::JSValue createAbortError(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSValue message)
{
    if (is_runtime_global(global))
        return ErrorCodeCache::createError(vm, static_cast<GlobalObject*>(global), ErrorCode::ABORT_ERR, message, JSC::jsUndefined());
    JSC::Structure* structure = createErrorStructure(vm, global, JSC::ErrorType::Error, "AbortError"_s, "ABORT_ERR"_s);
    return JSC::ErrorInstance::create(global, structure, message, JSC::jsUndefined(), nullptr, JSC::RuntimeType::TypeNothing, JSC::ErrorType::Error);
}

JSC_DEFINE_HOST_FUNCTION(jsFunctionMakeAbortError, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    JSC::VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // The callee's global object is used, not the lexical one, so the error belongs to the realm
    // that owns the function.
    JSC::JSGlobalObject* callee_global = frame->jsCallee()->globalObject();
    GlobalObject* global = runtime_global_for(callee_global);
    JSC::JSGlobalObject* target = global ? static_cast<JSC::JSGlobalObject*>(global) : callee_global;
    size_t count = frame->argumentCount();
    if (count == 0)
        return JSC::JSValue::encode(createAbortError(vm, target, default_abort_message(vm)));
    JSC::JSValue message = frame->uncheckedArgument(0);
    if (count == 1) {
        // An explicit undefined counts as a missing message, so makeAbortError(undefined) gives
        // the default text.
        if (message.isUndefined())
            return JSC::JSValue::encode(createAbortError(vm, target, default_abort_message(vm)));
        return JSC::JSValue::encode(global ? ErrorCodeCache::createError(vm, global, ErrorCode::ABORT_ERR, message, JSC::jsUndefined()) : createAbortError(vm, target, message));
    }
    JSC::JSValue options = frame->uncheckedArgument(1);
    // Only cells that are not objects, such as strings and symbols, are rejected here; undefined,
    // null, numbers and booleans are not cells and go on.
    if (options.isCell() && !options.isObject())
        return throwInvalidArgTypeError(scope, target, "options"_s, "object"_s, options);
    if (message.isUndefined()) {
        if (options.isUndefined())
            return JSC::JSValue::encode(createAbortError(vm, target, default_abort_message(vm)));
        // Options without a message still need the default text, since the options are passed
        // along with it below.
        message = default_abort_message(vm);
    }
    if (!global)
        return JSC::JSValue::encode(createAbortError(vm, target, message));
    return JSC::JSValue::encode(ErrorCodeCache::createError(vm, global, ErrorCode::ABORT_ERR, message, options));
}

}  // namespace Host

EncodedJSValue JSGlobalObject__createAbortError(JSC::JSGlobalObject* global, EncodedJSValue cause_value)
{
    Host::GlobalObject* runtime = global && Host::is_runtime_global(global) ? static_cast<Host::GlobalObject*>(global) : Host::defaultGlobalObject(nullptr);
    JSC::JSGlobalObject* target = runtime ? static_cast<JSC::JSGlobalObject*>(runtime) : global;
    JSC::VM& vm = target->vm();
    JSC::JSValue message = JSC::jsString(vm, WTF::String("The operation was aborted."_s));
    JSC::JSValue cause = bridge::decode(cause_value);
    // Without a cause no options object is allocated.
    if (cause.isUndefined())
        return bridge::encode(Host::createAbortError(vm, target, message));
    JSC::JSObject* options = JSC::constructEmptyObject(target);
    // Attributes 0 make cause an ordinary property of the options object, where error creation
    // looks it up.
    options->putDirect(vm, vm.propertyNames->cause, cause, 0);
    if (!runtime)
        return bridge::encode(Host::createAbortError(vm, target, message));
    return bridge::encode(Host::ErrorCodeCache::createError(vm, runtime, ErrorCode::ABORT_ERR, message, options));
}

}  // namespace kiv
