// The mv builtin: a pool task checks whether the target is a directory, then batches of at most
// five renames run in parallel; the first failure stops the batches that have not started a source.

#include <atomic>
#include <memory>
#include <unistd.h>

#include "shell/builtins/builtin.h"
#include "shell/builtins/builtin_texts.h"
#include "shell/builtins/mv_work.h"
#include "shell/interp/shell_state.h"

namespace kiv::shell {

namespace {

class Mv;

struct MvCheckTask : ShellPoolTask {
    Mv* owner = nullptr;
    Builtin* builtin = nullptr;
    std::string target;
    Fd cwd = fd_none;
    MvTargetCheck check;

    void run() override { check = check_mv_target(cwd, target.c_str()); }
    Yield finish_on_loop() override;
};

struct MvBatchTask : ShellPoolTask {
    Mv* owner = nullptr;
    Builtin* builtin = nullptr;
    MvBatch batch;

    void run() override { run_mv_batch(batch); }
    Yield finish_on_loop() override;
};

class Mv : public BuiltinImpl {
public:
    ~Mv() override
    {
        if (m_target_fd != fd_none)
            ::close(m_target_fd);
    }

    Yield start(Builtin& builtin) override
    {
        MvArgs parsed = parse_mv_args(builtin.args());
        if (!parsed.error.empty())
            return builtin.fail(parsed.error);
        m_first = parsed.first;
        m_target = parsed.target;
        auto* task = new MvCheckTask;
        task->owner = this;
        task->builtin = &builtin;
        task->target.assign(builtin.args()[m_target]);
        task->cwd = builtin.state().cwd_fd;
        builtin.schedule(task);
        return Yield::suspended();
    }

    Yield on_output_written(Builtin& builtin, size_t, int) override { return builtin.finish(1); }

    Yield check_done(Builtin& builtin, MvCheckTask& task)
    {
        MvTargetCheck check = std::move(task.check);
        delete &task;
        m_target_fd = check.directory_fd;
        size_t sources = m_target - m_first;
        bool target_is_dir = false;
        std::string_view target = builtin.args()[m_target];
        if (auto failure = decide_mv_target(check, sources, target, target_is_dir))
            return builtin.fail(*failure);
        for (size_t i = m_first; i < m_target; i += mv_batch_size) {
            auto* batch_task = new MvBatchTask;
            batch_task->owner = this;
            batch_task->builtin = &builtin;
            MvBatch& batch = batch_task->batch;
            for (size_t j = i; j < std::min(i + mv_batch_size, m_target); j++)
                batch.sources.emplace_back(builtin.args()[j]);
            batch.target.assign(target);
            batch.cwd = builtin.state().cwd_fd;
            batch.target_is_dir = target_is_dir;
            batch.target_fd = m_target_fd;
            batch.stop = &m_error_signal;
            m_tasks++;
            builtin.schedule(batch_task);
        }
        return Yield::suspended();
    }

    Yield batch_done(Builtin& builtin, MvBatchTask& task)
    {
        m_tasks_done++;
        if (task.batch.error) {
            m_error_signal.store(true, std::memory_order_release);
            if (!m_error)
                m_error = std::move(task.batch.error);
        }
        delete &task;
        if (m_tasks_done < m_tasks)
            return Yield::suspended();
        if (m_error)
            return builtin.fail(task_error_message("mv", *m_error));
        return builtin.finish(0);
    }

private:
    size_t m_first = 0;
    size_t m_target = 0;
    Fd m_target_fd = fd_none;
    uint64_t m_tasks = 0;
    uint64_t m_tasks_done = 0;
    std::atomic<bool> m_error_signal{false};
    std::optional<SysError> m_error;
};

Yield MvCheckTask::finish_on_loop() { return owner->check_done(*builtin, *this); }
Yield MvBatchTask::finish_on_loop() { return owner->batch_done(*builtin, *this); }

} // namespace

std::unique_ptr<BuiltinImpl> make_mv_builtin() { return std::make_unique<Mv>(); }

} // namespace kiv::shell
