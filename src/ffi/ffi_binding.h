#pragma once
// The native side of kiv:ffi: `Kiv.FFI` (the object the module takes its natives from) and the
// `cc` function of built-in binding `cc`. Engine-facing.

namespace JSC {
class JSValue;
}

namespace kiv::Host {
class GlobalObject;
}

namespace kiv::ffi {

// Registers `Kiv.FFI` (made on first read); at start-up.
void register_kiv_ffi();
// The native `cc` of kiv:ffi.
JSC::JSValue create_cc_function(Host::GlobalObject* global);

}  // namespace kiv::ffi
