// Pipelines: stages joined by socket pairs, started one after another and run concurrently; the
// pipeline's status is the last stage's. Also the condition test between `[[` and `]]`.

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "shell/interp/node_data.h"
#include "shell/interp/pool_task.h"

namespace kiv::shell {

// Runs pipelines and evaluates condition tests as node steps. The first step of a pipeline creates
// its pipes; each step then starts one stage, and pending_pipelines brings the pipeline back for
// the next while earlier stages run. pipeline_child_done records the exit codes in whatever order
// stages end, and the pipeline completes once all are counted. A condition first expands its
// operands in a child node; condexpr_child_done then compares strings directly or sends file tests
// to a pool task, whose result resumes the node on the loop.
Yield Interpreter::next_pipeline(uint32_t index)
{
    Node& n = m_nodes[index];
    PipelineData& data = *n.pipeline;
    auto& tree = *static_cast<const ast::Pipeline*>(n.ast);
    size_t count = tree.items.size();
    // The last stage alone decides the status: `false | true` gives 0 and `true | false` gives 1.
    if (data.state == PipelineData::State::done)
        return child_done(n.parent, index, uint16_t(data.exit_codes.back() < 0 ? 0 : data.exit_codes.back()));
    if (data.state == PipelineData::State::waiting) {
        if (data.finished == count) {
            data.state = PipelineData::State::done;
            return Yield::next(index);
        }
        return Yield::suspended();
    }
    // An empty stage list marks the first step. All pipes are made before any stage starts, so a
    // failure here leaves nothing running.
    if (data.stages.empty()) {
        data.stages.assign(count, no_node);
        data.exit_codes.assign(count, -1);
        data.stage_io.resize(count);
        for (size_t i = 0; i < count; i++) {
            NodeIo& io = data.stage_io[i];
            // Plain assignment takes no reference, so each shared stream is referenced by hand;
            // every stage gives up its own share when it ends.
            io.err = n.io.err;
            if (io.err.writer)
                io.err.writer->ref();
            // For `a | b | c`, two pipes are made: a reads the pipeline's input and writes pipe 1,
            // b reads pipe 1 and writes pipe 2, c reads pipe 2 and writes the pipeline's output.
            if (i == 0) {
                io.in = n.io.in;
                if (io.in)
                    io.in->ref();
            }
            if (i + 1 == count) {
                io.out = n.io.out;
                if (io.out.writer)
                    io.out.writer->ref();
                continue;
            }
            // A pipe, as other shells use: a program writing to a reader that has gone gets
            // SIGPIPE (or EPIPE), never a reset connection.
            int ends[2];
            // Close-on-exec keeps these ends out of unrelated programs. A stray copy of a write
            // end would keep the reader from ever seeing the end of its input.
            if (pipe2(ends, O_CLOEXEC) != 0) {
                SysError error = SysError::from_errno(errno, SyscallTag::pipe);
                for (NodeIo& made : data.stage_io)
                    made.release();
                data.stage_io.clear();
                return fail(ShellErr::from_sys(std::move(error)));
            }
            // The new writer and reader start with one reference, which the stage slot owns, so no
            // ref call is needed.
            io.out = OutStream { OutStream::Kind::fd, IOWriter::create_for_pipe(ends[1], m_loop, this), nullptr };
            data.stage_io[i + 1].in = IOReader::create_for_pipe(ends[0], m_loop, this);
        }
    }
    if (data.started >= count) {
        data.state = PipelineData::State::waiting;
        return Yield::next(index);
    }
    size_t i = data.started++;
    const ast::PipelineItem& item = tree.items[i];
    NodeIo io = data.stage_io[i];
    // The references move to the local `io`. Emptying the slot keeps them from being released a
    // second time through it.
    data.stage_io[i] = NodeIo {};
    ShellState* base = n.base;
    uint32_t child = no_node;
    if (item.tag == ast::PipelineItem::Tag::cmd || item.tag == ast::PipelineItem::Tag::subshell || item.tag == ast::PipelineItem::Tag::if_clause
        || item.tag == ast::PipelineItem::Tag::condexpr || item.tag == ast::PipelineItem::Tag::assigns) {
        // Each stage runs in a state of its own, so `cd` in one stage changes nothing else.
        SysError error;
        // The output sources tell the copy where collected output belongs: into the stream's
        // capture string, to the parent state, or nowhere special.
        ShellState* copy = base->dupe(item.tag == ast::PipelineItem::Tag::subshell ? DupeKind::subshell : DupeKind::pipeline_stage,
            output_source(io.out), output_source(io.err), error);
        if (!copy) {
            // No node exists yet to own these streams, so they must be given back here.
            io.release();
            return fail(ShellErr::from_sys(std::move(error)));
        }
        switch (item.tag) {
        case ast::PipelineItem::Tag::cmd:
            child = alloc_node(NodeKind::Cmd, index, copy, io, item.cmd);
            m_nodes[child].cmd = std::make_unique<CmdData>();
            break;
        case ast::PipelineItem::Tag::assigns:
            child = alloc_node(NodeKind::Assign, index, copy, io, &item.assigns);
            m_nodes[child].assign = std::make_unique<AssignData>();
            break;
        case ast::PipelineItem::Tag::subshell:
            child = alloc_node(NodeKind::Subshell, index, copy, io, item.subshell);
            break;
        case ast::PipelineItem::Tag::if_clause:
            child = alloc_node(NodeKind::IfClause, index, copy, io, item.if_clause);
            // A new node's state is 0, which would mean `cond`; the clause has to begin in `idle`.
            m_nodes[child].state = uint8_t(IfState::idle);
            break;
        case ast::PipelineItem::Tag::condexpr:
            child = alloc_node(NodeKind::Condexpr, index, copy, io, item.condexpr);
            m_nodes[child].cond = std::make_unique<CondData>();
            break;
        }
        // The duplicated state belongs to the stage's node, unlike a base that is borrowed from a
        // parent.
        m_nodes[child].owns_base = true;
    }
    PipelineData& now = *m_nodes[index].pipeline;
    now.stages[i] = child;
    // The pipeline is queued before the stage starts, because a stage may suspend on a full pipe
    // until its reader, a later stage, runs. With the last stage the state becomes `waiting`
    // first, so a stage that ends at once is still counted and moves the pipeline on.
    if (now.started < count)
        pending_pipelines.push_back(index);
    else
        now.state = PipelineData::State::waiting;
    return Yield::start(child);
}

Yield Interpreter::pipeline_child_done(uint32_t parent, uint32_t child, uint16_t code)
{
    Node& n = m_nodes[parent];
    PipelineData& data = *n.pipeline;
    for (size_t i = 0; i < data.stages.size(); i++) {
        if (data.stages[i] == child) {
            // The index can be reused once the child is freed, so the slot must not go on matching
            // it.
            data.stages[i] = no_node;
            data.exit_codes[i] = code;
            break;
        }
    }
    data.finished++;
    free_node(child);
    // While stages are still being started, the pending entry of the trampoline goes on.
    if (data.state == PipelineData::State::starting)
        return Yield::suspended();
    return Yield::next(parent);
}

namespace {

// Runs one `stat` on a pool thread, since a slow file system would hold up the loop. A relative
// path is joined to the directory as it was when the task was made: `/tmp` and `a.txt` give
// `/tmp/a.txt`.
class StatTask : public ShellPoolTask {
public:
    // The worker gets the whole path, not the state's descriptor, which may close meanwhile.
    StatTask(Interpreter* interp, uint32_t node, const std::string& cwd, const std::string& path)
        : m_interp(interp), m_node(node), m_generation(interp->node(node).generation)
        , m_path(!path.empty() && path[0] == '/' ? path : cwd + "/" + path)
    {
    }
    // Runs off the loop and touches only the task's own members, never the interpreter. `stat`
    // follows links, so a link to a directory counts as a directory and a dangling link as not
    // found.
    void run() override
    {
        struct stat info;
        if (stat(m_path.c_str(), &info) == 0) {
            m_found = true;
            m_mode = info.st_mode;
        }
    }
    Yield finish_on_loop() override
    {
        // The task owns itself until this point and is deleted on every way out of the function.
        std::unique_ptr<StatTask> self(this);
        Node& n = m_interp->node(m_node);
        // The node may have been freed, or its index given to another node, while the worker ran.
        // The generation differs in that case and the result is dropped.
        if (n.kind != NodeKind::Condexpr || !n.cond || n.generation != m_generation)
            return Yield::suspended();
        auto& tree = *static_cast<const ast::CondExpr*>(n.ast);
        bool result = false;
        if (m_found) {
            switch (tree.op) {
            case ast::CondExpr::Op::f:
                result = S_ISREG(m_mode);
                break;
            case ast::CondExpr::Op::d:
                result = S_ISDIR(m_mode);
                break;
            case ast::CondExpr::Op::c:
                result = S_ISCHR(m_mode);
                break;
            default:
                result = true;
                break;
            }
        }
        n.cond->state = CondData::State::done;
        n.last_exit = result ? 0 : 1;
        return Yield::next(m_node);
    }

private:
    Interpreter* m_interp;
    uint32_t m_node;
    uint32_t m_generation;
    std::string m_path;
    bool m_found = false;
    mode_t m_mode = 0;
};

}  // namespace

// Starts the expansion on the first step and reports to the parent on the last; in between, the
// completion being awaited moves the node on.
Yield Interpreter::next_condexpr(uint32_t index)
{
    Node& n = m_nodes[index];
    CondData& data = *n.cond;
    auto& tree = *static_cast<const ast::CondExpr*>(n.ast);
    switch (data.state) {
    case CondData::State::start: {
        std::vector<ExpansionWord> words;
        // Operands are neither split nor globbed, so `[[ -f $x ]]` with x set to `a b` tests one
        // file of that name.
        for (const ast::Atom& arg : tree.args)
            words.push_back({ &arg, false, false });
        data.state = CondData::State::expanding;
        uint32_t child = make_expansion(*this, index, n.base, n.io, std::move(words));
        m_nodes[index].current_child = child;
        return Yield::next(child);
    }
    case CondData::State::expanding:
    case CondData::State::testing:
    case CondData::State::waiting:
        return Yield::suspended();
    case CondData::State::done:
        break;
    }
    // A result that was never set counts as false.
    return child_done(n.parent, index, uint16_t(n.last_exit < 0 ? 1 : n.last_exit));
}

Yield Interpreter::condexpr_child_done(uint32_t parent, uint32_t child, uint16_t code)
{
    Node& n = m_nodes[parent];
    CondData& data = *n.cond;
    n.current_child = no_node;
    // The expansion failed. Its error lives in the child node and has to be taken out before the
    // child is freed.
    if (code != 0) {
        std::optional<ShellErr> error = take_expansion_error(*this, child);
        free_node(child);
        if (!error)
            return child_done(n.parent, parent, 1);
        data.message = error->display() + "\n";
        // With a writer, the node waits until the message is out. Otherwise a `pipe` stream
        // collects it in the state's buffer, an `ignore` stream drops it, and the test ends with 1
        // at once.
        if (n.io.err.has_writer()) {
            data.state = CondData::State::waiting;
            return n.io.err.writer->enqueue(WriterChild { WriterChild::Kind::condexpr, parent, nullptr }, n.io.err.capture, data.message);
        }
        if (n.io.err.kind == OutStream::Kind::pipe)
            n.base->buffered_stderr().append(data.message);
        return child_done(n.parent, parent, 1);
    }
    uint16_t ignored = 0;
    auto results = take_expansion_result(*this, child, ignored);
    free_node(child);
    // Each operand adds exactly one argument even when it expanded to nothing, so the second
    // operand keeps position 1.
    for (auto& pieces : results) {
        std::string joined;
        for (auto& piece : pieces)
            joined += piece;
        data.args.push_back(std::move(joined));
    }
    auto& tree = *static_cast<const ast::CondExpr*>(n.ast);
    // A missing operand reads as empty. The fallback string is static because the lambda returns a
    // reference.
    auto arg = [&](size_t i) -> const std::string& {
        static const std::string empty;
        return i < data.args.size() ? data.args[i] : empty;
    };
    bool result;
    switch (tree.op) {
    case ast::CondExpr::Op::f:
    case ast::CondExpr::Op::d:
    case ast::CondExpr::Op::c: {
        // Decided without a `stat`: joining an empty name to the directory would test the
        // directory itself and make `-d ""` true.
        if (arg(0).empty()) {
            result = false;
            break;
        }
        data.state = CondData::State::testing;
        // The task deletes itself after delivering its result, so the pointer is not kept here.
        auto* task = new StatTask(this, parent, n.base->cwd, arg(0));
        task->schedule(this, m_loop);
        return Yield::suspended();
    }
    case ast::CondExpr::Op::z:
        result = arg(0).empty();
        break;
    case ast::CondExpr::Op::n:
        result = !arg(0).empty();
        break;
    // Both sides are compared byte for byte, with no pattern matching: `abc == a*` is false.
    case ast::CondExpr::Op::eq_eq:
        result = arg(0) == arg(1);
        break;
    case ast::CondExpr::Op::not_eq_:
        result = arg(0) != arg(1);
        break;
    default:
        return child_done(n.parent, parent, 1);
    }
    // Reached by the string operators only; file tests have returned above and set these same
    // fields from the task.
    data.state = CondData::State::done;
    n.last_exit = result ? 0 : 1;
    return Yield::next(parent);
}

}  // namespace kiv::shell
