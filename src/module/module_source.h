#pragma once
// The runtime transpilation of one file: read, parse and visit with the runtime's options, print for
// the runtime with its source map. Engine-free.

#include <cstdint>
#include <string>
#include <string_view>

#include "module/resolved_source.h"
#include "sys/any_error.h"
#include "toolchain/ast.h"
#include "toolchain/logger.h"

namespace kiv {
namespace errors {
class SavedSourceMap;
}

namespace module_loader {

struct TranspileInput {
    std::string_view specifier;
    std::string_view path;
    ast::Loader loader = ast::Loader::tsx;
    ModuleType module_type = ModuleType::unknown;
    // Take the file's text as it is (no parse); used for plain JavaScript until CommonJS loads.
    bool no_transpile = false;
};

// Transpiles one file into `result`. Failures are "ParseError" (read or parse; the diagnostics are in
// `log`), the printer's errors, or "NotSupported" for loaders this loader does not handle yet. With
// `maps`, the printed module's mappings are saved under the path for stack traces.
AnyErrorCode transpile_file(const TranspileInput& input, logger::Log& log, errors::SavedSourceMap* maps, ResolvedSource& result);

} // namespace module_loader
} // namespace kiv
