#pragma once
// The testing module's `cssInternals`: style sheets parsed and printed back from scripts (test,
// minifyTest, prefixTest, their WithOptions forms and attrTest). Engine-facing.

namespace JSC {
class JSValue;
}

namespace kiv::Host {
class GlobalObject;
}

namespace kiv::css_script {

// The object of the eight functions; a new one per call.
JSC::JSValue create_css_internals(Host::GlobalObject* global);

}
