#pragma once
// `PipeWriter` writes to a pipe, terminal, socket or file from the loop's thread without blocking:
// small writes (below 16 KiB pending) are collected and go out when the kqueue reports room; large
// ones are tried at once and the rest waits for writability. The owner ("parent": a file sink, a
// child's input...) supplies the callbacks. Engine-free; loop thread only.

#include <cstdint>
#include <span>
#include <vector>

#include "sys/sys_error.h"
#include "vm/io/file_poll.h"
#include "vm/io/pipe_handle.h"

namespace kiv {

struct WriteResult {
    enum class Kind : uint8_t { done, wrote, pending, err };
    Kind kind = Kind::wrote;
    size_t amount = 0;
    SysError error;

    static WriteResult make(Kind kind, size_t amount) { return WriteResult { kind, amount, {} }; }
    // `amount`: the bytes of the chunk that went out before the failure.
    static WriteResult failed(SysError error, size_t amount = 0) { return WriteResult { Kind::err, amount, std::move(error) }; }
};

// `on_write` status: the writer is done; the bytes were taken; bytes remain pending.
enum class WriteStatus : uint8_t { done = 0, taken = 1, pending = 2 };

class PipeWriter {
public:
    struct Parent {
        void (*on_write)(void* parent, size_t amount, WriteStatus status) = nullptr;
        void (*on_error)(void* parent, SysError error) = nullptr;
        void (*on_close)(void* parent) = nullptr;
        void* (*loop_owner)(void* parent, FilePoll::LoopKind& kind) = nullptr;
    };

    static constexpr size_t collect_threshold = 16384;

    PipeWriter(void* parent, const Parent* callbacks) : m_parent(parent), m_callbacks(callbacks) {}
    ~PipeWriter() { m_handle.close(); }
    PipeWriter(const PipeWriter&) = delete;
    PipeWriter& operator=(const PipeWriter&) = delete;

    // The poll layer's writable-event entry for the writer owner tags (installed once).
    static void register_with_poll_layer();

    // The descriptor, watched through a poll of the parent's loop (`pollable`) or bare.
    void start(int32_t fd, bool pollable, uint32_t poll_flags = 0);

    WriteResult write(std::span<const uint8_t> bytes);
    WriteResult flush_buffered(size_t amount);
    WriteResult flush();
    WriteResult write_pending(size_t limit);
    WriteResult write_pending_streaming();
    void register_writable();
    void close();
    void end();
    // The writable event: the writer step with the room the kernel reported.
    void on_writable(int64_t room);

    std::vector<uint8_t>& buffer() { return m_buffer; }
    size_t pending() const { return m_buffer.size() - head; }
    PollOrFd& handle() { return m_handle; }

    uint64_t head = 0;
    bool is_done = false;
    bool closed_without_reporting = false;
    bool direct = false;

private:
    WriteResult write_chunk(std::span<const uint8_t> bytes);
    void clear_buffer()
    {
        m_buffer.clear();
        head = 0;
    }
    void notify(size_t amount, WriteStatus status)
    {
        if (m_callbacks->on_write)
            m_callbacks->on_write(m_parent, amount, status);
    }

    std::vector<uint8_t> m_buffer;
    PollOrFd m_handle;
    void* m_parent = nullptr;
    const Parent* m_callbacks = nullptr;
};

}  // namespace kiv
