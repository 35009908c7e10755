/*
 * Small blocking file operations that report failures as values: whole-file write and read
 * relative to a directory, recursive directory creation, a directory test and a null-terminated
 * copy. The two file functions copy the path into a stack buffer for openat, while mkdir_recursive
 * edits its copy in the caller's scratch space.
 */
#include "sys/file_helpers.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv {
namespace sys {
namespace {

bool copy_bounded(std::string_view path, char (&buffer)[path_max])
{
    // A path of exactly path_max bytes is refused too, since the terminator needs the last byte.
    if (path.size() >= path_max)
        return false;
    std::memcpy(buffer, path.data(), path.size());
    buffer[path.size()] = '\0';
    return true;
}

int mkdir_retrying(const char* path, mode_t mode)
{
    for (;;) {
        if (::mkdir(path, mode) == 0)
            return 0;
        if (errno != EINTR)
            return errno;
    }
}

} // namespace

Maybe<void> write_file_at(Fd dir, std::string_view path, std::string_view bytes)
{
    char buffer[path_max];
    if (!copy_bounded(path, buffer))
        return fail(SysError::with_path(ENAMETOOLONG, SyscallTag::open, path));
    // fd_none means the current directory. An existing file is emptied here, so a write that fails
    // later does not bring the old content back.
    Fd fd = ::openat(dir == fd_none ? AT_FDCWD : dir, buffer, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0664);
    if (fd < 0)
        return fail(SysError::with_path(errno, SyscallTag::open, path));
    auto written = write_all(fd, bytes);
    // Descriptors 0 to 2 stay open: openat can return one of them when a standard stream was
    // closed.
    if (fd > 2)
        ::close(fd);
    return written;
}

Maybe<std::string> read_file_at(Fd dir, std::string_view path)
{
    char buffer[path_max];
    if (!copy_bounded(path, buffer))
        return fail(SysError::with_path(ENAMETOOLONG, SyscallTag::open, path));
    Fd fd = ::openat(dir == fd_none ? AT_FDCWD : dir, buffer, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail(SysError::with_path(errno, SyscallTag::open, path));
    std::string content;
    auto read = File::read_to_end_into(fd, content, true);
    if (fd > 2)
        ::close(fd);
    if (!read)
        return fail(std::move(read.error()));
    return content;
}

// Tries the whole path first, then walks back to the deepest prefix that exists or can be made,
// then forward again. For "/a/b/c/d" with only "/a" present, "/a/b/c" fails with ENOENT, "/a/b" is
// made, and the forward pass adds "/a/b/c" before the last call makes the full path. `path` must
// be null-terminated at `length`.
Maybe<void> mkdir_recursive(std::span<char> scratch, const char* path, size_t length, mode_t mode)
{
    std::string_view whole(path, length);
    if (length == 0)
        return fail(SysError::with_path(ENOENT, SyscallTag::mkdir, ""));
    int error = mkdir_retrying(path, mode);
    if (error == 0)
        return {};
    // Something is already there: a directory counts as success, anything else keeps the original
    // error.
    if (error == EEXIST || error == EISDIR) {
        auto is_directory = fstatat(fd_none, path);
        if (is_directory && *is_directory)
            return {};
        return fail(SysError::with_path(error, SyscallTag::mkdir, whole));
    }
    if (error != ENOENT)
        return fail(SysError::with_path(error, SyscallTag::mkdir, whole));
    if (length >= scratch.size())
        return fail(SysError::with_path(ENAMETOOLONG, SyscallTag::mkdir, whole));

    char* copy = scratch.data();
    std::memcpy(copy, path, length);
    copy[length] = '\0';

    // Backward: find the deepest prefix that can be made (or exists).
    size_t forward_from = 0;
    if (length > 1) {
        size_t index = length - 1;
        for (;;) {
            while (index > 0 && copy[index] != '/')
                index--;
            if (index == 0)
                break; // the first byte: go forward from the beginning
            // The slash is overwritten to end the string at this prefix and put back right after
            // the call, so the copy is whole again for the next step.
            copy[index] = '\0';
            int prefix_error = mkdir_retrying(copy, mode);
            copy[index] = '/';
            if (prefix_error == 0 || prefix_error == EEXIST) {
                forward_from = index;
                break;
            }
            if (prefix_error != ENOENT)
                return fail(SysError::with_path(prefix_error, SyscallTag::mkdir, std::string_view(copy, index)));
            index--;
        }
        // Forward: create each following prefix.
        for (size_t at = forward_from + 1; at < length; at++) {
            if (copy[at] != '/')
                continue;
            copy[at] = '\0';
            int prefix_error = mkdir_retrying(copy, mode);
            copy[at] = '/';
            // EEXIST is fine here, as another process may have made the prefix in the meantime.
            if (prefix_error != 0 && prefix_error != EEXIST)
                return fail(SysError::with_path(prefix_error, SyscallTag::mkdir, whole));
        }
    }
    int last_error = mkdir_retrying(copy, mode);
    // For a path ending in a slash, such as "a/b/", the forward pass has already made "a/b", so
    // this call reports EEXIST and still succeeds.
    if (last_error != 0 && last_error != EEXIST)
        return fail(SysError::with_path(last_error, SyscallTag::mkdir, whole));
    return {};
}

} // namespace sys

// The terminator is part of the content: "ab" gives a string of size 3.
std::string bytes_to_owned_zstring(std::string_view bytes)
{
    std::string owned;
    owned.reserve(bytes.size() + 1);
    owned.append(bytes);
    owned.push_back('\0');
    return owned;
}

namespace file_checks {

// Returns 1 for a directory, 0 for anything else and -1 when the stat fails. Symbolic links are
// followed, so a link to a directory gives 1.
int is_directory_at(const char* path)
{
    struct stat status;
    if (::fstatat(AT_FDCWD, path, &status, 0) != 0)
        return -1;
    return S_ISDIR(status.st_mode) ? 1 : 0;
}

} // namespace file_checks

} // namespace kiv
