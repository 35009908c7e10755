/*
 * Packs a callback and its context into one mimalloc block that an event loop can queue. Each task
 * must be consumed once, by `run` or `run_and_free_for_reload`, since both free the block.
 */
#include "vm/loop/managed_task.h"

#include <mimalloc.h>

#include <new>

#include "base/panic.h"

namespace kiv {

ManagedTask* ManagedTask::create(void* context, Callback callback)
{
    if (!context)
        panic_with_message("ManagedTask: ctx is non-null");
    void* memory = mi_malloc(sizeof(ManagedTask));
    if (!memory)
        out_of_memory();
    auto* task = new (memory) ManagedTask();
    task->callback = callback;
    task->context = context;
    return task;
}

HandlerResult ManagedTask::run(ManagedTask* task)
{
    Callback callback = task->callback;
    void* context = task->context;
    // Freed before the callback, which may not return soon; hence the copies above.
    mi_free(task);
    if (!context)
        panic_with_message("ManagedTask: ctx is non-null");
    return callback(context);
}

void ManagedTask::run_and_free_for_reload(ManagedTask* task)
{
    Callback callback = task->callback;
    void* context = task->context;
    mi_free(task);
    if (callback && context)
        callback(context);
}

} // namespace kiv
