// The native methods of the Buffer prototype: compare, copy, equals, fill, includes, indexOf,
// lastIndexOf, inspect, slice and subarray, the byte swaps, toString and write.
#include <cstring>

#include <JavaScriptCore/JSArrayBuffer.h>
#include <JavaScriptCore/JSGenericTypedArrayViewInlines.h>
#include <JavaScriptCore/PropertyNameArray.h>
#include <wtf/text/MakeString.h>

#include "buffer/buffer_natives.h"
#include "buffer/encodings.h"
#include "console/formatter.h"
#include "engine/error_builders.h"
#include "engine/global_object.h"

namespace kiv::buffer {

using JSC::JSValue;

namespace {

// Gives undefined for an argument the caller left out, so a missing argument and an explicit
// undefined read the same. The count is checked first because `uncheckedArgument` does no bounds
// check of its own.
ALWAYS_INLINE JSValue argument(JSC::CallFrame* frame, unsigned index)
{
    return index < frame->argumentCount() ? frame->uncheckedArgument(index) : JSC::jsUndefined();
}
// True for an argument that is present and not undefined. Null, 0 and the empty string count as
// passed, so they go on to conversion or validation instead of taking the default.
ALWAYS_INLINE bool passed(JSC::CallFrame* frame, unsigned index)
{
    return index < frame->argumentCount() && !frame->uncheckedArgument(index).isUndefined();
}

// Kept out of line so that the inlined `receiver` stays small on its usual path. An undefined or
// null receiver gets a plain TypeError, any other wrong receiver gets ERR_INVALID_THIS naming the
// method. The result is null in both cases, with the exception pending, so callers must return at
// once.
NEVER_INLINE JSC::JSUint8Array* receiver_error(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSValue value, ASCIILiteral method)
{
    if (value.isUndefinedOrNull()) {
        JSC::throwTypeError(global, scope, "Cannot convert undefined or null to object"_s);
        return nullptr;
    }
    Host::throwErrorWithCode(global, scope, ErrorCode::ERR_INVALID_THIS, makeString("Can only call Buffer."_s, method, " on instances of Buffer"_s));
    return nullptr;
}

// The receiver as a Uint8Array; otherwise the receiver error and null.
ALWAYS_INLINE JSC::JSUint8Array* receiver(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSC::CallFrame* frame, ASCIILiteral method)
{
    JSValue value = frame->thisValue();
    if (auto* array = as_uint8_array(value)) [[likely]]
        return array;
    return receiver_error(global, scope, value, method);
}

// The receiver of a search for one byte from the start (a lone integer argument), the common call;
// null sends the call through the full argument handling.
JSC::JSUint8Array* single_byte_search(JSC::CallFrame* frame)
{
    // Only an int32 is taken here, because reading one runs no script and cannot throw. A double,
    // a string or an object needs the conversions of the full path, and a second argument brings
    // an offset or an encoding.
    if (frame->argumentCount() != 1 || !frame->uncheckedArgument(0).isInt32())
        return nullptr;
    auto* self = as_uint8_array(frame->thisValue());
    // A wrong receiver is not reported here. Null only declines the shortcut, and the caller then
    // goes through `receiver`, which throws the proper error.
    return self && !self->isDetached() ? self : nullptr;
}

// The span is a snapshot of the address and the length. Script that runs afterwards can detach or
// resize the memory, so take it after the last argument conversion and use it before anything else
// can call into script.
ALWAYS_INLINE std::span<uint8_t> bytes_of(JSC::JSArrayBufferView* view)
{
    return { view_bytes(view), view->byteLength() };
}

// The number conversion of copy's positions: NaN, and magnitudes beyond 2^53 - 1, are 0.
std::optional<double> copy_position(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSValue value)
{
    double number = value.toNumber(global);
    RETURN_IF_EXCEPTION(scope, std::nullopt);
    // Infinity fails the magnitude test as well and becomes 0. The sign of an ordinary negative
    // number survives, so that the caller can refuse it: -1.5 gives -1, while -0.5 gives a
    // negative zero, which passes a `< 0` test as zero.
    if (std::isnan(number) || std::abs(number) > 9007199254740991.0)
        return 0;
    return std::trunc(number);
}

// slice and subarray positions, relative to the length: negative counts from the end.
std::optional<size_t> relative_position(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSValue value, size_t length)
{
    // The int32 case needs no conversion and cannot throw. Widening to 64 bits keeps the sum with
    // the length from overflowing. With a length of 10, -3 gives 7, -20 gives 0 and 15 gives 10.
    if (value.isInt32()) {
        int64_t v = value.asInt32();
        return v < 0 ? size_t(std::max<int64_t>(int64_t(length) + v, 0)) : std::min<size_t>(size_t(v), length);
    }
    double number = value.toNumber(global);
    RETURN_IF_EXCEPTION(scope, std::nullopt);
    if (std::isnan(number))
        return 0;
    // Truncation comes before the sign test, so -0.5 becomes zero and means the start, not the
    // end. The clamping is done on doubles before the cast, because infinities and huge values do
    // not fit a size_t: Infinity gives the length and -Infinity gives 0.
    number = std::trunc(number);
    if (number < 0)
        return size_t(std::max(number + double(length), 0.0));
    return size_t(std::min(number, double(length)));
}

// toString's start and end: undefined NaN, booleans and null as numbers.
// NaN for undefined; the caller checks for an exception. A plain double, not an optional: the
// optional's flag went through memory, and that load waited for the previous result's stores to drain.
double string_position(JSC::JSGlobalObject* global, JSValue value)
{
    if (value.isUndefined())
        return std::numeric_limits<double>::quiet_NaN();
    return value.toNumber(global);
}

// Reverses the byte order of each group of `width` bytes in place and returns the same Buffer. The
// bytes 01 02 03 04 become 02 01 04 03 with width 2 and 04 03 02 01 with width 4. Callers pass 2,
// 4 or 8; the switch treats any width other than 2 and 4 as 8.
JSC::EncodedJSValue swap(JSC::JSGlobalObject* global, JSC::CallFrame* frame, unsigned width, ASCIILiteral method, ASCIILiteral message)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    auto* self = receiver(global, scope, frame, method);
    if (!self)
        return {};
    size_t length = self->byteLength();
    // The loops below step by whole groups and have no tail handling, so this check is what keeps
    // them inside the buffer. A detached Buffer has length 0, passes here and is caught by the
    // next check.
    if (length % width) {
        Host::throwErrorWithCode(global, scope, ErrorCode::ERR_OUT_OF_RANGE, message);
        return {};
    }
    if (self->isDetached()) {
        JSC::throwTypeError(global, scope, "Buffer is detached"_s);
        return {};
    }
    uint8_t* bytes = view_bytes(self);
    switch (width) {
    case 2:
        for (size_t i = 0; i < length; i += 2) {
            uint16_t v;
            // The group goes through a local with memcpy because a Buffer can start at any byte
            // offset of its memory, and a direct load through a wider pointer would require
            // alignment.
            std::memcpy(&v, bytes + i, 2);
            v = __builtin_bswap16(v);
            std::memcpy(bytes + i, &v, 2);
        }
        break;
    case 4:
        for (size_t i = 0; i < length; i += 4) {
            uint32_t v;
            std::memcpy(&v, bytes + i, 4);
            v = __builtin_bswap32(v);
            std::memcpy(bytes + i, &v, 4);
        }
        break;
    default:
        for (size_t i = 0; i < length; i += 8) {
            uint64_t v;
            std::memcpy(&v, bytes + i, 8);
            v = __builtin_bswap64(v);
            std::memcpy(bytes + i, &v, 8);
        }
        break;
    }
    return JSValue::encode(self);
}

}  // namespace

// Orders the receiver's range against the target's range, byte by byte and then by length, and
// returns -1, 0 or 1. The ranges default to the whole of each side.
JSC_DEFINE_HOST_FUNCTION(bufferPrototypeCompare, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    auto* self = receiver(global, scope, frame, "compare"_s);
    if (!self)
        return {};
    JSValue target_value = argument(frame, 0);
    auto* target = as_uint8_array(target_value);
    if (!target)
        return Host::throwInvalidArgTypeError(scope, global, "target"_s, "Buffer or Uint8Array"_s, target_value);
    if (target->isDetached()) {
        JSC::throwTypeError(global, scope, "Uint8Array is detached"_s);
        return {};
    }
    double target_length = double(target->byteLength());
    double source_length = double(self->byteLength());
    double target_start = 0, target_end = target_length, source_start = 0, source_end = source_length;
    struct Position {
        unsigned index;
        ASCIILiteral name;
        double* out;
    };
    // The table runs from the last argument to the first, which decides the error a caller sees
    // when several positions are bad: sourceEnd is reported before targetStart.
    const Position positions[] = {
        { 4, "sourceEnd"_s, &source_end }, { 3, "sourceStart"_s, &source_start },
        { 2, "targetEnd"_s, &target_end }, { 1, "targetStart"_s, &target_start },
    };
    for (const Position& position : positions) {
        if (!passed(frame, position.index))
            continue;
        auto value = validate_integer(global, scope, frame->uncheckedArgument(position.index), position.name, 0, double(max_length));
        if (!value)
            return {};
        *position.out = *value;
    }
    // Only the ends are held against the real lengths. A start past the length needs no error:
    // with the end at most the length, it makes the range empty and is settled by the next two
    // tests.
    if (target_end > target_length)
        return Host::throwOutOfRangeErrorWithText(scope, global, "targetEnd"_s, makeString(">= 0 && <= "_s, WTF::String::number(target_length)), JSC::jsNumber(target_end));
    if (source_end > source_length)
        return Host::throwOutOfRangeErrorWithText(scope, global, "sourceEnd"_s, makeString(">= 0 && <= "_s, WTF::String::number(source_length)), JSC::jsNumber(source_end));
    // An empty range sorts before a non-empty one, and two empty ranges are equal. Once both tests
    // are passed, the subtractions below are positive and the casts to size_t are valid.
    if (source_start >= source_end)
        return JSValue::encode(JSC::jsNumber(target_start >= target_end ? 0 : -1));
    if (target_start >= target_end)
        return JSValue::encode(JSC::jsNumber(1));
    size_t source_count = size_t(source_end - source_start);
    size_t target_count = size_t(target_end - target_start);
    size_t common = std::min(source_count, target_count);
    // The common prefix decides first, and memcmp promises only a sign, so the result is reduced
    // to -1 or 1. If the prefix is equal the shorter range comes first: 01 02 against 01 02 03
    // compares 2 bytes, finds them equal and gives -1.
    int order = std::memcmp(view_bytes(self) + size_t(source_start), view_bytes(target) + size_t(target_start), common);
    if (order)
        return JSValue::encode(JSC::jsNumber(order < 0 ? -1 : 1));
    if (source_count == target_count)
        return JSValue::encode(JSC::jsNumber(0));
    return JSValue::encode(JSC::jsNumber(target_count < source_count ? 1 : -1));
}

// Copies as many bytes as both sides allow and returns that count. The positions are converted in
// argument order, and each conversion can run script, so the lengths that bound the copy are read
// again after the last one.
JSC_DEFINE_HOST_FUNCTION(bufferPrototypeCopy, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    // Node's copy takes its receiver as the "source" argument.
    auto* self = as_uint8_array(frame->thisValue());
    if (!self)
        return Host::throwInvalidArgTypeError(scope, global, "source"_s, "Buffer or Uint8Array"_s, frame->thisValue());
    JSValue target_value = argument(frame, 0);
    auto* target = as_view(target_value);
    if (!target)
        return Host::throwInvalidArgTypeError(scope, global, "target"_s, "Buffer or Uint8Array"_s, target_value);
    double target_start = 0, source_start = 0, source_end = double(self->byteLength());
    if (passed(frame, 1)) {
        auto value = copy_position(global, scope, frame->uncheckedArgument(1));
        if (!value)
            return {};
        target_start = *value;
        if (target_start < 0)
            return Host::throwOutOfRangeErrorWithText(scope, global, "targetStart"_s, ">= 0"_s, JSC::jsNumber(target_start));
    }
    if (passed(frame, 2)) {
        auto value = copy_position(global, scope, frame->uncheckedArgument(2));
        if (!value)
            return {};
        source_start = *value;
        // The length is read here and not before the conversion, which may have changed it. A
        // start equal to the length is accepted and copies nothing.
        if (source_start < 0 || source_start > double(self->byteLength()))
            return Host::throwOutOfRangeErrorWithText(scope, global, "sourceStart"_s, makeString(">= 0 && <= "_s, WTF::String::number(double(self->byteLength()))), JSC::jsNumber(source_start));
    }
    if (passed(frame, 3)) {
        auto value = copy_position(global, scope, frame->uncheckedArgument(3));
        if (!value)
            return {};
        source_end = *value;
        // Only a negative end is refused. One past the source is cut to its length further down.
        if (source_end < 0)
            return Host::throwOutOfRangeErrorWithText(scope, global, "sourceEnd"_s, ">= 0"_s, JSC::jsNumber(source_end));
    }
    // From here on no script runs, so these lengths hold for the copy. A side that was detached
    // meanwhile has length 0 and ends in the zero return below.
    double source_length = double(self->byteLength());
    double target_length = double(target->byteLength());
    double end = std::min(source_end, source_length);
    if (target_start >= target_length || source_start >= end)
        return JSValue::encode(JSC::jsNumber(0));
    // The count is the smaller of what the source range offers and what the target has left. With
    // 10 source bytes, a 4-byte target, targetStart 1 and sourceStart 2, that is min(8, 3) = 3.
    // Both terms are above zero after the test before it.
    size_t count = size_t(std::min(end - source_start, target_length - target_start));
    // Source and target may be views of the same memory, for example a Buffer and its own slice,
    // so the two ranges can overlap.
    move_bytes(view_bytes(target) + size_t(target_start), view_bytes(self) + size_t(source_start), count);
    return encode_count(double(count));
}

// Compares raw bytes, so the element type of the other view plays no part. The lengths must match
// before any content is looked at.
JSC_DEFINE_HOST_FUNCTION(bufferPrototypeEquals, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    auto* self = receiver(global, scope, frame, "equals"_s);
    if (!self)
        return {};
    if (!frame->argumentCount()) {
        Host::throwErrorWithCode(global, scope, ErrorCode::ERR_MISSING_ARGS, "Not enough arguments"_s);
        return {};
    }
    JSValue other_value = frame->uncheckedArgument(0);
    auto* other = as_view(other_value);
    if (!other)
        return Host::throwInvalidArgTypeError(scope, global, "otherBuffer"_s, "Buffer or Uint8Array"_s, other_value);
    if (other->isDetached()) {
        JSC::throwTypeError(global, scope, "Uint8Array is detached"_s);
        return {};
    }
    auto a = bytes_of(self);
    auto b = bytes_of(other);
    if (a.size() != b.size())
        return JSValue::encode(JSC::jsBoolean(false));
    // Two views of the same address and size are equal without reading them. The size test keeps
    // memcmp away from an empty view, whose address may be null.
    bool same = a.data() == b.data() || !a.size() || !std::memcmp(a.data(), b.data(), a.size());
    return JSValue::encode(JSC::jsBoolean(same));
}

// Fills a range with a repeated text, a repeated view or a single byte, and returns the receiver.
// The arguments are settled first, and the actual range is computed by `range_of` only after the
// value has been converted, since that conversion can run script.
JSC_DEFINE_HOST_FUNCTION(bufferPrototypeFill, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    auto* self = receiver(global, scope, frame, "fill"_s);
    if (!self)
        return {};
    if (!frame->argumentCount())
        return JSValue::encode(self);
    JSValue value = frame->uncheckedArgument(0);
    JSValue offset_value = argument(frame, 1);
    JSValue end_value = argument(frame, 2);
    JSValue encoding_value = argument(frame, 3);
    // Sorts out the shorter call forms. In fill(value, encoding) the string in the offset's place
    // is the encoding, and in fill(value, offset, encoding) the string in the end's place is. The
    // slot it came from becomes undefined, so it takes its default below.
    if (offset_value.isUndefined() || offset_value.isString()) {
        encoding_value = offset_value;
        offset_value = JSC::jsUndefined();
    } else if (end_value.isString()) {
        encoding_value = end_value;
        end_value = JSC::jsUndefined();
    }
    Encoding::Code encoding = Encoding::utf8;
    // The encoding matters only for a text value. With a number or a view it is not even checked,
    // so an unknown name raises no error there.
    if (value.isString() && !encoding_value.isUndefined()) {
        auto code = parse_encoding_argument(global, scope, encoding_value, true);
        if (!code)
            return {};
        encoding = *code;
    }
    const double length_on_entry = double(self->byteLength());
    double offset = 0;
    double end = length_on_entry;
    if (!offset_value.isUndefined()) {
        auto number = validate_number(global, scope, offset_value, "offset"_s, 0, double(max_length));
        if (!number)
            return {};
        offset = std::trunc(*number);
    }
    if (!end_value.isUndefined()) {
        // The end is checked against the Buffer's length, while the offset is checked only against
        // `max_length`. An end past the Buffer is therefore an error, but an offset past it just
        // gives an empty range and returns the Buffer unchanged.
        auto number = validate_number(global, scope, end_value, "end"_s, 0, length_on_entry);
        if (!number)
            return {};
        end = std::trunc(*number);
    }
    if (offset >= end)
        return JSValue::encode(self);
    // Clamps both positions to the length of the moment. If the Buffer shrank from 8 bytes to 4
    // after the checks, offset 2 and end 8 give bytes 2 and 3; if it was detached, the range is
    // empty. Writing with the positions as first validated could run past the memory.
    auto range_of = [&]() -> std::span<uint8_t> {
        double length = double(self->byteLength());
        size_t from = size_t(std::min(offset, length));
        size_t to = size_t(std::min(end, length));
        return to > from ? std::span<uint8_t>(view_bytes(self) + from, to - from) : std::span<uint8_t>();
    };
    if (value.isString()) {
        auto text = JSC::asString(value)->view(global);
        RETURN_IF_EXCEPTION(scope, {});
        auto range = range_of();
        // `fill_with_text` leaves the empty text to its caller, and here it means zero bytes.
        if (text->isEmpty()) {
            if (!range.empty())
                std::memset(range.data(), 0, range.size());
            return JSValue::encode(self);
        }
        // A text that is not empty can still give no byte, such as "zz" as hex, where the first
        // pair is already invalid. That is an error, not a zero fill. With an empty range the text
        // is not decoded, so nothing is reported.
        if (!range.empty() && !fill_with_text(range, text, encoding))
            return Host::throwInvalidArgValueError(scope, global, "value"_s, value, "is invalid"_s);
        return JSValue::encode(self);
    }
    if (auto* view = as_view(value)) {
        if (view->isDetached()) {
            JSC::throwTypeError(global, scope, "Uint8Array is detached"_s);
            return {};
        }
        auto pattern = bytes_of(view);
        // Must come before `repeat_prefix`, which needs at least one byte to repeat.
        if (pattern.empty()) {
            Host::throwErrorWithCode(global, scope, ErrorCode::ERR_INVALID_ARG_VALUE, "Buffer cannot be empty"_s);
            return {};
        }
        auto range = range_of();
        if (range.empty())
            return JSValue::encode(self);
        // A pattern longer than the range is cut to it, and a shorter one is laid down once and
        // then repeated. The pattern 01 02 03 over 8 bytes gives 01 02 03 01 02 03 01 02.
        size_t first = std::min(pattern.size(), range.size());
        move_bytes(range.data(), pattern.data(), first);
        repeat_prefix(range, first);
        return JSValue::encode(self);
    }
    // Any other value is converted to a number and reduced to its low 8 bits: 257 writes 1, -1
    // writes 255, and NaN, which undefined becomes, writes 0. An object's valueOf can run here,
    // which is why the range is taken afterwards.
    double number = value.isUndefined() ? std::numeric_limits<double>::quiet_NaN() : value.toNumber(global);
    RETURN_IF_EXCEPTION(scope, {});
    uint8_t byte = uint8_t(JSC::toInt32(number));
    auto range = range_of();
    if (!range.empty())
        std::memset(range.data(), byte, range.size());
    return JSValue::encode(self);
}

JSC_DEFINE_HOST_FUNCTION(bufferPrototypeIncludes, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    // The shortcut runs before a throw scope is declared, because nothing in it throws. The
    // integer is narrowed to its low byte, so searching for 256 looks for 0 and -1 looks for 255.
    if (auto* target = single_byte_search(frame)) {
        int64_t index = index_of_byte(view_bytes(target), target->byteLength(), uint8_t(frame->uncheckedArgument(0).asInt32()));
        return JSValue::encode(JSC::jsBoolean(index != -1));
    }
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    auto* self = receiver(global, scope, frame, "includes"_s);
    if (!self)
        return {};
    int64_t index = index_of_implementation(global, scope, frame, self, false);
    // The index means nothing while an exception is pending, so this check has to come before it
    // is turned into a result.
    RETURN_IF_EXCEPTION(scope, {});
    return JSValue::encode(JSC::jsBoolean(index != -1));
}

// Same two paths as `bufferPrototypeIncludes`, but the index itself is returned, with -1 for not
// found. The final `false` passed to the general search asks for the first match, where
// lastIndexOf passes `true`.
JSC_DEFINE_HOST_FUNCTION(bufferPrototypeIndexOf, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    if (auto* target = single_byte_search(frame)) {
        int64_t index = index_of_byte(view_bytes(target), target->byteLength(), uint8_t(frame->uncheckedArgument(0).asInt32()));
        return encode_count(double(index));
    }
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    auto* self = receiver(global, scope, frame, "indexOf"_s);
    if (!self)
        return {};
    int64_t index = index_of_implementation(global, scope, frame, self, false);
    RETURN_IF_EXCEPTION(scope, {});
    return encode_count(double(index));
}

// There is no single-byte shortcut here, since `single_byte_search` serves searches from the
// start. Each call goes through the general search.
JSC_DEFINE_HOST_FUNCTION(bufferPrototypeLastIndexOf, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    auto* self = receiver(global, scope, frame, "lastIndexOf"_s);
    if (!self)
        return {};
    int64_t index = index_of_implementation(global, scope, frame, self, true);
    RETURN_IF_EXCEPTION(scope, {});
    return encode_count(double(index));
}

// Builds text such as "<Buffer 01 af, name: 1>": the leading bytes in hex, a count of those left
// out, then the named properties if the options argument is truthy.
JSC_DEFINE_HOST_FUNCTION(bufferPrototypeInspect, (JSC::JSGlobalObject * lexical_global, JSC::CallFrame* frame))
{
    // The calling global may not be one of the runtime's own, and the byte limit is a field of
    // `Host::GlobalObject`, so the cast is made only after the test and other globals fall back to
    // the main or the default one.
    Host::GlobalObject* global = Host::is_runtime_global(lexical_global) ? static_cast<Host::GlobalObject*>(lexical_global) : Host::mainGlobalObject();
    if (!global)
        global = Host::defaultGlobalObject(lexical_global);
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    auto* self = receiver(lexical_global, scope, frame, "inspect"_s);
    if (!self)
        return {};
    const double max_bytes = global->inspectMaxBytes;
    const size_t length = self->byteLength();
    WTF::StringBuilder text;
    text.append("<Buffer"_s);
    // The limit is a double, and taking the minimum with the length before the cast keeps a limit
    // of Infinity valid. The bytes are printed before the options are read, since an option or
    // property getter can run script and make the `bytes` pointer stale.
    const size_t shown = size_t(std::min(max_bytes, double(length)));
    static constexpr char digits[] = "0123456789abcdef";
    const uint8_t* bytes = view_bytes(self);
    for (size_t i = 0; i < shown; i++)
        text.append(' ', digits[bytes[i] >> 4], digits[bytes[i] & 15]);
    // With a limit of 3, a Buffer of 4 bytes ends in " ... 1 more byte" and one of 5 bytes in "
    // ... 2 more bytes".
    if (max_bytes < double(length)) {
        double rest = double(length) - max_bytes;
        text.append(" ... "_s, WTF::String::number(rest), " more byte"_s);
        if (rest > 1)
            text.append('s');
    }
    bool appended_keys = false;
    JSValue options = frame->argumentCount() >= 2 ? frame->uncheckedArgument(1) : JSC::jsUndefined();
    if (options.toBoolean(global)) {
        bool show_hidden = false;
        if (options.isObject()) {
            JSValue hidden = options.get(global, JSC::Identifier::fromString(vm, "showHidden"_s));
            RETURN_IF_EXCEPTION(scope, {});
            show_hidden = hidden.toBoolean(global);
        }
        JSC::PropertyNameArray keys(vm, JSC::PropertyNameMode::StringsAndSymbols, JSC::PrivateSymbolMode::Exclude);
        // Only the named keys: listing every index of a large buffer took seconds.
        self->getOwnNonIndexPropertyNames(global, keys, show_hidden ? JSC::DontEnumPropertiesMode::Include : JSC::DontEnumPropertiesMode::Exclude);
        RETURN_IF_EXCEPTION(scope, {});
        bool first = true;
        for (const auto& key : keys) {
            if (JSC::parseIndex(key))
                continue;
            if (first) {
                // The comma separates the first key from the bytes, so it is left out for an empty
                // Buffer: "<Buffer name: 1>".
                if (length)
                    text.append(',');
                text.append(' ');
                first = false;
            } else {
                text.append(", "_s);
            }
            // A symbol's text is its description.
            text.append(WTF::StringView(key.impl()));
            text.append(": "_s);
            // This can call a getter, so it may throw or run script. The value is then printed
            // with default format options, and the options passed to inspect do not carry over to
            // it.
            JSValue property = self->get(global, key);
            RETURN_IF_EXCEPTION(scope, {});
            std::string printed = inspect_value(global, JSValue::encode(property), ConsoleFormatOptions {});
            RETURN_IF_EXCEPTION(scope, {});
            text.append(WTF::String::fromUTF8(std::span(printed.data(), printed.size())));
            appended_keys = true;
        }
    }
    // With no byte and no key printed, a space still follows the name: an empty Buffer is "<Buffer
    // >", and a limit of 0 over 3 bytes gives "<Buffer ... 3 more bytes >".
    if (!shown && !appended_keys)
        text.append(' ');
    text.append('>');
    return JSValue::encode(JSC::jsString(vm, text.toString()));
}

// Makes a new Buffer over the same memory without copying, so a write through either one is seen
// through the other.
JSC_DEFINE_HOST_FUNCTION(bufferPrototypeSlice, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    auto* self = receiver(global, scope, frame, "slice"_s);
    if (!self)
        return {};
    const size_t length = self->byteLength();
    const size_t byte_offset = self->byteOffset();
    size_t start = 0;
    size_t end = length;
    if (frame->argumentCount() > 0 && !frame->uncheckedArgument(0).isUndefined()) {
        auto value = relative_position(global, scope, frame->uncheckedArgument(0), length);
        if (!value)
            return {};
        start = *value;
    }
    if (frame->argumentCount() > 1 && !frame->uncheckedArgument(1).isUndefined()) {
        auto value = relative_position(global, scope, frame->uncheckedArgument(1), length);
        if (!value)
            return {};
        end = *value;
    }
    // Checked after both positions because their conversions can run script that detaches the
    // Buffer.
    if (self->isDetached()) {
        JSC::throwTypeError(global, scope, "Buffer is detached"_s);
        return {};
    }
    RefPtr<JSC::ArrayBuffer> memory = self->possiblySharedBuffer();
    if (!memory) {
        JSC::throwOutOfMemoryError(global, scope);
        return {};
    }
    // A start at or past the end gives an empty Buffer instead of an error, and the test keeps the
    // unsigned subtraction from wrapping round.
    size_t count = end > start ? end - start : 0;
    // A view over growable memory keeps its fixed window.
    JSC::Structure* structure = memory->isResizableOrGrowableShared() ? resizable_buffer_structure(global) : buffer_structure(global);
    // The new offset is counted from the start of the memory, not of this Buffer: slicing at 3 a
    // Buffer that itself begins at 8 gives 11. `memory` is given away here, which is why the
    // structure was chosen in the statement before.
    JSC::JSUint8Array* result = JSC::JSUint8Array::create(Host::defaultGlobalObject(global), structure, WTFMove(memory), byte_offset + start, count);
    RETURN_IF_EXCEPTION(scope, {});
    if (!result) {
        JSC::throwOutOfMemoryError(global, scope);
        return {};
    }
    return JSValue::encode(result);
}

// The three swap methods differ only in the group width and the texts of their errors; `swap` does
// the checks and the work.
JSC_DEFINE_HOST_FUNCTION(bufferPrototypeSwap16, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    return swap(global, frame, 2, "swap16"_s, "Buffer size must be a multiple of 16-bits"_s);
}

JSC_DEFINE_HOST_FUNCTION(bufferPrototypeSwap32, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    return swap(global, frame, 4, "swap32"_s, "Buffer size must be a multiple of 32-bits"_s);
}

JSC_DEFINE_HOST_FUNCTION(bufferPrototypeSwap64, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    return swap(global, frame, 8, "swap64"_s, "Buffer size must be a multiple of 64-bits"_s);
}

// Tries the shortcut for a lone encoding name, then handles an empty Buffer, then a call without
// arguments, and only then converts an encoding, a start and an end.
JSC_DEFINE_HOST_FUNCTION(bufferPrototypeToString, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // The common call: a Buffer and a name written in the source, told by its address alone, for
    // the whole buffer; none of the general path's argument reads and conversions.
    if (frame->argumentCount() == 1 && frame->uncheckedArgument(0).isString()) {
        auto* self = as_uint8_array(frame->thisValue());
        const WTF::StringImpl* name = JSC::asString(frame->uncheckedArgument(0))->tryGetValueImpl();
        // A string not yet flattened may have no impl to look at, and a name built at run time may
        // not be an atom. Both fall through to the general path, which compares names by their
        // text. A wrong receiver falls through too and gets its error there.
        if (self && name) [[likely]] {
            if (auto code = encoding_of_atom(vm, name))
                RELEASE_AND_RETURN(scope, JSValue::encode(to_string_from_bytes(global, scope, bytes_of(self), *code)));
        }
    }
    auto* self = receiver(global, scope, frame, "toString"_s);
    if (!self)
        return {};
    const size_t length = self->byteLength();
    // This return comes before the encoding is read, so on an empty Buffer an unknown encoding
    // name that missed the shortcut gives the empty string and no error.
    if (!length)
        return JSValue::encode(JSC::jsEmptyString(vm));
    if (!frame->argumentCount())
        RELEASE_AND_RETURN(scope, JSValue::encode(to_string_from_bytes(global, scope, bytes_of(self), Encoding::utf8)));
    Encoding::Code encoding = Encoding::utf8;
    if (passed(frame, 0)) {
        auto code = parse_encoding_argument(global, scope, frame->uncheckedArgument(0), false);
        if (!code)
            return {};
        encoding = *code;
    }
    double start = string_position(global, argument(frame, 1));
    RETURN_IF_EXCEPTION(scope, {});
    // NaN and negative starts mean 0, and a fraction is dropped, so 1.9 is 1. A start past the
    // length returns here; one equal to the length is caught by the `end <= start` test.
    if (std::isnan(start) || start < 0)
        start = 0;
    else if (start > double(length))
        return JSValue::encode(JSC::jsEmptyString(vm));
    else
        start = std::trunc(start);
    double end = double(length);
    if (passed(frame, 2)) {
        double end_value = string_position(global, frame->uncheckedArgument(2));
        RETURN_IF_EXCEPTION(scope, {});
        // An end that is not a number means 0 and so an empty result, unlike an end that is
        // undefined, which keeps the full length. Negative ends become 0 and ends past the Buffer
        // become its length.
        end = std::isnan(end_value) ? 0 : std::trunc(end_value);
        end = std::clamp(end, 0.0, 9007199254740991.0);
        end = std::min(end, double(length));
    }
    if (end <= start)
        return JSValue::encode(JSC::jsEmptyString(vm));
    // The conversions may have run script: read the bytes as they are now.
    size_t now = self->byteLength();
    size_t from = std::min<size_t>(size_t(start), now);
    size_t to = std::min<size_t>(size_t(end), now);
    RELEASE_AND_RETURN(scope, JSValue::encode(to_string_from_bytes(global, scope, { view_bytes(self) + from, to > from ? to - from : 0 }, encoding)));
}

// Accepts write(string), write(string, encoding), write(string, offset, encoding) and
// write(string, offset, length, encoding), told apart by the types of the second and third
// arguments. Returns the number of bytes written, which is less than the text needs when the room
// runs out.
JSC_DEFINE_HOST_FUNCTION(bufferPrototypeWrite, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    auto* self = receiver(global, scope, frame, "write"_s);
    if (!self)
        return {};
    JSValue string_value = argument(frame, 0);
    JSValue offset_value = argument(frame, 1);
    JSValue length_value = argument(frame, 2);
    const double length = double(self->byteLength());
    // The text is resolved before `bytes_of` is called, so the span describes the Buffer as it is
    // when the write starts.
    auto write_whole = [&](JSC::JSString* string, Encoding::Code encoding) -> JSC::EncodedJSValue {
        auto text = string->view(global);
        RETURN_IF_EXCEPTION(scope, {});
        return encode_count(double(write_string(bytes_of(self), text, encoding)));
    };
    if (offset_value.isUndefined()) {
        if (!string_value.isString())
            return Host::throwInvalidArgTypeError(scope, global, "string"_s, "string"_s, string_value);
        return write_whole(JSC::asString(string_value), Encoding::utf8);
    }
    if (offset_value.isString() && length_value.isUndefined()) {
        // This form converts a value that is not a string, while the other forms refuse it. The
        // conversion can run script, hence the detached check before writing.
        JSC::JSString* string = string_value.toString(global);
        RETURN_IF_EXCEPTION(scope, {});
        auto code = parse_encoding_argument(global, scope, offset_value, false);
        if (!code)
            return {};
        if (self->isDetached()) {
            JSC::throwTypeError(global, scope, "ArrayBufferView is detached"_s);
            return {};
        }
        return write_whole(string, *code);
    }
    auto offset = validate_offset(global, scope, offset_value, "offset"_s, length);
    if (!offset)
        return {};
    double room = length - *offset;
    JSValue encoding_value = argument(frame, 3);
    // Without a length, the room stays everything after the offset and the encoding stays the
    // fourth argument.
    if (length_value.isUndefined()) {
    } else if (length_value.isString()) {
        encoding_value = length_value;
    } else {
        // The length is checked against the whole Buffer, not against what follows the offset.
        // With 10 bytes, offset 8 and length 5 are both accepted, and the minimum below cuts the
        // room to 2.
        auto count = validate_offset(global, scope, length_value, "length"_s, length);
        if (!count)
            return {};
        room = std::min(room, *count);
    }
    if (!string_value.isString())
        return Host::throwInvalidArgTypeError(scope, global, "string"_s, "string"_s, string_value);
    Encoding::Code encoding = Encoding::utf8;
    // Any falsy encoding, such as null or the empty string, means UTF-8 and is not looked up as a
    // name.
    if (encoding_value.toBoolean(global)) {
        auto code = parse_encoding_argument(global, scope, encoding_value, false);
        if (!code)
            return {};
        encoding = *code;
        if (self->isDetached()) {
            JSC::throwTypeError(global, scope, "ArrayBufferView is detached"_s);
            return {};
        }
        // Converting an encoding that is not a string can run script, so the offset and the room
        // are held against the current length. If 10 bytes shrank to 4, offset 2 keeps a room of 2
        // and offset 6 writes nothing.
        double now = double(self->byteLength());
        if (*offset >= now)
            return encode_count(0);
        room = std::min(room, now - *offset);
    }
    auto text = JSC::asString(string_value)->view(global);
    RETURN_IF_EXCEPTION(scope, {});
    std::span<uint8_t> target { view_bytes(self) + size_t(*offset), size_t(room) };
    return encode_count(double(write_string(target, text, encoding)));
}

}  // namespace kiv::buffer
