/*
 * Makes directory trees by trying the deepest path first and walking up only while parents are
 * missing, then down again creating each component. When the parent already exists, this costs a
 * single mkdir call. `open_dir_at` builds on it, creating the path only after a first open finds
 * it missing.
 */
#include "sys/mkdir.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv::sys {

// For "a/b/c" with only "a" present, the calls are "a/b/c" (ENOENT), "a/b" (made), then "a/b/c"
// (made). An empty path or one of slashes alone succeeds without a call.
Maybe<void> make_path_at(Fd dir, std::string_view path, mode_t mode)
{
    size_t start = 0;
    while (start < path.size() && path[start] == '/')
        start++;
    if (start == path.size())
        return {};
    size_t end = path.size();
    while (end > start && path[end - 1] == '/')
        end--;
    // Throughout the walk, [0, end) is the prefix being tried and `comp` is where its last
    // component begins.
    size_t comp = end;
    while (comp > start && path[comp - 1] != '/')
        comp--;

    char prefix[path_max];
    // Set once a prefix exists: a missing parent below it can then not be made by going up again
    // (a dangling symbolic link, a file system that refuses new entries), which would loop forever.
    bool descended = false;
    for (;;) {
        if (end >= path_max)
            return fail(SysError::with_path(ENAMETOOLONG, SyscallTag::mkdir, path));
        std::memcpy(prefix, path.data(), end);
        prefix[end] = '\0';
        int error = 0;
        for (;;) {
            if (::mkdirat(dir, prefix, mode) == 0)
                break;
            if (errno == EINTR)
                continue;
            error = errno;
            break;
        }
        if (error == 0 || error == EEXIST) {
            // Down again: the next component after `end`.
            size_t next = end;
            // Skips repeated slashes; when only slashes remain, the whole path is done.
            while (next < path.size() && path[next] == '/')
                next++;
            if (next == path.size())
                return {};
            descended = true;
            comp = next;
            end = next;
            while (end < path.size() && path[end] != '/')
                end++;
            continue;
        }
        if (error == ENOENT && !descended) {
            // Up: the component before `comp`.
            size_t previous_end = comp;
            // For "a//b", `comp` is 3 and this steps back to 1, so the next prefix is "a".
            while (previous_end > start && path[previous_end - 1] == '/')
                previous_end--;
            // No component is left above, so the starting directory itself cannot take the entry.
            if (previous_end <= start)
                return fail(SysError::with_path(ENOENT, SyscallTag::mkdir, std::string_view(prefix, end)));
            end = previous_end;
            comp = end;
            while (comp > start && path[comp - 1] != '/')
                comp--;
            continue;
        }
        return fail(SysError::with_path(error, SyscallTag::mkdir, std::string_view(prefix, end)));
    }
}

MaybeCode<Fd> open_dir_at(Fd dir, std::string_view path)
{
    if (path.size() >= path_max)
        return std::unexpected(AnyError::from_errno(ENAMETOOLONG));
    char buffer[path_max];
    std::memcpy(buffer, path.data(), path.size());
    buffer[path.size()] = '\0';
    Fd fd = ::openat(dir, buffer, O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
        return fd;
    // Only a missing path leads to creation. A regular file at `path` gives ENOTDIR and is
    // returned as it is.
    if (errno != ENOENT)
        return std::unexpected(AnyError::from_errno(errno));
    auto made = make_path_at(dir, path, 0755);
    if (!made)
        return std::unexpected(AnyError::from_errno(made.error().errnum));
    // This open also settles what `make_path_at` accepts: an existing entry that is not a
    // directory fails here, as does an empty path. On success the caller owns the descriptor.
    fd = ::openat(dir, buffer, O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(AnyError::from_errno(errno));
    return fd;
}

} // namespace kiv::sys
