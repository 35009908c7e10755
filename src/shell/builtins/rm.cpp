// The rm builtin: the checks on the loop, then one removal job per operand on the worker pool
// (rm_work.h); each job's end comes back to the loop, with its verbose lines.

#include <memory>
#include <mutex>
#include <vector>

#include "shell/builtins/builtin.h"
#include "shell/builtins/builtin_texts.h"
#include "shell/builtins/loop_job.h"
#include "shell/builtins/output_tasks.h"
#include "shell/builtins/rm_work.h"
#include "shell/interp/shell_state.h"

namespace kiv::shell {

namespace {

class Rm;

struct RmOperandJob : LoopJob {
    Rm* owner = nullptr;
    Builtin* builtin = nullptr;
    RmJob job;
    std::mutex lock;
    std::string verbose;  // the lines of finished directory tasks, gathered from the workers

    Yield on_loop() override;
};

class Rm : public BuiltinImpl {
public:
    Yield start(Builtin& builtin) override
    {
        RmArgs parsed = parse_rm_args(builtin.args());
        if (!parsed.error.empty())
            return builtin.fail(parsed.error);
        std::span<const std::string_view> operands(builtin.args().begin() + parsed.first, builtin.args().end());
        // The shell's own directory: it may differ from the process's after a cd.
        if (auto refused = check_rm_operands(operands, builtin.state().cwd))
            return builtin.fail(*refused);
        m_total = operands.size();
        for (std::string_view operand : operands) {
            auto* job = new RmOperandJob;
            job->owner = this;
            job->builtin = &builtin;
            job->job.options = parsed.options;
            job->job.cwd_fd = builtin.state().cwd_fd;
            job->job.error_flag = &m_error_signal;
            job->job.outputs_announced = &m_outputs_announced;
            job->job.context = job;
            job->job.on_output = [](RmJob* rm_job, RmDirTask* task) {
                auto* self = static_cast<RmOperandJob*>(rm_job->context);
                {
                    std::lock_guard guard(self->lock);
                    self->verbose += task->output;
                }
                RmJob::release_output(task);
            };
            job->job.on_done = [](RmJob* rm_job) { static_cast<RmOperandJob*>(rm_job->context)->post(); };
            job->begin(builtin);
            job->job.start(std::string(operand));
        }
        return Yield::suspended();
    }

    Yield on_output_written(Builtin& builtin, size_t, int) override
    {
        if (auto next = m_output.written(builtin))
            return *next;
        return next_step(builtin);
    }

    Yield job_done(Builtin& builtin, RmOperandJob& job)
    {
        m_tasks_done++;
        std::string error_text;
        if (job.job.error) {
            error_text = task_error_message("rm", *job.job.error);
            m_failed = true;
        }
        std::string verbose;
        {
            std::lock_guard guard(job.lock);
            verbose = std::move(job.verbose);
        }
        // Verbose lines before the error, as they were removed before it stopped the job.
        m_output.push({}, std::move(verbose));
        m_output.push(std::move(error_text), {});
        delete &job;
        if (auto next = m_output.pump(builtin))
            return *next;
        return next_step(builtin);
    }

private:
    Yield next_step(Builtin& builtin)
    {
        if (m_tasks_done < m_total || !m_output.idle())
            return Yield::suspended();
        return builtin.finish(m_failed ? 1 : 0);
    }

    uint64_t m_total = 0;
    uint64_t m_tasks_done = 0;
    bool m_failed = false;
    std::atomic<bool> m_error_signal{false};
    std::atomic<uint64_t> m_outputs_announced{0};
    OutputTasks m_output;
};

Yield RmOperandJob::on_loop() { return owner->job_done(*builtin, *this); }

} // namespace

std::unique_ptr<BuiltinImpl> make_rm_builtin() { return std::make_unique<Rm>(); }

} // namespace kiv::shell
