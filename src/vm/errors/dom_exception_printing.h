#pragma once
// console.log and util.inspect of a DOMException print it as errors print: name, message, the
// frames of its `stack` and its own properties; uncaught ones get the same header. Engine-free.

#include <string>
#include <string_view>

#include "engine/js_value.h"

namespace kiv {
struct HostException;
}

namespace kiv::errors {

// The header name of a DOMException's print: "DOMException [<name>]", for a subclass
// "<Class> [DOMException] [<name>]" (an empty name shows as "Error").
std::string dom_exception_header(JSC::JSGlobalObject* global, EncodedJSValue value, std::string_view name);
// Fills a record without frames with the frames of the DOMException's own `stack` text.
void fill_dom_exception_frames(JSC::JSGlobalObject* global, EncodedJSValue value, HostException& record);

// Registers the printer with the formatter (once, at start-up).
void register_dom_exception_printer();

}  // namespace kiv::errors
