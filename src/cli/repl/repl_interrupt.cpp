// Ctrl+C during a REPL evaluation: the SIGINT handler, the watcher thread that turns it into an
// engine stop request, and the arming around each input.

#include "cli/repl/repl_interrupt.h"

#if KIV_HAVE_ENGINE

// The engine's configuration comes first, before any engine header.
#include "engine/engine_pch.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>


#include "cli/repl/repl.h"
#include "console/terminal_mode.h"
#include "engine/vm_services.h"
#include "engine/vm_setup.h"
#include "vm/event_loop.h"
#include "vm/process/process_object.h"

namespace kiv::repl {

namespace {

// The VM that Ctrl+C stops; null while no input runs.
std::atomic<JSC::VM*> interrupt_target { nullptr };
std::atomic<EventLoop*> interrupt_loop { nullptr };
// Handlers that may still be looking at interrupt_target.
std::atomic<int> handlers_running { 0 };
// Ctrl+C presses that were handed to the watcher, and how many it has dealt with.
std::atomic<unsigned> requests { 0 };
std::atomic<int> wake_write { -1 };
std::mutex served_lock;
std::condition_variable served_changed;
unsigned served = 0;

// Script thread only.
int scope_depth = 0;
struct sigaction previous_action;

void on_interrupt(int)
{
    int saved = errno;
    handlers_running.fetch_add(1);
    if (JSC::VM* engine = interrupt_target.load()) {
        VM__setInterrupted(engine, true);
        int fd = wake_write.load();
        if (fd >= 0) {
            requests.fetch_add(1);
            char byte = 1;
            (void)!::write(fd, &byte, 1);
        }
    }
    handlers_running.fetch_sub(1);
    errno = saved;
}

void watch(int fd)
{
    while (true) {
        char bytes[64];
        ssize_t got = ::read(fd, bytes, sizeof bytes);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return;
        unsigned seen = requests.load();
        if (JSC::VM* engine = interrupt_target.load()) {
            VM__notifyNeedTermination(engine);
            if (EventLoop* loop = interrupt_loop.load())
                loop->wakeup();
        }
        {
            std::lock_guard guard(served_lock);
            served = seen;
        }
        served_changed.notify_all();
    }
}

void ensure_watcher()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return;
    pthread_t thread;
    auto entry = [](void* argument) -> void* {
        watch(int(reinterpret_cast<intptr_t>(argument)));
        return nullptr;
    };
    if (::pthread_create(&thread, nullptr, entry, reinterpret_cast<void*>(intptr_t(fds[0]))) != 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return;
    }
    ::pthread_detach(thread);
    wake_write.store(fds[1]);
}

// Waits until the watcher has dealt with every press made while armed, so that no stop request
// reaches the engine after the session has cleared it. Bounded: a watcher that cannot run must not
// hang the session.
void wait_until_served()
{
    while (handlers_running.load() != 0)
        std::this_thread::yield();
    unsigned wanted = requests.load();
    std::unique_lock guard(served_lock);
    served_changed.wait_for(guard, std::chrono::seconds(5), [&] { return int(served - wanted) >= 0; });
}

}  // namespace

InterruptScope::InterruptScope(JSC::VM& engine, EventLoop* loop)
{
    m_counted = true;
    if (scope_depth++ > 0)
        return;
    m_engine = &engine;
    m_armed = true;
    // A signal a listener of the session got while the prompt waited reaches it in this input.
    process::await_forwarded_signals();
    ensure_watcher();
    VM__setInterrupted(&engine, false);
    interrupt_loop.store(loop);
    interrupt_target.store(&engine);
    // The handler first: a key pressed as soon as the terminal raises signals must not end the
    // process.
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    // The input's own blocking calls (file reads, waits) go on; the watcher wakes the loop.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, &previous_action);
    console::ttySetMode(0, 0);
}

bool InterruptScope::disarm()
{
    if (m_counted) {
        m_counted = false;
        scope_depth--;
    }
    if (!m_armed)
        return false;
    m_armed = false;
    interrupt_target.store(nullptr);
    wait_until_served();
    console::ttySetMode(0, 1);
    // A listener the input installed for the signal keeps its handler.
    struct sigaction current {};
    if (::sigaction(SIGINT, nullptr, &current) == 0 && current.sa_handler == on_interrupt)
        ::sigaction(SIGINT, &previous_action, nullptr);

    JSC::VM& engine = *m_engine;
    if (!VM__isInterrupted(&engine))
        return false;
    VM__setInterrupted(&engine, false);
    VM__clearTermination(engine);
    return true;
}

bool InterruptScope::requested(JSC::VM& engine) { return VM__isInterrupted(&engine); }

}  // namespace kiv::repl

#endif
