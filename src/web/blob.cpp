#include "web/blob.h"

#include <atomic>
#include <JavaScriptCore/ArrayBuffer.h>
#include <JavaScriptCore/GetterSetter.h>
#include <JavaScriptCore/IteratorOperations.h>
#include <JavaScriptCore/JSArrayBuffer.h>
#include <JavaScriptCore/JSArrayBufferView.h>
#include <JavaScriptCore/JSONObject.h>
#include <JavaScriptCore/JSPromise.h>
#include <JavaScriptCore/JSTypedArrays.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <wtf/text/StringBuilder.h>

#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/builtin_names.h"
#include "engine/vm_client_data.h"
#include "engine/error_code_cache.h"
#include "engine/global_object.h"
#include "engine/error_builders.h"
#include "engine/error_objects.h"
#include "engine/kiv_namespace.h"
#include "web/mime_type.h"
#include "sys/sys_error.h"
#include "web/blob.generated.h"
#include "web/class_setup.h"
#include "web/web_classes.h"
#include "web/web_globals.h"

namespace kiv::web {

using JSC::JSValue;
using Host::GlobalObject;

namespace {

// Until the blob was made as a File, lastModified reads as this (2^52 - 1).
constexpr double no_last_modified = 4503599627370495.0;

// The default size of the chunks of blob.stream().
constexpr double default_stream_chunk = 64 * 1024;

struct PendingPart {
    WTF::String text;             // a string part (converted when the options are known)
    std::vector<uint8_t> bytes;   // a buffer or blob part
    bool is_text = false;
};

void append_bytes(std::vector<uint8_t>& out, std::span<const uint8_t> bytes)
{
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// "native" line endings on this platform: CR LF and lone CR become LF.
WTF::String convert_line_endings(const WTF::String& text)
{
    if (text.find('\r') == WTF::notFound)
        return text;
    WTF::StringBuilder builder;
    unsigned length = text.length();
    for (unsigned i = 0; i < length; i++) {
        char16_t c = text[i];
        if (c == '\r') {
            builder.append('\n');
            if (i + 1 < length && text[i + 1] == '\n')
                i++;
        } else {
            builder.append(c);
        }
    }
    return builder.toString();
}

void append_text(std::vector<uint8_t>& out, const WTF::String& text)
{
    if (text.isEmpty())
        return;
    // Lenient conversion writes U+FFFD for a lone surrogate, as a USVString asks.
    WTF::CString utf8 = text.utf8(WTF::LenientConversion);
    append_bytes(out, std::span(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.length()));
}

// The bytes an ArrayBuffer or a view shows; false for any other value.
bool buffer_source_bytes(JSValue value, std::span<const uint8_t>& bytes)
{
    if (auto* buffer = JSC::jsDynamicCast<JSC::JSArrayBuffer*>(value)) {
        JSC::ArrayBuffer* impl = buffer->impl();
        bytes = impl ? std::span(static_cast<const uint8_t*>(impl->data()), impl->byteLength()) : std::span<const uint8_t>();
        return true;
    }
    if (auto* view = JSC::jsDynamicCast<JSC::JSArrayBufferView*>(value)) {
        if (view->isDetached()) {
            bytes = {};
            return true;
        }
        bytes = std::span(static_cast<const uint8_t*>(view->vector()), view->byteLength());
        return true;
    }
    return false;
}

// Reads the blob parts; false with an exception pending.
JSC::JSObject* system_error_of(JSC::JSGlobalObject* global, int error, SyscallTag syscall, const std::string& path);

bool read_parts(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSValue parts, std::vector<PendingPart>& out)
{
    if (parts.isUndefined())
        return true;
    if (!parts.isObject()) {
        Host::throwErrorWithCode(global, scope, ErrorCode::ERR_INVALID_ARG_TYPE, "The \"blobParts\" argument must be a sequence."_s);
        return false;
    }
    JSC::forEachInIterable(global, parts, [&](JSC::VM&, JSC::JSGlobalObject* g, JSValue item) {
        PendingPart part;
        std::span<const uint8_t> bytes;
        if (buffer_source_bytes(item, bytes)) {
            append_bytes(part.bytes, bytes);
        } else if (Blob* blob = blob_of(JSValue::encode(item))) {
            // A file's bytes are read now: the new blob holds them, not the file.
            if (blob->store && blob->store->is_file()) {
                std::vector<uint8_t> read;
                int error = 0;
                bool failed_open = false;
                if (!blob->read_window(read, error, failed_open)) {
                    if (error == Blob::changed_error)
                        JSC::throwException(g, scope, create_dom_exception(g, "NotReadableError"_s, "The blob could not be read"_s));
                    else
                        JSC::throwException(g, scope, system_error_of(g, error, failed_open ? SyscallTag::open : SyscallTag::read, blob->store->path));
                    return;
                }
                append_bytes(part.bytes, std::span<const uint8_t>(read.data(), read.size()));
            } else {
                append_bytes(part.bytes, blob->view());
            }
        } else {
            part.text = item.toWTFString(g);
            if (scope.exception())
                return;
            part.is_text = true;
        }
        out.push_back(std::move(part));
    });
    return !scope.exception();
}

// Reads `endings` and `type` of a Blob or File options dictionary; false with an exception pending.
bool read_options(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSValue options, bool& native_endings, WTF::String& type, bool file, double& last_modified, bool& has_last_modified)
{
    if (options.isUndefinedOrNull())
        return true;
    if (!options.isObject()) {
        Host::throwErrorWithCode(global, scope, ErrorCode::ERR_INVALID_ARG_TYPE, "The \"options\" argument must be of type object."_s);
        return false;
    }
    JSC::VM& vm = global->vm();
    JSC::JSObject* object = options.getObject();
    JSValue endings = object->get(global, JSC::Identifier::fromString(vm, "endings"_s));
    RETURN_IF_EXCEPTION(scope, false);
    if (!endings.isUndefined()) {
        WTF::String text = endings.toWTFString(global);
        RETURN_IF_EXCEPTION(scope, false);
        if (text == "native"_s)
            native_endings = true;
        else if (text != "transparent"_s) {
            Host::throwErrorWithCode(global, scope, ErrorCode::ERR_INVALID_ARG_VALUE,
                makeString("The property 'options.endings' must be one of: 'transparent', 'native'. Received '"_s, text, "'"_s));
            return false;
        }
    }
    if (file) {
        JSValue modified = object->get(global, JSC::Identifier::fromString(vm, "lastModified"_s));
        RETURN_IF_EXCEPTION(scope, false);
        if (!modified.isUndefined()) {
            double number = modified.toNumber(global);
            RETURN_IF_EXCEPTION(scope, false);
            // A long long: truncated, NaN and the infinities read as 0.
            last_modified = std::isfinite(number) ? std::trunc(number) : 0;
            has_last_modified = true;
        }
    }
    JSValue type_value = object->get(global, JSC::Identifier::fromString(vm, "type"_s));
    RETURN_IF_EXCEPTION(scope, false);
    if (!type_value.isUndefined()) {
        WTF::String text = type_value.toWTFString(global);
        RETURN_IF_EXCEPTION(scope, false);
        type = normalize_blob_type(text);
    }
    return true;
}

// A blob of the converted parts, their strings with the line endings asked for.
Blob* blob_of_parts(std::vector<PendingPart>& pending, bool native_endings, const WTF::String& type)
{
    auto store = adoptRef(*new BlobStore);
    if (pending.size() == 1 && !pending[0].is_text) {
        // A lone buffer part was copied once already: its bytes become the store.
        store->bytes = std::move(pending[0].bytes);
    } else {
        size_t least = 0;
        for (const PendingPart& part : pending)
            least += part.is_text ? part.text.length() : part.bytes.size();
        store->bytes.reserve(least);
        for (PendingPart& part : pending) {
            if (part.is_text)
                append_text(store->bytes, native_endings ? convert_line_endings(part.text) : part.text);
            else
                append_bytes(store->bytes, part.bytes);
        }
    }
    auto* blob = new Blob;
    blob->size = store->bytes.size();
    blob->store = WTFMove(store);
    blob->type = type;
    return blob;
}

// Relative positions of slice(): negative counts from the end, both clamped to [0, size]. The
// offsets are clamped long longs: a fraction rounds to the nearest integer, a half to the even one.
size_t relative_position(double value, size_t size)
{
    if (std::isnan(value))
        return 0;
    double length = static_cast<double>(size);
    double position = std::nearbyint(value);
    if (position < 0)
        return static_cast<size_t>(std::max(length + position, 0.0));
    return static_cast<size_t>(std::min(position, length));
}

EncodedJSValue resolved(JSC::JSGlobalObject* global, JSValue value)
{
    return JSValue::encode(JSC::JSPromise::resolvedPromise(global, value));
}

EncodedJSValue rejected_with_pending(JSC::JSGlobalObject* global, JSC::ThrowScope& scope)
{
    JSC::Exception* exception = scope.exception();
    if (!exception)
        return JSValue::encode(JSC::jsUndefined());
    JSC::VM& vm = global->vm();
    if (vm.isTerminationException(exception))
        return JSValue::encode(JSValue());
    scope.clearException();
    return JSValue::encode(JSC::JSPromise::rejectedPromise(global, exception->value()));
}

}  // namespace

JSC::JSArrayBuffer* copy_to_array_buffer(JSC::JSGlobalObject* global, std::span<const uint8_t> bytes)
{
    auto buffer = JSC::ArrayBuffer::tryCreate(bytes);
    if (!buffer)
        return nullptr;
    return JSC::JSArrayBuffer::create(global->vm(), global->arrayBufferStructure(JSC::ArrayBufferSharingMode::Default), WTFMove(buffer));
}

JSC::JSUint8Array* copy_to_uint8_array(JSC::JSGlobalObject* global, std::span<const uint8_t> bytes)
{
    auto* array = JSC::JSUint8Array::createUninitialized(global, global->typedArrayStructure(JSC::TypeUint8, false), bytes.size());
    if (array && !bytes.empty())
        std::memcpy(array->typedVector(), bytes.data(), bytes.size());
    return array;
}

// The text of UTF-8 bytes, a leading byte-order mark dropped and bad sequences replaced.
WTF::String decode_utf8(std::span<const uint8_t> bytes)
{
    if (bytes.size() >= 3 && bytes[0] == 0xef && bytes[1] == 0xbb && bytes[2] == 0xbf)
        bytes = bytes.subspan(3);
    if (bytes.empty())
        return emptyString();
    return WTF::String::fromUTF8ReplacingInvalidSequences(std::span(reinterpret_cast<const char8_t*>(bytes.data()), bytes.size()));
}

namespace {

Host::GlobalObject* runtime_global(JSC::JSGlobalObject* global)
{
    return JSC::jsCast<Host::GlobalObject*>(global);
}

}  // namespace

WTF::String normalize_blob_type(const WTF::String& type)
{
    for (unsigned i = 0; i < type.length(); i++) {
        char16_t c = type[i];
        if (c < 0x20 || c > 0x7e)
            return emptyString();
    }
    return type.convertToASCIILowercase();
}

std::span<const uint8_t> Blob::view() const
{
    if (!store || size == 0 || store->is_file())
        return {};
    return std::span(store->bytes.data() + offset, size);
}

static double mtime_ms(const struct stat& info)
{
    return double(info.st_mtim.tv_sec) * 1000 + double(info.st_mtim.tv_nsec) / 1e6;
}

size_t Blob::current_size() const
{
    // A snapshot file's size is the one it had when opened.
    if (!store || !store->is_file() || store->has_snapshot())
        return size;
    struct stat info;
    int status = store->is_fd() ? ::fstat(store->fd, &info) : ::stat(store->path.c_str(), &info);
    if (status != 0 || info.st_size < 0)
        return 0;
    size_t file_size = size_t(info.st_size);
    if (offset >= file_size)
        return 0;
    return std::min(size, file_size - offset);
}

bool Blob::read_window(std::vector<uint8_t>& out, int& error, bool& failed_open) const
{
    out.clear();
    if (!store || !store->is_file()) {
        auto window = view();
        out.assign(window.begin(), window.end());
        return true;
    }
    // A descriptor store reads the caller's descriptor, which stays open.
    bool owned = !store->is_fd();
    int fd = owned ? ::open(store->path.c_str(), O_RDONLY | O_CLOEXEC) : store->fd;
    failed_open = fd < 0;
    auto close_owned = [&] {
        if (owned)
            ::close(fd);
    };
    if (fd < 0) {
        error = errno;
        return false;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        error = errno;
        close_owned();
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        error = EISDIR;
        close_owned();
        return false;
    }
    if (store->changed_since_snapshot(info.st_size, mtime_ms(info))) {
        error = changed_error;
        close_owned();
        return false;
    }
    size_t wanted = size;
    if (S_ISREG(info.st_mode)) {
        size_t file_size = info.st_size > 0 ? size_t(info.st_size) : 0;
        wanted = offset >= file_size ? 0 : std::min(size, file_size - offset);
        out.resize(wanted);
        size_t done = 0;
        while (done < wanted) {
            ssize_t n = ::pread(fd, out.data() + done, wanted - done, off_t(offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                error = errno;
                close_owned();
                return false;
            }
            if (n == 0)
                break;
            done += size_t(n);
        }
        out.resize(done);
    } else {
        // A pipe or device: read to its end.
        char buffer[65536];
        while (out.size() < wanted) {
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                error = errno;
                close_owned();
                return false;
            }
            if (n == 0)
                break;
            out.insert(out.end(), buffer, buffer + n);
        }
    }
    close_owned();
    return true;
}

HostCallResult Blob::constructor(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    std::vector<PendingPart> pending;
    if (!read_parts(global, scope, frame->argument(0), pending))
        return HostCallResult::thrown();
    bool native_endings = false;
    WTF::String type = emptyString();
    double unused_time = 0;
    bool unused_flag = false;
    if (!read_options(global, scope, frame->argument(1), native_endings, type, false, unused_time, unused_flag))
        return HostCallResult::thrown();
    return HostCallResult::ok_pointer(blob_of_parts(pending, native_endings, type));
}

namespace {

// The bytes a read of `blob` sees: its window of the store, or the file read now. On failure the
// promise rejected with the system error is in `rejected`.
struct Window {
    RefPtr<BlobStore> holder;
    std::span<const uint8_t> bytes;
};

bool window_of(JSC::JSGlobalObject* global, const Blob& blob, Window& window, EncodedJSValue& rejected)
{
    window.holder = blob.store;
    if (!blob.store || !blob.store->is_file()) {
        window.bytes = blob.view();
        return true;
    }
    auto read = adoptRef(*new BlobStore);
    int error = 0;
    bool failed_open = false;
    if (!blob.read_window(read->bytes, error, failed_open)) {
        // A snapshot file fails as node's, whatever stopped the read.
        if (error == Blob::changed_error || blob.store->has_snapshot()) {
            rejected = JSValue::encode(JSC::JSPromise::rejectedPromise(global, create_dom_exception(global, "NotReadableError"_s, "The blob could not be read"_s)));
            return false;
        }
        SystemError record = SysError::with_path(error, failed_open ? SyscallTag::open : SyscallTag::read, blob.store->path).to_system_error();
        rejected = JSValue::encode(JSC::JSPromise::rejectedPromise(global, JSValue::decode(SystemError__toErrorInstance(&record, global))));
        return false;
    }
    window.bytes = std::span<const uint8_t>(read->bytes.data(), read->bytes.size());
    window.holder = WTFMove(read);
    return true;
}

JSC::JSObject* system_error_of(JSC::JSGlobalObject* global, int error, SyscallTag syscall, const std::string& path)
{
    SystemError record = SysError::with_path(error, syscall, path).to_system_error();
    return JSC::asObject(JSValue::decode(SystemError__toErrorInstance(&record, global)));
}

// readChunk(path, position, length) -> a Uint8Array of at most `length` bytes of the file from
// `position`, empty past its end; throws the system error. The file stream pulls with it, opening
// the file per chunk so that a stream dropped unread holds no descriptor.
JSC_DEFINE_HOST_FUNCTION(readFileChunk, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    WTF::String path_text = frame->argument(0).toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    double position = frame->argument(1).toNumber(global);
    double wanted = frame->argument(2).toNumber(global);
    RETURN_IF_EXCEPTION(scope, {});
    if (!(position >= 0) || !(wanted >= 0) || wanted > 64.0 * 1024 * 1024)
        return JSC::throwVMRangeError(global, scope, "Invalid file chunk"_s);
    std::string path = path_text.utf8().toStdString();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        JSC::throwException(global, scope, system_error_of(global, errno, SyscallTag::open, path));
        return {};
    }
    // A snapshot file's chunk: the file must still be as it was when opened.
    if (frame->argumentCount() > 4) {
        struct stat info;
        double size = frame->argument(3).toNumber(global);
        double modified = frame->argument(4).toNumber(global);
        if (::fstat(fd, &info) != 0 || double(info.st_size) != size || mtime_ms(info) != modified) {
            ::close(fd);
            return JSC::throwVMError(global, scope, create_dom_exception(global, "NotReadableError"_s, "The blob could not be read"_s));
        }
    }
    // Read straight into the chunk; a file that got shorter meanwhile gives a shorter copy.
    const size_t size = static_cast<size_t>(wanted);
    auto* structure = global->typedArrayStructure(JSC::TypeUint8, false);
    auto* array = JSC::JSUint8Array::createUninitialized(global, structure, size);
    RETURN_IF_EXCEPTION(scope, {});
    if (!array) {
        ::close(fd);
        return JSC::throwVMError(global, scope, JSC::createOutOfMemoryError(global));
    }
    uint8_t* into = static_cast<uint8_t*>(array->vector());
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::pread(fd, into + done, size - done, off_t(position) + off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            int error = errno;
            ::close(fd);
            JSC::throwException(global, scope, system_error_of(global, error, SyscallTag::read, path));
            return {};
        }
        if (n == 0)
            break;
        done += size_t(n);
    }
    ::close(fd);
    if (done == size)
        return JSValue::encode(array);
    auto* shorter = JSC::JSUint8Array::create(global, structure, done);
    RETURN_IF_EXCEPTION(scope, {});
    if (done)
        std::memcpy(shorter->typedVector(), into, done);
    return JSValue::encode(shorter);
}

}  // namespace

HostCallResult Blob::array_buffer(JSC::JSGlobalObject* global, JSC::CallFrame*)
{
    Window window;
    EncodedJSValue rejected;
    if (!window_of(global, *this, window, rejected))
        return HostCallResult::ok(rejected);
    JSC::JSArrayBuffer* buffer = copy_to_array_buffer(global, window.bytes);
    if (!buffer)
        return HostCallResult::ok(JSValue::encode(JSC::JSPromise::rejectedPromise(global, JSC::createOutOfMemoryError(global))));
    return HostCallResult::ok(resolved(global, buffer));
}

HostCallResult Blob::bytes(JSC::JSGlobalObject* global, JSC::CallFrame*)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    Window window;
    EncodedJSValue rejected;
    if (!window_of(global, *this, window, rejected))
        return HostCallResult::ok(rejected);
    JSC::JSUint8Array* array = copy_to_uint8_array(global, window.bytes);
    if (scope.exception() || !array) {
        if (!scope.exception())
            return HostCallResult::ok(JSValue::encode(JSC::JSPromise::rejectedPromise(global, JSC::createOutOfMemoryError(global))));
        EncodedJSValue promise = rejected_with_pending(global, scope);
        return promise ? HostCallResult::ok(promise) : HostCallResult::terminated();
    }
    return HostCallResult::ok(resolved(global, array));
}

// A blob of bytes always exists; a file blob when its path names a file that is not a directory.
EncodedJSValue Blob::exists(JSC::JSGlobalObject* global, JSC::CallFrame*)
{
    if (store && store->is_file()) {
        struct stat info;
        int status = store->is_fd() ? ::fstat(store->fd, &info) : ::stat(store->path.c_str(), &info);
        return resolved(global, JSC::jsBoolean(status == 0 && !S_ISDIR(info.st_mode)));
    }
    return resolved(global, JSC::jsBoolean(true));
}

HostCallResult Blob::json(JSC::JSGlobalObject* global, JSC::CallFrame*)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    Window window;
    EncodedJSValue rejected;
    if (!window_of(global, *this, window, rejected))
        return HostCallResult::ok(rejected);
    WTF::String text = decode_utf8(window.bytes);
    JSValue value = JSC::JSONParseWithException(global, text);
    if (scope.exception()) {
        EncodedJSValue promise = rejected_with_pending(global, scope);
        return promise ? HostCallResult::ok(promise) : HostCallResult::terminated();
    }
    return HostCallResult::ok(resolved(global, value));
}

HostCallResult Blob::text(JSC::JSGlobalObject* global, JSC::CallFrame*)
{
    Window window;
    EncodedJSValue rejected;
    if (!window_of(global, *this, window, rejected))
        return HostCallResult::ok(rejected);
    return HostCallResult::ok(resolved(global, JSC::jsString(global->vm(), decode_utf8(window.bytes))));
}

HostCallResult Blob::slice(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    size_t start = 0;
    size_t size = current_size();
    size_t end = size;
    if (!frame->argument(0).isUndefined()) {
        double value = frame->argument(0).toNumber(global);
        RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
        start = relative_position(value, size);
    }
    if (!frame->argument(1).isUndefined()) {
        double value = frame->argument(1).toNumber(global);
        RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
        end = relative_position(value, size);
    }
    WTF::String content_type = emptyString();
    if (!frame->argument(2).isUndefined()) {
        WTF::String text = frame->argument(2).toWTFString(global);
        RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
        content_type = normalize_blob_type(text);
    }
    auto* blob = new Blob;
    blob->store = store;
    blob->offset = offset + start;
    blob->size = end > start ? end - start : 0;
    blob->type = content_type;
    EncodedJSValue wrapper = create_blob(global, blob);
    RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
    return HostCallResult::ok(wrapper);
}

namespace {
FileSinkFactory file_sink_factory = nullptr;
}

void set_file_sink_factory(FileSinkFactory factory) { file_sink_factory = factory; }
FileSinkFactory installed_file_sink_factory() { return file_sink_factory; }

// blob.write(data, options): Kiv.write into this file Blob; options.type, when printable ASCII,
// becomes the Blob's type first.
HostCallResult Blob::write(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (!check_writable_file(global, scope))
        return HostCallResult::thrown();
    JSValue data = frame->argument(0);
    if (data.isUndefinedOrNull()) {
        Host::throwErrorWithCode(global, scope, ErrorCode::ERR_INVALID_ARG_TYPE, "blob.write(pathOrFdOrBlob, blob) expects a Blob-y thing to write"_s);
        return HostCallResult::thrown();
    }
    JSValue options = frame->argument(1);
    if (options.isObject()) {
        JSValue given = JSC::asObject(options)->get(global, JSC::Identifier::fromString(vm, "type"_s));
        RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
        if (given.isString()) {
            WTF::String text = given.toWTFString(global);
            RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
            bool printable = true;
            for (unsigned i = 0; i < text.length(); i++)
                printable = printable && text[i] >= 0x20 && text[i] <= 0x7e;
            if (printable && !text.isEmpty())
                type = text.convertToASCIILowercase();
        } else if (!given.isUndefinedOrNull()) {
            Host::throwErrorWithCode(global, scope, ErrorCode::ERR_INVALID_ARG_TYPE, "Expected options.type to be a string for 'write'."_s);
            return HostCallResult::thrown();
        }
    }
    EncodedJSValue written = kiv_write(global, frame->thisValue(), data, options);
    RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
    return HostCallResult::ok(written);
}

HostCallResult Blob::writer(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSValue options = frame->argument(0);
    if (!options.isUndefinedOrNull() && !options.isObject()) {
        Host::throwErrorWithCode(global, scope, ErrorCode::ERR_INVALID_ARG_TYPE, "options must be an object or undefined"_s);
        return HostCallResult::thrown();
    }
    if (!check_writable_file(global, scope))
        return HostCallResult::thrown();
    if (!file_sink_factory) {
        JSC::throwException(global, scope, JSC::createError(global, "Writing to a file Blob needs an event loop, which this thread does not have"_s));
        return HostCallResult::thrown();
    }
    RefPtr<BlobStore> held = store;
    FileSinkTarget target;
    if (held->is_path())
        target.path = held->path;
    else
        target.fd = held->fd;
    JSValue sink = file_sink_factory(global, scope, target, options.isUndefinedOrNull() ? JSC::jsUndefined() : options);
    RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
    return HostCallResult::ok(JSValue::encode(sink));
}

namespace {
// Whether reading `fd` waits for bytes that come later (a pipe, FIFO, socket or terminal), rather
// than finding them all there (a file, or a device such as /dev/zero).
bool arrives_over_time(int fd, const struct stat& info)
{
    return S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode) || (S_ISCHR(info.st_mode) && ::isatty(fd));
}
}  // namespace

HostCallResult Blob::stream(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    double chunk_size = default_stream_chunk;
    JSValue chunk = frame->argument(0);
    if (!chunk.isUndefined()) {
        if (!chunk.isNumber()) {
            JSC::throwTypeError(global, scope, "chunkSize must be a number"_s);
            return HostCallResult::thrown();
        }
        double value = chunk.asNumber();
        if (std::isfinite(value) && value >= 1)
            chunk_size = std::trunc(value);
    }
    // node:stream/web hands its blob-stream maker to native code on the ReadableStream class.
    JSC::JSCell* stream_class = runtime_global(global)->lazyValue(web_slots::readable_stream_class);
    RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
    auto* client_data = kiv::WebCore::JSVMClientData::from(vm);
    JSValue maker = stream_class && client_data
        ? JSC::asObject(stream_class)->get(global, client_data->builtinNames().createNativeReadableStreamPrivateName())
        : JSValue();
    RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
    auto call_data = maker ? JSC::getCallData(maker) : JSC::CallData();
    if (call_data.type == JSC::CallData::Type::None) {
        JSC::throwTypeError(global, scope, "ReadableStream.create"_s);
        return HostCallResult::thrown();
    }
    // A pipe, FIFO, socket or terminal is read as its bytes arrive, by a reader on the loop over a
    // descriptor of the stream's own, made at its first read from `source` (the Blob's descriptor,
    // which stays open, or its path), so that a stream never read holds nothing; a slice of one is
    // read whole.
    auto stream_descriptor = [&](JSValue source) -> JSValue {
        JSC::MarkedArgumentBuffer arguments;
        arguments.append(source);
        arguments.append(JSC::jsNumber(chunk_size));
        arguments.append(JSC::jsString(vm, WTF::String("descriptor"_s)));
        return JSC::call(global, maker, call_data, JSC::jsUndefined(), arguments);
    };
    bool whole = offset == 0 && size == to_end;
    if (store && store->is_fd() && whole) {
        struct stat info;
        if (::fstat(store->fd, &info) == 0 && arrives_over_time(store->fd, info)) {
            JSValue stream = stream_descriptor(JSC::jsNumber(store->fd));
            RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
            return HostCallResult::ok(JSValue::encode(stream));
        }
    }
    // A regular file is read a chunk per pull, from the window it has now up to its end; errors of
    // opening it are thrown now, as a whole read would. A FIFO is not opened here: its open waits
    // for a writer.
    if (store && store->is_path()) {
        struct stat named;
        if (whole && ::stat(store->path.c_str(), &named) == 0 && S_ISFIFO(named.st_mode)) {
            if (::faccessat(AT_FDCWD, store->path.c_str(), R_OK, AT_EACCESS) != 0) {
                JSC::throwException(global, scope, system_error_of(global, errno, SyscallTag::open, store->path));
                return HostCallResult::thrown();
            }
            JSValue stream = stream_descriptor(JSC::jsString(vm, WTF::String::fromUTF8(store->path.c_str())));
            RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
            return HostCallResult::ok(JSValue::encode(stream));
        }
        int fd = ::open(store->path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            JSC::throwException(global, scope, system_error_of(global, errno, SyscallTag::open, store->path));
            return HostCallResult::thrown();
        }
        struct stat info;
        int error = ::fstat(fd, &info) != 0 ? errno : 0;
        if (!error && whole && arrives_over_time(fd, info)) {
            ::close(fd);
            JSValue stream = stream_descriptor(JSC::jsString(vm, WTF::String::fromUTF8(store->path.c_str())));
            RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
            return HostCallResult::ok(JSValue::encode(stream));
        }
        ::close(fd);
        if (!error && S_ISDIR(info.st_mode))
            error = EISDIR;
        if (error) {
            JSC::throwException(global, scope, system_error_of(global, error, SyscallTag::read, store->path));
            return HostCallResult::thrown();
        }
        if (S_ISREG(info.st_mode)) {
            size_t file_size = info.st_size > 0 ? size_t(info.st_size) : 0;
            if (store->has_snapshot())
                file_size = size_t(store->snapshot_size);
            size_t start = std::min(offset, file_size);
            size_t end = start + std::min(size, file_size - start);
            JSC::MarkedArgumentBuffer arguments;
            arguments.append(JSC::jsString(vm, WTF::String::fromUTF8(store->path.c_str())));
            arguments.append(JSC::jsNumber(chunk_size));
            arguments.append(JSC::jsNumber(double(start)));
            arguments.append(JSC::jsNumber(double(end)));
            arguments.append(JSC::JSFunction::create(vm, global, 3, "readChunk"_s, readFileChunk, JSC::ImplementationVisibility::Private));
            if (store->has_snapshot()) {
                arguments.append(JSC::jsNumber(double(store->snapshot_size)));
                arguments.append(JSC::jsNumber(store->snapshot_mtime_ms));
            }
            JSValue stream = JSC::call(global, maker, call_data, JSC::jsUndefined(), arguments);
            RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
            return HostCallResult::ok(JSValue::encode(stream));
        }
    }
    // The stream reads the store in place: the view stays inside the stream's own code, which hands
    // out copies of each chunk, and holds a reference on the store until it is collected. A pipe or
    // device is read first.
    Window read;
    EncodedJSValue rejected;
    if (!window_of(global, *this, read, rejected)) {
        JSC::JSPromise* failed = JSC::jsCast<JSC::JSPromise*>(JSValue::decode(rejected));
        JSC::throwException(global, scope, failed->result(vm));
        return HostCallResult::thrown();
    }
    std::span<const uint8_t> window = read.bytes;
    auto* structure = global->typedArrayStructure(JSC::TypeUint8, false);
    JSC::JSUint8Array* bytes;
    if (window.empty()) {
        // A buffer lent over no bytes reads as detached: an empty blob streams a fresh empty array.
        bytes = JSC::JSUint8Array::create(global, structure, 0);
    } else {
        BlobStore* held = read.holder.get();
        if (held)
            held->ref();
        auto release = createSharedTask<void(void*)>([held](void*) {
            if (held)
                held->deref();
        });
        auto buffer = JSC::ArrayBuffer::createFromBytes(window, WTFMove(release));
        bytes = JSC::JSUint8Array::create(global, structure, WTFMove(buffer), 0, window.size());
    }
    RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
    if (!bytes)
        return HostCallResult::out_of_memory();
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(bytes);
    arguments.append(JSC::jsNumber(chunk_size));
    JSValue stream = JSC::call(global, maker, call_data, JSC::jsUndefined(), arguments);
    RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
    return HostCallResult::ok(JSValue::encode(stream));
}

// util.inspect's view, as node's: "Blob { size: 2, type: '' }", a File's with its name and
// lastModified too; "[Blob]" ("[MyBlob [Blob]]" for a subclass) past the depth.
HostCallResult Blob::inspect(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    auto call = inspect_call(global, scope, frame, true);
    if (!call)
        return HostCallResult::thrown();
    if (inspect_past_depth(*call)) {
        const ASCIILiteral tag = is_file ? "File"_s : "Blob"_s;
        WTF::String name = inspected_class_name(global, scope, frame->thisValue(), tag);
        RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
        JSValue text = inspect_past_depth_name(global, scope, *call, name, tag);
        RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
        return HostCallResult::ok(JSValue::encode(text));
    }
    JSC::JSObject* shown = JSC::constructEmptyObject(global);
    shown->putDirect(vm, JSC::Identifier::fromString(vm, "size"_s), JSValue::decode(get_size(global)));
    shown->putDirect(vm, JSC::Identifier::fromString(vm, "type"_s), JSC::jsString(vm, type));
    if (is_file) {
        shown->putDirect(vm, JSC::Identifier::fromString(vm, "name"_s), JSValue::decode(get_name(global)));
        shown->putDirect(vm, JSC::Identifier::fromString(vm, "lastModified"_s), JSValue::decode(get_last_modified(global)));
    }
    WTF::String text = inspect_text(global, scope, *call, shown);
    RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
    return HostCallResult::ok(JSValue::encode(JSC::jsString(vm, makeString(is_file ? "File "_s : "Blob "_s, text))));
}

EncodedJSValue Blob::get_last_modified(JSC::JSGlobalObject*)
{
    return JSValue::encode(JSC::jsNumber(is_file ? last_modified : no_last_modified));
}

EncodedJSValue Blob::get_name(JSC::JSGlobalObject* global)
{
    if (name.isNull())
        return JSValue::encode(JSC::jsUndefined());
    return JSValue::encode(JSC::jsString(global->vm(), name));
}

// undefined or null clears the name, a string sets it, anything else is ignored.
bool Blob::set_name(EncodedJSValue wrapper, JSC::JSGlobalObject* global, EncodedJSValue encoded)
{
    JSValue value = JSValue::decode(encoded);
    if (value.isUndefinedOrNull()) {
        name = WTF::String();
    } else if (value.isString() || (value.isObject() && JSC::jsDynamicCast<JSC::StringObject*>(value))) {
        auto scope = DECLARE_THROW_SCOPE(global->vm());
        name = value.toWTFString(global);
        RETURN_IF_EXCEPTION(scope, false);
    } else {
        return true;
    }
    Blob__nameSetCachedValue(wrapper, global, encoded);
    return true;
}

EncodedJSValue Blob::get_size(JSC::JSGlobalObject*)
{
    return JSValue::encode(JSC::jsNumber(static_cast<double>(current_size())));
}

EncodedJSValue Blob::get_type(JSC::JSGlobalObject* global)
{
    return JSValue::encode(JSC::jsString(global->vm(), type.isNull() ? emptyString() : type));
}

namespace {

// The large stores made last on this thread. The table keeps only its newest store once no body
// holds it: the last blob of an older store that leaves this thread's heap takes it out
// (forget_recent), so their memory goes with the bodies, while a handler making the same body
// again after a collection still finds the newest one without copying the bytes once more.
struct RecentStores {
    static constexpr size_t capacity = 4;
    RefPtr<BlobStore> stores[capacity];
    size_t next = 0;  // the slot to take when none is free: the oldest
    BlobStore* newest = nullptr;
};
thread_local RecentStores recent_stores;

// Whether two spans of one length hold the same bytes. A buffer changed since its last body is
// mostly changed at a few places (a counter, its ends), so sampled words are compared before the
// whole: a changed buffer costs a few cache lines per store, not a full read of each.
bool same_bytes(std::span<const uint8_t> a, std::span<const uint8_t> b)
{
    size_t size = a.size();
    constexpr size_t edge = 64;
    constexpr size_t samples = 64;
    if (size >= 2 * edge + samples * sizeof(uint64_t)) {
        if (memcmp(a.data() + size - edge, b.data() + size - edge, edge) || memcmp(a.data(), b.data(), edge))
            return false;
        size_t step = (size - sizeof(uint64_t)) / samples;
        for (size_t at = step; at < size - sizeof(uint64_t); at += step) {
            uint64_t x, y;
            memcpy(&x, a.data() + at, sizeof x);
            memcpy(&y, b.data() + at, sizeof y);
            if (x != y)
                return false;
        }
    }
    return !memcmp(a.data(), b.data(), size);
}

// Called before a blob lets go of its store: when the table and this blob are the store's last
// holders, the table lets go too. A store shared with another thread's blob stays until that blob
// goes and the next large body of this thread finds it held by the table alone.
void forget_recent(BlobStore* store)
{
    if (!store || store->refCount() != 2 || store == recent_stores.newest)
        return;
    for (RefPtr<BlobStore>& entry : recent_stores.stores) {
        if (entry.get() == store) {
            entry = nullptr;
            return;
        }
    }
}

}  // namespace

RefPtr<BlobStore> shared_store_of_bytes(std::span<const uint8_t> bytes)
{
    RecentStores& recent = recent_stores;
    RefPtr<BlobStore>* free_slot = nullptr;
    RefPtr<BlobStore> found;
    for (RefPtr<BlobStore>& store : recent.stores) {
        if (store && !found && store->bytes.size() == bytes.size() && same_bytes(store->bytes, bytes)) {
            found = store;
            continue;
        }
        // Held by the table alone and not asked for: it goes.
        if (store && store->hasOneRef()) {
            if (store.get() == recent.newest)
                recent.newest = nullptr;
            store = nullptr;
        }
        if (!store && !free_slot)
            free_slot = &store;
    }
    if (found) {
        recent.newest = found.get();
        return found;
    }
    auto store = adoptRef(*new BlobStore());
    store->bytes.assign(bytes.begin(), bytes.end());
    if (!free_slot) {
        free_slot = &recent.stores[recent.next];
        recent.next = (recent.next + 1) % RecentStores::capacity;
    }
    *free_slot = store.copyRef();
    recent.newest = store.ptr();
    return store;
}

void Blob::finalize()
{
    forget_recent(store.get());
    delete this;
}

size_t Blob::estimated_size() const
{
    // A slice shares its store: count its window, not the whole store. A file's bytes are not in
    // memory (a descriptor's size is not even known until read).
    return sizeof(Blob) + (store && store->is_file() ? store->path.size() : size);
}

Blob* blob_of(EncodedJSValue value)
{
    return Blob__fromJS(value);
}

EncodedJSValue create_blob(JSC::JSGlobalObject* global, Blob* blob)
{
    return Blob__create(global, blob);
}

EncodedJSValue blob_constructor(JSC::JSGlobalObject* global)
{
    return Blob__getConstructor(global);
}

namespace {

JSC_DEFINE_HOST_FUNCTION(constructFile, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (frame->argumentCount() < 2)
        return Host::throwErrorWithCode(global, scope, ErrorCode::ERR_MISSING_ARGS, "The \"fileBits\" and \"fileName\" arguments must be specified"_s);
    // The bits convert first, then the name, then the options, as the arguments stand.
    std::vector<PendingPart> pending;
    if (!read_parts(global, scope, frame->uncheckedArgument(0), pending))
        return JSValue::encode(JSValue());
    WTF::String name = frame->uncheckedArgument(1).toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    bool native_endings = false;
    WTF::String type = emptyString();
    double last_modified = 0;
    bool has_last_modified = false;
    if (!read_options(global, scope, frame->argument(2), native_endings, type, true, last_modified, has_last_modified))
        return JSValue::encode(JSValue());
    Blob* blob = blob_of_parts(pending, native_endings, type);
    blob->is_file = true;
    blob->name = name;
    blob->last_modified = has_last_modified ? last_modified : std::trunc(WTF::WallTime::now().secondsSinceEpoch().milliseconds());
    JSValue wrapper = JSValue::decode(create_blob(global, blob));
    RETURN_IF_EXCEPTION(scope, {});
    // File and its subclasses: the prototype of the constructor that `new` named.
    JSC::JSObject* new_target = JSC::asObject(frame->newTarget());
    JSValue prototype = new_target->get(global, vm.propertyNames->prototype);
    RETURN_IF_EXCEPTION(scope, {});
    if (!prototype.isObject())
        prototype = runtime_global(global)->lazyValue(web_slots::file_prototype);
    JSC::asObject(wrapper)->setPrototypeDirect(vm, prototype);
    return JSValue::encode(wrapper);
}

}  // namespace

namespace {

// The content type of a file by its name's extension; none known: bytes of no particular type.
// The table's texts are constants: strings over them copy nothing.
WTF::String constant_type(std::string_view text)
{
    return WTF::StringImpl::createWithoutCopying(std::span(reinterpret_cast<const LChar*>(text.data()), text.size()));
}

WTF::String octet_stream_type() { return constant_type(mime::other_type.value); }

// The content type of a file by its name's extension; none known: bytes of no particular type.
WTF::String type_of_path(std::string_view path)
{
    auto type = mime::by_extension(mime::path_extension(path));
    return constant_type(type ? type->value : mime::other_type.value);
}

JSC_DEFINE_HOST_FUNCTION(kivFile, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue target = frame->argument(0);
    // options.type, lowercased; null when not given.
    auto given_type = [&]() -> WTF::String {
        JSValue options = frame->argument(1);
        if (!options.isObject())
            return {};
        JSValue given = JSC::asObject(options)->get(global, JSC::Identifier::fromString(vm, "type"_s));
        if (scope.exception() || !given.isString())
            return {};
        return normalize_blob_type(given.toWTFString(global));
    };
    if (target.isNumber()) {
        double number = target.asNumber();
        if (number != std::trunc(number) || number < 0 || number > 2147483647.0)
            return Host::throwOutOfRangeErrorWithBounds(scope, global, "fd"_s, target, 0, 2147483647.0);
        WTF::String type = given_type();
        RETURN_IF_EXCEPTION(scope, {});
        if (type.isNull())
            type = octet_stream_type();
        RELEASE_AND_RETURN(scope, create_fd_blob(global, static_cast<int32_t>(number), type));
    }
    WTF::String path;
    if (target.isString()) {
        path = target.toWTFString(global);
    } else if (target.isObject()) {
        path = file_url_path(global, JSC::asObject(target));
        RETURN_IF_EXCEPTION(scope, {});
        if (path.isNull()) {
            Host::throwErrorWithCode(global, scope, ErrorCode::ERR_INVALID_ARG_TYPE, "Expected a path string or a file: URL"_s);
            return {};
        }
    } else {
        Host::throwErrorWithCode(global, scope, ErrorCode::ERR_INVALID_ARG_TYPE, "Expected a path string or a file: URL"_s);
        return {};
    }
    RETURN_IF_EXCEPTION(scope, {});
    if (path.isEmpty()) {
        Host::throwErrorWithCode(global, scope, ErrorCode::ERR_INVALID_ARG_VALUE, "The path must not be empty"_s);
        return {};
    }
    WTF::CString utf8 = path.utf8();
    std::string text(utf8.data(), utf8.length());
    if (text.starts_with("s3://") && installed_s3_hooks().file)
        RELEASE_AND_RETURN(scope, installed_s3_hooks().file(global, text, frame->argument(1)));
    WTF::String type = given_type();
    RETURN_IF_EXCEPTION(scope, {});
    if (type.isNull())
        type = type_of_path(text);
    RELEASE_AND_RETURN(scope, create_file_blob(global, text, type));
}

}  // namespace

WTF::String file_url_path(JSC::JSGlobalObject* global, JSC::JSObject* object)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue href = object->get(global, JSC::Identifier::fromString(vm, "href"_s));
    RETURN_IF_EXCEPTION(scope, {});
    WTF::String text = href.isString() ? href.toWTFString(global) : WTF::String();
    RETURN_IF_EXCEPTION(scope, {});
    if (!text.startsWith("file://"_s))
        return {};
    return WTF::URL(text).fileSystemPath();
}

EncodedJSValue create_fd_blob(JSC::JSGlobalObject* global, int32_t fd, const WTF::String& type)
{
    auto store = adoptRef(*new BlobStore);
    store->fd = fd;
    auto* blob = new Blob;
    blob->store = WTFMove(store);
    blob->offset = 0;
    blob->size = Blob::to_end;
    blob->type = type.isNull() ? emptyString() : type;
    struct stat info;
    if (::fstat(fd, &info) == 0)
        blob->last_modified = double(info.st_mtim.tv_sec) * 1000 + double(info.st_mtim.tv_nsec / 1000000);
    return create_blob(global, blob);
}

namespace {
std::atomic<EmbeddedFileLookup> embedded_file_lookup { nullptr };
}

void set_embedded_file_lookup(EmbeddedFileLookup lookup) { embedded_file_lookup.store(lookup); }

EncodedJSValue create_file_blob(JSC::JSGlobalObject* global, const std::string& path, const WTF::String& type)
{
    auto store = adoptRef(*new BlobStore);
    auto* blob = new Blob;
    std::optional<std::span<const uint8_t>> embedded;
    if (EmbeddedFileLookup lookup = embedded_file_lookup.load(std::memory_order_relaxed))
        embedded = lookup(path);
    if (embedded) {
        store->bytes.assign(embedded->begin(), embedded->end());
        blob->size = embedded->size();
    } else {
        store->path = path;
        blob->size = Blob::to_end;
    }
    blob->store = WTFMove(store);
    blob->offset = 0;
    blob->type = type.isNull() ? emptyString() : type;
    blob->name = WTF::String::fromUTF8(std::span<const char>(path.data(), path.size()));
    blob->is_file = true;
    struct stat info;
    if (::stat(path.c_str(), &info) == 0)
        blob->last_modified = double(info.st_mtim.tv_sec) * 1000 + double(info.st_mtim.tv_nsec / 1000000);
    return create_blob(global, blob);
}

// The receiver of File's getters: a blob made as a File, else node's ERR_INVALID_THIS.
Blob* file_receiver(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSC::CallFrame* frame)
{
    Blob* blob = blob_of(JSValue::encode(frame->thisValue()));
    if (blob && blob->is_file)
        return blob;
    Host::throwErrorWithCode(global, scope, ErrorCode::ERR_INVALID_THIS, "Value of \"this\" must be of type File"_s);
    return nullptr;
}

JSC_DEFINE_HOST_FUNCTION(fileGetName, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    Blob* blob = file_receiver(global, scope, frame);
    return blob ? blob->get_name(global) : EncodedJSValue();
}

JSC_DEFINE_HOST_FUNCTION(fileGetLastModified, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    Blob* blob = file_receiver(global, scope, frame);
    return blob ? blob->get_last_modified(global) : EncodedJSValue();
}

JSC_DEFINE_HOST_FUNCTION(openFileAsBlob, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    WTF::String path_text = frame->argument(0).toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    WTF::String type = frame->argument(1).isString() ? frame->argument(1).toWTFString(global) : emptyString();
    RETURN_IF_EXCEPTION(scope, {});
    std::string path = path_text.utf8().toStdString();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return JSValue::encode(JSC::jsNull());
    struct stat info;
    int status = ::fstat(fd, &info);
    ::close(fd);
    if (status != 0)
        return JSValue::encode(JSC::jsNull());
    auto store = adoptRef(*new BlobStore);
    store->path = path;
    store->snapshot_size = info.st_size;
    store->snapshot_mtime_ms = mtime_ms(info);
    auto* blob = new Blob;
    blob->store = WTFMove(store);
    blob->size = size_t(info.st_size);
    blob->type = normalize_blob_type(type);
    return create_blob(global, blob);
}

JSC::JSValue create_open_file_as_blob_function(Host::GlobalObject* global)
{
    return JSC::JSFunction::create(global->vm(), global, 2, "openFileAsBlob"_s, openFileAsBlob, JSC::ImplementationVisibility::Private);
}

EncodedJSValue file_constructor(JSC::JSGlobalObject* global)
{
    return JSValue::encode(runtime_global(global)->lazyValue(web_slots::file_constructor));
}

void install_blob_classes()
{
    Blob__registerClass();
    Host::register_lazy_global("Blob", Host::LazyGlobalKind::ClassConstructor, Blob__lazyClassId);
    Host::register_lazy_value(web_slots::file_prototype, [](GlobalObject* global, JSC::VM& vm) -> JSC::JSCell* {
        JSValue blob_class = JSValue::decode(Blob__getConstructor(global));
        JSValue blob_prototype = JSC::asObject(blob_class)->get(global, vm.propertyNames->prototype);
        JSC::JSObject* prototype = JSC::constructEmptyObject(global, JSC::asObject(blob_prototype));
        prototype->putDirect(vm, vm.propertyNames->toStringTagSymbol, JSC::jsNontrivialString(vm, "File"_s),
            JSC::PropertyAttribute::DontEnum | JSC::PropertyAttribute::ReadOnly);
        // A File's name and lastModified are File's own attributes (enumerable getters, as node's).
        for (auto [name, getter] : { std::pair<ASCIILiteral, JSC::NativeFunction::Ptr> { "name"_s, fileGetName }, { "lastModified"_s, fileGetLastModified } }) {
            auto* function = JSC::JSFunction::create(vm, global, 0, makeString("get "_s, name), getter, JSC::ImplementationVisibility::Public);
            prototype->putDirectAccessor(global, JSC::Identifier::fromString(vm, name), JSC::GetterSetter::create(vm, global, function, nullptr), static_cast<unsigned>(JSC::PropertyAttribute::Accessor));
        }
        return prototype;
    });
    Host::register_lazy_value(web_slots::file_constructor, [](GlobalObject* global, JSC::VM& vm) -> JSC::JSCell* {
        auto* prototype = JSC::asObject(global->lazyValue(web_slots::file_prototype));
        auto* constructor = JSC::JSFunction::create(vm, global, 2, "File"_s, callWithoutNew, JSC::ImplementationVisibility::Public, JSC::NoIntrinsic, constructFile);
        link_constructor(vm, constructor, prototype, "File"_s);
        // File's static side inherits Blob's, as a class extending Blob would.
        constructor->setPrototypeDirect(vm, JSValue::decode(Blob__getConstructor(global)));
        return constructor;
    });
    Host::register_lazy_global("File", Host::LazyGlobalKind::Value, web_slots::file_constructor);
    Host::register_kiv_function("file", kivFile);
    // The process's standard descriptors as file Blobs, made on first read.
    Host::register_kiv_lazy("stdin", [](Host::GlobalObject* global, JSC::JSObject*) { return JSValue::decode(create_fd_blob(global, 0, octet_stream_type())); });
    Host::register_kiv_lazy("stdout", [](Host::GlobalObject* global, JSC::JSObject*) { return JSValue::decode(create_fd_blob(global, 1, octet_stream_type())); });
    Host::register_kiv_lazy("stderr", [](Host::GlobalObject* global, JSC::JSObject*) { return JSValue::decode(create_fd_blob(global, 2, octet_stream_type())); });
    install_kiv_write();
}

}  // namespace kiv::web
