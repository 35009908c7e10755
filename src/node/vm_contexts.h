#pragma once
// The native half of node:vm (built-in binding 89): context globals joined to a caller's object,
// script runs with a CPU time limit, and compiled functions. The script module keeps the map from
// a contextified object to its context global. Engine-facing.

namespace JSC {
class JSValue;
}

namespace kiv::Host {
class GlobalObject;
}

namespace kiv::node_vm {

// The binding object: createContext(sandbox, allowStrings, allowWasm), isContextGlobal(value),
// checkSyntax(code, filename, line, column), run(code, filename, line, column, context, timeout),
// compileFunction(code, params, filename, line, column, context, extensions).
JSC::JSValue create_vm_binding(Host::GlobalObject* global);

}  // namespace kiv::node_vm
