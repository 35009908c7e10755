// The ls builtin: every operand, and under -R every subdirectory, is listed by a pool task of its
// own; listings are written in the order their tasks come back.

#include <memory>
#include <vector>

#include "shell/builtins/builtin.h"
#include "shell/builtins/builtin_texts.h"
#include "shell/builtins/ls_work.h"
#include "shell/builtins/output_tasks.h"
#include "shell/interp/shell_state.h"

namespace kiv::shell {

namespace {

class Ls;

// Carries one listing through both threads. The worker in run() touches only m_listing and
// m_children, and the loop reads them after the task comes back, so neither needs a lock.
class LsTask : public ShellPoolTask {
public:
    LsTask(Ls& owner, Builtin& builtin, LsListing listing)
        : m_owner(owner), m_builtin(builtin), m_listing(std::move(listing))
    {
    }
    void run() override
    {
        // Subdirectories are scheduled from the loop, where the keep-alive is taken.
        run_ls_listing(m_listing, [](void* context, const LsListing&, std::string child) {
            static_cast<std::vector<std::string>*>(context)->push_back(std::move(child));
        }, &m_children);
    }
    // Hands this object to task_done(), which deletes it, so no member may be touched after that
    // call.
    Yield finish_on_loop() override;

private:
    friend class Ls;
    Ls& m_owner;
    Builtin& m_builtin;
    LsListing m_listing;
    std::vector<std::string> m_children;
};

class Ls : public BuiltinImpl {
public:
    // At least one task is always scheduled, since no operands means ".", so this can suspend
    // without asking next_step(). Headers appear only with two or more operands: "ls a b" prints
    // "a:" and "b:", "ls a" prints none.
    Yield start(Builtin& builtin) override
    {
        LsArgs parsed = parse_ls_args(builtin.args());
        if (!parsed.error.empty())
            return builtin.fail(parsed.error);
        std::vector<std::string_view> operands(builtin.args().begin() + parsed.first_operand, builtin.args().end());
        if (operands.empty())
            operands.push_back(".");
        for (std::string_view operand : operands) {
            LsListing listing;
            listing.path.assign(operand);
            listing.options = parsed.options;
            listing.print_header = operands.size() > 1;
            schedule(builtin, std::move(listing));
        }
        return Yield::suspended();
    }

    // A failed write turns the exit status into 1, but the remaining listings are still worked
    // through.
    Yield on_output_written(Builtin& builtin, size_t, int errnum) override
    {
        if (errnum)
            m_failed = true;
        if (auto next = m_output.written(builtin))
            return *next;
        return next_step(builtin);
    }

    // Children are scheduled before next_step() compares the counters, otherwise the command could
    // finish with subdirectories still to list. For "ls -R d" with two subdirectories, the first
    // return leaves 1 done of 3 scheduled.
    Yield task_done(Builtin& builtin, LsTask& task)
    {
        m_tasks_done++;
        for (std::string& child : task.m_children) {
            LsListing listing;
            listing.path = std::move(child);
            listing.options = task.m_listing.options;
            listing.print_header = true;
            schedule(builtin, std::move(listing));
        }
        std::string error_text;
        if (task.m_listing.error) {
            error_text = task_error_message("ls", *task.m_listing.error);
            m_failed = true;
        }
        m_output.push(std::move(error_text), std::move(task.m_listing.output));
        // The output has been moved out and the children scheduled by now, so nothing below needs
        // the task.
        delete &task;
        if (auto next = m_output.pump(builtin))
            return *next;
        return next_step(builtin);
    }

private:
    void schedule(Builtin& builtin, LsListing listing)
    {
        listing.cwd = builtin.state().cwd_fd;
        m_tasks_scheduled++;
        auto* task = new LsTask(*this, builtin, std::move(listing));
        builtin.schedule(task);
    }

    // Finishes only when every scheduled task is back and the output queue is idle. Both the task
    // and the write paths end here, because either can be the last to complete.
    Yield next_step(Builtin& builtin)
    {
        if (m_tasks_done < m_tasks_scheduled || !m_output.idle())
            return Yield::suspended();
        return builtin.finish(m_failed ? 1 : 0);
    }

    uint64_t m_tasks_scheduled = 0;
    uint64_t m_tasks_done = 0;
    bool m_failed = false;
    OutputTasks m_output;
};

Yield LsTask::finish_on_loop() { return m_owner.task_done(m_builtin, *this); }

} // namespace

std::unique_ptr<BuiltinImpl> make_ls_builtin() { return std::make_unique<Ls>(); }

} // namespace kiv::shell
