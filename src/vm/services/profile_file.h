#pragma once
// Where a CPU or heap profile goes at exit: "CPU.<microseconds>.<pid>.cpuprofile" (or ".md") in the working
// directory unless the command line named the file or its directory; a named directory that does
// not exist yet is made. Engine-free.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kiv {

struct CpuProfileOptions {
    std::string file_name;                 // empty: not given
    std::optional<std::string> directory;  // absent: not given
    bool markdown = false;
    bool json = false;
};

// --heap-prof (the `.heapsnapshot`) and --heap-prof-md (the Markdown heap profile), written at exit.
struct HeapProfileSettings {
    std::string file_name;                 // empty: "Heap.<microseconds>.<pid>.<extension>"
    std::optional<std::string> directory;  // absent: the working directory
    bool markdown = false;
};

namespace CpuProfile {

enum class WriteResult : uint8_t { write_failed = 0, filename_too_long = 1, written = 2 };

// `name` under `directory` (relative to `cwd`; `cwd` itself when absent), normalised; none when the
// path does not fit in 1,024 bytes. The heap profile's files are placed the same way.
std::optional<std::string> path_in_directory(std::string_view name, const std::optional<std::string>& directory, std::string_view cwd);
// Whether a failed write may succeed once the missing directories are made.
bool needs_directory(int errnum);

// The path the output goes to (none when it does not fit in 1,024 bytes).
std::optional<std::string> output_path(const CpuProfileOptions& options, bool markdown_output, std::string_view cwd);
// Writes the UTF-8 text of one output (Markdown or JSON) where `output_path` says.
WriteResult write_file(std::string_view text, const CpuProfileOptions& options, bool markdown_output);

}  // namespace CpuProfile
}  // namespace kiv
