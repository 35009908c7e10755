// The objects process.binding(name) answers with. 'http_parser' is node/http_parser_binding.h;
// 'uv' is the system error table in libuv's numbering; 'buffer' and 'fs' hold their constants and
// typed arrays, and functions that only say they are not implemented (the modules themselves use
// other bindings); 'natives' names the built-in modules; 'constants' is node/constants_binding.h. One of each per global object (lazy value
// slot 66), but 'tty_wrap', which is new on every request.
#include "engine/lazy_values.h"
#include "node/process_bindings.h"

#include <cerrno>
#include <mutex>
#include <string_view>

#include <JavaScriptCore/JSMapInlines.h>
#include <JavaScriptCore/JSTypedArrays.h>
#include <JavaScriptCore/NativeExecutable.h>
#include <JavaScriptCore/ObjectConstructor.h>

#include "engine/global_object.h"
#include "node/binding_cells.h"
#include "node/constants_binding.h"
#include "node/http_parser_binding.h"
#include "node/tty_wrap_binding.h"
#include "vm/process/process_object.h"

namespace kiv::node {

namespace {

namespace JSCastingHelpers = JSC::JSCastingHelpers;

// The slot holds one BindingCells record per global object. Its maker is installed by
// register_process_bindings, so that must have run before kept reads the slot.
inline constexpr unsigned bindings_slot = lazy_value::process_binding_cells;

// One row feeds three answers: errname turns code into name, make_uv publishes the code under UV_
// plus the name, and getErrorMap pairs name and message under the code. A new row therefore shows
// up in all three without further changes.
struct UvError {
    const char* name;
    // Below zero in each row. If two rows ever shared a code, errname would answer with the
    // earlier one and getErrorMap would keep the later one, as a map entry is replaced by the next
    // with the same key.
    int code;
    const char* message;
};

// Negated system error numbers, and libuv's own numbers for the names the system lacks.
constexpr UvError uv_errors[] = {
    { "E2BIG", -E2BIG, "argument list too long" },
    { "EACCES", -EACCES, "permission denied" },
    { "EADDRINUSE", -EADDRINUSE, "address already in use" },
    { "EADDRNOTAVAIL", -EADDRNOTAVAIL, "address not available" },
    { "EAFNOSUPPORT", -EAFNOSUPPORT, "address family not supported" },
    { "EAGAIN", -EAGAIN, "resource temporarily unavailable" },
    { "EAI_ADDRFAMILY", -3000, "address family not supported" },
    { "EAI_AGAIN", -3001, "temporary failure" },
    { "EAI_BADFLAGS", -3002, "bad ai_flags value" },
    { "EAI_BADHINTS", -3013, "invalid value for hints" },
    { "EAI_CANCELED", -3003, "request canceled" },
    { "EAI_FAIL", -3004, "permanent failure" },
    { "EAI_FAMILY", -3005, "ai_family not supported" },
    { "EAI_MEMORY", -3006, "out of memory" },
    { "EAI_NODATA", -3007, "no address" },
    { "EAI_NONAME", -3008, "unknown node or service" },
    { "EAI_OVERFLOW", -3009, "argument buffer overflow" },
    { "EAI_PROTOCOL", -3014, "resolved protocol is unknown" },
    { "EAI_SERVICE", -3010, "service not available for socket type" },
    { "EAI_SOCKTYPE", -3011, "socket type not supported" },
    { "EALREADY", -EALREADY, "connection already in progress" },
    { "EBADF", -EBADF, "bad file descriptor" },
    { "EBUSY", -EBUSY, "resource busy or locked" },
    { "ECANCELED", -ECANCELED, "operation canceled" },
    { "ECHARSET", -4080, "invalid Unicode character" },
    { "ECONNABORTED", -ECONNABORTED, "software caused connection abort" },
    { "ECONNREFUSED", -ECONNREFUSED, "connection refused" },
    { "ECONNRESET", -ECONNRESET, "connection reset by peer" },
    { "EDESTADDRREQ", -EDESTADDRREQ, "destination address required" },
    { "EEXIST", -EEXIST, "file already exists" },
    { "EFAULT", -EFAULT, "bad address in system call argument" },
    { "EFBIG", -EFBIG, "file too large" },
    { "EHOSTUNREACH", -EHOSTUNREACH, "host is unreachable" },
    { "EINTR", -EINTR, "interrupted system call" },
    { "EINVAL", -EINVAL, "invalid argument" },
    { "EIO", -EIO, "i/o error" },
    { "EISCONN", -EISCONN, "socket is already connected" },
    { "EISDIR", -EISDIR, "illegal operation on a directory" },
    { "ELOOP", -ELOOP, "too many symbolic links encountered" },
    { "EMFILE", -EMFILE, "too many open files" },
    { "EMSGSIZE", -EMSGSIZE, "message too long" },
    { "ENAMETOOLONG", -ENAMETOOLONG, "name too long" },
    { "ENETDOWN", -ENETDOWN, "network is down" },
    { "ENETUNREACH", -ENETUNREACH, "network is unreachable" },
    { "ENFILE", -ENFILE, "file table overflow" },
    { "ENOBUFS", -ENOBUFS, "no buffer space available" },
    { "ENODEV", -ENODEV, "no such device" },
    { "ENOENT", -ENOENT, "no such file or directory" },
    { "ENOMEM", -ENOMEM, "not enough memory" },
    { "ENONET", -ENONET, "machine is not on the network" },
    { "ENOPROTOOPT", -ENOPROTOOPT, "protocol not available" },
    { "ENOSPC", -ENOSPC, "no space left on device" },
    { "ENOSYS", -ENOSYS, "function not implemented" },
    { "ENOTCONN", -ENOTCONN, "socket is not connected" },
    { "ENOTDIR", -ENOTDIR, "not a directory" },
    { "ENOTEMPTY", -ENOTEMPTY, "directory not empty" },
    { "ENOTSOCK", -ENOTSOCK, "socket operation on non-socket" },
    { "ENOTSUP", -ENOTSUP, "operation not supported on socket" },
    { "EOVERFLOW", -EOVERFLOW, "value too large for defined data type" },
    { "EPERM", -EPERM, "operation not permitted" },
    { "EPIPE", -EPIPE, "broken pipe" },
    { "EPROTO", -EPROTO, "protocol error" },
    { "EPROTONOSUPPORT", -EPROTONOSUPPORT, "protocol not supported" },
    { "EPROTOTYPE", -EPROTOTYPE, "protocol wrong type for socket" },
    { "ERANGE", -ERANGE, "result too large" },
    { "EROFS", -EROFS, "read-only file system" },
    { "ESHUTDOWN", -ESHUTDOWN, "cannot send after transport endpoint shutdown" },
    { "ESPIPE", -ESPIPE, "invalid seek" },
    { "ESRCH", -ESRCH, "no such process" },
    { "ETIMEDOUT", -ETIMEDOUT, "connection timed out" },
    { "ETXTBSY", -ETXTBSY, "text file is busy" },
    { "EXDEV", -EXDEV, "cross-device link not permitted" },
    { "UNKNOWN", -4094, "unknown error" },
    { "EOF", -4095, "end of file" },
    { "ENXIO", -ENXIO, "no such device or address" },
    { "EMLINK", -EMLINK, "too many links" },
    { "EHOSTDOWN", -EHOSTDOWN, "host is down" },
    { "EREMOTEIO", -EREMOTEIO, "remote I/O error" },
    { "ENOTTY", -ENOTTY, "inappropriate ioctl for device" },
    { "EFTYPE", -4028, "inappropriate file type or format" },
    { "EILSEQ", -EILSEQ, "illegal byte sequence" },
    { "ESOCKTNOSUPPORT", -ESOCKTNOSUPPORT, "socket type not supported" },
    { "ENODATA", -ENODATA, "no data available" },
    { "EUNATCH", -EUNATCH, "protocol driver not attached" },
};

// Each name becomes a function that throws when called. A script can therefore test for the
// function or pass it around, and the error comes at the call. A name added here needs no other
// change.
constexpr const char* buffer_functions[] = {
    "asciiSlice", "asciiWriteStatic", "atob", "base64Slice", "base64Write", "base64urlSlice",
    "base64urlWrite", "btoa", "byteLengthUtf8", "compare", "compareOffset", "copy", "copyArrayBuffer",
    "detachArrayBuffer", "fill", "getZeroFillToggle", "hexSlice", "hexWrite", "indexOfBuffer",
    "indexOfNumber", "indexOfString", "isAscii", "isUtf8", "latin1Slice", "latin1WriteStatic", "swap16",
    "swap32", "swap64", "ucs2Slice", "ucs2Write", "utf8Slice", "utf8WriteStatic",
};

// Handled as the buffer names are, with fsStub behind them. StatWatcher is in the list too and
// gets the same plain function as its neighbours.
constexpr const char* fs_functions[] = {
    "access", "chmod", "chown", "close", "copyFile", "cpSyncCheckPaths", "existsSync", "fchmod", "fchown",
    "fdatasync", "fstat", "fsync", "ftruncate", "futimes", "getFormatOfExtensionlessFile",
    "internalModuleStat", "lchown", "legacyMainResolve", "link", "lstat", "lutimes", "mkdir", "mkdtemp",
    "open", "openFileHandle", "read", "readBuffers", "readdir", "readFileUtf8", "readlink", "realpath",
    "rename", "rmdir", "rmSync", "stat", "statfs", "StatWatcher", "symlink", "unlink", "utimes",
    "writeBuffer", "writeBuffers", "writeFileUtf8", "writeString",
};

// These become the keys of the 'natives' object, in this order. The entry "configs" is the one
// that make_natives treats differently, so its spelling here and there must agree.
constexpr const char* native_module_names[] = {
    "_http_agent", "_http_client", "_http_common", "_http_incoming", "_http_outgoing", "_http_server",
    "_stream_duplex", "_stream_passthrough", "_stream_readable", "_stream_transform", "_stream_wrap",
    "_stream_writable", "_tls_common", "_tls_wrap", "assert", "assert/strict", "async_hooks", "buffer",
    "child_process", "cluster", "console", "constants", "crypto", "dgram", "diagnostics_channel", "dns",
    "dns/promises", "domain", "events", "fs", "fs/promises", "http", "http2", "https", "inspector",
    "inspector/promises", "module", "net", "os", "path", "path/posix", "path/win32", "perf_hooks", "process",
    "punycode", "querystring", "readline", "readline/promises", "repl", "stream", "stream/consumers",
    "stream/promises", "stream/web", "string_decoder", "sys", "test", "test/reporters", "timers",
    "timers/promises", "tls", "trace_events", "tty", "url", "util", "util/types", "v8", "vm", "wasi",
    "worker_threads", "zlib", "configs", "internal/abort_listener", "internal/assert/assertion_error",
    "internal/assert/calltracker", "internal/assert/myers_diff", "internal/assert/utils", "internal/buffer",
    "internal/cluster/child", "internal/cluster/isPrimary", "internal/cluster/primary",
    "internal/cluster/RoundRobinHandle", "internal/cluster/Worker", "internal/crypto/x509",
    "internal/debugger", "internal/errors", "internal/fifo", "internal/fixed_queue", "internal/freelist",
    "internal/fs/binding", "internal/fs/cp-sync", "internal/fs/cp", "internal/fs/glob", "internal/fs/streams",
    "internal/fs/watch", "internal/fs/watchfile", "internal/html", "internal/http",
    "internal/http/FakeSocket", "internal/linkedlist", "internal/perf_hooks/monitorEventLoopDelay",
    "internal/primordials.js", "internal/promisify", "internal/shared", "internal/sql/errors",
    "internal/sql/mysql", "internal/sql/postgres", "internal/sql/query", "internal/sql/shared",
    "internal/sql/sqlite", "internal/stream.promises", "internal/stream", "internal/streams/add-abort-signal",
    "internal/streams/compose", "internal/streams/destroy", "internal/streams/duplex",
    "internal/streams/duplexify", "internal/streams/duplexpair", "internal/streams/end-of-stream",
    "internal/streams/from", "internal/streams/lazy_transform", "internal/streams/legacy",
    "internal/streams/native-readable", "internal/streams/operators", "internal/streams/passthrough",
    "internal/streams/pipeline", "internal/streams/readable", "internal/streams/state",
    "internal/streams/transform", "internal/streams/utils", "internal/streams/writable", "internal/timers",
    "internal/tls", "internal/tty", "internal/url", "internal/util/colors", "internal/util/deprecate",
    "internal/util/inspect", "internal/util/mime", "internal/validators", "internal/webstreams_adapters",
};

// What each global object keeps in its record, each made on its first request.
enum Kept : unsigned { uv_object, buffer_object, fs_object, natives_object, constants_object, util_object };

// Reading the slot creates the record on the first request and returns the same one afterwards.
// The cast relies on the maker in register_process_bindings, which puts a BindingCells there.
BindingCells* kept(Host::GlobalObject* global) { return JSC::jsCast<BindingCells*>(global->lazyValue(bindings_slot)); }

// Latin-1 is enough because the names passed in come from the ASCII tables of this namespace.
JSC::Identifier name_of(JSC::VM& vm, const char* name) { return JSC::Identifier::fromString(vm, WTF::String::fromLatin1(name)); }

// Without Object.prototype behind it, a lookup of a name such as "toString" finds nothing unless
// it was put there. The 'buffer', 'fs' and 'natives' objects are made this way; 'uv' and 'util'
// are ordinary objects.
JSC::JSObject* null_prototype_object(JSC::VM& vm, Host::GlobalObject* global)
{
    return JSC::constructEmptyObject(vm, global->nullPrototypeObjectStructure());
}

// Turns an error number into its name and never throws for a bad argument: anything it cannot
// place gives a text that starts with "Unknown system error". For example, -4095 gives "EOF",
// while 1.5 gives the bare text without a number.
JSC_DEFINE_HOST_FUNCTION(uvErrname, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    // Once per thread, as node's per-environment flag.
    static thread_local bool warned = false;
    // The flag is set only when a warning really goes out. A call made while pending deprecations
    // are off leaves it clear, so a later call on the thread can still warn. It is set before the
    // emit, so a nested call would not warn a second time.
    if (!warned) {
        // A global object of another class gives null here. The warning is then skipped, but the
        // name is still looked up and returned.
        auto* runtime_global = JSC::jsDynamicCast<Host::GlobalObject*>(global);
        if (runtime_global && Process::pending_deprecation(runtime_global)) {
            warned = true;
            Process::emit_warning(runtime_global,
                "Directly calling process.binding('uv').errname(<val>) is being deprecated. Please make sure to use util.getSystemErrorName() instead.",
                "DeprecationWarning", "DEP0119");
        }
    }
    JSC::JSValue value = frame->argument(0);
    constexpr ASCIILiteral unknown = "Unknown system error"_s;
    // The argument is not converted: the string "-4095" is no number and gets the bare text.
    if (!value.isNumber())
        return JSC::JSValue::encode(JSC::jsString(vm, WTF::String(unknown)));
    double number = value.asNumber();
    // The range test is written as a negation so that NaN, for which both comparisons are false,
    // is rejected too. It has to stand before the cast, because converting a double outside the
    // int32 range is undefined behaviour in C++. The second half rejects fractions: 2.5 casts to
    // 2, which differs from 2.5.
    if (!(number >= INT32_MIN && number <= INT32_MAX) || number != static_cast<double>(static_cast<int32_t>(number)))
        return JSC::JSValue::encode(JSC::jsString(vm, WTF::String(unknown)));
    int32_t code = static_cast<int32_t>(number);
    // A linear scan is enough for a table this small, and the first row with the code wins. The
    // codes are negative, so a positive errno such as 2 matches no row.
    for (const UvError& error : uv_errors) {
        if (error.code == code)
            return JSC::JSValue::encode(JSC::jsString(vm, WTF::String::fromLatin1(error.name)));
    }
    // A whole number that is not in the table is repeated in the text: 12345 gives "Unknown system
    // error: 12345".
    return JSC::JSValue::encode(JSC::jsString(vm, makeString(unknown, ": "_s, code)));
}

// Builds a new Map from code to [name, message] on every call, so a script that changes its map
// does not affect what the next caller gets. For example, the key -4095 leads to ["EOF", "end of
// file"].
JSC_DEFINE_HOST_FUNCTION(uvGetErrorMap, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSMap* map = JSC::JSMap::create(vm, global->mapStructure());
    for (const UvError& error : uv_errors) {
        // The buffer keeps the two strings visible to the garbage collector while the second
        // string and the array are being allocated.
        JSC::MarkedArgumentBuffer pair;
        pair.append(JSC::jsString(vm, WTF::String::fromLatin1(error.name)));
        pair.append(JSC::jsString(vm, WTF::String::fromLatin1(error.message)));
        JSC::JSArray* entry = JSC::constructArray(global, static_cast<JSC::ArrayAllocationProfile*>(nullptr), pair);
        RETURN_IF_EXCEPTION(scope, {});
        // Adding an entry can allocate and therefore throw, so the exception is checked in each
        // round before the next row touches the engine again.
        map->set(global, JSC::jsNumber(error.code), entry);
        RETURN_IF_EXCEPTION(scope, {});
    }
    return JSC::JSValue::encode(map);
}

// Every function of the 'buffer' and 'fs' objects: the message names the function by the name it
// was made with, whatever it is called through later.
JSC::EncodedJSValue not_implemented(JSC::JSGlobalObject* global, JSC::CallFrame* frame, ASCIILiteral binding)
{
    // The callee is the function object being run, and its executable carries the name that
    // put_stubs gave it. This is how one native function can serve a whole table of names. A
    // callee of another kind leaves the name empty, and the error is thrown all the same.
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    WTF::String name;
    if (auto* callee = JSC::jsDynamicCast<JSC::JSFunction*>(frame->jsCallee())) {
        if (auto* executable = JSC::jsDynamicCast<JSC::NativeExecutable*>(callee->executable()))
            name = executable->name();
    }
    JSC::throwException(global, scope, JSC::createError(global, makeString("process.binding('"_s, binding, "')."_s, name,
        " is not implemented in Kiv. If that breaks something, please file an issue and include a reproducible code sample."_s)));
    // The empty value goes with the pending exception; the engine raises the exception and does
    // not use the value.
    return {};
}

// The binding's name is fixed here because the callee knows only its own name, not the object it
// was made for. Calling compare, for example, throws a message that begins
// "process.binding('buffer').compare is not implemented".
JSC_DEFINE_HOST_FUNCTION(bufferStub, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    return not_implemented(global, frame, "buffer"_s);
}

JSC_DEFINE_HOST_FUNCTION(fsStub, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    return not_implemented(global, frame, "fs"_s);
}

// All functions of one object share the same native code and differ in the name text, which is
// passed to JSFunction::create as well as used for the key: not_implemented reads it back from
// there. Each one reports a length of 1. Attribute 0 leaves the properties writable, enumerable
// and deletable.
void put_stubs(JSC::VM& vm, Host::GlobalObject* global, JSC::JSObject* object, std::span<const char* const> names, JSC::NativeFunction stub)
{
    for (const char* name : names) {
        WTF::String text = WTF::String::fromLatin1(name);
        object->putDirect(vm, JSC::Identifier::fromString(vm, text),
            JSC::JSFunction::create(vm, global, 1, text, stub, JSC::ImplementationVisibility::Public), 0);
    }
}

// Puts errname first, the constants next and getErrorMap last, which is also the order in which a
// script enumerates them. Unlike the functions of 'buffer' and 'fs', both functions here do real
// work.
JSC::JSObject* make_uv(JSC::VM& vm, Host::GlobalObject* global)
{
    JSC::JSObject* object = JSC::constructEmptyObject(global);
    object->putDirect(vm, JSC::Identifier::fromString(vm, "errname"_s),
        JSC::JSFunction::create(vm, global, 1, "errname"_s, uvErrname, JSC::ImplementationVisibility::Public), 0);
    // The row named "EOF" becomes UV_EOF with the value -4095. The sign is kept, so a constant can
    // be passed straight back to errname.
    for (const UvError& error : uv_errors)
        object->putDirect(vm, JSC::Identifier::fromString(vm, makeString("UV_"_s, WTF::String::fromLatin1(error.name))), JSC::jsNumber(error.code), 0);
    object->putDirect(vm, JSC::Identifier::fromString(vm, "getErrorMap"_s),
        JSC::JSFunction::create(vm, global, 0, "getErrorMap"_s, uvGetErrorMap, JSC::ImplementationVisibility::Public), 0);
    return object;
}

// Two number constants follow the throwing functions. Nothing here can leave an exception that
// needs a check, so the result goes straight to cached.
JSC::JSObject* make_buffer(JSC::VM& vm, Host::GlobalObject* global)
{
    JSC::JSObject* object = null_prototype_object(vm, global);
    put_stubs(vm, global, object, buffer_functions, bufferStub);
    // This is 2 to the power of 32, which does not fit an int32, so it is made as a double. The
    // next constant, 2 to the power of 31 less one, is the largest int32 and can be an ordinary
    // integer value.
    object->putDirect(vm, JSC::Identifier::fromString(vm, "kMaxLength"_s), JSC::jsDoubleNumber(4294967296.0), 0);
    object->putDirect(vm, JSC::Identifier::fromString(vm, "kStringMaxLength"_s), JSC::jsNumber(2147483647), 0);
    return object;
}

// The object owns its four typed arrays and, being cached, hands out the same ones for as long as
// the global object keeps its record.
JSC::JSObject* make_fs(JSC::VM& vm, Host::GlobalObject* global)
{
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSObject* object = null_prototype_object(vm, global);
    put_stubs(vm, global, object, fs_functions, fsStub);
    object->putDirect(vm, JSC::Identifier::fromString(vm, "kFsStatsFieldsNumber"_s), JSC::jsNumber(18), 0);
    struct Array {
        ASCIILiteral name;
        JSC::TypedArrayType type;
        unsigned length;
    };
    // The two stat arrays have 36 elements, twice the 18 published as kFsStatsFieldsNumber. Each
    // array of doubles has a BigInt counterpart of the same length.
    static constexpr Array arrays[] = {
        { "statValues"_s, JSC::TypeFloat64, 36 },
        { "bigintStatValues"_s, JSC::TypeBigInt64, 36 },
        { "statFsValues"_s, JSC::TypeFloat64, 7 },
        { "bigintStatFsValues"_s, JSC::TypeBigInt64, 7 },
    };
    for (const Array& array : arrays) {
        // Whatever is not Float64 is made as BigInt64, so a row of a third type would need a
        // branch of its own. The casts give both branches one common type, which the conditional
        // expression requires.
        JSC::JSObject* value = array.type == JSC::TypeFloat64
            ? static_cast<JSC::JSObject*>(JSC::JSFloat64Array::create(global, global->typedArrayStructure(JSC::TypeFloat64, false), array.length))
            : static_cast<JSC::JSObject*>(JSC::JSBigInt64Array::create(global, global->typedArrayStructure(JSC::TypeBigInt64, false), array.length));
        // Allocating a typed array can throw. The half-filled object is then dropped, and because
        // cached records nothing on an exception, the next request starts from the beginning.
        RETURN_IF_EXCEPTION(scope, nullptr);
        object->putDirect(vm, JSC::Identifier::fromString(vm, array.name), value, 0);
    }
    return object;
}

// The values are a fixed placeholder text and not the modules' source, so the object is good for
// listing or testing names. The key "configs" exists as well, but its value is undefined.
JSC::JSObject* make_natives(JSC::VM& vm, Host::GlobalObject* global)
{
    JSC::JSObject* object = null_prototype_object(vm, global);
    for (const char* name : native_module_names) {
        // The string_view makes this a comparison of characters; comparing the two pointers would
        // only compare addresses.
        bool configs = std::string_view(name) == "configs";
        object->putDirect(vm, name_of(vm, name), configs ? JSC::jsUndefined() : JSC::jsNontrivialString(vm, "/* [native code] */"_s), 0);
    }
    return object;
}

// Null until set_util_types_source is called. lookup tests it before choosing make_util, which
// calls it without a test of its own. The pointer is shared by the whole process, so the global
// object is passed with each call.
JSC::JSValue (*util_types_source)(Host::GlobalObject*) = nullptr;

// node's 'util' binding: the predicates it has in common with util.types, the same functions.
constexpr const char* util_binding_names[] = {
    "isAnyArrayBuffer", "isArrayBuffer", "isArrayBufferView", "isAsyncFunction", "isDataView", "isDate",
    "isExternal", "isMap", "isMapIterator", "isNativeError", "isPromise", "isRegExp", "isSet",
    "isSetIterator", "isTypedArray", "isUint8Array",
};

// Copies functions out of the exports of another module, so it can fail in two places: when that
// module is reached and when a property is read. Both return null with the exception pending, and
// cached then keeps nothing.
JSC::JSObject* make_util(JSC::VM& vm, Host::GlobalObject* global)
{
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue types = util_types_source(global);
    RETURN_IF_EXCEPTION(scope, nullptr);
    JSC::JSObject* object = JSC::constructEmptyObject(global);
    // An answer that is no object leads to an empty binding object and no error. cached stores
    // that object like any other, so later requests get it again.
    if (!types.isObject())
        return object;
    for (const char* name : util_binding_names) {
        // An ordinary property read, which can run a getter and throw. A name the exports lack
        // reads as undefined and is still put on the object with that value.
        JSC::JSValue function = JSC::asObject(types)->get(global, name_of(vm, name));
        RETURN_IF_EXCEPTION(scope, nullptr);
        object->putDirect(vm, name_of(vm, name), function, 0);
    }
    return object;
}

using Maker = JSC::JSObject* (*)(JSC::VM&, Host::GlobalObject*);

// The record is asked first and the maker runs only on a miss, so two requests for 'fs' from one
// global object get the same object, including any changes a script made to it. A maker reports
// failure by leaving an exception pending.
JSC::JSValue cached(Host::GlobalObject* global, Kept which, Maker make)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    BindingCells* record = kept(global);
    if (JSC::JSCell* object = record->get(which))
        return object;
    JSC::JSObject* object = make(vm, global);
    // This check has to come before the set: a failed maker returns null, and its cell must stay
    // empty so that a later request can try again.
    RETURN_IF_EXCEPTION(scope, {});
    record->set(vm, which, object);
    return object;
}

// Names are compared exactly, including their case. An unknown name gives an empty value without
// an exception, while a failed maker gives an empty value with one, so a caller that needs to tell
// them apart must look at the exception.
JSC::JSValue lookup(Host::GlobalObject* global, const WTF::String& name)
{
    if (name == "http_parser"_s)
        return http_parser_binding(global);
    if (name == "uv"_s)
        return cached(global, uv_object, make_uv);
    if (name == "buffer"_s)
        return cached(global, buffer_object, make_buffer);
    if (name == "fs"_s)
        return cached(global, fs_object, make_fs);
    if (name == "natives"_s)
        return cached(global, natives_object, make_natives);
    // Goes through the exported function, so process.binding('constants') and the other users of
    // constants_binding_of share one object and one cell.
    if (name == "constants"_s)
        return constants_binding_of(global);
    // As long as no source has been handed over, 'util' falls through and is answered like an
    // unknown name.
    if (name == "util"_s && util_types_source)
        return cached(global, util_object, make_util);
    if (name == "tty_wrap"_s)
        return create_tty_wrap_binding(global);
    return {};
}

}  // namespace

JSC::JSValue constants_binding_of(Host::GlobalObject* global)
{
    // The lambda only fits create_constants_binding, which takes no VM, to the signature that
    // cached expects. It captures nothing, which is what lets it convert to a plain function
    // pointer.
    return cached(global, constants_object, [](JSC::VM&, Host::GlobalObject* owner) { return create_constants_binding(owner); });
}

void set_util_types_source(JSC::JSValue (*source)(Host::GlobalObject* global))
{
    // Takes effect for 'util' objects made from now on. One that a global object already holds
    // keeps the functions it was built with.
    util_types_source = source;
}

void register_process_bindings()
{
    static std::once_flag once;
    // Several threads may call this. call_once lets one of them do the work and makes the others
    // wait, so for each caller the lookup is in place on return.
    std::call_once(once, [] {
        register_http_parser_binding();
        // The maker is registered here but runs later, once per global object, when kept first
        // reads the slot. It creates an empty record; the objects themselves follow one by one.
        Host::register_lazy_value(bindings_slot, [](Host::GlobalObject* global, JSC::VM& vm) -> JSC::JSCell* {
            return BindingCells::create(vm, global);
        });
        // Set last, after the slot has its maker, because lookup reads that slot through cached.
        Process::binding_lookup = lookup;
    });
}

}  // namespace kiv::node
