// `process.emitWarning`: the warning becomes an error object and the 'warning' event is emitted on
// the next tick. The process starts with node's own first listener, `onWarning`, which prints it on
// standard error the way Node does, "(node:<pid>) [<code>] <Name>: <message>"; a program that removes
// that listener prints nothing. NODE_NO_WARNINGS=1 and --no-warnings leave the listener out (the
// event is still emitted); NODE_REDIRECT_WARNINGS=<file> appends the printed text to that file
// instead (standard error when the file cannot be opened). `process.noDeprecation` (--no-deprecation)
// drops deprecation warnings; `process.throwDeprecation` (--throw-deprecation) throws them on the next
// tick, as Node does. The first warning printed without its stack carries node's hint about
// --trace-warnings (--trace-deprecation for a deprecation), which print the stack instead.

#include <JavaScriptCore/Symbol.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "engine/argument_errors.h"
#include "engine/bridge_internal.h"
#include "sys/env_map.h"
#include "sys/output.h"
#include "sys/process_settings.h"
#include "vm/process/process_internal.h"
#include "vm/virtual_machine.h"

namespace kiv::process_detail {

namespace {

// The options that decide this machine's switches: a worker's own ones when it was given any.
const std::vector<std::string>& switch_options(const VirtualMachine& machine)
{
    return machine.own_options ? *machine.own_options : machine.exec_argv;
}

// Node's boolean options: of "--name" and "--no-name", the one given last decides (1 on, -1 off,
// 0 neither given), so `--no-warnings --warnings` prints warnings again.
int switch_state(const std::vector<std::string>& options, std::string_view name)
{
    for (auto it = options.rbegin(); it != options.rend(); ++it) {
        std::string_view option = *it;
        if (!option.starts_with("--"))
            continue;
        option.remove_prefix(2);
        bool negated = option.starts_with("no-");
        if (negated)
            option.remove_prefix(3);
        if (option == name)
            return negated ? -1 : 1;
    }
    return 0;
}

// Whether a node switch is on: `--name` (or, for a switch named "no-...", that form) given last.
bool has_option(const VirtualMachine& machine, std::string_view option)
{
    std::string_view name = option.substr(2);
    if (name.starts_with("no-"))
        return switch_state(switch_options(machine), name.substr(3)) < 0;
    return switch_state(switch_options(machine), name) > 0;
}

// A switch the command line set for the whole process, unless a later negation took it back.
bool process_switch(const VirtualMachine* machine, const std::atomic<bool>& setting, std::string_view option)
{
    if (machine && machine->own_options)
        return has_option(*machine, option);
    if (!setting.load())
        return false;
    if (!machine)
        return true;
    std::string_view name = option.substr(2);
    bool negative = name.starts_with("no-");
    int state = switch_state(machine->exec_argv, negative ? name.substr(3) : name);
    return negative ? state <= 0 : state >= 0;
}

// A switch node takes from the environment (set to "1") or from the command line before the entry.
bool node_switch(Host::GlobalObject* global, const char* variable, std::string_view option)
{
    auto value = EnvMap::process().get(variable);
    if (value && *value == "1")
        return true;
    VirtualMachine* machine = global->virtualMachine();
    return machine && has_option(*machine, option);
}

// NODE_NO_WARNINGS=1 or --no-warnings: warnings are still emitted, never printed.
bool warnings_silenced(Host::GlobalObject* global) { return node_switch(global, "NODE_NO_WARNINGS", "--no-warnings"); }

// The warning's text goes to the file NODE_REDIRECT_WARNINGS names when it can be opened.
bool write_redirected(const std::string& text)
{
    auto path = EnvMap::process().get("NODE_REDIRECT_WARNINGS");
    if (!path || path->empty())
        return false;
    std::string name(*path);
    int fd = open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < text.size()) {
        ssize_t wrote = write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            break;
        done += static_cast<size_t>(wrote);
    }
    close(fd);
    return true;
}

// Node's own 'warning' listener, the first, writes through process.stderr: a program that replaced
// process.stderr.write sees the text before its listeners run. False when there is no such
// stream; an exception of the write itself stays pending, as it would in node.
bool write_through_stderr(Host::GlobalObject* global, const std::string& text)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* process = Process::existing(global);
    if (!process)
        return false;
    JSC::JSValue stream, write;
    {
        auto scope = DECLARE_CATCH_SCOPE(vm);
        stream = process->get(global, identifier(vm, "stderr"));
        if (!scope.exception() && stream.isObject())
            write = stream.get(global, identifier(vm, "write"));
        if (scope.exception()) {
            scope.clearException();
            return false;
        }
    }
    if (!write || !write.isCallable())
        return false;
    Output::flush();
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(js_string(vm, text));
    JSC::call(global, write, JSC::getCallData(write), stream, arguments);
    return true;
}

// Node points at the tracing flag once per thread, on the first warning printed without a trace.
thread_local bool trace_hint_shown = false;

bool is_property_true(JSC::JSGlobalObject* global, JSC::JSObject* object, std::string_view name);

// The program's name as node names it in the hint: the base name of process.argv0, without ".exe".
std::string program_name(Host::GlobalObject* global, JSC::JSObject* process)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    std::string name;
    JSC::JSValue argv0 = process ? process->get(global, identifier(vm, "argv0")) : JSC::JSValue();
    if (!scope.exception() && argv0 && argv0.isString())
        name = bridge::utf8_from_string(argv0.toWTFString(global));
    scope.clearException();
    if (name.empty())
        name = "node";
    size_t slash = name.find_last_of('/');
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    if (name.size() > 4 && name.ends_with(".exe"))
        name.erase(name.size() - 4);
    return name;
}

// The printed form of a warning; exceptions from its getters are dropped (printing must not throw).
// With process.traceProcessWarnings (--trace-warnings), or process.traceDeprecation
// (--trace-deprecation) for a deprecation, the stack stands in place of the one-line description.
std::string warning_text(Host::GlobalObject* global, JSC::JSObject* warning)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    JSC::JSObject* process = Process::existing(global);
    bool deprecation = false;
    JSC::JSValue name = warning->get(global, vm.propertyNames->name);
    if (!scope.exception() && name.isString())
        deprecation = name.toWTFString(global) == "DeprecationWarning"_s;
    scope.clearException();
    bool trace = false;
    if (process) {
        trace = is_property_true(global, process, "traceProcessWarnings") || (deprecation && is_property_true(global, process, "traceDeprecation"));
        scope.clearException();
    }
    std::string text = "(node:" + std::to_string(getpid()) + ") ";
    JSC::JSValue code = warning->get(global, identifier(vm, "code"));
    if (scope.exception())
        scope.clearException();
    else if (code && !code.isUndefinedOrNull() && code.toBoolean(global)) {
        text += "[" + bridge::utf8_from_string(code.toWTFString(global)) + "] ";
        scope.clearException();
    }
    WTF::String description;
    if (trace) {
        JSC::JSValue stack = warning->get(global, vm.propertyNames->stack);
        if (!scope.exception() && stack.toBoolean(global))
            description = stack.toWTFString(global);
        scope.clearException();
    }
    JSC::JSValue to_string = description.isNull() ? warning->get(global, vm.propertyNames->toString) : JSC::JSValue();
    if (description.isNull() && !scope.exception() && to_string.isCallable()) {
        JSC::JSValue result = JSC::call(global, to_string, JSC::getCallData(to_string), warning, JSC::ArgList());
        if (!scope.exception())
            description = result.toWTFString(global);
    }
    if (scope.exception()) {
        scope.clearException();
        description = "Warning"_s;
    }
    text += bridge::utf8_from_string(description);
    JSC::JSValue detail = warning->get(global, identifier(vm, "detail"));
    if (scope.exception())
        scope.clearException();
    else if (detail.isString())
        text += "\n" + bridge::utf8_from_string(detail.toWTFString(global));
    if (!trace && !trace_hint_shown) {
        trace_hint_shown = true;
        text += "\n(Use `" + program_name(global, process) + (deprecation ? " --trace-deprecation" : " --trace-warnings") + " ...` to show where the warning was created)";
    }
    text += "\n";
    return text;
}

// Prints a warning: to NODE_REDIRECT_WARNINGS's file, else through process.stderr.
void print_warning(Host::GlobalObject* global, JSC::JSObject* warning)
{
    std::string text = warning_text(global, warning);
    if (write_redirected(text))
        return;
    if (write_through_stderr(global, text))
        return;
    Output::write_str(false, text);
    Output::flush();
}

// Node's default 'warning' listener: it prints errors only, and no deprecation under
// process.noDeprecation (a program may emit 'warning' itself). NODE_NO_WARNINGS set after start-up
// silences it too, which embedders rely on.
JSC_DEFINE_HOST_FUNCTION(processOnWarning, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    JSC::VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    Host::GlobalObject* global = runtime_global(lexical);
    JSC::JSValue warning = frame->argument(0);
    if (!global || !warning.isObject() || !JSC::asObject(warning)->inherits<JSC::ErrorInstance>() || warnings_silenced(global))
        return JSC::JSValue::encode(JSC::jsUndefined());
    JSC::JSValue name = JSC::asObject(warning)->get(global, vm.propertyNames->name);
    RETURN_IF_EXCEPTION(scope, {});
    if (name.isString() && name.toWTFString(global) == "DeprecationWarning"_s) {
        JSC::JSObject* process = Process::existing(global);
        if (process && is_property_true(global, process, "noDeprecation"))
            return JSC::JSValue::encode(JSC::jsUndefined());
        RETURN_IF_EXCEPTION(scope, {});
    }
    print_warning(global, JSC::asObject(warning));
    RETURN_IF_EXCEPTION(scope, {});
    return JSC::JSValue::encode(JSC::jsUndefined());
}

// The tick that emits a queued warning.
JSC_DEFINE_HOST_FUNCTION(processEmitQueuedWarning, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    JSC::VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    Host::GlobalObject* global = runtime_global(lexical);
    JSC::JSValue warning = frame->argument(0);
    if (!global || !warning.isObject())
        return JSC::JSValue::encode(JSC::jsUndefined());
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(warning);
    emit_event(global, identifier(vm, "warning"), arguments);
    RETURN_IF_EXCEPTION(scope, {});
    return JSC::JSValue::encode(JSC::jsUndefined());
}

// The tick that throws a deprecation warning under `process.throwDeprecation`.
JSC_DEFINE_HOST_FUNCTION(processThrowQueuedWarning, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    JSC::VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::throwException(lexical, scope, frame->argument(0));
    return {};
}

bool is_property_true(JSC::JSGlobalObject* global, JSC::JSObject* object, std::string_view name)
{
    JSC::VM& vm = global->vm();
    JSC::JSValue value = object->get(global, identifier(vm, name));
    return value && value.toBoolean(global);
}

// Node's emitWarning argument rules; the empty value with an exception pending on failure.
bool emit_warning_value(Host::GlobalObject* global, JSC::JSValue warning, JSC::JSValue type, JSC::JSValue code, JSC::JSValue constructor, JSC::JSValue emitter)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue detail;
    if (type.isObject() && !type.isCallable() && !JSC::isArray(global, type)) {
        JSC::JSObject* options = JSC::asObject(type);
        constructor = options->get(global, identifier(vm, "ctor"));
        RETURN_IF_EXCEPTION(scope, false);
        code = options->get(global, identifier(vm, "code"));
        RETURN_IF_EXCEPTION(scope, false);
        JSC::JSValue detail_value = options->get(global, identifier(vm, "detail"));
        RETURN_IF_EXCEPTION(scope, false);
        if (detail_value.isString())
            detail = detail_value;
        type = options->get(global, identifier(vm, "type"));
        RETURN_IF_EXCEPTION(scope, false);
        if (!type.toBoolean(global))
            type = js_string(vm, "Warning");
    } else if (type.isCallable()) {
        constructor = type;
        code = JSC::jsUndefined();
        type = js_string(vm, "Warning");
    }
    if (!type.isUndefined() && !type.isString()) {
        JSGlobalObject::throw_invalid_arg_type_received(global, "type", "string", bridge::encode(type));
        return false;
    }
    if (code.isCallable()) {
        constructor = code;
        code = JSC::jsUndefined();
    } else if (!code.isUndefined() && !code.isString()) {
        JSGlobalObject::throw_invalid_arg_type_received(global, "code", "string", bridge::encode(code));
        return false;
    }
    JSC::JSObject* error = nullptr;
    if (warning.isString()) {
        error = JSC::createError(global, warning.toWTFString(global));
        RETURN_IF_EXCEPTION(scope, false);
        JSC::JSValue name = type.isString() && type.toWTFString(global).length() ? type : JSC::JSValue(js_string(vm, "Warning"));
        error->putDirect(vm, vm.propertyNames->name, name, static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
        if (!code.isUndefined())
            error->putDirect(vm, identifier(vm, "code"), code);
        if (detail)
            error->putDirect(vm, identifier(vm, "detail"), detail);
        // The stack starts where the warning was asked for, as node's: above `ctor` when given,
        // else above emitWarning itself.
        JSC::JSValue limit = constructor.isCallable() ? constructor : emitter;
        if (limit && limit.isCallable()) {
            JSC::JSValue capture = global->errorConstructor()->get(global, identifier(vm, "captureStackTrace"));
            RETURN_IF_EXCEPTION(scope, false);
            if (capture.isCallable()) {
                JSC::MarkedArgumentBuffer arguments;
                arguments.append(error);
                arguments.append(limit);
                JSC::call(global, capture, JSC::getCallData(capture), global->errorConstructor(), arguments);
                RETURN_IF_EXCEPTION(scope, false);
            }
        }
    } else if (warning.isObject() && JSC::asObject(warning)->inherits<JSC::ErrorInstance>()) {
        error = JSC::asObject(warning);
    } else {
        JSGlobalObject::throw_invalid_arg_type_received(global, "warning", "string or an instance of Error", bridge::encode(warning));
        return false;
    }
    JSC::JSValue name = error->get(global, vm.propertyNames->name);
    RETURN_IF_EXCEPTION(scope, false);
    if (name.isString() && name.toWTFString(global) == "DeprecationWarning"_s) {
        JSC::JSObject* process = Process::get(global);
        if (is_property_true(global, process, "noDeprecation"))
            return true;
        RETURN_IF_EXCEPTION(scope, false);
        if (is_property_true(global, process, "throwDeprecation")) {
            JSC::JSArray* arguments = JSC::constructEmptyArray(global, nullptr, 0);
            arguments->push(global, error);
            auto* thrower = JSC::JSFunction::create(vm, global, 1, "emitWarning"_s, processThrowQueuedWarning, JSC::ImplementationVisibility::Private);
            queue_tick(global, thrower, arguments);
            return true;
        }
        RETURN_IF_EXCEPTION(scope, false);
    }
    emit_warning_object(global, error);
    return true;
}

JSC_DEFINE_HOST_FUNCTION(processEmitWarning, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    Host::GlobalObject* global = runtime_global(lexical);
    if (!global)
        return JSC::JSValue::encode(JSC::jsUndefined());
    if (!emit_warning_value(global, frame->argument(0), frame->argument(1), frame->argument(2), frame->argument(3), frame->jsCallee()))
        return {};
    return JSC::JSValue::encode(JSC::jsUndefined());
}

}  // namespace

void emit_warning_object(Host::GlobalObject* global, JSC::JSObject* warning)
{
    JSC::VM& vm = global->vm();
    Process::get(global);
    JSC::JSArray* arguments = JSC::constructEmptyArray(global, nullptr, 0);
    arguments->push(global, warning);
    auto* emitter = JSC::JSFunction::create(vm, global, 1, "emitWarning"_s, processEmitQueuedWarning, JSC::ImplementationVisibility::Private);
    queue_tick(global, emitter, arguments);
}

JSC::JSValue create_pending_deprecation_flag(Host::GlobalObject* global)
{
    return JSC::jsBoolean(Process::pending_deprecation(global));
}

void install_warning_methods(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSObject* process)
{
    put_function(vm, global, process, "emitWarning", 4, processEmitWarning);
    auto* host = JSC::jsDynamicCast<Host::GlobalObject*>(global);
    VirtualMachine* machine = host ? host->virtualMachine() : nullptr;
    // Present only when the command line asked for them, as in Node; a worker given options of its
    // own takes them from those.
    if (process_switch(machine, process_settings::no_deprecation, "--no-deprecation"))
        process->putDirect(vm, identifier(vm, "noDeprecation"), JSC::jsBoolean(true));
    if (process_switch(machine, process_settings::throw_deprecation, "--throw-deprecation"))
        process->putDirect(vm, identifier(vm, "throwDeprecation"), JSC::jsBoolean(true));
    if (host && !warnings_silenced(host)) {
        auto* listener = JSC::JSFunction::create(vm, global, 1, "onWarning"_s, processOnWarning, JSC::ImplementationVisibility::Public);
        add_startup_listener(host, identifier(vm, "warning"), listener);
    }
    if (!machine)
        return;
    if (has_option(*machine, "--trace-warnings"))
        process->putDirect(vm, identifier(vm, "traceProcessWarnings"), JSC::jsBoolean(true));
    if (has_option(*machine, "--trace-deprecation"))
        process->putDirect(vm, identifier(vm, "traceDeprecation"), JSC::jsBoolean(true));
}

}  // namespace kiv::process_detail

namespace kiv {

void Process::emit_warning(Host::GlobalObject* global, EncodedJSValue warning, EncodedJSValue type, EncodedJSValue code, EncodedJSValue constructor)
{
    auto undefined_if_empty = [](EncodedJSValue value) { return value == js_value::empty ? JSC::jsUndefined() : bridge::decode(value); };
    process_detail::emit_warning_value(global, undefined_if_empty(warning), undefined_if_empty(type), undefined_if_empty(code), undefined_if_empty(constructor), JSC::JSValue());
}

void Process::emit_warning(Host::GlobalObject* global, std::string_view message, std::string_view type, std::string_view code)
{
    JSC::VM& vm = global->vm();
    JSC::JSValue code_value = code.empty() ? JSC::jsUndefined() : JSC::JSValue(process_detail::js_string(vm, code));
    process_detail::emit_warning_value(global, process_detail::js_string(vm, message), process_detail::js_string(vm, type), code_value, JSC::jsUndefined(), JSC::JSValue());
}

bool Process::warnings_silenced(Host::GlobalObject* global) { return process_detail::warnings_silenced(global); }

bool Process::pending_deprecation(Host::GlobalObject* global)
{
    return process_detail::node_switch(global, "NODE_PENDING_DEPRECATION", "--pending-deprecation");
}

void process_emit_unhandled_rejection_warning(Host::GlobalObject* global, EncodedJSValue encoded_reason)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue reason = bridge::decode(encoded_reason);
    JSC::JSValue stack;
    if (reason.isObject()) {
        stack = JSC::asObject(reason)->get(global, vm.propertyNames->stack);
        RETURN_IF_EXCEPTION(scope, );
    }
    JSC::JSValue first;
    if (stack && stack.isString())
        first = stack;
    else {
        // The reason's text, without running script that could throw. A symbol has no string
        // conversion: its description stands, as String(symbol) gives it.
        auto catcher = DECLARE_CATCH_SCOPE(vm);
        WTF::String text = reason.isSymbol() ? JSC::asSymbol(reason)->descriptiveString() : reason.toWTFString(global);
        if (catcher.exception()) {
            catcher.clearException();
            text = "undefined"_s;
        }
        first = JSC::jsString(vm, text);
    }
    const std::string_view type = "UnhandledPromiseRejectionWarning";
    Process::emit_warning(global, bridge::encode(first), bridge::encode(process_detail::js_string(vm, type)), js_value::undefined, js_value::undefined);
    RETURN_IF_EXCEPTION(scope, );
    // Node's text, which programs and tests match; the id counts this thread's warned rejections.
    static thread_local uint64_t rejection_id = 0;
    JSC::JSObject* explanation = JSC::createError(global,
        makeString("Unhandled promise rejection. This error originated either by throwing inside of an async function without a catch block, or by rejecting a promise which was not handled with .catch(). To terminate the node process on unhandled promise rejection, use the CLI flag `--unhandled-rejections=strict` (see https://nodejs.org/api/cli.html#cli_unhandled_rejections_mode). (rejection id: "_s, ++rejection_id, ')'));
    explanation->putDirect(vm, vm.propertyNames->name, process_detail::js_string(vm, type), static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
    if (stack)
        explanation->putDirect(vm, vm.propertyNames->stack, stack, static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
    process_detail::emit_warning_object(global, explanation);
}

}  // namespace kiv
