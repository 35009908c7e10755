#pragma once
// Filling script objects from native code under KivString keys, without the script-visible [[Set]]
// path: stores, a put that turns a repeated key into an array, and the bundler result's `metafile`,
// parsed from its JSON text only when a script first reads it.

#include "engine/js_value.h"
#include "engine/kiv_string.h"

namespace kiv {

// Stores the value under the key; a key already present makes (or extends) an array of values.
// Undefined, or empty with an exception pending (a non-object target throws "Target must be an object").
EncodedJSValue JSObject__putOrAppend(EncodedJSValue target, JSC::JSGlobalObject* global, const KivString* key, EncodedJSValue value);
// An own data property of `target` (an object), enumerable, writable and configurable.
void JSObject__putDirectKivString(EncodedJSValue target, JSC::JSGlobalObject* global, const KivString* key, EncodedJSValue value);
// Defines `metafile` on the target: the JSON text is parsed on the first read, which then replaces
// the property with a plain data property holding the parsed value.
void BuildOutput__defineLazyMetafile(JSC::JSGlobalObject* global, EncodedJSValue target, EncodedJSValue json_text);

}  // namespace kiv
