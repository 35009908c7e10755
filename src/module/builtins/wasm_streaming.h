#pragma once

namespace kiv::builtins {

// Start-up registration of WebAssembly.compileStreaming's and instantiateStreaming's hook.
void register_wasm_streaming();

}  // namespace kiv::builtins
