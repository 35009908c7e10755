#pragma once
// Script objects that travel in a message, moved (FileHandle) or cloned (BlockList), are remade in
// the receiving thread by the module that owns their class. Engine-facing.

#include <string_view>

#include <JavaScriptCore/ArgList.h>

#include "engine/js_value.h"

namespace kiv::builtins {

// Calls the private reviver of a built-in module (node:crypto, node:net...) with `arguments`;
// empty when the module has none. A node:vm context, which has no modules to make the object
// with, gets ERR_MESSAGE_TARGET_CONTEXT_UNAVAILABLE.
EncodedJSValue call_module_reviver(JSC::JSGlobalObject* lexical, std::string_view module, const JSC::MarkedArgumentBuffer& arguments);

// Start-up, once, before the first global object is made.
void register_transferable_revivers();

}  // namespace kiv::builtins
