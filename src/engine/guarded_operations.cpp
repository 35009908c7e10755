/*
 * Bridges two ways of reporting a script failure: the exception pending in the VM and a JsError
 * passed up as a return value. The wrappers in JSValue and JSObject call one bridge function, test
 * for a pending exception and return JsError::Thrown, leaving the exception itself in the VM. At
 * the point where native code stops passing the error up, the functions in JSGlobalObject fetch
 * that exception again and hand it to the caller or to the uncaught-exception handling. Nothing
 * may clear the exception in between, as the error value carries none of its details.
 */
#include "engine/guarded_operations.h"

#include <cmath>

#include "base/panic.h"
#include "engine/bridge_internal.h"
#include "engine/calls.h"
#include "engine/global_object.h"
#include "engine/iteration.h"
#include "engine/objects.h"
#include "engine/promises.h"
#include "engine/values.h"

#include <JavaScriptCore/JSDateMath.h>

namespace kiv {

namespace {

JsResult checked(JSC::JSGlobalObject* global)
{
    if (JSGlobalObject__checkException(global))
        return std::unexpected(JsError::Thrown);
    return {};
}

// The uncaught-exception handling of the thread's virtual machine, reached through its global object.
void hand_to_virtual_machine(JSC::JSGlobalObject* global, JSC::Exception* exception)
{
    // Our own global objects report through their member function. Another global object goes
    // through its method table, whose entry may be null, hence the test before the call.
    if (auto* ours = JSC::jsDynamicCast<Host::GlobalObject*>(global)) {
        ours->reportUncaughtException(exception);
        return;
    }
    if (auto report = global->globalObjectMethodTable()->reportUncaughtExceptionAtEventLoop)
        report(global, exception);
}

}  // namespace

namespace JSValue {

std::expected<uint64_t, JsError> get_length(EncodedJSValue value, JSC::JSGlobalObject* global)
{
    double length = JSValue__getLength(value, global);
    // Must come before the value is looked at: JSValue__getLength gives 0 when a length getter
    // throws, which would otherwise pass for an empty value.
    if (JSGlobalObject__checkException(global))
        return std::unexpected(JsError::Thrown);
    constexpr double max_length = 2251799813685247.0;  // 2^51 - 1
    // These tests also guard the cast at the end, since converting NaN, a negative number or a too
    // large double to uint64_t is undefined in C++. A length of -2 gives 0 and one of 3.7 reaches
    // the cast and gives 3.
    if (std::isnan(length) || length <= 0 || length == std::numeric_limits<double>::max())
        return 0;
    if (length >= max_length)
        return static_cast<uint64_t>(max_length);
    return static_cast<uint64_t>(length);
}

JsResult json_stringify(EncodedJSValue value, JSC::JSGlobalObject* global, uint32_t indent, KivString* out)
{
    JSValue__jsonStringifyWithIndent(value, global, indent, out);
    return checked(global);
}

JsResult json_stringify_fast(EncodedJSValue value, JSC::JSGlobalObject* global, KivString* out)
{
    JSValue__jsonStringify(value, global, out);
    return checked(global);
}

OptionalValue fast_get(EncodedJSValue object, JSC::JSGlobalObject* global, BuiltinName name)
{
    EncodedJSValue value = JSValue__fastGetBuiltinProperty(object, global, name);
    if (JSGlobalObject__checkException(global))
        return std::unexpected(JsError::Thrown);
    // Each of the three encodings stands for an absent property. The exception check above runs
    // first, so that a read that threw is not taken for one of them.
    if (value == js_value::deleted || value == js_value::undefined || value == js_value::empty)
        return std::nullopt;
    return value;
}

OptionalValue fast_get_non_empty(EncodedJSValue object, JSC::JSGlobalObject* global, BuiltinName name)
{
    OptionalValue value = fast_get(object, global, name);
    // The first test is for an error, the second for an absent property; both go back unchanged,
    // and below here `**value` can be read.
    if (!value || !*value)
        return value;
    JSC::JSValue read = bridge::decode(**value);
    // Only null and the zero-length string are dropped; 0 and false remain values.
    if (read.isNull() || (read.isString() && !JSC::asString(read)->length()))
        return std::nullopt;
    return value;
}

std::expected<bool, JsError> has_callable_to_string(EncodedJSValue value, JSC::JSGlobalObject* global)
{
    JSC::JSValue v = bridge::decode(value);
    // The empty value is encoded as 0 and would pass the engine's cell test with a null pointer,
    // so it is ruled out before isObject() looks at the cell.
    if (!value || !v.isObject())
        return false;
    EncodedJSValue to_string = JSValue__fastGet(value, global, "toString", 8);
    if (JSGlobalObject__checkException(global))
        return std::unexpected(JsError::Thrown);
    if (to_string == js_value::deleted || !js_value::is_cell(to_string))  // the marker would pass the cell test
        return false;
    return JSValue__isCallable(to_string);
}

JsResult put_may_be_index(EncodedJSValue object, JSC::JSGlobalObject* global, const KivString* name, EncodedJSValue value)
{
    JSValue__putMayBeIndex(object, global, name, value);
    return checked(global);
}

JsResult push(EncodedJSValue array, JSC::JSGlobalObject* global, EncodedJSValue value)
{
    JSValue__push(array, global, value);
    return checked(global);
}

}  // namespace JSValue

namespace JSObject {

JsResult put(EncodedJSValue array, JSC::JSGlobalObject* global, uint32_t index, EncodedJSValue value)
{
    JSValue__putIndex(array, global, index, value);
    return checked(global);
}

}  // namespace JSObject

namespace JSGlobalObject {

std::expected<double, JsError> gregorian_date_time_to_ms(JSC::JSGlobalObject* global, int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second, int32_t millisecond)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    WTF::GregorianDateTime record;
    record.setYear(year);
    // GregorianDateTime counts months from 0, so January comes in as 1 and is stored as 0.
    record.setMonth(month - 1);
    record.setMonthDay(day);
    record.setHour(hour);
    record.setMinute(minute);
    record.setSecond(second);
    // The record goes down to seconds only, so the milliseconds travel beside it. 1970, 1, 1, 0,
    // 0, 1 and 500 give 1500.
    double ms = vm.dateCache.gregorianDateTimeToMS(record, millisecond, WTF::TimeType::UTCTime);
    if (scope.exception())
        return std::unexpected(JsError::Thrown);
    return ms;
}

JSC::Exception* take_exception(JSC::JSGlobalObject* global, JsError error)
{
    // An out-of-memory error exists only as a value until here, so it is thrown first to give the
    // next call something to take. With any other error the exception must already be pending.
    if (error == JsError::OutOfMemory)
        JSGlobalObject__throwOutOfMemoryError(global);
    return JSGlobalObject__takeThrownException(global);
}

void report_active_exception_as_unhandled(JSC::JSGlobalObject* global, JsError error)
{
    JSC::Exception* exception = take_exception(global, error);
    if (JSValue__isTerminationException(bridge::encode(exception)))
        return;
    hand_to_virtual_machine(global, exception);
}

void report_pending_exception(JSC::JSGlobalObject* global, JsError error)
{
    JSC::Exception* exception = take_exception(global, error);
    // The handler is given an Exception cell, not the value that script threw, so anything else
    // stops the process here.
    if (!JSValue__isException(bridge::encode(exception)))
        panic_with_message("exception value must be an Exception cell");
    hand_to_virtual_machine(global, exception);
}

void handle_rejected_promises(JSC::JSGlobalObject* global)
{
    JSGlobalObject__handleRejectedPromises(global);
    (void)global->vm().hasExceptionsAfterHandlingTraps();  // a termination requested meanwhile takes effect
}

}  // namespace JSGlobalObject

}  // namespace kiv
