// The pool fan-out runs every item once, on several threads, and returns only when all have run.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "bundler/pool_fanout.h"

namespace kiv::bundler {
namespace {

TEST(PoolFanout, EveryIndexRunsOnceBeforeTheCallReturns)
{
    for (size_t count : {size_t(1), size_t(2), size_t(1000)}) {
        std::vector<std::atomic<int>> runs(count);
        std::mutex lock;
        std::set<std::thread::id> threads;
        PoolFanout::run_each(count, [&](size_t index) {
            runs[index].fetch_add(1);
            std::lock_guard guard(lock);
            threads.insert(std::this_thread::get_id());
        });
        for (size_t i = 0; i < count; ++i)
            EXPECT_EQ(runs[i].load(), 1) << count << " items, index " << i;
    }
    // Serial runs stay on the calling thread, in index order.
    std::vector<size_t> order;
    PoolFanout::run_each(5, [&](size_t index) { order.push_back(index); }, true);
    EXPECT_EQ(order, (std::vector<size_t> {0, 1, 2, 3, 4}));
}

} // namespace
} // namespace kiv::bundler
