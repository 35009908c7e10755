#pragma once
// The host functions of the Buffer class, between its files: the constructor's statics
// (statics.cpp), the prototype's methods (methods.cpp), the per-encoding slices and writes and the
// 64-bit writes (slices.cpp), and the argument helpers they share. Engine-facing.

#include <optional>

#include "buffer/buffer_class.h"
#include "engine/buffer_encoding.h"

namespace kiv::buffer {

// Statics of the constructor.
JSC_DECLARE_HOST_FUNCTION(bufferAlloc);
JSC_DECLARE_HOST_FUNCTION(bufferAllocUnsafe);
JSC_DECLARE_HOST_FUNCTION(bufferByteLength);
JSC_DECLARE_HOST_FUNCTION(bufferCompareStatic);
JSC_DECLARE_HOST_FUNCTION(bufferConcat);
JSC_DECLARE_HOST_FUNCTION(bufferCopyBytesFrom);
JSC_DECLARE_HOST_FUNCTION(bufferIsEncoding);

// Prototype methods.
JSC_DECLARE_HOST_FUNCTION(bufferPrototypeCompare);
JSC_DECLARE_HOST_FUNCTION(bufferPrototypeCopy);
JSC_DECLARE_HOST_FUNCTION(bufferPrototypeEquals);
JSC_DECLARE_HOST_FUNCTION(bufferPrototypeFill);
JSC_DECLARE_HOST_FUNCTION(bufferPrototypeIncludes);
JSC_DECLARE_HOST_FUNCTION(bufferPrototypeIndexOf);
JSC_DECLARE_HOST_FUNCTION(bufferPrototypeLastIndexOf);
JSC_DECLARE_HOST_FUNCTION(bufferPrototypeInspect);
JSC_DECLARE_HOST_FUNCTION(bufferPrototypeSlice);
JSC_DECLARE_HOST_FUNCTION(bufferPrototypeSwap16);
JSC_DECLARE_HOST_FUNCTION(bufferPrototypeSwap32);
JSC_DECLARE_HOST_FUNCTION(bufferPrototypeSwap64);
JSC_DECLARE_HOST_FUNCTION(bufferPrototypeToString);
JSC_DECLARE_HOST_FUNCTION(bufferPrototypeWrite);

// Per-encoding slices and writes: one body each, made for the encoding.
JSC::NativeFunction encoding_slice_function(Encoding::Code encoding);
JSC::NativeFunction encoding_write_function(Encoding::Code encoding);
JSC_DECLARE_HOST_FUNCTION(bufferPrototypeWriteBigInt64LE);
JSC_DECLARE_HOST_FUNCTION(bufferPrototypeWriteBigInt64BE);
JSC_DECLARE_HOST_FUNCTION(bufferPrototypeWriteBigUInt64LE);
JSC_DECLARE_HOST_FUNCTION(bufferPrototypeWriteBigUInt64BE);

// `@checkBufferRead(buffer, offset, byteLength)` of the built-in readers.
JSC_DECLARE_HOST_FUNCTION(bufferCheckRead);
// `SlowBuffer(size)`: Buffer.allocUnsafe.
JSC_DECLARE_HOST_FUNCTION(bufferSlowBuffer);

// Any typed array or DataView (null otherwise).
inline JSC::JSArrayBufferView* as_view(JSC::JSValue value)
{
    return value.isCell() ? JSC::jsDynamicCast<JSC::JSArrayBufferView*>(value.asCell()) : nullptr;
}
// A Uint8Array (Buffers included), not another element type.
inline JSC::JSUint8Array* as_uint8_array(JSC::JSValue value)
{
    return value.isCell() ? JSC::jsDynamicCast<JSC::JSUint8Array*>(value.asCell()) : nullptr;
}
inline uint8_t* view_bytes(JSC::JSArrayBufferView* view) { return static_cast<uint8_t*>(view->vector()); }

// JSBuffer::validateOffset: a number that is an integer in [0, maximum] (ERR_INVALID_ARG_TYPE,
// ERR_OUT_OF_RANGE "an integer", ERR_OUT_OF_RANGE bounds). Nothing with an exception pending.
std::optional<double> validate_offset(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSC::JSValue value, ASCIILiteral name, double maximum);
// validateInteger(value, name, min, max).
std::optional<double> validate_integer(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSC::JSValue value, ASCIILiteral name, double minimum, double maximum);
// validateNumber(value, name, min, max): fractions allowed, NaN refused.
std::optional<double> validate_number(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSC::JSValue value, ASCIILiteral name, double minimum, double maximum);

// An integer result as an engine integer when it fits 32 bits.
inline JSC::EncodedJSValue encode_count(double count) { return JSC::JSValue::encode(JSC::jsNumber(count)); }

// The first index of the byte, or -1.
int64_t index_of_byte(const uint8_t* bytes, size_t length, uint8_t byte);

// JSBuffer::indexOfImplementation: the index, or -1 (also with an exception pending).
int64_t index_of_implementation(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSC::CallFrame* frame, JSC::JSArrayBufferView* receiver, bool backward);

}  // namespace kiv::buffer
