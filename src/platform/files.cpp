/*
 * Carries out Darwin's file calls with Linux system calls, translating flags, record layouts and
 * error codes. The functions are largely independent of each other, but errno is part of their
 * contract: clean-up on failure paths preserves it, and EOPNOTSUPP in particular tells a caller to
 * take another route, as copyfile does when fcopyfile cannot copy in the kernel. The one thing
 * remembered between calls is whether the kernel has refused the direct way of linking an unnamed
 * file.
 */
#include "platform/files.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kiv::plat {
namespace {

// Closes without disturbing errno, for clean-up on failure paths.
void close_keeping_errno(int fd)
{
    // close can set errno itself, which would hide the error that led to the clean-up.
    int saved = errno;
    ::close(fd);
    errno = saved;
}

int copy_symlink_at(int src_dir, const char* src, int dst_dir, const char* dst)
{
    char target[PATH_MAX];
    ssize_t length = ::readlinkat(src_dir, src, target, sizeof target);
    if (length < 0)
        return -1;
    // readlinkat cuts a long target silently and adds no NUL, so a completely filled buffer counts
    // as too long. This also guarantees room for the terminator.
    if (static_cast<size_t>(length) >= sizeof target) {
        errno = ENAMETOOLONG;
        return -1;
    }
    target[length] = '\0';
    return ::symlinkat(target, dst_dir, dst);
}

bool is_unsupported_copy(int error)
{
    // These say that copy_file_range does not work for this pair of descriptors, unlike real
    // failures such as ENOSPC. EBADF belongs here because the call also gives it for a target
    // opened with O_APPEND.
    return error == EXDEV || error == EINVAL || error == EOPNOTSUPP || error == ENOSYS || error == EBADF;
}

// The parent directory of `path` opened without following any symbolic link, and the last name.
struct ParentAndName {
    int dir = -1;
    // True when `dir` was opened by open_parent_nofollow and must be closed after use; false when
    // it is the caller's own descriptor.
    bool owned = false;
    // Points into the caller's path string and is valid only as long as that is.
    const char* name = nullptr;
};

int open_parent_nofollow(int dir, const char* path, ParentAndName& out)
{
    const char* slash = std::strrchr(path, '/');
    if (!slash) {
        out.dir = dir;
        out.owned = false;
        out.name = path;
        return 0;
    }
    // For "x/y/b" the parent is "x/y", length 3; for "/b" it is the root itself, so the slash is
    // kept and the length is 1.
    size_t parent_length = slash == path ? 1 : static_cast<size_t>(slash - path);
    if (parent_length >= PATH_MAX) {
        errno = ENAMETOOLONG;
        return -1;
    }
    char parent[PATH_MAX];
    std::memcpy(parent, path, parent_length);
    parent[parent_length] = '\0';
    // O_PATH suffices, since the descriptor serves only as the base of a later rename, and it
    // needs no read permission on the directory.
    int fd = openat_nofollow_any(dir, parent, O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    out.dir = fd;
    out.owned = true;
    out.name = slash + 1;
    return 0;
}

} // namespace

int clonefileat(int src_dir, const char* src, int dst_dir, const char* dst, uint32_t flags)
{
    struct stat info;
    int stat_flags = (flags & CLONE_NOFOLLOW) ? AT_SYMLINK_NOFOLLOW : 0;
    if (::fstatat(src_dir, src, &info, stat_flags) != 0)
        return -1;
    // Reached only with CLONE_NOFOLLOW; otherwise fstatat has already followed the link.
    if (S_ISLNK(info.st_mode))
        return copy_symlink_at(src_dir, src, dst_dir, dst);
    if (!S_ISREG(info.st_mode)) {
        errno = EOPNOTSUPP; // directories and special files cannot be cloned here
        return -1;
    }
    int source = ::openat(src_dir, src, O_RDONLY | O_CLOEXEC | ((flags & CLONE_NOFOLLOW) ? O_NOFOLLOW : 0));
    if (source < 0)
        return -1;
    // O_EXCL enforces that `dst` is new. Past this point the name was created by this call, which
    // is why the failure path may unlink it.
    int target = ::openat(dst_dir, dst, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 07777);
    if (target < 0) {
        close_keeping_errno(source);
        return -1;
    }
    int result = ::ioctl(target, FICLONE, source);
    if (result != 0) {
        int saved = errno;
        ::close(target);
        ::close(source);
        ::unlinkat(dst_dir, dst, 0); // the clone failed: leave nothing behind
        // File systems without reflinks answer the ioctl with EINVAL or ENOTTY; both become
        // EOPNOTSUPP, while others such as EXDEV pass through.
        errno = saved == EINVAL || saved == ENOTTY ? EOPNOTSUPP : saved;
        return -1;
    }
    // Best effort: an unprivileged process usually may not give a file to another owner, and the
    // clone still counts as made.
    if (!(flags & CLONE_NOOWNERCOPY))
        (void)::fchown(target, info.st_uid, info.st_gid);
    ::close(target);
    ::close(source);
    return 0;
}

int clonefile(const char* src, const char* dst, uint32_t flags) { return clonefileat(AT_FDCWD, src, AT_FDCWD, dst, flags); }

int fcopyfile(int from, int to, void* state, uint32_t flags)
{
    (void)state;
    struct stat info;
    if (::fstat(from, &info) != 0)
        return -1;
    if (flags & COPYFILE_DATA) {
        // The kernel advances these offsets by the bytes copied instead of moving the descriptors'
        // own positions, so an in_offset of 0 means that nothing has been copied yet.
        loff_t in_offset = 0;
        loff_t out_offset = 0;
        bool first = true;
        for (;;) {
            // One call moves at most 1 GiB (1 << 30) and may move less, so the loop goes on until
            // a call returns 0 at the end of the source.
            ssize_t copied = ::copy_file_range(from, &in_offset, to, &out_offset, 1 << 30, 0);
            if (copied < 0) {
                if (errno == EINTR)
                    continue;
                // Nothing is written on a first failure; a later one would leave the target partial,
                // which the read-and-write fallback overwrites from offset 0 as well.
                if (is_unsupported_copy(errno) && in_offset == 0)
                    errno = EOPNOTSUPP;
                return -1;
            }
            if (copied == 0) {
                // procfs and sysfs files report size 0 and copy nothing: use the fallback.
                if (first && info.st_size > 0 && in_offset == 0) {
                    errno = EOPNOTSUPP;
                    return -1;
                }
                if (first && !S_ISREG(info.st_mode)) {
                    errno = EOPNOTSUPP;
                    return -1;
                }
                break;
            }
            first = false;
        }
    }
    // The mask keeps the permission, set-id and sticky bits and drops the file type. A refusal is
    // ignored.
    if (flags & COPYFILE_STAT)
        (void)::fchmod(to, info.st_mode & 07777);
    return 0;
}

int copyfile(const char* from, const char* to, void* state, uint32_t flags)
{
    (void)state;
    struct stat info;
    if (((flags & COPYFILE_NOFOLLOW_SRC) ? ::lstat(from, &info) : ::stat(from, &info)) != 0)
        return -1;
    if (S_ISLNK(info.st_mode)) {
        // symlinkat does not replace an existing name, so the old one goes first unless
        // COPYFILE_EXCL wants the EEXIST. The unlink result is ignored because `to` is often
        // absent; a real obstacle shows up in symlinkat.
        if (!(flags & COPYFILE_EXCL))
            ::unlink(to);
        return copy_symlink_at(AT_FDCWD, from, AT_FDCWD, to);
    }
    int source = ::open(from, O_RDONLY | O_CLOEXEC);
    if (source < 0)
        return -1;
    // Without O_TRUNC a longer old target would keep its tail, since the copy writes only as many
    // bytes as the source has.
    int target_flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | ((flags & COPYFILE_EXCL) ? O_EXCL : 0);
    int target = ::open(to, target_flags, info.st_mode & 07777);
    if (target < 0) {
        close_keeping_errno(source);
        return -1;
    }
    int result = 0;
    if (flags & COPYFILE_DATA) {
        if (fcopyfile(source, target, nullptr, COPYFILE_DATA) != 0) {
            // On EOPNOTSUPP the copy starts over with read and write. Both descriptors still stand
            // at position 0, as fcopyfile advances only its own offsets, so the data is laid down
            // from the start of the target.
            if (errno != EOPNOTSUPP) {
                result = -1;
            } else {
                char chunk[32768];
                for (;;) {
                    ssize_t got = ::read(source, chunk, sizeof chunk);
                    if (got < 0 && errno == EINTR)
                        continue;
                    if (got <= 0) {
                        result = got < 0 ? -1 : 0;
                        break;
                    }
                    // write may take less than asked: if 20000 of 32768 bytes go out, the next
                    // round sends the remaining 12768 from chunk + 20000.
                    ssize_t done = 0;
                    while (done < got) {
                        ssize_t wrote = ::write(target, chunk + done, static_cast<size_t>(got - done));
                        if (wrote < 0 && errno == EINTR)
                            continue;
                        if (wrote <= 0) {
                            result = -1;
                            break;
                        }
                        done += wrote;
                    }
                    // The break on a write error leaves only the inner loop; this one ends the
                    // reading.
                    if (result != 0)
                        break;
                }
            }
        }
    }
    if (result == 0 && (flags & (COPYFILE_STAT | COPYFILE_ACL | COPYFILE_DATA)))
        (void)::fchmod(target, info.st_mode & 07777); // the creation mask may have cut the bits
    int saved = errno;
    ::close(target);
    ::close(source);
    errno = saved;
    return result;
}

ssize_t getdirentries64(int fd, char* buffer, size_t size, off_t* base)
{
    // The 24 is the smallest record (21 fixed bytes, a one-byte name and its NUL, rounded up to 8)
    // and the 4 is the tail that stays unwritten.
    if (size <= 4 + 24) {
        errno = EINVAL;
        return -1;
    }
    // The Darwin records are at most 8 bytes longer than Linux's; what does not fit is read again
    // by the next call, after seeking back to the first record left out.
    alignas(8) char linux_records[8192];
    size_t usable = size - 4;
    size_t ask = usable < sizeof linux_records ? usable : sizeof linux_records;
    long got = ::syscall(SYS_getdents64, fd, linux_records, ask);
    if (got <= 0)
        return got;
    size_t in = 0;
    size_t out = 0;
    // Used as a seek target only after a record has been delivered (out > 0), so the initial 0 is
    // never sought to.
    int64_t last_offset = 0;
    while (in < static_cast<size_t>(got)) {
        struct linux_dirent64 {
            uint64_t d_ino;
            int64_t d_off;
            uint16_t d_reclen;
            uint8_t d_type;
            char d_name[];
        };
        auto* record = reinterpret_cast<linux_dirent64*>(linux_records + in);
        size_t name_length = std::strlen(record->d_name);
        // Fixed part, name and NUL, rounded up to a multiple of 8. A four-byte name gives 26,
        // hence 32, where the Linux record, whose name starts at byte 19, takes 24; a full Linux
        // batch can therefore outgrow the caller's buffer.
        size_t length = (21 + name_length + 1 + 7) & ~size_t(7);
        if (out + length > usable) {
            if (out == 0) {
                errno = EINVAL;
                return -1;
            }
            // Position the directory at the first record that did not fit: the offset cookie of the
            // last record delivered.
            ::lseek(fd, last_offset, SEEK_SET);
            break;
        }
        uint8_t type = record->d_type;
        if (type == DT_UNKNOWN) {
            struct stat info;
            // An entry removed in the meantime makes this fail; it is still delivered, as
            // DT_UNKNOWN.
            if (::fstatat(fd, record->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0)
                type = static_cast<uint8_t>(IFTODT(info.st_mode));
        }
        char* target = buffer + out;
        uint64_t inode = record->d_ino;
        int64_t seek = record->d_off;
        uint16_t record_length = static_cast<uint16_t>(length);
        uint16_t name_length16 = static_cast<uint16_t>(name_length);
        // memcpy, because nothing here requires the caller's buffer to be aligned for 8-byte
        // stores.
        std::memcpy(target, &inode, 8);
        std::memcpy(target + 8, &seek, 8);
        std::memcpy(target + 16, &record_length, 2);
        std::memcpy(target + 18, &name_length16, 2);
        target[20] = static_cast<char>(type);
        std::memcpy(target + 21, record->d_name, name_length);
        // Supplies the name's NUL and clears the padding, so no stale buffer bytes end up in a
        // record.
        std::memset(target + 21 + name_length, 0, length - 21 - name_length);
        out += length;
        in += record->d_reclen;
        last_offset = seek;
    }
    // At the end of the directory and on errors the function has already returned, leaving `*base`
    // as it was.
    if (base)
        *base = last_offset;
    return static_cast<ssize_t>(out);
}

int renameatx_np(int from_dir, const char* from, int to_dir, const char* to, unsigned flags)
{
    unsigned linux_flags = 0;
    if (flags & RENAME_SWAP)
        linux_flags |= RENAME_EXCHANGE;
    if (flags & RENAME_EXCL)
        linux_flags |= RENAME_NOREPLACE;
    // The kernel refuses this pair with EINVAL too, but the translation at the end would turn that
    // into EOPNOTSUPP and blame the file system for a bad argument.
    if ((linux_flags & RENAME_EXCHANGE) && (linux_flags & RENAME_NOREPLACE)) {
        errno = EINVAL;
        return -1;
    }
    // Without RENAME_NOFOLLOW_ANY the whole paths go to the kernel with the caller's descriptors,
    // which are not closed here.
    ParentAndName source { from_dir, false, from };
    ParentAndName target { to_dir, false, to };
    if (flags & RENAME_NOFOLLOW_ANY) {
        if (open_parent_nofollow(from_dir, from, source) != 0)
            return -1;
        if (open_parent_nofollow(to_dir, to, target) != 0) {
            if (source.owned)
                close_keeping_errno(source.dir);
            return -1;
        }
    }
    // A rename acts on a symbolic link in the last component rather than following it, so checking
    // the parents is enough. Holding them open also means that a directory swapped after the check
    // does not redirect the rename.
    int result = ::renameat2(source.dir, source.name, target.dir, target.name, linux_flags);
    int saved = errno;
    if (source.owned)
        ::close(source.dir);
    if (target.owned)
        ::close(target.dir);
    errno = saved;
    // File systems without exchange or no-replace renames refuse the flags with EINVAL.
    if (result != 0 && linux_flags != 0 && (errno == EINVAL || errno == ENOSYS))
        errno = EOPNOTSUPP;
    return result;
}

int get_fd_path(int fd, char* buffer, size_t size)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t length = ::readlink(link, buffer, size);
    if (length < 0) {
        // No entry under /proc/self/fd means that the number is not an open descriptor.
        if (errno == ENOENT)
            errno = EBADF;
        return -1;
    }
    if (static_cast<size_t>(length) >= size) {
        errno = ENAMETOOLONG;
        return -1;
    }
    buffer[length] = '\0';
    if (buffer[0] != '/') {
        errno = EINVAL; // "pipe:[n]", "socket:[n]", "anon_inode:..."
        return -1;
    }
    static constexpr std::string_view deleted = " (deleted)";
    std::string_view path(buffer, static_cast<size_t>(length));
    // The kernel adds this suffix for a deleted file, but a living file may really be called that.
    // Only a link count of 0 settles it: then "/t/a (deleted)" is cut back to "/t/a".
    if (path.ends_with(deleted)) {
        struct stat info;
        if (::fstat(fd, &info) == 0 && info.st_nlink == 0)
            buffer[length - deleted.size()] = '\0';
    }
    return 0;
}

int openat_nofollow_any(int dir, const char* path, int flags, mode_t mode)
{
    struct open_how how {};
    how.flags = static_cast<uint64_t>(flags);
    how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
    // Applies to each component of the path, where O_NOFOLLOW would check just the last.
    how.resolve = RESOLVE_NO_SYMLINKS;
    long fd = ::syscall(SYS_openat2, dir, path, &how, sizeof how);
    return static_cast<int>(fd);
}

int open_unnamed_file(int dir, mode_t mode)
{
    // With O_TMPFILE the path names the directory that will hold the file. O_EXCL must stay out of
    // the flags, as it would forbid giving the file a name later.
    int fd = ::openat(dir, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, mode);
    // Older kernels take the flag for a directory open (EISDIR); some file systems refuse it.
    if (fd < 0 && (errno == EISDIR || errno == EINVAL || errno == ENOENT))
        errno = EOPNOTSUPP;
    return fd;
}

int link_unnamed_file(int fd, int dir, const char* name)
{
    // The descriptor itself (AT_EMPTY_PATH) where the process may (it needs a capability): the way
    // through /proc walks a path of four names for every file. Once refused, always through /proc.
    static std::atomic<bool> empty_path_refused {false};
    if (!empty_path_refused.load(std::memory_order_relaxed)) {
        if (::linkat(fd, "", dir, name, AT_EMPTY_PATH) == 0)
            return 0;
        // These three count as a refusal of the method. Others, such as EEXIST, are the real
        // answer for this name and go back to the caller.
        if (errno != ENOENT && errno != EPERM && errno != EINVAL)
            return -1;
        // Relaxed order is enough: the flag guards no other data, and a thread that sees it late
        // merely makes one more refused attempt.
        empty_path_refused.store(true, std::memory_order_relaxed);
    }
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    // AT_SYMLINK_FOLLOW links the open file behind the /proc entry; without it linkat would try to
    // link the entry itself.
    return ::linkat(AT_FDCWD, link, dir, name, AT_SYMLINK_FOLLOW);
}

int sendfile(int fd, int socket, off_t offset, off_t* length, void* headers_trailers, int flags)
{
    (void)flags;
    if (!length || headers_trailers) {
        errno = EINVAL;
        return -1;
    }
    // Read before `*length` is zeroed, so that a failure from here on reports 0 bytes sent.
    off_t wanted = *length;
    *length = 0;
    if (wanted == 0) {
        struct stat info;
        if (::fstat(fd, &info) != 0)
            return -1;
        if (info.st_size <= offset)
            return 0;
        wanted = info.st_size - offset;
    }
    // Linux moves at most this many bytes in one call; a larger request becomes a short send, and
    // the caller continues from the returned `*length`.
    size_t count = wanted > 0x7ffff000 ? 0x7ffff000 : static_cast<size_t>(wanted);
    off_t position = offset;
    // Linux takes the destination first, the reverse of this function's parameters. Passing
    // `position` leaves the file's own offset untouched.
    ssize_t sent = ::sendfile(socket, fd, &position, count);
    if (sent < 0)
        return -1;
    *length = sent;
    return 0;
}

int stat_birthtime(int dir, const char* path, int flags, struct timespec* birthtime)
{
    struct statx info;
    if (::statx(dir, path, flags, STATX_BTIME, &info) != 0)
        return -1;
    // statx succeeds even where no birth time is recorded; only the returned mask tells.
    if (info.stx_mask & STATX_BTIME) {
        birthtime->tv_sec = info.stx_btime.tv_sec;
        birthtime->tv_nsec = info.stx_btime.tv_nsec;
    } else {
        birthtime->tv_sec = 0;
        birthtime->tv_nsec = 0;
    }
    return 0;
}

int fstat_descriptor(int fd, struct stat* info)
{
#ifdef SYS_fstat
    return static_cast<int>(::syscall(SYS_fstat, fd, info));
#else
    return ::fstat(fd, info);
#endif
}

std::string_view fs_type_name(long type)
{
    // A type with its top bit set can arrive sign-extended in a long; keeping the low 32 bits
    // makes it equal its constant again.
    switch (static_cast<unsigned long>(type) & 0xffffffffUL) {
    case EXT4_SUPER_MAGIC: return "ext4";
    case TMPFS_MAGIC: return "tmpfs";
    case BTRFS_SUPER_MAGIC: return "btrfs";
    case XFS_SUPER_MAGIC: return "xfs";
    case OVERLAYFS_SUPER_MAGIC: return "overlay";
    case NFS_SUPER_MAGIC: return "nfs";
    case PROC_SUPER_MAGIC: return "proc";
    case SYSFS_MAGIC: return "sysfs";
    case 0x65735546: return "fuse";
    case SQUASHFS_MAGIC: return "squashfs";
    case 0x2fc12fc1: return "zfs";
    case MSDOS_SUPER_MAGIC: return "msdos";
    case DEVPTS_SUPER_MAGIC: return "devpts";
    case RAMFS_MAGIC: return "ramfs";
    default: return "unknown";
    }
}

} // namespace kiv::plat
