/*
 * Turns a script value into a serialization mode, and reads a whole file descriptor into a byte
 * array for script. The reader takes over the descriptor: it maps large files, copies smaller
 * ones, and closes the descriptor on success and failure alike, except for 0, 1 and 2. Failed
 * system calls go through one helper that closes first and then throws.
 */
#include "vm/process/spawn_helpers.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <JavaScriptCore/ArrayBuffer.h>
#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/JSGenericTypedArrayViewInlines.h>
#include <JavaScriptCore/JSTypedArrays.h>
#include <JavaScriptCore/StringObject.h>

#include "engine/bridge_internal.h"
#include "engine/error_objects.h"
#include "engine/global_object.h"
#include "sys/sys_error.h"

namespace kiv {

// nullopt means that an exception is pending. A value that is not a string, or a string other than
// "advanced" and "json", gives not_given instead of an error.
std::optional<SerializationMode> parse_serialization_mode(EncodedJSValue encoded, JSC::JSGlobalObject* global)
{
    JSC::JSValue value = bridge::decode(encoded);
    if (!value.isString() && !value.inherits<JSC::StringObject>())
        return SerializationMode::not_given;
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // For a String object this conversion can run script, such as an overridden toString, and so
    // can throw.
    WTF::String text = value.toWTFString(global);
    RETURN_IF_EXCEPTION(scope, std::nullopt);
    if (text == "advanced"_s)
        return SerializationMode::advanced;
    if (text == "json"_s)
        return SerializationMode::json;
    return SerializationMode::not_given;
}

namespace {

// Descriptors 0, 1 and 2 are the process's standard streams and stay open.
void close_owned(int32_t fd)
{
    if (fd > 2)
        ::close(fd);
}

// Callers pass errno by value, so the close here cannot disturb the reported error. An exception
// that is already pending is kept rather than replaced.
EncodedJSValue throw_sys_error(JSC::JSGlobalObject* global, int errnum, SyscallTag tag, int32_t fd)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    close_owned(fd);
    if (scope.exception())
        return js_value::empty;
    SystemError error = SysError::from_errno(errnum, tag, fd).to_system_error();
    JSC::throwException(global, scope, bridge::decode(SystemError__toErrorInstance(&error, global)));
    return js_value::empty;
}

// Uses the runtime's buffer structure when the hook, the runtime global and the structure all
// exist, otherwise a plain Uint8Array.
JSC::Structure* buffer_or_uint8_structure(JSC::JSGlobalObject* global)
{
    if (auto make = Host::runtime_hooks().buffer_structure)
        if (Host::GlobalObject* runtime_global = Host::defaultGlobalObject(global))
            if (JSC::Structure* structure = make(runtime_global))
                return structure;
    return global->typedArrayStructure(JSC::TypeUint8, false);
}

}  // namespace

EncodedJSValue read_fd_into_buffer(int32_t fd, JSC::JSGlobalObject* global)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    struct stat status;
    int rc;
    do
        rc = ::fstat(fd, &status);
    while (rc != 0 && errno == EINTR);
    if (rc != 0)
        return throw_sys_error(global, errno, SyscallTag::fstat, fd);
    JSC::Structure* structure = buffer_or_uint8_structure(global);
    uint64_t size = static_cast<uint64_t>(std::max<off_t>(status.st_size, 0));
    if (size >= read_fd_map_threshold) {
        // Private (copy on write): a read-only descriptor can be mapped too, and writes into the
        // buffer never reach the file.
        void* mapping = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
        int map_errno = errno;
        if (mapping == MAP_FAILED)
            return throw_sys_error(global, map_errno, SyscallTag::mmap, fd);
        // A mapping outlives its descriptor, so closing here is fine. The pages are released by
        // the task below, which captures `size` because munmap needs the length.
        close_owned(fd);
        auto unmap = createSharedTask<void(void*)>([size](void* bytes) { ::munmap(bytes, size); });
        Ref<JSC::ArrayBuffer> buffer = JSC::ArrayBuffer::createFromBytes(std::span(static_cast<const uint8_t*>(mapping), size), WTFMove(unmap));
        JSC::JSUint8Array* array = JSC::JSUint8Array::create(global, structure, WTFMove(buffer), 0, size);
        RETURN_IF_EXCEPTION(scope, js_value::empty);
        return bridge::encode(array);
    }
    JSC::JSUint8Array* array = JSC::JSUint8Array::createUninitialized(global, structure, size);
    if (!array || scope.exception()) {
        close_owned(fd);
        if (!scope.exception())
            JSC::throwOutOfMemoryError(global, scope);
        return js_value::empty;
    }
    // The array starts uninitialized, so each byte must be read or zeroed before it is returned.
    uint8_t* bytes = array->typedVector();
    uint64_t filled = 0;
    while (filled < size) {
        size_t chunk = static_cast<size_t>(std::min<uint64_t>(size - filled, 2147483647u));
        // pread takes its own offset, so reading starts at the beginning of the file whatever the
        // descriptor's position. Short reads continue: with size 10 and 6 bytes received, the next
        // call asks for 4 at offset 6.
        ssize_t got = ::pread(fd, bytes + filled, chunk, static_cast<off_t>(filled));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return throw_sys_error(global, errno, SyscallTag::pread, fd);
        }
        if (got == 0) {
            // The file shrank since fstat: the rest stays zero.
            std::memset(bytes + filled, 0, size - filled);
            break;
        }
        filled += static_cast<uint64_t>(got);
    }
    close_owned(fd);
    return bridge::encode(array);
}

}  // namespace kiv
