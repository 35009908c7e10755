// `process.kill(pid, signal)`: sends a signal to a process with kill(2), as Node does: the pid must
// equal its own 32-bit integer form (so "123" and [123] pass, 1.5 and "abc" do not); an integer
// signal goes to the system as it is (0 probes the pid), any other value is a signal name, SIGTERM
// when falsy; a failed kill throws an errno error "kill <CODE>". Returns true.

#include <cerrno>
#include <csignal>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

#include "engine/argument_errors.h"
#include "engine/bridge_internal.h"
#include "engine/error_builders.h"
#include "sys/sys_error.h"
#include "vm/process/process_internal.h"
#include "vm/process/process_object.h"

namespace kiv::process_detail {

namespace {

// The loose `value == (value | 0)` test, and the 32-bit form.
bool is_integral_pid(JSC::JSGlobalObject* global, JSC::JSValue value, int32_t& pid)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    int32_t integer = value.toInt32(global);
    RETURN_IF_EXCEPTION(scope, false);
    bool equal = JSC::JSValue::equal(global, value, JSC::jsNumber(integer));
    RETURN_IF_EXCEPTION(scope, false);
    pid = integer;
    return equal;
}

JSC_DEFINE_HOST_FUNCTION(processKill, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue pid_value = frame->argument(0);
    int32_t pid = 0;
    bool integral = is_integral_pid(global, pid_value, pid);
    RETURN_IF_EXCEPTION(scope, {});
    if (!integral) {
        JSGlobalObject::throw_invalid_arg_type_received(global, "pid", "number", bridge::encode(pid_value));
        return {};
    }

    JSC::JSValue signal_value = frame->argument(1);
    // Node's `sig === (sig | 0)`: the conversion runs first, so a Symbol or BigInt signal throws
    // its TypeError and an object's valueOf is called.
    const int32_t integer = signal_value.toInt32(global);
    RETURN_IF_EXCEPTION(scope, {});
    int signal = 0;
    if (signal_value.isNumber() && static_cast<double>(integer) == signal_value.asNumber()) {
        signal = integer;
    } else {
        bool given = signal_value.toBoolean(global);
        if (!given) {
            signal = SIGTERM;
        } else {
            // The name is looked up as a property key: a String object or an object's toString
            // names a signal too.
            WTF::String text = signal_value.toWTFString(global);
            RETURN_IF_EXCEPTION(scope, {});
            std::string name = bridge::utf8_from_string(text);
            signal = name.empty() ? 0 : process::signal_number(name);
            if (signal == 0)
                return Host::throwUnknownSignalError(scope, global, signal_value, false);
        }
    }

    // A signal to this process goes to this thread: sent to the process, the kernel may hand it to
    // another thread that runs the handler later, and two signals sent in a row then arrive swapped.
    const bool own = pid == ::getpid();
    const int sent = own ? static_cast<int>(::syscall(SYS_tgkill, pid, ::gettid(), signal)) : ::kill(static_cast<pid_t>(pid), signal);
    if (sent != 0) {
        // Node's errno error: "kill ESRCH" with own errno (negative), code and syscall, in that order.
        const int errnum = errno;
        const std::string code(SystemErrno::has_name(errnum) ? SystemErrno::name(errnum) : std::string_view("UNKNOWN"));
        JSC::JSValue error = bridge::decode(JSGlobalObject::create_error_instance(global, "kill " + code));
        if (!error.isObject())
            return JSC::JSValue::encode(JSC::throwOutOfMemoryError(global, scope));
        JSC::JSObject* object = JSC::asObject(error);
        object->putDirect(vm, identifier(vm, "errno"), JSC::jsNumber(-errnum));
        object->putDirect(vm, identifier(vm, "code"), js_string(vm, code));
        object->putDirect(vm, identifier(vm, "syscall"), js_string(vm, "kill"));
        JSC::throwException(global, scope, object);
        return {};
    }
    // A signal this process sent itself reaches its listeners in the next loop turns, as in node:
    // the handler ran before kill returned, so wait until the forwarder has queued it.
    if (own || pid == 0 || (pid < 0 && -pid == ::getpgrp()))
        process::await_forwarded_signals();
    return JSC::JSValue::encode(JSC::jsBoolean(true));
}

}  // namespace

void install_kill_method(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSObject* process)
{
    put_function(vm, global, process, "kill", 2, processKill);
}

}  // namespace kiv::process_detail
