#pragma once
// Specialised readers for the properties native code reads most: well-known names read without
// making strings, own properties by key, side-effect-free reads of `errors` and `code`, the element
// storage of ordinary arrays, and small helpers for arrays, byte arrays, buffers and Maps.

#include <cstddef>
#include <cstdint>

#include "engine/byte_views.h"
#include "engine/js_value.h"

namespace JSC {
class ArrayBuffer;
}

namespace kiv {

// Well-known property names, read through the VM's shared identifiers.
enum class BuiltinName : uint8_t {
    method = 0,
    headers = 1,
    status = 2,
    statusText = 3,
    url = 4,
    body = 5,
    data = 6,
    toString = 7,
    redirect = 8,
    inspectCustom = 9,  // Symbol.for("nodejs.util.inspect.custom")
    highWaterMark = 10,
    path = 11,
    stream = 12,
    asyncIterator = 13,  // Symbol.asyncIterator
    name = 14,
    message = 15,
    error = 16,
    default_ = 17,
    encoding = 18,
    fatal = 19,
    ignoreBOM = 20,
    type = 21,
    signal = 22,
    cmd = 23,
};

// An ordinary property read (prototype chain, getters, proxies) of `object`, which must be an
// object; `js_value::deleted` when absent, empty when an exception is thrown.
EncodedJSValue JSValue__fastGetBuiltinProperty(EncodedJSValue object, JSC::JSGlobalObject* global, BuiltinName name);
// The own data property `errors`, read from the structure (no getter, no prototype); null when absent.
EncodedJSValue JSValue__getOwnErrorsProperty(EncodedJSValue value, JSC::JSGlobalObject* global);
// An own property by key: integral keys read indexes, others become property keys (may throw);
// getters run; empty when absent or on exception.
EncodedJSValue JSValue__getOwnByValue(EncodedJSValue object, JSC::JSGlobalObject* global, EncodedJSValue key);
// `code` when a side-effect-free lookup finds it as a plain data value; empty otherwise (accessors,
// proxies, null).
EncodedJSValue JSObject__getCodeWithoutSideEffects(JSC::JSGlobalObject* global, EncodedJSValue object);

// The elements of an ordinary array of script values or 32-bit integers whose prototype chain is
// untouched: iterate them without calling into script, and check `JSArray__fastElementsStillValid`
// after anything that may run script. Null when the conditions fail.
const EncodedJSValue* JSArray__fastElements(EncodedJSValue value, uint32_t* out_length);
bool JSArray__fastElementsStillValid(EncodedJSValue array, const EncodedJSValue* elements, uint32_t length);
// A new array of the values in order; empty when an exception was already pending.
EncodedJSValue JSArray__fromValues(JSC::JSGlobalObject* global, const EncodedJSValue* values, size_t count);
// A Uint8Array of `length` bytes with unspecified contents; empty when it cannot be made.
EncodedJSValue JSUint8Array__createUninitialized(JSC::JSGlobalObject* global, size_t length);
void ArrayBuffer__toRecord(JSC::ArrayBuffer* buffer, ArrayBufferViewRecord* out);

EncodedJSValue JSMap__create(JSC::JSGlobalObject* global);
// The value under `key`, or undefined; empty on exception.
EncodedJSValue JSMap__get(EncodedJSValue map, JSC::JSGlobalObject* global, EncodedJSValue key);
void JSMap__set(EncodedJSValue map, JSC::JSGlobalObject* global, EncodedJSValue key, EncodedJSValue value);
void JSMap__clear(EncodedJSValue map, JSC::JSGlobalObject* global);
uint32_t JSMap__size(EncodedJSValue map);

}  // namespace kiv
