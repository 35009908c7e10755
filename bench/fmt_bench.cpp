// Display formatters on the paths that print often: byte sizes and durations in reports, the
// syntax highlighter over source excerpts (plain, redacted), the plain redactor and a progress draw.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "base/fmt.h"
#include "base/format_sink.h"
#include "sys/progress.h"
#include "toolchain/highlighter.h"
#include "toolchain/secret_redaction.h"

using namespace kiv;

namespace {

// Times the display formatters: byte sizes, durations, the highlighter, the redactor and a
// progress refresh. Small results go to a fixed buffer and long ones to a sink that keeps a count,
// so storing the output adds little. The highlighter and redactor read text made here by repeating
// a short script and cutting it to exactly n bytes, so it may stop in the middle of a token: at 80
// bytes it ends inside the word "string" on the second line.
std::string source_text(size_t n)
{
    std::string s;
    while (s.size() < n)
        s += "import { readFile } from 'node:fs/promises';\nexport async function load(path: string) {\n"
             "  const text = await readFile(path, `utf8`); // read it\n  return JSON.parse(text).items.map((x) => x * 2);\n}\n";
    s.resize(n);
    return s;
}

void BM_ByteSize(benchmark::State& state)
{
    char buffer[32];
    // Taken in turn, so the figure is a mean over magnitudes from 0 to 2^40 and not the cost of
    // one size.
    uint64_t counts[] = { 0, 12, 512, 1536, 262144, 3500000000ull, 1ull << 40 };
    size_t i = 0;
    for (auto _ : state) {
        fmt::FixedBufferSink sink(buffer, sizeof buffer);
        fmt::byte_size(sink, counts[i++ % std::size(counts)], true);
        benchmark::DoNotOptimize(sink.text().data());
    }
}
BENCHMARK(BM_ByteSize);

void BM_Duration(benchmark::State& state)
{
    char buffer[32];
    uint64_t values[] = { 999, 1500, 1250000000ull, 61250000000ull, 90061000000000ull };
    size_t i = 0;
    for (auto _ : state) {
        // A new sink each time starts again at the front of the buffer, so 32 bytes only have to
        // hold one result.
        fmt::FixedBufferSink sink(buffer, sizeof buffer);
        fmt::duration { values[i++ % std::size(values)] }.write(sink);
        benchmark::DoNotOptimize(sink.text().data());
    }
}
BENCHMARK(BM_Duration);

void BM_Highlight(benchmark::State& state)
{
    std::string text = source_text(size_t(state.range(0)));
    bool redact = state.range(1) != 0;
    for (auto _ : state) {
        fmt::CountingSink sink;
        fmt::highlight_js { text, true, false, redact }.write(sink);
        benchmark::DoNotOptimize(sink.count);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
// The pairs are text size and redaction. 2048 runs both ways, so the difference between those two
// rows is what redaction costs.
BENCHMARK(BM_Highlight)->Args({ 80, 0 })->Args({ 2048, 0 })->Args({ 2048, 1 })->Args({ 65536, 0 });

void BM_RedactedText(benchmark::State& state)
{
    std::string text = source_text(size_t(state.range(0)));
    for (auto _ : state) {
        fmt::CountingSink sink;
        fmt::redacted_text { text }.write(sink);
        benchmark::DoNotOptimize(sink.count);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_RedactedText)->Arg(2048)->Arg(65536);

// One draw of a three-level line into /dev/null.
void BM_ProgressDraw(benchmark::State& state)
{
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    Progress progress;
    ProgressNode& root = progress.start("Resolving", 120);
    // Set after start, so whatever start leaves in these two fields, the draws go to /dev/null
    // with escape sequences on.
    progress.terminal = null;
    progress.escape_sequences = true;
    ProgressNode child(root, "react-dom", 0);
    child.completed_items = 17;
    child.activate();
    for (auto _ : state) {
        // Changes the count before each refresh, so the line to draw differs from the last.
        // Relaxed order is enough, as no other data depends on this counter.
        root.completed_items.fetch_add(1, std::memory_order_relaxed);
        progress.try_refresh();
    }
    // The child ends before its parent, and both before the descriptor is closed, since
    // progress.terminal still refers to it.
    child.end();
    root.end();
    close(null);
}
BENCHMARK(BM_ProgressDraw);

}
