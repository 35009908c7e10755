// Natives of the internal testing module that reach libraries of the command line's layer: the
// package tarball reader (libarchive, SHA-1 and SHA-512), the live HTTP/2-client, TLS-context and
// file-sink counts, the kept large-output memory, the timer clock, a memory file, the
// signal-action layout check, the ring-buffer removal probe, the package.json cpu/os filters and
// the platform's disabled shell built-ins.

#include "cli/engine_services/kiv_utilities.h"

#if KIV_HAVE_ENGINE

#include "engine/config.h"


#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <openssl/sha.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/ObjectConstructor.h>

#include "base/linear_fifo.h"
#include "base/simdutf.h"
#include "engine/argument_errors.h"
#include "engine/bridge_internal.h"
#include "engine/error_objects.h"
#include "engine/global_object.h"
#include "proto/client/http2_client_session.h"
#include "shell/script/shell_interface.h"
#include "css/script/style_sheet_testing.h"
#include "devserver/script/framework_router_binding.h"
#include "install/script/testing_bindings.h"
#include "sql/script/sql_testing.h"
#include "module/builtins/lazy_bindings.h"
#include "net/script_socket.h"
#include "io/tls/tls.h"
#include "sys/clock.h"
#include "sys/kept_mappings.h"
#include "sys/sys_error.h"
#include "vm/io/file_sink.h"

namespace kiv::cli {

namespace {

using JSC::JSValue;
namespace JSGlobalObject = kiv::JSGlobalObject;
namespace lazy_binding = builtins::lazy_binding;

// Throws and returns the empty value that a native must return while an exception is pending, so
// callers can write `return fail(...)` in one step.
JSC::EncodedJSValue fail(JSC::JSGlobalObject* global, std::string_view message)
{
    JSGlobalObject::throw_message(global, message);
    return {};
}

// Defines an own property directly, without running setters or looking at the prototype chain. The
// name must not be an array index, which putDirect does not accept.
void put(JSC::VM& vm, JSC::JSObject* object, ASCIILiteral name, JSValue value)
{
    object->putDirect(vm, JSC::Identifier::fromString(vm, name), value);
}

// Writes two lowercase digits for each byte, high half first: the byte 0xAF becomes "af", so 20
// bytes give 40 characters.
std::string hex(const uint8_t* bytes, size_t length)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out(length * 2, '0');
    for (size_t i = 0; i < length; i++) {
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 15];
    }
    return out;
}

// The results are string literals, so a record can keep the pointer after libarchive reuses the
// entry. An entry without a file type falls to "unknown".
const char* kind_of(archive_entry* entry)
{
    switch (archive_entry_filetype(entry)) {
    case AE_IFIFO: return "named_pipe";
    case AE_IFCHR: return "character_device";
    case AE_IFDIR: return "directory";
    case AE_IFBLK: return "block_device";
    case AE_IFREG: return "file";
    case AE_IFLNK: return "sym_link";
    case AE_IFSOCK: return "unix_domain_socket";
    default: return "unknown";
    }
}

// One archive entry copied out of libarchive. It holds no script values, so a vector of these
// needs no protection from the garbage collector. `has_contents` tells an empty regular file,
// which gets an empty string, from a directory or link, which gets no `contents` property.
struct TarballEntry {
    std::string path;
    const char* kind = "unknown";
    uint32_t perm = 0;
    bool has_contents = false;
    std::string contents;
};

// readTarball(path) -> { entries: [{ pathname, kind, perm, contents? }], size, shasum, integrity }
JSC_DEFINE_HOST_FUNCTION(jsReadTarball, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue argument = frame->argument(0);
    // Accepts a primitive string or a String object; other values are refused rather than
    // converted.
    if (!argument.isString() && !(argument.isObject() && argument.getObject()->inherits<JSC::StringObject>()))
        return fail(global, "expected tarball path string argument");
    std::string path = bridge::utf8_from_string(argument.toWTFString(global));
    // Converting a String object can run script that throws, so the path is not used before this
    // check.
    RETURN_IF_EXCEPTION(scope, {});
    auto open_failure = [&](int errnum) {
        std::string_view name = SystemErrno::name(errnum);
        return fail(global, "failed to open tarball file \"" + path + "\": " + std::string(name.empty() ? "Unexpected" : name));
    };
    // The limit counts UTF-8 bytes: a path of 1023 bytes goes on to open, while one of 1024 is
    // reported as ENAMETOOLONG without a system call.
    if (path.size() >= 1024)
        return open_failure(ENAMETOOLONG);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return open_failure(errno);
    std::string bytes;
    struct stat status;
    // The reported size only reserves memory. The loop below reads to the end of the file, so a
    // size of zero or one that changes meanwhile does not alter the result.
    if (::fstat(fd, &status) == 0 && status.st_size > 0)
        bytes.reserve(status.st_size);
    char chunk[65536];
    int read_error = 0;
    for (;;) {
        ssize_t got = ::read(fd, chunk, sizeof chunk);
        // A read interrupted by a signal has moved no data, so it is simply repeated.
        if (got < 0 && errno == EINTR)
            continue;
        // The error is kept in a local because the close below may overwrite errno, and it is
        // reported only after the descriptor is dealt with.
        if (got < 0)
            read_error = errno;
        if (got <= 0)
            break;
        bytes.append(chunk, got);
    }
    // open returns the lowest free number, so 0 to 2 comes back only if a standard stream was
    // closed; such a descriptor is left open.
    if (fd > 2)
        ::close(fd);
    if (read_error) {
        std::string_view name = SystemErrno::name(read_error);
        return fail(global, "failed to read tarball contents \"" + path + "\": " + std::string(name.empty() ? "Unexpected" : name));
    }

    // Sized for SHA-512, the larger digest. SHA-1 fills only the first 20 bytes and is turned into
    // text before SHA-512 overwrites the buffer. Both run over the file as read, still compressed,
    // not over the unpacked entries.
    uint8_t digest[64];
    SHA1(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), digest);
    std::string shasum = hex(digest, 20);
    SHA512(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), digest);
    // 64 bytes are 21 groups of three and one byte over, so the text takes 22 groups of four, 88
    // characters ending in "==". It is the base64 alone, with no algorithm prefix.
    std::string integrity(simdutf::base64_length_from_binary(64), '=');
    integrity.resize(simdutf::binary_to_base64(reinterpret_cast<const char*>(digest), 64, integrity.data()));

    archive* reader = archive_read_new();
    if (!reader) {
        JSC::throwOutOfMemoryError(global, scope);
        return {};
    }
    // Frees the reader on each return below. It is declared after `bytes`, so it is destroyed
    // first, which matters because the reader works directly on that memory.
    std::unique_ptr<archive, int (*)(archive*)> owner(reader, archive_read_free);
    // The error text belongs to the reader, so it is copied into the message while the reader is
    // still alive. libarchive may have no text, and then the part after the colon stays empty.
    auto library_failure = [&](std::string_view what) {
        const char* text = archive_error_string(reader);
        return fail(global, std::string(what) + ": " + (text ? text : ""));
    };
    // ARCHIVE_WARN is negative too, so during this setup a mere warning also counts as a failure.
    // The header loop below is more lenient.
    if (archive_read_support_format_tar(reader) < ARCHIVE_OK)
        return library_failure("failed to support tar");
    if (archive_read_support_format_gnutar(reader) < ARCHIVE_OK)
        return library_failure("failed to support gnutar");
    if (archive_read_support_filter_gzip(reader) < ARCHIVE_OK)
        return library_failure("failed to support gzip compression");
    // Without this option the tar reader stops at the first end-of-archive marker; with it,
    // entries of archives appended after that marker are read as well.
    if (archive_read_set_options(reader, "read_concatenated_archives") < ARCHIVE_OK)
        return library_failure("failed to set read_concatenated_archives option");
    if (archive_read_open_memory(reader, bytes.data(), bytes.size()) < ARCHIVE_OK)
        return library_failure("failed to open archive in memory");

    std::vector<TarballEntry> entries;
    archive_entry* entry = nullptr;
    for (;;) {
        int result = archive_read_next_header(reader, &entry);
        if (result == ARCHIVE_EOF)
            break;
        // ARCHIVE_RETRY means the operation failed but may be tried again, so the loop asks for a
        // header once more without recording anything.
        if (result == ARCHIVE_RETRY)
            continue;
        // A result of ARCHIVE_WARN still gives a usable entry and is accepted. Only the more
        // severe codes, which are lower numbers, end the read.
        if (result < ARCHIVE_WARN)
            return library_failure("failed to read archive header");
        // libarchive reuses the entry object for the next header, so whatever is needed later is
        // copied into the record now.
        TarballEntry record;
        const char* name = archive_entry_pathname(entry);
        record.path = name ? name : "";
        record.kind = kind_of(entry);
        // Keeps the permission, set-id and sticky bits and drops the file type: mode 0100644
        // becomes 0644, which script sees as the number 420.
        record.perm = archive_entry_mode(entry) & 07777;
        if (archive_entry_filetype(entry) == AE_IFREG) {
            record.has_contents = true;
            // A negative size is treated as zero, and zero skips the allocation and leaves
            // `contents` an empty string.
            int64_t size = std::max<int64_t>(archive_entry_size(entry), 0);
            if (size) {
                void* data = std::malloc(size);
                if (!data) {
                    JSC::throwOutOfMemoryError(global, scope);
                    return {};
                }
                la_ssize_t got = archive_read_data(reader, data, size);
                // The buffer is freed before each way out of this block, since nothing owns it. An
                // entry that cannot be read fails the whole call, and the entries gathered so far
                // are dropped.
                if (got < 0) {
                    std::free(data);
                    return library_failure("failed to read archive entry \"" + record.path + "\"");
                }
                // Copies only the bytes that were delivered, so a short read does not expose the
                // uninitialised rest of the buffer.
                record.contents.assign(static_cast<const char*>(data), std::min<int64_t>(got, size));
                std::free(data);
            }
        }
        entries.push_back(std::move(record));
    }
    // Closing can report an error of its own, so it is done explicitly before any result is built;
    // the owner above frees the reader afterwards.
    if (archive_read_close(reader) != ARCHIVE_OK)
        return library_failure("failed to close read archive");

    // Script objects are created only now, when the archive has been read in full, so a broken
    // tarball never yields a partial list.
    JSC::JSArray* list = JSC::constructEmptyArray(global, nullptr, entries.size());
    RETURN_IF_EXCEPTION(scope, {});
    for (size_t i = 0; i < entries.size(); i++) {
        const TarballEntry& record = entries[i];
        JSC::JSObject* item = JSC::constructEmptyObject(global);
        put(vm, item, "pathname"_s, JSC::jsString(vm, bridge::string_from_utf8(record.path)));
        put(vm, item, "kind"_s, JSC::jsString(vm, WTF::String::fromLatin1(record.kind)));
        put(vm, item, "perm"_s, JSC::jsNumber(record.perm));
        if (record.has_contents)
            put(vm, item, "contents"_s, JSC::jsString(vm, bridge::string_from_utf8(record.contents)));
        list->putDirectIndex(global, i, item);
        RETURN_IF_EXCEPTION(scope, {});
    }
    JSC::JSObject* result = JSC::constructEmptyObject(global);
    put(vm, result, "entries"_s, list);
    // The length of the file on disk as read, not the sum of the unpacked entries.
    put(vm, result, "size"_s, JSC::jsNumber(static_cast<double>(bytes.size())));
    put(vm, result, "shasum"_s, JSC::jsString(vm, WTF::String::fromLatin1(shasum.c_str())));
    put(vm, result, "integrity"_s, JSC::jsString(vm, WTF::String::fromLatin1(integrity.c_str())));
    return JSValue::encode(result);
}

JSC_DEFINE_HOST_FUNCTION(jsLiveCount, (JSC::JSGlobalObject*, JSC::CallFrame*))
{
    // Counts TLS contexts, as kept by the TLS layer itself; nothing is tallied here.
    return JSValue::encode(JSC::jsNumber(us_ssl_ctx_live_count()));
}

// Gives both protocol counters the same shape, so tests can read either one in the same way.
JSValue counts_object(JSC::JSGlobalObject* global, uint32_t sessions, uint32_t streams)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* object = JSC::constructEmptyObject(global);
    put(vm, object, "sessions"_s, JSC::jsNumber(sessions));
    put(vm, object, "streams"_s, JSC::jsNumber(streams));
    return object;
}

JSC_DEFINE_HOST_FUNCTION(liveCounts, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    using http_client::Http2LiveCounts;
    // The two counters are loaded one after the other, so they are not one snapshot: a stream may
    // end between the loads.
    return JSValue::encode(counts_object(global, Http2LiveCounts::sessions.load(), Http2LiveCounts::streams.load()));
}

// The fetch client has no HTTP/3: none are ever alive.
JSC_DEFINE_HOST_FUNCTION(quicLiveCounts, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    return JSValue::encode(counts_object(global, 0, 0));
}

JSC_DEFINE_HOST_FUNCTION(fileSinkLiveCount, (JSC::JSGlobalObject*, JSC::CallFrame*))
{
    return JSValue::encode(JSC::jsNumber(static_cast<double>(live_file_sink_count())));
}

JSC_DEFINE_HOST_FUNCTION(timerClockMs, (JSC::JSGlobalObject*, JSC::CallFrame*))
{
    MonotonicTime now = monotonic_now();
    // Whole milliseconds with the rest cut off: 12 seconds and 345678901 nanoseconds give 12000 +
    // 345 = 12345. The clock is monotonic, so only differences between two readings are
    // meaningful.
    return JSValue::encode(JSC::jsNumber(static_cast<double>(now.seconds * 1000 + now.nanoseconds / 1000000)));
}

// createMemfdForTesting(size): a descriptor of an anonymous memory file of that many bytes (the
// caller closes it); undefined without an argument.
JSC_DEFINE_HOST_FUNCTION(createMemfdForTesting, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    if (frame->argumentCount() == 0)
        return JSValue::encode(JSC::jsUndefined());
    double size = frame->argument(0).toNumber(global);
    RETURN_IF_EXCEPTION(scope, {});
    // Written as a negated comparison so that NaN, for example from the argument "abc", is refused
    // too. The upper bound is the largest integer that script numbers hold exactly, and it keeps
    // the cast to off_t in range.
    if (!(size >= 0) || size > 9007199254740991.0)
        return fail(global, "memfd_create: size must be a non-negative number");
    int fd = ::memfd_create("kiv-testing", MFD_CLOEXEC);
    // ftruncate runs only when the descriptor is valid. It gives the empty file its length, and
    // the new bytes read as zero. A fractional size is cut, so 10.9 makes 10 bytes.
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
        // Saved before close, which may change errno.
        int errnum = errno;
        if (fd >= 0)
            ::close(fd);
        return fail(global, "memfd_create failed: " + std::string(SystemErrno::name(errnum)));
    }
    return JSValue::encode(JSC::jsNumber(fd));
}

JSC_DEFINE_HOST_FUNCTION(disabledOnThisPlatform, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    if (frame->argumentCount() == 0)
        return fail(global, "shellInternals.disabledOnPosix: expected 1 arguments, got 0");
    std::string name = bridge::utf8_from_string(frame->argument(0).toWTFString(global));
    RETURN_IF_EXCEPTION(scope, {});
    // An exact, case-sensitive comparison: "cat" gives true, while "Cat" and any other name give
    // false.
    return JSValue::encode(JSC::jsBoolean(name == "cp" || name == "cat"));
}

// Does nothing. It exists so that the probe has a known address to install and compare, and so
// that a SIGUSR2 arriving during the probe is harmless.
void sigaction_probe_handler(int) { }

// sigactionLayout(): installs a known SIGUSR2 action, reads it back and restores the previous one.
JSC_DEFINE_HOST_FUNCTION(sigactionLayout, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    JSC::VM& vm = global->vm();
    // Zeroed first, so fields that the probe does not set have a defined value.
    struct sigaction installed {}, previous {}, readback {};
    installed.sa_handler = sigaction_probe_handler;
    sigemptyset(&installed.sa_mask);
    // The mask is initialised and given one signal, but it is not part of the result; only the
    // handler and the restart flag are reported.
    sigaddset(&installed.sa_mask, SIGUSR2);
    installed.sa_flags = SA_RESTART;
    ::sigaction(SIGUSR2, &installed, &previous);
    ::sigaction(SIGUSR2, nullptr, &readback);
    ::sigaction(SIGUSR2, &previous, nullptr);
    // Both structures go through the same conversion, so script can compare `installed` with
    // `readback` field by field. The handler's address is passed as a plain number.
    auto record = [&](const struct sigaction& action) {
        JSC::JSObject* object = JSC::constructEmptyObject(global);
        put(vm, object, "handler"_s, JSC::jsNumber(static_cast<double>(reinterpret_cast<uintptr_t>(action.sa_handler))));
        // 2 stands for the restart flag, as scripts read it, whatever the platform's bit is.
        put(vm, object, "flags"_s, JSC::jsNumber(action.sa_flags & SA_RESTART ? 2 : 0));
        return object;
    };
    JSC::JSObject* result = JSC::constructEmptyObject(global);
    put(vm, result, "installed"_s, record(installed));
    put(vm, result, "readback"_s, record(readback));
    put(vm, result, "sizeof"_s, JSC::jsNumber(static_cast<unsigned>(sizeof(struct sigaction))));
    return JSValue::encode(result);
}

// orderedRemoveProbe(scenario): removal from the middle of a wrapped 16-slot ring keeps the order.
JSC_DEFINE_HOST_FUNCTION(orderedRemoveProbe, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSValue argument = frame->argument(0);
    // A double is truncated toward zero, so 1.9 selects scenario 1. NaN and values that are not
    // numbers, including a missing argument, select scenario 0.
    int32_t scenario = argument.isInt32() ? argument.asInt32() : argument.isDouble() && !std::isnan(argument.asDouble()) ? static_cast<int32_t>(std::trunc(argument.asDouble())) : 0;
    FixedRing16<uint32_t> ring;
    std::vector<uint32_t> items;
    size_t head = 0, removed = 0;
    if (scenario == 1) {
        // Eight values starting at slot 12 take slots 12 to 15 and then 0 to 3. Index 5 is the
        // value 205 in slot 1, so the removal falls after the wrap, and 200 to 204, 206 and 207
        // remain.
        head = 12, removed = 5;
        for (uint32_t value = 200; value <= 207; value++)
            items.push_back(value);
    } else if (scenario == 0) {
        // Fourteen values starting at slot 8 take slots 8 to 15 and then 0 to 5. Index 6 is the
        // value 102 in slot 14, so the removal falls before the wrap and thirteen values remain.
        head = 8, removed = 6;
        for (uint32_t value : { 8u, 9u, 10u, 11u })
            items.push_back(value);
        for (uint32_t value = 100; value <= 109; value++)
            items.push_back(value);
    }
    // Moves the head to its slot, then fills from there so the items wrap past slot 15.
    for (size_t i = 0; i < head; i++)
        ring.push(0);
    for (size_t i = 0; i < head; i++)
        ring.remove_at(0);
    for (uint32_t value : items)
        ring.push(value);
    // Any scenario other than 0 and 1 leaves the ring empty, so there is nothing to remove and the
    // result is an empty array.
    if (!items.empty())
        ring.remove_at(removed);
    JSC::MarkedArgumentBuffer values;
    for (size_t i = 0; i < ring.count(); i++)
        values.append(JSC::jsNumber(ring.at(i)));
    return JSValue::encode(JSC::constructArray(global, static_cast<JSC::ArrayAllocationProfile*>(nullptr), values));
}

// npm's cpu/os filter: ["any"] and an empty list pass; a "!name" that matches fails; otherwise a
// plain name must match unless every name is negated.
bool list_matches(JSC::JSGlobalObject* global, JSValue value, std::string_view current, bool& failed)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    failed = false;
    // A value that is not an object, such as undefined for an absent field, sets no restriction
    // and passes.
    JSC::JSObject* list = value.getObject();
    if (!list)
        return true;
    uint64_t length = JSC::toLength(global, list);
    // The comma expression sets `failed` and returns false, which lets callers tell a pending
    // exception from a list that does not match.
    if (scope.exception())
        return failed = true, false;
    bool matched = false;
    uint64_t negated = 0;
    for (uint64_t i = 0; i < length; i++) {
        // Reading an element and turning it into a string can each run script, hence a check after
        // both steps.
        JSValue item = list->getIndex(global, i);
        if (scope.exception())
            return failed = true, false;
        std::string name = bridge::utf8_from_string(item.toWTFString(global));
        if (scope.exception())
            return failed = true, false;
        // "any" is special only when it stands alone. In ["any", "darwin"] it is an ordinary name,
        // so that list fails on linux.
        if (length == 1 && name == "any")
            return true;
        if (name.starts_with('!')) {
            // A negated match decides at once, whatever came before it, and later items are not
            // read: ["linux", "!linux"] fails on linux.
            if (std::string_view(name).substr(1) == current)
                return false;
            negated++;
        } else if (name == current) {
            matched = true;
        }
    }
    // On linux, ["!win32"] passes because one of one is negated, and ["darwin", "!win32"] fails
    // with one of two. An empty list passes since 0 equals 0.
    return matched || negated == length;
}

#if defined(__x86_64__)
// The names npm packages use in their cpu field, which differ from the compiler's own macro names.
constexpr std::string_view current_architecture = "x64";
#elif defined(__aarch64__)
constexpr std::string_view current_architecture = "arm64";
#else
// With this value a list of plain names such as ["x64"] does not match, while a list made only of
// other negated names still passes.
constexpr std::string_view current_architecture = "unknown";
#endif

JSC_DEFINE_HOST_FUNCTION(jsFunctionArchitectureIsMatch, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    bool failed = false;
    bool matched = list_matches(global, frame->argument(0), current_architecture, failed);
    // The empty value goes with the exception that list_matches left pending; returning false
    // instead would hide the failure behind an ordinary answer.
    return failed ? JSC::EncodedJSValue() : JSValue::encode(JSC::jsBoolean(matched));
}

JSC_DEFINE_HOST_FUNCTION(jsFunctionOperatingSystemIsMatch, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    bool failed = false;
    // The system name is fixed here, unlike the architecture, which is chosen when the program is
    // built.
    bool matched = list_matches(global, frame->argument(0), "linux", failed);
    return failed ? JSC::EncodedJSValue() : JSValue::encode(JSC::jsBoolean(matched));
}

// The large-output memory kept now (sys/kept_mappings.h): { count, bytes }.
JSC_DEFINE_HOST_FUNCTION(keptMemory, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    JSC::VM& vm = global->vm();
    // Both numbers come from one call on the shared mappings, so they are read together rather
    // than by two separate queries.
    auto [count, bytes] = shared_mappings().count_and_bytes();
    JSC::JSObject* object = JSC::constructEmptyObject(global, global->objectPrototype(), 2);
    put(vm, object, "count"_s, JSC::jsNumber(static_cast<double>(count)));
    put(vm, object, "bytes"_s, JSC::jsNumber(static_cast<double>(bytes)));
    return JSValue::encode(object);
}

// Shared body of the upgrade helpers below, which exist here only so that tests can call them.
JSC_DEFINE_HOST_FUNCTION(doNothing, (JSC::JSGlobalObject*, JSC::CallFrame*))
{
    return JSValue::encode(JSC::jsUndefined());
}

// createSocketPair(): a connected pair of non-blocking Unix stream sockets, [fd0, fd1].
JSC_DEFINE_HOST_FUNCTION(jsCreateSocketPair, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
        // errno is read first, before building the error can change it. Script receives a system
        // error naming the call, not just a message.
        SystemError error = SysError::from_errno(errno, SyscallTag::socketpair).to_system_error();
        JSC::throwException(global, scope, bridge::decode(SystemError__toErrorInstance(&error, global)));
        return {};
    }
    // Both stay open and are returned even when one cannot be made non-blocking.
    for (int fd : fds) {
        // The current flags are read and written back with one bit added, because F_SETFL replaces
        // the whole set of status flags.
        int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0)
            ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    }
    JSC::JSArray* pair = JSC::constructEmptyArray(global, nullptr, 2);
    RETURN_IF_EXCEPTION(scope, {});
    pair->putDirectIndex(global, 0, JSC::jsNumber(fds[0]));
    RETURN_IF_EXCEPTION(scope, {});
    pair->putDirectIndex(global, 1, JSC::jsNumber(fds[1]));
    RETURN_IF_EXCEPTION(scope, {});
    return JSValue::encode(pair);
}

// Another system's libuv error translations: nothing to translate here.
JSC::EncodedJSValue libuv_translation(JSC::JSGlobalObject* global, JSC::CallFrame* frame, ASCIILiteral message)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    // The argument must already be a number; a string such as "1" is not converted and throws the
    // given message.
    if (frame->argumentCount() < 1 || !frame->argument(0).isNumber()) {
        JSC::throwException(global, scope, JSC::createError(global, message));
        return {};
    }
    return JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(sysErrorNameFromLibuv, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    return libuv_translation(global, frame, "sysErrorNameFromLibuv: expected 1 number argument"_s);
}

JSC_DEFINE_HOST_FUNCTION(translateUVErrorToE, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    return libuv_translation(global, frame, "translateUVErrorToE: expected 1 number argument"_s);
}

// Registration takes a plain function that receives the global object and cannot carry extra data.
// The length, name and native are therefore template arguments, and each combination becomes a
// separate factory.
template<unsigned length, const char* name, JSC::NativeFunction::Ptr native>
JSValue make_function(Host::GlobalObject* global)
{
    return JSC::JSFunction::create(global->vm(), global, length, WTF::String::fromLatin1(name), native, JSC::ImplementationVisibility::Public);
}

// Returns one object holding both functions, so one binding serves two names. Each does nothing
// and returns undefined.
JSValue make_upgrade_helpers(Host::GlobalObject* global)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* object = JSC::constructEmptyObject(global, global->objectPrototype(), 2);
    for (ASCIILiteral name : { "openTempDirWithoutSharingDelete"_s, "closeTempDirHandle"_s })
        put(vm, object, name, JSC::JSFunction::create(vm, global, 1, name, doNothing, JSC::ImplementationVisibility::Public));
    return object;
}

// These names are arrays because a string literal cannot be a template argument, while the address
// of an array with static storage can.
constexpr char read_tarball_name[] = "jsReadTarball";
constexpr char live_count_name[] = "jsLiveCount";
constexpr char live_counts_name[] = "liveCounts";
constexpr char quic_live_counts_name[] = "quicLiveCounts";
constexpr char file_sink_live_count_name[] = "fileSinkLiveCount";
constexpr char kept_memory_name[] = "keptMemory";
constexpr char timer_clock_ms_name[] = "timerClockMs";
constexpr char create_memfd_name[] = "createMemfdForTesting";
constexpr char disabled_name[] = "disabledOnThisPlatform";
constexpr char sigaction_layout_name[] = "sigactionLayout";
constexpr char ordered_remove_probe_name[] = "orderedRemoveProbe";
constexpr char architecture_name[] = "jsFunctionArchitectureIsMatch";
constexpr char operating_system_name[] = "jsFunctionOperatingSystemIsMatch";
constexpr char create_socket_pair_name[] = "jsCreateSocketPair";
constexpr char sys_error_name_from_libuv_name[] = "sysErrorNameFromLibuv";
constexpr char translate_uv_error_to_e_name[] = "translateUVErrorToE";

}  // namespace

// Stores a factory for each binding number; the function objects are made only when a factory is
// run with a global object. Natives defined above go through make_function, whose first argument
// is the `length` script sees. The shell, style sheet, install, SQL and socket areas pass
// factories of their own.
void register_testing_hooks()
{
    using builtins::register_lazy_binding;
    register_lazy_binding(lazy_binding::read_tarball, make_function<1, read_tarball_name, jsReadTarball>);
    register_lazy_binding(lazy_binding::live_count, make_function<0, live_count_name, jsLiveCount>);
    register_lazy_binding(lazy_binding::live_counts, make_function<0, live_counts_name, liveCounts>);
    register_lazy_binding(lazy_binding::quic_live_counts, make_function<0, quic_live_counts_name, quicLiveCounts>);
    register_lazy_binding(lazy_binding::file_sink_live_count, make_function<0, file_sink_live_count_name, fileSinkLiveCount>);
    register_lazy_binding(lazy_binding::kept_memory_counts, make_function<0, kept_memory_name, keptMemory>);
    register_lazy_binding(lazy_binding::timer_clock_ms, make_function<0, timer_clock_ms_name, timerClockMs>);
    register_lazy_binding(lazy_binding::create_memfd_for_testing, make_function<1, create_memfd_name, createMemfdForTesting>);
    register_lazy_binding(lazy_binding::disabled_on_this_platform, make_function<1, disabled_name, disabledOnThisPlatform>);
    register_lazy_binding(lazy_binding::sigaction_layout, make_function<0, sigaction_layout_name, sigactionLayout>);
    register_lazy_binding(lazy_binding::ordered_remove_probe, make_function<1, ordered_remove_probe_name, orderedRemoveProbe>);
    register_lazy_binding(lazy_binding::architecture_is_match, make_function<1, architecture_name, jsFunctionArchitectureIsMatch>);
    register_lazy_binding(lazy_binding::operating_system_is_match, make_function<1, operating_system_name, jsFunctionOperatingSystemIsMatch>);
    register_lazy_binding(lazy_binding::upgrade_test_helpers, make_upgrade_helpers);
    register_lazy_binding(lazy_binding::shell_lex, shell::create_shell_lex);
    register_lazy_binding(lazy_binding::shell_parse, shell::create_shell_parse);
    register_lazy_binding(lazy_binding::css_internals, css_script::create_css_internals);
    register_lazy_binding(lazy_binding::npm_tag, install_script::create_npm_tag);
    register_lazy_binding(lazy_binding::npa, install_script::create_npa);
    register_lazy_binding(lazy_binding::hosted_git_info, install_script::create_hosted_git_info);
    register_lazy_binding(lazy_binding::install_test_helpers, install_script::create_install_test_helpers);
    register_lazy_binding(lazy_binding::npm_manifest_test_helpers, install_script::create_npm_manifest_test_helpers);
    register_lazy_binding(lazy_binding::ini_internals, install_script::create_ini_internals);
    register_lazy_binding(lazy_binding::patch_internals, install_script::create_patch_internals);
    register_lazy_binding(lazy_binding::sql_internals, sql_script::create_sql_internals);
    register_lazy_binding(lazy_binding::create_socket_pair, make_function<0, create_socket_pair_name, jsCreateSocketPair>);
    register_lazy_binding(lazy_binding::sys_error_name_from_libuv, make_function<1, sys_error_name_from_libuv_name, sysErrorNameFromLibuv>);
    register_lazy_binding(lazy_binding::translate_uv_error_to_e, make_function<1, translate_uv_error_to_e_name, translateUVErrorToE>);
    register_lazy_binding(lazy_binding::set_socket_options, script_sockets::make_set_socket_options);
}

}  // namespace kiv::cli

#else

namespace kiv::cli {
// Keeps the same entry point in a build without the engine, so the caller needs no condition.
void register_testing_hooks() { }
}  // namespace kiv::cli

#endif
