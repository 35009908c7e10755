#pragma once
// The script value of a data file's syntax tree (JSON with comments, TOML, YAML, JSON5): objects,
// arrays, strings, numbers, booleans, null and undefined, built in a global object.

#include <string>
#include <string_view>

#include "engine/js_value.h"
#include "toolchain/ast.h"

namespace JSC {
class JSGlobalObject;
}

namespace kiv::module_loader {

// The value of `tree`, or 0 with `error` set ("Cannot convert argument type to JS" for a node that
// is no data, "OutOfMemory", "StackOverflow" for nesting deeper than the limit); never leaves an
// exception pending. Script thread only.
EncodedJSValue data_tree_to_value(JSC::JSGlobalObject* global, const ast::Expr& tree, std::string& error);

// A script string of UTF-8 text (invalid sequences replaced).
EncodedJSValue string_value(JSC::JSGlobalObject* global, std::string_view text);

// Stores `bytes` as a Uint8Array in the global property "wasmSourceBytes", where the WebAssembly
// runner module looks before it reads the file; false when an exception stopped it (cleared).
bool set_wasm_source_bytes(JSC::JSGlobalObject* global, std::string_view bytes);

} // namespace kiv::module_loader
