#pragma once
// `$lazy`: the one private host function through which built-in script code reaches native values,
// `@lazy(name)` with a row name of lazy_bindings.def (the build step writes its number). Function
// and binding-object rows make a new value on every call; rows whose native side is not part of
// this build throw an error that names them. A number past the table is a fault of the build step
// and ends the process. Engine-facing.

#include <string_view>

namespace JSC {
class JSFunction;
}

namespace JSC {
class JSValue;
}

namespace kiv::Host {
class GlobalObject;
}

namespace kiv::builtins {

// The rows by name, numbered in row order.
namespace lazy_binding {
namespace position {
enum : unsigned {
#define KIV_LAZY_BINDING(name, text) name,
#include "module/builtins/lazy_bindings.def"
#undef KIV_LAZY_BINDING
    row_count
};
}  // namespace position
#define KIV_LAZY_BINDING(name, text) inline constexpr unsigned name = position::name;
#include "module/builtins/lazy_bindings.def"
#undef KIV_LAZY_BINDING
}  // namespace lazy_binding

inline constexpr unsigned lazy_binding_count = lazy_binding::position::row_count;

// The `@lazy` function of a global object: name "@lazy", length 0, not a constructor.
JSC::JSFunction* create_lazy_function(Host::GlobalObject* global);

// Native values of rows whose implementation lives in a higher layer (the command line's crash-testing
// object): registered at start-up, before any script runs. A row keeps its first registration.
using LazyBindingCreator = JSC::JSValue (*)(Host::GlobalObject*);
void register_lazy_binding(unsigned id, LazyBindingCreator creator);

// The name of binding `id` (the function's name, or what the row holds).
std::string_view lazy_binding_name(unsigned id);

}  // namespace kiv::builtins
