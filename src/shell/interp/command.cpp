// The Cmd node: expands its words, applies its redirection, runs a builtin or spawns the program
// found on the search path, forwards the program's output where its streams say, and reports the
// exit code. Also the Assign node (a statement of assignments only).

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "io/loop/socket_loop.h"
#include "platform/spawn.h"
#include "shell/interp/node_data.h"
#include "sys/process_facts.h"
#include "sys/which.h"

namespace kiv::shell {

// One piped standard stream of a program: read through the loop and sent where the stream goes.
struct ProgramReader : PollTarget {
    struct Subprocess* owner = nullptr;
    int fd = -1;
    bool open = false;
    FilePoll* poll = nullptr;
    // Where the bytes go: a writer (printed, maybe captured too), a collected buffer, an array.
    IOWriter* writer = nullptr;
    std::string* capture = nullptr;
    std::string* collect = nullptr;
    uint8_t* array = nullptr;
    size_t array_length = 0;
    size_t array_position = 0;
    // Only bytes handed to `writer` are counted here, and `written` follows as the writer reports
    // them. For `collect` and `array` both stay 0.
    size_t queued = 0;
    size_t written = 0;
};

// One running program, owned by its Cmd node. Its exit arrives in on_program_exit and its output
// through `readers`, index 0 for stdout and 1 for stderr. The polls hold plain pointers into the
// object, so it must stay at one address until they are gone.
struct Subprocess : PollTarget {
    Interpreter* interp = nullptr;
    uint32_t cmd = no_node;
    pid_t pid = 0;
    bool exited = false;
    int exit_code = 0;
    FilePoll* exit_poll = nullptr;
    ProgramReader readers[2];
    IOWriter* input = nullptr;  // bytes fed to the program's stdin

    ~Subprocess();
    // Exit alone is not enough: a pipe can still hold output, and the writer may still have some
    // of it to write. A reader that was never opened has `open` false and both counts 0, so it
    // does not hold the command back.
    bool complete() const { return exited && !readers[0].open && !readers[1].open && readers[0].written == readers[0].queued && readers[1].written == readers[1].queued; }
};

namespace {

// Can be called again on a closed reader, as the destructor does after the end of output. The poll
// goes before the descriptor it watches, and the numbers 0 to 2 are not closed, being the standard
// streams of this process.
void close_reader(Interpreter& interp, ProgramReader& reader)
{
    if (reader.poll) {
        reader.poll->deinit(interp.loop().poll_owner(), true);
        reader.poll = nullptr;
    }
    if (reader.fd > 2)
        close(reader.fd);
    reader.fd = -1;
    reader.open = false;
}

// Called from both event callbacks; whichever sees the last condition met moves the node to done
// and runs the interpreter from there. That run can go on past this command, so `interp` is taken
// out of `process` first, and callers return right after without touching it.
void continue_if_complete(Subprocess& process)
{
    if (!process.complete())
        return;
    Interpreter* interp = process.interp;
    Node& n = interp->node(process.cmd);
    n.cmd->exit_code = n.cmd->exit_code.value_or(uint16_t(process.exit_code));
    n.cmd->state = CmdData::State::done;
    run_trampoline(interp, Yield::next(process.cmd));
}

// Drains one pipe until it would block, then arms the poll again. Each chunk goes to the one
// destination the reader has; with none it is read and dropped, so the program does not block on a
// full pipe.
void on_program_output(PollTarget* target, FilePoll*, int64_t)
{
    auto& reader = *static_cast<ProgramReader*>(target);
    Subprocess& process = *reader.owner;
    Interpreter& interp = *process.interp;
    char buffer[65536];
    while (true) {
        ssize_t got = read(reader.fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        // The poll is one-shot, so without this registration no further output would be noticed.
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            (void)reader.poll->register_with_fd(interp.loop().socket_loop(), FilePoll::Kind::readable, FilePoll::Mode::one_shot, reader.fd);
            return;
        }
        if (got <= 0) {
            close_reader(interp, reader);
            continue_if_complete(process);
            return;
        }
        std::string_view bytes(buffer, size_t(got));
        if (reader.writer) {
            // Raised before the enqueue, so a write still under way shows as queued above written
            // and keeps complete() false.
            reader.queued += bytes.size();
            WriterChild child { WriterChild::Kind::program_output, process.cmd, &reader };
            Yield yield = reader.writer->enqueue(child, reader.capture, bytes);
            // An io_chunk answer means that the write is over already, so its bytes are counted
            // here and not in program_output_written. After an error the counts are made equal, or
            // the command would wait for bytes that will not be written.
            if (yield.kind == Yield::Kind::io_chunk) {
                reader.written += bytes.size();
                if (yield.errnum)
                    reader.written = reader.queued;
            }
        } else if (reader.collect) {
            reader.collect->append(bytes);
        } else if (reader.array) {
            // Output beyond the array is dropped without an error: with 10 bytes of room and 64
            // read, 10 are copied and the position stops at the end.
            size_t room = reader.array_length - reader.array_position;
            size_t count = std::min(room, bytes.size());
            std::copy_n(bytes.data(), count, reader.array + reader.array_position);
            reader.array_position += count;
        }
    }
}

void on_program_exit(PollTarget* target, FilePoll*, int64_t reported)
{
    auto& process = *static_cast<Subprocess*>(target);
    int status = int(reported);
    struct rusage usage {};
    int reaped = plat::reap_child(process.pid, false, status, usage);
    if (reaped == 0)
        return;
    if (reaped < 0)
        status = int(reported);
    if (process.exit_poll) {
        process.exit_poll->deinit(process.interp->loop().poll_owner(), false);
        process.exit_poll = nullptr;
    }
    process.exited = true;
    // A program ended by a signal reports 128 plus its number, as shells do: SIGKILL, 9, gives
    // 137.
    if (WIFEXITED(status))
        process.exit_code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        process.exit_code = 128 + WTERMSIG(status);
    if (process.input) {
        process.input->deref();
        process.input = nullptr;
    }
    continue_if_complete(process);
}

}  // namespace

Subprocess::~Subprocess()
{
    // Destroying a command that still runs ends its program, and the wait after the kill keeps it
    // from staying behind as a zombie. A pid of 0 means that nothing was started; kill with 0
    // would signal the shell's own process group.
    if (!exited && pid > 0) {
        kill(pid, SIGKILL);
        int status;
        struct rusage usage {};
        (void)plat::reap_child(pid, true, status, usage);
    }
    if (exit_poll)
        exit_poll->deinit(interp->loop().poll_owner(), true);
    for (ProgramReader& reader : readers)
        close_reader(*interp, reader);
    if (input)
        input->deref();
}

CmdData::CmdData() = default;
CmdData::~CmdData() = default;

// The writer's report on output that on_program_output could not finish at once. It mirrors
// continue_if_complete but returns the next step instead of starting the trampoline.
Yield program_output_written(Interpreter& interp, const Yield& chunk)
{
    auto* reader = static_cast<ProgramReader*>(chunk.child.pointer);
    Node& n = interp.node(chunk.child.node);
    // The reader lives inside the process, so it may be touched only after this check shows that
    // the command still has one.
    if (n.kind != NodeKind::Cmd || !n.cmd || !n.cmd->process)
        return Yield::suspended();
    reader->written += chunk.written;
    if (chunk.errnum)
        reader->written = reader->queued;
    Subprocess& process = *n.cmd->process;
    if (process.complete()) {
        n.cmd->exit_code = n.cmd->exit_code.value_or(uint16_t(process.exit_code));
        n.cmd->state = CmdData::State::done;
        return Yield::next(chunk.child.node);
    }
    return Yield::suspended();
}

std::vector<std::string> environment_strings(const ShellState& state)
{
    std::vector<std::string> entries;
    auto add = [&](const ShellEnvMap& map) {
        for (size_t i = 0; i < map.size(); i++) {
            std::string entry(map.key_at(i).view());
            entry += '=';
            entry += map.value_at(i).view();
            entries.push_back(std::move(entry));
        }
    };
    add(state.export_env);
    add(state.cmd_local_env);
    return entries;
}

namespace {

// The command's own failure text ("kiv: ...\n"), then done with `code`.
Yield fail_command(Interpreter& interp, uint32_t index, std::string message, uint16_t code)
{
    // The message is kept in the node, so its text outlives this call while the writer is busy.
    // With a writer the command goes to `waiting`, where next_cmd only suspends; a piped stderr is
    // a buffer in memory and needs no wait. An ignored stderr drops the text but keeps the code.
    Node& n = interp.node(index);
    n.cmd->exit_code = code;
    n.cmd->message = std::move(message);
    if (n.io.err.has_writer()) {
        n.cmd->state = CmdData::State::waiting;
        return n.io.err.writer->enqueue(WriterChild { WriterChild::Kind::cmd_message, index, nullptr }, n.io.err.capture, n.cmd->message);
    }
    if (n.io.err.kind == OutStream::Kind::pipe)
        n.base->buffered_stderr().append(n.cmd->message);
    n.cmd->state = CmdData::State::done;
    return Yield::next(index);
}

// Paths are resolved against cwd_fd, the script's own directory, so the process need not change
// its own. O_CLOEXEC keeps the descriptor out of programs started meanwhile, and 0666 is narrowed
// by the umask. On failure -1 is returned with errno still set for the caller's message.
int open_target(ShellState& state, const std::string& path, int flags)
{
    int fd;
    do
        fd = openat(state.cwd_fd, path.c_str(), flags | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// A redirection resolved for this command: what replaces stdin, stdout and stderr.
struct Redirection {
    // Both descriptors belong to this command. start_builtin hands them to an IOWriter or
    // IOReader, and spawn_program closes them once the child has its copies.
    int in_fd = -1;
    int out_fd = -1;
    bool err_to_out = false;
    bool out_to_err = false;
    bool out_to_file = false;
    bool err_to_file = false;
    ValueTarget value;
    bool value_in = false;
    bool value_out = false;
    bool value_err = false;
};

// A message fails the command; a value the redirection cannot use fails the script instead (`thrown`).
std::optional<std::string> resolve_redirection(Interpreter& interp, Node& n, Redirection& out, std::optional<ShellErr>& thrown)
{
    auto& cmd = *static_cast<const ast::Cmd*>(n.ast);
    ast::RedirectFlags flags = cmd.redirect;
    if (!flags.any())
        return std::nullopt;
    if (flags.is_duplicate_out()) {
        // The bit names the stream written to: `2>&1` carries stdout, `1>&2` stderr.
        if (flags.is_stdout())
            out.err_to_out = true;
        else
            out.out_to_err = true;
        if (!cmd.redirect_file)
            return std::nullopt;
    }
    if (!cmd.redirect_file)
        return std::nullopt;
    if (cmd.redirect_file->tag == ast::Redirect::Tag::jsbuf) {
        out.value = interp.hooks() ? interp.hooks()->value_target(cmd.redirect_file->jsbuf.idx) : ValueTarget {};
        if (out.value.kind == ValueTarget::Kind::none) {
            thrown = ShellErr::custom("Invalid JS object reference in shell");
            return std::nullopt;
        }
        if (out.value.kind == ValueTarget::Kind::unknown) {
            thrown = ShellErr::custom(" Unknown JS value used in shell: " + out.value.text);
            return std::nullopt;
        }
        if (out.value.kind == ValueTarget::Kind::path) {
            const std::string path = out.value.text;
            n.cmd->redirect_target = path;
        } else if (out.value.kind == ValueTarget::Kind::fd) {
            // Duplicated, because the command closes its descriptors when it is done with them and
            // the script's own must stay open.
            if (flags.is_stdin())
                out.in_fd = dup(out.value.fd);
            else
                out.out_fd = dup(out.value.fd);
            out.out_to_file = flags.is_stdout();
            out.err_to_file = flags.is_stderr();
            return std::nullopt;
        } else {
            // Output needs somewhere to go: an array is filled, a file Blob is its file; the bytes
            // of a Blob or a string are input only.
            if (out.value.kind == ValueTarget::Kind::text && !flags.is_stdin()) {
                thrown = ShellErr::custom("Cannot redirect stdout/stderr to an immutable blob. Expected a file");
                return std::nullopt;
            }
            out.value_in = flags.is_stdin();
            out.value_out = flags.is_stdout();
            out.value_err = flags.is_stderr();
            return std::nullopt;
        }
    }
    // Set by cmd_child_done from the expanded word, or just above from a path value; the other
    // kinds have returned by now.
    const std::string& path = *n.cmd->redirect_target;
    if (path.empty())
        return std::string("kiv: ambiguous redirect\n");
    if (flags.is_stdin()) {
        out.in_fd = open_target(*n.base, path, O_RDONLY);
        if (out.in_fd < 0)
            return ShellErr::from_sys(SysError::with_path(errno, SyscallTag::open, path)).display() + "\n";
        return std::nullopt;
    }
    // `>>` adds at the end, `>` empties the file first, and either creates it. This runs before a
    // program is looked up, so `>` with an unknown command still creates or empties the file.
    out.out_fd = open_target(*n.base, path, O_WRONLY | O_CREAT | (flags.is_append() ? O_APPEND : O_TRUNC));
    if (out.out_fd < 0)
        return ShellErr::from_sys(SysError::with_path(errno, SyscallTag::open, path)).display() + "\n";
    out.out_to_file = flags.is_stdout();
    out.err_to_file = flags.is_stderr();
    return std::nullopt;
}

// Turns a stream of the node into a target for a builtin. A target with a writer holds a reference
// of its own, which `replace` in start_builtin gives back when a redirection takes its place. A
// piped stream has no descriptor here: a builtin's output goes straight into the state's buffer.
OutputTarget target_of_stream(ShellState& state, const OutStream& stream, bool is_err)
{
    OutputTarget target;
    switch (stream.kind) {
    case OutStream::Kind::fd:
    case OutStream::Kind::fd_and_capture:
        target.kind = OutputTarget::Kind::fd;
        target.writer = stream.writer;
        target.writer->ref();
        target.capture = stream.capture;
        break;
    case OutStream::Kind::pipe:
        target.kind = OutputTarget::Kind::buf;
        target.buffer = is_err ? &state.buffered_stderr() : &state.buffered_stdout();
        break;
    case OutStream::Kind::ignore:
        break;
    }
    return target;
}

Yield start_builtin(Interpreter& interp, uint32_t index, BuiltinKind kind, Redirection& redirection)
{
    Node& n = interp.node(index);
    CmdData& cmd = *n.cmd;
    std::vector<std::string_view> args(cmd.args.begin() + 1, cmd.args.end());
    cmd.builtin = std::make_unique<Builtin>(interp, index, kind, std::move(args));
    Builtin& builtin = *cmd.builtin;
    ShellState& state = *n.base;
    builtin.stdout_target = target_of_stream(state, n.io.out, false);
    builtin.stderr_target = target_of_stream(state, n.io.err, true);
    if (n.io.in) {
        builtin.stdin_target.kind = InputTarget::Kind::fd;
        builtin.stdin_target.reader = n.io.in;
        n.io.in->ref();
    }
    // Gives up the reference of the old target and takes over the one `with` brings, so each
    // target passed in needs a reference of its own.
    auto replace = [&](OutputTarget& target, OutputTarget with) {
        if (target.writer)
            target.writer->deref();
        target = with;
    };
    if (redirection.out_fd >= 0) {
        OutputTarget file;
        file.kind = OutputTarget::Kind::fd;
        file.writer = IOWriter::create(redirection.out_fd, interp.loop(), &interp);
        // Both streams into one file share one writer and so one descriptor and file position; the
        // second target needs the extra reference.
        if (redirection.out_to_file && redirection.err_to_file) {
            file.writer->ref();
            replace(builtin.stdout_target, file);
            replace(builtin.stderr_target, file);
        } else if (redirection.err_to_file) {
            replace(builtin.stderr_target, file);
        } else {
            replace(builtin.stdout_target, file);
        }
    }
    if (redirection.in_fd >= 0) {
        if (builtin.stdin_target.reader)
            builtin.stdin_target.reader->deref();
        builtin.stdin_target.kind = InputTarget::Kind::fd;
        builtin.stdin_target.reader = IOReader::create(redirection.in_fd, interp.loop(), &interp);
    }
    if (redirection.value.kind == ValueTarget::Kind::bytes || redirection.value.kind == ValueTarget::Kind::text) {
        if (redirection.value_in) {
            if (builtin.stdin_target.reader)
                builtin.stdin_target.reader->deref();
            builtin.stdin_target.reader = nullptr;
            builtin.stdin_target.kind = InputTarget::Kind::buf;
            builtin.stdin_target.bytes = redirection.value.kind == ValueTarget::Kind::text ? redirection.value.text : std::string(reinterpret_cast<char*>(redirection.value.data), redirection.value.length);
        } else if (redirection.value.kind == ValueTarget::Kind::bytes) {
            OutputTarget array;
            array.kind = OutputTarget::Kind::arraybuf;
            array.array = redirection.value.data;
            array.array_length = redirection.value.length;
            if (redirection.value_out)
                replace(builtin.stdout_target, array);
            if (redirection.value_err)
                replace(builtin.stderr_target, array);
        }
    }
    // Comes last, so that the copy is of the stream as redirected above. The copy takes its
    // reference before `replace` gives the old one up: if both targets held the same writer, the
    // count could otherwise drop to zero in between.
    if (redirection.err_to_out) {
        OutputTarget copy = builtin.stdout_target;
        if (copy.writer)
            copy.writer->ref();
        replace(builtin.stderr_target, copy);
    } else if (redirection.out_to_err) {
        OutputTarget copy = builtin.stderr_target;
        if (copy.writer)
            copy.writer->ref();
        replace(builtin.stdout_target, copy);
    }
    cmd.state = CmdData::State::exec;
    return builtin.start();
}

// Sets up one output stream of a program: its descriptor in the child, or a pipe read by us.
void program_output(Interpreter& interp, Subprocess& process, int which, const OutStream& stream, ShellState& state, plat::SpawnStdio& stdio)
{
    // `which` is the descriptor number in the child, 1 or 2. A plain descriptor goes to the child
    // directly and the reader stays unused; a captured stream has to pass through a pipe, or the
    // shell would not see the bytes.
    ProgramReader& reader = process.readers[which - 1];
    switch (stream.kind) {
    case OutStream::Kind::fd:
        stdio.kind = plat::SpawnStdio::Kind::fd;
        stdio.fd = stream.writer->fd();
        return;
    case OutStream::Kind::fd_and_capture:
        stdio.kind = plat::SpawnStdio::Kind::pipe;
        reader.writer = stream.writer;
        reader.capture = stream.capture;
        return;
    case OutStream::Kind::pipe:
        stdio.kind = plat::SpawnStdio::Kind::pipe;
        reader.collect = which == 1 ? &state.buffered_stdout() : &state.buffered_stderr();
        return;
    case OutStream::Kind::ignore:
        stdio.kind = plat::SpawnStdio::Kind::ignore;
        return;
    }
}

Yield spawn_program(Interpreter& interp, uint32_t index, Redirection& redirection)
{
    // Starts the program with its streams connected, then hands it to the node and suspends. The
    // streams are settled in layers, each overwriting the one before: those of the node, a file, a
    // script value, and last `2>&1` or `1>&2`, which copy the result.
    Node& n = interp.node(index);
    CmdData& cmd = *n.cmd;
    ShellState& state = *n.base;
    const std::string& name = cmd.args[0];
    std::string_view search = state.export_env.view("PATH").value_or("");
    if (search.empty()) {
        const char* process_path = getenv("PATH");
        search = process_path ? process_path : "/usr/bin:/bin";
    }
    char found_buffer[4096];
    std::string resolved;
    if (auto found = kiv::which(std::span<char>(found_buffer, sizeof found_buffer), search, state.cwd, name)) {
        resolved.assign(*found);
    } else if (name == "kiv" || name == "kiv-debug") {
        if (auto self = self_exe_path())
            resolved.assign(*self);
    }
    if (resolved.empty()) {
        if (redirection.out_fd >= 0)
            close(redirection.out_fd);
        if (redirection.in_fd >= 0)
            close(redirection.in_fd);
        return fail_command(interp, index, "kiv: " + name + ": command not found\n", 127);
    }
    auto process = std::make_unique<Subprocess>();
    process->interp = &interp;
    process->cmd = index;
    process->on_event = on_program_exit;
    plat::SpawnOptions options;
    options.stdio.resize(3);
    if (n.io.in) {
        options.stdio[0].kind = plat::SpawnStdio::Kind::fd;
        options.stdio[0].fd = n.io.in->fd();
    } else {
        options.stdio[0].kind = plat::SpawnStdio::Kind::ignore;
    }
    program_output(interp, *process, 1, n.io.out, state, options.stdio[1]);
    program_output(interp, *process, 2, n.io.err, state, options.stdio[2]);
    auto to_file = [&](int which) {
        process->readers[which - 1] = ProgramReader {};
        options.stdio[which].kind = plat::SpawnStdio::Kind::fd;
        options.stdio[which].fd = redirection.out_fd;
    };
    if (redirection.out_fd >= 0) {
        if (redirection.out_to_file)
            to_file(1);
        if (redirection.err_to_file)
            to_file(2);
    }
    if (redirection.in_fd >= 0) {
        options.stdio[0].kind = plat::SpawnStdio::Kind::fd;
        options.stdio[0].fd = redirection.in_fd;
    }
    if (redirection.value.kind == ValueTarget::Kind::bytes || redirection.value.kind == ValueTarget::Kind::text) {
        // Input from a value needs a pipe that is fed after the start. Output into an array needs
        // one too, read by on_program_output, since the child cannot write into this process's
        // memory.
        if (redirection.value_in) {
            options.stdio[0].kind = plat::SpawnStdio::Kind::pipe;
        } else {
            for (int which = 1; which <= 2; which++) {
                if ((which == 1 && redirection.value_out) || (which == 2 && redirection.value_err)) {
                    process->readers[which - 1] = ProgramReader {};
                    process->readers[which - 1].array = redirection.value.data;
                    process->readers[which - 1].array_length = redirection.value.length;
                    options.stdio[which].kind = plat::SpawnStdio::Kind::pipe;
                }
            }
        }
    }
    // A descriptor can simply be given twice, but a pipe asked for twice would be two pipes. The
    // -2 marks the stream that has to share the other's, and the loop below settles it.
    if (redirection.err_to_out) {
        process->readers[1] = ProgramReader {};
        options.stdio[2] = options.stdio[1];
        if (options.stdio[1].kind == plat::SpawnStdio::Kind::pipe)
            options.stdio[2] = { plat::SpawnStdio::Kind::fd, -2 };
    } else if (redirection.out_to_err) {
        process->readers[0] = ProgramReader {};
        options.stdio[1] = options.stdio[2];
        if (options.stdio[2].kind == plat::SpawnStdio::Kind::pipe)
            options.stdio[1] = { plat::SpawnStdio::Kind::fd, -2 };
    }
    // 2>&1 onto a piped stdout: both go into one pipe, made here so the child gets one end twice.
    int shared_pipe[2] = { -1, -1 };
    for (int which = 1; which <= 2; which++) {
        if (options.stdio[which].kind == plat::SpawnStdio::Kind::fd && options.stdio[which].fd == -2) {
            if (shared_pipe[0] < 0 && pipe2(shared_pipe, O_CLOEXEC) != 0)
                return fail_command(interp, index, ShellErr::from_sys(SysError::from_errno(errno, SyscallTag::pipe)).display() + "\n", 1);
            // For `2>&1` with stdout captured, stdio[2] carries the mark, so `which` is 2 and
            // `other` 1: both get the write end, and readers[0], which still knows where stdout
            // goes, reads the other end. The text of both streams thus arrives in the order it was
            // written.
            int other = which == 1 ? 2 : 1;
            options.stdio[other] = { plat::SpawnStdio::Kind::fd, shared_pipe[1] };
            options.stdio[which] = { plat::SpawnStdio::Kind::fd, shared_pipe[1] };
            ProgramReader& reader = process->readers[other - 1];
            reader.fd = shared_pipe[0];
        }
    }
    // envp and argv hold pointers into `env` and cmd.args, so neither may change before the spawn
    // returns. Both lists end with a null pointer, as exec requires.
    std::vector<std::string> env = environment_strings(state);
    std::vector<char*> envp;
    for (auto& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<char*> argv;
    for (auto& arg : cmd.args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    options.path = resolved.c_str();
    options.argv = argv.data();
    options.envp = envp.data();
    options.cwd = state.cwd.c_str();
    plat::SpawnResult started;
    int error = plat::spawn_process_posix(options, started);
    if (redirection.out_fd >= 0)
        close(redirection.out_fd);
    if (redirection.in_fd >= 0)
        close(redirection.in_fd);
    // While this process held the write end, the reader would not see the end of the output, and
    // complete() would stay false.
    if (shared_pipe[1] >= 0)
        close(shared_pipe[1]);
    if (error != 0) {
        if (shared_pipe[0] >= 0)
            close(shared_pipe[0]);
        return fail_command(interp, index, ShellErr::from_sys(SysError::with_path(error, SyscallTag::posix_spawn, name)).display() + "\n", 1);
    }
    process->pid = started.pid;
    if (options.stdio[0].kind == plat::SpawnStdio::Kind::pipe && started.parent_fds.size() > 0 && started.parent_fds[0] >= 0) {
        // The writer closes the program's input once everything is written (its callback drops
        // the last reference), so the program sees the end of its input.
        IOWriter* input = IOWriter::create(started.parent_fds[0], interp.loop(), &interp);
        const ValueTarget& value = redirection.value;
        std::string_view bytes = value.kind == ValueTarget::Kind::text ? std::string_view(value.text) : std::string_view(reinterpret_cast<char*>(value.data), value.length);
        Yield written = input->enqueue(WriterChild { WriterChild::Kind::none, no_node, input }, nullptr, bytes);
        // Everything was written at once, so no callback will come to drop the reference.
        if (written.kind == Yield::Kind::io_chunk)
            input->deref();
    }
    for (int which = 1; which <= 2; which++) {
        ProgramReader& reader = process->readers[which - 1];
        reader.owner = process.get();
        if (reader.fd < 0 && options.stdio[which].kind == plat::SpawnStdio::Kind::pipe && size_t(which) < started.parent_fds.size())
            reader.fd = started.parent_fds[which];
        if (reader.fd < 0)
            continue;
        // on_program_output reads until the pipe would block; on a blocking descriptor that last
        // read would stall the whole loop.
        fcntl(reader.fd, F_SETFL, fcntl(reader.fd, F_GETFL) | O_NONBLOCK);
        reader.open = true;
        reader.on_event = on_program_output;
        reader.poll = interp.loop().make_poll(reader.fd, &reader);
        (void)reader.poll->register_with_fd(interp.loop().socket_loop(), FilePoll::Kind::readable, FilePoll::Mode::one_shot, reader.fd);
    }
    // The poll keeps process.get(), which stays valid when the unique_ptr is moved into the node
    // below.
    process->exit_poll = FilePoll::init(interp.loop().poll_owner(), interp.loop().poll_kind(), started.pid, 0, process.get(), PollOwnerTag::shell_io_writer);
    if (!process->exit_poll->register_with_fd(interp.loop().socket_loop(), FilePoll::Kind::process, FilePoll::Mode::one_shot, started.pid)) {
        // No exit watch: wait for it here (the program has been started already).
        int status = 0;
        struct rusage usage {};
        (void)plat::reap_child(started.pid, true, status, usage);
        process->exit_poll->deinit(interp.loop().poll_owner(), true);
        process->exit_poll = nullptr;
        process->exited = true;
        process->exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    cmd.state = CmdData::State::exec;
    cmd.process = std::move(process);
    // Possible only when the exit was collected just above and no stream is read here; with a pipe
    // to read the command still waits.
    if (cmd.process->complete()) {
        cmd.exit_code = uint16_t(cmd.process->exit_code);
        cmd.state = CmdData::State::done;
        return Yield::next(index);
    }
    // From here the command is moved on by on_program_output, on_program_exit or
    // program_output_written, whichever comes last.
    return Yield::suspended();
}

}  // namespace

// One step of the command. `init` starts the expansion, cmd_child_done brings the result and sets
// `exec`, which starts the builtin or program; `done` reports to the parent. `exec` is entered
// again when a builtin ends, so it first looks at what is already running.
Yield Interpreter::next_cmd(uint32_t index)
{
    Node& n = m_nodes[index];
    CmdData& cmd = *n.cmd;
    auto& tree = *static_cast<const ast::Cmd*>(n.ast);
    switch (cmd.state) {
    case CmdData::State::init: {
        // The order here, assignments, then words, then the redirection target, is the order in
        // which cmd_child_done takes the results apart.
        std::vector<ExpansionWord> words;
        for (const ast::Assign& assign : tree.assigns)
            words.push_back({ &assign.value, false, false });
        for (const ast::Atom& word : tree.name_and_args)
            words.push_back({ &word, true, true });
        if (tree.redirect_file && tree.redirect_file->tag == ast::Redirect::Tag::atom)
            words.push_back({ &tree.redirect_file->atom, false, true });
        cmd.state = CmdData::State::expanding;
        uint32_t child = make_expansion(*this, index, n.base, n.io, std::move(words));
        m_nodes[index].current_child = child;
        return Yield::next(child);
    }
    case CmdData::State::expanding:
    case CmdData::State::waiting:
        return Yield::suspended();
    case CmdData::State::exec: {
        if (cmd.builtin && cmd.builtin->exit_code()) {
            cmd.exit_code = *cmd.builtin->exit_code();
            cmd.state = CmdData::State::done;
            break;
        }
        if (cmd.builtin || cmd.process)
            return Yield::suspended();
        if (!cmd.args.empty() && cmd.args[0].empty()) {
            // A quoted empty name ('', "$unset") names no program; as in bash it is not found.
            return fail_command(*this, index, "kiv: : command not found\n", 127);
        }
        if (cmd.args.empty()) {
            // Only assignments, or words that expanded to nothing: the assignments stay.
            for (auto& [name, value] : cmd.assigns)
                n.base->shell_env.put_copy(name, value);
            cmd.state = CmdData::State::done;
            break;
        }
        Redirection redirection;
        std::optional<ShellErr> thrown;
        auto message = resolve_redirection(*this, n, redirection, thrown);
        if (thrown)
            return fail(*thrown);
        if (message)
            return fail_command(*this, index, std::move(*message), 1);
        // Cleared and filled for this command alone: `A=1 prog` gives A to prog through
        // environment_strings and leaves shell_env as it was.
        n.base->cmd_local_env.deinit();
        for (auto& [name, value] : cmd.assigns)
            n.base->cmd_local_env.put_copy(name, value);
        if (auto kind = builtin_kind_from_name(cmd.args[0]))
            return start_builtin(*this, index, *kind, redirection);
        Yield spawned = spawn_program(*this, index, redirection);
        // By now the child has its own copy of the variables or was not started. A builtin may
        // still read them, so for it they stay until `done`.
        m_nodes[index].base->cmd_local_env.deinit();
        return spawned;
    }
    case CmdData::State::done:
        break;
    }
    Node& done = m_nodes[index];
    done.base->cmd_local_env.deinit();
    // Without a recorded code, as after plain assignments, the status is 0. It goes into
    // last_status before the parent runs on, where a later exit without an operand finds it.
    uint16_t code = done.cmd->exit_code.value_or(0);
    done.base->last_status = code;
    return child_done(done.parent, index, code);
}

// Takes the expansion's result into the node and moves it to `exec`, or fails the command when the
// expansion failed. The error or result has to be taken before free_node, since it belongs to the
// child.
Yield Interpreter::cmd_child_done(uint32_t parent, uint32_t child, uint16_t code)
{
    Node& n = m_nodes[parent];
    CmdData& cmd = *n.cmd;
    auto& tree = *static_cast<const ast::Cmd*>(n.ast);
    n.current_child = no_node;
    if (code != 0) {
        std::optional<ShellErr> error = take_expansion_error(*this, child);
        free_node(child);
        if (error)
            return fail_command(*this, parent, error->display() + "\n", 1);
        cmd.exit_code = 1;
        cmd.state = CmdData::State::done;
        return Yield::next(parent);
    }
    uint16_t subst_status = 0;
    auto results = take_expansion_result(*this, child, subst_status);
    free_node(child);
    size_t position = 0;
    // `position` walks the results in the order next_cmd queued the words: for `A=1 cat f > out` A
    // is 0, cat and f are 1 and 2, and the target is 3.
    for (const ast::Assign& assign : tree.assigns) {
        std::string value;
        for (auto& piece : results[position])
            value += piece;
        cmd.assigns.emplace_back(assign.label.view(), std::move(value));
        position++;
    }
    for (size_t i = 0; i < tree.name_and_args.size(); i++, position++) {
        for (auto& word : results[position])
            cmd.args.push_back(std::move(word));
    }
    // Counts when the only word expands to nothing: `$(exit 3)` runs no program, and the command
    // ends with 3.
    if (tree.name_and_args.size() == 1 && subst_status != 0)
        cmd.exit_code = subst_status;
    if (tree.redirect_file && tree.redirect_file->tag == ast::Redirect::Tag::atom) {
        // A target that expands to several words (braces, a glob of many files) names no file.
        if (results[position].size() > 1)
            return fail_command(*this, parent, "kiv: ambiguous redirect\n", 1);
        cmd.redirect_target = results[position].empty() ? std::string() : std::move(results[position][0]);
    }
    cmd.state = CmdData::State::exec;
    return Yield::next(parent);
}

// `A=1 B=$x`: shell variables, expanded in order.
Yield Interpreter::next_assign(uint32_t index)
{
    Node& n = m_nodes[index];
    auto& assigns = *static_cast<const ast::Slice<ast::Assign>*>(n.ast);
    if (n.assign->expanding)
        return Yield::suspended();
    std::vector<ExpansionWord> words;
    for (const ast::Assign& assign : assigns)
        words.push_back({ &assign.value, false, false });
    n.assign->expanding = true;
    uint32_t child = make_expansion(*this, index, n.base, n.io, std::move(words));
    m_nodes[index].current_child = child;
    return Yield::next(child);
}

Yield Interpreter::assign_child_done(uint32_t parent, uint32_t child, uint16_t code)
{
    Node& n = m_nodes[parent];
    n.current_child = no_node;
    if (code != 0) {
        std::optional<ShellErr> error = take_expansion_error(*this, child);
        free_node(child);
        if (error) {
            std::string text = error->display() + "\n";
            if (n.io.err.kind == OutStream::Kind::pipe)
                n.base->buffered_stderr().append(text);
            else if (n.io.err.has_writer())
                (void)n.io.err.writer->enqueue(WriterChild {}, n.io.err.capture, text);
        }
        return child_done(n.parent, parent, 1);
    }
    uint16_t subst_status = 0;
    auto results = take_expansion_result(*this, child, subst_status);
    free_node(child);
    auto& assigns = *static_cast<const ast::Slice<ast::Assign>*>(n.ast);
    // Stored only after the whole expansion has succeeded, so a failure leaves the variables as
    // they were.
    for (size_t i = 0; i < assigns.size(); i++) {
        std::string value;
        for (auto& piece : results[i])
            value += piece;
        n.base->shell_env.put_copy(assigns[i].label.view(), value);
    }
    // The status of the statement is that of its command substitution: `A=$(exit 3)` gives 3, and
    // without one it is 0.
    return child_done(n.parent, parent, subst_status);
}

}  // namespace kiv::shell
