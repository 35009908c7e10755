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

// The raw arguments the process entry received, each an owned NUL-terminated copy, published once;
// reload passes these on (the new process reads KIV_OPTIONS again itself).
const std::vector<std::string>& raw_list();

// The argument list (views into owned, NUL-terminated copies): the raw arguments with the words of
// `KIV_OPTIONS` after the program name. Built on first use; later calls return the same list.
const std::vector<std::string_view>& init();

// How many arguments came from `KIV_OPTIONS` (0 before `init`, or when it is unset or holds no word).
size_t options_count();

// The list `init` would build from these raw arguments and this KIV_OPTIONS value (null: unset).
std::vector<std::string> with_options(const std::vector<std::string>& raw, const char* options, size_t* options_count);

// Splits a `KIV_OPTIONS` value into words by the shell-like rules of that variable.
std::vector<std::string> split_options(std::string_view value);

}

}
