// Display forms of the shell's errors and the exit path of `kiv exec`.

#include "shell/interp/shell_error.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "base/panic.h"

namespace kiv::shell {

std::string_view errno_text(int errnum)
{
    const char* text = strerror(errnum);
    return text ? std::string_view(text) : std::string_view("Unknown error");
}

// The error's text; `system_prefix` goes before the system and argument errors' texts.
static void append_error_text(const ShellErr& error, std::string& out, std::string_view system_prefix)
{
    using Kind = ShellErr::Kind;
    switch (error.kind) {
    case Kind::sys:
        out += system_prefix;
        out += errno_text(error.sys.errnum);
        out += ": ";
        out += error.sys.path;
        break;
    case Kind::custom:
        out += error.text;
        break;
    case Kind::invalid_arguments:
        out += system_prefix;
        out += "invalid arguments: ";
        out += error.text;
        break;
    case Kind::todo:
        out += "TODO: ";
        out += error.text;
        break;
    }
}

void ShellErr::append_display(std::string& out) const
{
    out += "kiv: ";
    append_error_text(*this, out, {});
}

void ShellErr::append_exec_report(std::string& out) const
{
    bool colour = isatty(2);
    out += colour ? "\x1b[0m\x1b[31merror\x1b[0m: Failed due to error: \x1b[1m" : "error: Failed due to error: ";
    append_error_text(*this, out, "kivsh: ");
    if (colour)
        out += "\x1b[0m";
    out += '\n';
}

void ShellErr::report_and_exit() const
{
    std::string line;
    append_exec_report(line);
    fflush(stdout);
    ssize_t ignored = write(2, line.data(), line.size());
    (void)ignored;
    std::exit(1);
}

void shell_unreachable(std::string_view state, std::string_view context)
{
    panic_fmt("Kiv shell has reached an unreachable state \"%.*s\" in the %.*s context. This indicates a bug, please open a GitHub issue.",
        int(state.size()), state.data(), int(context.size()), context.data());
}

}  // namespace kiv::shell
