#pragma once
// Secure-context objects of one global object, reused when the same TLS configuration (reduced to a
// 64-bit key by the TLS configuration code) is asked for again. Entries are weak: an object nothing
// else holds is collected and its entry then reads as absent. Engine-free.

#include <cstdint>

#include "engine/js_value.h"

namespace JSC {
class JSObject;
}

namespace kiv {

// The cached object, or null (no entry, or its object was collected).
JSC::JSObject* SecureContextCache__get(JSC::JSGlobalObject* global, uint64_t key);
// Stores a weak reference to `value` under `key` (replacing the entry's object); a value that is not
// an object is not stored.
void SecureContextCache__set(JSC::JSGlobalObject* global, uint64_t key, EncodedJSValue value);

}  // namespace kiv
