/*
 * Renders a format template with its placeholders dropped, tests whether a path names a directory,
 * and writes a list of changed paths to a trigger file. The trigger state is process-wide and has
 * no lock, so set_up has to finish before another thread can reach write.
 */
#include "vm/services/small_services.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sys/syscalls.h"

namespace kiv {


namespace format_template {

std::string display_without_arguments(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // Doubled braces are tested before groups, or "{{" would open one. "{{{x}}}" gives "{}":
        // an escape, a dropped group, an escape.
        if ((c == '{' || c == '}') && i + 1 < text.size() && text[i + 1] == c) {
            out += c;
            ++i;
            continue;
        }
        if (c == '{') {
            // The group ends at the first "}", so braces do not nest: "{a{b}c}" leaves "c}".
            size_t close = text.find('}', i + 1);
            if (close != std::string_view::npos) {
                i = close;
                continue;
            }
        }
        out += c;
    }
    return out;
}

}  // namespace format_template

namespace file_checks {

int is_directory_at(const char* path)
{
    struct stat status;
    if (::fstatat(AT_FDCWD, path, &status, 0) != 0)
        return -1;
    return S_ISDIR(status.st_mode) ? 1 : 0;
}

}  // namespace file_checks

namespace test_changed_trigger {

namespace {
std::string trigger_file;
std::vector<std::string> changed_paths;
}  // namespace

void set_up(std::string trigger_path, std::vector<std::string> paths)
{
    trigger_file = std::move(trigger_path);
    changed_paths = std::move(paths);
}

void write()
{
    if (trigger_file.empty() || changed_paths.empty())
        return;
    int fd = ::open(trigger_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0664);
    if (fd < 0)
        return;
    std::string text;
    for (const std::string& path : changed_paths) {
        text += path;
        text += '\n';
    }
    (void)sys::write_all(fd, std::string_view(text));
    ::close(fd);
}

}  // namespace test_changed_trigger

}  // namespace kiv
