/*
 * Writes bytes to a pipe, socket or file, keeping in m_buffer what cannot go out yet. write()
 * collects small chunks and sends larger ones through write_chunk(); the unsent bytes start at
 * head. When some remain, register_writable() arms the poll, whose event reaches on_writable() to
 * send more and re-arm if needed. Progress, errors and closing are reported to the parent through
 * callbacks, and end() is the step that reports the close.
 */
#include "vm/io/pipe_writer.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/panic.h"

namespace kiv {

namespace {

void on_writer_poll(FilePoll* poll, int64_t room) { static_cast<PipeWriter*>(poll->owner)->on_writable(room); }

// The zero timeout makes this a check, not a wait. An error or hang-up also counts as ready, so
// that the following write can return the actual failure.
bool ready_to_write(int fd)
{
    pollfd entry { fd, POLLOUT | POLLERR | POLLHUP, 0 };
    return ::poll(&entry, 1, 0) > 0;
}

}  // namespace

void PipeWriter::register_with_poll_layer()
{
    FilePoll::register_owner(PollOwnerTag::file_sink_writer, on_writer_poll);
    FilePoll::register_owner(PollOwnerTag::spawn_input_writer, on_writer_poll);
}

// Any earlier handle is closed first. A descriptor that is not pollable is kept bare, and
// register_writable() then does nothing for it. Otherwise the poll stores this writer as its
// owner, so the writer must stay at its address while the poll lives.
void PipeWriter::start(int32_t fd, bool pollable, uint32_t poll_flags)
{
    m_handle.close();
    if (!pollable) {
        m_handle = PollOrFd::of_fd(fd);
        return;
    }
    FilePoll::LoopKind kind = FilePoll::LoopKind::script;
    void* owner = m_callbacks->loop_owner(m_parent, kind);
    m_handle = PollOrFd::of_poll(FilePoll::init(owner, kind, fd, poll_flags, this, PollOwnerTag::file_sink_writer));
}

// Sends as much as it can and leaves buffer, head and notifications to the caller. The result is
// wrote when all bytes went, pending when the descriptor would block, done when it is closed or
// accepts zero bytes, and err on failure. The amount is what was sent before that point.
WriteResult PipeWriter::write_chunk(std::span<const uint8_t> bytes)
{
    int fd = m_handle.get_fd();
    if (!m_handle.is_open() || fd == FilePoll::no_fd)
        return WriteResult::make(WriteResult::Kind::done, 0);
    FilePoll* poll = m_handle.tag == PollOrFd::Tag::poll ? m_handle.poll : nullptr;
    size_t written = 0;
    if (poll && poll->has(FilePoll::socket) && !direct) {
        while (written < bytes.size()) {
            // MSG_DONTWAIT keeps this call from blocking even on a blocking socket, and
            // MSG_NOSIGNAL turns a broken connection into an error instead of SIGPIPE.
            ssize_t n = ::sendto(fd, bytes.data() + written, bytes.size() - written, MSG_NOSIGNAL | MSG_DONTWAIT, nullptr, 0);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK)
                    return WriteResult::make(WriteResult::Kind::pending, written);
                return WriteResult::failed(SysError::from_errno(errno, SyscallTag::send), written);
            }
            if (n == 0)
                return WriteResult::make(WriteResult::Kind::done, written);
            written += static_cast<size_t>(n);
        }
        return WriteResult::make(WriteResult::Kind::wrote, written);
    }
    // A polled descriptor in blocking mode could stall the loop's thread, so readiness is checked
    // before each write. In direct mode the check is skipped and the write may block.
    bool probe = poll && !poll->has(FilePoll::nonblocking) && !direct;
    while (written < bytes.size()) {
        if (probe && !ready_to_write(fd))
            return WriteResult::make(WriteResult::Kind::pending, written);
        // macOS rejects a write larger than INT_MAX, so a longer chunk goes out over several turns
        // of the loop.
        size_t ask = std::min(bytes.size() - written, size_t(INT_MAX));
        ssize_t n = ::write(fd, bytes.data() + written, ask);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return WriteResult::make(WriteResult::Kind::pending, written);
            return WriteResult::failed(SysError::from_errno(errno, SyscallTag::write), written);
        }
        if (n == 0)
            return WriteResult::make(WriteResult::Kind::done, written);
        written += static_cast<size_t>(n);
    }
    return WriteResult::make(WriteResult::Kind::wrote, written);
}

WriteResult PipeWriter::write(std::span<const uint8_t> bytes)
{
    if (is_done || closed_without_reporting)
        return WriteResult::make(WriteResult::Kind::done, 0);
    // The threshold applies to old and new bytes together: 100 pending and 20 new count as 120.
    // Below it the bytes are copied, so the caller may reuse its span, and wait for the poll. The
    // result is then pending with the full size, although nothing has been sent.
    if (!direct && pending() + bytes.size() < collect_threshold) {
        m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.end());
        notify(bytes.size(), WriteStatus::taken);
        register_writable();
        return WriteResult::make(WriteResult::Kind::pending, bytes.size());
    }
    // Older bytes must leave first, so the new ones join the end of the buffer and everything is
    // flushed in order.
    if (pending() > 0) {
        m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.end());
        return flush();
    }
    WriteResult result = write_chunk(bytes);
    switch (result.kind) {
    case WriteResult::Kind::done:
        clear_buffer();
        notify(result.amount, WriteStatus::done);
        return result;
    case WriteResult::Kind::wrote:
        clear_buffer();
        notify(result.amount, WriteStatus::taken);
        return result;
    case WriteResult::Kind::pending:
        // Only the unsent tail is kept: if 10 of 25 bytes went out, the last 15 are stored.
        m_buffer.insert(m_buffer.end(), bytes.begin() + static_cast<ptrdiff_t>(result.amount), bytes.end());
        notify(result.amount, WriteStatus::pending);
        register_writable();
        return result;
    // Neither notify() nor on_error runs here; the caller learns of the failure from the result
    // alone.
    case WriteResult::Kind::err:
        return result;
    }
    return result;
}

// For bytes already placed in the buffer: amount is only reported, never added. Below the
// threshold they wait for the poll; in direct mode or above it they are flushed now.
WriteResult PipeWriter::flush_buffered(size_t amount)
{
    if (direct || pending() >= collect_threshold)
        return flush();
    notify(amount, WriteStatus::taken);
    register_writable();
    return WriteResult::make(WriteResult::Kind::pending, amount);
}

WriteResult PipeWriter::flush()
{
    WriteResult result = write_chunk(std::span<const uint8_t>(m_buffer).subspan(head));
    switch (result.kind) {
    case WriteResult::Kind::done:
        clear_buffer();
        notify(result.amount, WriteStatus::done);
        break;
    case WriteResult::Kind::wrote:
        clear_buffer();
        notify(result.amount, WriteStatus::taken);
        break;
    case WriteResult::Kind::pending:
        // Moving head avoids shifting the buffer. With 100 bytes, head at 20 and 30 written, head
        // becomes 50 and 50 bytes remain.
        head += result.amount;
        notify(result.amount, WriteStatus::pending);
        register_writable();
        break;
    case WriteResult::Kind::err:
        break;
    }
    return result;
}

// Sends up to limit bytes from head, where 0 or a value above what is pending means everything. On
// success head is not moved; the caller must add the returned amount, or the same bytes would be
// sent again.
WriteResult PipeWriter::write_pending(size_t limit)
{
    size_t available = pending();
    if (limit == 0 || limit > available)
        limit = available;
    size_t total = 0;
    while (total < limit) {
        WriteResult result = write_chunk(std::span<const uint8_t>(m_buffer).subspan(head + total, limit - total));
        if (result.kind == WriteResult::Kind::wrote) {
            total += result.amount;
            continue;
        }
        if (result.kind == WriteResult::Kind::err) {
            if (total == 0)
                return result;
            m_handle.close();
            is_done = true;
            clear_buffer();
            if (m_callbacks->on_error)
                m_callbacks->on_error(m_parent, result.error);
            end();
            return WriteResult::make(WriteResult::Kind::err, total);
        }
        return WriteResult::make(result.kind, total + result.amount);
    }
    return WriteResult::make(WriteResult::Kind::wrote, total);
}

// Unlike write_pending(), this advances head itself, so the caller must not add the amount again.
// It neither reports progress nor arms the poll for a pending result. Any result other than wrote
// or pending discards the remaining bytes.
WriteResult PipeWriter::write_pending_streaming()
{
    if (is_done || closed_without_reporting)
        return WriteResult::make(WriteResult::Kind::done, 0);
    if (pending() == 0) {
        clear_buffer();
        return WriteResult::make(WriteResult::Kind::wrote, 0);
    }
    WriteResult result = write_pending(0);
    if (result.kind == WriteResult::Kind::wrote || result.kind == WriteResult::Kind::pending) {
        head += result.amount;
        if (head >= m_buffer.size())
            clear_buffer();
    } else {
        clear_buffer();
    }
    return result;
}

// A bare descriptor has no poll, so its leftover bytes wait for the next write or flush. If
// registration fails, the parent hears the error and then the close. The callers here make this
// their last step before returning, as the handle may be closed afterwards. on_error must leave
// the writer alive, because end() still uses it.
void PipeWriter::register_writable()
{
    if (m_handle.tag != PollOrFd::Tag::poll)
        return;
    FilePoll::LoopKind kind = FilePoll::LoopKind::script;
    void* owner = m_callbacks->loop_owner(m_parent, kind);
    SocketLoop& loop = FilePoll::socket_loop_of(owner, kind);
    auto registered = m_handle.poll->register_with_fd(loop, FilePoll::Kind::writable, FilePoll::Mode::dispatch, m_handle.poll->fd);
    if (!registered) {
        if (m_callbacks->on_error)
            m_callbacks->on_error(m_parent, registered.error());
        end();
    }
}

// Closes the handle without telling the parent and sets a flag that makes later writes return done
// with 0 bytes. A later end() delivers the report.
void PipeWriter::close()
{
    if (m_handle.is_open() && m_handle.get_fd() != FilePoll::no_fd) {
        closed_without_reporting = true;
        m_handle.close();
    }
}

// After close() the handle is already gone, so only the flag is cleared and on_close runs;
// otherwise the handle is closed first.
void PipeWriter::end()
{
    if (closed_without_reporting)
        closed_without_reporting = false;
    else
        m_handle.close();
    if (m_callbacks->on_close)
        m_callbacks->on_close(m_parent);
}

void PipeWriter::on_writable(int64_t room)
{
    FilePoll* poll = m_handle.tag == PollOrFd::Tag::poll ? m_handle.poll : nullptr;
    // The kernel's room caps the write only where a blocking descriptor could otherwise stall.
    size_t limit = 0;
    // With 2000 bytes pending and room for 512, at most 512 are tried. If they all go, 1488
    // remain, so the parent is told pending and the poll is armed again.
    if (room >= 1 && poll && !poll->has(FilePoll::nonblocking) && !poll->has(FilePoll::socket))
        limit = static_cast<size_t>(room);
    WriteResult result = write_pending(limit);
    switch (result.kind) {
    case WriteResult::Kind::wrote:
        head += result.amount;
        if (head >= m_buffer.size()) {
            clear_buffer();
            // A burst may have grown the buffer far past a page; it is empty now, so shrinking
            // loses no data.
            shrink_to_retained(m_buffer);
            notify(result.amount, WriteStatus::taken);
        } else {
            notify(result.amount, WriteStatus::pending);
            register_writable();
        }
        break;
    case WriteResult::Kind::pending:
        head += result.amount;
        notify(result.amount, WriteStatus::pending);
        register_writable();
        break;
    case WriteResult::Kind::done:
        // Set before notify(), so a write made from inside the callback returns done at once.
        is_done = true;
        clear_buffer();
        notify(result.amount, WriteStatus::done);
        break;
    case WriteResult::Kind::err:
        if (result.amount == 0) {
            // write_pending reported a partial write's error itself.
            is_done = true;
            clear_buffer();
            if (m_callbacks->on_error)
                m_callbacks->on_error(m_parent, result.error);
            end();
        }
        break;
    }
}

}  // namespace kiv
