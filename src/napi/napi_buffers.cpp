// Array buffers (owned or over addon memory), Buffers, typed arrays and data views.

#include <JavaScriptCore/JSArrayBuffer.h>
#include <JavaScriptCore/JSArrayBufferView.h>
#include <JavaScriptCore/JSDataView.h>
#include <JavaScriptCore/JSGlobalObjectInlines.h>
#include <JavaScriptCore/JSTypedArrays.h>

#include "buffer/buffer_class.h"
#include "napi/napi_env.h"

using namespace kiv::napi;

namespace {

// Hands an addon's memory back to its finalizer once the engine drops it.
struct ExternalMemory {
    // Counted: external_memory takes a reference and release_external_memory drops it, so the
    // environment record stays allocated for as long as the engine holds the block.
    NapiEnv* env;
    // May be null. Release then just frees this record and drops the reference.
    napi_finalize finalize;
    void* hint;
};

// Takes the deallocator shape the engine calls: the block's address, then the ExternalMemory
// record. The addon's finalizer is not run here but queued through defer_finalizer, because memory
// can be released at a point where addon code must not call back into the engine.
void release_external_memory(void* bytes, void* context)
{
    auto* memory = static_cast<ExternalMemory*>(context);
    if (memory->finalize)
        memory->env->defer_finalizer(memory->finalize, bytes, memory->hint);
    // Comes after the finalizer is queued: if this is the last reference, deref deletes the
    // environment that defer_finalizer works on.
    memory->env->deref();
    delete memory;
}

// The result must reach a buffer whose deallocator is release_external_memory, as that call is
// what balances the ref taken here and frees the record.
ExternalMemory* external_memory(NapiEnv* env, napi_finalize finalize, void* hint)
{
    env->ref();
    return new ExternalMemory { env, finalize, hint };
}

// Folds a null handle and a value of another type into nullptr, so one test in the caller covers
// both and the caller picks the status to report.
JSC::JSArrayBuffer* as_array_buffer(NapiEnv* napi_env_record, napi_value value)
{
    return value ? JSC::jsDynamicCast<JSC::JSArrayBuffer*>(from_napi(napi_env_record, value)) : nullptr;
}

// JSArrayBufferView is the base of typed arrays and of DataView, so both match. A caller that must
// tell them apart compares type() with DataViewType.
JSC::JSArrayBufferView* as_view(NapiEnv* napi_env_record, napi_value value)
{
    return value ? JSC::jsDynamicCast<JSC::JSArrayBufferView*>(from_napi(napi_env_record, value)) : nullptr;
}

// A number outside the enum matches no case and falls out of the switch to NotTypedArray.
// napi_create_typedarray checks the range first, so it does not pass that on to the engine.
JSC::TypedArrayType engine_kind(napi_typedarray_type type)
{
    switch (type) {
    case napi_int8_array: return JSC::TypeInt8;
    case napi_uint8_array: return JSC::TypeUint8;
    case napi_uint8_clamped_array: return JSC::TypeUint8Clamped;
    case napi_int16_array: return JSC::TypeInt16;
    case napi_uint16_array: return JSC::TypeUint16;
    case napi_int32_array: return JSC::TypeInt32;
    case napi_uint32_array: return JSC::TypeUint32;
    case napi_float32_array: return JSC::TypeFloat32;
    case napi_float64_array: return JSC::TypeFloat64;
    case napi_bigint64_array: return JSC::TypeBigInt64;
    case napi_biguint64_array: return JSC::TypeBigUint64;
    }
    return JSC::NotTypedArray;
}

// The reverse of engine_kind. `out` is written only when the result is true; an engine type with
// no case here, such as TypeDataView, gives false and leaves it as it was.
bool napi_kind(JSC::TypedArrayType type, napi_typedarray_type& out)
{
    switch (type) {
    case JSC::TypeInt8: out = napi_int8_array; return true;
    case JSC::TypeUint8: out = napi_uint8_array; return true;
    case JSC::TypeUint8Clamped: out = napi_uint8_clamped_array; return true;
    case JSC::TypeInt16: out = napi_int16_array; return true;
    case JSC::TypeUint16: out = napi_uint16_array; return true;
    case JSC::TypeInt32: out = napi_int32_array; return true;
    case JSC::TypeUint32: out = napi_uint32_array; return true;
    case JSC::TypeFloat32: out = napi_float32_array; return true;
    case JSC::TypeFloat64: out = napi_float64_array; return true;
    case JSC::TypeBigInt64: out = napi_bigint64_array; return true;
    case JSC::TypeBigUint64: out = napi_biguint64_array; return true;
    default: return false;
    }
}

// A RangeError with a `code`, held by the environment as if the addon had thrown it.
napi_status hold_range_error(NapiEnv* env, WTF::ASCIILiteral message, WTF::ASCIILiteral code)
{
    JSC::VM& vm = *env->vm;
    auto* error = JSC::createRangeError(env->global, message);
    error->putDirect(vm, JSC::Identifier::fromString(vm, "code"_s), JSC::jsString(vm, WTF::String(code)));
    // Parked on the environment rather than thrown in the VM. throw_held_exception or
    // report_exceptions picks it up later, and the pending-exception status tells the addon to
    // return.
    env->held_exception.set(vm, error);
    return set_status(env, napi_pending_exception);
}

// Asked of the buffer on each call, since the size can change during its life: a detached buffer
// reports 0.
size_t current_byte_length(JSC::ArrayBuffer* buffer)
{
    return buffer->byteLength();
}

}  // namespace

NAPI_EXPORT napi_status napi_create_arraybuffer(napi_env env, size_t byte_length, void** data, napi_value* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_PENDING_CHECK();
    NAPI_GC_CHECK();
    NAPI_ARG_CHECK(result);
    RefPtr<JSC::ArrayBuffer> buffer = JSC::ArrayBuffer::tryCreateUninitialized(byte_length, 1);
    // A size that cannot be allocated comes back as null instead of ending the process, and the
    // addon sees a generic failure.
    if (!buffer)
        NAPI_RETURN(napi_generic_failure);
    JSC::JSGlobalObject* global = napi_env_record->global;
    auto* object = JSC::JSArrayBuffer::create(*napi_env_record->vm, global->arrayBufferStructure(JSC::ArrayBufferSharingMode::Default), buffer.releaseNonNull());
    // `buffer` gave up its reference in releaseNonNull, so the address has to be read through the
    // new object's impl().
    if (data)
        *data = object->impl()->data();
    *result = hand_out(napi_env_record, object);
    NAPI_OK();
}

// Wraps the addon's memory in place, with no copy. The bytes must stay valid until the finalizer
// is called, which tells the addon that the engine has let go of them.
NAPI_EXPORT napi_status napi_create_external_arraybuffer(napi_env env, void* external_data, size_t byte_length, napi_finalize finalize_cb, void* finalize_hint, napi_value* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_PENDING_CHECK();
    NAPI_ARG_CHECK(result);
    NAPI_HELD_CHECK();
    ExternalMemory* memory = external_memory(napi_env_record, finalize_cb, finalize_hint);
    // A null pointer is paired with length 0 whatever byte_length says: null with 16 gives an
    // empty span, so the engine is not told of 16 bytes that do not exist. The lambda carries the
    // ExternalMemory record to the deallocator.
    auto buffer = JSC::ArrayBuffer::createFromBytes(std::span(static_cast<const uint8_t*>(external_data), external_data ? byte_length : 0),
        createSharedTask<void(void*)>([memory](void* bytes) { release_external_memory(bytes, memory); }));
    JSC::JSGlobalObject* global = napi_env_record->global;
    auto* object = JSC::JSArrayBuffer::create(*napi_env_record->vm, global->arrayBufferStructure(JSC::ArrayBufferSharingMode::Default), WTFMove(buffer));
    *result = hand_out(napi_env_record, object);
    NAPI_OK();
}

NAPI_EXPORT napi_status napi_create_buffer(napi_env env, size_t size, void** data, napi_value* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_PENDING_CHECK();
    NAPI_ARG_CHECK(result);
    JSC::JSUint8Array* buffer = kiv::buffer::create_uninitialized(napi_env_record->global, size);
    // Creation can throw, so this stands before the first use of `buffer`.
    NAPI_POST_CHECK();
    // For size 0 the addon is given null instead of whatever address an empty view holds.
    if (data)
        *data = size ? buffer->vector() : nullptr;
    *result = hand_out(napi_env_record, buffer);
    NAPI_OK();
}

NAPI_EXPORT napi_status napi_create_buffer_copy(napi_env env, size_t length, const void* data, void** result_data, napi_value* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_ARG_CHECK(result);
    // A null source passes only with nothing to copy: null with length 0 is accepted, null with
    // length 4 is an invalid argument.
    NAPI_ARG_CHECK(data || length == 0);
    JSC::JSUint8Array* buffer = kiv::buffer::create_buffer(napi_env_record->global, static_cast<const uint8_t*>(data), length);
    NAPI_POST_CHECK();
    // The address given back is that of the new Buffer's storage, not of `data`, so writes through
    // it show up in the Buffer.
    if (result_data)
        *result_data = buffer->vector();
    *result = hand_out(napi_env_record, buffer);
    NAPI_OK();
}

NAPI_EXPORT napi_status napi_create_external_buffer(napi_env env, size_t length, void* data, napi_finalize finalize_cb, void* finalize_hint, napi_value* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_PENDING_CHECK();
    NAPI_ARG_CHECK(result);
    NAPI_HELD_CHECK();
    JSC::JSUint8Array* buffer;
    // Both must be present for the engine to have something to own. Length 8 with null data takes
    // the other branch and yields an empty Buffer.
    if (length && data) {
        ExternalMemory* memory = external_memory(napi_env_record, finalize_cb, finalize_hint);
        // `memory` comes back as the second argument of release_external_memory, which queues the
        // finalizer and frees the record.
        buffer = kiv::buffer::create_with_deallocator(napi_env_record->global, data, length, memory, &release_external_memory);
    } else {
        // Nothing for the engine to own: the finalizer still runs once, after a later turn.
        buffer = kiv::buffer::create_uninitialized(napi_env_record->global, 0);
        // Queued only when a Buffer was made. After a failed creation the addon gets the error and
        // no finalizer call from this branch.
        if (buffer && finalize_cb)
            napi_env_record->defer_finalizer(finalize_cb, data, finalize_hint);
    }
    NAPI_POST_CHECK();
    *result = hand_out(napi_env_record, buffer);
    NAPI_OK();
}

NAPI_EXPORT napi_status node_api_create_buffer_from_arraybuffer(napi_env env, napi_value arraybuffer, size_t byte_offset, size_t byte_length, napi_value* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_ARG_CHECK(result);
    JSC::JSArrayBuffer* buffer = as_array_buffer(napi_env_record, arraybuffer);
    if (!buffer)
        NAPI_RETURN(napi_arraybuffer_expected);
    size_t available = current_byte_length(buffer->impl());
    // Two comparisons instead of a sum, because offset + length could wrap around size_t. With 10
    // bytes available, offset 8 and length 2 pass (2 is not above 10 - 8) and length 3 fails.
    // Offset 12 stops at the first test, before 10 - 12 could wrap.
    if (byte_offset > available || byte_length > available - byte_offset)
        return hold_range_error(napi_env_record, "The byte offset + length is out of range"_s, "ERR_OUT_OF_RANGE"_s);
    JSC::JSUint8Array* view = kiv::buffer::create_view(napi_env_record->global, buffer->impl(), byte_offset, byte_length);
    NAPI_POST_CHECK();
    *result = hand_out(napi_env_record, view);
    NAPI_OK();
}

// `length` counts elements, not bytes. Range and alignment are left to the JavaScript constructor:
// an Int32Array at offset 2 makes it throw a RangeError, which the check after construct reports.
NAPI_EXPORT napi_status napi_create_typedarray(napi_env env, napi_typedarray_type type, size_t length, napi_value arraybuffer, size_t byte_offset, napi_value* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_PENDING_CHECK();
    NAPI_HELD_CHECK();
    NAPI_ARG_CHECK(arraybuffer && result);
    JSC::JSArrayBuffer* buffer = as_array_buffer(napi_env_record, arraybuffer);
    if (!buffer)
        NAPI_RETURN(napi_arraybuffer_expected);
    // The cast turns a negative value into a huge one, so a single comparison rejects both ends
    // and engine_kind gets a type it knows.
    NAPI_ARG_CHECK(static_cast<unsigned>(type) <= napi_biguint64_array);
    JSC::JSGlobalObject* global = napi_env_record->global;
    JSC::JSObject* constructor = global->typedArrayConstructor(engine_kind(type));
    // Keeps the arguments visible to the garbage collector while the constructor runs.
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(buffer);
    arguments.append(JSC::jsNumber(static_cast<double>(byte_offset)));
    // Passed even when it is 0: without a length argument the constructor would stretch the view
    // to the end of the buffer.
    arguments.append(JSC::jsNumber(static_cast<double>(length)));
    auto construct_data = JSC::getConstructData(constructor);
    JSC::JSValue view = JSC::construct(global, constructor, construct_data, arguments, constructor);
    NAPI_POST_CHECK();
    *result = hand_out(napi_env_record, view);
    NAPI_OK();
}

NAPI_EXPORT napi_status napi_create_dataview(napi_env env, size_t byte_length, napi_value arraybuffer, size_t byte_offset, napi_value* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_PENDING_CHECK();
    NAPI_ARG_CHECK(arraybuffer && result);
    JSC::JSArrayBuffer* buffer = as_array_buffer(napi_env_record, arraybuffer);
    if (!buffer)
        NAPI_RETURN(napi_arraybuffer_expected);
    size_t available = buffer->impl()->byteLength();
    // Checked ahead of the constructor so that the error carries this code. The subtraction form
    // avoids overflow: in a 16-byte buffer, offset 12 with length 4 passes and with length 5 is
    // held as a RangeError.
    if (byte_offset > available || byte_length > available - byte_offset)
        return hold_range_error(napi_env_record, "byte_offset + byte_length should be less than or equal to the size in bytes of the array passed in"_s,
            "ERR_NAPI_INVALID_DATAVIEW_ARGS"_s);
    JSC::JSGlobalObject* global = napi_env_record->global;
    JSC::JSObject* constructor = global->typedArrayConstructor(JSC::TypeDataView);
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(buffer);
    arguments.append(JSC::jsNumber(static_cast<double>(byte_offset)));
    arguments.append(JSC::jsNumber(static_cast<double>(byte_length)));
    auto construct_data = JSC::getConstructData(constructor);
    JSC::JSValue view = JSC::construct(global, constructor, construct_data, arguments, constructor);
    NAPI_POST_CHECK();
    *result = hand_out(napi_env_record, view);
    NAPI_OK();
}

// A null handle answers false with success, because as_array_buffer maps it to nullptr;
// napi_is_buffer and napi_is_typedarray treat it as an invalid argument.
NAPI_EXPORT napi_status napi_is_arraybuffer(napi_env env, napi_value value, bool* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_GC_CHECK();
    NAPI_ARG_CHECK(result);
    *result = as_array_buffer(napi_env_record, value) != nullptr;
    NAPI_OK();
}

// Answers true for any view, not just a Buffer: a Float64Array or a DataView passes as well, while
// a bare ArrayBuffer does not.
NAPI_EXPORT napi_status napi_is_buffer(napi_env env, napi_value value, bool* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_PENDING_CHECK();
    NAPI_ARG_CHECK(value && result);
    *result = as_view(napi_env_record, value) != nullptr;
    NAPI_OK();
}

NAPI_EXPORT napi_status node_api_is_buffer(napi_env env, napi_value value, bool* result)
{
    return napi_is_buffer(env, value, result);
}

NAPI_EXPORT napi_status napi_is_typedarray(napi_env env, napi_value value, bool* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_PENDING_CHECK();
    NAPI_ARG_CHECK(value && result);
    // as_view lets a DataView through, so its type is ruled out in the next step. A value that is
    // no view at all gives false, not an error.
    JSC::JSArrayBufferView* view = as_view(napi_env_record, value);
    *result = view && view->type() != JSC::DataViewType;
    NAPI_OK();
}

NAPI_EXPORT napi_status napi_is_dataview(napi_env env, napi_value value, bool* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_ARG_CHECK(result);
    *result = value && JSC::jsDynamicCast<JSC::JSDataView*>(from_napi(napi_env_record, value));
    NAPI_OK();
}

NAPI_EXPORT napi_status napi_is_detached_arraybuffer(napi_env env, napi_value value, bool* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_PENDING_CHECK();
    NAPI_GC_CHECK();
    NAPI_ARG_CHECK(value && result);
    JSC::JSArrayBuffer* buffer = as_array_buffer(napi_env_record, value);
    if (!buffer)
        NAPI_RETURN(napi_arraybuffer_expected);
    *result = buffer->impl()->isDetached();
    NAPI_OK();
}

NAPI_EXPORT napi_status napi_detach_arraybuffer(napi_env env, napi_value value)
{
    NAPI_ENV_CHECK(env);
    NAPI_PENDING_CHECK();
    NAPI_GC_CHECK();
    NAPI_ARG_CHECK(value);
    JSC::JSArrayBuffer* buffer = as_array_buffer(napi_env_record, value);
    if (!buffer)
        NAPI_RETURN(napi_arraybuffer_expected);
    JSC::ArrayBuffer* memory = buffer->impl();
    // Detaching twice is harmless: the second call fails the first test, does nothing and still
    // returns success.
    if (!memory->isDetached() && memory->isDetachable())
        memory->detach(*napi_env_record->vm);
    NAPI_OK();
}

NAPI_EXPORT napi_status napi_get_arraybuffer_info(napi_env env, napi_value arraybuffer, void** data, size_t* byte_length)
{
    NAPI_ENV_CHECK(env);
    NAPI_GC_CHECK();
    JSC::JSArrayBuffer* buffer = as_array_buffer(napi_env_record, arraybuffer);
    // Covers both a null handle and a value that is not an ArrayBuffer. The two out parameters are
    // optional, and each is filled only if given.
    NAPI_ARG_CHECK(buffer);
    if (data)
        *data = buffer->impl()->data();
    if (byte_length)
        *byte_length = buffer->impl()->byteLength();
    NAPI_OK();
}

// Views are tried first, then plain ArrayBuffers. For a view, vector() already includes its byte
// offset and the length is in bytes: a Uint16Array of 4 elements reports 8.
NAPI_EXPORT napi_status napi_get_buffer_info(napi_env env, napi_value value, void** data, size_t* length)
{
    NAPI_ENV_CHECK(env);
    if (JSC::JSArrayBufferView* view = as_view(napi_env_record, value)) {
        if (data)
            *data = view->vector();
        if (length)
            *length = view->byteLength();
        NAPI_OK();
    }
    if (JSC::JSArrayBuffer* buffer = as_array_buffer(napi_env_record, value)) {
        if (data)
            *data = buffer->impl()->data();
        if (length)
            *length = buffer->impl()->byteLength();
        NAPI_OK();
    }
    NAPI_RETURN(napi_invalid_arg);
}

NAPI_EXPORT napi_status napi_get_typedarray_info(napi_env env, napi_value typedarray, napi_typedarray_type* type, size_t* length, void** data,
    napi_value* arraybuffer, size_t* byte_offset)
{
    NAPI_ENV_CHECK(env);
    NAPI_GC_CHECK();
    JSC::JSArrayBufferView* view = as_view(napi_env_record, typedarray);
    NAPI_ARG_CHECK(view);
    if (type) {
        napi_typedarray_type kind;
        // Checked only when the caller asks for the type. A DataView has no napi kind and is
        // refused here; `kind` is copied out after the check, so a refusal leaves *type untouched.
        NAPI_ARG_CHECK(view->type() != JSC::DataViewType && napi_kind(JSC::typedArrayType(view->type()), kind));
        *type = kind;
    }
    // Counts elements, not bytes: a Float64Array over 32 bytes reports 4.
    if (length)
        *length = view->length();
    if (data)
        *data = view->vector();
    if (arraybuffer) {
        // May have to create the ArrayBuffer object for a view that has none yet. That can throw,
        // hence the check before the result is handed out.
        JSC::JSArrayBuffer* buffer = view->possiblySharedJSBuffer(napi_env_record->global);
        NAPI_POST_CHECK();
        *arraybuffer = hand_out(napi_env_record, buffer);
    }
    if (byte_offset)
        *byte_offset = view->byteOffset();
    NAPI_OK();
}

// Differs from napi_get_typedarray_info in its unit: the size reported here is in bytes. Each out
// parameter may be null.
NAPI_EXPORT napi_status napi_get_dataview_info(napi_env env, napi_value dataview, size_t* byte_length, void** data, napi_value* arraybuffer, size_t* byte_offset)
{
    NAPI_ENV_CHECK(env);
    NAPI_GC_CHECK();
    JSC::JSArrayBufferView* view = as_view(napi_env_record, dataview);
    if (!view)
        NAPI_RETURN(napi_object_expected);
    if (byte_length)
        *byte_length = view->byteLength();
    if (data)
        *data = view->vector();
    if (arraybuffer) {
        JSC::JSArrayBuffer* buffer = view->possiblySharedJSBuffer(napi_env_record->global);
        NAPI_POST_CHECK();
        *arraybuffer = hand_out(napi_env_record, buffer);
    }
    if (byte_offset)
        *byte_offset = view->byteOffset();
    NAPI_OK();
}
