#pragma once
// Small C-ABI helpers through which the runtime and the bindings reach system facilities that need
// exact call sequences: a fork/exec start that can give the child a controlling terminal, signal
// forwarding to a synchronously awaited child, non-blocking terminal reopening, and a few facts.

#include <cstdint>
#include <sys/types.h>

extern "C" {

struct SpawnFileAction {
    uint8_t kind;          // 3 open `path` onto `fd`; 2 duplicate `fd` onto `second_fd`; other: close `fd`
    const char* path;
    int32_t fd;
    int32_t second_fd;
    int32_t flags;
    uint32_t mode;
};

struct SpawnRequest {
    const char* working_directory;   // null: inherit
    uint8_t new_session;
    uint8_t new_process_group;
    int32_t controlling_terminal;    // -1: none
    const SpawnFileAction* actions;
    size_t action_count;
};

// 0 with the child's id in `pid_out` (when given), or an errno value. A null `envp` passes the
// current environment. A child whose execve failed has been reaped (its status was 127).
int spawnWithFork(pid_t* pid_out, const char* path, const SpawnRequest* request, char* const* argv, char* const* envp);

// Forwarding of fatal and job-control signals to a child that a synchronous spawn waits for.
extern pid_t signal_forward_child_pid;
void signal_forward_install();
void signal_forward_pending();
void signal_forward_restore();

// A new non-blocking descriptor on the terminal behind `fd`, or -1 (a pseudo-terminal master, or
// not a terminal).
int kiv_reopen_tty_nonblocking(int fd, int flags);

bool is_executable_file(const char* path);
int set_process_priority(pid_t pid, int priority);
long clock_ticks_per_second();
long online_cpu_count();
uint64_t process_physical_footprint();

// Jumps to `function` with the caller's argument registers unchanged: the function gets its own
// address first and the caller's other arguments as they were, and its result is returned.
uint64_t call_trampoline(void* function, ...);

}
