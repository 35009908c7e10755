#pragma once
// The objects process.binding(name) answers with: 'http_parser' (node/http_parser_binding.h), 'uv',
// 'buffer', 'fs', 'natives' and 'util'.
// Engine-facing.

#include <JavaScriptCore/JSCJSValue.h>

namespace kiv::Host {
class GlobalObject;
}

namespace kiv::node {

// The 'util' object holds node:util/types' own functions: the module area, which builds that
// module, hands over how to reach its exports (the exports object, or empty with an exception).
void set_util_types_source(JSC::JSValue (*source)(Host::GlobalObject* global));

// The global object's process.binding("constants") object, made on first use; node:zlib takes its
// constants from it and publishes its zlib tree as zlib.constants.
JSC::JSValue constants_binding_of(Host::GlobalObject* global);

// Installs process.binding's lookup and the lazy values behind it (once per process).
void register_process_bindings();

}  // namespace kiv::node
