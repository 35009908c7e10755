/*
 * Opens pseudo-terminal pairs and serves script calls on them by number. Opening builds a
 * TerminalHandle, enters it in the thread's `terminals` map and starts its reader and writer;
 * later calls look it up by id and act on its descriptors or hand its record to terminal_natives.
 * Output, drains and the end travel the other way, from the parent callbacks through emit to the
 * script's callback. Closing takes the handle out of the map at once but deletes it on a later
 * task, so code still running inside one of its callbacks keeps a valid pointer. The reader's
 * callbacks are registered per kind, so register_terminal_handles has to run before the first
 * opening.
 */
#include "vm/terminal/terminal_handles.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <unordered_map>

#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <JavaScriptCore/Strong.h>
#include <JavaScriptCore/StrongInlines.h>

#include "console/terminal_mode.h"
#include "vm/deferred_work.h"
#include "vm/io/buffered_reader.h"
#include "vm/io/pipe_writer.h"
#include "vm/process/process_internal.h"
#include "vm/process/spawn_options.h"
#include "io/loop/socket_loop.h"
#include "vm/terminal/terminal_natives.h"
#include "vm/virtual_machine.h"

namespace kiv::terminal_handles {

namespace {

// The numbers reach the script as the callback's first argument, so changing one breaks the
// handlers there.
enum EventKind : int { data_event = 0, drain_event = 1, end_event = 2 };

struct TerminalHandle;

void on_writer_write(void* parent, size_t, WriteStatus);
void on_writer_error(void* parent, SysError error);
void* writer_loop_owner(void* parent, FilePoll::LoopKind& kind);
const PipeWriter::Parent writer_callbacks { on_writer_write, on_writer_error, nullptr, writer_loop_owner };

// The controller descriptor stays with the record for the attribute calls; the reader and the
// writer poll copies of it, since one descriptor cannot be watched twice by one loop.
struct TerminalHandle {
    // Key in `terminals`; the first terminal of a thread gets 1.
    uint32_t id = 0;
    Host::GlobalObject* global = nullptr;
    VirtualMachine* vm = nullptr;
    TerminalRecord record;
    // Our descriptor of the follower side, -1 once it is closed here.
    int follower = -1;
    BufferedReader reader;
    PipeWriter writer;
    // True from the opening until the output ends or the terminal closes. The reader callbacks
    // test it before and after calling the script, which may close the terminal meanwhile.
    bool reading = false;
    bool refed = true;
    // Set when a write leaves bytes pending and cleared by the drain event or a writer error, so
    // one backlog gives at most one drain event.
    bool waiting_for_drain = false;
    // Whether the last successful switch was to raw mode; `saved` holds the settings from before
    // it.
    bool raw = false;
    bool saved_valid = false;
    // Keeps a second release from posting a second delete of the same handle.
    bool release_posted = false;
    termios saved {};
    JSC::Strong<JSC::JSObject> callback;

    // The record points at the writer beside it, and both reader and writer hold this handle's
    // address, so a handle must stay where it was allocated.
    TerminalHandle() : reader(this, ReaderParentKind::terminal_output), writer(this, &writer_callbacks) { record.writer = &writer; }

    SocketLoop& loop() { return FilePoll::socket_loop_of(vm, FilePoll::LoopKind::script); }
    // Calls the script with the event kind and its value. The script may close this terminal
    // during the call, so callers read `reading` again afterwards.
    void emit(int kind, JSC::JSValue a)
    {
        // Empty once close_terminal has cleared it: late events are dropped.
        if (!callback)
            return;
        EncodedJSValue arguments[2] = { bridge::encode(JSC::jsNumber(kind)), bridge::encode(a) };
        vm->loop()->run_callback(bridge::encode(callback.get()), global, bridge::encode(JSC::jsUndefined()), arguments, 2);
    }
};

// One map and one counter per thread: an id is only good on the thread that opened the terminal.
thread_local std::unordered_map<uint32_t, TerminalHandle*> terminals;
thread_local uint32_t last_id = 0;

// Null while the handle holds a plain descriptor or nothing, which set_poll_ref accepts.
FilePoll* poll_of(PollOrFd& handle) { return handle.tag == PollOrFd::Tag::poll ? handle.poll : nullptr; }

void close_descriptor(int& fd)
{
    // The standard streams are never ours to close.
    if (fd > 2)
        ::close(fd);
    // Makes a second call harmless, since -1 fails the test above.
    fd = -1;
}

// Freed on a later task, never inside one of its own reader or writer callbacks.
void post_release(TerminalHandle* terminal)
{
    if (terminal->release_posted)
        return;
    terminal->release_posted = true;
    TerminalHandle* owned = terminal;
    CppTask::post(terminal->global, [owned](JSC::JSGlobalObject*) { delete owned; });
}

// Ends reading for good; nothing here starts it again. Writing and resizing still work afterwards,
// until the terminal is closed.
void stop_reading(TerminalHandle* terminal)
{
    if (!terminal->reading)
        return;
    // Cleared before the reader is touched, so a callback arriving during the pause or the close
    // returns at once.
    terminal->reading = false;
    terminal->reader.pause();
    terminal->reader.handle().close();
}

// The one way a terminal is taken down, for the script's close and for an opening whose reader did
// not start. Later calls with its id find nothing.
void close_terminal(TerminalHandle* terminal)
{
    if (terminal->record.closed)
        return;
    // Set first, so that on_writer_write sends no drain event if closing the writer calls it.
    terminal->record.closed = true;
    terminals.erase(terminal->id);
    stop_reading(terminal);
    terminal->writer.close();
    // Closed through a copy, because close_descriptor leaves -1 while the record marks a missing
    // descriptor with no_descriptor.
    int controller = terminal->record.fd;
    close_descriptor(controller);
    terminal->record.fd = TerminalRecord::no_descriptor;
    close_descriptor(terminal->follower);
    // Drops the hold on the script's handlers, and with it on the Terminal object.
    terminal->callback.clear();
    post_release(terminal);
}

// Reader parent callbacks.
bool on_output_chunk(void* parent, std::span<const uint8_t> bytes, ReadStatus)
{
    auto* terminal = static_cast<TerminalHandle*>(parent);
    if (!terminal->reading)
        return false;
    if (!bytes.empty()) {
        JSC::JSValue buffer = process_detail::bytes_value(terminal->global, bytes);
        if (!buffer)
            return false;
        terminal->emit(data_event, buffer);
    }
    // Read again because the callback may have closed the terminal during emit.
    return terminal->reading;
}

// Reports the end once: an end that follows an error, or comes after a close, finds `reading`
// false and is dropped. The handle itself stays open until the script closes it.
void end_output(TerminalHandle* terminal, int code)
{
    if (!terminal->reading)
        return;
    // Comes before the event, so a handler that closes the terminal finds the reader already
    // stopped.
    stop_reading(terminal);
    terminal->emit(end_event, JSC::jsNumber(code));
}

void on_output_done(void* parent) { end_output(static_cast<TerminalHandle*>(parent), 0); }

void on_output_error(void* parent, SysError error)
{
    // A controller reads EIO once every follower descriptor is closed: that is its end.
    end_output(static_cast<TerminalHandle*>(parent), error.errnum == EIO ? 0 : 1);
}

void* output_loop_owner(void* parent, FilePoll::LoopKind& kind)
{
    kind = FilePoll::LoopKind::script;
    return static_cast<TerminalHandle*>(parent)->vm;
}

// Writer parent callbacks.
void on_writer_write(void* parent, size_t, WriteStatus)
{
    auto* terminal = static_cast<TerminalHandle*>(parent);
    // A drain is reported only when the buffer is empty and an earlier write left something in it.
    // If a write of 100 bytes leaves 40 pending, the event comes when those 40 are gone, not after
    // each part.
    if (terminal->record.closed || terminal->writer.pending() != 0 || !terminal->waiting_for_drain)
        return;
    // Cleared before the call, so a write made inside the drain handler can ask for the next
    // drain.
    terminal->waiting_for_drain = false;
    terminal->emit(drain_event, JSC::jsUndefined());
}

void on_writer_error(void* parent, SysError)
{
    // The next write reports it; nothing waits for a drain that will not come.
    static_cast<TerminalHandle*>(parent)->waiting_for_drain = false;
}

void* writer_loop_owner(void* parent, FilePoll::LoopKind& kind)
{
    kind = FilePoll::LoopKind::script;
    return static_cast<TerminalHandle*>(parent)->vm;
}

// Finds the handle for the id in the first argument, or null when it is not a number, was not
// given out on this thread or belongs to a closed terminal.
TerminalHandle* terminal_of(JSC::CallFrame* frame)
{
    JSC::JSValue id = frame->argument(0);
    if (!id.isNumber())
        return nullptr;
    auto found = terminals.find(static_cast<uint32_t>(id.asNumber()));
    return found == terminals.end() ? nullptr : found->second;
}

// Throws unless an exception is already pending, which then stays the one the script sees. The
// empty result tells the engine that something was thrown.
EncodedJSValue throw_plain(JSC::JSGlobalObject* global, ASCIILiteral message)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    if (!scope.exception())
        JSC::throwException(global, scope, JSC::createError(global, message));
    return {};
}

EncodedJSValue closed_error(JSC::JSGlobalObject* global) { return throw_plain(global, "Terminal is closed"_s); }

// A dimension of the options: 1 to 65535, else the default.
uint16_t dimension_or(JSC::JSValue value, uint16_t fallback)
{
    if (!value.isNumber())
        return fallback;
    double number = value.asNumber();
    // NaN fails both comparisons and takes the fallback, as do 0.5 and 70000; 80.9 becomes 80.
    return number >= 1 && number <= 65535 ? static_cast<uint16_t>(number) : fallback;
}

// Creates the pair, then the two copies, then the handle. Until the handle exists, each failure
// closes the descriptors opened so far; after that close_terminal does it.
JSC_DEFINE_HOST_FUNCTION(terminalOpen, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    JSC::VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    Host::GlobalObject* global = process_detail::runtime_global(lexical);
    JSC::JSValue callback = frame->argument(2);
    // The callable test also guarantees the object that asObject needs further down.
    if (!global || !global->virtualMachine() || !callback.isCallable()) {
        process_detail::throw_type_error(lexical, "open expects a callback");
        return {};
    }
    winsize size {};
    size.ws_col = dimension_or(frame->argument(0), 80);
    size.ws_row = dimension_or(frame->argument(1), 24);
    // O_NOCTTY keeps the pair from becoming this process's controlling terminal, and O_CLOEXEC
    // keeps the descriptor out of programs it executes.
    int controller = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (controller < 0)
        return throw_plain(lexical, "Failed to open PTY"_s);
    char path[128];
    int follower = -1;
    // The follower can be opened only after grantpt and unlockpt; `follower` stays -1 if any step
    // fails.
    if (::grantpt(controller) == 0 && ::unlockpt(controller) == 0 && ::ptsname_r(controller, path, sizeof path) == 0)
        follower = ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (follower < 0) {
        ::close(controller);
        return throw_plain(lexical, "Failed to open PTY"_s);
    }
    (void)::ioctl(controller, TIOCSWINSZ, &size);
    // Asking for 3 or higher keeps the copies off the standard stream numbers even when those are
    // free.
    int read_fd = ::fcntl(controller, F_DUPFD_CLOEXEC, 3);
    // Stays -1 when the first copy failed, so the one test below covers both.
    int write_fd = read_fd < 0 ? -1 : ::fcntl(controller, F_DUPFD_CLOEXEC, 3);
    if (write_fd < 0) {
        if (read_fd >= 0)
            ::close(read_fd);
        ::close(follower);
        ::close(controller);
        return throw_plain(lexical, "Failed to duplicate PTY file descriptor"_s);
    }
    // The copies share one open file, so this makes every one of them nonblocking.
    ::fcntl(controller, F_SETFL, ::fcntl(controller, F_GETFL) | O_NONBLOCK);

    auto* terminal = new TerminalHandle();
    terminal->id = ++last_id;
    terminal->global = global;
    terminal->vm = global->virtualMachine();
    terminal->record.fd = controller;
    terminal->record.columns = size.ws_col;
    terminal->record.rows = size.ws_row;
    terminal->follower = follower;
    terminal->callback.set(vm, JSC::asObject(callback));
    terminals.emplace(terminal->id, terminal);
    // The writer works on its own copy and is told that the descriptor does not block, as set
    // above.
    terminal->writer.start(write_fd, true, FilePoll::nonblocking);
    terminal->reader.flags |= BufferedReader::pollable | BufferedReader::nonblocking;
    terminal->reader.handle() = PollOrFd::of_fd(read_fd);
    // Must be true before polling starts: the callbacks ignore a terminal that is not reading, and
    // the check below relies on an error having cleared it.
    terminal->reading = true;
    terminal->reader.start_polling();
    // An end or an error reported while starting has cleared the flag through end_output.
    if (!terminal->reading) {
        close_terminal(terminal);
        return throw_plain(lexical, "Failed to start terminal reader"_s);
    }

    JSC::JSArray* result = JSC::constructEmptyArray(lexical, nullptr);
    RETURN_IF_EXCEPTION(scope, {});
    result->push(lexical, JSC::jsNumber(terminal->id));
    // The script gets the number to pass to a child, but the handle still owns the descriptor and
    // closes it in closeFollower or close.
    result->push(lexical, JSC::jsNumber(follower));
    return JSC::JSValue::encode(result);
}

JSC_DEFINE_HOST_FUNCTION(terminalWrite, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    TerminalHandle* terminal = terminal_of(frame);
    if (!terminal)
        return closed_error(global);
    EncodedJSValue written = terminal_natives::write(terminal->record, global, JSC::JSValue::encode(frame->argument(1)));
    // An empty result means an exception was thrown, so no drain is promised. Otherwise bytes left
    // in the writer make on_writer_write send the drain event later.
    if (written && terminal->writer.pending() != 0)
        terminal->waiting_for_drain = true;
    return written;
}

JSC_DEFINE_HOST_FUNCTION(terminalResize, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    TerminalHandle* terminal = terminal_of(frame);
    if (!terminal)
        return closed_error(global);
    return terminal_natives::resize(terminal->record, global, JSC::JSValue::encode(frame->argument(1)), JSC::JSValue::encode(frame->argument(2)));
}

// Raw mode as the runtime's own key-by-key reading uses it; the settings from before come back
// when it is switched off. The state is the terminal's own, not the process's.
JSC_DEFINE_HOST_FUNCTION(terminalSetRawMode, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    TerminalHandle* terminal = terminal_of(frame);
    if (!terminal)
        return closed_error(global);
    bool enable = frame->argument(1).toBoolean(global);
    int fd = terminal->record.fd;
    if (enable) {
        termios settings;
        if (::tcgetattr(fd, &settings) != 0)
            return throw_plain(global, "Failed to set raw mode"_s);
        // Only the switch from normal to raw saves the settings. Enabling twice would otherwise
        // store the raw ones, and switching off would restore those.
        if (!terminal->raw) {
            terminal->saved = settings;
            terminal->saved_valid = true;
        }
        console::make_raw_keeping_output(settings);
        if (::tcsetattr(fd, TCSANOW, &settings) != 0)
            return throw_plain(global, "Failed to set raw mode"_s);
        // Set only after the terminal took the settings, so a failed switch leaves the flag as it
        // was.
        terminal->raw = true;
    } else if (terminal->raw) {
        if (terminal->saved_valid && ::tcsetattr(fd, TCSANOW, &terminal->saved) != 0)
            return throw_plain(global, "Failed to set raw mode"_s);
        terminal->raw = false;
    }
    return JSC::JSValue::encode(JSC::jsUndefined());
}

// Returns one flag word as a number, or 0 when the terminal is closed, its attributes can't be
// read or the index is not 0 to 3.
JSC_DEFINE_HOST_FUNCTION(terminalFlags, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    TerminalHandle* terminal = terminal_of(frame);
    termios settings;
    if (!terminal || terminal->record.fd == TerminalRecord::no_descriptor || ::tcgetattr(terminal->record.fd, &settings) != 0)
        return JSC::JSValue::encode(JSC::jsNumber(0));
    // The order is the script's word index and must match the table in terminalSetFlags.
    tcflag_t words[4] = { settings.c_iflag, settings.c_oflag, settings.c_cflag, settings.c_lflag };
    int32_t which = frame->argument(1).isInt32() ? frame->argument(1).asInt32() : -1;
    if (which < 0 || which > 3)
        return JSC::JSValue::encode(JSC::jsNumber(0));
    return JSC::JSValue::encode(JSC::jsNumber(static_cast<double>(words[which])));
}

JSC_DEFINE_HOST_FUNCTION(terminalSetFlags, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    TerminalHandle* terminal = terminal_of(frame);
    int32_t which = frame->argument(1).isInt32() ? frame->argument(1).asInt32() : -1;
    // A closed terminal or an unknown word is ignored without an error, unlike in write and
    // resize.
    if (!terminal || which < 0 || which > 3)
        return JSC::JSValue::encode(JSC::jsUndefined());
    constexpr terminal_natives::FlagWord words[4] = { terminal_natives::FlagWord::input, terminal_natives::FlagWord::output,
        terminal_natives::FlagWord::control, terminal_natives::FlagWord::local };
    // False means the value's conversion threw; the empty result passes that exception on.
    if (!terminal_natives::set_flags(terminal->record, words[which], global, JSC::JSValue::encode(frame->argument(2))))
        return {};
    return JSC::JSValue::encode(JSC::jsUndefined());
}

// Takes or drops a poll's hold on the loop. A hold is taken only for a registered poll, while
// dropping needs no such test.
void set_poll_ref(SocketLoop& loop, FilePoll* poll, bool keep_alive)
{
    if (!poll)
        return;
    if (keep_alive && poll->is_registered())
        poll->ref(loop);
    else if (!keep_alive)
        poll->unref(loop);
}

void set_refs(TerminalHandle* terminal, bool keep_alive)
{
    terminal->refed = keep_alive;
    SocketLoop& loop = terminal->loop();
    // After the output has ended the reader's handle is closed, so only the writer's poll is left
    // to change.
    if (terminal->reading)
        set_poll_ref(loop, poll_of(terminal->reader.handle()), keep_alive);
    set_poll_ref(loop, poll_of(terminal->writer.handle()), keep_alive);
}

JSC_DEFINE_HOST_FUNCTION(terminalRef, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    if (TerminalHandle* terminal = terminal_of(frame))
        set_refs(terminal, true);
    return JSC::JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(terminalUnref, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    if (TerminalHandle* terminal = terminal_of(frame))
        set_refs(terminal, false);
    return JSC::JSValue::encode(JSC::jsUndefined());
}

// Once a child holds the follower side, ours goes: the controller then reads the end when the
// child and its own children are gone.
JSC_DEFINE_HOST_FUNCTION(terminalCloseFollower, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    // Repeating the call does nothing, as the descriptor is then -1.
    if (TerminalHandle* terminal = terminal_of(frame))
        close_descriptor(terminal->follower);
    return JSC::JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(terminalClose, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    // Closing twice is harmless: the first close took the id out of the map.
    if (TerminalHandle* terminal = terminal_of(frame))
        close_terminal(terminal);
    return JSC::JSValue::encode(JSC::jsUndefined());
}

}  // namespace

// Builds the object the script calls. Apart from `open`, each function takes the terminal's id as
// its first argument.
JSC::JSValue create_terminal_handles_binding(Host::GlobalObject* global)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* binding = JSC::constructEmptyObject(global);
    process_detail::put_function(vm, global, binding, "open", 3, terminalOpen);
    process_detail::put_function(vm, global, binding, "write", 2, terminalWrite);
    process_detail::put_function(vm, global, binding, "resize", 3, terminalResize);
    process_detail::put_function(vm, global, binding, "setRawMode", 2, terminalSetRawMode);
    process_detail::put_function(vm, global, binding, "flags", 2, terminalFlags);
    process_detail::put_function(vm, global, binding, "setFlags", 3, terminalSetFlags);
    process_detail::put_function(vm, global, binding, "ref", 1, terminalRef);
    process_detail::put_function(vm, global, binding, "unref", 1, terminalUnref);
    process_detail::put_function(vm, global, binding, "closeFollower", 1, terminalCloseFollower);
    process_detail::put_function(vm, global, binding, "close", 1, terminalClose);
    return binding;
}

void register_terminal_handles()
{
    // One set of callbacks serves all terminals; each call is told its TerminalHandle through the
    // parent pointer given to the reader's constructor.
    BufferedReader::Parent parent;
    parent.streaming = true;
    parent.on_read_chunk = on_output_chunk;
    parent.on_reader_done = on_output_done;
    parent.on_reader_error = on_output_error;
    parent.loop_owner = output_loop_owner;
    BufferedReader::register_parent(ReaderParentKind::terminal_output, parent);
}

}  // namespace kiv::terminal_handles
