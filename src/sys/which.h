#pragma once
// Executable search the way a shell does it: absolute names are tested directly, bare names along a
// PATH-style value, names with a '/' inside relative to a given directory. Reads no environment itself.

#include <optional>
#include <span>
#include <string_view>

#include "platform/sysinfo.h"

namespace kiv {

// Writes the found path with a terminating NUL into `buffer` (plat::path_max bytes are used) and
// returns it without the NUL, or nothing. Every failure (too long, missing, not executable) is nothing;
// the buffer may then hold a rejected candidate.
std::optional<std::string_view> which(std::span<char> buffer, std::string_view search_path,
    std::string_view directory, std::string_view name);

namespace which_detail {
// The executability test of the search (the platform's stand-in for open(O_EXEC)).
inline bool is_executable_file(const char* path) { return plat::is_executable_file(path); }
}

} // namespace kiv
