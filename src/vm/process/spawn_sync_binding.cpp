// `Kiv.spawnSync(cmd, options)` and `Kiv.spawnSync({ cmd, ...options })`: reads the options, runs
// the command to completion through spawn_sync::spawn and returns
// `{ pid, success, exitCode, signalCode, stdout, stderr, exitedDueToTimeout, exitedDueToMaxBuffer }`.
// A program that cannot be started throws Node's spawn error ("spawnSync nope ENOENT").

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/JSTypedArrays.h>
#include <JavaScriptCore/ObjectConstructor.h>

#include "engine/byte_views.h"
#include "engine/error_objects.h"
#include "engine/kiv_namespace.h"
#include "sys/spawn_sync.h"
#include "sys/sys_error.h"
#include "vm/process/process_internal.h"

namespace kiv::process_detail {

namespace {

using Kind = plat::SpawnStdio::Kind;

void throw_type_error(JSC::JSGlobalObject* global, std::string_view message)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSC::throwTypeError(global, scope, WTF::String::fromUTF8(std::span(message.data(), message.size())));
}

bool utf8_of(JSC::JSGlobalObject* global, JSC::JSValue value, std::string& out)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    WTF::String text = value.toWTFString(global);
    RETURN_IF_EXCEPTION(scope, false);
    auto utf8 = text.utf8();
    out.assign(utf8.data(), utf8.length());
    return true;
}

JSC::JSValue get(JSC::JSGlobalObject* global, JSC::JSObject* object, std::string_view name)
{
    return object->get(global, identifier(global->vm(), name));
}

// The bytes of a string, ArrayBuffer or typed array given as a standard input; false when the value
// is none of these.
bool input_bytes(JSC::JSGlobalObject* global, JSC::JSValue value, std::string& out, bool& ok)
{
    ok = true;
    if (value.isString()) {
        ok = utf8_of(global, value, out);
        return true;
    }
    uint8_t* bytes = nullptr;
    size_t length = 0;
    BorrowedBytes borrowed = JSValue__borrowBytes(bridge::encode(value), &bytes, &length);
    if (borrowed == BorrowedBytes::None)
        return false;
    out.assign(reinterpret_cast<const char*>(bytes), length);
    if (borrowed == BorrowedBytes::Pinned)
        JSValue__unpinArrayBuffer(bridge::encode(value));
    return true;
}

// One standard stream's setting: "pipe", "inherit", "ignore", null/undefined (the default), a
// descriptor, or (standard input only) the bytes to feed it.
bool read_stdio(JSC::JSGlobalObject* global, JSC::JSValue value, int index, spawn_sync::Options& options)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    plat::SpawnStdio& stdio = options.stdio[index];
    if (value.isUndefinedOrNull())
        return true;
    if (value.isString()) {
        std::string text;
        if (!utf8_of(global, value, text))
            return false;
        if (text == "pipe") stdio.kind = Kind::pipe;
        else if (text == "inherit") stdio.kind = Kind::inherit;
        else if (text == "ignore") stdio.kind = Kind::ignore;
        else if (index == 0) {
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
        RETURN_IF_EXCEPTION(scope, false);
    }
    throw_type_error(global, "stdio must be \"pipe\", \"inherit\", \"ignore\", a file descriptor or null");
    return false;
}

bool read_signal(JSC::JSGlobalObject* global, JSC::JSValue value, int& signal)
{
    if (value.isNumber()) {
        double number = value.asNumber();
        if (number >= 0 && number < 65 && std::trunc(number) == number) {
            signal = static_cast<int>(number);
            return true;
        }
    } else if (value.isString()) {
        std::string name;
        if (!utf8_of(global, value, name))
            return false;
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
    out = std::isinf(number) || number >= 1.8e19 ? UINT64_MAX : static_cast<uint64_t>(number);
    return true;
}

bool read_options(JSC::JSGlobalObject* global, JSC::JSObject* object, spawn_sync::Options& options)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue cwd = get(global, object, "cwd");
    RETURN_IF_EXCEPTION(scope, false);
    if (!cwd.isUndefinedOrNull() && !utf8_of(global, cwd, options.cwd))
        return false;

    JSC::JSValue env = get(global, object, "env");
    RETURN_IF_EXCEPTION(scope, false);
    if (env.isObject()) {
        JSC::JSObject* env_object = JSC::asObject(env);
        JSC::PropertyNameArray names(vm, JSC::PropertyNameMode::Strings, JSC::PrivateSymbolMode::Exclude);
        env_object->getOwnPropertyNames(env_object, global, names, JSC::DontEnumPropertiesMode::Exclude);
        RETURN_IF_EXCEPTION(scope, false);
        std::vector<std::string> entries;
        for (const JSC::Identifier& name : names) {
            JSC::JSValue entry = env_object->get(global, name);
            RETURN_IF_EXCEPTION(scope, false);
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

    JSC::JSValue stdio = get(global, object, "stdio");
    RETURN_IF_EXCEPTION(scope, false);
    if (JSC::JSArray* array = JSC::jsDynamicCast<JSC::JSArray*>(stdio)) {
        for (unsigned i = 0; i < 3 && i < array->length(); ++i) {
            JSC::JSValue value = array->getIndex(global, i);
            RETURN_IF_EXCEPTION(scope, false);
            if (!read_stdio(global, value, static_cast<int>(i), options))
                return false;
        }
    }
    static constexpr std::string_view stream_names[] = { "stdin", "stdout", "stderr" };
    for (int i = 0; i < 3; ++i) {
        JSC::JSValue value = get(global, object, stream_names[i]);
        RETURN_IF_EXCEPTION(scope, false);
        if (!read_stdio(global, value, i, options))
            return false;
    }

    JSC::JSValue timeout = get(global, object, "timeout");
    RETURN_IF_EXCEPTION(scope, false);
    if (!read_count(global, timeout, "timeout", options.timeout_ms))
        return false;
    JSC::JSValue max_buffer = get(global, object, "maxBuffer");
    RETURN_IF_EXCEPTION(scope, false);
    if (!read_count(global, max_buffer, "maxBuffer", options.max_buffer))
        return false;
    JSC::JSValue kill_signal = get(global, object, "killSignal");
    RETURN_IF_EXCEPTION(scope, false);
    if (!kill_signal.isUndefinedOrNull() && !read_signal(global, kill_signal, options.kill_signal))
        return false;
    JSC::JSValue argv0 = get(global, object, "argv0");
    RETURN_IF_EXCEPTION(scope, false);
    if (!argv0.isUndefinedOrNull()) {
        std::string text;
        if (!utf8_of(global, argv0, text))
            return false;
        options.argv0 = std::move(text);
    }
    JSC::JSValue detached = get(global, object, "detached");
    RETURN_IF_EXCEPTION(scope, false);
    options.detached = detached.toBoolean(global);
    return true;
}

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
        if (text.find('\0') != std::string::npos) {
            throw_type_error(global, "cmd must not contain null bytes");
            return false;
        }
        if (i == 0) options.file = std::move(text);
        else options.args.push_back(std::move(text));
    }
    if (options.file.empty()) {
        throw_type_error(global, "cmd[0] must not be empty");
        return false;
    }
    return true;
}

JSC::JSValue bytes_value(JSC::JSGlobalObject* global, const std::string& bytes)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSC::Structure* structure = nullptr;
    if (auto make = Host::runtime_hooks().buffer_structure)
        if (Host::GlobalObject* runtime = Host::defaultGlobalObject(global))
            structure = make(runtime);
    if (!structure)
        structure = global->typedArrayStructure(JSC::TypeUint8, false);
    JSC::JSUint8Array* array = JSC::JSUint8Array::createUninitialized(global, structure, bytes.size());
    RETURN_IF_EXCEPTION(scope, {});
    if (!array) {
        JSC::throwOutOfMemoryError(global, scope);
        return {};
    }
    if (!bytes.empty())
        std::memcpy(array->typedVector(), bytes.data(), bytes.size());
    return array;
}

// Node's error for a program that did not start: "spawnSync nope ENOENT", with errno, code,
// syscall, path and spawnargs.
void throw_start_error(JSC::JSGlobalObject* global, const SysError& failure, const spawn_sync::Options& options)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    SystemError error;
    error.errnum = -static_cast<int32_t>(failure.errnum);
    error.code = std::string(failure.name());
    error.syscall = "spawnSync " + options.file;
    error.path = options.file;
    error.message = error.syscall + " " + error.code;
    JSC::JSValue instance = bridge::decode(SystemError__toErrorInstance(&error, global));
    RETURN_IF_EXCEPTION(scope, );
    if (JSC::JSObject* object = instance.getObject()) {
        JSC::JSArray* spawnargs = JSC::constructEmptyArray(global, nullptr);
        RETURN_IF_EXCEPTION(scope, );
        for (const std::string& arg : options.args)
            spawnargs->push(global, js_string(vm, arg));
        object->putDirect(vm, identifier(vm, "spawnargs"), spawnargs);
    }
    JSC::throwException(global, scope, instance);
}

JSC_DEFINE_HOST_FUNCTION(kivSpawnSync, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    spawn_sync::Options options;
    // Node's defaults for a synchronous spawn: every stream a pipe, no output limit of our own.
    JSC::JSValue first = frame->argument(0);
    JSC::JSObject* option_object = nullptr;
    if (JSC::jsDynamicCast<JSC::JSArray*>(first)) {
        if (!read_command(global, first, options))
            return {};
        if (frame->argumentCount() >= 2 && frame->uncheckedArgument(1).isObject())
            option_object = JSC::asObject(frame->uncheckedArgument(1));
    } else if (first.isObject()) {
        option_object = JSC::asObject(first);
        JSC::JSValue cmd = get(global, option_object, "cmd");
        RETURN_IF_EXCEPTION(scope, {});
        if (!read_command(global, cmd, options))
            return {};
    } else {
        throw_type_error(global, "Kiv.spawnSync expects an array of strings (cmd) or an options object with cmd");
        return {};
    }
    if (option_object && !read_options(global, option_object, options))
        return {};

    auto result = spawn_sync::spawn(options);
    if (!result) {
        throw_start_error(global, result.error(), options);
        return {};
    }
    JSC::JSObject* out = JSC::constructEmptyObject(global);
    out->putDirect(vm, identifier(vm, "pid"), JSC::jsNumber(result->pid));
    bool success = result->exit_code == 0 && !result->timed_out && !result->max_buffer_exceeded;
    out->putDirect(vm, identifier(vm, "success"), JSC::jsBoolean(success));
    out->putDirect(vm, identifier(vm, "exitCode"), result->exit_code ? JSC::jsNumber(*result->exit_code) : JSC::jsNull());
    JSC::JSValue signal_code = JSC::jsNull();
    if (result->signal_code) {
        std::string_view name = SignalCode::name(*result->signal_code);
        signal_code = name.empty() ? JSC::JSValue(JSC::jsNumber(*result->signal_code)) : JSC::JSValue(js_string(vm, name));
    }
    out->putDirect(vm, identifier(vm, "signalCode"), signal_code);
    static constexpr std::string_view output_names[] = { "stdout", "stderr" };
    const std::string* outputs[] = { &result->stdout_bytes, &result->stderr_bytes };
    for (int i = 0; i < 2; ++i) {
        JSC::JSValue value = JSC::jsUndefined();
        if (options.stdio[i + 1].kind == Kind::pipe) {
            value = bytes_value(global, *outputs[i]);
            RETURN_IF_EXCEPTION(scope, {});
        }
        out->putDirect(vm, identifier(vm, output_names[i]), value);
    }
    out->putDirect(vm, identifier(vm, "exitedDueToTimeout"), JSC::jsBoolean(result->timed_out));
    out->putDirect(vm, identifier(vm, "exitedDueToMaxBuffer"), JSC::jsBoolean(result->max_buffer_exceeded));
    return JSC::JSValue::encode(out);
}

}  // namespace

void register_spawn_sync()
{
    Host::register_kiv_function("spawnSync", kivSpawnSync);
}

}  // namespace kiv::process_detail
