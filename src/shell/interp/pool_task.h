#pragma once
// Shell work on the worker pool (glob walks, condition-test stats, the file builtins). A task holds
// a keep-alive reference on the interpreter's loop while it is away, runs `run` on a pool thread,
// comes back through the loop's cross-thread list and then runs `finish_on_loop` on the loop's
// thread, whose yield re-enters the trampoline. The worker side touches only the task's own fields.

#include "shell/interp/shell_loop.h"
#include "shell/interp/yield.h"
#include "sys/thread_pool.h"

namespace kiv::shell {

class ShellPoolTask {
public:
    virtual ~ShellPoolTask() = default;
    // Worker thread: the blocking work, on copies of what it needs.
    virtual void run() = 0;
    // Loop thread: hand the outcome to the waiting node or builtin. The task may delete itself
    // here; the framework does not touch it afterwards.
    virtual Yield finish_on_loop() = 0;

    // Loop thread: take the keep-alive reference and queue the task.
    void schedule(Interpreter* interp, ShellLoop loop);

private:
    static void run_on_worker(ThreadPoolTask* task);
    static void run_on_loop(LoopCompletion* completion);

    // Each node is the first member of its record, so the pool's and the loop's pointers lead back.
    struct PoolNode {
        ThreadPoolTask task;
        ShellPoolTask* owner = nullptr;
    };
    struct CompletionNode {
        LoopCompletion completion;
        ShellPoolTask* owner = nullptr;
    };
    PoolNode m_pool_task;
    CompletionNode m_completion;
    Interpreter* m_interp = nullptr;
    ShellLoop m_loop = ShellLoop::for_mini(nullptr);
    bool m_keep_alive = false;
};

}  // namespace kiv::shell
