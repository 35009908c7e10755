#pragma once
// Node's module customization hooks as the loader sees them: once `module.register` or `--loader`
// registered a hooks module on this thread, every import's specifier goes through the resolve
// chain and every module's source through the load chain of `internal:module_hooks`, whose hooks
// run on a thread of their own while this one waits for the answer. Engine-facing.

#include <string>
#include <string_view>
#include <vector>

#include "module/resolved_source.h"

namespace JSC {
class CallFrame;
class JSGlobalObject;
class JSValue;
}
namespace WTF {
class String;
}

namespace kiv {
namespace Host {
class GlobalObject;
}

namespace module_hooks {

// Whether a hooks module was registered on this thread.
bool active();

// `module.register(specifier, parentURL, options)` with the call's arguments: undefined, or the
// empty value with the failure thrown.
EncodedJSValue register_from_call(Host::GlobalObject* global, JSC::CallFrame* call_frame);

// Registers the `--loader` modules in order, from the working directory, after node's
// ExperimentalWarning for them. False with the failure thrown.
// The modules `required` (`--require`) run on the hooks' thread first, as node's worker runs them.
bool register_command_line_loaders(Host::GlobalObject* global, const std::vector<std::string>& loaders, const std::vector<std::string>& required);

// --experimental-network-imports: starts the hooks' thread (running `required` there first) with
// https: and loopback http: modules loaded by its default load, after node's ExperimentalWarning.
// False with the failure thrown.
bool enable_network_imports(Host::GlobalObject* global, const std::vector<std::string>& required);

// The module key the resolve chain gives `specifier` imported from the module `referrer` (empty:
// the entry). False with the failure thrown.
// `type`: the import's `type` attribute, which the hooks see in `context.importAttributes`; on
// return the type the module loads with (a hook may return other attributes, as in node).
bool resolve(Host::GlobalObject* global, const WTF::String& specifier, std::string_view referrer, std::string& key, std::string& type);

// `resolve` for an import(): a promise of the chain's answer, which `resolved_key` reads; the
// thread runs on while the hooks work, as in node. The empty value with the failure thrown.
EncodedJSValue resolve_async(Host::GlobalObject* global, const WTF::String& specifier, std::string_view referrer, std::string_view type);
bool resolved_key(Host::GlobalObject* global, JSC::JSValue answer, std::string& key, std::string& type);

// `import.meta.resolve` under the hooks: the URL the resolve chain gives `specifier` imported from
// the module `referrer`. The empty value with the failure thrown.
EncodedJSValue resolve_url(Host::GlobalObject* global, const WTF::String& specifier, std::string_view referrer, std::string_view type_attribute = {});

// What the load chain gave for `key`: the loader's own steps (a file whose bytes came through
// unchanged, a built-in module, CommonJS without a source), a record made of the hooks' source, or
// a failure with the exception thrown.
enum class LoadOutcome : uint8_t { own_steps, record, failed };
LoadOutcome load(Host::GlobalObject* global, const WTF::String& key, std::string_view type_attribute, module_loader::ResolvedSourceResult& result);

// `load` for the modules an import() loads: a promise of the chain's answer, which `load_outcome`
// reads. The empty value with the failure thrown.
EncodedJSValue load_async(Host::GlobalObject* global, const WTF::String& key, std::string_view type_attribute);
LoadOutcome load_outcome(Host::GlobalObject* global, const WTF::String& key, JSC::JSValue answer, module_loader::ResolvedSourceResult& result);

}  // namespace module_hooks
}  // namespace kiv
