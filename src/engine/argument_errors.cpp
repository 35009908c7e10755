/*
 * Words argument errors and throws them, in two layers. The JSGlobalObject functions fill "{}"
 * templates in a std::string, create an error value and pass it to throw_if_none_pending, so their
 * callers just propagate JsError::Thrown. The Host functions compose in a WTF::StringBuilder, and
 * those that describe a value end in a check for an exception raised while composing, which then
 * takes the place of the intended error. Describing or converting a script value can raise one, so
 * a pending exception is looked for before the new error is thrown. Some Host functions return
 * just the message text.
 */
#include "engine/argument_errors.h"

#include <cmath>

#include <JavaScriptCore/Operations.h>
#include <wtf/dtoa.h>

#include "engine/bridge_internal.h"
#include "engine/error_builders.h"
#include "engine/error_code_cache.h"
#include "engine/error_objects.h"
#include "engine/value_descriptions.h"
#include "engine/web_exceptions.h"
#include "sys/output.h"

namespace kiv {

using bridge::decode;
using bridge::encode;
using WTF::String;

// Copies text and replaces each "{}" with the next argument in order. Inserted arguments are not
// scanned again, so a "{}" inside one stays as it is. A placeholder with no argument left
// disappears, and surplus arguments are ignored. A lone brace is copied unchanged.
std::string format_message(std::string_view text, std::initializer_list<std::string_view> arguments)
{
    std::string out;
    out.reserve(text.size() + 64);
    auto next = arguments.begin();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '{' && i + 1 < text.size() && text[i + 1] == '}') {
            if (next != arguments.end())
                out.append(*next++);
            // Skips the closing brace; the loop's own increment has only the opening one to pass.
            ++i;
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

namespace JSGlobalObject {

// The common end of the throw functions. An exception already pending is kept, so the first
// failure is the one the script sees, and an empty error value throws nothing. The result is
// Thrown in every case, which lets callers return it directly.
static JsError throw_if_none_pending(JSC::JSGlobalObject* global, EncodedJSValue error)
{
    if (error && !JSGlobalObject__hasException(global))
        VM__throwError(&global->vm(), global, error);
    return JsError::Thrown;
}

// The message is read as UTF-8 here, while the three builders below read Latin-1, one character
// per byte. Text with characters beyond ASCII therefore has to be encoded for the builder it goes
// to.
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

EncodedJSValue create_dom_exception(JSC::JSGlobalObject* global, uint8_t code, std::string_view message)
{
    HostString text = HostString::utf8(message);
    // A null copy of a non-empty message means the conversion failed. An empty message is exempt,
    // since it may give a null string without any failure.
    if (!message.empty() && Host::toStringCopy(text).isNull())
        return 0;  // too long to be a message
    return HostString__toDOMExceptionInstance(&text, global, code);
}

// Returns the empty value when the message cannot be converted; throw_if_none_pending accepts that
// value and throws nothing for it.
EncodedJSValue create_error_with_code(JSC::JSGlobalObject* global, ErrorCode code, std::string_view message)
{
    String text = bridge::string_from_utf8(message);
    if (text.isNull() && !message.empty())
        return js_value::empty;  // too long to be a message
    return encode(Host::createError(global, code, text));
}

EncodedJSValue create_invalid_arguments(JSC::JSGlobalObject* global, std::string_view message)
{
    return create_error_with_code(global, ErrorCode::ERR_INVALID_ARG_TYPE, message);
}

JsError throw_value(JSC::JSGlobalObject* global, EncodedJSValue value) { return throw_if_none_pending(global, value); }

// The shortest form still carries a code: its errors are ERR_INVALID_ARG_TYPE, unlike those of
// throw_message, which get no code.
JsError throw_(JSC::JSGlobalObject* global, std::string_view message) { return throw_if_none_pending(global, create_invalid_arguments(global, message)); }

JsError throw_message(JSC::JSGlobalObject* global, std::string_view message) { return throw_if_none_pending(global, create_error_instance(global, message)); }

JsError throw_type_error(JSC::JSGlobalObject* global, std::string_view message) { return throw_if_none_pending(global, create_type_error(global, message)); }

JsError throw_todo(JSC::JSGlobalObject* global, std::string_view message)
{
    EncodedJSValue error = create_error_instance(global, message);
    // The value must be tested before getObject(), which would give nothing to put the name on.
    if (!error)
        return JsError::Thrown;
    JSC::VM& vm = global->vm();
    decode(error).getObject()->putDirect(vm, vm.propertyNames->name, JSC::jsNontrivialString(vm, "TODOError"_s), 0);
    return throw_if_none_pending(global, error);
}

JsError throw_pretty(JSC::JSGlobalObject* global, std::string_view message)
{
    // The markup in the message is rendered according to the stderr colour setting, so the error's
    // text can contain terminal colour sequences.
    std::string rendered = Output::pretty_fmt(message, Output::stderr_colors);
    return throw_if_none_pending(global, create_error_instance(global, rendered));
}

JsError throw_error(JSC::JSGlobalObject* global, AnyErrorCode code, std::string_view message)
{
    // Running out of memory goes to the engine's own error, and the message is dropped. Every
    // other code is put before the message as its name and a space.
    if (code == AnyError::OutOfMemory) {
        JSGlobalObject__throwOutOfMemoryError(global);
        return JsError::Thrown;
    }
    std::string text = format_message("{} {}", {AnyError::name(code), message});
    return throw_if_none_pending(global, create_error_instance(global, text));
}

// Decorates a plain error with code and, where the record has them, name and errno. All are own
// properties with attributes 0, hence writable and enumerable, and they are set before the throw
// so that a handler sees the finished object.
JsError throw_coded_error(JSC::JSGlobalObject* global, const CodedError& coded, std::string_view message)
{
    EncodedJSValue error = create_error_instance(global, message);
    if (!error)
        return JsError::Thrown;
    JSC::VM& vm = global->vm();
    JSC::JSObject* object = decode(error).getObject();
    object->putDirect(vm, JSC::Identifier::fromString(vm, "code"_s), JSC::jsString(vm, bridge::string_from_utf8(error_code_name(coded.code))), 0);
    // A null address means that no name was given, and the instance keeps the one it inherits. An
    // empty name that is present is still written, as an empty string.
    if (coded.name.address()) {
        String name = coded.name.toExternalWTFString();
        // A null string from a name of non-zero length is a failed conversion. The half-decorated
        // error is then abandoned and ERR_STRING_TOO_LONG is thrown in its place.
        if (name.isNull() && coded.name.len) {
            JSC::JSObject* too_long = bridge::create_error_with_code(global, JSC::ErrorType::Error, "ERR_STRING_TOO_LONG"_s, "Cannot create a string longer than 2^32-1 characters"_s);
            return throw_if_none_pending(global, encode(too_long));
        }
        object->putDirect(vm, vm.propertyNames->name, JSC::jsString(vm, name.isNull() ? emptyString() : name), 0);
    }
    // The flag decides, not the number, so an errno of 0 can be reported too.
    if (coded.has_errno)
        object->putDirect(vm, JSC::Identifier::fromString(vm, "errno"_s), JSC::jsNumber(coded.errnum), 0);
    return throw_if_none_pending(global, error);
}

JsError throw_not_enough_arguments(JSC::JSGlobalObject* global, std::string_view function, uint64_t expected, uint64_t given)
{
    // The list holds views of the temporary std::to_string results. They live until the end of
    // this full expression, and format_message has copied them by then. For foo with 2 expected
    // and 1 given the text is: Not enough arguments to 'foo'. Expected 2, got 1.
    std::string message = format_message("Not enough arguments to '{}'. Expected {}, got {}.", {function, std::to_string(expected), std::to_string(given)});
    return throw_if_none_pending(global, create_error_with_code(global, ErrorCode::ERR_MISSING_ARGS, message));
}

JsError throw_invalid_argument_type(JSC::JSGlobalObject* global, std::string_view function, std::string_view argument, std::string_view expected_type)
{
    // The template names the function last although it is the first parameter, so the list is
    // reordered. For function read, argument path and type string the text is: Expected path to be
    // a string for 'read'.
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
        // The description is owned here and has to be released on this path as well as on the
        // normal one.
        description.deref();
        return JsError::Thrown;
    }
    String described = description.toWTFString();
    // The text is copied into a std::string before the description is released, so the message
    // below does not depend on its lifetime. A null description becomes empty text.
    std::string received = described.isNull() ? std::string() : bridge::utf8_from_string(described);
    description.deref();
    // Templates with two placeholders must not be given the unused second text: format_message
    // fills by position, and the received value would be lost behind it.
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

// Returns nullopt when the value is accepted, otherwise Thrown. Functions count as objects here,
// arrays need allow_array and null needs nullable.
std::optional<JsError> validate_object(JSC::JSGlobalObject* global, std::string_view argument, EncodedJSValue value, ObjectValidation options)
{
    JSC::JSValue v = decode(value);
    // The empty value is tested first in both conditions, so it matches neither and ends in the
    // error below.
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
    // An empty expected text selects the shorter wording, since the longer one would read
    // "Expected , received".
    if (expected.empty())
        return throw_described(global, ErrorCode::ERR_INVALID_ARG_VALUE, "The property \"{}\" is invalid. Received {}", property, {}, value, false);
    return throw_described(global, ErrorCode::ERR_INVALID_ARG_VALUE, "The property \"{}\" is invalid. Expected {}, received {}", property, expected, value);
}

JsError throw_invalid_property_type(JSC::JSGlobalObject* global, std::string_view property, std::string_view expected_type, EncodedJSValue value)
{
    // Reports the typeof name, not a description of the value, so null and arrays both read as
    // object and none of the value's own script code runs.
    JSC::JSString* type = JSC::jsTypeStringForValue(global, decode(value));
    std::string received = bridge::utf8_from_string(type->value(global));
    std::string message = format_message("The \"{}\" property must be of type {}. Received {}", {property, expected_type, received});
    return throw_if_none_pending(global, create_error_with_code(global, ErrorCode::ERR_INVALID_ARG_TYPE, message));
}

}  // namespace JSGlobalObject

// The bindings' builders: messages composed in one engine string builder.
namespace Host {

namespace {

using JSC::JSValue;

// Writes the number as script would print it: 4294967296.0 becomes 4294967296 and 0.5 stays 0.5.
// The digits live in the local buffer, which has to last until append has copied them.
void append_double(WTF::StringBuilder& builder, double number)
{
    WTF::NumberToStringBuffer buffer;
    builder.append(WTF::numberToStringAndSize(number, buffer));
}

// "property" for a dotted name (options.encoding), "argument" otherwise.
ASCIILiteral noun_for(StringView name) { return name.contains('.') ? "property"_s : "argument"_s; }

// A script value as text: a string's own text, anything else through ToString. Null on exception.
String text_of_value(JSC::JSGlobalObject* global, JSValue value)
{
    // Even the string case can raise an exception, because a rope is flattened when its text is
    // read. The other case can run script code through toString, and it throws for a symbol.
    // Callers check the scope before using the result.
    if (value.isString())
        return JSC::asString(value)->value(global);
    return value.toWTFString(global);
}

// Creates and throws unless composing the message left an exception pending.
JSC::EncodedJSValue finish(JSC::ThrowScope& scope, JSC::JSGlobalObject* global, ErrorCode code, WTF::StringBuilder& builder)
{
    // Must come before the throw: the builder may be incomplete, and the script should see the
    // exception that interrupted it.
    RETURN_IF_EXCEPTION(scope, {});
    return throwErrorWithCode(global, scope, code, builder.toString());
}

// The received value of an out-of-range message: integers beyond 2^32 (numbers and BigInts) with
// "_" between groups of three digits as node writes them, anything else described as usual.
void append_out_of_range_received(JSC::JSGlobalObject* global, WTF::StringBuilder& builder, JSValue value)
{
    String digits;
    bool big = false;
    if (value.isNumber()) {
        double number = value.asNumber();
        // NaN, the infinities, fractions and magnitudes up to and including 2^32 leave digits null
        // and take the ordinary description below.
        if (std::isfinite(number) && std::trunc(number) == number && std::fabs(number) > 4294967296.0)
            digits = value.toWTFString(global);
    } else if (value.isBigInt()) {
        String text = value.toWTFString(global);
        // The sign is left out so that the length and text comparison works on the magnitude
        // alone; -4294967296n is therefore still written ungrouped. The view points into text,
        // which outlives it.
        StringView magnitude = StringView(text).substring(text.startsWith('-') ? 1 : 0);
        // Same-length decimal texts compare as their values.
        if (magnitude.length() < 10 || (magnitude.length() == 10 && WTF::codePointCompare(magnitude, "4294967296"_s) <= 0)) {
            // A BigInt within the limit is finished here, with the n suffix that marks its type.
            builder.append(text, 'n');
            return;
        }
        digits = text;
        big = true;
    }
    if (digits.isNull()) {
        appendValueDescription(global, builder, value, false);
        return;
    }
    // Finds the length of the leading group by stepping back three characters at a time while at
    // least four remain after the sign. For -4294967297 the length is 11 and start is 1, so head
    // goes 11, 8, 5, 2. The output is -4, then _294, _967 and _297, giving -4_294_967_297.
    // Starting after the sign avoids a separator directly behind the minus: -100000000000 gives
    // -100_000_000_000.
    const unsigned start = digits[0] == '-' ? 1 : 0;
    unsigned end = digits.length();
    unsigned head = end;
    while (head >= start + 4)
        head -= 3;
    builder.append(StringView(digits).left(head));
    for (unsigned i = head; i < end; i += 3)
        builder.append('_', StringView(digits).substring(i, 3));
    if (big)
        builder.append('n');
}

// Composes without checking for exceptions, like the other compose functions; the caller has to do
// so before it uses the builder.
void compose_out_of_range_text(JSC::JSGlobalObject* global, WTF::StringBuilder& builder, StringView name, StringView range, JSValue value)
{
    builder.append("The value of \""_s, name, "\" is out of range. It must be "_s, range, ". Received "_s);
    append_out_of_range_received(global, builder, value);
}

void compose_out_of_range_bounds(JSC::JSGlobalObject* global, WTF::StringBuilder& builder, StringView name, JSValue value, double lower, double upper)
{
    builder.append("The value of \""_s, name, "\" is out of range. It must be >= "_s);
    append_double(builder, lower);
    builder.append(" and <= "_s);
    append_double(builder, upper);
    builder.append(". Received "_s);
    append_out_of_range_received(global, builder, value);
}

// The argument label of Node's messages: a name ending in " argument" as it is, any other in double
// quotes followed by " property" (a dotted name) or " argument".
void appendArgumentLabel(WTF::StringBuilder& builder, StringView name)
{
    // Lets callers pass wording such as "first argument", which must not be quoted or be followed
    // by the noun a second time.
    if (name.endsWith(" argument"_s)) {
        builder.append(name);
        return;
    }
    builder.append('"', name, "\" "_s, noun_for(name));
}

}  // namespace

namespace {

// "a, b, or c" as node joins a group of its expected list.
void append_node_group(WTF::StringBuilder& builder, const WTF::Vector<StringView>& items)
{
    if (items.size() > 2) {
        for (size_t i = 0; i + 1 < items.size(); i++)
            builder.append(items[i], ", "_s);
        builder.append("or "_s, items.last());
        return;
    }
    builder.append(items[0]);
    if (items.size() == 2)
        builder.append(" or "_s, items[1]);
}

// Judges by spelling only: an ASCII capital first, then ASCII letters and digits. Buffer and
// Uint8Array qualify; vm.Context does not, because of its small first letter and its dot.
bool is_class_name(StringView item)
{
    if (item.isEmpty() || !isASCIIUpper(item[0]))
        return false;
    for (auto c : item.codeUnits()) {
        if (!isASCIIAlphanumeric(c))
            return false;
    }
    return true;
}

// Node groups an expected list ("number, string, Buffer, or Uint8Array") into primitive types,
// classes and the rest: "one of type number or string or an instance of Buffer or Uint8Array".
void append_expected_list(WTF::StringBuilder& builder, StringView expected)
{
    WTF::Vector<StringView> items;
    unsigned start = 0;
    while (start <= expected.length()) {
        // Both separators are searched from the same place and the nearer one ends the item.
        // notFound is the largest size_t, so std::min picks a real match over a missing one.
        size_t comma = expected.find(", "_s, start);
        size_t either = expected.find(" or "_s, start);
        size_t end = std::min(comma, either);
        if (end == WTF::notFound)
            end = expected.length();
        StringView item = expected.substring(start, end - start);
        // In "Buffer, or Uint8Array" the comma is found first, which leaves "or Uint8Array" as the
        // next item; the conjunction is removed here.
        if (item.startsWith("or "_s))
            item = item.substring(3);
        if (item.startsWith("one of "_s))
            item = item.substring(7);
        if (!item.isEmpty())
            items.append(item);
        // A comma separator is two characters long and " or " is four. After the last item end is
        // the text's length, so adding four moves start past it and ends the loop.
        start = end + (end == comma ? 2 : 4);
    }
    static constexpr ASCIILiteral primitive_types[] = { "string"_s, "function"_s, "number"_s, "object"_s, "boolean"_s, "bigint"_s, "symbol"_s };
    WTF::Vector<StringView> types, instances, others;
    bool object_type = false;
    for (StringView item : items) {
        // The capitalised spellings Function and Object would pass is_class_name too, so they are
        // recognised as primitive types first and lower-cased when stored.
        bool primitive = item == "Function"_s || item == "Object"_s;
        for (auto type : primitive_types)
            primitive = primitive || item == type;
        if (primitive) {
            object_type = object_type || equalLettersIgnoringASCIICase(item, "object"_s);
            types.append(item == "Function"_s ? StringView("function"_s) : item == "Object"_s ? StringView("object"_s) : item);
        } else if (is_class_name(item)) {
            instances.append(item);
        } else {
            others.append(item);
        }
    }
    // With classes allowed, "object" reads as the class Object, to tell them apart.
    if (object_type && !instances.isEmpty()) {
        // The types group can become empty by this, and the tests below then leave out its
        // wording. For "object, Foo" the result is "an instance of Foo or Object".
        types.removeFirst("object"_s);
        instances.append("Object"_s);
    }
    // The groups are always written in the order types, classes, rest, whatever the order in the
    // list. Each one adds " or " only if a later group follows, so the text never ends in a
    // dangling conjunction.
    if (!types.isEmpty()) {
        builder.append(types.size() > 1 ? "one of type "_s : "of type "_s);
        append_node_group(builder, types);
        if (!instances.isEmpty() || !others.isEmpty())
            builder.append(" or "_s);
    }
    if (!instances.isEmpty()) {
        builder.append("an instance of "_s);
        append_node_group(builder, instances);
        if (!others.isEmpty())
            builder.append(" or "_s);
    }
    // Several leftovers read as "one of a or b". A single one gets "an" only if it contains a
    // capital letter, so "string or null" gives "of type string or null", while vm.Context becomes
    // "an vm.Context".
    if (!others.isEmpty()) {
        if (others.size() > 1)
            builder.append("one of "_s);
        else if (others[0].convertToASCIILowercase() != others[0])
            builder.append("an "_s);
        append_node_group(builder, others);
    }
}

}  // namespace

// Describing the value comes last and may leave an exception pending. This function does not look
// for it; finish or the caller's own scope check does.
void compose_invalid_arg_type(JSC::VM& vm, JSC::JSGlobalObject* global, WTF::StringBuilder& builder, StringView name, StringView expected, JSValue value)
{
    builder.append("The "_s);
    appendArgumentLabel(builder, name);
    builder.append(" must be "_s);
    // A list already worded ("an vm.Context", "string or an instance of URL") stays as it is.
    if (expected.startsWith("an "_s) || expected.startsWith("one of "_s))
        builder.append(expected);
    else if (expected.contains("an instance of "_s))
        builder.append("of type "_s, expected);
    else
        append_expected_list(builder, expected);
    builder.append(". Received "_s);
    describeTypeForError(vm, global, builder, value);
}

// Unlike the type message, this one puts the name in single quotes, and the reason follows it
// directly, so the reason has to supply its own verb.
void compose_invalid_arg_value(JSC::JSGlobalObject* global, WTF::StringBuilder& builder, StringView name, JSValue value, StringView reason)
{
    builder.append("The "_s, noun_for(name), " '"_s, name, "' "_s, reason, ". Received "_s);
    // Node cuts the shown value after 128 characters.
    WTF::StringBuilder shown;
    // The description goes into a builder of its own so that its length can be measured apart from
    // the text before it. A description of 200 characters is shown as its first 128 and "...",
    // while one of exactly 128 is shown whole.
    appendValueDescription(global, shown, value, true);
    constexpr unsigned shown_limit = 128;
    if (shown.length() <= shown_limit) {
        builder.append(shown);
        return;
    }
    String text = shown.toString();
    builder.append(StringView(text).left(shown_limit), "..."_s);
}

JSC::EncodedJSValue throwInvalidArgTypeError(JSC::ThrowScope& scope, JSC::JSGlobalObject* global, const String& name, const String& expected_type, JSValue value)
{
    WTF::StringBuilder builder;
    compose_invalid_arg_type(global->vm(), global, builder, name, expected_type, value);
    return finish(scope, global, ErrorCode::ERR_INVALID_ARG_TYPE, builder);
}

JSC::EncodedJSValue throwInvalidArgTypeErrorForValueName(JSC::ThrowScope& scope, JSC::JSGlobalObject* global, JSValue name, const String& expected_type, JSValue value)
{
    // The name is converted before any text is composed. If that throws, the function stops here,
    // so the script's own exception is not followed by a second one.
    String name_text = text_of_value(global, name);
    RETURN_IF_EXCEPTION(scope, {});
    return throwInvalidArgTypeError(scope, global, name_text, expected_type, value);
}

// The caller names the type and the class separately, so nothing is parsed or regrouped, and the
// noun is "argument" even for a dotted name.
JSC::EncodedJSValue throwInvalidArgTypeOrInstanceError(JSC::ThrowScope& scope, JSC::JSGlobalObject* global, ASCIILiteral name, ASCIILiteral type, ASCIILiteral class_name, JSValue value)
{
    WTF::StringBuilder builder;
    builder.append("The \""_s, name, "\" argument must be of type "_s, type, " or an instance of "_s, class_name, ". Received "_s);
    describeTypeForError(global->vm(), global, builder, value);
    return finish(scope, global, ErrorCode::ERR_INVALID_ARG_TYPE, builder);
}

JSC::EncodedJSValue throwInvalidArgInstanceError(JSC::ThrowScope& scope, JSC::JSGlobalObject* global, ASCIILiteral name, ASCIILiteral class_name, JSValue value)
{
    WTF::StringBuilder builder;
    builder.append("The \""_s, name, "\" argument must be an instance of "_s, class_name, ". Received "_s);
    describeTypeForError(global->vm(), global, builder, value);
    return finish(scope, global, ErrorCode::ERR_INVALID_ARG_TYPE, builder);
}

// Differs from throwInvalidArgInstanceError in choosing the noun by the name, so options.signal is
// called a property.
JSC::EncodedJSValue throwInvalidArgInstanceErrorWithLabel(JSC::ThrowScope& scope, JSC::JSGlobalObject* global, const String& name, const String& class_name, JSValue value)
{
    WTF::StringBuilder builder;
    builder.append("The \""_s, name, "\" "_s, noun_for(name), " must be an instance of "_s, class_name, ". Received "_s);
    describeTypeForError(global->vm(), global, builder, value);
    return finish(scope, global, ErrorCode::ERR_INVALID_ARG_TYPE, builder);
}

JSC::EncodedJSValue throwInvalidArgTypeErrorWithMessage(JSC::ThrowScope& scope, JSC::JSGlobalObject* global, ASCIILiteral message)
{
    return throwErrorWithCode(global, scope, ErrorCode::ERR_INVALID_ARG_TYPE, message);
}

// Returns the text instead of throwing it. A null string means that an exception is pending, so
// callers have to check for one before using the result.
String invalidArgTypeMessage(JSC::JSGlobalObject* global, StringView name, StringView expected_type, JSValue value)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    WTF::StringBuilder builder;
    compose_invalid_arg_type(vm, global, builder, name, expected_type, value);
    RETURN_IF_EXCEPTION(scope, String());
    return builder.toString();
}

String invalidArgTypeMessageFromValues(JSC::JSGlobalObject* global, JSValue name, JSValue expected_type, JSValue value)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    // The two conversions may run script code, so each is checked before the next starts, and
    // their order is visible to the script.
    String name_text = text_of_value(global, name);
    RETURN_IF_EXCEPTION(scope, String());
    String expected_text = text_of_value(global, expected_type);
    RETURN_IF_EXCEPTION(scope, String());
    // The callee declares a scope of its own; releasing this one passes the duty of checking for
    // exceptions on to the caller.
    RELEASE_AND_RETURN(scope, invalidArgTypeMessage(global, name_text, expected_text, value));
}

JSC::EncodedJSValue throwOutOfRangeErrorWithBounds(JSC::ThrowScope& scope, JSC::JSGlobalObject* global, const String& name, JSValue value, double lower, double upper)
{
    WTF::StringBuilder builder;
    compose_out_of_range_bounds(global, builder, name, value, lower, upper);
    return finish(scope, global, ErrorCode::ERR_OUT_OF_RANGE, builder);
}

JSC::EncodedJSValue throwOutOfRangeErrorWithBoundsForValueName(JSC::ThrowScope& scope, JSC::JSGlobalObject* global, JSValue name, JSValue value, double lower, double upper)
{
    String name_text = text_of_value(global, name);
    RETURN_IF_EXCEPTION(scope, {});
    return throwOutOfRangeErrorWithBounds(scope, global, name_text, value, lower, upper);
}

// One-sided form of the bounds message: upper chooses "<=" and otherwise ">=" is written. With
// upper set and a bound of 10 the text reads "It must be <= 10".
JSC::EncodedJSValue throwOutOfRangeErrorWithBound(JSC::ThrowScope& scope, JSC::JSGlobalObject* global, JSValue name, bool upper, JSValue value, double bound)
{
    String name_text = text_of_value(global, name);
    RETURN_IF_EXCEPTION(scope, {});
    WTF::StringBuilder builder;
    builder.append("The value of \""_s, name_text, "\" is out of range. It must be "_s, upper ? "<= "_s : ">= "_s);
    append_double(builder, bound);
    builder.append(". Received "_s);
    append_out_of_range_received(global, builder, value);
    return finish(scope, global, ErrorCode::ERR_OUT_OF_RANGE, builder);
}

JSC::EncodedJSValue throwOutOfRangeErrorWithText(JSC::ThrowScope& scope, JSC::JSGlobalObject* global, const String& name, const String& range, JSValue value)
{
    WTF::StringBuilder builder;
    compose_out_of_range_text(global, builder, name, range, value);
    return finish(scope, global, ErrorCode::ERR_OUT_OF_RANGE, builder);
}

JSC::EncodedJSValue throwOutOfRangeErrorWithTextForValueName(JSC::ThrowScope& scope, JSC::JSGlobalObject* global, JSValue name, const String& range, JSValue value)
{
    String name_text = text_of_value(global, name);
    RETURN_IF_EXCEPTION(scope, {});
    return throwOutOfRangeErrorWithText(scope, global, name_text, range, value);
}

JSC::EncodedJSValue throwOutOfRangeErrorWithMessage(JSC::ThrowScope& scope, JSC::JSGlobalObject* global, ASCIILiteral message)
{
    return throwErrorWithCode(global, scope, ErrorCode::ERR_OUT_OF_RANGE, message);
}

// Gives the same text as throwOutOfRangeErrorWithText but takes script values and returns the
// message. The last check is needed because describing the received value can throw as well.
String outOfRangeMessageFromValues(JSC::JSGlobalObject* global, JSValue name, JSValue range, JSValue value)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    String name_text = text_of_value(global, name);
    RETURN_IF_EXCEPTION(scope, String());
    String range_text = text_of_value(global, range);
    RETURN_IF_EXCEPTION(scope, String());
    WTF::StringBuilder builder;
    compose_out_of_range_text(global, builder, name_text, range_text, value);
    RETURN_IF_EXCEPTION(scope, String());
    return builder.toString();
}

JSC::EncodedJSValue throwInvalidArgValueError(JSC::ThrowScope& scope, JSC::JSGlobalObject* global, ASCIILiteral name, JSValue value, const String& reason)
{
    WTF::StringBuilder builder;
    compose_invalid_arg_value(global, builder, name, value, reason);
    return finish(scope, global, ErrorCode::ERR_INVALID_ARG_VALUE, builder);
}

JSC::EncodedJSValue throwInvalidArgValueErrorWithString(JSC::ThrowScope& scope, JSC::JSGlobalObject* global, const String& name, JSValue value, const String& reason)
{
    WTF::StringBuilder builder;
    compose_invalid_arg_value(global, builder, name, value, reason);
    return finish(scope, global, ErrorCode::ERR_INVALID_ARG_VALUE, builder);
}

// A RangeError that carries ERR_INVALID_ARG_VALUE. It is built by hand instead of going through
// finish, so the exception check that finish would make is repeated here before the instance is
// created.
JSC::EncodedJSValue throwInvalidArgValueRangeError(JSC::ThrowScope& scope, JSC::JSGlobalObject* global, ASCIILiteral name, JSValue value, const String& reason)
{
    WTF::StringBuilder builder;
    compose_invalid_arg_value(global, builder, name, value, reason);
    RETURN_IF_EXCEPTION(scope, {});
    JSC::VM& vm = global->vm();
    // Not cached: every such error has a prototype of its own, made in the given global object.
    JSC::Structure* structure = createErrorStructure(vm, global, JSC::ErrorType::RangeError, "RangeError"_s, "ERR_INVALID_ARG_VALUE"_s);
    JSC::ErrorInstance* error = JSC::ErrorInstance::create(vm, structure, builder.toString(), JSC::jsUndefined(), nullptr, JSC::TypeNothing, JSC::ErrorType::RangeError, true);
    throwError(global, scope, error);
    return {};
}

// The name is described like a value instead of being converted with ToString, and the noun is
// always "argument", whether or not the name has a dot.
JSC::EncodedJSValue throwInvalidArgValueErrorForValueName(JSC::ThrowScope& scope, JSC::JSGlobalObject* global, JSValue name, JSValue value, const String& reason)
{
    WTF::StringBuilder builder;
    builder.append("The argument '"_s);
    appendValueDescription(global, builder, name, false);
    RETURN_IF_EXCEPTION(scope, {});
    builder.append("' "_s, reason, ". Received "_s);
    appendValueDescription(global, builder, value, true);
    return finish(scope, global, ErrorCode::ERR_INVALID_ARG_VALUE, builder);
}

// Lists the allowed values after the reason. The first element follows the reason directly, so the
// reason must end in its own separator: "must be one of: " with a and b gives "must be one of:
// 'a', 'b'". Strings are put in single quotes, and other elements are described.
JSC::EncodedJSValue throwInvalidArgValueOneOfError(JSC::ThrowScope& scope, JSC::JSGlobalObject* global, JSValue name, JSValue value, ASCIILiteral reason, JSC::JSArray* allowed)
{
    WTF::StringBuilder builder;
    // Node calls a dotted name ("options.length") a property.
    bool dotted = name.isString() && JSC::asString(name)->value(global)->contains('.');
    RETURN_IF_EXCEPTION(scope, {});
    builder.append(dotted ? "The property '"_s : "The argument '"_s);
    appendValueDescription(global, builder, name, false);
    RETURN_IF_EXCEPTION(scope, {});
    builder.append("' "_s, reason);
    // A null array or one without indexed storage adds nothing, and the message goes straight on
    // to the received value.
    if (allowed && JSC::hasIndexedProperties(allowed->indexingType())) {
        unsigned length = allowed->length();
        for (unsigned i = 0; i < length; ++i) {
            JSValue element = allowed->tryGetIndexQuickly(i);
            // The quick read gives the empty value for a hole or for storage it cannot read
            // directly. The full lookup then follows, which may consult the prototype chain and
            // throw.
            if (!element) {
                element = allowed->getIndex(global, i);
                RETURN_IF_EXCEPTION(scope, {});
            }
            if (i)
                builder.append(", "_s);
            if (element.isString()) {
                String text = JSC::asString(element)->value(global);
                RETURN_IF_EXCEPTION(scope, {});
                builder.append('\'', text, '\'');
            } else {
                appendValueDescription(global, builder, element, false);
                RETURN_IF_EXCEPTION(scope, {});
            }
        }
    }
    builder.append(". Received "_s);
    appendValueDescription(global, builder, value, true);
    return finish(scope, global, ErrorCode::ERR_INVALID_ARG_VALUE, builder);
}

// The integer form of the list above: no script array is read, so nothing can throw before the
// received value is described. The reason again supplies the separator before the first number.
JSC::EncodedJSValue throwInvalidArgValueOneOfIntegersError(JSC::ThrowScope& scope, JSC::JSGlobalObject* global, ASCIILiteral name, ASCIILiteral reason, JSValue value, std::span<const int32_t> allowed)
{
    WTF::StringBuilder builder;
    builder.append("The "_s, noun_for(name), " '"_s, name, "' "_s, reason);
    for (size_t i = 0; i < allowed.size(); ++i) {
        if (i)
            builder.append(", "_s);
        builder.append(allowed[i]);
    }
    builder.append(". Received "_s);
    appendValueDescription(global, builder, value, true);
    return finish(scope, global, ErrorCode::ERR_INVALID_ARG_VALUE, builder);
}

}  // namespace Host

}  // namespace kiv
