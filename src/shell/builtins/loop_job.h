#pragma once
// Work that fans out over the worker pool on its own (cp's copy task, rm's removal) and reports
// its end from whichever worker finished last: this posts that end back to the interpreter's loop
// and keeps the loop alive until it has run.

#include "shell/builtins/builtin.h"
#include "shell/interp/interpreter.h"
#include "shell/interp/shell_loop.h"

namespace kiv::shell {

class LoopJob {
public:
    virtual ~LoopJob() = default;

    // Loop thread, before the work starts.
    void begin(Builtin& builtin)
    {
        m_interp = &builtin.interp();
        m_loop = m_interp->loop();
        m_loop.ref();
        m_node.owner = this;
        m_node.completion.run = &LoopJob::run_on_loop;
    }
    // Any thread, once, when the work is over.
    void post() { m_loop.post(&m_node.completion); }

protected:
    // Loop thread: the outcome; the job may delete itself here.
    virtual Yield on_loop() = 0;

private:
    static void run_on_loop(LoopCompletion* completion)
    {
        LoopJob* job = reinterpret_cast<Node*>(completion)->owner;
        job->m_loop.unref();
        Interpreter* interp = job->m_interp;
        run_trampoline(interp, job->on_loop());
    }

    struct Node {
        LoopCompletion completion;  // first, so the completion's address is the node's
        LoopJob* owner = nullptr;
    };
    Node m_node;
    Interpreter* m_interp = nullptr;
    ShellLoop m_loop = ShellLoop::for_mini(nullptr);
};

} // namespace kiv::shell
