// Worker-pool task throughput (one producer, many producers, tasks fanned out from a worker) and the
// cost of the unfair lock alone and under contention.
#include <benchmark/benchmark.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "sys/locks.h"
#include "sys/thread_pool.h"

using namespace kiv;

namespace {

struct CountTask {
    ThreadPoolTask task{nullptr, run};
    std::atomic<uint64_t>* counter = nullptr;
    static void run(ThreadPoolTask* t) { reinterpret_cast<CountTask*>(t)->counter->fetch_add(1, std::memory_order_relaxed); }
};

constexpr int tasks_per_round = 100'000;

ThreadPool& bench_pool() {
    static ThreadPool pool(512 * 1024, 8);
    return pool;
}

// One task at a time from one outside thread; each task is a schedule and a wake-up decision.
void BM_PoolSingleProducer(benchmark::State& state) {
    ThreadPool& pool = bench_pool();
    std::vector<CountTask> tasks(tasks_per_round);
    std::atomic<uint64_t> counter{0};
    for (auto& t : tasks) t.counter = &counter;
    for (auto _ : state) {
        for (auto& t : tasks) pool.schedule_batch(ThreadPoolBatch::from(&t.task));
        pool.wait_for_all();
    }
    state.SetItemsProcessed(state.iterations() * tasks_per_round);
}
BENCHMARK(BM_PoolSingleProducer)->Unit(benchmark::kMillisecond)->UseRealTime();

// Several outside threads schedule one task at a time onto the shared queue at once.
void BM_PoolManyProducers(benchmark::State& state) {
    ThreadPool& pool = bench_pool();
    const int producers = static_cast<int>(state.range(0));
    std::vector<CountTask> tasks(tasks_per_round);
    std::atomic<uint64_t> counter{0};
    for (auto& t : tasks) t.counter = &counter;
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (int p = 0; p < producers; p++)
            threads.emplace_back([&, p] {
                for (int i = p; i < tasks_per_round; i += producers) pool.schedule_batch(ThreadPoolBatch::from(&tasks[i].task));
            });
        for (auto& t : threads) t.join();
        pool.wait_for_all();
    }
    state.SetItemsProcessed(state.iterations() * tasks_per_round);
}
BENCHMARK(BM_PoolManyProducers)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// One batch handed over at once: the pool's cheapest path.
void BM_PoolOneBatch(benchmark::State& state) {
    ThreadPool& pool = bench_pool();
    std::vector<CountTask> tasks(tasks_per_round);
    std::atomic<uint64_t> counter{0};
    for (auto& t : tasks) t.counter = &counter;
    for (auto _ : state) {
        ThreadPoolBatch batch;
        for (auto& t : tasks) batch.push(ThreadPoolBatch::from(&t.task));
        pool.schedule_batch(batch);
        pool.wait_for_all();
    }
    state.SetItemsProcessed(state.iterations() * tasks_per_round);
}
BENCHMARK(BM_PoolOneBatch)->Unit(benchmark::kMillisecond)->UseRealTime();

// A task on a worker fans out a batch into its own ring; the others steal.
struct FanOut {
    ThreadPoolTask task{nullptr, run};
    ThreadPool* pool;
    std::vector<CountTask>* children;
    static void run(ThreadPoolTask* t) {
        auto* self = reinterpret_cast<FanOut*>(t);
        ThreadPoolBatch batch;
        for (auto& c : *self->children) batch.push(ThreadPoolBatch::from(&c.task));
        self->pool->schedule_batch(batch);
    }
};

void BM_PoolFanOutFromWorker(benchmark::State& state) {
    ThreadPool& pool = bench_pool();
    std::vector<CountTask> tasks(tasks_per_round);
    std::atomic<uint64_t> counter{0};
    for (auto& t : tasks) t.counter = &counter;
    FanOut fan;
    fan.pool = &pool;
    fan.children = &tasks;
    for (auto _ : state) {
        pool.schedule_batch(ThreadPoolBatch::from(&fan.task));
        pool.wait_for_all();
    }
    state.SetItemsProcessed(state.iterations() * tasks_per_round);
}
BENCHMARK(BM_PoolFanOutFromWorker)->Unit(benchmark::kMillisecond)->UseRealTime();

// Lock and unlock with nobody else around.
void BM_MutexUncontended(benchmark::State& state) {
    Mutex lock;
    uint64_t value = 0;
    for (auto _ : state) {
        lock.lock();
        value++;
        lock.unlock();
    }
    benchmark::DoNotOptimize(value);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MutexUncontended);

void BM_StdMutexUncontended(benchmark::State& state) {
    std::mutex lock;
    uint64_t value = 0;
    for (auto _ : state) {
        lock.lock();
        value++;
        lock.unlock();
    }
    benchmark::DoNotOptimize(value);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StdMutexUncontended);

// Every benchmark thread hammers one lock around a tiny critical section.
Mutex contended_lock;
uint64_t contended_value = 0;
void BM_MutexContended(benchmark::State& state) {
    for (auto _ : state) {
        contended_lock.lock();
        contended_value++;
        contended_lock.unlock();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MutexContended)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();

std::mutex contended_std_lock;
void BM_StdMutexContended(benchmark::State& state) {
    for (auto _ : state) {
        contended_std_lock.lock();
        contended_value++;
        contended_std_lock.unlock();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StdMutexContended)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();

RwLock shared_lock;
void BM_RwLockShared(benchmark::State& state) {
    for (auto _ : state) {
        shared_lock.lock_shared();
        shared_lock.unlock_shared();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RwLockShared)->Threads(1)->Threads(4)->UseRealTime();

}  // namespace
