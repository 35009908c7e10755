#pragma once
// node:fs's operations as records: a request holds one call's arguments in owned form (paths and
// strings copied, byte views as spans the caller keeps alive), `run_fs_request` performs it with
// plain system calls and fills the outcome. The same code serves the synchronous calls on the
// script thread and the asynchronous ones on the worker pool. Engine-free.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/uio.h>
#include <vector>

#include "sys/copy_tree.h"
#include "sys/sys_error.h"

namespace kiv::node_fs {

enum class FsOp : uint8_t {
    open, close, read, write, read_file, write_file, stat, fstat, exists, access, readdir, mkdir,
    mkdtemp, rmdir, unlink, rm, rename, link, symlink, readlink, realpath, chmod, fchmod, chown,
    fchown, truncate, ftruncate, fsync, fdatasync, utimes, futimes, copy_file, statfs, readv, writev,
    cp_tree,
};
inline constexpr unsigned fs_op_count = unsigned(FsOp::cp_tree) + 1;

struct FsRequest {
    FsOp op = FsOp::open;
    std::string path;            // the path, the prefix of mkdtemp, the source of two-path calls
    std::string dest;            // the second path
    int32_t fd = -1;
    bool has_fd = false;         // readFile and writeFile given a descriptor instead of a path
    int32_t flags = 0;           // open flags, or the access mode
    uint32_t mode = 0;
    int32_t encoding = -1;       // of string results; -1 for bytes
    int64_t position = -1;       // -1: the descriptor's own position
    int64_t length = 0;          // of truncate
    uint32_t uid = 0;
    uint32_t gid = 0;
    double times[2] = { 0, 0 };  // access and modification time, in seconds
    // Per operation: follow links (stat, chown, utimes), with kinds (readdir), recursive (mkdir, rm),
    // exclusive (copyFile).
    bool option = false;
    // Per operation: throw when missing (stat), as bytes (readdir), force (rm).
    bool second_option = false;
    // cp_tree: `option` errorOnExist, `second_option` force, `flags` 1 for verbatim links.
    std::span<uint8_t> bytes;    // the read target, or the written bytes when `data` is unused
    std::string data;            // written bytes copied from a string
    bool uses_data = false;
    // readv and writev: the views' bytes, one entry per view in order.
    std::vector<struct iovec> vectors;
    // A synchronous call while node's fs.sync trace category records: each system call is a span.
    bool traced = false;

    std::span<const uint8_t> written() const
    {
        if (uses_data)
            return { reinterpret_cast<const uint8_t*>(data.data()), data.size() };
        return bytes;
    }
};

struct FsOutcome {
    enum class Kind : uint8_t {
        nothing,    // undefined
        number,
        boolean,
        text,       // `bytes` as UTF-8 text
        encoded,    // `bytes` in the request's encoding, or as a Buffer
        status,     // `status`
        fs_status,  // `fs_status`
        entries,    // `names`, with `kinds` when asked for
    };
    // One listed name: its bytes in `name_bytes`.
    struct Name {
        uint32_t offset;
        uint32_t length;
    };
    Kind kind = Kind::nothing;
    bool failed = false;
    SysError error;
    double number = 0;
    bool flag = false;
    std::string bytes;
    struct statx status {};
    struct statfs fs_status {};
    std::string name_bytes;
    std::vector<Name> names;
    std::vector<uint8_t> kinds;

    std::string_view name(size_t index) const { return { name_bytes.data() + names[index].offset, names[index].length }; }

    void fail(SysError failure)
    {
        failed = true;
        error = std::move(failure);
    }
};

// Performs the request. Any thread but a pool worker: cp_tree waits for the pool.
void run_fs_request(const FsRequest& request, FsOutcome& outcome);

// A read (FsOp::read) made on the calling thread only when it needs no wait: the page cache has
// the bytes, or a pipe or socket has some. Returns the count read, or -1 when the call would have
// waited or failed (nothing was read; a worker's call then reports any error). `whole` is false
// when a regular file gave fewer bytes than asked: the rest may not be cached yet, and a read of
// the rest that waits completes the request as one blocking read would have.
int64_t read_without_waiting(const FsRequest& request, bool& whole);

// cp_tree's copy task filled from the request (node's semantics, recursive); the caller sets the
// completion and starts it.
void prepare_cp_tree(const FsRequest& request, sys::CopyTreeTask& task);

// Whether a synchronous call made now is traced (node's node.fs.sync category); one load while
// tracing is off.
bool sync_calls_traced();

// One span of the fs.sync trace category ("fs.sync.open", ...) around a system call; nothing when
// `on` is false.
class SyncSpan {
public:
    SyncSpan(bool on, std::string_view name);
    ~SyncSpan();
    SyncSpan(const SyncSpan&) = delete;
    SyncSpan& operator=(const SyncSpan&) = delete;

private:
    std::string_view m_name;
};

// The mode of a file readFile creates (given a flag such as 'a+'), as node's.
inline constexpr mode_t read_file_mode = 0666;

// Reads the rest of a descriptor into `out`; false with errno set on failure.
bool read_descriptor(int fd, std::string& out, size_t size_hint);

// Writes every byte, going on after short writes; false with errno set on failure.
bool write_descriptor(int fd, const uint8_t* bytes, size_t length);

// Where writing a whole file stopped.
enum class WriteStep : uint8_t { done, open, write };

// Opens the path, writes every byte and closes it, each system call a span when traced; the step
// that failed has errno set.
WriteStep write_whole_file(const char* path, int flags, mode_t mode, std::span<const uint8_t> bytes, bool traced);

}  // namespace kiv::node_fs
