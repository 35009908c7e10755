#pragma once
// Objects, arrays and properties from native code. Definitions are direct (no setter runs, the
// prototype chain is not consulted). Property reads return the deleted marker (4) for an absent
// property and the empty value when an exception is pending.

#include <cstddef>
#include <cstdint>

#include "engine/js_value.h"
#include "engine/kiv_string.h"

namespace kiv {

EncodedJSValue JSGlobalObject__createEmptyObject(JSC::JSGlobalObject* global);
// Inline room for min(capacity, 62) properties.
EncodedJSValue JSGlobalObject__createEmptyObjectWithCapacity(JSC::JSGlobalObject* global, uint32_t capacity);
using ObjectFill = void (*)(void* context, EncodedJSValue object, JSC::JSGlobalObject* global);
EncodedJSValue JSGlobalObject__createObjectWith(JSC::JSGlobalObject* global, uint32_t capacity, void* context, ObjectFill fill);
// One string property per pair; null (0) when an exception is pending. With `key_mode` true an
// empty key names the empty property.
EncodedJSValue JSGlobalObject__createObjectFromHostStrings(JSC::JSGlobalObject* global, const HostString* keys, const HostString* values, size_t count, bool key_mode);
EncodedJSValue JSGlobalObject__createObjectWithTwoProperties(JSC::JSGlobalObject* global, const HostString* first_name, const HostString* second_name, EncodedJSValue first, EncodedJSValue second);
// An array of holes; empty (out-of-memory error pending) when it cannot be made.
EncodedJSValue JSValue__createEmptyArray(JSC::JSGlobalObject* global, uint32_t length);

bool JSValue__put(EncodedJSValue object, JSC::JSGlobalObject* global, const HostString* name, EncodedJSValue value);
void JSValue__putToPropertyKey(EncodedJSValue object, JSC::JSGlobalObject* global, EncodedJSValue key, EncodedJSValue value);
void JSValue__putMayBeIndex(EncodedJSValue object, JSC::JSGlobalObject* global, const KivString* name, EncodedJSValue value);
EncodedJSValue JSObject__putStringOrStringArray(EncodedJSValue object, JSC::JSGlobalObject* global, const HostString* name, const HostString* values, size_t count);
void JSValue__putIndex(EncodedJSValue array, JSC::JSGlobalObject* global, uint32_t index, EncodedJSValue value);
void JSValue__push(EncodedJSValue array, JSC::JSGlobalObject* global, EncodedJSValue value);

EncodedJSValue JSValue__getIndex(EncodedJSValue value, JSC::JSGlobalObject* global, uint32_t index);
EncodedJSValue JSObject__getIndex(EncodedJSValue object, JSC::JSGlobalObject* global, uint32_t index);
// Through the prototype chain; 4 when absent or when the value is not an object.
EncodedJSValue JSValue__fastGet(EncodedJSValue value, JSC::JSGlobalObject* global, const char* name, size_t length);
// Own properties only; empty when absent or on exception.
EncodedJSValue JSValue__getByKivStringKey(EncodedJSValue value, JSC::JSGlobalObject* global, const KivString* name);
bool JSValue__deleteProperty(EncodedJSValue value, JSC::JSGlobalObject* global, const HostString* name);
bool JSValue__hasOwnPropertyValue(EncodedJSValue object, JSC::JSGlobalObject* global, EncodedJSValue key);
EncodedJSValue JSValue__keys(JSC::JSGlobalObject* global, EncodedJSValue value);
EncodedJSValue JSValue__values(JSC::JSGlobalObject* global, EncodedJSValue value);
EncodedJSValue JSValue__getPrototype(EncodedJSValue value, JSC::JSGlobalObject* global);
EncodedJSValue JSCell__toObject(EncodedJSValue cell, JSC::JSGlobalObject* global);

}  // namespace kiv
