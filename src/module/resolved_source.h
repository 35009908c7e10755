#pragma once
// The record every module load ends in (what the engine bridge turns into an engine module) and the
// choice of a module's `Loader` from its path, query and import attributes. Engine-free.

#include <cstdint>
#include <string>
#include <string_view>

#include "toolchain/ast.h"

namespace kiv::module_loader {

// How the bridge makes an engine module of a record.
enum class ResolvedSourceTag : uint32_t {
    PlainSource = 0,
    EsmByType = 1,
    CommonJsByType = 2,
    GeneratedModule = 6,
    JsonText = 7,
    ObjectExports = 8,
    DefaultExport = 9,
    CustomExtension = 10,
};

struct ResolvedSource {
    std::string specifier;
    std::string source_code;
    std::string source_url;
    bool is_commonjs_module = false;
    ResolvedSourceTag tag = ResolvedSourceTag::PlainSource;
    // The module's mappings went into the saved source maps under `source_url`.
    bool register_source_map = false;
};

// Module type by extension and package: 0 unknown, 1 CommonJS, 2 ES module.
enum class ModuleType : uint8_t { unknown = 0, commonjs = 1, esm = 2 };

struct LoaderChoice {
    ast::Loader loader = ast::Loader::none; // none: undecided
    ModuleType module_type = ModuleType::unknown;
    std::string file_path;                  // the key without its query
};

// The loader of the module at `key` (an absolute path, maybe with a query) imported with the
// `type` attribute `type_attribute` (empty: none): the extension's loader, JSON with comments for
// the config file names, "?raw" as text, then a known attribute; and the module type by extension.
// `package_type` is the enclosing package's "type" for ".js" and ".ts" files.
LoaderChoice choose_loader(std::string_view key, std::string_view type_attribute, ModuleType package_type = ModuleType::unknown);

// The extension of the last path component, '.' included; none for names like ".env".
std::string_view file_extension(std::string_view path);

} // namespace kiv::module_loader
