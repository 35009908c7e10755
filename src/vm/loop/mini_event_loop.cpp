/*
 * Runs queued callbacks and socket I/O on one thread without a script engine. Other threads push
 * nodes onto a concurrent list and wake the socket loop; the owning thread moves them into a ring,
 * runs them in order and takes a socket-loop turn between rounds. A one-shot after-tick callback
 * closes both a tick and a blocking wait. The thread's own loop is kept in a thread-local pointer
 * and registers as the socket loop's owner; independent loops do neither.
 */
#include "vm/loop/mini_event_loop.h"

#include "vm/io/file_poll.h"

#include <unistd.h>

#include <mimalloc.h>

#include "sys/env_map.h"
#include "base/panic.h"
#include "io/loop/socket_loop.h"

namespace kiv {

namespace {
thread_local MiniEventLoop* thread_mini_loop = nullptr;
}

void MiniTask::run(void* extra) const
{
    if (!context)
        panic_with_message("ctx is non-null");
    // Nothing reads the node after this call, so the callback may free the memory that holds it.
    callback(context, extra);
}

MiniEventLoop::MiniEventLoop(SocketLoop* socket_loop)
    : m_socket_loop(socket_loop)
{
}

MiniEventLoop::~MiniEventLoop()
{
    if (m_read_buffer)
        mi_free(m_read_buffer);
    delete m_file_polls;
    if (thread_mini_loop == this)
        thread_mini_loop = nullptr;
    // A loop from init() never registered, so the owner is cleared only when it is this loop;
    // otherwise destroying an independent loop would unregister the thread's one.
    if (m_socket_loop && m_socket_loop->owner == this) {
        m_socket_loop->owner = nullptr;
        m_socket_loop->owner_kind = SocketLoop::OwnerKind::none;
    }
}

static void set_working_directory(std::string& out)
{
    // A path that does not fit, terminator included, makes getcwd fail, and the directory becomes
    // empty rather than cut short.
    char buffer[1024];
    if (getcwd(buffer, sizeof buffer))
        out.assign(buffer);
    else
        out.clear();
}

MiniEventLoop* MiniEventLoop::thread_loop() { return thread_mini_loop; }

MiniEventLoop* MiniEventLoop::init_global(EnvMap* env, const std::string_view* top_level_dir)
{
    // Once the thread has a loop, both arguments are ignored.
    if (thread_mini_loop)
        return thread_mini_loop;
    SocketLoop* socket_loop = SocketLoop::thread_loop();
    auto* loop = new MiniEventLoop(socket_loop);
    socket_loop->owner_kind = SocketLoop::OwnerKind::mini_event_loop;
    socket_loop->owner = loop;
    loop->m_env = env ? env : &EnvMap::process();
    if (top_level_dir)
        loop->m_top_level_dir.assign(*top_level_dir);
    else
        set_working_directory(loop->m_top_level_dir);
    thread_mini_loop = loop;
    return loop;
}

std::unique_ptr<MiniEventLoop> MiniEventLoop::init()
{
    std::unique_ptr<MiniEventLoop> loop(new MiniEventLoop(SocketLoop::thread_loop()));
    loop->m_env = &EnvMap::process();
    set_working_directory(loop->m_top_level_dir);
    return loop;
}

void MiniEventLoop::enqueue_task_concurrent(MiniTask* node)
{
    // The push comes first so that the woken loop finds the node.
    m_concurrent.push(node);
    m_socket_loop->wakeup();
}

size_t MiniEventLoop::tick_concurrent()
{
    auto batch = m_concurrent.take_all();
    if (batch.count == 0)
        return 0;
    auto room = m_tasks.writable_with_size(batch.count);
    if (!room)
        out_of_memory();
    size_t i = 0;
    ConcurrentList<MiniTask>::for_each(batch, [&](MiniTask* node) { (*room)[i++] = node; });
    m_tasks.update(batch.count);
    return batch.count;
}

void MiniEventLoop::run_queued_tasks(void* context)
{
    while (auto task = m_tasks.read_item())
        (*task)->run(context);
}

void MiniEventLoop::run_after_tick()
{
    if (auto callback = m_after_tick) {
        void* context = m_after_tick_context;
        // Clearing first lets the callback register a successor, which then waits for the next
        // tick.
        m_after_tick = nullptr;
        m_after_tick_context = nullptr;
        callback(context);
    }
}

void MiniEventLoop::tick(void* context)
{
    tick_concurrent();
    do {
        run_queued_tasks(context);
        m_socket_loop->run_once(0);
    } while (tick_concurrent() > 0);
    run_after_tick();
}

void MiniEventLoop::wait_for_events()
{
    // A turn returns at once while nothing is registered: count one poll for the wait.
    m_socket_loop->num_polls++;
    // Nothing here moves or runs queued tasks; that takes a later tick.
    m_socket_loop->run_once(-1);
    m_socket_loop->num_polls--;
    run_after_tick();
}

std::span<uint8_t> MiniEventLoop::read_buffer()
{
    if (!m_read_buffer) {
        m_read_buffer = static_cast<uint8_t*>(mi_malloc(read_buffer_size));
        if (!m_read_buffer)
            out_of_memory();
    }
    return {m_read_buffer, read_buffer_size};
}

EnvMap& MiniEventLoop::env() const
{
    if (!m_env)
        panic_with_message("MiniEventLoop.env unset");
    return *m_env;
}

} // namespace kiv
