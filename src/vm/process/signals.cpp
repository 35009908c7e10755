// Signal events of the process object. The first listener for a signal installs a handler that
// writes the signal's number into a pipe (the only work a handler may do safely); a forwarding
// thread reads the pipe and hands each signal to the event loop of every VM that listens, where
// `Process::emit_signal` runs the listeners. The last listener gone puts the default action back.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

#include "engine/async_context.h"
#include "sys/sys_error.h"
#include "vm/event_loop.h"
#include "vm/process/process_internal.h"
#include "vm/virtual_machine.h"

namespace kiv {

namespace {

struct Watcher {
    VirtualMachine* vm;
    int signal;
};

struct SignalRegistry {
    std::mutex lock;
    std::vector<Watcher> watchers;
    int pipe_read = -1;
    int pipe_write = -1;
    bool thread_started = false;
    struct sigaction previous[32] {};
    bool installed[32] {};
};

SignalRegistry& registry()
{
    static SignalRegistry* value = new SignalRegistry;
    return *value;
}

// Only its own descriptor is read here, and errno is kept for the interrupted code.
std::atomic<int> signal_pipe_write { -1 };
// Signals written into the pipe, and those the forwarder has put on the rings: a caller that must
// see every signal raised so far waits until the two meet.
std::atomic<uint32_t> signals_raised { 0 };
std::atomic<uint32_t> signals_forwarded { 0 };

void on_signal(int signal)
{
    int saved = errno;
    unsigned char byte = static_cast<unsigned char>(signal);
    int fd = signal_pipe_write.load(std::memory_order_relaxed);
    if (fd >= 0) {
        signals_raised.fetch_add(1, std::memory_order_relaxed);
        if (::write(fd, &byte, 1) != 1)
            signals_raised.fetch_sub(1, std::memory_order_relaxed);
    }
    errno = saved;
}

void forward_signals(int fd)
{
    while (true) {
        unsigned char byte = 0;
        ssize_t got = ::read(fd, &byte, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return;
        SignalRegistry& signals = registry();
        std::lock_guard guard(signals.lock);
        for (const Watcher& watcher : signals.watchers) {
            if (watcher.signal != byte)
                continue;
            // This thread is the ring's only producer. Signals go to the VM's regular loop, also
            // while a macro runs on its macro loop (they are the program's, delivered afterwards).
            EventLoop* loop = &watcher.vm->event_loop_storage;
            SignalRing* ring = loop->signal_ring;
            uint16_t index = ring->write_index.load(std::memory_order_relaxed);
            ring->bytes[index % SignalRing::slots].store(byte, std::memory_order_relaxed);
            ring->write_index.store(static_cast<uint16_t>(index + 1), std::memory_order_release);
            loop->wakeup();
        }
        signals_forwarded.fetch_add(1, std::memory_order_release);
    }
}

// Creates the pipe and the forwarding thread once; false when the pipe cannot be made.
bool ensure_forwarder(SignalRegistry& signals)
{
    if (signals.thread_started)
        return true;
    int fds[2];
    if (::pipe(fds) != 0)
        return false;
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    fcntl(fds[1], F_SETFD, FD_CLOEXEC);
    signals.pipe_read = fds[0];
    signals.pipe_write = fds[1];
    signal_pipe_write.store(fds[1], std::memory_order_relaxed);
    std::thread(forward_signals, fds[0]).detach();
    signals.thread_started = true;
    return true;
}

}  // namespace

namespace process_detail {

void watch_signal(Host::GlobalObject* global, int signal, bool watch)
{
    VirtualMachine* vm = global->virtualMachine();
    if (!vm || !vm->event_loop || signal <= 0 || signal >= 32 || signal == SIGKILL || signal == SIGSTOP)
        return;
    SignalRegistry& signals = registry();
    std::lock_guard guard(signals.lock);
    auto& watchers = signals.watchers;
    auto found = std::find_if(watchers.begin(), watchers.end(), [&](const Watcher& w) { return w.vm == vm && w.signal == signal; });
    if (watch) {
        if (found != watchers.end() || !ensure_forwarder(signals))
            return;
        if (!vm->event_loop_storage.signal_ring)
            vm->event_loop_storage.signal_ring = new SignalRing;
        watchers.push_back({ vm, signal });
        // The VM keeps running while it listens for a signal only as long as other work does, as
        // Node's signal handles are unreferenced.
        if (!signals.installed[signal]) {
            struct sigaction action {};
            action.sa_handler = on_signal;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_RESTART;
            if (sigaction(signal, &action, &signals.previous[signal]) == 0)
                signals.installed[signal] = true;
        }
        return;
    }
    if (found == watchers.end())
        return;
    watchers.erase(found);
    bool still_watched = std::any_of(watchers.begin(), watchers.end(), [&](const Watcher& w) { return w.signal == signal; });
    if (!still_watched && signals.installed[signal]) {
        sigaction(signal, &signals.previous[signal], nullptr);
        signals.installed[signal] = false;
    }
}

}  // namespace process_detail

void Process::emit_signal(int signal, Host::GlobalObject* global)
{
    std::string_view name = SignalCode::name(signal);
    if (name.empty())
        return;
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    EncodedJSValue event = bridge::encode(process_detail::js_string(vm, name));
    // While async hooks hear the signal's handle, its listeners run as that handle's callback.
    EncodedJSValue emitted = Host::call_async_resource_hook(global, "emitSignal", { event, js_value::from_int32(signal) });
    if (!scope.exception() && (emitted == js_value::empty || !bridge::decode(emitted).isTrue()))
        Process::emit(global, name, { event, js_value::from_int32(signal) });
    if (JSC::Exception* exception = scope.exception()) {
        if (vm.isTerminationException(exception))
            return;
        scope.clearException();
        global->reportUncaughtException(exception->value());
    }
}

namespace process {

void await_forwarded_signals()
{
    uint32_t wanted = signals_raised.load(std::memory_order_relaxed);
    if (int32_t(signals_forwarded.load(std::memory_order_acquire) - wanted) >= 0)
        return;
    // Bounded: a forwarder that cannot run must not hang the caller.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (int32_t(signals_forwarded.load(std::memory_order_acquire) - wanted) < 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::yield();
}

const char* signal_name(int signal)
{
    std::string_view name = SignalCode::name(signal);
    return name.empty() ? nullptr : name.data();
}

int signal_number(std::string_view name)
{
    for (int signal = 1; signal < 32; signal++) {
        if (SignalCode::name(signal) == name)
            return signal;
    }
    if (name == "SIGIOT")
        return SIGABRT;
    if (name == "SIGPOLL")
        return SIGIO;
    return 0;
}

}  // namespace process

}  // namespace kiv
