#pragma once
// node:module's global search paths: `Module._initPaths` (a built-in script function) and the
// `Module.globalPaths` list it computes from HOME, NODE_PATH and the executable's location.

namespace JSC {
class JSObject;
}

namespace kiv::Host {
class GlobalObject;
}

namespace kiv::builtins {

// Puts `_initPaths` on the node:module object (a plain writable, enumerable, configurable data
// property) and runs it once, so `globalPaths` is filled as a fresh process sees it. Call it after
// the module object is reachable through its registry slot's creator (the function reads it there).
// A failure of that first run (other than termination) leaves `globalPaths` an empty array.
void install_module_global_paths(Host::GlobalObject* global, JSC::JSObject* module);

}  // namespace kiv::builtins
