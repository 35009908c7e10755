#pragma once
// The message channel between a child process and the parent that started it: one Unix-domain
// socket carrying JSON lines ("json") or length-prefixed clone records ("advanced"), a send queue
// that coalesces messages without descriptors, the NODE_HANDLE / NODE_HANDLE_ACK /
// NODE_HANDLE_NACK exchange of a passed descriptor, and incremental decoders. Everything runs on
// the owning VM's script thread. Engine-free: script values are encoded words.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "engine/js_value.h"
#include "engine/strong.h"

namespace kiv::sockets::offload {
struct Fence;
}

namespace kiv {

class VirtualMachine;
struct FilePoll;
namespace Host {
class GlobalObject;
}

enum class IpcMode : uint8_t { json = 0, advanced = 1 };
enum class IpcMessageKind : uint8_t { version = 0, ordinary = 1, internal = 2 };

// One message, or several coalesced ones, waiting to be written.
struct IpcSendEntry {
    enum CallbackKind : uint8_t { control = 0, none = 1, one = 2, list = 3 };
    bool has_handle = false;
    EncodedJSValue handle = js_value::empty;  // protected while queued
    int32_t fd = -1;  // the channel's own copy of the passed descriptor, closed once delivered
    // Passed once a writer thread sent the bytes it held of the descriptor: the descriptor goes
    // after them, so that the receiver's writes follow ours (null: nothing was held).
    std::shared_ptr<sockets::offload::Fence> fence;
    uint8_t callback_kind = none;
    EncodedJSValue callbacks = js_value::empty;  // a function or an array of them, protected
    std::vector<uint8_t> bytes;
    uint64_t written = 0;
};

class IpcChannel;

// What the channel tells its owner (the child's VM, or a parent's subprocess record).
struct IpcOwner {
    void* context = nullptr;
    Host::GlobalObject* global = nullptr;
    // A message the channel does not consume itself.
    void (*on_message)(IpcChannel& channel, IpcMessageKind kind, EncodedJSValue value) = nullptr;
    // A NODE_HANDLE message with its descriptor; the owner then owns the descriptor. Without this
    // callback the descriptor is closed (no handle type can take it over).
    void (*on_handle)(IpcChannel& channel, EncodedJSValue message, int32_t fd) = nullptr;
    // Once, from a task after the channel closed.
    void (*on_close)(IpcChannel& channel) = nullptr;
};

class IpcChannel {
public:
    enum class RefState : uint8_t { referenced = 0, unreferenced = 1, closed = 2 };
    static constexpr size_t max_write = 2147483647;
    static constexpr size_t compact_threshold = size_t(1) << 24;

    // A new open channel, referenced on the VM's socket loop (which must exist), without transport.
    static IpcChannel* create(VirtualMachine& vm, IpcMode mode, IpcOwner owner);
    // Adopts a connected stream socket (made non-blocking, close-on-exec) as the transport; false
    // (descriptor left alone) when it is not a socket or cannot be watched.
    bool attach(int32_t fd);

    // Appends one encoded message to `target`; its length, or none when the value cannot be
    // converted or an exception is pending.
    static std::optional<size_t> encode(IpcMode mode, std::vector<uint8_t>& target, Host::GlobalObject* global, EncodedJSValue value, IpcMessageKind kind);
    // The entry the caller encodes its message into (new, or the last one coalesced); null when
    // the callback cannot be added to the coalesced entry. A passed `fd` becomes the entry's (closed
    // when the entry is done, even when null is returned).
    IpcSendEntry* enqueue(Host::GlobalObject* global, EncodedJSValue callback, bool has_handle, EncodedJSValue handle, int32_t fd);
    // Adds a message's encoded bytes to the entry `enqueue` gave (a fresh entry takes them as they
    // are, a coalesced one appends them) and writes what may go now.
    void send_entry(IpcSendEntry& entry, std::vector<uint8_t>&& bytes);
    // Writes what may be written now.
    void flush(bool after_write);
    // Advanced mode: queues the version message and flushes. Json mode: nothing.
    void queue_version_message();
    // Bytes read from the socket (also the decoders' entry for tests).
    void on_data(const uint8_t* bytes, size_t length);
    // Closes the transport and the channel; the owner hears of it from a task.
    void close();
    // Frees a closed channel: queued entries are dropped with their values released, callbacks
    // never run.
    void destroy();

    bool is_open() const { return fd_ >= 0 && !closed_; }
    bool awaiting_ack() const { return awaiting_ack_.has_value(); }
    size_t queued_entries() const { return send_queue_.size(); }
    IpcMode mode() const { return mode_; }
    RefState ref_state() const { return ref_state_; }
    uint32_t nack_count() const { return nack_count_; }
    int32_t fd() const { return fd_; }
    IpcOwner& owner() { return owner_; }
    VirtualMachine& vm() { return *vm_; }
    // A descriptor that came with incoming bytes (closing one not yet taken); the socket's
    // descriptor callback.
    void set_received_fd(int32_t fd);

    // Messages read while nothing listened for them, kept for the first listener as node keeps
    // them; released with the channel.
    std::deque<Strong>& held_messages() { return held_messages_; }
    bool held_flush_queued = false;

    // Poll events of the transport.
    void on_readable();
    void on_writable();
    // The head entry's fence passed (its poll fired).
    bool is_fence_poll(const FilePoll* poll) const { return poll == fence_poll_; }
    void on_fence_passed();

private:
    IpcChannel() = default;
    ~IpcChannel() = default;

    // The socket write of the head entry's remaining bytes: count written, 0 when it would block,
    // negative on error.
    int64_t write_to_socket(const uint8_t* bytes, size_t length, bool with_fd, int32_t fd);
    void on_write_result(int64_t result, size_t asked);
    void complete(IpcSendEntry& entry);
    void release(IpcSendEntry& entry);
    void adjust_ref();
    void insert_control(std::vector<uint8_t>&& bytes);
    void insert_front(IpcSendEntry&& entry);
    void handle_message(IpcMessageKind kind, EncodedJSValue value);
    void dispatch_message(IpcMessageKind kind, EncodedJSValue value);
    void decode_json(const uint8_t* bytes, size_t length);
    void decode_advanced(const uint8_t* bytes, size_t length);
    void want_writable(bool want);
    // False while the head entry's descriptor waits for its fence (a poll then watches it).
    bool fence_passed(IpcSendEntry& head);
    void stop_fence_poll();
    static void run_close_task(IpcChannel* channel);

    VirtualMachine* vm_ = nullptr;
    bool close_task_queued_ = false;
    std::optional<IpcSendEntry> awaiting_ack_;
    int32_t fd_ = -1;
    bool closed_ = false;
    std::deque<IpcSendEntry> send_queue_;
    std::deque<Strong> held_messages_;
    std::vector<uint8_t> read_buffer_;
    uint32_t read_start_ = 0;
    uint32_t read_scan_ = 0;
    std::vector<uint8_t> advanced_buffer_;
    int32_t received_fd_ = -1;
    IpcOwner owner_;
    uint32_t nack_count_ = 0;
    IpcMode mode_ = IpcMode::json;
    bool write_in_flight_ = false;
    bool close_notified_ = false;
    RefState ref_state_ = RefState::referenced;
    FilePoll* read_poll_ = nullptr;
    FilePoll* write_poll_ = nullptr;
    FilePoll* fence_poll_ = nullptr;
    bool destroy_after_close_task_ = false;
    bool waiting_writable_ = false;
    friend struct IpcChannelAccess;
};

// The fixed replies to NODE_HANDLE, by mode.
std::vector<uint8_t> ipc_handle_reply(IpcMode mode, bool ack);
// The five bytes of the version message this side sends.
inline constexpr uint8_t ipc_version_message[5] = { 1, 1, 0, 0, 0 };

// Registers the channel's poll owner and close task; once, at start-up.
void register_ipc_channel();

}  // namespace kiv

namespace kiv::sockets {

// Registers the inter-process channel's socket kind with its operations; once, at start-up.
void register_ipc_channel_operations();
// That kind (invalid before the registration).
uint8_t ipc_socket_kind();

}  // namespace kiv::sockets
