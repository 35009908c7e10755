#pragma once
// Messages of plain values skip the byte form: a string, a flat object (own enumerable data
// properties holding primitives or strings), an array of integers or doubles without holes, or an
// array of primitives, strings and flat objects. They are taken on the sender's thread into a
// `PlainValue` that holds no engine cell or string object (only characters) and built again on
// the receiver's. Anything else is left to the byte form.

#include <cstdint>
#include <memory>

#include "engine/js_value.h"

namespace JSC {
class JSArray;
class JSGlobalObject;
class VM;
}

namespace kiv::message_clone {

struct PlainValue;

// The value as a plain value, or null when it is not one (or an exception is pending).
std::shared_ptr<PlainValue> take_plain_value(JSC::JSGlobalObject* global, EncodedJSValue value);
// The value again in `global`. Empty with an exception pending on failure.
EncodedJSValue make_plain_value(JSC::JSGlobalObject* global, PlainValue& plain);
// A copy for another receiver.
std::shared_ptr<PlainValue> copy_plain_value(const PlainValue& plain);
// The arrays the fast copies take (here and structuredClone's): the global's own array prototype,
// no named properties, dense Int32, Double or Contiguous storage. Their length, or -1.
int64_t plain_array_length(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSArray* array);

}  // namespace kiv::message_clone
