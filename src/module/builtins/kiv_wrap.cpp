/*
 * Builds the included text into the program and returns a view.
 */
#include "module/builtins/kiv_wrap.h"

namespace kiv::builtins {

std::string_view kiv_wrap_source()
{
    static constexpr std::string_view text =
#include "builtins/kiv_wrap.js.inc"
        ;
    return text;
}

}  // namespace kiv::builtins
