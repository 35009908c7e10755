#include "module/builtins/eval_script.h"

#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "module/builtins/eval_globals.h"
#include "module/fetch_state.h"
#include "sys/path.h"
#include "vm/virtual_machine.h"

namespace kiv::builtins {

namespace {

[[noreturn]] void run_text_entry(std::string_view script, bool print, const vm::RunEntryOptions& options, std::string_view name)
{
    // The text is the entry module "<directory>/<name>": the loader takes it instead of a file and
    // transpiles it as TypeScript with JSX, under the run's settings.
    module_loader::loader_state().evaluated_source = std::string(script);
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

    std::string path = directory == "/" ? std::string(directory) : directory + "/";
    path += name;
    vm::RunEntryOptions run = options;
    run.print_result = print;
    vm::run_entry_module(path, run, vm);
}

}  // namespace

void run_eval_script(std::string_view script, bool print, const vm::RunEntryOptions& options)
{
    run_text_entry(script, print, options, "[eval]");
}

void run_stdin_script(std::string_view script, const vm::RunEntryOptions& options)
{
    run_text_entry(script, false, options, "[stdin]");
}

}  // namespace kiv::builtins
