#pragma once
// Node-style errors raised by native code that serves a script call: the error is created first and
// thrown only when no exception is pending, so an exception raised while building it propagates and
// the termination exception is never replaced. Every throwing operation returns JsError::Thrown.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "engine/error_codes.h"
#include "engine/js_value.h"
#include "engine/kiv_string.h"
#include "sys/any_error.h"

namespace kiv {

// The failure of a native operation that touched the engine.
enum class JsError : uint8_t {
    Thrown,       // an exception is pending; propagate it
    OutOfMemory,  // the caller throws the engine's out-of-memory error
    Terminated,   // execution stopped; never reported
};

// "{}" placeholders filled in order; a missing argument leaves the placeholder's text out.
std::string format_message(std::string_view template_text, std::initializer_list<std::string_view> arguments);

// The text after "Received " of Node's messages ("undefined", "type number (5)", "an instance of Foo"...),
// Empty when there is none. May run script (constructor and name getters): when an exception is
// pending the text written until then is returned and the exception is left to the caller.
KivString JSValue__describeForError(JSC::JSGlobalObject* global, EncodedJSValue value);

struct CodedError {
    bool has_errno = false;
    int32_t errnum = 0;
    HostString name;  // a null address means none
    uint16_t code = 0;
};

struct ObjectValidation {
    bool allow_array = false;
    bool nullable = false;
};

// Runtime-side error helpers of the calling realm's global object.
namespace JSGlobalObject {

// Nothing is thrown by the creators; the null value (0) when the message cannot be a string.
EncodedJSValue create_error_instance(JSC::JSGlobalObject* global, std::string_view message);
EncodedJSValue create_type_error(JSC::JSGlobalObject* global, std::string_view message);
EncodedJSValue create_range_error(JSC::JSGlobalObject* global, std::string_view message);
EncodedJSValue create_syntax_error(JSC::JSGlobalObject* global, std::string_view message);
// The error the Web error factory makes for a Web exception code (engine/web_exceptions.h); an
// empty message gives the code's default text.
EncodedJSValue create_dom_exception(JSC::JSGlobalObject* global, uint8_t code, std::string_view message);
EncodedJSValue create_error_with_code(JSC::JSGlobalObject* global, ErrorCode code, std::string_view message);
EncodedJSValue create_invalid_arguments(JSC::JSGlobalObject* global, std::string_view message);

JsError throw_value(JSC::JSGlobalObject* global, EncodedJSValue value);
// A TypeError with code ERR_INVALID_ARG_TYPE (the most common argument failure).
JsError throw_(JSC::JSGlobalObject* global, std::string_view message);
JsError throw_message(JSC::JSGlobalObject* global, std::string_view message);
JsError throw_type_error(JSC::JSGlobalObject* global, std::string_view message);
JsError throw_todo(JSC::JSGlobalObject* global, std::string_view message);
JsError throw_pretty(JSC::JSGlobalObject* global, std::string_view message_with_markup);
JsError throw_error(JSC::JSGlobalObject* global, AnyErrorCode code, std::string_view message);
JsError throw_coded_error(JSC::JSGlobalObject* global, const CodedError& error, std::string_view message);
JsError throw_not_enough_arguments(JSC::JSGlobalObject* global, std::string_view function, uint64_t expected, uint64_t given);
JsError throw_invalid_argument_type(JSC::JSGlobalObject* global, std::string_view function, std::string_view argument, std::string_view expected_type);
JsError throw_not_constructable(JSC::JSGlobalObject* global, std::string_view name);
JsError throw_incompatible_option_pair(JSC::JSGlobalObject* global, std::string_view first, std::string_view second);
JsError throw_invalid_arg_type_received(JSC::JSGlobalObject* global, std::string_view argument, std::string_view expected_type, EncodedJSValue value);
JsError throw_invalid_arg_received(JSC::JSGlobalObject* global, std::string_view argument, std::string_view requirement, EncodedJSValue value);
JsError throw_invalid_arg_one_of_types_received(JSC::JSGlobalObject* global, std::string_view argument, std::string_view types, EncodedJSValue value);
// Nothing when the value passes; Thrown otherwise.
std::optional<JsError> validate_object(JSC::JSGlobalObject* global, std::string_view argument, EncodedJSValue value, ObjectValidation options = {});
JsError throw_invalid_argument_value(JSC::JSGlobalObject* global, std::string_view argument, EncodedJSValue value);
JsError throw_invalid_argument_value_reason(JSC::JSGlobalObject* global, std::string_view argument, std::string_view reason, EncodedJSValue value);
// `expected` empty: the form without "Expected ...".
JsError throw_invalid_property_value(JSC::JSGlobalObject* global, std::string_view property, std::string_view expected, EncodedJSValue value);
JsError throw_invalid_property_type(JSC::JSGlobalObject* global, std::string_view property, std::string_view expected_type, EncodedJSValue value);

}  // namespace JSGlobalObject

}  // namespace kiv
