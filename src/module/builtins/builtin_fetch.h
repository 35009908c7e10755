#pragma once
// Built-in modules seen by the module loader: the record of a built-in module key (the fetch hooks ask
// before looking on disk), the engine source of a registry module for the ES module loader, and the
// exports of a built-in module by name for `require` and native callers. Engine-facing.

#include <string>
#include <string_view>

#include "module/resolved_source.h"

namespace JSC {
class JSCell;
}

namespace kiv::Host {
class GlobalObject;
}

namespace kiv::builtins {

// True when `specifier` (a whole module key) names a module whose source the runtime supplies: one
// of the 83 built-in names, or a "macro:" key of the macro table (none in this build). Then `out`
// holds its record: `kiv:wrap` as plain ES module text; every other module with an empty text and
// its registry tag (512 plus the registry id) in `tag`. `kiv:internal-for-testing` is found only with
// KIV_FEATURE_FLAG_INTERNAL_FOR_TESTING in the environment; `kiv:main` only once an entry wrapper
// was made (make_entry_wrapper).
bool fetch_builtin_source(std::string_view specifier, module_loader::ResolvedSource& out);

// The registry tag of a record from fetch_builtin_source, 0 for plain text.
uint32_t builtin_tag(const module_loader::ResolvedSource& source);

// What the fetch hook resolves its promise with for the registry module `tag` under module key
// `key`: a synthetic module source (module/synthetic_module.h) whose exports are the native
// generator's list, or the registry value with its own properties as named exports. Null with an
// exception pending when the module cannot be built ("... is not available yet" for a module this
// build does not have).
JSC::JSCell* builtin_module_source(Host::GlobalObject* global, const WTF::String& key, uint32_t tag);

// The exports of the built-in module named `specifier` ("fs", "node:fs", "kiv", "kiv:jsc"...): the
// global's `process` and `Kiv` objects and node:module's exports for those three, otherwise the
// registry's value (built once per global object). The empty value when the name is no built-in
// module with exports, or with an exception pending when building it failed (check the scope).
JSC::JSValue builtin_module_exports(Host::GlobalObject* global, std::string_view specifier);

// Generates the `kiv:main` wrapper around the entry module at `entry_path` and keeps it for this
// thread; `reload` chooses the variant that reloads a running server instead of starting another.
bool make_entry_wrapper(bool reload, std::string_view entry_path);

// Start-up registration of the registry and its generators (before the first global object).
void register_builtin_modules();

}  // namespace kiv::builtins
