#pragma once
// The text of `kiv:wrap`, the runtime support module that transpiled code imports its helpers from
// (module interop, standard and legacy decorators, private members, `using`). Engine-free.

#include <string_view>

namespace kiv::builtins {

// ES module text (ASCII), static for the whole process; from builtins/kiv_wrap.js.
std::string_view kiv_wrap_source();

}  // namespace kiv::builtins
