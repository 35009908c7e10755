#pragma once
// rm without the interpreter: option parsing, the refusal of the root and its direct entries, and
// the parallel removal of one operand. Every directory to empty is a task of its own on the worker
// pool; a directory is removed by whichever of it and its subdirectories finishes last, so no task
// waits and the depth of a tree never reaches a stack.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "sys/sys_error.h"
#include "sys/thread_pool.h"

namespace kiv::shell {

struct RmOptions {
    bool force = false;              // -f: a missing path is no error
    bool recursive = false;          // -r, -R, --recursive
    bool verbose = false;            // -v, --verbose: every removed path on a line
    bool remove_empty_dirs = false;  // -d, --dir; implied by recursive
};

struct RmArgs {
    RmOptions options;
    size_t first = 0;    // index of the first operand
    std::string error;   // the whole message when parsing failed (not always with a line feed)
};

RmArgs parse_rm_args(std::span<const std::string_view> args);

// Refuses "/" and the entries directly under it, whatever way they are written; the message when
// one operand is refused.
std::optional<std::string> check_rm_operands(std::span<const std::string_view> operands, std::string_view cwd_path);

class RmJob;

// One path to remove: the operand, or a directory found while emptying one.
struct RmDirTask {
    ThreadPoolTask pool_task;  // first, so the link's address is the task's
    RmJob* job = nullptr;
    RmDirTask* parent = nullptr;
    std::string path;          // relative to the job's directory, or absolute
    std::string output;        // verbose lines of this task
    std::atomic<uint64_t> pending{1};  // itself, plus its subdirectories not yet removed
    bool is_directory_task = false;
    bool opened = false;       // listed: what is left to do is removing the directory itself
};

// The removal of one operand.
class RmJob {
public:
    RmOptions options;
    Fd cwd_fd = fd_none;
    // Shared by every job of one command: set by the first failure, it stops the others.
    std::atomic<bool>* error_flag = nullptr;
    // The owner's count of outputs handed over; raised once per task that has verbose lines.
    std::atomic<uint64_t>* outputs_announced = nullptr;

    // Worker: a task's verbose lines are ready; the owner takes `task->output` on its own thread
    // and then calls release_output.
    void (*on_output)(RmJob* job, RmDirTask* task) = nullptr;
    // Worker, once, after the last output was handed over: the removal is over.
    void (*on_done)(RmJob* job) = nullptr;
    void* context = nullptr;

    // The first failure; final when on_done runs.
    std::optional<SysError> error;

    // Starts removing `operand` on the worker pool.
    void start(std::string operand);
    // Frees a task whose output the owner has written (the root stays inside the job).
    static void release_output(RmDirTask* task);

private:
    friend struct RmDirTask;
    static void run_task(ThreadPoolTask* pool_task);
    // Both return one subdirectory task kept back for the calling worker to run next, so a
    // chain of single subdirectories never waits for another worker to wake.
    RmDirTask* remove_operand(RmDirTask& task);
    RmDirTask* empty_directory(RmDirTask& task);
    void finish(RmDirTask* task);
    void schedule_subdirectory(RmDirTask& parent, std::string path, RmDirTask*& kept);
    void note(RmDirTask& task, std::string_view path);
    void record(SysError error);
    bool stopped() const { return error_flag->load(std::memory_order_acquire); }

    RmDirTask root_;
    std::atomic<bool> own_error_flag_{false};
    std::mutex lock_;
};

} // namespace kiv::shell
