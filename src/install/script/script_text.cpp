/*
 * Converts between script values and UTF-8 bytes for the install code's script bindings.
 */
#include "install/script/script_text.h"

#include "engine/config.h"

#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/JSONObject.h>

namespace kiv::install_script {

JSC::JSValue utf8_string(JSC::VM& vm, std::string_view bytes)
{
    return JSC::jsString(vm, WTF::String::fromUTF8(std::span<const char8_t>(reinterpret_cast<const char8_t*>(bytes.data()), bytes.size())));
}

bool is_string(JSC::JSValue value) { return value.isString() || (value.isObject() && value.getObject()->inherits<JSC::StringObject>()); }

std::optional<std::string> utf8_of(JSC::JSGlobalObject* global, JSC::JSValue value)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    // The conversion may run the script's own toString and throw, so the result is used only after
    // the check.
    WTF::String text = value.toWTFString(global);
    RETURN_IF_EXCEPTION(scope, std::nullopt);
    WTF::CString utf8 = text.utf8();
    // Passing the length keeps NUL characters inside the text.
    return std::string(utf8.data(), utf8.length());
}

JSC::JSValue json_value(JSC::JSGlobalObject* global, std::string_view json)
{
    WTF::String text = WTF::String::fromUTF8(std::span<const char8_t>(reinterpret_cast<const char8_t*>(json.data()), json.size()));
    // JSONParse signals malformed text with an empty value, not an exception.
    return JSC::JSONParse(global, text);
}

}
