/*
 * Supplies the exports of modules whose values come from native code. A generator fills two
 * parallel lists, names and values, in which equal positions belong together and the entry named
 * default holds the module's main object. The constants come from a table that is packed while
 * compiling and rebuilt row by row, while the process, module, buffer and main runtime modules are
 * snapshots of objects owned by other areas. Those snapshots are taken from the runtime's own
 * global object, which generator_global finds. The registration function at the end ties
 * generators to module ids and lets other areas add theirs.
 */
#include "module/builtins/native_exports.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <JavaScriptCore/ObjectConstructor.h>
#include <JavaScriptCore/PropertyNameArray.h>

#include "base/packed_strings.h"
#include "buffer/node_buffer_exports.h"
#include "engine/global_object.h"
#include "engine/kiv_namespace.h"
#include "module/builtins/internal_module_registry.h"
#include "module/builtins/jsc_module.h"
#include "module/builtins/test_module.h"
#include "module/builtins/value_check_modules.h"
#include "module/commonjs/commonjs.h"
#include "napi/addon_loader.h"
#include "node/process_bindings.h"
#include "node/string_decoder.h"
#include "vm/process/process_object.h"

namespace kiv::builtins {

namespace {

// One text serves two rows of the table below. The pieces are adjacent literals that the compiler
// joins, so each piece but the last has to end with its own colon.
constexpr std::string_view cipher_list =
    "TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256:TLS_AES_128_GCM_SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-AES256-GCM-SHA384:DHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-RSA-AES128-SHA256:DHE-RSA-AES128-SHA256:ECDHE-RSA-AES256-SHA384:DHE-RSA-AES256-SHA384:ECDHE-RSA-AES256-SHA256:"
    "DHE-RSA-AES256-SHA256:HIGH:!aNULL:!eNULL:!EXPORT:!DES:!RC4:!MD5:!PSK:!SRP:!CAMELLIA";
// A colon lost at a seam would fuse two cipher names without any compile error. The fixed length
// catches that and any other edit that changes the size; a deliberate change must update the
// number.
static_assert(cipher_list.size() == 416);

// Error numbers, signals, open flags, mode bits and access modes are the platform's own; the two
// names this platform has no value for (O_SYMLINK, SIGINFO) keep the values of the table's source.
// Read while compiling only: the rows are packed below.
constexpr ConstantRow constant_source[] = {
    {"RTLD_LAZY", RTLD_LAZY, {}},
    {"RTLD_NOW", RTLD_NOW, {}},
    {"RTLD_GLOBAL", RTLD_GLOBAL, {}},
    {"RTLD_LOCAL", RTLD_LOCAL, {}},
    {"E2BIG", E2BIG, {}},
    {"EACCES", EACCES, {}},
    {"EADDRINUSE", EADDRINUSE, {}},
    {"EADDRNOTAVAIL", EADDRNOTAVAIL, {}},
    {"EAFNOSUPPORT", EAFNOSUPPORT, {}},
    {"EAGAIN", EAGAIN, {}},
    {"EALREADY", EALREADY, {}},
    {"EBADF", EBADF, {}},
    {"EBADMSG", EBADMSG, {}},
    {"EBUSY", EBUSY, {}},
    {"ECANCELED", ECANCELED, {}},
    {"ECHILD", ECHILD, {}},
    {"ECONNABORTED", ECONNABORTED, {}},
    {"ECONNREFUSED", ECONNREFUSED, {}},
    {"ECONNRESET", ECONNRESET, {}},
    {"EDEADLK", EDEADLK, {}},
    {"EDESTADDRREQ", EDESTADDRREQ, {}},
    {"EDOM", EDOM, {}},
    {"EDQUOT", EDQUOT, {}},
    {"EEXIST", EEXIST, {}},
    {"EFAULT", EFAULT, {}},
    {"EFBIG", EFBIG, {}},
    {"EHOSTUNREACH", EHOSTUNREACH, {}},
    {"EIDRM", EIDRM, {}},
    {"EILSEQ", EILSEQ, {}},
    {"EINPROGRESS", EINPROGRESS, {}},
    {"EINTR", EINTR, {}},
    {"EINVAL", EINVAL, {}},
    {"EIO", EIO, {}},
    {"EISCONN", EISCONN, {}},
    {"EISDIR", EISDIR, {}},
    {"ELOOP", ELOOP, {}},
    {"EMFILE", EMFILE, {}},
    {"EMLINK", EMLINK, {}},
    {"EMSGSIZE", EMSGSIZE, {}},
    {"EMULTIHOP", EMULTIHOP, {}},
    {"ENAMETOOLONG", ENAMETOOLONG, {}},
    {"ENETDOWN", ENETDOWN, {}},
    {"ENETRESET", ENETRESET, {}},
    {"ENETUNREACH", ENETUNREACH, {}},
    {"ENFILE", ENFILE, {}},
    {"ENOBUFS", ENOBUFS, {}},
    {"ENODATA", ENODATA, {}},
    {"ENODEV", ENODEV, {}},
    {"ENOENT", ENOENT, {}},
    {"ENOEXEC", ENOEXEC, {}},
    {"ENOLCK", ENOLCK, {}},
    {"ENOLINK", ENOLINK, {}},
    {"ENOMEM", ENOMEM, {}},
    {"ENOMSG", ENOMSG, {}},
    {"ENOPROTOOPT", ENOPROTOOPT, {}},
    {"ENOSPC", ENOSPC, {}},
    {"ENOSR", ENOSR, {}},
    {"ENOSTR", ENOSTR, {}},
    {"ENOSYS", ENOSYS, {}},
    {"ENOTCONN", ENOTCONN, {}},
    {"ENOTDIR", ENOTDIR, {}},
    {"ENOTEMPTY", ENOTEMPTY, {}},
    {"ENOTSOCK", ENOTSOCK, {}},
    {"ENOTSUP", ENOTSUP, {}},
    {"ENOTTY", ENOTTY, {}},
    {"ENXIO", ENXIO, {}},
    {"EOPNOTSUPP", EOPNOTSUPP, {}},
    {"EOVERFLOW", EOVERFLOW, {}},
    {"EPERM", EPERM, {}},
    {"EPIPE", EPIPE, {}},
    {"EPROTO", EPROTO, {}},
    {"EPROTONOSUPPORT", EPROTONOSUPPORT, {}},
    {"EPROTOTYPE", EPROTOTYPE, {}},
    {"ERANGE", ERANGE, {}},
    {"EROFS", EROFS, {}},
    {"ESPIPE", ESPIPE, {}},
    {"ESRCH", ESRCH, {}},
    {"ESTALE", ESTALE, {}},
    {"ETIME", ETIME, {}},
    {"ETIMEDOUT", ETIMEDOUT, {}},
    {"ETXTBSY", ETXTBSY, {}},
    {"EWOULDBLOCK", EWOULDBLOCK, {}},
    {"EXDEV", EXDEV, {}},
    {"PRIORITY_LOW", 19, {}},
    {"PRIORITY_BELOW_NORMAL", 10, {}},
    {"PRIORITY_NORMAL", 0, {}},
    {"PRIORITY_ABOVE_NORMAL", -7, {}},
    {"PRIORITY_HIGH", -14, {}},
    {"PRIORITY_HIGHEST", -20, {}},
    {"SIGHUP", SIGHUP, {}},
    {"SIGINT", SIGINT, {}},
    {"SIGQUIT", SIGQUIT, {}},
    {"SIGILL", SIGILL, {}},
    {"SIGTRAP", SIGTRAP, {}},
    {"SIGABRT", SIGABRT, {}},
    {"SIGIOT", SIGIOT, {}},
    {"SIGBUS", SIGBUS, {}},
    {"SIGFPE", SIGFPE, {}},
    {"SIGKILL", SIGKILL, {}},
    {"SIGUSR1", SIGUSR1, {}},
    {"SIGSEGV", SIGSEGV, {}},
    {"SIGUSR2", SIGUSR2, {}},
    {"SIGPIPE", SIGPIPE, {}},
    {"SIGALRM", SIGALRM, {}},
    {"SIGTERM", SIGTERM, {}},
    {"SIGCHLD", SIGCHLD, {}},
    {"SIGCONT", SIGCONT, {}},
    {"SIGSTOP", SIGSTOP, {}},
    {"SIGTSTP", SIGTSTP, {}},
    {"SIGTTIN", SIGTTIN, {}},
    {"SIGTTOU", SIGTTOU, {}},
    {"SIGURG", SIGURG, {}},
    {"SIGXCPU", SIGXCPU, {}},
    {"SIGXFSZ", SIGXFSZ, {}},
    {"SIGVTALRM", SIGVTALRM, {}},
    {"SIGPROF", SIGPROF, {}},
    {"SIGWINCH", SIGWINCH, {}},
    {"SIGIO", SIGIO, {}},
    {"SIGINFO", 29, {}},
    {"SIGSYS", SIGSYS, {}},
    {"UV_FS_SYMLINK_DIR", 1, {}},
    {"UV_FS_SYMLINK_JUNCTION", 2, {}},
    {"O_RDONLY", O_RDONLY, {}},
    {"O_WRONLY", O_WRONLY, {}},
    {"O_RDWR", O_RDWR, {}},
    {"UV_DIRENT_UNKNOWN", 0, {}},
    {"UV_DIRENT_FILE", 1, {}},
    {"UV_DIRENT_DIR", 2, {}},
    {"UV_DIRENT_LINK", 3, {}},
    {"UV_DIRENT_FIFO", 4, {}},
    {"UV_DIRENT_SOCKET", 5, {}},
    {"UV_DIRENT_CHAR", 6, {}},
    {"UV_DIRENT_BLOCK", 7, {}},
    {"S_IFMT", S_IFMT, {}},
    {"S_IFREG", S_IFREG, {}},
    {"S_IFDIR", S_IFDIR, {}},
    {"S_IFCHR", S_IFCHR, {}},
    {"S_IFBLK", S_IFBLK, {}},
    {"S_IFIFO", S_IFIFO, {}},
    {"S_IFLNK", S_IFLNK, {}},
    {"S_IFSOCK", S_IFSOCK, {}},
    {"O_CREAT", O_CREAT, {}},
    {"O_EXCL", O_EXCL, {}},
    {"UV_FS_O_FILEMAP", 0, {}},
    {"O_NOCTTY", O_NOCTTY, {}},
    {"O_TRUNC", O_TRUNC, {}},
    {"O_APPEND", O_APPEND, {}},
    {"O_DIRECTORY", O_DIRECTORY, {}},
    {"O_NOFOLLOW", O_NOFOLLOW, {}},
    {"O_SYNC", O_SYNC, {}},
    {"O_DSYNC", O_DSYNC, {}},
    {"O_SYMLINK", 2097152, {}},
    {"O_NONBLOCK", O_NONBLOCK, {}},
    {"S_IRWXU", S_IRWXU, {}},
    {"S_IRUSR", S_IRUSR, {}},
    {"S_IWUSR", S_IWUSR, {}},
    {"S_IXUSR", S_IXUSR, {}},
    {"S_IRWXG", S_IRWXG, {}},
    {"S_IRGRP", S_IRGRP, {}},
    {"S_IWGRP", S_IWGRP, {}},
    {"S_IXGRP", S_IXGRP, {}},
    {"S_IRWXO", S_IRWXO, {}},
    {"S_IROTH", S_IROTH, {}},
    {"S_IWOTH", S_IWOTH, {}},
    {"S_IXOTH", S_IXOTH, {}},
    {"F_OK", F_OK, {}},
    {"R_OK", R_OK, {}},
    {"W_OK", W_OK, {}},
    {"X_OK", X_OK, {}},
    {"UV_FS_COPYFILE_EXCL", 1, {}},
    {"COPYFILE_EXCL", 1, {}},
    {"UV_FS_COPYFILE_FICLONE", 2, {}},
    {"COPYFILE_FICLONE", 2, {}},
    {"UV_FS_COPYFILE_FICLONE_FORCE", 4, {}},
    {"COPYFILE_FICLONE_FORCE", 4, {}},
    {"OPENSSL_VERSION_NUMBER", 269488255, {}},
    {"SSL_OP_ALL", 0, {}},
    {"SSL_OP_ALLOW_UNSAFE_LEGACY_RENEGOTIATION", 0, {}},
    {"SSL_OP_CIPHER_SERVER_PREFERENCE", 4194304, {}},
    {"SSL_OP_DONT_INSERT_EMPTY_FRAGMENTS", 0, {}},
    {"SSL_OP_LEGACY_SERVER_CONNECT", 0, {}},
    {"SSL_OP_NO_COMPRESSION", 0, {}},
    {"SSL_OP_NO_QUERY_MTU", 4096, {}},
    {"SSL_OP_NO_RENEGOTIATION", 0, {}},
    {"SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION", 0, {}},
    {"SSL_OP_NO_SSLv2", 0, {}},
    {"SSL_OP_NO_SSLv3", 0, {}},
    {"SSL_OP_NO_TICKET", 16384, {}},
    {"SSL_OP_NO_TLSv1", 67108864, {}},
    {"SSL_OP_NO_TLSv1_1", 268435456, {}},
    {"SSL_OP_NO_TLSv1_2", 134217728, {}},
    {"SSL_OP_NO_TLSv1_3", 536870912, {}},
    {"SSL_OP_TLS_ROLLBACK_BUG", 0, {}},
    {"DH_CHECK_P_NOT_SAFE_PRIME", 2, {}},
    {"DH_CHECK_P_NOT_PRIME", 1, {}},
    {"DH_UNABLE_TO_CHECK_GENERATOR", 4, {}},
    {"DH_NOT_SUITABLE_GENERATOR", 8, {}},
    {"RSA_PKCS1_PADDING", 1, {}},
    {"RSA_NO_PADDING", 3, {}},
    {"RSA_PKCS1_OAEP_PADDING", 4, {}},
    {"RSA_PKCS1_PSS_PADDING", 6, {}},
    {"RSA_PSS_SALTLEN_DIGEST", -1, {}},
    {"RSA_PSS_SALTLEN_AUTO", -2, {}},
    {"defaultCoreCipherList", 0, cipher_list},
    {"defaultCipherList", 0, cipher_list},
    {"TLS1_VERSION", 769, {}},
    {"TLS1_1_VERSION", 770, {}},
    {"TLS1_2_VERSION", 771, {}},
    {"TLS1_3_VERSION", 772, {}},
    {"POINT_CONVERSION_COMPRESSED", 2, {}},
    {"POINT_CONVERSION_UNCOMPRESSED", 4, {}},
    {"POINT_CONVERSION_HYBRID", 6, {}},
};
// Guards against a row lost or doubled while editing. It counts rows only, so a wrong value or a
// changed order still compiles.
static_assert(std::size(constant_source) == 212);

// The names and texts packed into character arrays, the values beside them: rows of views were
// 8 KB of pointers for the loader to rewrite at every start.
constexpr size_t constant_count = std::size(constant_source);
// Copies one field of every row into an array of its own while compiling. The field is chosen by a
// member pointer: with the value field the result is an array of 212 numbers, with the name field
// an array of 212 views, both in row order.
template<typename Field>
constexpr auto constant_column(Field field)
{
    // The member access yields a const reference, which can't be an array element, so the
    // reference and const are stripped to get the element type.
    std::array<std::remove_cvref_t<decltype(constant_source[0].*field)>, constant_count> out {};
    for (size_t i = 0; i < constant_count; i++)
        out[i] = constant_source[i].*field;
    // Position i of each column comes from row i, and constant_row depends on that to put a row
    // together again.
    return out;
}
// This column and the next are only input for the packing. Code that runs should read the packed
// arrays, since using these views at run time could bring back the pointers that the packing
// avoids.
constexpr auto constant_name_list = constant_column(&ConstantRow::name);
constexpr auto constant_text_list = constant_column(&ConstantRow::text);
// The packed size is a template argument and so must be known while compiling. The same list has
// to be given in both places, once to measure and once to copy.
constexpr auto constant_names = pack_strings<packed_size(constant_name_list)>(constant_name_list);
// Most rows have no text, and their empty entries still take a position, so the index stays the
// same as for names and values.
constexpr auto constant_texts = pack_strings<packed_size(constant_text_list)>(constant_text_list);
constexpr auto constant_values = constant_column(&ConstantRow::value);

// Puts row number index together from the three arrays. The order in the braces must follow the
// fields of ConstantRow: name, value, text. The index isn't checked here; both callers loop up to
// constant_count.
ConstantRow constant_row(size_t index) { return { constant_names[index], constant_values[index], constant_texts[index] }; }

// Makes a property name from a view. The copy into a std::string supplies the terminating zero
// that the conversion reads up to and that a view doesn't promise, so a name must not contain a
// zero byte itself.
JSC::Identifier identifier(JSC::VM& vm, std::string_view name)
{
    return JSC::Identifier::fromString(vm, WTF::String::fromLatin1(std::string(name).c_str()));
}

// put: an ordinary data property of the default object and a named export with the same value.
void put(JSC::VM& vm, JSC::JSObject* object, const JSC::Identifier& name, JSC::JSValue value,
    WTF::Vector<JSC::Identifier, 4>& names, JSC::MarkedArgumentBuffer& values)
{
    object->putDirect(vm, name, value);
    // Both lists grow by one entry together, which keeps names and values aligned. The value list
    // is a marked buffer, so the collector sees the values in it while the generator is still
    // running.
    names.append(name);
    values.append(value);
}

// Emits the default object and then one named export per row, 213 entries for 212 rows. The named
// exports hold the same values as the properties of the default object.
void generate_node_constants(JSC::JSGlobalObject* global, const JSC::Identifier&, WTF::Vector<JSC::Identifier, 4>& names, JSC::MarkedArgumentBuffer& values)
{
    JSC::VM& vm = global->vm();
    // The 0 asks for no inline property slots, so the many properties go to the object's separate
    // storage.
    JSC::JSObject* object = JSC::constructEmptyObject(global, global->objectPrototype(), 0);
    // The default entry can be added while the object is still empty, because the list refers to
    // the object itself and later properties show through it.
    names.append(vm.propertyNames->defaultKeyword);
    values.append(object);
    for (size_t i = 0; i < constant_count; i++) {
        ConstantRow row = constant_row(i);
        // The text field decides the type, not the number. EPERM has no text and becomes a number;
        // defaultCipherList has text, becomes a string, and its 0 is ignored; SSL_OP_ALL has no
        // text and is exported as the number 0.
        JSC::JSValue value = row.text.empty() ? JSC::jsNumber(row.value)
                                              : JSC::JSValue(JSC::jsString(vm, WTF::String::fromLatin1(std::string(row.text).c_str())));
        // All rows have to go in before the object is frozen after the loop.
        put(vm, object, identifier(vm, row.name), value, names, values);
    }
    // node freezes the flat table: a program can't change a number another module reads.
    JSC::objectConstructorFreeze(global, object);
}

// A snapshot of an object's own string-keyed properties as named exports, the object itself as the
// default; a getter that throws costs only its own export (the termination exception stops all).
void generate_object_snapshot(JSC::JSGlobalObject* global, JSC::JSObject* object, WTF::Vector<JSC::Identifier, 4>& names, JSC::MarkedArgumentBuffer& values)
{
    JSC::VM& vm = global->vm();
    // A catch scope is used because errors of single properties are handled here, while the early
    // returns leave their exception pending for the caller.
    auto scope = DECLARE_CATCH_SCOPE(vm);
    // The engine can keep properties of native classes in a static table until they are first
    // needed. They are turned into real properties first, so that the listing and the reads below
    // work on the object's own storage. Creating them can fail, and at that point neither list has
    // been touched.
    if (object->hasNonReifiedStaticProperties()) {
        object->reifyAllStaticProperties(global);
        if (scope.exception())
            return;
    }
    // Symbols, private ones included, are left out because module exports are named by strings.
    JSC::PropertyNameArray keys(vm, JSC::PropertyNameMode::Strings, JSC::PrivateSymbolMode::Exclude);
    // Non-enumerable properties are included, so methods and accessors hidden from a for-in loop
    // can still be imported by name.
    object->getOwnPropertyNames(object, global, keys, JSC::DontEnumPropertiesMode::Include);
    if (scope.exception())
        return;
    // The default entry is added only after the listing has succeeded, so a failure up to here
    // leaves both lists as they were.
    names.append(vm.propertyNames->defaultKeyword);
    values.append(object);
    for (const JSC::Identifier& key : keys) {
        // The name default already stands for the whole object, and a second entry with the same
        // name would clash with it. An own property of that name can still be read through the
        // default export.
        if (key == vm.propertyNames->defaultKeyword)
            continue;
        // This can run a getter, and with it script of the program. The value is read once: if the
        // property is assigned later, the default export shows the new value and the named export
        // keeps the old one.
        JSC::JSValue value = object->get(global, key);
        if (JSC::Exception* exception = scope.exception()) {
            // Termination isn't cleared, so the generator stops with part of the exports
            // collected; the caller must check for the exception before it uses the lists.
            if (vm.isTerminationException(exception))
                return;
            scope.clearException();
            // The name is still exported, with undefined as its value, so an import of it links
            // instead of failing because of one bad getter.
            value = JSC::jsUndefined();
        }
        // Name and value are appended together after the read, so the lists have equal length even
        // when the loop is left early.
        names.append(key);
        values.append(value);
    }
}

// Exports the process object and its properties. The object comes from Process::get and not from
// the global property, which a script can replace.
void generate_node_process(JSC::JSGlobalObject* global, const JSC::Identifier&, WTF::Vector<JSC::Identifier, 4>& names, JSC::MarkedArgumentBuffer& values)
{
    Host::GlobalObject* owner = generator_global(global);
    generate_object_snapshot(owner, Process::get(owner), names, values);
}

void generate_kiv(JSC::JSGlobalObject* global, const JSC::Identifier&, WTF::Vector<JSC::Identifier, 4>& names, JSC::MarkedArgumentBuffer& values)
{
    Host::GlobalObject* owner = generator_global(global);
    // The object is kept in a lazy slot of the global. The cast to an object does no conversion,
    // so the slot has to hold an object and not a primitive.
    generate_object_snapshot(owner, JSC::asObject(owner->lazyValue(Host::kiv_object_value_id)), names, values);
}

// node:module: the CommonJS area's exports object (made once per global object) and its properties.
void generate_node_module(JSC::JSGlobalObject* global, const JSC::Identifier&, WTF::Vector<JSC::Identifier, 4>& names, JSC::MarkedArgumentBuffer& values)
{
    Host::GlobalObject* owner = generator_global(global);
    JSC::VM& vm = owner->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSObject* exports = commonjs::node_module_object(owner);
    // Making the exports object can throw, and the pointer must not be used in that case; the
    // return leaves both lists empty-handed and the exception pending.
    RETURN_IF_EXCEPTION(scope, void());
    generate_object_snapshot(owner, exports, names, values);
}

// node:buffer: the Buffer area's exports object (made once per global object) and its properties.
void generate_node_buffer(JSC::JSGlobalObject* global, const JSC::Identifier&, WTF::Vector<JSC::Identifier, 4>& names, JSC::MarkedArgumentBuffer& values)
{
    Host::GlobalObject* owner = generator_global(global);
    generate_object_snapshot(owner, buffer::node_buffer_exports(owner), names, values);
}

// node:string_decoder: the global object's StringDecoder class.
void generate_node_string_decoder(JSC::JSGlobalObject* global, const JSC::Identifier&, WTF::Vector<JSC::Identifier, 4>& names, JSC::MarkedArgumentBuffer& values)
{
    Host::GlobalObject* owner = generator_global(global);
    JSC::VM& vm = owner->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSObject* constructor = node::string_decoder_constructor(owner);
    // The check comes before anything is appended, so a failure to make the class adds no entries.
    RETURN_IF_EXCEPTION(scope, void());
    // The wrapper object is new on each run, while the class in it is the one that
    // string_decoder_constructor gives for this global.
    JSC::JSObject* exports = JSC::constructEmptyObject(owner);
    const JSC::Identifier name = JSC::Identifier::fromString(vm, "StringDecoder"_s);
    // The property and the named export further down hold the same constructor, so instanceof
    // agrees for both ways of importing it.
    exports->putDirect(vm, name, constructor);
    names.append(vm.propertyNames->defaultKeyword);
    values.append(exports);
    names.append(name);
    values.append(constructor);
}

}  // namespace

// Finds the runtime global that a generator should work on when the module is loaded from some
// other kind of global object. The main global is preferred then, and defaultGlobalObject serves
// when there is no main one.
Host::GlobalObject* generator_global(JSC::JSGlobalObject* global)
{
    // This test is what makes the cast valid: the cast itself converts nothing, and in release
    // builds it doesn't check the type.
    if (Host::is_runtime_global(global))
        return JSC::jsCast<Host::GlobalObject*>(global);
    Host::GlobalObject* main = Host::mainGlobalObject();
    return main ? main : Host::defaultGlobalObject(global);
}

// Gives native callers the same table that script sees, in row order.
std::span<const ConstantRow> node_constants()
{
    // The rows are built on the first call and kept for the life of the process, so the returned
    // span stays valid. The language makes this initialisation happen once even if several threads
    // arrive together. Building the rows here instead of storing them spares the start-up cost for
    // programs that never ask.
    static const auto rows = [] {
        std::array<ConstantRow, constant_count> out {};
        for (size_t i = 0; i < constant_count; i++)
            out[i] = constant_row(i);
        return out;
    }();
    return rows;
}

// Connects module ids with their generators. The generators are passed on as function pointers and
// not called here, so each must work from the global it is given later.
void register_native_exports()
{
    register_native_module(module_id::node_constants, generate_node_constants);
    register_native_module(module_id::node_process, generate_node_process);
    register_native_module(module_id::kiv, generate_kiv);
    register_native_module(module_id::node_module, generate_node_module);
    register_native_module(module_id::node_buffer, generate_node_buffer);
    // The calls without a module id let the other areas do their own registration, which keeps
    // their generators out of this file.
    node::register_string_decoder();
    node::register_process_bindings();
    napi::register_addon_loader();
    register_native_module(module_id::node_string_decoder, generate_node_string_decoder);
    register_kiv_jsc();
    register_kiv_test();
    register_value_check_modules();
}

}  // namespace kiv::builtins
