// The builtin table and the record every builtin runs in: stream targets, output and finishing.

#include "shell/builtins/builtin.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <strings.h>

#include "shell/interp/interpreter.h"

namespace kiv::shell {

// The file builtins, each defined in its own file.
std::unique_ptr<BuiltinImpl> make_cat_builtin();
std::unique_ptr<BuiltinImpl> make_mv_builtin();
std::unique_ptr<BuiltinImpl> make_rm_builtin();
std::unique_ptr<BuiltinImpl> make_ls_builtin();
std::unique_ptr<BuiltinImpl> make_mkdir_builtin();
std::unique_ptr<BuiltinImpl> make_touch_builtin();
std::unique_ptr<BuiltinImpl> make_cp_builtin();

namespace {

struct Row {
    std::string_view name;
    BuiltinFactory factory;
};

// Indexed by the numeric value of BuiltinKind, so the rows must stay in the enum's order: seq is
// 17 and must be the eighteenth row. A missing row would leave a null factory and an empty name at
// the end.
const Row rows[builtin_kind_count] = {
    { "true", make_true_builtin },
    { "false", make_false_builtin },
    { "pwd", make_pwd_builtin },
    { "exit", make_exit_builtin },
    { "basename", make_basename_builtin },
    { "dirname", make_dirname_builtin },
    { "cd", make_cd_builtin },
    { "echo", make_echo_builtin },
    { "export", make_export_builtin },
    { "cat", make_cat_builtin },
    { "mv", make_mv_builtin },
    { "rm", make_rm_builtin },
    { "which", make_which_builtin },
    { "ls", make_ls_builtin },
    { "mkdir", make_mkdir_builtin },
    { "touch", make_touch_builtin },
    { "cp", make_cp_builtin },
    { "seq", make_seq_builtin },
    { "yes", make_yes_builtin },
};

}  // namespace

bool experimental_builtins_enabled()
{
    // Read once and cached, so later changes to the variable have no effect. Unset, empty, "0",
    // "no", "off" and "false" in any letter case mean off; other values mean on.
    static const bool enabled = [] {
        const char* value = getenv("KIV_ENABLE_EXPERIMENTAL_SHELL_BUILTINS");
        if (!value || !*value)
            return false;
        for (const char* off : { "0", "no", "off", "false" }) {
            if (strcasecmp(value, off) == 0)
                return false;
        }
        return true;
    }();
    return enabled;
}

std::optional<BuiltinKind> builtin_kind_from_name(std::string_view word)
{
    for (unsigned i = 0; i < builtin_kind_count; i++) {
        if (rows[i].name != word)
            continue;
        auto kind = BuiltinKind(i);
        // A disabled cat or cp looks exactly like an unknown word to the caller.
        if ((kind == BuiltinKind::cat || kind == BuiltinKind::cp) && !experimental_builtins_enabled())
            return std::nullopt;
        return kind;
    }
    return std::nullopt;
}

std::string_view builtin_name(BuiltinKind kind)
{
    // There is no bounds check, so `kind` must be one of the enum's values.
    return rows[unsigned(kind)].name;
}

BuiltinFactory builtin_factory(BuiltinKind kind)
{
    return rows[unsigned(kind)].factory;
}

Yield BuiltinImpl::on_output_written(Builtin& builtin, size_t, int errnum)
{
    return builtin.finish(errnum ? 1 : 0);
}

Builtin::Builtin(Interpreter& interp, uint32_t cmd, BuiltinKind kind, std::vector<std::string_view> args)
    : m_interp(interp), m_cmd(cmd), m_kind(kind), m_args(std::move(args))
{
}

Builtin::~Builtin()
{
    // The implementation goes first, while the stream targets are still intact. Each target then
    // gives up its own reference, even if both outputs use the same writer.
    m_impl.reset();
    for (OutputTarget* output : { &stdout_target, &stderr_target }) {
        if (output->writer)
            output->writer->deref();
        output->writer = nullptr;
    }
    if (stdin_target.reader)
        stdin_target.reader->deref();
    stdin_target.reader = nullptr;
}

ShellState& Builtin::state()
{
    return *m_interp.node(m_cmd).base;
}

Maybe<size_t> Builtin::write_no_io(Stream stream, std::string_view bytes)
{
    OutputTarget& out = target(stream);
    if (out.kind == OutputTarget::Kind::fd)
        panic_with_message("write_no_io called on fd output; caller must check needs_io()");
    // Tested before the room check, so an empty write to a full array succeeds with 0 instead of
    // ENOSPC.
    if (bytes.empty())
        return size_t(0);
    switch (out.kind) {
    case OutputTarget::Kind::buf:
        out.buffer->append(bytes);
        return bytes.size();
    case OutputTarget::Kind::arraybuf: {
        // A write may be cut short: with length 10 and position 8, five bytes store two and return
        // 2. Only the next non-empty write fails.
        size_t room = out.array_length > out.array_position ? out.array_length - out.array_position : 0;
        if (room == 0)
            return std::unexpected(SysError::from_errno(ENOSPC, SyscallTag::write));
        size_t count = std::min(room, bytes.size());
        std::copy_n(bytes.data(), count, out.array + out.array_position);
        out.array_position += count;
        return count;
    }
    default:
        // An ignored stream reports everything as written, so builtins need no special case for
        // it.
        return bytes.size();
    }
}

// An fd target queues the bytes and completes later. Other targets are written now, and the count
// or error travels in the yield, so the implementation is resumed the same way for both.
Yield Builtin::output(Stream stream, std::string_view bytes)
{
    WriterChild child { WriterChild::Kind::builtin, m_cmd, nullptr };
    OutputTarget& out = target(stream);
    if (out.needs_io())
        return out.writer->enqueue(child, out.capture, bytes);
    auto wrote = write_no_io(stream, bytes);
    if (!wrote)
        return Yield::chunk(child, 0, wrote.error().errnum);
    return Yield::chunk(child, *wrote, 0);
}

Yield Builtin::fail(std::string_view message)
{
    // Set before the message is written: on_io_writer_chunk sees the flag, skips the
    // implementation and finishes with 1, even if writing the message failed.
    m_failing = true;
    m_exit_code = 1;
    return output(Stream::err, message);
}

Yield Builtin::finish(uint16_t code)
{
    m_exit_code = code;
    return Yield::next(m_cmd);
}

std::string Builtin::prefix() const
{
    std::string text(name());
    text += ": ";
    return text;
}

void Builtin::append_sys_error(std::string& out, const SysError& error)
{
    // Numbers outside 1 to 106 are printed as "unknown error N", and the path is left out even
    // when there is one.
    if (error.errnum < 1 || error.errnum > 106) {
        out += "unknown error ";
        out += std::to_string(error.errnum);
        out += '\n';
        return;
    }
    if (!error.path.empty()) {
        out += error.path;
        out += ": ";
    }
    out += errno_text(error.errnum);
    out += '\n';
}

void Builtin::schedule(ShellPoolTask* task)
{
    task->schedule(&m_interp, m_interp.loop());
}

Yield Builtin::start()
{
    BuiltinFactory factory = builtin_factory(m_kind);
    // Here m_impl stays null, which on_io_writer_chunk must allow for when the message is out.
    if (!factory)
        return fail(prefix() + "not available in this build\n");
    // Stored before it starts, so the record already owns the implementation when its first step
    // runs.
    m_impl = factory();
    return m_impl->start(*this);
}

Yield Builtin::on_io_writer_chunk(size_t written, int errnum)
{
    if (m_failing || !m_impl)
        return finish(1);
    return m_impl->on_output_written(*this, written, errnum);
}

}  // namespace kiv::shell
