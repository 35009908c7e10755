#pragma once
// cp without the interpreter: option parsing, and the worker step that resolves one source and
// the target, inspects both and picks the destination, before the copy itself runs as a
// sys::CopyTreeTask.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "sys/sys_error.h"

namespace kiv::shell {

struct CpArgs {
    bool recursive = false;  // -R
    bool verbose = false;    // -v
    size_t first = 0;        // index of the first source
    size_t target = 0;       // index of the target (the last argument)
    std::string error;       // the whole message when parsing failed
};

CpArgs parse_cp_args(std::span<const std::string_view> args);

// Where one source goes, or why it is not copied.
struct CpPlan {
    std::string source;       // absolute
    std::string destination;  // absolute; empty when not copied
    std::optional<std::string> text_error;  // cp's own words, without the line feed
    std::optional<SysError> sys_error;

    bool copies() const { return !text_error && !sys_error; }
};

// Worker step of one source; `operand_count` counts the sources and the target.
CpPlan plan_cp(std::string_view source, std::string_view target, std::string_view cwd_path,
    size_t operand_count, bool recursive);

// "cp: " and the failure's text with its line feed.
std::string cp_error_message(const CpPlan& plan);
// "cp: " and a copy failure's text with its line feed.
std::string cp_error_message(const SysError& error);

// The verbose line of one copied entry: "src -> dest\n".
void append_cp_verbose_line(std::string& out, std::string_view source, std::string_view destination);

} // namespace kiv::shell
