#include "engine/argument_errors.h"

#include <JavaScriptCore/Operations.h>

#include "engine/bridge_internal.h"
#include "engine/error_objects.h"
#include "sys/output.h"

namespace kiv {

using bridge::decode;
using bridge::encode;
using WTF::String;

std::string_view error_code_name(uint16_t code)
{
    switch (static_cast<ErrorCode>(code)) {
    case ErrorCode::ERR_CRYPTO_INVALID_SCRYPT_PARAMS: return "ERR_CRYPTO_INVALID_SCRYPT_PARAMS";
    case ErrorCode::ERR_ILLEGAL_CONSTRUCTOR: return "ERR_ILLEGAL_CONSTRUCTOR";
    case ErrorCode::ERR_INCOMPATIBLE_OPTION_PAIR: return "ERR_INCOMPATIBLE_OPTION_PAIR";
    case ErrorCode::ERR_INVALID_ARG_TYPE: return "ERR_INVALID_ARG_TYPE";
    case ErrorCode::ERR_INVALID_ARG_VALUE: return "ERR_INVALID_ARG_VALUE";
    case ErrorCode::ERR_INVALID_IP_ADDRESS: return "ERR_INVALID_IP_ADDRESS";
    case ErrorCode::ERR_MISSING_ARGS: return "ERR_MISSING_ARGS";
    case ErrorCode::ERR_OUT_OF_RANGE: return "ERR_OUT_OF_RANGE";
    case ErrorCode::ERR_STRING_TOO_LONG: return "ERR_STRING_TOO_LONG";
    }
    return "ERR_UNKNOWN";
}

static JSC::ErrorType error_type_of(ErrorCode code)
{
    switch (code) {
    case ErrorCode::ERR_CRYPTO_INVALID_SCRYPT_PARAMS:
    case ErrorCode::ERR_OUT_OF_RANGE: return JSC::ErrorType::RangeError;
    case ErrorCode::ERR_STRING_TOO_LONG: return JSC::ErrorType::Error;
    default: return JSC::ErrorType::TypeError;
    }
}

std::string format_message(std::string_view text, std::initializer_list<std::string_view> arguments)
{
    std::string out;
    out.reserve(text.size() + 64);
    auto next = arguments.begin();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '{' && i + 1 < text.size() && text[i + 1] == '}') {
            if (next != arguments.end())
                out.append(*next++);
            ++i;
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

static std::string utf8_of(const String& string)
{
    CString bytes = string.utf8();
    return std::string(bytes.data(), bytes.length());
}

// Node's quoting of a received string: single quotes unless the text holds one, then double quotes
// with inner double quotes escaped; more than 28 characters show the first 25 and "...".
static String quoted_for_error(const String& text)
{
    String shown = text.length() > 28 ? makeString(text.left(25), "..."_s) : text;
    if (!shown.contains('\''))
        return makeString('\'', shown, '\'');
    return makeString('"', makeStringByReplacingAll(shown, '"', "\\\""_s), '"');
}

KivString JSValue__describeForError(JSC::JSGlobalObject* global, EncodedJSValue value)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue v = decode(value);
    String text;
    if (v.isUndefined())
        text = "undefined"_s;
    else if (v.isNull())
        text = "null"_s;
    else if (v.isBoolean())
        text = v.asBoolean() ? "type boolean (true)"_s : "type boolean (false)"_s;
    else if (v.isNumber())
        text = makeString("type number ("_s, v.toWTFString(global), ')');
    else if (v.isBigInt())
        text = makeString("type bigint ("_s, v.toWTFString(global), "n)"_s);
    else if (v.isSymbol())
        text = makeString("type symbol ("_s, JSC::asSymbol(v)->descriptiveString(), ')');
    else if (v.isString())
        text = makeString("type string ("_s, quoted_for_error(JSC::asString(v)->value(global)), ')');
    else if (JSC::JSObject* object = v.getObject()) {
        if (v.isCallable()) {
            JSC::JSValue name = object->get(global, vm.propertyNames->name);
            RETURN_IF_EXCEPTION(scope, KivString::dead());
            text = makeString("function "_s, name.isString() ? JSC::asString(name)->value(global).data : emptyString());
        } else {
            JSC::JSValue constructor = object->get(global, vm.propertyNames->constructor);
            RETURN_IF_EXCEPTION(scope, KivString::dead());
            String name;
            if (JSC::JSObject* constructor_object = constructor.getObject()) {
                JSC::JSValue constructor_name = constructor_object->get(global, vm.propertyNames->name);
                RETURN_IF_EXCEPTION(scope, KivString::dead());
                if (constructor_name.isString())
                    name = JSC::asString(constructor_name)->value(global);
            }
            text = name.isEmpty() ? "[Object: null prototype]"_s : makeString("an instance of "_s, name);
        }
    }
    RETURN_IF_EXCEPTION(scope, KivString::dead());
    if (text.isEmpty())
        return KivString::empty();
    return KivString::adopt_engine(text.releaseImpl().leakRef());
}

namespace JSGlobalObject {

static JsError throw_if_none_pending(JSC::JSGlobalObject* global, EncodedJSValue error)
{
    if (error && !JSGlobalObject__hasException(global))
        VM__throwError(&global->vm(), global, error);
    return JsError::Thrown;
}

EncodedJSValue create_error_instance(JSC::JSGlobalObject* global, std::string_view message)
{
    HostString text = HostString::utf8(message);
    return HostString__toErrorInstance(&text, global);
}

// Plain text reaches these as Latin-1 bytes, as the messages of the engine's own errors do.
EncodedJSValue create_type_error(JSC::JSGlobalObject* global, std::string_view message)
{
    HostString text = HostString::latin1(message);
    return HostString__toTypeErrorInstance(&text, global);
}

EncodedJSValue create_range_error(JSC::JSGlobalObject* global, std::string_view message)
{
    HostString text = HostString::latin1(message);
    return HostString__toRangeErrorInstance(&text, global);
}

EncodedJSValue create_syntax_error(JSC::JSGlobalObject* global, std::string_view message)
{
    HostString text = HostString::latin1(message);
    return HostString__toSyntaxErrorInstance(&text, global);
}

EncodedJSValue create_error_with_code(JSC::JSGlobalObject* global, ErrorCode code, std::string_view message)
{
    String text = bridge::string_from_utf8(message);
    String name = bridge::string_from_utf8(error_code_name(static_cast<uint16_t>(code)));
    return encode(bridge::create_error_with_code(global, error_type_of(code), name, text.isNull() ? emptyString() : text));
}

EncodedJSValue create_invalid_arguments(JSC::JSGlobalObject* global, std::string_view message)
{
    return create_error_with_code(global, ErrorCode::ERR_INVALID_ARG_TYPE, message);
}

JsError throw_value(JSC::JSGlobalObject* global, EncodedJSValue value) { return throw_if_none_pending(global, value); }

JsError throw_(JSC::JSGlobalObject* global, std::string_view message) { return throw_if_none_pending(global, create_invalid_arguments(global, message)); }

JsError throw_message(JSC::JSGlobalObject* global, std::string_view message) { return throw_if_none_pending(global, create_error_instance(global, message)); }

JsError throw_type_error(JSC::JSGlobalObject* global, std::string_view message) { return throw_if_none_pending(global, create_type_error(global, message)); }

JsError throw_todo(JSC::JSGlobalObject* global, std::string_view message)
{
    EncodedJSValue error = create_error_instance(global, message);
    if (!error)
        return JsError::Thrown;
    JSC::VM& vm = global->vm();
    decode(error).getObject()->putDirect(vm, vm.propertyNames->name, JSC::jsNontrivialString(vm, "TODOError"_s), 0);
    return throw_if_none_pending(global, error);
}

JsError throw_pretty(JSC::JSGlobalObject* global, std::string_view message)
{
    std::string rendered = Output::pretty_fmt(message, Output::stderr_colors);
    return throw_if_none_pending(global, create_error_instance(global, rendered));
}

JsError throw_error(JSC::JSGlobalObject* global, AnyErrorCode code, std::string_view message)
{
    if (code == AnyError::OutOfMemory) {
        JSGlobalObject__throwOutOfMemoryError(global);
        return JsError::Thrown;
    }
    std::string text = format_message("{} {}", {AnyError::name(code), message});
    return throw_if_none_pending(global, create_error_instance(global, text));
}

JsError throw_coded_error(JSC::JSGlobalObject* global, const CodedError& coded, std::string_view message)
{
    EncodedJSValue error = create_error_instance(global, message);
    if (!error)
        return JsError::Thrown;
    JSC::VM& vm = global->vm();
    JSC::JSObject* object = decode(error).getObject();
    object->putDirect(vm, JSC::Identifier::fromString(vm, "code"_s), JSC::jsString(vm, bridge::string_from_utf8(error_code_name(coded.code))), 0);
    if (coded.name.address()) {
        String name = coded.name.toExternalWTFString();
        if (name.isNull() && coded.name.len) {
            JSC::JSObject* too_long = bridge::create_error_with_code(global, JSC::ErrorType::Error, "ERR_STRING_TOO_LONG"_s, "Cannot create a string longer than 2^32-1 characters"_s);
            return throw_if_none_pending(global, encode(too_long));
        }
        object->putDirect(vm, vm.propertyNames->name, JSC::jsString(vm, name.isNull() ? emptyString() : name), 0);
    }
    if (coded.has_errno)
        object->putDirect(vm, JSC::Identifier::fromString(vm, "errno"_s), JSC::jsNumber(coded.errnum), 0);
    return throw_if_none_pending(global, error);
}

JsError throw_not_enough_arguments(JSC::JSGlobalObject* global, std::string_view function, uint64_t expected, uint64_t given)
{
    std::string message = format_message("Not enough arguments to '{}'. Expected {}, got {}.", {function, std::to_string(expected), std::to_string(given)});
    return throw_if_none_pending(global, create_error_with_code(global, ErrorCode::ERR_MISSING_ARGS, message));
}

JsError throw_invalid_argument_type(JSC::JSGlobalObject* global, std::string_view function, std::string_view argument, std::string_view expected_type)
{
    std::string message = format_message("Expected {} to be a {} for '{}'.", {argument, expected_type, function});
    return throw_if_none_pending(global, create_error_with_code(global, ErrorCode::ERR_INVALID_ARG_TYPE, message));
}

JsError throw_not_constructable(JSC::JSGlobalObject* global, std::string_view name)
{
    return throw_if_none_pending(global, create_error_with_code(global, ErrorCode::ERR_ILLEGAL_CONSTRUCTOR, format_message("{} is not constructable", {name})));
}

JsError throw_incompatible_option_pair(JSC::JSGlobalObject* global, std::string_view first, std::string_view second)
{
    std::string message = format_message("Option \"{}\" cannot be used in combination with option \"{}\"", {first, second});
    return throw_if_none_pending(global, create_error_with_code(global, ErrorCode::ERR_INCOMPATIBLE_OPTION_PAIR, message));
}

// The shapes that describe the received value: an exception raised while describing propagates.
static JsError throw_described(JSC::JSGlobalObject* global, ErrorCode code, std::string_view template_text,
    std::string_view first, std::string_view second, EncodedJSValue value, bool has_second = true)
{
    KivString description = JSValue__describeForError(global, value);
    if (JSGlobalObject__checkException(global)) {
        description.deref();
        return JsError::Thrown;
    }
    String described = description.toWTFString();
    std::string received = described.isNull() ? std::string() : utf8_of(described);
    description.deref();
    std::string message = has_second ? format_message(template_text, {first, second, received}) : format_message(template_text, {first, received});
    return throw_if_none_pending(global, create_error_with_code(global, code, message));
}

JsError throw_invalid_arg_type_received(JSC::JSGlobalObject* global, std::string_view argument, std::string_view expected_type, EncodedJSValue value)
{
    return throw_described(global, ErrorCode::ERR_INVALID_ARG_TYPE, "The \"{}\" argument must be of type {}. Received {}", argument, expected_type, value);
}

JsError throw_invalid_arg_received(JSC::JSGlobalObject* global, std::string_view argument, std::string_view requirement, EncodedJSValue value)
{
    return throw_described(global, ErrorCode::ERR_INVALID_ARG_TYPE, "The \"{}\" argument must be {}. Received {}", argument, requirement, value);
}

JsError throw_invalid_arg_one_of_types_received(JSC::JSGlobalObject* global, std::string_view argument, std::string_view types, EncodedJSValue value)
{
    return throw_described(global, ErrorCode::ERR_INVALID_ARG_TYPE, "The \"{}\" argument must be one of type {}. Received {}", argument, types, value);
}

std::optional<JsError> validate_object(JSC::JSGlobalObject* global, std::string_view argument, EncodedJSValue value, ObjectValidation options)
{
    JSC::JSValue v = decode(value);
    if (v && v.isNull() && options.nullable)
        return std::nullopt;
    if (v && v.isObject() && (options.allow_array || !JSC::isJSArray(v)))
        return std::nullopt;
    return throw_invalid_arg_type_received(global, argument, "object", value);
}

JsError throw_invalid_argument_value(JSC::JSGlobalObject* global, std::string_view argument, EncodedJSValue value)
{
    return throw_described(global, ErrorCode::ERR_INVALID_ARG_VALUE, "The \"{}\" argument is invalid. Received {}", argument, {}, value, false);
}

JsError throw_invalid_argument_value_reason(JSC::JSGlobalObject* global, std::string_view argument, std::string_view reason, EncodedJSValue value)
{
    return throw_described(global, ErrorCode::ERR_INVALID_ARG_VALUE, "The \"{}\" argument {}. Received {}", argument, reason, value);
}

JsError throw_invalid_property_value(JSC::JSGlobalObject* global, std::string_view property, std::string_view expected, EncodedJSValue value)
{
    if (expected.empty())
        return throw_described(global, ErrorCode::ERR_INVALID_ARG_VALUE, "The property \"{}\" is invalid. Received {}", property, {}, value, false);
    return throw_described(global, ErrorCode::ERR_INVALID_ARG_VALUE, "The property \"{}\" is invalid. Expected {}, received {}", property, expected, value);
}

JsError throw_invalid_property_type(JSC::JSGlobalObject* global, std::string_view property, std::string_view expected_type, EncodedJSValue value)
{
    JSC::JSString* type = JSC::jsTypeStringForValue(global, decode(value));
    std::string received = utf8_of(type->value(global));
    std::string message = format_message("The \"{}\" property must be of type {}. Received {}", {property, expected_type, received});
    return throw_if_none_pending(global, create_error_with_code(global, ErrorCode::ERR_INVALID_ARG_TYPE, message));
}

}  // namespace JSGlobalObject

}  // namespace kiv
