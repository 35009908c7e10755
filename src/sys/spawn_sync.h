#pragma once
// Running a command to completion: its standard input fed from bytes, its outputs captured, with a
// time limit and an output limit that kill it, and its exit status and resource usage. The engine-free
// half of Kiv.spawnSync and child_process's synchronous forms.

#include <csignal>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "platform/spawn.h"
#include "sys/sys_error.h"

namespace kiv::spawn_sync {

struct Options {
    // The program: a bare name is searched along PATH (the one in `env` when given, else ours); a
    // name with a '/' is used as it stands, relative to `cwd`.
    std::string file;
    std::vector<std::string> args;     // argv[1...]
    std::optional<std::string> argv0;  // argv[0]; `file` when not given
    std::string cwd;                   // empty for ours
    std::optional<std::vector<std::string>> env;  // "NAME=value" entries; ours when not given
    plat::SpawnStdio stdio[3] = { { plat::SpawnStdio::Kind::pipe }, { plat::SpawnStdio::Kind::pipe },
        { plat::SpawnStdio::Kind::pipe } };
    // Child descriptors 3 and up: their pipes are closed on our side at once unless capture_extra,
    // which reads them as the two outputs are read (node's spawnSync output[3...]).
    std::vector<plat::SpawnStdio> extra_stdio;
    bool capture_extra = false;
    std::string input;                 // written to a piped standard input, which is then closed
    uint64_t timeout_ms = 0;           // 0: no limit
    int kill_signal = SIGTERM;         // sent when the time or the output limit is passed
    uint64_t max_buffer = UINT64_MAX;  // bytes kept of each output; more kills the child
    // Keep all of the one read that went over max_buffer (node's spawnSync), not just up to it.
    bool keep_crossing_read = false;
    bool detached = false;
    bool controlling_terminal = false;  // stdio[0] is the child's terminal (plat::SpawnOptions)
    std::optional<uint32_t> uid;       // run the child as this user
    std::optional<uint32_t> gid;       // and group
};

struct Result {
    int32_t pid = 0;
    // Exactly one of the two is set for a reaped child.
    std::optional<int> exit_code;
    std::optional<int> signal_code;
    std::string stdout_bytes;  // piped outputs only
    std::string stderr_bytes;
    std::vector<std::string> extra_bytes;  // descriptors 3 and up with capture_extra, empty when not piped
    struct rusage usage {};
    bool timed_out = false;           // killed for the time limit (Node reports ETIMEDOUT)
    bool max_buffer_exceeded = false; // killed for the output limit (Node reports ENOBUFS)
};

// Starts the command without waiting: the child and our ends of its pipes (blocking, close-on-exec).
// The failure to start is an error as for `spawn`.
Maybe<plat::SpawnResult> start(const Options& options);

// The failure to start is an error (SyscallTag::posix_spawn, the path is `file`); everything after the
// start, a kill included, is in the result.
Maybe<Result> spawn(const Options& options);

}  // namespace kiv::spawn_sync
