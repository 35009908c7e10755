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

// Task kinds. Numbers are fixed: other threads and other areas store them.
namespace task_kind {
inline constexpr uint8_t fs_access = 0;
inline constexpr uint8_t any_task = 1;
inline constexpr uint8_t fs_write_whole_file = 2;
inline constexpr uint8_t archive_job = 3;
inline constexpr uint8_t shell_job = 4;
inline constexpr uint8_t archive_job_2 = 5;
inline constexpr uint8_t shell_job_2 = 6;
inline constexpr uint8_t glob_scan = 7;
inline constexpr uint8_t image_work = 8;
inline constexpr uint8_t transpiler_transform = 9;
inline constexpr uint8_t shell_node = 10;
inline constexpr uint8_t native_callback = 11;
inline constexpr uint8_t shell_node_2 = 12;
inline constexpr uint8_t copy_file_job = 17;
inline constexpr uint8_t posted_engine_task = 18;
inline constexpr uint8_t http_client = 23;
inline constexpr uint8_t fs_binding_task = 25;
inline constexpr uint8_t host_lookup = 29;
inline constexpr uint8_t hot_reload = 30;
inline constexpr uint8_t engine_task_by_id = 32;
inline constexpr uint8_t managed_task = 38;
inline constexpr uint8_t file_watcher_event = 41;
inline constexpr uint8_t image_job = 42;
inline constexpr uint8_t test_runner = 43;
inline constexpr uint8_t zlib_first = 44;
inline constexpr uint8_t zlib_last = 46;
inline constexpr uint8_t auto_install = 48;
inline constexpr uint8_t process_signal = 49;
inline constexpr uint8_t http_client_result = 50;
inline constexpr uint8_t shell_task = 53;
inline constexpr uint8_t open_for_reading = 55;
inline constexpr uint8_t web_blob = 58;
inline constexpr uint8_t runtime_transpile = 64;
inline constexpr uint8_t http_client_body = 65;
inline constexpr uint8_t s3_request = 66;
inline constexpr uint8_t shell_task_2 = 67;
inline constexpr uint8_t web_request_body = 85;
inline constexpr uint8_t web_stream_source = 87;
inline constexpr uint8_t create_for_writing = 94;
inline constexpr unsigned count = 96;

// Kinds that no task may carry.
constexpr bool is_unassigned(unsigned kind) { return kind == 31 || kind == 88 || kind >= count; }
// The kinds whose owners may release a queued task at process exit.
bool is_released_at_exit(uint8_t kind);
// The owner role of a kind, for messages ("" for unassigned kinds).
const char* owner_name(uint8_t kind);
}  // namespace task_kind

// A queue entry: 16 bytes. For kind 49 `owner` holds the signal number instead of a pointer.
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

// Kind 1: a callback with its context. A null context is a fatal error when the task runs.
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
