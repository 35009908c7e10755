#pragma once
// Promises created, settled and observed from native code. A promise's resolution is started once:
// later resolve and reject requests are ignored.

#include <cstdint>

#include "engine/functions.h"
#include "engine/js_value.h"

namespace JSC {
class JSPromise;
}

namespace kiv {

enum class PromiseStatus : uint32_t { Pending = 0, Fulfilled = 1, Rejected = 2 };

JSC::JSPromise* JSPromise__create(JSC::JSGlobalObject* global);
// Fulfilled with the value itself (a thenable is stored, not adopted).
JSC::JSPromise* JSPromise__createFulfilled(JSC::JSGlobalObject* global, EncodedJSValue value);
// Promise.resolve(value).
JSC::JSPromise* JSPromise__resolvedPromise(JSC::JSGlobalObject* global, EncodedJSValue value);
JSC::JSPromise* JSPromise__createAndReject(JSC::JSGlobalObject* global, EncodedJSValue reason);
void JSPromise__resolve(JSC::JSPromise* promise, JSC::JSGlobalObject* global, EncodedJSValue value);
// An engine exception object is unwrapped to the value it holds.
void JSPromise__reject(JSC::JSPromise* promise, JSC::JSGlobalObject* global, EncodedJSValue reason);
// Never reported as an unhandled rejection.
void JSPromise__rejectAsHandled(JSC::JSPromise* promise, JSC::JSGlobalObject* global, EncodedJSValue reason);
PromiseStatus JSPromise__status(const JSC::JSPromise* promise);
// Empty while pending (check the status first); reading a rejection marks it handled.
EncodedJSValue JSPromise__result(JSC::JSPromise* promise);
void JSPromise__markHandled(JSC::JSPromise* promise);
JSC::JSPromise* JSValue__asPromise(EncodedJSValue value);
EncodedJSValue JSPromise__toJS(const JSC::JSPromise* promise);

// Attaches native reactions, each called as (settled value, context value) from a microtask.
// A value that is not a promise is left alone.
void JSValue__then(EncodedJSValue value, JSC::JSGlobalObject* global, EncodedJSValue context, JSHostFunction on_fulfilled, JSHostFunction on_rejected);

// A native computation's outcome: a value, an error instance (rejects), or a throw (rejects).
using PromiseCallback = EncodedJSValue (*)(void* context, JSC::JSGlobalObject* global);
void JSPromise__resolveFromCallback(JSC::JSGlobalObject* global, JSC::JSPromise* promise, void* context, PromiseCallback callback);
JSC::JSPromise* JSPromise__fromCallback(JSC::JSGlobalObject* global, void* context, PromiseCallback callback);

// Reports the runtime global object's queued rejections that are still unhandled.
void JSGlobalObject__handleRejectedPromises(JSC::JSGlobalObject* global);

}  // namespace kiv
