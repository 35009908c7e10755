#pragma once
// The native half of node:path (built-in binding 73): an array of two binding objects, posix and
// win32, each with `basename`, `dirname`, `extname`, `format`, `isAbsolute`, `join`, `normalize`,
// `parse`, `relative`, `resolve` and `toNamespacedPath`. One native per name serves both
// flavours. Strings (and String objects) are read as UTF-8 (ASCII Latin-1 text in place); other
// arguments throw ERR_INVALID_ARG_TYPE naming the argument. Engine-facing.

namespace JSC {
class JSValue;
}

namespace kiv::Host {
class GlobalObject;
}

namespace kiv::node_path {

// A new [posix, win32] pair on every call.
JSC::JSValue create_path_bindings(Host::GlobalObject* global);

}  // namespace kiv::node_path
