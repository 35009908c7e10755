#pragma once
// `kiv path/kiv.lockb`: the lockfile of that folder printed as yarn.lock v1; with --hash, the
// named binary lockfile's meta hash.

#include <string_view>

namespace kiv::cli {

[[noreturn]] void print_lockfile_command(std::string_view path, bool hash);

}  // namespace kiv::cli
