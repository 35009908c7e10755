// `Kiv.spawnSync(cmd, options)` and `Kiv.spawnSync({ cmd, ...options })`: reads the options, runs
// the command to completion through spawn_sync::spawn and returns
// `{ pid, success, exitCode, signalCode, stdout, stderr, exitedDueToTimeout, exitedDueToMaxBuffer,
// resourceUsage }` (node:child_process's own calls get no resourceUsage).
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
#include "engine/vm_client_data.h"
#include "sys/spawn_sync.h"
#include "sys/sys_error.h"
#include "vm/process/process_internal.h"
#include "vm/process/spawn_options.h"
#include "vm/virtual_machine.h"

namespace kiv::process_detail {

namespace {

using Kind = plat::SpawnStdio::Kind;

// Carries one synchronous spawn from script arguments to result object on the calling thread. The
// command, the option object, the environment default and the private flag are read in turn into
// one spawn_sync::Options, then spawn_sync::spawn runs the child and its result is copied into a
// new object. A step that fails returns the empty value with the exception pending. The Options
// are still needed after the run, because the stream kinds in them decide which outputs are handed
// back. register_spawn_sync makes the function reachable from script.
JSC_DEFINE_HOST_FUNCTION(kivSpawnSync, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    spawn_sync::Options options;
    // Node's defaults for a synchronous spawn: every stream a pipe, no output limit of our own.
    JSC::JSValue first = frame->argument(0);
    // Stays null when the command array comes without options; the later option reads depend on
    // it.
    JSC::JSObject* option_object = nullptr;
    // Arrays are tested first because they are objects too and would otherwise be taken for an
    // options object.
    if (JSC::jsDynamicCast<JSC::JSArray*>(first)) {
        if (!read_command(global, first, options))
            return {};
        // A second argument that is not an object is passed over as if it had not been given.
        if (frame->argumentCount() >= 2 && frame->uncheckedArgument(1).isObject())
            option_object = JSC::asObject(frame->uncheckedArgument(1));
    } else if (first.isObject()) {
        option_object = JSC::asObject(first);
        JSC::JSValue cmd = get(global, option_object, "cmd"_s);
        RETURN_IF_EXCEPTION(scope, {});
        if (!read_command(global, cmd, options))
            return {};
    } else {
        throw_type_error(global, "Kiv.spawnSync expects an array of strings (cmd) or an options object with cmd");
        return {};
    }
    if (option_object && !read_options(global, option_object, options))
        return {};
    // Needed for a call with an array alone, which does not go through read_options. After
    // read_options it finds env already set or makes the same check again.
    default_environment(global, options);
    // node:child_process asks (under a private name) for its children's form of descriptors past 2:
    // pipes read to the end as the outputs are, ignored ones closed; their bytes come back in order.
    auto& names = WebCore::JSVMClientData::from(vm)->builtinNames();
    if (option_object) {
        JSC::JSValue node_output = option_object->get(global, names.outputPrivateName());
        RETURN_IF_EXCEPTION(scope, {});
        options.capture_extra = node_output.toBoolean(global);
        options.keep_crossing_read = options.capture_extra;
    }
    // Has to happen before the spawn, and touches only descriptors from 3 up: an ignored stdin,
    // stdout or stderr keeps Kind::ignore.
    if (options.capture_extra)
        for (plat::SpawnStdio& stdio : options.extra_stdio)
            if (stdio.kind == Kind::ignore) stdio.kind = Kind::closed;

    auto result = spawn_sync::spawn(options);
    if (!result) {
        throw_start_error(global, result.error(), options, "spawnSync");
        return {};
    }
    // Counts only programs that started, since a failed start has already returned.
    if (VirtualMachine* machine = VirtualMachine::get())
        ++machine->spawn_sync_blocking_count;
    JSC::JSObject* out = JSC::constructEmptyObject(global);
    out->putDirect(vm, identifier(vm, "pid"), JSC::jsNumber(result->pid));
    // exit_code is optional and an absent one does not equal 0, so a child without an exit code is
    // no success. Nor is exit code 0 enough when the timeout or the output limit was hit.
    bool success = result->exit_code == 0 && !result->timed_out && !result->max_buffer_exceeded;
    out->putDirect(vm, identifier(vm, "success"), JSC::jsBoolean(success));
    out->putDirect(vm, identifier(vm, "exitCode"), result->exit_code ? JSC::jsNumber(*result->exit_code) : JSC::jsNull());
    JSC::JSValue signal_code = JSC::jsNull();
    if (result->signal_code) {
        std::string_view name = SignalCode::name(*result->signal_code);
        // A signal without a known name is handed over as its number, so it stays distinct from
        // null, which means no signal.
        signal_code = name.empty() ? JSC::JSValue(JSC::jsNumber(*result->signal_code)) : JSC::JSValue(js_string(vm, name));
    }
    out->putDirect(vm, identifier(vm, "signalCode"), signal_code);
    static constexpr std::string_view output_names[] = { "stdout", "stderr" };
    const std::string* outputs[] = { &result->stdout_bytes, &result->stderr_bytes };
    for (int i = 0; i < 2; ++i) {
        JSC::JSValue value = JSC::jsUndefined();
        // Outputs sit one slot further on in options.stdio: i = 0 is stdout at stdio[1], i = 1 is
        // stderr at stdio[2]. A piped stream that wrote nothing gives an empty Buffer, one that
        // was not piped gives undefined.
        if (options.stdio[i + 1].kind == Kind::pipe) {
            value = bytes_value(global, std::span(reinterpret_cast<const uint8_t*>(outputs[i]->data()), outputs[i]->size()));
            RETURN_IF_EXCEPTION(scope, {});
        }
        out->putDirect(vm, identifier(vm, output_names[i]), value);
    }
    if (options.capture_extra) {
        JSC::JSArray* extra = JSC::constructEmptyArray(global, nullptr);
        RETURN_IF_EXCEPTION(scope, {});
        for (size_t i = 0; i < result->extra_bytes.size(); ++i) {
            JSC::JSValue value = JSC::jsNull();
            // Entry i belongs to descriptor i + 3. A null for anything but a pipe holds the place,
            // so pipe, ignore, pipe gives [Buffer, null, Buffer].
            if (options.extra_stdio[i].kind == Kind::pipe) {
                const std::string& bytes = result->extra_bytes[i];
                value = bytes_value(global, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
                RETURN_IF_EXCEPTION(scope, {});
            }
            extra->putDirectIndex(global, static_cast<unsigned>(i), value);
            RETURN_IF_EXCEPTION(scope, {});
        }
        // The bytes go back under the same private name that asked for them, which keeps them out
        // of sight of ordinary script.
        out->putDirect(vm, names.outputPrivateName(), extra);
    }
    out->putDirect(vm, identifier(vm, "exitedDueToTimeout"), JSC::jsBoolean(result->timed_out));
    out->putDirect(vm, identifier(vm, "exitedDueToMaxBuffer"), JSC::jsBoolean(result->max_buffer_exceeded));
    if (!options.capture_extra) {
        JSC::JSValue numbers = usage_numbers(global, result->usage);
        RETURN_IF_EXCEPTION(scope, {});
        JSC::JSValue usage = resource_usage_object(Host::defaultGlobalObject(global), numbers);
        RETURN_IF_EXCEPTION(scope, {});
        out->putDirect(vm, identifier(vm, "resourceUsage"), usage);
    }
    return JSC::JSValue::encode(out);
}

}  // namespace

// The host function is local to this file, so script can call it only after this registration has
// run.
void register_spawn_sync()
{
    Host::register_kiv_function("spawnSync", kivSpawnSync);
}

}  // namespace kiv::process_detail
