#pragma once
// Engine start-up (once per process) and the creation of an engine VM with the runtime's global
// object. Engine-free: the virtual-machine layer includes it without the engine's headers.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace JSC {
class VM;
class JSGlobalObject;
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
void Engine__initialize(const char* const* environment, size_t count, InvalidEngineOptionHandler on_invalid, bool caller_flag, bool eval_mode);

// Creates an engine VM (the small heap when `mini_mode`, else the main VM's large heap) and the
// runtime's global object on it, with the calling thread as its thread. The console writer pair and
// the worker record (null outside workers) are carried on the global object. A context identifier
// of 2 or more selects the non-main set-up; `second_engine_mode` is carried by the VM layer's callers
// and changes nothing here yet. Allocation failures are fatal. Returns with the VM's
// lock released; the global object is protected from collection for the life of the VM.
Host::GlobalObject* GlobalObject__create(void* console_writers, uint32_t script_execution_context_id, bool mini_mode, bool second_engine_mode, void* worker);
// Tears down the global object and its VM (the orderly-exit path that destroys the VM).
void GlobalObject__destroy(Host::GlobalObject* global);

JSC::VM* GlobalObject__vm(Host::GlobalObject* global);
void GlobalObject__setVirtualMachine(Host::GlobalObject* global, VirtualMachine* vm);

// Ends a termination: clears the VM's termination request and trap, and the pending exception when
// it is the termination exception.
void JSGlobalObject__clearTermination(JSC::JSGlobalObject* global);
// Sets the time zone of the date functions from an IANA zone name; false when the engine refuses it.
bool JSGlobalObject__setTimeZone(JSC::JSGlobalObject* global, const char* zone, size_t length);

namespace vm_setup {
// The machine's memory size as the engine estimates it (physical memory rounded up to 128 MiB, or
// 512 MiB when unknown), recorded by the first VM creation; 0 before. The crash banner's "Machine".
extern std::atomic<uint64_t> machine_memory_size;
}  // namespace vm_setup

}  // namespace kiv
