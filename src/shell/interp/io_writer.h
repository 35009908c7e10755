#pragma once
// The shell's shared writers and readers of one descriptor. Many parts of a script (builtins,
// commands printing errors, the interpreter) queue chunks on one `IOWriter`; it writes them in order
// and calls each back through the trampoline when its chunk is out. A descriptor that accepts no
// more bytes now (a full socket pair between pipeline stages) is waited on through the event
// loop, so a step never blocks on a slow reader. `IOReader` reads one input descriptor through the
// loop and hands each chunk to the builtins registered on it. Both are reference counted: every
// stream that points at the descriptor holds one reference. Engine-free; the loop's thread.

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "shell/interp/shell_loop.h"
#include "shell/interp/yield.h"

namespace kiv::shell {

// What a writer and a reader of one descriptor share: the descriptor, its non-blocking twin when
// it is a pipe end a program may also get, and the loop's poll on it.
class ShellDescriptor : protected PollTarget {
public:
    int fd() const { return m_fd; }

protected:
    ShellDescriptor(int fd, ShellLoop loop, Interpreter* interp);
    // Stops the poll and closes the descriptors (never 0 to 2).
    ~ShellDescriptor();
    // The descriptor our own I/O uses: on first use, the twin opened with `mode` when asked for.
    int io_fd(int mode);

    int m_fd = -1;
    int m_own_fd = -1;  // the non-blocking twin of a pipe end
    bool m_wants_twin = false;
    bool m_is_socket = false;
    Interpreter* m_interp = nullptr;
    ShellLoop m_loop;
    FilePoll* m_poll = nullptr;
};

class IOWriter : ShellDescriptor {
public:
    static IOWriter* create(int fd, ShellLoop loop, Interpreter* interp);
    // The write end of a pipe a program may also get: our own writes go through a second, non-
    // blocking open of the same pipe, so the program keeps a blocking descriptor.
    static IOWriter* create_for_pipe(int fd, ShellLoop loop, Interpreter* interp);

    void ref() { m_refs++; }
    // The last reference closes the descriptor (never 0 to 2).
    void deref();

    // Queues `bytes` for `child`; `capture` (optional) receives a copy of what is written. The
    // yield is the child's callback when everything went out at once, else suspended.
    Yield enqueue(WriterChild child, std::string* capture, std::string_view bytes);

    using ShellDescriptor::fd;
    bool is_dead() const { return m_dead; }
    void set_interp(Interpreter* interp) { m_interp = interp; }

private:
    struct Entry {
        std::string* capture = nullptr;
        WriterChild child;
        size_t len = 0;
        size_t written = 0;
    };
    IOWriter(int fd, ShellLoop loop, Interpreter* interp);
    ~IOWriter();

    // Writes the front entries; -1 when the descriptor is full (EAGAIN), the errno on failure,
    // 0 when the front entry is complete.
    int write_front();
    void wait_writable();
    void on_writable();
    static void poll_event(PollTarget* target, FilePoll* poll, int64_t data);
    // Drops the queue after a failure; the distinct children to call back.
    std::vector<WriterChild> fail_all(int errnum);
    void pop_front();

    uint32_t m_refs = 1;
    bool m_dead = false;
    bool m_flushing = false;
    bool m_waiting = false;
    std::string m_buffer;
    size_t m_buffer_start = 0;  // bytes of m_buffer already written and no longer needed
    std::deque<Entry> m_entries;
};

// Receives what an IOReader reads (the builtins that read their input, `cat`).
struct InputConsumer {
    // A chunk of input; the yield continues the consumer's node.
    virtual Yield on_input(std::string_view bytes) = 0;
    // End of input; `errnum` 0 at the end of the data.
    virtual Yield on_input_end(int errnum) = 0;
    virtual ~InputConsumer() = default;
};

class IOReader : ShellDescriptor {
public:
    static IOReader* create(int fd, ShellLoop loop, Interpreter* interp);
    static IOReader* create_for_pipe(int fd, ShellLoop loop, Interpreter* interp);

    void ref() { m_refs++; }
    void deref();
    using ShellDescriptor::fd;

    // Registers a consumer; reading starts with the first one. A consumer that goes away first
    // removes itself.
    void add_reader(InputConsumer* consumer);
    void remove_reader(InputConsumer* consumer);

private:
    IOReader(int fd, ShellLoop loop, Interpreter* interp);
    ~IOReader();
    void start_reading();
    void on_readable();
    static void poll_event(PollTarget* target, FilePoll* poll, int64_t data);

    uint32_t m_refs = 1;
    bool m_pollable = true;
    bool m_reading = false;
    bool m_ended = false;
    std::vector<InputConsumer*> m_readers;
};

}  // namespace kiv::shell
