// IOWriter and IOReader: ordered, non-blocking output and input of the shell's descriptors.

#include "shell/interp/io_writer.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "io/loop/socket_loop.h"

namespace kiv::shell {

// Writes and reads the shell's descriptors without letting a full or empty pipe or socket stall
// the loop. Output goes through enqueue, which writes at once when nothing is ahead of it and
// otherwise leaves an entry queued; on_writable later drains the queue in order and reports each
// finished entry through the trampoline. Input runs from add_reader to on_readable, which gives
// each chunk to the registered consumers until the data ends or the last consumer leaves.
// Callbacks can re-enter either object or drop its last reference, so both hold an extra reference
// while calling out.
static bool is_socket_fd(int fd)
{
    struct stat info;
    return fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode);
}

ShellDescriptor::ShellDescriptor(int fd, ShellLoop loop, Interpreter* interp)
    : m_fd(fd), m_is_socket(is_socket_fd(fd)), m_interp(interp), m_loop(loop)
{
}

ShellDescriptor::~ShellDescriptor()
{
    // The poll goes first, while the descriptor it watches is still open.
    if (m_poll) {
        m_poll->deinit(m_loop.poll_owner(), true);
        m_poll = nullptr;
    }
    if (m_own_fd > 2)
        close(m_own_fd);
    if (m_fd > 2)
        close(m_fd);
    m_fd = -1;
}

// A second open file description of the same pipe, in non-blocking mode; the descriptor itself
// when that cannot be made.
int ShellDescriptor::io_fd(int mode)
{
    if (m_wants_twin) {
        // Cleared before the open, so a failed attempt is not repeated on later calls; m_own_fd
        // then stays -1 and m_fd is used instead.
        m_wants_twin = false;
        std::string path = "/proc/self/fd/" + std::to_string(m_fd);
        // Opening through /proc makes a new open file description. A dup would share its status
        // flags with m_fd, and O_NONBLOCK would then reach the program that holds the other copy.
        m_own_fd = open(path.c_str(), mode | O_NONBLOCK | O_CLOEXEC);
    }
    return m_own_fd >= 0 ? m_own_fd : m_fd;
}

IOWriter::IOWriter(int fd, ShellLoop loop, Interpreter* interp)
    : ShellDescriptor(fd, loop, interp)
{
    on_event = poll_event;
}

IOWriter* IOWriter::create(int fd, ShellLoop loop, Interpreter* interp)
{
    return new IOWriter(fd, loop, interp);
}

IOWriter* IOWriter::create_for_pipe(int fd, ShellLoop loop, Interpreter* interp)
{
    auto* writer = new IOWriter(fd, loop, interp);
    writer->m_wants_twin = true;
    return writer;
}

IOWriter::~IOWriter() = default;

void IOWriter::deref()
{
    // The count starts at 1, so the caller of create owns the first reference and must drop it.
    if (--m_refs == 0)
        delete this;
}

Yield IOWriter::enqueue(WriterChild child, std::string* capture, std::string_view bytes)
{
    if (m_dead)
        return Yield::chunk(child, 0, EPIPE);
    // An empty chunk still gets its completion, otherwise the child would wait for a callback that
    // no queue entry produces.
    if (bytes.empty())
        return Yield::chunk(child, 0, 0);
    m_buffer.append(bytes);
    m_entries.push_back(Entry { capture, child, bytes.size(), 0 });
    // With an entry ahead, or a flush or wait in progress, the bytes only join the queue. Writing
    // here would put them out before older output.
    if (m_flushing || m_waiting || m_entries.size() > 1)
        return Yield::suspended();
    int result = write_front();
    if (result == 0) {
        Entry done = m_entries.front();
        pop_front();
        return Yield::chunk(done.child, done.written, 0);
    }
    if (result < 0) {
        wait_writable();
        return Yield::suspended();
    }
    // Only this child's entry can be queued at this point, so the list from fail_all is dropped
    // and the returned yield serves as its callback.
    fail_all(result);
    return Yield::chunk(child, 0, result);
}

int IOWriter::write_front()
{
    Entry& entry = m_entries.front();
    while (entry.written < entry.len) {
        // The front entry begins at m_buffer_start. After a partial write of 3 out of 10 bytes,
        // the next attempt starts 3 bytes further on and asks for 7.
        const char* start = m_buffer.data() + m_buffer_start + entry.written;
        size_t size = std::min(entry.len - entry.written, size_t(INT_MAX));
        int fd = io_fd(O_WRONLY);
        // MSG_NOSIGNAL turns a vanished socket peer into EPIPE instead of a SIGPIPE that could end
        // the process.
        ssize_t wrote = m_is_socket ? send(fd, start, size, MSG_DONTWAIT | MSG_NOSIGNAL) : write(fd, start, size);
        if (wrote < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return -1;
            return errno;
        }
        if (wrote == 0)
            return EPIPE;
        // The capture gets just the bytes the descriptor accepted, so after a failure it holds no
        // output that was never written.
        if (entry.capture)
            entry.capture->append(start, size_t(wrote));
        entry.written += size_t(wrote);
    }
    return 0;
}

void IOWriter::pop_front()
{
    // Entries lie back to back in m_buffer: with lengths 5 and 3, popping the first moves the
    // start to 5, where the second begins.
    m_buffer_start += m_entries.front().len;
    m_entries.pop_front();
    if (m_entries.empty()) {
        m_buffer.clear();
        m_buffer_start = 0;
    } else if (m_buffer_start >= 131072) {
        // Erasing shifts the remaining bytes, so it waits until 128 KiB have been used up rather
        // than happening for each chunk.
        m_buffer.erase(0, m_buffer_start);
        m_buffer_start = 0;
    }
}

std::vector<WriterChild> IOWriter::fail_all(int errnum)
{
    // A broken pipe is final and later enqueues get EPIPE at once. Other errors drop the queue but
    // leave the writer open to new chunks.
    if (errnum == EPIPE)
        m_dead = true;
    std::vector<WriterChild> children;
    for (const Entry& entry : m_entries) {
        if (std::find(children.begin(), children.end(), entry.child) == children.end())
            children.push_back(entry.child);
    }
    m_entries.clear();
    m_buffer.clear();
    m_buffer_start = 0;
    return children;
}

void IOWriter::wait_writable()
{
    int fd = io_fd(O_WRONLY);
    if (!m_poll)
        m_poll = m_loop.make_poll(fd, this);
    // Set before registering, so chunks arriving during the wait are queued and not written
    // directly.
    m_waiting = true;
    if (!m_poll->register_with_fd(m_loop.socket_loop(), FilePoll::Kind::writable, FilePoll::Mode::one_shot, fd)) {
        // Not pollable after all: finish this queue with blocking writes.
        m_waiting = false;
        on_writable();
    }
}

void IOWriter::poll_event(PollTarget* target, FilePoll*, int64_t)
{
    static_cast<IOWriter*>(target)->on_writable();
}

void IOWriter::on_writable()
{
    m_waiting = false;
    m_refs++;  // callbacks may drop the streams that hold this writer
    // While this is set, an enqueue made from a callback only appends, and the loop below picks it
    // up in order.
    m_flushing = true;
    while (!m_entries.empty()) {
        int result = write_front();
        if (result == 0) {
            // Copied and popped before the callback runs, because the callback may add entries to
            // the same queue.
            Entry done = m_entries.front();
            pop_front();
            run_trampoline(m_interp, Yield::chunk(done.child, done.written, 0));
            continue;
        }
        if (result < 0) {
            m_flushing = false;
            wait_writable();
            deref();
            return;
        }
        for (const WriterChild& child : fail_all(result))
            run_trampoline(m_interp, Yield::chunk(child, 0, result));
        break;
    }
    m_flushing = false;
    deref();
}

IOReader::IOReader(int fd, ShellLoop loop, Interpreter* interp)
    : ShellDescriptor(fd, loop, interp)
{
    on_event = poll_event;
}

IOReader* IOReader::create(int fd, ShellLoop loop, Interpreter* interp)
{
    return new IOReader(fd, loop, interp);
}

IOReader* IOReader::create_for_pipe(int fd, ShellLoop loop, Interpreter* interp)
{
    auto* reader = new IOReader(fd, loop, interp);
    reader->m_wants_twin = true;
    return reader;
}

IOReader::~IOReader() = default;

void IOReader::deref()
{
    if (--m_refs == 0)
        delete this;
}

void IOReader::add_reader(InputConsumer* consumer)
{
    m_readers.push_back(consumer);
    // A consumer added while reading is under way just joins the list and receives the chunks that
    // come after.
    if (!m_reading)
        start_reading();
}

void IOReader::remove_reader(InputConsumer* consumer)
{
    m_readers.erase(std::remove(m_readers.begin(), m_readers.end(), consumer), m_readers.end());
    if (m_readers.empty() && m_poll && m_poll->is_registered())
        (void)m_poll->unregister_with_fd(m_loop.socket_loop(), io_fd(O_RDONLY), false);
    if (m_readers.empty())
        m_reading = false;
}

void IOReader::start_reading()
{
    m_reading = true;
    // The end was already seen, so a late consumer is told at once instead of waiting for
    // readiness.
    if (m_ended) {
        m_refs++;
        for (InputConsumer* consumer : std::vector<InputConsumer*>(m_readers))
            run_trampoline(m_interp, consumer->on_input_end(0));
        deref();
        return;
    }
    if (m_pollable) {
        if (!m_poll)
            m_poll = m_loop.make_poll(io_fd(O_RDONLY), this);
        if (m_poll->register_with_fd(m_loop.socket_loop(), FilePoll::Kind::readable, FilePoll::Mode::one_shot, io_fd(O_RDONLY)))
            return;
        // A regular file is always ready: read it straight away.
        m_pollable = false;
    }
    // Each chunk is delivered from a fresh completion so a long file never runs as one step.
    on_readable();
}

void IOReader::poll_event(PollTarget* target, FilePoll*, int64_t)
{
    static_cast<IOReader*>(target)->on_readable();
}

void IOReader::on_readable()
{
    m_refs++;
    char buffer[65536];
    // Checked again after each delivery: when the last consumer removes itself, reading stops and
    // the unread bytes stay in the descriptor.
    while (m_reading && !m_readers.empty()) {
        int fd = io_fd(O_RDONLY);
        ssize_t got = m_is_socket ? recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) : read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (m_poll && m_pollable)
                (void)m_poll->register_with_fd(m_loop.socket_loop(), FilePoll::Kind::readable, FilePoll::Mode::one_shot, fd);
            break;
        }
        // A read error ends the input just as end of data does, but consumers receive its errno
        // instead of 0.
        if (got <= 0) {
            m_ended = true;
            int errnum = got < 0 ? errno : 0;
            for (InputConsumer* consumer : std::vector<InputConsumer*>(m_readers))
                run_trampoline(m_interp, consumer->on_input_end(errnum));
            m_readers.clear();
            m_reading = false;
            break;
        }
        // Iterates over a copy, since a consumer may remove itself during the call. The view
        // points into the local buffer, which the next read overwrites, so a consumer must copy
        // what it keeps.
        for (InputConsumer* consumer : std::vector<InputConsumer*>(m_readers))
            run_trampoline(m_interp, consumer->on_input(std::string_view(buffer, size_t(got))));
        // A socket is read again until it reports EAGAIN, because MSG_DONTWAIT keeps that from
        // blocking. Other pollable descriptors get one read per readiness, and the one-shot poll
        // must be armed anew.
        if (m_pollable) {
            // Wait for the next readiness instead of a read that could block.
            if (m_reading && !m_readers.empty() && !m_is_socket) {
                (void)m_poll->register_with_fd(m_loop.socket_loop(), FilePoll::Kind::readable, FilePoll::Mode::one_shot, fd);
                break;
            }
        }
    }
    deref();
}

}  // namespace kiv::shell
