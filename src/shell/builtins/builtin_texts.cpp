/*
 * Appends the shared complaint texts to a string the caller owns, so a whole message can be built
 * in one buffer behind the prefix that builtin_message() writes.
 */
#include "shell/builtins/builtin_texts.h"

namespace kiv::shell {

void append_illegal_option(std::string& out, std::string_view option)
{
    out.append("illegal option -- ");
    out.append(option);
    out.push_back('\n');
}

void append_unsupported_option(std::string& out, std::string_view option)
{
    out.append("unsupported option, please open a GitHub issue -- ");
    out.append(option);
    out.push_back('\n');
}

// The numbers every platform describes; past them the number itself is shown.
constexpr int described_errno_max = 106;

void append_task_error(std::string& out, const SysError& error)
{
    // Zero and negative numbers land here too: errnum 0 gives "unknown error 0". The path is left
    // out of this form even when one is set.
    if (error.errnum < 1 || error.errnum > described_errno_max) {
        out.append("unknown error ");
        out.append(std::to_string(error.errnum));
        out.push_back('\n');
        return;
    }
    if (!error.path.empty()) {
        out.append(error.path);
        out.append(": ");
    }
    out.append(errno_text(error.errnum));
    out.push_back('\n');
}

std::string task_error_message(std::string_view name, const SysError& error)
{
    return builtin_message(name, [&](std::string& out) { append_task_error(out, error); });
}

} // namespace kiv::shell
