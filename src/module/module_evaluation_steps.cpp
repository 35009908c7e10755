#include "module/module_evaluation_steps.h"

#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/JSFunction.h>
#include <JavaScriptCore/JSModuleLoader.h>

#include "engine/builtin_functions.h"
#include "sys/panic.h"

namespace kiv::module_loader {

void install_module_evaluation_steps(JSC::JSGlobalObject* global)
{
    using builtins::BuiltinFunctionId;
    struct Step {
        const char* name;
        BuiltinFunctionId id;
    };
    // `link` goes first: the evaluation reads what it records.
    static constexpr Step steps[] = {
        {"link", BuiltinFunctionId::moduleEvaluationLink},
        {"moduleEvaluation", BuiltinFunctionId::moduleEvaluationModuleEvaluation},
        {"innerModuleEvaluation", BuiltinFunctionId::moduleEvaluationInnerModuleEvaluation},
        {"executeAsyncModule", BuiltinFunctionId::moduleEvaluationExecuteAsyncModule},
        {"asyncModuleExecutionFulfilled", BuiltinFunctionId::moduleEvaluationAsyncModuleExecutionFulfilled},
        {"gatherAvailableAncestors", BuiltinFunctionId::moduleEvaluationGatherAvailableAncestors},
        {"asyncModuleExecutionRejected", BuiltinFunctionId::moduleEvaluationAsyncModuleExecutionRejected},
    };
    JSC::VM& vm = global->vm();
    JSC::JSModuleLoader* loader = global->moduleLoader();
    JSC::Identifier marker = JSC::Identifier::fromString(vm, "innerModuleEvaluation"_s);
    if (!loader || loader->getDirect(vm, marker))
        return;
    for (const Step& step : steps) {
        JSC::JSFunction* function = builtins::create_builtin_function(global, step.id);
        if (!function)
            panic_fmt("the module loader's %s step does not compile", step.name);
        loader->putDirect(vm, JSC::Identifier::fromString(vm, WTF::String::fromLatin1(step.name)), function,
            static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
    }
}

}  // namespace kiv::module_loader
