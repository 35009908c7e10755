#pragma once
// The script `process` object of a global object: its creation, its event emitter, the next-tick
// queue, warnings, signal delivery and the exit routine. Engine-free: values pass as encoded words.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "engine/js_value.h"
#include "engine/lazy_values.h"

namespace WTF {
class String;
}

namespace JSC {
class JSObject;
class JSPromise;
}  // namespace JSC

namespace kiv {

class VirtualMachine;

namespace Host {
class GlobalObject;
struct RuntimeHooks;
}  // namespace Host

// Lazy value slots of the global object used by the process object.
namespace process_slots {
inline constexpr unsigned process_object = lazy_value::process_object;
}

class Process {
public:
    // The process object of `global`, made on first use (it is also the `process` global).
    static JSC::JSObject* get(Host::GlobalObject* global);
    // The process object when it was already made; null otherwise (nothing listens then).
    static JSC::JSObject* existing(Host::GlobalObject* global);

    // Calls the listeners of `event` in order with `arguments`; true when there was at least one.
    // An exception raised by a listener stops the emission and stays pending.
    static bool emit(Host::GlobalObject* global, std::string_view event, std::initializer_list<EncodedJSValue> arguments);
    static bool has_listeners(Host::GlobalObject* global, std::string_view event);

    // `process.emitWarning` from native code. With a string warning the error is named by `type`
    // ("Warning" when not a string); the 'warning' event follows on the next tick. May leave an
    // exception pending (a throwing getter, `process.throwDeprecation`).
    static void emit_warning(Host::GlobalObject* global, EncodedJSValue warning, EncodedJSValue type, EncodedJSValue code, EncodedJSValue constructor);
    static void emit_warning(Host::GlobalObject* global, std::string_view message, std::string_view type, std::string_view code = {});
    // Whether deprecations Node emits only on request are to be emitted: `--pending-deprecation`
    // among the runtime options, or NODE_PENDING_DEPRECATION=1 in the environment at start.
    static bool pending_deprecation(Host::GlobalObject* global);
    // NODE_NO_WARNINGS=1 or --no-warnings: warnings are emitted but not printed.
    static bool warnings_silenced(Host::GlobalObject* global);

    // Sets the VM's `before_exit_dispatched` and emits 'beforeExit' with the code.
    static void dispatch_before_exit(Host::GlobalObject* global, uint8_t code);
    // Once per process object: sets `process._exiting` and emits 'exit' with the code; nothing while
    // the engine terminates or an exception is pending.
    static void dispatch_exit(Host::GlobalObject* global, uint8_t code);
    // 'uncaughtExceptionMonitor', then the capture callback or 'uncaughtException' (origin
    // "unhandledRejection" for rejections). Positive when the error was taken.
    static int report_uncaught_exception(Host::GlobalObject* global, EncodedJSValue error, bool is_rejection);
    // 'rejectionHandled' with the promise, or the "PromiseRejectionHandledWarning" warning.
    static void emit_rejection_handled(Host::GlobalObject* global, JSC::JSPromise* promise);

    // Queues `function` (with one argument unless it is the empty value) on the next-tick queue.
    static void next_tick(Host::GlobalObject* global, EncodedJSValue function, EncodedJSValue argument);
    // Runs the queued ticks, those they queue included, but none of the engine's microtasks, as
    // Node does right after a CommonJS entry's body. Nothing inside a running drain. A tick's
    // exception goes to the uncaught-exception handling; termination stays pending.
    static void run_next_ticks(Host::GlobalObject* global);
    // Macro mode: sets the queued ticks aside (returned protected; empty when there is no queue)
    // behind an empty queue of the macro's own, and puts them back in front of what the macro left.
    static EncodedJSValue park_next_ticks(Host::GlobalObject* global);
    static void restore_next_ticks(Host::GlobalObject* global, EncodedJSValue parked);
    // Emits the signal's event (e.g. 'SIGINT') with the signal name; runs on the VM's thread.
    static void emit_signal(int signal, Host::GlobalObject* global);

    // The process exit routine (`process.exit`, and the exits that uncaught errors ask for): stores
    // the code; on the main thread runs the VM's exit steps and ends the process. On a worker it
    // only stores the code and stops script execution, and returns.
    static void exit(Host::GlobalObject* global, uint8_t code);
    // The same for a failure of the uncaught-exception handling itself (code 7, a broken
    // process._fatalException): as in node, the 'exit' listeners do not run.
    static void exit_without_listeners(Host::GlobalObject* global, uint8_t code);

    // After a turn of the main thread's loop: when a write to standard output found its reader gone,
    // raises Node's "write EPIPE" error (code "EPIPE", errno -32, syscall "write") as an uncaught
    // exception; unless a listener takes it, the process ends with code 1, so that a program that
    // keeps writing into a closed pipe (`kiv ticker.js | head -1`) stops.
    static void report_closed_stdout(VirtualMachine* vm);

    // Makes `process.stdin` (a stream written in script, so the module layer installs the maker at
    // start-up); read once per global object, on first use.
    static JSC::JSValue (*make_stdin)(Host::GlobalObject* global);
    // Makes `process.stdout` (fd 1) or `process.stderr` (fd 2) over `write`, the synchronous writer
    // of the standard streams (stdioWrite(fd, chunk) answers 0 or -EPIPE); read once each.
    static JSC::JSValue (*make_stdio)(Host::GlobalObject* global, int fd, JSC::JSObject* write);

    // The object `process.binding(name)` returns, or an empty value for a name without one (the
    // node area installs it at start-up). May leave an exception pending.
    static JSC::JSValue (*binding_lookup)(Host::GlobalObject* global, const WTF::String& name);
    // The `process.report` object (written in script, so the module layer installs the maker at
    // start-up); the getter asks it on every read and it answers the same object.
    // The set behind process.allowedNodeEnvironmentFlags (set by the module loader).
    static JSC::JSValue (*make_allowed_flags)(Host::GlobalObject* global);
    // The script function behind process.loadEnvFile (set by the module loader).
    static JSC::JSValue (*make_env_file_loader)(Host::GlobalObject* global);
    static JSC::JSValue (*make_report)(Host::GlobalObject* global);
    // Makes `process.dlopen`, the loader of native addons, which lives above the VM; installed at
    // start-up and called once per process object.
    static JSC::JSObject* (*make_dlopen)(Host::GlobalObject* global);
    // The exports of the Node built-in module `id` names ("fs", "node:fs"), or undefined for any
    // other name: process.getBuiltinModule, answered by the module layer. May leave an exception.
    static JSC::JSValue (*builtin_module)(Host::GlobalObject* global, const WTF::String& id);
};

// True when the process object has an 'unhandledRejection' listener and the event was emitted with
// (reason, promise). An exception raised by a listener stays pending.
bool process_emit_unhandled_rejection(Host::GlobalObject* global, EncodedJSValue reason, EncodedJSValue promise);
// The two warnings of an unhandled rejection: the reason's stack (or its text) as an
// "UnhandledPromiseRejectionWarning", then the explanation with the same type.
void process_emit_unhandled_rejection_warning(Host::GlobalObject* global, EncodedJSValue reason);

namespace process {
// `process.title` (`--title`), process-wide.
void set_title(std::string title);
// Registers the `process` global and its lazy value; once, at start-up, before the first VM.
void register_globals();
// Fills the uncaught-exception, rejection and next-tick entries of the runtime hooks.
void fill_runtime_hooks(Host::RuntimeHooks& hooks);
// Waits (briefly) until every signal raised so far is on the rings of the VMs that listen, so the
// next tick runs its listeners.
void await_forwarded_signals();
// Signal names as Node spells them ("SIGINT"); null for numbers without one.
const char* signal_name(int signal);
// A SharedArrayBuffer of one 32-bit count that process.chdir raises (Atomics-readable from every
// thread), so that workers may cache process.cwd() until it moves.
JSC::JSValue cwd_generation_buffer(Host::GlobalObject* global);
// The number of a signal name; 0 when it is not one.
int signal_number(std::string_view name);
}  // namespace process

}  // namespace kiv
