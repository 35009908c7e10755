#pragma once
// Runs a body in a forked child with its standard error (and output) captured, for the paths that
// end the process: exits, crashes, reloads.

#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace kiv::testing {

struct ChildResult {
    int status = 0;
    std::string out;   // standard output and standard error, in order
};

template<typename Body>
ChildResult run_in_child(Body body)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[1]);
        body();
        _exit(0);
    }
    close(fds[1]);
    ChildResult result;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        result.out.append(buffer, size_t(n));
    close(fds[0]);
    waitpid(pid, &result.status, 0);
    return result;
}

inline bool exited_with(const ChildResult& result, int code) { return WIFEXITED(result.status) && WEXITSTATUS(result.status) == code; }
inline bool died_of(const ChildResult& result, int signal) { return WIFSIGNALED(result.status) && WTERMSIG(result.status) == signal; }

}
