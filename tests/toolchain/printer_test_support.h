/*
 * Runs the parser, a renamer that keeps names and the printer in one call, and hands back strings
 * that outlive all of them. Each helper makes its own symbol map and writer, so calls share no
 * printer state. Text helpers put the parser's symbols in slot 0 of the map, while print_tree
 * takes an expression that is already built. A failed parse comes back as output text, so it
 * appears in the comparison that fails.
 */
#pragma once
// Parse a text and print it back: the printer tests compare the exact output.

#include <string>
#include <string_view>

#include "../toolchain/parser_test_support.h"
#include "toolchain/printer/printer.h"
#include "toolchain/renamer.h"
#include "toolchain/sourcemap/source_map_builder.h"

namespace kiv::printer::testing {

// The defaults print readable text. Tests set fields by designated initialisers, which must follow
// the order of declaration, so reordering fields can break callers.
struct PrintSetup {
    bool minify_whitespace = false;
    bool minify_syntax = false;
    bool infinity_name = false;
    bool emit_dce_annotations = false;
    bool ascii_only = false;
    // Run the visit pass first (symbols bound, lowering done); otherwise the tree is printed as written.
    bool visit = false;
};

// The visit flag isn't carried over, since it concerns the parse and not the printer. Options not
// set here keep their PrintOptions defaults.
inline PrintOptions options_of(const PrintSetup& setup)
{
    PrintOptions options;
    options.minify_whitespace = setup.minify_whitespace;
    options.minify_syntax = setup.minify_syntax;
    options.infinity_name = setup.infinity_name;
    options.emit_dce_annotations = setup.emit_dce_annotations;
    options.ascii_only = setup.ascii_only;
    return options;
}

// The printed text of a parsed source (names unchanged), or "<parse error: ...>".
inline std::string print_source(std::string source, PrintSetup setup = {}, ast::Loader loader = ast::Loader::js)
{
    // The parse result has to stay alive until the text is copied, because the renamer is given
    // the address of its source.
    auto parsed = parser::testing::parse_text(std::move(source), loader, "input.js", setup.visit);
    if (!parsed->result)
        return "<parse error: " + parsed->first_error() + ">";
    SymbolMap symbols(1);
    symbols.symbols_for_source[0] = parsed->result->symbols;
    NoOpRenamer renamer { &symbols, &parsed->source };
    PrintWriter writer;
    Printer printer(writer, options_of(setup), Renamer::of(renamer), &symbols, parsed->result->import_records);
    printer.print_stmts(parsed->result->stmts);
    writer.finish();
    return std::string(writer.text());
}

// One expression tree printed at the lowest level.
inline std::string print_tree(ast::Expr expr, PrintSetup setup = {}, ast::Level level = ast::Level::lowest)
{
    // The map gets no symbols, so this suits trees that don't refer to any.
    SymbolMap symbols(1);
    logger::Source source("tree.js", "file", "");
    NoOpRenamer renamer { &symbols, &source };
    PrintWriter writer;
    Printer printer(writer, options_of(setup), Renamer::of(renamer), &symbols);
    printer.print_expr(expr, level, 0);
    writer.finish();
    return std::string(writer.text());
}

// After a failed parse only output is filled, with the error; count stays 0 and the other strings
// stay empty.
struct MappedPrint {
    std::string source;
    std::string output;
    std::string mappings;
    uint64_t count = 0;
};

// Prints with a source-map builder; the parse must succeed.
inline MappedPrint print_with_source_map(std::string source, PrintSetup setup = {},
                                         ast::Loader loader = ast::Loader::js)
{
    MappedPrint result;
    // The text is passed as a copy, not moved, because the original is moved into the result at
    // the end.
    auto parsed = parser::testing::parse_text(source, loader, "input.js", setup.visit);
    if (!parsed->result) {
        result.output = "<parse error: " + parsed->first_error() + ">";
        return result;
    }
    SymbolMap symbols(1);
    symbols.symbols_for_source[0] = parsed->result->symbols;
    NoOpRenamer renamer { &symbols, &parsed->source };
    PrintWriter writer;
    sourcemap::SourceMapBuilder builder(nullptr, parsed->text, 0);
    Printer printer(writer, options_of(setup), Renamer::of(renamer), &symbols, parsed->result->import_records);
    // Has to be set before printing starts, since mappings are gathered while statements are
    // printed.
    printer.set_source_map_builder(&builder);
    printer.print_stmts(parsed->result->stmts);
    // The chunk is made from the printed buffer before the writer is finished.
    sourcemap::SourceMapChunk chunk = builder.finish_chunk(writer.buffer.view());
    writer.finish();
    result.source = std::move(source);
    result.output = std::string(writer.text());
    result.mappings = std::string(chunk.buffer.view());
    result.count = chunk.mappings_count;
    return result;
}

} // namespace kiv::printer::testing
