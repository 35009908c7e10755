#pragma once
// Three native built-in modules made of value checks and existing classes: node:util/types (44
// predicates on the engine's own type of a value, also reached as "util/types"), utf-8-validate
// (its default export the UTF-8 check of node:buffer's `isUtf8`) and abort-controller (the global
// object's AbortController and AbortSignal). Engine-facing.

namespace JSC {
class JSGlobalObject;
class CallFrame;
}

namespace kiv::builtins {

// Registers the three generators (start-up, once).
void register_value_check_modules();

}  // namespace kiv::builtins
