#pragma once
// A heap task (task_kind::managed_task) that carries one callback and its context and is freed by the loop right
// after it runs, so producers queue one-off work without a task kind of their own. Engine-free.

#include "vm/task.h"

namespace kiv {

struct ManagedTask {
    using Callback = HandlerResult (*)(void* context);

    Callback callback = nullptr;
    void* context = nullptr;

    // A new task from the runtime allocator (out of memory aborts). A null context is fatal.
    static ManagedTask* create(void* context, Callback callback);
    // The same for a typed context and a member-free function of it.
    template<typename T, HandlerResult (*Function)(T*)>
    static ManagedTask* create_for(T* context)
    {
        return create(context, [](void* c) { return Function(static_cast<T*>(c)); });
    }

    Task task() { return Task { this, task_kind::managed_task }; }

    // Runs the callback with the context, frees the task, returns the callback's result.
    static HandlerResult run(ManagedTask* task);
    // Hot reload drops the queue: the callback runs when both it and the context are set, then the
    // task is freed.
    static void run_and_free_for_reload(ManagedTask* task);
};

} // namespace kiv
