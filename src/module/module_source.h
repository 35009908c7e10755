#pragma once
// The runtime transpilation of one file into its module record: the loaders that need no parse
// (assets, WebAssembly, SQLite, HTML), the data loaders (JSON text; JSON with comments, TOML, YAML,
// JSON5 as their value), text, and JavaScript, TypeScript and JSX parsed and visited with the file's
// tsconfig settings, printed for the runtime as an ES module or, for a CommonJS file, as the
// function the CommonJS loader calls, with the mappings saved for stack traces. Engine-free apart
// from the global object that value-exporting loaders make their value in.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "module/resolved_source.h"
#include "sys/any_error.h"
#include "toolchain/ast.h"
#include "toolchain/logger.h"

namespace JSC {
class JSGlobalObject;
}

namespace kiv {
namespace errors {
class SavedSourceMap;
}
namespace resolver {
struct TsconfigRecord;
}

namespace module_loader {

struct TranspileInput {
    std::string_view specifier;
    std::string_view path;
    ast::Loader loader = ast::Loader::tsx;
    // By extension and package (choose_loader); decides a file with neither import/export nor
    // CommonJS names, and the record's tag.
    ModuleType module_type = ModuleType::unknown;
    // The file's text without parsing (JavaScript taken as written, data as text).
    bool no_transpile = false;
    // "undefined" for the entry point.
    std::string_view referrer = "undefined";
    // Contents to use instead of reading the file (plugin or blob contents, evaluated text).
    std::optional<std::string_view> virtual_source;
    // The enclosing tsconfig.json (JSX and decorator settings); none: the defaults.
    const resolver::TsconfigRecord* tsconfig = nullptr;
    // The script thread's global object, which loaders that export a value (data files, file paths)
    // make it in; without one they fail with "NotSupported". None on a worker thread.
    JSC::JSGlobalObject* global = nullptr;
    bool is_main_module = false;
    // Record the module's imports and exports (ModuleInfo) for the engine.
    bool want_module_info = false;
    // Record an ES module's static imports (ResolvedSource::static_imports). The stored outputs of
    // the transpiler cache keep no import list, so such a load parses the file.
    bool want_static_imports = false;
    // A debugger asks for the map inside the printed code as well (a data URL).
    bool inline_source_map = false;
    // The folder the inline map shows paths relative to, ending with "/".
    std::string_view top_level_dir;
    // Under hot reloading a SQLite import keeps one database per path across reloads.
    bool hot_reload = false;
    // The CommonJS function wrapper left out (the main module of evaluated text).
    bool remove_commonjs_wrapper = false;
    // The caller reads a CommonJS output from the transpiler cache from `ResolvedSource::mapped_text`
    // (require() does): the text is not copied out of the cache file.
    bool text_as_mapping = false;
    // A worker-pool job: the engine's code of the output is compiled with it (ResolvedSource::
    // compiled_code), so the script thread does not parse the text. Not when `awaited` is set by then:
    // the script thread waits for this record, and compiling would only delay it. With
    // `wait_for_compiler`, a job waits for a busy compiler until `awaited` is set, or while
    // `jobs_in_flight` counts others beside it.
    bool compile_code = false;
    bool wait_for_compiler = false;
    const std::atomic<bool>* awaited = nullptr;
    const std::atomic<uint32_t>* jobs_in_flight = nullptr;
};

// Transpiles one file into `result`. Failures: "ParseError" (read or parse; the diagnostics are in
// `log`), "NotSupported" (a loader this runtime cannot load, or a value-exporting loader without a
// global object; with a message in `log`), the printer's errors. With `maps`, the printed module's
// mappings are saved under the path for stack traces. Safe to call on any thread without a global
// object (it uses the calling thread's syntax-tree stores).
AnyErrorCode transpile_file(const TranspileInput& input, logger::Log& log, errors::SavedSourceMap* maps, ResolvedSource& result);

// The ES module text a runtime-generated module of these loaders gets (tag GeneratedModule).
std::string_view sqlite_module_text(bool hot_reload);
std::string_view wasm_runner_module_text();

} // namespace module_loader
} // namespace kiv
