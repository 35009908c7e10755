// The interpreter record, the node store, the trampoline and the control-flow nodes: script,
// statement, and-or chain, if clause and subshell.

#include "shell/interp/interpreter.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "base/panic.h"
#include "shell/interp/node_data.h"

namespace kiv::shell {

// Runs a parsed shell script as a tree of nodes in an index-addressed store, stepped by a loop
// instead of by recursion. Starting or advancing a node returns a Yield naming the next step;
// run_trampoline carries these out until one suspends, fails or finishes. A node that ends reports
// its exit code through child_done, which frees it and decides how its parent goes on, up to the
// root script and finish. Call init first, then setup_output if output is wanted, then run. Stream
// references are counted: a copied NodeIo takes its own, and whoever holds it must release it.
NodeIo NodeIo::copy() const
{
    if (in)
        in->ref();
    if (out.writer)
        out.writer->ref();
    if (err.writer)
        err.writer->ref();
    return *this;
}

// Gives back the references this record holds and clears its fields, so a second call finds
// nothing to drop. The caller must own those references, through copy() or by having created the
// streams.
void NodeIo::release()
{
    if (in)
        in->deref();
    if (out.writer)
        out.writer->deref();
    if (err.writer)
        err.writer->deref();
    in = nullptr;
    out = {};
    err = {};
}

std::string_view node_kind_name(NodeKind kind)
{
    // Indexed by the numeric value of the kind with no bounds check, so the order here must match
    // the enum, and a new kind needs its name at the same position.
    static const std::string_view names[] = { "Free", "Script", "Stmt", "Binary", "Pipeline", "Cmd", "Assign", "Expansion", "IfClause", "Condexpr", "Async", "Subshell" };
    return names[unsigned(kind)];
}

Interpreter::Interpreter(ShellLoop loop, const ast::Script& script, ScriptHooks* hooks)
    : m_loop(loop), m_script(script), m_hooks(hooks)
{
    ShellLoop::register_handlers();
}

// Handles a run that ended as well as one dropped midway. Nodes go first because they hold their
// own stream references and may point at m_root; release_run and the keep-alive flag then make the
// rest a no-op if finish has already done it.
Interpreter::~Interpreter()
{
    for (uint32_t i = 0; i < m_nodes.size(); i++) {
        if (m_nodes[i].kind != NodeKind::Free)
            free_node(i);
    }
    release_run();
    if (m_keep_alive) {
        m_keep_alive = false;
        m_loop.unref();
    }
}

Maybe<void> Interpreter::init(const ShellEnvMap* env, std::optional<std::string_view> cwd)
{
    if (auto opened = m_root.init_root(env); !opened)
        return opened;
    if (cwd) {
        if (auto changed = m_root.change_cwd(*cwd, true); !changed)
            return changed;
    }
    // The reader gets a duplicate numbered 3 or higher, which keeps clear of the standard
    // descriptors, and close-on-exec keeps it from leaking into programs that are started. An
    // interrupted call is simply repeated.
    int in;
    do
        in = fcntl(0, F_DUPFD_CLOEXEC, 3);
    while (in < 0 && errno == EINTR);
    // If descriptor 0 cannot be duplicated, for example because it is closed, the script reads
    // from /dev/null. If that fails too, m_top.in is left unset, which copy() and release() both
    // accept.
    if (in < 0)
        in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (in >= 0)
        m_top.in = IOReader::create(in, m_loop, this);
    m_top.out.kind = OutStream::Kind::pipe;
    m_top.err.kind = OutStream::Kind::pipe;
    return {};
}

// Replaces the pipe kind set by init with writers on duplicates of stdout and stderr. With quiet
// set nothing changes. With collect, output also has a buffer in m_root to be captured in, which
// finish later hands to the hooks. If the second stream fails, the first writer stays in m_top and
// is dropped by release_run.
Maybe<void> Interpreter::setup_output(bool quiet, bool collect)
{
    if (quiet)
        return {};
    OutStream* streams[2] = { &m_top.out, &m_top.err };
    for (int which = 0; which < 2; which++) {
        int fd;
        // which + 1 maps 0 to stdout (descriptor 1) and 1 to stderr (descriptor 2).
        do
            fd = fcntl(which + 1, F_DUPFD_CLOEXEC, 3);
        while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            fd = open("/dev/null", O_RDWR | O_CLOEXEC);
            if (fd < 0)
                return std::unexpected(SysError::with_path(errno, SyscallTag::open, "/dev/null"));
        }
        OutStream& stream = *streams[which];
        // A writer left from an earlier call loses this record's reference before being replaced;
        // otherwise it would leak.
        if (stream.writer)
            stream.writer->deref();
        stream.writer = IOWriter::create(fd, m_loop, this);
        stream.kind = collect ? OutStream::Kind::fd_and_capture : OutStream::Kind::fd;
        stream.capture = collect ? (which == 0 ? &m_root.buffered_stdout() : &m_root.buffered_stderr()) : nullptr;
    }
    return {};
}

void Interpreter::run()
{
    m_running.fetch_add(1);
    // The flag pairs one loop ref with one unref, whether finish or the destructor gets there
    // first.
    if (!m_keep_alive) {
        m_keep_alive = true;
        m_loop.ref();
    }
    // The root node gets its own stream references, so freeing it leaves those of m_top for
    // release_run. Its state is m_root, which the interpreter owns, so owns_base stays unset and
    // the node never deletes it.
    uint32_t root = alloc_node(NodeKind::Script, no_node, &m_root, m_top.copy(), &m_script);
    // Set before the first step, since a short script can run to its end inside the next line. An
    // empty one even reaches finish(0) within start(root), before the trampoline is entered.
    m_started.store(true);
    run_trampoline(this, start(root));
}

// Reached from child_done once the root script has been freed. The hook is called last, when the
// streams and the loop reference are already given up and the run is no longer counted in
// m_running.
Yield Interpreter::finish(uint16_t code)
{
    m_exit_code = code;
    m_finished = true;
    // Captured output is moved into locals first, so the hook receives it by value, independent of
    // m_root.
    std::string out = std::move(m_root.buffered_stdout());
    std::string err = std::move(m_root.buffered_stderr());
    release_run();
    if (m_keep_alive) {
        m_keep_alive = false;
        m_loop.unref();
    }
    m_running.fetch_sub(1);
    if (m_hooks)
        m_hooks->finished(code, std::move(out), std::move(err));
    return Yield::done();
}

void Interpreter::release_run()
{
    // Both finish and the destructor come here; the flag makes the second call do nothing.
    if (m_released)
        return;
    m_released = true;
    m_top.release();
    m_top.out.kind = OutStream::Kind::ignore;
    m_top.err.kind = OutStream::Kind::ignore;
}

// Hands the error to the hooks if there are any. The failed yield it returns stops the trampoline
// at once, without resuming pending pipelines.
Yield Interpreter::fail(const ShellErr& error)
{
    if (m_hooks)
        m_hooks->report(error);
    else
        error.report_and_exit();
    return Yield::failed();
}

// Looks up a node that must exist and be of the given kind, and panics otherwise. The names go
// through std::string because %s needs a terminated string, which a string_view does not promise.
Node& Interpreter::expect(uint32_t index, NodeKind kind)
{
    if (index >= m_nodes.size())
        panic_fmt("expected Node::%s at Node#%u, got nothing", std::string(node_kind_name(kind)).c_str(), index);
    Node& found = m_nodes[index];
    if (found.kind != kind)
        panic_fmt("expected Node::%s at Node#%u, got %s", std::string(node_kind_name(kind)).c_str(), index, std::string(node_kind_name(found.kind)).c_str());
    return found;
}

// Takes over the references in io without adding any, so callers pass io.copy() or give up their
// own. The ast pointer is stored untyped; kind decides what it is cast back to, so the two must
// agree. The AST must outlive the node.
uint32_t Interpreter::alloc_node(NodeKind kind, uint32_t parent, ShellState* base, NodeIo io, const void* ast)
{
    uint32_t index;
    // The most recently freed slot is reused before the store grows, so an index alone does not
    // identify a node over time.
    if (!m_free_nodes.empty()) {
        index = m_free_nodes.back();
        m_free_nodes.pop_back();
    } else {
        index = uint32_t(m_nodes.size());
        m_nodes.emplace_back();
    }
    Node& entry = m_nodes[index];
    // The generation survives the reset and rises by one with each use of the slot: one freed at
    // generation 4 comes back as 5.
    uint32_t generation = entry.generation + 1;
    entry = Node();
    entry.generation = generation;
    entry.kind = kind;
    entry.parent = parent;
    entry.base = base;
    entry.io = io;
    entry.ast = ast;
    return index;
}

void Interpreter::free_node(uint32_t index)
{
    // An index that is out of range or already free is ignored, so freeing the same node twice is
    // harmless and leaves no duplicate in the free list.
    if (index >= m_nodes.size() || m_nodes[index].kind == NodeKind::Free)
        return;
    // The node and everything still running below it, found without recursion (an and-or chain
    // can be as deep as it is long); children go first, since they may use a state their parent
    // owns.
    std::vector<uint32_t> order { index };
    // The list grows while it is walked, hence the index loop. Parents are appended before their
    // children, so walking it backwards later visits children first.
    for (size_t i = 0; i < order.size(); i++) {
        Node& entry = m_nodes[order[i]];
        if (entry.current_child != no_node && entry.current_child < m_nodes.size())
            order.push_back(entry.current_child);
        if (entry.pipeline) {
            for (uint32_t stage : entry.pipeline->stages) {
                if (stage != no_node && stage < m_nodes.size())
                    order.push_back(stage);
            }
        }
    }
    for (size_t i = order.size(); i-- > 0;) {
        Node& entry = m_nodes[order[i]];
        // The same node can be listed twice, for instance as a current child and as a pipeline
        // stage; the later visit finds it free already.
        if (entry.kind == NodeKind::Free)
            continue;
        // Contents and streams go before the owned state is deleted, because they may still refer
        // to it.
        release_node_contents(entry);
        entry.io.release();
        if (entry.owns_base && entry.base)
            delete entry.base;
        uint32_t generation = entry.generation;
        entry = Node();
        entry.generation = generation;
        m_free_nodes.push_back(order[i]);
    }
}

void Interpreter::release_node_contents(Node& entry)
{
    if (entry.pipeline) {
        // The pipeline record holds stream references per stage that are separate from the node's
        // own io, so they need their own release.
        for (NodeIo& io : entry.pipeline->stage_io)
            io.release();
        entry.pipeline.reset();
    }
    // A running program is killed and its readers closed with the command's record; a
    // substitution's state goes with its expansion's.
    entry.cmd.reset();
    entry.expansion.reset();
    entry.assign.reset();
    entry.cond.reset();
}

// Creates the node for one expression and returns the yield that starts it. It owns io on entry:
// the references pass to the new node, or are released on the paths that fail. On failure child
// stays no_node, so callers can store it unconditionally.
Yield Interpreter::start_expr_child(ShellState* base, const ast::Expr& expr, uint32_t parent, NodeIo io, uint32_t& child)
{
    child = no_node;
    switch (expr.tag) {
    case ast::Expr::Tag::assign: {
        child = alloc_node(NodeKind::Assign, parent, base, io, &expr.assign);
        m_nodes[child].assign = std::make_unique<AssignData>();
        break;
    }
    case ast::Expr::Tag::binary:
        child = alloc_node(NodeKind::Binary, parent, base, io, expr.binary);
        break;
    case ast::Expr::Tag::pipeline:
        child = alloc_node(NodeKind::Pipeline, parent, base, io, expr.pipeline);
        m_nodes[child].pipeline = std::make_unique<PipelineData>();
        break;
    case ast::Expr::Tag::cmd:
        child = alloc_node(NodeKind::Cmd, parent, base, io, expr.cmd);
        m_nodes[child].cmd = std::make_unique<CmdData>();
        break;
    case ast::Expr::Tag::subshell: {
        SysError error;
        // A subshell runs on a copy of the shell state, so its changes do not reach the parent's.
        // The node owns that copy, and free_node deletes it with the node.
        ShellState* copy = base->dupe(DupeKind::subshell, output_source(io.out), output_source(io.err), error);
        if (!copy) {
            io.release();
            return fail(ShellErr::from_sys(std::move(error)));
        }
        child = alloc_node(NodeKind::Subshell, parent, copy, io, expr.subshell);
        m_nodes[child].owns_base = true;
        break;
    }
    case ast::Expr::Tag::if_clause:
        child = alloc_node(NodeKind::IfClause, parent, base, io, expr.if_clause);
        m_nodes[child].state = uint8_t(IfState::idle);
        break;
    case ast::Expr::Tag::condexpr:
        child = alloc_node(NodeKind::Condexpr, parent, base, io, expr.condexpr);
        m_nodes[child].cond = std::make_unique<CondData>();
        break;
    case ast::Expr::Tag::async:
        io.release();
        return fail(ShellErr::todo("background commands"));
    }
    return Yield::start(child);
}

Yield Interpreter::start(uint32_t index)
{
    Node& n = m_nodes[index];
    switch (n.kind) {
    case NodeKind::Free:
        panic_fmt("start on freed Node#%u", index);
    // An empty script has no statement whose end could report, so it completes here with code 0.
    // This is why scripts are entered through start rather than next.
    case NodeKind::Script: {
        auto* script = static_cast<const ast::Script*>(n.ast);
        if (script->stmts.empty())
            return child_done(n.parent, index, 0);
        return Yield::next(index);
    }
    default:
        return Yield::next(index);
    }
}

Yield Interpreter::next(uint32_t index)
{
    switch (m_nodes[index].kind) {
    case NodeKind::Free:
        panic_fmt("next on freed Node#%u", index);
    case NodeKind::Script:
        return next_script(index);
    case NodeKind::Stmt:
        return next_stmt(index);
    case NodeKind::Binary:
        return next_binary(index);
    case NodeKind::IfClause:
        return next_if(index);
    case NodeKind::Subshell:
        return next_subshell(index);
    case NodeKind::Cmd:
        return next_cmd(index);
    case NodeKind::Assign:
        return next_assign(index);
    case NodeKind::Expansion:
        return next_expansion(index);
    case NodeKind::Pipeline:
        return next_pipeline(index);
    case NodeKind::Condexpr:
        return next_condexpr(index);
    case NodeKind::Async:
        break;
    }
    panic_with_message("This code should not be reachable");
}

// Takes the result of a finished child and picks the parent's next step. It loops instead of
// recursing, so a long chain of finishing ancestors uses no extra stack. Each pass frees the
// child, or passes it to a handler for the parent's kind.
Yield Interpreter::child_done(uint32_t parent, uint32_t child, uint16_t code)
{
    while (true) {
        if (parent == no_node) {
            // The root script is done.
            free_node(child);
            return finish(code);
        }
        Node& p = m_nodes[parent];
        // After `exit`, the nodes that run in the exiting state report straight up; the node that
        // owns the state (a subshell, substitution or pipeline stage, or the run) ends with the code.
        if (p.base && p.base->exiting && (p.kind == NodeKind::Script || p.kind == NodeKind::Stmt || p.kind == NodeKind::Binary || p.kind == NodeKind::IfClause)) {
            free_node(child);
            child = parent;
            parent = p.parent;
            continue;
        }
        switch (p.kind) {
        case NodeKind::Script: {
            free_node(child);
            auto* script = static_cast<const ast::Script*>(p.ast);
            // next_script has already advanced index past the statement that just ended, so index
            // is the next one to run. With two statements it is 1 after the first and 2 after the
            // last.
            if (p.index < script->stmts.size())
                return Yield::next(parent);
            // Report up a chain of finished scripts in a loop, not by recursion.
            child = parent;
            parent = p.parent;
            continue;
        }
        case NodeKind::Stmt:
            p.last_exit = code;
            // The status also goes into the shared shell state, where whatever runs next on the
            // same state can read it.
            p.base->last_status = code;
            // Unlike a script, a statement advances only when its expression has ended; next_stmt
            // reads the same index to start the next one.
            p.index++;
            p.current_child = no_node;
            free_node(child);
            return Yield::next(parent);
        case NodeKind::Binary:
            free_node(child);
            p.current_child = no_node;
            // A left value that is already set means this result belongs to the right side.
            // Negative values mark a side that has not run.
            if (p.left >= 0)
                p.right = code;
            else
                p.left = code;
            return Yield::next(parent);
        case NodeKind::IfClause:
            free_node(child);
            p.current_child = no_node;
            // Only the states up to else_ run statements; a result arriving in a later state means
            // the bookkeeping is broken.
            if (p.state > uint8_t(IfState::else_)) {
                panic_with_message("Expected `exec` state in If, this indicates a bug in Kiv. Please file a GitHub issue.");
            }
            p.last_exit = code;
            return Yield::next(parent);
        case NodeKind::Subshell:
            free_node(child);
            p.current_child = no_node;
            p.last_exit = code;
            p.state = uint8_t(SubshellState::done);
            return Yield::next(parent);
        case NodeKind::Cmd:
            return cmd_child_done(parent, child, code);
        case NodeKind::Expansion:
            return expansion_child_done(parent, child, code);
        case NodeKind::Pipeline:
            return pipeline_child_done(parent, child, code);
        case NodeKind::Assign:
            return assign_child_done(parent, child, code);
        case NodeKind::Condexpr:
            return condexpr_child_done(parent, child, code);
        case NodeKind::Free:
            panic_fmt("child_done on freed Node#%u", parent);
        case NodeKind::Async:
            break;
        }
        panic_with_message("This code should not be reachable");
    }
}

Yield Interpreter::next_script(uint32_t index)
{
    Node& n = m_nodes[index];
    auto* script = static_cast<const ast::Script*>(n.ast);
    if (n.index >= script->stmts.size())
        return Yield::suspended();
    // The index moves on before the statement runs, which child_done relies on when it checks for
    // more.
    const ast::Stmt* stmt = &script->stmts[n.index++];
    uint32_t child = alloc_node(NodeKind::Stmt, index, n.base, n.io.copy(), stmt);
    return Yield::next(child);
}

Yield Interpreter::next_stmt(uint32_t index)
{
    Node& n = m_nodes[index];
    auto* stmt = static_cast<const ast::Stmt*>(n.ast);
    // The statement's code is that of its last expression, or 0 if none ran and last_exit is still
    // negative.
    if (n.index >= stmt->exprs.size())
        return child_done(n.parent, index, n.last_exit >= 0 ? uint16_t(n.last_exit) : 0);
    uint32_t child;
    Yield started = start_expr_child(n.base, stmt->exprs[n.index], index, n.io.copy(), child);
    // Looked up again by index, because adding the child may have grown the store. The link lets
    // free_node find the child if this node is dropped early.
    m_nodes[index].current_child = child;
    return started;
}

// Entered up to three times: to start the left side, to decide on the right one, and to report the
// right one's code.
Yield Interpreter::next_binary(uint32_t index)
{
    Node& n = m_nodes[index];
    auto* binary = static_cast<const ast::Binary*>(n.ast);
    if (n.right >= 0)
        return child_done(n.parent, index, uint16_t(n.right));
    const ast::Expr* side = &binary->left;
    if (n.left >= 0) {
        // For `false && x` left is 1, so And skips x and the chain reports 1. For `false || x` the
        // same 1 does not skip, and x decides the code.
        bool skip = binary->op == ast::Binary::Op::And ? n.left != 0 : n.left == 0;
        if (skip)
            return child_done(n.parent, index, uint16_t(n.left));
        side = &binary->right;
    }
    uint32_t child;
    Yield started = start_expr_child(n.base, *side, index, n.io.copy(), child);
    m_nodes[index].current_child = child;
    return started;
}

// Runs one statement list at a time and picks the next from the last exit code. else_parts holds
// elif conditions and bodies in pairs, with a final lone entry for else: one elif plus else gives
// condition, body, else, so 3 parts.
Yield Interpreter::next_if(uint32_t index)
{
    while (true) {
        Node& n = m_nodes[index];
        auto* clause = static_cast<const ast::If*>(n.ast);
        auto state = IfState(n.state);
        if (state == IfState::idle) {
            n.state = uint8_t(IfState::cond);
            n.current_list = &clause->cond;
            n.index = 0;
            // Starting at 0 makes a condition list without statements count as true.
            n.last_exit = 0;
            continue;
        }
        if (state == IfState::waiting)
            return Yield::suspended();
        if (state > IfState::waiting)
            panic_with_message("This code should not be reachable");
        // While the current list has statements left, each runs as a child and child_done leads
        // back here. The branch choice below is reached once the list is used up.
        if (n.index < n.current_list->size()) {
            const ast::Stmt* stmt = &(*n.current_list)[n.index++];
            uint32_t child = alloc_node(NodeKind::Stmt, index, n.base, n.io.copy(), stmt);
            m_nodes[index].current_child = child;
            return Yield::next(child);
        }
        uint32_t parts = clause->else_parts.size();
        switch (state) {
        case IfState::cond:
            if (n.last_exit == 0) {
                n.state = uint8_t(IfState::then);
                n.current_list = &clause->then;
            } else if (parts == 0) {
                // No branch was taken, so the clause reports 0, not the failed condition's code.
                return child_done(n.parent, index, 0);
            } else if (parts == 1) {
                n.state = uint8_t(IfState::else_);
                n.current_list = &clause->else_parts[0];
            } else {
                n.state = uint8_t(IfState::elif);
                n.elif_index = 0;
                n.current_list = &clause->else_parts[0];
            }
            n.index = 0;
            continue;
        case IfState::elif:
            if (n.last_exit == 0) {
                n.state = uint8_t(IfState::then);
                // The body sits right after its condition in else_parts.
                n.current_list = &clause->else_parts[n.elif_index + 1];
            } else {
                // Steps over the failed condition and its body. With 3 parts, index 0 becomes 2,
                // the last entry, which is the else body. With 4 parts, 2 is another elif
                // condition; if that fails too, 4 is past the end and the clause reports 0.
                n.elif_index += 2;
                if (n.elif_index >= parts)
                    return child_done(n.parent, index, 0);
                if (n.elif_index == parts - 1) {
                    n.state = uint8_t(IfState::else_);
                    n.current_list = &clause->else_parts[n.elif_index];
                } else {
                    n.current_list = &clause->else_parts[n.elif_index];
                }
            }
            n.index = 0;
            continue;
        default:
            // A then or else body has ended, and its last statement's code becomes the clause's.
            return child_done(n.parent, index, uint16_t(n.last_exit < 0 ? 0 : n.last_exit));
        }
    }
}

Yield Interpreter::next_subshell(uint32_t index)
{
    Node& n = m_nodes[index];
    switch (SubshellState(n.state)) {
    case SubshellState::idle: {
        // Set before the child is started, so a further step while it runs suspends instead of
        // starting the script twice. child_done moves the state on to done.
        n.state = uint8_t(SubshellState::exec);
        auto* subshell = static_cast<const ast::Subshell*>(n.ast);
        uint32_t child = alloc_node(NodeKind::Script, index, n.base, n.io.copy(), &subshell->script);
        m_nodes[index].current_child = child;
        return Yield::start(child);
    }
    case SubshellState::done:
        return child_done(n.parent, index, uint16_t(n.last_exit < 0 ? 0 : n.last_exit));
    default:
        return Yield::suspended();
    }
}

// Turns a writer's completion into the next step for the node that was waiting on it. A builtin is
// told the bytes written and the error and decides for itself; for an error message, the node ends
// once the message has been dealt with.
Yield Interpreter::route_chunk(const Yield& chunk)
{
    switch (chunk.child.kind) {
    case WriterChild::Kind::builtin: {
        Node& n = expect(chunk.child.node, NodeKind::Cmd);
        if (!n.cmd || !n.cmd->builtin)
            panic_fmt("Cmd Node#%u is not running a builtin", chunk.child.node);
        return n.cmd->builtin->on_io_writer_chunk(chunk.written, chunk.errnum);
    }
    case WriterChild::Kind::cmd_message: {
        Node& n = expect(chunk.child.node, NodeKind::Cmd);
        // The command ends with the exit code it had already recorded, or 1 if it has none;
        // whether the message was written makes no difference.
        return child_done(n.parent, chunk.child.node, n.cmd->exit_code.value_or(1));
    }
    case WriterChild::Kind::pipeline_message: {
        Node& n = expect(chunk.child.node, NodeKind::Pipeline);
        return child_done(n.parent, chunk.child.node, 1);
    }
    case WriterChild::Kind::condexpr: {
        Node& n = expect(chunk.child.node, NodeKind::Condexpr);
        // A write error becomes the exit code; without one the expression still ends with 1.
        return child_done(n.parent, chunk.child.node, chunk.errnum ? uint16_t(chunk.errnum) : 1);
    }
    case WriterChild::Kind::program_output:
        return program_output_written(*this, chunk);
    case WriterChild::Kind::none:
        // A writer that feeds a program's input closes itself after its one chunk.
        if (chunk.child.pointer)
            static_cast<IOWriter*>(chunk.child.pointer)->deref();
        return Yield::suspended();
    default:
        shell_unreachable("IOWriter.onIOWriterChunk", "If");
    }
}

// Carries out yields one after another, so steps that lead straight into others do not nest on the
// C++ stack. It returns when nothing more can go on now; later events enter with a fresh yield. A
// null interpreter is ignored.
void run_trampoline(Interpreter* interp, Yield yield)
{
    if (!interp)
        return;
    interp->trampoline_depth++;
    size_t pending_floor = 0;
    while (true) {
        switch (yield.kind) {
        case Yield::Kind::start:
            yield = interp->start(yield.node);
            continue;
        case Yield::Kind::next:
            yield = interp->next(yield.node);
            continue;
        case Yield::Kind::io_chunk:
            yield = interp->route_chunk(yield);
            continue;
        case Yield::Kind::suspended:
        case Yield::Kind::failed:
        case Yield::Kind::done:
            break;
        }
        // Pipelines with stages still to start go on before the trampoline returns.
        if (yield.kind != Yield::Kind::failed && interp->pending_pipelines.size() > pending_floor) {
            // The pipeline queued last goes on first.
            uint32_t pipeline = interp->pending_pipelines.back();
            interp->pending_pipelines.pop_back();
            Node& p = interp->node(pipeline);
            // The node may have been freed, or its slot reused, since it was queued, so kind and
            // state are checked again. A stale entry is dropped, and the unchanged yield brings
            // the loop back here for the next one.
            if (p.kind == NodeKind::Pipeline && p.pipeline && p.pipeline->starting()) {
                yield = Yield::next(pipeline);
                continue;
            }
            continue;
        }
        break;
    }
    interp->trampoline_depth--;
}

}  // namespace kiv::shell
