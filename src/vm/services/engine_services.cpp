/*
 * Wraps engine operations for C++ callers that work with encoded values, spans and optionals.
 * Calls that may run script or throw have their result passed through a shared check, which drops
 * the result if an exception is pending and leaves the exception in place. A caller that gets
 * nothing should therefore return to the engine without making further engine calls. Reading an
 * event's type needs a separate flag, because there nothing is also an ordinary answer.
 */
#include "vm/services/engine_services.h"

#include <cstdlib>

#include <JavaScriptCore/JSArray.h>
#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/JSFunction.h>
#include <JavaScriptCore/JSGlobalObjectFunctions.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <JavaScriptCore/RegExpObject.h>
#include <wtf/text/WTFString.h>

#include "engine/value_descriptions.h"
#include "engine/bridge_internal.h"
#include "engine/deep_equality.h"
#include "engine/partial_matching.h"
#include "engine/error_objects.h"
#include "engine/kiv_string.h"
#include "sys/system_error.h"

namespace kiv::vm_services {

// Takes ownership of `owned`: both paths free it, so the caller must not touch it afterwards.
EncodedJSValue create_limited_string(JSC::JSGlobalObject* global, void* owned, size_t length, bool utf16)
{
    JSC::VM& vm = global->vm();
    // Compares the length before decoding. That suffices for UTF-8 too, since it never decodes to
    // more UTF-16 units than it has bytes.
    if (length > stringAllocationLimit.load(std::memory_order_relaxed)) {
        std::free(owned);
        auto scope = DECLARE_THROW_SCOPE(vm);
        // An exception that is already pending is kept, not replaced.
        if (!scope.exception())
            JSGlobalObject__throwStringTooLongError(global);
        return js_value::empty;
    }
    WTF::String text = utf16
        ? WTF::String(std::span(static_cast<const char16_t*>(owned), length))
        : WTF::String::fromUTF8ReplacingInvalidSequences(std::span(static_cast<const char8_t*>(owned), length));
    // Possible only now, because `text` holds its own copy of the characters.
    std::free(owned);
    return bridge::encode(JSC::jsString(vm, WTFMove(text)));
}

EncodedJSValue object_from_function_table(JSC::JSGlobalObject* global, std::span<const FunctionRow> rows)
{
    JSC::VM& vm = global->vm();
    // 64 caps the storage hint, not the number of rows; the loop adds all of them.
    JSC::JSObject* object = JSC::constructEmptyObject(global, global->objectPrototype(), static_cast<unsigned>(std::min<size_t>(rows.size(), 64)));
    for (const FunctionRow& row : rows) {
        WTF::String name = WTF::String::fromLatin1(row.name);
        object->putDirect(vm, JSC::Identifier::fromString(vm, name),
            JSC::JSFunction::create(vm, global, row.argument_count, name, row.function, JSC::ImplementationVisibility::Public));
    }
    return bridge::encode(object);
}

EncodedJSValue array_from_u16_slice(JSC::JSGlobalObject* global, std::span<const uint16_t> values)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::MarkedArgumentBuffer items;
    for (uint16_t value : values)
        items.append(JSC::jsNumber(value));
    // Tested before the array is built, since an overflowed buffer does not hold all the items.
    if (items.hasOverflowed()) {
        JSC::throwOutOfMemoryError(global, scope);
        return js_value::empty;
    }
    JSC::JSArray* array = JSC::constructArray(global, static_cast<JSC::ArrayAllocationProfile*>(nullptr), items);
    RETURN_IF_EXCEPTION(scope, js_value::empty);
    return bridge::encode(array);
}

EncodedJSValue system_error_from_c_strings(JSC::JSGlobalObject* global, const char* code, const char* message)
{
    SystemError error;
    error.code = code ? code : "";
    error.message = message ? message : "";
    return SystemError__toErrorInstance(&error, global);
}

std::optional<uint8_t> event_type_from_js(JSC::JSGlobalObject* global, EncodedJSValue encoded, bool& failed)
{
    // Cleared first so the caller can tell the two empty results apart: false means no known type,
    // true means an exception is pending.
    failed = false;
    JSC::JSValue event = bridge::decode(encoded);
    if (!event.isObject())
        return std::nullopt;
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // A property read can run a getter or a proxy trap, so it may throw.
    JSC::JSValue type = event.getObject()->get(global, JSC::Identifier::fromString(vm, "type"_s));
    if (scope.exception()) {
        failed = true;
        return std::nullopt;
    }
    if (!type.isString())
        return std::nullopt;
    // Even a string can fail here: one made by concatenation is flattened on first use, which may
    // run out of memory.
    WTF::String text = type.toWTFString(global);
    if (scope.exception()) {
        failed = true;
        return std::nullopt;
    }
    // The position is the returned number, so "close" at index 2 gives 2. The order must stay as
    // it is, and the loop bound must match the number of entries.
    static constexpr ASCIILiteral names[] = { "event"_s, "message"_s, "close"_s, "error"_s, "open"_s };
    for (uint8_t i = 0; i < 5; ++i)
        if (text == names[i])
            return i;
    return std::nullopt;
}

namespace {

// Callers put the engine call in the argument, so it has finished by the time the scope looks for
// an exception.
template<typename T>
std::optional<T> checked(JSC::JSGlobalObject* global, T value)
{
    auto scope = DECLARE_CATCH_SCOPE(global->vm());
    if (scope.exception())
        return std::nullopt;
    return value;
}

}  // namespace

std::optional<double> to_number(JSC::JSGlobalObject* global, EncodedJSValue value)
{
    return checked(global, bridge::decode(value).toNumber(global));
}

std::optional<std::string> get_name(JSC::JSGlobalObject* global, EncodedJSValue encoded)
{
    JSC::JSValue value = bridge::decode(encoded);
    // A non-object gives an empty text, not an empty optional, which would signal an exception.
    if (!value.isObject())
        return std::string();
    WTF::String name = Host::functionDisplayName(global->vm(), value.getObject());
    auto utf8 = name.utf8();
    return checked(global, std::string(utf8.data(), utf8.length()));
}

std::optional<bool> is_instance_of(JSC::JSGlobalObject* global, EncodedJSValue encoded, EncodedJSValue constructor_value)
{
    JSC::JSValue value = bridge::decode(encoded);
    JSC::JSValue constructor = bridge::decode(constructor_value);
    // Numbers, booleans, null and undefined are not cells and give false without consulting the
    // constructor. `hasInstance` below may run script through Symbol.hasInstance.
    if (!value.isCell() || !constructor.isObject())
        return false;
    return checked(global, constructor.getObject()->hasInstance(global, value));
}

std::optional<bool> matches_regexp(JSC::JSGlobalObject* global, EncodedJSValue regexp_value, EncodedJSValue string_value)
{
    auto* regexp = JSC::jsDynamicCast<JSC::RegExpObject*>(bridge::decode(regexp_value));
    if (!regexp)
        return false;
    JSC::JSValue input = bridge::decode(string_value);
    auto scope = DECLARE_CATCH_SCOPE(global->vm());
    // Converting an object runs its toString, which may throw; the expression must not be run with
    // that exception pending.
    JSC::JSString* string = input.toString(global);
    if (scope.exception())
        return std::nullopt;
    // With the global or sticky flag, the test reads and updates the expression's lastIndex, so
    // repeated calls can differ.
    return checked(global, regexp->test(global, string));
}

std::optional<bool> deep_equals(JSC::JSGlobalObject* global, EncodedJSValue left, EncodedJSValue right, bool strict)
{
    return checked(global, strict ? JSValue__strictDeepEquals(left, right, global) : JSValue__deepEquals(left, right, global));
}

std::optional<bool> deep_match(JSC::JSGlobalObject* global, EncodedJSValue target, EncodedJSValue pattern)
{
    return checked(global, JSValue__deepMatch(target, pattern, global));
}

// Follows the language's string-to-number rules: "0x10" gives 16, blank text gives 0, and "12px"
// gives NaN, which is a value and not a failure.
std::optional<double> parse_number(JSC::JSGlobalObject* global, std::string_view text)
{
    WTF::String string = WTF::String::fromUTF8ReplacingInvalidSequences(std::span(reinterpret_cast<const char8_t*>(text.data()), text.size()));
    return checked(global, JSC::jsToNumber(string));
}

}  // namespace kiv::vm_services

// Points to a string literal, so the caller must not free it.
extern "C" const char* dumpBtjsTrace() { return "btjs is disabled in release builds"; }
