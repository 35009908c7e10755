#pragma once
// How the package manager prints a failed system call: the error's name, its description, the
// subject (a message or a path) and the system call, on one line.

#include <optional>
#include <string>
#include <string_view>

namespace kiv::install {

// The fixed English description of an error name ("ENOENT"); exact case; none for other texts.
std::optional<std::string_view> errno_description(std::string_view name);

// "ENOENT: No such file or directory: package.json (open)"; the name red and the colon and the
// call dimmed when `colors` is on. An unnamed error number prints as UNKNOWN, without a
// description; an empty call name as "unknown".
std::string system_error_line(int errnum, std::string_view syscall, std::string_view subject, bool colors);

} // namespace kiv::install
