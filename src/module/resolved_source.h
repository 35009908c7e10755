#pragma once
// The record every module load ends in (what the engine bridge turns into an engine module) and the
// choice of a module's `Loader` from its path, query and import attributes. Engine-free.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/js_value.h"
#include "sys/any_error.h"
#include "toolchain/ast.h"

namespace kiv {
class ModuleInfo;
}

namespace kiv::module_loader {

class MappedCode;
class MappedText;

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

// Tags from 512 on name a module of the internal module registry (builtins/builtin_module_tags.h).

struct ResolvedSource {
    std::string specifier;
    std::string source_code;
    std::string source_url;
    bool is_commonjs_module = false;
    // Tag CustomExtension only: the registered `require` extension handler that loads the file.
    void* custom_extension = nullptr;
    // Tags ObjectExports and DefaultExport: the exports value (the record lives on the stack of
    // the script thread while it is consumed, so the collector sees the value).
    EncodedJSValue export_value = 0;
    ResolvedSourceTag tag = ResolvedSourceTag::PlainSource;
    // The module's mappings went into the saved source maps under `source_url`.
    bool register_source_map = false;
    // Parsed and printed by this load (not taken from the transpiler cache): a CommonJS record of
    // this kind starts the require() look-ahead of its children.
    bool freshly_transpiled = false;
    // With freshly_transpiled, for a CommonJS module: the literal specifiers of its require() calls
    // as the parse recorded them (in order, each once), so the look-ahead need not scan the output.
    std::optional<std::vector<std::string>> literal_requires;
    // For an ES module parsed by this load when the caller asked (TranspileInput::want_static_imports):
    // its static imports and re-exports as written, with where each path stands in the file (1-based
    // line, 0-based column), so a load can wait for packages being installed before the engine links.
    struct StaticImport {
        std::string specifier;
        uint32_t line = 0;
        uint32_t column = 0;
        std::string line_text;
    };
    std::optional<std::vector<StaticImport>> static_imports;
    // The module's imports and exports for the engine (ES modules only); none: the engine parses.
    std::shared_ptr<ModuleInfo> module_info;
    // The same, serialized, as a compiled program's payload carries it for a bundled chunk (the
    // payload lives as long as the process); used when `module_info` is none.
    std::string_view module_info_bytes;
    // The engine's compiled code of `source_code` from the transpiler cache (mapped_code.h); none: the
    // engine parses.
    std::shared_ptr<MappedCode> compiled_code;
    // A CommonJS output from the transpiler cache left in the mapping of its file (only for a caller
    // that asked with TranspileInput::text_as_mapping); `source_code` is then empty.
    std::shared_ptr<MappedText> mapped_text;

    uint32_t tag_value() const { return static_cast<uint32_t>(tag); }
};

// A record, or the error that stands in for it: an `AnyError` code and the script error object
// (a ResolveMessage, a BuildMessage, an aggregate of them, or a thrown exception).
struct ResolvedSourceResult {
    ResolvedSource source;
    AnyErrorCode error_code = 0;
    EncodedJSValue error_value = 0;
    bool success = false;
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
// `package_type` is the nearest package.json's "type" for ".js" and ".ts" files.
LoaderChoice choose_loader(std::string_view key, std::string_view type_attribute, ModuleType package_type = ModuleType::unknown);

// kiv.lock, package.json, *.jsonc, tsconfig.*.json and jsconfig.*.json: JSON with comments.
bool is_jsonc_file_name(std::string_view name);

} // namespace kiv::module_loader
