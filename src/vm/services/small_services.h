#pragma once
// Small engine-free services of the VM layer: UUID text, the RFC 4122 namespaces by name, a format
// template printed without its arguments, the directory test of a path, and the trigger file that
// the test runner's changed-files mode reads after a watch-mode restart.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {


namespace format_template {
// The template without its arguments: "{{" and "}}" give one brace, each "{...}" group is left
// out, a lone "}" and an unclosed "{" stay as they are.
std::string display_without_arguments(std::string_view text);
}  // namespace format_template

namespace file_checks {
// 1 a directory (symbolic links followed), 0 anything else, -1 when the path cannot be read.
int is_directory_at(const char* path);
}  // namespace file_checks

// Set up by the test runner's changed-files mode; written by the file watcher just before a
// watch-mode restart. Process-wide; set up before the watcher starts.
namespace test_changed_trigger {
void set_up(std::string trigger_path, std::vector<std::string> paths);
// Every path and a newline into the trigger file (mode 0664); errors are ignored, and nothing is
// written without a trigger file or paths.
void write();
}  // namespace test_changed_trigger

}  // namespace kiv
