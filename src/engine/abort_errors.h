#pragma once
// Node-style AbortError values (`code` "ABORT_ERR", `name` "AbortError"), with the abort reason as
// their `cause`, for cancelled operations and the built-in modules' makeAbortError.

#include "engine/js_value.h"

namespace kiv {

namespace Host {
// A new AbortError with `message`; not thrown. A global object that is not the runtime's own gets an
// error with a prototype of its own.
JSC::JSValue createAbortError(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSValue message);
// makeAbortError(message, options) of the built-in modules (length 1); installed by the global object.
JSC::EncodedJSValue jsFunctionMakeAbortError(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
}  // namespace Host

// An AbortError with the default message "The operation was aborted." and, unless `cause` is
// undefined, that cause. A null or foreign global object is replaced by the thread's default one.
EncodedJSValue JSGlobalObject__createAbortError(JSC::JSGlobalObject* global, EncodedJSValue cause);

}  // namespace kiv
