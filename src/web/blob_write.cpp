// Kiv.write(destination, data, options): the namespace function's checks, then the data (a string,
// bytes, a Blob, or a Response or Request body once it has arrived) written into a path, a file
// descriptor or a file Blob; a promise of the number of bytes written.
#include "engine/engine_pch.h"

#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/JSNativeStdFunction.h>
#include <JavaScriptCore/JSPromise.h>

#include "engine/argument_errors.h"
#include "engine/builtin_names.h"
#include "engine/byte_views.h"
#include "engine/error_builders.h"
#include "engine/error_code_cache.h"
#include "engine/error_objects.h"
#include "engine/global_object.h"
#include "engine/kiv_namespace.h"
#include "engine/vm_client_data.h"
#include "platform/limits.h"
#include "sys/file_helpers.h"
#include "sys/syscalls.h"
#include "sys/waiting_writes.h"
#include "web/blob.h"
#include "web/web_classes.h"

namespace kiv::web {

namespace {

using JSC::JSValue;

constexpr ASCIILiteral no_data = "Kiv.write(pathOrFdOrBlob, blob) expects a Blob-y thing to write"_s;

struct Destination {
    std::string path;
    Fd fd = fd_none;
    bool descriptor_blob = false;  // a Blob over a descriptor, not a bare descriptor number
};

struct WriteOptions {
    bool create_path = true;
    bool create_path_given = false;
    mode_t mode = 0664;
    bool has_mode = false;
};

FileCopyStarter file_copy_starter = nullptr;
S3Hooks s3_hooks;

// The parent folders of `path`, made when a write finds them missing.
Maybe<void> make_parents(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return {};
    std::string parent = path.substr(0, slash);
    if (parent.size() >= plat::path_max)
        return std::unexpected(SysError::with_path(ENAMETOOLONG, SyscallTag::mkdir, parent));
    std::vector<char> scratch(plat::path_max);
    return sys::mkdir_recursive(scratch, parent.c_str(), parent.size(), 0777);
}

// What the write on the loop did: all bytes out, or an open descriptor (a FIFO whose reader is
// slow) that took `written` bytes before it filled up.
struct WriteOutcome {
    size_t written = 0;
    Fd unfinished = fd_none;
};

std::expected<WriteOutcome, SysError> write_bytes(const Destination& destination, std::span<const uint8_t> bytes, const WriteOptions& options)
{
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (destination.fd != fd_none) {
        // A descriptor can be a pipe its reader made non-blocking: waited on, never cut short.
        if (auto written = sys::write_all_waiting(destination.fd, text); !written)
            return std::unexpected(written.error());
        return WriteOutcome { bytes.size() };
    }
    // Not blocking: a FIFO without a reader fails with ENXIO instead of stopping the loop until one
    // comes (write_bytes_settled then hands the write to the pool); a regular file ignores it.
    constexpr int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK;
    auto opened = sys::open(destination.path, flags, options.mode);
    if (!opened && opened.error().errnum == ENOENT && options.create_path) {
        if (auto made = make_parents(destination.path); !made)
            return std::unexpected(made.error());
        opened = sys::open(destination.path, flags, options.mode);
    }
    if (!opened) {
        SysError error = opened.error();
        if (error.path.empty())
            error.path = destination.path;
        return std::unexpected(std::move(error));
    }
    // A FIFO takes what its reader has room for; a full one (EAGAIN) leaves the rest to the caller.
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t wrote = ::write(*opened, text.data() + done, std::min<size_t>(text.size() - done, SSIZE_MAX));
        if (wrote > 0) {
            done += static_cast<size_t>(wrote);
            continue;
        }
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return WriteOutcome { done, *opened };
        SysError error = SysError::with_path(wrote < 0 ? errno : EIO, SyscallTag::write, destination.path);
        (void)sys::close(*opened);
        return std::unexpected(std::move(error));
    }
    (void)sys::close(*opened);
    return WriteOutcome { bytes.size() };
}

// A plain Error with exactly `message`.
JSC::EncodedJSValue throw_plain(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, ASCIILiteral message)
{
    JSC::throwException(global, scope, JSC::createError(global, WTF::String(message)));
    return {};
}

JSValue error_value(JSC::JSGlobalObject* global, const SysError& error)
{
    SystemError record = error.to_system_error();
    return JSValue::decode(SystemError__toErrorInstance(&record, global));
}

// A promise of the bytes written: at once, or, for a FIFO that has no reader yet or no room, when
// the pool has opened it (waiting for the reader) or written the rest (waiting as the reader drains
// it), so the loop runs on meanwhile.
JSValue write_bytes_settled(JSC::JSGlobalObject* global, const Destination& destination, std::span<const uint8_t> bytes, const WriteOptions& options)
{
    auto written = write_bytes(destination, bytes, options);
    const bool no_reader = !written && written.error().errnum == ENXIO && destination.fd == fd_none;
    const bool no_room = written && written->unfinished != fd_none;
    if ((no_reader || no_room) && file_copy_starter) {
        FileCopyRequest request;
        request.destination.path = destination.path;
        // The mode a created file gets, as the open here gives it.
        request.mode = options.mode;
        request.has_mode = true;
        request.create_path = options.create_path;
        size_t sent = no_room ? written->written : 0;
        request.bytes.assign(bytes.begin() + sent, bytes.end());
        request.writes_bytes = true;
        if (no_room) {
            request.destination.fd = written->unfinished;
            request.written_before = sent;
        }
        return file_copy_starter(global, std::move(request));
    }
    if (!written)
        return JSC::JSPromise::rejectedPromise(global, error_value(global, written.error()));
    if (no_room) {
        // No pool (not started with an event loop): the rest is waited for here.
        std::string_view rest(reinterpret_cast<const char*>(bytes.data()) + written->written, bytes.size() - written->written);
        auto finished = sys::write_all_waiting(written->unfinished, rest);
        (void)sys::close(written->unfinished);
        if (!finished) {
            SysError error = finished.error();
            error.path = destination.path;
            return JSC::JSPromise::rejectedPromise(global, error_value(global, error));
        }
    }
    return JSC::JSPromise::resolvedPromise(global, JSC::jsNumber(bytes.size()));
}

// A path string, a file: URL or a Buffer of path bytes.
bool read_path(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSValue value, std::string& path)
{
    if (value.isString()) {
        WTF::CString utf8 = value.toWTFString(global).utf8();
        RETURN_IF_EXCEPTION(scope, false);
        path.assign(utf8.data(), utf8.length());
        return true;
    }
    if (!value.isObject())
        return false;
    ArrayBufferViewRecord record;
    if (JSValue__asArrayBuffer(JSValue::encode(value), global, &record) && record.cell_type != ByteViewType::ArrayBuffer) {
        path.assign(reinterpret_cast<const char*>(record.ptr), record.byte_len);
        return true;
    }
    WTF::String url_path = file_url_path(global, JSC::asObject(value));
    RETURN_IF_EXCEPTION(scope, false);
    if (url_path.isNull())
        return false;
    WTF::CString utf8 = url_path.utf8();
    path.assign(utf8.data(), utf8.length());
    return true;
}

bool read_destination(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSValue value, Destination& destination)
{
    if (value.isNumber()) {
        double number = value.asNumber();
        if (number != std::trunc(number) || number < 0 || number > 2147483647.0) {
            Host::throwOutOfRangeErrorWithBounds(scope, global, "fd"_s, value, 0, 2147483647.0);
            return false;
        }
        destination.fd = static_cast<Fd>(number);
        return true;
    }
    if (Blob* blob = blob_of(JSValue::encode(value))) {
        if (!blob->store) {
            throw_plain(global, scope, "Cannot write to a detached Blob"_s);
            return false;
        }
        if (!blob->store->is_file()) {
            throw_plain(global, scope, "Cannot write to a Blob backed by bytes, which are always read-only"_s);
            return false;
        }
        destination.path = blob->store->path;
        destination.fd = blob->store->is_fd() ? blob->store->fd : fd_none;
        destination.descriptor_blob = blob->store->is_fd();
        return true;
    }
    bool read = read_path(global, scope, value, destination.path);
    RETURN_IF_EXCEPTION(scope, false);
    if (!read || destination.path.empty()) {
        throw_plain(global, scope, "Expected file path string or file descriptor"_s);
        return false;
    }
    return true;
}

bool read_options(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSValue value, WriteOptions& options)
{
    JSC::VM& vm = global->vm();
    if (value.isUndefinedOrNull())
        return true;
    if (!value.isObject()) {
        Host::throwErrorWithCode(global, scope, ErrorCode::ERR_INVALID_ARG_TYPE, "Expected options to be a object for 'write'."_s);
        return false;
    }
    JSC::JSObject* object = JSC::asObject(value);
    JSValue create_path = object->get(global, JSC::Identifier::fromString(vm, "createPath"_s));
    RETURN_IF_EXCEPTION(scope, false);
    bool empty_text = create_path.isString() && !JSC::asString(create_path)->length();
    if (!create_path.isUndefinedOrNull() && !empty_text) {
        if (!create_path.isBoolean()) {
            Host::throwErrorWithCode(global, scope, ErrorCode::ERR_INVALID_ARG_TYPE, "Expected options.createPath to be a boolean for 'write'."_s);
            return false;
        }
        options.create_path = create_path.asBoolean();
        options.create_path_given = true;
    }
    JSValue mode = object->get(global, JSC::Identifier::fromString(vm, "mode"_s));
    RETURN_IF_EXCEPTION(scope, false);
    if (!mode.isUndefinedOrNull()) {
        if (!mode.isNumber()) {
            Host::throwErrorWithCode(global, scope, ErrorCode::ERR_INVALID_ARG_TYPE, "Expected options.mode to be a number for 'write'."_s);
            return false;
        }
        double number = std::trunc(mode.asNumber());
        if (!(number >= 0 && number <= 511)) {
            Host::throwOutOfRangeErrorWithBounds(scope, global, "mode"_s, mode, 0, 511);
            return false;
        }
        options.mode = static_cast<mode_t>(number);
        options.has_mode = true;
    }
    return true;
}

// A Response or Request (anything with an arrayBuffer method that is not bytes or a Blob): its
// body is written once it has arrived.
JSValue write_stream(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSC::JSObject* stream, const Destination& destination, const WriteOptions& options);
bool is_readable_stream(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSC::JSObject* object);

JSValue write_body(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSC::JSObject* body, const Destination& destination, const WriteOptions& options)
{
    JSC::VM& vm = global->vm();
    // An unread body with a stream (a fetched response, a streamed one) is written as it arrives,
    // never held whole; a read one fails through arrayBuffer() as a second read does.
    JSValue used = body->get(global, JSC::Identifier::fromString(vm, "bodyUsed"_s));
    RETURN_IF_EXCEPTION(scope, {});
    if (used.isFalse()) {
        JSValue stream = body->get(global, JSC::Identifier::fromString(vm, "body"_s));
        RETURN_IF_EXCEPTION(scope, {});
        if (stream.isObject()) {
            bool is_stream = is_readable_stream(global, scope, JSC::asObject(stream));
            RETURN_IF_EXCEPTION(scope, {});
            if (is_stream)
                RELEASE_AND_RETURN(scope, write_stream(global, scope, JSC::asObject(stream), destination, options));
        }
    }
    JSValue read = body->get(global, JSC::Identifier::fromString(vm, "arrayBuffer"_s));
    RETURN_IF_EXCEPTION(scope, {});
    auto call = JSC::getCallData(read);
    if (call.type == JSC::CallData::Type::None) {
        throw_plain(global, scope, no_data);
        return {};
    }
    JSC::MarkedArgumentBuffer none;
    JSValue arrived = JSC::call(global, read, call, body, none);
    RETURN_IF_EXCEPTION(scope, {});
    auto* promise = JSC::jsDynamicCast<JSC::JSPromise*>(arrived);
    if (!promise)
        promise = JSC::JSPromise::resolvedPromise(global, arrived);
    RETURN_IF_EXCEPTION(scope, {});
    auto* result = JSC::JSPromise::create(vm, global->promiseStructure());
    JSC::Strong<JSC::JSPromise> kept(vm, result);
    auto* fulfilled = JSC::JSNativeStdFunction::create(vm, global, 1, "write"_s, [kept, destination, options](JSC::JSGlobalObject* lexical, JSC::CallFrame* frame) mutable {
        ArrayBufferViewRecord record;
        std::span<const uint8_t> bytes;
        if (JSValue__asArrayBuffer(JSValue::encode(frame->argument(0)), lexical, &record))
            bytes = std::span<const uint8_t>(record.ptr, record.byte_len);
        kept->resolve(lexical, write_bytes_settled(lexical, destination, bytes, options));
        return JSValue::encode(JSC::jsUndefined());
    });
    auto* rejected = JSC::JSNativeStdFunction::create(vm, global, 1, "write"_s, [kept](JSC::JSGlobalObject* lexical, JSC::CallFrame* frame) mutable {
        kept->reject(lexical, frame->argument(0));
        return JSValue::encode(JSC::jsUndefined());
    });
    promise->performPromiseThen(global, fulfilled, rejected, JSC::jsUndefined());
    RETURN_IF_EXCEPTION(scope, {});
    return result;
}

// node:stream/web's whole-stream read, kept on the ReadableStream class; given a sink, it moves the
// stream into it.
JSValue stream_reader(JSC::JSGlobalObject* global, JSC::ThrowScope& scope)
{
    JSC::JSCell* stream_class = JSC::jsCast<Host::GlobalObject*>(global)->lazyValue(web_slots::readable_stream_class);
    RETURN_IF_EXCEPTION(scope, {});
    auto* client_data = kiv::WebCore::JSVMClientData::from(global->vm());
    if (!stream_class || !client_data)
        return {};
    JSValue read = JSC::asObject(stream_class)->get(global, client_data->builtinNames().readBodyStreamPrivateName());
    RETURN_IF_EXCEPTION(scope, {});
    return read;
}

bool is_readable_stream(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSC::JSObject* object)
{
    auto* client_data = kiv::WebCore::JSVMClientData::from(global->vm());
    if (!client_data)
        return false;
    bool has = object->hasOwnProperty(global, client_data->builtinNames().readableStreamControllerPrivateName());
    RETURN_IF_EXCEPTION(scope, false);
    return has;
}

// A sink over `target` (`owned`, a descriptor the sink copies, is closed once it is made), then
// node:stream/web's whole-stream read of `stream` into it: the read's promise, a rejected one when
// the sink cannot be made.
JSValue stream_into_sink(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSC::JSObject* stream, const FileSinkTarget& target, Fd owned)
{
    JSValue read = stream_reader(global, scope);
    if (scope.exception() || !read) {
        if (owned != fd_none)
            (void)sys::close(owned);
        if (scope.exception())
            return {};
        return JSC::JSPromise::rejectedPromise(global, JSC::createError(global, "Writing a stream needs node:stream/web and an event loop"_s));
    }
    JSValue sink = installed_file_sink_factory()(global, scope, target, JSC::jsUndefined());
    if (owned != fd_none)
        (void)sys::close(owned);
    if (scope.exception()) {
        // The open's failure, as a rejection like the other writes' failures.
        JSC::Exception* thrown = scope.exception();
        if (global->vm().isTerminationException(thrown))
            return {};
        scope.clearException();
        return JSC::JSPromise::rejectedPromise(global, thrown->value());
    }
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(stream);
    arguments.append(sink);
    RELEASE_AND_RETURN(scope, JSC::call(global, read, JSC::getCallData(read), JSC::jsUndefined(), arguments));
}

// A stream into a FIFO that has no reader yet: the pool opens it (the open waits for the reader),
// then the stream goes into a sink over that descriptor.
JSValue write_stream_once_open(JSC::JSGlobalObject* global, JSC::JSObject* stream, const FileSinkTarget& target)
{
    JSC::VM& vm = global->vm();
    FileCopyRequest request;
    request.destination.path = target.path;
    request.opens_only = true;
    auto* opening = JSC::jsDynamicCast<JSC::JSPromise*>(file_copy_starter(global, std::move(request)));
    if (!opening)
        return JSC::jsUndefined();
    auto* result = JSC::JSPromise::create(vm, global->promiseStructure());
    JSC::Strong<JSC::JSPromise> kept(vm, result);
    JSC::Strong<JSC::JSObject> kept_stream(vm, stream);
    auto* opened = JSC::JSNativeStdFunction::create(vm, global, 1, "write"_s, [kept, kept_stream](JSC::JSGlobalObject* lexical, JSC::CallFrame* frame) mutable -> EncodedJSValue {
        auto scope = DECLARE_THROW_SCOPE(lexical->vm());
        FileSinkTarget fifo;
        fifo.fd = frame->argument(0).toInt32(lexical);
        JSValue written = stream_into_sink(lexical, scope, kept_stream.get(), fifo, fifo.fd);
        RETURN_IF_EXCEPTION(scope, {});
        kept->resolve(lexical, written);
        return JSValue::encode(JSC::jsUndefined());
    });
    auto* failed = JSC::JSNativeStdFunction::create(vm, global, 1, "write"_s, [kept](JSC::JSGlobalObject* lexical, JSC::CallFrame* frame) mutable {
        kept->reject(lexical, frame->argument(0));
        return JSValue::encode(JSC::jsUndefined());
    });
    opening->performPromiseThen(global, opened, failed, JSC::jsUndefined());
    return result;
}

// A ReadableStream: its chunks go into a file sink as they come, so the stream is never held whole;
// a promise of the bytes written. A path is created (with its folders, unless createPath is false)
// and truncated; a descriptor is written where it stands.
JSValue write_stream(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSC::JSObject* stream, const Destination& destination, const WriteOptions& options)
{
    JSValue read = stream_reader(global, scope);
    RETURN_IF_EXCEPTION(scope, {});
    auto call = read ? JSC::getCallData(read) : JSC::CallData();
    if (call.type == JSC::CallData::Type::None || !installed_file_sink_factory()) {
        throw_plain(global, scope, "Writing a stream needs node:stream/web and an event loop"_s);
        return {};
    }
    // A locked stream fails before the file is opened, which would truncate it.
    auto* client_data = kiv::WebCore::JSVMClientData::from(global->vm());
    JSValue reader = stream->get(global, client_data->builtinNames().readerPrivateName());
    RETURN_IF_EXCEPTION(scope, {});
    if (!reader.isUndefined())
        return JSC::JSPromise::rejectedPromise(global, JSC::createTypeError(global, "ReadableStream is locked"_s));
    FileSinkTarget target;
    target.path = destination.fd == fd_none ? destination.path : std::string();
    target.fd = destination.fd == fd_none ? -1 : destination.fd;
    target.mode = options.mode;
    if (!target.path.empty() && options.create_path) {
        struct stat info;
        if (::stat(target.path.c_str(), &info) != 0 && errno == ENOENT) {
            if (auto made = make_parents(target.path); !made)
                return JSC::JSPromise::rejectedPromise(global, error_value(global, made.error()));
        }
    }
    // A FIFO is opened here for the sink, whose own open fails while no reader is there. Not
    // blocking: with a reader the open succeeds at once; without one it fails with ENXIO and the
    // pool's open waits for the reader while the loop runs on.
    Fd fifo = fd_none;
    if (!target.path.empty()) {
        struct stat info;
        if (::stat(target.path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode)) {
            auto opened = sys::open(target.path, O_WRONLY | O_CLOEXEC | O_NONBLOCK, options.mode);
            if (!opened && opened.error().errnum == ENXIO && file_copy_starter)
                RELEASE_AND_RETURN(scope, write_stream_once_open(global, stream, target));
            if (!opened) {
                SysError error = opened.error();
                if (error.path.empty())
                    error.path = target.path;
                return JSC::JSPromise::rejectedPromise(global, error_value(global, error));
            }
            fifo = *opened;
            target.fd = fifo;
            target.path.clear();
        }
    }
    RELEASE_AND_RETURN(scope, stream_into_sink(global, scope, stream, target, fifo));
}

EncodedJSValue write_to(JSC::JSGlobalObject* global, JSValue to, JSValue data, JSValue given_options, bool has_data)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (s3_hooks.write && has_data) {
        bool handled = false;
        EncodedJSValue result = s3_hooks.write(global, to, data, given_options, handled);
        if (handled)
            return result;
    }
    Destination destination;
    if (!read_destination(global, scope, to, destination))
        return {};
    if (!has_data)
        return throw_plain(global, scope, no_data);
    WriteOptions options;
    if (!read_options(global, scope, given_options, options))
        return {};
    // Asked for explicitly, folders for a descriptor cannot be made: say so rather than ignore it.
    if (destination.descriptor_blob && options.create_path_given && options.create_path) {
        Host::throwErrorWithCode(global, scope, ErrorCode::ERR_INVALID_ARG_TYPE, "Cannot create a directory for a file descriptor"_s);
        return {};
    }
    if (data.isString()) {
        WTF::CString utf8 = data.toWTFString(global).utf8();
        RETURN_IF_EXCEPTION(scope, {});
        return JSValue::encode(write_bytes_settled(global, destination, std::span(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.length()), options));
    }
    if (Blob* blob = blob_of(JSValue::encode(data))) {
        if (!blob->store || !blob->store->is_file())
            return JSValue::encode(write_bytes_settled(global, destination, blob->view(), options));
        // A file (or a slice of one) into a file: the kernel copies it off this thread.
        if (file_copy_starter) {
            FileCopyRequest request;
            request.destination.path = destination.fd == fd_none ? destination.path : std::string();
            request.destination.fd = destination.fd == fd_none ? -1 : destination.fd;
            request.source.path = blob->store->path;
            request.source.fd = blob->store->is_fd() ? blob->store->fd : -1;
            request.offset = blob->offset;
            request.length_limit = std::min<uint64_t>(blob->size, Blob::to_end - 1);
            request.mode = options.mode;
            request.has_mode = options.has_mode;
            request.create_path = options.create_path;
            request.source_store = blob->store;
            RELEASE_AND_RETURN(scope, JSValue::encode(file_copy_starter(global, std::move(request))));
        }
        std::vector<uint8_t> bytes;
        int error = 0;
        bool failed_open = false;
        if (!blob->read_window(bytes, error, failed_open))
            return JSValue::encode(JSC::JSPromise::rejectedPromise(global, error_value(global, SysError::with_path(error, failed_open ? SyscallTag::open : SyscallTag::read, blob->store->path))));
        return JSValue::encode(write_bytes_settled(global, destination, bytes, options));
    }
    ArrayBufferViewRecord record;
    if (JSValue__asArrayBuffer(JSValue::encode(data), global, &record))
        return JSValue::encode(write_bytes_settled(global, destination, std::span<const uint8_t>(record.ptr, record.byte_len), options));
    RETURN_IF_EXCEPTION(scope, {});
    if (data.isObject()) {
        bool stream = is_readable_stream(global, scope, JSC::asObject(data));
        RETURN_IF_EXCEPTION(scope, {});
        if (stream)
            RELEASE_AND_RETURN(scope, JSValue::encode(write_stream(global, scope, JSC::asObject(data), destination, options)));
        RELEASE_AND_RETURN(scope, JSValue::encode(write_body(global, scope, JSC::asObject(data), destination, options)));
    }
    return throw_plain(global, scope, no_data);
}

JSC_DEFINE_HOST_FUNCTION(kivWrite, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    return write_to(global, frame->argument(0), frame->argument(1), frame->argument(2), frame->argumentCount() >= 2);
}

}  // namespace

EncodedJSValue kiv_write(JSC::JSGlobalObject* global, JSValue destination, JSValue data, JSValue options)
{
    return write_to(global, destination, data, options, true);
}

void set_s3_hooks(const S3Hooks& hooks) { s3_hooks = hooks; }
const S3Hooks& installed_s3_hooks() { return s3_hooks; }

void set_file_copy_starter(FileCopyStarter starter) { file_copy_starter = starter; }
FileCopyStarter installed_file_copy_starter() { return file_copy_starter; }

namespace {
ImageHooks image_hooks;
}

void set_image_hooks(const ImageHooks& hooks) { image_hooks = hooks; }
const ImageHooks& installed_image_hooks() { return image_hooks; }

HostCallResult Blob::image(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue self)
{
    if (!image_hooks.image_of_blob) {
        JSGlobalObject::throw_message(global, "Kiv.Image is not built");
        return HostCallResult::thrown();
    }
    EncodedJSValue image = image_hooks.image_of_blob(global, self, JSC::JSValue::encode(frame->argument(0)));
    return image ? HostCallResult::ok(image) : HostCallResult::thrown();
}

void install_kiv_write()
{
    Host::register_kiv_function("write", kivWrite);
}

}  // namespace kiv::web
