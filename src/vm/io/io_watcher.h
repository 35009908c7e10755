#pragma once
// The process-wide I/O watcher: one thread ("IO Watcher") with a kqueue of its own. A worker-pool
// task that meets a descriptor that would block hands the watcher a request instead of holding its
// pool thread; the watcher registers one-shot interest and, when the descriptor is ready, schedules
// the task on the worker pool again. Started on first use, it runs for the life of the process.
// Engine-free.

#include <atomic>
#include <cstdint>

#include "sys/any_error.h"
#include "sys/sys_error.h"

namespace kiv {

struct ThreadPoolTask;

// The owner kind behind a watcher registration. The numbers are fixed.
enum class PollableTag : uint8_t { none = 0, read_file = 1, write_file = 2 };

// Embedded in the owning task; its address is what the kernel carries. Bit 0: registered
// readable; bit 1: registered writable. Only the watcher thread touches it while registered.
struct WatcherPoll {
    uint8_t flags = 0;
};

class IOWatcher {
public:
    struct Action {
        enum class Kind : uint8_t { readable = 0, writable = 1, close = 2 };
        Kind kind = Kind::readable;
        int32_t fd = -1;
        WatcherPoll* poll = nullptr;
        PollableTag tag = PollableTag::none;
        // close: called on the watcher thread once the registration is gone.
        void (*on_closed)(void* context) = nullptr;
        void* context = nullptr;
    };

    // Embedded in its owner. `callback` runs on the watcher thread and says what to do.
    struct Request {
        std::atomic<Request*> next { nullptr };
        Action (*callback)(Request* request) = nullptr;
        std::atomic<uint8_t> scheduled { 0 };
    };

    // How the watcher resumes an owner kind: the owner's pool node for a poll, the function that
    // resumes it, and where a kernel error for the descriptor goes.
    struct Owner {
        ThreadPoolTask* (*pool_node)(WatcherPoll* poll) = nullptr;
        void (*resume)(ThreadPoolTask* task) = nullptr;
        void (*on_error)(WatcherPoll* poll, SysError error) = nullptr;
    };
    // Registered once at start-up by the owning subsystem.
    static void register_owner(PollableTag tag, Owner owner);

    // Starts the watcher once per process.
    static IOWatcher& get();
    // Any thread: queues the request and wakes the watcher.
    static void schedule(Request* request);

    // Counters for tests: passes of the watcher loop, and kevent64 calls that carried changes.
    std::atomic<uint64_t> passes { 0 };
    std::atomic<uint64_t> change_batches { 0 };
    std::atomic<bool> wake_failed { false };

private:
    IOWatcher() = default;
    [[noreturn]] void run();

    std::atomic<Request*> m_front { nullptr };
    std::atomic<Request*> m_back { nullptr };
    int m_kqueue = -1;
    uint32_t m_port = 0;
    alignas(8) uint8_t m_buffer[1024] = {};
};

// A kqueue with a waker port registered in it (the bundler thread's loop uses one too).
struct KqueueWaker {
    int kqueue = -1;
    uint32_t port = 0;
    // Errors: the kqueue errno's name, or "MachportCreationFailed".
    static std::expected<KqueueWaker, AnyErrorCode> init(uint8_t* buffer, size_t length);
};

}  // namespace kiv
