#pragma once
// A collectable cell carrying one counted native pointer through promise reactions: the server
// passes it as the context of `JSValue__then`, and each reaction takes the pointer out once. A cell
// collected while it still holds its pointer gives the reference back through the event loop (never
// during the sweep itself). Engine-free.

#include <cstdint>

#include "engine/js_value.h"

namespace kiv {

// Tags 0 to 6: which kind of native owner the pointer designates.
inline constexpr uint8_t native_promise_context_max_tag = 6;

// The cell, owning the reference handed over with `pointer` (48 bits at most).
EncodedJSValue NativePromiseContext__create(JSC::JSGlobalObject* global, void* pointer, uint8_t tag);
// The pointer, leaving 0 in its place; null when it was already taken (or `value` is no context).
void* NativePromiseContext__take(EncodedJSValue value);
// The tag of a context (kept after the pointer is taken).
uint8_t NativePromiseContext__tag(EncodedJSValue value);

// Gives back the reference of a pointer whose cell was collected untaken. Called from the
// collector's sweep on the VM's thread: it must only queue work (the event loop's release task) and
// never touch the owner. Not called while the engine VM is being destroyed. Set once at start-up;
// while unset, such references are kept (leaked), never released during a sweep.
using NativePromiseContextReleaser = void (*)(void* pointer, uint8_t tag);
void set_native_promise_context_releaser(NativePromiseContextReleaser releaser);

}  // namespace kiv
