#include "vm/services/data_tree_value.h"

#include <unordered_map>

#include <JavaScriptCore/JSArray.h>
#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <wtf/text/StringBuilder.h>

#include "engine/bridge_internal.h"
#include "sys/panic.h"

namespace kiv::data_tree {

namespace {

struct Converter {
    JSC::JSGlobalObject* global;
    JSC::VM& vm;
    const char* stack_limit;
    // Values made so far stay reachable from here while the rest is converted.
    JSC::MarkedArgumentBuffer keep_alive;
    std::unordered_map<const void*, JSC::JSValue> made;
    FailureClass failure = FailureClass::out_of_memory;

    bool fail(FailureClass why)
    {
        failure = why;
        return false;
    }

    // Ends with `exception` or `terminated` when the engine has one pending.
    bool engine_failed()
    {
        auto scope = DECLARE_CATCH_SCOPE(vm);
        if (vm.hasPendingTerminationException())
            failure = FailureClass::terminated;
        else if (scope.exception())
            failure = FailureClass::exception;
        else
            return false;
        return true;
    }

    bool service_traps()
    {
        if (vm.traps().needHandling(JSC::VMTraps::NonDebuggerAsyncEvents))
            vm.traps().handleTraps(JSC::VMTraps::NonDebuggerAsyncEvents);
        return !engine_failed();
    }

    WTF::String text_of(const ast::EString& string)
    {
        if (!string.next && !string.is_utf16)
            return WTF::String::fromUTF8ReplacingInvalidSequences(std::span(static_cast<const char8_t*>(string.data), string.len));
        WTF::StringBuilder builder;
        for (const ast::EString* piece = &string; piece; piece = piece->next) {
            if (piece->is_utf16)
                builder.append(std::span(static_cast<const char16_t*>(piece->data), piece->len));
            else
                builder.append(WTF::String::fromUTF8ReplacingInvalidSequences(std::span(static_cast<const char8_t*>(piece->data), piece->len)));
        }
        return builder.toString();
    }

    bool convert(const ast::Expr& node, JSC::JSValue& out)
    {
        char here;
        if (&here - stack_limit <= static_cast<ptrdiff_t>(stack_reserve))
            return fail(FailureClass::stack_exhausted);
        switch (node.tag) {
        case ast::ExprTag::e_array: {
            const ast::EArray* array = node.as<ast::EArray>();
            if (auto seen = made.find(array); seen != made.end()) {
                out = seen->second;
                return true;
            }
            JSC::JSArray* result = JSC::constructEmptyArray(global, nullptr, array->items.len);
            if (engine_failed())
                return false;
            if (!result)
                return fail(FailureClass::exception);
            keep_alive.append(result);
            made.emplace(array, result);
            for (uint32_t i = 0; i < array->items.len; ++i) {
                JSC::JSValue item;
                if (!convert(array->items[i], item))
                    return false;
                result->putDirectIndex(global, i, item);
                if (!service_traps())
                    return false;
            }
            out = result;
            return true;
        }
        case ast::ExprTag::e_object: {
            const ast::EObject* object = node.as<ast::EObject>();
            if (auto seen = made.find(object); seen != made.end()) {
                out = seen->second;
                return true;
            }
            JSC::JSObject* result = JSC::constructEmptyObject(global, global->objectPrototype(),
                std::min<unsigned>(object->properties.len, JSC::JSFinalObject::maxInlineCapacity));
            keep_alive.append(result);
            made.emplace(object, result);
            for (const ast::Property& property : object->properties) {
                if (!property.key.is_present() || !property.value.is_present())
                    panic_missing_part();
                JSC::JSValue key;
                if (!convert(property.key, key))
                    return false;
                JSC::JSValue value;
                if (!convert(property.value, value))
                    return false;
                WTF::String name = key.toWTFString(global);
                if (engine_failed())
                    return false;
                // Defined, not assigned: a "__proto__" key of data is an ordinary property.
                result->putDirectMayBeIndex(global, JSC::Identifier::fromString(vm, name), value);
                if (!service_traps())
                    return false;
            }
            out = result;
            return true;
        }
        case ast::ExprTag::e_boolean:
            out = JSC::jsBoolean(node.boolean_value());
            return true;
        case ast::ExprTag::e_number:
            out = JSC::jsNumber(node.number_value());
            return true;
        case ast::ExprTag::e_string:
            out = JSC::jsString(vm, text_of(*node.as<ast::EString>()));
            return !engine_failed();
        case ast::ExprTag::e_null:
            out = JSC::jsNull();
            return true;
        default:
            out = JSC::jsUndefined();
            return true;
        }
    }

    [[noreturn]] static void panic_missing_part();
};

void Converter::panic_missing_part()
{
    panic_with_message("data tree property without a key or a value");
}

}  // namespace

Conversion to_js_value(JSC::JSGlobalObject* global, const ast::Expr& root)
{
    JSC::VM& vm = global->vm();
    Converter converter { global, vm, static_cast<const char*>(vm.softStackLimit()), {}, {} };
    JSC::JSValue value;
    Conversion result;
    if (!converter.convert(root, value)) {
        result.failed = true;
        result.failure = converter.failure;
        return result;
    }
    result.value = bridge::encode(value);
    return result;
}

EncodedJSValue to_js_value_or_throw(JSC::JSGlobalObject* global, const ast::Expr& root)
{
    Conversion conversion = to_js_value(global, root);
    if (!conversion.failed)
        return conversion.value;
    if (conversion.failure == FailureClass::out_of_memory)
        JSGlobalObject__throwOutOfMemoryError(global);
    else if (conversion.failure == FailureClass::stack_exhausted)
        JSGlobalObject__throwStackOverflow(global);
    return js_value::empty;
}

}  // namespace kiv::data_tree
