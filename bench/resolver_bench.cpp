// Resolving 10,000 package specifiers over a real node_modules tree (the npm fixture packages), with
// the directory caches cold (a fresh project directory whose packages are linked in, so every
// directory record and listing is new) and warm (the same project again).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "resolver/resolver.h"

namespace {

namespace fs = std::filesystem;
using kiv::ImportKind;
using kiv::resolver::Resolver;
using kiv::resolver::ResolverOptions;

#ifdef KIV_NPM_FIXTURES_DIR
const fs::path fixture_modules = fs::path(KIV_NPM_FIXTURES_DIR) / "node_modules";
#else
const fs::path fixture_modules;
#endif

struct Specifier {
    std::string text;
    ImportKind kind;
};

const std::vector<Specifier>& specifiers()
{
    static const std::vector<Specifier> list = [] {
        std::vector<std::string> base = {"rxjs", "rxjs/operators", "rxjs/ajax", "rxjs/fetch", "rxjs/testing",
                                         "react", "react/jsx-runtime", "react-dom", "react-dom/client",
                                         "react-dom/server", "scheduler", "tslib", "typescript", "date-fns"};
        auto add_stems = [&](const char* package, size_t limit) {
            std::vector<std::string> stems;
            for (const auto& entry : fs::directory_iterator(fixture_modules / package)) {
                const std::string name = entry.path().filename().string();
                if (entry.is_regular_file() && name.ends_with(".js") && !name.ends_with(".d.js") && name[0] != '_')
                    stems.push_back(std::string(package) + "/" + name.substr(0, name.size() - 3));
            }
            std::sort(stems.begin(), stems.end());
            for (size_t i = 0; i < stems.size() && i < limit; i++)
                base.push_back(stems[i]);
        };
        add_stems("date-fns", 400);
        add_stems("lodash-es", 400);
        std::vector<Specifier> out;
        out.reserve(10000);
        for (size_t i = 0; out.size() < 10000; i++)
            out.push_back({base[i % base.size()], i % 2 ? ImportKind::require_call : ImportKind::import_statement});
        return out;
    }();
    return list;
}

// A new project directory with the fixture packages linked into its node_modules.
std::string fresh_project()
{
    char pattern[] = "/tmp/kiv-resolver-bench-XXXXXX";
    const fs::path root = fs::canonical(mkdtemp(pattern));
    fs::create_directories(root / "node_modules");
    for (const auto& entry : fs::directory_iterator(fixture_modules))
        fs::create_directory_symlink(entry.path(), root / "node_modules" / entry.path().filename());
    std::FILE* manifest = std::fopen((root / "package.json").c_str(), "w");
    std::fputs("{\"name\":\"bench\"}", manifest);
    std::fclose(manifest);
    return root.string();
}

size_t resolve_all(Resolver& resolver, const std::string& dir)
{
    size_t found = 0;
    for (const Specifier& s : specifiers())
        found += resolver.resolve(dir, s.text, s.kind).ok();
    return found;
}

void BM_ResolveTenThousandCold(benchmark::State& state)
{
    if (fixture_modules.empty() || !fs::exists(fixture_modules)) {
        state.SkipWithError("npm fixture packages not configured");
        return;
    }
    kiv::logger::Log log(kiv::logger::Level::error);
    Resolver resolver(log, ResolverOptions::runtime());
    std::vector<std::string> projects;
    size_t found = 0;
    for (auto _ : state) {
        state.PauseTiming();
        projects.push_back(fresh_project());
        state.ResumeTiming();
        found = resolve_all(resolver, projects.back());
    }
    state.counters["resolved"] = double(found);
    state.counters["per_specifier_ns"] = benchmark::Counter(double(state.iterations()) * 10000,
                                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    for (const auto& project : projects)
        fs::remove_all(project);
}

void BM_ResolveTenThousandWarm(benchmark::State& state)
{
    if (fixture_modules.empty() || !fs::exists(fixture_modules)) {
        state.SkipWithError("npm fixture packages not configured");
        return;
    }
    kiv::logger::Log log(kiv::logger::Level::error);
    Resolver resolver(log, ResolverOptions::runtime());
    const std::string project = fresh_project();
    size_t found = resolve_all(resolver, project);
    for (auto _ : state)
        found = resolve_all(resolver, project);
    state.counters["resolved"] = double(found);
    state.counters["per_specifier_ns"] = benchmark::Counter(double(state.iterations()) * 10000,
                                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    fs::remove_all(project);
}

BENCHMARK(BM_ResolveTenThousandCold)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ResolveTenThousandWarm)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace
