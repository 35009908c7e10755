#pragma once
// `Kiv.Transpiler`: scripts build a transpiler once from an options dictionary and use it to
// transform source text (TypeScript, JSX) and to list a file's imports and exports. The options
// are read once, in the constructor; the native set-up (define table, JSX settings, switches)
// lives in the native record of the object.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/generated/generated_class.h"
#include "resolver/tsconfig.h"
#include "sys/any_error.h"
#include "toolchain/logger.h"
#include "toolchain/ast.h"
#include "toolchain/defines.h"
#include "toolchain/linker/external_modules.h"
#include "toolchain/parser/parser_options.h"

namespace JSC {
class CallFrame;
class JSGlobalObject;
}

namespace kiv::parser {
struct ParseResult;
}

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
    // What a resolving build would leave as written; a single-file transform resolves nothing, so
    // its imports stay as written whatever these say.
    linker::ExternalModules externals;
    bool packages_external = false;
    parser::JSXPragma jsx;
    bool dead_code_elimination = true;
    bool tree_shaking = false;
    bool trim_unused_imports = false;

    logger::Level log_level() const { return logger::Level(options.log_level); }
};

// The source path a method's input is parsed under, per loader ("input.tsx" for tsx...).
std::string_view transpiler_input_path(ast::Loader loader);

// One transform's outcome. `parsed` false: the parse failed (its messages are in the log); a
// non-zero `print_error` names the printer's failure.
struct TransformOutput {
    std::string code;
    bool parsed = false;
    AnyErrorCode print_error = 0;
    bool needs_script_thread = false; // a macro call was met off the script thread: do it again there
};

// Parses and prints `code` with the set-up, engine-free: it runs on the script thread or on a
// worker (it resets the calling thread's syntax-tree stores). With the inline source-map mode the
// code ends with the map as a data URL.
// In REPL mode the code goes through `repl_wrapped` first.
TransformOutput transform_source(const TranspilerSetup& setup, std::string_view code, ast::Loader loader, logger::Log& log);

// In REPL mode a text that starts with "{" and does not end with ";" is an object literal: it is
// parsed in parentheses.
std::string repl_wrapped(std::string code);

// `exports.eliminate` and `exports.replace` applied to the top-level statements (and the parts) and
// the export list of a parse. The replacement strings stay in `options`, which must outlive the
// printed tree. False with an error in `log` when a `[name, value]` replacement's name is taken.
bool apply_export_options(const TranspilerOptions& options, parser::ParseResult& parsed, logger::Log& log);

// Tree shaking of the file on its own, by its parts (after `apply_export_options`): parts without
// effects that no kept part uses go, and with `trim_unused_imports` the import names only they used.
void shake_unused_parts(parser::ParseResult& parsed, bool trim_unused_imports);

// The parser options of one parse of the set-up.
parser::ParserOptions transpiler_parser_options(const TranspilerSetup& setup, ast::Loader loader);

// The native record behind a script `Transpiler` (transpiler.classes.json). The set-up is shared:
// the wrapper holds it, and each pool `transform` holds it too until its promise settles, so a
// transform outlives a transpiler that is collected meanwhile.
class Transpiler {
public:
    explicit Transpiler(std::shared_ptr<const TranspilerSetup> setup) : setup(std::move(setup)) {}

    static HostCallResult constructor(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    HostCallResult scan(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    HostCallResult scan_imports(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    HostCallResult transform(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    HostCallResult transform_sync(JSC::JSGlobalObject* global, JSC::CallFrame* frame);

    void finalize() { delete this; }
    size_t estimated_size() const;

    std::shared_ptr<const TranspilerSetup> setup;
};

// Registers the `Transpiler` class and member of the Kiv namespace (once, at start-up).
void register_transpiler_class();

} // namespace kiv::module_loader
