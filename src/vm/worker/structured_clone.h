#pragma once
// The global `structuredClone(value, options)`: a deep copy through the byte form of thread
// messages, in the same global object. ArrayBuffers named in `options.transfer` move to the copy
// and message ports in it are handed to new port objects (the originals are detached); a
// SharedArrayBuffer is copied into a new one. Engine-free interface.

namespace kiv {

// Registers the global; once, at start-up, before the first global object is made.
void register_structured_clone_global();

}  // namespace kiv
