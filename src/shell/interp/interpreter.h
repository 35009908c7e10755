#pragma once
// The interpreter of one parsed script. It never walks the syntax tree by recursion: everything
// being executed is a node of `nodes` holding its own small state machine, the index of its parent
// and the shell state it runs in. Steps return yields that `run_trampoline` executes; completions
// from outside (a written chunk, a finished pool task, a program's exit) re-enter it. Runs on a
// script's event loop (`Kiv.$`) or on the mini loop of `kiv exec`. Engine-free: what the script
// side provides (interpolated values as redirection targets, how the end is reported, how an error
// is thrown) comes through `ScriptHooks`.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/interp/io_writer.h"
#include "shell/interp/shell_error.h"
#include "shell/interp/shell_loop.h"
#include "shell/interp/shell_state.h"
#include "shell/interp/yield.h"
#include "shell/syntax/ast.h"

namespace kiv::shell {

class Builtin;

struct OutStream {
    enum class Kind : uint8_t { fd = 0, fd_and_capture = 1, pipe = 2, ignore = 3 };
    Kind kind = Kind::ignore;
    IOWriter* writer = nullptr;
    std::string* capture = nullptr;

    bool has_writer() const { return kind == Kind::fd || kind == Kind::fd_and_capture; }
};

// A node's standard streams. Copies take references on the reader and the writers.
struct NodeIo {
    IOReader* in = nullptr;
    OutStream out;
    OutStream err;

    NodeIo copy() const;
    void release();
};

enum class NodeKind : uint8_t { Free, Script, Stmt, Binary, Pipeline, Cmd, Assign, Expansion, IfClause, Condexpr, Async, Subshell };
std::string_view node_kind_name(NodeKind kind);

struct CmdData;
struct ExpansionData;
struct PipelineData;
struct AssignData;
struct CondData;

struct Node {
    NodeKind kind = NodeKind::Free;
    // Counts the lives of this index, so a completion for a node freed meanwhile is told apart.
    uint32_t generation = 0;
    uint8_t state = 0;
    bool owns_base = false;
    uint32_t parent = no_node;
    uint32_t current_child = no_node;
    ShellState* base = nullptr;
    NodeIo io;
    const void* ast = nullptr;
    // Script/Stmt/IfClause: the next statement or expression.
    uint64_t index = 0;
    // Exit codes not yet known are -1: Binary's sides, a statement's or clause's last one.
    int32_t left = -1;
    int32_t right = -1;
    int32_t last_exit = -1;
    uint32_t elif_index = 0;
    const ast::StmtList* current_list = nullptr;
    std::unique_ptr<CmdData> cmd;
    std::unique_ptr<ExpansionData> expansion;
    std::unique_ptr<PipelineData> pipeline;
    std::unique_ptr<AssignData> assign;
    std::unique_ptr<CondData> cond;
};

// A script value interpolated as a redirection target, as the interpreter sees it.
struct ValueTarget {
    // none: no such value; unknown: a value the shell cannot read or write (`text` describes it)
    enum class Kind : uint8_t { none, unknown, bytes, text, path, fd };
    Kind kind = Kind::none;
    // bytes: a writable array (output fills it from 0, never past its length) or input read from it
    uint8_t* data = nullptr;
    size_t length = 0;
    std::string text;  // text: input bytes; path: the file
    int fd = -1;
};

// What the owner of an interpreter provides: script values and the end of the run.
struct ScriptHooks {
    virtual ~ScriptHooks() = default;
    virtual ValueTarget value_target(uint32_t index) { return {}; }
    // The root script is done; stdout and stderr are the collected output.
    virtual void finished(uint16_t exit_code, std::string&& stdout_bytes, std::string&& stderr_bytes) = 0;
    // An error that stops the script: thrown into the calling script, or printed by `kiv exec`.
    virtual void report(const ShellErr& error) { error.report_and_exit(); }
};

class Interpreter {
public:
    // `script` (and the arena it lives in) must stay alive as long as the interpreter.
    Interpreter(ShellLoop loop, const ast::Script& script, ScriptHooks* hooks);
    ~Interpreter();
    Interpreter(const Interpreter&) = delete;
    Interpreter& operator=(const Interpreter&) = delete;

    // Opens the root state in the process's directory with `env` (copied); then `cwd` when given.
    Maybe<void> init(const ShellEnvMap* env, std::optional<std::string_view> cwd);
    // `quiet` collects output without printing it; `collect` (script runs) also keeps what is
    // printed for the result.
    Maybe<void> setup_output(bool quiet, bool collect);
    // Starts the root script; the trampoline runs until it must wait.
    void run();

    bool is_running() const { return m_running.load() != 0; }
    bool started() const { return m_started.load(); }
    bool finished() const { return m_finished; }
    std::optional<uint16_t> exit_code() const { return m_exit_code; }

    // Positional parameters: $0 and $1..$9.
    std::vector<std::string> positional;

    ShellLoop loop() const { return m_loop; }
    ShellState& root() { return m_root; }
    ScriptHooks* hooks() const { return m_hooks; }
    const NodeIo& top_io() const { return m_top; }

    Node& node(uint32_t index) { return m_nodes[index]; }
    Node& expect(uint32_t index, NodeKind kind);
    uint32_t alloc_node(NodeKind kind, uint32_t parent, ShellState* base, NodeIo io, const void* ast);
    void free_node(uint32_t index);

    // The trampoline's dispatch.
    Yield start(uint32_t index);
    Yield next(uint32_t index);
    Yield child_done(uint32_t parent, uint32_t child, uint16_t code);
    Yield route_chunk(const Yield& chunk);
    // Creates the node of an expression and starts it; the caller records the index.
    Yield start_expr_child(ShellState* base, const ast::Expr& expr, uint32_t parent, NodeIo io, uint32_t& child);

    // An error that stops the script; the caller yields `failed`.
    Yield fail(const ShellErr& error);

    // Pipelines with stages still to start, drained before the trampoline returns.
    std::vector<uint32_t> pending_pipelines;
    uint32_t trampoline_depth = 0;

private:
    Yield finish(uint16_t code);
    void release_run();
    void release_node_contents(Node& node);

    // The kinds' steps, in their own files.
    Yield next_script(uint32_t index);
    Yield next_stmt(uint32_t index);
    Yield next_binary(uint32_t index);
    Yield next_if(uint32_t index);
    Yield next_subshell(uint32_t index);
    Yield next_cmd(uint32_t index);
    Yield next_assign(uint32_t index);
    Yield next_expansion(uint32_t index);
    Yield next_pipeline(uint32_t index);
    Yield next_condexpr(uint32_t index);
    Yield cmd_child_done(uint32_t parent, uint32_t child, uint16_t code);
    Yield expansion_child_done(uint32_t parent, uint32_t child, uint16_t code);
    Yield pipeline_child_done(uint32_t parent, uint32_t child, uint16_t code);
    Yield assign_child_done(uint32_t parent, uint32_t child, uint16_t code);
    Yield condexpr_child_done(uint32_t parent, uint32_t child, uint16_t code);

    friend class Builtin;
    friend struct CmdRuntime;

    ShellLoop m_loop;
    const ast::Script& m_script;
    ScriptHooks* m_hooks = nullptr;
    ShellState m_root;
    NodeIo m_top;
    // A deque keeps node addresses stable while children are added.
    std::deque<Node> m_nodes;
    std::vector<uint32_t> m_free_nodes;
    std::atomic<uint32_t> m_running { 0 };
    std::atomic<bool> m_started { false };
    bool m_finished = false;
    bool m_released = false;
    bool m_keep_alive = false;
    std::optional<uint16_t> m_exit_code;
};

// Creation of the child nodes that expand words (expansion.cpp). Each word gives zero or more
// finished words (`split`) or exactly one (`!split`: assignment values, redirection targets).
struct ExpansionWord {
    const ast::Atom* atom = nullptr;
    bool split = true;
    // Assignment values and test operands take neither braces nor globs, as in other shells.
    bool patterns = true;
};
uint32_t make_expansion(Interpreter& interp, uint32_t parent, ShellState* base, const NodeIo& io, std::vector<ExpansionWord> words);
// The finished words of each input word, taken out of a done Expansion node.
std::vector<std::vector<std::string>> take_expansion_result(Interpreter& interp, uint32_t index, uint16_t& subst_status);
std::optional<ShellErr> take_expansion_error(Interpreter& interp, uint32_t index);

// The process environment block for a program: exported variables, then command-local ones.
std::vector<std::string> environment_strings(const ShellState& state);

}  // namespace kiv::shell
