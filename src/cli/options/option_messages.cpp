/*
 * Formats the command line's error and warning lines and writes them out, coloured according to
 * the stderr setting. The two fail functions print through error_line, flush, then exit with code
 * 1, while the others return to the caller.
 */
#include "cli/options/option_messages.h"

#include <string>

#include "sys/global.h"
#include "sys/output.h"

namespace kiv::cli::option_messages {

void error_line(std::string_view message)
{
    std::string line = Output::pretty_fmt("<r><red>error<r><d>:<r> ", Output::stderr_colors);
    // Appended after formatting, so markup-like text in the message, such as <r>, is printed
    // literally.
    line += message;
    line += '\n';
    Output::write_str(false, line);
}

void fail(std::string_view message)
{
    error_line(message);
    // Flushed before the exit so that buffered output is not left behind.
    Output::flush();
    Global::exit(1);
}

void fail_markup(std::string_view markup)
{
    error_line(Output::pretty_fmt(markup, Output::stderr_colors));
    Output::flush();
    Global::exit(1);
}

void warn(std::string_view message)
{
    std::string line = Output::pretty_fmt("<r><yellow>warn<r><d>:<r> ", Output::stderr_colors);
    line += message;
    line += '\n';
    Output::write_str(false, line);
}

// The line reads: name, description, message, then the system call in parentheses.
void sys_error_line(const SysError& error, std::string_view message)
{
    bool colors = Output::stderr_colors;
    std::string line = Output::pretty_fmt("<r><red>", colors);
    line += error.name();
    line += Output::pretty_fmt("<r>: ", colors);
    line += SystemErrno::description(error.errnum);
    line += ": ";
    line += message;
    line += Output::pretty_fmt(" <d>(<r>", colors);
    line += syscall_tag_name(error.syscall);
    line += Output::pretty_fmt("<d>)<r>\n", colors);
    Output::write_str(false, line);
}

}
