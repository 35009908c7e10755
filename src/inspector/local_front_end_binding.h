#pragma once
// The built-in binding `inspector_local_front_end`: node:inspector's sessions of the main thread
// speak the engine's own protocol to its inspector through it (breakpoints, pauses, call frames).
// Engine-facing.

#include <JavaScriptCore/JSCJSValue.h>

namespace kiv::Host {
class GlobalObject;
}

namespace kiv::inspector {

JSC::JSValue create_local_front_end_binding(Host::GlobalObject* global);

}  // namespace kiv::inspector
