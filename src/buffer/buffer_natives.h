#pragma once
// The host functions of the Buffer class, between its files: the constructor's statics
// (statics.cpp), the prototype's methods (methods.cpp), the per-encoding slices and writes and the
// 64-bit writes (slices.cpp), and the argument helpers they share. Engine-facing.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

#include "buffer/buffer_class.h"
#include "buffer/copy_bytes.h"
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

// The validators' error halves: each throws the error `value` earns and returns nothing. The
// validators below accept good values inline; out of line, GCC returned their optional through
// the stack, a byte store read back as a word, which stalled a third of Buffer.alloc(64).
std::nullopt_t reject_integer(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSC::JSValue value, ASCIILiteral name, double minimum, double maximum);
std::nullopt_t reject_number(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSC::JSValue value, ASCIILiteral name, double minimum, double maximum);

// validateInteger(value, name, min, max) (ERR_INVALID_ARG_TYPE, ERR_OUT_OF_RANGE "an integer",
// ERR_OUT_OF_RANGE bounds). Nothing with an exception pending.
ALWAYS_INLINE std::optional<double> validate_integer(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSC::JSValue value, ASCIILiteral name, double minimum, double maximum)
{
    if (value.isNumber()) [[likely]] {
        double number = value.asNumber();
        if (number >= minimum && number <= maximum && std::isfinite(number) && std::trunc(number) == number)
            return number;
    }
    return reject_integer(global, scope, value, name, minimum, maximum);
}
// JSBuffer::validateOffset: an integer in [0, maximum].
ALWAYS_INLINE std::optional<double> validate_offset(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSC::JSValue value, ASCIILiteral name, double maximum)
{
    return validate_integer(global, scope, value, name, 0, maximum);
}
// validateNumber(value, name, min, max): fractions allowed, NaN refused (it fails both comparisons).
ALWAYS_INLINE std::optional<double> validate_number(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSC::JSValue value, ASCIILiteral name, double minimum, double maximum)
{
    if (value.isNumber()) [[likely]] {
        double number = value.asNumber();
        if (number >= minimum && number <= maximum)
            return number;
    }
    return reject_number(global, scope, value, name, minimum, maximum);
}

// An integer result as an engine integer when it fits 32 bits.
inline JSC::EncodedJSValue encode_count(double count) { return JSC::JSValue::encode(JSC::jsNumber(count)); }

// The first index of the byte, or -1.
int64_t index_of_byte(const uint8_t* bytes, size_t length, uint8_t byte);

// JSBuffer::indexOfImplementation: the index, or -1 (also with an exception pending).
int64_t index_of_implementation(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSC::CallFrame* frame, JSC::JSArrayBufferView* receiver, bool backward);

}  // namespace kiv::buffer
