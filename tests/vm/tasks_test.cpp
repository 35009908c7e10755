/*
 * Checks the ring buffer that holds queued tasks, the numbering of task kinds, and the points
 * where dispatch stops the process. The queue tests push tasks whose owner pointer is just a
 * number and read the queue back by position, which shows whether order survives growth. The kind
 * tests treat the tags as one gapless range starting at 0, in which the shell interpreter nodes
 * take up a block of several tags.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "vm/task.h"

namespace kiv {
namespace {

// Reads by logical position, oldest first, without popping, so a wrapped ring and a straight one
// give the same list.
std::vector<uintptr_t> contents(const TaskQueue& queue)
{
    std::vector<uintptr_t> out;
    for (size_t i = 0; i < queue.size(); ++i)
        out.push_back(reinterpret_cast<uintptr_t>(queue.at(i).owner));
    return out;
}

// The number is stored as a pointer and never dereferenced, because these tasks are queued but not
// run.
Task numbered(uintptr_t n) { return Task { reinterpret_cast<void*>(n), task_kind::any_task }; }

TEST(TaskQueue, GrowingAWrappedRingKeepsTheOrder)
{
    // Capacity 8 with the live entries wrapping around the end, grown past it by several amounts
    // (the rotation path and the plain move path).
    for (size_t head_offset : { 1u, 3u, 7u }) {
        for (size_t extra : { 1u, 9u, 300u }) {
            TaskQueue queue;
            ASSERT_TRUE(queue.ensure_unused_capacity(8));
            // Pushing and popping these fillers moves the head off slot 0. With an offset of 3 the
            // next eight tasks fill slots 3 to 7 and then 0 to 2. The value 1000 is not used for a
            // live task, so a leftover filler would show up.
            for (uintptr_t i = 0; i < head_offset; ++i)
                queue.push(numbered(1000));
            for (size_t i = 0; i < head_offset; ++i)
                queue.pop();
            for (uintptr_t i = 0; i < 8; ++i)
                queue.push(numbered(i));
            // Still 8: the queue is exactly full and has not grown, so the next push has to move a
            // wrapped ring.
            ASSERT_EQ(queue.capacity, 8u);
            std::vector<uintptr_t> expected;
            for (uintptr_t i = 0; i < 8; ++i)
                expected.push_back(i);
            for (uintptr_t i = 0; i < extra; ++i) {
                queue.push(numbered(100 + i));
                expected.push_back(100 + i);
            }
            EXPECT_EQ(contents(queue), expected) << head_offset << " " << extra;
            size_t capacity = queue.capacity;
            // A power of two shares no bits with the number below it: 16 & 15 is 0. Zero would
            // pass too, but the next check excludes it.
            EXPECT_EQ(capacity & (capacity - 1), 0u);
            EXPECT_GE(capacity, 8 + extra);
        }
    }
}

TEST(TaskQueue, CapacityIsTheSmallestPowerOfTwo)
{
    struct Case {
        size_t n;
        size_t capacity;
    } cases[] = { { 1, 1 }, { 2, 2 }, { 3, 4 }, { 64, 64 }, { 65, 128 } };
    // An exact power of two is kept, and anything above it goes to the next one: 64 stays 64, 65
    // becomes 128.
    for (const Case& c : cases) {
        TaskQueue queue;
        ASSERT_TRUE(queue.ensure_unused_capacity(c.n));
        EXPECT_EQ(queue.capacity, c.capacity) << c.n;
    }
}

TEST(TaskQueue, OverflowingTheSizeFails)
{
    TaskQueue queue;
    queue.push(numbered(1));
    // With one task queued, the first sum wraps past SIZE_MAX. The second does not, but with a
    // 64-bit size_t it is 2^63 + 2, and the next power of two no longer fits. Both fail without
    // touching the queued task.
    EXPECT_FALSE(queue.ensure_unused_capacity(SIZE_MAX));
    EXPECT_FALSE(queue.ensure_unused_capacity(SIZE_MAX / 2 + 2));
    EXPECT_EQ(contents(queue), std::vector<uintptr_t> { 1 });
}

TEST(TaskKinds, UnassignedAndExitReleasedKinds)
{
    // The kinds follow one another from 0: the last row's is the last one.
    EXPECT_EQ(task_kind::fs_writev, task_kind::count - 1);
    // The interpreter nodes take a block of consecutive tags, so fs_stat, the next kind, starts
    // right after that block.
    EXPECT_EQ(task_kind::fs_stat, task_kind::shell_interpreter_nodes + task_kind::shell_interpreter_nodes_count);
    for (unsigned kind : { task_kind::count, task_kind::count + 1, 255u })
        EXPECT_TRUE(task_kind::is_unassigned(kind)) << kind;
    for (unsigned kind : { 0u, unsigned(task_kind::any_task), unsigned(task_kind::process_signal), task_kind::count - 1 })
        EXPECT_FALSE(task_kind::is_unassigned(kind)) << kind;
    for (uint8_t kind : { task_kind::fs_access, task_kind::fs_write_whole_file, task_kind::http_client, task_kind::shell_task, task_kind::fs_writev })
        EXPECT_TRUE(task_kind::is_released_at_exit(kind)) << int(kind);
    for (uint8_t kind : { task_kind::any_task, task_kind::managed_task, task_kind::process_signal, task_kind::http_client_result, task_kind::runtime_transpile })
        EXPECT_FALSE(task_kind::is_released_at_exit(kind)) << int(kind);
    // An unassigned tag is answered with false here and does not stop the process.
    EXPECT_FALSE(task_kind::is_released_at_exit(uint8_t(task_kind::count)));
}

TEST(TaskKinds, OwnerRolesByKind)
{
    struct Case {
        unsigned kind;
        const char* owner;
    };
    // Both the first and the last tag of the shell interpreter block are tried, since they share
    // one name. brotli reports the zlib handle's name, and unassigned tags give an empty string
    // rather than null.
    for (Case c : std::initializer_list<Case> {
             { task_kind::fs_access, "AsyncFSTask" }, { task_kind::fs_writev, "AsyncFSTask" },
             { task_kind::any_task, "AnyTask" }, { task_kind::zlib_handle, "zlib handle" },
             { task_kind::brotli_handle, "zlib handle" }, { task_kind::shell_interpreter_nodes, "shell interpreter node" },
             { task_kind::shell_interpreter_nodes + task_kind::shell_interpreter_nodes_count - 1, "shell interpreter node" },
             { task_kind::fs_stat, "AsyncFSTask" }, { task_kind::process_signal, "process signal" }, { task_kind::count, "" }, { 255, "" },
         })
        EXPECT_STREQ(task_kind::owner_name(static_cast<uint8_t>(c.kind)), c.owner) << c.kind;
}

// The message carries the offending number. count is the first tag past the assigned range, and
// 200 lies further out.
TEST(TaskDispatchDeathTest, UnassignedKindsStopTheProcess)
{
    EXPECT_DEATH(Task::run(nullptr, task_kind::count, *static_cast<EventLoop*>(nullptr), *static_cast<VirtualMachine*>(nullptr), nullptr), "Unexpected Task tag: " + std::to_string(task_kind::count));
    EXPECT_DEATH(Task::run(nullptr, 200, *static_cast<EventLoop*>(nullptr), *static_cast<VirtualMachine*>(nullptr), nullptr), "Unexpected Task tag: 200");
}

TEST(TaskDispatchDeathTest, AnAnyTaskWithoutContextStopsTheProcess)
{
    AnyTask task;
    // The callback is set and would succeed, so the missing context alone stops the process.
    task.callback = [](void*) { return HandlerResult::success; };
    EXPECT_DEATH(task.run(), "AnyTask ran without a context");
}

}  // namespace
}  // namespace kiv
