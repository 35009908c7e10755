#pragma once
// mkdir and touch without the interpreter: their option parsing and the work of one operand, run
// on a worker. Created directories are reported under the absolute path the operand names.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "sys/sys_error.h"

namespace kiv::shell {

struct MkdirArgs {
    bool parents = false;  // -p, --parents
    bool verbose = false;  // -v, --verbose
    size_t first = 0;      // index of the first operand
    std::string error;     // the whole message when parsing failed
};

MkdirArgs parse_mkdir_args(std::span<const std::string_view> args);

// Creates one operand; verbose lines ("path\n") go to `output`.
std::optional<SysError> run_mkdir(std::string_view operand, std::string_view cwd_path, bool parents,
    bool verbose, std::string& output);

struct TouchArgs {
    std::string error;     // the whole message when parsing failed; every argument is an operand otherwise
};

TouchArgs parse_touch_args(std::span<const std::string_view> args);

// Sets both times of one operand to now, creating it (mode 0664) when it is missing.
std::optional<SysError> run_touch(std::string_view operand, std::string_view cwd_path);

} // namespace kiv::shell
