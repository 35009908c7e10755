#pragma once
// Texts between script values and the install core, which works in UTF-8. Engine-facing.

#include <optional>
#include <string>
#include <string_view>

namespace JSC {
class JSGlobalObject;
class JSValue;
class VM;
}

namespace kiv::install_script {

JSC::JSValue utf8_string(JSC::VM& vm, std::string_view bytes);
// A string value or a String object.
bool is_string(JSC::JSValue value);
// ToString of any value, as UTF-8; nothing with an exception pending.
std::optional<std::string> utf8_of(JSC::JSGlobalObject* global, JSC::JSValue value);
// A JSON text the install core printed, as plain script values.
JSC::JSValue json_value(JSC::JSGlobalObject* global, std::string_view json);

}
