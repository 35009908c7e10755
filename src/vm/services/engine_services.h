#pragma once
// Small engine-facing services of the VM layer: strings within the runtime's length limit, objects
// of host functions from a table, arrays from 16-bit values, system errors from two C strings and
// the event kinds that the value formatter reads from an event's `type`. Each leaves a failure's
// exception pending for the caller.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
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

}  // namespace kiv::vm_services

// The debugging entry of release builds.
extern "C" const char* dumpBtjsTrace();
