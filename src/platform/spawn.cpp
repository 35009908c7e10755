#include "platform/spawn.h"

#include <algorithm>
#include <atomic>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <pthread.h>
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

// One step of the child's set-up before exec, in the order posix_spawn's file actions would run.
struct ChildStep {
    enum class Kind : uint8_t { dup, open_null, close } kind;
    int from;
    int target;
};

// Only async-signal-safe calls between fork and exec: the parent has other threads. A failure
// sends its errno up the close-on-exec pipe and ends the child.
[[noreturn]] void run_child(const SpawnOptions& options, const std::vector<ChildStep>& steps, char* const* envp, const char* terminal_path, int report)
{
    auto fail = [report](int error) {
        while (write(report, &error, sizeof error) < 0 && errno == EINTR) {}
        _exit(127);
    };
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signal != SIGKILL && signal != SIGSTOP) {
            struct sigaction action {};
            action.sa_handler = SIG_DFL;
            sigaction(signal, &action, nullptr);
        }
    }
    if ((options.detached || terminal_path) && setsid() < 0) fail(errno);
    // A session leader opening a terminal takes it as its controlling terminal.
    if (terminal_path) {
        int terminal = open(terminal_path, O_RDWR);
        if (terminal < 0) fail(errno);
        close(terminal);
    }
    // The report pipe must not be one of the child's targets.
    int top = static_cast<int>(options.stdio.size());
    if (report < top) {
        int moved = fcntl(report, F_DUPFD_CLOEXEC, top);
        if (moved < 0) fail(errno);
        report = moved;
    }
    for (const ChildStep& step : steps) {
        if (step.kind == ChildStep::Kind::close) {
            close(step.target);
        } else if (step.kind == ChildStep::Kind::open_null) {
            int fd = open("/dev/null", step.target == 0 ? O_RDONLY : O_RDWR);
            if (fd < 0) fail(errno);
            if (fd != step.target) {
                if (dup2(fd, step.target) < 0) fail(errno);
                close(fd);
            }
        } else if (step.from == step.target) {
            // Kept across exec, as posix_spawn's dup onto itself does.
            int flags = fcntl(step.target, F_GETFD);
            if (flags < 0 || fcntl(step.target, F_SETFD, flags & ~FD_CLOEXEC) < 0) fail(errno);
        } else if (dup2(step.from, step.target) < 0) {
            fail(errno);
        }
    }
    // Everything above the child's own descriptors goes, but for the report pipe (close-on-exec).
    for (int fd = std::max(3, top); fd < report; ++fd) close(fd);
    if (syscall(SYS_close_range, report + 1, ~0U, 0) < 0) {}
    if (options.cwd && options.cwd[0] && chdir(options.cwd) < 0) fail(errno);
    if (setgroups(0, nullptr) < 0 && errno != EPERM) fail(errno);
    if (options.set_gid && setgid(options.gid) < 0) fail(errno);
    if (options.set_uid && setuid(options.uid) < 0) fail(errno);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(options.path, options.argv, envp);
    fail(errno);
}

int fork_and_exec(const SpawnOptions& options, const std::vector<ChildStep>& steps, const char* terminal_path, pid_t& pid)
{
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return errno;
    char* const* envp = options.envp ? options.envp : environ;
    // No handler of ours may run in the child before its dispositions are reset.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    pid = fork();
    if (pid == 0) {
        close(report[0]);
        run_child(options, steps, envp, terminal_path, report[1]);
    }
    int error = pid < 0 ? errno : 0;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    close(report[1]);
    if (pid > 0) {
        int child_error = 0;
        ssize_t got;
        while ((got = read(report[0], &child_error, sizeof child_error)) < 0 && errno == EINTR) {}
        if (got == static_cast<ssize_t>(sizeof child_error)) {
            // It never reached exec: reap it here so no zombie stays behind.
            int status;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
            error = child_error;
            pid = 0;
        }
    }
    close(report[0]);
    return error;
}

}  // namespace

namespace {

constexpr uint64_t remembered_spawns = 64;
std::atomic<uint64_t> spawn_count { 0 };
std::atomic<pid_t> recent_spawns[remembered_spawns] = {};

// Workers spawn on their own threads: each spawn claims its slot first.
void remember_spawn(pid_t pid) {
    uint64_t index = spawn_count.fetch_add(1, std::memory_order_acq_rel);
    recent_spawns[index % remembered_spawns].store(pid, std::memory_order_release);
}

}  // namespace

uint64_t spawn_mark() { return spawn_count.load(std::memory_order_acquire); }

int spawned_since(uint64_t mark, pid_t* buffer, int capacity) {
    uint64_t end = spawn_count.load(std::memory_order_acquire);
    uint64_t first = std::max(mark, end > remembered_spawns ? end - remembered_spawns : 0);
    int count = 0;
    for (uint64_t i = first; i < end && count < capacity; ++i) {
        pid_t pid = recent_spawns[i % remembered_spawns].load(std::memory_order_acquire);
        if (pid > 0) buffer[count++] = pid;
    }
    return count;
}

int spawn_process_posix(const SpawnOptions& options, SpawnResult& result) {
    result.pid = 0;
    bool credentials = options.set_uid || options.set_gid;
    std::vector<ChildStep> steps;
    result.parent_fds.assign(options.stdio.size(), -1);
    // The child's ends, closed in the parent once the child started.
    std::vector<int> child_fds(options.stdio.size(), -1);
    // Copies of given descriptors that are themselves targets: the child's earlier steps may have
    // replaced the original by the time it is duplicated.
    std::vector<int> lifted;
    int top = static_cast<int>(options.stdio.size());
    auto lift = [top](int fd) { return fd < top ? fcntl(fd, F_DUPFD_CLOEXEC, top) : fd; };

    FileActions files;
    Attributes attributes;
    int error = 0;
    char terminal_path[128] = {};
    if (options.controlling_terminal) {
        if (options.stdio.empty() || options.stdio[0].kind != SpawnStdio::Kind::fd)
            return EINVAL;
        if (int failed = ttyname_r(options.stdio[0].fd, terminal_path, sizeof terminal_path))
            return failed;
        // Runs after the new session starts; stdio 0 replaces it next.
        error = posix_spawn_file_actions_addopen(&files.actions, 0, terminal_path, O_RDWR, 0);
    }
    for (size_t i = 0; i < options.stdio.size() && error == 0; ++i) {
        const SpawnStdio& stdio = options.stdio[i];
        int target = static_cast<int>(i);
        switch (stdio.kind) {
            case SpawnStdio::Kind::inherit:
                // Descriptors above 2 are close-on-exec in a process of ours: hand them on explicitly.
                if (target > 2) {
                    error = posix_spawn_file_actions_adddup2(&files.actions, target, target);
                    steps.push_back({ ChildStep::Kind::dup, target, target });
                }
                break;
            case SpawnStdio::Kind::ignore:
                error = posix_spawn_file_actions_addopen(&files.actions, target, "/dev/null",
                    target == 0 ? O_RDONLY : O_RDWR, 0);
                steps.push_back({ ChildStep::Kind::open_null, -1, target });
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
                if (int moved = lift(child_fds[i]); moved != child_fds[i]) {
                    int lift_error = errno;
                    close(child_fds[i]);
                    child_fds[i] = moved;
                    if (moved < 0) {
                        error = lift_error;
                        break;
                    }
                }
                error = posix_spawn_file_actions_adddup2(&files.actions, child_fds[i], target);
                steps.push_back({ ChildStep::Kind::dup, child_fds[i], target });
                break;
            }
            case SpawnStdio::Kind::socket: {
                int ends[2];
                if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
                    error = errno;
                    break;
                }
                child_fds[i] = lift(ends[1]);
                result.parent_fds[i] = ends[0];
                int lift_error = errno;
                if (child_fds[i] != ends[1])
                    close(ends[1]);
                if (child_fds[i] < 0) {
                    error = lift_error;
                    break;
                }
                error = posix_spawn_file_actions_adddup2(&files.actions, child_fds[i], target);
                steps.push_back({ ChildStep::Kind::dup, child_fds[i], target });
                break;
            }
            case SpawnStdio::Kind::fd:
                if (stdio.fd < 0) {
                    error = EBADF;
                    break;
                }
                // glibc clears close-on-exec when a descriptor is duplicated onto itself.
                if (stdio.fd != target && stdio.fd < top) {
                    int copy = lift(stdio.fd);
                    if (copy < 0) {
                        error = errno;
                        break;
                    }
                    lifted.push_back(copy);
                    error = posix_spawn_file_actions_adddup2(&files.actions, copy, target);
                    steps.push_back({ ChildStep::Kind::dup, copy, target });
                    break;
                }
                error = posix_spawn_file_actions_adddup2(&files.actions, stdio.fd, target);
                steps.push_back({ ChildStep::Kind::dup, stdio.fd, target });
                break;
            case SpawnStdio::Kind::closed:
                // glibc reports only descriptors out of range for a close action.
                error = posix_spawn_file_actions_addclose(&files.actions, target);
                steps.push_back({ ChildStep::Kind::close, -1, target });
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
    if (options.detached || options.controlling_terminal) flags |= POSIX_SPAWN_SETSID;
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
    if (error == 0 && credentials) {
        pid_t pid = 0;
        error = fork_and_exec(options, steps, options.controlling_terminal ? terminal_path : nullptr, pid);
        if (error == 0) result.pid = pid;
    } else if (error == 0) {
        pid_t pid = 0;
        char* const* envp = options.envp ? options.envp : environ;
        error = posix_spawn(&pid, options.path, &files.actions, &attributes.attributes, options.argv, envp);
        if (error == 0) result.pid = pid;
    }
    close_all(child_fds);
    close_all(lifted);
    if (error != 0) close_all(result.parent_fds);
    else remember_spawn(result.pid);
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
