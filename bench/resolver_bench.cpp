// Resolving 10,000 package specifiers over a real node_modules tree, with the directory caches cold
// (a fresh project whose node_modules is a hard-linked copy, so every directory path, record and
// listing is new to the resolver) and warm (the same project again).
//
// Set-up: the packages are installed once with npm into a scratch folder outside the repository,
// KIV_RESOLVER_BENCH_DIR or /tmp/kiv-resolver-bench-npm, and reused by later runs.

#include <benchmark/benchmark.h>

#include <algorithm>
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

// Builds a list of 10,000 specifiers from the installed packages and resolves all of it in each
// iteration from a throwaway project directory. The cold benchmark makes a new project per
// iteration with the timer paused; the warm one makes a single project and runs the list once,
// untimed, to fill the caches. Both must call have_packages first, because listing the specifiers
// and copying the tree assume that the installation exists.
constexpr const char* bench_packages = "rxjs@7 react@19 react-dom@19 date-fns@4 lodash-es@4 zod@4 tslib@2 typescript@5";

// An unset and an empty variable both select the default folder.
fs::path scratch_dir()
{
    const char* chosen = std::getenv("KIV_RESOLVER_BENCH_DIR");
    return chosen && *chosen ? fs::path(chosen) : fs::path("/tmp/kiv-resolver-bench-npm");
}

// node_modules of the scratch folder, installed on first use; empty when npm could not install.
const fs::path& installed_modules()
{
    // Runs once per process, and a failure is remembered too: the second benchmark then skips
    // without starting npm again.
    static const fs::path modules = [] {
        const fs::path dir = scratch_dir();
        // npm writes this lockfile into node_modules, and its presence alone marks the
        // installation as done. After a change to bench_packages, remove the scratch folder so
        // that the new set gets installed.
        const fs::path marker = dir / "node_modules" / ".package-lock.json";
        if (!fs::exists(marker)) {
            fs::create_directories(dir);
            // npm's output is sent to stderr, which keeps stdout for the benchmark report.
            const std::string command = "cd '" + dir.string() + "' && npm init -y >/dev/null && npm install --no-audit --no-fund " +
                                        "--ignore-scripts --loglevel=error " + bench_packages + " >&2";
            if (std::system(command.c_str()) != 0 || !fs::exists(marker))
                return fs::path();
        }
        return dir / "node_modules";
    }();
    return modules;
}

struct Specifier {
    std::string text;
    ImportKind kind;
};

const std::vector<Specifier>& specifiers()
{
    static const std::vector<Specifier> list = [] {
        std::vector<std::string> base = {"rxjs", "rxjs/operators", "rxjs/ajax", "rxjs/fetch", "rxjs/testing",
                                         "react", "react/jsx-runtime", "react-dom", "react-dom/client",
                                         "react-dom/server", "scheduler", "tslib", "typescript", "date-fns", "zod", "zod/v4", "zod/mini"};
        // Adds up to `limit` subpaths of a package, one for each matching file at its top level,
        // with the extension cut off: add.js in date-fns becomes date-fns/add.
        auto add_stems = [&](const char* package, size_t limit) {
            std::vector<std::string> stems;
            for (const auto& entry : fs::directory_iterator(installed_modules() / package)) {
                const std::string name = entry.path().filename().string();
                if (entry.is_regular_file() && name.ends_with(".js") && !name.ends_with(".d.js") && name[0] != '_')
                    stems.push_back(std::string(package) + "/" + name.substr(0, name.size() - 3));
            }
            // Directory iteration has no fixed order. Sorting before the limit applies makes each
            // run choose the same files.
            std::sort(stems.begin(), stems.end());
            for (size_t i = 0; i < stems.size() && i < limit; i++)
                base.push_back(stems[i]);
        };
        add_stems("date-fns", 400);
        add_stems("lodash-es", 400);
        std::vector<Specifier> out;
        out.reserve(10000);
        // Goes round the base list until 10,000 entries exist, alternating import and require.
        // With both packages at their limit the list has 17 + 400 + 400 = 817 names; as that is
        // odd, name 0 is an import at i = 0 and a require at i = 817. An even count would tie each
        // name to one kind.
        for (size_t i = 0; out.size() < 10000; i++)
            out.push_back({base[i % base.size()], i % 2 ? ImportKind::require_call : ImportKind::import_statement});
        return out;
    }();
    return list;
}

// A new project directory whose node_modules is a hard-linked copy of the installed one.
std::string fresh_project()
{
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/kiv-resolver-bench-XXXXXX";
    const fs::path root = fs::canonical(mkdtemp(pattern));
    // Hard links avoid copying file contents but work only within one filesystem, so the scratch
    // folder has to share one with /tmp. Symbolic links are recreated as links, not followed.
    fs::copy(installed_modules(), root / "node_modules",
             fs::copy_options::recursive | fs::copy_options::create_hard_links | fs::copy_options::copy_symlinks);
    std::FILE* manifest = std::fopen((root / "package.json").c_str(), "w");
    std::fputs("{\"name\":\"bench\"}", manifest);
    std::fclose(manifest);
    return root.string();
}

bool have_packages(benchmark::State& state)
{
    if (installed_modules().empty()) {
        state.SkipWithError("npm could not install the benchmark packages");
        return false;
    }
    return true;
}

// Counts the successful resolutions. A failed one still takes part in the timing, so the
// `resolved` counter shows whether two runs did comparable work.
size_t resolve_all(Resolver& resolver, const std::string& dir)
{
    size_t found = 0;
    for (const Specifier& s : specifiers())
        found += resolver.resolve(dir, s.text, s.kind).ok();
    return found;
}

void BM_ResolveTenThousandCold(benchmark::State& state)
{
    if (!have_packages(state))
        return;
    kiv::logger::Log log(kiv::logger::Level::error);
    Resolver resolver(log, ResolverOptions::runtime());
    // Projects are kept until the loop is over, so their removal is not timed and no directory
    // name is used twice.
    std::vector<std::string> projects;
    size_t found = 0;
    for (auto _ : state) {
        // Linking the tree is set-up work and is left out of the time.
        state.PauseTiming();
        projects.push_back(fresh_project());
        state.ResumeTiming();
        found = resolve_all(resolver, projects.back());
    }
    state.counters["resolved"] = double(found);
    // The inverted rate is elapsed time divided by specifiers: 5 iterations in 1 s give 1/50,000
    // s, or 20 microseconds each. The factor 10000 must match the length of the list.
    state.counters["per_specifier_ns"] = benchmark::Counter(double(state.iterations()) * 10000,
                                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    for (const auto& project : projects)
        fs::remove_all(project);
}

void BM_ResolveTenThousandWarm(benchmark::State& state)
{
    if (!have_packages(state))
        return;
    kiv::logger::Log log(kiv::logger::Level::error);
    Resolver resolver(log, ResolverOptions::runtime());
    const std::string project = fresh_project();
    // Fills the caches for this project, so even the first timed pass is warm.
    size_t found = resolve_all(resolver, project);
    for (auto _ : state)
        found = resolve_all(resolver, project);
    state.counters["resolved"] = double(found);
    state.counters["per_specifier_ns"] = benchmark::Counter(double(state.iterations()) * 10000,
                                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    fs::remove_all(project);
}

// A fixed count limits how many linked trees are made, since each iteration needs its own and the
// untimed copying would not count towards a minimum time.
BENCHMARK(BM_ResolveTenThousandCold)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ResolveTenThousandWarm)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace
