#pragma once
// A syntax error only the engine's parser finds in a module (an invalid regular expression, a
// top-level `return`, ...) carries the line of the code the engine parsed, as enumerable `line` and
// `sourceURL`, and no column. The loader's link step gives such an error its place in the authored
// file instead (through the module's source map), kept as the loader's other placed errors are, so
// it prints with the authored line, a caret and file:line:column. Engine-facing.

namespace JSC {
class JSGlobalObject;
class JSValue;
class SourceCode;
}  // namespace JSC

namespace kiv::module_loader {

// `error` is what the engine threw when it compiled `source` (the loader's link step); anything but
// that source's own syntax error is left as it is.
void add_parse_error_location(JSC::JSGlobalObject* global, const JSC::SourceCode& source, JSC::JSValue error);

}  // namespace kiv::module_loader
