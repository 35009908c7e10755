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

// The names the helpers declare, in this order.
enum class HelperName : uint8_t {
    create, def_prop, get_own_prop_desc, get_own_prop_names, get_proto_of, has_own_prop, common_js, esm, export_,
    copy_props, to_esm, to_common_js, re_export, require, create_require,
};
// Every name the helpers declare (short ones when identifiers are minified); the renamer keeps
// chunk symbols off them.
std::span<const std::string_view> runtime_helper_names(bool minified);
std::string_view runtime_helper_name(HelperName which, bool minified);
// Only the helpers in `used` are written, with the shortcuts they read.
void write_runtime_helpers(uint16_t used, bool minify_whitespace, bool minify_identifiers, std::string& out);

} // namespace kiv::bundler
