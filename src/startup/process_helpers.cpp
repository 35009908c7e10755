/*
 * Starts child processes and passes signals on to them, next to thin wrappers over system calls.
 * spawnWithFork forks, prepares the child and learns through a pipe whether the exec succeeded.
 * Signal forwarding is separate and shares the child's pid and one pending signal: install the
 * handlers before the child exists, call signal_forward_pending once signal_forward_child_pid is
 * set, and restore when the child is done.
 */
#include "startup/process_helpers.h"

#include "platform/sysinfo.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Each number indexes saved_actions, so an added signal must be below 32. Install and restore both
// walk this list.
constexpr int forwarded_signals[] = { SIGABRT, SIGALRM, SIGHUP, SIGINT, SIGTERM, SIGVTALRM, SIGXCPU, SIGXFSZ,
    SIGUSR2, SIGTRAP, SIGSYS, SIGQUIT, SIGIO };

// Indexed by signal number; Linux numbers all of these below 32.
struct sigaction saved_actions[32];
// A single slot: when several signals arrive before the pid is known, the last one is kept.
volatile sig_atomic_t pending_signal = 0;

// Runs in the forked child and sends errno to the parent, saving it first because later calls may
// change it. _exit skips the exit handlers and stdio buffers inherited from the parent.
[[noreturn]] void child_failed(int error_pipe)
{
    int error = errno;
    (void)!write(error_pipe, &error, sizeof error);
    close(error_pipe);
    int limit = getdtablesize();
    if (limit > 65536)
        limit = 65536;
    for (int fd = 0; fd < limit; fd++)
        close(fd);
    _exit(127);
}

void forward(int signal)
{
    sigset_t only, previous;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_BLOCK, &only, &previous);
    kill(signal_forward_child_pid, signal);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void signal_forward_handler(int signal)
{
    if (signal_forward_child_pid != 0)
        forward(signal);
    else
        pending_signal = signal;
}

}

extern "C" {

// Zero means no child. It is tested before each forward, because kill with pid 0 would signal the
// caller's own process group.
pid_t signal_forward_child_pid = 0;

// Returns 0 or an errno value, and writes `pid_out` only on success. If `path` does not exist,
// execve fails with ENOENT, the child writes that number to the pipe, and the parent reads it,
// reaps the child and returns it.
int spawnWithFork(pid_t* pid_out, const char* path, const SpawnRequest* request, char* const* argv, char* const* envp)
{
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0)
        return errno;
    fcntl(pipe_fds[1], F_SETFD, FD_CLOEXEC);

    sigset_t all, old_mask;
    sigfillset(&all);
    // Blocked across the fork so that no handler of the parent can run in the child before the
    // loop below has reset them.
    sigprocmask(SIG_SETMASK, &all, &old_mask);
    int old_cancel = 0;
    // read and waitpid are cancellation points; a thread cancelled there would leave the pipe open
    // and the signals blocked.
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &old_cancel);

    pid_t pid = fork();
    if (pid == 0) {
        close(pipe_fds[0]);
        int error_pipe = pipe_fds[1];
        // Exec resets caught signals by itself but keeps ignored ones ignored, so the defaults are
        // set explicitly.
        for (int signal = 1; signal < 32; signal++) {
            struct sigaction action {};
            action.sa_handler = SIG_DFL;
            sigemptyset(&action.sa_mask);
            sigaction(signal, &action, nullptr);
        }
        // Only a session leader can acquire a controlling terminal, so setsid precedes the ioctl.
        // It also creates a process group, which makes setpgid unnecessary.
        if (request->new_session || request->controlling_terminal != -1)
            setsid();
        else if (request->new_process_group)
            setpgid(0, 0);
        if (request->controlling_terminal != -1)
            ioctl(request->controlling_terminal, TIOCSCTTY, 0);
        if (request->working_directory && chdir(request->working_directory) != 0)
            child_failed(error_pipe);
        int highest = 0;
        for (size_t i = 0; i < request->action_count; i++) {
            const SpawnFileAction& action = request->actions[i];
            if (action.kind == 3) {
                int opened = open(action.path, action.flags, action.mode);
                if (opened < 0)
                    child_failed(error_pipe);
                // open may return the wanted number itself; closing it then would undo the action.
                if (opened != action.fd) {
                    if (dup2(opened, action.fd) < 0) {
                        int error = errno;
                        close(opened);
                        errno = error;
                        child_failed(error_pipe);
                    }
                    if (close(opened) != 0)
                        child_failed(error_pipe);
                }
                if (action.fd > highest)
                    highest = action.fd;
            } else if (action.kind == 2) {
                // dup2 onto the same number leaves close-on-exec set, so the flag is cleared by
                // hand. Zeroing errno first lets one test cover both fcntl calls.
                if (action.fd == action.second_fd) {
                    int saved = errno;
                    errno = 0;
                    int flags = fcntl(action.fd, F_GETFD);
                    fcntl(action.fd, F_SETFD, flags & ~FD_CLOEXEC);
                    if (errno != 0)
                        child_failed(error_pipe);
                    errno = saved;
                } else if (dup2(action.fd, action.second_fd) < 0) {
                    child_failed(error_pipe);
                }
                if (action.second_fd > highest)
                    highest = action.second_fd;
            } else {
                close(action.fd);
            }
        }
        // The mask survives exec, so without this the new program would start with its signals
        // blocked.
        sigprocmask(SIG_SETMASK, &old_mask, nullptr);
        int limit = getdtablesize();
        if (limit > 65536)
            limit = 65536;
        // With targets 0, 1 and 2 this starts at 3, so descriptors above the targets do not leak
        // into the new program.
        for (int fd = highest + 1; fd < limit; fd++) {
            int flags = fcntl(fd, F_GETFD);
            if (flags >= 0)
                fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
        }
        // The error pipe is above every target and now close-on-exec: a successful exec closes it.
        execve(path, argv, envp ? envp : environ);
        child_failed(error_pipe);
    }

    int result = 0;
    if (pid < 0) {
        result = errno;
        close(pipe_fds[0]);
        close(pipe_fds[1]);
    } else {
        // While the parent holds a write end, read cannot report end of file and would wait
        // forever after a successful exec.
        close(pipe_fds[1]);
        int child_error = 0;
        ssize_t n;
        do {
            n = read(pipe_fds[0], &child_error, sizeof child_error);
        } while (n < 0 && errno == EINTR);
        int read_error = errno;
        close(pipe_fds[0]);
        if (n == 0) {
            if (pid_out)
                *pid_out = pid;
        } else {
            int status;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            // A full int is the child's errno, a partial one becomes EIO, and a failed read
            // returns its own error.
            result = n == sizeof child_error ? child_error : n > 0 ? EIO : read_error;
        }
    }
    sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    pthread_setcancelstate(old_cancel, nullptr);
    return result;
}

// Pair each call with signal_forward_restore: a second install would save the forwarding handler
// as the previous action.
void signal_forward_install()
{
    pending_signal = 0;
    for (int signal : forwarded_signals) {
        struct sigaction action {};
        action.sa_handler = signal_forward_handler;
        sigemptyset(&action.sa_mask);
        // The handler runs once per signal, after which the default applies: a first SIGINT is
        // forwarded, a second ends this process.
        action.sa_flags = SA_RESETHAND;
        sigaction(signal, &action, &saved_actions[signal]);
    }
}

void signal_forward_pending()
{
    int signal = pending_signal;
    pending_signal = 0;
    if (signal != 0 && signal_forward_child_pid != 0)
        forward(signal);
}

void signal_forward_restore()
{
    // Cleared first, so a late signal is not sent to a pid that may already belong to another
    // process.
    signal_forward_child_pid = 0;
    for (int signal : forwarded_signals)
        sigaction(signal, &saved_actions[signal], nullptr);
    std::memset(saved_actions, 0, sizeof saved_actions);
}

// Opening by name gives a separate file description, so O_NONBLOCK does not affect others sharing
// `fd`. The caller closes the result; -1 means failure.
int kiv_reopen_tty_nonblocking(int fd, int flags)
{
    if (kiv::plat::is_pseudo_terminal_master(fd))
        return -1;
    char name[1025];
    if (ttyname_r(fd, name, sizeof name) != 0)
        return -1;
    return open(name, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

bool is_executable_file(const char* path) { return kiv::plat::is_executable_file(path); }

int set_process_priority(pid_t pid, int priority) { return setpriority(PRIO_PROCESS, id_t(pid), priority); }

long clock_ticks_per_second() { return sysconf(_SC_CLK_TCK); }

long online_cpu_count() { return sysconf(_SC_NPROCESSORS_ONLN); }

uint64_t process_physical_footprint() { return kiv::plat::process_physical_footprint(); }

}

// The trampoline leaves every argument register as the caller set it, so it is a plain jump.
#if defined(__x86_64__)
asm(".text\n"
    ".globl call_trampoline\n"
    ".type call_trampoline, @function\n"
    "call_trampoline:\n"
    "    jmp *%rdi\n"
    ".size call_trampoline, .-call_trampoline\n");
#elif defined(__aarch64__)
// A branch without link keeps the return address, so the target returns directly to the
// trampoline's caller and still sees its own address as first argument.
asm(".text\n"
    ".globl call_trampoline\n"
    ".type call_trampoline, %function\n"
    "call_trampoline:\n"
    "    br x0\n"
    ".size call_trampoline, .-call_trampoline\n");
#endif
