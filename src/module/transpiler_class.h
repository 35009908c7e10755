#pragma once
// `Kiv.Transpiler`: scripts build a transpiler once from an options dictionary and use it to
// transform source text (TypeScript, JSX) and to list a file's imports and exports. The options
// are read once, in the constructor; the native set-up (define table, JSX settings, switches)
// lives in the object. Engine-facing.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "resolver/tsconfig.h"
#include "toolchain/ast.h"
#include "toolchain/defines.h"
#include "toolchain/parser/parser_options.h"

namespace kiv::module_loader {

// The options record of one transpiler; numeric codes as scripts cannot see them.
struct TranspilerOptions {
    struct Replacement {
        std::string name;
        DefineValue value;                // a plain value (string, number, boolean, null, undefined)
        std::optional<std::string> alias; // the `[name, value]` form
    };

    std::vector<std::pair<std::string, std::string>> define; // key, JSON text of the value
    std::vector<std::string> external;
    ast::Loader loader = ast::Loader::jsx;
    uint8_t target = 1; // 1 browser, 2 node, 3 kiv, 4 kiv_macro
    std::optional<resolver::TsconfigRecord> tsconfig;
    bool macros_enabled = true;
    std::string macro_remap_json; // empty: no remapping
    bool auto_import_jsx = false;
    bool allow_kiv_runtime = false;
    bool inline_constants = false;
    bool minify_whitespace = false;
    bool minify_syntax = false;
    bool minify_identifiers = false;
    bool dead_code_elimination = true;
    bool repl_mode = false;
    uint8_t source_map = 255; // 0 none, 1 inline, 2 external, 3 linked, 255 not set
    uint8_t packages = 2;     // 0 bundle, 1 external, 2 not set
    std::optional<bool> tree_shaking_option;
    bool tree_shaking = false;
    uint8_t trim_unused_imports = 2; // 0 off, 1 on, 2 not set
    bool has_exports = false;
    std::unordered_set<std::string> eliminate;
    std::vector<Replacement> replace;
    uint8_t log_level = 2; // 0 verbose, 1 debug, 2 info, 3 warn, 4 error
};

// What the methods parse and print with, built from the options.
struct TranspilerSetup {
    TranspilerOptions options;
    DefineTable defines;
    parser::JSXPragma jsx;
    bool dead_code_elimination = true;
    bool tree_shaking = false;
    bool trim_unused_imports = false;
};

// Registers the `Transpiler` member of the Kiv namespace (once, at start-up).
void register_transpiler_class();

} // namespace kiv::module_loader
