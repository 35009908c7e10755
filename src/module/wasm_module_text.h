#pragma once
// A WebAssembly binary imported as an ES module (node's --experimental-wasm-modules): the modules
// its imports name and the names it exports, read from the binary, and the module text that
// imports those modules, instantiates the binary with them and exports what it exports. Engine-free.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::module_loader {

struct WasmModuleShape {
    // The module names of the imports, each once, in the order of their first import.
    std::vector<std::string> import_modules;
    // The export names, in the binary's order.
    std::vector<std::string> exports;
};

// Nothing when the bytes are no WebAssembly binary or its import or export section is cut short.
std::optional<WasmModuleShape> read_wasm_module_shape(std::string_view bytes);

// The ES module text for a binary of that shape whose bytes the text carries. Names of any text
// are written as string literals, never as code.
std::string wasm_es_module_text(const WasmModuleShape& shape, std::string_view bytes);

} // namespace kiv::module_loader
