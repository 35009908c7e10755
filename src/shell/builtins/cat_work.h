#pragma once
// cat's option check. The copying itself is reads and writes on the interpreter's loop.

#include <span>
#include <string>
#include <string_view>

namespace kiv::shell {

// Only the first argument is examined; empty when every argument is a file operand, else the
// whole message.
std::string check_cat_args(std::span<const std::string_view> args);

} // namespace kiv::shell
