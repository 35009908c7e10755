#pragma once
// node:module's `SourceMap` class (node_module_source_map.classes.json): a version-3 payload decoded
// once into a shared parsed map, looked up by `findEntry` and `findOrigin` with zero-based positions.
// Also the two record shapes those lookups return, made once per global object so a record is one
// allocation and direct slot stores.
#include <cstddef>
#include <vector>

#include <wtf/text/WTFString.h>

#include "engine/generated/generated_class.h"
#include "engine/lazy_values.h"

namespace JSC {
class CallFrame;
class JSGlobalObject;
class JSObject;
}

namespace kiv {

namespace sourcemap {
class ParsedSourceMap;
}

// The lazy class of `SourceMap` and the lazy value slots of its two record structures.
inline constexpr unsigned source_map_lazy_class = 80;
namespace source_map_slots {
inline constexpr unsigned entry_structure = lazy_value::source_map_entry_structure;
inline constexpr unsigned origin_structure = lazy_value::source_map_origin_structure;
}  // namespace source_map_slots

class NodeModuleSourceMap {
public:
    // new SourceMap(payload, options): decodes payload.mappings against payload.sources and
    // payload.names; keeps payload and options.lineLengths (an array) in the wrapper's slots.
    static HostCallResult constructor(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue wrapper);

    // findEntry(line, column) / findOrigin(line, column): {} when no mapping covers the position.
    HostCallResult find_entry(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    HostCallResult find_origin(JSC::JSGlobalObject* global, JSC::CallFrame* frame);

    void finalize();
    size_t estimated_size() const;

    sourcemap::ParsedSourceMap* map = nullptr; // one reference, released by finalize
    std::vector<WTF::String> sources;
    std::vector<WTF::String> names;
};

// Records of the fixed shapes: { generatedLine, generatedColumn, originalLine, originalColumn,
// originalSource, name } and { name, line, column, fileName }, with the values in that order.
EncodedJSValue createSourceMapEntryObject(JSC::JSGlobalObject* global, EncodedJSValue generated_line, EncodedJSValue generated_column,
                                          EncodedJSValue original_line, EncodedJSValue original_column,
                                          EncodedJSValue original_source, EncodedJSValue name);
EncodedJSValue createSourceMapOriginObject(JSC::JSGlobalObject* global, EncodedJSValue name, EncodedJSValue line,
                                           EncodedJSValue column, EncodedJSValue file_name);

// node:module's `SourceMap` constructor of the global object (the same one on every call).
EncodedJSValue node_module_source_map_constructor(JSC::JSGlobalObject* global);
// Puts `SourceMap` and `findSourceMap` (always undefined: no map is looked up) on node:module.
void install_node_module_source_map(JSC::JSGlobalObject* global, JSC::JSObject* module);

}  // namespace kiv
