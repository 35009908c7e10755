/*
 * Converts between native values and script dates, errors and settled promises for native callers.
 * The date functions go through the VM's date cache for parsing and calendar arithmetic, and shift
 * months between 1-12 at this boundary and 0-11 inside the engine. The functions do not depend on
 * one another and keep no state here.
 */
#include "engine/small_objects.h"

#include <cmath>

#include <JavaScriptCore/DateInstance.h>
#include <JavaScriptCore/JSDateMath.h>

#include "engine/bridge_internal.h"
#include "engine/promises.h"

namespace kiv {

using bridge::decode;
using bridge::encode;

// NaN does not tell a non-date from an invalid Date, whose own time value is NaN as well. The
// class check comes first because jsCast does not test the type in release builds.
double JSValue__dateTimeValue(EncodedJSValue encoded)
{
    JSC::JSValue value = decode(encoded);
    if (!value.isCell() || value.asCell()->classInfo() != JSC::DateInstance::info())
        return std::nan("");
    return JSC::jsCast<JSC::DateInstance*>(value)->internalNumber();
}

// Text with U+202F is parsed from a changed copy: "9:30", that space and "PM" become "9:30 PM". A
// null string gives NaN without reaching the parser.
double KivString__parseDate(JSC::JSGlobalObject* global, const KivString* text)
{
    JSC::VM& vm = global->vm();
    WTF::String string = text->toWTFString();
    if (string.isNull())
        return std::nan("");
    // The engine's parser does not take the narrow no-break space that some locales put before AM/PM.
    if (string.find(static_cast<char16_t>(0x202F)) != WTF::notFound)
        string = makeStringByReplacingAll(string, static_cast<char16_t>(0x202F), static_cast<char16_t>(' '));
    return vm.dateCache.parseDate(global, vm, string);
}

double JSGlobalObject__gregorianDateTimeToMS(JSC::JSGlobalObject* global, int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second, int32_t milliseconds, bool local_time)
{
    JSC::VM& vm = global->vm();
    WTF::GregorianDateTime fields;
    fields.setYear(year);
    // The engine counts months from 0, so March comes in as 3 and is stored as 2.
    fields.setMonth(month - 1);
    fields.setMonthDay(day);
    fields.setHour(hour);
    fields.setMinute(minute);
    fields.setSecond(second);
    // Milliseconds travel beside the fields because GregorianDateTime goes no finer than seconds.
    return vm.dateCache.gregorianDateTimeToMS(fields, milliseconds, local_time ? WTF::TimeType::LocalTime : WTF::TimeType::UTCTime);
}

// Every output pointer is written, so all must be valid. The milliseconds of `time` are not
// returned; a caller that needs them must take them from the value itself.
void JSGlobalObject__msToGregorianDateTime(JSC::JSGlobalObject* global, double time, bool local_time, int32_t* year, int32_t* month, int32_t* day, int32_t* hour, int32_t* minute, int32_t* second, int32_t* weekday)
{
    JSC::VM& vm = global->vm();
    WTF::GregorianDateTime fields;
    vm.dateCache.msToGregorianDateTime(time, local_time ? WTF::TimeType::LocalTime : WTF::TimeType::UTCTime, fields);
    *year = fields.year();
    *month = fields.month() + 1;
    *day = fields.monthDay();
    *hour = fields.hour();
    *minute = fields.minute();
    *second = fields.second();
    *weekday = fields.weekDay();
}

// Beyond 8.64e15 in either direction the Date is invalid (NaN). Fractions are cut toward zero, so
// -1.7 becomes -1, and adding 0.0 turns the -0 that -0.5 leaves into +0.
EncodedJSValue JSValue__createDate(JSC::JSGlobalObject* global, double time)
{
    // TimeClip.
    double clipped = std::fabs(time) > 8.64e15 || std::isnan(time) ? std::nan("") : std::trunc(time) + 0.0;
    return encode(JSC::DateInstance::create(global->vm(), global->dateStructure(), clipped));
}

// The error is returned as a value and not thrown; the caller decides what to do with it.
EncodedJSValue KivString__toErrorInstance(JSC::JSGlobalObject* global, const KivString* message)
{
    return encode(JSC::createError(global, message->toWTFString()));
}

EncodedJSValue KivString__toTypeErrorInstance(JSC::JSGlobalObject* global, const KivString* message)
{
    return encode(JSC::createTypeError(global, message->toWTFString()));
}

JSC::JSPromise* JSPromise__fulfilledPromise(JSC::JSGlobalObject* global, EncodedJSValue value)
{
    return JSPromise__createFulfilled(global, value);
}

// Writes the settled state straight into the promise's fields in place of calling its reject
// function, which would notify the rejection tracker. That works because the promise is new and
// has no reactions to run. Both fields are needed: the result slot holds the reason, and the flags
// mark it as rejected.
JSC::JSPromise* JSPromise__rejectedPromise(JSC::JSGlobalObject* global, EncodedJSValue reason)
{
    JSC::VM& vm = global->vm();
    JSC::JSPromise* promise = JSC::JSPromise::create(vm, global->promiseStructure());
    promise->internalField(JSC::JSPromise::Field::ReactionsOrResult).set(vm, promise, decode(reason));
    promise->internalField(JSC::JSPromise::Field::Flags).set(vm, promise, JSC::jsNumber(static_cast<unsigned>(JSC::JSPromise::Status::Rejected)));
    return promise;
}

}  // namespace kiv
