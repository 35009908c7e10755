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

void ShellErr::append_display(std::string& out) const
{
    out += "kiv: ";
    switch (kind) {
    case Kind::sys:
        out += errno_text(sys.errnum);
        out += ": ";
        out += sys.path;
        break;
    case Kind::custom:
        out += text;
        break;
    case Kind::invalid_arguments:
        out += "invalid arguments: ";
        out += text;
        break;
    case Kind::todo:
        out += "TODO: ";
        out += text;
        break;
    }
}

void ShellErr::append_exec_report(std::string& out) const
{
    bool colour = isatty(2);
    out += colour ? "\x1b[0m\x1b[31merror\x1b[0m: Failed due to error: \x1b[1m" : "error: Failed due to error: ";
    switch (kind) {
    case Kind::sys:
        out += "kivsh: ";
        out += errno_text(sys.errnum);
        out += ": ";
        out += sys.path;
        break;
    case Kind::custom:
        out += text;
        break;
    case Kind::invalid_arguments:
        out += "kivsh: invalid arguments: ";
        out += text;
        break;
    case Kind::todo:
        out += "TODO: ";
        out += text;
        break;
    }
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
