#pragma once
// Script values the loaders make for a module: a path or URL string, the bytes of a WebAssembly
// entry. (Data files convert through the data-format converter of the parse functions.)

#include <string>
#include <string_view>

#include "engine/js_value.h"

namespace JSC {
class JSGlobalObject;
}

namespace kiv::module_loader {

// A script string of UTF-8 text (invalid sequences replaced).
EncodedJSValue string_value(JSC::JSGlobalObject* global, std::string_view text);

// Stores `bytes` as a Uint8Array in the global property "wasmSourceBytes", where the WebAssembly
// runner module looks before it reads the file; false when an exception stopped it (cleared).
bool set_wasm_source_bytes(JSC::JSGlobalObject* global, std::string_view bytes);

// The value an import of the HTML file at `path` yields (Kiv.serve serves it as a page); 0 with
// the exception pending when making it threw.
EncodedJSValue html_bundle_value(JSC::JSGlobalObject* global, std::string_view path);

} // namespace kiv::module_loader
