/*
 * Reads a descriptor until it would block, ends or fails, and reports to callbacks looked up by
 * the parent's kind. A read starts in read() or, after a poll event, in on_poll(); both choose a
 * Variant from the flags, and run() hands it to one of three loops. The loops share read_once()
 * for the system call and deliver() for streaming chunks, and they leave through start_polling(),
 * on_end() or on_error(). End of input goes from on_end() to done(), which may first close the
 * handle and be called again from that close. Parent kinds and the poll handler must be registered
 * before a reader starts.
 */
#include "vm/io/buffered_reader.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/panic.h"
#include "vm/loop/mini_event_loop.h"
#include "vm/virtual_machine.h"

namespace kiv {

namespace {

// Indexed by ReaderParentKind. An entry without a `loop_owner` counts as unregistered, which is
// what parent() tests.
BufferedReader::Parent parents[reader_parent_kind_count] = {};

void on_reader_poll(FilePoll* poll, int64_t)
{
    static_cast<BufferedReader*>(poll->owner)->on_poll(poll->has(FilePoll::hup));
}

// POLLIN probe without waiting: 0 nothing ready, 1 readable, 2 error or hang-up.
int probe(int fd)
{
    pollfd entry { fd, POLLIN | POLLERR | POLLHUP, 0 };
    int ready = ::poll(&entry, 1, 0);
    if (ready <= 0)
        return 0;
    // Hang-up wins over readable: a closed pipe that still holds bytes gives 2, so the caller must
    // read on to reach them. A failed poll() counts as nothing ready.
    return (entry.revents & (POLLERR | POLLHUP)) ? 2 : 1;
}

}  // namespace

void BufferedReader::register_parent(ReaderParentKind kind, const Parent& parent)
{
    auto index = static_cast<unsigned>(kind);
    if (index >= reader_parent_kind_count)
        panic_fmt("BufferedReader: parent kind %u out of range", index);
    parents[index] = parent;
}

void BufferedReader::register_with_poll_layer()
{
    FilePoll::register_owner(PollOwnerTag::buffered_reader, on_reader_poll);
    FilePoll::register_owner(PollOwnerTag::buffered_reader_2, on_reader_poll);
}

BufferedReader::~BufferedReader()
{
    // Closes what is still open whether or not `close_handle` is set, and without the callback
    // that leads to done().
    m_handle.close();
}

const BufferedReader::Parent& BufferedReader::parent() const
{
    const Parent& entry = parents[static_cast<unsigned>(m_kind)];
    if (!entry.loop_owner)
        panic_fmt("BufferedReader: parent kind %u is not built into this runtime", static_cast<unsigned>(m_kind));
    return entry;
}

void* BufferedReader::loop_owner(FilePoll::LoopKind& kind) const { return parent().loop_owner(m_parent, kind); }

std::span<uint8_t> BufferedReader::shared_buffer()
{
    FilePoll::LoopKind kind = FilePoll::LoopKind::script;
    void* owner = loop_owner(kind);
    if (kind == FilePoll::LoopKind::mini)
        return static_cast<MiniEventLoop*>(owner)->read_buffer();
    RareData& rare = static_cast<VirtualMachine*>(owner)->rare();
    // Allocated on first use and kept in the VM's RareData, so the readers of one VM share it. A
    // chunk callback must copy what it wants to keep, since the next read writes over it.
    if (!rare.read_buffer) {
        rare.read_buffer = static_cast<uint8_t*>(std::malloc(shared_buffer_size));
        if (!rare.read_buffer)
            panic_with_message("Out of memory");
    }
    return { rare.read_buffer, shared_buffer_size };
}

void BufferedReader::start(int32_t fd, bool is_pollable)
{
    if (is_pollable) {
        flags |= pollable;
        // A handle that already holds this descriptor is kept, along with its poll, instead of
        // being closed and wrapped again.
        if (m_handle.get_fd() != fd) {
            m_handle.close();
            m_handle = PollOrFd::of_fd(fd);
        }
        start_polling();
        return;
    }
    // A descriptor that cannot be polled is only stored here; nothing is read until the caller
    // calls read().
    m_buffer.clear();
    flags &= ~is_done;
    m_handle.close();
    m_handle = PollOrFd::of_fd(fd);
}

// May be called repeatedly: the first call turns the bare descriptor into a poll, later ones
// register that same poll again. The read loops rely on this each time the descriptor would block.
// Does nothing on a closed handle.
void BufferedReader::start_polling()
{
    if (m_handle.tag == PollOrFd::Tag::closed)
        return;
    FilePoll::LoopKind kind = FilePoll::LoopKind::script;
    void* owner = loop_owner(kind);
    if (m_handle.tag == PollOrFd::Tag::fd) {
        if (!has(pollable))
            return;
        m_handle = PollOrFd::of_poll(FilePoll::init(owner, kind, m_handle.fd, 0, this, PollOwnerTag::buffered_reader));
    }
    FilePoll* poll = m_handle.poll;
    poll->set_owner(this, PollOwnerTag::buffered_reader);
    SocketLoop& loop = FilePoll::socket_loop_of(owner, kind);
    // An open pipe keeps the process alive.
    if (!poll->has(FilePoll::ever_registered))
        poll->ref(loop);
    // A failed registration only reports the error: the handle stays open and done() is not
    // called.
    auto registered = poll->register_with_fd(loop, FilePoll::Kind::readable, FilePoll::Mode::dispatch, poll->fd);
    if (!registered)
        parent().on_reader_error(m_parent, registered.error());
}

// The flag stops both read() and on_poll(), so an event already on its way is ignored too. start()
// and start_polling() do not clear it.
void BufferedReader::pause()
{
    if (has(is_paused))
        return;
    flags |= is_paused;
    if (m_handle.tag == PollOrFd::Tag::poll && m_handle.poll->is_registered()) {
        FilePoll::LoopKind kind = FilePoll::LoopKind::script;
        void* owner = loop_owner(kind);
        (void)m_handle.poll->unregister_with_fd(FilePoll::socket_loop_of(owner, kind), m_handle.poll->fd, false);
    }
}

void BufferedReader::read()
{
    if (has(is_paused))
        return;
    int fd = m_handle.get_fd();
    if (has(socket))
        return run(Variant::receive, false);
    if (!has(pollable))
        return run(Variant::file, false);
    if (has(nonblocking))
        return run(Variant::plain, false);
    // A plain read on a blocking descriptor could stall the loop, so readiness is asked first.
    // With no descriptor the answer is 0, and start_polling() returns at the closed handle.
    switch (fd == FilePoll::no_fd ? 0 : probe(fd)) {
    case 2: return run(Variant::probed, true);
    case 1: return run(Variant::probed, false);
    default: start_polling();
    }
}

void BufferedReader::on_poll(bool hup)
{
    if (has(is_paused))
        return;
    if (has(socket))
        return run(Variant::receive, hup);
    if (has(nonblocking))
        return run(Variant::plain, hup);
    // No probe is needed here, since the event itself says that one read will not block.
    run(Variant::probed, hup);
}

ssize_t BufferedReader::read_once(Variant variant, int fd, uint8_t* into, size_t room)
{
    size_t ask = std::min(room, size_t(INT_MAX));
    ssize_t n;
    switch (variant) {
    case Variant::receive:
        // MSG_DONTWAIT keeps this call from blocking even when the socket itself is in blocking
        // mode.
        n = ::recvfrom(fd, into, ask, MSG_DONTWAIT, nullptr, nullptr);
        break;
    case Variant::file:
        // pread leaves the descriptor's own position alone, so `offset` decides where the next
        // read begins; charge() advances it.
        if (has(use_pread)) {
            do
                n = ::pread(fd, into, ask, static_cast<off_t>(offset));
            while (n < 0 && errno == EINTR);
        } else {
            n = ::read(fd, into, ask);
        }
        break;
    default:
        n = ::read(fd, into, ask);
    }
    if (n > 0)
        charge(n);
    return n;
}

void BufferedReader::charge(ssize_t n)
{
    // With 100 remaining, a read of 60 leaves 40. A further 40 leaves 0 without a report, while 41
    // sets -1 and reports. From -1 each later read exceeds the limit again. The bytes over the
    // limit are still handed to the caller.
    offset += static_cast<uint64_t>(n);
    if (!limit)
        return;
    if (n > limit->remaining) {
        limit->remaining = -1;
        if (limit->armed && m_kind == ReaderParentKind::output_collector && parent().on_limit_exceeded)
            parent().on_limit_exceeded(m_parent);
    } else {
        limit->remaining -= n;
    }
}

bool BufferedReader::deliver(std::span<const uint8_t> bytes, ReadStatus status)
{
    const Parent& p = parent();
    // Buffering parents get true without a call, so their loop carries on.
    if (!p.streaming || !p.on_read_chunk)
        return true;
    return p.on_read_chunk(m_parent, bytes, status);
}

void BufferedReader::on_error(int errnum, Variant variant)
{
    // Callers pass an errno saved right after the read, because a delivery in between may change
    // it.
    if (errnum < 0 || errnum > 65535)
        panic_fmt("BufferedReader: errno %d", errnum);
    SyscallTag tag = variant == Variant::receive ? SyscallTag::recv : (variant == Variant::file && has(use_pread)) ? SyscallTag::pread : SyscallTag::read;
    parent().on_reader_error(m_parent, SysError::from_errno(errnum, tag));
}

void BufferedReader::on_end()
{
    // With `close_handle` the close leads to done(). Without it the descriptor stays open and
    // done() is called directly.
    if (m_handle.is_open()) {
        flags |= received_eof;
        if (has(close_handle)) {
            // done() runs from the close; it must not run twice.
            flags &= ~received_eof;
            m_handle.close_with_callback(this);
            return;
        }
    }
    if (!has(is_done))
        done();
}

void BufferedReader::run(Variant variant, bool hup)
{
    if (variant == Variant::probed)
        return read_probed(hup);
    // Capacity, not size, is tested: a streaming reader that took over a buffer stays with its
    // own, as clear() keeps the capacity.
    if (parent().streaming && m_buffer.capacity() == 0)
        return read_streaming_shared(variant, hup);
    read_into_own(variant, hup);
}

void BufferedReader::read_streaming_shared(Variant variant, bool hup)
{
    int fd = m_handle.get_fd();
    std::span<uint8_t> shared = shared_buffer();
    size_t sum = 0;
    while (true) {
        ssize_t n = read_once(variant, fd, shared.data() + sum, shared.size() - sum);
        if (n > 0) {
            sum += static_cast<size_t>(n);
            // Flushes once less than half the buffer is free. At 131072 of 262144 bytes exactly
            // half is left and reading goes on; one byte more triggers the delivery.
            if (shared.size() - sum < shared.size() / 2) {
                bool go_on = deliver(shared.first(sum), hup ? ReadStatus::eof : ReadStatus::progress);
                sum = 0;
                // After a hang-up the parent's refusal is ignored and the rest is drained.
                // Otherwise the loop stops without polling, so the parent must ask for more
                // itself.
                if (!go_on && !hup)
                    return;
            }
            continue;
        }
        if (n == 0) {
            if (sum)
                deliver(shared.first(sum), ReadStatus::eof);
            on_end();
            return;
        }
        int error = errno;
        if (error == EINTR)
            continue;
        // Polling is set up before the delivery so that a pause() made inside the callback finds
        // the poll registered and can undo it.
        if (error == EAGAIN || error == EWOULDBLOCK) {
            if (variant != Variant::file)
                start_polling();
            if (sum)
                deliver(shared.first(sum), ReadStatus::drained);
            return;
        }
        if (sum)
            deliver(shared.first(sum), ReadStatus::progress);
        on_error(error, variant);
        return;
    }
}

void BufferedReader::read_into_own(Variant variant, bool hup)
{
    int fd = m_handle.get_fd();
    bool streaming = parent().streaming;
    // Short outputs never allocate a 16 KiB step: the first read goes through the shared buffer.
    if (!streaming && m_buffer.empty() && offset == 0) {
        std::span<uint8_t> shared = shared_buffer();
        ssize_t n = read_once(variant, fd, shared.data(), shared.size());
        if (n > 0) {
            // Copied out because the shared buffer belongs to the loop. Reading then continues
            // behind these bytes; an interrupted call also falls through and is retried there.
            m_buffer.assign(shared.data(), shared.data() + n);
        } else if (n == 0) {
            on_end();
            return;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (variant != Variant::file)
                start_polling();
            return;
        } else if (errno != EINTR) {
            on_error(errno, variant);
            return;
        }
    }
    while (true) {
        size_t length = m_buffer.size();
        // Between turns the vector's size equals the bytes held. With 20000 bytes in a capacity of
        // 32768, 12768 are free, under the 16384 step, so at least 36384 are reserved. The vector
        // is stretched to its capacity for the read, and a read of 5000 cuts it back to 25000.
        if (m_buffer.capacity() - length < own_buffer_step)
            m_buffer.reserve(length + own_buffer_step);
        m_buffer.resize(m_buffer.capacity());
        ssize_t n = read_once(variant, fd, m_buffer.data() + length, m_buffer.size() - length);
        m_buffer.resize(length + (n > 0 ? static_cast<size_t>(n) : 0));
        if (n > 0) {
            if (streaming && m_buffer.size() > stream_flush_threshold) {
                bool go_on = deliver(m_buffer, hup ? ReadStatus::eof : ReadStatus::progress);
                m_buffer.clear();
                if (!go_on && !hup)
                    return;
            }
            continue;
        }
        if (n == 0) {
            if (streaming && !m_buffer.empty()) {
                deliver(m_buffer, ReadStatus::eof);
                m_buffer.clear();
            }
            on_end();
            return;
        }
        int error = errno;
        if (error == EINTR)
            continue;
        if (streaming && !m_buffer.empty()) {
            deliver(m_buffer, error == EAGAIN || error == EWOULDBLOCK ? ReadStatus::drained : ReadStatus::progress);
            m_buffer.clear();
        }
        if (error == EAGAIN || error == EWOULDBLOCK) {
            if (variant != Variant::file)
                start_polling();
            return;
        }
        on_error(error, variant);
        return;
    }
}

void BufferedReader::read_probed(bool hup)
{
    int fd = m_handle.get_fd();
    bool streaming = parent().streaming;
    if (streaming)
        m_buffer.clear();
    while (true) {
        uint8_t* into;
        size_t room;
        std::span<uint8_t> shared;
        if (streaming && m_buffer.capacity() == 0) {
            shared = shared_buffer();
            into = shared.data();
            room = shared.size();
        } else {
            size_t length = m_buffer.size();
            if (m_buffer.capacity() - length < own_buffer_step)
                m_buffer.reserve(length + own_buffer_step);
            m_buffer.resize(m_buffer.capacity());
            into = m_buffer.data() + length;
            room = m_buffer.size() - length;
        }
        ssize_t n = read_once(Variant::probed, fd, into, room);
        int error = n < 0 ? errno : 0;
        // `size - room` is the length before the read, so a failed read leaves the earlier bytes
        // as they were.
        if (into != shared.data())
            m_buffer.resize(m_buffer.size() - room + (n > 0 ? static_cast<size_t>(n) : 0));
        if (n > 0) {
            if (streaming) {
                // A chunk that fills the room may have more behind it, so even after a hang-up it
                // is sent as progress, not as the end.
                bool filled = static_cast<size_t>(n) == room;
                std::span<const uint8_t> bytes(into, static_cast<size_t>(n));
                bool go_on = deliver(bytes, hup && !filled ? ReadStatus::eof : ReadStatus::progress);
                if (into != shared.data())
                    m_buffer.clear();
                // Here a refusal stops the loop even after a hang-up, unlike in the other two
                // loops.
                if (!go_on)
                    return;
            }
            // One read per readiness event: a second could block on this descriptor.
            if (!hup) {
                start_polling();
                return;
            }
            // After a hang-up the probe decides: 2 keeps reading until a read returns 0, 1 allows
            // one more read before polling, 0 goes back to polling.
            switch (probe(fd)) {
            case 2: hup = true; continue;
            case 1: hup = false; continue;
            default: start_polling(); return;
            }
        }
        if (n == 0) {
            on_end();
            return;
        }
        if (error == EINTR)
            continue;
        if (error == EAGAIN || error == EWOULDBLOCK) {
            start_polling();
            return;
        }
        on_error(error, Variant::probed);
        return;
    }
}

void BufferedReader::done()
{
    // Runs twice when the handle must close: this pass starts the close, and the call from its
    // callback finds the handle shut and reports to the parent.
    if (has(close_handle) && m_handle.is_open()) {
        flags &= ~received_eof;
        m_handle.close_with_callback(this);
        return;
    }
    flags &= ~received_eof;
    // An open handle here means `close_handle` is unset; the parent is told, but `is_done` stays
    // clear.
    if (!m_handle.is_open()) {
        flags |= is_done;
        // Copies into a vector sized to the content, so a parent keeping 100 bytes does not hold a
        // 16 KiB step.
        if (m_buffer.capacity() != m_buffer.size())
            std::vector<uint8_t>(m_buffer.begin(), m_buffer.end()).swap(m_buffer);
    }
    parent().on_reader_done(m_parent);
}

// Marks an open handle as ended without testing for it, and closes it without the callback. done()
// does not run, so the parent hears nothing until finish_or_close().
void BufferedReader::close_if_eof()
{
    if (!m_handle.is_open())
        return;
    flags |= received_eof;
    if (has(close_handle))
        m_handle.close();
}

// Both branches end in done(). With the end already seen, done() does the closing; otherwise the
// handle is closed quietly first.
void BufferedReader::finish_or_close()
{
    if (has(received_eof)) {
        flags &= ~received_eof;
        done();
        return;
    }
    if (has(close_handle))
        m_handle.close();
    done();
}

void BufferedReader::take_over(BufferedReader& source)
{
    // The reader's own limit, handle and bytes go first. `m_parent` and `m_kind` stay, so what
    // comes from the source's descriptor is reported to this reader's parent.
    limit = nullptr;
    close_if_eof();
    std::vector<uint8_t>().swap(m_buffer);
    m_buffer = std::move(source.m_buffer);
    m_handle = source.m_handle;
    offset = source.offset;
    flags = source.flags;
    limit = source.limit;
    source.m_buffer = {};
    // Both readers hold the same handle until this line; left in place, the source's destructor
    // would close it under the new owner.
    source.m_handle = PollOrFd {};
    source.offset = 0;
    source.flags = is_done;
    source.limit = nullptr;
    // Events reach a reader through the poll's owner pointer, which would otherwise still name the
    // source.
    if (m_handle.tag == PollOrFd::Tag::poll)
        m_handle.poll->set_owner(this, PollOwnerTag::buffered_reader);
}

}  // namespace kiv
