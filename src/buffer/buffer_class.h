#pragma once

#include "engine/lazy_values.h"
// Node's `Buffer`: an engine Uint8Array whose structure has the Buffer prototype, so typed-array
// operations, bounds checks and collection stay the engine's. Per global object, made on first use:
// the prototype (its native and built-in methods), the constructor with its statics, and two
// structures (fixed memory; resizable or growable memory). The creation functions here are the one
// way native code hands bytes to scripts as a Buffer. Engine-facing (needs engine_pch.h).

#include <cstddef>
#include <cstdint>

#include <JavaScriptCore/ArrayBuffer.h>
#include <JavaScriptCore/JSTypedArrays.h>

namespace kiv::Host {
class GlobalObject;
}

namespace kiv::buffer {

// The largest Buffer, and the longest string made from one.
inline constexpr uint64_t max_length = 4294967296ull;
inline constexpr uint64_t max_string_length = 2147483647ull;

// Lazy value slots of the global object used by the Buffer class and node:buffer (engine/lazy_values.def).
namespace buffer_slots {
inline constexpr unsigned prototype = lazy_value::buffer_prototype;
inline constexpr unsigned constructor = lazy_value::buffer_constructor;
inline constexpr unsigned structure = lazy_value::buffer_structure;
inline constexpr unsigned resizable_structure = lazy_value::buffer_resizable_structure;
inline constexpr unsigned slow_buffer = lazy_value::slow_buffer;
inline constexpr unsigned node_buffer_exports = lazy_value::node_buffer_exports;
inline constexpr unsigned global_atob = lazy_value::global_atob; // node:buffer's atob and btoa, also globals
inline constexpr unsigned global_btoa = lazy_value::global_btoa;
}  // namespace buffer_slots

// The Buffer prototype: a plain object whose class name is "Uint8Array".
class JSBufferPrototype final : public JSC::JSNonFinalObject {
public:
    using Base = JSC::JSNonFinalObject;
    static constexpr unsigned StructureFlags = Base::StructureFlags;

    template<typename CellType, JSC::SubspaceAccess>
    static JSC::CompleteSubspace* subspaceFor(JSC::VM& vm)
    {
        return &vm.cellSpace();
    }

    static JSBufferPrototype* create(JSC::VM& vm, JSC::Structure* structure);
    static JSC::Structure* createStructure(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSValue prototype);
    DECLARE_INFO;

private:
    JSBufferPrototype(JSC::VM& vm, JSC::Structure* structure) : Base(vm, structure) {}
};

// The class of the global object (the runtime's global, else the thread's default one), made on
// first use.
JSBufferPrototype* buffer_prototype(JSC::JSGlobalObject* global);
JSC::JSObject* buffer_constructor(JSC::JSGlobalObject* global);
JSC::Structure* buffer_structure(JSC::JSGlobalObject* global);
JSC::Structure* resizable_buffer_structure(JSC::JSGlobalObject* global);
// `SlowBuffer` of node:buffer.
JSC::JSObject* slow_buffer_function(JSC::JSGlobalObject* global);

// Creation. Each returns the new Buffer, or null with an exception pending (the engine's
// out-of-memory error when its memory cannot be had).
using Deallocator = void (*)(void* bytes, void* context);
// Adopts `bytes` without copying; `deallocator` (may be null) runs once when the memory is dropped,
// at once for length 0, and also when the view cannot be made.
JSC::JSUint8Array* create_with_deallocator(JSC::JSGlobalObject* global, void* bytes, size_t length, void* context, Deallocator deallocator);
// A copy of `bytes` (null: uninitialised).
JSC::JSUint8Array* create_buffer(JSC::JSGlobalObject* global, const uint8_t* bytes, size_t length);
// Bytes the caller fills.
JSC::JSUint8Array* create_uninitialized(JSC::JSGlobalObject* global, size_t length);
// Negative: RangeError "Invalid array length" (ERR_OUT_OF_RANGE); above max_length: ERR_OUT_OF_RANGE.
JSC::JSUint8Array* create_zero_filled(JSC::JSGlobalObject* global, int64_t length);
// A view over all of `buffer` (its current length for growable memory).
JSC::JSUint8Array* create_from_array_buffer(JSC::JSGlobalObject* global, Ref<JSC::ArrayBuffer>&& buffer);
// A view over mapped memory, unmapped when dropped.
JSC::JSUint8Array* create_from_mapped_memory(JSC::JSGlobalObject* global, void* address, size_t length);
// A copy of `bytes` in new engine memory (null when it cannot be had); a very large one after a
// full collection when enough memory outside the heap may have died since the last one. `bytes`
// must stay where they are through a collection (a view's or an ArrayBuffer's contents do).
RefPtr<JSC::ArrayBuffer> copy_to_array_buffer(JSC::JSGlobalObject* global, std::span<const uint8_t> bytes);
// A view of `length` bytes from `offset` of `buffer` (nullopt: the rest, tracking a resizable one).
JSC::JSUint8Array* create_view(JSC::JSGlobalObject* global, RefPtr<JSC::ArrayBuffer>&& buffer, size_t offset, std::optional<size_t> length);

// A Uint8Array whose direct prototype is the Buffer prototype of some global object.
bool is_buffer(JSC::JSValue value);

// Start-up: the global `Buffer`, the structure hook of native byte copies, the prototype's members.
void register_buffer_class();

}  // namespace kiv::buffer
