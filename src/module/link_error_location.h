#pragma once
// The engine's link errors ("Importing binding name 'x' is not found.", "Indirectly exported binding
// name 'x' is not found." and their ambiguous forms) name no place. The loader's link step gives such
// an error the position of the name in the module's import or export statement, as the engine
// would for an error thrown there, so it prints with the file, line and source line like other
// errors (mapped back to the authored file through the module's source map). Engine-facing.

#include <cstdint>
#include <optional>
#include <string_view>

namespace JSC {
class AbstractModuleRecord;
class JSGlobalObject;
class JSValue;
}  // namespace JSC

namespace kiv::module_loader {

// The binding name a link error message is about, with the kind of entry it comes from.
struct LinkErrorName {
    std::string_view name;
    bool from_export = false; // "Indirectly exported binding name ..."
};
std::optional<LinkErrorName> link_error_name(std::string_view message);

// 1-based line and column of a position in a text.
struct BindingPosition {
    int32_t line = 1;
    int32_t column = 1;
};

// Where the statement that imports (or exports again) `name` from `specifier` names it in `text`:
// the name between the nearest `import`/`export` keyword before a quoted `specifier` and that
// specifier; the specifier itself when the name is not written there (`import x from` for
// "default" finds `local_name`); none when the specifier is not in the text.
std::optional<BindingPosition> locate_binding_in_text(std::string_view text, std::string_view specifier, std::string_view name,
                                                   std::string_view local_name);

// Gives `error` (the exception the engine's link of `record` threw) node's message ("The requested
// module './a.mjs' does not provide an export named 'x'", or its CommonJS form) and the position of
// the failing name in `record`'s code: `sourceURL`, `line` and `column`, as the engine's own
// properties are (not enumerable). Leaves other errors, and errors that already carry a position,
// as they are.
void add_link_error_location(JSC::JSGlobalObject* global, JSC::AbstractModuleRecord* record, JSC::JSValue error);

}  // namespace kiv::module_loader
