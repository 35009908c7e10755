#pragma once
// Small bridge services for native code that works without the engine's headers: an exception
// scope record, buffers adopted from the runtime allocator, and the async-context-frame test.
// Engine-free.

#include <cstddef>
#include <cstdint>

#include "engine/js_value.h"

namespace JSC {
class Exception;
class VM;
}  // namespace JSC

namespace kiv {

// The flat form of the engine's exception scope: it only remembers the VM.
struct ExceptionScope {
    JSC::VM* vm = nullptr;
};
// The source-location texts are accepted and not used.
void ExceptionScope__init(ExceptionScope* scope, JSC::JSGlobalObject* global, const char* function, const char* file, unsigned line);
// Services the VM's pending traps (termination among them) first, then returns the pending
// exception, or null.
JSC::Exception* ExceptionScope__exception(ExceptionScope* scope);
// The pending exception, or null, without servicing traps.
JSC::Exception* ExceptionScope__peekException(ExceptionScope* scope);

// An ArrayBuffer (or Uint8Array) over `length` bytes from the runtime allocator; the allocator frees
// them when the object dies (at once when nothing could be made: empty, exception pending). Length
// 0 gives an empty object.
EncodedJSValue JSArrayBuffer__adoptBytes(JSC::JSGlobalObject* global, uint8_t* bytes, size_t length);
EncodedJSValue JSUint8Array__adoptBytes(JSC::JSGlobalObject* global, uint8_t* bytes, size_t length);

// Whether the value is an AsyncContextFrame (its class or one derived from it).
bool JSValue__isAsyncContextFrame(EncodedJSValue value);

}  // namespace kiv
