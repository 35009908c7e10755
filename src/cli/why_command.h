#pragma once
// `kiv why <package>` (also `kiv pm why`): why the lockfile holds a package.

#include <cstdint>
#include <optional>
#include <string_view>

namespace kiv::cli::why {

void print_help();
// Prints the dependents of every package whose name matches `query` ("name", "name@range", with
// "*" patterns) and ends the process: code 1 when nothing matches or there is no lockfile.
[[noreturn]] void run(std::string_view directory, std::string_view query, bool top, std::optional<uint32_t> depth);

} // namespace kiv::cli::why
