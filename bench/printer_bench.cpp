// Printing typescript's lib/typescript.js (9 MB, from the real-package test's npm cache; skipped when
// the cache is absent) from one parsed tree: megabytes of output per second, readable and minified.

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>

#include "../tests/toolchain/lexer_token_walk.h"
#include "toolchain/ast_stores.h"
#include "toolchain/parser/parser.h"
#include "toolchain/printer/printer.h"

namespace {

using namespace kiv;

// Parses the source once and prints the resulting tree again and again, so parsing stays out of
// the figures. parsed_compiler fills this struct on first use, and the readable and minified
// benchmarks share it. The log, source and symbols are kept beside the result because the printing
// step still needs the symbols and source. An empty result means that the file was absent or did
// not parse.
struct ParsedCompiler {
    std::string text;
    logger::Log log;
    std::unique_ptr<logger::Source> source;
    std::optional<parser::ParseResult> result;
    SymbolMap symbols { 1 };
};

// The object is allocated once and not deleted, so the references handed out stay valid until the
// process ends.
ParsedCompiler& parsed_compiler()
{
    static ParsedCompiler* parsed = [] {
        auto* p = new ParsedCompiler;
        std::ifstream in(lexer::testing::npm_fixture_dir() + "/node_modules/typescript/lib/typescript.js", std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        p->text = buffer.str();
        if (p->text.empty())
            return p;
        // Both stores are set up before the parser is constructed. This initializer runs only
        // once, so they are not reset here while a benchmark is using the tree.
        ExprStore::create_or_reset();
        StmtStore::create_or_reset();
        p->source = std::make_unique<logger::Source>("typescript.js", "file", p->text);
        parser::Parser parser(p->log, *p->source, parser::ParserOptions::init(parser::JSXPragma {}, ast::Loader::js));
        auto result = parser.parse();
        if (result) {
            // The symbols must be taken before the next statement moves the result away. Slot 0 is
            // the only one, as the map is made for one source.
            p->symbols.symbols_for_source[0] = result->symbols;
            p->result = std::move(*result);
        }
        return p;
    }();
    return *parsed;
}

void print_compiler(benchmark::State& state, bool minify)
{
    // The first caller pays for the parse here, before the timed loop begins.
    ParsedCompiler& parsed = parsed_compiler();
    if (!parsed.result) {
        state.SkipWithError("typescript/lib/typescript.js is not installed or does not parse (run scripts/setup)");
        return;
    }
    NoOpRenamer renamer { &parsed.symbols, parsed.source.get() };
    printer::PrintOptions options;
    options.minify_whitespace = minify;
    size_t output = 0;
    for (auto _ : state) {
        printer::PrintWriter writer;
        // Reserves the source size up front, which keeps buffer growth during printing low.
        writer.buffer.ensure_total_capacity(parsed.text.size());
        printer::Printer printer(writer, options, Renamer::of(renamer), &parsed.symbols, parsed.result->import_records);
        printer.print_stmts(parsed.result->stmts);
        writer.finish();
        // Every iteration prints the same tree with the same options, so the last size stands for
        // all of them.
        output = writer.buffer.size();
        benchmark::DoNotOptimize(writer.buffer.data());
    }
    // Bytes processed counts output, which shrinks when minified; source_MB/s below counts input,
    // so that figure compares the two modes on equal work.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(output));
    state.counters["output_MB"] = double(output) / 1e6;
    state.counters["source_MB/s"] = benchmark::Counter(double(parsed.text.size()) / 1e6 * double(state.iterations()),
                                                       benchmark::Counter::kIsRate);
}

void BM_PrintTypeScriptCompilerReadable(benchmark::State& state) { print_compiler(state, false); }
void BM_PrintTypeScriptCompilerMinified(benchmark::State& state) { print_compiler(state, true); }
BENCHMARK(BM_PrintTypeScriptCompilerReadable)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PrintTypeScriptCompilerMinified)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
