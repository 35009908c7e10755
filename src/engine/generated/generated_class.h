#pragma once
// What native code shares with every generated script class: the result of a fallible native
// operation, the setter result, and the cached-slot accessors that serve every class by slot
// position. Engine-free: the owners of native objects include it without the engine's headers.

#include <cstdint>

#include "engine/js_value.h"

namespace kiv {

// How a fallible native operation failed.
enum class HostFailure : uint8_t {
    Thrown = 0,       // an exception is pending on the VM
    OutOfMemory = 1,  // nothing is pending; the binding throws the engine's out-of-memory error
    Terminated = 2,   // execution was terminated (the termination exception is pending)
};

// The result of a fallible native method, getter or constructor (a constructor's value is the
// pointer to its new native object). Two words, returned in registers.
struct HostCallResult {
    uint8_t failed = 0;
    uint8_t kind = 0;
    EncodedJSValue value = js_value::undefined;

    static constexpr HostCallResult ok(EncodedJSValue value) { return {0, 0, value}; }
    static HostCallResult ok_pointer(void* native) { return {0, 0, static_cast<EncodedJSValue>(reinterpret_cast<uintptr_t>(native))}; }
    static constexpr HostCallResult fail(HostFailure kind) { return {1, static_cast<uint8_t>(kind), js_value::empty}; }
    static constexpr HostCallResult thrown() { return fail(HostFailure::Thrown); }
    static constexpr HostCallResult out_of_memory() { return fail(HostFailure::OutOfMemory); }
    static constexpr HostCallResult terminated() { return fail(HostFailure::Terminated); }
    void* pointer() const { return reinterpret_cast<void*>(static_cast<uintptr_t>(value)); }
};

// The result of a fallible native setter: a failure kind (0, 1 or 2 as above) or success.
using SetterResult = uint8_t;
inline constexpr SetterResult setter_done = 3;

// Cached slot N is the N-th word after a wrapper's native pointer (a class with pending activity
// keeps its weak self-reference in word 1). `wrapper` must be a wrapper of a generated class with
// at least N words; the getter gives the empty value for a slot never written, and the setter stores
// with the write barrier. Slots 1 to 18.
#define KIV_CACHED_SLOT_ACCESSORS(N)                                         \
    EncodedJSValue GeneratedClass__getCachedSlot##N(EncodedJSValue wrapper); \
    void GeneratedClass__setCachedSlot##N(EncodedJSValue wrapper, JSC::JSGlobalObject* global, EncodedJSValue value);
KIV_CACHED_SLOT_ACCESSORS(1)
KIV_CACHED_SLOT_ACCESSORS(2)
KIV_CACHED_SLOT_ACCESSORS(3)
KIV_CACHED_SLOT_ACCESSORS(4)
KIV_CACHED_SLOT_ACCESSORS(5)
KIV_CACHED_SLOT_ACCESSORS(6)
KIV_CACHED_SLOT_ACCESSORS(7)
KIV_CACHED_SLOT_ACCESSORS(8)
KIV_CACHED_SLOT_ACCESSORS(9)
KIV_CACHED_SLOT_ACCESSORS(10)
KIV_CACHED_SLOT_ACCESSORS(11)
KIV_CACHED_SLOT_ACCESSORS(12)
KIV_CACHED_SLOT_ACCESSORS(13)
KIV_CACHED_SLOT_ACCESSORS(14)
KIV_CACHED_SLOT_ACCESSORS(15)
KIV_CACHED_SLOT_ACCESSORS(16)
KIV_CACHED_SLOT_ACCESSORS(17)
KIV_CACHED_SLOT_ACCESSORS(18)
#undef KIV_CACHED_SLOT_ACCESSORS
inline constexpr unsigned cached_slot_capacity = 18;

// The wrapper cell type that many generated classes share; a cheap filter before `<Class>__fromJS`.
inline constexpr uint8_t generated_class_cell_type = 238;

}  // namespace kiv

namespace kiv {
// Registers every generated class of the engine area in its lazy class slot (start-up, once).
void register_engine_classes();
}  // namespace kiv
