/*
 * Finds the bytes behind ArrayBuffers, typed arrays and DataViews, makes new views over a buffer,
 * and keeps bytes in place while native code uses them. An encoded value is narrowed to a cell and
 * the cell's type to a kind; a value of no known kind is turned down. HeldBytes pins its target,
 * or copies WebAssembly memory, and undoes this on release. The borrowing functions instead tell
 * the caller by their result whether an unpin is owed.
 */
#include "engine/byte_views.h"
#include "engine/byte_view_create.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <JavaScriptCore/ArrayBuffer.h>
#include <JavaScriptCore/JSArrayBuffer.h>
#include <JavaScriptCore/JSArrayBufferView.h>
#include <JavaScriptCore/JSArrayBufferViewInlines.h>
#include <JavaScriptCore/JSDataView.h>
#include <JavaScriptCore/JSGenericTypedArrayViewInlines.h>
#include <JavaScriptCore/JSTypedArrays.h>

#include "base/panic.h"
#include "engine/bridge_internal.h"
#include "engine/held_bytes.h"
#include "engine/strong.h"

namespace kiv {

using bridge::decode;

// The single place that decides what counts as a buffer or view. A cell type without a case here
// is treated by the callers as not being one.
static std::optional<ByteViewType> view_type(JSC::JSType type)
{
    switch (type) {
    case JSC::ArrayBufferType: return ByteViewType::ArrayBuffer;
    case JSC::Int8ArrayType: return ByteViewType::Int8Array;
    case JSC::Uint8ArrayType: return ByteViewType::Uint8Array;
    case JSC::Uint8ClampedArrayType: return ByteViewType::Uint8ClampedArray;
    case JSC::Int16ArrayType: return ByteViewType::Int16Array;
    case JSC::Uint16ArrayType: return ByteViewType::Uint16Array;
    case JSC::Int32ArrayType: return ByteViewType::Int32Array;
    case JSC::Uint32ArrayType: return ByteViewType::Uint32Array;
    case JSC::Float16ArrayType: return ByteViewType::Float16Array;
    case JSC::Float32ArrayType: return ByteViewType::Float32Array;
    case JSC::Float64ArrayType: return ByteViewType::Float64Array;
    case JSC::BigInt64ArrayType: return ByteViewType::BigInt64Array;
    case JSC::BigUint64ArrayType: return ByteViewType::BigUint64Array;
    case JSC::DataViewType: return ByteViewType::DataView;
    default: return std::nullopt;
    }
}

static JSC::JSCell* cell_of(EncodedJSValue value)
{
    // The empty value is tested first, because its all-zero bits on 64-bit platforms would pass
    // isCell().
    JSC::JSValue v = decode(value);
    return v && v.isCell() ? v.asCell() : nullptr;
}

std::optional<ByteViewType> JSValue__byteViewType(EncodedJSValue value)
{
    JSC::JSCell* cell = cell_of(value);
    return cell ? view_type(cell->type()) : std::nullopt;
}

template<typename View>
static JSC::JSValue view_over(JSC::JSGlobalObject* global, JSC::TypedArrayType type, JSC::JSArrayBuffer* buffer, uint64_t offset, uint64_t byte_length)
{
    // The offset stays in bytes while the length becomes a count of elements: 24 bytes of Float64
    // make 3. The caller has already checked that the division leaves no rest.
    return View::create(global, global->typedArrayStructure(type, false), buffer->impl(), offset, byte_length / JSC::elementSize(type));
}

EncodedJSValue JSArrayBufferView__createOver(JSC::JSGlobalObject* global, ByteViewType kind, EncodedJSValue buffer_value, uint64_t offset, uint64_t byte_length)
{
    auto* buffer = JSC::jsDynamicCast<JSC::JSArrayBuffer*>(decode(buffer_value));
    // A plain ArrayBuffer is not a view and has no row in the table below.
    if (!buffer || kind == ByteViewType::ArrayBuffer)
        return js_value::empty;
    size_t size = buffer->impl()->byteLength();
    // Written as a subtraction because the sum could wrap: offset 8 with length 2^64 - 4 would add
    // up to 4 and seem to fit.
    if (offset > size || byte_length > size - offset)
        return js_value::empty;
    // In the order of ByteViewType from Int8Array to DataView, as the index is the distance from
    // Int8Array. A kind added in one place has to be added at the same position in the other.
    static constexpr JSC::TypedArrayType types[] = {
        JSC::TypeInt8, JSC::TypeUint8, JSC::TypeUint8Clamped, JSC::TypeInt16, JSC::TypeUint16, JSC::TypeInt32,
        JSC::TypeUint32, JSC::TypeFloat16, JSC::TypeFloat32, JSC::TypeFloat64, JSC::TypeBigInt64, JSC::TypeBigUint64, JSC::TypeDataView,
    };
    JSC::TypedArrayType type = types[static_cast<uint8_t>(kind) - static_cast<uint8_t>(ByteViewType::Int8Array)];
    // For Int32, 12 bytes at offset 4 pass, while offset 6 fails because 6 % 4 is 2. A DataView
    // has an element size of 1, so every offset passes.
    if (byte_length % JSC::elementSize(type) || offset % JSC::elementSize(type))
        return js_value::empty;
    JSC::JSValue view;
    switch (type) {
    case JSC::TypeInt8: view = view_over<JSC::JSInt8Array>(global, type, buffer, offset, byte_length); break;
    case JSC::TypeUint8: view = view_over<JSC::JSUint8Array>(global, type, buffer, offset, byte_length); break;
    case JSC::TypeUint8Clamped: view = view_over<JSC::JSUint8ClampedArray>(global, type, buffer, offset, byte_length); break;
    case JSC::TypeInt16: view = view_over<JSC::JSInt16Array>(global, type, buffer, offset, byte_length); break;
    case JSC::TypeUint16: view = view_over<JSC::JSUint16Array>(global, type, buffer, offset, byte_length); break;
    case JSC::TypeInt32: view = view_over<JSC::JSInt32Array>(global, type, buffer, offset, byte_length); break;
    case JSC::TypeUint32: view = view_over<JSC::JSUint32Array>(global, type, buffer, offset, byte_length); break;
    case JSC::TypeFloat16: view = view_over<JSC::JSFloat16Array>(global, type, buffer, offset, byte_length); break;
    case JSC::TypeFloat32: view = view_over<JSC::JSFloat32Array>(global, type, buffer, offset, byte_length); break;
    case JSC::TypeFloat64: view = view_over<JSC::JSFloat64Array>(global, type, buffer, offset, byte_length); break;
    case JSC::TypeBigInt64: view = view_over<JSC::JSBigInt64Array>(global, type, buffer, offset, byte_length); break;
    case JSC::TypeBigUint64: view = view_over<JSC::JSBigUint64Array>(global, type, buffer, offset, byte_length); break;
    // Only DataView is left. Its length is given in bytes, so it is not divided.
    default:
        view = JSC::JSDataView::create(global, global->typedArrayStructure(JSC::TypeDataView, false), buffer->impl(), offset, byte_length);
        break;
    }
    // A null from the engine has become the empty value here, and its exception is left pending
    // for the caller.
    return view ? bridge::encode(view) : js_value::empty;
}

static size_t buffer_length(JSC::ArrayBuffer* buffer) { return buffer->byteLength(); }

bool JSValue__asArrayBuffer(EncodedJSValue value, JSC::JSGlobalObject*, ArrayBufferViewRecord* out)
{
    JSC::JSCell* cell = cell_of(value);
    if (!cell)
        return false;
    std::optional<ByteViewType> type = view_type(cell->type());
    if (!type)
        return false;
    // Filled locally and copied out at the end, so `out` is untouched when the result is false.
    ArrayBufferViewRecord record;
    if (*type == ByteViewType::ArrayBuffer) {
        JSC::ArrayBuffer* buffer = JSC::jsCast<JSC::JSArrayBuffer*>(cell)->impl();
        record.ptr = static_cast<uint8_t*>(buffer->data());
        // For a buffer both lengths are in bytes.
        record.len = record.byte_len = buffer_length(buffer);
        record.shared = buffer->isShared();
        record.resizable = buffer->isResizableOrGrowableShared();
    } else {
        auto* view = JSC::jsCast<JSC::JSArrayBufferView*>(cell);
        record.ptr = static_cast<uint8_t*>(view->vector());
        // length() and byteLength() follow a resizable buffer (0 when out of bounds).
        record.len = view->length();
        // `len` counts elements and `byte_len` bytes: a Uint16Array of 3 elements has 3 and 6.
        record.byte_len = view->byteLength();
        record.shared = view->hasArrayBuffer() && view->isShared();
        record.resizable = (view->mode() & JSC::isWastefulTypedArrayMode) || view->isResizableOrGrowableShared();
    }
    record.value = value;
    record.cell_type = *type;
    *out = record;
    return true;
}

static JSC::ArrayBuffer* buffer_of(JSC::JSCell* cell)
{
    // Gives null for other cells. Callers have to check for null in any case, since the engine can
    // fail to make a buffer for a view.
    std::optional<ByteViewType> type = view_type(cell->type());
    if (!type)
        return nullptr;
    if (*type == ByteViewType::ArrayBuffer)
        return JSC::jsCast<JSC::JSArrayBuffer*>(cell)->impl();
    // Moves the bytes of a small view into a buffer object when it has none yet.
    return JSC::jsCast<JSC::JSArrayBufferView*>(cell)->possiblySharedBuffer();
}

bool JSValue__pinArrayBuffer(EncodedJSValue value)
{
    JSC::JSCell* cell = cell_of(value);
    JSC::ArrayBuffer* buffer = cell ? buffer_of(cell) : nullptr;
    if (!buffer)
        return false;
    // Shared memory cannot be detached, so it needs no pin and still counts as success. Unpinning
    // skips it in the same way, which keeps the two calls balanced.
    if (!buffer->isShared())
        buffer->pin();
    return true;
}

bool JSValue__isWasmMemoryBytes(EncodedJSValue value)
{
    JSC::JSCell* cell = cell_of(value);
    std::optional<ByteViewType> type = cell ? view_type(cell->type()) : std::nullopt;
    if (!type)
        return false;
    if (*type == ByteViewType::ArrayBuffer)
        return JSC::jsCast<JSC::JSArrayBuffer*>(cell)->impl()->isWasmMemory();
    // A view with its bytes inline has no buffer, and is no memory's.
    auto* view = JSC::jsCast<JSC::JSArrayBufferView*>(cell);
    // Leaving here also avoids making a buffer, and moving the bytes into it, only to answer the
    // question.
    if (view->mode() == JSC::FastTypedArray)
        return false;
    JSC::ArrayBuffer* buffer = view->possiblySharedBuffer();
    return buffer && buffer->isWasmMemory();
}

void JSValue__unpinArrayBuffer(EncodedJSValue value)
{
    JSC::JSCell* cell = cell_of(value);
    JSC::ArrayBuffer* buffer = cell ? buffer_of(cell) : nullptr;
    // Call this once for each successful pin, with the same value: the buffer is looked up again
    // from it.
    if (buffer && !buffer->isShared())
        buffer->unpin();
}

// A view or buffer's bytes as they are now; false for anything else.
static bool current_bytes(EncodedJSValue value, uint8_t*& base, size_t& size)
{
    JSC::JSCell* cell = cell_of(value);
    std::optional<ByteViewType> type = cell ? view_type(cell->type()) : std::nullopt;
    if (!type)
        return false;
    if (*type == ByteViewType::ArrayBuffer) {
        JSC::ArrayBuffer* buffer = JSC::jsCast<JSC::JSArrayBuffer*>(cell)->impl();
        base = static_cast<uint8_t*>(buffer->data());
        // A detached buffer still counts as a buffer, with size 0, so the result is true and only
        // an empty range at offset 0 fits.
        size = buffer->isDetached() ? 0 : buffer_length(buffer);
        return true;
    }
    auto* view = JSC::jsCast<JSC::JSArrayBufferView*>(cell);
    base = static_cast<uint8_t*>(view->vector());
    size = view->isDetached() ? 0 : view->byteLength();
    return true;
}

// Checks the range, then copies or pins, and records the target last, so a failed hold leaves the
// object holding nothing. `bytes` points at the first held byte, not at the start of the target.
bool HeldBytes::hold(EncodedJSValue target, uint64_t from, uint64_t count, bool for_writing, bool keep_alive)
{
    // An earlier hold is given up first; otherwise its pin and protection would be lost track of.
    release();
    uint8_t* base = nullptr;
    size_t size = 0;
    // With a size of 10 and `from` 4, at most 6 bytes fit. The subtraction cannot wrap, because
    // `from` has been checked by then.
    if (!current_bytes(target, base, size) || from > size || count > size - from)
        return false;
    // Growing a WebAssembly memory detaches its buffer, so these bytes are held through a private
    // copy instead of a pin.
    if (JSValue__isWasmMemoryBytes(target)) {
        // A copy meant for writing starts as zeros and not as the present bytes, so write_back()
        // should be given only the count that was really written.
        if (for_writing)
            copy.resize(count);
        else
            copy.assign(base + from, base + from + count);
        copied = true;
        bytes = copy.data();
    } else {
        // Pinning may give a small view a buffer of its own and move its bytes there.
        if (!JSValue__pinArrayBuffer(target))
            return false;
        // The pointer and size from before the pin may be out of date, so both are read and
        // checked again. A range that no longer fits has to give the pin back.
        if (!current_bytes(target, base, size) || from > size || count > size - from) {
            JSValue__unpinArrayBuffer(target);
            return false;
        }
        pinned = true;
        bytes = base + from;
    }
    // Without `keep_alive` nothing here protects the target, and the caller has to keep it
    // reachable until the release.
    if (keep_alive)
        JSValue__protect(target);
    protected_value = keep_alive;
    value = target;
    offset = from;
    length = count;
    return true;
}

void HeldBytes::write_back(size_t count)
{
    uint8_t* base = nullptr;
    size_t size = 0;
    // Only a copy needs this step; with a pin the writer has already changed the target's own
    // bytes.
    if (!copied || !current_bytes(value, base, size))
        return;
    // Keeps the read inside the copy, which is `length` bytes long.
    count = std::min(count, length);
    // The target may have changed size since the hold, so the range is checked against its present
    // size. It is all or nothing: with offset 8, 8 bytes to write and 12 bytes left in the target,
    // nothing is copied.
    if (base && offset <= size && count <= size - offset)
        std::memcpy(base + offset, copy.data(), count);
}

void HeldBytes::release()
{
    // An empty `value` marks an object that holds nothing. Clearing it first makes a second
    // release do nothing.
    EncodedJSValue target = std::exchange(value, js_value::empty);
    if (target == js_value::empty)
        return;
    // Unpinning comes before dropping the protection, because it looks up the buffer through the
    // target, which has to be alive for that.
    if (std::exchange(pinned, false))
        JSValue__unpinArrayBuffer(target);
    if (std::exchange(protected_value, false))
        JSValue__unprotect(target);
    release_copy();
}

void HeldBytes::release_copy()
{
    // Swapping with a new vector frees the memory, where clear() would keep the capacity.
    std::vector<uint8_t>().swap(copy);
    copied = false;
    bytes = nullptr;
    length = 0;
    offset = 0;
}

// Unlike release(), this leaves the target's pin and protection as they are and makes no call into
// the engine. Only the object's own copy and fields are reset.
void HeldBytes::forget()
{
    value = js_value::empty;
    pinned = protected_value = false;
    release_copy();
}

namespace {

// The result says what the caller owes: Pinned needs one unpin later, Unpinned needs none, and
// None leaves both outputs unset. `brief` allows more views to go without a pin.
BorrowedBytes borrow_bytes(EncodedJSValue value, uint8_t** out_ptr, size_t* out_len, bool brief)
{
    JSC::JSCell* cell = cell_of(value);
    if (!cell)
        return BorrowedBytes::None;
    std::optional<ByteViewType> type = view_type(cell->type());
    if (!type)
        return BorrowedBytes::None;
    if (*type == ByteViewType::ArrayBuffer) {
        JSC::ArrayBuffer* buffer = JSC::jsCast<JSC::JSArrayBuffer*>(cell)->impl();
        // A detached buffer has no data pointer and gives None, not an empty range.
        if (!buffer->data())
            return BorrowedBytes::None;
        if (!buffer->isShared())
            buffer->pin();
        *out_ptr = static_cast<uint8_t*>(buffer->data());
        *out_len = buffer_length(buffer);
        return BorrowedBytes::Pinned;
    }
    auto* view = JSC::jsCast<JSC::JSArrayBufferView*>(cell);
    if (!view->vector())
        return BorrowedBytes::None;
    // A fast view keeps its bytes in the engine's own heap. They are used where they are, so the
    // pointer holds only while the view lives and is not given a buffer. For brief use this
    // extends to larger views without a buffer, which saves making one.
    if (view->mode() == JSC::FastTypedArray || (brief && !view->hasArrayBuffer())) {
        *out_ptr = static_cast<uint8_t*>(view->vector());
        *out_len = view->byteLength();
        return BorrowedBytes::Unpinned;
    }
    JSC::ArrayBuffer* buffer = view->possiblySharedBuffer();
    if (!buffer)
        return BorrowedBytes::None;
    // Pinned before the pointer and length are read, so both describe the buffer that is being
    // held.
    if (!buffer->isShared())
        buffer->pin();
    *out_ptr = static_cast<uint8_t*>(view->vector());
    *out_len = view->byteLength();
    return BorrowedBytes::Pinned;
}

}  // namespace

BorrowedBytes JSValue__borrowBytes(EncodedJSValue value, uint8_t** out_ptr, size_t* out_len)
{
    // Not brief: a larger view without a buffer is given one, so that there is something to pin
    // for longer use.
    return borrow_bytes(value, out_ptr, out_len, false);
}

BorrowedBytes JSValue__peekBytes(EncodedJSValue value, uint8_t** out_ptr, size_t* out_len)
{
    // Brief: a view without a buffer stays as it is and unpinned, so the pointer should not be
    // kept across code that could change the view.
    return borrow_bytes(value, out_ptr, out_len, true);
}

}  // namespace kiv
