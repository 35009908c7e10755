#pragma once
// The testing module's `npmTag` and `npa`: dependency specifiers classified and parsed by the
// package manager's own reader, from scripts. Engine-facing.

namespace JSC {
class JSValue;
}

namespace kiv::Host {
class GlobalObject;
}

namespace kiv::install_script {

// npmTag(specifier): the kind's name ("npm", "dist_tag", ...), undefined for a non-string.
JSC::JSValue create_npm_tag(Host::GlobalObject* global);
// npa(packages) or npa(specifier, name): the parsed version as an object.
JSC::JSValue create_npa(Host::GlobalObject* global);

}
