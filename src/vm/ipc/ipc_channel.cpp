/*
 * Carries script messages over a Unix socket as newline-ended JSON or as length-prefixed binary
 * frames, with an optional file descriptor travelling beside a message. Outgoing bytes collect in
 * entries on send_queue_, and flush writes the head until the socket has no room, a descriptor is
 * unacknowledged or a fence has not passed. Incoming bytes reach on_data from the channel's own
 * poll or from the socket kind registered here, are cut into messages and go to the owner, except
 * for the handle handshake, which is answered here. Handshake replies go ahead of waiting entries,
 * and ref_state_ records whether the channel keeps the loop alive. After close, the owner is told
 * from a later loop task, and destroy waits for that task if it is still queued.
 */
#include "vm/ipc/ipc_channel.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <span>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <JavaScriptCore/JSONObject.h>

#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "engine/strong.h"
#include "platform/kqueue.h"
#include "sys/output.h"
#include "vm/io/file_poll.h"
#include "vm/ipc/clone_codec.h"
#include "vm/loop/managed_task.h"
#include "vm/process/process_object.h"
#include "io/loop/socket_loop.h"
#include "io/socket/send_offload.h"
#include "io/socket/socket_kinds.h"
#include "vm/virtual_machine.h"

namespace kiv {

namespace {

// In JSON mode this byte before the text marks an internal message; JSON text cannot begin with
// it, so encode and decode_json can tell the two apart.
constexpr uint8_t internal_prefix = 0x02;

// Lowest byte first on any host: 300 (0x12C) becomes 2C 01 00 00.
void append_le32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The caller must have four bytes available. Each byte is widened before its shift, since a byte
// of 0x80 or more shifted by 24 would not fit a signed int.
uint32_t read_le32(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

void on_poll(FilePoll* poll, int64_t)
{
    auto* channel = static_cast<IpcChannel*>(poll->owner);
    if (!channel)
        return;
    // The fence poll is registered for readability like the read poll, so it has to be recognised
    // first; otherwise its event would start a read on the socket.
    if (channel->is_fence_poll(poll))
        channel->on_fence_passed();
    else if (poll->has(FilePoll::writable))
        channel->on_writable();
    else
        channel->on_readable();
}

}  // namespace

// Builds a complete framed message, ready for insert_control. The JSON form ends in a newline; the
// other form has the ordinary type byte 2, a 32-bit length and the record, just as encode lays it
// out.
std::vector<uint8_t> ipc_handle_reply(IpcMode mode, bool ack)
{
    std::string_view cmd = ack ? "NODE_HANDLE_ACK" : "NODE_HANDLE_NACK";
    std::vector<uint8_t> out;
    if (mode == IpcMode::json) {
        std::string line = "{\"cmd\":\"";
        line += cmd;
        line += "\"}\n";
        out.assign(line.begin(), line.end());
        return out;
    }
    std::vector<uint8_t> payload = clone_codec::serialize_string_record("cmd", cmd);
    out.push_back(2);
    append_le32(out, static_cast<uint32_t>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// Has to run before a channel's poll fires, because the tag given to FilePoll::init is what leads
// an event to on_poll.
void register_ipc_channel()
{
    FilePoll::register_owner(PollOwnerTag::ipc_channel, &on_poll);
}

}  // namespace kiv

namespace kiv::sockets {

namespace {

// Stays invalid until registration, and so also serves as the guard that makes a second
// registration do nothing.
SocketKind ipc_kind = invalid_kind;

}  // namespace

// The inter-process channel's operations on its socket kind.
void register_ipc_channel_operations()
{
    if (ipc_kind != invalid_kind)
        return;
    OwnerOperations channel;
    channel.on_data = [](void* owner, Socket*, const uint8_t* bytes, uint32_t length) {
        static_cast<IpcChannel*>(owner)->on_data(bytes, length);
    };
    // A descriptor received earlier and not yet taken is closed by the channel.
    channel.on_fd = [](void* owner, Socket*, int32_t fd) { static_cast<IpcChannel*>(owner)->set_received_fd(fd); };
    // Flushing may finish entries and queue their callbacks as ticks, so it happens inside a loop
    // entry, as message delivery does.
    channel.on_writable = [](void* owner, Socket*) {
        auto* ipc = static_cast<IpcChannel*>(owner);
        EventLoop* loop = ipc->vm().loop();
        loop->enter();
        ipc->flush(false);
        loop->exit();
    };
    channel.on_close = [](void* owner, Socket*, int32_t) { static_cast<IpcChannel*>(owner)->close(); };
    // The peer has finished sending; the socket is closed first and the channel after it.
    // IpcChannel::close accepts being called again, so a close event for the same socket does no
    // harm.
    channel.on_end = [](void* owner, Socket* socket) {
        close_socket(socket, 0);
        static_cast<IpcChannel*>(owner)->close();
    };
    ipc_kind = register_kind(KindShape::channel, channel);
}

SocketKind ipc_socket_kind() { return ipc_kind; }

}  // namespace kiv::sockets

namespace kiv {

// The channel starts out holding a reference on the loop, matching the referenced state. The first
// adjust_ref that finds nothing outstanding gives it back.
IpcChannel* IpcChannel::create(VirtualMachine& vm, IpcMode mode, IpcOwner owner)
{
    auto* channel = new IpcChannel();
    channel->vm_ = &vm;
    channel->mode_ = mode;
    channel->owner_ = owner;
    channel->ref_state_ = RefState::referenced;
    if (SocketLoop* loop = vm.socket_loop())
        loop->ref();
    return channel;
}

// Takes over a socket descriptor and starts reading from it. On false, fd_ is still unset and the
// descriptor has not been closed, so it remains the caller's; on true, close will close it.
bool IpcChannel::attach(int32_t fd)
{
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode))
        return false;
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
        return false;
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    SocketLoop* loop = vm_->socket_loop();
    if (!loop)
        return false;
    // The poll stays registered between events, unlike the one-shot polls used for writing and for
    // fences.
    read_poll_ = FilePoll::init(vm_, FilePoll::LoopKind::script, fd, 0, this, PollOwnerTag::ipc_channel);
    if (!read_poll_->register_with_fd(*loop, FilePoll::Kind::readable, FilePoll::Mode::keep, fd)) {
        read_poll_->deinit(vm_, true);
        read_poll_ = nullptr;
        return false;
    }
    fd_ = fd;
    return true;
}

// Appends one framed message to target and returns the number of bytes added; on failure target
// keeps its former length. An internal {"a":1} in JSON mode adds 9 bytes: the prefix, 7 of text
// and the newline.
std::optional<size_t> IpcChannel::encode(IpcMode mode, std::vector<uint8_t>& target, Host::GlobalObject* global, EncodedJSValue value, IpcMessageKind kind)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    size_t before = target.size();
    if (mode == IpcMode::json) {
        // The text is null for values JSON cannot express, such as undefined. With no indentation,
        // line breaks inside strings are escaped, so the newline added below is the sole one in
        // the frame.
        WTF::String text = JSC::JSONStringify(global, bridge::decode(value), 0);
        if (scope.exception() || text.isNull())
            return std::nullopt;
        if (kind == IpcMessageKind::internal)
            target.push_back(internal_prefix);
        // Straight into the target (lone surrogates as U+FFFD, as everywhere else).
        bool converted = text.tryGetUTF8([&](std::span<const char8_t> utf8) {
            target.insert(target.end(), utf8.begin(), utf8.end());
            return true;
        }).has_value();
        if (!converted) {
            target.resize(before);
            return std::nullopt;
        }
        target.push_back('\n');
        return target.size() - before;
    }
    std::optional<std::vector<uint8_t>> payload = clone_codec::serialize(global, value);
    // The length field has 32 bits, so a larger record cannot be framed.
    if (scope.exception() || !payload || payload->size() > UINT32_MAX)
        return std::nullopt;
    target.reserve(target.size() + 5 + payload->size());
    // Type 3 marks an internal message and 2 an ordinary one; with the four length bytes the
    // header takes the 5 bytes reserved above.
    target.push_back(kind == IpcMessageKind::internal ? 3 : 2);
    append_le32(target, static_cast<uint32_t>(payload->size()));
    target.insert(target.end(), payload->begin(), payload->end());
    return target.size() - before;
}

// Finds or creates the entry that the next message's bytes will join. Messages without a handle
// share the last entry where possible, so several can leave in one write, with their callbacks
// gathered on it. Null means the callback could not be recorded. The pointer must not be used
// after send_entry, whose flush may remove the entry.
IpcSendEntry* IpcChannel::enqueue(Host::GlobalObject*, EncodedJSValue callback, bool has_handle, EncodedJSValue handle, int32_t fd)
{
    JSC::JSValue function = bridge::decode(callback);
    bool callable = function && function.isCallable();
    bool fresh = has_handle || send_queue_.empty();
    if (!fresh) {
        const IpcSendEntry& last = send_queue_.back();
        // An entry with a handle must stay alone, as it is resent whole after a refusal; a control
        // entry has no callbacks to add to; and a buffer being written must not grow.
        fresh = last.has_handle || last.callback_kind == IpcSendEntry::control || (send_queue_.size() == 1 && write_in_flight_);
    }
    if (fresh) {
        IpcSendEntry entry;
        entry.has_handle = has_handle;
        if (has_handle) {
            entry.handle = handle;
            entry.fd = fd;
            // This protection and those on callbacks below keep the values from being collected
            // while the queue holds them; release undoes them.
            if (handle)
                JSValue__protect(handle);
        }
        if (callable) {
            entry.callback_kind = IpcSendEntry::one;
            entry.callbacks = callback;
            JSValue__protect(callback);
        }
        send_queue_.push_back(std::move(entry));
        return &send_queue_.back();
    }
    IpcSendEntry& last = send_queue_.back();
    if (!callable)
        return &last;
    Host::GlobalObject* global = owner_.global;
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    if (last.callback_kind == IpcSendEntry::none) {
        last.callback_kind = IpcSendEntry::one;
        last.callbacks = callback;
        JSValue__protect(callback);
        return &last;
    }
    // A second callback turns the single one into an array, and later ones are pushed onto it.
    // With callbacks a, b and c, the entry goes from a to [a, b] to [a, b, c].
    JSC::JSArray* list = nullptr;
    if (last.callback_kind == IpcSendEntry::one) {
        list = JSC::constructEmptyArray(global, nullptr);
        if (!list || scope.exception()) {
            scope.clearException();
            return nullptr;
        }
        // The first callback is in the array before it loses its own protection, so it stays
        // reachable throughout; from then on the array alone is protected.
        list->push(global, bridge::decode(last.callbacks));
        JSValue__unprotect(last.callbacks);
        last.callbacks = bridge::encode(list);
        JSValue__protect(last.callbacks);
        last.callback_kind = IpcSendEntry::list;
    } else {
        list = JSC::jsCast<JSC::JSArray*>(bridge::decode(last.callbacks));
    }
    list->push(global, function);
    if (scope.exception()) {
        scope.clearException();
        return nullptr;
    }
    return &last;
}

// Makes one send attempt and returns the bytes accepted, 0 when the socket has no room, or -1 on
// an error or a closed channel. At most max_write bytes are offered, so a short count does not by
// itself mean the socket is full.
int64_t IpcChannel::write_to_socket(const uint8_t* bytes, size_t length, bool with_fd, int32_t fd)
{
    if (closed_ || fd_ < 0)
        return -1;
    if (length > max_write)
        length = max_write;
    msghdr message {};
    iovec part { const_cast<uint8_t*>(bytes), length };
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    // The descriptor travels as ancillary data. The kernel gives the receiver its own duplicate,
    // so ours stays open and can be sent again.
    if (with_fd && fd >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &fd, sizeof(int));
    }
    for (;;) {
        // MSG_NOSIGNAL turns a write to a departed peer into an error return instead of a SIGPIPE
        // that could end the process.
        ssize_t written = ::sendmsg(fd_, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (written >= 0)
            return written;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        return -1;
    }
}

// Adds the bytes behind those the entry already holds, then tries to send. Bytes appended to a
// partly written entry go out after its remainder.
void IpcChannel::send_entry(IpcSendEntry& entry, std::vector<uint8_t>&& bytes)
{
    if (entry.bytes.empty())
        entry.bytes = std::move(bytes);
    else
        entry.bytes.insert(entry.bytes.end(), bytes.begin(), bytes.end());
    flush(false);
}

// Sends from the head of the queue until something blocks it. after_write is true when the socket
// has reported room or a write has just succeeded; new messages pass false. Each stop on an open
// channel updates the loop reference.
void IpcChannel::flush(bool after_write)
{
    for (;;) {
        if (write_in_flight_ || closed_)
            return;
        if (send_queue_.empty()) {
            adjust_ref();
            return;
        }
        IpcSendEntry& head = send_queue_.front();
        // While a descriptor awaits its acknowledgement, ordinary entries stay queued behind it.
        // Control entries still pass, so that two sides both sending handles can answer each
        // other.
        if (awaiting_ack_ && head.callback_kind != IpcSendEntry::control) {
            adjust_ref();
            return;
        }
        // A partly written head is already waiting for its writable event, so a newly queued
        // message does not trigger another attempt.
        if (!after_write && head.written > 0) {
            adjust_ref();
            return;
        }
        if (head.written >= head.bytes.size()) {
            // Moved out before the pop, which destroys the element that head refers to. An entry
            // with no bytes also ends here, without a write.
            IpcSendEntry done = std::move(head);
            send_queue_.pop_front();
            complete(done);
            after_write = true;
            continue;
        }
        if (head.has_handle && head.written == 0 && !fence_passed(head)) {
            adjust_ref();
            return;
        }
        size_t left = head.bytes.size() - head.written;
        size_t asked = left > max_write ? max_write : left;
        write_in_flight_ = true;
        // The descriptor goes with the first byte of the entry only.
        int64_t result = write_to_socket(head.bytes.data() + head.written, asked, head.has_handle && head.written == 0, head.fd);
        on_write_result(result, left);
        // A short write has already armed the writable poll, which will resume through
        // on_writable. An entry longer than max_write therefore goes out one piece per event.
        if (closed_ || result <= 0 || static_cast<size_t>(result) < left)
            return;
        after_write = true;
    }
}

// Applies the outcome of one write to the head, where left is what remained before it. With 100
// bytes and 40 written, left is 60: a result of 60 finishes the entry, while 25 moves written to
// 65 and waits for room. A result of 0 just waits.
void IpcChannel::on_write_result(int64_t result, size_t left)
{
    write_in_flight_ = false;
    if (send_queue_.empty())
        return;
    IpcSendEntry& head = send_queue_.front();
    if (result < 0 || static_cast<uint64_t>(result) > left) {
        close();
        return;
    }
    if (static_cast<size_t>(result) == left) {
        IpcSendEntry done = std::move(head);
        send_queue_.pop_front();
        done.written = done.bytes.size();
        // A sent handle entry is not complete yet. Its bytes and descriptor are kept in
        // awaiting_ack_, so that a refusal can send them again.
        if (done.has_handle) {
            if (awaiting_ack_)
                release(*awaiting_ack_);
            awaiting_ack_ = std::move(done);
        } else {
            complete(done);
        }
        // Clears waiting_writable_ before adjust_ref looks at it; the other order would count a
        // finished wait as a reason to stay alive.
        want_writable(false);
        adjust_ref();
        return;
    }
    head.written += static_cast<uint64_t>(result);
    want_writable(true);
    adjust_ref();
}

// Takes or drops the single loop reference to match outstanding work. ref_state_ remembers which
// was done last, so repeated calls do not unbalance the loop's count, and a closed channel never
// takes a reference again.
void IpcChannel::adjust_ref()
{
    if (ref_state_ == RefState::closed)
        return;
    SocketLoop* loop = vm_->socket_loop();
    bool partial = !send_queue_.empty() && send_queue_.front().written > 0;
    // A write waiting for room (or for its descriptor's fence) keeps the loop too, so that a
    // process never exits with a message that no byte of has gone out yet.
    bool needs = awaiting_ack_.has_value() || partial || write_in_flight_ || waiting_writable_ || fence_poll_;
    if (needs && ref_state_ == RefState::unreferenced) {
        ref_state_ = RefState::referenced;
        if (loop)
            loop->ref();
    } else if (!needs && ref_state_ == RefState::referenced) {
        ref_state_ = RefState::unreferenced;
        if (loop)
            loop->unref();
    }
}

// Gives up all that an entry owns: protected values, descriptor, fence and bytes. The fields are
// reset as it goes, so a second call on the same entry neither unprotects nor closes twice.
void IpcChannel::release(IpcSendEntry& entry)
{
    if (entry.callbacks)
        JSValue__unprotect(entry.callbacks);
    if (entry.handle)
        JSValue__unprotect(entry.handle);
    entry.callbacks = js_value::empty;
    entry.handle = js_value::empty;
    if (entry.fd >= 0)
        ::close(entry.fd);
    entry.fd = -1;
    entry.fence.reset();
    entry.bytes.clear();
    entry.bytes.shrink_to_fit();
}

// Ends an entry as successful: its callbacks are queued as ticks in the order they were added,
// each with null for the error, and its resources are released. Control entries have no callbacks
// and are just released.
void IpcChannel::complete(IpcSendEntry& entry)
{
    Host::GlobalObject* global = owner_.global;
    EncodedJSValue null_value = bridge::encode(JSC::jsNull());
    if (global && entry.callback_kind == IpcSendEntry::one) {
        Process::next_tick(global, entry.callbacks, null_value);
    } else if (global && entry.callback_kind == IpcSendEntry::list) {
        auto* list = JSC::jsCast<JSC::JSArray*>(bridge::decode(entry.callbacks));
        JSC::VM& vm = global->vm();
        auto scope = DECLARE_CATCH_SCOPE(vm);
        unsigned length = list->length();
        for (unsigned i = 0; i < length; ++i) {
            JSC::JSValue callback = list->getIndex(global, i);
            if (scope.exception()) {
                scope.clearException();
                // An element that cannot be read is replaced by undefined, so the rest of the list
                // is still queued.
                callback = JSC::jsUndefined();
            }
            Process::next_tick(global, bridge::encode(callback), null_value);
        }
    }
    release(entry);
}

// Puts an entry as early as the byte stream allows. If the head has begun to go out, the entry
// takes second place, since its bytes would otherwise land in the middle of another message.
void IpcChannel::insert_front(IpcSendEntry&& entry)
{
    bool head_busy = !send_queue_.empty() && (send_queue_.front().written > 0 || write_in_flight_);
    if (head_busy)
        send_queue_.insert(send_queue_.begin() + 1, std::move(entry));
    else
        send_queue_.push_front(std::move(entry));
}

// The control kind lets the entry pass while an acknowledgement is awaited, and keeps enqueue from
// appending messages to it.
void IpcChannel::insert_control(std::vector<uint8_t>&& bytes)
{
    IpcSendEntry entry;
    entry.callback_kind = IpcSendEntry::control;
    entry.bytes = std::move(bytes);
    insert_front(std::move(entry));
}

// JSON mode sends no version. The entry joins the back of the queue, so this must be called before
// other messages if the version is to go first.
void IpcChannel::queue_version_message()
{
    if (mode_ != IpcMode::advanced)
        return;
    IpcSendEntry entry;
    entry.callback_kind = IpcSendEntry::control;
    entry.bytes.assign(ipc_version_message, ipc_version_message + sizeof ipc_version_message);
    send_queue_.push_back(std::move(entry));
    flush(false);
}

void IpcChannel::want_writable(bool want)
{
    if (closed_ || fd_ < 0)
        return;
    SocketLoop* loop = vm_->socket_loop();
    if (!loop)
        return;
    waiting_writable_ = want;
    if (want) {
        if (!write_poll_)
            write_poll_ = FilePoll::init(vm_, FilePoll::LoopKind::script, fd_, 0, this, PollOwnerTag::ipc_channel);
        // The poll is one-shot: after firing it has to be registered again, while one still armed
        // is left alone.
        if (!write_poll_->is_registered() || write_poll_->has(FilePoll::needs_rearm))
            (void)write_poll_->register_with_fd(*loop, FilePoll::Kind::writable, FilePoll::Mode::one_shot, fd_);
    } else if (write_poll_ && write_poll_->is_registered()) {
        (void)write_poll_->unregister_with_fd(*loop, fd_, false);
    }
}

// Tells whether the handle entry may go out. If its fence has not passed, one poll on the fence's
// event descriptor is set up, and its event brings control back through flush to this check.
bool IpcChannel::fence_passed(IpcSendEntry& head)
{
    if (!head.fence)
        return true;
    // The acquire load makes writes done before a matching release store visible here before the
    // descriptor is sent.
    if (head.fence->passed.load(std::memory_order_acquire)) {
        stop_fence_poll();
        head.fence.reset();
        return true;
    }
    if (fence_poll_)
        return false;
    SocketLoop* loop = vm_->socket_loop();
    int event_fd = head.fence->event_fd;
    if (loop) {
        fence_poll_ = FilePoll::init(vm_, FilePoll::LoopKind::script, event_fd, 0, this, PollOwnerTag::ipc_channel);
        if (fence_poll_->register_with_fd(*loop, FilePoll::Kind::readable, FilePoll::Mode::one_shot, event_fd))
            return false;
        fence_poll_->deinit(vm_, true);
        fence_poll_ = nullptr;
    }
    // No way to be woken: the descriptor goes now rather than never.
    head.fence.reset();
    return true;
}

void IpcChannel::stop_fence_poll()
{
    if (!fence_poll_)
        return;
    fence_poll_->deinit(vm_, true);
    fence_poll_ = nullptr;
}

// The fired poll is dropped first, so that fence_passed can set up a new one should the flag still
// be unset.
void IpcChannel::on_fence_passed()
{
    if (closed_)
        return;
    stop_fence_poll();
    flush(false);
}

void IpcChannel::on_writable()
{
    if (closed_)
        return;
    flush(true);
}

// One descriptor is held at a time, until a NODE_HANDLE message claims it or close closes it; a
// newer one replaces and closes the older.
void IpcChannel::set_received_fd(int32_t fd)
{
    if (received_fd_ >= 0)
        ::close(received_fd_);
    received_fd_ = fd;
}

// Reads until the socket is drained, the peer ends or the channel closes. A read error other than
// an interruption or an empty socket closes the channel.
void IpcChannel::on_readable()
{
    if (closed_)
        return;
    uint8_t buffer[65536];
    for (;;) {
        msghdr message {};
        iovec part { buffer, sizeof buffer };
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 8)] = {};
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        ssize_t got = ::recvmsg(fd_, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                close();
            break;
        }
        // Descriptors are stored before the bytes are decoded, because the NODE_HANDLE message
        // that claims one may be in the same read.
        for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
            if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS)
                continue;
            // The header's own length is taken off before dividing, so 8 bytes of data with 4-byte
            // ints give two descriptors, of which the last is kept.
            size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (size_t i = 0; i < count; ++i) {
                int fd = -1;
                std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof(int));
                set_received_fd(fd);
            }
        }
        if (got == 0) {
            close();
            break;
        }
        on_data(buffer, static_cast<size_t>(got));
        if (closed_)
            break;
    }
}

void IpcChannel::on_data(const uint8_t* bytes, size_t length)
{
    if (mode_ == IpcMode::json)
        decode_json(bytes, length);
    else
        decode_advanced(bytes, length);
}

// Cuts the stream into lines. read_start_ is where the current line begins and read_scan_ how far
// the newline search has come, so old bytes are not searched again. If {"a" arrives first,
// read_scan_ becomes 4; when :1} and a newline follow, the newline is found at 7, the line is 7
// bytes from 0, and both offsets move to 8.
void IpcChannel::decode_json(const uint8_t* bytes, size_t length)
{
    read_buffer_.insert(read_buffer_.end(), bytes, bytes + length);
    Host::GlobalObject* global = owner_.global;
    JSC::VM& vm = global->vm();
    while (!closed_) {
        const uint8_t* begin = read_buffer_.data() + read_scan_;
        const uint8_t* end = read_buffer_.data() + read_buffer_.size();
        const uint8_t* newline = static_cast<const uint8_t*>(std::memchr(begin, '\n', static_cast<size_t>(end - begin)));
        if (!newline) {
            read_scan_ = static_cast<uint32_t>(read_buffer_.size());
            break;
        }
        const uint8_t* line = read_buffer_.data() + read_start_;
        size_t line_length = static_cast<size_t>(newline - line);
        uint32_t next = static_cast<uint32_t>(newline - read_buffer_.data()) + 1;
        // Both offsets pass the line before it is handled, so a line counts as consumed whatever
        // its listener does.
        read_start_ = read_scan_ = next;
        // An empty line is not a message and closes the channel, as does text that fails to parse.
        if (line_length == 0) {
            close();
            break;
        }
        IpcMessageKind kind = IpcMessageKind::ordinary;
        if (line[0] == internal_prefix) {
            kind = IpcMessageKind::internal;
            ++line;
            --line_length;
        }
        if (line_length >= WTF::String::MaxLength) {
            Output::write_str(false, "IPC message is too long.\n");
            Output::flush();
            close();
            break;
        }
        bool ascii = true;
        for (size_t i = 0; i < line_length && ascii; ++i)
            ascii = line[i] < 0x80;
        // ASCII bytes are valid Latin-1 and need no decoding. Other text is decoded as UTF-8, and
        // a null result from that closes the channel below.
        WTF::String text = ascii ? WTF::String(std::span<const LChar>(line, line_length)) : WTF::String::fromUTF8(std::span<const char8_t>(reinterpret_cast<const char8_t*>(line), line_length));
        auto scope = DECLARE_CATCH_SCOPE(vm);
        JSC::JSValue value = text.isNull() ? JSC::JSValue() : JSC::JSONParse(global, text);
        if (scope.exception() || !value) {
            scope.clearException();
            close();
            break;
        }
        handle_message(kind, bridge::encode(value));
    }
    // A fully consumed buffer is emptied, and its memory given back if it had grown large.
    // Otherwise the consumed front is cut off only once it reaches compact_threshold, which avoids
    // moving the rest after each read.
    if (read_start_ >= read_buffer_.size()) {
        bool large = read_buffer_.capacity() >= compact_threshold;
        read_buffer_.clear();
        if (large)
            read_buffer_.shrink_to_fit();
        read_start_ = read_scan_ = 0;
    } else if (read_start_ >= compact_threshold) {
        read_buffer_.erase(read_buffer_.begin(), read_buffer_.begin() + read_start_);
        // The scan position moves by the same amount as the bytes, so it still marks the same
        // place.
        read_scan_ -= read_start_;
        read_start_ = 0;
    }
}

// Frames are a type byte, a 32-bit length and that many bytes, except type 1, which is 5 bytes in
// all with the version in the second. An incomplete frame is kept for the next call: with 12 bytes
// of a frame whose payload is 10, only 7 of the payload are there, so all 12 wait until 3 more
// arrive.
void IpcChannel::decode_advanced(const uint8_t* bytes, size_t length)
{
    std::vector<uint8_t> incoming;
    const uint8_t* data = bytes;
    size_t size = length;
    if (!advanced_buffer_.empty()) {
        advanced_buffer_.insert(advanced_buffer_.end(), bytes, bytes + length);
        // Moves the joined bytes to a local buffer, so data stays valid while listeners run and
        // the member is free for the new remainder.
        incoming.swap(advanced_buffer_);
        data = incoming.data();
        size = incoming.size();
    }
    size_t offset = 0;
    Host::GlobalObject* global = owner_.global;
    while (!closed_ && size - offset >= 5) {
        uint8_t type = data[offset];
        if (type == 1) {
            EncodedJSValue version = bridge::encode(JSC::jsNumber(data[offset + 1]));
            offset += 5;
            handle_message(IpcMessageKind::version, version);
            continue;
        }
        if (type != 2 && type != 3) {
            close();
            return;
        }
        uint32_t payload = read_le32(data + offset + 1);
        // Comparing what is left, instead of adding the length to the offset, cannot overflow; the
        // loop condition ensures at least 5 bytes remain.
        if (size - offset - 5 < payload)
            break;
        EncodedJSValue value = clone_codec::deserialize(global, data + offset + 5, payload);
        offset += 5 + size_t(payload);
        if (!value) {
            close();
            return;
        }
        handle_message(type == 3 ? IpcMessageKind::internal : IpcMessageKind::ordinary, value);
    }
    if (closed_)
        return;
    advanced_buffer_.assign(data + offset, data + size);
}

// Each message is its own entry into the loop, so that the ticks and microtasks its listeners
// queue run before the next message is delivered.
void IpcChannel::handle_message(IpcMessageKind kind, EncodedJSValue encoded)
{
    EventLoop* loop = vm_->event_loop;
    loop->enter();
    dispatch_message(kind, encoded);
    loop->exit();
}

// Answers the descriptor handshake itself and passes the rest to the owner. Only ordinary object
// messages are checked for cmd; an exception while reading it leaves the name null, so the message
// is delivered as usual.
void IpcChannel::dispatch_message(IpcMessageKind kind, EncodedJSValue encoded)
{
    Host::GlobalObject* global = owner_.global;
    JSC::VM& vm = global->vm();
    JSC::JSValue value = bridge::decode(encoded);
    if (kind == IpcMessageKind::ordinary && value.isObject()) {
        auto scope = DECLARE_CATCH_SCOPE(vm);
        JSC::JSValue cmd = value.getObject()->get(global, JSC::Identifier::fromString(vm, "cmd"_s));
        WTF::String name;
        if (scope.exception()) {
            scope.clearException();
        } else if (!cmd.isUndefined()) {
            name = cmd.toWTFString(global);
            if (scope.exception()) {
                scope.clearException();
                name = WTF::String();
            }
        }
        if (name == "NODE_HANDLE"_s) {
            bool have_fd = received_fd_ >= 0;
            // The reply goes out before the owner's handler runs. It says whether a descriptor had
            // arrived, and without one the message is dropped so that the sender can try again.
            insert_control(ipc_handle_reply(mode_, have_fd));
            flush(false);
            if (have_fd) {
                int32_t fd = received_fd_;
                // Ownership passes to the handler here; clearing the field first keeps a close
                // during the call from closing the same descriptor.
                received_fd_ = -1;
                if (owner_.on_handle) {
                    vm_->event_loop->enter();
                    owner_.on_handle(*this, encoded, fd);
                    vm_->event_loop->exit();
                } else {
                    ::close(fd);
                }
            }
            return;
        }
        if (name == "NODE_HANDLE_ACK"_s) {
            if (awaiting_ack_) {
                IpcSendEntry done = std::move(*awaiting_ack_);
                // The slot must be empty before the flush, which would otherwise keep holding back
                // ordinary entries. An acknowledgement with nothing awaited is ignored.
                awaiting_ack_.reset();
                complete(done);
                flush(false);
            }
            return;
        }
        if (name == "NODE_HANDLE_NACK"_s) {
            if (awaiting_ack_) {
                ++nack_count_;
                // Counts 1 and 2 put the entry back with written at 0, so its bytes and descriptor
                // are sent again from the start. From 3 on it is given up: a warning is emitted,
                // but the callbacks still run with null, and the queue moves on.
                if (nack_count_ < 3) {
                    IpcSendEntry again = std::move(*awaiting_ack_);
                    awaiting_ack_.reset();
                    again.written = 0;
                    insert_front(std::move(again));
                    flush(false);
                } else {
                    Process::emit_warning(global, "Handle did not reach the receiving process correctly", "SentHandleNotReceivedWarning");
                    IpcSendEntry done = std::move(*awaiting_ack_);
                    awaiting_ack_.reset();
                    complete(done);
                    flush(false);
                }
            }
            return;
        }
    }
    if (owner_.on_message)
        owner_.on_message(*this, kind, encoded);
}

// Stops all traffic at once but leaves notifying the owner to a queued task, so on_close does not
// run inside the call that closed the channel. It may be called repeatedly. Unsent entries stay
// queued with their callbacks not run, until destroy releases them.
void IpcChannel::close()
{
    bool was_open = !closed_ && fd_ >= 0;
    SocketLoop* loop = vm_->socket_loop();
    if (ref_state_ == RefState::referenced && loop)
        loop->unref();
    ref_state_ = RefState::closed;
    if (fd_ >= 0) {
        if (read_poll_) {
            read_poll_->deinit(vm_, true);
            read_poll_ = nullptr;
        }
        if (write_poll_) {
            write_poll_->deinit(vm_, true);
            write_poll_ = nullptr;
        }
        stop_fence_poll();
        // Polls and kqueue state are dropped while the number still belongs to this socket; once
        // closed, it may be reused for another file.
        plat::kqueue_forget_fd(loop ? loop->kqueue_fd() : -1, fd_);
        ::close(fd_);
        fd_ = -1;
    }
    closed_ = true;
    if (received_fd_ >= 0) {
        ::close(received_fd_);
        received_fd_ = -1;
    }
    if (was_open && !close_task_queued_) {
        close_task_queued_ = true;
        ManagedTask* task = ManagedTask::create(this, [](void* context) {
            run_close_task(static_cast<IpcChannel*>(context));
            return HandlerResult::success;
        });
        vm_->event_loop->enqueue_task(task->task());
    }
}

// The flag is cleared first so that destroy, called here or by the owner, does not wait for this
// same task again. on_close runs at most once, and nothing touches the channel after it, since the
// owner may destroy it there.
void IpcChannel::run_close_task(IpcChannel* channel)
{
    channel->close_task_queued_ = false;
    if (channel->destroy_after_close_task_) {
        channel->destroy();
        return;
    }
    if (channel->close_notified_)
        return;
    channel->close_notified_ = true;
    if (channel->owner_.on_close)
        channel->owner_.on_close(*channel);
}

// Frees the channel, at once or from the pending close task, which holds a bare pointer to it.
// Callers must not use the channel afterwards in either case.
void IpcChannel::destroy()
{
    if (!closed_)
        close();
    if (close_task_queued_) {
        // The queued close task frees the channel instead of telling the owner.
        destroy_after_close_task_ = true;
        return;
    }
    for (IpcSendEntry& entry : send_queue_)
        release(entry);
    send_queue_.clear();
    if (awaiting_ack_)
        release(*awaiting_ack_);
    delete this;
}

}  // namespace kiv
