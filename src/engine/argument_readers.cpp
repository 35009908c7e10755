/*
 * Reads script values into native arguments and options. The property readers look the value up
 * through JSValue__fastGet, where the empty value means that the look-up threw, and they test for
 * that before anything else. What they then refuse, and what the integer check refuses, becomes a
 * script exception with a Node-style message. The caller gets JsError in the unexpected branch and
 * has only to propagate it.
 */
#include "engine/argument_readers.h"

#include <cmath>
#include <string>

#include "base/panic.h"
#include "engine/bridge_internal.h"
#include "engine/objects.h"
#include "engine/values.h"

namespace kiv {

namespace {

bool is_empty_string(EncodedJSValue value)
{
    JSC::JSValue v = bridge::decode(value);
    return v.isString() && !JSC::asString(v)->length();
}

std::string typeof_text(JSC::JSGlobalObject* global, EncodedJSValue value)
{
    EncodedJSValue type = JSValue__typeOfString(global, value);
    if (!type)
        panic_with_message("opaque_deref: null FFI handle");
    // The text is copied out because the UTF-8 buffer lives only until this function returns.
    auto utf8 = JSC::asString(bridge::decode(type))->value(global).data.utf8();
    return std::string(utf8.data(), utf8.length());
}

std::string int128_text(__int128 value)
{
    return std::to_string(static_cast<int64_t>(value));
}

std::string number_text(JSC::JSGlobalObject* global, double number)
{
    auto utf8 = JSC::jsNumber(number).toWTFString(global).utf8();
    return std::string(utf8.data(), utf8.length());
}

}  // namespace

BlobOrStringOrBuffer::Read BlobOrStringOrBuffer::from_js(BlobOrStringOrBuffer* out, JSC::JSGlobalObject* global, EncodedJSValue value, bool, bool is_async)
{
    // Neither leaves no exception pending, so a caller that requires the argument has to raise its
    // own error on Absent.
    switch (StringOrBuffer::from_js(&out->string_or_buffer, global, value, is_async, true)) {
    case StringOrBuffer::Read::Value:
        return Read::Value;
    case StringOrBuffer::Read::Thrown:
        return Read::Thrown;
    case StringOrBuffer::Read::Neither:
        break;
    }
    return Read::Absent;
}

namespace JSValue {

OptionalValue get(EncodedJSValue object, JSC::JSGlobalObject* global, std::string_view name)
{
    EncodedJSValue value = JSValue__fastGet(object, global, name.data(), name.size());
    if (value == js_value::empty)
        return std::unexpected(JsError::Thrown);
    // Only the empty string is dropped here: false and 0 match none of these tests and reach the
    // caller as values.
    if (value == js_value::null || value == js_value::deleted || value == js_value::undefined || is_empty_string(value))
        return std::nullopt;
    return value;
}

OptionalValue get_fd(EncodedJSValue object, JSC::JSGlobalObject* global) { return get(object, global, "fd"); }

OptionalBool get_boolean_strict(EncodedJSValue object, JSC::JSGlobalObject* global, std::string_view name)
{
    EncodedJSValue value = JSValue__fastGet(object, global, name.data(), name.size());
    if (value == js_value::empty)
        return std::unexpected(JsError::Thrown);
    if (value == js_value::deleted || value == js_value::undefined)
        return std::nullopt;
    if (js_value::is_boolean(value))
        return value == js_value::true_value;
    JSC::JSValue v = bridge::decode(value);
    // An array is named apart because typeof would give "object" for it. The cell test comes
    // first, since asCell is valid only for cells.
    std::string received = v.isCell() && JSC::isJSArray(v.asCell()) ? std::string("array") : typeof_text(global, value);
    std::string message = format_message("The \"{}\" property must be of type {}, got {}", {name, "boolean", received});
    return std::unexpected(JSGlobalObject::throw_value(global, JSGlobalObject::create_error_with_code(global, ErrorCode::ERR_INVALID_ARG_TYPE, message)));
}

}  // namespace JSValue

namespace JSGlobalObject {

std::expected<uint64_t, JsError> validate_integer_range(JSC::JSGlobalObject* global, EncodedJSValue value, const IntegerRange& range)
{
    if (value == js_value::undefined || value == js_value::empty)
        return 0;
    if (!js_value::is_number(value))
        return std::unexpected(throw_invalid_property_type(global, range.field_name, "number", value));
    // The result is unsigned, so a negative minimum is raised to 0: with min -5, the value -1 is
    // refused instead of wrapping to a huge number.
    __int128 min = range.min < 0 ? 0 : range.min;
    __int128 max = range.max;
    std::string received;
    if (js_value::is_int32(value)) {
        int32_t i = js_value::as_int32(value);
        // Zero passes even below the minimum: with min 1024 and this flag set, 0 returns 0.
        if (i == 0 && range.always_allow_zero)
            return 0;
        if (i >= min && i <= max)
            return static_cast<uint64_t>(i);
        received = std::to_string(i);
    } else {
        constexpr __int128 max_safe = (__int128(1) << 53) - 1;
        // Above 2^53 - 1 a double no longer identifies one integer, so 2^53 is refused even when
        // range.max is larger.
        if (max > max_safe)
            max = max_safe;
        double d = js_value::as_double(value);
        if (d == 0 && range.always_allow_zero)
            return 0;
        // NaN fails every comparison, so without this exit it would end as an out-of-range error.
        if (std::isnan(d))
            return 0;
        // A fraction such as 1.5 is a type error, not a range error. Infinities skip this test and
        // fail the bounds below, as max is finite.
        if (std::isfinite(d) && std::trunc(d) != d)
            return std::unexpected(throw_invalid_property_type(global, range.field_name, "integer", value));
        if (d >= static_cast<double>(min) && d <= static_cast<double>(max))
            return static_cast<uint64_t>(d);
        received = number_text(global, d);
    }
    std::string message = format_message("The value of \"{}\" is out of range. It must be >= {} and <= {}. Received {}",
        {range.field_name, int128_text(range.min), int128_text(range.max), received});
    return std::unexpected(throw_value(global, create_error_with_code(global, ErrorCode::ERR_OUT_OF_RANGE, message)));
}

}  // namespace JSGlobalObject

}  // namespace kiv
