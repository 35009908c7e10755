#pragma once
// The encoded script value as native code holds it, and the protocol for pending exceptions.
// This header is engine-free: the rest of the runtime includes it without the engine's headers.

#include <bit>
#include <cstdint>

namespace JSC {
class JSGlobalObject;
class VM;
class Exception;
}  // namespace JSC

namespace kiv {

// One 64-bit word, copied freely and never owned. A value kept outside the stack of the running
// native call must be protected or held in a Strong handle.
using EncodedJSValue = uint64_t;

namespace js_value {
inline constexpr EncodedJSValue empty = 0;
inline constexpr EncodedJSValue null = 2;
inline constexpr EncodedJSValue deleted = 4;  // absent property, as the property readers report it
inline constexpr EncodedJSValue false_value = 6;
inline constexpr EncodedJSValue true_value = 7;
inline constexpr EncodedJSValue undefined = 10;

inline constexpr EncodedJSValue number_tag = 0xfffe000000000000ull;
inline constexpr EncodedJSValue double_offset = 1ull << 49;
inline constexpr EncodedJSValue not_cell_mask = number_tag | 2;

constexpr bool is_number(EncodedJSValue v) { return (v & number_tag) != 0; }
constexpr bool is_int32(EncodedJSValue v) { return (v & number_tag) == number_tag; }
constexpr bool is_double(EncodedJSValue v) { return is_number(v) && !is_int32(v); }
constexpr bool is_cell(EncodedJSValue v) { return v != 0 && (v & not_cell_mask) == 0; }
constexpr bool is_undefined_or_null(EncodedJSValue v) { return (v & ~EncodedJSValue(8)) == 2; }
constexpr bool is_boolean(EncodedJSValue v) { return (v & ~EncodedJSValue(1)) == 6; }

constexpr EncodedJSValue from_int32(int32_t i) { return number_tag | static_cast<uint32_t>(i); }
constexpr int32_t as_int32(EncodedJSValue v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }
// Callers that may hold a double that is an integer use JSValue__fromDouble, which keeps the
// engine's canonical form; this one always makes the double encoding.
constexpr EncodedJSValue from_double_bits(double d) { return std::bit_cast<uint64_t>(d) + double_offset; }
constexpr double as_double(EncodedJSValue v) { return std::bit_cast<double>(v - double_offset); }
constexpr double as_number(EncodedJSValue v) { return is_int32(v) ? as_int32(v) : as_double(v); }
constexpr EncodedJSValue from_bool(bool b) { return b ? true_value : false_value; }
}  // namespace js_value

// Pending exceptions. All of these run on the VM's thread with the engine lock held.
bool JSGlobalObject__hasException(JSC::JSGlobalObject* global);
void JSGlobalObject__clearException(JSC::JSGlobalObject* global);
bool JSGlobalObject__clearExceptionExceptTermination(JSC::JSGlobalObject* global);
// The pending exception object, cleared unless it is the termination exception; null when none.
JSC::Exception* JSGlobalObject__tryTakeException(JSC::JSGlobalObject* global);
bool JSValue__isTerminationException(EncodedJSValue value);
EncodedJSValue JSValue__asErrorInstance(EncodedJSValue value);
void VM__throwError(JSC::VM* vm, JSC::JSGlobalObject* global, EncodedJSValue value);
void JSGlobalObject__throwOutOfMemoryError(JSC::JSGlobalObject* global);
EncodedJSValue JSGlobalObject__createOutOfMemoryError(JSC::JSGlobalObject* global);
void JSGlobalObject__throwStackOverflow(JSC::JSGlobalObject* global);

// The engine's exception check: services pending traps (a termination request becomes the
// termination exception) and then tells whether an exception is pending.
bool JSGlobalObject__checkException(JSC::JSGlobalObject* global);
// For code told that an exception was thrown: takes it, and stops the process when none is
// pending (a failure value without an exception is a programming error).
JSC::Exception* JSGlobalObject__takeThrownException(JSC::JSGlobalObject* global);

EncodedJSValue Exception__value(JSC::Exception* exception);
JSC::VM* JSGlobalObject__vm(JSC::JSGlobalObject* global);

}  // namespace kiv
