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
    uint8_t output_format = 0; // 0 as parsed, 2 for the transpiler's target
    uint8_t target = 0;
    bool minify_whitespace = false;
    bool minify_syntax = false;
    bool minify_identifiers = false; // short names for nested scopes' symbols
    bool emit_dce_annotations = false;
    bool with_source_map = true; // still off when KIV_FEATURE_FLAG_DISABLE_SOURCE_MAPS is true
};

struct ModulePrint {
    AnyErrorCode error = 0;
    size_t written = 0;
    std::optional<sourcemap::SourceMapChunk> chunk; // with mappings: the mappings text and counts
    bool ok() const { return error == 0; }
};

// Prints the module's statements into `writer` and finishes it. Names are printed as declared (or
// minified in nested scopes with `minify_identifiers`); the
// CommonJS output format (1) needs export forms this printer does not have yet and is refused
// ("Unsupported").
ModulePrint print_module_for_runtime(PrintWriter& writer, parser::ParseResult& parsed, const logger::Source& source,
                                     const RuntimePrintOptions& options);

} // namespace kiv::printer
