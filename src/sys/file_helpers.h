#pragma once
// Whole-file and directory-chain helpers: write a file completely, read it completely, create a
// directory with its missing parents.

#include <string>
#include <string_view>

#include "sys/syscalls.h"

namespace kiv {

namespace sys {

// Creates or truncates the file (0664 before the creation mask) and writes all bytes.
Maybe<void> write_file_at(Fd dir, std::string_view path, std::string_view bytes);

// The whole content of the file.
Maybe<std::string> read_file_at(Fd dir, std::string_view path);

// Creates the directory `path` (NUL-terminated, `length` bytes, at most path_max - 1) and its
// missing parents, using `scratch` (path_max bytes) for the prefixes. An existing directory is
// success; an existing file of that name is EEXIST.
Maybe<void> mkdir_recursive(std::span<char> scratch, const char* path, size_t length, mode_t mode);

} // namespace sys

namespace file_checks {
// 1 a directory (symbolic links followed), 0 anything else, -1 when the path cannot be read.
int is_directory_at(const char* path);
} // namespace file_checks

// An owned copy of the bytes followed by a NUL; the string's size counts the NUL.
std::string bytes_to_owned_zstring(std::string_view bytes);

} // namespace kiv
