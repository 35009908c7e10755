// Version and range parsing and satisfaction checks, on texts typical of package.json files and
// registry manifests.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "formats/semver_range.h"
#include "formats/semver_version.h"

namespace {

using namespace kiv::semver;

// Times four operations: parsing a version, parsing a range, testing a version against a range and
// ordering two versions. Two fixed lists of texts feed the loops, which walk them by index modulo
// the list size, so a reported time is an average over the mix. The satisfaction and ordering
// loops parse their inputs before timing starts and keep the source texts beside the parsed
// values, because both calls take the text along with the value.
const std::vector<std::string>& version_texts()
{
    static const std::vector<std::string> texts = {"1.2.3", "0.0.1", "18.2.0", "4.17.21", "5.0.0-beta.3",
        "1.0.0-rc.1+build.20240101", "10.11.12", "2.0.0-alpha.10", "v3.1.4", "0.27.2", "7.24.0-next.1",
        "1.2.3-0.3.7"};
    return texts;
}

const std::vector<std::string>& range_texts()
{
    static const std::vector<std::string> texts = {"^1.2.3", "~4.17.0", ">=1.0.0 <2.0.0", "1.x || >=2.5.0",
        "1.2.3 - 2.3.4", "*", "^0.27.2", ">=16", "~> 3.2", "^18.0.0 || ^19.0.0", "latest", "=2.0.0-beta.1"};
    return texts;
}

void BM_VersionParse(benchmark::State& state)
{
    const auto& texts = version_texts();
    size_t i = 0;
    for (auto _ : state) {
        // With 12 texts, iteration 12 is back at the first one.
        const std::string& t = texts[i++ % texts.size()];
        benchmark::DoNotOptimize(Version::parse(t));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VersionParse);

void BM_RangeParse(benchmark::State& state)
{
    const auto& texts = range_texts();
    size_t i = 0;
    for (auto _ : state) {
        const std::string& t = texts[i++ % texts.size()];
        QueryGroup g = Query::parse(t);
        benchmark::DoNotOptimize(g);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RangeParse);

// One parsed range asked against a manifest's worth of versions.
void BM_Satisfies(benchmark::State& state)
{
    const auto& ranges = range_texts();
    std::vector<QueryGroup> groups;
    for (const std::string& r : ranges)
        groups.push_back(Query::parse(r));
    std::vector<std::string> version_storage;
    // 20 majors times the minors 0, 3, 6 and 9 times two texts gives 160 versions, half of them
    // prereleases such as 3.6.0-beta.2.
    for (int major = 0; major < 20; major++)
        for (int minor = 0; minor < 10; minor += 3) {
            version_storage.push_back(std::to_string(major) + "." + std::to_string(minor) + ".4");
            version_storage.push_back(std::to_string(major) + "." + std::to_string(minor) + ".0-beta.2");
        }
    // Parsing starts only once version_storage is complete, so the strings no longer move, and
    // index v names both a version and its text.
    std::vector<Version> versions;
    for (const std::string& v : version_storage)
        versions.push_back(Version::parse(v).version());
    size_t i = 0;
    size_t hits = 0;
    for (auto _ : state) {
        // The range changes on each iteration, the version only after a full round of ranges: with
        // 12 ranges, i = 25 gives g = 1 and v = 2.
        const size_t g = i % groups.size();
        const size_t v = (i / groups.size()) % versions.size();
        hits += groups[g].satisfies(versions[v], ranges[g], version_storage[v]);
        i++;
    }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Satisfies);

void BM_VersionOrder(benchmark::State& state)
{
    const auto& texts = version_texts();
    std::vector<Version> versions;
    for (const std::string& t : texts)
        versions.push_back(Version::parse(t).version());
    size_t i = 0;
    int sum = 0;
    for (auto _ : state) {
        // Here a runs fastest and b moves on every 12 iterations, so 144 iterations cover all
        // ordered pairs, a version with itself included.
        const size_t a = i % versions.size();
        const size_t b = (i / versions.size()) % versions.size();
        sum += Version::order(versions[a], texts[a], versions[b], texts[b]);
        i++;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VersionOrder);

} // namespace
