#pragma once
// Creating a directory together with its missing parents, relative to a directory descriptor.

#include <string_view>

#include "sys/any_error.h"
#include "sys/syscalls.h"

namespace kiv::sys {

// Creates every missing directory of `path` (mode `mode`). An existing entry of any kind satisfies
// a component. The failure names the prefix where the walk stopped (syscall "mkdir").
Maybe<void> make_path_at(Fd dir, std::string_view path, mode_t mode);

// Opens the directory `path`, creating it and its parents (0755) when it is missing.
MaybeCode<Fd> open_dir_at(Fd dir, std::string_view path);

} // namespace kiv::sys
