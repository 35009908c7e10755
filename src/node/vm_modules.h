#pragma once
// node:vm's modules: the native object behind SourceTextModule and SyntheticModule (the binding's
// `Module`), over the engine's module records, with linking to other vm modules and evaluation
// under a time limit. Engine-facing.

namespace JSC {
class JSObject;
}

namespace kiv::Host {
class GlobalObject;
}

namespace kiv::node_vm {

// Puts `Module` and the status constants kUnlinked to kErrored on the vm binding object.
void add_module_binding(Host::GlobalObject* global, JSC::JSObject* binding);

}  // namespace kiv::node_vm
