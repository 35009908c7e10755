#pragma once
// The testing module's `patchInternals`: patch files read, applied and made by the package
// manager's patch code, from scripts. Engine-facing.

namespace JSC {
class JSValue;
}

namespace kiv::Host {
class GlobalObject;
}

namespace kiv::install_script {

// The object of parse, apply and makeDiff; a new one per call.
JSC::JSValue create_patch_internals(Host::GlobalObject* global);

}
