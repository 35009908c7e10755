/*
 * Hands a task to the code that finishes it, and grows the ring in which tasks wait. Tables
 * indexed by kind drive the dispatch: owner names and exit flags are built at compile time from
 * the list of kinds, while handlers and exit releases are filled in by registration. Task::run
 * settles three kinds itself and looks up the others, so a handler must be registered before its
 * kind is dispatched. The registration tables have no lock.
 */
#include "vm/task.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "base/panic.h"
#include "vm/loop/managed_task.h"
#include "vm/process/process_object.h"

namespace kiv {

namespace {

TaskHandler handlers[task_kind::count] = {};
TaskExitRelease exit_releases[task_kind::count] = {};

struct KindRow {
    unsigned count;
    const char* owner;
    bool released_at_exit;
};

// Expanded from the same list as the numbering in the header, so row order and kind numbers agree.
constexpr KindRow rows[] = {
#define KIV_TASK_KIND(name, owner, released_at_exit) { 1, owner, released_at_exit },
#define KIV_TASK_KIND_RANGE(name, kinds, owner, released_at_exit) { kinds, owner, released_at_exit },
#include "vm/task_kinds.def"
#undef KIV_TASK_KIND
#undef KIV_TASK_KIND_RANGE
};

struct KindTable {
    const char* owner[task_kind::count];
    bool released_at_exit[task_kind::count];
};

// The rows spread over their kinds, which follow one another.
constexpr KindTable kind_table()
{
    KindTable table {};
    unsigned kind = 0;
    // `kind` runs on across rows: counts 1, 3 and 1 fill entry 0, entries 1 to 3, and entry 4.
    // Rows that went past the table would fail to compile, as this is evaluated as a constant.
    for (const KindRow& row : rows)
        for (unsigned i = 0; i < row.count; ++i, ++kind) {
            table.owner[kind] = row.owner;
            table.released_at_exit[kind] = row.released_at_exit;
        }
    return table;
}
constexpr KindTable kinds = kind_table();

}  // namespace

namespace task_kind {

bool is_released_at_exit(uint8_t kind) { return kind < count && kinds.released_at_exit[kind]; }

const char* owner_name(uint8_t kind) { return kind < count ? kinds.owner[kind] : ""; }

}  // namespace task_kind

void register_task_handler(uint8_t kind, TaskHandler handler)
{
    if (task_kind::is_unassigned(kind))
        panic_fmt("Unexpected Task tag: %u", kind);
    handlers[kind] = handler;
}

void register_task_exit_release(uint8_t kind, TaskExitRelease release)
{
    // This also guards the index, since the test is false for kinds past the table.
    if (!task_kind::is_released_at_exit(kind))
        panic_fmt("Task tag %u has no exit-time release", kind);
    exit_releases[kind] = release;
}

// Null means that no release was registered or that the kind is out of range.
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
    // This kind and the two after it are settled before the table is read, so a handler registered
    // for them would not be called.
    if (kind == task_kind::any_task) {
        HandlerResult result = static_cast<AnyTask*>(owner)->run();
        // A failure that was reported but does not end the pass falls through to proceed, so the
        // queue goes on with its next task.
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
        // The pointer value itself is the signal number and must not be dereferenced.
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

// Grows to the smallest power of two that holds count + n, which the index masks rely on: 5
// entries plus 4 need 9 and get 16. Growth moves the buffer, so references from at() do not
// survive it. When it returns false, the entries and their order are kept.
bool TaskQueue::ensure_unused_capacity(size_t n)
{
    if (capacity - count >= n)
        return true;
    // Compared by subtraction because count + n could wrap round.
    if (n > std::numeric_limits<size_t>::max() - count)
        return false;
    size_t needed = count + n;
    // Linear at index 0 first, so the copy below keeps the order.
    if (head != 0) {
        // The entries lie in one stretch: with capacity 8, head 2 and count 3, slots 2 to 4 move
        // to 0 to 2. The ranges may overlap, hence memmove.
        if (head + count <= capacity) {
            std::memmove(buffer, buffer + head, count * sizeof(Task));
        } else {
            // Rotate left by `head` through a bounded stack buffer.
            size_t shift = head;
            // With capacity 256 and head 200 the rounds move 128 and then 72 slots, which brings
            // old slot 200 to index 0. Unused slots rotate too.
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
    // A queue that has not grown yet has a null buffer, which memcpy must not be given even for
    // zero bytes.
    if (count)
        std::memcpy(fresh, buffer, count * sizeof(Task));
    if (capacity)
        std::free(buffer);
    buffer = fresh;
    capacity = new_capacity;
    return true;
}

}  // namespace kiv
