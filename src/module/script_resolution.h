#pragma once
// Specifier resolution asked for by scripts: `import.meta.resolve` and `import.meta.resolveSync`,
// the private `@resolveSync` behind CommonJS `require` and `require.resolve` (with `paths` and a
// script-replaced `Module._resolveFilename`), the bridges `ModuleLoader__resolveSync` and
// `ModuleLoader__resolveSyncWithPaths`, and the synchronous resolve they all end in. Engine-facing.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <JavaScriptCore/JSCJSValue.h>
#include <wtf/text/WTFString.h>

#include "engine/kiv_string.h"

namespace JSC {
class CallFrame;
class JSGlobalObject;
}  // namespace JSC

namespace kiv {
namespace Host {
class GlobalObject;
}

namespace module_loader {

// What other parts of the loader answer here; filled once at start-up by their owners. An empty entry
// means that part does not exist in this global object (no virtual modules, no plugins, no
// replaced `Module._resolveFilename`).
struct ScriptResolutionServices {
    // The virtual-module table's answer for (specifier, importer); nothing when the global object has
    // no table or the table names no module. Engine strings, as the table keeps its names.
    std::optional<WTF::String> (*virtual_module_resolve)(Host::GlobalObject*, const WTF::String& specifier, const WTF::String& importer) = nullptr;
    // The runtime plugins' resolve callbacks for (namespace, path, from): a string path, undefined
    // when no plugin answers (or there is no plugin runner), or empty with an exception pending.
    JSC::JSValue (*run_resolve_plugins)(Host::GlobalObject*, std::string_view plugin_namespace, std::string_view path, std::string_view from) = nullptr;
    // The script's replacement of `Module._resolveFilename`; empty when it was not replaced.
    JSC::JSValue (*resolve_filename_override)(Host::GlobalObject*) = nullptr;
    // The `requireMap` entry of a file name; undefined when there is none.
    JSC::JSValue (*require_map_get)(Host::GlobalObject*, JSC::JSValue filename) = nullptr;
    // The file name of a CommonJS module object; empty when the value is not one.
    JSC::JSValue (*commonjs_module_filename)(JSC::JSValue module) = nullptr;
    // `require` for a path as `createRequire` makes it; null with an exception pending. Empty:
    // `import.meta.require` throws that CommonJS is not available.
    JSC::JSObject* (*create_require_function)(Host::GlobalObject*, std::string_view path) = nullptr;
};
ScriptResolutionServices& script_resolution_services();

// The outcome of `resolve_sync`: a string value on success; otherwise an exception is pending, or
// `out_of_memory` asks the caller to throw the engine's out-of-memory error.
struct SyncResolveResult {
    JSC::JSValue value;
    bool ok = false;
    bool out_of_memory = false;
};

// The runtime's synchronous resolve of a script-given specifier from `referrer` (a file path or a
// directory; "file://" URLs accepted): "file://" specifiers become paths, more than 1,536 characters
// fail with "NameTooLong", runtime plugins' resolve callbacks are asked, built-in names map to their
// ids, then the VM's resolve runs with a scratch log. Failures throw a ResolveMessage whose import
// kind is "import-statement" (isESM), "require-resolve" (isUserRequireResolve) or "require-call".
// `lookup_directories`, when given, replaces the referrer's directory for this one call.
SyncResolveResult resolve_sync(Host::GlobalObject* global, std::string_view specifier, std::string_view referrer, bool is_esm,
    bool is_user_require_resolve, const std::vector<std::string>* lookup_directories = nullptr);

// `Kiv.resolveSync` and `Kiv.resolve` (specifier, from, isESM): the string, or empty with an
// exception pending; `out_of_memory` as above.
SyncResolveResult resolve_for_script(Host::GlobalObject* global, JSC::CallFrame* frame);

// `Module._findPath(request, paths)`: the first directory of `paths` (or none: an absolute request
// alone) from which `request` resolves; false when none does; empty with an exception pending when
// converting a directory throws. `paths` empty means none was given.
JSC::JSValue find_path(Host::GlobalObject* global, std::string_view request, JSC::JSValue paths);

// Registers `Kiv.resolve` and `Kiv.resolveSync`. (The CommonJS loader calls `resolve_sync_private`
// and `create_import_meta_object_for_path` itself.)
void register_script_resolution();

// The bridges: check and convert script values, then `resolve_sync`. The result is a string value, or
// the empty value with an exception pending.
JSC::EncodedJSValue ModuleLoader__resolveSync(JSC::JSGlobalObject* global, JSC::JSValue specifier, JSC::JSValue from, bool is_esm, bool is_user_require_resolve);
JSC::EncodedJSValue ModuleLoader__resolveSyncWithPaths(JSC::JSGlobalObject* global, JSC::JSValue specifier, JSC::JSValue from, bool is_esm,
    bool is_user_require_resolve, std::span<const std::string> paths);

// Host functions: `import.meta.resolve`, `import.meta.resolveSync` and `@resolveSync` (id, from,
// isESM, isUserRequireResolve, paths).
JSC::EncodedJSValue jsFunctionImportMetaResolve(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
JSC::EncodedJSValue jsFunctionImportMetaResolveSync(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
JSC::EncodedJSValue jsFunctionResolveSyncPrivate(JSC::JSGlobalObject* global, JSC::CallFrame* frame);

// The native core of `@resolveSync`, for the CommonJS code that calls it without a call frame.
JSC::EncodedJSValue resolve_sync_private(JSC::JSGlobalObject* global, JSC::JSValue id, JSC::JSValue from, bool is_esm,
    bool is_user_require_resolve, JSC::JSValue paths);

// Its last step, also the original `Module._resolveFilename`: without a virtual module or a replaced
// `Module._resolveFilename`, from each directory of `paths` (an array; CommonJS only) or from `from`.
JSC::EncodedJSValue resolve_sync_without_override(JSC::JSGlobalObject* global, JSC::JSValue id, JSC::JSValue from, bool is_esm,
    bool is_user_require_resolve, JSC::JSValue paths);

}  // namespace module_loader
}  // namespace kiv
