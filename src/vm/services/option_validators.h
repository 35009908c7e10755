#pragma once
// Validators of script option values lent to the socket, process and fetch interfaces: a string
// that must be one of a fixed set ("{} must be a string", "{} must be one of {}"), and a port
// number. Each returns the value or none with the exception pending. Engine-free.

#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/js_value.h"

namespace JSC {
class JSGlobalObject;
}

namespace kiv {

namespace SignalCode {
// "SIGHUP" 1 ... "SIGSYS" 31, the runtime's own numbering whatever the host system.
std::optional<uint8_t> from_js(EncodedJSValue value, JSC::JSGlobalObject* global, std::string_view option);
}
namespace FetchRedirect {
// "follow" 0, "manual" 1, "error" 2.
std::optional<uint8_t> from_js(EncodedJSValue value, JSC::JSGlobalObject* global, std::string_view option);
}
namespace FetchMode {
// "same-origin" 0, "no-cors" 1, "cors" 2, "navigate" 3.
std::optional<uint8_t> from_js(EncodedJSValue value, JSC::JSGlobalObject* global, std::string_view option);
}
namespace FetchCache {
// "default" 0, "no-store" 1, "reload" 2, "no-cache" 3, "force-cache" 4, "only-if-cached" 5.
std::optional<uint8_t> from_js(EncodedJSValue value, JSC::JSGlobalObject* global, std::string_view option);
}

// A port from a number value, truncated to an integer in 0..65535; anything else throws
// ERR_SOCKET_BAD_PORT ("Invalid port number", "Port number out of range: {}").
std::optional<uint16_t> validate_port(EncodedJSValue value, JSC::JSGlobalObject* global);

// An ERR_INVALID_URL error with the message ("{}" placeholders filled in order).
EncodedJSValue create_invalid_url_error(JSC::JSGlobalObject* global, std::string_view message_template, std::initializer_list<std::string_view> arguments);

}  // namespace kiv
