#pragma once
// The runtime's print of one parsed module: the text the engine evaluates and, unless source maps
// are switched off, the mappings back to the file as written.
#include <cstdint>
#include <optional>

#include "toolchain/parser/parser.h"
#include "toolchain/printer/printer.h"
#include "toolchain/sourcemap/source_map_builder.h"

namespace kiv::printer {

struct RuntimePrintOptions {
    uint8_t output_format = 0; // 0 as parsed, 1 CommonJS exports, 2 for the transpiler's target
    uint8_t target = 0;
    bool minify_whitespace = false;
    bool minify_syntax = false;
    bool minify_identifiers = false; // short names for nested scopes' symbols
    bool emit_dce_annotations = false;
    bool with_source_map = true; // still off when KIV_FEATURE_FLAG_DISABLE_SOURCE_MAPS is true
    // The CommonJS output form's helper for exported variables (a function of a target and an
    // object of getters, as the runtime's `__export`); needed when the file exports a variable.
    std::optional<Ref> commonjs_export_helper;
};

struct ModulePrint {
    AnyErrorCode error = 0;
    size_t written = 0;
    std::optional<sourcemap::SourceMapChunk> chunk; // with mappings: the mappings text and counts
    bool ok() const { return error == 0; }
};

// Prints the module's statements into `writer` and finishes it. Names are printed as declared (or
// minified with `minify_identifiers`). The CommonJS output format (1) writes the file's own exports
// as definitions on `module.exports` (imports and re-exports keep their form), with names as
// declared, no prelude and two line feeds at the end; target and module format are the plain ones.
ModulePrint print_module_for_runtime(PrintWriter& writer, parser::ParseResult& parsed, const logger::Source& source,
                                     const RuntimePrintOptions& options);

} // namespace kiv::printer
