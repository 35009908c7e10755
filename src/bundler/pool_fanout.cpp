#include "bundler/pool_fanout.h"

namespace kiv::bundler {

void PoolFanout::run()
{
    // One allocation for the call's tasks, linked in one batch: the pool takes them in one push.
    std::unique_ptr<Task[]> tasks(new Task[count_]);
    ThreadPoolBatch batch;
    for (size_t i = 0; i < count_; ++i) {
        Task& task = tasks[i];
        task.node.callback = run_task;
        task.fanout = this;
        task.index = count_ - 1 - i;
        batch.push(ThreadPoolBatch::from(&task.node));
    }
    ThreadPool::global().schedule_batch(batch);
    std::unique_lock guard(lock_);
    all_done_.wait(guard, [&] { return remaining_.load(std::memory_order_acquire) == 0; });
}

void PoolFanout::run_task(ThreadPoolTask* node)
{
    Task& task = *reinterpret_cast<Task*>(node);
    PoolFanout& fanout = *task.fanout;
    fanout.call_(fanout.context_, task.index);
    if (fanout.remaining_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        // Under the lock, so the waiter cannot miss the wake-up between its check and its wait.
        std::lock_guard guard(fanout.lock_);
        fanout.all_done_.notify_one();
    }
}

} // namespace kiv::bundler
