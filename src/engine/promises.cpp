#include "engine/promises.h"

#include "engine/bridge_internal.h"
#include "engine/global_object.h"

namespace kiv {

using bridge::decode;
using bridge::encode;
using JSC::JSPromise;

static uint32_t flags_of(const JSPromise* promise) { return promise->internalField(JSPromise::Field::Flags).get().asUInt32AsAnyInt(); }

JSPromise* JSPromise__create(JSC::JSGlobalObject* global) { return JSPromise::create(global->vm(), global->promiseStructure()); }

JSPromise* JSPromise__createFulfilled(JSC::JSGlobalObject* global, EncodedJSValue value)
{
    JSC::VM& vm = global->vm();
    JSPromise* promise = JSPromise__create(global);
    promise->internalField(JSPromise::Field::Flags).set(vm, promise, JSC::jsNumber(static_cast<unsigned>(JSPromise::Status::Fulfilled)));
    promise->internalField(JSPromise::Field::ReactionsOrResult).set(vm, promise, decode(value));
    return promise;
}

JSPromise* JSPromise__resolvedPromise(JSC::JSGlobalObject* global, EncodedJSValue value) { return JSPromise::resolvedPromise(global, decode(value)); }

JSPromise* JSPromise__createAndReject(JSC::JSGlobalObject* global, EncodedJSValue reason)
{
    JSPromise* promise = JSPromise__create(global);
    JSPromise__reject(promise, global, reason);
    return promise;
}

void JSPromise__resolve(JSPromise* promise, JSC::JSGlobalObject* global, EncodedJSValue value) { promise->resolve(global, decode(value)); }

void JSPromise__reject(JSPromise* promise, JSC::JSGlobalObject* global, EncodedJSValue reason)
{
    JSC::JSValue v = decode(reason);
    if (auto* exception = JSC::jsDynamicCast<JSC::Exception*>(v))
        promise->reject(global, exception);
    else
        promise->reject(global, v);
}

void JSPromise__rejectAsHandled(JSPromise* promise, JSC::JSGlobalObject* global, EncodedJSValue reason)
{
    JSC::JSValue v = decode(reason);
    if (auto* exception = JSC::jsDynamicCast<JSC::Exception*>(v))
        promise->rejectAsHandled(global, exception);
    else
        promise->rejectAsHandled(global, v);
}

PromiseStatus JSPromise__status(const JSPromise* promise) { return static_cast<PromiseStatus>(flags_of(promise) & JSPromise::stateMask); }

EncodedJSValue JSPromise__result(JSPromise* promise)
{
    uint32_t flags = flags_of(promise);
    auto status = static_cast<JSPromise::Status>(flags & JSPromise::stateMask);
    if (status == JSPromise::Status::Pending)
        return js_value::empty;
    if (status == JSPromise::Status::Rejected && !(flags & JSPromise::isFirstResolvingFunctionCalledFlag))
        JSPromise__markHandled(promise);
    return encode(promise->internalField(JSPromise::Field::ReactionsOrResult).get());
}

void JSPromise__markHandled(JSPromise* promise)
{
    JSC::VM& vm = promise->vm();
    promise->internalField(JSPromise::Field::Flags).set(vm, promise, JSC::jsNumber(flags_of(promise) | JSPromise::isHandledFlag));
}

JSPromise* JSValue__asPromise(EncodedJSValue value)
{
    JSC::JSValue v = decode(value);
    if (!v || !v.isCell() || v.asCell()->type() != JSC::JSPromiseType)
        return nullptr;
    return JSC::jsCast<JSPromise*>(v);
}

EncodedJSValue JSPromise__toJS(const JSPromise* promise) { return encode(const_cast<JSPromise*>(promise)); }

using EngineHostFunction = JSC::EncodedJSValue (*)(JSC::JSGlobalObject*, JSC::CallFrame*);

static JSC::JSFunction* reaction_function(JSC::JSGlobalObject* global, JSHostFunction function)
{
    JSC::VM& vm = global->vm();
    return JSC::JSFunction::create(vm, global, 2, emptyString(), JSC::NativeFunction(reinterpret_cast<EngineHostFunction>(function)), JSC::ImplementationVisibility::Private);
}

void JSValue__then(EncodedJSValue value, JSC::JSGlobalObject* global, EncodedJSValue context, JSHostFunction on_fulfilled, JSHostFunction on_rejected)
{
    JSPromise* promise = JSValue__asPromise(value);
    if (!promise)
        return;
    JSC::JSFunction* perform = global->performPromiseThenFunction();
    JSC::CallData call_data = JSC::getCallData(perform);
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(promise);
    arguments.append(reaction_function(global, on_fulfilled));
    arguments.append(reaction_function(global, on_rejected));
    arguments.append(JSC::jsUndefined());
    arguments.append(decode(context));
    JSC::call(global, perform, call_data, JSC::jsUndefined(), arguments);
}

// Takes a pending exception as its value, leaving the termination exception alone. Empty when
// nothing (or the termination exception) is pending.
static JSC::JSValue take_thrown_value(JSC::VM& vm)
{
    auto scope = DECLARE_CATCH_SCOPE(vm);
    JSC::Exception* exception = scope.exception();
    if (!exception || vm.isTerminationException(exception))
        return JSC::JSValue();
    scope.clearException();
    return exception->value();
}

static bool is_error_instance(JSC::JSValue value) { return JSC::jsDynamicCast<JSC::ErrorInstance*>(value); }

void JSPromise__resolveFromCallback(JSC::JSGlobalObject* global, JSPromise* promise, void* context, PromiseCallback callback)
{
    JSC::VM& vm = global->vm();
    JSC::JSValue result = decode(callback(context, global));
    if (vm.exceptionForInspection()) {
        JSC::JSValue thrown = take_thrown_value(vm);
        if (thrown)
            promise->reject(global, thrown);
    } else if (is_error_instance(result)) {
        promise->reject(global, result);
    } else {
        promise->resolve(global, result);
    }
    vm.hasExceptionsAfterHandlingTraps();
}

JSPromise* JSPromise__fromCallback(JSC::JSGlobalObject* global, void* context, PromiseCallback callback)
{
    JSC::VM& vm = global->vm();
    JSC::JSValue result = decode(callback(context, global));
    if (vm.exceptionForInspection()) {
        JSC::JSValue thrown = take_thrown_value(vm);
        // Under termination no script may run: the promise stays pending and termination propagates.
        return thrown ? JSPromise__createAndReject(global, encode(thrown)) : JSPromise__create(global);
    }
    if (JSPromise* promise = JSValue__asPromise(encode(result)))
        return promise;
    if (is_error_instance(result))
        return JSPromise__createAndReject(global, encode(result));
    JSPromise* resolved = JSPromise::resolvedPromise(global, result);
    if (vm.exceptionForInspection()) {
        JSC::JSValue thrown = take_thrown_value(vm);
        return thrown ? JSPromise__createAndReject(global, encode(thrown)) : JSPromise__create(global);
    }
    return resolved;
}

void JSGlobalObject__handleRejectedPromises(JSC::JSGlobalObject* global)
{
    // Rejection tracking lives in the runtime's global object; a plain engine global has none.
    if (Host::is_runtime_global(global))
        static_cast<Host::GlobalObject*>(global)->handleRejectedPromises();
}

}  // namespace kiv
