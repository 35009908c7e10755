#pragma once
// Starting a child process with posix_spawn (or fork and exec when it must run as another user or
// group, which posix_spawn cannot do), and the process handle (pidfd) that waits for its exit
// without reaping it. Every pipe and handle made here is close-on-exec, so no descriptor of ours
// leaks into a child beyond the ones a spawn asks for. Failures return the errno.

#include <cstdint>
#include <sys/resource.h>
#include <sys/types.h>
#include <vector>

namespace kiv::plat {

struct SpawnStdio {
    enum class Kind : uint8_t {
        inherit = 0,  // the child shares our descriptor of the same number
        ignore = 1,   // /dev/null
        pipe = 2,     // a new pipe; the parent keeps the other end
        fd = 3,       // the given descriptor of ours
        socket = 4,   // a Unix stream socket pair; the parent keeps one end, both ways (a message channel)
        closed = 5,   // not open in the child (only past 2)
    };
    Kind kind = Kind::inherit;
    int fd = -1;  // Kind::fd
};

struct SpawnOptions {
    const char* path = nullptr;        // the executable, searched by nobody: a path
    char* const* argv = nullptr;       // NUL-terminated; argv[0] may differ from path
    char* const* envp = nullptr;       // NUL-terminated; nullptr for our own environment
    const char* cwd = nullptr;         // nullptr or empty for ours
    // Child descriptor i is stdio[i]: 0, 1, 2 and any extra ones after them.
    std::vector<SpawnStdio> stdio;
    // A new session (and so a new process group) the child leads: not killed with our group.
    bool detached = false;
    // stdio[0] is a terminal (Kind::fd) that becomes the child's controlling terminal, in a new
    // session whose process group is the terminal's foreground one (a shell's job control and
    // SIGWINCH reach it).
    bool controlling_terminal = false;
    // Run the child as this user and group (setgroups to none first, as a privilege drop does).
    bool set_uid = false;
    bool set_gid = false;
    uid_t uid = 0;
    gid_t gid = 0;
};

struct SpawnResult {
    pid_t pid = 0;
    // Our end of each child descriptor of Kind::pipe (the write end of 0, the read end of the
    // others) and Kind::socket, -1 for the other kinds. Close-on-exec, blocking.
    std::vector<int> parent_fds;
};

// 0 with `result` filled, or the errno (ENOENT for a missing executable, EACCES, ENOTDIR for a bad
// cwd...). On failure nothing is left open and no child remains.
int spawn_process_posix(const SpawnOptions& options, SpawnResult& result);

// The children most recently started by spawn_process_posix, for finding the ones started since a
// mark (a test that timed out ends those). `spawn_mark` counts every spawn of the process;
// `spawned_since` stores the pids of the spawns after `mark` that are still remembered (the last
// 64) and returns how many it stored.
uint64_t spawn_mark();
int spawned_since(uint64_t mark, pid_t* buffer, int capacity);

// A descriptor that becomes readable when the process exits (close-on-exec), or -1 with errno.
int open_process_handle(pid_t pid);

// The wait(2) status and resource usage of a child that has exited, reaping it; -1 with errno.
// `block` false returns 0 while the child is still running.
int reap_child(pid_t pid, bool block, int& status, struct rusage& usage);

}  // namespace kiv::plat
