// Shell tasks on the worker pool and their way back to the interpreter's loop.

#include "shell/interp/pool_task.h"

#include <cstddef>

namespace kiv::shell {

void ShellPoolTask::schedule(Interpreter* interp, ShellLoop loop)
{
    m_interp = interp;
    m_loop = loop;
    m_loop.ref();
    m_keep_alive = true;
    m_pool_task.owner = this;
    m_pool_task.task.callback = run_on_worker;
    m_completion.owner = this;
    m_completion.completion.run = run_on_loop;
    ThreadPool::schedule(&m_pool_task.task);
}

void ShellPoolTask::run_on_worker(ThreadPoolTask* pool_task)
{
    ShellPoolTask* task = reinterpret_cast<PoolNode*>(pool_task)->owner;
    task->run();
    task->m_loop.post(&task->m_completion.completion);
}

void ShellPoolTask::run_on_loop(LoopCompletion* completion)
{
    ShellPoolTask* task = reinterpret_cast<CompletionNode*>(completion)->owner;
    // Released once, before the continuation may free the task.
    if (task->m_keep_alive) {
        task->m_keep_alive = false;
        task->m_loop.unref();
    }
    Interpreter* interp = task->m_interp;
    Yield next = task->finish_on_loop();
    run_trampoline(interp, next);
}

}  // namespace kiv::shell
