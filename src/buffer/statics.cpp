// The statics of the Buffer constructor (alloc, allocUnsafe, byteLength, compare, concat,
// copyBytesFrom, isEncoding), SlowBuffer, and the argument validators the Buffer methods share.
#include <cstring>

#include <JavaScriptCore/JSArrayBuffer.h>
#include <JavaScriptCore/JSGenericTypedArrayViewInlines.h>
#include <wtf/text/MakeString.h>

#include "buffer/buffer_natives.h"
#include "buffer/encodings.h"
#include "buffer/zero_fill.h"
#include "engine/error_builders.h"
#include "engine/global_object.h"

namespace kiv::buffer {

using JSC::JSValue;

namespace {

// The text handed to the out-of-range errors as the allowed range: 0 and 255 give ">= 0 && <=
// 255".
WTF::String range_text(double minimum, double maximum)
{
    return makeString(">= "_s, WTF::String::number(minimum), " && <= "_s, WTF::String::number(maximum));
}

// `uncheckedArgument` does no bounds check of its own, so the count is tested first; an argument
// that was not passed then reads as undefined, as it does in script.
JSValue argument(JSC::CallFrame* frame, unsigned index)
{
    return index < frame->argumentCount() ? frame->uncheckedArgument(index) : JSC::jsUndefined();
}

// The size argument of the allocation functions, truncated; nothing with an exception pending.
ALWAYS_INLINE std::optional<size_t> allocation_size(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSValue value)
{
    // The limits are applied to the number as given and the fraction is dropped afterwards, so
    // 10.9 becomes 10 and is not an error.
    auto size = validate_number(global, scope, value, "size"_s, 0, double(max_length));
    if (!size)
        return std::nullopt;
    return size_t(std::min(std::trunc(*size), 9007199254740991.0));
}

// A DataView or typed array's bytes, any element type.
std::span<uint8_t> bytes_of(JSC::JSArrayBufferView* view)
{
    // The length is in bytes, not elements: a Uint16Array of 3 elements gives a span of 6.
    return { view_bytes(view), view->byteLength() };
}

// Byte order first, then length: {1, 2} against {1, 3} gives -1, and {1, 2} against {1, 2, 0} also
// gives -1 because the shared prefix is equal and the first is shorter.
int compare_bytes(std::span<const uint8_t> a, std::span<const uint8_t> b)
{
    size_t common = std::min(a.size(), b.size());
    // With an empty side there is nothing to compare and its pointer may be null, which `memcmp`
    // must not be given even for zero bytes; the lengths then decide.
    if (common) {
        int order = std::memcmp(a.data(), b.data(), common);
        // `memcmp` promises only the sign of its result, so it is narrowed to -1 or 1 here.
        if (order)
            return order < 0 ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

}  // namespace

// Called once a value has already failed its check: it does not test the range again, it only
// picks the error. A value that is not a number gets the type error, and a number, NaN included,
// gets the range text. The returned nullopt lets a validator throw and return in one statement.
std::nullopt_t reject_number(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSValue value, ASCIILiteral name, double minimum, double maximum)
{
    if (!value.isNumber())
        Host::throwInvalidArgTypeError(scope, global, name, "number"_s, value);
    else
        Host::throwOutOfRangeErrorWithText(scope, global, name, range_text(minimum, maximum), value);
    return std::nullopt;
}

// Like `reject_number`, but a number has two ways to fail: 1.5, NaN and the infinities are
// reported as not being an integer, while a whole number such as -1 is reported with the range.
std::nullopt_t reject_integer(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSValue value, ASCIILiteral name, double minimum, double maximum)
{
    if (!value.isNumber()) {
        Host::throwInvalidArgTypeError(scope, global, name, "number"_s, value);
        return std::nullopt;
    }
    double number = value.asNumber();
    if (!std::isfinite(number) || std::trunc(number) != number)
        Host::throwOutOfRangeErrorWithText(scope, global, name, "an integer"_s, value);
    else
        Host::throwOutOfRangeErrorWithText(scope, global, name, range_text(minimum, maximum), value);
    return std::nullopt;
}

JSC_DEFINE_HOST_FUNCTION(bufferAllocUnsafe, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    auto size = allocation_size(global, scope, argument(frame, 0));
    if (!size)
        return {};
    // The new bytes hold whatever the memory held before, and script can see them unless the flag
    // below clears them.
    JSC::JSUint8Array* buffer = create_uninitialized(global, *size);
    RETURN_IF_EXCEPTION(scope, {});
    // A relaxed load is enough because the flag is set once, before the first script runs, and
    // guards no other data.
    if (zero_fill_allocations.load(std::memory_order_relaxed) && *size)
        std::memset(buffer->typedVector(), 0, *size);
    return JSValue::encode(buffer);
}

JSC_DEFINE_HOST_FUNCTION(bufferSlowBuffer, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    // Shares the frame unchanged, so the size checks, the errors and the zero-fill flag are the
    // same as for `bufferAllocUnsafe`.
    return bufferAllocUnsafe(global, frame);
}

// Picks the fill by the type of the second argument: text in an encoding, the bytes of a view, or
// anything else converted to one byte. In each case the fill is checked or converted before the
// uninitialized buffer is created; only text that cannot fill it is found out afterwards, and that
// buffer is then dropped with an error.
JSC_DEFINE_HOST_FUNCTION(bufferAlloc, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    auto size = allocation_size(global, scope, argument(frame, 0));
    if (!size)
        return {};
    // A size of 0 returns before the fill and the encoding are looked at, so a bad fill raises no
    // error there.
    if (!*size || frame->argumentCount() < 2)
        RELEASE_AND_RETURN(scope, JSValue::encode(create_zero_filled(global, int64_t(*size))));
    JSValue fill = frame->uncheckedArgument(1);
    if (fill.isString()) {
        Encoding::Code encoding = Encoding::utf8;
        // The encoding is read only for a text fill, and it is checked before the text, so a bad
        // encoding is an error even when the text is empty.
        if (frame->argumentCount() > 2 && !frame->uncheckedArgument(2).isUndefined()) {
            auto code = parse_encoding_argument(global, scope, frame->uncheckedArgument(2), true);
            if (!code)
                return {};
            encoding = *code;
        }
        auto text = JSC::asString(fill)->view(global);
        RETURN_IF_EXCEPTION(scope, {});
        // Empty text has no bytes to repeat and means zeros, unlike an empty view, which is an
        // error below.
        if (text->isEmpty())
            RELEASE_AND_RETURN(scope, JSValue::encode(create_zero_filled(global, int64_t(*size))));
        JSC::JSUint8Array* buffer = create_uninitialized(global, *size);
        RETURN_IF_EXCEPTION(scope, {});
        if (!fill_with_text({ buffer->typedVector(), *size }, text, encoding))
            return Host::throwInvalidArgValueError(scope, global, "value"_s, fill, "is invalid"_s);
        return JSValue::encode(buffer);
    }
    if (auto* view = as_view(fill)) {
        if (view->isDetached()) {
            JSC::throwTypeError(global, scope, "Uint8Array is detached"_s);
            return {};
        }
        auto pattern = bytes_of(view);
        // A pattern without bytes could never cover the buffer, which would leave its
        // uninitialized memory visible.
        if (pattern.empty())
            return Host::throwInvalidArgValueError(scope, global, "value"_s, fill, "is invalid"_s);
        JSC::JSUint8Array* buffer = create_uninitialized(global, *size);
        RETURN_IF_EXCEPTION(scope, {});
        std::span<uint8_t> range { buffer->typedVector(), *size };
        // A pattern longer than the buffer is cut to fit. With 3 pattern bytes and a size of 7,
        // the first 3 bytes are copied and the other 4 are left to `repeat_prefix`; with 10
        // pattern bytes and a size of 4, the copy alone fills the buffer.
        size_t first = std::min(pattern.size(), range.size());
        move_bytes(range.data(), pattern.data(), first);
        repeat_prefix(range, first);
        return JSValue::encode(buffer);
    }
    // The conversion may run script (`valueOf`) and throw, so it comes before the allocation. Only
    // the low 8 bits are used: 257 fills with 1, -1 with 255, and undefined with 0.
    int32_t byte = fill.toInt32(global);
    RETURN_IF_EXCEPTION(scope, {});
    JSC::JSUint8Array* buffer = create_uninitialized(global, *size);
    RETURN_IF_EXCEPTION(scope, {});
    std::memset(buffer->typedVector(), uint8_t(byte), *size);
    return JSValue::encode(buffer);
}

JSC_DEFINE_HOST_FUNCTION(bufferIsEncoding, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSValue value = argument(frame, 0);
    // A value that is not a string is answered with false, not with an error.
    if (!value.isString())
        return JSValue::encode(JSC::jsBoolean(false));
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    auto name = JSC::asString(value)->view(global);
    // Taking the view may have to join a string built from pieces, which can fail for lack of
    // memory.
    RETURN_IF_EXCEPTION(scope, {});
    return JSValue::encode(JSC::jsBoolean(parse_encoding_name(name).has_value()));
}

// Counts the bytes text would take in an encoding, or reads the byte length of a view or an
// ArrayBuffer; no buffer is created here.
JSC_DEFINE_HOST_FUNCTION(bufferByteLength, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSValue value = argument(frame, 0);
    if (value.isString()) {
        Encoding::Code encoding = Encoding::utf8;
        JSValue name = argument(frame, 1);
        if (name.isString()) {
            auto text = JSC::asString(name)->view(global);
            RETURN_IF_EXCEPTION(scope, {});
            // An unknown encoding name counts as UTF-8 here, and one that is not a string is
            // ignored, whereas `bufferAlloc` throws for an encoding it cannot accept.
            encoding = parse_encoding_name(text).value_or(Encoding::utf8);
        }
        auto text = JSC::asString(value)->view(global);
        RETURN_IF_EXCEPTION(scope, {});
        return encode_count(double(byte_length(text, encoding)));
    }
    if (auto* view = as_view(value))
        return encode_count(double(view->byteLength()));
    // The cast needs a cell, so numbers, undefined and other immediate values are kept away from
    // it and reach the type error.
    if (auto* array_buffer = value.isCell() ? JSC::jsDynamicCast<JSC::JSArrayBuffer*>(value.asCell()) : nullptr)
        return encode_count(double(array_buffer->impl()->byteLength()));
    return Host::throwInvalidArgTypeError(scope, global, "string"_s, "string or an instance of Buffer or ArrayBuffer"_s, value);
}

JSC_DEFINE_HOST_FUNCTION(bufferCompareStatic, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    // The view argument `index`, or null with the error thrown.
    auto compared = [&](unsigned index) -> JSC::JSArrayBufferView* {
        JSValue value = argument(frame, index);
        auto* view = as_view(value);
        if (!view) {
            Host::throwInvalidArgTypeError(scope, global, index ? "buf2"_s : "buf1"_s, "Buffer or Uint8Array"_s, value);
            return nullptr;
        }
        if (view->isDetached()) {
            JSC::throwTypeError(global, scope, index ? "Uint8Array (second argument) is detached"_s : "Uint8Array (first argument) is detached"_s);
            return nullptr;
        }
        return view;
    };
    // The first argument is checked completely before the second is looked at, so when both are
    // bad the error names `buf1`.
    auto* a = compared(0);
    if (!a)
        return {};
    auto* b = compared(1);
    if (!b)
        return {};
    return JSValue::encode(JSC::jsNumber(compare_bytes(bytes_of(a), bytes_of(b))));
}

// Works in passes: read all the items, check them and add up their lengths, settle the total, then
// allocate and copy. Reading an item can run script through a getter or a proxy trap, and that
// script could detach an array read earlier, so no length or pointer is taken until the reading is
// over.
JSC_DEFINE_HOST_FUNCTION(bufferConcat, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (!frame->argumentCount())
        RELEASE_AND_RETURN(scope, JSValue::encode(create_uninitialized(global, 0)));
    JSValue list_value = frame->uncheckedArgument(0);
    auto* list = list_value.isCell() ? JSC::jsDynamicCast<JSC::JSArray*>(list_value.asCell()) : nullptr;
    // A proxy of an array is an array too; its length and items come through its traps.
    JSC::JSObject* proxied = nullptr;
    if (!list) {
        // Sees through proxies, and throws by itself for a revoked one, hence the exception check
        // before the answer is used.
        const bool array = JSC::isArray(global, list_value);
        RETURN_IF_EXCEPTION(scope, {});
        if (!array)
            return Host::throwInvalidArgTypeError(scope, global, "list"_s, "Array"_s, list_value);
        proxied = JSC::asObject(list_value);
    }
    size_t count;
    if (list) {
        // The length is read once. Script run by the reads below may change the list, but `count`
        // stays fixed, so the choice of storage and the bounds of the later loops agree.
        count = list->length();
    } else {
        JSValue length = proxied->get(global, vm.propertyNames->length);
        RETURN_IF_EXCEPTION(scope, {});
        count = length.toLength(global);
        RETURN_IF_EXCEPTION(scope, {});
    }
    // Short lists are held on the stack, which the collector scans; long ones in a marked buffer.
    constexpr size_t stack_items = 64;
    JSC::JSUint8Array* stack[stack_items];
    JSC::MarkedArgumentBuffer marked;
    JSValue first_bad;
    for (size_t i = 0; i < count; i++) {
        // A hole, or an item removed meanwhile, reads as undefined and is rejected in the next
        // pass.
        JSValue item = list ? list->getIndex(global, i) : proxied->get(global, static_cast<uint64_t>(i));
        RETURN_IF_EXCEPTION(scope, {});
        if (count <= stack_items) {
            // The error for an item that is not a Uint8Array waits until every item is read.
            auto* array = as_uint8_array(item);
            // A rejected item leaves only a null in `stack`, so the value itself is kept for the
            // error message; later bad items do not replace it.
            if (!array && !first_bad)
                first_bad = item;
            stack[i] = array;
            continue;
        }
        // Long lists keep the raw items, and the cast to a Uint8Array waits for the next pass.
        marked.append(item);
        if (marked.hasOverflowed()) [[unlikely]] {
            JSC::throwOutOfMemoryError(global, scope);
            return {};
        }
    }
    if (!count)
        RELEASE_AND_RETURN(scope, JSValue::encode(create_uninitialized(global, 0)));
    // Used by the copy loop, after the pass below has shown that each item is a Uint8Array.
    auto item_at = [&](size_t i) -> JSValue { return count <= stack_items ? JSValue(stack[i]) : marked.at(i); };
    uint64_t sum = 0;
    for (size_t i = 0; i < count; i++) {
        auto* item = count <= stack_items ? stack[i] : as_uint8_array(marked.at(i));
        // The first null on the stack is the first item that was not a Uint8Array.
        if (!item)
            return Host::throwInvalidArgTypeError(scope, global, makeString("list["_s, i, ']'), "Buffer or Uint8Array"_s, count <= stack_items ? first_bad : marked.at(i));
        if (item->isDetached()) {
            JSC::throwTypeError(global, scope, "ArrayBufferView is detached"_s);
            return {};
        }
        // The sum is not limited here, because an explicit length may still cut the result to an
        // allowed size.
        sum += item->byteLength();
    }
    uint64_t total = sum;
    if (frame->argumentCount() > 1 && !frame->uncheckedArgument(1).isUndefined()) {
        // Checked as node's offsets are: a number, an integer, from 0 to the largest buffer.
        JSValue length = frame->uncheckedArgument(1);
        // The length is never converted, so no script can run here and detach an item that was
        // just checked.
        if (!length.isNumber())
            return Host::throwInvalidArgTypeError(scope, global, "length"_s, "number"_s, length);
        double number = length.asNumber();
        // NaN differs from itself and so fails here too; an infinity passes and is caught by the
        // range check.
        if (std::trunc(number) != number)
            return Host::throwOutOfRangeErrorWithText(scope, global, "length"_s, "an integer"_s, length);
        if (number < 0 || number > double(max_length))
            return Host::throwOutOfRangeErrorWithText(scope, global, "length"_s, makeString(">= 0 && <= "_s, WTF::String::number(double(max_length))), length);
        total = uint64_t(number);
    }
    if (!total)
        RELEASE_AND_RETURN(scope, JSValue::encode(create_uninitialized(global, 0)));
    // Reached only when the total is the sum of the items, since an explicit length was held to
    // the same limit above.
    if (total > max_length) {
        JSC::throwRangeError(global, scope, "JavaScriptCore typed arrays are currently limited to 4294967296 bytes. To use an array this large, use an ArrayBuffer instead. If this is causing issues for you, please file an issue in Kiv's GitHub repository."_s);
        return {};
    }
    // Zeros are needed only when the length goes past the items. Items of 3 and 4 bytes with a
    // length of 10 leave 3 bytes that the loop never writes; with 7 or less, every byte is
    // overwritten.
    JSC::JSUint8Array* result = total > sum ? create_zero_filled(global, int64_t(total)) : create_uninitialized(global, total);
    RETURN_IF_EXCEPTION(scope, {});
    uint8_t* out = result->typedVector();
    size_t room = total;
    // Stops once the result is full: items of 3 and 4 bytes with a length of 5 give all of the
    // first and 2 bytes of the second.
    for (size_t i = 0; i < count && room; i++) {
        auto* item = JSC::jsCast<JSC::JSUint8Array*>(item_at(i));
        size_t take = std::min<size_t>(item->byteLength(), room);
        if (take)
            copy_bytes(out, item->typedVector(), take);
        out += take;
        room -= take;
    }
    return JSValue::encode(result);
}

// Offset and length count elements of the view, and become bytes only at the end. For a
// Uint16Array of 4 elements, offset 1 and length 2 select elements 1 to 3, the end excluded, which
// is bytes 2 to 6.
JSC_DEFINE_HOST_FUNCTION(bufferCopyBytesFrom, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSValue value = argument(frame, 0);
    auto* view = as_view(value);
    if (!view)
        return Host::throwInvalidArgTypeError(scope, global, "view"_s, "TypedArray"_s, value);
    const size_t elements = view->length();
    // A DataView has no element type, so its length is already in bytes.
    const size_t element_size = view->type() == JSC::DataViewType ? 1 : JSC::elementSize(JSC::typedArrayType(view->type()));
    // An empty view returns before offset and length are validated, so bad values for them raise
    // no error.
    if (!elements)
        RELEASE_AND_RETURN(scope, JSValue::encode(create_uninitialized(global, 0)));
    JSValue offset_value = argument(frame, 1);
    JSValue length_value = argument(frame, 2);
    double start = 0;
    double end = double(elements);
    if (!offset_value.isUndefined()) {
        auto offset = validate_integer(global, scope, offset_value, "offset"_s, 0, 9007199254740991.0);
        if (!offset)
            return {};
        // An offset at or past the end gives an empty buffer, and the length argument is then not
        // checked. Past this point `start` is below `elements`, so its conversion to `size_t`
        // stays in range.
        if (*offset >= double(elements))
            RELEASE_AND_RETURN(scope, JSValue::encode(create_uninitialized(global, 0)));
        start = *offset;
    }
    if (!length_value.isUndefined()) {
        auto length = validate_integer(global, scope, length_value, "length"_s, 0, 9007199254740991.0);
        if (!length)
            return {};
        // A length reaching past the end is cut to the view: with 4 elements, offset 3 and length
        // 5, the end is 4, not 8.
        end = std::min(start + *length, double(elements));
    }
    size_t from = size_t(start) * element_size;
    size_t to = size_t(end) * element_size;
    RELEASE_AND_RETURN(scope, JSValue::encode(create_buffer(global, view_bytes(view) + from, to > from ? to - from : 0)));
}

// Takes the buffer, the offset and the width of a read, and returns undefined when the read fits.
// The offset's type and wholeness are checked before the buffer, so a bad offset is the error
// reported when both are wrong.
JSC_DEFINE_HOST_FUNCTION(bufferCheckRead, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSValue offset_value = argument(frame, 1);
    if (!offset_value.isNumber())
        return Host::throwInvalidArgTypeError(scope, global, "offset"_s, "number"_s, offset_value);
    // As node's bounds error: a fraction or NaN is not an integer, an infinity is out of range.
    std::optional<double> offset = offset_value.asNumber();
    if (std::floor(*offset) != *offset)
        return Host::throwOutOfRangeErrorWithText(scope, global, "offset"_s, "an integer"_s, offset_value);
    JSValue target = argument(frame, 0);
    auto* view = as_view(target);
    if (!view || view->type() == JSC::DataViewType)
        return Host::throwInvalidArgTypeError(scope, global, "buf"_s, "Buffer"_s, target);
    // The conversion may run script, so the view's length is read only after it.
    double width = argument(frame, 2).toNumber(global);
    RETURN_IF_EXCEPTION(scope, {});
    // The highest offset that still fits: a length of 8 and a width of 4 give 4, so offset 4
    // passes and 5 does not. A length of 2 gives -2, meaning no offset can work, and that gets the
    // bounds error instead of a range.
    double last = double(view->length()) - width;
    if (*offset >= 0 && *offset <= last)
        return JSValue::encode(JSC::jsUndefined());
    if (last < 0)
        return Host::throwBufferOutOfBoundsError(scope, global, ASCIILiteral());
    return Host::throwOutOfRangeErrorWithText(scope, global, "offset"_s, makeString(">= 0 and <= "_s, WTF::String::number(last)), offset_value);
}

}  // namespace kiv::buffer
