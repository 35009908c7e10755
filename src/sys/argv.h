#pragma once
// The process argument list: the arguments the process entry received, with the words of
// `KIV_OPTIONS` inserted after the program name. Built once; later calls return the same list.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

// Written once by the process entry before anything else (a negative count is stored as 0).
extern uint64_t program_argc;
extern char** program_argv;

namespace argv {

// The raw arguments, each an owned copy; reload passes these on.
const std::vector<std::string>& raw_list();

// The argument list (views into owned, NUL-terminated copies).
const std::vector<std::string_view>& init();

// How many arguments came from `KIV_OPTIONS` (valid after `init`).
size_t options_count();

// Splits a `KIV_OPTIONS` value into words by the shell-like rules of that variable.
std::vector<std::string> split_options(std::string_view value);

}

}
