#pragma once
// Runs the file builtins' work the way the shell does (tasks on the worker pool, messages and exit
// codes from their outcomes), and coreutils on the same kind of tree, for side-by-side tables.

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "shell/builtins/builtin_texts.h"
#include "shell/builtins/cp_work.h"
#include "shell/builtins/ls_work.h"
#include "shell/builtins/mkdir_work.h"
#include "shell/builtins/mv_work.h"
#include "shell/builtins/rm_work.h"
#include "sys/copy_tree.h"
#include "sys/delete_tree.h"

namespace kiv::shell::testing {

struct CommandRun {
    std::string out;
    std::string err;
    int exit = 0;
};

// A fresh directory under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir()
    {
        char pattern[] = "/tmp/kiv-file-builtins-XXXXXX";
        path_ = ::mkdtemp(pattern);
        fd_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    ~TempDir()
    {
        ::close(fd_);
        sys::delete_tree_absolute(path_);
    }
    const std::string& path() const { return path_; }
    Fd fd() const { return fd_; }
    std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

private:
    std::string path_;
    Fd fd_ = -1;
};

inline std::string read_all(FILE* file)
{
    std::string out;
    char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        out.append(buffer, got);
    return out;
}

// `command` under /bin/sh in `dir`, in the C locale; stdout and the exit code.
inline CommandRun run_sh(const std::string& dir, const std::string& command)
{
    std::string line = "cd '" + dir + "' && LC_ALL=C " + command + " 2>/dev/null";
    FILE* pipe = ::popen(line.c_str(), "r");
    CommandRun run;
    run.out = read_all(pipe);
    int status = ::pclose(pipe);
    run.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Every entry below `dir` with its kind ("d ./a", "f ./a/b"), sorted: what a command left behind.
inline std::string tree_of(const std::string& dir)
{
    return run_sh(dir, "find . -mindepth 1 -printf '%y %p\\n' | sort").out;
}

inline void write_file(const std::string& path, std::string_view content)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    (void)!::write(fd, content.data(), content.size());
    ::close(fd);
}

inline std::string read_file(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return "<missing>";
    std::string out = read_all(file);
    std::fclose(file);
    return out;
}

// Lets the test thread wait for work finishing on pool threads.
class Gate {
public:
    void open_one()
    {
        std::lock_guard guard(lock_);
        done_++;
        cond_.notify_all();
    }
    void wait_for(uint64_t count)
    {
        std::unique_lock guard(lock_);
        cond_.wait(guard, [&] { return done_ >= count; });
    }

private:
    std::mutex lock_;
    std::condition_variable cond_;
    uint64_t done_ = 0;
};

struct LsShared {
    std::atomic<uint64_t> task_count{0};
    std::mutex lock;
    std::vector<LsListing*> finished;
    Gate gate;
};

struct LsPoolTask {
    ThreadPoolTask pool_task;  // first
    LsListing listing;
    LsShared* shared;
};

inline void schedule_ls_task(LsShared* shared, LsListing listing);

inline void run_ls_pool_task(ThreadPoolTask* pool_task)
{
    LsPoolTask* self = reinterpret_cast<LsPoolTask*>(pool_task);
    run_ls_listing(self->listing, [](void* context, const LsListing& parent, std::string child) {
        LsListing next;
        next.cwd = parent.cwd;
        next.path = std::move(child);
        next.options = parent.options;
        next.print_header = true;
        next.task_count = parent.task_count;
        schedule_ls_task(static_cast<LsShared*>(context), std::move(next));
    }, self->shared);
    LsShared* shared = self->shared;
    {
        std::lock_guard guard(shared->lock);
        shared->finished.push_back(new LsListing(std::move(self->listing)));
    }
    delete self;
    shared->gate.open_one();
}

inline void schedule_ls_task(LsShared* shared, LsListing listing)
{
    auto* task = new LsPoolTask { {}, std::move(listing), shared };
    task->pool_task.callback = &run_ls_pool_task;
    ThreadPool::schedule(&task->pool_task);
}

// ls: every listing on the pool, outputs and errors gathered in completion order as the builtin
// writes them.
inline CommandRun run_ls(std::vector<std::string_view> args, Fd cwd)
{
    CommandRun run;
    LsArgs parsed = parse_ls_args(args);
    if (!parsed.error.empty()) {
        run.err = parsed.error;
        run.exit = 1;
        return run;
    }
    LsShared shared;
    std::vector<std::string_view> operands(args.begin() + parsed.first_operand, args.end());
    if (operands.empty())
        operands.push_back(".");
    shared.task_count = operands.size();
    for (std::string_view operand : operands) {
        LsListing listing;
        listing.cwd = cwd;
        listing.path.assign(operand);
        listing.options = parsed.options;
        listing.print_header = operands.size() > 1;
        listing.task_count = &shared.task_count;
        schedule_ls_task(&shared, std::move(listing));
    }
    // A listing raises the count before it schedules a child, so once as many listings are done
    // as were counted, no more are coming.
    for (;;) {
        uint64_t counted = shared.task_count.load();
        shared.gate.wait_for(counted);
        if (shared.task_count.load() == counted)
            break;
    }
    for (LsListing* listing : shared.finished) {
        if (listing->error) {
            run.err += task_error_message("ls", *listing->error);
            run.exit = 1;
        }
        run.out += listing->output;
        delete listing;
    }
    return run;
}

// mkdir and touch: one operand after another (the tasks are independent).
inline CommandRun run_mkdir(std::vector<std::string_view> args, const std::string& cwd)
{
    CommandRun run;
    MkdirArgs parsed = parse_mkdir_args(args);
    if (!parsed.error.empty()) {
        run.err = parsed.error;
        run.exit = 1;
        return run;
    }
    for (size_t i = parsed.first; i < args.size(); i++) {
        std::string output;
        if (auto error = shell::run_mkdir(args[i], cwd, parsed.parents, parsed.verbose, output)) {
            run.err += task_error_message("mkdir", *error);
            run.exit = 1;
        }
        run.out += output;
    }
    return run;
}

inline CommandRun run_touch(std::vector<std::string_view> args, const std::string& cwd)
{
    CommandRun run;
    TouchArgs parsed = parse_touch_args(args);
    if (!parsed.error.empty()) {
        run.err = parsed.error;
        run.exit = 1;
        return run;
    }
    for (std::string_view operand : args) {
        if (auto error = shell::run_touch(operand, cwd)) {
            run.err += task_error_message("touch", *error);
            run.exit = 1;
        }
    }
    return run;
}

// mv: the target check, the decision and the batches.
inline CommandRun run_mv(std::vector<std::string_view> args, Fd cwd, size_t* batch_count = nullptr)
{
    CommandRun run;
    MvArgs parsed = parse_mv_args(args);
    if (!parsed.error.empty()) {
        run.err = parsed.error;
        run.exit = 1;
        return run;
    }
    std::string target(args[parsed.target]);
    MvTargetCheck check = check_mv_target(cwd, target.c_str());
    size_t sources = parsed.target - parsed.first;
    bool target_is_dir = false;
    if (auto failure = decide_mv_target(check, sources, target, target_is_dir)) {
        run.err = *failure;
        run.exit = 1;
        if (check.directory_fd != fd_none)
            ::close(check.directory_fd);
        return run;
    }
    std::atomic<bool> stop{false};
    std::vector<MvBatch> batches;
    for (size_t i = parsed.first; i < parsed.target; i += mv_batch_size) {
        MvBatch batch;
        for (size_t j = i; j < std::min(i + mv_batch_size, parsed.target); j++)
            batch.sources.emplace_back(args[j]);
        batch.target = target;
        batch.cwd = cwd;
        batch.target_is_dir = target_is_dir;
        batch.target_fd = check.directory_fd;
        batch.stop = &stop;
        batches.push_back(std::move(batch));
    }
    if (batch_count)
        *batch_count = batches.size();
    for (MvBatch& batch : batches) {
        run_mv_batch(batch);
        if (batch.error && !run.exit) {
            stop = true;
            run.err = task_error_message("mv", *batch.error);
            run.exit = 1;
        }
    }
    if (check.directory_fd != fd_none)
        ::close(check.directory_fd);
    return run;
}

// rm: the checks, then one removal job per operand on the pool; verbose lines in completion order.
inline CommandRun run_rm(std::vector<std::string_view> args, Fd cwd, const std::string& cwd_path)
{
    CommandRun run;
    RmArgs parsed = parse_rm_args(args);
    if (!parsed.error.empty()) {
        run.err = parsed.error;
        run.exit = 1;
        return run;
    }
    std::span<const std::string_view> operands(args.begin() + parsed.first, args.end());
    if (auto refused = check_rm_operands(operands, cwd_path)) {
        run.err = *refused;
        run.exit = 1;
        return run;
    }
    struct Shared {
        std::mutex lock;
        std::string out;
        Gate gate;
        std::atomic<uint64_t> announced{0};
    } shared;
    std::atomic<bool> error_flag{false};
    std::vector<std::unique_ptr<RmJob>> jobs;
    for (size_t i = 0; i < operands.size(); i++) {
        auto job = std::make_unique<RmJob>();
        job->options = parsed.options;
        job->cwd_fd = cwd;
        job->error_flag = &error_flag;
        job->outputs_announced = &shared.announced;
        job->context = &shared;
        job->on_output = [](RmJob* job, RmDirTask* task) {
            auto* shared = static_cast<Shared*>(job->context);
            {
                std::lock_guard guard(shared->lock);
                shared->out += task->output;
            }
            RmJob::release_output(task);
        };
        job->on_done = [](RmJob* job) { static_cast<Shared*>(job->context)->gate.open_one(); };
        jobs.push_back(std::move(job));
    }
    for (size_t i = 0; i < jobs.size(); i++)
        jobs[i]->start(std::string(operands[i]));
    shared.gate.wait_for(jobs.size());
    run.out = shared.out;
    for (auto& job : jobs) {
        if (job->error) {
            run.err += task_error_message("rm", *job->error);
            run.exit = 1;
        }
    }
    return run;
}

// cp: one plan per source, then the copy task on the pool.
inline CommandRun run_cp(std::vector<std::string_view> args, const std::string& cwd)
{
    CommandRun run;
    CpArgs parsed = parse_cp_args(args);
    if (!parsed.error.empty()) {
        run.err = parsed.error;
        run.exit = 1;
        return run;
    }
    struct Shared {
        std::mutex lock;
        std::string verbose;
        Gate gate;
    } shared;
    std::vector<std::unique_ptr<sys::CopyTreeTask>> tasks;
    for (size_t i = parsed.first; i < parsed.target; i++) {
        CpPlan plan = plan_cp(args[i], args[parsed.target], cwd, parsed.target - parsed.first + 1, parsed.recursive);
        if (!plan.copies()) {
            run.err += cp_error_message(plan);
            run.exit = 1;
            continue;
        }
        auto task = std::make_unique<sys::CopyTreeTask>();
        task->src = plan.source;
        task->dest = plan.destination;
        task->recursive = parsed.recursive;
        task->context = &shared;
        if (parsed.verbose)
            task->on_copied = [](void* context, std::string_view src, std::string_view dest) {
                auto* shared = static_cast<Shared*>(context);
                std::lock_guard guard(shared->lock);
                append_cp_verbose_line(shared->verbose, src, dest);
            };
        task->on_done = [](sys::CopyTreeTask* task) { static_cast<Shared*>(task->context)->gate.open_one(); };
        tasks.push_back(std::move(task));
    }
    for (auto& task : tasks)
        task->start();
    shared.gate.wait_for(tasks.size());
    run.out = shared.verbose;
    for (auto& task : tasks) {
        if (task->result) {
            run.err += cp_error_message(*task->result);
            run.exit = 1;
        }
    }
    return run;
}

} // namespace kiv::shell::testing
