#pragma once
// The message lines of the option readers: "error: " (red) lines that end the process with exit
// code 1, error lines that do not, and "warn: " (yellow) lines. Values are written as they are, never
// read as colour markup.

#include <string_view>

#include "sys/sys_error.h"

namespace kiv::cli::option_messages {

[[noreturn]] void fail(std::string_view message);
// As `fail` for a message that is itself colour markup (no values in it).
[[noreturn]] void fail_markup(std::string_view markup);
void error_line(std::string_view message);
void warn(std::string_view message);
// "<code name>: <description>: <message> (<system call>)" on standard error, no "error: " prefix.
void sys_error_line(const SysError& error, std::string_view message);

}
