#pragma once
// The engine-free rules of the script-facing resolve entry (module-loader hooks and require.resolve):
// the length limit, which specifiers resolve plugins see and under which namespace, the referrer as
// a path, and the import kind named in failure messages.

#include <cstddef>
#include <string_view>
#include <utility>

#include "toolchain/logger.h"

namespace kiv::resolver {

struct SpecifierEntry {
    // Longer specifiers fail at once with "NameTooLong".
    static constexpr size_t max_specifier_length = 1536;

    // Plugins are asked when the text after the last "." starts with a letter (or a byte of 0x80 or
    // more), or when the specifier does not start with "/" and holds a ":".
    static bool offered_to_plugins(std::string_view specifier);
    // The text before the first ":" is the namespace when it is not empty; the path is the rest.
    static std::pair<std::string_view, std::string_view> plugin_namespace_and_path(std::string_view specifier);
    // The referrer without a leading "file://".
    static std::string_view referrer_path(std::string_view referrer);
    // "import-statement" for module-loader imports, "require-resolve" for require.resolve, else
    // "require-call".
    static ImportKind failure_import_kind(bool is_import, bool is_require_resolve);
};

} // namespace kiv::resolver
