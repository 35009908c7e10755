#pragma once
// Addresses and raw memory for kiv:ffi: `ptr`, the twelve readers of `read`, and `toArrayBuffer`,
// `toBuffer` and `CString` over memory C code owns. These trust the caller's address, as C does.
// Engine-facing.

#include <JavaScriptCore/JSCJSValue.h>

namespace JSC {
class CallFrame;
class JSGlobalObject;
class JSObject;
}

namespace kiv::ffi {

JSC_DECLARE_HOST_FUNCTION(ffiPtr);
JSC_DECLARE_HOST_FUNCTION(ffiToArrayBuffer);
JSC_DECLARE_HOST_FUNCTION(ffiToBuffer);
JSC_DECLARE_HOST_FUNCTION(ffiCString);

// The `read` object: u8, u16, u32, ptr, i8, i16, i32, i64, u64, intptr, f32, f64.
JSC::JSObject* create_read_object(JSC::JSGlobalObject* global);

}  // namespace kiv::ffi
