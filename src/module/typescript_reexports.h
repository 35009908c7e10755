#pragma once

#include "engine/lazy_values.h"
// TypeScript modules export again what they import, and a name so exported may be a type (an
// interface, a type alias, a name from a .d.ts file) that has no binding at run time. The module
// loader's link step drops such a name from a TypeScript module's exports when it resolves to
// nothing, so the module links and its namespace simply lacks the name; a module that imports the
// name as a value still fails with the engine's "not found" error. Engine-facing.

namespace JSC {
class AbstractModuleRecord;
class JSGlobalObject;
}  // namespace JSC

namespace kiv::module_loader {

// Lazy value slot of the global object holding the installed link step (set once it is in place).
inline constexpr unsigned type_reexport_link_slot = lazy_value::type_reexport_link;

// Replaces, once per global object, the loader's link step of one module with one that first drops
// the unresolvable re-exports of TypeScript modules (the module itself and the modules whose
// namespace its link makes), and afterwards gives a link error the position of the failing name
// (link_error_location.h).
void install_type_reexport_link(JSC::JSGlobalObject* global);

// Drops the re-exports of `record` that resolve to no binding; false with an exception pending.
// For tests and the link step; `record` must come from a TypeScript module.
bool drop_unresolved_reexports(JSC::JSGlobalObject* global, JSC::AbstractModuleRecord* record);

}  // namespace kiv::module_loader
