#pragma once
// The message texts the file builtins share: option complaints and the one-line form of a failed
// file-system call. Every text is complete with its line feed; the caller puts the builtin's
// "name: " in front.

#include <string>
#include <string_view>

#include "shell/interp/shell_error.h"
#include "sys/sys_error.h"

namespace kiv::shell {

// "illegal option -- {option}\n"
void append_illegal_option(std::string& out, std::string_view option);
// "unsupported option, please open a GitHub issue -- {option}\n"
void append_unsupported_option(std::string& out, std::string_view option);
// "{path}: {text}\n", "{text}\n" without a path, "unknown error {errno}\n" outside the table.
void append_task_error(std::string& out, const SysError& error);

// "name: " and the task error text: how a file builtin reports a failed operand.
std::string task_error_message(std::string_view name, const SysError& error);

// "name: " followed by what `fill` appends: the usual shape of a builtin's message.
template<typename Fill>
std::string builtin_message(std::string_view name, Fill fill)
{
    std::string out;
    out.append(name);
    out.append(": ");
    fill(out);
    return out;
}

inline std::string builtin_message_text(std::string_view name, std::string_view text)
{
    return builtin_message(name, [&](std::string& out) { out.append(text); });
}

} // namespace kiv::shell
