#include "bundler/link_fan_out.h"

#include <condition_variable>
#include <memory>
#include <mutex>

#include "sys/thread_pool.h"

namespace kiv::bundler {

namespace {

struct FanOut {
    const std::function<void(size_t)>* body = nullptr;
    size_t pending = 0; // guarded by `lock`
    std::mutex lock;
    std::condition_variable done;
};

struct ItemTask {
    ThreadPoolTask node; // first: the pool hands back this address
    FanOut* fan_out = nullptr;
    size_t index = 0;
};

void run_item(ThreadPoolTask* node)
{
    ItemTask& task = *reinterpret_cast<ItemTask*>(node);
    FanOut& fan_out = *task.fan_out;
    (*fan_out.body)(task.index);
    // Counted down under the lock: the waiter cannot see zero, return and free the record while
    // this thread still touches it.
    std::lock_guard guard(fan_out.lock);
    if (--fan_out.pending == 0)
        fan_out.done.notify_one();
}

} // namespace

void run_each_on_pool(size_t count, const std::function<void(size_t)>& body)
{
    if (count < 8) {
        for (size_t i = 0; i < count; ++i)
            body(i);
        return;
    }
    FanOut fan_out;
    fan_out.body = &body;
    fan_out.pending = count;
    std::unique_ptr<ItemTask[]> tasks(new ItemTask[count]);
    ThreadPoolBatch batch;
    for (size_t i = 0; i < count; ++i) {
        tasks[i].node.callback = &run_item;
        tasks[i].fan_out = &fan_out;
        tasks[i].index = i;
        batch.push(ThreadPoolBatch::from(&tasks[i].node));
    }
    ThreadPool::global().schedule_batch(batch);
    std::unique_lock guard(fan_out.lock);
    fan_out.done.wait(guard, [&] { return fan_out.pending == 0; });
}

} // namespace kiv::bundler
