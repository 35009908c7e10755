#pragma once
// What both of internal:webview's binding objects do: UTF-8 text to script strings, string
// arguments to UTF-8, functions put on the object. Include after the engine's configuration.

#include <JavaScriptCore/JSCInlines.h>

#include <string>
#include <string_view>

namespace kiv::webview_script {

inline JSC::JSValue string_value(JSC::VM& vm, std::string_view text)
{
    return JSC::jsString(vm, WTF::String::fromUTF8(std::span<const char>(text.data(), text.size())));
}

// The argument as UTF-8, or "" when it is not a string.
inline std::string utf8_argument(JSC::JSGlobalObject* global, JSC::CallFrame* frame, unsigned index)
{
    JSC::JSValue value = frame->argument(index);
    if (!value.isString())
        return {};
    WTF::CString text = asString(value)->value(global).data.utf8();
    return std::string(text.data(), text.length());
}

// Puts a native function on a binding object under `name`.
inline void put_function(JSC::JSGlobalObject* global, JSC::JSObject* object, ASCIILiteral name, unsigned length,
    JSC::NativeFunction function)
{
    JSC::VM& vm = global->vm();
    object->putDirect(vm, JSC::Identifier::fromString(vm, name),
        JSC::JSFunction::create(vm, global, length, name, function, JSC::ImplementationVisibility::Public));
}

}  // namespace kiv::webview_script
