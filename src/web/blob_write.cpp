// Kiv.write(destination, data, options): the namespace function's checks, then the data (a string,
// bytes, a Blob, or a Response or Request body once it has arrived) written into a path, a file
// descriptor or a file Blob; a promise of the number of bytes written.
#include "engine/engine_pch.h"

#include <fcntl.h>

#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/JSNativeStdFunction.h>
#include <JavaScriptCore/JSPromise.h>

#include "engine/byte_views.h"
#include "engine/error_builders.h"
#include "engine/error_code_cache.h"
#include "engine/error_objects.h"
#include "engine/global_object.h"
#include "engine/kiv_namespace.h"
#include "platform/limits.h"
#include "sys/file_helpers.h"
#include "sys/syscalls.h"
#include "sys/waiting_writes.h"
#include "web/blob.h"

namespace kiv::web {

namespace {

using JSC::JSValue;

constexpr ASCIILiteral no_data = "Kiv.write(pathOrFdOrBlob, blob) expects a Blob-y thing to write"_s;

struct Destination {
    std::string path;
    Fd fd = fd_none;
};

struct WriteOptions {
    bool create_path = true;
    mode_t mode = 0664;
    bool has_mode = false;
};

FileCopyStarter file_copy_starter = nullptr;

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

std::expected<size_t, SysError> write_bytes(const Destination& destination, std::span<const uint8_t> bytes, const WriteOptions& options)
{
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (destination.fd != fd_none) {
        // A descriptor can be a pipe its reader made non-blocking: waited on, never cut short.
        if (auto written = sys::write_all_waiting(destination.fd, text); !written)
            return std::unexpected(written.error());
        return bytes.size();
    }
    constexpr int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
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
    auto written = sys::write_all(*opened, text);
    (void)sys::close(*opened);
    if (!written) {
        SysError error = written.error();
        error.path = destination.path;
        return std::unexpected(std::move(error));
    }
    return bytes.size();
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

JSValue settled(JSC::JSGlobalObject* global, const std::expected<size_t, SysError>& written)
{
    if (!written)
        return JSC::JSPromise::rejectedPromise(global, error_value(global, written.error()));
    return JSC::JSPromise::resolvedPromise(global, JSC::jsNumber(*written));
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
JSValue write_body(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSC::JSObject* body, const Destination& destination, const WriteOptions& options)
{
    JSC::VM& vm = global->vm();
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
        auto written = write_bytes(destination, bytes, options);
        if (written)
            kept->resolve(lexical, JSC::jsNumber(*written));
        else
            kept->reject(lexical, error_value(lexical, written.error()));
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

JSC_DEFINE_HOST_FUNCTION(kivWrite, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    Destination destination;
    if (!read_destination(global, scope, frame->argument(0), destination))
        return {};
    if (frame->argumentCount() < 2)
        return throw_plain(global, scope, no_data);
    WriteOptions options;
    if (!read_options(global, scope, frame->argument(2), options))
        return {};
    JSValue data = frame->argument(1);
    if (data.isString()) {
        WTF::CString utf8 = data.toWTFString(global).utf8();
        RETURN_IF_EXCEPTION(scope, {});
        return JSValue::encode(settled(global, write_bytes(destination, std::span(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.length()), options)));
    }
    if (Blob* blob = blob_of(JSValue::encode(data))) {
        if (!blob->store || !blob->store->is_file())
            return JSValue::encode(settled(global, write_bytes(destination, blob->view(), options)));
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
        return JSValue::encode(settled(global, write_bytes(destination, bytes, options)));
    }
    ArrayBufferViewRecord record;
    if (JSValue__asArrayBuffer(JSValue::encode(data), global, &record))
        return JSValue::encode(settled(global, write_bytes(destination, std::span<const uint8_t>(record.ptr, record.byte_len), options)));
    RETURN_IF_EXCEPTION(scope, {});
    if (data.isObject())
        RELEASE_AND_RETURN(scope, JSValue::encode(write_body(global, scope, JSC::asObject(data), destination, options)));
    return throw_plain(global, scope, no_data);
}

}  // namespace

void set_file_copy_starter(FileCopyStarter starter) { file_copy_starter = starter; }

void install_kiv_write()
{
    Host::register_kiv_function("write", kivWrite);
}

}  // namespace kiv::web
