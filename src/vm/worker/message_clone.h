#pragma once
// The byte form of a message between two threads' VMs: a value is written on the sender's thread
// and read back as a fresh value on the receiver's, so no engine cell crosses threads. Kept:
// primitives (BigInt included), plain objects (own enumerable string keys), arrays, Date, RegExp,
// Map, Set, ArrayBuffer, typed arrays, DataView, errors (name, message, stack, cause), and shared
// or cyclic references within one message. Functions, symbols and other native objects fail with
// a DataCloneError. Engine-free.

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/js_value.h"

namespace JSC {
class JSGlobalObject;
}

namespace kiv::message_clone {

using Bytes = std::vector<uint8_t>;

// Writes `value` into `out`; false with a DataCloneError (or the exception a getter threw)
// pending on `global`.
bool serialize(JSC::JSGlobalObject* global, EncodedJSValue value, Bytes& out);
// Throws the "DataCloneError" DOMException with `message` (UTF-8) on `global`.
void throw_data_clone_error(JSC::JSGlobalObject* global, std::string_view message);
// A new value from bytes made by `serialize`; empty with an exception pending when the bytes are
// not a message.
EncodedJSValue deserialize(JSC::JSGlobalObject* global, const Bytes& bytes);

}  // namespace kiv::message_clone
