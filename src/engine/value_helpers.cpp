/*
 * Turns engine calls that report failure through a pending exception into results native code can
 * branch on, and wraps script values and native memory so each side can hold what the other made.
 * A checked helper makes its bridge call, then asks whether an exception is pending; on failure it
 * returns Thrown and leaves the exception in place, and promise::reject_with_result can later take
 * that exception as the reason. PromiseHandle empties its strong handle before settling, so a
 * handle settles its promise once. The buffer conversions share over_bytes for non-empty memory
 * and differ in who frees it.
 */
#include "engine/value_helpers.h"

#include <cmath>
#include <cstring>
#include <utility>

#include <mimalloc.h>

#include "engine/bridge_internal.h"
#include "engine/conversions.h"
#include "engine/guarded_operations.h"
#include "engine/objects.h"
#include "engine/promises.h"
#include "engine/property_readers.h"
#include "engine/script_strings.h"
#include "engine/stack_traces.h"
#include "engine/values.h"
#include "base/panic.h"
#include "base/byte_list.h"
#include "base/simdutf.h"

#include <JavaScriptCore/HandleSet.h>
#include <JavaScriptCore/JSArrayBuffer.h>
#include <JavaScriptCore/JSArrayBufferView.h>
#include <JavaScriptCore/JSDataView.h>
#include <JavaScriptCore/JSInternalPromise.h>
#include <JavaScriptCore/JSPromise.h>
#include <JavaScriptCore/JSString.h>

namespace kiv {

namespace {

// The bridge call sits in the caller's argument list, so it has finished by the time this body
// looks for an exception. After a throw the returned value means nothing and is dropped.
template<typename T>
std::expected<T, JsError> checked(JSC::JSGlobalObject* global, T value)
{
    if (JSGlobalObject__checkException(global))
        return std::unexpected(JsError::Thrown);
    return value;
}

// Reached when a result says Thrown but no exception is pending, so something between the failing
// call and the rejection took or cleared it. That leaves no reason to reject with.
[[noreturn]] void exception_was_cleared()
{
    panic_with_message("A JavaScript exception was thrown, but it was cleared before it could be read.");
}

} // namespace

namespace JSValue {

std::expected<int32_t, JsError> to_int32_checked(EncodedJSValue value, JSC::JSGlobalObject* global)
{
    return checked(global, JSValue__toInt32(value, global));
}

std::expected<int32_t, JsError> coerce_to_int32_checked(EncodedJSValue value, JSC::JSGlobalObject* global)
{
    return checked(global, JSValue__coerceToInt32(value, global));
}

std::expected<KivString, JsError> to_kiv_string_checked(EncodedJSValue value, JSC::JSGlobalObject* global)
{
    // Starts dead so that the deref on the failure path has a defined string to release, even if
    // the conversion stopped before writing one.
    KivString out = KivString::dead();
    KivString__fromJS(global, value, &out);
    if (JSGlobalObject__checkException(global)) {
        out.deref();
        return std::unexpected(JsError::Thrown);
    }
    // The reference passes to the caller, who must release it.
    return out;
}

std::expected<EncodedJSValue, JsError> to_host_string_checked(EncodedJSValue value, HostString* out, JSC::JSGlobalObject* global)
{
    EncodedJSValue cell = JSValue__toHostString(value, out, global);
    // A null cell counts as a failure by itself, so a cell that is returned is never null.
    if (!cell || JSGlobalObject__checkException(global))
        return std::unexpected(JsError::Thrown);
    return cell;
}

Utf8Slice to_slice(JSC::JSString* string, JSC::JSGlobalObject* global)
{
    // Reading the characters can flatten a rope, which may run out of memory. The text is then
    // null, the slice comes back empty and the exception stays pending; to_utf8_slice checks for
    // that.
    const WTF::String& text = string->value(global);
    if (text.isNull() || text.isEmpty())
        return {};
    if (text.is8Bit()) {
        auto latin1 = text.span8();
        const char* bytes = reinterpret_cast<const char*>(latin1.data());
        // Short strings are tested byte by byte; longer ones with the vectorised test.
        bool ascii = true;
        if (latin1.size() <= 32) {
            for (uint8_t c : latin1)
                ascii &= c < 0x80;
        } else {
            ascii = simdutf::validate_ascii(bytes, latin1.size());
        }
        // The slice points into the string's own characters, so the string cell must stay
        // reachable while the slice is used. The transcoded results below hold memory of their
        // own.
        if (ascii)
            return Utf8Slice::borrowed(std::string_view(bytes, latin1.size()));
        // Each Latin-1 byte is one or two UTF-8 bytes: start at the same length and grow as needed.
        ByteList out = ByteList::with_capacity(latin1.size());
        for (uint8_t c : latin1) {
            if (c < 0x80) {
                out.append_byte(static_cast<char>(c));
            } else {
                // For é (0xE9) the first byte is 0xC0 | 3 = 0xC3 and the second is 0x80 | 0x29 =
                // 0xA9. Latin-1 ends at 0xFF, so two bytes are enough.
                out.append_byte(static_cast<char>(0xC0 | (c >> 6)));
                out.append_byte(static_cast<char>(0x80 | (c & 0x3F)));
            }
        }
        return Utf8Slice::owned(std::move(out));
    }
    auto utf8 = text.utf8(WTF::StrictConversionReplacingUnpairedSurrogatesWithFFFD);
    // The converted buffer is a local that is freed on return, so its bytes have to be copied.
    return Utf8Slice::from_copy(std::string_view(utf8.data(), utf8.length()));
}

// Makes no exception check of its own, so none can also mean that reading the characters failed.
// to_owned_string keeps the two cases apart.
std::optional<std::string> to_owned_utf8(JSC::JSString* string, JSC::JSGlobalObject* global)
{
    Utf8Slice slice = to_slice(string, global);
    if (slice.view().empty())
        return std::nullopt;
    return std::string(slice.view());
}

std::expected<Utf8Slice, JsError> to_utf8_slice(EncodedJSValue value, JSC::JSGlobalObject* global)
{
    JSC::JSString* string = JSValue__toJSString(value, global);
    // Must come before to_slice, which dereferences the string and can itself raise a second
    // exception.
    if (JSGlobalObject__checkException(global) || !string)
        return std::unexpected(JsError::Thrown);
    Utf8Slice slice = to_slice(string, global);
    // ToString can succeed and reading the characters still fail, when a rope cannot be flattened.
    // Without this check the failure would look like an empty string.
    if (JSGlobalObject__checkException(global))
        return std::unexpected(JsError::Thrown);
    return slice;
}

// Has three outcomes: Thrown with the exception pending, an empty optional for "", and otherwise a
// copy that no longer depends on the engine string.
std::expected<std::optional<std::string>, JsError> to_owned_string(EncodedJSValue value, JSC::JSGlobalObject* global)
{
    auto slice = to_utf8_slice(value, global);
    if (!slice)
        return std::unexpected(slice.error());
    if (slice->view().empty())
        return std::optional<std::string> {};
    return std::optional<std::string>(std::string(slice->view()));
}

EncodedJSValue type_of(EncodedJSValue value, JSC::JSGlobalObject* global)
{
    EncodedJSValue result = JSValue__typeOfString(global, value);
    if (!result)
        panic_with_message("typeof returned null");
    return result;
}

const uint8_t* array_buffer_bytes(EncodedJSValue value)
{
    // Returned when a buffer's data pointer is null, so that a null result keeps one meaning: the
    // value is not a buffer. The byte is not content; the caller takes the length from the buffer
    // itself.
    static const uint8_t empty_buffer[1] = {0};
    if (!js_value::is_cell(value))
        return nullptr;
    JSC::JSCell* cell = bridge::decode(value).asCell();
    const uint8_t* bytes = nullptr;
    // For a view, vector() is already the view's first byte, so the caller must not add the byte
    // offset again.
    if (auto* buffer = JSC::jsDynamicCast<JSC::JSArrayBuffer*>(cell))
        bytes = static_cast<const uint8_t*>(buffer->impl()->data());
    else if (auto* view = JSC::jsDynamicCast<JSC::JSArrayBufferView*>(cell))
        bytes = static_cast<const uint8_t*>(view->vector());
    else
        return nullptr;
    return bytes ? bytes : empty_buffer;
}

std::optional<AnyPromise> as_any_promise(EncodedJSValue value)
{
    if (!js_value::is_cell(value))
        return std::nullopt;
    JSC::JSCell* cell = bridge::decode(value).asCell();
    // The internal promise class derives from JSPromise, so it is tested first; in the other order
    // an internal promise would be reported as Normal.
    if (auto* internal = JSC::jsDynamicCast<JSC::JSInternalPromise*>(cell))
        return AnyPromise {AnyPromise::Kind::Internal, internal};
    if (auto* plain = JSC::jsDynamicCast<JSC::JSPromise*>(cell))
        return AnyPromise {AnyPromise::Kind::Normal, plain};
    return std::nullopt;
}

} // namespace JSValue

// An 8-bit string gives an empty view, not a widened copy, so an empty result does not prove the
// string is empty. Callers check the width first or also try KivString__byteView.
std::u16string_view KivString__utf16View(const KivString& string)
{
    switch (string.tag) {
    case KivStringTag::EngineString:
        if (string.is_8bit_engine())
            return {};
        return {static_cast<const char16_t*>(string.engine_characters()), string.length()};
    case KivStringTag::HostString:
    case KivStringTag::StaticHostString: {
        const HostString& host = string.payload.host;
        if (host.is_empty() || !host.is_utf16())
            return {};
        // The tag bits above the 53-bit address are cleared.
        auto* units = reinterpret_cast<const char16_t*>(host.ptr & HostString::free_mask);
        return {units, static_cast<size_t>(host.len)};
    }
    default:
        return {};
    }
}

// The bytes are handed out as stored, with no transcoding: 0xE9 in an engine string is Latin-1 é,
// not UTF-8.
std::span<const uint8_t> KivString__byteView(const KivString& string)
{
    // The largest length that fits in 32 bits. A longer string is cut: 5,000,000,000 bytes give a
    // view of the first 4,294,967,295.
    constexpr uint64_t cap = 4294967295u;
    switch (string.tag) {
    case KivStringTag::EngineString: {
        if (!string.is_8bit_engine())
            return {};
        size_t length = string.length();
        return {static_cast<const uint8_t*>(string.engine_characters()), length > cap ? cap : length};
    }
    case KivStringTag::HostString:
    case KivStringTag::StaticHostString: {
        const HostString& host = string.payload.host;
        if (host.is_empty() || host.is_utf16())
            return {};
        auto* bytes = reinterpret_cast<const uint8_t*>(host.ptr & HostString::free_mask);
        return {bytes, host.len > cap ? cap : static_cast<size_t>(host.len)};
    }
    default:
        return {};
    }
}

namespace JSObject {

std::expected<EncodedJSValue, JsError> get_index_checked(EncodedJSValue object, JSC::JSGlobalObject* global, uint32_t index)
{
    return checked(global, JSObject__getIndex(object, global, index));
}

} // namespace JSObject

namespace JSMap {

// The bridge call returns nothing, so the exception check is written out here instead of going
// through `checked`.
std::expected<void, JsError> set_checked(EncodedJSValue map, JSC::JSGlobalObject* global, EncodedJSValue key, EncodedJSValue value)
{
    JSMap__set(map, global, key, value);
    if (JSGlobalObject__checkException(global))
        return std::unexpected(JsError::Thrown);
    return {};
}

} // namespace JSMap

namespace promise {

JSC::JSPromise* create(JSC::JSGlobalObject* global)
{
    JSC::JSPromise* created = JSPromise__create(global);
    if (!created)
        panic_with_message("JSPromise::create returned null");
    return created;
}

JSC::JSPromise* resolved(JSC::JSGlobalObject* global, EncodedJSValue value)
{
    JSC::JSPromise* created = JSPromise__createFulfilled(global, value);
    if (!created)
        panic_with_message("JSPromise::resolved returned null");
    return created;
}

PromiseStatus status(JSC::JSPromise* target)
{
    auto raw = static_cast<uint32_t>(JSPromise__status(target));
    // Tested before the cast, so a switch over PromiseStatus, such as the one in unwrap, meets
    // only 0, 1 or 2.
    if (raw > 2)
        panic_fmt("invalid JSPromise status %u", raw);
    return static_cast<PromiseStatus>(raw);
}

bool resolve_checked(JSC::JSPromise* target, JSC::JSGlobalObject* global, EncodedJSValue value)
{
    JSPromise__resolve(target, global, value);
    return JSGlobalObject__checkException(global);
}

bool reject_with_result(JSC::JSPromise* target, JSC::JSGlobalObject* global, std::expected<EncodedJSValue, JsError> result)
{
    EncodedJSValue reason;
    if (result) {
        reason = *result;
    } else if (result.error() == JsError::Thrown) {
        // The exception is taken, not just read: if it were still pending during the rejection,
        // the check at the end would report it as thrown by the rejection itself.
        JSC::Exception* exception = JSGlobalObject__tryTakeException(global);
        if (!exception)
            exception_was_cleared();
        // A zero result means there is no error instance to use; the thrown value itself then
        // becomes the reason, whatever its type.
        reason = JSValue__asErrorInstance(Exception__value(exception));
        if (!reason)
            reason = Exception__value(exception);
    } else if (result.error() == JsError::OutOfMemory) {
        reason = JSGlobalObject__createOutOfMemoryError(global);
    } else {
        // No rejection happens on this path, so the promise stays pending.
        return false;
    }
    JSPromise__reject(target, global, reason);
    return JSGlobalObject__checkException(global);
}

Unwrapped unwrap(JSC::JSPromise* target, JSC::VM* vm, bool keep_unhandled)
{
    PromiseStatus state = status(target);
    switch (state) {
    case PromiseStatus::Pending:
        // The value is left empty here, so callers must look at the status before using it.
        return {};
    case PromiseStatus::Fulfilled:
        return Unwrapped {state, bridge::encode(target->result(*vm))};
    case PromiseStatus::Rejected:
        // Reading the reason through this function counts as handling the rejection, which keeps
        // it from being reported as unhandled. Pass `keep_unhandled` just to look at the outcome.
        if (!keep_unhandled)
            JSPromise__markHandled(target);
        return Unwrapped {state, bridge::encode(target->result(*vm))};
    }
    return {};
}

} // namespace promise

PromiseHandle PromiseHandle::init(JSC::JSGlobalObject* global)
{
    PromiseHandle handle;
    // The collector does not scan native heap memory, so a PromiseHandle stored there relies on
    // this strong handle to keep the new promise alive.
    handle.m_strong.set(global, JSPromise__toJS(promise::create(global)));
    return handle;
}

JSC::JSPromise* PromiseHandle::get() const { return JSValue__asPromise(m_strong.get()); }

JSC::JSPromise* PromiseHandle::take()
{
    // The swap empties the handle first, so a second take finds nothing and stops the process.
    // From here on the handle no longer roots the promise; a caller that stores the pointer must
    // keep it reachable.
    EncodedJSValue value = m_strong.swap();
    JSC::JSPromise* target = value ? JSValue__asPromise(value) : nullptr;
    if (!target)
        panic_with_message(value ? "PromiseHandle holds a value that is not a promise" : "PromiseHandle is empty");
    return target;
}

// The handle is emptied before the promise is settled. Resolving with an object reads its `then`,
// which can run script, and that script already finds the handle empty.
bool PromiseHandle::resolve(JSC::JSGlobalObject* global, EncodedJSValue value)
{
    return promise::resolve_checked(take(), global, value);
}

// The handle is emptied whatever the result holds, even an error for which reject_with_result
// leaves the promise pending.
bool PromiseHandle::reject(JSC::JSGlobalObject* global, std::expected<EncodedJSValue, JsError> result)
{
    return promise::reject_with_result(take(), global, result);
}

namespace strong_handle {

EncodedJSValue* create_raw(EncodedJSValue value, JSC::JSGlobalObject* global)
{
    // A handle slot is the address of an engine value, and an encoded value has the same bits, so
    // the slot can be read and passed on as a pointer to one.
    JSC::HandleSlot slot = global->vm().heap.handleSet()->allocate();
    auto* handle = reinterpret_cast<EncodedJSValue*>(slot);
    // With the empty value the cell stays unset, and its owner can fill it later through
    // set_in_slot.
    if (value != js_value::empty)
        StrongRef__set(handle, global, value);
    return handle;
}

EncodedJSValue* create_from_cell(JSC::JSCell* cell, JSC::JSGlobalObject* global)
{
    if (!cell)
        return nullptr;
    return Strong::create(bridge::encode(JSC::JSValue(cell)), global);
}

// The slot is taken by reference so that a new handle lands in the owner's pointer. An existing
// handle is reused, which keeps its address the same for anyone who copied it.
EncodedJSValue* set_in_slot(EncodedJSValue*& slot, JSC::JSGlobalObject* global, EncodedJSValue value)
{
    if (slot)
        StrongRef__set(slot, global, value);
    else
        slot = Strong::create(value, global);
    return slot;
}

} // namespace strong_handle

// The stack is captured before the rejection, so the reason already has its frames when handlers
// see it. Only a value result gets one; an error code goes straight to reject.
bool PromiseHandle::reject_with_stack(JSC::JSGlobalObject* global, std::expected<EncodedJSValue, JsError> result)
{
    if (result) {
        JSC::JSValue promise = bridge::decode(value());
        JSValue__captureErrorStackFrames(global, *result, promise.isCell() ? JSC::jsDynamicCast<JSC::JSPromise*>(promise.asCell()) : nullptr);
    }
    return reject(global, result);
}

StrongOrValue StrongOrValue::strong(JSC::JSGlobalObject* global, EncodedJSValue value)
{
    StrongOrValue slot;
    slot.m_tag = Tag::handle;
    slot.m_handle = Strong::create(value, global);
    return slot;
}

StrongOrValue StrongOrValue::plain(EncodedJSValue value)
{
    StrongOrValue slot;
    slot.m_tag = Tag::plain;
    slot.m_plain = value;
    return slot;
}

// The source is left as nothing with a null handle, so its destructor has no handle to free and
// the handle keeps a single owner.
StrongOrValue::StrongOrValue(StrongOrValue&& other) noexcept
    : m_tag(std::exchange(other.m_tag, Tag::nothing)), m_plain(std::exchange(other.m_plain, js_value::empty)), m_handle(std::exchange(other.m_handle, nullptr))
{
}

StrongOrValue& StrongOrValue::operator=(StrongOrValue&& other) noexcept
{
    // Moving a slot onto itself must change nothing, since release() would free the handle before
    // it could be moved. For another slot, releasing first keeps the old handle from leaking.
    if (this != &other) {
        release();
        m_tag = std::exchange(other.m_tag, Tag::nothing);
        m_plain = std::exchange(other.m_plain, js_value::empty);
        m_handle = std::exchange(other.m_handle, nullptr);
    }
    return *this;
}

EncodedJSValue StrongOrValue::get() const
{
    switch (m_tag) {
    case Tag::plain: return m_plain;
    case Tag::handle: return m_handle ? *m_handle : js_value::empty;
    case Tag::nothing: return js_value::empty;
    }
    return js_value::empty;
}

void StrongOrValue::take()
{
    if (m_tag != Tag::handle)
        return;
    // Read before the handle is freed, because the value lives in the handle's cell. Afterwards
    // the slot no longer roots the value, so the caller must keep it reachable.
    EncodedJSValue value = m_handle ? *m_handle : js_value::empty;
    Strong::deinit(std::exchange(m_handle, nullptr));
    m_tag = Tag::plain;
    m_plain = value ? value : js_value::undefined;
}

void StrongOrValue::replace_with_plain(EncodedJSValue value)
{
    // A released or moved-from slot is not brought back: the new value is ignored and get() still
    // returns the empty value.
    if (m_tag == Tag::nothing)
        return;
    Strong::deinit(std::exchange(m_handle, nullptr));
    m_tag = Tag::plain;
    m_plain = value;
}

void StrongOrValue::release()
{
    // Works in each state: a plain or empty slot passes a null handle on, and a second call
    // changes nothing. The destructor and move assignment rely on this.
    Strong::deinit(std::exchange(m_handle, nullptr));
    m_tag = Tag::nothing;
    m_plain = js_value::empty;
}

ArgumentsSlice::~ArgumentsSlice()
{
    if (!m_protected)
        return;
    // Follows the bits that protect_next set, so each protection is undone once. The argument
    // array is not owned and is read again here, so it must outlive the slice.
    for (size_t i = 0; i < m_count && i < 64; i++)
        if (m_protected & (uint64_t(1) << i))
            JSValue__unprotect(m_arguments[i]);
}

// None means the list is at its end; an argument passed as undefined is still returned as a value.
std::optional<EncodedJSValue> ArgumentsSlice::peek() const
{
    if (m_index >= m_count)
        return std::nullopt;
    return m_arguments[m_index];
}

std::optional<EncodedJSValue> ArgumentsSlice::next()
{
    auto value = peek();
    if (value)
        m_index++;
    return value;
}

void ArgumentsSlice::skip()
{
    // Like the other advancing methods this stops at the end, so m_index never passes m_count and
    // the subtraction in remaining() cannot wrap.
    if (m_index < m_count)
        m_index++;
}

std::optional<EncodedJSValue> ArgumentsSlice::protect_next()
{
    auto value = peek();
    if (!value)
        return value;
    const uint64_t bit = uint64_t(1) << (m_index % 64);
    // One protection per slot: a later argument that shares the bit is protected on its own terms
    // only when the slot is free.
    if (!(m_protected & bit) && m_index < 64) {
        m_protected |= bit;
        JSValue__protect(*value);
    }
    m_index++;
    return value;
}

// The length is fixed here, so elements appended during the walk are not visited. The array is
// kept as a plain value without a handle; an iterator stored off the stack needs its array kept
// alive elsewhere.
std::expected<JSArrayIterator, JsError> JSArrayIterator::init(EncodedJSValue value, JSC::JSGlobalObject* global)
{
    JSArrayIterator iterator;
    iterator.m_array = value;
    iterator.m_global = global;
    uint32_t fast_length = 0;
    if (const EncodedJSValue* fast = JSArray__fastElements(value, &fast_length)) {
        iterator.m_fast = fast;
        iterator.m_fast_length = fast_length;
        iterator.m_length = fast_length;
        return iterator;
    }
    // Reading the length of an arbitrary object can run script and throw, which is why init can
    // fail. The fast path above takes the length from the storage.
    auto length = JSValue::get_length(value, global);
    if (!length)
        return std::unexpected(length.error());
    iterator.m_length = *length;
    return iterator;
}

std::expected<std::optional<EncodedJSValue>, JsError> JSArrayIterator::next()
{
    if (m_index >= m_length)
        return std::optional<EncodedJSValue> {};
    // Advances before reading, so a call after a Thrown result goes on to the next element instead
    // of repeating the failing get.
    const uint64_t i = m_index++;
    if (m_fast) {
        // Tested on each call, because script that ran since the last one may have moved or
        // converted the storage. If that happens to [a, b, c] after a was read, element 1 comes
        // from an indexed get, and so does element 2.
        if (JSArray__fastElementsStillValid(m_array, m_fast, m_fast_length)) {
            EncodedJSValue element = m_fast[i];
            // A hole is stored as the empty value, which must not reach script, so it is turned
            // into undefined as an ordinary read would do.
            return std::optional<EncodedJSValue>(element ? element : js_value::undefined);
        }
        m_fast = nullptr; // the storage changed under a getter: indexed gets from here on
    }
    EncodedJSValue element = JSValue__getIndex(m_array, m_global, static_cast<uint32_t>(i));
    if (JSGlobalObject__checkException(m_global))
        return std::unexpected(JsError::Thrown);
    return std::optional<EncodedJSValue>(element ? element : js_value::undefined);
}

namespace ArrayBuffer {

namespace {

void free_with_runtime_allocator(void* bytes, void*) { mi_free(bytes); }
// Frees nothing, because the memory belongs to someone else; it must outlive the script object
// made over it.
void keep_foreign_memory(void*, void*) {}

// The width is used to test whether a byte length holds whole elements. Kinds not listed count as
// one byte wide, so no length is rejected for them.
size_t element_size(ByteViewType kind)
{
    switch (kind) {
    case ByteViewType::Int16Array:
    case ByteViewType::Uint16Array:
    case ByteViewType::Float16Array:
        return 2;
    case ByteViewType::Int32Array:
    case ByteViewType::Uint32Array:
    case ByteViewType::Float32Array:
        return 4;
    case ByteViewType::Float64Array:
    case ByteViewType::BigInt64Array:
    case ByteViewType::BigUint64Array:
        return 8;
    default:
        return 1;
    }
}

// A DataView over the whole of an ArrayBuffer value.
std::expected<EncodedJSValue, JsError> data_view_over(JSC::JSGlobalObject* global, EncodedJSValue buffer_value)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // The cast does not test the type in release builds, so the value must be an ArrayBuffer; both
    // callers pass one they have just made.
    auto* buffer = JSC::jsCast<JSC::JSArrayBuffer*>(bridge::decode(buffer_value));
    RefPtr<JSC::ArrayBuffer> impl = buffer->impl();
    // Read before the call below, because releaseNonNull() empties `impl` within the argument list
    // and arguments have no fixed order of evaluation.
    size_t length = impl->byteLength();
    JSC::JSDataView* view = JSC::JSDataView::create(global, global->typedArrayStructure(JSC::TypeDataView, false), impl.releaseNonNull(), 0, length);
    RETURN_IF_EXCEPTION(scope, std::unexpected(JsError::Thrown));
    return bridge::encode(view);
}

// The engine takes the bytes (and calls the deallocator) unless it refuses the kind or the length,
// which `owned` callers must then free themselves.
std::expected<EncodedJSValue, JsError> over_bytes(const ArrayBufferViewRecord& record, JSC::JSGlobalObject* global, ExternalMemoryDeallocator deallocator, void* context, bool owned)
{
    EncodedJSValue made;
    if (record.cell_type == ByteViewType::ArrayBuffer || record.cell_type == ByteViewType::DataView) {
        made = JSArrayBuffer__createFromExternalBytes(global, record.ptr, record.byte_len, deallocator, context);
        // A DataView takes two steps: the bytes first become an ArrayBuffer, then a view is laid
        // over all of it. If the first step fails, control falls through to the shared check at
        // the end.
        if (made && !JSGlobalObject__checkException(global) && record.cell_type == ByteViewType::DataView)
            return data_view_over(global, made);
    } else {
        // A length that is not a whole number of elements is refused: 10 bytes as Int32Array leave
        // 10 % 4 = 2, while 12 bytes make three elements.
        const bool refused = record.byte_len % element_size(record.cell_type) != 0;
        made = JSGlobalObject__createTypedArrayOverExternalMemory(global, static_cast<uint8_t>(record.cell_type), record.ptr, record.byte_len, deallocator, context);
        if (refused && owned)
            mi_free(record.ptr);
    }
    if (!made || JSGlobalObject__checkException(global))
        return std::unexpected(JsError::Thrown);
    return made;
}

} // namespace

std::expected<EncodedJSValue, JsError> to_js_owned(const ArrayBufferViewRecord& record, JSC::JSGlobalObject* global)
{
    if (record.byte_len == 0 || !record.ptr) {
        // An empty record can still carry an allocation. The empty objects made below do not use
        // it, so it is freed here.
        if (record.ptr)
            mi_free(record.ptr);
        EncodedJSValue made;
        switch (record.cell_type) {
        case ByteViewType::ArrayBuffer:
            made = JSArrayBuffer__createFromBytes(global, nullptr, 0);
            break;
        case ByteViewType::Uint8Array:
            made = JSGlobalObject__createUint8ArrayOrBuffer(global, nullptr, 0, false);
            break;
        case ByteViewType::DataView:
            made = JSArrayBuffer__createFromBytes(global, nullptr, 0);
            if (made && !JSGlobalObject__checkException(global))
                return data_view_over(global, made);
            break;
        default: {
            // An empty typed array of the kind over a fresh one-byte allocation that the engine frees.
            void* one = mi_malloc(1);
            if (!one)
                out_of_memory();
            made = JSGlobalObject__createTypedArrayOverExternalMemory(global, static_cast<uint8_t>(record.cell_type), one, 0, &free_with_runtime_allocator, nullptr);
            break;
        }
        }
        if (!made || JSGlobalObject__checkException(global))
            return std::unexpected(JsError::Thrown);
        return made;
    }
    // From here the script object owns the bytes. The record is const and does not learn of the
    // new object, so converting it again would lead to the same memory being freed twice.
    return over_bytes(record, global, &free_with_runtime_allocator, nullptr, true);
}

std::expected<EncodedJSValue, JsError> to_js_with_deallocator(const ArrayBufferViewRecord& record, JSC::JSGlobalObject* global, ExternalMemoryDeallocator deallocator, void* context)
{
    // A cached object is returned as it is; the record's bytes, the deallocator and its context
    // are left untouched.
    if (record.value)
        return record.value;
    return over_bytes(record, global, deallocator, context, false);
}

std::expected<EncodedJSValue, JsError> to_js(const ArrayBufferViewRecord& record, JSC::JSGlobalObject* global)
{
    if (record.value)
        return record.value;
    if (record.len == 0 || !record.ptr || mi_is_in_heap_region(record.ptr))
        return to_js_owned(record, global);
    return over_bytes(record, global, &keep_foreign_memory, nullptr, false);
}

} // namespace ArrayBuffer

} // namespace kiv
