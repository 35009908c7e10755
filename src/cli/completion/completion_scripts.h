#pragma once
// The shell completion scripts `kiv completions` installs; each asks `kiv getcompletes` for the
// lists that depend on the project (scripts, executables, runnable files).

#include <string_view>

namespace kiv::cli::completion {

enum class ShellKind : uint8_t { other = 0, bash = 1, zsh = 2, fish = 3, powershell = 4 };

// From $SHELL: the last path component, trailing "/" ignored.
ShellKind shell_kind_from_path(std::string_view shell);

// The script of a shell (empty for other and powershell) and the file it is installed as.
std::string_view script_for(ShellKind kind);
std::string_view file_name_for(ShellKind kind);

} // namespace kiv::cli::completion
