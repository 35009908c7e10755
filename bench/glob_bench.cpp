// Glob matching throughput for typical patterns, and path normalisation and joins.

#include <benchmark/benchmark.h>

#include <array>
#include <string_view>

#include "platform/limits.h"
#include "sys/glob.h"
#include "sys/path.h"

namespace {

// Times glob matching over a fixed set of eight paths, and three ways of cleaning up or joining
// paths. Each glob benchmark passes one pattern to match_all, which tries it on every path, so a
// reported item is one pattern tested against one path. The path benchmarks write into a stack
// buffer of path_max bytes that is reused between iterations.
constexpr std::array<std::string_view, 8> paths = {
    "src/index.ts",
    "src/components/button/Button.tsx",
    "src/a/lib/util/strings.js",
    "src/b/views/home/page.jsx",
    "node_modules/react/cjs/react.development.js",
    "packages/core/node_modules/lodash/lodash.js",
    "test/fixtures/deep/nested/dir/structure/file.test.ts",
    "README.md",
};

void match_all(benchmark::State& state, std::string_view pattern)
{
    // Keeps adding up over all iterations; it is there to keep the matches from being optimised
    // away and is not reported.
    size_t matched = 0;
    for (auto _ : state) {
        for (std::string_view path : paths)
            matched += kiv::glob::is_match(kiv::glob::match_path(pattern, path));
        benchmark::DoNotOptimize(matched);
    }
    state.SetItemsProcessed(state.iterations() * paths.size());
}

void BM_GlobStarStarExtension(benchmark::State& state) { match_all(state, "**/*.ts"); }
// By the usual glob rules this accepts two of the paths, src/a/lib/util/strings.js and
// src/b/views/home/page.jsx.
void BM_GlobBracesAndStars(benchmark::State& state) { match_all(state, "src/{a,b}/**/*.{js,jsx}"); }
// Two paths contain node_modules, so the negation leaves the other six as matches.
void BM_GlobNegated(benchmark::State& state) { match_all(state, "!**/node_modules/**"); }
// A single star does not cross a slash, so only src/index.ts matches.
void BM_GlobLiteralPrefix(benchmark::State& state) { match_all(state, "src/*"); }

BENCHMARK(BM_GlobStarStarExtension);
BENCHMARK(BM_GlobBracesAndStars);
BENCHMARK(BM_GlobNegated);
BENCHMARK(BM_GlobLiteralPrefix);

void BM_NormalizePlain(benchmark::State& state)
{
    char out[kiv::plat::path_max];
    // Has a case of each kind to remove: a dot, two parent steps and a doubled slash. What remains
    // is /home/user/project/lib/components/input/index.ts.
    const std::string_view input = "/home/user/project/./src/../lib//components/button/../input/index.ts";
    for (auto _ : state) {
        auto length = kiv::path::normalize_plain(input, out);
        benchmark::DoNotOptimize(length);
        benchmark::DoNotOptimize(out[0]);
    }
    state.SetBytesProcessed(state.iterations() * input.size());
}
BENCHMARK(BM_NormalizePlain);

void BM_JoinOntoBase(benchmark::State& state)
{
    char out[kiv::plat::path_max];
    // The parent step in the second part cancels node_modules, giving
    // /home/user/project/src/components/button/index.tsx.
    const std::string_view parts[] = { "node_modules", "../src/./components", "button/index.tsx" };
    for (auto _ : state) {
        auto joined = kiv::path_join_into_buf("/home/user/project", out, parts);
        benchmark::DoNotOptimize(joined);
    }
}
BENCHMARK(BM_JoinOntoBase);

void BM_JoinNormalize(benchmark::State& state)
{
    char out[kiv::plat::path_max];
    // The two parent steps remove c and b, leaving a/d/e/f, trailing slash aside.
    const std::string_view parts[] = { "a/b/c", "../../d", "./e/f/" };
    for (auto _ : state) {
        auto joined = kiv::path_join_normalize(out, parts);
        benchmark::DoNotOptimize(joined);
    }
}
BENCHMARK(BM_JoinNormalize);

} // namespace
