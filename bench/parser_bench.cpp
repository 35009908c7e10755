// Parsing typescript's lib/typescript.js (9 MB, from the real-package test's npm cache; skipped when
// the cache is absent) with the parse pass: megabytes per second and the process's peak memory.

#include <sys/resource.h>

#include <fstream>
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>

#include "../tests/toolchain/lexer_token_walk.h"
#include "sys/ast_stores.h"
#include "toolchain/parser/parser.h"

namespace {

const std::string& typescript_source()
{
    static const std::string text = [] {
        std::ifstream in(kiv::lexer::testing::npm_fixture_dir() + "/node_modules/typescript/lib/typescript.js",
                         std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        return buffer.str();
    }();
    return text;
}

double peak_rss_mb()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

void BM_ParseTypeScriptCompiler(benchmark::State& state)
{
    const std::string& text = typescript_source();
    if (text.empty()) {
        state.SkipWithError("typescript/lib/typescript.js is not installed (run scripts/setup)");
        return;
    }
    using namespace kiv;
    const double rss_before = peak_rss_mb();
    size_t statements = 0;
    // Each parse's tree lives in an arena that the next parse starts over.
    ParseArena arena;
    for (auto _ : state) {
        ParseArenaGuard guard = arena.reset_and_enter();
        logger::Log log;
        logger::Source source("typescript.js", "file", text);
        parser::Parser parser(log, source, parser::ParserOptions::init(parser::JSXPragma {}, ast::Loader::js));
        auto result = parser.parse();
        if (!result) {
            state.SkipWithError("the parse failed");
            return;
        }
        statements += result->stmts.len;
        benchmark::DoNotOptimize(result->symbols.size());
        guard.restore();
    }
    arena.deinit();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    state.counters["MB/s"] = benchmark::Counter(double(text.size()) / 1e6 * double(state.iterations()),
                                                benchmark::Counter::kIsRate);
    state.counters["peak_rss_MB"] = peak_rss_mb();
    state.counters["rss_growth_MB"] = peak_rss_mb() - rss_before;
    state.counters["file_MB"] = double(text.size()) / 1e6;
}
BENCHMARK(BM_ParseTypeScriptCompiler)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
