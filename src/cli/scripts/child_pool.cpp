/*
 * Runs a set of shell commands side by side and reports their output line by line. The caller
 * fills the children and callbacks and launches those that are ready; the loop then reads the
 * pipes, reaps the exits and calls back. An exit callback may launch further children, which keeps
 * the loop going. An interrupt is passed from the signal handler to the loop through one flag, and
 * the loop forwards it to the running children.
 */
#include "cli/scripts/child_pool.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli/commands.h"
#include "sys/env_map.h"
#include "sys/output.h"

namespace kiv::cli::scripts {

namespace {

// The handler only stores to this flag, since little else is allowed in a signal handler; run()
// acts on it at its next turn.
volatile sig_atomic_t interrupt_requested = 0;

void on_interrupt(int) { interrupt_requested = 1; }

// The monotonic clock keeps durations right when the wall clock is changed during a run.
uint64_t now_ns()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

// Reads what is available; true at end of stream.
bool drain(ChildPool& pool, size_t index, int stream)
{
    ScriptChild& child = pool.children[index];
    char buffer[16384];
    while (true) {
        ssize_t count = read(child.fds[stream], buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        // EAGAIN means the pipe is empty for now; any other error is treated like end of stream,
        // so the caller closes the pipe.
        if (count < 0)
            return errno != EAGAIN;
        if (count == 0)
            return true;
        // Text without a newline stays here between reads. After "ab\ncd" the callback gets "ab\n"
        // and "cd" waits for more.
        std::string& partial = child.partial[stream];
        partial.append(buffer, static_cast<size_t>(count));
        size_t start = 0;
        while (true) {
            size_t newline = partial.find('\n', start);
            if (newline == std::string::npos)
                break;
            // The view points into `partial`, so it is valid only during the call and the callback
            // must not change that string.
            pool.on_line(index, stream, std::string_view(partial).substr(start, newline + 1 - start));
            start = newline + 1;
        }
        partial.erase(0, start);
    }
}

// Sets the descriptor to -1, which is how run() knows to leave the stream out of polling; a second
// call does nothing.
void close_stream(ScriptChild& child, int stream)
{
    if (child.fds[stream] >= 0) {
        close(child.fds[stream]);
        child.fds[stream] = -1;
    }
}

}

void install_interrupt_flag()
{
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    // SA_RESETHAND restores the default action after the first SIGINT, so a second one ends the
    // runner itself.
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}

bool ChildPool::launch(size_t index)
{
    ScriptChild& child = children[index];
    int out_pipe[2];
    int err_pipe[2];
    // Close-on-exec keeps these descriptors out of other children. An inherited write end would
    // hold the pipe open and delay its end of stream.
    if (pipe2(out_pipe, O_CLOEXEC) != 0)
        return false;
    if (pipe2(err_pipe, O_CLOEXEC) != 0) {
        close(out_pipe[0]);
        close(out_pipe[1]);
        return false;
    }
    EnvMap& env = cli::process_environment();
    std::optional<std::string> previous_path;
    if (auto value = env.get("PATH"))
        previous_path = std::string(*value);
    // The child's PATH is put into the process environment just long enough to build its block,
    // then the old value is restored, or removed if there was none.
    env.put("PATH", child.path_value);
    EnvBlock block = env.create_envp();
    if (previous_path)
        env.put("PATH", *previous_path);
    else
        env.remove("PATH");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    posix_spawn_file_actions_addchdir_np(&actions, child.cwd.c_str());
    std::string dash_c = "-c";
    char* argv[] = { shell.data(), dash_c.data(), child.command.data(), nullptr };
    Output::flush();
    int error = posix_spawn(&child.pid, shell.c_str(), &actions, nullptr, argv, block.envp());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write ends, or the pipes would not reach end of stream when the
    // child closes its own.
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (error != 0) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        return false;
    }
    child.fds[0] = out_pipe[0];
    child.fds[1] = err_pipe[0];
    // Lets drain() stop at an empty pipe instead of blocking the loop. Only the read ends change;
    // the child's writes still block.
    fcntl(child.fds[0], F_SETFL, O_NONBLOCK);
    fcntl(child.fds[1], F_SETFL, O_NONBLOCK);
    child.started = true;
    child.start_ns = now_ns();
    ++unfinished;
    return true;
}

// Sets `aborted` first, so run() does not send the signal again and exit callbacks can tell that
// nothing new should start.
void ChildPool::interrupt_all()
{
    aborted = true;
    for (ScriptChild& child : children) {
        if (child.started && !child.exited)
            kill(child.pid, SIGINT);
    }
}

void ChildPool::run()
{
    std::vector<pollfd> fds;
    std::vector<std::pair<size_t, int>> owners;
    while (unfinished > 0) {
        if (interrupt_requested && !aborted)
            interrupt_all();
        // Rebuilt each turn because streams close and callbacks launch children; `owners[k]` names
        // the child and stream behind `fds[k]`.
        fds.clear();
        owners.clear();
        for (size_t i = 0; i < children.size(); ++i) {
            for (int stream = 0; stream < 2; ++stream) {
                if (children[i].fds[stream] >= 0) {
                    fds.push_back({ children[i].fds[stream], POLLIN, 0 });
                    owners.emplace_back(i, stream);
                }
            }
        }
        // Exits are checked every turn; the timeout only bounds how late one is noticed.
        int ready = poll(fds.data(), fds.size(), 20);
        if (ready > 0) {
            for (size_t k = 0; k < fds.size(); ++k) {
                // Any event counts, not just POLLIN, because a hang-up must also lead to the read
                // that finds the end.
                if (fds[k].revents == 0)
                    continue;
                auto [index, stream] = owners[k];
                if (drain(*this, index, stream))
                    close_stream(children[index], stream);
            }
        }
        for (size_t i = 0; i < children.size(); ++i) {
            ScriptChild& child = children[i];
            if (!child.started || child.exited)
                continue;
            int status = 0;
            pid_t result = waitpid(child.pid, &status, WNOHANG);
            if (result == 0 || (result < 0 && errno == EINTR))
                continue;
            child.exited = true;
            child.end_ns = now_ns();
            if (result < 0)
                child.failed_to_run = true;
            else
                child.status = status;
            // Output still in the pipes belongs before the status line; a descendant that keeps
            // the pipe open does not hold the run.
            for (int stream = 0; stream < 2; ++stream) {
                if (child.fds[stream] >= 0) {
                    drain(*this, i, stream);
                    close_stream(child, stream);
                }
            }
            // Counted down before the callback, which may launch a child and count up again, so
            // the loop condition sees the right total.
            --unfinished;
            on_exit(i);
        }
        if (after_turn)
            after_turn();
    }
}

// Goes by index, not by time. If child 1 fails with 3 and child 0 is then killed by SIGINT, the
// result is 128 + 2 = 130. Children that did not run are ignored.
int ChildPool::exit_status() const
{
    for (const ScriptChild& child : children) {
        if (!child.exited)
            continue;
        if (child.failed_to_run)
            return 1;
        if (WIFSIGNALED(child.status)) {
            int signal = WTERMSIG(child.status);
            return signal >= 1 && signal <= 31 ? 128 + signal : 1;
        }
        if (WIFEXITED(child.status) && WEXITSTATUS(child.status) != 0)
            return WEXITSTATUS(child.status);
    }
    return 0;
}

}
