/*
 * Moves files by rename where possible and by copying the data when source and target lie on
 * different file systems (EXDEV). `rename_replace_at` goes from the least destructive rename to
 * deleting the target, and `rename_or_copy_at` and `move_at` add the copy on top of it.
 * `move_file_at` works from an already open source and starts with a plain rename. The copies use
 * fcopyfile first and fall back to a read and write loop when it is not supported.
 */
#include "sys/move_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "platform/files.h"
#include "sys/delete_tree.h"

namespace kiv::sys {
namespace {

// `copy_chunk` caps each read at its 32768-byte buffer, so this limit does not shorten a chunk.
constexpr size_t copy_limit = 2147483646;

void unlinkat_ignoring(Fd dir, const char* path, int flags)
{
    while (::unlinkat(dir, path, flags) != 0 && errno == EINTR) {
    }
}

// Returns 0 or the errno value itself, so callers need not read errno afterwards.
int renameat_retrying(Fd dir, const char* source, Fd target_dir, const char* target)
{
    for (;;) {
        if (::renameat(dir, source, target_dir, target) == 0)
            return 0;
        if (errno != EINTR)
            return errno;
    }
}

// Copies from the current offsets of both descriptors until a read returns 0. With full reads,
// 100000 bytes take three chunks of 32768, one of 1696 and a last empty one.
Maybe<void> copy_by_chunks(Fd source, Fd target)
{
    for (;;) {
        auto copied = copy_chunk(source, target, copy_limit);
        if (!copied)
            return fail(std::move(copied.error()));
        if (*copied == 0)
            return {};
    }
}

// Errors of the no-replace rename after which deleting the target cannot help the plain rename:
// the target would be lost for nothing.
bool rename_cannot_succeed(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
    case EBUSY:
    case ELOOP:
    case ENAMETOOLONG:
    case EBADF:
    case EFAULT:
    case ENOMEM:
    case EINVAL:
    case ENOSPC:
    case EDQUOT:
        return true;
    default:
        return false;
    }
}

} // namespace

// Tries a rename that refuses an existing target, then a swap of the two names, then deletion and
// a plain rename.
Maybe<void> rename_replace_at(Fd dir, const char* source, Fd target_dir, const char* target)
{
    auto exclusive = renameatx_np(dir, source, target_dir, target, RenameFlags {.exclusive = true});
    if (exclusive)
        return {};
    int error = exclusive.error().errnum;
    // The source or a parent directory is missing, so the later steps would not help and the
    // target is left alone.
    if (error == ENOENT)
        return exclusive;
    if (error == EEXIST || error == ENOTEMPTY || error == EOPNOTSUPP) {
        auto swapped = renameatx_np(dir, source, target_dir, target, RenameFlags {.exchange = true});
        // After a swap the old target lies under the source's name and is left there.
        if (swapped)
            return {};
        if (rename_cannot_succeed(swapped.error().errnum))
            return swapped;
    } else if (rename_cannot_succeed(error)) {
        return exclusive;
    }
    // The exchange is not available: remove the target, then rename plainly.
    if (target_dir == fd_none)
        (void)delete_tree_absolute(target);
    else
        (void)delete_tree_at(target_dir, target);
    // The deletion's result is ignored, since a target still in the way shows up as this rename's
    // error. EXDEV also comes through here, and the callers that allow a copy act on it.
    return renameat(dir, source, target_dir, target);
}

AnyErrorCode rename_or_copy_at(Fd dir, const char* source, Fd target_dir, const char* target)
{
    auto renamed = rename_replace_at(dir, source, target_dir, target);
    if (renamed)
        return AnyError::none;
    int error = renamed.error().errnum;
    if (error == EXDEV) {
        auto copied = move_by_copy_at(dir, source, target_dir, target);
        return copied ? AnyError::none : AnyError::from_errno(copied.error().errnum);
    }
    // A directory stands at the target. AT_REMOVEDIR removes it only if it is empty; otherwise the
    // second rename reports the error.
    if (error == EISDIR) {
        (void)::unlinkat(target_dir, target, AT_REMOVEDIR);
        int again = renameat_retrying(dir, source, target_dir, target);
        return again == 0 ? AnyError::none : AnyError::from_errno(again);
    }
    return AnyError::from_errno(error);
}

// Unlike `rename_or_copy_at`, this keeps the full error, copies only when allowed, and does not
// retry on EISDIR.
Maybe<void> move_at(Fd dir, const char* source, Fd target_dir, const char* target, bool allow_copy)
{
    auto renamed = rename_replace_at(dir, source, target_dir, target);
    if (!renamed && renamed.error().errnum == EXDEV && allow_copy)
        return move_by_copy_at(dir, source, target_dir, target);
    return renamed;
}

Maybe<void> move_by_copy_at(Fd dir, const char* source, Fd target_dir, const char* target)
{
    Fd fd = ::openat(dir, source, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail(SysError::with_path(errno, SyscallTag::open, source));
    // The source name is removed only after a successful copy, so a failure leaves the source in
    // place.
    auto copied = copy_fd_to_path_at(fd, target_dir, target);
    if (copied)
        unlinkat_ignoring(dir, source, 0);
    ::close(fd);
    return copied;
}

Maybe<void> copy_fd_to_path_at(Fd source, Fd target_dir, const char* target)
{
    // Taken before the target is touched: a bad descriptor then fails without losing the old file,
    // and the mode and owner are needed at the end.
    auto info = fstat(source);
    if (!info)
        return fail(std::move(info.error()));
    // Removing the old name first makes the open create a new file instead of writing through a
    // symbolic link or into a file that has other hard links.
    unlinkat_ignoring(target_dir, target, 0);
    Fd fd = ::openat(target_dir, target, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return fail(SysError::with_path(errno, SyscallTag::open, target));
    (void)lseek(source, 0, SEEK_SET);
    Maybe<void> result;
    // Cleared because a non-zero return with errno still 0 counts as success; a stale value would
    // turn it into a failure.
    errno = 0;
    if (plat::fcopyfile(source, fd, nullptr, plat::COPYFILE_DATA) != 0 && errno != 0) {
        if (errno == EOPNOTSUPP)
            result = copy_by_chunks(source, fd);
        else
            result = fail(SysError::from_errno(errno, SyscallTag::copyfile));
    }
    if (result) {
        (void)::fchmod(fd, info->st_mode);
        (void)::fchown(fd, info->st_uid, info->st_gid);
    }
    ::close(fd);
    return result;
}

// `source_fd` must be open on the file that `source` names. It stays open for the caller, but a
// copy moves its offset: it is rewound first, so earlier reads do not shorten the copy.
AnyErrorCode move_file_at(Fd source_fd, Fd dir, const char* source, Fd target_dir, const char* target)
{
    int error = renameat_retrying(dir, source, target_dir, target);
    if (error == 0)
        return AnyError::none;
    if (error == EXDEV) {
        auto info = fstat(source_fd);
        if (!info)
            return AnyError::from_errno(info.error().errnum);
        unlinkat_ignoring(target_dir, target, 0);
        Fd fd = ::openat(target_dir, target, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return AnyError::from_errno(errno);
        (void)lseek_set(source_fd, 0);
        auto copied = copy_file_data(source_fd, fd);
        // Returns before the source is unlinked, so its data is still reachable by name.
        if (!copied) {
            (void)close(fd);
            return AnyError::from_errno(copied.error().errnum);
        }
        (void)::fchmod(fd, info->st_mode);
        (void)::fchown(fd, info->st_uid, info->st_gid);
        (void)close(fd);
        (void)unlinkat(dir, source, 0);
        return AnyError::none;
    }
    if (error == EISDIR) {
        (void)::unlinkat(target_dir, target, AT_REMOVEDIR);
        int again = renameat_retrying(dir, source, target_dir, target);
        return again == 0 ? AnyError::none : AnyError::from_errno(again);
    }
    return AnyError::from_errno(error);
}

// Starts at the descriptors' current offsets, so the caller rewinds the source first. Mode and
// owner are left to the caller.
Maybe<void> copy_file_data(Fd source, Fd target)
{
    errno = 0;
    if (plat::fcopyfile(source, target, nullptr, plat::COPYFILE_DATA) == 0 || errno == 0)
        return {};
    if (errno == EOPNOTSUPP)
        return copy_by_chunks(source, target);
    return fail(SysError::from_errno(errno, SyscallTag::copyfile));
}

// Returns the number of bytes read, with 0 meaning end of file for a non-zero `limit`.
Maybe<size_t> copy_chunk(Fd source, Fd target, size_t limit)
{
    char buffer[32768];
    ssize_t got = ::read(source, buffer, std::min(limit, sizeof buffer));
    if (got < 0)
        return fail(SysError::from_errno(errno, SyscallTag::read));
    if (got == 0)
        return 0;
    size_t done = 0;
    // A write may take only part of the buffer, so the rest is offered again from `done`.
    while (done < static_cast<size_t>(got)) {
        ssize_t wrote = ::write(target, buffer + done, static_cast<size_t>(got) - done);
        if (wrote < 0)
            return fail(SysError::from_errno(errno, SyscallTag::write));
        if (wrote == 0)
            break;
        done += static_cast<size_t>(wrote);
    }
    return static_cast<size_t>(got);
}

} // namespace kiv::sys
