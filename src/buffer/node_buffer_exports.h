#pragma once
// node:buffer's exports object, made once per global object. Engine-facing (needs engine_pch.h).

namespace JSC {
class JSObject;
}

namespace kiv::Host {
class GlobalObject;
}

namespace kiv::buffer {

JSC::JSObject* node_buffer_exports(Host::GlobalObject* global);

// Start-up, with the Buffer class.
void register_node_buffer_exports();

}  // namespace kiv::buffer
