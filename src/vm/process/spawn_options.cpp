// Reading the options of the spawn functions into spawn_sync::Options, and the values and errors
// they hand back: a Buffer of bytes and Node's error for a program that did not start.

#include "vm/process/spawn_options.h"

#include <cmath>
#include <cstring>

#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/JSTypedArrays.h>
#include <JavaScriptCore/ObjectConstructor.h>

#include "engine/byte_views.h"
#include "engine/error_objects.h"
#include "engine/kiv_namespace.h"
#include "engine/vm_client_data.h"
#include "sys/env_map.h"
#include "vm/process/process_internal.h"
#include "vm/virtual_machine.h"

namespace kiv::process_detail {

using Kind = plat::SpawnStdio::Kind;

// Turns the script values given to the spawn functions into the fields of one spawn_sync::Options,
// and turns bytes and start failures back into script values. read_command fills in the program
// and its arguments; read_options walks the option object and passes single values to read_stdio,
// read_count and read_signal, with utf8_of converting the text. When one of these returns false an
// exception is pending, so the caller has to stop there and not use the half-filled Options. Later
// reads overwrite earlier ones, so the order inside read_options decides which option wins.
// bytes_value and throw_start_error serve the way back to script.
void throw_type_error(JSC::JSGlobalObject* global, std::string_view message)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSC::throwTypeError(global, scope, WTF::String::fromUTF8(std::span(message.data(), message.size())));
}

// Uses JavaScript's own string conversion, so 5 becomes "5" and null becomes "null", and an
// object's toString may run script and throw. On false, out has not been touched.
bool utf8_of(JSC::JSGlobalObject* global, JSC::JSValue value, std::string& out)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    WTF::String text = value.toWTFString(global);
    RETURN_IF_EXCEPTION(scope, false);
    // ASCII is its own UTF-8: copied straight, without a converted copy in between (every
    // variable of a spawn's environment comes through here).
    if (text.is8Bit()) {
        auto characters = text.span8();
        if (WTF::charactersAreAllASCII(characters)) {
            out.assign(reinterpret_cast<const char*>(characters.data()), characters.size());
            return true;
        }
    }
    // Reached by 16-bit text and by 8-bit text with a character above 0x7F: "é" takes one byte in
    // the engine's 8-bit string but two in UTF-8.
    auto utf8 = text.utf8();
    // Passing the length keeps a NUL inside the text, which read_command later searches for.
    out.assign(utf8.data(), utf8.length());
    return true;
}

// Runs the getter if the option is defined as one, so the result means nothing until the caller
// has checked for a pending exception. A missing option comes back as undefined.
JSC::JSValue get(JSC::JSGlobalObject* global, JSC::JSObject* object, ASCIILiteral name)
{
    // A literal finds its atom without a copy, once per option on every spawn.
    return object->get(global, JSC::Identifier::fromString(global->vm(), name));
}

// The bytes of a string, ArrayBuffer or typed array given as a standard input; false when the value
// is none of these.
bool input_bytes(JSC::JSGlobalObject* global, JSC::JSValue value, std::string& out, bool& ok)
{
    // Two answers are kept apart: the return value says whether the type fits, ok whether the
    // bytes could be read. Only a string can fit and still fail, since its conversion may throw.
    ok = true;
    if (value.isString()) {
        ok = utf8_of(global, value, out);
        return true;
    }
    uint8_t* bytes = nullptr;
    size_t length = 0;
    BorrowedBytes borrowed = JSValue__peekBytes(bridge::encode(value), &bytes, &length);
    if (borrowed == BorrowedBytes::None)
        return false;
    // The bytes are only borrowed from the script's buffer, so they are copied into out before the
    // function returns.
    out.assign(reinterpret_cast<const char*>(bytes), length);
    // A pin taken by the peek is held until the copy is done and has to be given back here, since
    // the caller never learns of it.
    if (borrowed == BorrowedBytes::Pinned)
        JSValue__unpinArrayBuffer(bridge::encode(value));
    return true;
}

// One standard stream's setting: "pipe", "inherit", "ignore", null/undefined (the default), a
// descriptor, or (standard input only) the bytes to feed it.
bool read_stdio(JSC::JSGlobalObject* global, JSC::JSValue value, int index, spawn_sync::Options& options)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    // Descriptor 3 is extra_stdio[0], so index 3 needs size 1 and index 5 needs size 3. Resizing
    // before the null check gives an undefined entry a default slot, which keeps later descriptors
    // at their numbers. As resize can also shrink, indices have to arrive in ascending order.
    if (index >= 3)
        options.extra_stdio.resize(static_cast<size_t>(index) - 2);
    plat::SpawnStdio& stdio = index < 3 ? options.stdio[index] : options.extra_stdio[static_cast<size_t>(index) - 3];
    // Leaves the setting that is already there, which lets read_options come here a second time
    // for stdin, stdout and stderr without undoing the stdio array.
    if (value.isUndefinedOrNull())
        return true;
    if (value.isString()) {
        std::string text;
        if (!utf8_of(global, value, text))
            return false;
        if (text == "pipe") stdio.kind = Kind::pipe;
        else if (text == "inherit") stdio.kind = Kind::inherit;
        else if (text == "ignore") stdio.kind = Kind::ignore;
        else if (text == "ipc") stdio.kind = Kind::socket;
        else if (index == 0) {
            // Any other text for standard input is the input itself: "hello" makes a pipe fed with
            // those five bytes. At another index the same text is an error.
            stdio.kind = Kind::pipe;
            options.input = std::move(text);
        } else {
            throw_type_error(global, "stdio must be \"pipe\", \"inherit\", \"ignore\", a file descriptor or null, got \"" + text + "\"");
            return false;
        }
        return true;
    }
    if (value.isNumber()) {
        double number = value.asNumber();
        // NaN passes the two range tests but fails the last one, as it is unequal to itself; 1.5
        // fails there too, because trunc gives 1. The upper bound keeps the cast to int in range.
        if (number < 0 || number > INT32_MAX || std::trunc(number) != number) {
            throw_type_error(global, "a file descriptor for stdio must be a non-negative integer");
            return false;
        }
        stdio.kind = Kind::fd;
        stdio.fd = static_cast<int>(number);
        return true;
    }
    if (index == 0) {
        bool ok = true;
        if (input_bytes(global, value, options.input, ok)) {
            stdio.kind = Kind::pipe;
            return ok;
        }
        // An exception that is already pending must not be replaced by the type error below.
        RETURN_IF_EXCEPTION(scope, false);
    }
    throw_type_error(global, "stdio must be \"pipe\", \"inherit\", \"ignore\", a file descriptor or null");
    return false;
}

// Numbers from 0 to 64 are taken as they are, while names are looked up among signals 1 to 31, so
// a signal above 31 can only be given by number. The output is written only on success.
bool read_signal(JSC::JSGlobalObject* global, JSC::JSValue value, int& signal)
{
    if (value.isNumber()) {
        double number = value.asNumber();
        // A number that fails here, such as 65 or 1.5, falls through to the general error at the
        // end of the function.
        if (number >= 0 && number < 65 && std::trunc(number) == number) {
            signal = static_cast<int>(number);
            return true;
        }
    } else if (value.isString()) {
        std::string name;
        if (!utf8_of(global, value, name))
            return false;
        // The comparison is exact, so "sigterm" does not match "SIGTERM".
        for (int number = 1; number < 32; ++number)
            if (SignalCode::name(number) == name) {
                signal = number;
                return true;
            }
        throw_type_error(global, "Unknown signal: " + name);
        return false;
    }
    throw_type_error(global, "killSignal must be a signal name or number");
    return false;
}

// A non-negative millisecond or byte count; undefined and null keep the default.
bool read_count(JSC::JSGlobalObject* global, JSC::JSValue value, std::string_view name, uint64_t& out)
{
    if (value.isUndefinedOrNull())
        return true;
    if (!value.isNumber() || std::isnan(value.asNumber()) || value.asNumber() < 0) {
        throw_type_error(global, std::string(name) + " must be a non-negative number");
        return false;
    }
    double number = value.asNumber();
    // Casting a double of 2^64 (about 1.8447e19) or more to uint64_t is undefined, so everything
    // from 1.8e19 up, infinity included, becomes UINT64_MAX. Fractions are cut off: 1500.9 gives
    // 1500.
    out = std::isinf(number) || number >= 1.8e19 ? UINT64_MAX : static_cast<uint64_t>(number);
    return true;
}

// Does nothing once env is set, so it has to run after the env options were read and may be called
// again without harm to them.
void default_environment(JSC::JSGlobalObject* global, spawn_sync::Options& options)
{
    if (options.env)
        return;
    Host::GlobalObject* runtime = runtime_global(global);
    VirtualMachine* machine = runtime ? runtime->virtualMachine() : nullptr;
    // The process-wide map stands in when there is no runtime global, no machine, or a machine
    // without an env of its own.
    const EnvMap& map = machine && machine->env ? *machine->env : EnvMap::process();
    // Unchanged since it was copied from the process (or never loaded): our own block serves.
    if (map.same_as_process_environment() || map.empty())
        return;
    std::vector<std::string> entries(map.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        std::string_view key = map.key_at(i);
        std::string_view value = map.value_at(i);
        // Reserves the exact length so that the appends do not reallocate: PATH with /bin needs 4
        // + 1 + 4 = 9 bytes.
        entries[i].reserve(key.size() + 1 + value.size());
        entries[i].append(key).append(1, '=').append(value);
    }
    options.env = std::move(entries);
}

bool read_options(JSC::JSGlobalObject* global, JSC::JSObject* object, spawn_sync::Options& options)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue cwd = get(global, object, "cwd"_s);
    RETURN_IF_EXCEPTION(scope, false);
    if (!cwd.isUndefinedOrNull() && !utf8_of(global, cwd, options.cwd))
        return false;

    JSC::JSValue env = get(global, object, "env"_s);
    RETURN_IF_EXCEPTION(scope, false);
    // An object without entries still yields a list, an empty one. That counts as given, so
    // default_environment adds nothing to it.
    if (env.isObject()) {
        JSC::JSObject* env_object = JSC::asObject(env);
        JSC::PropertyNameArray names(vm, JSC::PropertyNameMode::Strings, JSC::PrivateSymbolMode::Exclude);
        // Takes own enumerable string keys only; inherited properties and symbols do not become
        // variables.
        env_object->getOwnPropertyNames(env_object, global, names, JSC::DontEnumPropertiesMode::Exclude);
        RETURN_IF_EXCEPTION(scope, false);
        std::vector<std::string> entries;
        for (const JSC::Identifier& name : names) {
            JSC::JSValue entry = env_object->get(global, name);
            RETURN_IF_EXCEPTION(scope, false);
            // undefined leaves the variable out, whereas null goes through the string conversion
            // and gives "NAME=null".
            if (entry.isUndefined())
                continue;
            std::string text;
            if (!utf8_of(global, entry, text))
                return false;
            auto key = name.string().string().utf8();
            entries.push_back(std::string(key.data(), key.length()) + "=" + text);
        }
        options.env = std::move(entries);
    }
    // node:child_process's "NAME=value" list, handed on as it stands (as node does).
    JSC::JSValue pairs = get(global, object, "envPairs"_s);
    RETURN_IF_EXCEPTION(scope, false);
    // Replaces the list built from env when both are given; a value that is not an array is passed
    // over.
    if (JSC::JSArray* array = JSC::jsDynamicCast<JSC::JSArray*>(pairs)) {
        std::vector<std::string> entries(array->length());
        for (unsigned i = 0; i < entries.size(); ++i) {
            JSC::JSValue entry = array->getIndex(global, i);
            RETURN_IF_EXCEPTION(scope, false);
            if (!utf8_of(global, entry, entries[i]))
                return false;
        }
        options.env = std::move(entries);
    }
    default_environment(global, options);

    JSC::JSValue stdio = get(global, object, "stdio"_s);
    RETURN_IF_EXCEPTION(scope, false);
    if (JSC::JSArray* array = JSC::jsDynamicCast<JSC::JSArray*>(stdio)) {
        // Index 63 is the last one read, and entries after it are passed over without an error.
        // This bounds extra_stdio to 61 slots.
        for (unsigned i = 0; i < array->length() && i < 64; ++i) {
            JSC::JSValue value = array->getIndex(global, i);
            RETURN_IF_EXCEPTION(scope, false);
            if (!read_stdio(global, value, static_cast<int>(i), options))
                return false;
        }
    }
    static constexpr ASCIILiteral stream_names[] = { "stdin"_s, "stdout"_s, "stderr"_s };
    // Runs after the stdio array so that a named stream wins: with stdio ["pipe", "pipe", "pipe"]
    // and stdout "ignore", descriptor 1 ends up ignored.
    for (int i = 0; i < 3; ++i) {
        JSC::JSValue value = get(global, object, stream_names[i]);
        RETURN_IF_EXCEPTION(scope, false);
        if (!read_stdio(global, value, i, options))
            return false;
    }

    JSC::JSValue timeout = get(global, object, "timeout"_s);
    RETURN_IF_EXCEPTION(scope, false);
    if (!read_count(global, timeout, "timeout", options.timeout_ms))
        return false;
    JSC::JSValue max_buffer = get(global, object, "maxBuffer"_s);
    RETURN_IF_EXCEPTION(scope, false);
    if (!read_count(global, max_buffer, "maxBuffer", options.max_buffer))
        return false;
    JSC::JSValue kill_signal = get(global, object, "killSignal"_s);
    RETURN_IF_EXCEPTION(scope, false);
    // read_signal treats undefined and null as errors, so an absent option is filtered out here
    // and keeps the default.
    if (!kill_signal.isUndefinedOrNull() && !read_signal(global, kill_signal, options.kill_signal))
        return false;
    JSC::JSValue argv0 = get(global, object, "argv0"_s);
    RETURN_IF_EXCEPTION(scope, false);
    if (!argv0.isUndefinedOrNull()) {
        std::string text;
        if (!utf8_of(global, argv0, text))
            return false;
        options.argv0 = std::move(text);
    }
    JSC::JSValue detached = get(global, object, "detached"_s);
    RETURN_IF_EXCEPTION(scope, false);
    // An absent option is written too: undefined converts to false.
    options.detached = detached.toBoolean(global);
    // Only node:child_process sets these (under private names): the namespace's spawn functions
    // run children as ourselves.
    auto& names = WebCore::JSVMClientData::from(vm)->builtinNames();
    const JSC::Identifier* id_names[] = { &names.uidPrivateName(), &names.gidPrivateName() };
    for (int i = 0; i < 2; ++i) {
        JSC::JSValue id = object->get(global, *id_names[i]);
        RETURN_IF_EXCEPTION(scope, false);
        if (id.isUndefinedOrNull())
            continue;
        // No conversion is made here: 1000 passes, "1000" and 1.5 do not.
        if (!id.isInt32()) {
            throw_type_error(global, "uid and gid must be integers");
            return false;
        }
        (i == 0 ? options.uid : options.gid) = static_cast<uint32_t>(id.asInt32());
    }
    return true;
}

// The first element becomes file and the rest args, so ["ls", "-l"] gives file "ls" and args
// {"-l"}. Elements are converted, not type-checked: 5 becomes "5". args is appended to, so the
// caller has to pass Options whose args are still empty.
bool read_command(JSC::JSGlobalObject* global, JSC::JSValue value, spawn_sync::Options& options)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSC::JSArray* array = JSC::jsDynamicCast<JSC::JSArray*>(value);
    if (!array || array->length() == 0) {
        throw_type_error(global, "cmd must be a non-empty array of strings");
        return false;
    }
    for (unsigned i = 0; i < array->length(); ++i) {
        JSC::JSValue part = array->getIndex(global, i);
        RETURN_IF_EXCEPTION(scope, false);
        std::string text;
        if (!utf8_of(global, part, text))
            return false;
        // A C string ends at its first NUL, so the program would receive a shorter argument than
        // the script gave.
        if (text.find('\0') != std::string::npos) {
            throw_type_error(global, "cmd must not contain null bytes");
            return false;
        }
        if (i == 0) options.file = std::move(text);
        else options.args.push_back(std::move(text));
    }
    // Only the program may not be empty; an empty string later in the array is a valid argument
    // and is kept.
    if (options.file.empty()) {
        throw_type_error(global, "cmd[0] must not be empty");
        return false;
    }
    return true;
}

// Copies the bytes into memory the engine owns, so the span needs to stay valid only during the
// call.
JSC::JSValue bytes_value(JSC::JSGlobalObject* global, std::span<const uint8_t> bytes)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSC::Structure* structure = nullptr;
    if (auto make = Host::runtime_hooks().buffer_structure)
        if (Host::GlobalObject* runtime = Host::defaultGlobalObject(global))
            structure = make(runtime);
    // Covers both a missing hook or runtime global and a hook that returned no structure.
    if (!structure)
        structure = global->typedArrayStructure(JSC::TypeUint8, false);
    // The new array's memory is not cleared, so the copy below has to fill all of it before script
    // can see it.
    JSC::JSUint8Array* array = JSC::JSUint8Array::createUninitialized(global, structure, bytes.size());
    RETURN_IF_EXCEPTION(scope, {});
    // A null array without an exception is turned into one, because callers check only for a
    // pending exception.
    if (!array) {
        JSC::throwOutOfMemoryError(global, scope);
        return {};
    }
    // An empty span may carry a null pointer, which memcpy must not be given even for a length of
    // 0.
    if (!bytes.empty())
        std::memcpy(array->typedVector(), bytes.data(), bytes.size());
    return array;
}

// Node's error for a program that did not start: "spawnSync nope ENOENT", with errno, code,
// syscall, path and spawnargs.
void throw_start_error(JSC::JSGlobalObject* global, const SysError& failure, const spawn_sync::Options& options, std::string_view syscall)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    SystemError error;
    // Node reports errno as a negative number: 2 (ENOENT) becomes -2.
    error.errnum = -static_cast<int32_t>(failure.errnum);
    error.code = std::string(failure.name());
    error.syscall = std::string(syscall) + " " + options.file;
    error.path = options.file;
    error.message = error.syscall + " " + error.code;
    JSC::JSValue instance = bridge::decode(SystemError__toErrorInstance(&error, global));
    RETURN_IF_EXCEPTION(scope, );
    if (JSC::JSObject* object = instance.getObject()) {
        // Holds the arguments only; the program itself is in path.
        JSC::JSArray* spawnargs = JSC::constructEmptyArray(global, nullptr);
        RETURN_IF_EXCEPTION(scope, );
        for (const std::string& arg : options.args)
            spawnargs->push(global, js_string(vm, arg));
        object->putDirect(vm, identifier(vm, "spawnargs"), spawnargs);
    }
    JSC::throwException(global, scope, instance);
}

}  // namespace kiv::process_detail
