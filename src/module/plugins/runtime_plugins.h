#pragma once
// Runtime plugins as the module loader sees them: `Kiv.plugin` registers onResolve and onLoad
// callbacks (filters and namespaces) and virtual modules (`builder.module`); module mocks share the
// virtual module table. The loader asks here first, before built-in modules and files:
//   resolve hook: `resolve_step` (virtual module ids, then the resolve callbacks);
//   fetch hook:   `fetch_step` (virtual modules and mocks, then the load callbacks), whose answer is
//                 already the engine's source (or a promise of it) built from the plugin's result.
// Engine-facing.

#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/js_value.h"
#include "engine/kiv_string.h"

namespace JSC {
class JSGlobalObject;
class JSInternalPromise;
class JSValue;
}
namespace WTF {
class String;
}

namespace kiv {
namespace Host {
class GlobalObject;
}

extern "C" {
// The load callbacks of `global` for (namespace or null, path): undefined when none answers, the
// empty value with an exception pending, the callback's object, or a pending or rejected promise.
EncodedJSValue GlobalObject__runOnLoadPlugins(Host::GlobalObject* global, const KivString* name_space, const KivString* path);
// The resolve callbacks: undefined when none answers, the empty value with an exception pending,
// the answering callback's object (or a rejected promise's reason).
EncodedJSValue GlobalObject__runOnResolvePlugins(Host::GlobalObject* global, const KivString* name_space, const KivString* path, const KivString* importer);
}

namespace plugins {

// `Kiv::runVirtualModule`: the value of the virtual module or module mock registered for
// `specifier`, else of the load callbacks for it. The empty value when nothing answers or an
// exception is pending; undefined when the module's function threw (pending); an object; or a
// promise (pending or rejected) to await. `was_mock` is set when a module mock answered.
EncodedJSValue run_virtual_module(Host::GlobalObject* global, const WTF::String& specifier, bool& was_mock);

// The two runs behind the C entry points (a null or empty namespace means none).
EncodedJSValue run_on_load_plugins(Host::GlobalObject* global, const WTF::String& name_space, const WTF::String& path);
EncodedJSValue run_on_resolve_plugins(Host::GlobalObject* global, const WTF::String& name_space, const WTF::String& path, const WTF::String& importer);

// `ModuleLoader::run_on_load_for_specifier`: the load callbacks for a module key that names no
// virtual module ("namespace:path", or a path with an extension that starts with a letter).
EncodedJSValue run_on_load_for_specifier(Host::GlobalObject* global, const WTF::String& specifier);

// `ModuleLoader::default_loader_for_path`: the loader code (Loader + 1) for the path's extension; 2
// (js) when the extension is unknown or missing.
uint8_t default_loader_for_path(std::string_view path);

// `VirtualModuleTable::resolve`: the key under which a virtual module answers `specifier`
// imported from `importer` (a file path, or none), or nothing.
std::optional<WTF::String> resolve_virtual_module(Host::GlobalObject* global, const WTF::String& specifier, const WTF::String* importer);

// The loader's view of the resolve callbacks (`PluginRunner::on_resolve_for_loader`).
struct ResolveAnswer {
    enum class Kind : uint8_t { none, key, error, exception };
    Kind kind = Kind::none;
    WTF::String key;              // "namespace:path"
    EncodedJSValue error = 0;     // kind error: the error to throw
};
ResolveAnswer resolve_with_plugins(Host::GlobalObject* global, const WTF::String& name_space, const WTF::String& specifier, const WTF::String& importer);

// The resolve hook's plugin step for one import: a virtual module id, then (when a plugin runner is
// installed and the specifier could name a plugin path) the resolve callbacks. `importer` is the
// referrer's file path or empty. Nothing: go on resolving. An exception or an error answer leaves an
// exception pending and gives an empty key.
struct ResolveStep {
    bool answered = false;
    WTF::String key;  // empty with an exception pending when answered and failed
};
ResolveStep resolve_step(Host::GlobalObject* global, const WTF::String& specifier, const WTF::String& importer);

// The fetch hook's plugin step for `key` (referrer: the importing module's key, or empty): null
// when no virtual module, mock or load callback answers; otherwise the promise to return, resolved
// with the module's source or rejected with the failure.
JSC::JSInternalPromise* fetch_step(Host::GlobalObject* global, const WTF::String& key, const WTF::String& referrer);

// Whether an onLoad or onResolve callback was ever registered on this thread's VM (then module loads
// stay on the script thread, where the callbacks run).
bool plugins_registered();

// Whether any plugin state exists that the loader must consult (so it can skip the steps cheaply).
bool may_answer(Host::GlobalObject* global);

// Registers `Kiv.plugin` and the lazy values of this area; call once at start-up, before the first
// global object is created.
void register_runtime_plugins();

}  // namespace plugins
}  // namespace kiv
