#include "sys/syscalls.h"
#include "sys/waiting_writes.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/files.h"

namespace kiv {
namespace sys {
namespace {

SysError error_of(SyscallTag tag) { return SysError::from_errno(errno, tag); }

SysError error_on_path(SyscallTag tag, const char* path) { return SysError::with_path(errno, tag, path ? path : ""); }

// A path copied into a stack buffer with a NUL behind it.
struct BoundedPath {
    char bytes[path_max];
    bool fits = false;

    explicit BoundedPath(std::string_view path)
    {
        if (path.size() >= path_max)
            return;
        std::memcpy(bytes, path.data(), path.size());
        bytes[path.size()] = '\0';
        fits = true;
    }
};

SysError name_too_long(std::string_view path) { return SysError::with_path(ENAMETOOLONG, SyscallTag::open, path); }

Fd examined_dir(Fd dir) { return dir == fd_none ? AT_FDCWD : dir; }

size_t io_count(size_t wanted) { return std::min(wanted, max_io_count); }

} // namespace

Maybe<size_t> read(Fd fd, std::span<char> buffer)
{
    ssize_t got = ::read(fd, buffer.data(), io_count(buffer.size()));
    if (got < 0)
        return fail(error_of(SyscallTag::read));
    return static_cast<size_t>(got);
}

MaybeCode<size_t> read_code(Fd fd, std::span<char> buffer)
{
    ssize_t got = ::read(fd, buffer.data(), io_count(buffer.size()));
    if (got < 0)
        return std::unexpected(AnyError::from_errno(errno));
    return static_cast<size_t>(got);
}

Maybe<size_t> read_all(Fd fd, std::span<char> buffer)
{
    size_t total = 0;
    while (total < buffer.size()) {
        ssize_t got = ::read(fd, buffer.data() + total, io_count(buffer.size() - total));
        if (got < 0)
            return fail(error_of(SyscallTag::read));
        if (got == 0)
            break;
        total += static_cast<size_t>(got);
    }
    return total;
}

Maybe<size_t> pread_all(Fd fd, std::span<char> buffer, off_t offset)
{
    size_t total = 0;
    while (total < buffer.size()) {
        ssize_t got = ::pread(fd, buffer.data() + total, io_count(buffer.size() - total), offset + static_cast<off_t>(total));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return fail(error_of(SyscallTag::pread));
        }
        if (got == 0)
            break;
        total += static_cast<size_t>(got);
    }
    return total;
}

Maybe<size_t> write(Fd fd, std::string_view bytes)
{
    ssize_t wrote = ::write(fd, bytes.data(), io_count(bytes.size()));
    if (wrote < 0)
        return fail(error_of(SyscallTag::write));
    return static_cast<size_t>(wrote);
}

Maybe<void> write_all(Fd fd, std::string_view bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t wrote = ::write(fd, bytes.data() + done, io_count(bytes.size() - done));
        if (wrote < 0)
            return fail(error_of(SyscallTag::write));
        if (wrote == 0)
            break;
        done += static_cast<size_t>(wrote);
    }
    return {};
}

bool wait_writable(Fd fd)
{
    struct pollfd entry { fd, POLLOUT, 0 };
    for (;;) {
        int ready = ::poll(&entry, 1, -1);
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

Maybe<void> write_all_waiting(Fd fd, std::string_view bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t wrote = ::write(fd, bytes.data() + done, io_count(bytes.size() - done));
        if (wrote < 0) {
            if (errno == EINTR || ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_writable(fd)))
                continue;
            return fail(error_of(SyscallTag::write));
        }
        if (wrote == 0)
            break;
        done += static_cast<size_t>(wrote);
    }
    return {};
}

Maybe<void> pwrite_all(Fd fd, std::string_view bytes, off_t offset)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t wrote = ::pwrite(fd, bytes.data() + done, io_count(bytes.size() - done), offset + static_cast<off_t>(done));
        if (wrote < 0) {
            if (errno == EINTR)
                continue;
            return fail(error_of(SyscallTag::pwrite));
        }
        if (wrote == 0)
            break;
        done += static_cast<size_t>(wrote);
    }
    return {};
}

Maybe<size_t> pwritev(Fd fd, const struct iovec* vectors, int count, off_t offset)
{
    ssize_t wrote = ::pwritev(fd, vectors, count, offset);
    if (wrote < 0)
        return fail(error_of(SyscallTag::pwritev));
    return static_cast<size_t>(wrote);
}

Maybe<off_t> lseek(Fd fd, off_t offset, int whence)
{
    for (;;) {
        off_t position = ::lseek(fd, offset, whence);
        if (position >= 0)
            return position;
        if (errno != EINTR)
            return fail(error_of(SyscallTag::lseek));
    }
}

Maybe<void> lseek_set(Fd fd, off_t offset)
{
    auto result = lseek(fd, offset, SEEK_SET);
    if (!result)
        return fail(std::move(result.error()));
    return {};
}

namespace {

// Repeats a call that returns 0 on success while it fails with EINTR.
template<typename Call>
Maybe<void> retry_void(Call call, SyscallTag tag, const char* path = nullptr)
{
    for (;;) {
        if (call() == 0)
            return {};
        if (errno != EINTR)
            return fail(path ? error_on_path(tag, path) : error_of(tag));
    }
}

} // namespace

Maybe<void> ftruncate(Fd fd, off_t length) { return retry_void([&] { return ::ftruncate(fd, length); }, SyscallTag::ftruncate); }

Maybe<void> fchmod(Fd fd, mode_t mode) { return retry_void([&] { return ::fchmod(fd, mode); }, SyscallTag::fchmod); }

Maybe<struct stat> fstat(Fd fd)
{
    struct stat info;
    for (;;) {
        if (::fstat(fd, &info) == 0)
            return info;
        if (errno != EINTR)
            return fail(error_of(SyscallTag::fstat));
    }
}

namespace {

Maybe<int> fcntl_retry(Fd fd, int command, long argument)
{
    for (;;) {
        int result = ::fcntl(fd, command, argument);
        if (result >= 0)
            return result;
        if (errno != EINTR)
            return fail(SysError::from_errno(errno, SyscallTag::fcntl, fd));
    }
}

} // namespace

Maybe<void> set_nonblocking(Fd fd, bool on)
{
    auto flags = fcntl_retry(fd, F_GETFL, 0);
    if (!flags)
        return fail(std::move(flags.error()));
    int wanted = on ? (*flags | O_NONBLOCK) : (*flags & ~O_NONBLOCK);
    if (wanted != *flags) {
        auto set = fcntl_retry(fd, F_SETFL, wanted);
        if (!set)
            return fail(std::move(set.error()));
    }
    return {};
}

Maybe<void> set_cloexec(Fd fd)
{
    auto flags = fcntl_retry(fd, F_GETFD, 0);
    if (!flags)
        return fail(std::move(flags.error()));
    auto set = fcntl_retry(fd, F_SETFD, *flags | FD_CLOEXEC);
    if (!set)
        return fail(std::move(set.error()));
    return {};
}

Maybe<Fd> dup(Fd fd) { return fcntl_retry(fd, F_DUPFD_CLOEXEC, 0); }

Maybe<std::string_view> get_fd_path(Fd fd, std::span<char> buffer)
{
    std::memset(buffer.data(), 0, buffer.size());
    for (;;) {
        if (plat::get_fd_path(fd, buffer.data(), buffer.size()) == 0)
            return std::string_view(buffer.data(), ::strnlen(buffer.data(), buffer.size()));
        if (errno != EINTR)
            return fail(SysError::from_errno(errno, SyscallTag::fcntl, fd));
    }
}

Maybe<std::string_view> get_fd_path_z(Fd fd, std::span<char> buffer) { return get_fd_path(fd, buffer); }

Maybe<int> poll(struct pollfd* descriptors, nfds_t count, int timeout)
{
    for (;;) {
        int ready = ::poll(descriptors, count, timeout);
        if (ready >= 0)
            return ready;
        if (errno != EINTR)
            return fail(error_of(SyscallTag::poll));
    }
}

Maybe<struct termios> tcgetattr(Fd fd)
{
    struct termios modes;
    if (::tcgetattr(fd, &modes) != 0)
        return fail(error_of(SyscallTag::ioctl));
    return modes;
}

Maybe<void> tcsetattr(Fd fd, int when, const struct termios& modes)
{
    if (::tcsetattr(fd, when, &modes) != 0)
        return fail(error_of(SyscallTag::ioctl));
    return {};
}

Maybe<void> close(Fd fd)
{
    if (::close(fd) != 0 && errno == EBADF)
        return fail(SysError::from_errno(EBADF, SyscallTag::close, fd));
    return {};
}

void close_non_stdio_raw(Fd fd)
{
    if (static_cast<uint32_t>(fd) > 2)
        ::close(fd);
}

Maybe<Fd> openat(Fd dir, const char* path, int flags, mode_t mode)
{
    int fd = ::openat(dir, path, flags, mode);
    if (fd < 0)
        return fail(error_on_path(SyscallTag::open, path));
    return fd;
}

Maybe<Fd> openat_with_path_error(Fd dir, const char* path, int flags, mode_t mode) { return openat(dir, path, flags, mode); }

Maybe<Fd> openat_bounded(Fd dir, std::string_view path, int flags, mode_t mode)
{
    BoundedPath bounded(path);
    if (!bounded.fits)
        return fail(name_too_long(path));
    return openat(dir, bounded.bytes, flags, mode);
}

Maybe<Fd> open_z(const char* path, int flags, mode_t mode) { return openat(AT_FDCWD, path, flags, mode); }

Maybe<Fd> open(std::string_view path, int flags, mode_t mode) { return openat_bounded(AT_FDCWD, path, flags, mode); }

Maybe<Fd> open_dir(std::string_view path) { return openat_bounded(AT_FDCWD, path, O_DIRECTORY | O_CLOEXEC, 0); }

Maybe<Fd> open_dir_nofollow_at(Fd dir, std::string_view path)
{
    return openat_bounded(dir, path, O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW, 0);
}

Maybe<Fd> open_dir_cwd_inheritable(const char* path) { return openat(AT_FDCWD, path, O_DIRECTORY, 0); }

Maybe<Fd> open_dir_at_inheritable(Fd dir, const char* path) { return openat(dir, path, O_DIRECTORY, 0); }

Maybe<bool> fstatat(Fd dir, const char* path)
{
    struct stat info;
    for (;;) {
        if (::fstatat(examined_dir(dir), path, &info, 0) == 0)
            return S_ISDIR(info.st_mode);
        if (errno != EINTR)
            return fail(error_on_path(SyscallTag::fstatat, path));
    }
}

Maybe<struct stat> stat_at(Fd dir, const char* path)
{
    struct stat info;
    for (;;) {
        if (::fstatat(examined_dir(dir), path, &info, 0) == 0)
            return info;
        if (errno != EINTR)
            return fail(error_on_path(SyscallTag::fstatat, path));
    }
}

Maybe<struct stat> lstat_at(Fd dir, const char* path)
{
    struct stat info;
    if (::fstatat(examined_dir(dir), path, &info, AT_SYMLINK_NOFOLLOW) == 0)
        return info;
    return fail(error_on_path(SyscallTag::fstatat, path));
}

Maybe<struct stat> stat(const char* path)
{
    struct stat info;
    for (;;) {
        if (::stat(path, &info) == 0)
            return info;
        if (errno != EINTR)
            return fail(error_on_path(SyscallTag::stat, path));
    }
}

Maybe<struct stat> lstat(const char* path)
{
    struct stat info;
    for (;;) {
        if (::lstat(path, &info) == 0)
            return info;
        if (errno != EINTR)
            return fail(error_on_path(SyscallTag::lstat, path));
    }
}

Maybe<struct statfs> statfs(const char* path)
{
    struct statfs info;
    for (;;) {
        if (::statfs(path, &info) == 0)
            return info;
        if (errno != EINTR)
            return fail(error_on_path(SyscallTag::statfs, path));
    }
}

Maybe<void> mkdir(const char* path, mode_t mode) { return retry_void([&] { return ::mkdir(path, mode); }, SyscallTag::mkdir, path); }

Maybe<void> mkdirat(Fd dir, const char* path, uint32_t mode)
{
    return retry_void([&] { return ::mkdirat(dir, path, static_cast<mode_t>(mode & 0xffff)); }, SyscallTag::mkdir, path);
}

Maybe<void> mkdirat_private(Fd dir, const char* path) { return mkdirat(dir, path, 0700); }

namespace {

// The first path_max - 1 bytes with a NUL behind them.
struct CutPath {
    char bytes[path_max];
    explicit CutPath(std::string_view path)
    {
        size_t length = std::min(path.size(), path_max - 1);
        std::memcpy(bytes, path.data(), length);
        bytes[length] = '\0';
    }
};

} // namespace

AnyErrorCode mkdirat_code(Fd dir, std::string_view name)
{
    static std::atomic<AnyErrorCode> path_already_exists {0};
    CutPath cut(name);
    for (;;) {
        if (::mkdirat(dir, cut.bytes, 0755) == 0)
            return AnyError::none;
        if (errno == EINTR)
            continue;
        if (errno == EEXIST)
            return AnyError::set_from_name(path_already_exists, "PathAlreadyExists");
        return AnyError::from_errno(errno);
    }
}

Maybe<void> unlink(const char* path) { return retry_void([&] { return ::unlink(path); }, SyscallTag::unlink, path); }

void unlink_quiet(const char* path)
{
    while (::unlink(path) != 0 && errno == EINTR) {
    }
}

Maybe<void> unlinkat(Fd dir, const char* path, int flags) { return retry_void([&] { return ::unlinkat(dir, path, flags); }, SyscallTag::unlink, path); }

void unlinkat_quiet(Fd dir, const char* path)
{
    while (::unlinkat(dir, path, 0) != 0 && errno == EINTR) {
    }
}

Maybe<void> symlink(const char* target, const char* link) { return retry_void([&] { return ::symlink(target, link); }, SyscallTag::symlink, link); }

Maybe<void> symlink_replacing_busy(const char* target, const char* link)
{
    for (;;) {
        if (::symlink(target, link) == 0)
            return {};
        if (errno == EINTR)
            continue;
        if (errno == ETXTBSY || errno == EBUSY) {
            unlink_quiet(link);
            return symlink(target, link);
        }
        return fail(error_on_path(SyscallTag::symlink, link));
    }
}

AnyErrorCode symlinkat_code(std::string_view target, Fd dir, std::string_view link)
{
    CutPath cut_target(target);
    CutPath cut_link(link);
    for (;;) {
        if (::symlinkat(cut_target.bytes, dir, cut_link.bytes) == 0)
            return AnyError::none;
        if (errno != EINTR)
            return AnyError::from_errno(errno);
    }
}

Maybe<void> symlinkat(const char* target, Fd dir, const char* link)
{
    return retry_void([&] { return ::symlinkat(target, dir, link); }, SyscallTag::symlinkat, link);
}

Maybe<std::string_view> readlink(const char* path, std::span<char> buffer)
{
    for (;;) {
        ssize_t length = ::readlink(path, buffer.data(), buffer.size());
        if (length >= 0) {
            if (static_cast<size_t>(length) >= buffer.size())
                return fail(SysError::with_path(ENAMETOOLONG, SyscallTag::readlink, path));
            buffer[static_cast<size_t>(length)] = '\0';
            return std::string_view(buffer.data(), static_cast<size_t>(length));
        }
        if (errno != EINTR)
            return fail(error_on_path(SyscallTag::readlink, path));
    }
}

Maybe<std::string_view> realpath(const char* path, std::span<char> buffer)
{
    // The C library writes up to PATH_MAX bytes; a smaller buffer gets the result copied in.
    char resolved[PATH_MAX];
    if (!::realpath(path, resolved))
        return fail(error_on_path(SyscallTag::realpath, path));
    size_t length = std::strlen(resolved);
    if (length >= buffer.size())
        return fail(SysError::with_path(ENAMETOOLONG, SyscallTag::realpath, path));
    std::memcpy(buffer.data(), resolved, length + 1);
    return std::string_view(buffer.data(), length);
}

namespace {
// Bumped by every chdir, so each thread's cached working directory is read again.
std::atomic<uint64_t> cwd_generation { 1 };
}

Maybe<void> chdir(const char* path)
{
    auto changed = retry_void([&] { return ::chdir(path); }, SyscallTag::chdir, path);
    cwd_generation.fetch_add(1, std::memory_order_acq_rel);
    return changed;
}

// Linux cannot change a link's own mode: this fails with EOPNOTSUPP on a symbolic link.
Maybe<void> lchmod(const char* path, mode_t mode) { return retry_void([&] { return ::lchmod(path, mode); }, SyscallTag::lchmod, path); }

Maybe<void> utimens(const char* path, struct timespec access, struct timespec modification)
{
    struct timespec times[2] = {access, modification};
    return retry_void([&] { return ::utimensat(AT_FDCWD, path, times, 0); }, SyscallTag::utimensat, path);
}

Maybe<void> lutimens(const char* path, struct timespec access, struct timespec modification)
{
    struct timespec times[2] = {access, modification};
    return retry_void([&] { return ::utimensat(AT_FDCWD, path, times, AT_SYMLINK_NOFOLLOW); }, SyscallTag::utimensat, path);
}

Maybe<void> clonefile(const char* source, const char* target)
{
    return retry_void([&] { return plat::clonefile(source, target, 0); }, SyscallTag::clonefile, source);
}

Maybe<void> renameatx_np(Fd dir, const char* source, Fd target_dir, const char* target, RenameFlags flags)
{
    unsigned platform_flags = (flags.exchange ? plat::RENAME_SWAP : 0) | (flags.exclusive ? plat::RENAME_EXCL : 0)
        | (flags.nofollow ? plat::RENAME_NOFOLLOW_ANY : 0);
    return retry_void([&] { return plat::renameatx_np(dir, source, target_dir, target, platform_flags); }, SyscallTag::rename, source);
}

Maybe<void> renameat(Fd dir, const char* source, Fd target_dir, const char* target)
{
    return retry_void([&] { return ::renameat(dir, source, target_dir, target); }, SyscallTag::rename, source);
}

Maybe<size_t> getcwd(char* buffer, size_t size)
{
    if (!::getcwd(buffer, size))
        return fail(error_of(SyscallTag::getcwd));
    return std::strlen(buffer);
}

Maybe<std::string> getcwd_alloc()
{
    char buffer[path_max];
    auto length = getcwd(buffer, sizeof buffer);
    if (!length)
        return fail(std::move(length.error()));
    return std::string(buffer, *length + 1);
}

Maybe<std::string> current_directory()
{
    char buffer[path_max];
    auto length = getcwd(buffer, sizeof buffer);
    if (!length)
        return fail(std::move(length.error()));
    return std::string(buffer, *length);
}

Maybe<std::string_view> cached_cwd()
{
    thread_local std::string cached;
    thread_local uint64_t cached_generation = 0;
    uint64_t generation = cwd_generation.load(std::memory_order_acquire);
    if (generation != cached_generation) {
        char buffer[path_max];
        auto length = getcwd(buffer, sizeof buffer);
        if (!length)
            return fail(std::move(length.error()));
        cached.assign(buffer, *length);
        cached_generation = generation;
    }
    return std::string_view(cached);
}

Maybe<size_t> write_file(std::string_view bytes, const WriteFileTarget& target)
{
    Fd fd = target.fd;
    bool opened = false;
    if (!target.path.empty()) {
        BoundedPath bounded(target.path);
        if (!bounded.fits)
            return fail(name_too_long(target.path));
        fd = ::openat(target.dir, bounded.bytes, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, target.mode);
        if (fd < 0)
            return fail(SysError::with_path(errno, SyscallTag::open, target.path));
        opened = true;
    } else if (bytes.empty()) {
        return 0;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t wrote = ::write(fd, bytes.data() + done, io_count(bytes.size() - done));
        if (wrote < 0) {
            SysError error = error_of(SyscallTag::write);
            if (opened)
                ::close(fd);
            return fail(std::move(error));
        }
        if (wrote == 0)
            break;
        done += static_cast<size_t>(wrote);
    }
    if (opened)
        ::close(fd);
    return bytes.size();
}

Maybe<std::pair<Fd, Fd>> socketpair(int family, int type, int protocol, bool nonblocking, bool large_buffers)
{
    int pair[2];
    for (;;) {
        if (::socketpair(family, type, protocol, pair) == 0)
            break;
        if (errno != EINTR)
            return fail(error_of(SyscallTag::socketpair));
    }
    auto close_both = [&] {
        ::close(pair[0]);
        ::close(pair[1]);
    };
    for (int fd : pair) {
        auto cloexec = set_cloexec(fd);
        if (!cloexec) {
            close_both();
            return fail(std::move(cloexec.error()));
        }
    }
    if (large_buffers) {
        int size = 131072;
        (void)::setsockopt(pair[1], SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        (void)::setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    }
    // Without large buffers Darwin sets SO_NOSIGPIPE on both; Linux has no such option: writes to
    // sockets rely on MSG_NOSIGNAL and on SIGPIPE being ignored process-wide.
    if (nonblocking) {
        for (int fd : pair) {
            int flags = ::fcntl(fd, F_GETFL, 0);
            if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
                SysError error = error_of(SyscallTag::fcntl);
                close_both();
                return fail(std::move(error));
            }
        }
    }
    return std::pair<Fd, Fd>(pair[0], pair[1]);
}

} // namespace sys

Maybe<uint64_t> File::get_size(Fd fd)
{
    auto info = sys::fstat(fd);
    if (!info)
        return fail(std::move(info.error()));
    return info->st_size < 0 ? 0 : static_cast<uint64_t>(info->st_size);
}

MaybeCode<Fd> File::create_at(Fd dir, const char* path, bool truncate, bool read)
{
    int flags = O_CREAT | O_CLOEXEC | (read ? O_RDWR : O_WRONLY) | (truncate ? O_TRUNC : 0);
    int fd = ::openat(dir, path, flags, 0666);
    if (fd < 0)
        return std::unexpected(AnyError::from_errno(errno));
    return fd;
}

Maybe<size_t> File::read_to_end_into(Fd fd, std::string& list, bool use_size_hint)
{
    size_t start = list.size();
    if (use_size_hint) {
        auto info = sys::fstat(fd);
        if (!info)
            return fail(std::move(info.error()));
        size_t wanted = info->st_size < 0 ? 16 : static_cast<size_t>(info->st_size) + 16;
        if (list.capacity() < wanted)
            list.reserve(wanted);
    } else if (list.capacity() - list.size() < 64) {
        list.reserve(list.size() + 64);
    }
    off_t offset = 0;
    for (;;) {
        if (list.size() == list.capacity())
            list.reserve(list.size() + 16); // amortised: the string grows geometrically
        size_t free_space = sys::io_count(list.capacity() - list.size());
        ssize_t got = 0;
        int error = 0;
        size_t old_size = list.size();
        list.resize_and_overwrite(old_size + free_space, [&](char* data, size_t) {
            for (;;) {
                got = ::pread(fd, data + old_size, free_space, offset);
                if (got >= 0 || errno != EINTR)
                    break;
            }
            if (got < 0) {
                error = errno;
                return old_size;
            }
            return old_size + static_cast<size_t>(got);
        });
        if (got < 0) {
            return fail(SysError::from_errno(error, SyscallTag::pread));
        }
        if (got == 0)
            break;
        offset += got;
    }
    return list.size() - start;
}

Maybe<size_t> File::read_to_end_plain(Fd fd, std::string& list)
{
    size_t start = list.size();
    for (;;) {
        if (list.size() == list.capacity())
            list.reserve(list.size() + 8192);
        size_t free_space = sys::io_count(list.capacity() - list.size());
        ssize_t got = 0;
        int error = 0;
        size_t old_size = list.size();
        list.resize_and_overwrite(old_size + free_space, [&](char* data, size_t) {
            got = ::read(fd, data + old_size, free_space);
            if (got < 0) {
                error = errno;
                return old_size;
            }
            return old_size + static_cast<size_t>(got);
        });
        if (got < 0)
            return fail(SysError::from_errno(error, SyscallTag::read));
        if (got == 0)
            break;
    }
    return list.size() - start;
}

Maybe<std::string> File::read_all(Fd fd)
{
    std::string list;
    auto result = read_to_end_into(fd, list, true);
    if (!result)
        return fail(std::move(result.error()));
    return list;
}

Maybe<File::Mapping> File::mmap_path(const char* path, int mapping_flags, bool limit, size_t max_length, off_t offset)
{
    int fd = ::openat(AT_FDCWD, path, O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return fail(SysError::with_path(errno, SyscallTag::open, path));
    auto info = sys::fstat(fd);
    if (!info) {
        ::close(fd);
        return fail(std::move(info.error()));
    }
    size_t length = info->st_size < 0 || info->st_size < offset ? 0 : static_cast<size_t>(info->st_size - offset);
    if (limit && max_length < length)
        length = max_length;
    void* address = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, mapping_flags, fd, offset);
    if (address == MAP_FAILED) {
        SysError error = SysError::from_errno(errno, SyscallTag::mmap);
        ::close(fd);
        return fail(std::move(error));
    }
    ::close(fd);
    return Mapping {address, length};
}

namespace init {

Maybe<void> link_gitignore_template(Fd source_dir, Fd target_dir)
{
    for (;;) {
        if (::linkat(source_dir, "gitignore", target_dir, ".gitignore", 0) == 0)
            return {};
        if (errno != EINTR)
            return fail(SysError::with_path(errno, SyscallTag::link, "gitignore"));
    }
}

} // namespace init
} // namespace kiv
