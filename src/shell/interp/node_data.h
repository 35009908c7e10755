#pragma once
// The kind-specific records of the interpreter's nodes (commands, expansions, pipelines,
// assignments, condition tests) and the states of the control-flow kinds. Private to shell/interp.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/builtins/builtin.h"
#include "shell/interp/interpreter.h"

namespace kiv::shell {

enum class IfState : uint8_t { cond = 0, then = 1, elif = 2, else_ = 3, idle = 4, waiting = 6 };
enum class SubshellState : uint8_t { idle = 0, exec = 2, waiting = 3, done = 4 };

struct Subprocess;

struct CmdData {
    enum class State : uint8_t { init, expanding, exec, waiting, done };
    State state = State::init;
    std::vector<std::string> args;
    std::vector<std::pair<std::string_view, std::string>> assigns;
    std::optional<std::string> redirect_target;
    std::optional<uint16_t> exit_code;
    std::unique_ptr<Builtin> builtin;
    std::unique_ptr<Subprocess> process;
    std::string message;  // the command's own error text while it is written
    // Which expanded word lists belong to what.
    size_t assign_count = 0;
    size_t word_count = 0;
    bool redirect_expanded = false;

    CmdData();
    ~CmdData();
};

struct ExpansionData {
    enum class State : uint8_t { expanding, awaiting_substitution, globbing, done, failed };
    State state = State::expanding;
    std::vector<ExpansionWord> words;
    size_t word_index = 0;
    size_t atom_index = 0;
    std::string current;
    bool has_quoted_empty = false;
    bool subst_quoted = false;
    bool leading_tilde = false;
    // The offsets in `current` of the glob and brace characters that came from the word's syntax.
    std::vector<uint32_t> special;
    std::vector<std::vector<std::string>> results;
    uint16_t subst_status = 0;
    std::optional<ShellErr> error;
    ShellState* subst_state = nullptr;  // the running command substitution's own state

    ~ExpansionData();
};

struct PipelineData {
    enum class State : uint8_t { starting, waiting, done };
    State state = State::starting;
    std::vector<uint32_t> stages;
    std::vector<int32_t> exit_codes;
    // Per stage: its input and output (one reference each until the stage takes them).
    std::vector<NodeIo> stage_io;
    size_t started = 0;
    size_t finished = 0;

    bool starting() const { return state == State::starting; }
};

struct AssignData {
    bool expanding = false;
};

struct CondData {
    enum class State : uint8_t { start, expanding, testing, waiting, done };
    State state = State::start;
    std::vector<std::string> args;
    std::string message;
};

// How a duplicated state's collected output follows from a stream of its parent.
inline ShellState::OutputSource output_source(const OutStream& stream)
{
    ShellState::OutputSource source;
    if (stream.kind == OutStream::Kind::fd_and_capture)
        source.capture = stream.capture;
    else if (stream.kind == OutStream::Kind::pipe)
        source.to_parent = true;
    return source;
}

// command.cpp: a spawned program's forwarded output was written.
Yield program_output_written(Interpreter& interp, const Yield& chunk);

}  // namespace kiv::shell
