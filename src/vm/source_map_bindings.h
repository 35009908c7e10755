#pragma once
// The internal binding of the built-in modules for compact source-map blobs: an object with
// find(blob, line, column), toVLQ(blob) and fromVLQ(mappings). The built-in module loader hands
// it to the modules that need it.
namespace JSC {
class JSGlobalObject;
class JSObject;
}

namespace kiv {

JSC::JSObject* create_internal_source_map_binding(JSC::JSGlobalObject* global);

}  // namespace kiv
