/*
 * Puts two built-in script functions and an empty list on the module object, then calls the first
 * function once so that it can fill the list.
 */
#include "module/builtins/module_global_paths.h"

#include <JavaScriptCore/JSArray.h>
#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/JSFunction.h>

#include "engine/builtin_functions.h"
#include "engine/global_object.h"
#include "module/builtins/internal_module_registry.h"

namespace kiv::builtins {

void install_module_global_paths(Host::GlobalObject* global, JSC::JSObject* module)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    // The function reads the registry's private globals.
    ensure_private_globals(global);
    JSC::JSFunction* init_paths = create_builtin_function(global, BuiltinFunctionId::modulePaths_initPaths);
    module->putDirect(vm, JSC::Identifier::fromString(vm, "_initPaths"_s), init_paths, 0);
    module->putDirect(vm, JSC::Identifier::fromString(vm, "_preloadModules"_s), create_builtin_function(global, BuiltinFunctionId::modulePaths_preloadModules), 0);
    JSC::Identifier global_paths = JSC::Identifier::fromString(vm, "globalPaths"_s);
    module->putDirect(vm, global_paths, JSC::constructEmptyArray(global, nullptr), 0);
    // An error from the steps above stays pending for the caller, and the script function isn't
    // run on a half-built object.
    if (scope.exception()) [[unlikely]]
        return;
    auto call_data = JSC::getCallData(init_paths);
    JSC::MarkedArgumentBuffer no_arguments;
    JSC::call(global, init_paths, call_data, JSC::jsUndefined(), no_arguments);
    if (JSC::Exception* exception = scope.exception()) [[unlikely]] {
        // Termination must stay pending so that the running script really stops; other errors are
        // dropped, because a failed first run shouldn't make the module unusable.
        if (!vm.isTerminationException(exception))
            scope.clearException();
    }
}

}  // namespace kiv::builtins
