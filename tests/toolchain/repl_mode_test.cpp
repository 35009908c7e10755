// The parser's REPL mode through a whole parse and the runtime printer: the output is a script (no
// import or export statement is left), declarations become globals, the helpers and imports load
// inside the input's function, and __filename/__dirname stay the session's globals.

#include <gtest/gtest.h>

#include <string>

#include "toolchain/ast_stores.h"
#include "toolchain/logger.h"
#include "toolchain/parser/parser.h"
#include "toolchain/printer/printer_module.h"
#include "toolchain/printer/printer_variants.h"

namespace kiv::parser {
namespace {

// Folds both failures into marker texts instead of asserting here. The markers hold none of the
// pieces the test looks for, so a failed parse or print shows up as a missing piece, with the
// marker printed beside the input.
std::string repl_output(const std::string& text)
{
    logger::Log log;
    logger::Source source("[repl]", "file", text);
    ParserOptions options = ParserOptions::init(JSXPragma {}, ast::Loader::tsx);
    options.repl_mode = true;
    options.features.top_level_await = true;
    // The node stores are set up anew before the parser is built, since this function runs once
    // per case in one process.
    ExprStore::create_or_reset();
    StmtStore::create_or_reset();
    Parser parser(log, source, std::move(options));
    std::optional<ParseResult> parsed = parser.parse();
    if (!parsed || log.has_errors())
        return "<parse error>";
    printer::PrintWriter writer;
    printer::RuntimePrintOptions print_options;
    print_options.output_format = 2;
    print_options.target = uint8_t(printer::Target::kiv);
    print_options.with_source_map = false;
    printer::ModulePrint printed = printer::print_module_for_runtime(writer, *parsed, source, print_options);
    if (!printed.ok())
        return "<print error>";
    return std::string(writer.text());
}

// Goes line by line and looks only at how a line starts after its leading spaces. A call such as
// `await import("path")` passes, and so would a line starting with `import(`, because the keyword
// must be followed by a space or a brace.
bool has_static_import_or_export(const std::string& out)
{
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        // The last line may lack a line break; npos as the length then takes the rest of the text.
        std::string_view line = std::string_view(out).substr(at, end == std::string::npos ? std::string::npos : end - at);
        while (!line.empty() && line.front() == ' ')
            line.remove_prefix(1);
        if (line.starts_with("import ") || line.starts_with("import{") || line.starts_with("export "))
            return true;
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return false;
}

TEST(ReplMode, WholeParseGivesAScript)
{
    // Each piece is searched from the start of the output, so the order of `contains` is not
    // checked.
    struct Case {
        std::string_view input;
        std::vector<std::string_view> contains;
    };
    // `E.B` expects `value: 1` because B is the second member, numbered from 0: the enum access is
    // replaced by its number. The rows with `(async () => {` cover what has to be awaited or
    // loaded: an import, a decorator, a top-level await and JSX.
    const Case cases[] = {
        { "let a = 1; a + 1", { "var a;", "a = 1;", "value: a + 1" } },
        { "import { basename } from 'path'; basename('/x/y')", { "await import(\"path\")", "(async () => {" } },
        { "function dec(c) { return c }\n@dec class K {}", { "await import(\"kiv:wrap\")", "(async () => {", "var K;" } },
        { "enum E { A, B }\nE.B", { "var E;", "value: 1" } },
        { "const x: number = await Promise.resolve(2); x", { "var x;", "(async () => {", "value: x" } },
        { "__filename + __dirname", { "value: __filename + __dirname" } },
        { "const el = <div/>", { "var el;", "(async () => {" } },
        { "const k = 1; k + 1", { "const k = 1;", "value: k + 1" } },
    };
    for (const Case& c : cases) {
        std::string out = repl_output(std::string(c.input));
        EXPECT_FALSE(has_static_import_or_export(out)) << c.input << "\n" << out;
        for (std::string_view piece : c.contains)
            EXPECT_NE(out.find(piece), std::string::npos) << c.input << " lacks " << piece << "\n" << out;
    }
}

}  // namespace
}  // namespace kiv::parser
