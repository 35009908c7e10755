#include "node/fs_operations.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <unistd.h>

#include "node/embedded_files.h"
#include "platform/files.h"
#include "sys/trace_agent.h"

namespace kiv::node_fs {

namespace {

using Tag = SyscallTag;
using Kind = FsOutcome::Kind;

// Every read or write call takes at most this many bytes.
constexpr size_t max_io = 2147483647;

void fail_path(FsOutcome& outcome, Tag tag, const std::string& path, int errnum = errno)
{
    outcome.fail(SysError::with_path(errnum, tag, path));
}

void fail_fd(FsOutcome& outcome, Tag tag, int errnum = errno) { outcome.fail(SysError::from_errno(errnum, tag)); }

void set_number(FsOutcome& outcome, double value)
{
    outcome.kind = Kind::number;
    outcome.number = value;
}

int open_retrying(const char* path, int flags, mode_t mode)
{
    int fd;
    do
        fd = ::open(path, flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

int do_statx(int dir, const char* path, int flags, struct statx& info)
{
    int result;
    do
        result = ::statx(dir, path, flags | AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &info);
    while (result < 0 && errno == EINTR);
    return result;
}

void run_read(const FsRequest& request, FsOutcome& outcome)
{
    size_t length = std::min(request.bytes.size(), max_io);
    ssize_t got;
    do
        got = request.position >= 0 ? ::pread(request.fd, request.bytes.data(), length, request.position) : ::read(request.fd, request.bytes.data(), length);
    while (got < 0 && errno == EINTR);
    if (got < 0)
        return fail_fd(outcome, Tag::read);
    set_number(outcome, static_cast<double>(got));
}

}  // namespace

int64_t read_without_waiting(const FsRequest& request, bool& whole)
{
    whole = true;
    size_t length = std::min(request.bytes.size(), max_io);
    if (!length)
        return -1;
    iovec part { request.bytes.data(), length };
    // RWF_NOWAIT: EAGAIN instead of a wait for the disk or for data; EOPNOTSUPP where the file
    // cannot tell (a terminal, /proc).
    ssize_t got = ::preadv2(request.fd, &part, 1, request.position >= 0 ? request.position : -1, RWF_NOWAIT);
    if (got < 0)
        return -1;
    if (got > 0 && static_cast<size_t>(got) < length) {
        struct stat status;
        whole = ::fstat(request.fd, &status) < 0 || !S_ISREG(status.st_mode);
    }
    return got;
}

namespace {

// One write call, as node's writeSync.
void run_write(const FsRequest& request, FsOutcome& outcome)
{
    std::span<const uint8_t> bytes = request.written();
    size_t length = std::min(bytes.size(), max_io);
    ssize_t put;
    do
        put = request.position >= 0 ? ::pwrite(request.fd, bytes.data(), length, request.position) : ::write(request.fd, bytes.data(), length);
    while (put < 0 && errno == EINTR);
    if (put < 0)
        return fail_fd(outcome, Tag::write);
    set_number(outcome, static_cast<double>(put));
}

#ifndef IOV_MAX
#define IOV_MAX 1024
#endif

ssize_t vectored_call(bool writing, int fd, const struct iovec* entries, int count, int64_t position)
{
    ssize_t done;
    do {
        if (writing)
            done = position >= 0 ? ::pwritev(fd, entries, count, position) : ::writev(fd, entries, count);
        else
            done = position >= 0 ? ::preadv(fd, entries, count, position) : ::readv(fd, entries, count);
    } while (done < 0 && errno == EINTR);
    return done;
}

// readv: one vectored read, as node's: into the first IOV_MAX views when there are more (a short
// read, as read(2) may give). Going on past them could block a pipe that had bytes to give.
void run_readv(const FsRequest& request, FsOutcome& outcome)
{
    // As node: a read into no buffers is refused.
    if (request.vectors.empty())
        return fail_fd(outcome, Tag::read, EINVAL);
    int count = static_cast<int>(std::min<size_t>(request.vectors.size(), IOV_MAX));
    ssize_t got = vectored_call(false, request.fd, request.vectors.data(), count, request.position);
    if (got < 0)
        return fail_fd(outcome, Tag::read);
    set_number(outcome, static_cast<double>(got));
}

// writev: one vectored write per IOV_MAX entries, all of a call's buffers together (one append on
// an O_APPEND file). As libuv does, a short write (a full pipe, a signal, the kernel's per-call
// limit) goes on from the first byte not written until every byte is out; a failure after some
// bytes reports those bytes, a failure before any the error.
void run_writev(const FsRequest& request, FsOutcome& outcome)
{
    std::vector<struct iovec> rest = request.vectors;
    struct iovec* at = rest.data();
    size_t left = rest.size();
    int64_t position = request.position;
    double total = 0;
    while (left) {
        int count = static_cast<int>(std::min<size_t>(left, IOV_MAX));
        size_t wanted = 0;
        for (int i = 0; i < count; i++)
            wanted += at[i].iov_len;
        ssize_t put = vectored_call(true, request.fd, at, count, position);
        if (put < 0) {
            if (total == 0)
                return fail_fd(outcome, Tag::write);
            break;
        }
        if (put == 0 && wanted)
            break;
        total += static_cast<double>(put);
        if (position >= 0)
            position += put;
        size_t skip = static_cast<size_t>(put);
        while (left && skip >= at->iov_len) {
            skip -= at->iov_len;
            ++at;
            --left;
        }
        if (left && skip) {
            at->iov_base = static_cast<uint8_t*>(at->iov_base) + skip;
            at->iov_len -= skip;
        }
    }
    set_number(outcome, total);
}

void run_read_file(const FsRequest& request, FsOutcome& outcome)
{
    outcome.kind = Kind::encoded;
    bool traced = request.traced;
    if (request.has_fd) {
        struct stat info;
        size_t hint = 0;
        {
            SyncSpan span(traced, "fs.sync.fstat");
            hint = plat::fstat_descriptor(request.fd, &info) == 0 && S_ISREG(info.st_mode) ? static_cast<size_t>(info.st_size) : 0;
        }
        SyncSpan span(traced, "fs.sync.read");
        if (!read_descriptor(request.fd, outcome.bytes, hint))
            fail_fd(outcome, Tag::read);
        return;
    }
    if (std::optional<std::string_view> embedded = embedded_file(request.path)) {
        outcome.bytes.assign(*embedded);
        return;
    }
    int fd;
    {
        SyncSpan span(traced, "fs.sync.open");
        fd = open_retrying(request.path.c_str(), request.flags, read_file_mode);
    }
    if (fd < 0)
        return fail_path(outcome, Tag::open, request.path);
    struct stat info {};
    int status;
    {
        SyncSpan span(traced, "fs.sync.fstat");
        status = plat::fstat_descriptor(fd, &info);
    }
    bool done = false;
    int saved = EISDIR;
    if (status != 0 || !S_ISDIR(info.st_mode)) {
        size_t hint = S_ISREG(info.st_mode) ? static_cast<size_t>(info.st_size) : 0;
        SyncSpan span(traced, "fs.sync.read");
        done = read_descriptor(fd, outcome.bytes, hint);
        saved = errno;
    }
    {
        SyncSpan span(traced, "fs.sync.close");
        ::close(fd);
    }
    if (!done)
        fail_fd(outcome, Tag::read, saved);
}

void run_write_file(const FsRequest& request, FsOutcome& outcome)
{
    std::span<const uint8_t> bytes = request.written();
    if (request.has_fd) {
        SyncSpan span(request.traced, "fs.sync.write");
        if (!write_descriptor(request.fd, bytes.data(), bytes.size()))
            fail_fd(outcome, Tag::write);
        return;
    }
    switch (write_whole_file(request.path.c_str(), request.flags, request.mode, bytes, request.traced)) {
    case WriteStep::done:
        return;
    case WriteStep::open:
        return fail_path(outcome, Tag::open, request.path);
    case WriteStep::write:
        return fail_fd(outcome, Tag::write);
    }
}

void run_stat(const FsRequest& request, FsOutcome& outcome)
{
    bool follow = request.option;
    if (std::optional<std::string_view> embedded = embedded_file(request.path)) {
        embedded_status(embedded->size(), outcome.status);
        outcome.kind = Kind::status;
        return;
    }
    if (do_statx(AT_FDCWD, request.path.c_str(), follow ? 0 : AT_SYMLINK_NOFOLLOW, outcome.status) < 0) {
        // Asked not to throw, a missing file gives undefined.
        if ((errno == ENOENT || errno == ENOTDIR) && !request.second_option)
            return;
        return fail_path(outcome, follow ? Tag::stat : Tag::lstat, request.path);
    }
    outcome.kind = Kind::status;
}

// Node's entry kinds: unknown 0, file 1, directory 2, link 3, fifo 4, socket 5, character 6, block 7.
uint8_t kind_of_type(unsigned char type)
{
    switch (type) {
    case DT_REG: return 1;
    case DT_DIR: return 2;
    case DT_LNK: return 3;
    case DT_FIFO: return 4;
    case DT_SOCK: return 5;
    case DT_CHR: return 6;
    case DT_BLK: return 7;
    default: return 0;
    }
}

uint8_t kind_of_mode(mode_t mode)
{
    return S_ISREG(mode) ? 1 : S_ISDIR(mode) ? 2 : S_ISLNK(mode) ? 3 : S_ISFIFO(mode) ? 4 : S_ISSOCK(mode) ? 5 : S_ISCHR(mode) ? 6 : S_ISBLK(mode) ? 7 : 0;
}

// node lists a directory through scandir with a byte-wise sort, and tools print files in that
// order (linters, test runners, bundlers), so the entries leave sorted rather than in disk order.
// Each name's first 8 bytes, big-endian, decide most comparisons without touching the names.
void sort_entries(FsOutcome& outcome, bool with_kinds)
{
    struct Key {
        uint64_t prefix;
        uint32_t index;
    };
    size_t count = outcome.names.size();
    const char* bytes = outcome.name_bytes.data();
    std::vector<Key> keys(count);
    for (size_t i = 0; i < count; ++i) {
        const FsOutcome::Name& name = outcome.names[i];
        uint64_t prefix = 0;
        for (uint32_t at = 0; at < 8; ++at)
            prefix = prefix << 8 | (at < name.length ? static_cast<uint8_t>(bytes[name.offset + at]) : 0);
        keys[i] = { prefix, static_cast<uint32_t>(i) };
    }
    std::sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
        if (a.prefix != b.prefix)
            return a.prefix < b.prefix;
        // Names hold no NUL byte, so equal prefixes mean both are longer than 8 bytes or equal.
        const FsOutcome::Name& left = outcome.names[a.index];
        const FsOutcome::Name& right = outcome.names[b.index];
        if (left.length <= 8 || right.length <= 8)
            return left.length < right.length;
        uint32_t common = std::min(left.length, right.length) - 8;
        int order = std::memcmp(bytes + left.offset + 8, bytes + right.offset + 8, common);
        return order != 0 ? order < 0 : left.length < right.length;
    });
    std::vector<FsOutcome::Name> names(count);
    std::vector<uint8_t> kinds(with_kinds ? count : 0);
    for (size_t i = 0; i < count; ++i) {
        names[i] = outcome.names[keys[i].index];
        if (with_kinds)
            kinds[i] = outcome.kinds[keys[i].index];
    }
    outcome.names = std::move(names);
    outcome.kinds = std::move(kinds);
}

void run_readdir(const FsRequest& request, FsOutcome& outcome)
{
    DIR* dir = ::opendir(request.path.c_str());
    if (!dir)
        return fail_path(outcome, Tag::scandir, request.path);
    bool with_kinds = request.option;
    while (true) {
        errno = 0;
        struct dirent* entry = ::readdir(dir);
        if (!entry)
            break;
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        size_t length = std::strlen(name);
        outcome.names.push_back({ static_cast<uint32_t>(outcome.name_bytes.size()), static_cast<uint32_t>(length) });
        outcome.name_bytes.append(name, length);
        if (!with_kinds)
            continue;
        uint8_t kind = kind_of_type(entry->d_type);
        if (kind == 0) {
            struct stat info;
            if (::fstatat(dirfd(dir), name, &info, AT_SYMLINK_NOFOLLOW) == 0)
                kind = kind_of_mode(info.st_mode);
        }
        outcome.kinds.push_back(kind);
    }
    int saved = errno;
    ::closedir(dir);
    if (saved)
        return fail_path(outcome, Tag::scandir, request.path, saved);
    sort_entries(outcome, with_kinds);
    outcome.kind = Kind::entries;
}

// With `recursive`, the first directory made, as node returns it.
void run_mkdir(const FsRequest& request, FsOutcome& outcome)
{
    const std::string& path = request.path;
    mode_t mode = request.mode;
    if (!request.option) {
        if (::mkdir(path.c_str(), mode) < 0)
            fail_path(outcome, Tag::mkdir, path);
        return;
    }
    // Walk up to the first ancestor that exists, then make each level down.
    std::vector<size_t> missing;
    std::string current = path;
    while (current.size() > 1 && current.back() == '/')
        current.pop_back();
    while (true) {
        struct stat info;
        if (::stat(current.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode))
                return fail_path(outcome, Tag::mkdir, path, missing.empty() ? EEXIST : ENOTDIR);
            break;
        }
        if (errno != ENOENT)
            return fail_path(outcome, Tag::mkdir, path);
        missing.push_back(current.size());
        size_t slash = current.rfind('/');
        if (slash == std::string::npos || slash == 0)
            break;
        current.resize(slash);
    }
    if (missing.empty())
        return;
    std::string first;
    for (size_t i = missing.size(); i-- > 0;) {
        std::string level = path.substr(0, missing[i]);
        if (::mkdir(level.c_str(), mode) < 0 && errno != EEXIST)
            return fail_path(outcome, Tag::mkdir, path);
        if (first.empty())
            first = level;
    }
    outcome.kind = Kind::text;
    outcome.bytes = std::move(first);
}

// Removes a tree below an open directory; errno and the failing path on failure. An entry that is
// gone by the time the walk reaches it (another call removed it) counts as removed, as in node.
// An entry listed as a directory skips the unlink that would fail. Traced, each removal is an
// unlink or rmdir span and each directory's listing a readdir span, as node's calls are.
bool remove_tree(int parent, const char* name, std::string& where, bool traced, bool listed_as_directory = false)
{
    if (!listed_as_directory) {
        int removed;
        {
            SyncSpan span(traced, "fs.sync.unlink");
            removed = ::unlinkat(parent, name, 0);
        }
        if (removed == 0 || errno == ENOENT)
            return true;
        if (errno != EISDIR && errno != EPERM)
            return false;
    }
    // The whole listing first, then the removals: the listing is one span of its own.
    std::vector<std::pair<std::string, bool>> entries;
    DIR* dir = nullptr;
    {
        SyncSpan span(traced, "fs.sync.readdir");
        int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && listed_as_directory && (errno == ENOTDIR || errno == ELOOP))
            return remove_tree(parent, name, where, traced); // replaced by a file or link since the listing
        if (fd < 0)
            return errno == ENOENT;
        dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            return false;
        }
        errno = 0;
        while (struct dirent* entry = ::readdir(dir)) {
            const char* child = entry->d_name;
            if (child[0] == '.' && (child[1] == 0 || (child[1] == '.' && child[2] == 0)))
                continue;
            entries.emplace_back(child, entry->d_type == DT_DIR);
        }
        if (int failed = errno) {
            ::closedir(dir);
            errno = failed;
            return false;
        }
    }
    size_t base = where.size();
    for (const auto& [child, is_directory] : entries) {
        where.append("/").append(child);
        if (!remove_tree(::dirfd(dir), child.c_str(), where, traced, is_directory)) {
            int saved = errno;
            ::closedir(dir);
            errno = saved;
            return false;
        }
        where.resize(base);
    }
    ::closedir(dir);
    SyncSpan span(traced, "fs.sync.rmdir");
    return ::unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT;
}

// truncate(path, length) as node makes it: the file opened for reading and writing, cut, closed,
// so a failure to open it reads as node's ("open", EISDIR for a folder) and each call is its span.
void run_truncate(const FsRequest& request, FsOutcome& outcome)
{
    bool traced = request.traced;
    int fd;
    {
        SyncSpan span(traced, "fs.sync.open");
        fd = open_retrying(request.path.c_str(), O_RDWR | O_CLOEXEC, 0);
    }
    if (fd < 0)
        return fail_path(outcome, Tag::open, request.path);
    int cut;
    {
        SyncSpan span(traced, "fs.sync.ftruncate");
        cut = ::ftruncate(fd, static_cast<off_t>(request.length));
    }
    int saved = errno;
    {
        SyncSpan span(traced, "fs.sync.close");
        ::close(fd);
    }
    if (cut < 0)
        fail_fd(outcome, Tag::ftruncate, saved);
}

void run_rm(const FsRequest& request, FsOutcome& outcome)
{
    const std::string& path = request.path;
    bool recursive = request.option;
    bool force = request.second_option;
    bool traced = request.traced;
    struct stat info;
    int status;
    {
        SyncSpan span(traced, "fs.sync.lstat");
        status = ::lstat(path.c_str(), &info);
    }
    if (status < 0) {
        if (errno == ENOENT && force)
            return;
        return fail_path(outcome, Tag::lstat, path);
    }
    if (S_ISDIR(info.st_mode)) {
        if (!recursive)
            return fail_path(outcome, Tag::rm, path, EISDIR);
        std::string where = path;
        if (!remove_tree(AT_FDCWD, path.c_str(), where, traced, true))
            fail_path(outcome, Tag::rm, where);
        return;
    }
    SyncSpan span(traced, "fs.sync.unlink");
    if (::unlink(path.c_str()) < 0 && !(errno == ENOENT && force))
        fail_path(outcome, Tag::rm, path);
}

// rename, link and symlink: one call on the two paths; a failure names both.
void run_two_paths(const FsRequest& request, FsOutcome& outcome, Tag tag, int (*call)(const char*, const char*))
{
    if (call(request.path.c_str(), request.dest.c_str()) < 0)
        outcome.fail(SysError::with_paths(errno, tag, request.path, request.dest));
}

void run_readlink(const FsRequest& request, FsOutcome& outcome)
{
    std::string target(4096, '\0');
    ssize_t length = ::readlink(request.path.c_str(), target.data(), target.size());
    if (length < 0)
        return fail_path(outcome, Tag::readlink, request.path);
    target.resize(static_cast<size_t>(length));
    outcome.kind = Kind::encoded;
    outcome.bytes = std::move(target);
}

void run_realpath(const FsRequest& request, FsOutcome& outcome)
{
    char* resolved = ::realpath(request.path.c_str(), nullptr);
    if (!resolved)
        return fail_path(outcome, Tag::realpath, request.path);
    outcome.kind = Kind::encoded;
    outcome.bytes.assign(resolved);
    ::free(resolved);
}

struct timespec seconds_to_time(double seconds)
{
    struct timespec time;
    double whole = std::floor(seconds);
    time.tv_sec = static_cast<time_t>(whole);
    time.tv_nsec = static_cast<long>((seconds - whole) * 1e9);
    // Microseconds, as node's libuv sets them: the double's last digits are noise, and a time set
    // from a Date or from another file's mtimeMs reads back the same.
    time.tv_nsec -= time.tv_nsec % 1000;
    return time;
}

// A whole fs.cp on the worker pool; the calling thread (a script thread, never a worker) waits.
void run_cp_tree(const FsRequest& request, FsOutcome& outcome)
{
    struct Waiter {
        std::mutex lock;
        std::condition_variable done;
        bool finished = false;
    } waiter;
    sys::CopyTreeTask task;
    prepare_cp_tree(request, task);
    task.context = &waiter;
    task.on_done = [](sys::CopyTreeTask* task) {
        auto* waiter = static_cast<Waiter*>(task->context);
        std::lock_guard guard(waiter->lock);
        waiter->finished = true;
        waiter->done.notify_one();
    };
    task.start();
    std::unique_lock guard(waiter.lock);
    waiter.done.wait(guard, [&] { return waiter.finished; });
    if (task.result)
        outcome.fail(std::move(*task.result));
}

// The copy keeps the source's mode.
void run_copy_file(const FsRequest& request, FsOutcome& outcome)
{
    const std::string& source = request.path;
    const std::string& destination = request.dest;
    auto fail_copy = [&](int errnum) { outcome.fail(SysError::with_paths(errnum, Tag::copyfile, source, destination)); };
    int in = open_retrying(source.c_str(), O_RDONLY, 0);
    if (in < 0)
        return fail_copy(errno);
    struct stat info;
    if (::fstat(in, &info) < 0 || S_ISDIR(info.st_mode)) {
        int saved = S_ISDIR(info.st_mode) ? EISDIR : errno;
        ::close(in);
        return fail_copy(saved);
    }
    // Not truncated on open: a destination that is the source itself (a link to it, or the same
    // path) is left as it is, as node does, instead of being emptied.
    int out = open_retrying(destination.c_str(), O_WRONLY | O_CREAT | (request.option ? O_EXCL : 0), info.st_mode & 07777);
    if (out < 0) {
        int saved = errno;
        ::close(in);
        return fail_copy(saved);
    }
    struct stat target {};
    bool same = false;
    int refused = 0;
    if (::fstat(out, &target) < 0)
        refused = errno;
    else if (target.st_dev == info.st_dev && target.st_ino == info.st_ino)
        same = true;
    else if (S_ISREG(target.st_mode) && ::ftruncate(out, 0) < 0)
        refused = errno;
    if (same || refused) {
        ::close(in);
        ::close(out);
        if (refused)
            fail_copy(refused);
        return;
    }
    bool ok = true;
    // As node does, a regular file is copied up to the size it had when opened (no call to
    // find its end); anything else to its end.
    bool sized = S_ISREG(info.st_mode) && info.st_size > 0;
    size_t remaining = sized ? static_cast<size_t>(info.st_size) : SIZE_MAX;
    while (remaining) {
        ssize_t moved = ::copy_file_range(in, nullptr, out, nullptr, std::min(remaining, max_io), 0);
        if (moved < 0 && errno == EINTR)
            continue;
        if (moved < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
            // Some file systems cannot copy in the kernel: copy through memory.
            std::string bytes;
            ok = read_descriptor(in, bytes, static_cast<size_t>(info.st_size)) && write_descriptor(out, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
            break;
        }
        if (moved <= 0) {
            ok = moved == 0;
            break;
        }
        if (sized)
            remaining -= static_cast<size_t>(moved);
    }
    int saved = errno;
    ::fchmod(out, info.st_mode & 07777);
    ::close(in);
    if (::close(out) < 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        // No half-copied file is left behind, as node does (a full disk, a read error); a device
        // or pipe written to stays.
        if (S_ISREG(target.st_mode))
            ::unlink(destination.c_str());
        fail_copy(saved);
    }
}

}  // namespace

void prepare_cp_tree(const FsRequest& request, sys::CopyTreeTask& task)
{
    task.src = request.path;
    task.dest = request.dest;
    task.recursive = true;
    // node's errorOnExist matters only where an existing file is not overwritten.
    task.error_on_exist = request.option && !request.second_option;
    task.force = request.second_option;
    task.node_semantics = true;
    task.verbatim_links = request.flags & 1;
}

bool write_descriptor(int fd, const uint8_t* bytes, size_t length)
{
    while (length) {
        ssize_t put = ::write(fd, bytes, std::min(length, max_io));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += put;
        length -= static_cast<size_t>(put);
    }
    return true;
}

WriteStep write_whole_file(const char* path, int flags, mode_t mode, std::span<const uint8_t> bytes, bool traced)
{
    int fd;
    {
        SyncSpan span(traced, "fs.sync.open");
        fd = open_retrying(path, flags, mode);
    }
    if (fd < 0)
        return WriteStep::open;
    bool done;
    int saved;
    {
        SyncSpan span(traced, "fs.sync.write");
        done = write_descriptor(fd, bytes.data(), bytes.size());
        saved = errno;
    }
    {
        SyncSpan span(traced, "fs.sync.close");
        ::close(fd);
    }
    errno = saved;
    return done ? WriteStep::done : WriteStep::write;
}

bool read_descriptor(int fd, std::string& out, size_t size_hint)
{
    size_t used = out.size();
    out.resize(used + (size_hint ? size_hint + 1 : 8192));
    while (true) {
        if (used == out.size())
            out.resize(out.size() * 2);
        ssize_t got = ::read(fd, out.data() + used, std::min(out.size() - used, max_io));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (got == 0)
            break;
        used += static_cast<size_t>(got);
    }
    out.resize(used);
    return true;
}

namespace {

// The name node's trace gives a synchronous call made of one system call; empty for the calls
// made of several (readFile, writeFile, truncate and rm trace each of theirs) and for those node
// has no span for.
std::string_view sync_span_name(const FsRequest& request)
{
    bool follow = request.option;
    switch (request.op) {
    case FsOp::open: return "fs.sync.open";
    case FsOp::close: return "fs.sync.close";
    case FsOp::read: return "fs.sync.read";
    case FsOp::write: return "fs.sync.write";
    case FsOp::readv: return "fs.sync.read";
    case FsOp::writev: return "fs.sync.write";
    case FsOp::cp_tree: return {};
    case FsOp::stat: return follow ? "fs.sync.stat" : "fs.sync.lstat";
    case FsOp::fstat: return "fs.sync.fstat";
    case FsOp::exists: return "fs.sync.access";
    case FsOp::access: return "fs.sync.access";
    case FsOp::readdir: return "fs.sync.readdir";
    case FsOp::mkdir: return "fs.sync.mkdir";
    case FsOp::mkdtemp: return "fs.sync.mkdtemp";
    case FsOp::rmdir: return "fs.sync.rmdir";
    case FsOp::unlink: return "fs.sync.unlink";
    case FsOp::rename: return "fs.sync.rename";
    case FsOp::link: return "fs.sync.link";
    case FsOp::symlink: return "fs.sync.symlink";
    case FsOp::readlink: return "fs.sync.readlink";
    case FsOp::realpath: return "fs.sync.realpath";
    case FsOp::chmod: return "fs.sync.chmod";
    case FsOp::fchmod: return "fs.sync.fchmod";
    case FsOp::chown: return follow ? "fs.sync.chown" : "fs.sync.lchown";
    case FsOp::fchown: return "fs.sync.fchown";
    case FsOp::ftruncate: return "fs.sync.ftruncate";
    case FsOp::fsync: return "fs.sync.fsync";
    case FsOp::fdatasync: return "fs.sync.fdatasync";
    case FsOp::utimes: return follow ? "fs.sync.utimes" : "fs.sync.lutimes";
    case FsOp::futimes: return "fs.sync.futimes";
    case FsOp::copy_file: return "fs.sync.copyfile";
    case FsOp::statfs: return "fs.sync.statfs";
    case FsOp::read_file:
    case FsOp::write_file:
    case FsOp::rm:
    case FsOp::truncate:
        return {};
    }
    return {};
}

constexpr std::string_view sync_category = "node,node.fs,node.fs.sync";

}  // namespace

bool sync_calls_traced() { return trace_agent::started() && trace_agent::enabled(sync_category); }

SyncSpan::SyncSpan(bool on, std::string_view name)
    : m_name(on ? name : std::string_view())
{
    if (!m_name.empty())
        trace_agent::add_event('B', sync_category, m_name, std::nullopt, {});
}

// Keeps errno: the failure of the call inside the span is read after it.
SyncSpan::~SyncSpan()
{
    if (m_name.empty())
        return;
    int saved = errno;
    trace_agent::add_event('E', sync_category, m_name, std::nullopt, {});
    errno = saved;
}

namespace {

void run_one(const FsRequest& request, FsOutcome& outcome);

}

void run_fs_request(const FsRequest& request, FsOutcome& outcome)
{
    if (!request.traced)
        return run_one(request, outcome);
    SyncSpan span(true, sync_span_name(request));
    run_one(request, outcome);
}

namespace {

void run_one(const FsRequest& request, FsOutcome& outcome)
{
    const char* path = request.path.c_str();
    switch (request.op) {
    case FsOp::open: {
        int fd = open_retrying(path, request.flags, request.mode);
        if (fd < 0)
            return fail_path(outcome, Tag::open, request.path);
        return set_number(outcome, fd);
    }
    case FsOp::close:
        if (::close(request.fd) < 0 && errno != EINTR)
            fail_fd(outcome, Tag::close);
        return;
    case FsOp::read: return run_read(request, outcome);
    case FsOp::write: return run_write(request, outcome);
    case FsOp::readv: return run_readv(request, outcome);
    case FsOp::writev: return run_writev(request, outcome);
    case FsOp::cp_tree: return run_cp_tree(request, outcome);
    case FsOp::read_file: return run_read_file(request, outcome);
    case FsOp::write_file: return run_write_file(request, outcome);
    case FsOp::stat: return run_stat(request, outcome);
    case FsOp::fstat:
        if (do_statx(request.fd, "", AT_EMPTY_PATH, outcome.status) < 0)
            return fail_fd(outcome, Tag::fstat);
        outcome.kind = Kind::status;
        return;
    case FsOp::exists:
        outcome.kind = Kind::boolean;
        outcome.flag = !request.path.empty() && (embedded_file(request.path) || ::access(path, F_OK) == 0);
        return;
    case FsOp::access:
        if (::access(path, request.flags) < 0)
            fail_path(outcome, Tag::access, request.path);
        return;
    case FsOp::readdir: return run_readdir(request, outcome);
    case FsOp::mkdir: return run_mkdir(request, outcome);
    case FsOp::mkdtemp: {
        std::string pattern = request.path + "XXXXXX";
        // A failed call may have filled in the template: the error names the template itself.
        if (!::mkdtemp(pattern.data()))
            return fail_path(outcome, Tag::mkdtemp, request.path + "XXXXXX");
        outcome.kind = Kind::text;
        outcome.bytes = std::move(pattern);
        return;
    }
    case FsOp::rmdir:
        if (::rmdir(path) < 0)
            fail_path(outcome, Tag::rmdir, request.path);
        return;
    case FsOp::unlink:
        if (::unlink(path) < 0)
            fail_path(outcome, Tag::unlink, request.path);
        return;
    case FsOp::rm: return run_rm(request, outcome);
    case FsOp::rename: return run_two_paths(request, outcome, Tag::rename, ::rename);
    case FsOp::link: return run_two_paths(request, outcome, Tag::link, ::link);
    case FsOp::symlink: return run_two_paths(request, outcome, Tag::symlink, ::symlink);
    case FsOp::readlink: return run_readlink(request, outcome);
    case FsOp::realpath: return run_realpath(request, outcome);
    case FsOp::chmod:
        if (::chmod(path, request.mode) < 0)
            fail_path(outcome, Tag::chmod, request.path);
        return;
    case FsOp::fchmod:
        if (::fchmod(request.fd, request.mode) < 0)
            fail_fd(outcome, Tag::fchmod);
        return;
    case FsOp::chown: {
        bool follow = request.option;
        if ((follow ? ::chown(path, request.uid, request.gid) : ::lchown(path, request.uid, request.gid)) < 0)
            fail_path(outcome, follow ? Tag::chown : Tag::lchown, request.path);
        return;
    }
    case FsOp::fchown:
        if (::fchown(request.fd, request.uid, request.gid) < 0)
            fail_fd(outcome, Tag::fchown);
        return;
    case FsOp::truncate: return run_truncate(request, outcome);
    case FsOp::ftruncate:
        if (::ftruncate(request.fd, static_cast<off_t>(request.length)) < 0)
            fail_fd(outcome, Tag::ftruncate);
        return;
    case FsOp::fsync:
        if (::fsync(request.fd) < 0)
            fail_fd(outcome, Tag::fsync);
        return;
    case FsOp::fdatasync:
        if (::fdatasync(request.fd) < 0)
            fail_fd(outcome, Tag::fdatasync);
        return;
    case FsOp::utimes: {
        struct timespec times[2] = { seconds_to_time(request.times[0]), seconds_to_time(request.times[1]) };
        bool follow = request.option;
        if (::utimensat(AT_FDCWD, path, times, follow ? 0 : AT_SYMLINK_NOFOLLOW) < 0)
            fail_path(outcome, follow ? Tag::utime : Tag::lutime, request.path);
        return;
    }
    case FsOp::futimes: {
        struct timespec times[2] = { seconds_to_time(request.times[0]), seconds_to_time(request.times[1]) };
        if (::futimens(request.fd, times) < 0)
            fail_fd(outcome, Tag::futime);
        return;
    }
    case FsOp::copy_file: return run_copy_file(request, outcome);
    case FsOp::statfs:
        if (::statfs(path, &outcome.fs_status) < 0)
            return fail_path(outcome, Tag::statfs, request.path);
        outcome.kind = Kind::fs_status;
        return;
    }
}

}  // namespace

}  // namespace kiv::node_fs
