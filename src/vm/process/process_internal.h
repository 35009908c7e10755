#pragma once
// Shared by the process object's own files: the hidden state record and small engine helpers.
// Engine-facing (engine_pch.h).

#include <string>
#include <string_view>
#include <vector>

#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "vm/process/process_object.h"

struct rusage;

namespace kiv::process_detail {

// The process object's native state: one contiguous array, kept by the global object as its
// next-tick queue (so the microtask drain finds it) and reachable from nowhere else. A global object
// has one as soon as its process object exists.
enum StateSlot : unsigned {
    TickHead,          // index of the next tick entry to run
    Ticks,             // array of (callback, count, arguments...) entries, see next_tick.cpp
    LateTick,          // true while the running tick has a hooks' record begun late (hooks enabled in it)
    Events,            // null-prototype object: event name -> array of listeners
    ProcessObject,     // the `process` object
    CaptureCallback,   // `setUncaughtExceptionCaptureCallback`'s function, or null
    ExitDispatched,    // true once 'exit' was emitted
    MaxListeners,      // `setMaxListeners` value
    WarnedEvents,      // null-prototype object: events whose leak warning was printed
    Draining,          // true while the next-tick queue runs
    MainOverride,      // the value assigned to `Kiv.main`, or undefined
    AssertWarned,      // true once process.assert's deprecation warning was emitted
    ActiveHandles,     // the script listers of live handles and requests (active_resources.cpp), or undefined
    SourceMapsEnabled, // `process.sourceMapsEnabled`: --enable-source-maps or setSourceMapsEnabled's last value
    TickRunner,        // the script function that runs queued ticks (made on the first drain), or undefined
    ResourceUsagePrototype, // the prototype of ResourceUsage objects, made on first need
    DebugPort,         // `process.debugPort`: --inspect-port's value, 9229 without it, or the last one set
    StateSlotCount
};

JSC::JSArray* state_of(Host::GlobalObject* global);
inline JSC::JSValue state_get(JSC::JSArray* state, StateSlot slot) { return state->getIndexQuickly(slot); }
inline void state_set(JSC::VM& vm, JSC::JSArray* state, StateSlot slot, JSC::JSValue value) { state->setIndexQuickly(vm, slot, value); }

Host::GlobalObject* runtime_global(JSC::JSGlobalObject* global);

// What `process.argv` and `Kiv.argv` list.
std::vector<std::string> script_arguments(Host::GlobalObject* global);

// Engine string of UTF-8 text.
JSC::JSString* js_string(JSC::VM& vm, std::string_view text);
JSC::Identifier identifier(JSC::VM& vm, std::string_view text);

// A child's rusage as the 18 numbers its exit reports, and a new ResourceUsage object over such
// numbers (undefined for anything else); in resource_usage.cpp.
JSC::JSValue usage_numbers(JSC::JSGlobalObject* global, const struct rusage& usage);
JSC::JSValue resource_usage_object(Host::GlobalObject* global, JSC::JSValue numbers);

// Native function helper.
void put_function(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSObject* target, std::string_view name, unsigned length, JSC::NativeFunction function, unsigned attributes = 0);

// The emitter methods and state, in process_events.cpp.
void install_event_methods(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSObject* target);
bool emit_event(Host::GlobalObject* global, JSC::PropertyName event, const JSC::ArgList& arguments);
size_t listener_count(Host::GlobalObject* global, JSC::PropertyName event);
// A listener the process starts with (node's own), while the process object is being made.
void add_startup_listener(Host::GlobalObject* global, JSC::PropertyName event, JSC::JSValue listener);
// Called by the emitter when the first listener of an event is added or the last one removed.
void on_listener_presence(Host::GlobalObject* global, JSC::PropertyName event, bool present);

// The next-tick queue, in next_tick.cpp.
void install_next_tick(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSObject* process);
// `arguments`: an array of the call's arguments, or undefined for none.
void queue_tick(Host::GlobalObject* global, JSC::JSValue callback, JSC::JSValue arguments);
void drain_next_ticks(JSC::JSObject* queue, JSC::VM& vm, Host::GlobalObject* global);

// Warnings, in warnings.cpp.
void install_warning_methods(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSObject* process);
// Emits an error object as a process warning (on the next tick).
void emit_warning_object(Host::GlobalObject* global, JSC::JSObject* warning);

// The environment object, in process_env.cpp.
JSC::JSObject* create_env_object(JSC::VM& vm, Host::GlobalObject* global);

// Standard streams, in process_streams.cpp.
void install_streams(JSC::VM& vm, Host::GlobalObject* global, JSC::JSObject* process);

// Signals, in signals.cpp: starts or stops delivering `signal` to this VM.
void watch_signal(Host::GlobalObject* global, int signal, bool watch);
// `process.kill`, in process_kill.cpp.
void install_kill_method(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSObject* process);

// The `Kiv` namespace members of the running program, in kiv_members.cpp; at start-up.
void register_kiv_members();
// `Kiv.spawnSync`, in spawn_sync_binding.cpp; at start-up.
void register_spawn_sync();

// `send`, `disconnect`, `connected` and `channel`, in vm/ipc/vm_ipc.cpp.
void install_ipc_methods(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSObject* process);
// `process.channel.ref()` / `unref()`: from then on the script decides whether the channel holds
// the loop.
JSC::EncodedJSValue set_channel_ref(JSC::JSGlobalObject* global, bool enabled);

// The exit-related members, in exit.cpp.
// process.config, process.features and process.umask (process_config.cpp).
void install_config_members(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSObject* process);

void install_exit_methods(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSObject* process);

// abort, cpuUsage, resourceUsage, memory limits, credential setters and the like, in process_system.cpp.
void install_system_methods(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSObject* process);

// getActiveResourcesInfo, _getActiveHandles and _getActiveRequests, in active_resources.cpp.
void install_active_resource_methods(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSObject* process);
// The registry behind those (made on first use): modules push listers onto its `handles` and
// `requests` arrays.
JSC::JSValue create_active_handles_registry(Host::GlobalObject* global);
// `@lazy(pending_deprecation)` (warnings.cpp): Process::pending_deprecation as a boolean, for built-in modules.
JSC::JSValue create_pending_deprecation_flag(Host::GlobalObject* global);

// `process.binding`, in process_binding.cpp.
void install_binding_method(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSObject* process);

}  // namespace kiv::process_detail
