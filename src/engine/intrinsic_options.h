#pragma once
// Node's start-up options that change the intrinsics of every new global:
// --disallow-code-generation-from-strings and --disable-proto=delete|throw. The main thread sets
// them once before its first global is made; each global reads them as it is made.

#include <atomic>
#include <cstdint>

namespace JSC {
class JSGlobalObject;
}

namespace kiv::intrinsic_options {

enum class ProtoMode : uint8_t { keep, remove, throw_on_access };

inline std::atomic<bool> disallow_code_generation { false };
inline std::atomic<ProtoMode> proto_mode { ProtoMode::keep };

// Object.prototype.__proto__ of a new global (a script thread's, a vm context's, a ShadowRealm's)
// follows the mode: removed, or an accessor that throws ERR_PROTO_ACCESS.
void apply_proto_mode(JSC::JSGlobalObject* global);

// A script thread's global (main, worker, test isolation): the __proto__ mode, and eval and
// Function refuse strings when asked. A vm context decides code generation with its own
// codeGeneration option, as in node.
void apply_to_thread_global(JSC::JSGlobalObject* global);

}
