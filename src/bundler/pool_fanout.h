#pragma once
// One job per item on the worker pool, returning once every item has run: the per-chunk stages of
// the linker (renaming, code generation) and the per-file ones share it. The wait counts this
// call's tasks only, so other work on the process-wide pool does not hold it up.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

#include "sys/thread_pool.h"

namespace kiv::bundler {

class PoolFanout {
public:
    // Runs `job(index)` for every index below `count`, on the pool's workers (on the calling thread
    // when `count` is 1 or `serial` is set). `job` must touch only its own item's state.
    template<typename Job>
    static void run_each(size_t count, Job&& job, bool serial = false)
    {
        if (count == 0)
            return;
        if (count == 1 || serial) {
            for (size_t i = 0; i < count; ++i)
                job(i);
            return;
        }
        PoolFanout fanout(count);
        fanout.call_ = [](void* context, size_t index) { (*static_cast<Job*>(context))(index); };
        fanout.context_ = &job;
        fanout.run();
    }

private:
    struct Task {
        ThreadPoolTask node; // first: the pool hands back this address
        PoolFanout* fanout;
        size_t index;
    };

    explicit PoolFanout(size_t count) : count_(count), remaining_(count) {}
    void run();
    static void run_task(ThreadPoolTask* node);

    size_t count_;
    std::atomic<size_t> remaining_;
    void (*call_)(void*, size_t) = nullptr;
    void* context_ = nullptr;
    std::mutex lock_;
    std::condition_variable all_done_;
};

} // namespace kiv::bundler
