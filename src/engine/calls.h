#pragma once
// Calling script functions from native code, JSON text in and out, and a function's source text.

#include <cstddef>

#include "engine/js_value.h"
#include "engine/kiv_string.h"

namespace kiv {

// An empty `this` means globalThis. Empty with no exception pending when the callee is not callable.
EncodedJSValue JSValue__call(JSC::JSGlobalObject* global, EncodedJSValue function, EncodedJSValue this_value, size_t count, const EncodedJSValue* arguments);
// Never leaves an exception pending: a throw comes back as the engine exception object.
EncodedJSValue JSValue__callCatching(JSC::JSGlobalObject* global, EncodedJSValue function, EncodedJSValue this_value, size_t count, const EncodedJSValue* arguments);
// Parse failures come back as an error value with nothing pending; only text over the string limit
// leaves an exception pending (and returns empty).
EncodedJSValue HostString__parseJSON(const HostString* text, JSC::JSGlobalObject* global);
// On an exception the output is not written; an absent or empty result is Empty.
void JSValue__jsonStringify(EncodedJSValue value, JSC::JSGlobalObject* global, KivString* out);
void JSValue__jsonStringifyWithIndent(EncodedJSValue value, JSC::JSGlobalObject* global, uint32_t indent, KivString* out);
// The text of a script function as written; false for native, built-in and non-functions.
bool JSFunction__getSourceCode(EncodedJSValue value, HostString* out);

}  // namespace kiv
