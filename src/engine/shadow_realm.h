#pragma once
// ShadowRealm globals: a realm is a bare engine global with its own module registry. Its imports
// resolve and load through the runtime's loader and evaluate inside the realm; the runtime's
// built-in modules are not reachable from it.

namespace JSC {
class JSGlobalObject;
}

namespace kiv::Host {

// The global object of a new ShadowRealm made by code of `global` (a runtime global, a context or
// another realm).
JSC::JSGlobalObject* create_shadow_realm_global(JSC::JSGlobalObject* global);

// Whether `global` is the global object of a ShadowRealm.
bool is_shadow_realm_global(const JSC::JSGlobalObject* global);

}  // namespace kiv::Host
