#pragma once

namespace JSC {
class JSObject;
class JSPromise;
}
namespace kiv::Host {
class GlobalObject;
}

namespace kiv::builtins {

// Start-up registration of WebAssembly.compileStreaming's and instantiateStreaming's hook.
void register_wasm_streaming();

// A WasmStreamingCompiler of a new engine compiler (compile mode) that settles `promise`, as the
// hook makes for a body stream; for tests of its methods.
JSC::JSObject* create_wasm_streaming_compiler(Host::GlobalObject* global, JSC::JSPromise* promise);

}  // namespace kiv::builtins
