#pragma once
// Typed engine operations for native subsystems: each wraps one bridge call, checks afterwards
// whether it left an exception pending and gives the caller a result to branch on (the exception
// stays pending for the caller to propagate). Also handle-or-value slots, promises held in handles,
// argument lists, array iteration, UTF-8 views of strings and buffers over native memory. Only
// broken invariants (a null where the bridge never returns one, an invalid promise status, an
// exception reported but absent) stop the process. VM thread only. Engine-free.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/argument_errors.h"
#include "engine/byte_views.h"
#include "engine/js_value.h"
#include "engine/kiv_string.h"
#include "engine/promise_handles.h"
#include "engine/promises.h"
#include "engine/strong.h"
#include "engine/vm_setup.h"
#include "sys/string_value.h"

namespace JSC {
class JSPromise;
class JSString;
class VM;
}

namespace kiv {

namespace JSValue {

// A string cell as owned UTF-8; none for the empty string.
std::optional<std::string> to_owned_utf8(JSC::JSString* string, JSC::JSGlobalObject* global);
std::expected<int32_t, JsError> to_int32_checked(EncodedJSValue value, JSC::JSGlobalObject* global);
// Truncating coercion.
std::expected<int32_t, JsError> coerce_to_int32_checked(EncodedJSValue value, JSC::JSGlobalObject* global);
std::expected<KivString, JsError> to_kiv_string_checked(EncodedJSValue value, JSC::JSGlobalObject* global);
// ToString viewed in place: the string cell (keep it reachable while `out` is used) and its
// characters in `out`.
std::expected<EncodedJSValue, JsError> to_host_string_checked(EncodedJSValue value, HostString* out, JSC::JSGlobalObject* global);
// ToString as owned UTF-8; none for the empty string.
std::expected<std::optional<std::string>, JsError> to_owned_string(EncodedJSValue value, JSC::JSGlobalObject* global);
// ToString as UTF-8, borrowed when the engine's characters are ASCII.
std::expected<Utf8Slice, JsError> to_utf8_slice(EncodedJSValue value, JSC::JSGlobalObject* global);
// A string cell as UTF-8: 8-bit ASCII data is borrowed; Latin-1 and UTF-16 data are transcoded
// (unpaired surrogates become U+FFFD).
Utf8Slice to_slice(JSC::JSString* string, JSC::JSGlobalObject* global);
// The typeof string.
EncodedJSValue type_of(EncodedJSValue value, JSC::JSGlobalObject* global);
// The bytes of an ArrayBuffer or a view; none for other values; never null for an empty buffer.
const uint8_t* array_buffer_bytes(EncodedJSValue value);
// A plain or an internal promise; none for anything else.
std::optional<AnyPromise> as_any_promise(EncodedJSValue value);

} // namespace JSValue

// Views of a runtime string's characters without copying (engine, host and static strings; others
// and dead strings give empty views).
std::u16string_view KivString__utf16View(const KivString& string);
// The bytes of an 8-bit string (length capped at 4,294,967,295); empty for others.
std::span<const uint8_t> KivString__byteView(const KivString& string);

namespace JSObject {
// The element at `index` (getters run); Thrown when reading threw.
std::expected<EncodedJSValue, JsError> get_index_checked(EncodedJSValue object, JSC::JSGlobalObject* global, uint32_t index);
} // namespace JSObject

namespace JSMap {
std::expected<void, JsError> set_checked(EncodedJSValue map, JSC::JSGlobalObject* global, EncodedJSValue key, EncodedJSValue value);
} // namespace JSMap

// Promises for native code (lower-case: the engine's JSPromise class keeps its name).
namespace promise {

// A new pending promise.
JSC::JSPromise* create(JSC::JSGlobalObject* global);
// A promise already fulfilled with `value`.
JSC::JSPromise* resolved(JSC::JSGlobalObject* global, EncodedJSValue value);
// 0 pending, 1 fulfilled, 2 rejected.
PromiseStatus status(JSC::JSPromise* promise);
// True when resolving threw (the exception is pending).
bool resolve_checked(JSC::JSPromise* promise, JSC::JSGlobalObject* global, EncodedJSValue value);
// Rejects with the value, the pending exception (Thrown: taken and unwrapped to its error
// instance) or the engine's out-of-memory error (OutOfMemory); Terminated does nothing. True when
// rejecting threw.
bool reject_with_result(JSC::JSPromise* promise, JSC::JSGlobalObject* global, std::expected<EncodedJSValue, JsError> result);

struct Unwrapped {
    PromiseStatus status = PromiseStatus::Pending;
    EncodedJSValue value = js_value::empty;
};
// A rejection is marked handled unless `keep_unhandled`.
Unwrapped unwrap(JSC::JSPromise* promise, JSC::VM* vm, bool keep_unhandled);

} // namespace promise

// A pending promise held in a strong handle until it is settled; settling takes it out.
class PromiseHandle {
public:
    PromiseHandle() = default;
    // A handle to a new pending promise.
    static PromiseHandle init(JSC::JSGlobalObject* global);
    bool has() const { return m_strong.has(); }
    JSC::JSPromise* get() const;
    EncodedJSValue value() const { return m_strong.get(); }
    // Each releases the handle and settles the promise; true when settling threw. A handle that was
    // already taken, or holds no promise, is a fatal error.
    bool resolve(JSC::JSGlobalObject* global, EncodedJSValue value);
    bool reject(JSC::JSGlobalObject* global, std::expected<EncodedJSValue, JsError> result);
    // The same, first giving a value result a stack trace of the current frames (so a rejection
    // made from native code points at the script call that started the operation).
    bool reject_with_stack(JSC::JSGlobalObject* global, std::expected<EncodedJSValue, JsError> result);
    // Takes the promise out without settling it.
    JSC::JSPromise* take();

private:
    Strong m_strong;
};

// Handle cells of the VM's handle set for owners that keep a bare slot pointer (see `Strong` for the
// owning wrapper).
namespace strong_handle {
// Always takes a handle cell, also for the empty value; only a cell value is linked as a root.
EncodedJSValue* create_raw(EncodedJSValue value, JSC::JSGlobalObject* global);
// None for a null cell.
EncodedJSValue* create_from_cell(JSC::JSCell* cell, JSC::JSGlobalObject* global);
// An empty slot gets a new handle unless the value is empty; a slot with a handle takes the new
// value (the empty value included). Returns the slot.
EncodedJSValue* set_in_slot(EncodedJSValue*& slot, JSC::JSGlobalObject* global, EncodedJSValue value);
} // namespace strong_handle

// A slot that holds a value either strongly (a handle) or plainly (kept alive some other way), or
// nothing.
class StrongOrValue {
public:
    enum class Tag : uint8_t { plain = 0, handle = 1, nothing = 2 };

    StrongOrValue() = default;
    static StrongOrValue strong(JSC::JSGlobalObject* global, EncodedJSValue value);
    static StrongOrValue plain(EncodedJSValue value);
    StrongOrValue(StrongOrValue&& other) noexcept;
    StrongOrValue& operator=(StrongOrValue&& other) noexcept;
    StrongOrValue(const StrongOrValue&) = delete;
    ~StrongOrValue() { release(); }

    Tag tag() const { return m_tag; }
    EncodedJSValue get() const;
    // A handle's value (empty becomes undefined) moves into the slot as a plain value and the handle
    // is freed.
    void take();
    // "Nothing" stays; a handle is released; otherwise the slot becomes the plain value.
    void replace_with_plain(EncodedJSValue value);
    void release();

private:
    Tag m_tag = Tag::nothing;
    EncodedJSValue m_plain = js_value::empty;
    EncodedJSValue* m_handle = nullptr;
};

// The arguments of a native call, read in order. Protected arguments are unprotected when the
// slice is destroyed.
class ArgumentsSlice {
public:
    ArgumentsSlice(const EncodedJSValue* arguments, size_t count) : m_arguments(arguments), m_count(count) {}
    ArgumentsSlice(const ArgumentsSlice&) = delete;
    ~ArgumentsSlice();

    std::optional<EncodedJSValue> peek() const;
    std::optional<EncodedJSValue> next();
    void skip();
    // The next argument, protected from the collector until the slice is destroyed.
    std::optional<EncodedJSValue> protect_next();
    size_t remaining() const { return m_count - m_index; }
    size_t index() const { return m_index; }

private:
    const EncodedJSValue* m_arguments;
    size_t m_count;
    size_t m_index = 0;
    uint64_t m_protected = 0; // bit i % 64 for argument i
};

// Iteration over an array-like value. An ordinary array with an untouched prototype chain is read
// from its storage while the storage stays the same; anything else through indexed gets.
class JSArrayIterator {
public:
    // Thrown when reading the length threw. A length that is negative, NaN or not a number walks
    // nothing.
    static std::expected<JSArrayIterator, JsError> init(EncodedJSValue value, JSC::JSGlobalObject* global);
    // The next element (holes read as undefined), none at the end, Thrown when a get threw.
    std::expected<std::optional<EncodedJSValue>, JsError> next();
    uint64_t length() const { return m_length; }

private:
    EncodedJSValue m_array = js_value::empty;
    JSC::JSGlobalObject* m_global = nullptr;
    uint64_t m_length = 0;
    uint64_t m_index = 0;
    const EncodedJSValue* m_fast = nullptr;
    uint32_t m_fast_length = 0;
};

// Native memory to script buffers; the record's kind (ByteViewType) says which object is made.
// Each returns Thrown (exception pending) when the engine refuses.
namespace ArrayBuffer {
// Bytes from the runtime allocator that the engine frees when it collects the object; an empty
// record makes a new empty buffer, Uint8Array or typed array of the kind.
std::expected<EncodedJSValue, JsError> to_js_owned(const ArrayBufferViewRecord& record, JSC::JSGlobalObject* global);
// The cached value when the record has one; otherwise an object over the bytes with `deallocator`.
std::expected<EncodedJSValue, JsError> to_js_with_deallocator(const ArrayBufferViewRecord& record, JSC::JSGlobalObject* global, ExternalMemoryDeallocator deallocator, void* context);
// The cached value; otherwise runtime-allocator bytes (and empty records) go to `to_js_owned`, and
// other memory (static or foreign) is wrapped without a deallocator.
std::expected<EncodedJSValue, JsError> to_js(const ArrayBufferViewRecord& record, JSC::JSGlobalObject* global);
} // namespace ArrayBuffer

} // namespace kiv
