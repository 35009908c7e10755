#pragma once
// Engine operations for the runtime core: each runs its flat bridge function, performs the
// exception check and turns a pending exception into JsError::Thrown, so failures travel up the
// native call chain as values. Also the operations that turn a JsError back into the pending
// exception (taken, or reported as uncaught) and the per-turn rejected-promise pass.

#include <cstdint>
#include <expected>
#include <optional>

#include "engine/argument_errors.h"
#include "engine/argument_readers.h"
#include "engine/js_value.h"
#include "engine/kiv_string.h"
#include "engine/property_readers.h"

namespace kiv {

using JsResult = std::expected<void, JsError>;

namespace JSValue {
// Clamped to 0 .. 2^51-1 and truncated; NaN, negatives and the unknown-size mark give 0.
std::expected<uint64_t, JsError> get_length(EncodedJSValue value, JSC::JSGlobalObject* global);
JsResult json_stringify(EncodedJSValue value, JSC::JSGlobalObject* global, uint32_t indent, KivString* out);
JsResult json_stringify_fast(EncodedJSValue value, JSC::JSGlobalObject* global, KivString* out);
// A well-known property of `object` (an object: the caller checks); undefined and no such property
// are absent, null is a value.
OptionalValue fast_get(EncodedJSValue object, JSC::JSGlobalObject* global, BuiltinName name);
// As fast_get, but null and "" are absent too.
OptionalValue fast_get_non_empty(EncodedJSValue object, JSC::JSGlobalObject* global, BuiltinName name);
// False without reading for non-objects.
std::expected<bool, JsError> has_callable_to_string(EncodedJSValue value, JSC::JSGlobalObject* global);
JsResult put_may_be_index(EncodedJSValue object, JSC::JSGlobalObject* global, const KivString* name, EncodedJSValue value);
JsResult push(EncodedJSValue array, JSC::JSGlobalObject* global, EncodedJSValue value);
}  // namespace JSValue

namespace JSObject {
JsResult put(EncodedJSValue array, JSC::JSGlobalObject* global, uint32_t index, EncodedJSValue value);
}  // namespace JSObject

namespace JSGlobalObject {
// Month 1 to 12; the fields are universal time.
std::expected<double, JsError> gregorian_date_time_to_ms(JSC::JSGlobalObject* global, int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second, int32_t millisecond);
// The pending exception (the termination exception stays pending); stops the process when none is.
JSC::Exception* take_exception(JSC::JSGlobalObject* global, JsError error);
// The pending exception to the VM's uncaught-exception handling; the termination exception is
// left pending and never reported.
void report_active_exception_as_unhandled(JSC::JSGlobalObject* global, JsError error);
void report_pending_exception(JSC::JSGlobalObject* global, JsError error);
void handle_rejected_promises(JSC::JSGlobalObject* global);
}  // namespace JSGlobalObject

}  // namespace kiv
