// The cat builtin: standard input, or each file in turn, copied to standard output chunk by chunk
// as its reader delivers them. Reading starts from a fresh loop callback, because a reader of a
// regular file delivers every chunk at once and the builtin may finish while it does.

#include <deque>
#include <fcntl.h>
#include <memory>

#include "shell/builtins/builtin.h"
#include "shell/builtins/builtin_texts.h"
#include "shell/builtins/cat_work.h"
#include "shell/builtins/loop_job.h"
#include "shell/interp/shell_state.h"

namespace kiv::shell {

namespace {

class Cat;

// Lets the loop call back into Cat. The owner must be set before post(), because on_loop() goes
// straight through it.
struct StartReading : LoopJob {
    Cat* owner = nullptr;
    Yield on_loop() override;
};

// One source is finished when its reader has ended and m_chunks is empty. Either can happen last,
// so on_input_end() and on_output_written() both go through maybe_next().
class Cat : public BuiltinImpl, public InputConsumer {
public:
    // Unregisters from the reader, which would otherwise keep a pointer to a destroyed consumer.
    ~Cat() override { drop_reader(); }

    Yield start(Builtin& builtin) override
    {
        m_builtin = &builtin;
        std::string error = check_cat_args(builtin.args());
        if (!error.empty())
            return builtin.fail(error);
        m_start.owner = this;
        if (!builtin.args().empty())
            return next_file();
        switch (builtin.stdin_target.kind) {
        case InputTarget::Kind::fd:
            m_reader = builtin.stdin_target.reader;
            // drop_reader() gives up one reference whatever the source, and this reader belongs to
            // the builtin's input, so one is taken first.
            m_reader->ref();
            m_start.begin(builtin);
            m_start.post();
            return Yield::suspended();
        case InputTarget::Kind::buf:
            // The buffer is the whole input, so the end is marked before the write. An empty
            // buffer goes straight through maybe_next() to status 0.
            m_reader_done = true;
            return write_chunk(builtin.stdin_target.bytes);
        case InputTarget::Kind::ignore:
            break;
        }
        return builtin.finish(0);
    }

    Yield on_input(std::string_view bytes) override { return write_chunk(bytes); }

    Yield on_input_end(int errnum) override
    {
        m_reader_done = true;
        // The number is just stored here. Chunks still queued are written first, then maybe_next()
        // makes it the exit status: 5 ends the builtin with status 5.
        m_reader_errnum = errnum >= 1 && errnum <= 106 ? errnum : 0;
        return maybe_next();
    }

    Yield on_output_written(Builtin& builtin, size_t, int errnum) override
    {
        if (!m_chunks.empty())
            m_chunks.pop_front();
        if (errnum) {
            // Dropping the reader first stops further chunks from arriving for a builtin that is
            // about to finish.
            drop_reader();
            return builtin.finish(uint16_t(errnum >= 1 && errnum <= 106 ? errnum : 0));
        }
        return maybe_next();
    }

    void begin_reading() { m_reader->add_reader(this); }

private:
    Yield write_chunk(std::string_view bytes)
    {
        if (bytes.empty())
            return maybe_next();
        // The writer keeps a view until the chunk is out.
        m_chunks.emplace_back(bytes);
        return m_builtin->output(Builtin::Stream::out, m_chunks.back());
    }

    Yield maybe_next()
    {
        if (!m_reader_done || !m_chunks.empty())
            return Yield::suspended();
        if (m_reader_errnum) {
            drop_reader();
            return m_builtin->finish(uint16_t(m_reader_errnum));
        }
        if (m_builtin->args().empty())
            return m_builtin->finish(0);
        return next_file();
    }

    Yield next_file()
    {
        drop_reader();
        const auto& args = m_builtin->args();
        if (m_next >= args.size())
            return m_builtin->finish(0);
        // An owned copy gives openat() the terminating zero that a string_view does not promise.
        std::string path(args[m_next++]);
        // Relative operands are opened against the shell's own directory; a negative descriptor
        // falls back to the process's.
        int cwd = m_builtin->state().cwd_fd;
        int fd;
        do
            fd = ::openat(cwd < 0 ? AT_FDCWD : cwd, path.c_str(), O_RDONLY | O_CLOEXEC);
        while (fd < 0 && errno == EINTR);
        if (fd < 0)
            return m_builtin->fail(task_error_message("cat", SysError::with_path(errno, SyscallTag::open, path)));
        m_reader = IOReader::create(fd, m_builtin->interp().loop(), &m_builtin->interp());
        // Still true from the previous file; left so, the first written chunk would make
        // maybe_next() move on early.
        m_reader_done = false;
        m_reader_errnum = 0;
        m_start.begin(*m_builtin);
        m_start.post();
        return Yield::suspended();
    }

    void drop_reader()
    {
        if (!m_reader)
            return;
        // The member is cleared before the calls, so a repeated drop_reader() returns at the null
        // check.
        IOReader* reader = m_reader;
        m_reader = nullptr;
        reader->remove_reader(this);
        reader->deref();
    }

    Builtin* m_builtin = nullptr;
    IOReader* m_reader = nullptr;
    bool m_reader_done = false;
    int m_reader_errnum = 0;
    size_t m_next = 0;
    // Pending writes view these strings. Appending to a deque leaves existing elements in place,
    // while a growing vector would move them and break views into short strings.
    std::deque<std::string> m_chunks;
    StartReading m_start;
};

Yield StartReading::on_loop()
{
    owner->begin_reading();
    return Yield::suspended();
}

} // namespace

std::unique_ptr<BuiltinImpl> make_cat_builtin() { return std::make_unique<Cat>(); }

} // namespace kiv::shell
