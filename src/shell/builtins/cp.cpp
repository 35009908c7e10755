// The cp builtin: a pool task per source resolves it and the target and picks the destination;
// the copy itself is a sys::CopyTreeTask, whose end comes back to the loop.

#include <memory>
#include <mutex>

#include "shell/builtins/builtin.h"
#include "shell/builtins/cp_work.h"
#include "shell/builtins/loop_job.h"
#include "shell/builtins/output_tasks.h"
#include "shell/interp/shell_state.h"
#include "sys/copy_tree.h"

namespace kiv::shell {

namespace {

class Cp;

// Plans one source on a pool thread. It carries its own copies of the strings, so run() needs
// nothing from the interpreter, and leaves the answer in plan for finish_on_loop(). plan_done()
// deletes it.
struct CpPlanTask : ShellPoolTask {
    Cp* owner = nullptr;
    Builtin* builtin = nullptr;
    std::string source;
    std::string target;
    std::string cwd;
    size_t operand_count = 0;
    bool recursive = false;
    CpPlan plan;

    void run() override { plan = plan_cp(source, target, cwd, operand_count, recursive); }
    Yield finish_on_loop() override;
};

// One running copy, allocated by plan_done() and deleted by copy_done(). The verbose text is
// filled by the copy's callback and taken on the loop, so both sides hold the lock.
struct CpCopyJob : LoopJob {
    Cp* owner = nullptr;
    Builtin* builtin = nullptr;
    sys::CopyTreeTask copy;
    std::mutex lock;
    std::string verbose;

    Yield on_loop() override;
};

// Each source is counted as done exactly once: in plan_done() when the plan refuses it, otherwise
// in copy_done(). One failure sets the exit status to 1 but leaves the other sources running.
class Cp : public BuiltinImpl {
public:
    Yield start(Builtin& builtin) override
    {
        CpArgs parsed = parse_cp_args(builtin.args());
        if (!parsed.error.empty())
            return builtin.fail(parsed.error);
        m_verbose = parsed.verbose;
        m_recursive = parsed.recursive;
        // The target's index is one past the last source. For "-R a b dir", first is 1 and target
        // is 3, so there are 2 tasks, and each plan gets an operand count of 3. The total is set
        // before any task is scheduled, as next_step() compares against it.
        m_tasks = parsed.target - parsed.first;
        for (size_t i = parsed.first; i < parsed.target; i++) {
            auto* task = new CpPlanTask;
            task->owner = this;
            task->builtin = &builtin;
            task->source.assign(builtin.args()[i]);
            task->target.assign(builtin.args()[parsed.target]);
            task->cwd = builtin.state().cwd;
            task->operand_count = m_tasks + 1;
            task->recursive = parsed.recursive;
            builtin.schedule(task);
        }
        return Yield::suspended();
    }

    Yield on_output_written(Builtin& builtin, size_t, int) override
    {
        if (auto next = m_output.written(builtin))
            return *next;
        return next_step(builtin);
    }

    Yield plan_done(Builtin& builtin, CpPlanTask& task)
    {
        if (!task.plan.copies()) {
            m_tasks_done++;
            m_failed = true;
            // The message is built from the plan, so this has to come before the task is deleted.
            m_output.push(cp_error_message(task.plan), {});
            delete &task;
            // A value from pump() is the step to take now; without one, next_step() decides
            // whether everything is over.
            if (auto next = m_output.pump(builtin))
                return *next;
            return next_step(builtin);
        }
        auto* job = new CpCopyJob;
        job->owner = this;
        job->builtin = &builtin;
        job->copy.src = std::move(task.plan.source);
        job->copy.dest = std::move(task.plan.destination);
        job->copy.recursive = m_recursive;
        // The callbacks capture nothing, so this pointer is their way back to the job.
        job->copy.context = job;
        if (m_verbose)
            job->copy.on_copied = [](void* context, std::string_view src, std::string_view dest) {
                auto* self = static_cast<CpCopyJob*>(context);
                std::lock_guard guard(self->lock);
                append_cp_verbose_line(self->verbose, src, dest);
            };
        // Just posts the job. The counters and the output queue are then updated in on_loop(), not
        // in the copy's own callback.
        job->copy.on_done = [](sys::CopyTreeTask* copy) { static_cast<CpCopyJob*>(copy->context)->post(); };
        delete &task;
        // Must precede start(), because the copy may end and post the job right away.
        job->begin(builtin);
        job->copy.start();
        return Yield::suspended();
    }

    Yield copy_done(Builtin& builtin, CpCopyJob& job)
    {
        m_tasks_done++;
        std::string error_text;
        // Holds an error when the copy failed. Verbose lines gathered before the failure are still
        // pushed along with it.
        if (job.copy.result) {
            error_text = cp_error_message(*job.copy.result);
            m_failed = true;
        }
        std::string verbose;
        {
            std::lock_guard guard(job.lock);
            verbose = std::move(job.verbose);
        }
        m_output.push(std::move(error_text), std::move(verbose));
        // The texts have been moved out by now, and the job's lock was released at the end of the
        // block above.
        delete &job;
        if (auto next = m_output.pump(builtin))
            return *next;
        return next_step(builtin);
    }

private:
    Yield next_step(Builtin& builtin)
    {
        // Both conditions matter: unfinished tasks still hold pointers to this object and will
        // call it, and queued output still has to be written.
        if (m_tasks_done < m_tasks || !m_output.idle())
            return Yield::suspended();
        return builtin.finish(m_failed ? 1 : 0);
    }

    bool m_verbose = false;
    bool m_recursive = false;
    uint64_t m_tasks = 0;
    uint64_t m_tasks_done = 0;
    bool m_failed = false;
    OutputTasks m_output;
};

Yield CpPlanTask::finish_on_loop() { return owner->plan_done(*builtin, *this); }
Yield CpCopyJob::on_loop() { return owner->copy_done(*builtin, *this); }

} // namespace

std::unique_ptr<BuiltinImpl> make_cp_builtin() { return std::make_unique<Cp>(); }

} // namespace kiv::shell
