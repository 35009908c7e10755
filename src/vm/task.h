#pragma once
// Tasks: work that finishes on a script thread after it was done elsewhere. A task is an owner
// pointer and an 8-bit kind; the dispatcher hands the owner to the finishing function of its kind.
// Engine-free.

#include <cstddef>
#include <cstdint>

namespace kiv {

class EventLoop;
class VirtualMachine;
namespace Host {
class GlobalObject;
}

// The outcome of a finishing function that calls into the engine.
enum class HandlerResult : uint8_t {
    success = 0,
    exception = 1,      // thrown and pending on the VM
    out_of_memory = 2,
    terminated = 3,
};

// What the dispatcher tells the queue runner.
enum class TaskRunResult : uint8_t {
    proceed = 0,    // next task (after the microtask drain)
    stop_pass = 1,  // end this pass; the turn goes on with a new one
    failed = 2,     // an exception or termination ended the pass
};

// Task kinds by name, from task_kinds.def (which says how to add one), numbered in row order.
namespace task_kind {
namespace detail {
enum Numbering : unsigned {
#define KIV_TASK_KIND(name, owner, released_at_exit) name##_number,
#define KIV_TASK_KIND_RANGE(name, kinds, owner, released_at_exit) name##_number, name##_last = name##_number + (kinds) - 1,
#include "vm/task_kinds.def"
#undef KIV_TASK_KIND
#undef KIV_TASK_KIND_RANGE
    end_number
};
}  // namespace detail

#define KIV_TASK_KIND(name, owner, released_at_exit) inline constexpr uint8_t name = detail::name##_number;
#define KIV_TASK_KIND_RANGE(name, kinds, owner, released_at_exit) \
    inline constexpr uint8_t name = detail::name##_number;        \
    inline constexpr unsigned name##_count = kinds;
#include "vm/task_kinds.def"
#undef KIV_TASK_KIND
#undef KIV_TASK_KIND_RANGE

// The size of the dispatch table: one past the last kind.
inline constexpr unsigned count = detail::end_number;
static_assert(count <= 256, "task kinds are 8-bit");

// Kinds that no task may carry.
constexpr bool is_unassigned(unsigned kind) { return kind >= count; }
// The kinds whose owners may release a queued task at process exit.
bool is_released_at_exit(uint8_t kind);
// The owner role of a kind, for messages ("" for unassigned kinds).
const char* owner_name(uint8_t kind);
}  // namespace task_kind

// A queue entry: 16 bytes. For `task_kind::process_signal` `owner` holds the signal number instead of a pointer.
struct Task {
    void* owner = nullptr;
    uint8_t kind = 0;

    // Runs the finishing function of `kind`.
    static TaskRunResult run(void* owner, uint8_t kind, EventLoop& loop, VirtualMachine& vm, Host::GlobalObject* global);
};
static_assert(sizeof(Task) == 16);

// The finishing function of an owner's kind. Owners register theirs once at start-up (before the
// first VM); kinds without one are fatal when dispatched, since nothing can queue them yet.
using TaskHandler = TaskRunResult (*)(void* owner, uint8_t kind, EventLoop& loop, VirtualMachine& vm, Host::GlobalObject* global);
void register_task_handler(uint8_t kind, TaskHandler handler);
// The exit-time release of a kind marked `is_released_at_exit`: true when the owner released the
// task (the entry is dropped), false to keep it queued.
using TaskExitRelease = bool (*)(void* owner, uint8_t kind);
void register_task_exit_release(uint8_t kind, TaskExitRelease release);
TaskExitRelease task_exit_release(uint8_t kind);

// A ring of tasks, first in, first out. Capacity is 0 or a power of two; entry i of the queue sits at
// (head + i) mod capacity.
struct TaskQueue {
    Task* buffer = nullptr;
    size_t capacity = 0;
    size_t head = 0;
    size_t count = 0;

    TaskQueue() = default;
    TaskQueue(const TaskQueue&) = delete;
    TaskQueue& operator=(const TaskQueue&) = delete;
    ~TaskQueue();

    // Room for `n` more entries; false when the size computation overflows. Out of memory aborts.
    bool ensure_unused_capacity(size_t n);
    // Callers have made room first.
    void push_assume_capacity(Task task) { buffer[(head + count) & (capacity - 1)] = task; ++count; }
    bool push(Task task)
    {
        if (!ensure_unused_capacity(1))
            return false;
        push_assume_capacity(task);
        return true;
    }
    Task pop()
    {
        Task task = buffer[head];
        head = (head + 1) & (capacity - 1);
        --count;
        return task;
    }
    const Task& at(size_t i) const { return buffer[(head + i) & (capacity - 1)]; }
    bool empty() const { return count == 0; }
    size_t size() const { return count; }
};

// `task_kind::any_task`: a callback with its context. A null context is a fatal error when the task runs.
struct AnyTask {
    HandlerResult (*callback)(void* context) = nullptr;
    void* context = nullptr;

    HandlerResult run() const;
    Task task() { return Task { this, task_kind::any_task }; }
};

// The process-wide handling of a failed finishing function (`JSGlobalObject::report_error_result`):
// out of memory throws the engine's out-of-memory error and reports it, a thrown exception other
// than termination is reported as uncaught. True when the failure ends the pass (termination).
bool report_error_result(Host::GlobalObject* global, HandlerResult result);

}  // namespace kiv
