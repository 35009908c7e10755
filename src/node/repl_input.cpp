/*
 * Parses an input in REPL mode and prints the resulting tree as script text, returning nothing if
 * parsing, the optional await test or printing fails.
 */
#include "node/repl_input.h"

#include "toolchain/ast_stores.h"
#include "toolchain/printer/printer_module.h"
#include "toolchain/printer/printer_variants.h"

namespace kiv::node_repl {

std::optional<std::string> print_repl_input(const logger::Source& source, parser::ParserOptions options, bool only_when_awaiting)
{
    options.repl_mode = true;
    options.features.top_level_await = true;
    // Both stores are reset before the parser runs, so a tree the thread still holds from an
    // earlier parse must not be used after this call.
    ExprStore::create_or_reset();
    StmtStore::create_or_reset();
    logger::Log log;
    parser::Parser parser(log, source, std::move(options));
    std::optional<parser::ParseResult> parsed = parser.parse();
    if (!parsed || log.has_errors())
        return std::nullopt;
    // A keyword range of length zero or less means no top-level await was found.
    if (only_when_awaiting && parsed->top_level_await_keyword.length <= 0)
        return std::nullopt;
    printer::PrintWriter writer;
    printer::RuntimePrintOptions print_options;
    print_options.output_format = 2;
    print_options.target = uint8_t(printer::Target::kiv);
    print_options.with_source_map = false;
    printer::ModulePrint printed = printer::print_module_for_runtime(writer, *parsed, source, print_options);
    if (!printed.ok())
        return std::nullopt;
    return std::string(writer.text());
}

}  // namespace kiv::node_repl
