#pragma once
// The functions a bundle calls to wrap CommonJS files, lazily initialise ES modules and build
// namespace objects. Only the helpers a chunk uses are written, each after the ones it needs.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kiv::bundler {

enum RuntimeHelper : uint16_t {
    helper_common_js = 1 << 0,   // __commonJS
    helper_esm = 1 << 1,         // __esm
    helper_export = 1 << 2,      // __export
    helper_to_esm = 1 << 3,      // __toESM
    helper_to_common_js = 1 << 4, // __toCommonJS
    helper_re_export = 1 << 5,   // __reExport
};

// Every name the helpers declare; the renamer keeps chunk symbols off them.
std::span<const std::string_view> runtime_helper_names();
void write_runtime_helpers(uint16_t used, bool minify_whitespace, std::string& out);

} // namespace kiv::bundler
