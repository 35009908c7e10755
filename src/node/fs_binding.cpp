#include "node/fs_binding.h"

#include <JavaScriptCore/JSArray.h>
#include <JavaScriptCore/JSArrayBufferView.h>
#include <JavaScriptCore/JSTypedArrays.h>
#include <JavaScriptCore/ObjectConstructor.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <new>
#include <string>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

#include <wtf/SIMDUTF.h>

#include "engine/bridge_internal.h"
#include "engine/buffer_encoding.h"
#include "engine/error_code_cache.h"
#include "engine/error_objects.h"
#include "engine/global_object.h"
#include "engine/vm_setup.h"
#include "node/embedded_files.h"
#include "node/fs_async_task.h"
#include "node/fs_operations.h"
#include "node/fs_watch.h"
#include "platform/files.h"
#include "sys/sys_error.h"

namespace kiv::node_fs {

namespace {

using JSC::JSValue;
using Tag = SyscallTag;

// Every read or write call takes at most this many bytes.
constexpr size_t max_io = 2147483647;

JSC::EncodedJSValue throw_sys(JSC::JSGlobalObject* global, const SysError& error)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    SystemError record = error.to_system_error();
    JSValue made = bridge::decode(SystemError__toErrorInstance(&record, global));
    RETURN_IF_EXCEPTION(scope, {});
    JSC::throwException(global, scope, made);
    return {};
}

JSC::EncodedJSValue fail_path(JSC::JSGlobalObject* global, Tag tag, const std::string& path, int errnum = errno)
{
    return throw_sys(global, SysError::with_path(errnum, tag, path));
}

JSC::EncodedJSValue fail_fd(JSC::JSGlobalObject* global, Tag tag, int errnum = errno)
{
    return throw_sys(global, SysError::from_errno(errnum, tag));
}

// Paths arrive as strings (node/fs.js turns buffers and file: URLs into them).
std::string path_at(JSC::JSGlobalObject* global, JSC::CallFrame* frame, unsigned index)
{
    JSValue value = frame->argument(index);
    if (!value.isString())
        return {};
    return bridge::utf8_from_string(value.toWTFString(global));
}

// A path as a C string, kept on the stack when it is short ASCII text (most paths are).
class PathArgument {
public:
    PathArgument(JSC::JSGlobalObject* global, JSValue value)
    {
        m_inline[0] = 0;
        if (!value.isString())
            return;
        WTF::String text = value.toWTFString(global);
        if (text.is8Bit() && text.length() < sizeof(m_inline) && WTF::charactersAreAllASCII(text.span8())) {
            std::memcpy(m_inline, text.span8().data(), text.length());
            m_inline[text.length()] = 0;
            return;
        }
        m_heap = bridge::utf8_from_string(text);
        m_on_heap = true;
    }
    const char* c_str() const { return m_on_heap ? m_heap.c_str() : m_inline; }

private:
    char m_inline[1024];
    std::string m_heap;
    bool m_on_heap = false;
};

int int_at(JSC::CallFrame* frame, unsigned index) { return frame->argument(index).toInt32(nullptr); }

double number_at(JSC::CallFrame* frame, unsigned index)
{
    JSValue value = frame->argument(index);
    return value.isNumber() ? value.asNumber() : 0;
}

// A position of -1 (or not a number) means the descriptor's own position.
int64_t position_at(JSC::CallFrame* frame, unsigned index)
{
    JSValue value = frame->argument(index);
    if (value.isNumber())
        return static_cast<int64_t>(value.asNumber());
    if (value.isBigInt())
        return static_cast<int64_t>(JSC::JSBigInt::toBigInt64(value));
    return -1;
}

std::span<uint8_t> view_bytes(JSValue value)
{
    if (auto* view = JSC::jsDynamicCast<JSC::JSArrayBufferView*>(value))
        return { static_cast<uint8_t*>(view->vector()), view->byteLength() };
    if (auto* buffer = JSC::jsDynamicCast<JSC::JSArrayBuffer*>(value))
        return { static_cast<uint8_t*>(buffer->impl()->data()), buffer->impl()->byteLength() };
    return {};
}

JSValue text(JSC::VM& vm, std::string_view bytes) { return JSC::jsString(vm, bridge::string_from_utf8(bytes)); }

// A Buffer once the Buffer class is installed; until then a plain Uint8Array.
bool buffers_installed(JSC::JSGlobalObject* global)
{
    auto buffer_structure = Host::runtime_hooks().buffer_structure;
    Host::GlobalObject* runtime_global = Host::defaultGlobalObject(global);
    return buffer_structure && runtime_global && buffer_structure(runtime_global);
}

JSValue byte_array(JSC::JSGlobalObject* global, const uint8_t* bytes, size_t length)
{
    return bridge::decode(JSGlobalObject__createUint8ArrayOrBuffer(global, bytes, length, buffers_installed(global)));
}

// An uninitialised Buffer (or Uint8Array) of `length` bytes; null when it cannot be made.
JSC::JSUint8Array* new_byte_array(JSC::JSGlobalObject* global, size_t length)
{
    JSC::Structure* structure = global->typedArrayStructure(JSC::TypeUint8, false);
    auto buffer_structure = Host::runtime_hooks().buffer_structure;
    Host::GlobalObject* runtime_global = Host::defaultGlobalObject(global);
    if (buffer_structure && runtime_global)
        if (JSC::Structure* made = buffer_structure(runtime_global))
            structure = made;
    return JSC::JSUint8Array::createUninitialized(global, structure, length);
}

JSValue bytes_value(JSC::JSGlobalObject* global, int encoding, const std::string& bytes)
{
    auto code = static_cast<Encoding::Code>(encoding < 0 ? Encoding::buffer : encoding);
    const uint8_t* data = reinterpret_cast<const uint8_t*>(bytes.data());
    if (code == Encoding::buffer || code > Encoding::buffer)
        return byte_array(global, data, bytes.size());
    return bridge::decode(encode_bytes_to_js(code, global, data, bytes.size()));
}


// A string's UTF-8 bytes into the request. ASCII text is its own UTF-8: with `keep` (a call that
// ends before any script runs) the request points into the string and `keep` holds it; otherwise
// one copy. Latin-1 is converted straight into the request; UTF-16 goes through the engine.
void take_text(JSC::JSGlobalObject* global, JSValue data, FsRequest& request, WTF::String* keep)
{
    WTF::String string = data.toWTFString(global);
    if (string.is8Bit()) {
        std::span<const LChar> characters = string.span8();
        const char* chars = reinterpret_cast<const char*>(characters.data());
        if (::simdutf::validate_ascii(chars, characters.size())) {
            if (keep) {
                request.bytes = { const_cast<uint8_t*>(characters.data()), characters.size() };
                *keep = WTFMove(string);
                return;
            }
            request.data.assign(chars, characters.size());
        } else {
            request.data.resize(::simdutf::utf8_length_from_latin1(chars, characters.size()));
            request.data.resize(::simdutf::convert_latin1_to_utf8(chars, characters.size(), request.data.data()));
        }
        request.uses_data = true;
        return;
    }
    request.data = bridge::utf8_from_string(string);
    request.uses_data = true;
}

// The arguments of one call, from `base` on, as node/fs.js passes them, into the request. Byte
// views are seen in place; `view` is set to the one the request's bytes point into. `keep`, for
// the synchronous calls, lets written text be used in place.
void read_request(JSC::JSGlobalObject* global, JSC::CallFrame* frame, unsigned base, FsRequest& request, JSValue& view, WTF::String* keep = nullptr)
{
    auto argument = [&](unsigned index) { return frame->argument(base + index); };
    auto path = [&](unsigned index) { return path_at(global, frame, base + index); };
    auto integer = [&](unsigned index) { return int_at(frame, base + index); };
    auto number = [&](unsigned index) { return number_at(frame, base + index); };
    auto flag = [&](unsigned index) { return argument(index).toBoolean(global); };
    // Strings arrive as UTF-8 text (node/fs.js encodes every other encoding to bytes first).
    auto take_data = [&](JSValue data, bool whole, unsigned offset_index) {
        if (data.isString())
            return take_text(global, data, request, keep);
        std::span<uint8_t> bytes = view_bytes(data);
        view = data;
        if (whole) {
            request.bytes = bytes;
            return;
        }
        size_t offset = static_cast<size_t>(number(offset_index));
        size_t length = static_cast<size_t>(number(offset_index + 1));
        // Out of range (the script checked already): nothing is read or written.
        request.bytes = offset > bytes.size() || length > bytes.size() - offset ? std::span<uint8_t>() : bytes.subspan(offset, length);
    };
    switch (request.op) {
    case FsOp::open:
        request.path = path(0);
        request.flags = integer(1);
        request.mode = static_cast<uint32_t>(integer(2));
        return;
    case FsOp::close:
    case FsOp::fstat:
    case FsOp::fsync:
    case FsOp::fdatasync:
        request.fd = integer(0);
        return;
    case FsOp::read:
        request.fd = integer(0);
        take_data(argument(1), false, 2);
        request.position = position_at(frame, base + 4);
        return;
    case FsOp::write:
        request.fd = integer(0);
        take_data(argument(1), false, 2);
        request.position = position_at(frame, base + 4);
        return;
    case FsOp::read_file:
    case FsOp::write_file:
        if (argument(0).isNumber()) {
            request.has_fd = true;
            request.fd = integer(0);
        } else {
            request.path = path(0);
        }
        if (request.op == FsOp::read_file) {
            request.flags = integer(1);
            request.encoding = integer(2);
        } else {
            take_data(argument(1), true, 0);
            request.flags = integer(2);
            request.mode = static_cast<uint32_t>(integer(3));
        }
        return;
    case FsOp::stat:
        request.path = path(0);
        request.option = flag(1);
        request.second_option = !argument(2).isFalse();
        return;
    case FsOp::exists:
    case FsOp::mkdtemp:
    case FsOp::rmdir:
    case FsOp::unlink:
    case FsOp::statfs:
        request.path = path(0);
        return;
    case FsOp::readv:
    case FsOp::writev:
        return;  // read by vector_arguments
    case FsOp::access:
        request.path = path(0);
        request.flags = integer(1);
        return;
    case FsOp::readdir:
    case FsOp::rm:
        request.path = path(0);
        request.option = flag(1);
        request.second_option = flag(2);
        return;
    case FsOp::mkdir:
        request.path = path(0);
        request.mode = static_cast<uint32_t>(integer(1));
        request.option = flag(2);
        return;
    case FsOp::rename:
    case FsOp::link:
    case FsOp::symlink:
        request.path = path(0);
        request.dest = path(1);
        return;
    case FsOp::copy_file:
        request.path = path(0);
        request.dest = path(1);
        request.option = flag(2);
        return;
    case FsOp::cp_tree:
        request.path = path(0);
        request.dest = path(1);
        request.option = flag(2);
        request.second_option = flag(3);
        request.flags = flag(4) ? 1 : 0;
        return;
    case FsOp::readlink:
    case FsOp::realpath:
        request.path = path(0);
        request.encoding = integer(1);
        return;
    case FsOp::chmod:
        request.path = path(0);
        request.mode = static_cast<uint32_t>(integer(1));
        return;
    case FsOp::fchmod:
        request.fd = integer(0);
        request.mode = static_cast<uint32_t>(integer(1));
        return;
    case FsOp::chown:
        request.path = path(0);
        request.uid = static_cast<uint32_t>(integer(1));
        request.gid = static_cast<uint32_t>(integer(2));
        request.option = flag(3);
        return;
    case FsOp::fchown:
        request.fd = integer(0);
        request.uid = static_cast<uint32_t>(integer(1));
        request.gid = static_cast<uint32_t>(integer(2));
        return;
    case FsOp::truncate:
        request.path = path(0);
        request.length = static_cast<int64_t>(number(1));
        return;
    case FsOp::ftruncate:
        request.fd = integer(0);
        request.length = static_cast<int64_t>(number(1));
        return;
    case FsOp::utimes:
        request.path = path(0);
        request.times[0] = number(1);
        request.times[1] = number(2);
        request.option = flag(3);
        return;
    case FsOp::futimes:
        request.fd = integer(0);
        request.times[0] = number(1);
        request.times[1] = number(2);
        return;
    }
}

// The status record as 18 numbers: dev, mode, nlink, uid, gid, rdev, blksize, ino, size, blocks,
// then seconds and nanoseconds of atime, mtime, ctime and birthtime.
void fill_status(double* out, const struct statx& info)
{
    out[0] = static_cast<double>(makedev(info.stx_dev_major, info.stx_dev_minor));
    out[1] = info.stx_mode;
    out[2] = info.stx_nlink;
    out[3] = info.stx_uid;
    out[4] = info.stx_gid;
    out[5] = static_cast<double>(makedev(info.stx_rdev_major, info.stx_rdev_minor));
    out[6] = info.stx_blksize;
    out[7] = static_cast<double>(info.stx_ino);
    out[8] = static_cast<double>(info.stx_size);
    out[9] = static_cast<double>(info.stx_blocks);
    const struct statx_timestamp* times[4] = { &info.stx_atime, &info.stx_mtime, &info.stx_ctime, &info.stx_btime };
    for (int i = 0; i < 4; i++) {
        const struct statx_timestamp* time = times[i];
        // Without a birth time node reports the change time.
        if (i == 3 && !(info.stx_mask & STATX_BTIME))
            time = &info.stx_ctime;
        out[10 + 2 * i] = static_cast<double>(time->tv_sec);
        out[11 + 2 * i] = time->tv_nsec;
    }
}

constexpr size_t status_length = 18;

JSValue status_array(JSC::JSGlobalObject* global, const struct statx& info)
{
    JSC::JSFloat64Array* array = JSC::JSFloat64Array::create(global, global->typedArrayStructure(JSC::TypeFloat64, false), status_length);
    if (!array)
        return {};
    fill_status(array->typedVector(), info);
    return array;
}

// statfs's record as 7 numbers: type, bsize, blocks, bfree, bavail, files, ffree.
JSValue fs_status_array(JSC::JSGlobalObject* global, const struct statfs& info)
{
    JSC::JSFloat64Array* array = JSC::JSFloat64Array::create(global, global->typedArrayStructure(JSC::TypeFloat64, false), 7);
    if (!array)
        return {};
    double* out = array->typedVector();
    out[0] = static_cast<double>(info.f_type);
    out[1] = static_cast<double>(info.f_bsize);
    out[2] = static_cast<double>(info.f_blocks);
    out[3] = static_cast<double>(info.f_bfree);
    out[4] = static_cast<double>(info.f_bavail);
    out[5] = static_cast<double>(info.f_files);
    out[6] = static_cast<double>(info.f_ffree);
    return array;
}

// A listing: [names], or [names, kinds] when kinds were asked for; names are strings, or bytes
// when the request asked for them.
JSValue entries_value(JSC::JSGlobalObject* global, const FsRequest& request, FsOutcome& outcome)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    bool as_bytes = request.second_option;
    size_t count = outcome.names.size();
    JSC::JSArray* name_array = JSC::constructEmptyArray(global, nullptr, count);
    RETURN_IF_EXCEPTION(scope, {});
    for (size_t i = 0; i < count; ++i) {
        std::string_view name = outcome.name(i);
        JSValue value = as_bytes ? byte_array(global, reinterpret_cast<const uint8_t*>(name.data()), name.size()) : text(vm, name);
        RETURN_IF_EXCEPTION(scope, {});
        name_array->putDirectIndex(global, i, value);
        RETURN_IF_EXCEPTION(scope, {});
    }
    if (!request.option)
        return name_array;
    JSC::JSArray* kind_array = JSC::constructEmptyArray(global, nullptr, count);
    RETURN_IF_EXCEPTION(scope, {});
    for (size_t i = 0; i < count; ++i) {
        kind_array->putDirectIndex(global, i, JSC::jsNumber(outcome.kinds[i]));
        RETURN_IF_EXCEPTION(scope, {});
    }
    JSC::MarkedArgumentBuffer pair;
    pair.append(name_array);
    pair.append(kind_array);
    RELEASE_AND_RETURN(scope, JSC::constructArray(global, static_cast<JSC::ArrayAllocationProfile*>(nullptr), pair));
}

JSValue outcome_value(JSC::JSGlobalObject* global, const FsRequest& request, FsOutcome& outcome)
{
    switch (outcome.kind) {
    case FsOutcome::Kind::nothing: return JSC::jsUndefined();
    case FsOutcome::Kind::number: return JSC::jsNumber(outcome.number);
    case FsOutcome::Kind::boolean: return JSC::jsBoolean(outcome.flag);
    case FsOutcome::Kind::text: return text(global->vm(), outcome.bytes);
    case FsOutcome::Kind::encoded: return bytes_value(global, request.encoding, outcome.bytes);
    case FsOutcome::Kind::status: return status_array(global, outcome.status);
    case FsOutcome::Kind::fs_status: return fs_status_array(global, outcome.fs_status);
    case FsOutcome::Kind::entries: return entries_value(global, request, outcome);
    }
    return JSC::jsUndefined();
}

// The synchronous form: runs the operation here and returns its value or throws.
template<FsOp op>
JSC::EncodedJSValue JSC_HOST_CALL_ATTRIBUTES run_now(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    FsRequest request;
    request.op = op;
    JSValue view;
    WTF::String text;
    read_request(global, frame, 0, request, view, &text);
    RETURN_IF_EXCEPTION(scope, {});
    request.traced = sync_calls_traced();
    FsOutcome outcome;
    run_fs_request(request, outcome);
    if (outcome.failed)
        RELEASE_AND_RETURN(scope, throw_sys(global, outcome.error));
    RELEASE_AND_RETURN(scope, JSValue::encode(outcome_value(global, request, outcome)));
}

// The asynchronous form: (completion, ...the synchronous form's arguments); the operation runs on
// the worker pool and the completion gets (error) or (null, value) on the event loop.
template<FsOp op>
JSC::EncodedJSValue JSC_HOST_CALL_ATTRIBUTES run_later(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSValue completion = frame->argument(0);
    if (!completion.isCallable())
        return JSC::throwVMTypeError(global, scope, "The completion must be a function"_s);
    FsRequest request;
    request.op = op;
    JSValue view = JSC::jsUndefined();
    read_request(global, frame, 1, request, view);
    RETURN_IF_EXCEPTION(scope, {});
    queue_fs_request(global, std::move(request), completion, view ? view : JSC::jsUndefined(), &outcome_value);
    return JSValue::encode(JSC::jsUndefined());
}

// readv and writev: (fd, buffers, position), `buffers` an array of byte views and `position` a
// number (-1 or less for the descriptor's own) or undefined or null. Every view is taken before
// any pointer into one: reading an element may run script, which could detach an earlier buffer.
bool vector_arguments(JSC::JSGlobalObject* global, JSC::CallFrame* frame, unsigned base, FsRequest& request, JSC::MarkedArgumentBuffer& views)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    request.fd = frame->argument(base).toInt32(global);
    RETURN_IF_EXCEPTION(scope, false);
    if (frame->argumentCount() <= base + 1) {
        Host::throwErrorWithCode(global, scope, ErrorCode::ERR_INVALID_ARG_TYPE, "Expected an ArrayBufferView[]"_s);
        return false;
    }
    auto refuse = [&] {
        Host::throwErrorWithCode(global, scope, ErrorCode::ERR_INVALID_ARG_TYPE, "Expected ArrayBufferView[]"_s);
        return false;
    };
    auto* array = JSC::jsDynamicCast<JSC::JSArray*>(frame->argument(base + 1));
    if (!array)
        return refuse();
    for (unsigned i = 0; i < array->length(); i++) {
        JSValue element = array->getIndex(global, i);
        RETURN_IF_EXCEPTION(scope, false);
        if (!JSC::jsDynamicCast<JSC::JSArrayBufferView*>(element))
            return refuse();
        views.append(element);
    }
    if (views.hasOverflowed()) {
        JSC::throwOutOfMemoryError(global, scope);
        return false;
    }
    JSValue position = frame->argument(base + 2);
    if (position.isUndefinedOrNull()) {
        request.position = -1;
    } else if (position.isNumber()) {
        double value = position.asNumber();
        if (std::isnan(value))
            request.position = 0;
        else if (value >= 9223372036854775807.0)
            request.position = INT64_MAX;
        else if (value <= -9223372036854775808.0)
            request.position = INT64_MIN;
        else
            request.position = static_cast<int64_t>(value);
    } else {
        Host::throwErrorWithCode(global, scope, ErrorCode::ERR_INVALID_ARG_TYPE, "position must be a number"_s);
        return false;
    }
    return true;
}

// The synchronous form reads into and writes from the views' own bytes: no script runs until the
// system calls are done.
template<FsOp op>
JSC::EncodedJSValue JSC_HOST_CALL_ATTRIBUTES vector_now(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    FsRequest request;
    request.op = op;
    JSC::MarkedArgumentBuffer views;
    bool read = vector_arguments(global, frame, 0, request, views);
    RETURN_IF_EXCEPTION(scope, {});
    if (!read)
        return {};
    request.vectors.resize(views.size());
    for (size_t i = 0; i < views.size(); i++) {
        std::span<uint8_t> bytes = view_bytes(views.at(i));
        request.vectors[i] = { bytes.size() ? bytes.data() : nullptr, bytes.size() };
    }
    request.traced = sync_calls_traced();
    FsOutcome outcome;
    run_fs_request(request, outcome);
    if (outcome.failed)
        RELEASE_AND_RETURN(scope, throw_sys(global, outcome.error));
    return JSValue::encode(JSC::jsNumber(outcome.number));
}

// The asynchronous form: (completion, fd, buffers, position); one pool job for all the views.
template<FsOp op>
JSC::EncodedJSValue JSC_HOST_CALL_ATTRIBUTES vector_later(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSValue completion = frame->argument(0);
    if (!completion.isCallable())
        return JSC::throwVMTypeError(global, scope, "The completion must be a function"_s);
    FsRequest request;
    request.op = op;
    JSC::MarkedArgumentBuffer views;
    bool read = vector_arguments(global, frame, 1, request, views);
    RETURN_IF_EXCEPTION(scope, {});
    if (!read)
        return {};
    queue_fs_vector_request(global, std::move(request), completion, views, &outcome_value);
    RETURN_IF_EXCEPTION(scope, {});
    return JSValue::encode(JSC::jsUndefined());
}

// Reads up to `size` bytes into `out`, as node does: no more than that size (a file that grew
// meanwhile is cut at it), less when it shrank. The count read, or -1 with errno set.
ssize_t read_upto(int fd, uint8_t* out, size_t size)
{
    size_t used = 0;
    while (used < size) {
        ssize_t got = ::read(fd, out + used, std::min(size - used, max_io));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        used += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(used);
}

// A file of `size` bytes into a new byte array. Empty with errno set on failure.
JSValue read_sized(JSC::JSGlobalObject* global, int fd, size_t size)
{
    JSC::JSUint8Array* array = new_byte_array(global, size);
    if (!array) {
        errno = ENOMEM;
        return {};
    }
    uint8_t* out = array->typedVector();
    ssize_t used = read_upto(fd, out, size);
    if (used < 0)
        return {};
    if (static_cast<size_t>(used) < size)
        return byte_array(global, out, static_cast<size_t>(used));
    return array;
}

// Files up to this size read as text go through the stack on their way to the string.
constexpr size_t stack_text_size = 16384;

// A file of `size` bytes as text of `encoding`. Empty with errno set on failure.
JSValue read_sized_text(JSC::JSGlobalObject* global, int fd, size_t size, int encoding)
{
    uint8_t local[stack_text_size];
    std::unique_ptr<uint8_t[]> heap;
    uint8_t* out = local;
    if (size > sizeof(local)) {
        heap.reset(new (std::nothrow) uint8_t[size]);
        if (!heap) {
            errno = ENOMEM;
            return {};
        }
        out = heap.get();
    }
    ssize_t used = read_upto(fd, out, size);
    if (used < 0)
        return {};
    return bridge::decode(encode_bytes_to_js(static_cast<Encoding::Code>(encoding), global, out, static_cast<size_t>(used)));
}

// readFile(path or fd, flags, encoding code or -1 for bytes). A file of known size is read
// straight into its Buffer, or through the stack into its string; the rest goes through the
// shared operation.
JSC_DEFINE_HOST_FUNCTION(fsReadFile, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    if (frame->argument(0).isNumber())
        return run_now<FsOp::read_file>(global, frame);
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    int encoding = int_at(frame, 2);
    bool wants_bytes = encoding < 0 || encoding >= Encoding::buffer;
    PathArgument path(global, frame->argument(0));
    RETURN_IF_EXCEPTION(scope, {});
    if (std::optional<std::string_view> embedded = embedded_file(path.c_str()))
        RELEASE_AND_RETURN(scope, JSValue::encode(bytes_value(global, encoding, std::string(*embedded))));
    bool traced = sync_calls_traced();
    int fd;
    {
        SyncSpan span(traced, "fs.sync.open");
        do
            fd = ::open(path.c_str(), int_at(frame, 1) | O_CLOEXEC, read_file_mode);
        while (fd < 0 && errno == EINTR);
    }
    if (fd < 0)
        RELEASE_AND_RETURN(scope, fail_path(global, Tag::open, path.c_str()));
    struct stat info {};
    int status;
    {
        SyncSpan span(traced, "fs.sync.fstat");
        status = plat::fstat_descriptor(fd, &info);
    }
    auto close_fd = [&] {
        SyncSpan span(traced, "fs.sync.close");
        ::close(fd);
    };
    if (status == 0 && S_ISDIR(info.st_mode)) {
        close_fd();
        RELEASE_AND_RETURN(scope, fail_fd(global, Tag::read, EISDIR));
    }
    size_t hint = S_ISREG(info.st_mode) ? static_cast<size_t>(info.st_size) : 0;
    if (hint) {
        JSValue result;
        {
            SyncSpan span(traced, "fs.sync.read");
            result = wants_bytes ? read_sized(global, fd, hint) : read_sized_text(global, fd, hint, encoding);
        }
        int saved = errno;
        close_fd();
        RETURN_IF_EXCEPTION(scope, {});
        if (!result)
            RELEASE_AND_RETURN(scope, fail_fd(global, Tag::read, saved));
        return JSValue::encode(result);
    }
    std::string bytes;
    bool done;
    {
        SyncSpan span(traced, "fs.sync.read");
        done = read_descriptor(fd, bytes, 0);
    }
    int saved = errno;
    close_fd();
    if (!done)
        RELEASE_AND_RETURN(scope, fail_fd(global, Tag::read, saved));
    RELEASE_AND_RETURN(scope, JSValue::encode(bytes_value(global, encoding, bytes)));
}

// writeFile(path or fd, bytes or UTF-8 text, flags, mode). To a path: open, write and close here,
// the path on the stack and ASCII text written from the string itself; to a descriptor through
// the shared operation.
JSC_DEFINE_HOST_FUNCTION(fsWriteFile, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    if (frame->argument(0).isNumber())
        return run_now<FsOp::write_file>(global, frame);
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    PathArgument path(global, frame->argument(0));
    RETURN_IF_EXCEPTION(scope, {});
    // Text converted to UTF-8 lands in `converted`; ASCII is used in place, kept alive by `kept`.
    FsRequest converted;
    WTF::String kept;
    JSValue data = frame->argument(1);
    if (data.isString()) {
        take_text(global, data, converted, &kept);
        RETURN_IF_EXCEPTION(scope, {});
    } else {
        converted.bytes = view_bytes(data);
    }
    auto mode = static_cast<mode_t>(int_at(frame, 3));
    switch (write_whole_file(path.c_str(), int_at(frame, 2), mode, converted.written(), sync_calls_traced())) {
    case WriteStep::done:
        break;
    case WriteStep::open:
        RELEASE_AND_RETURN(scope, fail_path(global, Tag::open, path.c_str()));
    case WriteStep::write:
        RELEASE_AND_RETURN(scope, fail_fd(global, Tag::write));
    }
    return JSValue::encode(JSC::jsUndefined());
}

// stat(path, follow links, throw if missing, bigint (the script's), into): given `into`, the
// Float64Array the synchronous calls share, fills it rather than making a record per call.
JSC_DEFINE_HOST_FUNCTION(fsStat, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto* into = JSC::jsDynamicCast<JSC::JSFloat64Array*>(frame->argument(4));
    if (!into || into->length() < status_length)
        return run_now<FsOp::stat>(global, frame);
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    PathArgument path(global, frame->argument(0));
    RETURN_IF_EXCEPTION(scope, {});
    bool follow = frame->argument(1).toBoolean(global);
    bool throw_if_missing = !frame->argument(2).isFalse();
    struct statx info;
    if (std::optional<std::string_view> embedded = embedded_file(path.c_str())) {
        embedded_status(embedded->size(), info);
        fill_status(into->typedVector(), info);
        return JSValue::encode(into);
    }
    int result;
    {
        SyncSpan span(sync_calls_traced(), follow ? "fs.sync.stat" : "fs.sync.lstat");
        do
            result = ::statx(AT_FDCWD, path.c_str(), (follow ? 0 : AT_SYMLINK_NOFOLLOW) | AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &info);
        while (result < 0 && errno == EINTR);
    }
    if (result < 0) {
        if ((errno == ENOENT || errno == ENOTDIR) && !throw_if_missing)
            return JSValue::encode(JSC::jsUndefined());
        int saved = errno;
        RELEASE_AND_RETURN(scope, fail_path(global, follow ? Tag::stat : Tag::lstat, path.c_str(), saved));
    }
    fill_status(into->typedVector(), info);
    return JSValue::encode(into);
}

struct Row {
    ASCIILiteral name;
    unsigned length;
    JSC::NativeFunction now;
    JSC::NativeFunction later;
};

#define FS_ROW(name, length, op) { name##_s, length, run_now<FsOp::op>, run_later<FsOp::op> }

const Row rows[] = {
    FS_ROW("open", 3, open),
    FS_ROW("close", 1, close),
    FS_ROW("read", 5, read),
    FS_ROW("write", 5, write),
    { "readFile"_s, 3, fsReadFile, run_later<FsOp::read_file> },
    { "writeFile"_s, 4, fsWriteFile, run_later<FsOp::write_file> },
    { "stat"_s, 3, fsStat, run_later<FsOp::stat> },
    FS_ROW("fstat", 1, fstat),
    FS_ROW("exists", 1, exists),
    FS_ROW("access", 2, access),
    FS_ROW("readdir", 3, readdir),
    FS_ROW("mkdir", 3, mkdir),
    FS_ROW("mkdtemp", 1, mkdtemp),
    FS_ROW("rmdir", 1, rmdir),
    FS_ROW("unlink", 1, unlink),
    FS_ROW("rm", 3, rm),
    FS_ROW("rename", 2, rename),
    FS_ROW("link", 2, link),
    FS_ROW("symlink", 2, symlink),
    FS_ROW("readlink", 2, readlink),
    FS_ROW("realpath", 2, realpath),
    FS_ROW("chmod", 2, chmod),
    FS_ROW("fchmod", 2, fchmod),
    FS_ROW("chown", 4, chown),
    FS_ROW("fchown", 3, fchown),
    FS_ROW("truncate", 2, truncate),
    FS_ROW("ftruncate", 2, ftruncate),
    FS_ROW("fsync", 1, fsync),
    FS_ROW("fdatasync", 1, fdatasync),
    FS_ROW("utimes", 4, utimes),
    FS_ROW("futimes", 3, futimes),
    FS_ROW("copyFile", 3, copy_file),
    FS_ROW("cpTree", 5, cp_tree),
    FS_ROW("statfs", 1, statfs),
    { "readv"_s, 3, vector_now<FsOp::readv>, vector_later<FsOp::readv> },
    { "writev"_s, 3, vector_now<FsOp::writev>, vector_later<FsOp::writev> },
};

#undef FS_ROW

}  // namespace

JSC::JSValue create_fs_binding(Host::GlobalObject* global)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* binding = JSC::constructEmptyObject(global);
    JSC::JSObject* later = JSC::constructEmptyObject(global);
    for (const Row& row : rows) {
        JSC::Identifier name = JSC::Identifier::fromString(vm, row.name);
        binding->putDirect(vm, name, JSC::JSFunction::create(vm, global, row.length, row.name, row.now, JSC::ImplementationVisibility::Public));
        later->putDirect(vm, name, JSC::JSFunction::create(vm, global, row.length + 1, row.name, row.later, JSC::ImplementationVisibility::Public));
    }
    binding->putDirect(vm, JSC::Identifier::fromString(vm, "async"_s), later);
    install_watch_functions(global, binding);
    return binding;
}

}  // namespace kiv::node_fs
