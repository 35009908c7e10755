#include "module/loaders/data_value.h"

#include <JavaScriptCore/JSArray.h>
#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <wtf/text/StringBuilder.h>

#include "engine/bridge_internal.h"
#include "engine/vm_setup.h"

namespace kiv::module_loader {

namespace {

// Data documents nest by hand; this bounds the converter's own recursion.
constexpr unsigned max_depth = 2048;

struct Converter {
    JSC::JSGlobalObject* global;
    JSC::VM& vm;
    std::string& error;

    WTF::String text_of(const ast::EString& string)
    {
        if (!string.next && !string.utf16())
            return WTF::String::fromUTF8ReplacingInvalidSequences(std::span(reinterpret_cast<const char8_t*>(string.data), string.len));
        WTF::StringBuilder builder;
        for (const ast::EString* piece = &string; piece; piece = piece->next) {
            if (piece->utf16())
                builder.append(std::span(reinterpret_cast<const char16_t*>(piece->units()), piece->len));
            else
                builder.append(WTF::String::fromUTF8ReplacingInvalidSequences(std::span(reinterpret_cast<const char8_t*>(piece->data), piece->len)));
        }
        return builder.toString();
    }

    // Values made along the way stay reachable from the stack while the rest is converted.
    JSC::JSValue convert(const ast::Expr& node, unsigned depth)
    {
        if (depth > max_depth) {
            error = "StackOverflow";
            return {};
        }
        auto scope = DECLARE_CATCH_SCOPE(vm);
        auto failed = [&] {
            if (scope.exception()) {
                scope.clearException();
                if (error.empty())
                    error = "OutOfMemory";
            }
            return !error.empty();
        };
        switch (node.tag) {
        case ast::ExprTag::e_null:
            return JSC::jsNull();
        case ast::ExprTag::e_undefined:
            return JSC::jsUndefined();
        case ast::ExprTag::e_boolean:
            return JSC::jsBoolean(node.boolean_value());
        case ast::ExprTag::e_number:
            return JSC::jsNumber(node.number_value());
        case ast::ExprTag::e_string:
            return JSC::jsString(vm, text_of(*node.as<ast::EString>()));
        case ast::ExprTag::e_array: {
            const ast::EArray& array = *node.as<ast::EArray>();
            JSC::JSArray* result = JSC::constructEmptyArray(global, nullptr, array.items.len);
            if (failed() || !result) {
                error = "OutOfMemory";
                return {};
            }
            for (uint32_t i = 0; i < array.items.len; ++i) {
                JSC::JSValue item = convert(array.items[i], depth + 1);
                if (!item)
                    return {};
                result->putDirectIndex(global, i, item);
                if (failed())
                    return {};
            }
            return result;
        }
        case ast::ExprTag::e_object: {
            JSC::JSObject* result = JSC::constructEmptyObject(global);
            for (const ast::Property& property : node.as<ast::EObject>()->properties) {
                if (!property.key.is(ast::ExprTag::e_string) || property.kind != ast::Property::normal) {
                    error = "Cannot convert argument type to JS";
                    return {};
                }
                JSC::JSValue value = property.value.is_present() ? convert(property.value, depth + 1) : JSC::jsUndefined();
                if (!value)
                    return {};
                JSC::Identifier name = JSC::Identifier::fromString(vm, text_of(*property.key.as<ast::EString>()));
                // Defined, not assigned: a "__proto__" key of data is an ordinary property.
                result->putDirectMayBeIndex(global, name, value);
                if (failed())
                    return {};
            }
            return result;
        }
        default:
            error = "Cannot convert argument type to JS";
            return {};
        }
    }
};

} // namespace

EncodedJSValue data_tree_to_value(JSC::JSGlobalObject* global, const ast::Expr& tree, std::string& error)
{
    error.clear();
    Converter converter { global, global->vm(), error };
    JSC::JSValue value = converter.convert(tree, 0);
    if (!value || !error.empty()) {
        if (error.empty())
            error = "OutOfMemory";
        return 0;
    }
    return bridge::encode(value);
}

EncodedJSValue string_value(JSC::JSGlobalObject* global, std::string_view text)
{
    WTF::String string = WTF::String::fromUTF8ReplacingInvalidSequences(std::span(reinterpret_cast<const char8_t*>(text.data()), text.size()));
    return bridge::encode(JSC::jsString(global->vm(), string));
}

bool set_wasm_source_bytes(JSC::JSGlobalObject* global, std::string_view bytes)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    EncodedJSValue array = JSGlobalObject__createUint8ArrayOrBuffer(global, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), false);
    if (!array || scope.exception()) {
        scope.clearException();
        return false;
    }
    global->putDirect(vm, JSC::Identifier::fromString(vm, "wasmSourceBytes"_s), bridge::decode(array));
    return true;
}

} // namespace kiv::module_loader
