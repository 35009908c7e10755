// Lexing typescript's lib/typescript.js (from the real-package test's npm cache; skipped when the
// cache is absent): tokens per second, the ratio against a plain pass over the same bytes, and the
// heap allocations per token.

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <new>
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>

#include "../tests/toolchain/lexer_token_walk.h"

namespace {

// Walks all tokens of one large source and compares the time with a simple loop over the same
// bytes. The counter is raised by the replaced operator new at the end, which serves the whole
// program, so the benchmark reads it before and after each walk and keeps the difference. Both
// benchmarks share a text that is loaded once, and an empty text makes them skip.
std::atomic<size_t> heap_allocations{0};

// Loaded on the first call and kept until exit. A file that cannot be opened raises no error here;
// it leaves the string empty, which callers must test for.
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

// The baseline: read every byte once and fold it into a value the compiler must keep.
uint64_t plain_pass(const std::string& text)
{
    // Rotating instead of shifting keeps early bytes from falling out of the 64 bits. For the
    // bytes 0x61 and 0x62 the value goes from 0x61 to 0xc2 ^ 0x62 = 0xa0.
    uint64_t folded = 0;
    for (unsigned char c : text)
        folded = (folded << 1 | folded >> 63) ^ c;
    return folded;
}

// Takes the fastest of five passes, the one least disturbed by other load on the machine.
double seconds_of_plain_pass(const std::string& text)
{
    double best = 1e9;
    for (int i = 0; i < 5; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(plain_pass(text));
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    }
    return best;
}

void BM_LexTypeScriptJs(benchmark::State& state)
{
    const std::string& text = typescript_source();
    if (text.empty()) {
        state.SkipWithError("typescript/lib/typescript.js is not in the npm fixture cache; run the real-package lexer test first");
        return;
    }
    kiv::logger::Source source("typescript.js", "file", text);
    size_t tokens = 0;
    size_t allocations = 0;
    double lex_seconds = 0;
    for (auto _ : state) {
        kiv::logger::Log log;
        // A walk uses the lexer up, so each iteration needs a new one. It is built before the
        // counter and the clock are read, which leaves its construction out of both.
        kiv::lexer::Lexer lexer(log, source);
        size_t count = 0;
        const size_t before = heap_allocations.load(std::memory_order_relaxed);
        const auto t0 = std::chrono::steady_clock::now();
        if (!kiv::lexer::testing::walk_tokens(lexer, count) || log.errors) {
            state.SkipWithError("typescript.js did not lex");
            return;
        }
        // A separate clock around the walk alone, used for the ratio; the framework's own time
        // also covers setting up and destroying the log and lexer.
        lex_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        allocations += heap_allocations.load(std::memory_order_relaxed) - before;
        tokens += count;
    }
    const double iterations = double(state.iterations());
    state.SetBytesProcessed(int64_t(text.size()) * state.iterations());
    // tokens is the sum over all iterations, and kIsRate divides it by the elapsed time.
    state.counters["tokens_per_second"] = benchmark::Counter(double(tokens), benchmark::Counter::kIsRate);
    state.counters["tokens"] = double(tokens) / iterations;
    state.counters["allocations_per_token"] = tokens ? double(allocations) / double(tokens) : 0;
    // Mean walk time over the best plain pass: 90 ms against 10 ms gives 9. The plain passes run
    // here, after the timed loop.
    state.counters["ratio_to_byte_pass"] = (lex_seconds / iterations) / seconds_of_plain_pass(text);
}
BENCHMARK(BM_LexTypeScriptJs)->Unit(benchmark::kMillisecond);

void BM_PlainBytePass(benchmark::State& state)
{
    const std::string& text = typescript_source();
    if (text.empty()) {
        state.SkipWithError("typescript/lib/typescript.js is not in the npm fixture cache");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(plain_pass(text));
    state.SetBytesProcessed(int64_t(text.size()) * state.iterations());
}
BENCHMARK(BM_PlainBytePass)->Unit(benchmark::kMillisecond);

} // namespace

// Counts every heap allocation of the process (the lexer's own arena does not go through here).
void* operator new(size_t size)
{
    // Atomic because any thread may allocate; relaxed order is enough for a bare count.
    heap_allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, but operator new must return a valid pointer even for size 0.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    std::abort();
}
// Both forms of delete are replaced together with new, since the blocks come from malloc and must
// go back through free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
