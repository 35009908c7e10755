#include "module/builtins/eval_script.h"

#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "engine/vm_client_data.h"
#include "module/builtins/eval_globals.h"
#include "module/builtins/internal_module_registry.h"
#include "module/fetch_state.h"
#include "sys/path.h"
#include "module/builtins/builtin_module_tags.h"
#include "vm/errors/error_printing.h"
#include "vm/process/process_object.h"
#include "vm/virtual_machine.h"
#include "vm/worker/web_worker.h"

namespace kiv::builtins {

namespace {

// node's reading of string input from the runtime's options: --input-type says, else
// --experimental-default-type=module makes it an ES module; 0 leaves it to the text's syntax.
uint8_t string_input_module_type(const std::vector<std::string>& exec_argv)
{
    uint8_t by_input_type = 0, by_default_type = 0;
    for (size_t i = 0; i < exec_argv.size(); i++) {
        std::string_view word = exec_argv[i];
        for (std::string_view flag : { std::string_view("--input-type"), std::string_view("--experimental-default-type") }) {
            if (!word.starts_with(flag))
                continue;
            std::string_view value;
            if (word.size() > flag.size() && word[flag.size()] == '=')
                value = word.substr(flag.size() + 1);
            else if (word.size() == flag.size() && i + 1 < exec_argv.size())
                value = exec_argv[i + 1];
            else
                continue;
            uint8_t type = value == "module" ? 2 : value == "commonjs" ? 1 : 0;
            (flag == "--input-type" ? by_input_type : by_default_type) = type;
        }
    }
    return by_input_type ? by_input_type : by_default_type == 2 ? 2 : 0;
}

[[noreturn]] void run_text_entry(std::string_view script, bool print, const vm::RunEntryOptions& options, std::string_view name)
{
    // The text is the entry module "<directory>/<name>": the loader takes it instead of a file and
    // transpiles it as TypeScript with JSX, under the run's settings.
    module_loader::loader_state().evaluated_source = std::string(script);
    module_loader::loader_state().evaluated_module_type = string_input_module_type(options.exec_argv);
    VirtualMachine* vm = vm::start_main_vm({}, options);
    Host::GlobalObject* global = vm->global;
    JSC::VM& engine = global->vm();

    const std::string& directory = top_level_directory();
    install_builtin_module_globals(global);
    {
        auto scope = DECLARE_CATCH_SCOPE(engine);
        install_eval_commonjs_globals(global, directory);
        if (JSC::Exception* exception = scope.exception()) {
            scope.clearException();
            vm->uncaught_exception(global, bridge::encode(exception->value()), false);
            if (!vm->exit_code)
                vm->exit_code = 1;
        }
    }

    // An ES module has no completion value: node refuses --print for such input before it runs.
    if (print && module_loader::loader_state().evaluated_module_type == 2) {
        JSC::JSObject* error = JSC::createError(global, "--print cannot be used with ESM input"_s);
        error->putDirect(engine, JSC::Identifier::fromString(engine, "code"_s), JSC::jsNontrivialString(engine, "ERR_EVAL_ESM_CANNOT_PRINT"_s));
        vm->uncaught_exception(global, bridge::encode(error), false);
        Process::exit(global, 1);
    }

    std::string path = directory == "/" ? std::string(directory) : directory + "/";
    path += name;
    vm::RunEntryOptions run = options;
    run.print_result = print;
    vm::run_entry_module(path, run, vm);
}

// What a start-up step threw is the run's uncaught error: reported, and the run ends with 1.
void report_step_exception(VirtualMachine* vm, Host::GlobalObject* global, JSC::CatchScope& scope)
{
    JSC::Exception* exception = scope.exception();
    if (!exception || global->vm().isTerminationException(exception))
        return;
    scope.clearException();
    vm->uncaught_exception(global, bridge::encode(exception->value()), false);
    if (!vm->exit_code)
        vm->exit_code = 1;
}

// node:repl's standalone session: started before the entry, told when the entry has run.
void standalone_repl_step(VirtualMachine* vm, bool evaluated)
{
    Host::GlobalObject* global = vm->global;
    JSC::VM& engine = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(engine);
    JSC::JSValue exports = require_id(global, static_cast<unsigned>(registry_id_of("node:repl")));
    JSC::JSValue steps = scope.exception() ? JSC::JSValue() : exports.get(global, WebCore::JSVMClientData::from(engine)->builtinNames().standaloneReplPrivateName());
    if (!scope.exception() && steps.isObject()) {
        JSC::JSValue step = steps.get(global, JSC::Identifier::fromString(engine, evaluated ? "entryEvaluated"_s : "start"_s));
        if (!scope.exception() && step.isCallable()) {
            JSC::MarkedArgumentBuffer arguments;
            const std::optional<std::string>& text = module_loader::loader_state().evaluated_source;
            arguments.append(JSC::jsBoolean(text && !text->empty()));
            JSC::call(global, step, JSC::getCallData(step), steps, arguments);
        }
    }
    // A REPL that could not start is reported; the entry still runs, and the run ends with 1.
    report_step_exception(vm, global, scope);
}

struct BuiltinCommand {
    std::string module;
    std::string function;
    std::vector<std::string> words;
};
BuiltinCommand& builtin_command()
{
    static BuiltinCommand command;
    return command;
}

void builtin_command_step(VirtualMachine* vm, bool evaluated)
{
    if (evaluated)
        return;
    Host::GlobalObject* global = vm->global;
    JSC::VM& engine = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(engine);
    const BuiltinCommand& command = builtin_command();
    JSC::JSCell* function = required_export_cell(global, command.module, command.function.c_str());
    if (!scope.exception() && function) {
        JSC::JSArray* words = JSC::constructEmptyArray(global, nullptr);
        for (size_t i = 0; !scope.exception() && i < command.words.size(); i++)
            words->putDirectIndex(global, static_cast<unsigned>(i), JSC::jsString(engine, bridge::string_from_utf8(command.words[i])));
        if (!scope.exception()) {
            JSC::MarkedArgumentBuffer arguments;
            arguments.append(words);
            JSC::JSValue callee(function);
            JSC::call(global, callee, JSC::getCallData(callee), JSC::jsUndefined(), arguments);
        }
    }
    report_step_exception(vm, global, scope);
}

}  // namespace

void run_builtin_command(std::string_view module, std::string_view function, std::vector<std::string> words,
    const vm::RunEntryOptions& options)
{
    builtin_command() = BuiltinCommand { std::string(module), std::string(function), std::move(words) };
    vm::RunEntryOptions run = options;
    run.around_entry = &builtin_command_step;
    run_text_entry("", false, run, "[eval]");
}

void register_worker_eval()
{
    // Code given with --eval, on standard input or as a worker's source is no file: an error's
    // source lines come from the held text. Only this thread's entry is that text (a worker's
    // error may be printed by an --eval parent).
    errors::set_source_fetcher([](JSC::JSGlobalObject*, const std::string& url, std::string& out) {
        const module_loader::LoaderState& state = module_loader::loader_state();
        VirtualMachine* machine = VirtualMachine::get();
        if (!state.evaluated_source || !machine || url != machine->main_path || !module_loader::is_evaluated_text_key(url))
            return false;
        out = *state.evaluated_source;
        return true;
    });
    WebWorker::prepare_evaluated_entry = [](VirtualMachine& vm, const std::string& source, const std::string& path) {
        module_loader::loader_state().evaluated_source = source;
        Host::GlobalObject* global = vm.global;
        auto scope = DECLARE_CATCH_SCOPE(global->vm());
        size_t slash = path.rfind('/');
        install_eval_commonjs_globals(global, slash == 0 ? std::string_view("/") : std::string_view(path).substr(0, slash));
        // Without `require` the code still runs; the failure shows when it is used.
        if (scope.exception())
            scope.clearException();
    };
    WebWorker::prepare_node_worker = [](VirtualMachine& vm) {
        Host::GlobalObject* global = vm.global;
        auto scope = DECLARE_CATCH_SCOPE(global->vm());
        require_id(global, HardcodedModule::registry_number(HardcodedModule::map_specifier("node:worker_threads")));
        // The worker still runs; its streams write where they would without a parent.
        if (JSC::Exception* exception = scope.exception()) {
            if (!global->vm().isTerminationException(exception))
                scope.clearException();
        }
    };
}

void run_eval_script(std::string_view script, bool print, const vm::RunEntryOptions& options)
{
    run_text_entry(script, print, options, "[eval]");
}

void run_interactive_script(std::string_view script, bool print, const vm::RunEntryOptions& options)
{
    vm::RunEntryOptions run = options;
    run.around_entry = &standalone_repl_step;
    run_text_entry(script, print, run, "[eval]");
}

void run_stdin_script(std::string_view script, const vm::RunEntryOptions& options)
{
    run_text_entry(script, false, options, "[stdin]");
}

}  // namespace kiv::builtins
