#include "vm/process/child_handles.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <JavaScriptCore/Strong.h>
#include <JavaScriptCore/StrongInlines.h>

#include "engine/byte_views.h"
#include "engine/error_objects.h"
#include "platform/spawn.h"
#include "vm/deferred_work.h"
#include "vm/io/buffered_reader.h"
#include "vm/io/pipe_writer.h"
#include "vm/ipc/ipc_channel.h"
#include "vm/loop/managed_task.h"
#include "vm/process/process_internal.h"
#include "vm/process/spawn_options.h"
#include "io/loop/socket_loop.h"
#include "io/socket/send_offload.h"
#include "vm/virtual_machine.h"

namespace kiv::process_detail {

namespace {

enum EventKind : int { data_event = 0, end_event = 1, exit_event = 2, drain_event = 3, error_event = 4, message_event = 5, handle_event = 6 };

struct ChildHandle;

struct ChildOutput {
    ChildHandle* child;
    int fd_index;
    BufferedReader reader;
    bool open = true;
    bool closing = false;

    ChildOutput(ChildHandle* owner, int index) : child(owner), fd_index(index), reader(this, ReaderParentKind::child_output) {}
};

struct ChildInput {
    ChildHandle* child;
    int fd_index = 0;
    PipeWriter writer;
    bool open = true;
    bool ending = false;
    bool waiting_for_drain = false;
    // Our end of a socket pair, read by a ChildOutput over another descriptor: ending shuts down
    // the sending side so that the child sees the end while we still read.
    bool shutdown_on_end = false;

    ChildInput(ChildHandle* owner, const PipeWriter::Parent* callbacks) : child(owner), writer(this, callbacks) {}
};

struct ChildHandle {
    uint32_t id = 0;
    Host::GlobalObject* global = nullptr;
    VirtualMachine* vm = nullptr;
    pid_t pid = 0;
    FilePoll* exit_poll = nullptr;
    bool exited = false;
    // Reaped, and its exit waits behind the channel's close, which was read first.
    bool exit_queued = false;
    bool process_refed = true;
    bool streams_refed = true;
    bool release_posted = false;
    JSC::Strong<JSC::JSObject> callback;
    std::vector<std::unique_ptr<ChildOutput>> outputs;  // by descriptor number; null when not piped
    std::vector<std::unique_ptr<ChildInput>> inputs;  // by descriptor number: 0 and the extra pipes
    // The message channel over the socket pair at descriptor `channel_index`; it is freed once it
    // closed and told the script.
    IpcChannel* channel = nullptr;
    int channel_index = -1;
    IpcMode channel_mode = IpcMode::json;
    bool channel_closed = false;
    // The channel keeps the loop running while open, unless the script unreferenced it.
    bool channel_held = false;

    SocketLoop& loop() { return FilePoll::socket_loop_of(vm, FilePoll::LoopKind::script); }
    void emit(int kind, JSC::JSValue a, JSC::JSValue b = JSC::jsUndefined(), JSC::JSValue c = JSC::jsUndefined());
    bool finished() const
    {
        if (!exited || exit_queued || channel)
            return false;
        for (const auto& output : outputs)
            if (output)
                return false;
        for (const auto& input : inputs)
            if (input)
                return false;
        return true;
    }
};

// The children of this thread's VM by id; a record leaves the table when its child was reaped and
// every pipe closed, and is freed on a later task (never inside a reader or writer callback).
thread_local std::unordered_map<uint32_t, ChildHandle*> children;
thread_local uint32_t last_id = 0;

void ChildHandle::emit(int kind, JSC::JSValue a, JSC::JSValue b, JSC::JSValue c)
{
    if (!callback)
        return;
    EncodedJSValue arguments[4] = { bridge::encode(JSC::jsNumber(kind)), bridge::encode(a), bridge::encode(b), bridge::encode(c) };
    vm->loop()->run_callback(bridge::encode(callback.get()), global, bridge::encode(JSC::jsUndefined()), arguments, 4);
}

// Closes what was marked closed and frees a finished record, outside every I/O callback.
void settle(ChildHandle* child);

void post_settle(ChildHandle* child)
{
    if (child->release_posted)
        return;
    child->release_posted = true;
    uint32_t id = child->id;
    CppTask::post(child->global, [id](JSC::JSGlobalObject*) {
        auto found = children.find(id);
        if (found == children.end())
            return;
        found->second->release_posted = false;
        settle(found->second);
    });
}

void settle(ChildHandle* child)
{
    for (auto& output : child->outputs)
        if (output && output->closing)
            output.reset();
    for (auto& input : child->inputs)
        if (input && !input->open)
            input.reset();
    if (child->channel && child->channel_closed) {
        child->channel->destroy();
        child->channel = nullptr;
    }
    if (!child->finished())
        return;
    children.erase(child->id);
    delete child;
}

void close_output(ChildOutput& output)
{
    if (output.closing)
        return;
    output.closing = true;
    output.open = false;
    output.reader.pause();
    post_settle(output.child);
}

// Reader parent callbacks.
bool on_output_chunk(void* parent, std::span<const uint8_t> bytes, ReadStatus)
{
    auto* output = static_cast<ChildOutput*>(parent);
    if (output->closing)
        return false;
    if (!bytes.empty()) {
        ChildHandle* child = output->child;
        JSC::JSValue buffer = bytes_value(child->global, bytes);
        if (!buffer)
            return false;
        child->emit(data_event, JSC::jsNumber(output->fd_index), buffer);
    }
    return !output->closing && !output->reader.has(BufferedReader::is_paused);
}

void on_output_done(void* parent)
{
    auto* output = static_cast<ChildOutput*>(parent);
    if (output->closing)
        return;
    output->reader.handle().close();
    close_output(*output);
    output->child->emit(end_event, JSC::jsNumber(output->fd_index));
}

void on_output_error(void* parent, SysError error)
{
    auto* output = static_cast<ChildOutput*>(parent);
    if (output->closing)
        return;
    close_output(*output);
    ChildHandle* child = output->child;
    JSC::VM& vm = child->global->vm();
    child->emit(error_event, JSC::jsNumber(output->fd_index), js_string(vm, error.name()), JSC::jsNumber(-static_cast<int>(error.errnum)));
}

void* output_loop_owner(void* parent, FilePoll::LoopKind& kind)
{
    kind = FilePoll::LoopKind::script;
    return static_cast<ChildOutput*>(parent)->child->vm;
}

// Writer parent callbacks.
void finish_input(ChildInput& input)
{
    if (!input.open)
        return;
    input.open = false;
    if (input.shutdown_on_end && input.writer.handle().get_fd() >= 0)
        ::shutdown(input.writer.handle().get_fd(), SHUT_WR);
    input.writer.close();
    post_settle(input.child);
}

void on_input_write(void* parent, size_t, WriteStatus)
{
    auto* input = static_cast<ChildInput*>(parent);
    if (!input->open || input->writer.pending() != 0)
        return;
    if (input->ending) {
        finish_input(*input);
        return;
    }
    if (input->waiting_for_drain) {
        input->waiting_for_drain = false;
        input->child->emit(drain_event, JSC::jsNumber(input->fd_index));
    }
}

void on_input_error(void* parent, SysError error)
{
    auto* input = static_cast<ChildInput*>(parent);
    if (!input->open)
        return;
    ChildHandle* child = input->child;
    finish_input(*input);
    JSC::VM& vm = child->global->vm();
    // Named by the call that failed: a descriptor past 2 is read as well.
    child->emit(error_event, JSC::jsNumber(input->fd_index), js_string(vm, std::string_view("write")), JSC::jsNumber(-static_cast<int>(error.errnum)));
}

void* input_loop_owner(void* parent, FilePoll::LoopKind& kind)
{
    kind = FilePoll::LoopKind::script;
    return static_cast<ChildInput*>(parent)->child->vm;
}

const PipeWriter::Parent input_callbacks { on_input_write, on_input_error, nullptr, input_loop_owner };

// The message channel's callbacks: messages, passed descriptors and the close go to the script as
// events of the channel's descriptor.
void hold_channel(ChildHandle* child, bool hold)
{
    if (child->channel_held == hold)
        return;
    child->channel_held = hold;
    if (hold)
        child->loop().ref();
    else
        child->loop().unref();
}

void on_channel_message(IpcChannel& channel, IpcMessageKind kind, EncodedJSValue value)
{
    auto* child = static_cast<ChildHandle*>(channel.owner().context);
    if (kind == IpcMessageKind::version)
        return;
    child->emit(message_event, JSC::jsNumber(child->channel_index), bridge::decode(value), JSC::jsBoolean(kind == IpcMessageKind::internal));
}

void on_channel_handle(IpcChannel& channel, EncodedJSValue message, int32_t fd)
{
    auto* child = static_cast<ChildHandle*>(channel.owner().context);
    // The script owns the descriptor from here (it closes one it cannot use).
    child->emit(handle_event, JSC::jsNumber(child->channel_index), bridge::decode(message), JSC::jsNumber(fd));
}

void on_channel_close(IpcChannel& channel)
{
    auto* child = static_cast<ChildHandle*>(channel.owner().context);
    child->channel_closed = true;
    hold_channel(child, false);
    child->emit(end_event, JSC::jsNumber(child->channel_index));
    post_settle(child);
}

IpcChannel* open_channel(ChildHandle* child)
{
    return child->channel && !child->channel_closed && child->channel->is_open() ? child->channel : nullptr;
}

void emit_exit(ChildHandle* child, int status, int reaped, const struct rusage& usage)
{
    JSC::VM& vm = child->global->vm();
    JSC::JSValue code = JSC::jsNull();
    JSC::JSValue signal = JSC::jsNull();
    if (WIFSIGNALED(status)) {
        std::string_view name = SignalCode::name(WTERMSIG(status));
        signal = name.empty() ? JSC::JSValue(JSC::jsNumber(WTERMSIG(status))) : JSC::JSValue(js_string(vm, name));
    } else {
        code = JSC::jsNumber(WEXITSTATUS(status));
    }
    child->emit(exit_event, code, signal, reaped > 0 ? usage_numbers(child->global, usage) : JSC::jsUndefined());
    post_settle(child);
}

struct QueuedExit {
    uint32_t child_id;
    int status;
    int reaped;
    struct rusage usage;
};

// Output the child wrote before it ended may be waiting in a pipe whose readiness this loop turn
// has not dispatched yet; it is read first, so that its data (and an end seen) come before the exit.
void read_pending_output(ChildHandle* child)
{
    // A callback may close outputs; each is looked up again.
    for (size_t i = 0; i < child->outputs.size(); i++) {
        ChildOutput* output = child->outputs[i].get();
        if (!output || !output->open || output->closing)
            continue;
        if (output->reader.has(BufferedReader::is_paused) || output->reader.has(BufferedReader::is_done))
            continue;
        output->reader.read();
    }
}

void on_exit_poll(FilePoll* poll, int64_t reported_status)
{
    auto* child = static_cast<ChildHandle*>(poll->owner);
    int status = static_cast<int>(reported_status);
    struct rusage usage {};
    int reaped = plat::reap_child(child->pid, false, status, usage);
    if (reaped == 0)
        return;  // not gone yet: the one-shot registration fired early; nothing else will come
    if (child->exit_poll) {
        child->exit_poll->deinit(child->vm, false);
        child->exit_poll = nullptr;
    }
    child->exited = true;
    // Someone else reaped it (ECHILD): the status the poll reported stands.
    if (reaped < 0)
        status = static_cast<int>(reported_status);
    read_pending_output(child);
    // A child that closed its channel and then ended shows both in one wait of a loaded parent; the
    // close, read first, is told on a task, so the exit goes on a task behind it, as node orders
    // 'disconnect' before 'exit'.
    if (child->channel && !child->channel_closed && !child->channel->is_open()) {
        child->exit_queued = true;
        auto* queued = new QueuedExit { child->id, status, reaped, usage };
        ManagedTask* task = ManagedTask::create(queued, [](void* context) {
            std::unique_ptr<QueuedExit> exit(static_cast<QueuedExit*>(context));
            auto found = children.find(exit->child_id);
            if (found != children.end()) {
                found->second->exit_queued = false;
                emit_exit(found->second, exit->status, exit->reaped, exit->usage);
            }
            return HandlerResult::success;
        });
        child->vm->event_loop->enqueue_task(task->task());
        return;
    }
    emit_exit(child, status, reaped, usage);
}

ChildHandle* child_of(JSC::CallFrame* frame)
{
    JSC::JSValue id = frame->argument(0);
    if (!id.isNumber())
        return nullptr;
    auto found = children.find(static_cast<uint32_t>(id.asNumber()));
    return found == children.end() ? nullptr : found->second;
}

ChildOutput* output_of(ChildHandle* child, JSC::CallFrame* frame)
{
    JSC::JSValue fd = frame->argument(1);
    if (!child || !fd.isInt32() || fd.asInt32() < 0 || static_cast<size_t>(fd.asInt32()) >= child->outputs.size())
        return nullptr;
    ChildOutput* output = child->outputs[static_cast<size_t>(fd.asInt32())].get();
    return output && !output->closing ? output : nullptr;
}

void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

JSC_DEFINE_HOST_FUNCTION(childSpawn, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    JSC::VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    Host::GlobalObject* global = runtime_global(lexical);
    JSC::JSValue options_value = frame->argument(0);
    JSC::JSValue callback = frame->argument(1);
    if (!global || !global->virtualMachine() || !options_value.isObject() || !callback.isCallable()) {
        throw_type_error(lexical, "spawn expects an options object and a callback");
        return {};
    }
    JSC::JSObject* options_object = JSC::asObject(options_value);
    spawn_sync::Options options;
    // The asynchronous defaults: inherited streams unless asked otherwise.
    for (auto& stdio : options.stdio)
        stdio.kind = plat::SpawnStdio::Kind::inherit;
    JSC::JSValue cmd = get(lexical, options_object, "cmd"_s);
    RETURN_IF_EXCEPTION(scope, {});
    if (!read_command(lexical, cmd, options) || !read_options(lexical, options_object, options))
        return {};
    if (!options.input.empty()) {
        throw_type_error(lexical, "stdin must be \"pipe\", \"inherit\", \"ignore\", a file descriptor or null");
        return {};
    }
    JSC::JSValue terminal = get(lexical, options_object, "terminal"_s);
    RETURN_IF_EXCEPTION(scope, {});
    options.controlling_terminal = terminal.toBoolean(lexical);
    JSC::JSValue serialization = get(lexical, options_object, "serialization"_s);
    RETURN_IF_EXCEPTION(scope, {});
    IpcMode mode = IpcMode::json;
    if (serialization.isString()) {
        WTF::String text = serialization.toWTFString(lexical);
        RETURN_IF_EXCEPTION(scope, {});
        if (text == "advanced"_s)
            mode = IpcMode::advanced;
    }
    // The socket pair asked as "ipc" is the message channel. With nodeStdio, as node's children:
    // every pipe is a socket pair, read and written (a child may read its stdout), and an ignored
    // descriptor past 2 stays closed.
    int channel_index = -1;
    for (size_t i = 0; i < 3 && channel_index < 0; ++i) {
        if (options.stdio[i].kind == plat::SpawnStdio::Kind::socket)
            channel_index = static_cast<int>(i);
    }
    JSC::JSValue node_stdio = get(lexical, options_object, "nodeStdio"_s);
    RETURN_IF_EXCEPTION(scope, {});
    bool as_node = node_stdio.toBoolean(lexical);
    if (as_node)
        for (plat::SpawnStdio& stdio : options.stdio)
            if (stdio.kind == plat::SpawnStdio::Kind::pipe)
                stdio.kind = plat::SpawnStdio::Kind::socket;
    for (size_t i = 0; i < options.extra_stdio.size(); ++i) {
        plat::SpawnStdio& stdio = options.extra_stdio[i];
        if (stdio.kind == plat::SpawnStdio::Kind::socket && channel_index < 0)
            channel_index = static_cast<int>(i + 3);
        else if (stdio.kind == plat::SpawnStdio::Kind::pipe && as_node)
            stdio.kind = plat::SpawnStdio::Kind::socket;
        else if (stdio.kind == plat::SpawnStdio::Kind::ignore && as_node)
            stdio.kind = plat::SpawnStdio::Kind::closed;
    }
    auto started = spawn_sync::start(options);
    if (!started) {
        throw_start_error(lexical, started.error(), options, "spawn");
        return {};
    }

    auto* child = new ChildHandle();
    child->id = ++last_id;
    child->global = global;
    child->vm = global->virtualMachine();
    child->pid = started->pid;
    child->callback.set(vm, JSC::asObject(callback));
    children.emplace(child->id, child);

    SocketLoop& loop = child->loop();
    child->exit_poll = FilePoll::init(child->vm, FilePoll::LoopKind::script, started->pid, 0, child, PollOwnerTag::process_exit);
    child->exit_poll->ref(loop);
    if (auto watched = child->exit_poll->register_with_fd(loop, FilePoll::Kind::process, FilePoll::Mode::one_shot, started->pid); !watched) {
        // A child whose exit cannot be seen would never settle: take it back and report why.
        ::kill(started->pid, SIGKILL);
        int status = 0;
        struct rusage usage {};
        plat::reap_child(started->pid, true, status, usage);
        for (int fd : started->parent_fds)
            if (fd >= 0)
                ::close(fd);
        child->exit_poll->deinit(child->vm, true);
        children.erase(child->id);
        delete child;
        throw_start_error(lexical, watched.error(), options, "spawn");
        return {};
    }

    const std::vector<int>& fds = started->parent_fds;
    child->outputs.resize(fds.size());
    child->inputs.resize(fds.size());
    for (size_t i = 0; i < fds.size(); ++i) {
        int fd = fds[i];
        if (fd < 0)
            continue;
        set_nonblocking(fd);
        plat::SpawnStdio::Kind kind = i < 3 ? options.stdio[i].kind : options.extra_stdio[i - 3].kind;
        if (i == 0 && kind != plat::SpawnStdio::Kind::socket) {
            child->inputs[0] = std::make_unique<ChildInput>(child, &input_callbacks);
            child->inputs[0]->writer.start(fd, true, FilePoll::nonblocking);
            continue;
        }
        if (kind == plat::SpawnStdio::Kind::socket && static_cast<int>(i) != channel_index) {
            // A pipe both ways: the writer gets a descriptor of its own, as each side polls apart.
            int write_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
            if (write_fd >= 0) {
                auto input = std::make_unique<ChildInput>(child, &input_callbacks);
                input->fd_index = static_cast<int>(i);
                input->shutdown_on_end = true;
                input->writer.start(write_fd, true, FilePoll::nonblocking);
                child->inputs[i] = std::move(input);
            }
        } else if (kind == plat::SpawnStdio::Kind::socket) {
            IpcOwner owner;
            owner.context = child;
            owner.global = global;
            owner.on_message = on_channel_message;
            owner.on_handle = on_channel_handle;
            owner.on_close = on_channel_close;
            IpcChannel* channel = IpcChannel::create(*child->vm, mode, owner);
            if (channel->attach(fd)) {
                child->channel = channel;
                child->channel_index = static_cast<int>(i);
                child->channel_mode = mode;
                hold_channel(child, true);
                channel->queue_version_message();
                channel->flush(false);
            } else {
                channel->destroy();
                ::close(fd);
            }
            continue;
        }
        auto output = std::make_unique<ChildOutput>(child, static_cast<int>(i));
        output->reader.flags |= BufferedReader::pollable | BufferedReader::nonblocking;
        // Nothing is read until the script asks (readStart), so an unread pipe holds the child back.
        output->reader.flags |= BufferedReader::is_paused;
        output->reader.handle() = PollOrFd::of_fd(fd);
        child->outputs[i] = std::move(output);
    }

    JSC::JSArray* result = JSC::constructEmptyArray(lexical, nullptr);
    RETURN_IF_EXCEPTION(scope, {});
    result->push(lexical, JSC::jsNumber(child->id));
    result->push(lexical, JSC::jsNumber(child->pid));
    return JSC::JSValue::encode(result);
}

JSC_DEFINE_HOST_FUNCTION(childKill, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    ChildHandle* child = child_of(frame);
    if (!child || child->exited)
        return JSC::JSValue::encode(JSC::jsNumber(-ESRCH));
    int signal = SIGTERM;
    if (!frame->argument(1).isUndefined() && !read_signal(lexical, frame->argument(1), signal))
        return {};
    if (::kill(child->pid, signal) != 0)
        return JSC::JSValue::encode(JSC::jsNumber(-errno));
    return JSC::JSValue::encode(JSC::jsNumber(0));
}

void set_poll_ref(SocketLoop& loop, FilePoll* poll, bool keep_alive)
{
    if (!poll)
        return;
    if (keep_alive && poll->is_registered())
        poll->ref(loop);
    else if (!keep_alive)
        poll->unref(loop);
}

FilePoll* poll_of(PollOrFd& handle) { return handle.tag == PollOrFd::Tag::poll ? handle.poll : nullptr; }

void set_refs(ChildHandle* child, bool keep_alive, bool all)
{
    SocketLoop& loop = child->loop();
    child->process_refed = keep_alive;
    set_poll_ref(loop, child->exit_poll, keep_alive);
    if (!all)
        return;
    child->streams_refed = keep_alive;
    for (auto& output : child->outputs)
        if (output && !output->closing)
            set_poll_ref(loop, poll_of(output->reader.handle()), keep_alive);
    for (auto& input : child->inputs)
        if (input && input->open)
            set_poll_ref(loop, poll_of(input->writer.handle()), keep_alive);
}

JSC_DEFINE_HOST_FUNCTION(childRef, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    if (ChildHandle* child = child_of(frame))
        set_refs(child, true, frame->argument(1).toBoolean(nullptr));
    return JSC::JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(childUnref, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    if (ChildHandle* child = child_of(frame))
        set_refs(child, false, frame->argument(1).toBoolean(nullptr));
    return JSC::JSValue::encode(JSC::jsUndefined());
}

// The writer of descriptor `argument` (0 when not given): standard input or the message channel.
ChildInput* writer_of(ChildHandle* child, JSC::JSValue argument)
{
    if (!child)
        return nullptr;
    int fd = argument.isInt32() ? argument.asInt32() : 0;
    ChildInput* input = fd >= 0 && static_cast<size_t>(fd) < child->inputs.size() ? child->inputs[static_cast<size_t>(fd)].get() : nullptr;
    return input && input->open ? input : nullptr;
}

JSC_DEFINE_HOST_FUNCTION(childWrite, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    ChildHandle* child = child_of(frame);
    ChildInput* target = writer_of(child, frame->argument(2));
    if (!target || target->ending)
        return JSC::JSValue::encode(JSC::jsNumber(-EPIPE));
    uint8_t* bytes = nullptr;
    size_t length = 0;
    JSC::JSValue data = frame->argument(1);
    // The writer copies what the pipe does not take at once, before any callback runs.
    BorrowedBytes borrowed = JSValue__peekBytes(bridge::encode(data), &bytes, &length);
    if (borrowed == BorrowedBytes::None) {
        throw_type_error(lexical, "write expects bytes");
        return {};
    }
    ChildInput& input = *target;
    WriteResult result = input.writer.write(std::span<const uint8_t>(bytes, length));
    if (borrowed == BorrowedBytes::Pinned)
        JSValue__unpinArrayBuffer(bridge::encode(data));
    if (result.kind == WriteResult::Kind::err) {
        int errnum = result.error.errnum;
        finish_input(input);
        return JSC::JSValue::encode(JSC::jsNumber(-errnum));
    }
    if (result.kind == WriteResult::Kind::done) {
        finish_input(input);
        return JSC::JSValue::encode(JSC::jsNumber(-EPIPE));
    }
    size_t pending = input.writer.pending();
    if (pending)
        input.waiting_for_drain = true;
    return JSC::JSValue::encode(JSC::jsNumber(static_cast<double>(pending)));
}

JSC_DEFINE_HOST_FUNCTION(childEnd, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    if (ChildInput* input = writer_of(child_of(frame), frame->argument(1))) {
        input->ending = true;
        if (input->writer.pending() == 0)
            finish_input(*input);
    }
    return JSC::JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(childReadStart, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    ChildHandle* child = child_of(frame);
    ChildOutput* output = output_of(child, frame);
    if (!output || !output->reader.has(BufferedReader::is_paused))
        return JSC::JSValue::encode(JSC::jsUndefined());
    output->reader.flags &= ~BufferedReader::is_paused;
    output->reader.start_polling();
    // A pause dropped the poll's hold on the loop with its registration; it comes back with it.
    if (FilePoll* poll = poll_of(output->reader.handle()); poll && poll->is_registered())
        set_poll_ref(child->loop(), poll, child->streams_refed);
    return JSC::JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(childReadStop, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    if (ChildOutput* output = output_of(child_of(frame), frame))
        output->reader.pause();
    return JSC::JSValue::encode(JSC::jsUndefined());
}

// injectReadError(id, fd): the testing module's stand-in for a failed read of a piped output: the
// reader's error path runs as for a real EBADF from read(2). False when that output is not a pipe
// being read (ignored, inherited, a file, closed or finished).
JSC_DEFINE_HOST_FUNCTION(childInjectReadError, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    ChildOutput* output = output_of(child_of(frame), frame);
    if (!output || !output->open)
        return JSC::JSValue::encode(JSC::jsBoolean(false));
    on_output_error(output, SysError::from_errno(EBADF, SyscallTag::read));
    return JSC::JSValue::encode(JSC::jsBoolean(true));
}

// fdOf(id, fd): our descriptor of the child's pipe `fd` (its input or an output), made blocking so
// that another child can be given it as a standard stream; -1 when that pipe is closed.
JSC_DEFINE_HOST_FUNCTION(childFdOf, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    ChildHandle* child = child_of(frame);
    int descriptor = -1;
    if (ChildInput* input = writer_of(child, frame->argument(1)))
        descriptor = input->writer.handle().get_fd();
    else if (ChildOutput* output = output_of(child, frame))
        descriptor = output->reader.handle().get_fd();
    if (descriptor >= 0)
        fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    return JSC::JSValue::encode(JSC::jsNumber(descriptor));
}

JSC_DEFINE_HOST_FUNCTION(childClose, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    ChildHandle* child = child_of(frame);
    JSC::JSValue fd = frame->argument(1);
    if (ChildInput* input = writer_of(child, fd))
        finish_input(*input);
    if (ChildOutput* output = output_of(child, frame))
        close_output(*output);
    return JSC::JSValue::encode(JSC::jsUndefined());
}

// The message channel: send(id, message, fd, callback, internal) -> true when nothing was waiting,
// false when the message waits behind others, -errno when the channel is closed (or the descriptor
// cannot be copied), or the string "failed" when the message cannot be encoded. A descriptor (-1:
// none) is passed with the message as a copy the channel owns. The callback runs on a later tick once the message (and a passed descriptor's
// acknowledgement) went out.
JSC_DEFINE_HOST_FUNCTION(childSend, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    JSC::VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    ChildHandle* child = child_of(frame);
    JSC::JSValue fd_value = frame->argument(2);
    IpcChannel* channel = child ? open_channel(child) : nullptr;
    if (!channel)
        return JSC::JSValue::encode(JSC::jsNumber(-EPIPE));
    int fd = -1;
    // Bytes a writer thread still holds of the descriptor go before it: the channel waits for them.
    std::shared_ptr<sockets::offload::Fence> fence;
    if (fd_value.isInt32() && fd_value.asInt32() >= 0) {
        fd = ::fcntl(fd_value.asInt32(), F_DUPFD_CLOEXEC, 3);
        if (fd < 0)
            return JSC::JSValue::encode(JSC::jsNumber(-errno));
        fence = sockets::offload::fence(fd_value.asInt32());
    }
    Host::GlobalObject* global = child->global;
    bool result = channel->queued_entries() == 0;
    std::vector<uint8_t> bytes;
    IpcMessageKind kind = frame->argument(4).toBoolean(lexical) ? IpcMessageKind::internal : IpcMessageKind::ordinary;
    std::optional<size_t> encoded = IpcChannel::encode(channel->mode(), bytes, global, bridge::encode(frame->argument(1)), kind);
    if (!encoded || scope.exception()) {
        if (fd >= 0)
            ::close(fd);
        RETURN_IF_EXCEPTION(scope, {});
        return JSC::JSValue::encode(js_string(vm, "failed"));
    }
    IpcSendEntry* entry = channel->enqueue(global, bridge::encode(frame->argument(3)), fd >= 0, js_value::empty, fd);
    if (!entry)
        return JSC::JSValue::encode(js_string(vm, "failed"));
    if (fd >= 0)
        entry->fence = std::move(fence);
    channel->send_entry(*entry, std::move(bytes));
    return JSC::JSValue::encode(JSC::jsBoolean(result));
}

// Closes the channel after the current script, as the child's own disconnect does.
JSC_DEFINE_HOST_FUNCTION(childDisconnect, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    ChildHandle* child = child_of(frame);
    if (!child || !open_channel(child))
        return JSC::JSValue::encode(JSC::jsBoolean(false));
    uint32_t id = child->id;
    CppTask::post(child->global, [id](JSC::JSGlobalObject*) {
        auto found = children.find(id);
        if (found != children.end() && open_channel(found->second))
            found->second->channel->close();
    });
    return JSC::JSValue::encode(JSC::jsBoolean(true));
}

JSC_DEFINE_HOST_FUNCTION(childChannelRef, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    ChildHandle* child = child_of(frame);
    if (child && open_channel(child))
        hold_channel(child, frame->argument(1).toBoolean(nullptr));
    return JSC::JSValue::encode(JSC::jsUndefined());
}

// A reader over a descriptor (process.stdin on a pipe, socket or terminal): a record without a
// child, whose one output is slot 0 whatever the descriptor's number. The descriptor is left
// blocking (a terminal is shared with the shell), so the reader reads once per readiness; 0, 1 and
// 2 are never closed. readFd(source, callback, true) reads a descriptor of the record's own, which
// it closes: a copy of the descriptor `source`, or the path `source` opened for reading (a FIFO's
// open waits for its writer); it throws the system error when that fails.
JSC_DEFINE_HOST_FUNCTION(childReadFd, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    JSC::VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    Host::GlobalObject* global = runtime_global(lexical);
    JSC::JSValue source = frame->argument(0);
    JSC::JSValue callback = frame->argument(1);
    bool own = frame->argument(2).toBoolean(lexical);
    bool by_fd = source.isInt32() && source.asInt32() >= 0;
    if (!global || !global->virtualMachine() || !(by_fd || (own && source.isString())) || !callback.isCallable()) {
        throw_type_error(lexical, "readFd expects a descriptor and a callback");
        return {};
    }
    int fd = by_fd ? source.asInt32() : -1;
    if (own) {
        SysError failure;
        if (by_fd) {
            fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
            if (fd < 0)
                failure = SysError::from_errno(errno, SyscallTag::dup, source.asInt32());
        } else {
            WTF::String path = source.toWTFString(lexical);
            RETURN_IF_EXCEPTION(scope, {});
            WTF::CString utf8 = path.utf8();
            do
                fd = ::open(utf8.data(), O_RDONLY | O_CLOEXEC);
            while (fd < 0 && errno == EINTR);
            if (fd < 0)
                failure = SysError::with_path(errno, SyscallTag::open, std::string_view(utf8.data(), utf8.length()));
        }
        if (fd < 0) {
            SystemError record = failure.to_system_error();
            JSC::throwException(lexical, scope, JSC::JSValue::decode(SystemError__toErrorInstance(&record, lexical)));
            return {};
        }
    }
    auto* child = new ChildHandle();
    child->id = ++last_id;
    child->global = global;
    child->vm = global->virtualMachine();
    child->exited = true;
    child->callback.set(vm, JSC::asObject(callback));
    children.emplace(child->id, child);
    auto output = std::make_unique<ChildOutput>(child, 0);
    output->reader.flags |= BufferedReader::pollable | BufferedReader::is_paused;
    output->reader.handle() = PollOrFd::of_fd(fd);
    child->outputs.push_back(std::move(output));
    return JSC::JSValue::encode(JSC::jsNumber(child->id));
}

// A new ResourceUsage over the numbers an exit reported.
JSC_DEFINE_HOST_FUNCTION(childResourceUsage, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    return JSC::JSValue::encode(resource_usage_object(Host::defaultGlobalObject(lexical), frame->argument(0)));
}

}  // namespace

JSC::JSValue create_child_handles_binding(Host::GlobalObject* global)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* binding = JSC::constructEmptyObject(global);
    put_function(vm, global, binding, "spawn", 2, childSpawn);
    put_function(vm, global, binding, "kill", 2, childKill);
    put_function(vm, global, binding, "ref", 2, childRef);
    put_function(vm, global, binding, "unref", 2, childUnref);
    put_function(vm, global, binding, "write", 2, childWrite);
    put_function(vm, global, binding, "end", 1, childEnd);
    put_function(vm, global, binding, "readStart", 2, childReadStart);
    put_function(vm, global, binding, "readStop", 2, childReadStop);
    put_function(vm, global, binding, "close", 2, childClose);
    put_function(vm, global, binding, "fdOf", 2, childFdOf);
    put_function(vm, global, binding, "readFd", 2, childReadFd);
    put_function(vm, global, binding, "send", 5, childSend);
    put_function(vm, global, binding, "disconnect", 1, childDisconnect);
    put_function(vm, global, binding, "channelRef", 2, childChannelRef);
    put_function(vm, global, binding, "resourceUsage", 1, childResourceUsage);
    put_function(vm, global, binding, "injectReadError", 2, childInjectReadError);
    return binding;
}

void register_child_handles()
{
    FilePoll::register_owner(PollOwnerTag::process_exit, on_exit_poll);
    BufferedReader::Parent parent;
    parent.streaming = true;
    parent.on_read_chunk = on_output_chunk;
    parent.on_reader_done = on_output_done;
    parent.on_reader_error = on_output_error;
    parent.loop_owner = output_loop_owner;
    BufferedReader::register_parent(ReaderParentKind::child_output, parent);
}

}  // namespace kiv::process_detail
