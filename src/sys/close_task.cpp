/*
 * Defers closing a descriptor to a pool worker, through a heap record that the worker's callback
 * frees after the close.
 */
#include "sys/release_rules.h"

#include <new>

#include "base/panic.h"
#include "sys/thread_pool.h"

namespace kiv {

namespace {

struct CloseTask {
    ThreadPoolTask task; // first, so the pool's task pointer is the record's
    Fd fd;

    static void run(ThreadPoolTask* task)
    {
        CloseTask* self = reinterpret_cast<CloseTask*>(task);
        close_by_rule(CloseRule::C, self->fd);
        delete self;
    }
};

} // namespace

void close_on_worker_pool(Fd fd)
{
    CloseTask* task = new (std::nothrow) CloseTask{};
    if (task == nullptr)
        out_of_memory();
    task->fd = fd;
    task->task.callback = &CloseTask::run;
    // From here the worker may delete the record at any moment, so both fields are filled in
    // first.
    ThreadPool::schedule(&task->task);
}

} // namespace kiv
