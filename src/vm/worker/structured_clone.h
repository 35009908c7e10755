#pragma once
// The global `structuredClone(value, options)`: a deep copy through the byte form of thread
// messages, in the same global object. ArrayBuffers named in `options.transfer` move to the copy
// and message ports in it are handed to new port objects (the originals are detached); a
// SharedArrayBuffer is copied into a new one. Engine-facing.

#include <JavaScriptCore/JSCJSValue.h>

namespace kiv {

namespace Host {
class GlobalObject;
}

// Registers the global; once, at start-up, before the first global object is made.
void register_structured_clone_global();

// The testing module's `structuredCloneAdvanced` (value, transferList, forTransfer, forStorage,
// context), made in `global`.
JSC::JSValue create_structured_clone_advanced(Host::GlobalObject* global);

}  // namespace kiv
