#pragma once
// Thin wrappers over the system calls: each gives back its result or a SysError that names the
// call, the error number and the path. Which calls repeat after EINTR is fixed per wrapper.
//
// Paths come in two forms: terminated (`const char*`, handed to the system as it is) and bounded
// (`std::string_view`, copied into a PATH_MAX stack buffer; a path of PATH_MAX bytes or more fails
// with ENAMETOOLONG and syscall "open" without a system call).
//
// Directory arguments go to the system unchanged, except in the examining calls (fstatat, stat_at,
// lstat_at), which turn fd_none (the current directory) into AT_FDCWD.

#include <climits>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <termios.h>

#include "sys/any_error.h"
#include "sys/sys_error.h"

namespace kiv {

// A result whose failure is only an AnyError code.
template<typename T>
using MaybeCode = std::expected<T, AnyErrorCode>;

namespace sys {

// Size of every path buffer; a path must be shorter to reach the system.
inline constexpr size_t path_max = PATH_MAX;

// Largest count handed to one read or write call.
inline constexpr size_t max_io_count = INT_MAX;

// Descriptor operations.
Maybe<size_t> read(Fd fd, std::span<char> buffer);
MaybeCode<size_t> read_code(Fd fd, std::span<char> buffer);
Maybe<size_t> read_all(Fd fd, std::span<char> buffer);
Maybe<size_t> pread_all(Fd fd, std::span<char> buffer, off_t offset);
Maybe<size_t> write(Fd fd, std::string_view bytes);
Maybe<void> write_all(Fd fd, std::string_view bytes);
Maybe<void> pwrite_all(Fd fd, std::string_view bytes, off_t offset);
Maybe<size_t> pwritev(Fd fd, const struct iovec* vectors, int count, off_t offset);
Maybe<off_t> lseek(Fd fd, off_t offset, int whence);
Maybe<void> lseek_set(Fd fd, off_t offset);
Maybe<void> ftruncate(Fd fd, off_t length);
Maybe<void> fchmod(Fd fd, mode_t mode);
Maybe<struct stat> fstat(Fd fd);
Maybe<void> set_nonblocking(Fd fd, bool on);
Maybe<void> set_cloexec(Fd fd);
Maybe<Fd> dup(Fd fd);
// The path of an open file, written into `buffer` (path_max bytes) up to its first NUL.
Maybe<std::string_view> get_fd_path(Fd fd, std::span<char> buffer);
// As get_fd_path; the view's data is followed by the terminating NUL.
Maybe<std::string_view> get_fd_path_z(Fd fd, std::span<char> buffer);
Maybe<int> poll(struct pollfd* descriptors, nfds_t count, int timeout);
Maybe<struct termios> tcgetattr(Fd fd);
Maybe<void> tcsetattr(Fd fd, int when, const struct termios& modes);

// Closing: calls the platform's close once; reports only EBADF. Closes any descriptor.
Maybe<void> close(Fd fd);
// Leaves 0, 1, 2 alone; reports nothing (errno stays as the system set it).
void close_non_stdio_raw(Fd fd);

// Path operations.
Maybe<Fd> open_z(const char* path, int flags, mode_t mode);
Maybe<Fd> open(std::string_view path, int flags, mode_t mode);
Maybe<Fd> open_dir(std::string_view path);
Maybe<Fd> open_dir_nofollow_at(Fd dir, std::string_view path);
// True when the path names a directory (symbolic links followed).
Maybe<bool> fstatat(Fd dir, const char* path);
Maybe<struct stat> stat(const char* path);
Maybe<struct stat> lstat(const char* path);
Maybe<struct statfs> statfs(const char* path);
Maybe<void> mkdir(const char* path, mode_t mode);
// 0 or a code. Names are cut to path_max - 1 bytes; EEXIST gives the code of "PathAlreadyExists".
AnyErrorCode mkdirat_code(Fd dir, std::string_view name);
Maybe<void> unlink(const char* path);
void unlink_quiet(const char* path);
Maybe<void> unlinkat(Fd dir, const char* path, int flags);
Maybe<void> symlink(const char* target, const char* link);
// As symlink; a link that is busy (ETXTBSY, EBUSY) is removed and made once more.
Maybe<void> symlink_replacing_busy(const char* target, const char* link);
// 0 or a code.
AnyErrorCode symlinkat_code(std::string_view target, Fd dir, std::string_view link);
// The link text, NUL-terminated inside `buffer`; a text that fills the buffer gives ENAMETOOLONG.
Maybe<std::string_view> readlink(const char* path, std::span<char> buffer);
// The resolved path in `buffer` (path_max bytes).
Maybe<std::string_view> realpath(const char* path, std::span<char> buffer);
Maybe<void> chdir(const char* path);
Maybe<void> lchmod(const char* path, mode_t mode);
Maybe<void> utimens(const char* path, struct timespec access, struct timespec modification);
Maybe<void> lutimens(const char* path, struct timespec access, struct timespec modification);
Maybe<void> clonefile(const char* source, const char* target);

struct RenameFlags {
    bool exchange = false;
    bool exclusive = false;
    bool nofollow = false;
};
Maybe<void> renameatx_np(Fd dir, const char* source, Fd target_dir, const char* target, RenameFlags flags);
// Plain renameat, EINTR retried; the failure records the source path.
Maybe<void> renameat(Fd dir, const char* source, Fd target_dir, const char* target);

Maybe<size_t> getcwd(char* buffer, size_t size);
// An owned copy of the working directory followed by a NUL (the NUL is part of the string).
Maybe<std::string> getcwd_alloc();
// The working directory as a plain string (no NUL).
Maybe<std::string> current_directory();
// The working directory (no NUL), kept per thread until a chdir through `sys::chdir` on any thread:
// path resolution asks for it on every call. The view lives until this thread's next call.
Maybe<std::string_view> cached_cwd();

// Relative to a directory.
Maybe<Fd> openat(Fd dir, const char* path, int flags, mode_t mode);
Maybe<Fd> openat_with_path_error(Fd dir, const char* path, int flags, mode_t mode);
Maybe<Fd> openat_bounded(Fd dir, std::string_view path, int flags, mode_t mode);
Maybe<Fd> open_dir_cwd_inheritable(const char* path);
Maybe<Fd> open_dir_at_inheritable(Fd dir, const char* path);
Maybe<struct stat> stat_at(Fd dir, const char* path);
Maybe<struct stat> lstat_at(Fd dir, const char* path);
Maybe<void> mkdirat(Fd dir, const char* path, uint32_t mode);
Maybe<void> mkdirat_private(Fd dir, const char* path);
Maybe<void> symlinkat(const char* target, Fd dir, const char* link);
void unlinkat_quiet(Fd dir, const char* path);

// Whole-buffer writes to a descriptor or a path.
struct WriteFileTarget {
    Fd fd = fd_none;           // used when `path` is empty
    std::string_view path;     // bounded
    Fd dir = AT_FDCWD;
    mode_t mode = 0666;
};
Maybe<size_t> write_file(std::string_view bytes, const WriteFileTarget& target);

// Two connected sockets, close-on-exec.
Maybe<std::pair<Fd, Fd>> socketpair(int family, int type, int protocol, bool nonblocking, bool large_buffers);

} // namespace sys

// Whole-file operations on descriptors.
struct File {
    static Maybe<struct stat> stat(Fd fd) { return sys::fstat(fd); }
    // The file's size; a negative size (a special file) gives 0.
    static Maybe<uint64_t> get_size(Fd fd);
    // Opens with O_CREAT and O_CLOEXEC, mode 0666; read and write or write only; optionally truncating.
    static MaybeCode<Fd> create_at(Fd dir, const char* path, bool truncate, bool read);
    // Appends the whole file, from offset 0 whatever the descriptor's position, to `list`.
    static Maybe<size_t> read_to_end_into(Fd fd, std::string& list, bool use_size_hint);
    // Appends the rest of the file from the descriptor's position, with plain reads.
    static Maybe<size_t> read_to_end_plain(Fd fd, std::string& list);
    static Maybe<std::string> read_all(Fd fd);

    struct Mapping {
        void* address = nullptr;
        size_t length = 0;
    };
    // Maps a file read-write; `limit` caps the length at `max_length`.
    static Maybe<Mapping> mmap_path(const char* path, int mapping_flags, bool limit, size_t max_length, off_t offset);
};

namespace init {
// Hard-links the template's "gitignore" as ".gitignore" in the new project.
Maybe<void> link_gitignore_template(Fd source_dir, Fd target_dir);
} // namespace init

} // namespace kiv
