#pragma once
// The native half of node:inspector's in-process sessions (built-in binding `inspector_binding`):
// the CPU profiler's start and stop with its `.cpuprofile` document, precise coverage in the
// protocol's ScriptCoverage shape, a full collection, the scripts the engine compiled (for
// Debugger.scriptParsed), and open, close and waitForDebugger on the main thread's debugger.

#include <JavaScriptCore/JSCJSValue.h>

namespace kiv::Host {
class GlobalObject;
}

namespace kiv::node_inspector {

JSC::JSValue create_inspector_binding(Host::GlobalObject* global);

}  // namespace kiv::node_inspector
