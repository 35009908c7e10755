#pragma once
// `BufferedReader` reads a pipe, terminal, socket or file on its parent's loop without blocking and
// hands what it reads to the parent: streaming parents get slices of the loop's shared 256 KiB
// buffer as they arrive (valid only during the call); buffering parents get nothing until the end
// and then take the reader's own buffer. Readiness comes through a file poll (owner tag 5). The
// parent kinds are a closed set of 13; each owning subsystem registers the callbacks of its kind.
// Engine-free; a reader belongs to its loop's thread.

#include <cstdint>
#include <span>
#include <vector>

#include "sys/sys_error.h"
#include "vm/io/file_poll.h"
#include "vm/io/pipe_handle.h"

namespace kiv {

enum class ReaderParentKind : uint8_t {
    output_collector = 0,
    terminal_output = 1,
    shell_output = 2,
    stream_source = 3,
    reader_owner_b = 4,
    child_output = 5,
    tool_child_output = 6,
    tool_child_output_2 = 7,
    chunk_consumer = 8,
    chunk_consumer_2 = 9,
    byte_list_appender = 10,
    lifecycle_script_output = 11,
    security_scanner_ipc = 12,
};
inline constexpr unsigned reader_parent_kind_count = 13;

// What a chunk delivery says: more may follow; the input ended (or the other side closed); the
// descriptor would block.
enum class ReadStatus : uint8_t { progress = 0, eof = 1, drained = 2 };

// A cap on bytes read, shared with the parent.
struct ReadLimit {
    int64_t remaining = 0;
    bool armed = false;
};

class BufferedReader {
public:
    enum Flag : uint16_t {
        is_done = 1u << 0,
        pollable = 1u << 1,
        nonblocking = 1u << 2,
        socket = 1u << 3,
        received_eof = 1u << 5,
        close_handle = 1u << 6,
        use_pread = 1u << 8,
        is_paused = 1u << 9,
    };

    // The callbacks of a parent kind. `on_read_chunk` answers true to go on reading.
    struct Parent {
        bool streaming = true;
        bool (*on_read_chunk)(void* parent, std::span<const uint8_t> bytes, ReadStatus status) = nullptr;
        void (*on_reader_done)(void* parent) = nullptr;
        void (*on_reader_error)(void* parent, SysError error) = nullptr;
        void (*on_limit_exceeded)(void* parent) = nullptr;
        // The loop the parent's reader runs on (a VirtualMachine or a MiniEventLoop).
        void* (*loop_owner)(void* parent, FilePoll::LoopKind& kind) = nullptr;
    };
    static void register_parent(ReaderParentKind kind, const Parent& parent);
    // The poll layer's entry for owner tags 5 and 13 (installed once).
    static void register_with_poll_layer();

    static constexpr size_t shared_buffer_size = 256 * 1024;
    static constexpr size_t own_buffer_step = 16 * 1024;
    static constexpr size_t stream_flush_threshold = 128'000;

    BufferedReader(void* parent, ReaderParentKind kind) : m_parent(parent), m_kind(kind) {}
    ~BufferedReader();
    BufferedReader(const BufferedReader&) = delete;
    BufferedReader& operator=(const BufferedReader&) = delete;

    void start(int32_t fd, bool is_pollable);
    void start_polling();
    void read();
    void on_poll(bool hup);
    void pause();
    void done();
    void close_if_eof();
    void finish_or_close();
    // Moves `source`'s state into this reader, which becomes its poll's owner.
    void take_over(BufferedReader& source);

    std::vector<uint8_t>& buffer() { return m_buffer; }
    PollOrFd& handle() { return m_handle; }
    uint16_t flags = 0;
    uint64_t offset = 0;
    ReadLimit* limit = nullptr;

    bool has(uint16_t bit) const { return (flags & bit) != 0; }

private:
    enum class Variant : uint8_t { receive, plain, probed, file };
    const Parent& parent() const;
    void* loop_owner(FilePoll::LoopKind& kind) const;
    std::span<uint8_t> shared_buffer();
    void run(Variant variant, bool hup);
    ssize_t read_once(Variant variant, int fd, uint8_t* into, size_t room);
    bool deliver(std::span<const uint8_t> bytes, ReadStatus status);
    void on_end();
    void on_error(int errnum, Variant variant);
    void charge(ssize_t n);
    void read_streaming_shared(Variant variant, bool hup);
    void read_into_own(Variant variant, bool hup);
    void read_probed(bool hup);

    std::vector<uint8_t> m_buffer;
    PollOrFd m_handle;
    void* m_parent = nullptr;
    ReaderParentKind m_kind;
};

}  // namespace kiv
