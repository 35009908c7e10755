#pragma once
// `internalErrorName` of node:util (built-in binding 85): the libuv-style name of a negative system
// error number ("ENOENT" for -2, "EOF" for -4095), "Unknown system error <n>" for others.
// Engine-facing.

namespace JSC {
class JSValue;
}

namespace kiv::Host {
class GlobalObject;
}

namespace kiv::node_error_names {

JSC::JSValue create_internal_error_name(Host::GlobalObject* global);

}  // namespace kiv::node_error_names
