#include "engine/error_objects.h"

#include <JavaScriptCore/Error.h>
#include <JavaScriptCore/ErrorInstance.h>
#include <JavaScriptCore/JSArray.h>

#include "engine/bridge_internal.h"

namespace kiv {

using bridge::decode;
using bridge::encode;
using WTF::String;

namespace bridge {

JSC::JSObject* create_error_with_code(JSC::JSGlobalObject* global, JSC::ErrorType type, const String& code, const String& message)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* error = JSC::createError(global, type, message);
    error->putDirect(vm, JSC::Identifier::fromString(vm, "code"_s), JSC::jsString(vm, code), 0);
    return error;
}

String string_from_utf8(std::string_view bytes)
{
    if (bytes.empty())
        return emptyString();
    if (bytes.size() > max_latin1_length)
        return String();
    // The scan stops at the first non-ASCII byte: the ASCII run before it is neither validated nor
    // counted again below.
    const ::simdutf::result ascii = ::simdutf::validate_ascii_with_errors(bytes.data(), bytes.size());
    if (ascii.error == ::simdutf::error_code::SUCCESS)
        return String(std::span(reinterpret_cast<const LChar*>(bytes.data()), bytes.size()));
    // Valid text converts with the vector routines straight into the string; the engine's own
    // conversion goes one unit at a time through a buffer (a transpiled file is megabytes).
    const std::string_view rest = bytes.substr(ascii.count);
    if (::simdutf::validate_utf8(rest.data(), rest.size())) {
        std::span<char16_t> units;
        String text = String::createUninitialized(unsigned(ascii.count + ::simdutf::utf16_length_from_utf8(rest.data(), rest.size())), units);
        if (::simdutf::convert_valid_utf8_to_utf16(bytes.data(), bytes.size(), units.data()) == units.size())
            return text;
    }
    return String::fromUTF8ReplacingInvalidSequences(std::span(reinterpret_cast<const char8_t*>(bytes.data()), bytes.size()));
}

}  // namespace bridge

static JSC::JSValue js_string_or_empty(JSC::VM& vm, std::string_view bytes)
{
    String string = bridge::string_from_utf8(bytes);
    return string.isNull() ? JSC::jsEmptyString(vm) : JSC::jsString(vm, WTFMove(string));
}

EncodedJSValue SystemError__toErrorInstance(const SystemError* record, JSC::JSGlobalObject* global)
{
    JSC::VM& vm = global->vm();
    String message = bridge::string_from_utf8(record->message);
    JSC::JSObject* error = JSC::createError(global, message.isNull() ? emptyString() : message);
    const unsigned fixed = static_cast<unsigned>(JSC::PropertyAttribute::DontDelete);
    auto put_string = [&](ASCIILiteral name, const std::string& value) {
        if (value.empty())
            return;
        String string = bridge::string_from_utf8(value);
        if (string.isNull())
            return;  // too long to be a string: the property is dropped
        error->putDirect(vm, JSC::Identifier::fromString(vm, name), JSC::jsString(vm, WTFMove(string)), fixed);
    };
    put_string("code"_s, record->code);
    put_string("path"_s, record->path);
    put_string("dest"_s, record->dest);
    if (record->fd >= 0)
        error->putDirect(vm, JSC::Identifier::fromString(vm, "fd"_s), JSC::jsNumber(record->fd), fixed);
    put_string("syscall"_s, record->syscall);
    put_string("hostname"_s, record->hostname);
    error->putDirect(vm, JSC::Identifier::fromString(vm, "errno"_s), JSC::jsNumber(record->errnum), fixed);
    return encode(error);
}

EncodedJSValue SystemError__createForSyscall(const SystemError* record, JSC::JSGlobalObject* global)
{
    JSC::VM& vm = global->vm();
    JSC::JSValue code = js_string_or_empty(vm, record->code);
    JSC::JSValue syscall = js_string_or_empty(vm, record->syscall);
    JSC::JSValue message_value = js_string_or_empty(vm, record->message);
    String message = makeString("A system error occurred: "_s, bridge::string_from_utf8(record->syscall), " returned "_s,
        bridge::string_from_utf8(record->code), " ("_s, bridge::string_from_utf8(record->message), ")"_s);
    // The global object's plain Error structure: its prototype is Error.prototype.
    JSC::Structure* structure = global->errorStructure(JSC::ErrorType::Error);
    JSC::ErrorInstance* error = JSC::ErrorInstance::create(vm, structure, message, JSC::jsUndefined());
    JSC::JSObject* info = JSC::constructEmptyObject(global);
    const unsigned hidden = static_cast<unsigned>(JSC::PropertyAttribute::DontEnum);
    const unsigned fixed = static_cast<unsigned>(JSC::PropertyAttribute::DontDelete);
    auto id = [&](ASCIILiteral name) { return JSC::Identifier::fromString(vm, name); };
    error->putDirect(vm, vm.propertyNames->name, JSC::jsNontrivialString(vm, "SystemError"_s), hidden);
    error->putDirect(vm, id("code"_s), JSC::jsNontrivialString(vm, "ERR_SYSTEM_ERROR"_s), hidden);
    info->putDirect(vm, id("code"_s), code, fixed);
    error->putDirect(vm, id("info"_s), info, fixed);
    error->putDirect(vm, id("syscall"_s), syscall, fixed);
    info->putDirect(vm, id("syscall"_s), syscall, fixed);
    info->putDirect(vm, id("message"_s), message_value, fixed);
    info->putDirect(vm, id("errno"_s), JSC::jsNumber(record->errnum), fixed);
    error->putDirect(vm, id("errno"_s), JSC::jsNumber(record->errnum), fixed);
    return encode(error);
}

EncodedJSValue JSGlobalObject__createAggregateError(JSC::JSGlobalObject* global, const EncodedJSValue* errors, size_t count, const HostString* message)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    String text = message->toExternalWTFString();
    JSC::JSArray* array = JSC::JSArray::tryCreate(vm, global->arrayStructureForIndexingTypeDuringAllocation(JSC::ArrayWithContiguous), count);
    if (!array) {
        JSC::throwOutOfMemoryError(global, scope);
        return js_value::empty;
    }
    for (size_t i = 0; i < count; ++i)
        array->putDirectIndex(global, i, decode(errors[i]));
    RETURN_IF_EXCEPTION(scope, js_value::empty);
    JSC::ErrorInstance* error = JSC::ErrorInstance::create(vm, global->errorStructure(JSC::ErrorType::AggregateError),
        text.isNull() ? emptyString() : text, JSC::jsUndefined(), nullptr, JSC::TypeNothing, JSC::ErrorType::AggregateError);
    error->putDirect(vm, vm.propertyNames->errors, array, static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
    return encode(error);
}

EncodedJSValue JSGlobalObject__createAggregateErrorWithArray(JSC::JSGlobalObject* global, EncodedJSValue errors, const KivString* message, EncodedJSValue cause)
{
    JSC::VM& vm = global->vm();
    String text = message->toOwnedWTFString();
    JSC::ErrorInstance* error = JSC::ErrorInstance::create(vm, global->errorStructure(JSC::ErrorType::AggregateError),
        text.isNull() ? emptyString() : text, decode(cause), nullptr, JSC::TypeNothing, JSC::ErrorType::AggregateError);
    error->putDirect(vm, vm.propertyNames->errors, decode(errors), static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
    return encode(error);
}

static EncodedJSValue error_from_copy(const HostString* message, JSC::JSGlobalObject* global, JSC::ErrorType type)
{
    String text = Host::toStringCopy(*message);
    return encode(JSC::createError(global, type, text.isNull() ? emptyString() : text));
}

EncodedJSValue HostString__toErrorInstance(const HostString* message, JSC::JSGlobalObject* global)
{
    String text = message->toExternalWTFString();
    if (text.isNull()) {
        if (!message->is_empty())
            return 0;  // too long to be a message
        text = emptyString();
    }
    return encode(JSC::createError(global, text));
}

EncodedJSValue HostString__toTypeErrorInstance(const HostString* message, JSC::JSGlobalObject* global) { return error_from_copy(message, global, JSC::ErrorType::TypeError); }
EncodedJSValue HostString__toSyntaxErrorInstance(const HostString* message, JSC::JSGlobalObject* global) { return error_from_copy(message, global, JSC::ErrorType::SyntaxError); }
EncodedJSValue HostString__toRangeErrorInstance(const HostString* message, JSC::JSGlobalObject* global) { return error_from_copy(message, global, JSC::ErrorType::RangeError); }

EncodedJSValue KivString__toErrorInstance(const KivString* message, JSC::JSGlobalObject* global)
{
    String text = message->toOwnedWTFString();
    return encode(JSC::createError(global, text.isNull() ? emptyString() : text));
}

EncodedJSValue JSGlobalObject__createErrorWithCode(JSC::JSGlobalObject* global, ErrorKind kind, std::string_view code, const KivString* message)
{
    String text = message->toOwnedWTFString();
    return encode(bridge::create_error_with_code(global, static_cast<JSC::ErrorType>(kind), bridge::string_from_utf8(code), text.isNull() ? emptyString() : text));
}

}  // namespace kiv
