/*
 * Turns argument expressions into script values for a macro call, and turns the script value it
 * returns into expressions at the call's location. The first direction is a set of free functions
 * in which expr_to_js calls itself for array items, keys and values, and a failure index travels
 * up unchanged. The second is MacroRun: run sorts a value by type, and the coerce_ methods call
 * run again for whatever lies inside. They share visited_, which ends cycles and keeps shared
 * values shared. The first direction leaves a script exception pending on the VM, while the array
 * and object conversions clear it and return a Failure.
 */
#include "module/macro/macro_values.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <JavaScriptCore/ErrorInstance.h>
#include <JavaScriptCore/Exception.h>
#include <JavaScriptCore/JSArray.h>
#include <JavaScriptCore/JSInternalPromise.h>
#include <JavaScriptCore/JSPromise.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <JavaScriptCore/PropertyNameArray.h>
#include <JavaScriptCore/StrongInlines.h>
#include <wtf/StackPointer.h>

#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "engine/promises.h"
#include "vm/errors/error_printing.h"
#include "vm/event_loop.h"
#include "vm/virtual_machine.h"

namespace kiv::macro {

using ast::EArray;
using ast::EObject;
using ast::EString;
using ast::Expr;
using ast::ExprTag;
using ast::Property;

namespace {

// These must match the positions in `failure_names` that the header lists for expr_to_js; nothing
// here returns 2.
constexpr uint8_t kind_index = 0;
constexpr uint8_t identifier_index = 1;
constexpr uint8_t memory_index = 3;
constexpr uint8_t exception_index = 4;

// The memory is uninitialized, so callers fill it at once. Nothing here frees it, because the
// finished expressions point into it. A count of 0 asks for one byte, which an empty property key
// relies on.
template<typename T>
T* heap_array(mi_heap_t* heap, size_t count)
{
    return static_cast<T*>(mi_heap_malloc(heap, count ? count * sizeof(T) : 1));
}

// A value that is not a cell has no cell type and is shown as JSType(0).
std::string js_type_text(JSC::JSValue value)
{
    const unsigned type = value.isCell() ? unsigned(value.asCell()->type()) : 0;
    return "JSType(" + std::to_string(type) + ")";
}

// The script error as the VM prints it; a macro's failure stops nothing else of the run.
void print_script_error(JSC::JSGlobalObject* global, JSC::JSValue value)
{
    errors::run_error_handler_nested(global, bridge::encode(value));
}

} // namespace

// ---- arguments ----

std::expected<JSC::JSValue, uint8_t> js_string_from_utf8(std::string_view text, JSC::JSGlobalObject* global)
{
    WTF::String string = bridge::string_from_utf8(text);
    // A null string means failure only when there was text to convert; for empty input it simply
    // becomes the empty script string.
    if (string.isNull() && !text.empty())
        return std::unexpected(memory_index);
    return JSC::jsString(global->vm(), string);
}

std::expected<JSC::JSValue, uint8_t> estring_to_js(const EString& string, JSC::JSGlobalObject* global)
{
    JSC::VM& vm = global->vm();
    if (string.total_length() == 0 && !string.next)
        return JSC::jsEmptyString(vm);
    // A single UTF-16 piece goes over unit for unit, without the detour through UTF-8 below.
    if (string.utf16() && !string.next)
        return JSC::jsString(vm, WTF::String(std::span<const char16_t>(string.units(), string.len)));
    // A rope (or UTF-8 text): joined as UTF-8 first.
    std::string text;
    // Each piece is read by its own encoding, since one rope may mix UTF-16 and UTF-8 pieces.
    for (const EString* piece = &string; piece; piece = piece->next) {
        if (piece->utf16())
            text += bridge::utf8_from_string(WTF::String(std::span<const char16_t>(piece->units(), piece->len)));
        else
            text.append(piece->bytes());
    }
    return js_string_from_utf8(text, global);
}

// Converts by recursion over the literal. The first part that fails ends the whole conversion, and
// the half-filled array or object is dropped. After exception_index the exception is still pending
// on the VM, so the caller has to take it from there.
std::expected<JSC::JSValue, uint8_t> expr_to_js(Expr expr, JSC::JSGlobalObject* global)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (expr.is(ExprTag::e_inlined_enum))
        expr = expr.as<ast::EInlinedEnum>()->value;
    // Nested literals recurse: stop with the engine's stack overflow well before the stack ends.
    const char* here = static_cast<const char*>(WTF::currentStackPointer());
    const char* limit = static_cast<const char*>(vm.softStackLimit());
    // The stack grows down, so here - limit is what remains: 131072 bytes left stops, 131073 goes
    // on. The first test must come first, because the unsigned difference would wrap to a huge
    // number once the limit is passed.
    if (here < limit || size_t(here - limit) < 0x20001) {
        JSC::throwStackOverflowError(global, scope);
        return std::unexpected(exception_index);
    }
    switch (expr.tag) {
    case ExprTag::e_string: return estring_to_js(*expr.as<EString>(), global);
    case ExprTag::e_null: return JSC::jsNull();
    case ExprTag::e_undefined: return JSC::jsUndefined();
    case ExprTag::e_boolean:
    case ExprTag::e_branch_boolean: return JSC::jsBoolean(expr.boolean_value());
    case ExprTag::e_number: {
        const double number = expr.number_value();
        // The range test comes before the cast, which is undefined for a double outside int32. 7.0
        // becomes the integer 7; 7.5 (cast to 7, not equal), 2147483648 and NaN stay doubles.
        // Negative zero equals int32 0, so its sign is tested separately or it would be lost.
        const bool integral = number >= -2147483648.0 && number < 2147483648.0 && number == double(int32_t(number))
            && !(number == 0 && std::signbit(number));
        return integral ? JSC::jsNumber(int32_t(number)) : JSC::jsDoubleNumber(number);
    }
    case ExprTag::e_array: {
        const EArray* array = expr.as<EArray>();
        // Keeps the new array marked while converting the items allocates and may start a
        // collection.
        JSC::MarkedArgumentBuffer kept;
        JSC::JSArray* result = JSC::constructEmptyArray(global, nullptr, array->items.len);
        if (scope.exception() || !result)
            return std::unexpected(exception_index);
        kept.append(result);
        for (uint32_t i = 0; i < array->items.len; ++i) {
            auto item = expr_to_js(array->items[i], global);
            if (!item)
                return item;
            // Defines the element directly on the array, so no setter on a prototype can run.
            result->putDirectIndex(global, i, *item);
            if (scope.exception())
                return std::unexpected(exception_index);
        }
        return result;
    }
    case ExprTag::e_object: {
        const EObject* object = expr.as<EObject>();
        JSC::MarkedArgumentBuffer kept;
        // Only the inline slots are capped here; properties beyond the cap are still added, in
        // storage outside the object.
        JSC::JSObject* result = JSC::constructEmptyObject(global, global->objectPrototype(),
                                                          std::min<unsigned>(object->properties.len, JSC::JSFinalObject::maxInlineCapacity));
        kept.append(result);
        for (const Property& property : object->properties) {
            // Only a plain key with a plain value passes. One property of another form refuses the
            // whole object, even if those before it were already converted.
            if (property.kind != Property::normal || property.flags != 0 || property.key.is_absent()
                || property.value.is_absent() || property.initializer.is_present())
                return std::unexpected(kind_index);
            auto key = expr_to_js(property.key, global);
            if (!key)
                return key;
            auto value = expr_to_js(property.value, global);
            if (!value)
                return value;
            // Number keys become strings here, so 1 and "1" name the same property.
            JSC::Identifier name = key->toPropertyKey(global);
            if (scope.exception())
                return std::unexpected(exception_index);
            // A key such as "0" has to go to indexed storage, which this call decides. A repeated
            // key overwrites the earlier one: {a: 1, a: 2} gives a = 2.
            result->putDirectMayBeIndex(global, name, *value);
            if (scope.exception())
                return std::unexpected(exception_index);
        }
        return result;
    }
    // Names get an index of their own, so the caller can tell them from kinds that have no script
    // form.
    case ExprTag::e_identifier:
    case ExprTag::e_import_identifier:
    case ExprTag::e_private_identifier:
    case ExprTag::e_commonjs_export_identifier: return std::unexpected(identifier_index);
    // This also takes e_missing, so an array with such an item is refused as a whole.
    default: return std::unexpected(kind_index);
    }
}

// ---- results ----

Expr MacroRun::string_expr(JSC::JSValue value)
{
    WTF::String text = JSC::asString(value)->value(global_);
    const uint32_t length = text.length();
    if (length == 0)
        return ast::append_string(EString::from_utf8({}), caller_.loc);
    // The units are copied to the heap because `text` is released on return while the expression
    // lives on.
    char16_t* units = heap_array<char16_t>(heap_, length);
    if (text.is8Bit()) {
        auto span = text.span8();
        // An 8-bit string is Latin-1, whose codes equal the first 256 UTF-16 units, so widening is
        // enough: 0xE9 becomes 0x00E9.
        for (uint32_t i = 0; i < length; ++i)
            units[i] = span[i];
    } else {
        auto span = text.span16();
        std::memcpy(units, span.data(), length * sizeof(char16_t));
    }
    return ast::append_string(EString::from_utf16(units, length), caller_.loc);
}

// Logs the error at the call and returns the failure to hand up, so callers must not log it again.
// The class name stays "unknown" for values that are not objects, such as symbols.
Failure MacroRun::refuse(JSC::JSValue value, bool with_class)
{
    std::string text = "cannot coerce ";
    if (with_class) {
        std::string name = "unknown";
        if (value.isObject()) {
            std::string calculated = bridge::utf8_from_string(JSC::JSObject::calculatedClassName(JSC::asObject(value)));
            if (!calculated.empty())
                name = std::move(calculated);
        }
        text += name + " (" + js_type_text(value) + ")";
    } else {
        text += js_type_text(value);
    }
    text += " to Kiv's AST. Please return a simpler type";
    log_.add_message(logger::Kind::error, &source_, logger::Range { caller_.loc, 0 }, std::move(text));
    return Failure { FailureKind::macro_failed, 0 };
}

// Both stores must be filled together, as the map holds only encoded bits and the buffer keeps the
// cells alive. emplace leaves an existing entry as it is, so a second visit of the same value
// changes nothing.
void MacroRun::visit(JSC::JSValue value, Expr node)
{
    visited_.emplace(JSC::JSValue::encode(value), node);
    visited_values_.append(value);
}

std::expected<Expr, Failure> MacroRun::run(JSC::JSValue value)
{
    const int32_t at = caller_.loc;
    if (value.isString())
        return string_expr(value);
    if (value.isUndefined())
        return Expr::init_tag(ExprTag::e_undefined, at);
    if (value.isNull())
        return Expr::init_tag(ExprTag::e_null, at);
    // Must precede isNumber, which is true for int32 values as well.
    if (value.isInt32())
        return Expr::number(double(value.asInt32()), at);
    if (value.isNumber())
        return Expr::number(value.asNumber(), at);
    if (value.isBoolean())
        return Expr::boolean(value.asBoolean(), at);
    if (!value.isObject())
        return std::unexpected(refuse(value, true));
    JSC::JSObject* object = JSC::asObject(value);
    if (JSC::jsDynamicCast<JSC::ErrorInstance*>(object) || JSC::jsDynamicCast<JSC::Exception*>(value)) {
        // The call stays; the error is shown as the VM shows an uncaught one.
        print_script_error(global_, value);
        // This counts as success, so an error inside a returned array puts the original call at
        // that position and the other elements still convert. An error that comes out of a promise
        // fails the run instead.
        return caller_;
    }
    if (JSC::jsDynamicCast<JSC::JSPromise*>(object))
        return coerce_promise(value);
    if (JSC::isJSArray(object))
        return coerce_array(value);
    // Objects with a cell type of their own, such as Map or Date, are refused like functions,
    // rather than being reduced to their enumerable properties.
    if (object->isCallable() || (object->type() != JSC::FinalObjectType && object->type() != JSC::ObjectType))
        return std::unexpected(refuse(value, true));
    return coerce_object(value);
}

std::expected<Expr, Failure> MacroRun::coerce_array(JSC::JSValue value)
{
    const uint64_t key = JSC::JSValue::encode(value);
    if (auto found = visited_.find(key); found != visited_.end())
        return found->second;
    EArray shell;
    shell.was_originally_macro = true;
    Expr result = ast::append_array(shell, caller_.loc);
    // Registered before the elements are read: for an array that holds itself, the inner run finds
    // this node and returns it instead of recursing without end. The node is still empty then and
    // is filled through the same pointer at the end.
    visit(value, result);

    JSC::VM& vm = global_->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    JSC::JSObject* object = JSC::asObject(value);
    const uint64_t length = JSC::toLength(global_, object);
    if (scope.exception()) {
        scope.clearException();
        return std::unexpected(Failure { FailureKind::script, 0 });
    }
    // A script array has at most 2^32 - 1 elements, so the cast keeps the length.
    const uint32_t count = uint32_t(std::min<uint64_t>(length, (uint64_t(1) << 51) - 1));
    std::vector<Expr> items;
    items.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        // May run a getter. A hole reads as undefined, so [1,,2] gives three items, and so does an
        // index that a getter has removed meanwhile, as the length was read once.
        JSC::JSValue element = object->get(global_, i);
        if (scope.exception()) {
            scope.clearException();
            return std::unexpected(Failure { FailureKind::script, 0 });
        }
        auto converted = run(element);
        if (!converted)
            return converted;
        // Skipping leaves no gap: later items move down one place.
        if (converted->is(ExprTag::e_missing))
            continue;
        items.push_back(*converted);
    }
    result.as<EArray>()->items = ast::List<Expr>::copy_of(items.data(), uint32_t(items.size()));
    return result;
}

std::expected<Expr, Failure> MacroRun::coerce_object(JSC::JSValue value)
{
    const uint64_t key = JSC::JSValue::encode(value);
    if (auto found = visited_.find(key); found != visited_.end())
        return found->second;
    EObject shell;
    shell.was_originally_macro = true;
    Expr result = ast::append_object(shell, caller_.loc);
    // As for arrays, registered before any property is read, so that an object reachable from
    // itself ends at this node.
    visit(value, result);

    JSC::VM& vm = global_->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    JSC::JSObject* object = JSC::asObject(value);
    // Takes own enumerable string keys only; symbols and inherited properties are left out.
    JSC::PropertyNameArray names(vm, JSC::PropertyNameMode::Strings, JSC::PrivateSymbolMode::Exclude);
    object->methodTable()->getOwnPropertyNames(object, global_, names, JSC::DontEnumPropertiesMode::Exclude);
    if (scope.exception()) {
        scope.clearException();
        return std::unexpected(Failure { FailureKind::script, 0 });
    }
    std::vector<Property> properties;
    properties.reserve(names.size());
    for (const JSC::Identifier& name : names) {
        // A getter runs here, and its result is stored as a plain value.
        JSC::JSValue property_value = object->get(global_, name);
        if (scope.exception()) {
            scope.clearException();
            return std::unexpected(Failure { FailureKind::script, 0 });
        }
        auto converted = run(property_value);
        if (!converted)
            return converted;
        const std::string utf8 = bridge::utf8_from_string(name.string());
        // The key needs a copy on the heap, because EString::from_utf8 is given a view and `utf8`
        // ends with this turn of the loop.
        char* bytes = heap_array<char>(heap_, utf8.size());
        std::memcpy(bytes, utf8.data(), utf8.size());
        Property property;
        property.key = ast::append_string(EString::from_utf8(std::string_view(bytes, utf8.size())), caller_.loc);
        property.value = *converted;
        properties.push_back(property);
    }
    result.as<EObject>()->properties = ast::List<Property>::copy_of(properties.data(), uint32_t(properties.size()));
    return result;
}

std::expected<Expr, Failure> MacroRun::coerce_promise(JSC::JSValue value)
{
    const uint64_t key = JSC::JSValue::encode(value);
    if (auto found = visited_.find(key); found != visited_.end())
        return found->second;
    auto* promise = JSC::jsCast<JSC::JSPromise*>(value);
    JSC::VM& vm = global_->vm();
    // The macro run handles a rejection itself, as the transpile's error: marked before waiting, so
    // that the turns of the wait do not also report it as an unhandled rejection. (The engine's own
    // marking leaves out a promise its resolving functions already settled.)
    JSPromise__markHandled(promise);
    if (promise->status(vm) == JSC::JSPromise::Status::Pending) {
        VirtualMachine* machine = VirtualMachine::get();
        if (machine && machine->loop())
            machine->loop()->wait_for_promise(bridge::encode(value));
    }
    // Read again because the wait may have settled the promise. Without a machine or loop there
    // was no wait, and it is still pending.
    const auto status = promise->status(vm);
    if (status == JSC::JSPromise::Status::Pending) {
        if (vm.hasPendingTerminationException() || vm.hasTerminationRequest())
            return std::unexpected(Failure { FailureKind::script, 2 });
        // Nothing is left that could settle it.
        print_script_error(global_, JSC::createError(global_, "The macro's promise never settled"_s));
        return std::unexpected(Failure { FailureKind::macro_failed, 0 });
    }
    JSC::JSValue settled = promise->result(vm);
    // A promise fulfilled with an Error object is treated like a rejected one: printed, then
    // failed.
    if (status == JSC::JSPromise::Status::Rejected || (settled.isObject() && JSC::jsDynamicCast<JSC::ErrorInstance*>(settled))) {
        print_script_error(global_, settled);
        return std::unexpected(Failure { FailureKind::macro_failed, 0 });
    }
    auto converted = run(settled);
    if (!converted)
        return converted;
    // Registered only now, since a promise has no node until its value is converted. A cycle
    // through it still ends: if it resolves to an array holding the promise, the inner pass finds
    // that array in visited_.
    visit(value, *converted);
    return converted;
}

} // namespace kiv::macro
