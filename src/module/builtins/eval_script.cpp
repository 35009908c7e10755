#include "module/builtins/eval_script.h"

#include <JavaScriptCore/Completion.h>
#include <wtf/URL.h>

#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "module/builtins/eval_globals.h"
#include "sys/path.h"
#include "vm/event_loop.h"
#include "vm/virtual_machine.h"

namespace kiv::builtins {

namespace {

void report(VirtualMachine* vm, Host::GlobalObject* global, JSC::JSValue error)
{
    vm->uncaught_exception(global, bridge::encode(error), false);
    if (!vm->exit_code)
        vm->exit_code = 1;
}

// `console.log(value)` of the global object.
void print_value(Host::GlobalObject* global, JSC::JSValue value)
{
    JSC::VM& engine = global->vm();
    auto scope = DECLARE_THROW_SCOPE(engine);
    JSC::JSValue console = global->get(global, JSC::Identifier::fromString(engine, "console"_s));
    RETURN_IF_EXCEPTION(scope, void());
    if (!console.isObject())
        return;
    JSC::JSValue log = console.get(global, JSC::Identifier::fromString(engine, "log"_s));
    RETURN_IF_EXCEPTION(scope, void());
    auto call_data = JSC::getCallData(log);
    if (call_data.type == JSC::CallData::Type::None)
        return;
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(value);
    JSC::call(global, log, call_data, console, arguments);
}

}  // namespace

void run_eval_script(std::string_view script, bool print, const vm::RunEntryOptions& options)
{
    VirtualMachine* vm = vm::start_main_vm({}, options);
    vm::run_debugger_and_preloads(vm, options);
    Host::GlobalObject* global = vm->global;
    JSC::VM& engine = global->vm();
    EventLoop* loop = vm->event_loop;

    const std::string& directory = top_level_directory();
    install_builtin_module_globals(global);
    {
        auto scope = DECLARE_CATCH_SCOPE(engine);
        install_eval_commonjs_globals(global, directory);
        if (JSC::Exception* exception = scope.exception()) {
            scope.clearException();
            report(vm, global, exception->value());
        }
    }

    std::string path = directory == "/" ? "/[eval]" : directory + "/[eval]";
    WTF::String path_text = WTF::String::fromUTF8(path.c_str());
    WTF::String script_text = bridge::string_from_utf8(script);
    JSC::SourceCode source = JSC::makeSource(script_text, JSC::SourceOrigin(WTF::URL::fileURLWithFileSystemPath(path_text)),
        JSC::SourceTaintedOrigin::Untainted, path_text);
    NakedPtr<JSC::Exception> exception;
    JSC::JSValue result = JSC::evaluate(global, source, global, exception);
    if (exception) {
        if (!engine.isTerminationException(exception.get()))
            report(vm, global, exception->value());
    } else if (print) {
        auto scope = DECLARE_CATCH_SCOPE(engine);
        print_value(global, result);
        if (JSC::Exception* thrown = scope.exception()) {
            scope.clearException();
            report(vm, global, thrown->value());
        }
    }

    global->handleRejectedPromises();
    if (vm->is_event_loop_alive() || vm->has_pending_immediates() || loop->tick_concurrent() > 0) {
        engine.finalizeSynchronousJSExecution();
        loop->tick();
    }
    while (vm->is_event_loop_alive() || vm->has_pending_immediates()) {
        loop->tick();
        loop->auto_tick_active();
    }
    global->handleRejectedPromises();
    vm->on_before_exit();
    global->handleRejectedPromises();
    vm->on_exit();
    vm->global_exit();
}

}  // namespace kiv::builtins
