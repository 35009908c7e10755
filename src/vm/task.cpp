#include "vm/task.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "sys/panic.h"
#include "vm/loop/managed_task.h"
#include "vm/process/process_object.h"

namespace kiv {

namespace {

TaskHandler handlers[task_kind::count] = {};
TaskExitRelease exit_releases[task_kind::count] = {};

bool is_file_system_kind(unsigned kind)
{
    static constexpr uint8_t kinds[] = { 0, 2, 13, 14, 15, 16, 19, 20, 21, 22, 24, 26, 27, 28, 33, 34, 35, 36, 37, 39, 40, 47, 51, 52, 54, 56, 57, 59, 60, 61, 62, 63, 83, 84, 86, 89, 90, 91, 92, 93, 95 };
    for (uint8_t k : kinds)
        if (k == kind)
            return true;
    return false;
}

}  // namespace

namespace task_kind {

bool is_released_at_exit(uint8_t kind) { return is_file_system_kind(kind) || kind == http_client || kind == shell_task; }

const char* owner_name(uint8_t kind)
{
    if (is_unassigned(kind))
        return "";
    if (is_file_system_kind(kind))
        return "AsyncFSTask";
    switch (kind) {
    case any_task: return "AnyTask";
    case archive_job: case archive_job_2: return "archive job";
    case shell_job: case shell_job_2: return "shell job";
    case glob_scan: return "Glob scan";
    case image_work: case image_job: return "image job";
    case transpiler_transform: return "Transpiler transform";
    case shell_node: case shell_node_2: return "shell interpreter node";
    case native_callback: return "native callback";
    case copy_file_job: return "file copy";
    case posted_engine_task: return "posted engine task";
    case http_client: case http_client_result: case http_client_body: return "HTTP client request";
    case fs_binding_task: return "file-system binding task";
    case host_lookup: return "host-name lookup";
    case hot_reload: return "hot-reload task";
    case engine_task_by_id: return "engine task by identifier";
    case managed_task: return "ManagedTask";
    case file_watcher_event: return "file watcher event";
    case test_runner: return "test-runner task";
    case 44: case 45: case 46: return "zlib handle";
    case auto_install: return "package auto-install";
    case process_signal: return "process signal";
    case shell_task: case shell_task_2: return "shell task";
    case open_for_reading: return "file open for reading";
    case create_for_writing: return "file create for writing";
    case web_blob: case web_request_body: case web_stream_source: return "web stream";
    case runtime_transpile: return "runtime transpile job";
    case s3_request: return "S3 request";
    default:
        if (kind >= 68 && kind <= 82)
            return "shell interpreter node";
        return "task";
    }
}

}  // namespace task_kind

void register_task_handler(uint8_t kind, TaskHandler handler)
{
    if (task_kind::is_unassigned(kind))
        panic_fmt("Unexpected Task tag: %u", kind);
    handlers[kind] = handler;
}

void register_task_exit_release(uint8_t kind, TaskExitRelease release)
{
    if (!task_kind::is_released_at_exit(kind))
        panic_fmt("Task tag %u has no exit-time release", kind);
    exit_releases[kind] = release;
}

TaskExitRelease task_exit_release(uint8_t kind) { return kind < task_kind::count ? exit_releases[kind] : nullptr; }

HandlerResult AnyTask::run() const
{
    if (!context)
        panic_with_message("AnyTask ran without a context");
    return callback(context);
}

TaskRunResult Task::run(void* owner, uint8_t kind, EventLoop& loop, VirtualMachine& vm, Host::GlobalObject* global)
{
    if (task_kind::is_unassigned(kind))
        panic_fmt("Unexpected Task tag: %u", kind);
    if (kind == task_kind::any_task) {
        HandlerResult result = static_cast<AnyTask*>(owner)->run();
        if (result != HandlerResult::success && report_error_result(global, result))
            return TaskRunResult::failed;
        return TaskRunResult::proceed;
    }
    if (kind == task_kind::managed_task) {
        HandlerResult result = ManagedTask::run(static_cast<ManagedTask*>(owner));
        if (result != HandlerResult::success && report_error_result(global, result))
            return TaskRunResult::failed;
        return TaskRunResult::proceed;
    }
    if (kind == task_kind::process_signal) {
        Process::emit_signal(static_cast<int>(reinterpret_cast<uintptr_t>(owner)), global);
        return TaskRunResult::proceed;
    }
    TaskHandler handler = handlers[kind];
    if (!handler)
        panic_fmt("Task tag %u (%s) reached the event loop, but its owner is not built into this runtime", kind, task_kind::owner_name(kind));
    return handler(owner, kind, loop, vm, global);
}

TaskQueue::~TaskQueue()
{
    if (capacity)
        std::free(buffer);
}

bool TaskQueue::ensure_unused_capacity(size_t n)
{
    if (capacity - count >= n)
        return true;
    if (n > std::numeric_limits<size_t>::max() - count)
        return false;
    size_t needed = count + n;
    // Linear at index 0 first, so the copy below keeps the order.
    if (head != 0) {
        if (head + count <= capacity) {
            std::memmove(buffer, buffer + head, count * sizeof(Task));
        } else {
            // Rotate left by `head` through a bounded stack buffer.
            size_t shift = head;
            while (shift) {
                constexpr size_t chunk_max = 128;
                Task chunk[chunk_max];
                size_t step = shift < chunk_max ? shift : chunk_max;
                std::memcpy(chunk, buffer, step * sizeof(Task));
                std::memmove(buffer, buffer + step, (capacity - step) * sizeof(Task));
                std::memcpy(buffer + capacity - step, chunk, step * sizeof(Task));
                shift -= step;
            }
        }
        head = 0;
    }
    size_t new_capacity = 1;
    while (new_capacity < needed) {
        if (new_capacity > std::numeric_limits<size_t>::max() / 2)
            return false;
        new_capacity <<= 1;
    }
    auto* fresh = static_cast<Task*>(std::malloc(new_capacity * sizeof(Task)));
    if (!fresh)
        panic_with_message("Out of memory growing the task queue");
    if (count)
        std::memcpy(fresh, buffer, count * sizeof(Task));
    if (capacity)
        std::free(buffer);
    buffer = fresh;
    capacity = new_capacity;
    return true;
}

}  // namespace kiv
