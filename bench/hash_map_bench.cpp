// ArrayHashMap and FingerprintHashMap against std::unordered_map: inserting N fresh keys, and
// looking up every key of a filled map, for integer and string keys.

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/array_hash_map.h"
#include "base/fingerprint_hash_map.h"

using namespace kiv;

namespace {

// Compares three hash maps on the same keys, inserting into an empty map and finding every key of
// a full one. Small adapter structs give each map the same insert and find, so the two templates
// insert_bench and lookup_bench serve them all. Keys are made once per size, before timing starts,
// and kept in a static cache. Seeding the generator from the size gives every map, and every run
// of the program, the same keys.
const std::vector<uint64_t>& integer_keys(size_t n)
{
    static std::unordered_map<size_t, std::vector<uint64_t>> cache;
    auto& keys = cache[n];
    if (keys.empty()) {
        std::mt19937_64 rng(n);
        for (size_t i = 0; i < n; i++)
            keys.push_back(rng());
    }
    return keys;
}

// Returns a reference into the cache, which stays valid when other sizes are added later, because
// std::unordered_map does not move its elements on a rehash.
const std::vector<std::string>& string_keys(size_t n)
{
    static std::unordered_map<size_t, std::vector<std::string>> cache;
    auto& keys = cache[n];
    if (keys.empty()) {
        std::mt19937_64 rng(n + 1);
        // The random package number can repeat, but the index i at the end makes each key unique.
        // Keys are at least 28 characters long, too long for the inline buffer of common
        // std::string implementations, so copying one allocates.
        for (size_t i = 0; i < n; i++)
            keys.push_back("node_modules/pkg-" + std::to_string(rng() % 1000000) + "/index" + std::to_string(i) + ".js");
    }
    return keys;
}

// Map adapters with one insert and one find.
struct StdInt {
    std::unordered_map<uint64_t, uint64_t> map;
    void insert(uint64_t k, uint64_t v) { map[k] = v; }
    // Returns null for a missing key, and otherwise a pointer into the map that lookup_bench reads
    // straight away.
    const uint64_t* find(uint64_t k) const
    {
        auto it = map.find(k);
        return it == map.end() ? nullptr : &it->second;
    }
};
struct ArrayInt {
    ArrayHashMap<uint64_t, uint64_t> map;
    void insert(uint64_t k, uint64_t v) { map.put(k, v); }
    const uint64_t* find(uint64_t k) const { return map.get(k); }
};
struct FingerprintInt {
    FingerprintHashMap<uint64_t, uint64_t> map;
    void insert(uint64_t k, uint64_t v) { map.put(k, v); }
    // Not const, unlike the find of the standard and array adapters, so lookup_bench has to keep
    // its map non-const.
    const uint64_t* find(uint64_t k) { return map.get(k); }
};
struct StdString {
    std::unordered_map<std::string, uint64_t> map;
    void insert(const std::string& k, uint64_t v) { map[k] = v; }
    const uint64_t* find(const std::string& k) const
    {
        auto it = map.find(k);
        return it == map.end() ? nullptr : &it->second;
    }
};
struct ArrayString {
    StringArrayHashMap<uint64_t> map;
    void insert(const std::string& k, uint64_t v) { map.put(k, v); }
    const uint64_t* find(const std::string& k) const { return map.get(k); }
};
struct FingerprintString {
    // String keys name their context as the third argument, where the integer adapter above leaves
    // the default.
    FingerprintHashMap<std::string, uint64_t, FingerprintStringContext> map;
    void insert(const std::string& k, uint64_t v) { map.put(k, v); }
    const uint64_t* find(const std::string& k) { return map.get(k); }
};

template<typename Map, typename Keys>
void insert_bench(benchmark::State& state, const Keys& keys)
{
    for (auto _ : state) {
        // A new map with nothing reserved, so growth and rehashing count towards the insert time,
        // and so does destroying the map at the end of the iteration.
        Map m;
        for (size_t i = 0; i < keys.size(); i++)
            m.insert(keys[i], i);
        benchmark::DoNotOptimize(m);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * keys.size()));
}

// The map is filled before the timed loop. Each result is dereferenced without a null check, which
// holds because the keys looked up are the ones just inserted. They are also read in insertion
// order, so the figure reflects that access pattern and not random lookups.
template<typename Map, typename Keys>
void lookup_bench(benchmark::State& state, const Keys& keys)
{
    Map m;
    for (size_t i = 0; i < keys.size(); i++)
        m.insert(keys[i], i);
    for (auto _ : state) {
        // With distinct keys the values are their indexes, so 1000 keys add up to 499500. Using
        // the sum keeps the lookups from being optimised away.
        uint64_t sum = 0;
        for (const auto& k : keys)
            sum += *m.find(k);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * keys.size()));
}

// The keys are fetched as an argument, before insert_bench starts its loop, so generating them is
// never timed.
template<typename Map>
void BM_InsertInt(benchmark::State& state) { insert_bench<Map>(state, integer_keys(state.range(0))); }
template<typename Map>
void BM_LookupInt(benchmark::State& state) { lookup_bench<Map>(state, integer_keys(state.range(0))); }
template<typename Map>
void BM_InsertString(benchmark::State& state) { insert_bench<Map>(state, string_keys(state.range(0))); }
template<typename Map>
void BM_LookupString(benchmark::State& state) { lookup_bench<Map>(state, string_keys(state.range(0))); }

} // namespace

// Registers each pair at 1000 and 100000 keys, to show a small map next to one that puts more load
// on the processor's caches. The semicolon is left to the place of use.
#define KIV_MAP_BENCH(fn, map) BENCHMARK_TEMPLATE(fn, map)->Arg(1000)->Arg(100000)
KIV_MAP_BENCH(BM_InsertInt, StdInt);
KIV_MAP_BENCH(BM_InsertInt, ArrayInt);
KIV_MAP_BENCH(BM_InsertInt, FingerprintInt);
KIV_MAP_BENCH(BM_LookupInt, StdInt);
KIV_MAP_BENCH(BM_LookupInt, ArrayInt);
KIV_MAP_BENCH(BM_LookupInt, FingerprintInt);
KIV_MAP_BENCH(BM_InsertString, StdString);
KIV_MAP_BENCH(BM_InsertString, ArrayString);
KIV_MAP_BENCH(BM_InsertString, FingerprintString);
KIV_MAP_BENCH(BM_LookupString, StdString);
KIV_MAP_BENCH(BM_LookupString, ArrayString);
KIV_MAP_BENCH(BM_LookupString, FingerprintString);
