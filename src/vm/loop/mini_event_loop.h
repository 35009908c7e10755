#pragma once
// The small event loop of threads and commands that need I/O and cross-thread completions but no
// script engine (package manager, bundler, HTTP client thread, command-line tools). It runs on the
// thread's socket loop, the same one a VM of that thread would use. Engine-free.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/linear_fifo.h"
#include "vm/loop/concurrent_list.h"

namespace kiv {

class EnvMap;
class SocketLoop;
struct FilePollStore;

// A unit of work for a mini loop; owned by whoever queued it (usually embedded in its context).
struct MiniTask {
    // `extra` is the context the caller of `MiniEventLoop::tick` passed.
    using Callback = void (*)(void* context, void* extra);

    void* context = nullptr;
    Callback callback = nullptr;
    std::atomic<MiniTask*> next {nullptr};

    MiniTask() = default;
    MiniTask(void* context, Callback callback)
        : context(context), callback(callback)
    {
    }

    void run(void* extra) const;
};

class alignas(64) MiniEventLoop {
public:
    using AfterTickCallback = void (*)(void* context);
    static constexpr size_t read_buffer_size = 256 * 1024;

    // The calling thread's mini loop, made on first use. `env` null takes the process environment
    // map; `top_level_dir` null keeps the one already set, or the working directory.
    static MiniEventLoop* init_global(EnvMap* env, const std::string_view* top_level_dir);
    // The calling thread's mini loop if it has one.
    static MiniEventLoop* thread_loop();
    // An independent loop on the thread's socket loop; it belongs to the caller and does not become
    // the thread's mini loop or the socket loop's owner.
    static std::unique_ptr<MiniEventLoop> init();

    MiniEventLoop(const MiniEventLoop&) = delete;
    MiniEventLoop& operator=(const MiniEventLoop&) = delete;
    ~MiniEventLoop();

    // Any thread: hands `node` to this loop and wakes its socket loop.
    void enqueue_task_concurrent(MiniTask* node);
    // Owning thread: moves cross-thread nodes into the task ring in push order; the count moved.
    size_t tick_concurrent();
    // Runs queued tasks and non-blocking socket-loop turns until no cross-thread work arrives, then
    // the after-tick callback once. Never sleeps.
    void tick(void* context);
    // Runs the queued tasks alone (first in, first out), including ones they queue.
    void run_queued_tasks(void* context);
    // Sleeps in the socket loop until an event or a wake-up arrives, then runs the after-tick
    // callback once.
    void wait_for_events();

    // One-shot: cleared before it runs.
    void set_after_tick(AfterTickCallback callback, void* context)
    {
        m_after_tick = callback;
        m_after_tick_context = context;
    }

    // The 256 KiB buffer shared by this loop's pipe readers, allocated on first use.
    std::span<uint8_t> read_buffer();

    SocketLoop* socket_loop() const { return m_socket_loop; }
    // Fatal when the loop has no environment map ("MiniEventLoop.env unset").
    EnvMap& env() const;
    EnvMap* env_if_set() const { return m_env; }
    void set_env(EnvMap* env) { m_env = env; }
    std::string_view top_level_dir() const { return m_top_level_dir; }
    size_t queued_task_count() const { return m_tasks.count(); }
    // The loop's file polls (vm/io/file_poll.h), made on first use by their owner.
    FilePollStore*& file_poll_store() { return m_file_polls; }

private:
    explicit MiniEventLoop(SocketLoop* socket_loop);
    void run_after_tick();

    ConcurrentList<MiniTask> m_concurrent;
    SocketLoop* m_socket_loop = nullptr;
    EnvMap* m_env = nullptr;
    AfterTickCallback m_after_tick = nullptr;
    FilePollStore* m_file_polls = nullptr;
    void* m_after_tick_context = nullptr;
    uint8_t* m_read_buffer = nullptr;
    LinearFifo<MiniTask*> m_tasks;
    std::string m_top_level_dir;
};

} // namespace kiv
