// The mkdir builtin: one pool task per operand; verbose lines and errors written as tasks come back.

#include <memory>

#include "shell/builtins/builtin.h"
#include "shell/builtins/builtin_texts.h"
#include "shell/builtins/mkdir_work.h"
#include "shell/builtins/output_tasks.h"
#include "shell/interp/shell_state.h"

namespace kiv::shell {

namespace {

// The shape mkdir and touch share: one task per operand, outputs in completion order.
class PerOperandBuiltin : public BuiltinImpl {
public:
    // Holds its own copies of the operand and working directory, so the worker does not read shell
    // state. run() fills output and error, and the loop reads them only once the task is back.
    struct Task : ShellPoolTask {
        PerOperandBuiltin* owner = nullptr;
        Builtin* builtin = nullptr;
        std::string operand;
        std::string cwd;
        std::string output;
        std::optional<SysError> error;

        void run() override { error = owner->work(*this); }
        Yield finish_on_loop() override { return owner->task_done(*builtin, *this); }
    };

    Yield on_output_written(Builtin& builtin, size_t, int errnum) override
    {
        if (auto next = m_output.written(builtin))
            return *next;
        return next_step(builtin);
    }

protected:
    // Runs on a worker, possibly for several operands at once, so an implementation may read the
    // owner's options but should write only to its task.
    virtual std::optional<SysError> work(Task& task) = 0;

    // The caller must pass a first no greater than the argument count, as the subtraction is
    // unsigned. The total is set before the first task is scheduled, so no early return can look
    // like the last one. With no operands next_step() finishes at once.
    Yield start_operands(Builtin& builtin, size_t first)
    {
        const auto& args = builtin.args();
        m_tasks = args.size() - first;
        for (size_t i = first; i < args.size(); i++) {
            auto* task = new Task;
            task->owner = this;
            task->builtin = &builtin;
            task->operand.assign(args[i]);
            task->cwd = builtin.state().cwd;
            builtin.schedule(task);
        }
        return next_step(builtin);
    }

private:
    // The error text and output are queued as one pair, so a task's error stays with its own
    // verbose lines. The task is deleted once both are moved out, and finish_on_loop() touches
    // nothing of it afterwards.
    Yield task_done(Builtin& builtin, Task& task)
    {
        m_tasks_done++;
        std::string error_text;
        if (task.error) {
            error_text = task_error_message(builtin.name(), *task.error);
            m_failed = true;
        }
        m_output.push(std::move(error_text), std::move(task.output));
        delete &task;
        if (auto next = m_output.pump(builtin))
            return *next;
        return next_step(builtin);
    }

    // Finishes once all tasks are back and the queue is idle; one failed operand makes the status
    // 1 without stopping the others.
    Yield next_step(Builtin& builtin)
    {
        if (m_tasks_done < m_tasks || !m_output.idle())
            return Yield::suspended();
        return builtin.finish(m_failed ? 1 : 0);
    }

    uint64_t m_tasks = 0;
    uint64_t m_tasks_done = 0;
    bool m_failed = false;
    OutputTasks m_output;
};

class Mkdir : public PerOperandBuiltin {
public:
    Yield start(Builtin& builtin) override
    {
        MkdirArgs parsed = parse_mkdir_args(builtin.args());
        if (!parsed.error.empty())
            return builtin.fail(parsed.error);
        // Stored before any task is scheduled, because workers read both flags in work().
        m_parents = parsed.parents;
        m_verbose = parsed.verbose;
        return start_operands(builtin, parsed.first);
    }

private:
    std::optional<SysError> work(Task& task) override { return run_mkdir(task.operand, task.cwd, m_parents, m_verbose, task.output); }

    bool m_parents = false;
    bool m_verbose = false;
};

class Touch : public PerOperandBuiltin {
public:
    Yield start(Builtin& builtin) override
    {
        TouchArgs parsed = parse_touch_args(builtin.args());
        if (!parsed.error.empty())
            return builtin.fail(parsed.error);
        // Parsing accepts no options, so operands start at index 0.
        return start_operands(builtin, 0);
    }

private:
    // Touch prints nothing on success, so the task's output stays empty.
    std::optional<SysError> work(Task& task) override { return run_touch(task.operand, task.cwd); }
};

} // namespace

std::unique_ptr<BuiltinImpl> make_mkdir_builtin() { return std::make_unique<Mkdir>(); }
std::unique_ptr<BuiltinImpl> make_touch_builtin() { return std::make_unique<Touch>(); }

} // namespace kiv::shell
