// The parse pass on large real files from the real-package test's npm cache (skipped when the cache
// is absent): typescript's lib/typescript.js (9 MB of JavaScript), its lib.dom.d.ts (1.9 MB of
// declarations) and zod's core schemas.ts (TypeScript with code). Megabytes per second, the memory one
// parse's tree holds in its arena, and the process's peak memory; one variant also runs the visit pass.

#include <sys/resource.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>

#include "../tests/toolchain/lexer_token_walk.h"
#include "toolchain/ast_stores.h"
#include "toolchain/parser/parser.h"

namespace {

const std::string& fixture(const std::string& relative)
{
    static std::map<std::string, std::string> texts;
    auto [it, inserted] = texts.try_emplace(relative);
    if (inserted) {
        std::ifstream in(kiv::lexer::testing::npm_fixture_dir() + "/node_modules/" + relative, std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        it->second = buffer.str();
    }
    return it->second;
}

double peak_rss_mb()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

void parse_fixture(benchmark::State& state, const std::string& relative, kiv::ast::Loader loader, bool visit)
{
    const std::string& text = fixture(relative);
    if (text.empty()) {
        state.SkipWithError((relative + " is not installed (run scripts/setup)").c_str());
        return;
    }
    using namespace kiv;
    // Each parse's tree lives in an arena that the next parse starts over.
    ParseArena arena;
    for (auto _ : state) {
        ParseArenaGuard guard = arena.reset_and_enter();
        logger::Log log;
        logger::Source source(relative, "file", text);
        parser::ParserOptions options = parser::ParserOptions::init(parser::JSXPragma {}, loader);
        options.features.top_level_await = true;
        parser::Parser parser(log, source, std::move(options));
        auto result = visit ? parser.parse() : parser.parse_without_visit();
        if (!result) {
            state.SkipWithError("the parse failed");
            return;
        }
        benchmark::DoNotOptimize(result->symbols.size());
        guard.restore();
    }
    // One more parse outside the timing: the memory its tree holds in the arena.
    double tree_mb = 0;
    {
        ParseArenaGuard guard = arena.reset_and_enter();
        logger::Log log;
        logger::Source source(relative, "file", text);
        parser::ParserOptions options = parser::ParserOptions::init(parser::JSXPragma {}, loader);
        options.features.top_level_await = true;
        parser::Parser parser(log, source, std::move(options));
        auto result = visit ? parser.parse() : parser.parse_without_visit();
        benchmark::DoNotOptimize(result.has_value());
        size_t bytes = 0;
        mi_heap_visit_blocks(arena.heap(), false, [](const mi_heap_t*, const mi_heap_area_t* area, void*, size_t, void* sum) {
            *static_cast<size_t*>(sum) += area->used * area->block_size;
            return true;
        }, &bytes);
        tree_mb = double(bytes) / 1e6;
        guard.restore();
    }
    arena.deinit();
    state.counters["arena_MB"] = tree_mb;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    state.counters["MB/s"] = benchmark::Counter(double(text.size()) / 1e6 * double(state.iterations()),
                                                benchmark::Counter::kIsRate);
    state.counters["peak_rss_MB"] = peak_rss_mb();
    state.counters["file_MB"] = double(text.size()) / 1e6;
}

void BM_ParseTypeScriptCompiler(benchmark::State& state)
{
    parse_fixture(state, "typescript/lib/typescript.js", kiv::ast::Loader::js, false);
}
BENCHMARK(BM_ParseTypeScriptCompiler)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ParseAndVisitTypeScriptCompiler(benchmark::State& state)
{
    parse_fixture(state, "typescript/lib/typescript.js", kiv::ast::Loader::js, true);
}
BENCHMARK(BM_ParseAndVisitTypeScriptCompiler)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ParseDomDeclarations(benchmark::State& state)
{
    parse_fixture(state, "typescript/lib/lib.dom.d.ts", kiv::ast::Loader::ts, false);
}
BENCHMARK(BM_ParseDomDeclarations)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ParseZodSchemas(benchmark::State& state)
{
    parse_fixture(state, "zod/src/v4/core/schemas.ts", kiv::ast::Loader::ts, false);
}
BENCHMARK(BM_ParseZodSchemas)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
