#pragma once
// process.binding('constants'): os (errno, signals, dlopen, priority), fs, crypto, zlib and trace,
// each a tree of named numbers with a null prototype. Engine-facing.

namespace JSC {
class JSObject;
}

namespace kiv::Host {
class GlobalObject;
}

namespace kiv::node {

JSC::JSObject* create_constants_binding(Host::GlobalObject* global);

}  // namespace kiv::node
