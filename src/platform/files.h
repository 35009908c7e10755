#pragma once
// File and directory calls of Darwin, built on Linux with the contract the system layer relies on:
// each returns what the Darwin call returns (0 or a count, -1 with errno set on failure).

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string_view>
#include <sys/types.h>

struct stat;

namespace kiv::plat {

// clonefile flags.
inline constexpr uint32_t CLONE_NOFOLLOW = 0x0001;
inline constexpr uint32_t CLONE_NOOWNERCOPY = 0x0002;

// Creates `dst` (which must not exist) as a copy-on-write clone of the regular file `src`. Linux
// clones only regular files, and only on file systems with reflinks: elsewhere EOPNOTSUPP (ext4) or
// EXDEV (across devices), and EOPNOTSUPP for directories. With CLONE_NOFOLLOW a symbolic link is
// copied as a link. A failed clone leaves no `dst` behind.
int clonefileat(int src_dir, const char* src, int dst_dir, const char* dst, uint32_t flags);
int clonefile(const char* src, const char* dst, uint32_t flags);

// copyfile / fcopyfile flags.
inline constexpr uint32_t COPYFILE_ACL = 1u << 0;
inline constexpr uint32_t COPYFILE_STAT = 1u << 1;
inline constexpr uint32_t COPYFILE_XATTR = 1u << 2;
inline constexpr uint32_t COPYFILE_DATA = 1u << 3;
inline constexpr uint32_t COPYFILE_EXCL = 1u << 17;
inline constexpr uint32_t COPYFILE_NOFOLLOW_SRC = 1u << 18;

// Copies the data of `from` (from offset 0 to its end) into `to` (from offset 0), in the kernel.
// The descriptors' positions are left as they were. Where the kernel cannot copy between the two
// (pipes, special files, some file systems) it fails with EOPNOTSUPP before writing anything, so
// the caller's read-and-write fallback runs. COPYFILE_STAT also copies the permission bits.
int fcopyfile(int from, int to, void* state, uint32_t flags);

// Copies the file `from` to `to`: data and permission bits (ACLs are not copied). COPYFILE_EXCL
// fails with EEXIST when `to` exists; COPYFILE_NOFOLLOW_SRC copies a symbolic link as a link.
int copyfile(const char* from, const char* to, void* state, uint32_t flags);

// Darwin's batched directory read. Fills `buffer` with records of the Darwin 64-bit layout:
// inode (u64) at 0, seek offset (u64) at 8, record length (u16) at 16, name length (u16) at 18,
// type (u8, DT_*) at 20, the name and a NUL from 21; records are 8-byte aligned. Returns the bytes
// filled, 0 at the end of the directory. `*base` gets the seek offset after the last record given.
// The last 4 bytes of the buffer (Darwin's end-of-directory flag) are never written: the end shows
// as a 0 return. Entries whose type the file system does not give are typed with fstatat.
ssize_t getdirentries64(int fd, char* buffer, size_t size, off_t* base);

// renameatx_np flags.
inline constexpr unsigned RENAME_SWAP = 0x00000002;
inline constexpr unsigned RENAME_EXCL = 0x00000004;
inline constexpr unsigned RENAME_NOFOLLOW_ANY = 0x00000010;

// Rename with Darwin's flags: RENAME_SWAP exchanges the two names atomically, RENAME_EXCL fails
// with EEXIST when `to` exists, RENAME_NOFOLLOW_ANY refuses (ELOOP) a symbolic link in any
// directory component of either path. A file system without these renames fails with EOPNOTSUPP.
int renameatx_np(int from_dir, const char* from, int to_dir, const char* to, unsigned flags);

// fcntl(F_GETPATH): the path of an open file into `buffer` (NUL-terminated). A deleted file gives
// the path it had. Descriptors without a path (pipes, sockets, anonymous files) fail with EINVAL;
// a path that does not fit fails with ENAMETOOLONG.
int get_fd_path(int fd, char* buffer, size_t size);

// open with O_NOFOLLOW_ANY: no symbolic link in any component of `path` (ELOOP otherwise).
int openat_nofollow_any(int dir, const char* path, int flags, mode_t mode);

// A regular file without a name in the directory `dir`, open for writing (Linux's O_TMPFILE), for
// a writer whose readers must see the file whole or not at all; -1 with EOPNOTSUPP where the file
// system cannot make one. `link_unnamed_file` then gives it `name` in `dir` (EEXIST when taken).
int open_unnamed_file(int dir, mode_t mode);
int link_unnamed_file(int fd, int dir, const char* name);

// Darwin's sendfile: sends from file `fd` at `offset` to socket `socket`. `*length` in: the bytes
// wanted, 0 meaning to the end of the file; out: the bytes sent. A short send is success with a
// smaller `*length`; -1 with EAGAIN only when nothing moved. Headers and trailers are not supported
// (`headers_trailers` must be null, EINVAL otherwise).
int sendfile(int fd, int socket, off_t offset, off_t* length, void* headers_trailers, int flags);

// The birth time of a file (Darwin's st_birthtime), through statx. 0 and a zero time when the file
// system does not record one. `flags` as for fstatat (AT_SYMLINK_NOFOLLOW, AT_EMPTY_PATH).
int stat_birthtime(int dir, const char* path, int flags, struct timespec* birthtime);

// fstat by the descriptor's own system call. glibc's fstat asks fstatat for an empty path, which
// the kernel first takes and checks as a path: a cost every whole-file read pays once.
int fstat_descriptor(int fd, struct stat* info);

// The name of a file-system type from statfs's f_type, as Darwin's f_fstypename gives it; "unknown"
// for types not listed.
std::string_view fs_type_name(long type);

} // namespace kiv::plat
