#pragma once
// The ES module text of a text file: its contents as the default export. Engine-free.

#include <string>
#include <string_view>

namespace kiv::module_loader {

std::string default_string_module_text(std::string_view text);

} // namespace kiv::module_loader
