#pragma once
// Node's start-up option that changes the intrinsics of every new global: --disable-proto=delete
// or throw. The main thread sets it once before its first global is made; each global reads it as
// it is made.

#include <atomic>
#include <cstdint>

namespace JSC {
class JSGlobalObject;
}

namespace kiv::intrinsic_options {

enum class ProtoMode : uint8_t { keep, remove, throw_on_access };

inline std::atomic<ProtoMode> proto_mode { ProtoMode::keep };

// Object.prototype.__proto__ of a new global (a script thread's, a vm context's, a ShadowRealm's)
// follows the mode: removed, or an accessor that throws ERR_PROTO_ACCESS.
void apply_proto_mode(JSC::JSGlobalObject* global);

}
