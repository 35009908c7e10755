#pragma once
// A `FilePoll` registers one descriptor, process id or waker port in the kqueue of a thread's socket
// loop for one owner (pipe reader or writer, child exit watcher, the no-orphans parent watch...).
// Events carry the poll's address, so they need no lookup; the poll layer records what fired in the
// poll's flags and hands the event to the owner type selected by `owner_tag`. A registered poll that
// keeps the loop alive counts as an active handle. Polls come from a 128-slot store per loop (the
// VM's, or a small loop's); the release of a poll the kernel may still report waits for the end of
// the loop turn. Engine-free; everything belongs to the loop's thread.

#include <cstdint>

#include "platform/kqueue.h"
#include "sys/sys_error.h"

namespace kiv {

class SocketLoop;
class VirtualMachine;
class MiniEventLoop;
struct FilePollStore;

// Which owner type a poll's events go to. The numbers are fixed.
enum class PollOwnerTag : uint8_t {
    none = 0,
    file_sink_writer = 1,
    static_pipe_writer = 2,
    shell_static_pipe_writer = 3,
    security_scanner_writer = 4,
    buffered_reader = 5,
    reserved_6 = 6,
    host_lookup_port = 7,
    host_lookup_port_2 = 8,
    process_exit = 9,
    shell_io_writer = 10,
    spawn_input_writer = 11,
    parent_death_watch = 12,
    buffered_reader_2 = 13,
    ipc_channel = 14,
};
inline constexpr unsigned poll_owner_tag_count = 15;

struct FilePoll {
    // Bits of `flags`.
    enum Flag : uint32_t {
        poll_readable = 1u << 0,
        poll_writable = 1u << 1,
        poll_process = 1u << 2,
        poll_machport = 1u << 3,
        readable = 1u << 4,
        writable = 1u << 5,
        process = 1u << 6,
        hup = 1u << 8,
        machport = 1u << 9,
        one_shot = 1u << 12,
        needs_rearm = 1u << 13,
        counted_poll = 1u << 14,
        counted_active = 1u << 15,
        keeps_alive = 1u << 17,
        nonblocking = 1u << 18,
        ever_registered = 1u << 19,
        ignore_updates = 1u << 20,
        socket = 1u << 22,
    };
    static constexpr uint32_t interest_bits = poll_readable | poll_writable | poll_process | poll_machport;
    static constexpr uint32_t event_bits = 0x3f0;  // bits 4 to 9
    static constexpr int32_t no_fd = INT32_MIN;
    // The user-data tag of poll registrations, in bits 49 to 63.
    static constexpr uint64_t udata_tag = 1024;
    static constexpr unsigned udata_tag_shift = 49;

    // The interest of a registration, by the number of its event flag.
    enum class Kind : uint8_t { readable = 4, writable = 5, process = 6, machport = 9 };
    // 0 dispatch (re-armed by the owner after each event), 1 one-shot, 2 keep the current setting.
    enum class Mode : uint8_t { dispatch = 0, one_shot = 1, keep = 2 };
    // 0 the thread's script event loop, 1 a small loop.
    enum class LoopKind : uint8_t { script = 0, mini = 1 };

    // What an owner type does with an event of its poll (`data`: bytes available, room to write,
    // or exit status).
    using OwnerHandler = void (*)(FilePoll* poll, int64_t data);
    // Owners register their handler once at start-up.
    static void register_owner(PollOwnerTag tag, OwnerHandler handler);

    void* owner = nullptr;
    PollOwnerTag owner_tag = PollOwnerTag::none;
    FilePoll* next = nullptr;
    int32_t fd = no_fd;
    uint32_t flags = 0;
    uint8_t generation = 0;
    LoopKind loop_kind = LoopKind::script;

    // A poll from the loop's store (or the allocator past 128 live polls); `loop_owner` is the
    // VirtualMachine or the MiniEventLoop.
    static FilePoll* init(void* loop_owner, LoopKind kind, int32_t fd, uint32_t flags, void* owner, PollOwnerTag tag);
    void set_owner(void* new_owner, PollOwnerTag tag)
    {
        owner = new_owner;
        owner_tag = tag;
    }

    Maybe<void> register_with_fd(SocketLoop& loop, Kind kind, Mode mode, int32_t descriptor);
    Maybe<void> unregister_with_fd(SocketLoop& loop, int32_t descriptor, bool force);
    // Unregisters (result dropped) and gives the poll back to its store.
    void deinit(void* loop_owner, bool force);
    void ref(SocketLoop& loop);
    void unref(SocketLoop& loop);

    bool has(uint32_t bit) const { return (flags & bit) != 0; }
    bool is_registered() const { return (flags & interest_bits) != 0; }

    // The socket loop's handler of tagged events; ignores events of other tags.
    static void on_kqueue_event(SocketLoop* loop, const plat::kevent64_s& event);
    void on_update(int64_t data);

    // The socket loop of the poll's loop owner.
    static SocketLoop& socket_loop_of(void* loop_owner, LoopKind kind);

private:
    void release_counters(SocketLoop& loop);
};

struct FilePollStore {
    static constexpr unsigned slot_count = 128;
    FilePoll slots[slot_count];
    uint64_t used[2] = { 0, 0 };
    FilePoll* pending_release_head = nullptr;
    FilePoll* pending_release_tail = nullptr;

    // The store of a loop, made on first use.
    static FilePollStore& of(void* loop_owner, FilePoll::LoopKind kind);
    // The after-turn callback: releases the deferred polls.
    static void release_pending(void* store);

    bool owns(const FilePoll* poll) const { return poll >= slots && poll < slots + slot_count; }
    void release_now(FilePoll* poll);
};

}  // namespace kiv
