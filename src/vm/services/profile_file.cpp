/*
 * Builds the path for a CPU profile and writes the text there, as Markdown or as `.cpuprofile`.
 * The path is worked out first, from the configured or generated name and the directory, and a
 * path that does not fit the capacity ends the call before any disk access. The write is then
 * tried directly; the directory is created only after a failure that suggests it is missing,
 * followed by a single retry.
 */
#include "vm/services/profile_file.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include "sys/file_helpers.h"
#include "sys/mkdir.h"
#include "sys/path.h"

namespace kiv::CpuProfile {

namespace {

// Lengths equal to this are refused too, so the longest accepted path has 1023 characters.
constexpr size_t path_capacity = 1024;

// `error` is set only on failure; on success it keeps its earlier value.
bool write_whole(const std::string& path, std::string_view text, int& error)
{
    Maybe<void> written = sys::write_file_at(fd_none, path, text);
    if (!written)
        error = written.error().errnum;
    return written.has_value();
}

// The joined, normalised directory without trailing separators (a lone "/" stays).
std::optional<std::string> directory_of(const std::optional<std::string>& given, std::string_view cwd)
{
    if (!given)
        return std::string(cwd);
    char buffer[path_capacity];
    std::string_view parts[] = { *given };
    Maybe<std::string_view> joined = path_join_into_buf(cwd, buffer, parts);
    if (!joined)
        return std::nullopt;
    std::string_view directory = *joined;
    while (directory.size() > 1 && directory.back() == '/')
        directory.remove_suffix(1);
    return std::string(directory);
}

}  // namespace

std::optional<std::string> path_in_directory(std::string_view name, const std::optional<std::string>& directory, std::string_view cwd)
{
    if (name.size() >= path_capacity)
        return std::nullopt;
    std::optional<std::string> base = directory_of(directory, cwd);
    if (!base)
        return std::nullopt;
    // The root already ends in a slash, so "/" and "a.md" give "/a.md" rather than "//a.md".
    std::string path = *base == "/" ? "/" + std::string(name) : *base + "/" + std::string(name);
    if (path.size() >= path_capacity)
        return std::nullopt;
    return path;
}

bool needs_directory(int errnum) { return errnum == EPERM || errnum == ENOENT || errnum == EACCES; }

std::optional<std::string> output_path(const CpuProfileOptions& options, bool markdown_output, std::string_view cwd)
{
    std::string_view extension = markdown_output ? ".md" : ".cpuprofile";
    std::string name;
    if (options.file_name.empty()) {
        timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        // Monotonic time is not a calendar date: 12 s and 345678900 ns give 12345678. The process
        // id keeps concurrent processes apart.
        uint64_t micros = static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
        name = "CPU." + std::to_string(micros) + "." + std::to_string(::getpid()) + std::string(extension);
    } else if (options.markdown && options.json) {
        // Both outputs asked for under one name: each gets its extension so neither overwrites the other.
        name = options.file_name + std::string(extension);
    } else {
        // With at most one format flag set, the given name is used unchanged, with no extension
        // added.
        name = options.file_name;
    }
    return path_in_directory(name, options.directory, cwd);
}

WriteResult write_file(std::string_view text, const CpuProfileOptions& options, bool markdown_output)
{
    std::optional<std::string> path = output_path(options, markdown_output, top_level_directory());
    if (!path)
        return WriteResult::filename_too_long;
    int error = 0;
    if (write_whole(*path, text, error))
        return WriteResult::written;
    // Without a configured directory the base is the working directory, so there is nothing to
    // create.
    if (!options.directory || !needs_directory(error))
        return WriteResult::write_failed;
    std::optional<std::string> directory = directory_of(options.directory, top_level_directory());
    if (!directory || !sys::make_path_at(AT_FDCWD, *directory, 0755))
        return WriteResult::write_failed;
    // Reuses the path computed above, since a generated name would change with the clock.
    return write_whole(*path, text, error) ? WriteResult::written : WriteResult::write_failed;
}

}  // namespace kiv::CpuProfile
