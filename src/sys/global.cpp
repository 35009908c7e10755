/*
 * Ends the process by exit code or by signal, or replaces it through execve. raise_signal flushes
 * output and restores the terminal itself before the final call, while exit flushes and leaves the
 * rest to the hooks that std::exit runs. reload_process first sets a flag, and other threads end
 * themselves when they next call exit_thread_if_reloading. The stdio arrays are indexed by
 * descriptor and drive kiv_restore_stdio.
 */
#include "sys/global.h"

#include "base/panic.h"
#include "platform/futex.h"
#include "sys/argv.h"
#include "sys/mapping_faults.h"
#include "sys/output.h"
#include "sys/process_facts.h"
#include "sys/usage_counters.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <string>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace kiv {

int32_t stdio_is_terminal[3];
int32_t stdio_was_closed[3];
int32_t stdio_mode_changed[3];
struct termios stdio_saved_termios[3];
int32_t stdio_modes_saved[3];

namespace {

std::atomic<bool> reloading { false };
// Thread-local, so that the thread doing the reload passes exit_thread_if_reloading while the
// others end there.
thread_local bool reloading_thread = false;

void restore_one(int fd)
{
    sigset_t ttou, previous;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    // A background process group writing terminal modes would be stopped by SIGTTOU.
    pthread_sigmask(SIG_BLOCK, &ttou, &previous);
    // Only an interrupted call is repeated; any other failure ends the loop.
    while (tcsetattr(fd, TCSANOW, &stdio_saved_termios[fd]) != 0 && errno == EINTR) {
    }
    pthread_sigmask(SIG_UNBLOCK, &ttou, nullptr);
}

void set_default_action(int signal, int flags)
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    sigaction(signal, &action, nullptr);
}

}

namespace Global {

void exit(uint32_t code)
{
    usage_counters::increment(usage_counters::Feature::exited);
    // Parking comes before the flush and std::exit, so a thread that finds a crash under way
    // neither writes its output nor starts the exit hooks.
    park_if_crashing();
    Output::flush();
    mapping_faults::write_untaken(2);
    std::exit(int(code));
}

void park_if_crashing()
{
    if (crash_handler::crashing_threads.load(std::memory_order_acquire) == 0)
        return;
    // The crash handler ends the process; this thread must not race it with an orderly exit.
    std::atomic<uint32_t> word { 0 };
    // Nothing else holds a reference to `word`, so it stays 0 and the compare succeeds; the loop
    // covers waits that return early.
    for (;;)
        plat::ulock_wait2(plat::UL_COMPARE_AND_WAIT | plat::ULF_NO_ERRNO, &word, 0, 0, 0);
}

void raise_signal(uint8_t signal) { raise_signal(int32_t(signal)); }

void raise_ignoring_crash_handler(int signal) { raise_signal(int32_t(signal)); }

void raise_signal(int32_t signal)
{
    Output::flush();
    kiv_restore_stdio();
    // With these signals at their defaults, raising one of them, or a fault from here on, does not
    // enter the crash handler.
    if (crash_handler::installed.load(std::memory_order_acquire)) {
        for (int fatal : { SIGSEGV, SIGBUS, SIGILL, SIGFPE })
            set_default_action(fatal, 0);
    }
    set_default_action(signal, SA_RESETHAND);
    ::raise(signal);
    // Reached when the default action does not end the process, as with SIGCHLD; it keeps the
    // promise not to return.
    std::abort();
}

void reload_process(bool clear_terminal, bool may_return)
{
    reloading.store(true, std::memory_order_release);
    reloading_thread = true;
    if (clear_terminal) {
        Output::flush();
        Output::disable_buffering();
        Output::clear_terminal();
    }
    kiv_restore_stdio();

    std::vector<char*> arguments;
    for (const std::string& raw : argv::raw_list())
        arguments.push_back(strdup(raw.c_str()));
    // execve needs both arrays to end in a null pointer.
    arguments.push_back(nullptr);
    std::vector<char*> environment;
    for (char** entry = environ; entry && *entry; ++entry)
        environment.push_back(strdup(*entry));
    environment.push_back(nullptr);

    run_reload_callbacks();
    auto path = self_exe_path();
    if (!path)
        panic_fmt("Failed to find the executable to reload the process: %.*s", int(AnyError::name(path.error()).size()),
            AnyError::name(path.error()).data());
    execve(path->data(), arguments.data(), environment.data());
    // Saved at once, since later library calls may change errno.
    int error = errno;
    for (char* p : arguments)
        std::free(p);
    for (char* p : environment)
        std::free(p);
    if (!may_return)
        panic_fmt("Unexpected error while reloading: errno %d", error);
    std::string message = Output::pretty_fmt("<r><red>error<r>: Failed to reload process: errno ", Output::stderr_colors);
    message += std::to_string(error);
    if (message.back() != '\n')
        message += '\n';
    Output::write_str(false, message);
    Output::flush();
}

void exit_thread_if_reloading()
{
    if (!reloading.load(std::memory_order_acquire) || reloading_thread)
        return;
    Output::flush();
    pthread_exit(nullptr);
}

bool is_reloading() { return reloading.load(std::memory_order_acquire); }
bool is_reloading_thread() { return reloading_thread; }

}

}

// Nothing is cleared after a restore, so a second call writes the same saved modes again.
extern "C" void kiv_restore_stdio()
{
    using namespace kiv;
    // With standard output on a terminal every terminal gets its modes back; otherwise only those
    // whose mode the runtime changed (a script that put standard input into raw mode).
    bool all = stdio_is_terminal[1] != 0;
    for (int fd = 0; fd < 3; fd++) {
        if (stdio_is_terminal[fd] && stdio_modes_saved[fd] && (all || stdio_mode_changed[fd]))
            restore_one(fd);
    }
}
