#pragma once
// console.log and util.inspect of a DOMException print it as errors print: name, message, the
// frames of its `stack` and its own properties. Engine-free.

namespace kiv::errors {

// Registers the printer with the formatter (once, at start-up).
void register_dom_exception_printer();

}  // namespace kiv::errors
