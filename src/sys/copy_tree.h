#pragma once
// Copying a file or a directory tree on the worker pool: the walking worker creates directories
// and hands every other entry to a task of its own, so files copy in parallel. A count of
// outstanding units decides when the copy is finished; the first failure is the one reported.
// Serves the shell's cp and node:fs's cp.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <sys/stat.h>

#include "sys/sys_error.h"
#include "sys/thread_pool.h"

namespace kiv::sys {

// How one entry is copied. The shell's cp writes over an existing file in place and copies a
// link's target text as it is; node's fs.cp replaces the file with a new one and points a
// relative link at the absolute path of its target, unless asked for verbatim links.
struct CopyEntryStyle {
    bool exclusive = false;          // an existing destination fails with EEXIST
    bool replace_by_unlink = false;  // an existing destination file or link is removed first
    bool resolve_links = false;      // relative link targets become absolute
    // node's fs.cp: an existing link that points into the source link's target (or, for a link
    // to a directory, holds it) is refused with EINVAL (syscall "symlink", both links' paths).
    bool refuse_links_into_source = false;
};

// Copies one non-directory entry: a symbolic link as a link, a regular file with its mode; other
// kinds fail with ENOTSUP (syscall "copyfile"). Missing parents of `dest` are created. `known` is
// the source's lstat when read. A failed file copy names both paths with syscall "copyfile".
Maybe<void> copy_entry(const char* source, const char* dest, CopyEntryStyle style, const struct stat* known);

class CopyTreeTask {
public:
    // Paths are limited to 1,023 bytes, joined paths included (ENAMETOOLONG, "copyfile").
    static constexpr size_t path_capacity = 1024;

    std::string src;
    std::string dest;
    bool recursive = false;
    bool error_on_exist = false;
    bool force = true;
    // node's fs.cp: files and links replaced through unlink, relative links resolved (unless
    // `verbatim_links`), and the directories it creates given their source's mode once the copy
    // is over.
    bool node_semantics = false;
    bool verbatim_links = false;

    // Called on any worker for every copied file and created directory, when set.
    void (*on_copied)(void* context, std::string_view src, std::string_view dest) = nullptr;
    // Called once, on the worker that finished the last unit; from then on the task belongs to
    // the owner again (`result` is final).
    void (*on_done)(CopyTreeTask* task) = nullptr;
    void* context = nullptr;

    std::optional<SysError> result;

    // Schedules the first step on the process-wide pool.
    void start();

private:
    struct Subtask;

    static void run_first_step(ThreadPoolTask* pool_task);
    bool copy_directory(char* source, size_t source_len, char* destination, size_t destination_len);
    void copy_file_unit(const char* source, const char* destination, const struct stat* known, bool first_step);
    void record(SysError error);
    void finish_unit();
    CopyEntryStyle entry_style() const
    {
        return { error_on_exist || !force, node_semantics, node_semantics && !verbatim_links, node_semantics };
    }

    // Directories created under node's semantics and the modes they get at the end; written by
    // the walking worker only, read by the one that finishes last.
    struct CreatedDirectory {
        std::string path;
        mode_t mode;
    };
    std::vector<CreatedDirectory> created_directories_;

    // The pool link first, so the link's address leads back to the task.
    struct PoolLink {
        ThreadPoolTask task;
        CopyTreeTask* owner = nullptr;
    };
    PoolLink pool_link_;
    std::atomic<uint64_t> pending_{1};
    std::atomic<bool> result_set_{false};
};

} // namespace kiv::sys
