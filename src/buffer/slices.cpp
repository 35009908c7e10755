// The per-encoding slices and writes of the Buffer prototype (utf8Slice, hexWrite...), which take
// any typed array or DataView as receiver, and the 64-bit integer writes.
#include <cstring>

#include <JavaScriptCore/JSBigInt.h>
#include <JavaScriptCore/JSGenericTypedArrayViewInlines.h>

#include "buffer/buffer_natives.h"
#include "buffer/encodings.h"
#include "engine/error_builders.h"

namespace kiv::buffer {

using JSC::JSValue;

namespace {

// Implements the native methods that read a view's bytes as text, write text into them and store
// 64-bit integers. encodingSlice and encodingWrite are templates with the encoding as parameter,
// and the two lookup functions near the end hand out an instance as a function pointer. An empty
// optional from to_position means that an exception is pending. Converting a position can run
// script that shrinks or detaches the view, so both templates examine the view again after the
// last conversion and only then form a span over its bytes. The integer writes convert nothing and
// read the length once.
JSValue argument(JSC::CallFrame* frame, unsigned index)
{
    return index < frame->argumentCount() ? frame->uncheckedArgument(index) : JSC::jsUndefined();
}

// A position argument: numbers as they are, null and false 0, true 1, others by conversion.
std::optional<double> to_position(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSValue value)
{
    if (value.isNumber())
        return value.asNumber();
    if (value.isNull() || value.isFalse())
        return 0;
    if (value.isTrue())
        return 1;
    // Can run script through valueOf, and throws for a symbol or a BigInt.
    double number = value.toNumber(global);
    RETURN_IF_EXCEPTION(scope, std::nullopt);
    return number;
}

int64_t truncate_to_int64(double number)
{
    if (std::isnan(number))
        return 0;
    // As a double this literal rounds up to 2^63, the first value that does not fit, so the test
    // must be >=. Casting such a value would be undefined; Infinity ends up here too.
    if (number >= 9223372036854775807.0)
        return INT64_MAX;
    if (number <= -9223372036854775808.0)
        return INT64_MIN;
    return int64_t(number);
}

template<Encoding::Code encoding>
JSC::EncodedJSValue JSC_HOST_CALL_ATTRIBUTES encodingSlice(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    auto* view = as_view(frame->thisValue());
    if (!view) {
        JSC::throwTypeError(global, scope, "Expected ArrayBufferView"_s);
        return {};
    }
    const size_t length = view->byteLength();
    // An empty view answers before the arguments are read, so even a negative start is not
    // reported.
    if (!length)
        return JSValue::encode(JSC::jsEmptyString(vm));
    int64_t start = 0;
    // The default end is the length before the conversions. If converting start shrinks the view,
    // this end lies past the new length and the call throws instead of returning a shorter text.
    int64_t end = int64_t(length);
    JSValue start_value = argument(frame, 0);
    if (!start_value.isUndefined()) {
        auto number = to_position(global, scope, start_value);
        if (!number)
            return {};
        // Truncation comes before the sign test, so -0.5 becomes 0 and is accepted while -1
        // throws.
        start = truncate_to_int64(*number);
        if (start < 0) {
            Host::throwErrorWithCode(global, scope, ErrorCode::ERR_OUT_OF_RANGE, "start must be a positive integer"_s);
            return {};
        }
    }
    JSValue end_value = argument(frame, 1);
    if (!end_value.isUndefined()) {
        auto number = to_position(global, scope, end_value);
        if (!number)
            return {};
        end = truncate_to_int64(*number);
        if (end < 0) {
            Host::throwErrorWithCode(global, scope, ErrorCode::ERR_OUT_OF_RANGE, "end must be a positive integer"_s);
            return {};
        }
    }
    // Testing the larger of the two covers start as well. With 10 bytes, start 12 and end 5
    // throws, while start 8 and end 5 is in range and gives the empty string.
    int64_t high = std::max(start, end);
    // The conversions may have run script: the length is read again.
    const size_t now = view->byteLength();
    if (uint64_t(high) > now) {
        Host::throwErrorWithCode(global, scope, ErrorCode::ERR_OUT_OF_RANGE, "end out of range"_s);
        return {};
    }
    if (start >= end)
        return JSValue::encode(JSC::jsEmptyString(vm));
    std::span<const uint8_t> bytes { view_bytes(view) + start, size_t(end - start) };
    RELEASE_AND_RETURN(scope, JSValue::encode(to_string_from_bytes(global, scope, bytes, encoding)));
}

template<Encoding::Code encoding>
JSC::EncodedJSValue JSC_HOST_CALL_ATTRIBUTES encodingWrite(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    // The text is converted before the receiver is checked, so an exception from its toString
    // comes ahead of the one for a wrong receiver.
    JSC::JSString* string = argument(frame, 0).toString(global);
    RETURN_IF_EXCEPTION(scope, {});
    auto* view = as_view(frame->thisValue());
    if (!view) {
        JSC::throwTypeError(global, scope, "Expected ArrayBufferView"_s);
        return {};
    }
    if (view->isDetached()) {
        JSC::throwTypeError(global, scope, "ArrayBufferView is detached"_s);
        return {};
    }
    JSValue offset_value = argument(frame, 1);
    JSValue length_value = argument(frame, 2);
    double offset = 0;
    std::optional<double> count;
    if (!offset_value.isUndefined()) {
        auto number = to_position(global, scope, offset_value);
        if (!number)
            return {};
        offset = *number;
    }
    if (!length_value.isUndefined()) {
        count = to_position(global, scope, length_value);
        // An empty count also stands for an absent length argument, so the pending exception is
        // tested here and not the optional.
        RETURN_IF_EXCEPTION(scope, {});
    }
    // Tested a second time because converting the offset or the length may have detached the view.
    if (view->isDetached()) {
        JSC::throwTypeError(global, scope, "ArrayBufferView is detached"_s);
        return {};
    }
    const double length = double(view->byteLength());
    double room;
    // With a NaN offset nothing is out of bounds: the write starts at 0 and the count is clamped,
    // so 999 on 10 bytes becomes 10 and NaN becomes 0.
    if (std::isnan(offset)) {
        offset = 0;
        room = count ? std::min(std::max(std::isnan(*count) ? 0 : *count, 0.0), length) : length;
    } else {
        // Tested before truncation, so -0.5 throws. An offset equal to the length is accepted and
        // leaves no room.
        if (offset < 0 || offset > length)
            return Host::throwBufferOutOfBoundsError(scope, global, "offset"_s);
        offset = std::trunc(offset);
        if (!count)
            room = length - offset;
        else {
            // With 10 bytes and offset 4, a count of 7 throws and 2.9 becomes 2. NaN fails both
            // comparisons and becomes 0 below.
            if (*count < 0 || *count > length - offset)
                return Host::throwBufferOutOfBoundsError(scope, global, "length"_s);
            room = std::isnan(*count) ? 0 : std::min(std::trunc(*count), length - offset);
        }
    }
    auto text = string->view(global);
    RETURN_IF_EXCEPTION(scope, {});
    // Each branch above keeps offset plus room within length, and this span relies on that.
    std::span<uint8_t> target { view_bytes(view) + size_t(offset), size_t(room) };
    return encode_count(double(write_string(target, text, encoding)));
}

template<bool is_signed, bool little_endian>
JSC::EncodedJSValue write_big_int64(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    auto* view = as_view(frame->thisValue());
    if (!view) {
        JSC::throwException(global, scope, JSC::createError(global, "Expected ArrayBufferView"_s));
        return {};
    }
    const size_t length = view->byteLength();
    JSValue value = argument(frame, 0);
    JSValue offset_value = argument(frame, 1);
    // A type test without conversion: a plain number is rejected, and no script can run between
    // reading the length and storing the bytes.
    if (!value.isBigInt())
        return Host::throwInvalidArgTypeError(scope, global, "value"_s, "bigint"_s, value);
    uint64_t bits;
    if constexpr (is_signed) {
        // toBigInt64 keeps only the low 64 bits, so without this test 2n ** 63n would be stored as
        // -(2n ** 63n).
        bool fits = JSC::JSBigInt::compare(value, int64_t(INT64_MIN)) != JSC::JSBigInt::ComparisonResult::LessThan
            && JSC::JSBigInt::compare(value, int64_t(INT64_MAX)) != JSC::JSBigInt::ComparisonResult::GreaterThan;
        if (!fits)
            return Host::throwOutOfRangeErrorWithText(scope, global, "value"_s, ">= -(2n ** 63n) and < 2n ** 63n"_s, value);
        bits = uint64_t(JSC::JSBigInt::toBigInt64(value));
    } else {
        bool fits = JSC::JSBigInt::compare(value, int64_t(0)) != JSC::JSBigInt::ComparisonResult::LessThan
            && JSC::JSBigInt::compare(value, uint64_t(UINT64_MAX)) != JSC::JSBigInt::ComparisonResult::GreaterThan;
        if (!fits)
            return Host::throwOutOfRangeErrorWithText(scope, global, "value"_s, ">= 0n and < 2n ** 64n"_s, value);
        bits = JSC::JSBigInt::toBigUInt64(value);
    }
    // Has to come before length - 8 is computed, which is unsigned and would wrap for a shorter
    // view.
    if (length < 8)
        return Host::throwBufferOutOfBoundsError(scope, global, ASCIILiteral());
    double offset = 0;
    if (!offset_value.isUndefined()) {
        if (!offset_value.isNumber())
            return Host::throwInvalidArgTypeError(scope, global, "offset"_s, "number"_s, offset_value);
        offset = offset_value.asNumber();
        // The order decides which error is thrown: -1.5 and -Infinity are out of bounds, while
        // 1.5, NaN and Infinity are reported as not being integers.
        if (offset < 0)
            return Host::throwBufferOutOfBoundsError(scope, global, "offset"_s);
        if (!std::isfinite(offset) || std::trunc(offset) != offset)
            return Host::throwOutOfRangeErrorWithText(scope, global, "offset"_s, "an integer"_s, offset_value);
        // With 12 bytes the last valid offset is 4, so 5 throws and the error names the bounds 0
        // and 4.
        if (offset > double(length - 8))
            return Host::throwOutOfRangeErrorWithBounds(scope, global, "offset"_s, offset_value, 0, double(length - 8));
    }
    // The integer is taken to be little-endian in memory, so the big-endian forms reverse it: 1n
    // is then stored with its 01 byte last instead of first.
    if constexpr (!little_endian)
        bits = __builtin_bswap64(bits);
    std::memcpy(view_bytes(view) + size_t(offset), &bits, 8);
    // The position just after the stored value, which a caller can pass as the next offset.
    return encode_count(offset + 8);
}

}  // namespace

// A native function pointer carries no data, so the encoding is fixed by the template instance.
// The two UTF-16 codes share one instance, and a code without a case, Encoding::invalid included,
// gets UTF-8.
JSC::NativeFunction encoding_slice_function(Encoding::Code encoding)
{
    switch (encoding) {
    case Encoding::ascii: return encodingSlice<Encoding::ascii>;
    case Encoding::base64: return encodingSlice<Encoding::base64>;
    case Encoding::base64url: return encodingSlice<Encoding::base64url>;
    case Encoding::hex: return encodingSlice<Encoding::hex>;
    case Encoding::latin1: return encodingSlice<Encoding::latin1>;
    case Encoding::ucs2:
    case Encoding::utf16le: return encodingSlice<Encoding::utf16le>;
    default: return encodingSlice<Encoding::utf8>;
    }
}

// Groups the codes as encoding_slice_function does; a code added to one switch alone would be
// written in one encoding and read back in another.
JSC::NativeFunction encoding_write_function(Encoding::Code encoding)
{
    switch (encoding) {
    case Encoding::ascii: return encodingWrite<Encoding::ascii>;
    case Encoding::base64: return encodingWrite<Encoding::base64>;
    case Encoding::base64url: return encodingWrite<Encoding::base64url>;
    case Encoding::hex: return encodingWrite<Encoding::hex>;
    case Encoding::latin1: return encodingWrite<Encoding::latin1>;
    case Encoding::ucs2:
    case Encoding::utf16le: return encodingWrite<Encoding::utf16le>;
    default: return encodingWrite<Encoding::utf8>;
    }
}

// The flags are signedness, then little-endian order. -2n is stored as FE followed by seven FF
// bytes.
JSC_DEFINE_HOST_FUNCTION(bufferPrototypeWriteBigInt64LE, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    return write_big_int64<true, true>(global, frame);
}

JSC_DEFINE_HOST_FUNCTION(bufferPrototypeWriteBigInt64BE, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    return write_big_int64<true, false>(global, frame);
}

JSC_DEFINE_HOST_FUNCTION(bufferPrototypeWriteBigUInt64LE, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    return write_big_int64<false, true>(global, frame);
}

// 1n at offset 0 stores seven 00 bytes and then 01, and returns 8. -1n throws, since the unsigned
// range starts at 0.
JSC_DEFINE_HOST_FUNCTION(bufferPrototypeWriteBigUInt64BE, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    return write_big_int64<false, false>(global, frame);
}

}  // namespace kiv::buffer
