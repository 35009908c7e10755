#pragma once
// Builtin commands: the commands that run inside the shell process. A `Cmd` node whose first word
// names one makes a `Builtin` record, points its stream targets at the command's streams (or its
// redirection) and starts it. From then on the builtin drives itself: it writes output, may send
// work to the worker pool, is resumed when a write or a task completes, and ends with `finish`,
// whose code becomes the command's exit code. See README.md for how to add one. Engine-free.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/interp/io_writer.h"
#include "shell/interp/pool_task.h"
#include "shell/interp/yield.h"
#include "sys/sys_error.h"

namespace kiv::shell {

class Interpreter;
class ShellState;
class Builtin;

enum class BuiltinKind : uint8_t {
    true_ = 0,
    false_ = 1,
    pwd = 2,
    exit = 3,
    basename = 4,
    dirname = 5,
    cd = 6,
    echo = 7,
    export_ = 8,
    cat = 9,
    mv = 10,
    rm = 11,
    which = 12,
    ls = 13,
    mkdir = 14,
    touch = 15,
    cp = 16,
    seq = 17,
    yes = 18,
};
inline constexpr unsigned builtin_kind_count = 19;

// The exact command word against the table; `cat` and `cp` only while
// KIV_ENABLE_EXPERIMENTAL_SHELL_BUILTINS is on. No case folding, no paths.
std::optional<BuiltinKind> builtin_kind_from_name(std::string_view word);
std::string_view builtin_name(BuiltinKind kind);
bool experimental_builtins_enabled();

// Where a builtin's output goes.
struct OutputTarget {
    enum class Kind : uint8_t { fd, buf, arraybuf, ignore };
    Kind kind = Kind::ignore;
    IOWriter* writer = nullptr;     // fd (one reference held)
    std::string* capture = nullptr; // fd: also receives what is written
    std::string* buffer = nullptr;  // buf: the shell state's collected output
    uint8_t* array = nullptr;       // arraybuf: filled from 0, never past `array_length`
    size_t array_length = 0;
    size_t array_position = 0;

    // Only fd targets are written through an IOWriter and must be waited for.
    bool needs_io() const { return kind == Kind::fd; }
};

// Where a builtin's input comes from.
struct InputTarget {
    enum class Kind : uint8_t { fd, buf, ignore };
    Kind kind = Kind::ignore;
    IOReader* reader = nullptr;  // fd (one reference held)
    std::string bytes;           // buf
};

// The kind's own state and steps. Each builtin file defines one and registers its factory in the
// table of builtin.cpp.
class BuiltinImpl {
public:
    virtual ~BuiltinImpl() = default;
    // Option parsing and the first action.
    virtual Yield start(Builtin& builtin) = 0;
    // A chunk written by `output` is out (`errnum` 0) or failed. The default finishes with 0, or
    // with 1 after a failed write.
    virtual Yield on_output_written(Builtin& builtin, size_t written, int errnum);
};

class Builtin {
public:
    enum class Stream : uint8_t { out, err };

    Builtin(Interpreter& interp, uint32_t cmd, BuiltinKind kind, std::vector<std::string_view> args);
    ~Builtin();
    Builtin(const Builtin&) = delete;
    Builtin& operator=(const Builtin&) = delete;

    BuiltinKind kind() const { return m_kind; }
    std::string_view name() const { return builtin_name(m_kind); }
    // The words after the command name (each followed by a NUL in memory).
    const std::vector<std::string_view>& args() const { return m_args; }
    Interpreter& interp() { return m_interp; }
    uint32_t cmd() const { return m_cmd; }
    // Variables, environment and working directory (`cwd`, `cwd_fd`) of the command.
    ShellState& state();
    std::optional<uint16_t> exit_code() const { return m_exit_code; }

    InputTarget stdin_target;
    OutputTarget stdout_target;
    OutputTarget stderr_target;

    bool needs_io(Stream stream) const { return target(stream).needs_io(); }
    // Writes at once into a target that does not need an IOWriter; ENOSPC when a full array
    // takes nothing.
    Maybe<size_t> write_no_io(Stream stream, std::string_view bytes);
    // Writes `bytes` whatever the target: the builtin's `on_output_written` follows once they
    // are out (at once for targets without a writer, through the trampoline in every case).
    Yield output(Stream stream, std::string_view bytes);
    // Writes `message` to stderr and finishes with 1 once it is out.
    Yield fail(std::string_view message);
    // Ends the builtin; the command continues with `code`.
    Yield finish(uint16_t code);

    // "{name}: " for messages.
    std::string prefix() const;
    // The task error text: "{path}: {description}\n", or "{description}\n" without a path.
    static void append_sys_error(std::string& out, const SysError& error);

    // Sends `task` to the worker pool; its `finish_on_loop` resumes this builtin.
    void schedule(ShellPoolTask* task);

    // The trampoline's entries (interpreter side).
    Yield start();
    Yield on_io_writer_chunk(size_t written, int errnum);

private:
    OutputTarget& target(Stream stream) { return stream == Stream::out ? stdout_target : stderr_target; }
    const OutputTarget& target(Stream stream) const { return stream == Stream::out ? stdout_target : stderr_target; }

    Interpreter& m_interp;
    uint32_t m_cmd;
    BuiltinKind m_kind;
    std::vector<std::string_view> m_args;
    std::optional<uint16_t> m_exit_code;
    bool m_failing = false;
    std::unique_ptr<BuiltinImpl> m_impl;
};

// The factory of each kind (null for kinds not built yet: the command then reports them).
using BuiltinFactory = std::unique_ptr<BuiltinImpl> (*)();
BuiltinFactory builtin_factory(BuiltinKind kind);

// Factories defined by the builtins' own files.
std::unique_ptr<BuiltinImpl> make_true_builtin();
std::unique_ptr<BuiltinImpl> make_false_builtin();
std::unique_ptr<BuiltinImpl> make_pwd_builtin();
std::unique_ptr<BuiltinImpl> make_exit_builtin();
std::unique_ptr<BuiltinImpl> make_basename_builtin();
std::unique_ptr<BuiltinImpl> make_dirname_builtin();
std::unique_ptr<BuiltinImpl> make_cd_builtin();
std::unique_ptr<BuiltinImpl> make_echo_builtin();
std::unique_ptr<BuiltinImpl> make_export_builtin();
std::unique_ptr<BuiltinImpl> make_which_builtin();
std::unique_ptr<BuiltinImpl> make_seq_builtin();
std::unique_ptr<BuiltinImpl> make_yes_builtin();

}  // namespace kiv::shell
