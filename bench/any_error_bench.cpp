// Error-code lookups: fixed names without a lock, registered names under the shared lock, and the
// errno table read.
#include "sys/any_error.h"

#include <benchmark/benchmark.h>

#include <cerrno>

namespace {

void BM_FromNameFixed(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(kiv::AnyError::from_name("ERANGE"));
}
BENCHMARK(BM_FromNameFixed);

void BM_FromNameRegistered(benchmark::State& state)
{
    // Behind a few dozen other names, as after the errno table has been built.
    kiv::AnyError::from_errno(ENOENT);
    kiv::AnyError::from_name("BenchRegisteredName");
    for (auto _ : state)
        benchmark::DoNotOptimize(kiv::AnyError::from_name("BenchRegisteredName"));
}
BENCHMARK(BM_FromNameRegistered);

void BM_FromErrno(benchmark::State& state)
{
    int errnum = ELOOP;
    for (auto _ : state) {
        benchmark::DoNotOptimize(errnum);
        benchmark::DoNotOptimize(kiv::AnyError::from_errno(errnum));
    }
}
BENCHMARK(BM_FromErrno);

}
