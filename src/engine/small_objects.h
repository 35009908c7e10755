#pragma once
// Script objects of a few particular classes made or read by native modules: dates (the servers'
// conditional headers, SQL date columns, S3, cron), errors from a message, and promises created
// already settled.

#include <cstdint>

#include "engine/js_value.h"
#include "engine/kiv_string.h"

namespace JSC {
class JSPromise;
}

namespace kiv {

// The time value of a Date object (exactly the Date class); NaN for anything else.
double JSValue__dateTimeValue(EncodedJSValue value);
// What Date.parse gives for the text (NaN when it is no date); the engine caches the last text.
double KivString__parseDate(JSC::JSGlobalObject* global, const KivString* text);
// Calendar fields (month 1-12) to a time value, in local time or UTC.
double JSGlobalObject__gregorianDateTimeToMS(JSC::JSGlobalObject* global, int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second, int32_t milliseconds, bool local_time);
// A time value to calendar fields (month 1-12, day of week 0 = Sunday).
void JSGlobalObject__msToGregorianDateTime(JSC::JSGlobalObject* global, double time, bool local_time, int32_t* year, int32_t* month, int32_t* day, int32_t* hour, int32_t* minute, int32_t* second, int32_t* weekday);
// A Date holding the time value after TimeClip.
EncodedJSValue JSValue__createDate(JSC::JSGlobalObject* global, double time);

EncodedJSValue KivString__toErrorInstance(JSC::JSGlobalObject* global, const KivString* message);
EncodedJSValue KivString__toTypeErrorInstance(JSC::JSGlobalObject* global, const KivString* message);

// Fulfilled with the value itself (a thenable is not adopted).
JSC::JSPromise* JSPromise__fulfilledPromise(JSC::JSGlobalObject* global, EncodedJSValue value);
// Created in the rejected state: never reported to the unhandled-rejection tracking.
JSC::JSPromise* JSPromise__rejectedPromise(JSC::JSGlobalObject* global, EncodedJSValue reason);

}  // namespace kiv
