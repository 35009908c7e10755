#include "sys/spawn_sync.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>
#include <sys/wait.h>

#include "platform/limits.h"
#include "sys/which.h"

namespace kiv::spawn_sync {

namespace {

// Nanoseconds, so that a timeout never ends before its whole time has passed (counting in whole
// milliseconds from a truncated start could kill the child up to a millisecond early).
uint64_t now_ns() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000 + static_cast<uint64_t>(now.tv_nsec);
}

// The PATH a bare program name is searched along: the given environment's, else ours.
std::string_view search_path(const Options& options) {
    // Without a PATH a bare name is still looked for in the system's default folders, as node does.
    constexpr std::string_view fallback = "/usr/bin:/bin";
    if (options.env) {
        for (const std::string& entry : *options.env)
            if (entry.starts_with("PATH=")) return std::string_view(entry).substr(5);
        return fallback;
    }
    const char* ours = getenv("PATH");
    return ours ? std::string_view(ours) : fallback;
}

struct OwnedFd {
    int fd = -1;
    OwnedFd() = default;
    OwnedFd(OwnedFd&& other) noexcept : fd(other.fd) { other.fd = -1; }
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    ~OwnedFd() { reset(); }
    void reset() {
        if (fd >= 0) close(fd);
        fd = -1;
    }
};

// Writes without dying of SIGPIPE when the child closed its input early: the signal is blocked on
// this thread for the write and a pending one taken away.
ssize_t write_without_sigpipe(int fd, const char* data, size_t size) {
    sigset_t pipe_only, previous;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_only, &previous);
    ssize_t written = write(fd, data, size);
    int saved = errno;
    if (written < 0 && saved == EPIPE) {
        struct timespec zero = { 0, 0 };
        sigset_t pending;
        sigpending(&pending);
        if (sigismember(&pending, SIGPIPE) && !sigismember(&previous, SIGPIPE)) sigtimedwait(&pipe_only, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = saved;
    return written;
}

}  // namespace

Maybe<plat::SpawnResult> start(const Options& options) {
    std::string path = options.file;
    if (options.file.find('/') == std::string::npos) {
        char buffer[plat::path_max];
        auto found = which(buffer, search_path(options), options.cwd, options.file);
        if (!found) return fail(SysError::with_path(ENOENT, SyscallTag::posix_spawn, options.file));
        path.assign(*found);
    }

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(options.argv0 ? options.argv0->c_str() : options.file.c_str()));
    for (const std::string& arg : options.args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    if (options.env) {
        for (const std::string& entry : *options.env) envp.push_back(const_cast<char*>(entry.c_str()));
        envp.push_back(nullptr);
    }

    plat::SpawnOptions spawn_options;
    spawn_options.path = path.c_str();
    spawn_options.argv = argv.data();
    spawn_options.envp = options.env ? envp.data() : nullptr;
    spawn_options.cwd = options.cwd.c_str();
    spawn_options.stdio.assign(options.stdio, options.stdio + 3);
    spawn_options.stdio.insert(spawn_options.stdio.end(), options.extra_stdio.begin(), options.extra_stdio.end());
    spawn_options.detached = options.detached;
    spawn_options.controlling_terminal = options.controlling_terminal;
    spawn_options.set_uid = options.uid.has_value();
    spawn_options.uid = options.uid.value_or(0);
    spawn_options.set_gid = options.gid.has_value();
    spawn_options.gid = options.gid.value_or(0);
    plat::SpawnResult started;
    if (int error = plat::spawn_process_posix(spawn_options, started))
        return fail(SysError::with_path(error, SyscallTag::posix_spawn, options.file));
    return started;
}

Maybe<Result> spawn(const Options& options) {
    auto begun = start(options);
    if (!begun) return fail(begun.error());
    plat::SpawnResult& started = *begun;

    Result result;
    result.pid = started.pid;
    const size_t count = started.parent_fds.size();
    // Without capture_extra a synchronous spawn talks to the child over 0, 1 and 2 only: our ends of
    // extra ones go at once.
    if (!options.capture_extra)
        for (size_t i = 3; i < count; ++i)
            if (started.parent_fds[i] >= 0) close(started.parent_fds[i]);
    OwnedFd input, exit_handle;
    // Our read end of each output by child descriptor (none at 0).
    std::vector<OwnedFd> outputs(count);
    std::vector<std::string*> captured(count, nullptr);
    if (options.capture_extra && count > 3) result.extra_bytes.resize(count - 3);
    for (size_t i = 1; i < count; ++i) {
        if (i >= 3 && !options.capture_extra) break;
        outputs[i].fd = started.parent_fds[i];
        captured[i] = i == 1 ? &result.stdout_bytes : i == 2 ? &result.stderr_bytes : &result.extra_bytes[i - 3];
    }
    input.fd = started.parent_fds[0];
    if (input.fd >= 0) {
        if (options.input.empty()) input.reset();
        else fcntl(input.fd, F_SETFL, fcntl(input.fd, F_GETFL) | O_NONBLOCK);
    }
    exit_handle.fd = plat::open_process_handle(started.pid);

    size_t input_written = 0;
    bool exited = false;
    bool killed = false;
    const uint64_t deadline = options.timeout_ms ? now_ns() + static_cast<uint64_t>(options.timeout_ms) * 1000000 : 0;
    auto outputs_open = [&] {
        for (const OwnedFd& output : outputs)
            if (output.fd >= 0) return true;
        return false;
    };
    // After a kill for a limit nothing more is read: a grandchild that keeps the pipes open must not
    // hold the call (node closes the pipes the same way).
    auto kill_child = [&] {
        if (!killed && !exited) kill(started.pid, options.kill_signal);
        killed = true;
        input.reset();
        for (OwnedFd& output : outputs) output.reset();
    };
    int status = 0;
    std::vector<struct pollfd> polls;
    std::vector<int> output_slot(count, -1);

    while (!exited || outputs_open()) {
        polls.clear();
        int input_slot = -1, exit_slot = -1;
        if (input.fd >= 0) {
            input_slot = static_cast<int>(polls.size());
            polls.push_back({ input.fd, POLLOUT, 0 });
        }
        for (size_t i = 1; i < count; ++i) {
            output_slot[i] = -1;
            if (outputs[i].fd < 0) continue;
            output_slot[i] = static_cast<int>(polls.size());
            polls.push_back({ outputs[i].fd, POLLIN, 0 });
        }
        if (!exited && exit_handle.fd >= 0) {
            exit_slot = static_cast<int>(polls.size());
            polls.push_back({ exit_handle.fd, POLLIN, 0 });
        }
        int wait_ms = -1;
        if (deadline && !killed) {
            uint64_t now = now_ns();
            if (now >= deadline) {
                result.timed_out = true;
                kill_child();
                continue;
            }
            // Rounded up: poll's wait may not end before the deadline.
            wait_ms = static_cast<int>(std::min<uint64_t>((deadline - now + 999999) / 1000000, INT32_MAX));
        }
        // Without a process handle the exit is looked for every 10 ms.
        if (!exited && exit_handle.fd < 0 && (wait_ms < 0 || wait_ms > 10)) wait_ms = 10;
        if (polls.empty() && wait_ms < 0) break;
        int ready = poll(polls.data(), static_cast<nfds_t>(polls.size()), wait_ms);
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0 && exit_handle.fd >= 0) continue;

        if (input_slot >= 0 && polls[input_slot].revents) {
            ssize_t written = write_without_sigpipe(input.fd, options.input.data() + input_written,
                options.input.size() - input_written);
            if (written > 0) input_written += static_cast<size_t>(written);
            if ((written < 0 && errno != EAGAIN && errno != EINTR) || input_written == options.input.size()) input.reset();
        }
        for (size_t i = 1; i < count; ++i) {
            if (output_slot[i] < 0 || !polls[output_slot[i]].revents || outputs[i].fd < 0) continue;
            char chunk[65536];
            ssize_t got = read(outputs[i].fd, chunk, sizeof chunk);
            if (got > 0) {
                std::string& kept = *captured[i];
                uint64_t room = options.max_buffer > kept.size() ? options.max_buffer - kept.size() : 0;
                uint64_t keep = std::min<uint64_t>(room, static_cast<uint64_t>(got));
                if (options.keep_crossing_read && kept.size() <= options.max_buffer) keep = static_cast<uint64_t>(got);
                kept.append(chunk, static_cast<size_t>(keep));
                if (static_cast<uint64_t>(got) > room) {
                    result.max_buffer_exceeded = true;
                    kill_child();
                }
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                outputs[i].reset();
            }
        }
        if (!exited && (exit_slot < 0 || polls[exit_slot].revents)) {
            struct rusage usage {};
            int reaped = plat::reap_child(started.pid, false, status, usage);
            if (reaped == started.pid) {
                exited = true;
                result.usage = usage;
                input.reset();
            } else if (reaped < 0) {
                exited = true;  // reaped elsewhere: no status to report
                status = -1;
            }
        }
    }
    if (!exited) {
        struct rusage usage {};
        if (plat::reap_child(started.pid, true, status, usage) == started.pid) result.usage = usage;
        else status = -1;
    }
    if (status >= 0) {
        if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
        else if (WIFSIGNALED(status)) result.signal_code = WTERMSIG(status);
    }
    return result;
}

}  // namespace kiv::spawn_sync
