#include "platform/spawn.h"

#include <algorithm>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kiv::plat {

namespace {

struct FileActions {
    posix_spawn_file_actions_t actions;
    FileActions() { posix_spawn_file_actions_init(&actions); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
};

struct Attributes {
    posix_spawnattr_t attributes;
    Attributes() { posix_spawnattr_init(&attributes); }
    ~Attributes() { posix_spawnattr_destroy(&attributes); }
};

void close_all(std::vector<int>& fds) {
    for (int& fd : fds) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
}

}  // namespace

int spawn_process_posix(const SpawnOptions& options, SpawnResult& result) {
    result.pid = 0;
    result.parent_fds.assign(options.stdio.size(), -1);
    // The child's ends, closed in the parent once the child started.
    std::vector<int> child_fds(options.stdio.size(), -1);

    FileActions files;
    Attributes attributes;
    int error = 0;
    for (size_t i = 0; i < options.stdio.size() && error == 0; ++i) {
        const SpawnStdio& stdio = options.stdio[i];
        int target = static_cast<int>(i);
        switch (stdio.kind) {
            case SpawnStdio::Kind::inherit:
                // Descriptors above 2 are close-on-exec in a process of ours: hand them on explicitly.
                if (target > 2) error = posix_spawn_file_actions_adddup2(&files.actions, target, target);
                break;
            case SpawnStdio::Kind::ignore:
                error = posix_spawn_file_actions_addopen(&files.actions, target, "/dev/null",
                    target == 0 ? O_RDONLY : O_RDWR, 0);
                break;
            case SpawnStdio::Kind::pipe: {
                int ends[2];
                if (pipe2(ends, O_CLOEXEC) != 0) {
                    error = errno;
                    break;
                }
                bool child_reads = target == 0;
                child_fds[i] = child_reads ? ends[0] : ends[1];
                result.parent_fds[i] = child_reads ? ends[1] : ends[0];
                error = posix_spawn_file_actions_adddup2(&files.actions, child_fds[i], target);
                break;
            }
            case SpawnStdio::Kind::socket: {
                int ends[2];
                if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
                    error = errno;
                    break;
                }
                child_fds[i] = ends[1];
                result.parent_fds[i] = ends[0];
                error = posix_spawn_file_actions_adddup2(&files.actions, ends[1], target);
                break;
            }
            case SpawnStdio::Kind::fd:
                if (stdio.fd < 0) {
                    error = EBADF;
                    break;
                }
                // glibc clears close-on-exec when a descriptor is duplicated onto itself.
                error = posix_spawn_file_actions_adddup2(&files.actions, stdio.fd, target);
                break;
        }
    }
    // Libraries of ours open descriptors without close-on-exec (the engine's /dev/urandom): the
    // child keeps only the ones it was given.
    if (error == 0)
        error = posix_spawn_file_actions_addclosefrom_np(&files.actions, std::max<int>(3, static_cast<int>(options.stdio.size())));
    if (error == 0 && options.cwd && options.cwd[0])
        error = posix_spawn_file_actions_addchdir_np(&files.actions, options.cwd);

    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (options.detached) flags |= POSIX_SPAWN_SETSID;
    if (error == 0) {
        // The child starts with every signal at its default action and none blocked, whatever
        // this process ignores or blocks for its own loop.
        sigset_t all;
        sigfillset(&all);
        sigset_t none;
        sigemptyset(&none);
        error = posix_spawnattr_setsigdefault(&attributes.attributes, &all);
        if (error == 0) error = posix_spawnattr_setsigmask(&attributes.attributes, &none);
        if (error == 0) error = posix_spawnattr_setflags(&attributes.attributes, flags);
    }
    if (error == 0) {
        pid_t pid = 0;
        char* const* envp = options.envp ? options.envp : environ;
        error = posix_spawn(&pid, options.path, &files.actions, &attributes.attributes, options.argv, envp);
        if (error == 0) result.pid = pid;
    }
    close_all(child_fds);
    if (error != 0) close_all(result.parent_fds);
    return error;
}

int open_process_handle(pid_t pid) {
    // glibc 2.36 declares pidfd_open without C linkage in C++: call the system call directly.
    // pidfd_open's descriptors are always close-on-exec.
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

int reap_child(pid_t pid, bool block, int& status, struct rusage& usage) {
    for (;;) {
        pid_t got = wait4(pid, &status, block ? 0 : WNOHANG, &usage);
        if (got >= 0) return got;
        if (errno != EINTR) return -1;
    }
}

}  // namespace kiv::plat
