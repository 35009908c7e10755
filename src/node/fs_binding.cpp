#include "node/fs_binding.h"

#include <JavaScriptCore/JSArray.h>
#include <JavaScriptCore/JSArrayBufferView.h>
#include <JavaScriptCore/JSTypedArrays.h>
#include <JavaScriptCore/ObjectConstructor.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

#include "engine/bridge_internal.h"
#include "engine/buffer_encoding.h"
#include "engine/error_objects.h"
#include "engine/global_object.h"
#include "engine/vm_setup.h"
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

JSC::EncodedJSValue fail_paths(JSC::JSGlobalObject* global, Tag tag, const std::string& path, const std::string& dest, int errnum = errno)
{
    return throw_sys(global, SysError::with_paths(errnum, tag, path, dest));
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

// Reads the rest of a descriptor into `out`; false with errno set on failure.
bool read_descriptor(int fd, std::string& out, size_t size_hint)
{
    size_t used = out.size();
    out.resize(used + (size_hint ? size_hint + 1 : 8192));
    while (true) {
        if (used == out.size())
            out.resize(out.size() * 2);
        ssize_t got = ::read(fd, out.data() + used, std::min(out.size() - used, max_io));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (got == 0)
            break;
        used += static_cast<size_t>(got);
    }
    out.resize(used);
    return true;
}

bool write_descriptor(int fd, const uint8_t* bytes, size_t length)
{
    while (length) {
        ssize_t put = ::write(fd, bytes, std::min(length, max_io));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += put;
        length -= static_cast<size_t>(put);
    }
    return true;
}

JSC_DEFINE_HOST_FUNCTION(fsOpen, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    std::string path = path_at(global, frame, 0);
    int fd;
    do
        fd = ::open(path.c_str(), int_at(frame, 1) | O_CLOEXEC, static_cast<mode_t>(int_at(frame, 2)));
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return fail_path(global, Tag::open, path);
    return JSValue::encode(JSC::jsNumber(fd));
}

JSC_DEFINE_HOST_FUNCTION(fsClose, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    if (::close(int_at(frame, 0)) < 0 && errno != EINTR)
        return fail_fd(global, Tag::close);
    return JSValue::encode(JSC::jsUndefined());
}

// read(fd, view, offset, length, position)
JSC_DEFINE_HOST_FUNCTION(fsRead, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    int fd = int_at(frame, 0);
    std::span<uint8_t> bytes = view_bytes(frame->argument(1));
    size_t offset = static_cast<size_t>(number_at(frame, 2));
    size_t length = std::min(static_cast<size_t>(number_at(frame, 3)), max_io);
    if (offset > bytes.size() || length > bytes.size() - offset)
        return JSValue::encode(JSC::jsNumber(0));
    int64_t position = position_at(frame, 4);
    ssize_t got;
    do
        got = position >= 0 ? ::pread(fd, bytes.data() + offset, length, position) : ::read(fd, bytes.data() + offset, length);
    while (got < 0 && errno == EINTR);
    if (got < 0)
        return fail_fd(global, Tag::read);
    return JSValue::encode(JSC::jsNumber(static_cast<double>(got)));
}

// write(fd, view or string, offset, length, position): one write call, as node's writeSync.
JSC_DEFINE_HOST_FUNCTION(fsWrite, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    int fd = int_at(frame, 0);
    JSValue data = frame->argument(1);
    std::string owned;
    std::span<const uint8_t> bytes;
    if (data.isString()) {
        owned = bridge::utf8_from_string(data.toWTFString(global));
        bytes = { reinterpret_cast<const uint8_t*>(owned.data()), owned.size() };
    } else {
        std::span<uint8_t> view = view_bytes(data);
        size_t offset = static_cast<size_t>(number_at(frame, 2));
        size_t length = static_cast<size_t>(number_at(frame, 3));
        if (offset > view.size() || length > view.size() - offset)
            return JSValue::encode(JSC::jsNumber(0));
        bytes = view.subspan(offset, length);
    }
    int64_t position = position_at(frame, 4);
    size_t length = std::min(bytes.size(), max_io);
    ssize_t put;
    do
        put = position >= 0 ? ::pwrite(fd, bytes.data(), length, position) : ::write(fd, bytes.data(), length);
    while (put < 0 && errno == EINTR);
    if (put < 0)
        return fail_fd(global, Tag::write);
    return JSValue::encode(JSC::jsNumber(static_cast<double>(put)));
}

// Reads a file of `size` bytes into a new byte array. Empty with errno 0 when the file is longer
// than that (the bytes read are left in `spill`), empty with errno set on failure.
JSValue read_sized(JSC::JSGlobalObject* global, int fd, size_t size, std::string& spill)
{
    JSC::JSUint8Array* array = new_byte_array(global, size);
    if (!array) {
        errno = ENOMEM;
        return {};
    }
    uint8_t* out = array->typedVector();
    size_t used = 0;
    while (used < size) {
        ssize_t got = ::read(fd, out + used, std::min(size - used, max_io));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return {};
        if (got == 0)
            return byte_array(global, out, used); // the file shrank
        used += static_cast<size_t>(got);
    }
    char probe[1];
    ssize_t more;
    do
        more = ::read(fd, probe, 1);
    while (more < 0 && errno == EINTR);
    if (more < 0)
        return {};
    if (more == 0)
        return array;
    spill.assign(reinterpret_cast<const char*>(out), used);
    spill.push_back(probe[0]);
    errno = 0;
    return {};
}

// readFile(path or fd, flags, encoding code or -1 for bytes)
JSC_DEFINE_HOST_FUNCTION(fsReadFile, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSValue target = frame->argument(0);
    int encoding = int_at(frame, 2);
    std::string bytes;
    if (target.isNumber()) {
        int fd = target.toInt32(global);
        struct stat info;
        size_t hint = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? static_cast<size_t>(info.st_size) : 0;
        if (!read_descriptor(fd, bytes, hint))
            return fail_fd(global, Tag::read);
        return JSValue::encode(bytes_value(global, encoding, bytes));
    }
    std::string path = path_at(global, frame, 0);
    int fd;
    do
        fd = ::open(path.c_str(), int_at(frame, 1) | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return fail_path(global, Tag::open, path);
    struct stat info;
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        return fail_fd(global, Tag::read, EISDIR);
    }
    size_t hint = S_ISREG(info.st_mode) ? static_cast<size_t>(info.st_size) : 0;
    if (hint && (encoding < 0 || encoding >= Encoding::buffer)) {
        // Bytes wanted and the size known: read straight into the result.
        JSValue result = read_sized(global, fd, hint, bytes);
        if (result) {
            ::close(fd);
            return JSValue::encode(result);
        }
        if (errno) {
            int saved = errno;
            ::close(fd);
            return fail_fd(global, Tag::read, saved);
        }
        // The file grew while it was read: `bytes` holds what was read so far.
    }
    bool done = read_descriptor(fd, bytes, hint);
    int saved = errno;
    ::close(fd);
    if (!done)
        return fail_fd(global, Tag::read, saved);
    return JSValue::encode(bytes_value(global, encoding, bytes));
}

// writeFile(path or fd, string or view, flags, mode)
JSC_DEFINE_HOST_FUNCTION(fsWriteFile, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSValue data = frame->argument(1);
    std::string owned;
    std::span<const uint8_t> bytes;
    if (data.isString()) {
        owned = bridge::utf8_from_string(data.toWTFString(global));
        bytes = { reinterpret_cast<const uint8_t*>(owned.data()), owned.size() };
    } else {
        std::span<uint8_t> view = view_bytes(data);
        bytes = { view.data(), view.size() };
    }
    JSValue target = frame->argument(0);
    if (target.isNumber()) {
        if (!write_descriptor(target.toInt32(global), bytes.data(), bytes.size()))
            return fail_fd(global, Tag::write);
        return JSValue::encode(JSC::jsUndefined());
    }
    std::string path = path_at(global, frame, 0);
    int fd;
    do
        fd = ::open(path.c_str(), int_at(frame, 2) | O_CLOEXEC, static_cast<mode_t>(int_at(frame, 3)));
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return fail_path(global, Tag::open, path);
    bool done = write_descriptor(fd, bytes.data(), bytes.size());
    int saved = errno;
    ::close(fd);
    if (!done)
        return fail_fd(global, Tag::write, saved);
    return JSValue::encode(JSC::jsUndefined());
}

// The status record as 18 numbers: dev, mode, nlink, uid, gid, rdev, blksize, ino, size, blocks,
// then seconds and nanoseconds of atime, mtime, ctime and birthtime.
JSValue status_array(JSC::JSGlobalObject* global, const struct statx& info)
{
    JSC::JSFloat64Array* array = JSC::JSFloat64Array::create(global, global->typedArrayStructure(JSC::TypeFloat64, false), 18);
    if (!array)
        return {};
    double* out = array->typedVector();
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
    return array;
}

int do_statx(int dir, const char* path, int flags, struct statx& info)
{
    int result;
    do
        result = ::statx(dir, path, flags | AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &info);
    while (result < 0 && errno == EINTR);
    return result;
}

// stat(path, follow links, throw if missing): the status array, or undefined for a missing file
// when asked not to throw.
JSC_DEFINE_HOST_FUNCTION(fsStat, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    std::string path = path_at(global, frame, 0);
    bool follow = frame->argument(1).toBoolean(global);
    struct statx info;
    if (do_statx(AT_FDCWD, path.c_str(), follow ? 0 : AT_SYMLINK_NOFOLLOW, info) < 0) {
        if ((errno == ENOENT || errno == ENOTDIR) && frame->argument(2).isFalse())
            return JSValue::encode(JSC::jsUndefined());
        return fail_path(global, follow ? Tag::stat : Tag::lstat, path);
    }
    return JSValue::encode(status_array(global, info));
}

JSC_DEFINE_HOST_FUNCTION(fsFstat, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    struct statx info;
    if (do_statx(int_at(frame, 0), "", AT_EMPTY_PATH, info) < 0)
        return fail_fd(global, Tag::fstat);
    return JSValue::encode(status_array(global, info));
}

JSC_DEFINE_HOST_FUNCTION(fsExists, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    std::string path = path_at(global, frame, 0);
    return JSValue::encode(JSC::jsBoolean(!path.empty() && ::access(path.c_str(), F_OK) == 0));
}

JSC_DEFINE_HOST_FUNCTION(fsAccess, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    std::string path = path_at(global, frame, 0);
    if (::access(path.c_str(), int_at(frame, 1)) < 0)
        return fail_path(global, Tag::access, path);
    return JSValue::encode(JSC::jsUndefined());
}

// Node's entry kinds: unknown 0, file 1, directory 2, link 3, fifo 4, socket 5, character 6, block 7.
int entry_kind(unsigned char type)
{
    switch (type) {
    case DT_REG: return 1;
    case DT_DIR: return 2;
    case DT_LNK: return 3;
    case DT_FIFO: return 4;
    case DT_SOCK: return 5;
    case DT_CHR: return 6;
    case DT_BLK: return 7;
    default: return 0;
    }
}

// readdir(path, with kinds): [names] or [names, kinds]; names are strings, or bytes when the
// third argument is true.
JSC_DEFINE_HOST_FUNCTION(fsReaddir, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    std::string path = path_at(global, frame, 0);
    bool with_kinds = frame->argument(1).toBoolean(global);
    bool as_bytes = frame->argument(2).toBoolean(global);
    DIR* dir = ::opendir(path.c_str());
    if (!dir)
        RELEASE_AND_RETURN(scope, fail_path(global, Tag::scandir, path));
    JSC::MarkedArgumentBuffer names;
    std::vector<int> kinds;
    while (true) {
        errno = 0;
        struct dirent* entry = ::readdir(dir);
        if (!entry)
            break;
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        size_t length = strlen(name);
        if (as_bytes)
            names.append(byte_array(global, reinterpret_cast<const uint8_t*>(name), length));
        else
            names.append(text(vm, { name, length }));
        if (with_kinds) {
            int kind = entry_kind(entry->d_type);
            if (kind == 0) {
                struct stat info;
                std::string full = path + "/" + name;
                if (::lstat(full.c_str(), &info) == 0)
                    kind = S_ISREG(info.st_mode) ? 1 : S_ISDIR(info.st_mode) ? 2 : S_ISLNK(info.st_mode) ? 3 : S_ISFIFO(info.st_mode) ? 4 : S_ISSOCK(info.st_mode) ? 5 : S_ISCHR(info.st_mode) ? 6 : S_ISBLK(info.st_mode) ? 7 : 0;
            }
            kinds.push_back(kind);
        }
        RETURN_IF_EXCEPTION(scope, {});
    }
    int saved = errno;
    ::closedir(dir);
    if (saved)
        RELEASE_AND_RETURN(scope, fail_path(global, Tag::scandir, path, saved));
    JSC::JSArray* name_array = JSC::constructArray(global, static_cast<JSC::ArrayAllocationProfile*>(nullptr), names);
    RETURN_IF_EXCEPTION(scope, {});
    if (!with_kinds)
        return JSValue::encode(name_array);
    JSC::MarkedArgumentBuffer kind_values;
    for (int kind : kinds)
        kind_values.append(JSC::jsNumber(kind));
    JSC::JSArray* kind_array = JSC::constructArray(global, static_cast<JSC::ArrayAllocationProfile*>(nullptr), kind_values);
    RETURN_IF_EXCEPTION(scope, {});
    JSC::MarkedArgumentBuffer pair;
    pair.append(name_array);
    pair.append(kind_array);
    RELEASE_AND_RETURN(scope, JSValue::encode(JSC::constructArray(global, static_cast<JSC::ArrayAllocationProfile*>(nullptr), pair)));
}

// mkdir(path, mode, recursive): undefined, or with recursive the first directory made.
JSC_DEFINE_HOST_FUNCTION(fsMkdir, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    std::string path = path_at(global, frame, 0);
    mode_t mode = static_cast<mode_t>(int_at(frame, 1));
    if (!frame->argument(2).toBoolean(global)) {
        if (::mkdir(path.c_str(), mode) < 0)
            return fail_path(global, Tag::mkdir, path);
        return JSValue::encode(JSC::jsUndefined());
    }
    // Walk up to the first ancestor that exists, then make each level down.
    std::vector<size_t> missing;
    std::string current = path;
    while (current.size() > 1 && current.back() == '/')
        current.pop_back();
    while (true) {
        struct stat info;
        if (::stat(current.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode))
                return fail_path(global, missing.empty() ? Tag::mkdir : Tag::mkdir, path, missing.empty() ? EEXIST : ENOTDIR);
            break;
        }
        if (errno != ENOENT)
            return fail_path(global, Tag::mkdir, path);
        missing.push_back(current.size());
        size_t slash = current.rfind('/');
        if (slash == std::string::npos || slash == 0)
            break;
        current.resize(slash);
    }
    if (missing.empty())
        return JSValue::encode(JSC::jsUndefined());
    std::string first;
    for (size_t i = missing.size(); i-- > 0;) {
        std::string level = path.substr(0, missing[i]);
        if (::mkdir(level.c_str(), mode) < 0 && errno != EEXIST)
            return fail_path(global, Tag::mkdir, path);
        if (first.empty())
            first = level;
    }
    return JSValue::encode(text(vm, first));
}

JSC_DEFINE_HOST_FUNCTION(fsMkdtemp, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    std::string prefix = path_at(global, frame, 0);
    std::string pattern = prefix + "XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return fail_path(global, Tag::mkdtemp, pattern);
    return JSValue::encode(text(global->vm(), pattern));
}

JSC_DEFINE_HOST_FUNCTION(fsRmdir, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    std::string path = path_at(global, frame, 0);
    if (::rmdir(path.c_str()) < 0)
        return fail_path(global, Tag::rmdir, path);
    return JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(fsUnlink, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    std::string path = path_at(global, frame, 0);
    if (::unlink(path.c_str()) < 0)
        return fail_path(global, Tag::unlink, path);
    return JSValue::encode(JSC::jsUndefined());
}

// Removes a tree below an open directory; errno and the failing path on failure.
bool remove_tree(int parent, const char* name, std::string& where)
{
    if (::unlinkat(parent, name, 0) == 0)
        return true;
    if (errno != EISDIR && errno != EPERM)
        return false;
    int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    size_t base = where.size();
    bool ok = true;
    while (struct dirent* entry = ::readdir(dir)) {
        const char* child = entry->d_name;
        if (child[0] == '.' && (child[1] == 0 || (child[1] == '.' && child[2] == 0)))
            continue;
        where.append("/").append(child);
        if (!remove_tree(fd, child, where)) {
            ok = false;
            break;
        }
        where.resize(base);
    }
    int saved = errno;
    ::closedir(dir);
    if (!ok) {
        errno = saved;
        return false;
    }
    return ::unlinkat(parent, name, AT_REMOVEDIR) == 0;
}

// rm(path, recursive, force)
JSC_DEFINE_HOST_FUNCTION(fsRm, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    std::string path = path_at(global, frame, 0);
    bool recursive = frame->argument(1).toBoolean(global);
    bool force = frame->argument(2).toBoolean(global);
    struct stat info;
    if (::lstat(path.c_str(), &info) < 0) {
        if (errno == ENOENT && force)
            return JSValue::encode(JSC::jsUndefined());
        return fail_path(global, Tag::lstat, path);
    }
    if (S_ISDIR(info.st_mode)) {
        if (!recursive) {
            SysError error = SysError::with_path(EISDIR, Tag::rm, path);
            return throw_sys(global, error);
        }
        std::string where = path;
        if (!remove_tree(AT_FDCWD, path.c_str(), where))
            return fail_path(global, Tag::rm, where);
        return JSValue::encode(JSC::jsUndefined());
    }
    if (::unlink(path.c_str()) < 0 && !(errno == ENOENT && force))
        return fail_path(global, Tag::rm, path);
    return JSValue::encode(JSC::jsUndefined());
}

// rename, link and symlink: one call on the two paths; a failure names both.
JSC::EncodedJSValue two_path_call(JSC::JSGlobalObject* global, JSC::CallFrame* frame, Tag tag, int (*call)(const char*, const char*))
{
    std::string first = path_at(global, frame, 0);
    std::string second = path_at(global, frame, 1);
    if (call(first.c_str(), second.c_str()) < 0)
        return fail_paths(global, tag, first, second);
    return JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(fsRename, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    return two_path_call(global, frame, Tag::rename, ::rename);
}

JSC_DEFINE_HOST_FUNCTION(fsLink, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    return two_path_call(global, frame, Tag::link, ::link);
}

JSC_DEFINE_HOST_FUNCTION(fsSymlink, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    return two_path_call(global, frame, Tag::symlink, ::symlink);
}

JSC_DEFINE_HOST_FUNCTION(fsReadlink, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    std::string path = path_at(global, frame, 0);
    std::string target(4096, '\0');
    ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length < 0)
        return fail_path(global, Tag::readlink, path);
    target.resize(static_cast<size_t>(length));
    return JSValue::encode(bytes_value(global, int_at(frame, 1), target));
}

JSC_DEFINE_HOST_FUNCTION(fsRealpath, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    std::string path = path_at(global, frame, 0);
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return fail_path(global, Tag::realpath, path);
    std::string result(resolved);
    ::free(resolved);
    return JSValue::encode(bytes_value(global, int_at(frame, 1), result));
}

JSC_DEFINE_HOST_FUNCTION(fsChmod, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    std::string path = path_at(global, frame, 0);
    if (::chmod(path.c_str(), static_cast<mode_t>(int_at(frame, 1))) < 0)
        return fail_path(global, Tag::chmod, path);
    return JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(fsFchmod, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    if (::fchmod(int_at(frame, 0), static_cast<mode_t>(int_at(frame, 1))) < 0)
        return fail_fd(global, Tag::fchmod);
    return JSValue::encode(JSC::jsUndefined());
}

// chown(path, uid, gid, follow links)
JSC_DEFINE_HOST_FUNCTION(fsChown, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    std::string path = path_at(global, frame, 0);
    bool follow = frame->argument(3).toBoolean(global);
    uid_t uid = static_cast<uid_t>(int_at(frame, 1));
    gid_t gid = static_cast<gid_t>(int_at(frame, 2));
    if ((follow ? ::chown(path.c_str(), uid, gid) : ::lchown(path.c_str(), uid, gid)) < 0)
        return fail_path(global, follow ? Tag::chown : Tag::lchown, path);
    return JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(fsFchown, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    if (::fchown(int_at(frame, 0), static_cast<uid_t>(int_at(frame, 1)), static_cast<gid_t>(int_at(frame, 2))) < 0)
        return fail_fd(global, Tag::fchown);
    return JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(fsTruncate, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    std::string path = path_at(global, frame, 0);
    if (::truncate(path.c_str(), static_cast<off_t>(number_at(frame, 1))) < 0)
        return fail_path(global, Tag::truncate, path);
    return JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(fsFtruncate, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    if (::ftruncate(int_at(frame, 0), static_cast<off_t>(number_at(frame, 1))) < 0)
        return fail_fd(global, Tag::ftruncate);
    return JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(fsFsync, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    if (::fsync(int_at(frame, 0)) < 0)
        return fail_fd(global, Tag::fsync);
    return JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(fsFdatasync, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    if (::fdatasync(int_at(frame, 0)) < 0)
        return fail_fd(global, Tag::fdatasync);
    return JSValue::encode(JSC::jsUndefined());
}

struct timespec seconds_to_time(double seconds)
{
    struct timespec time;
    double whole = std::floor(seconds);
    time.tv_sec = static_cast<time_t>(whole);
    time.tv_nsec = static_cast<long>((seconds - whole) * 1e9);
    return time;
}

// utimes(path, atime seconds, mtime seconds, follow links)
JSC_DEFINE_HOST_FUNCTION(fsUtimes, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    std::string path = path_at(global, frame, 0);
    struct timespec times[2] = { seconds_to_time(number_at(frame, 1)), seconds_to_time(number_at(frame, 2)) };
    bool follow = frame->argument(3).toBoolean(global);
    if (::utimensat(AT_FDCWD, path.c_str(), times, follow ? 0 : AT_SYMLINK_NOFOLLOW) < 0)
        return fail_path(global, follow ? Tag::utime : Tag::lutime, path);
    return JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(fsFutimes, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    struct timespec times[2] = { seconds_to_time(number_at(frame, 1)), seconds_to_time(number_at(frame, 2)) };
    if (::futimens(int_at(frame, 0), times) < 0)
        return fail_fd(global, Tag::futime);
    return JSValue::encode(JSC::jsUndefined());
}

// copyFile(source, destination, exclusive): the copy keeps the source's mode.
JSC_DEFINE_HOST_FUNCTION(fsCopyFile, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    std::string source = path_at(global, frame, 0);
    std::string destination = path_at(global, frame, 1);
    bool exclusive = frame->argument(2).toBoolean(global);
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return fail_paths(global, Tag::copyfile, source, destination);
    struct stat info;
    if (::fstat(in, &info) < 0 || S_ISDIR(info.st_mode)) {
        int saved = S_ISDIR(info.st_mode) ? EISDIR : errno;
        ::close(in);
        return fail_paths(global, Tag::copyfile, source, destination, saved);
    }
    int out = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (exclusive ? O_EXCL : 0), info.st_mode & 07777);
    if (out < 0) {
        int saved = errno;
        ::close(in);
        return fail_paths(global, Tag::copyfile, source, destination, saved);
    }
    bool ok = true;
    while (true) {
        ssize_t moved = ::copy_file_range(in, nullptr, out, nullptr, max_io, 0);
        if (moved < 0 && errno == EINTR)
            continue;
        if (moved < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
            // Some file systems cannot copy in the kernel: copy through memory.
            std::string bytes;
            ok = read_descriptor(in, bytes, static_cast<size_t>(info.st_size)) && write_descriptor(out, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
            break;
        }
        if (moved <= 0) {
            ok = moved == 0;
            break;
        }
    }
    int saved = errno;
    ::fchmod(out, info.st_mode & 07777);
    ::close(in);
    if (::close(out) < 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (!ok)
        return fail_paths(global, Tag::copyfile, source, destination, saved);
    return JSValue::encode(JSC::jsUndefined());
}

// statfs(path): [type, bsize, blocks, bfree, bavail, files, ffree]
JSC_DEFINE_HOST_FUNCTION(fsStatfs, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    std::string path = path_at(global, frame, 0);
    struct statfs info;
    if (::statfs(path.c_str(), &info) < 0)
        return fail_path(global, Tag::statfs, path);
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
    return JSValue::encode(array);
}

struct Row {
    ASCIILiteral name;
    unsigned length;
    JSC::NativeFunction function;
};

const Row rows[] = {
    { "open"_s, 3, fsOpen },
    { "close"_s, 1, fsClose },
    { "read"_s, 5, fsRead },
    { "write"_s, 5, fsWrite },
    { "readFile"_s, 3, fsReadFile },
    { "writeFile"_s, 4, fsWriteFile },
    { "stat"_s, 3, fsStat },
    { "fstat"_s, 1, fsFstat },
    { "exists"_s, 1, fsExists },
    { "access"_s, 2, fsAccess },
    { "readdir"_s, 3, fsReaddir },
    { "mkdir"_s, 3, fsMkdir },
    { "mkdtemp"_s, 1, fsMkdtemp },
    { "rmdir"_s, 1, fsRmdir },
    { "unlink"_s, 1, fsUnlink },
    { "rm"_s, 3, fsRm },
    { "rename"_s, 2, fsRename },
    { "link"_s, 2, fsLink },
    { "symlink"_s, 2, fsSymlink },
    { "readlink"_s, 2, fsReadlink },
    { "realpath"_s, 2, fsRealpath },
    { "chmod"_s, 2, fsChmod },
    { "fchmod"_s, 2, fsFchmod },
    { "chown"_s, 4, fsChown },
    { "fchown"_s, 3, fsFchown },
    { "truncate"_s, 2, fsTruncate },
    { "ftruncate"_s, 2, fsFtruncate },
    { "fsync"_s, 1, fsFsync },
    { "fdatasync"_s, 1, fsFdatasync },
    { "utimes"_s, 4, fsUtimes },
    { "futimes"_s, 3, fsFutimes },
    { "copyFile"_s, 3, fsCopyFile },
    { "statfs"_s, 1, fsStatfs },
};

}  // namespace

JSC::JSValue create_fs_binding(Host::GlobalObject* global)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* binding = JSC::constructEmptyObject(global);
    for (const Row& row : rows)
        binding->putDirect(vm, JSC::Identifier::fromString(vm, row.name),
            JSC::JSFunction::create(vm, global, row.length, row.name, row.function, JSC::ImplementationVisibility::Public));
    return binding;
}

}  // namespace kiv::node_fs
