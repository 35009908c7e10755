// The terminal output path: buffered small writes, formatted writes and the markup converter.

#include "sys/output.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Times the output layer with /dev/null in place of a terminal, so little of the figure is spent
// outside the process. The two write benchmarks point Output at that descriptor, send one line per
// iteration and flush once after the loop. The markup benchmark only converts text and needs no
// descriptor.
int null_descriptor()
{
    static int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    return fd;
}

void BM_OutputWriteStr(benchmark::State& state)
{
    kiv::Output::init(null_descriptor(), null_descriptor());
    for (auto _ : state)
        kiv::Output::write_str(true, "a short line of program output\n");
    kiv::Output::flush();
    // 31 is the length of the line above, newline included; change both together.
    state.SetBytesProcessed(int64_t(state.iterations()) * 31);
}
BENCHMARK(BM_OutputWriteStr);

void BM_OutputWriteFmt(benchmark::State& state)
{
    kiv::Output::init(null_descriptor(), null_descriptor());
    int i = 0;
    for (auto _ : state)
        kiv::Output::write_fmt(true, "line %d of %s\n", i++, "output");
    kiv::Output::flush();
}
BENCHMARK(BM_OutputWriteFmt);

void BM_PrettyFmt(benchmark::State& state)
{
    bool colors = state.range(0) != 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(kiv::Output::pretty_fmt("<r><red>error<r><d>:<r> could not resolve <b>\"./module\"<r> from <cyan>src/index.ts<r>\n", colors));
}
// The argument is the colour switch: 0 converts without colours, 1 with them.
BENCHMARK(BM_PrettyFmt)->Arg(0)->Arg(1);

}
