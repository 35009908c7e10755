// JSON parsing: a large package.json-like manifest and a 5 MB document of mixed records, both made
// here. With KIV_JSON_BENCH_WRITE=<dir>, the two texts are also written there so that node's
// JSON.parse can be timed on the same bytes.
#include "formats/json_parser.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "sys/stack_check.h"
#include "toolchain/ast_stores.h"

namespace {

std::string manifest()
{
    std::string s = "{\n  \"name\": \"@kiv/bench-workspace\",\n  \"version\": \"1.2.3\",\n"
                    "  \"description\": \"A large manifest with many dependencies, scripts and fields\",\n"
                    "  \"license\": \"MIT\",\n  \"private\": true,\n  \"type\": \"module\",\n";
    auto section = [&](const char* name, int count, const char* prefix) {
        s += "  \"";
        s += name;
        s += "\": {\n";
        for (int i = 0; i < count; ++i) {
            s += "    \"" + std::string(prefix) + std::to_string(i) + "-package\": \"^" + std::to_string(i % 17) +
                 "." + std::to_string(i % 9) + "." + std::to_string(i % 5) + "\"";
            s += i + 1 < count ? ",\n" : "\n";
        }
        s += "  },\n";
    };
    section("dependencies", 600, "dep-");
    section("devDependencies", 400, "@types/dev-");
    section("peerDependencies", 50, "peer-");
    s += "  \"scripts\": {\n";
    for (int i = 0; i < 100; ++i)
        s += "    \"task:" + std::to_string(i) + "\": \"node scripts/run.js --target=" + std::to_string(i) +
             " && echo \\\"done \\u2713\\\"\",\n";
    s += "    \"test\": \"kiv test\"\n  },\n";
    s += "  \"workspaces\": [";
    for (int i = 0; i < 200; ++i)
        s += (i ? ", " : "") + std::string("\"packages/pkg-") + std::to_string(i) + "\"";
    s += "],\n  \"engines\": {\"node\": \">=18\"},\n  \"files\": [\"dist\", \"README.md\"]\n}\n";
    return s;
}

// About 5 MB of records with strings, escapes, numbers, booleans, null and nesting.
std::string big_document()
{
    std::string s = "[";
    for (int i = 0; s.size() < 5 * 1024 * 1024; ++i) {
        if (i)
            s += ",";
        s += "{\"id\":" + std::to_string(i) + ",\"name\":\"item number " + std::to_string(i) +
             "\",\"price\":" + std::to_string(i % 1000) + "." + std::to_string(i % 100) +
             ",\"ratio\":-" + std::to_string(i % 7) + ".25e-3,\"active\":" + (i % 3 ? "true" : "false") +
             ",\"owner\":null,\"tags\":[\"alpha\",\"beta\",\"gamma\\t" + std::to_string(i % 10) +
             "\"],\"text\":\"caf\xc3\xa9 \\\"quoted\\\" line\\nnext\",\"nested\":{\"a\":[1,2,3],\"b\":{\"c\":" +
             std::to_string(i * 31 % 977) + "}}}";
    }
    s += "]";
    return s;
}

void write_if_asked(const std::string& name, const std::string& text)
{
    const char* dir = std::getenv("KIV_JSON_BENCH_WRITE");
    if (!dir)
        return;
    std::string path = std::string(dir) + "/" + name;
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
}

void run(benchmark::State& state, const std::string& text)
{
    kiv::StackCheck::configure_thread();
    kiv::ExprStore::create_or_reset();
    kiv::logger::Source source("bench.json", "file", text);
    // Each parse in a fresh arena, as the bundler's parse tasks do: the tree is freed as a whole
    // when the next parse starts, so the figure includes allocation and release of the tree.
    kiv::ParseArena arena;
    for (auto _ : state) {
        kiv::ParseArenaGuard guard = arena.reset_and_enter();
        kiv::logger::Log log;
        auto value = kiv::JSONParser::parse_json(source, log, arena.heap());
        if (!value || log.has_errors()) {
            state.SkipWithError("parse failed");
            break;
        }
        benchmark::DoNotOptimize(value->data.payload);
        guard.restore();
    }
    arena.deinit();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_JsonPackageManifest(benchmark::State& state)
{
    static const std::string text = [] {
        std::string t = manifest();
        write_if_asked("manifest.json", t);
        return t;
    }();
    run(state, text);
}
BENCHMARK(BM_JsonPackageManifest);

void BM_JsonFiveMegabytes(benchmark::State& state)
{
    static const std::string text = [] {
        std::string t = big_document();
        write_if_asked("big.json", t);
        return t;
    }();
    run(state, text);
}
BENCHMARK(BM_JsonFiveMegabytes)->Unit(benchmark::kMillisecond);

} // namespace
