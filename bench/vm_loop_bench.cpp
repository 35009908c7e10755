// The small loop machinery on its hot paths: a turn's deferred callbacks (post, run, keep), the
// mini loop's cross-thread hand-over, and the built-in module lookups made for every import.
#include <benchmark/benchmark.h>

#include <vector>

#include "module/builtins/builtin_module_tags.h"
#include "resolver/builtin_module_names.h"
#include "vm/loop/deferred_task_queue.h"
#include "vm/loop/mini_event_loop.h"

namespace {

using namespace kiv;

// A few writers flush once per turn: each posts itself on every write, the turn runs them once.
void BM_DeferredPostAndRun(benchmark::State& state)
{
    DeferredTaskQueue queue;
    const int owners = static_cast<int>(state.range(0));
    // The address of each element identifies an owner in the queue, so the vector must not be
    // resized once posting has begun.
    std::vector<int> flushed(static_cast<size_t>(owners));
    auto flush = [](void* context) { ++*static_cast<int*>(context); return false; };
    for (auto _ : state) {
        // All owners post before any posts again. With 8 owners that is 32 posts from 8 distinct
        // contexts per turn.
        for (int write = 0; write < 4; write++)
            for (int& owner : flushed)
                queue.post_task(&owner, flush);
        queue.run();
    }
    benchmark::DoNotOptimize(flushed.data());
}
BENCHMARK(BM_DeferredPostAndRun)->Arg(2)->Arg(8)->Arg(32);

void BM_MiniLoopHandOver(benchmark::State& state)
{
    auto loop = MiniEventLoop::init();
    const size_t batch = static_cast<size_t>(state.range(0));
    // The loop is handed pointers to these nodes, and the same nodes are queued again in the next
    // round. The vector therefore keeps its size, and each tick has to take the whole batch before
    // the next round starts.
    std::vector<MiniTask> tasks(batch);
    // A plain counter is enough, because this one thread both queues the tasks and runs the tick.
    // The figure thus shows the concurrent queue without contention.
    size_t ran = 0;
    for (MiniTask& task : tasks) {
        task.context = &ran;
        task.callback = [](void* context, void*) { ++*static_cast<size_t*>(context); };
    }
    for (auto _ : state) {
        for (MiniTask& task : tasks)
            loop->enqueue_task_concurrent(&task);
        loop->tick(nullptr);
    }
    benchmark::DoNotOptimize(ran);
    // Counting tasks instead of ticks lets batches of 1 and 64 be compared per task.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * batch));
}
BENCHMARK(BM_MiniLoopHandOver)->Arg(1)->Arg(64);

void BM_BuiltinTag(benchmark::State& state)
{
    // Mixes prefixed names, a bare one and a miss. One iteration covers all five, so the reported
    // time is for five lookups.
    const char* names[] = {"node:fs", "node:child_process", "internal:perf_hooks/monitorEventLoopDelay", "not-builtin", "ws"};
    for (auto _ : state)
        for (const char* name : names)
            benchmark::DoNotOptimize(HardcodedModule::map_specifier(name));
}
BENCHMARK(BM_BuiltinTag);

void BM_BuiltinAlias(benchmark::State& state)
{
    const char* names[] = {"fs", "node:path", "kiv:sqlite", "react", "next/dist/compiled/undici"};
    for (auto _ : state)
        for (const char* name : names)
            benchmark::DoNotOptimize(BuiltinModuleAlias::get(name, 1, 0));
}
BENCHMARK(BM_BuiltinAlias);

void BM_BuiltinAliasScan(benchmark::State& state)
{
    // Same names as in BM_BuiltinAlias; keep both lists equal, or the two times no longer compare.
    const char* names[] = {"fs", "node:path", "kiv:sqlite", "react", "next/dist/compiled/undici"};
    for (auto _ : state)
        for (const char* name : names)
            benchmark::DoNotOptimize(BuiltinModuleAlias::get_runtime(name));
}
BENCHMARK(BM_BuiltinAliasScan);

} // namespace
