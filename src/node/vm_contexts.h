#pragma once
// The native half of node:vm (built-in binding 89): context globals joined to a caller's object,
// script runs with a CPU time limit, and compiled functions. The script module keeps the map from
// a contextified object to its context global. Engine-facing.

#include <cstddef>

namespace JSC {
class JSValue;
}

namespace kiv::Host {
class GlobalObject;
struct RuntimeHooks;
}

namespace kiv::node_vm {

// The binding object node:vm builds on (its script side says what each function takes).
JSC::JSValue create_vm_binding(Host::GlobalObject* global);

// Routes the dynamic imports of code compiled by node:vm to the callback given for it.
void fill_runtime_hooks(Host::RuntimeHooks& hooks);

// True while node:vm hands an import to the main context's loader on purpose without a referrer
// (it imports from the working directory); any other import() without one has no script behind it.
bool importing_from_working_directory();

// The contexts node:vm made on this thread that the collector has not freed yet.
size_t live_context_count();

}  // namespace kiv::node_vm
