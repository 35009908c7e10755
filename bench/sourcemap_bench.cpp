// Source maps over typescript's lib/typescript.js (9 MB, from the npm fixture cache; skipped when
// absent): printing with mappings against printing without, decoding the mappings text, building
// the compact blob from it, and looking positions up in the list and in the blob.

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>

#include "../tests/toolchain/lexer_token_walk.h"
#include "toolchain/ast_stores.h"
#include "toolchain/parser/parser.h"
#include "toolchain/printer/printer.h"
#include "toolchain/sourcemap/internal_source_map.h"
#include "toolchain/sourcemap/mapping_list.h"
#include "toolchain/sourcemap/source_map_builder.h"

namespace {

using namespace kiv;

// Measures source map work on one large JavaScript file that is read and parsed once and then
// shared by the benchmarks. The first call of parsed_compiler fills the record; the first call of
// compiler_mappings prints it with a map and stores the mappings text there, as input for the
// decoding, blob and lookup cases. Both happen before the timed loops. If the file is missing or
// does not parse, result and mappings stay empty, and each benchmark reports an error and returns
// instead of running.
struct Parsed {
    std::string text;
    logger::Log log;
    std::unique_ptr<logger::Source> source;
    std::optional<parser::ParseResult> result;
    SymbolMap symbols {1};
    std::string mappings; // of a readable print, for the decoding benchmarks
};

Parsed& parsed_compiler()
{
    // The static initializer runs once, and the record stays allocated until the process ends, so
    // references to it remain valid across benchmarks.
    static Parsed* parsed = [] {
        auto* p = new Parsed;
        std::ifstream in(lexer::testing::npm_fixture_dir() + "/node_modules/typescript/lib/typescript.js", std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        p->text = buffer.str();
        // A file that cannot be opened also ends up here as empty text; result is then left unset,
        // which callers test before printing.
        if (p->text.empty())
            return p;
        // The node stores are set up before the parser runs and are not reset afterwards in these
        // benchmarks, since later prints still walk the parsed tree.
        ExprStore::create_or_reset();
        StmtStore::create_or_reset();
        p->source = std::make_unique<logger::Source>("typescript.js", "file", p->text);
        parser::Parser parser(p->log, *p->source, parser::ParserOptions::init(parser::JSXPragma {}, ast::Loader::js));
        auto result = parser.parse_without_visit();
        if (result) {
            // The symbols are taken before the next statement moves from *result; in the other
            // order they would be read from a moved-from object.
            p->symbols.symbols_for_source[0] = result->symbols;
            p->result = std::move(*result);
        }
        return p;
    }();
    return *parsed;
}

size_t print(Parsed& parsed, bool minify, bool with_map, std::string* mappings = nullptr)
{
    NoOpRenamer renamer {&parsed.symbols, parsed.source.get()};
    printer::PrintOptions options;
    options.minify_whitespace = minify;
    printer::PrintWriter writer;
    // Reserves as many bytes as the source has, so that regrowing the buffer weighs less in the
    // timing.
    writer.buffer.ensure_total_capacity(parsed.text.size());
    std::optional<sourcemap::SourceMapBuilder> builder;
    printer::Printer printer(writer, options, Renamer::of(renamer), &parsed.symbols, parsed.result->import_records);
    if (with_map) {
        builder.emplace(nullptr, parsed.text, int32_t(parsed.text.size() / 40));
        builder->reserve(parsed.text.size() / 4);
        // The printer gets a pointer to the builder. As builder is declared first, it is destroyed
        // after the printer.
        printer.set_source_map_builder(&*builder);
    }
    printer.print_stmts(parsed.result->stmts);
    size_t mapping_bytes = 0;
    if (builder) {
        // Finishing the chunk takes the printed text, so it comes after print_stmts.
        sourcemap::SourceMapChunk chunk = builder->finish_chunk(writer.buffer.view());
        mapping_bytes = chunk.buffer.size();
        if (mappings)
            *mappings = std::string(chunk.buffer.view());
    }
    writer.finish();
    benchmark::DoNotOptimize(writer.buffer.data());
    return writer.buffer.size() + mapping_bytes;
}

void print_compiler(benchmark::State& state, bool minify, bool with_map)
{
    Parsed& parsed = parsed_compiler();
    if (!parsed.result) {
        state.SkipWithError("typescript/lib/typescript.js is not installed or does not parse (run scripts/setup)");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(print(parsed, minify, with_map));
    // The rate counts source bytes, not output, so readable and minified prints are measured on
    // the same scale.
    state.counters["source_MB/s"] = benchmark::Counter(double(parsed.text.size()) / 1e6 * double(state.iterations()),
                                                       benchmark::Counter::kIsRate);
}

const std::string& compiler_mappings()
{
    Parsed& parsed = parsed_compiler();
    // Empty text means not made yet. Without a parse result it stays empty, and the callers skip.
    if (parsed.mappings.empty() && parsed.result)
        print(parsed, false, true, &parsed.mappings);
    return parsed.mappings;
}

void BM_PrintWithoutMap(benchmark::State& state) { print_compiler(state, false, false); }
void BM_PrintWithMap(benchmark::State& state) { print_compiler(state, false, true); }
void BM_PrintMinifiedWithoutMap(benchmark::State& state) { print_compiler(state, true, false); }
void BM_PrintMinifiedWithMap(benchmark::State& state) { print_compiler(state, true, true); }

void BM_DecodeMappings(benchmark::State& state)
{
    const std::string& mappings = compiler_mappings();
    if (mappings.empty()) {
        state.SkipWithError("no mappings");
        return;
    }
    for (auto _ : state) {
        // The list is built and destroyed within each iteration, so freeing it is timed too.
        auto decoded = sourcemap::MappingList::decode(mappings, std::nullopt, 1, 2147483647, false, true);
        benchmark::DoNotOptimize(decoded.list->size());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(mappings.size()));
}

void BM_BlobFromMappings(benchmark::State& state)
{
    const std::string& mappings = compiler_mappings();
    if (mappings.empty()) {
        state.SkipWithError("no mappings");
        return;
    }
    size_t size = 0;
    for (auto _ : state) {
        auto blob = sourcemap::InternalSourceMap::from_vlq(mappings, 0);
        // The input is fixed, so the size from the last pass serves for the counter after the
        // loop.
        size = blob->size();
        benchmark::DoNotOptimize(blob->data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(mappings.size()));
    state.counters["blob_MB"] = double(size) / 1e6;
    state.counters["text_MB"] = double(mappings.size()) / 1e6;
}

void lookups(benchmark::State& state, bool blob_form)
{
    const std::string& mappings = compiler_mappings();
    if (mappings.empty()) {
        state.SkipWithError("no mappings");
        return;
    }
    // Both forms are built from the same text before the loop, though a run queries only one of
    // them.
    auto list = *sourcemap::MappingList::decode(mappings, std::nullopt, 1, 2147483647, false, true).list;
    auto blob = *sourcemap::InternalSourceMap::from_vlq(mappings, 0);
    // A span owns nothing, so blob has to stay alive for as long as map is used.
    sourcemap::InternalSourceMap map(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(blob.data()), blob.size()));
    // The last mapping's line plus one, so that the modulo below draws lines from 0 up to that
    // line.
    int32_t lines = list.generated.back().line + 1;
    uint32_t seed = 1;
    for (auto _ : state) {
        // A linear congruential step that relies on unsigned wraparound. The seed starts at 1 in
        // each run, so list and blob are asked for the same positions; the first seed is
        // 1103527590, which gives column 14.
        seed = seed * 1103515245u + 12345u;
        int32_t line = int32_t(seed % uint32_t(lines));
        // The shift drops the low bits, which repeat with short periods in such a generator.
        int32_t column = int32_t((seed >> 8) % 60u);
        benchmark::DoNotOptimize(blob_form ? map.find(line, column) : list.find(line, column));
    }
}
void BM_LookupInList(benchmark::State& state) { lookups(state, false); }
void BM_LookupInBlob(benchmark::State& state) { lookups(state, true); }

// One print of a file this large takes long, so a minimum of two seconds gathers more iterations
// for the average.
BENCHMARK(BM_PrintWithoutMap)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PrintWithMap)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PrintMinifiedWithoutMap)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PrintMinifiedWithMap)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DecodeMappings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlobFromMappings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LookupInList);
BENCHMARK(BM_LookupInBlob);

} // namespace
