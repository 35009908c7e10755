// Console messages: stream choice, per-stream locking with re-entry, groups, clear, assert, dir
// options, traces, and the labels of count and time. The engine's `console` object reports to our
// client; its log-family methods are replaced by ours so that calls without arguments print too
// and the values reach the formatter without being copied into handles.

#include "console/console_dispatch.h"

#include <JavaScriptCore/ConsoleClient.h>
#include <JavaScriptCore/CustomGetterSetter.h>
#include <JavaScriptCore/Error.h>
#include <JavaScriptCore/ErrorInstance.h>
#include <JavaScriptCore/ScriptArguments.h>
#include <JavaScriptCore/Strong.h>
#include <JavaScriptCore/StrongInlines.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/wyhash.h"
#include "console/console_table.h"
#include "console/format_internal.h"
#include "engine/global_object.h"
#include "sys/output.h"
#include "sys/trace_agent.h"

namespace kiv::console {

using namespace JSC;

namespace {

// Collects one message and hands it to the calling thread's standard output or standard error
// writer in one piece when the message is flushed (every message path ends with a flush).
class StreamWriter final : public FormatWriter {
public:
    explicit StreamWriter(bool to_stdout)
        : to_stdout_(to_stdout)
    {
    }
    ~StreamWriter() override { flush(); }
    bool write(std::string_view bytes) override
    {
        // A message of 64 KiB or more leaves in several pieces, which limits how much piles up
        // here; the stream lock held by the caller keeps those pieces together.
        pending_.append(bytes);
        if (pending_.size() >= flush_threshold)
            hand_over();
        return true;
    }
    bool flush() override
    {
        hand_over();
        Output::flush();
        return true;
    }

private:
    static constexpr size_t flush_threshold = 1 << 16;
    void hand_over()
    {
        if (pending_.empty())
            return;
        Output::write_str(to_stdout_, pending_);
        pending_.clear();
        if (pending_.capacity() > 4 * flush_threshold)
            pending_.shrink_to_fit();
    }
    bool to_stdout_;
    std::string pending_;
};

// Collects one message for a stream that script code put in console._stdout or console._stderr,
// and hands it to the stream's write() in one call when the message is complete.
class ScriptStreamWriter final : public FormatWriter {
public:
    bool write(std::string_view bytes) override
    {
        pending_.append(bytes);
        return true;
    }
    // Does nothing, because flushes also come within a message (time_end_or_log has one in the
    // middle of its line), and write() is to be called once, by deliver().
    bool flush() override { return true; }
    bool active() const { return static_cast<bool>(stream_); }
    JSObject* stream() const { return stream_.get(); }
    void set(VM& vm, JSObject* stream)
    {
        pending_.clear();
        if (stream)
            stream_.set(vm, stream);
        else
            stream_.clear();
    }
    void deliver(JSGlobalObject* global)
    {
        if (pending_.empty() || !stream_) {
            pending_.clear();
            return;
        }
        VM& vm = global->vm();
        auto scope = DECLARE_CATCH_SCOPE(vm);
        // The text is moved out before any script runs: write() may itself call console.log, which
        // collects into the same pending_ and delivers it, and would otherwise send this message a
        // second time. The clear() after it is needed because a moved-from string has no
        // guaranteed content.
        std::string text = std::move(pending_);
        pending_.clear();
        // The plain pointer on the stack keeps the stream alive for the collector even if its
        // write() assigns another stream to console._stdout and so empties stream_.
        JSObject* stream = stream_.get();
        JSValue method = stream->get(global, Identifier::fromString(vm, "write"_s));
        if (!scope.exception()) {
            auto call_data = JSC::getCallData(method);
            if (call_data.type != JSC::CallData::Type::None) {
                MarkedArgumentBuffer arguments;
                arguments.append(jsString(vm, WTF::String::fromUTF8(std::span<const char8_t>(reinterpret_cast<const char8_t*>(text.data()), text.size()))));
                JSC::call(global, method, call_data, stream, arguments);
            }
        }
        // The stream's own failures do not reach the caller of console.log, as in node.
        scope.clearExceptionExceptTermination();
    }

private:
    JSC::Strong<JSObject> stream_;
    std::string pending_;
};

// process.stdout or process.stderr with the write method it was made with. Messages go straight to
// the standard stream until script code gives the stream an own write of its own (as libraries
// that capture output do); then they go through that write, as node's console writes through the
// stream. The stream's own write is looked up again only when its shape changed (a dictionary
// shape changes in place, so it is looked up every time).
struct ProcessStream {
    ScriptStreamWriter writer;
    JSC::Strong<JSC::Unknown> original_write;
    Identifier write_name;
    // A strong handle, so that the remembered structure cannot be collected and its address reused
    // by another, which would make a stale offset look valid.
    JSC::Strong<Structure> seen_structure;
    PropertyOffset write_offset = invalidOffset;
    bool write_is_accessor = false;

    // True only for an own write property that differs from original_write. A stream that merely
    // inherits write has no valid offset and goes straight to the standard stream, and so does one
    // whose original function was put back as an own property, as capturing libraries do when they
    // finish. An accessor always counts as replaced, since its value cannot be compared without
    // running it.
    bool replaced()
    {
        JSObject* stream = writer.stream();
        if (!stream)
            return false;
        Structure* structure = stream->structure();
        if (structure != seen_structure.get() || structure->isDictionary()) {
            unsigned attributes = 0;
            write_offset = structure->get(stream->vm(), write_name, attributes);
            write_is_accessor = attributes & PropertyAttribute::AccessorOrCustomAccessorOrValue;
            seen_structure.set(stream->vm(), structure);
        }
        if (!isValidOffset(write_offset))
            return false;
        return write_is_accessor || stream->getDirect(write_offset) != original_write.get();
    }
};

// One lock per standard stream; a console call made while printing on the same thread (a getter,
// a custom inspect method) only counts up.
struct StreamLock {
    std::mutex mutex;
    std::atomic<std::thread::id> owner {};
    uint16_t depth = 0;

    // A relaxed load is enough for the owner test: only this thread ever stores its own id, so it
    // can see that id only while it holds the mutex. depth needs no atomic, being touched only by
    // the holder.
    void acquire()
    {
        if (owner.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
            depth++;
            return;
        }
        mutex.lock();
        owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
        depth = 1;
    }
    void release()
    {
        if (--depth == 0) {
            // The owner is cleared while the mutex is still held; after the unlock another thread
            // could have stored its id, and this would wipe it out, so that its nested call would
            // block on its own lock.
            owner.store(std::thread::id(), std::memory_order_relaxed);
            mutex.unlock();
        }
    }
};

StreamLock stdout_lock;
StreamLock stderr_lock;
// 0 stands for not set: the readers below then use a depth of 2.
std::atomic<uint16_t> default_depth { 0 };

}  // namespace

struct ConsoleState {
    uint16_t group_depth = 0;
    // Writers given through set_writers(), not owned. While one is set it takes precedence over
    // the script and process streams.
    FormatWriter* out = nullptr;
    FormatWriter* err = nullptr;
    bool out_colors = false;
    bool err_colors = false;
    // Labels by the wyhash of their UTF-8 bytes.
    std::unordered_map<uint64_t, uint32_t> counts;
    struct Timer {
        std::chrono::steady_clock::time_point start;
        // timeEnd clears this but leaves the entry in the map, so a finished label prints nothing
        // until time() starts it afresh.
        bool running = false;
    };
    std::unordered_map<uint64_t, Timer> timers;
    StreamWriter stdout_writer { true };
    StreamWriter stderr_writer { false };
    // Streams assigned to the global console's _stdout and _stderr.
    ScriptStreamWriter script_stdout;
    ScriptStreamWriter script_stderr;
    // process.stdout and process.stderr once made: their write() while script code has replaced it.
    ProcessStream process_stdout;
    ProcessStream process_stderr;

    // The first that applies wins: a writer from set_writers(), a stream assigned to
    // console._stdout, process.stdout with a replaced write(), then the plain standard output.
    // error() follows the same order, and a message collected in a script writer stays there until
    // deliver().
    FormatWriter& output()
    {
        if (out)
            return *out;
        if (script_stdout.active())
            return script_stdout;
        return process_stdout.replaced() ? static_cast<FormatWriter&>(process_stdout.writer) : stdout_writer;
    }
    FormatWriter& error()
    {
        if (err)
            return *err;
        if (script_stderr.active())
            return script_stderr;
        return process_stderr.replaced() ? static_cast<FormatWriter&>(process_stderr.writer) : stderr_writer;
    }
    // The precedence has to match output(). A stream assigned by script gets no colors by default,
    // while a replaced process.stdout.write still receives those of the standard stream.
    bool output_colors() const { return out ? out_colors : !script_stdout.active() && Output::stdout_colors; }
    bool error_colors() const { return err ? err_colors : !script_stderr.active() && Output::stderr_colors; }
    // Hands a finished message to the script streams that collected it.
    void deliver(JSGlobalObject* global)
    {
        // All four are tried each time; those that collected nothing return at once, so callers
        // need not know which writer output() chose.
        script_stdout.deliver(global);
        script_stderr.deliver(global);
        process_stdout.writer.deliver(global);
        process_stderr.writer.deliver(global);
    }
};

namespace {

// node's "node.console" trace events: counters and the spans of the timers.
void trace_console_event(char phase, std::string_view prefix, const String& label, std::string_view args)
{
    // Tested first so that the label is not converted to UTF-8 on each count or timer call while
    // tracing is off.
    if (!trace_agent::started())
        return;
    CString utf8 = label.utf8();
    std::string name(prefix);
    name.append(utf8.data(), utf8.length());
    trace_agent::add_event(phase, "node,node.console", name, 0, args);
}

class Client final : public JSC::ConsoleClient {
public:
    ConsoleState state;

    void messageWithTypeAndLevel(JSC::MessageType type, JSC::MessageLevel level, JSGlobalObject* global, Ref<Inspector::ScriptArguments>&& arguments) override
    {
        size_t count = arguments->argumentCount();
        // The marked buffer keeps the values visible to the garbage collector while the formatter
        // runs. The casts below depend on our MessageType and MessageLevel sharing the engine's
        // numbering and on JSValue having the layout of EncodedJSValue.
        MarkedArgumentBuffer values;
        for (size_t i = 0; i < count; i++)
            values.append(arguments->argumentAt(i));
        message_with_type_and_level(global, static_cast<console::MessageType>(type), static_cast<console::MessageLevel>(level),
            reinterpret_cast<const EncodedJSValue*>(values.data()), values.size());
    }
    void count(JSGlobalObject* global, const String& label) override;
    void countReset(JSGlobalObject*, const String& label) override
    {
        // find() and not [], so that resetting an unknown label adds no entry; the next count() of
        // a reset label prints 1.
        auto found = state.counts.find(label_key(label));
        if (found != state.counts.end())
            found->second = 0;
        trace_console_event('C', "count::", label, "{\"data\":0}");
    }
    void profile(JSGlobalObject*, const String&) override { }
    void profileEnd(JSGlobalObject*, const String&) override { }
    void takeHeapSnapshot(JSGlobalObject*, const String&) override { }
    void time(JSGlobalObject*, const String& label) override
    {
        auto& timer = state.timers[label_key(label)];
        // A second time() with a running label changes nothing: the first start is kept and no
        // second begin event is traced.
        if (!timer.running) {
            timer.running = true;
            timer.start = std::chrono::steady_clock::now();
            trace_console_event('b', "time::", label, "{}");
        }
    }
    // The extra arguments double as the switch in time_end_or_log: a pointer, even to an empty
    // list, means log and keep running, null means end.
    void timeLog(JSGlobalObject* global, const String& label, Ref<Inspector::ScriptArguments>&& arguments) override { time_end_or_log(global, label, &arguments.get()); }
    void timeEnd(JSGlobalObject* global, const String& label) override { time_end_or_log(global, label, nullptr); }
    void timeStamp(JSGlobalObject*, Ref<Inspector::ScriptArguments>&&) override { }
    void record(JSGlobalObject*, Ref<Inspector::ScriptArguments>&&) override { }
    void recordEnd(JSGlobalObject*, Ref<Inspector::ScriptArguments>&&) override { }
    void screenshot(JSGlobalObject*, Ref<Inspector::ScriptArguments>&&) override { }

    // The maps hold no label text, so each access must form its key here and from the same bytes.
    static uint64_t label_key(const String& label)
    {
        CString utf8 = label.utf8();
        return Wyhash::hash(std::string_view(utf8.data(), utf8.length()));
    }

private:
    void time_end_or_log(JSGlobalObject* global, const String& label, Inspector::ScriptArguments* extra);
};

Client* client_of(JSGlobalObject* global)
{
    // The cast assumes that the client was made by install(). The result is null when the global
    // has none or it is gone, and callers have to check it.
    auto weak = global->consoleClient();
    return static_cast<Client*>(weak.get());
}

// Global objects that are not the runtime's (embedders, tests) keep their client for the process's
// life: the engine holds only a weak reference.
std::mutex foreign_clients_lock;
std::vector<std::unique_ptr<Client>>& foreign_clients()
{
    // Allocated once and never freed, so no destructor takes the clients away at process exit
    // while the engine may still point to them. The caller must hold foreign_clients_lock.
    static auto* clients = new std::vector<std::unique_ptr<Client>>();
    return *clients;
}

// Writes the line "label: 3" and flushes it. The caller holds the stdout lock and calls deliver()
// afterwards, since a flush alone does not reach a script stream.
void write_label_line(ConsoleState& state, const String& label, std::string_view number, bool colors)
{
    FormatWriter& out = state.output();
    CString utf8 = label.utf8();
    if (colors)
        out.write("\x1b[0m");
    out.write(std::string_view(utf8.data(), utf8.length()));
    if (colors)
        out.write("\x1b[2m: \x1b[0m\x1b[33m");
    else
        out.write(": ");
    out.write(number);
    if (colors)
        out.write("\x1b[0m");
    out.write("\n");
    out.flush();
}

void Client::count(JSGlobalObject* global, const String& label)
{
    uint32_t& value = state.counts[label_key(label)];
    value++;
    trace_console_event('C', "count::", label, "{\"data\":" + std::to_string(value) + "}");
    // 16 bytes are enough: the largest uint32_t, 4294967295, has 10 digits plus the terminating
    // zero.
    char number[16];
    int length = snprintf(number, sizeof number, "%u", value);
    stdout_lock.acquire();
    write_label_line(state, label, std::string_view(number, static_cast<size_t>(length)), state.output_colors());
    state.deliver(global);
    stdout_lock.release();
}

void write_elapsed(FormatWriter& out, double ms, bool colors)
{
    double rounded = std::round(ms);
    // Up to 1500 ms after rounding, the time is shown in milliseconds: 1500.4 gives "1500.40ms",
    // while 1500.6 rounds to 1501 and gives "1.50s".
    bool seconds = !(rounded >= 0 && rounded <= 1500);
    char number[64];
    int length = snprintf(number, sizeof number, "%.2f%s", seconds ? ms / 1000 : ms, seconds ? "s" : "ms");
    if (colors)
        out.write("\x1b[0m\x1b[2m[\x1b[1m");
    else
        out.write("[");
    out.write(std::string_view(number, static_cast<size_t>(length)));
    out.write(colors ? "\x1b[0m\x1b[2m]\x1b[0m" : "]");
}

void Client::time_end_or_log(JSGlobalObject* global, const String& label, Inspector::ScriptArguments* extra)
{
    auto found = state.timers.find(label_key(label));
    if (found == state.timers.end() || !found->second.running)
        return;
    // Read before taking the lock, so that waiting for another thread's output is not counted as
    // elapsed time.
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - found->second.start).count();
    if (!extra)
        found->second.running = false;
    trace_console_event(extra ? 'n' : 'e', "time::", label, "{}");

    stdout_lock.acquire();
    FormatWriter& out = state.output();
    bool colors = state.output_colors();
    write_elapsed(out, ms, colors);
    if (!label.isEmpty()) {
        CString utf8 = label.utf8();
        out.write(" ");
        out.write(std::string_view(utf8.data(), utf8.length()));
    }
    if (extra && extra->argumentCount() > 0) {
        out.flush();
        MarkedArgumentBuffer values;
        for (size_t i = 0; i < extra->argumentCount(); i++)
            values.append(extra->argumentAt(i));
        ConsoleFormatOptions options;
        options.colors = colors;
        uint16_t depth = default_depth.load(std::memory_order_relaxed);
        options.max_depth = depth ? depth : 2;
        out.write(" ");
        format_values(3, global, reinterpret_cast<const EncodedJSValue*>(values.data()), values.size(), out, options);
    }
    // Neither add_newline nor flush is set in the options above, so the line is ended here, for
    // timeEnd and timeLog alike.
    out.write("\n");
    out.flush();
    state.deliver(global);
    stdout_lock.release();
}

// Our log-family methods on the console object.

const EncodedJSValue* arguments_of(CallFrame* frame)
{
    // Points straight into the call frame, so the values are valid only while the host function
    // runs.
    return reinterpret_cast<const EncodedJSValue*>(frame->addressOfArgumentsStart());
}

EncodedJSValue dispatch_call(JSGlobalObject* global, CallFrame* frame, console::MessageType type, console::MessageLevel level, size_t skip = 0)
{
    size_t count = frame->argumentCount();
    const EncodedJSValue* values = arguments_of(frame);
    // Keeps count - skip from wrapping below zero: console.assert() without arguments has count 0
    // and skip 1, and must reach the message path with an empty list.
    if (skip > count)
        skip = count;
    message_with_type_and_level(global, type, level, values + skip, count - skip);
    return static_cast<EncodedJSValue>(JSC::JSValue::encode(jsUndefined()));
}

// The type selects how the message is laid out, the level which stream it goes to: warn and error
// share the type Log with log and differ only in level, which sends them to standard error.
#define KIV_CONSOLE_METHOD(function_name, type, level) \
    JSC_DEFINE_HOST_FUNCTION(function_name, (JSGlobalObject * global, CallFrame * frame)) \
    { \
        return static_cast<JSC::EncodedJSValue>(dispatch_call(global, frame, console::MessageType::type, console::MessageLevel::level)); \
    }

KIV_CONSOLE_METHOD(consoleLog, Log, Log)
KIV_CONSOLE_METHOD(consoleInfo, Log, Info)
KIV_CONSOLE_METHOD(consoleDebug, Log, Debug)
KIV_CONSOLE_METHOD(consoleWarn, Log, Warning)
KIV_CONSOLE_METHOD(consoleError, Log, Error)
KIV_CONSOLE_METHOD(consoleDir, Dir, Log)
KIV_CONSOLE_METHOD(consoleDirXML, DirXML, Log)
KIV_CONSOLE_METHOD(consoleTable, Table, Log)
KIV_CONSOLE_METHOD(consoleTrace, Trace, Log)
KIV_CONSOLE_METHOD(consoleGroup, StartGroup, Log)
KIV_CONSOLE_METHOD(consoleGroupCollapsed, StartGroupCollapsed, Log)
KIV_CONSOLE_METHOD(consoleGroupEnd, EndGroup, Log)
KIV_CONSOLE_METHOD(consoleClear, Clear, Log)

JSC_DEFINE_HOST_FUNCTION(consoleAssert, (JSGlobalObject * global, CallFrame* frame))
{
    VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // A missing condition reads as undefined and so counts as false, which makes a bare
    // console.assert() print. The condition is left out of the message by the skip of 1.
    bool condition = frame->argument(0).toBoolean(global);
    RETURN_IF_EXCEPTION(scope, {});
    if (condition)
        return JSValue::encode(jsUndefined());
    return static_cast<JSC::EncodedJSValue>(dispatch_call(global, frame, console::MessageType::Assert, console::MessageLevel::Error, 1));
}

// The first read or assignment turns `Console` into a plain data property, as node has it.
void settle_console_class(JSGlobalObject* global, JSObject* console_object, JSValue value)
{
    VM& vm = global->vm();
    Identifier name = Identifier::fromString(vm, "Console"_s);
    // The accessor is removed first, so that the value is stored as a plain property with default
    // attributes and later reads no longer enter the getter.
    console_object->deleteProperty(global, name);
    console_object->putDirect(vm, name, value);
}

JSC_DEFINE_CUSTOM_GETTER(consoleClassGetter, (JSGlobalObject * lexical, JSC::EncodedJSValue this_value, PropertyName))
{
    JSObject* console_object = JSValue::decode(this_value).getObject();
    auto* global = static_cast<Host::GlobalObject*>(Host::defaultGlobalObject(lexical));
    if (!console_object || !global)
        return JSValue::encode(jsUndefined());
    JSValue value = global->lazyValue(console_class_value_id);
    // A failed load of node:console leaves its error pending for the read to throw.
    if (!value)
        return {};
    settle_console_class(lexical, console_object, value);
    return JSValue::encode(value);
}

JSC_DEFINE_CUSTOM_SETTER(consoleClassSetter, (JSGlobalObject * lexical, JSC::EncodedJSValue this_value, JSC::EncodedJSValue value, PropertyName))
{
    if (JSObject* console_object = JSValue::decode(this_value).getObject())
        settle_console_class(lexical, console_object, JSValue::decode(value));
    return true;
}

// The global console's _stdout and _stderr: process.stdout and process.stderr until script code
// assigns a stream of its own, which then takes the messages (an object without a write method
// takes them silently); assigning a non-object goes back to the process streams.
template<bool to_stdout>
JSC::EncodedJSValue script_stream_get(JSGlobalObject* lexical)
{
    VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    Client* client = client_of(lexical);
    ScriptStreamWriter* writer = client ? (to_stdout ? &client->state.script_stdout : &client->state.script_stderr) : nullptr;
    if (writer && writer->active())
        return JSValue::encode(writer->stream());
    JSValue process = lexical->get(lexical, Identifier::fromString(vm, "process"_s));
    RETURN_IF_EXCEPTION(scope, {});
    if (!process.isObject())
        return JSValue::encode(jsUndefined());
    RELEASE_AND_RETURN(scope, JSValue::encode(asObject(process)->get(lexical, Identifier::fromString(vm, to_stdout ? "stdout"_s : "stderr"_s))));
}

template<bool to_stdout>
bool script_stream_set(JSGlobalObject* lexical, JSC::EncodedJSValue value)
{
    VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    Client* client = client_of(lexical);
    if (!client)
        return true;
    ScriptStreamWriter& writer = to_stdout ? client->state.script_stdout : client->state.script_stderr;
    JSValue stream = JSValue::decode(value);
    // Cleared before anything else: it is the whole effect of assigning a non-object, and
    // script_stream_get() below would otherwise return the earlier assigned stream and not the
    // process's own.
    writer.set(vm, nullptr);
    if (!stream.isObject())
        return true;
    // The process's own stream is the default path itself.
    JSValue own = JSValue::decode(script_stream_get<to_stdout>(lexical));
    RETURN_IF_EXCEPTION(scope, false);
    // Assigning process.stdout itself leaves the writer empty, so messages keep their colors and
    // the check for a replaced write().
    if (own != stream)
        writer.set(vm, asObject(stream));
    return true;
}

JSC_DEFINE_CUSTOM_GETTER(consoleStdoutGetter, (JSGlobalObject * lexical, JSC::EncodedJSValue, PropertyName))
{
    return script_stream_get<true>(lexical);
}

JSC_DEFINE_CUSTOM_SETTER(consoleStdoutSetter, (JSGlobalObject * lexical, JSC::EncodedJSValue, JSC::EncodedJSValue value, PropertyName))
{
    return script_stream_set<true>(lexical, value);
}

JSC_DEFINE_CUSTOM_GETTER(consoleStderrGetter, (JSGlobalObject * lexical, JSC::EncodedJSValue, PropertyName))
{
    return script_stream_get<false>(lexical);
}

JSC_DEFINE_CUSTOM_SETTER(consoleStderrSetter, (JSGlobalObject * lexical, JSC::EncodedJSValue, JSC::EncodedJSValue value, PropertyName))
{
    return script_stream_set<false>(lexical, value);
}

void install_methods(JSGlobalObject* global)
{
    VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    JSValue console_value = global->get(global, Identifier::fromString(vm, "console"_s));
    if (scope.exception() || !console_value.isObject()) {
        scope.clearException();
        return;
    }
    JSObject* console_object = asObject(console_value);
    struct Method {
        ASCIILiteral name;
        NativeFunction::Ptr function;
        unsigned length;
    };
    static const Method methods[] = {
        { "log"_s, consoleLog, 0 },
        { "info"_s, consoleInfo, 0 },
        { "debug"_s, consoleDebug, 0 },
        { "warn"_s, consoleWarn, 0 },
        { "error"_s, consoleError, 0 },
        { "dir"_s, consoleDir, 0 },
        { "dirxml"_s, consoleDirXML, 0 },
        { "table"_s, consoleTable, 0 },
        { "trace"_s, consoleTrace, 0 },
        { "assert"_s, consoleAssert, 0 },
        { "group"_s, consoleGroup, 0 },
        { "groupCollapsed"_s, consoleGroupCollapsed, 0 },
        { "groupEnd"_s, consoleGroupEnd, 0 },
        { "clear"_s, consoleClear, 0 },
    };
    for (const Method& method : methods) {
        Identifier name = Identifier::fromString(vm, method.name);
        // Attribute None leaves the methods writable, enumerable and configurable, so scripts can
        // replace them.
        console_object->putDirectNativeFunction(vm, global, name, method.length, method.function, ImplementationVisibility::Public, NoIntrinsic, static_cast<unsigned>(PropertyAttribute::None));
    }
    // `console.Console` loads node:console on first read (the module area fills the value).
    if (Host::is_runtime_global(global)) {
        console_object->putDirectCustomAccessor(vm, Identifier::fromString(vm, "Console"_s),
            CustomGetterSetter::create(vm, consoleClassGetter, consoleClassSetter), static_cast<unsigned>(PropertyAttribute::CustomAccessor));
        // DontEnum keeps _stdout and _stderr out of a loop over the console's properties; Console
        // above stays enumerable.
        console_object->putDirectCustomAccessor(vm, Identifier::fromString(vm, "_stdout"_s),
            CustomGetterSetter::create(vm, consoleStdoutGetter, consoleStdoutSetter), static_cast<unsigned>(PropertyAttribute::CustomAccessor | PropertyAttribute::DontEnum));
        console_object->putDirectCustomAccessor(vm, Identifier::fromString(vm, "_stderr"_s),
            CustomGetterSetter::create(vm, consoleStderrGetter, consoleStderrSetter), static_cast<unsigned>(PropertyAttribute::CustomAccessor | PropertyAttribute::DontEnum));
    }
}

// Reads dir's options object: depth (null: no limit) and colors.
bool read_dir_options(JSGlobalObject* global, JSObject* options, ConsoleFormatOptions& out)
{
    // Returns false only with an exception pending, which the caller must leave in place.
    // Properties that are missing or of another type keep the values already in out.
    VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue depth = options->get(global, Identifier::fromString(vm, "depth"_s));
    RETURN_IF_EXCEPTION(scope, false);
    if (depth.isNull())
        out.max_depth = ConsoleFormatOptions::unlimited_depth;
    else if (depth.isNumber() || depth.isBigInt()) {
        double number = depth.isNumber() ? depth.asNumber() : depth.toNumber(global);
        RETURN_IF_EXCEPTION(scope, false);
        // Fractions are cut and negative or NaN depths become 0: 2.7 gives 2, -1 gives 0. The
        // upper clamp comes before the cast to uint16_t, where 65538 would otherwise wrap to 2.
        int32_t whole = std::isnan(number) ? 0 : toInt32(number);
        if (whole < 0)
            whole = 0;
        out.max_depth = static_cast<uint16_t>(std::min<int32_t>(whole, ConsoleFormatOptions::unlimited_depth));
    }
    JSValue colors = options->get(global, Identifier::fromString(vm, "colors"_s));
    RETURN_IF_EXCEPTION(scope, false);
    if (colors.isBoolean())
        out.colors = colors.asBoolean();
    return true;
}

}  // namespace

// The engine's pointer to the client is weak, so something else must own it: the runtime's global
// takes it over, and for other globals it goes to foreign_clients(). Moving the unique_ptr does
// not move the client, so the WeakPtr made before the move stays good.
void install(JSC::JSGlobalObject* global)
{
    auto client = std::make_unique<Client>();
    if (Host::is_runtime_global(global)) {
        static_cast<Host::GlobalObject*>(global)->setOwnedConsoleClient(std::move(client));
    } else {
        global->setConsoleClient(WeakPtr<JSC::ConsoleClient>(*client));
        std::lock_guard guard(foreign_clients_lock);
        foreign_clients().push_back(std::move(client));
    }
    install_methods(global);
}

void register_inspect_function();

void register_globals()
{
    Host::set_console_installer([](Host::GlobalObject* global) { install(global); });
    register_inspect_function();
}

// Null for out or err returns that stream to the usual choice in output() or error(). The writers
// are borrowed and must outlive their use here.
void set_writers(JSC::JSGlobalObject* global, FormatWriter* out, bool out_colors, FormatWriter* err, bool err_colors)
{
    Client* client = client_of(global);
    if (!client)
        return;
    client->state.out = out;
    client->state.out_colors = out_colors;
    client->state.err = err;
    client->state.err_colors = err_colors;
}

void note_process_stream(JSC::JSGlobalObject* global, bool is_stdout, JSC::JSObject* stream)
{
    Client* client = client_of(global);
    if (!client || !stream)
        return;
    VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    ProcessStream& watched = is_stdout ? client->state.process_stdout : client->state.process_stderr;
    // write_name is set first and the stream last, because replaced() answers false until the
    // writer has a stream. If reading write throws, the stream is not recorded and messages keep
    // going to the standard stream. The read also finds an inherited write, which is then the
    // function that replaced() compares with.
    watched.write_name = Identifier::fromString(vm, "write"_s);
    JSValue write = stream->get(global, watched.write_name);
    if (scope.exception()) {
        scope.clearExceptionExceptTermination();
        return;
    }
    watched.original_write.set(vm, write);
    watched.writer.set(vm, stream);
}

void set_default_depth(uint16_t depth) { default_depth.store(depth, std::memory_order_relaxed); }

namespace {
TraceWriter trace_writer = nullptr;
}

void set_trace_writer(TraceWriter writer) { trace_writer = writer; }

void write_trace(FormatWriter& writer, JSC::JSGlobalObject* global, bool colors)
{
    if (trace_writer) {
        trace_writer(writer, global, colors);
        return;
    }
    VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    // The error is never thrown; it is made only because its creation captures the current call
    // stack, whose text is read back from the stack property.
    JSObject* error = createError(global, "trace output"_s);
    JSValue stack = error ? error->get(global, vm.propertyNames->stack) : JSValue();
    if (scope.exception()) {
        scope.clearExceptionExceptTermination();
        return;
    }
    if (!stack || !stack.isString())
        return;
    WTF::String text = asString(stack)->value(global);
    bool first_line = true;
    for (auto line : StringView(text).split('\n')) {
        // The runtime's own stack text reads "Error: trace output" and then "    at ..." lines.
        if (first_line && line.startsWith("Error: trace output"_s)) {
            first_line = false;
            continue;
        }
        first_line = false;
        if (line.startsWith("    at "_s)) {
            // 7 is the length of "    at ", which is replaced by the console's deeper indentation
            // of six spaces.
            CString frame = line.substring(7).utf8();
            writer.write(colors ? "\x1b[0m      \x1b[2mat\x1b[0m " : "      at ");
            writer.write(std::string_view(frame.data(), frame.length()));
            writer.write("\n");
            continue;
        }
        // The engine's frames read "function@location"; native frames say nothing useful here.
        if (line.endsWith("[native code]"_s))
            continue;
        size_t at = line.find('@');
        WTF::String function = at == notFound ? WTF::String() : line.left(at).toString();
        WTF::String location = at == notFound ? line.toString() : line.substring(at + 1).toString();
        if (colors)
            writer.write("\x1b[0m      \x1b[2mat\x1b[0m ");
        else
            writer.write("      at ");
        CString location_utf8 = location.utf8();
        if (!function.isEmpty()) {
            CString function_utf8 = function.utf8();
            writer.write(std::string_view(function_utf8.data(), function_utf8.length()));
            writer.write(colors ? " \x1b[0m\x1b[2m(" : " (");
            writer.write(std::string_view(location_utf8.data(), location_utf8.length()));
            writer.write(colors ? ")\x1b[0m" : ")");
        } else {
            writer.write(std::string_view(location_utf8.data(), location_utf8.length()));
        }
        writer.write("\n");
    }
}

void message_with_type_and_level(JSC::JSGlobalObject* global, MessageType type, MessageLevel level, const EncodedJSValue* values, size_t count)
{
    Client* client = client_of(global);
    if (!client)
        return;
    ConsoleState& state = client->state;
    VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);

    bool starts_group = type == MessageType::StartGroup || type == MessageType::StartGroupCollapsed;
    // Closing a group prints nothing and takes no lock. At depth 0 a surplus groupEnd is ignored,
    // which keeps the unsigned counter from wrapping to 65535.
    if (type == MessageType::EndGroup) {
        if (state.group_depth > 0)
            state.group_depth--;
        return;
    }
    // A group without a label only indents what follows; passed on, it would print a line reading
    // "undefined".
    if (starts_group && count == 0) {
        if (state.group_depth < UINT16_MAX)
            state.group_depth++;
        return;
    }

    bool warning_or_error = level == MessageLevel::Warning || level == MessageLevel::Error;
    bool to_stderr = warning_or_error || type == MessageType::Assert;
    StreamLock& lock = to_stderr ? stderr_lock : stdout_lock;
    // From here to the release there must be no early return, or the stream would stay locked for
    // other threads; failures are carried in ok and status instead.
    lock.acquire();

    FormatStatus status = FormatStatus::done;
    if (type == MessageType::Clear) {
        // The escape sequences clear the screen and the scrollback and move the cursor home. When
        // neither stream has colors nothing is written, so plain output gets no control codes.
        if (state.output_colors() || state.error_colors()) {
            FormatWriter& target = state.error_colors() ? state.error() : state.output();
            target.write("\x1b[2J\x1b[3J\x1b[H");
            target.flush();
        }
    } else if (type == MessageType::Assert && count == 0) {
        FormatWriter& err = state.error();
        err.write(state.error_colors() ? "\x1b[0m\x1b[31mAssertion failed\x1b[0m\n" : "Assertion failed\n");
        err.flush();
    } else {
        ConsoleFormatOptions options;
        options.colors = to_stderr ? state.error_colors() : state.output_colors();
        options.add_newline = true;
        options.flush = true;
        uint16_t depth = default_depth.load(std::memory_order_relaxed);
        options.max_depth = depth ? depth : 2;
        // Taken before this message raises the depth itself, so the label of a new group is
        // indented like its surroundings and only later messages go one level deeper.
        options.group_indent = state.group_depth;
        options.level = level == MessageLevel::Warning ? 1 : level == MessageLevel::Error ? 2 : 0;
        FormatWriter& writer = warning_or_error ? state.error() : state.output();
        size_t print_count = count;
        bool ok = true;
        // With an options object, only the first argument is printed; a second argument that is
        // not an object is printed like any other value.
        if (type == MessageType::Dir && count >= 2 && bridge::decode(values[1]).isObject()) {
            ok = read_dir_options(global, asObject(bridge::decode(values[1])), options);
            print_count = 1;
        }
        if (!ok) {
            // The options read threw; the exception stays pending for the caller.
        } else if (type == MessageType::Table && count >= 1 && bridge::decode(values[0]).isObject()) {
            // isArray() can throw, for instance for a revoked proxy, so the pending exception is
            // checked before the table is printed. A second argument that is no array is passed on
            // as undefined.
            JSValue properties = count >= 2 && isArray(global, bridge::decode(values[1])) ? bridge::decode(values[1]) : jsUndefined();
            if (scope.exception())
                status = format::exception_status(global);
            else {
                console_table::TableOptions table_options;
                table_options.colors = options.colors;
                status = console_table::print(global, values[0], bridge::encode(properties), table_options, writer);
                writer.flush();
            }
        } else if (count == 0) {
            if (type == MessageType::Log) {
                // The stream of the level: `console.error()` between lines of data on standard
                // output would corrupt them.
                writer.write("\n");
                writer.flush();
            } else if (type == MessageType::Trace) {
                write_trace(writer, global, state.error_colors());
                writer.flush();
            } else {
                // Reached for instance by dir, dirxml and table without arguments; an empty group
                // returned earlier, and clear and assert have their own branches above.
                writer.write("undefined\n");
                writer.flush();
            }
        } else {
            status = format_values(options.level, global, values, print_count, writer, options);
            // The stack follows the values only if they were formatted to the end; after a failure
            // nothing more is written.
            if (status == FormatStatus::done && type == MessageType::Trace) {
                write_trace(writer, global, state.error_colors());
                writer.flush();
            }
        }
    }
    // Delivered before the lock is released, so a script's write() runs under it; a console call
    // made there for the same stream only raises the depth of the lock.
    state.deliver(global);
    lock.release();

    // Thrown last, once the message is delivered and the lock is free.
    if (status == FormatStatus::out_of_memory)
        throwOutOfMemoryError(global, scope);
    if (starts_group && state.group_depth < UINT16_MAX)
        state.group_depth++;
}

}  // namespace kiv::console
