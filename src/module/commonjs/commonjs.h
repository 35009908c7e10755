#pragma once
// CommonJS modules: the `Module` object every CommonJS file gets, `require` and its companions,
// `Module._extensions`, the `node:module` object, and the bridge that lets the ES module loader import
// CommonJS files. Engine-facing (needs engine_pch.h); the engine-free pieces are node_module_paths.h
// and export_scan.h.

#include <optional>
#include <string>
#include <string_view>

#include "engine/js_value.h"
#include "module/commonjs/export_scan.h"

namespace JSC {
class JSGlobalObject;
class JSMap;
class JSObject;
class JSSourceCode;
class SourceProvider;
class JSValue;
class VM;
}  // namespace JSC

namespace kiv {
class VirtualMachine;
namespace Host {
class GlobalObject;
struct RuntimeHooks;
}  // namespace Host

namespace module_loader {
struct ResolvedSource;
}

namespace commonjs {

// Registers the per-global CommonJS values and sets the engine's module-evaluation hook (which runs
// the CommonJS body behind an imported CommonJS file). Called once, while the hooks are filled.
void fill_runtime_hooks(Host::RuntimeHooks& hooks);

// `require.cache` / `Module._cache`: the CommonJS modules of a global object, in load order.
JSC::JSObject* require_cache_object(Host::GlobalObject* global);

// Whether the fetched record at `key` is to be run as CommonJS: the transpiler marked it so, or it is
// plain JavaScript taken as written whose extension, package type or text says CommonJS. When the
// text had to be scanned for the answer, the scan is left in `scanned` for the caller's next step.
bool is_commonjs_record(std::string_view key, const module_loader::ResolvedSource& source, std::optional<ExportScan>* scanned = nullptr);

// The fetch hook's step for a CommonJS file imported by the ES module loader: the module object for
// `key` (made and entered in the require map, or the one already there) and the source of the ES
// module that stands for it; `scanned` is the scan of the text when the decision made one. Null with
// an exception pending on failure.
JSC::JSSourceCode* create_commonjs_module_for_import(Host::GlobalObject* global, std::string_view key, module_loader::ResolvedSource& source,
    std::optional<ExportScan>&& scanned = std::nullopt);

// The same from a wrapped CommonJS text the test-isolation cache kept ("Program" provider); the
// caller checks that the module wrapper was not replaced (`module_wrapper_replaced`).
JSC::JSSourceCode* create_commonjs_module_for_import_from_provider(Host::GlobalObject* global, std::string_view key, JSC::SourceProvider& provider);
bool module_wrapper_replaced(Host::GlobalObject* global);

// `require` for a path as `createRequire` makes it (a fresh module object whose id and filename are
// `path`); null with an exception pending.
JSC::JSObject* create_require_function(Host::GlobalObject* global, std::string_view path);

// The require map (module key to module object) of a global object.
JSC::JSMap* require_map(Host::GlobalObject* global);
// The exports of the CommonJS module `key` once require has run it; empty otherwise.
JSC::JSValue evaluated_module_exports(Host::GlobalObject* global, const WTF::String& key);

// Whether the module at `key` is a CommonJS module (in the require map, and no ES module that
// `require` loaded); no exception is left pending.
bool is_commonjs_module_key(Host::GlobalObject* global, const WTF::String& key);

// Forgets every CommonJS module of the global object (a hot reload starts from the files again).
void clear_require_map(Host::GlobalObject* global);

// The `node:module` exports object of a global object (made once, kept by the global object).
JSC::JSObject* node_module_object(Host::GlobalObject* global);
// The entry-point hook of a `Module.runMain` replaced by a preload (entry_point::run_main_override).
EncodedJSValue run_main_override(VirtualMachine& vm, bool& handled);
// Runs the main thread's entry file, read into `source` and found to be CommonJS, without the
// engine's module loader: as the first CommonJS module ("."), then its default export looked at as
// the entry wrapper does. The entry's result (undefined, or a rejected promise; empty with a
// termination pending).
EncodedJSValue run_commonjs_entry(Host::GlobalObject* global, std::string_view path, module_loader::ResolvedSource& source);

// When `module` is a CommonJS module object: sets its `exports` and marks it evaluated (a module mock
// replacing a module already loaded); false for any other value.
bool replace_module_exports(Host::GlobalObject* global, JSC::JSValue module, JSC::JSValue exports);

// The module object of code evaluated from the command line ("[repl]"): id and filename `filename`,
// path `dirname`, already loaded, with its `require` (also stored as `module.require`). Null with an
// exception pending.
JSC::JSObject* create_eval_module(Host::GlobalObject* global, std::string_view filename, std::string_view dirname, JSC::JSObject*& require);

// The script function registered in `Module._extensions` for an extension (".txt"), or null when the
// extension has none or a built-in loader.
void* custom_extension_hook(std::string_view extension);

// True while a `require` loads an ES module synchronously on this thread: the fetch hook must then
// answer without a promise (a source left for the worker pool could not finish in time).
bool in_synchronous_require();

// Filled by other areas once they exist; empty means the fallback described at each.
struct Services {
    // The exports of the built-in module `specifier` ("node:fs", "kiv", ...): the value, the number
    // -1 when it loads as an ES module, or the empty value when the specifier is no built-in module.
    // Empty: only "node:module" is known here.
    JSC::JSValue (*builtin_module_exports)(Host::GlobalObject*, std::string_view specifier) = nullptr;
    // The `import.meta` object of a file, for wrappers that take a sixth parameter. Empty: undefined.
    JSC::JSObject* (*import_meta_for_path)(Host::GlobalObject*, std::string_view path) = nullptr;
};
Services& services();

}  // namespace commonjs
}  // namespace kiv
