#pragma once
// Small engine-facing services of the VM layer: strings within the runtime's length limit, objects
// of host functions from a table, arrays from 16-bit values, system errors from two C strings and
// the event kinds that the value formatter reads from an event's `type`. Each leaves a failure's
// exception pending for the caller.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/js_value.h"

namespace JSC {
class JSGlobalObject;
class CallFrame;
}  // namespace JSC

namespace kiv::vm_services {

// An engine string of owned bytes (UTF-8 when `utf16` is false, else `length` UTF-16 units), freed
// with free(); longer than the maximum engine string length: the bytes are freed and
// ERR_STRING_TOO_LONG is thrown. Empty on failure.
EncodedJSValue create_limited_string(JSC::JSGlobalObject* global, void* owned, size_t length, bool utf16);

struct FunctionRow {
    const char* name;
    // A host function (JSC::EncodedJSValue is int64_t).
    int64_t (*function)(JSC::JSGlobalObject*, JSC::CallFrame*);
    unsigned argument_count;
};
// A plain object with one host function property per row, in row order.
EncodedJSValue object_from_function_table(JSC::JSGlobalObject* global, std::span<const FunctionRow> rows);

// An array of the numbers; empty when it cannot be made.
EncodedJSValue array_from_u16_slice(JSC::JSGlobalObject* global, std::span<const uint16_t> values);

// A SystemError whose code and message are the two strings (null gives an empty field), errno 0.
EncodedJSValue system_error_from_c_strings(JSC::JSGlobalObject* global, const char* code, const char* message);

// An event's `type`: "event" 0, "message" 1, "close" 2, "error" 3, "open" 4; nothing for another
// text or a value without a string `type`. `failed` is set when reading it threw.
std::optional<uint8_t> event_type_from_js(JSC::JSGlobalObject* global, EncodedJSValue event, bool& failed);

// Engine calls with an exception check: nothing when the call left an exception pending (it stays
// pending for the caller).
std::optional<double> to_number(JSC::JSGlobalObject* global, EncodedJSValue value);
// The name of a function or class value (empty text for non-objects).
std::optional<std::string> get_name(JSC::JSGlobalObject* global, EncodedJSValue value);
// `value instanceof constructor` for a cell against a constructor with instances; false for
// non-cells.
std::optional<bool> is_instance_of(JSC::JSGlobalObject* global, EncodedJSValue value, EncodedJSValue constructor);
// A regular expression tested on a string; false when the first value is no regular expression.
std::optional<bool> matches_regexp(JSC::JSGlobalObject* global, EncodedJSValue regexp, EncodedJSValue string);
std::optional<bool> deep_equals(JSC::JSGlobalObject* global, EncodedJSValue left, EncodedJSValue right, bool strict);
std::optional<bool> deep_match(JSC::JSGlobalObject* global, EncodedJSValue target, EncodedJSValue pattern);
// A number read from text as the engine reads a string operand (NaN for non-numbers).
std::optional<double> parse_number(JSC::JSGlobalObject* global, std::string_view text);

}  // namespace kiv::vm_services

// The debugging entry of release builds.
extern "C" const char* dumpBtjsTrace();
