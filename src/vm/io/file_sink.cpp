// FileSink: an incremental writer to a file, a pipe, a socket or a terminal (a file Blob's
// writer()). Regular files and terminals are written at once; pipes and sockets through the loop's
// non-blocking writer, whose small writes are collected and leave when the descriptor has room: such
// a write answers with a promise that settles when its bytes are out.
#include "vm/io/file_sink.h"

#include "engine/engine_pch.h"

#include <JavaScriptCore/JSCInlines.h>

#include "web/blob.h"
#include "web/class_setup.h"

#include <JavaScriptCore/JSNativeStdFunction.h>
#include <JavaScriptCore/JSPromise.h>
#include <JavaScriptCore/Strong.h>
#include <JavaScriptCore/StrongInlines.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/error_code_cache.h"
#include "engine/error_objects.h"
#include "vm/deferred_work.h"
#include "vm/io/pipe_writer.h"
#include "vm/virtual_machine.h"

namespace kiv {

using Host::GlobalObject;
using web::FileSinkTarget;
using web::instance_structure;
using web::throw_illegal_constructor;
using web::constructor_made_with;
using JSC::JSValue;

namespace {

std::atomic<uint64_t> live_file_sinks { 0 };

// The native sink. The wrapper holds one reference, a write or end that waits holds another, and a
// queued settling task a third; the last one tears it down.
struct FileSinkRecord {
    explicit FileSinkRecord(GlobalObject* owner);
    ~FileSinkRecord();

    void ref() { ref_count++; }
    void deref()
    {
        if (--ref_count == 0)
            delete this;
    }

    GlobalObject* global;
    VirtualMachine* vm;
    PipeWriter writer;
    uint64_t written = 0;
    uint64_t pending_bytes = 0;
    uint64_t chunk_size = 0;
    WriteResult pending_result;
    JSC::Strong<JSC::JSPromise> promise;
    JSC::Strong<JSC::JSObject> this_value;  // the wrapper, while an end waits
    uint32_t ref_count = 1;
    int32_t fd = FilePoll::no_fd;
    uint8_t pending_state = 0;  // 0 none, 1 a promise waits, 2 settled
    bool done = false;
    bool started = false;
    bool keeps_loop_alive = false;
    bool holds_loop = false;    // the writer's poll counts as an active handle
    bool unreferenced = false;  // the wrapper's keep-alive count is 0
    bool pollable = false;
    bool nonblocking = false;
    bool force_sync = false;
    bool is_socket = false;
    bool run_pending_queued = false;
    bool close_when_drained = false;
    // A FIFO with no reader yet: the pool's open waits for one, and the writes made meanwhile wait
    // in `held`.
    bool opening = false;
    std::vector<uint8_t> held;
    // The first write error. A failed write must never look like a success later: every write
    // after it throws it and every flush and end rejects with it.
    std::optional<SysError> failure;
    std::string path;  // the file written, named in its errors
};

SocketLoop& loop_of(FileSinkRecord& sink) { return FilePoll::socket_loop_of(sink.vm, FilePoll::LoopKind::script); }

// While bytes wait, the writer's poll keeps the loop running, unless the script unreferenced it.
void hold_loop(FileSinkRecord& sink, bool hold)
{
    PollOrFd& handle = sink.writer.handle();
    if (handle.tag != PollOrFd::Tag::poll || !handle.poll)
        return;
    hold = hold && !sink.unreferenced;
    if (hold == sink.holds_loop)
        return;
    sink.holds_loop = hold;
    if (hold)
        handle.poll->ref(loop_of(sink));
    else
        handle.poll->unref(loop_of(sink));
}

void close_writer(FileSinkRecord& sink)
{
    hold_loop(sink, false);
    sink.writer.close();
    sink.fd = FilePoll::no_fd;
}

JSValue error_value(JSC::JSGlobalObject* global, const SysError& error)
{
    SystemError record = error.to_system_error();
    return JSValue::decode(SystemError__toErrorInstance(&record, global));
}

void queue_run_pending(FileSinkRecord& sink);

// Keeps the first error (named after the sink's file) and ends the sink: nothing more is written,
// and a write still waiting for its bytes to go out is rejected with it.
const SysError& record_failure(FileSinkRecord& sink, SysError error)
{
    if (!sink.failure) {
        if (error.path.empty() && !sink.path.empty())
            error.path = sink.path;
        sink.failure = std::move(error);
    }
    sink.done = true;
    close_writer(sink);
    sink.pending_result = WriteResult::failed(*sink.failure);
    if (sink.pending_state == 1 || sink.keeps_loop_alive)
        queue_run_pending(sink);
    return *sink.failure;
}

JSValue rejected_with_failure(FileSinkRecord& sink)
{
    return JSC::JSPromise::rejectedPromise(sink.global, error_value(sink.global, *sink.failure));
}

// The waiting promise gets the result; the references of the wait are let go.
void run_pending(FileSinkRecord& sink)
{
    sink.run_pending_queued = false;
    // Writes that came after the drain that queued this task wait on the same promise: their own
    // drain settles it, once their bytes are out too.
    if (sink.pending_state == 1 && sink.pending_result.kind == WriteResult::Kind::wrote && sink.writer.pending() > 0 && sink.fd != FilePoll::no_fd)
        return;
    sink.ref();
    if (sink.pending_state == 1) {
        sink.pending_state = 2;
        JSC::JSPromise* promise = sink.promise.get();
        sink.promise.clear();
        if (promise) {
            if (sink.pending_result.kind == WriteResult::Kind::err)
                promise->reject(sink.global, error_value(sink.global, sink.pending_result.error));
            else if (sink.pending_result.kind == WriteResult::Kind::done)
                promise->resolve(sink.global, JSC::jsBoolean(false));
            else
                promise->resolve(sink.global, web::sink_count_value(sink.pending_result.amount));
        }
    }
    sink.this_value.clear();
    if (sink.keeps_loop_alive) {
        sink.keeps_loop_alive = false;
        sink.deref();
    }
    sink.deref();
}

// The writer calls back inside its own steps: the promise is settled on a task of its own.
void queue_run_pending(FileSinkRecord& sink)
{
    if (sink.run_pending_queued)
        return;
    sink.run_pending_queued = true;
    sink.ref();
    CppTask::post(sink.global, [record = &sink](JSC::JSGlobalObject*) {
        run_pending(*record);
        record->deref();
    });
}

// A write that stays pending: the sink and the loop are kept until the bytes are out.
JSValue pending_value(FileSinkRecord& sink, size_t amount)
{
    sink.pending_bytes += amount;
    if (!sink.keeps_loop_alive) {
        sink.keeps_loop_alive = true;
        sink.ref();
    }
    hold_loop(sink, true);
    // A write's promise gives the bytes it waited for; end's gives every byte written.
    sink.pending_result = WriteResult::make(WriteResult::Kind::wrote, sink.close_when_drained ? sink.written : sink.pending_bytes);
    if (sink.pending_state != 1 || !sink.promise) {
        sink.promise.set(sink.global->vm(), JSC::JSPromise::create(sink.global->vm(), sink.global->promiseStructure()));
        sink.pending_state = 1;
    }
    return sink.promise.get();
}

void drained(FileSinkRecord& sink)
{
    hold_loop(sink, false);
    sink.pending_bytes = 0;
    if (sink.close_when_drained)
        close_writer(sink);
    if (sink.pending_state == 1 || sink.keeps_loop_alive)
        queue_run_pending(sink);
}

void on_writer_write(void* parent, size_t, WriteStatus status)
{
    auto& sink = *static_cast<FileSinkRecord*>(parent);
    if (status == WriteStatus::done) {
        sink.done = true;
        sink.pending_result = WriteResult::make(WriteResult::Kind::done, 0);
        drained(sink);
        return;
    }
    if (sink.writer.pending() == 0 && sink.pending_bytes > 0)
        drained(sink);
}

// A broken pipe or a failed write: the waiting write is rejected with it and the sink is done.
void on_writer_error(void* parent, SysError error)
{
    record_failure(*static_cast<FileSinkRecord*>(parent), std::move(error));
}

void* writer_loop_owner(void* parent, FilePoll::LoopKind& kind)
{
    kind = FilePoll::LoopKind::script;
    return static_cast<FileSinkRecord*>(parent)->vm;
}

const PipeWriter::Parent writer_callbacks { on_writer_write, on_writer_error, nullptr, writer_loop_owner };

FileSinkRecord::FileSinkRecord(GlobalObject* owner)
    : global(owner)
    , vm(owner->virtualMachine())
    , writer(this, &writer_callbacks)
{
    live_file_sinks.fetch_add(1, std::memory_order_relaxed);
}

FileSinkRecord::~FileSinkRecord()
{
    live_file_sinks.fetch_sub(1, std::memory_order_relaxed);
    close_writer(*this);
}

class JSFileSink final : public JSC::JSDestructibleObject {
public:
    using Base = JSC::JSDestructibleObject;
    static constexpr unsigned StructureFlags = Base::StructureFlags;
    static constexpr JSC::DestructionMode needsDestruction = JSC::NeedsDestruction;

    template<typename, JSC::SubspaceAccess>
    static JSC::CompleteSubspace* subspaceFor(JSC::VM& vm) { return &vm.destructibleObjectSpace(); }

    static JSFileSink* create(JSC::VM& vm, JSC::Structure* structure, FileSinkRecord* sink)
    {
        auto* cell = new (NotNull, JSC::allocateCell<JSFileSink>(vm)) JSFileSink(vm, structure, sink);
        cell->finishCreation(vm);
        return cell;
    }
    static JSC::Structure* createStructure(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSValue prototype)
    {
        return JSC::Structure::create(vm, global, prototype, JSC::TypeInfo(JSC::ObjectType, StructureFlags), info());
    }
    static void destroy(JSC::JSCell* cell) { static_cast<JSFileSink*>(cell)->~JSFileSink(); }
    DECLARE_INFO;

    ~JSFileSink()
    {
        if (sink)
            sink->deref();
    }

    FileSinkRecord* sink = nullptr;  // null once close() detached it
    uint32_t keep_alive = 1;

private:
    JSFileSink(JSC::VM& vm, JSC::Structure* structure, FileSinkRecord* record) : Base(vm, structure), sink(record) {}
};

namespace JSCastingHelpers = JSC::JSCastingHelpers;
const JSC::ClassInfo JSFileSink::s_info = { "FileSink"_s, &Base::s_info, nullptr, nullptr, CREATE_METHOD_TABLE(JSFileSink) };

constexpr unsigned structure_slot = lazy_value::file_sink_structure;
constexpr unsigned constructor_slot = lazy_value::file_sink_constructor;

JSFileSink* receiver(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSC::CallFrame* frame)
{
    auto* wrapper = JSC::jsDynamicCast<JSFileSink*>(frame->thisValue());
    if (!wrapper || !wrapper->sink) {
        web::throw_sink_receiver_error(global, scope, "FileSink"_s, wrapper);
        return nullptr;
    }
    return wrapper;
}

void throw_system_error(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, const SysError& error)
{
    JSC::throwException(global, scope, error_value(global, error));
}

int dup_cloexec(int fd)
{
    int copy;
    do {
        copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    } while (copy < 0 && errno == EINTR);
    return copy;
}

// Opens the target and sets the writer up for its kind of descriptor.
std::expected<void, SysError> start_sink(FileSinkRecord& sink, const FileSinkTarget& target, uint32_t mode)
{
    int fd;
    bool opened_here = false;
    if (target.fd < 0) {
        if (target.path.size() > 1023)
            return std::unexpected(SysError::with_path(ENAMETOOLONG, SyscallTag::open, target.path));
        // Truncated: what the writer writes is the file's content, not a patch over an older one.
        do {
            fd = ::open(target.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, mode);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0)
            return std::unexpected(SysError::with_path(errno, SyscallTag::open, target.path));
        opened_here = true;
    } else {
        fd = dup_cloexec(target.fd);
        if (fd < 0)
            return std::unexpected(SysError::from_errno(errno, SyscallTag::dup, target.fd));
    }
    struct stat info;
    int status;
    do {
        status = ::fstat(fd, &info);
    } while (status != 0 && errno == EINTR);
    if (status != 0) {
        SysError error = SysError::from_errno(errno, SyscallTag::fstat, fd);
        if (fd > 2)
            ::close(fd);
        return std::unexpected(error);
    }
    const bool terminal = ::isatty(fd);
    const bool pipe_or_socket = S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode);
    sink.is_socket = S_ISSOCK(info.st_mode);
    uint32_t poll_flags = 0;
    if (terminal || sink.force_sync) {
        int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0 && (flags & O_NONBLOCK))
            ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        sink.nonblocking = false;
        sink.force_sync = true;
        sink.pollable = terminal || pipe_or_socket;
    } else if (pipe_or_socket) {
        sink.pollable = true;
        int flags = ::fcntl(fd, F_GETFL);
        sink.nonblocking = opened_here || (flags >= 0 && ((flags & O_NONBLOCK) || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0));
    } else {
        // A regular file (or a device): written directly, never polled. The open's O_NONBLOCK
        // means nothing to a regular file.
        sink.pollable = false;
        sink.nonblocking = false;
    }
    if (sink.nonblocking)
        poll_flags |= FilePoll::nonblocking;
    if (sink.is_socket)
        poll_flags |= FilePoll::socket;
    sink.writer.start(fd, sink.pollable, poll_flags);
    // Blocking descriptors are written through, as the file or terminal takes them.
    sink.writer.direct = !sink.pollable || sink.force_sync;
    sink.fd = fd;
    sink.done = false;
    sink.started = true;
    if (!target.path.empty())
        sink.path = target.path;
    return {};
}

JSC_DEFINE_HOST_FUNCTION(constructFileSink, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(lexical->vm());
    auto* global = JSC::jsCast<GlobalObject*>(lexical);
    JSC::Structure* structure = instance_structure(global, scope, frame, structure_slot);
    RETURN_IF_EXCEPTION(scope, {});
    return JSValue::encode(JSFileSink::create(global->vm(), structure, new FileSinkRecord(global)));
}

JSC_DEFINE_HOST_FUNCTION(callFileSink, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    return throw_illegal_constructor(global, scope, "FileSink"_s);
}

// The start options: highWaterMark, and the target (path, else fd).
std::expected<FileSinkTarget, SysError> read_options(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSValue options, uint64_t& chunk_size)
{
    JSC::VM& vm = global->vm();
    chunk_size = 0;
    FileSinkTarget target;
    if (!options.isObject())
        return target;
    JSC::JSObject* object = JSC::asObject(options);
    JSValue high_water_mark = object->get(global, JSC::Identifier::fromString(vm, "highWaterMark"_s));
    RETURN_IF_EXCEPTION(scope, target);
    if (high_water_mark.isNumber()) {
        double value = high_water_mark.asNumber();
        chunk_size = std::isfinite(value) && value > 0 ? static_cast<uint64_t>(std::min(value, 9007199254740991.0)) : 0;
    }
    JSValue path = object->get(global, JSC::Identifier::fromString(vm, "path"_s));
    RETURN_IF_EXCEPTION(scope, target);
    if (path.isUndefined()) {
        JSValue fd = object->get(global, JSC::Identifier::fromString(vm, "fd"_s));
        RETURN_IF_EXCEPTION(scope, target);
        if (!fd.isUndefined()) {
            double number = fd.isNumber() ? fd.asNumber() : NAN;
            if (!(std::trunc(number) == number && number >= 0 && number <= 2147483647.0))
                return std::unexpected(SysError::from_errno(EBADF, SyscallTag::write));
            target.fd = static_cast<int32_t>(number);
        }
        return target;
    }
    if (!path.isString())
        return std::unexpected(SysError::from_errno(EINVAL, SyscallTag::write));
    WTF::String text = path.toWTFString(global);
    RETURN_IF_EXCEPTION(scope, target);
    WTF::CString utf8 = text.utf8();
    target.path.assign(utf8.data(), utf8.length());
    return target;
}

JSC_DEFINE_HOST_FUNCTION(sinkStart, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    auto* wrapper = receiver(global, scope, frame);
    if (!wrapper)
        return {};
    FileSinkRecord& sink = *wrapper->sink;
    uint64_t chunk_size = 0;
    auto target = read_options(global, scope, frame->argument(0), chunk_size);
    RETURN_IF_EXCEPTION(scope, {});
    if (!target) {
        throw_system_error(global, scope, target.error());
        return {};
    }
    if (target->fd < 0 && target->path.empty()) {
        throw_system_error(global, scope, SysError::from_errno(EBADF, SyscallTag::write));
        return {};
    }
    if (sink.started)
        close_writer(sink);
    sink.chunk_size = chunk_size;
    // A new target starts with a clean record; the old one's error was answered there.
    sink.failure.reset();
    sink.path.clear();
    auto started = start_sink(sink, *target, 0664);
    if (!started) {
        throw_system_error(global, scope, started.error());
        return {};
    }
    return JSValue::encode(JSC::jsUndefined());
}

// `given`: the chunk's size. A pending write has taken every byte (the rest waits in the writer).
JSValue write_result_value(JSC::ThrowScope& scope, FileSinkRecord& sink, WriteResult& result, size_t given)
{
    switch (result.kind) {
    case WriteResult::Kind::wrote:
        // All out; the amount may include collected bytes that earlier writes already counted.
        sink.written += given;
        return web::sink_count_value(given);
    case WriteResult::Kind::done:
        sink.done = true;
        sink.written += result.amount;
        return result.amount ? web::sink_count_value(result.amount) : JSC::jsBoolean(true);
    case WriteResult::Kind::pending:
        sink.written += given;
        return pending_value(sink, given);
    case WriteResult::Kind::err:
        // The descriptor failed (a reader gone, a full disk): thrown now, as fs.writeSync does, and
        // kept for the writes, flushes and ends after it. Bytes of the chunk that did reach the file
        // are not counted: the writer is failed, no count it gives is a success.
        if (result.amount > 0) {
            // Part of the chunk went out before the failure (a reader that left while the chunk
            // was being written): the write had been taken, so it is rejected as a waiting write is.
            record_failure(sink, std::move(result.error));
            return rejected_with_failure(sink);
        }
        throw_system_error(sink.global, scope, record_failure(sink, std::move(result.error)));
        return {};
    }
    return JSC::jsUndefined();
}

JSC_DEFINE_HOST_FUNCTION(sinkWrite, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    auto* wrapper = receiver(global, scope, frame);
    if (!wrapper)
        return {};
    FileSinkRecord& sink = *wrapper->sink;
    web::SinkChunk chunk;
    if (!web::sink_chunk_given(global, scope, frame) || !web::sink_chunk_bytes(global, scope, frame->argument(0), chunk))
        return {};
    if (chunk.bytes.empty())
        return JSValue::encode(JSC::jsNumber(0));
    std::span<const uint8_t> bytes = chunk.bytes;
    if (sink.failure) {
        throw_system_error(global, scope, *sink.failure);
        return {};
    }
    if (sink.done || !sink.started)
        return JSValue::encode(JSC::jsBoolean(true));
    if (sink.opening) {
        sink.held.insert(sink.held.end(), bytes.begin(), bytes.end());
        sink.written += bytes.size();
        return JSValue::encode(pending_value(sink, bytes.size()));
    }
    WriteResult result = sink.writer.write(bytes);
    return JSValue::encode(write_result_value(scope, sink, result, bytes.size()));
}

JSC_DEFINE_HOST_FUNCTION(sinkFlush, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    auto* wrapper = receiver(global, scope, frame);
    if (!wrapper)
        return {};
    FileSinkRecord& sink = *wrapper->sink;
    if (sink.pending_state == 1 && sink.promise)
        return JSValue::encode(sink.promise.get());
    if (sink.failure)
        return JSValue::encode(rejected_with_failure(sink));
    if (sink.done || !sink.started)
        return JSValue::encode(JSC::jsUndefined());
    if (sink.opening)
        return JSValue::encode(JSC::jsNumber(0));
    size_t waiting = sink.writer.pending();
    WriteResult result = sink.writer.flush();
    switch (result.kind) {
    case WriteResult::Kind::done:
        sink.done = true;
        return JSValue::encode(result.amount ? web::sink_count_value(result.amount) : JSC::jsBoolean(true));
    case WriteResult::Kind::wrote:
        return JSValue::encode(web::sink_count_value(result.amount));
    case WriteResult::Kind::pending:
        // The collected bytes were already counted by their writes.
        return JSValue::encode(pending_value(sink, waiting ? 0 : result.amount));
    case WriteResult::Kind::err:
        record_failure(sink, std::move(result.error));
        return JSValue::encode(rejected_with_failure(sink));
    }
    return JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(sinkEnd, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    auto* wrapper = receiver(global, scope, frame);
    if (!wrapper)
        return {};
    FileSinkRecord& sink = *wrapper->sink;
    if (sink.done || !sink.started) {
        if (sink.pending_state == 1 && sink.promise)
            return JSValue::encode(sink.promise.get());
        if (sink.failure)
            return JSValue::encode(rejected_with_failure(sink));
        return JSValue::encode(web::sink_count_value(sink.written));
    }
    if (sink.opening) {
        // Closed once the reader has come and taken the held bytes.
        sink.done = true;
        sink.close_when_drained = true;
        JSValue promise = pending_value(sink, 0);
        sink.this_value.set(global->vm(), wrapper);
        return JSValue::encode(promise);
    }
    WriteResult result = sink.writer.flush();
    switch (result.kind) {
    case WriteResult::Kind::err:
        record_failure(sink, std::move(result.error));
        return JSValue::encode(rejected_with_failure(sink));
    case WriteResult::Kind::pending: {
        sink.done = true;
        sink.close_when_drained = true;
        JSValue promise = pending_value(sink, 0);
        sink.this_value.set(global->vm(), wrapper);
        return JSValue::encode(promise);
    }
    case WriteResult::Kind::wrote:
    case WriteResult::Kind::done:
        sink.done = true;
        close_writer(sink);
        return JSValue::encode(web::sink_count_value(sink.written));
    }
    return JSValue::encode(JSC::jsUndefined());
}

// close(): the wrapper lets go of its sink; bytes still pending are written, then the file closes.
JSC_DEFINE_HOST_FUNCTION(sinkClose, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    auto* wrapper = JSC::jsDynamicCast<JSFileSink*>(frame->thisValue());
    if (!wrapper)
        return JSC::throwVMTypeError(global, scope, "Expected FileSink"_s);
    FileSinkRecord* sink = wrapper->sink;
    if (!sink)
        return JSValue::encode(JSC::jsUndefined());
    wrapper->sink = nullptr;
    std::optional<SysError> failed;
    if (!sink->done && sink->opening) {
        sink->done = true;
        sink->close_when_drained = true;
        if (!sink->keeps_loop_alive) {
            sink->keeps_loop_alive = true;
            sink->ref();
        }
    } else if (!sink->done && sink->started) {
        WriteResult result = sink->writer.flush();
        if (result.kind == WriteResult::Kind::pending) {
            sink->done = true;
            sink->close_when_drained = true;
            if (!sink->keeps_loop_alive) {
                sink->keeps_loop_alive = true;
                sink->ref();
            }
            hold_loop(*sink, true);
        } else {
            sink->done = true;
            close_writer(*sink);
            if (result.kind == WriteResult::Kind::err)
                failed = result.error;
        }
    }
    sink->deref();
    if (failed) {
        throw_system_error(global, scope, *failed);
        return {};
    }
    return JSValue::encode(JSC::jsUndefined());
}

// ref and unref move the wrapper's keep-alive count; crossing 0 lets the loop end with bytes pending.
JSC_DEFINE_HOST_FUNCTION(sinkRef, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    auto* wrapper = receiver(global, scope, frame);
    if (!wrapper)
        return {};
    if (wrapper->keep_alive++ == 0) {
        wrapper->sink->unreferenced = false;
        hold_loop(*wrapper->sink, wrapper->sink->writer.pending() > 0 || wrapper->sink->keeps_loop_alive);
    }
    return JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(sinkUnref, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    auto* wrapper = receiver(global, scope, frame);
    if (!wrapper)
        return {};
    if (wrapper->keep_alive > 0)
        wrapper->keep_alive--;
    if (wrapper->keep_alive == 0) {
        hold_loop(*wrapper->sink, false);
        wrapper->sink->unreferenced = true;
    }
    return JSValue::encode(JSC::jsUndefined());
}

// _getFd: the descriptor written, or the lowest 32-bit number before start.
JSC_DEFINE_HOST_FUNCTION(sinkGetFd, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    auto* wrapper = receiver(global, scope, frame);
    if (!wrapper)
        return {};
    return JSValue::encode(JSC::jsNumber(wrapper->sink->fd));
}


// The FIFO's reader has come: the writer starts over the pool's descriptor and sends what waited.
void opened_for_reader(FileSinkRecord& sink, int fd)
{
    sink.opening = false;
    FileSinkTarget target;
    target.fd = fd;
    // An end() or close() made while the open waited stays made.
    const bool ended = sink.done;
    auto started = start_sink(sink, target, 0);
    ::close(fd);
    sink.done = sink.done || ended;
    std::vector<uint8_t> held = std::move(sink.held);
    if (!started) {
        on_writer_error(&sink, started.error());
        return;
    }
    WriteResult result = held.empty() ? WriteResult::make(WriteResult::Kind::wrote, 0) : sink.writer.write(held);
    switch (result.kind) {
    case WriteResult::Kind::err:
        on_writer_error(&sink, std::move(result.error));
        return;
    case WriteResult::Kind::pending:
        // The writer reports the drain; the loop waits for it meanwhile.
        hold_loop(sink, true);
        return;
    case WriteResult::Kind::wrote:
    case WriteResult::Kind::done:
        if (sink.pending_bytes > 0 || sink.close_when_drained || sink.pending_state == 1)
            drained(sink);
        return;
    }
}

// writer() of a FIFO that has no reader yet: not an ENXIO failure but a wait, off the loop, for the
// reader, as Kiv.write into such a FIFO does.
void open_when_read(FileSinkRecord& sink, const std::string& path)
{
    GlobalObject* global = sink.global;
    JSC::VM& vm = global->vm();
    web::FileCopyRequest request;
    request.destination.path = path;
    request.opens_only = true;
    auto* opening = JSC::jsDynamicCast<JSC::JSPromise*>(web::installed_file_copy_starter()(global, std::move(request)));
    if (!opening) {
        on_writer_error(&sink, SysError::with_path(ENXIO, SyscallTag::open, path));
        return;
    }
    sink.started = true;
    sink.opening = true;
    // The open holds the sink until it settles.
    sink.ref();
    auto* opened = JSC::JSNativeStdFunction::create(vm, global, 1, "open"_s, [record = &sink](JSC::JSGlobalObject* lexical, JSC::CallFrame* frame) {
        int fd = frame->argument(0).toInt32(lexical);
        if (record->done && !record->close_when_drained) {
            // Failed or torn down meanwhile: nothing is written.
            ::close(fd);
        } else {
            opened_for_reader(*record, fd);
        }
        record->deref();
        return JSValue::encode(JSC::jsUndefined());
    });
    auto* failed = JSC::JSNativeStdFunction::create(vm, global, 1, "open"_s, [record = &sink, path](JSC::JSGlobalObject* lexical, JSC::CallFrame* frame) {
        record->opening = false;
        record->held.clear();
        // The pool's system error carries the open's errno (negative, as node gives it).
        int errnum = EIO;
        if (JSValue error = frame->argument(0); error.isObject()) {
            auto scope = DECLARE_CATCH_SCOPE(lexical->vm());
            JSValue number = error.get(lexical, JSC::Identifier::fromString(lexical->vm(), "errno"_s));
            if (scope.exception())
                scope.clearException();
            else if (number.isInt32() && number.asInt32() < 0)
                errnum = -number.asInt32();
        }
        on_writer_error(record, SysError::with_path(errnum, SyscallTag::open, path));
        record->deref();
        return JSValue::encode(JSC::jsUndefined());
    });
    opening->performPromiseThen(global, opened, failed, JSC::jsUndefined());
}

}  // namespace

static JSValue create_started_file_sink(JSC::JSGlobalObject* lexical, JSC::ThrowScope& scope, const FileSinkTarget& target, JSValue options)
{
    auto* global = JSC::jsCast<GlobalObject*>(lexical);
    uint64_t chunk_size = 0;
    // The options' own path or fd is dropped: the writer always targets its Blob's file.
    auto ignored = read_options(global, scope, options, chunk_size);
    RETURN_IF_EXCEPTION(scope, {});
    (void)ignored;
    JSC::JSCell* structure = global->lazyValue(structure_slot);
    RETURN_IF_EXCEPTION(scope, {});
    auto* sink = new FileSinkRecord(global);
    sink->chunk_size = chunk_size;
    auto* wrapper = JSFileSink::create(global->vm(), JSC::jsCast<JSC::Structure*>(structure), sink);
    auto started = start_sink(*sink, target, target.mode);
    if (!started && started.error().errnum == ENXIO && !target.path.empty() && web::installed_file_copy_starter()) {
        open_when_read(*sink, target.path);
        return wrapper;
    }
    if (!started) {
        throw_system_error(global, scope, started.error());
        return {};
    }
    return wrapper;
}

uint64_t live_file_sink_count() { return live_file_sinks.load(std::memory_order_relaxed); }

void install_file_sink()
{
    web::set_file_sink_factory(create_started_file_sink);
    Host::register_lazy_value(structure_slot, [](GlobalObject* global, JSC::VM& vm) -> JSC::JSCell* {
        const web::SinkMembers members { sinkClose, sinkFlush, sinkEnd, sinkStart, sinkWrite, sinkRef, sinkUnref, sinkGetFd };
        JSC::JSObject* prototype = web::make_sink_prototype(vm, global, "FileSink"_s, 2, members, callFileSink, constructFileSink, constructor_slot);
        return JSFileSink::createStructure(vm, global, prototype);
    });
    Host::register_lazy_value(constructor_slot, [](GlobalObject* global, JSC::VM&) -> JSC::JSCell* {
        return constructor_made_with(global, structure_slot, constructor_slot);
    });
}

}  // namespace kiv
