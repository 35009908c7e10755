#pragma once
// The bridge between the "Debugger" thread, where the transports to inspector front ends run, and
// the JavaScript thread being debugged: one connection per front end carries protocol messages
// both ways through two locked queues, and while the debugged thread is stopped at a breakpoint
// it waits on the process-wide pause condition instead of running its event loop.
// Engine-facing (needs engine_pch.h).

#include <cstdint>
#include <string>
#include <string_view>

namespace JSC {
class JSObject;
}
namespace WTF {
class String;
}

namespace kiv {
namespace Host {
class GlobalObject;
}

// Adds the registry entry of `global`'s context; returns the context identifier.
uint32_t Kiv__registerInspectorContext(Host::GlobalObject* global);
// On the debugger thread, as it starts: tasks for the debugger thread are queued to `global`.
void Kiv__useDebuggerThread(Host::GlobalObject* global);
// The debugger thread's context; 0 before it started.
uint32_t Kiv__debuggerThreadContextId();
// On the debugger thread: hands the transport module its native functions for one URL; the
// address it listens at (empty when it connects out or failed). `from_script`: node:inspector's
// open(), whose failure to listen is reported without ending the program.
std::string Kiv__initJSDebuggerThread(Host::GlobalObject* global, uint32_t execution_context_id, std::string_view url, bool is_automatic, bool url_is_server, bool from_script = false);
// On the debugger thread: every listener and connection of the transports ends.
void Kiv__stopJSDebuggerTransports(Host::GlobalObject* global);
// On the debugged thread: its front ends are detached from its inspector.
void Kiv__disconnectFrontEnds(uint32_t context_id);
// On the debugged thread: serves its front ends' commands until one says it is ready
// ("Inspector.initialized"), without running the event loop.
void Kiv__waitForFrontEnd(uint32_t context_id);
// On the main thread once the debugger thread runs. `wait`: a front end must initialise the
// inspector before the program runs; `break_on_start`: the first front end pauses it at once.
void Kiv__setUpInspector(uint32_t context_id, bool wait, bool break_on_start);
// True while the main thread waits for a front end to initialise the inspector.
bool inspector_waits_for_front_end();
// Before a watch-mode reload: every front end hears "Kiv.canReload".
void Kiv__notifyInspectorWillReload();
// Returns once the debugger thread ran every task handed to it before this call (each message for a
// front end is written out by then), or after `timeout_ms`.
void Kiv__flushInspectorOutput(unsigned timeout_ms);
// node:inspector's sessions of a thread reach its inspector through one front end on that thread:
// `receiver` is called with each answer and with the pause and resume events.
bool Kiv__connectLocalFrontEnd(Host::GlobalObject* global, JSC::JSObject* receiver);
// Dispatches one command; its answer reaches the receiver before this returns.
void Kiv__dispatchFromLocalFrontEnd(Host::GlobalObject* global, const WTF::String& message);
void Kiv__disconnectLocalFrontEnd(Host::GlobalObject* global);
// A worker's exit, before its VM goes: its sessions' front end and its inspector go with it.
void Kiv__releaseThreadInspector(Host::GlobalObject* global);
// The global object's exit: its front ends are detached from the engine's inspector.
void Kiv__tearDownInspector(Host::GlobalObject* global);

}  // namespace kiv
