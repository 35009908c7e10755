#pragma once
// Generic readers of any script value: a length-like size, the value at a property path, and
// iteration of any iterable with a native callback. Failures leave the exception pending.

#include "engine/js_value.h"

namespace kiv {

// 0 for non-cells and numbers; +Infinity for values without a length (symbols, objects without
// `length`); otherwise the natural size (code units, elements, bytes, entries) or `length`.
double JSValue__getLength(EncodedJSValue value, JSC::JSGlobalObject* global);
// The path is a string ("a.b[0].c") or an array of keys. Empty both when a step is absent (nothing
// pending) and on failure (exception pending).
EncodedJSValue JSValue__getIfPropertyExistsFromPath(EncodedJSValue value, JSC::JSGlobalObject* global, EncodedJSValue path);
// The callback signals failure by leaving an exception pending, which ends the iteration (the
// iterator is closed as a for-of loop would close it).
using ForEachCallback = void (*)(JSC::VM* vm, JSC::JSGlobalObject* global, void* context, EncodedJSValue item);
void JSValue__forEach(EncodedJSValue value, JSC::JSGlobalObject* global, void* context, ForEachCallback callback);

}  // namespace kiv
