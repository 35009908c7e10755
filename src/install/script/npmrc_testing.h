#pragma once
// The testing module's `iniInternals.loadNpmrc`: an .npmrc text applied by the package manager's
// loader, the default registry's settings returned. Engine-facing.

namespace JSC {
class JSValue;
}

namespace kiv::Host {
class GlobalObject;
}

namespace kiv::install_script {

// The object holding `loadNpmrc`; a new one per call.
JSC::JSValue create_ini_internals(Host::GlobalObject* global);

}
