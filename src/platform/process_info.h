#pragma once
// libproc's process queries (proc_pidinfo, proc_listchildpids, proc_listallpids) on /proc.
// A process is identified by (pid, start time): Linux has no unique id that survives pid reuse, and
// no "unique id of the forking process" after re-parenting, so tree walks become a child subreaper
// (orphaned descendants re-parent to us and stay findable) and rescan instead.
// Failures return false or -1 with errno (ESRCH for a process that does not exist).

#include <cstdint>
#include <sys/types.h>

namespace kiv::plat {

struct ProcessIdentity {
    pid_t pid = 0;
    uint64_t start_time = 0;  // clock ticks after boot (field 22 of /proc/<pid>/stat)

    bool operator==(const ProcessIdentity&) const = default;
};

// The PROC_PIDTBSDINFO fields the callers read.
struct ProcBsdInfo {
    pid_t pid = 0;
    pid_t ppid = 0;
    pid_t pgid = 0;
    pid_t session = 0;
    char state = 0;            // R, S, D, Z, T, ...
    uint64_t start_time = 0;   // clock ticks after boot
    char comm[16] = {};        // command name, NUL-terminated
};

bool proc_pidinfo_bsd(pid_t pid, ProcBsdInfo& info);

bool process_identity(pid_t pid, ProcessIdentity& identity);

// The parent's pid, or -1 with errno.
pid_t process_parent_pid(pid_t pid);

// Stores up to `capacity` pids of `pid`'s children (of every thread) and returns how many were
// stored, or -1 with errno.
int proc_listchildpids(pid_t pid, pid_t* buffer, int capacity);

// Stores up to `capacity` pids of every process and returns how many were stored, or -1 with errno.
int proc_listallpids(pid_t* buffer, int capacity);

// Orphaned descendants re-parent to this process instead of to init. 0, or -1 with errno.
int become_child_subreaper();

bool is_child_subreaper();

// Shows `title` as the process's command line (/proc/<pid>/cmdline, what ps prints) by writing it
// over the argument strings the process started with, cut to their length, and, called on the
// main thread, as the process name. Nothing may read those strings afterwards. Not thread-safe.
void set_process_title(char** argv, size_t argc, const char* title, size_t length);

}  // namespace kiv::plat
