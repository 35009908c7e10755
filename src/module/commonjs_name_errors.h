#pragma once
// node's words for an ES module that uses a CommonJS name (require, module, exports, __filename,
// __dirname) which it does not have: the engine only says the variable is missing. Engine-facing.

#include <JavaScriptCore/ThrowScope.h>

namespace JSC {
class JSValue;
}

namespace kiv::Host {
class GlobalObject;
}

namespace kiv::module_loader {

// With the evaluation of the module `key` failing on `scope`'s exception: a ReferenceError for one of
// those names gets node's message, naming the package.json that makes a ".js" file a module. The
// exception stays pending.
void explain_commonjs_name_error(Host::GlobalObject* global, JSC::JSValue key, JSC::ThrowScope& scope);
// The same for an error already caught: changes its message in place. False: terminated meanwhile
// (the termination stays pending).
bool explain_commonjs_name_error(Host::GlobalObject* global, JSC::JSValue key, JSC::JSValue error);

}  // namespace kiv::module_loader
