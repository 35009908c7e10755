#pragma once
// One shell context: variables, the environment given to programs, the working directory (a path
// and an open descriptor through which relative paths resolve, so the process's own directory
// never changes) and the output collected for the script. Subshells, command substitutions and
// pipeline stages run in duplicates. Engine-free; the interpreter's thread.

#include <cstdint>
#include <string>
#include <string_view>

#include "shell/interp/env_str.h"
#include "sys/sys_error.h"

namespace kiv::shell {

enum class DupeKind : uint8_t { root = 0, command_substitution = 1, subshell = 2, pipeline_stage = 3 };

class ShellState {
public:
    static constexpr size_t path_limit = 4095;

    ShellEnvMap shell_env;
    ShellEnvMap cmd_local_env;
    ShellEnvMap export_env;
    std::string prev_cwd;
    std::string cwd;
    int cwd_fd = -1;
    DupeKind dupe_kind = DupeKind::root;
    // The exit status of the last command, for `$?`.
    uint16_t last_status = 0;
    // Set by `exit`: the statements of this state's script stop, and the script (the whole run, or
    // the subshell, substitution or pipeline stage that owns this state) ends with that status.
    bool exiting = false;

    ShellState() = default;
    ShellState(const ShellState&) = delete;
    ShellState& operator=(const ShellState&) = delete;
    ~ShellState() { deinit(true); }

    // The root state in the process's working directory; `env` null starts without an environment.
    Maybe<void> init_root(const ShellEnvMap* env);

    // Collected output: this state's own buffer or the one it refers to.
    std::string& buffered_stdout() { return m_stdout_ref ? *m_stdout_ref : m_stdout; }
    std::string& buffered_stderr() { return m_stderr_ref ? *m_stderr_ref : m_stderr; }
    bool owns_stdout() const { return !m_stdout_ref; }

    // `cd`: relative paths join the cwd and resolve "." and ".."; absolute ones stay as written.
    // `initial` (the interpreter's start directory) leaves OLDPWD alone.
    Maybe<void> change_cwd(std::string_view path, bool initial);
    Maybe<void> change_to_prev_cwd();

    // Where a duplicate's collected output goes, from how its parent's streams are set up: a capture
    // buffer of its own writer (`capture`), the parent's collected output (`to_parent`), or a fresh
    // buffer (always a command substitution's stdout).
    struct OutputSource {
        std::string* capture = nullptr;
        bool to_parent = false;
    };
    // A duplicate owned by the caller (nullptr with the error when the cwd descriptor cannot be
    // duplicated).
    ShellState* dupe(DupeKind kind, OutputSource out, OutputSource err, SysError& error);

    // Releases maps and the descriptor; `release_output` also frees owned collected output.
    void deinit(bool release_output);

private:
    void set_pwd_vars(bool initial);
    std::string m_stdout;
    std::string m_stderr;
    std::string* m_stdout_ref = nullptr;
    std::string* m_stderr_ref = nullptr;
};

// Joins `relative` to `base` and resolves "." and ".." textually; the result has no trailing '/'
// (except the root itself).
std::string join_normalize(std::string_view base, std::string_view relative);

}  // namespace kiv::shell
