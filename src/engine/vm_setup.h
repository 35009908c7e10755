#pragma once
// Engine start-up (once per process) and the creation of an engine VM with the runtime's global
// object. Engine-free: the virtual-machine layer includes it without the engine's headers.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/js_value.h"

namespace JSC {
class VM;
class JSGlobalObject;
class Structure;
}  // namespace JSC

namespace kiv {

class VirtualMachine;
namespace Host {
class GlobalObject;
}

// Told the whole "KIV_JSC_name=value" entry that the engine's option parser rejected; must not return.
using InvalidEngineOptionHandler = void (*)(const char* entry, size_t length);

// Starts the engine once per process (later calls do nothing): the engine reads its own `JSC_*`
// variables, then the runtime's fixed option values are set (eval mode also turns the concurrent JIT
// off), then every `KIV_JSC_` entry of `environment`, from the last to the first, goes to the option
// parser without its prefix. Incoherent combinations stop the process with the engine's
// "INCOHERENT OPTIONS: " messages. When the engine was already started by other code, nothing is
// applied. `caller_flag` is carried for the caller's command; no option depends on it yet.
// `shadow_realm`: the ShadowRealm global is offered (--experimental-shadow-realm).
void Engine__initialize(const char* const* environment, size_t count, InvalidEngineOptionHandler on_invalid, bool caller_flag, bool eval_mode,
    bool shadow_realm = false);

// Lets the allocator's scavenger thread start, which Engine__initialize holds back until the
// process first waits for events or collects garbage; later calls do nothing. Any thread.
void Engine__startAllocatorScavenger();

// Creates an engine VM (the small heap when `mini_mode`, else the main VM's large heap) and the
// runtime's global object on it, with the calling thread as its thread. The console writer pair and
// the worker record (null outside workers) are carried on the global object. A context identifier
// of 2 or more selects the non-main set-up; `second_engine_mode` is carried by the VM layer's callers
// and changes nothing here yet. Allocation failures are fatal. Returns with the VM's
// lock released; the global object is protected from collection for the life of the VM.
Host::GlobalObject* GlobalObject__create(void* console_writers, uint32_t script_execution_context_id, bool mini_mode, bool second_engine_mode, void* worker);
// The same for a second virtual machine (test isolation): null instead of a panic when the engine
// cannot make the VM.
Host::GlobalObject* GlobalObject__createForIsolation(void* console_writers, uint32_t script_execution_context_id, bool mini_mode, void* worker);
// A fresh global object on the VM of `global` (API lock held), made the thread's default; fatal when
// it cannot be made.
Host::GlobalObject* GlobalObject__createForTestIsolation(Host::GlobalObject* global, uint32_t script_execution_context_id);
// Tears down the global object and its VM (the orderly-exit path that destroys the VM).
void GlobalObject__destroy(Host::GlobalObject* global);

JSC::VM* GlobalObject__vm(Host::GlobalObject* global);
// The instance structure of lazy class `id` (made on first use) in the runtime global object of
// `global`, for native code that needs a structure without a wrapper; null on a thread without one.
JSC::Structure* GlobalObject__lazyStructureById(JSC::JSGlobalObject* global, unsigned id);
void GlobalObject__setVirtualMachine(Host::GlobalObject* global, VirtualMachine* vm);

// Ends a termination: clears the VM's termination request and trap, and the pending exception when
// it is the termination exception.
void JSGlobalObject__clearTermination(JSC::JSGlobalObject* global);
// The same for a VM: its stop request, trap and pending termination exception.
void VM__clearTermination(JSC::VM& vm);
// Sets the time zone of the date functions from an IANA zone name; false when the engine refuses it.
bool JSGlobalObject__setTimeZone(JSC::JSGlobalObject* global, const char* zone, size_t length);
// `process.env.TZ` was written (`zone` its UTF-8 text) or deleted (`zone` null): Date and Intl
// follow at once, in every VM of the process.
void JSGlobalObject__timeZoneVariableChanged(JSC::JSGlobalObject* global, const char* zone, size_t length);

// Runs the next-tick queue (once the process object made one) and the engine's microtasks; an
// exception that escapes goes to the uncaught-exception handling. True when execution was
// terminated (then nothing more runs).
bool JSGlobalObject__drainMicrotasks(JSC::JSGlobalObject* global);

// Byte buffers for scripts. Each returns the empty value with an exception pending on failure.
EncodedJSValue JSArrayBuffer__createFromBytes(JSC::JSGlobalObject* global, const uint8_t* bytes, size_t length);
// A Uint8Array, or a Node Buffer when `as_buffer`, holding a copy of the bytes.
EncodedJSValue JSGlobalObject__createUint8ArrayOrBuffer(JSC::JSGlobalObject* global, const uint8_t* bytes, size_t length, bool as_buffer);
// Called with the bytes and the context when the engine lets go of memory it did not copy.
using ExternalMemoryDeallocator = void (*)(void* bytes, void* context);
// An ArrayBuffer over `length` bytes of native memory, not copied.
EncodedJSValue JSArrayBuffer__createFromExternalBytes(JSC::JSGlobalObject* global, void* bytes, size_t length, ExternalMemoryDeallocator deallocator, void* context);
// A typed array over native memory; `kind` is the view kind of the bridge's numbering (48 Int8Array
// to 59 BigUint64Array, `ByteViewType` of byte_views.h); `length` is in bytes and must be a
// multiple of the element size. A refused kind or length takes nothing (the caller keeps the
// memory); otherwise the deallocator runs when the array's buffer dies, also when creation fails.
EncodedJSValue JSGlobalObject__createTypedArrayOverExternalMemory(JSC::JSGlobalObject* global, uint8_t kind, void* bytes, size_t length, ExternalMemoryDeallocator deallocator, void* context);

namespace vm_setup {
// The machine's memory size as the engine estimates it (physical memory rounded up to 128 MiB, or
// 512 MiB when unknown), recorded by the first VM creation; 0 before. The crash banner's "Machine".
extern std::atomic<uint64_t> machine_memory_size;
}  // namespace vm_setup

}  // namespace kiv
