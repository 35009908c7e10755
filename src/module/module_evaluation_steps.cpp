#include "module/module_evaluation_steps.h"

#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/JSFunction.h>
#include <JavaScriptCore/JSModuleLoader.h>
#include <JavaScriptCore/JSModuleRecord.h>

#include <span>

#include "base/panic.h"
#include "engine/builtin_functions.h"
#include "engine/global_object.h"
#include "module/commonjs_name_errors.h"

namespace kiv::module_loader {

namespace {

using builtins::BuiltinFunctionId;

struct Step {
    const char* name;
    BuiltinFunctionId id;
};

// `link` goes first: the evaluation reads what it records.
constexpr Step graph_steps[] = {
    {"link", BuiltinFunctionId::moduleEvaluationLink},
    {"moduleEvaluation", BuiltinFunctionId::moduleEvaluationModuleEvaluation},
    {"innerModuleEvaluation", BuiltinFunctionId::moduleEvaluationInnerModuleEvaluation},
};

// Only a module with top-level await reaches these, always through executeAsyncModule first, so
// they are compiled then (a program without such a module never pays for them).
constexpr Step await_steps[] = {
    {"executeAsyncModule", BuiltinFunctionId::moduleEvaluationExecuteAsyncModule},
    {"asyncModuleExecutionFulfilled", BuiltinFunctionId::moduleEvaluationAsyncModuleExecutionFulfilled},
    {"gatherAvailableAncestors", BuiltinFunctionId::moduleEvaluationGatherAvailableAncestors},
    {"asyncModuleExecutionRejected", BuiltinFunctionId::moduleEvaluationAsyncModuleExecutionRejected},
};

JSC::Identifier step_name(JSC::VM& vm, const Step& step) { return JSC::Identifier::fromString(vm, WTF::String::fromLatin1(step.name)); }

void put_steps(JSC::JSGlobalObject* global, JSC::JSObject* loader, std::span<const Step> steps)
{
    JSC::VM& vm = global->vm();
    for (const Step& step : steps) {
        JSC::JSFunction* function = builtins::create_builtin_function(global, step.id);
        if (!function)
            panic_fmt("the module loader's %s step does not compile", step.name);
        loader->putDirect(vm, step_name(vm, step), function, static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
    }
}

// endModuleBody(record[, error]): a body resumed after a top-level await has ended, or has thrown
// `error`. Its code goes; first the error gets what a failing first entry gets from the evaluate
// hook (its stack text, node's words for a CommonJS name), and is returned.
JSC_DEFINE_HOST_FUNCTION(jsEndModuleBody, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto* record = JSC::jsDynamicCast<JSC::JSModuleRecord*>(frame->argument(0));
    if (!record) [[unlikely]]
        return JSC::JSValue::encode(JSC::jsUndefined());
    if (frame->argumentCount() < 2) {
        record->releaseBody();
        return JSC::JSValue::encode(JSC::jsUndefined());
    }
    JSC::VM& vm = global->vm();
    JSC::JSValue error = frame->argument(1);
    if (!Host::GlobalObject::settleModuleErrorStack(global, error)
        || !module_loader::explain_commonjs_name_error(JSC::jsCast<Host::GlobalObject*>(global), JSC::identifierToJSValue(vm, record->moduleKey()), error))
        return {};
    record->releaseBody();
    return JSC::JSValue::encode(error);
}

void put_function(JSC::VM& vm, JSC::JSObject* loader, JSC::JSFunction* function, const char* name)
{
    loader->putDirect(vm, JSC::Identifier::fromString(vm, WTF::String::fromLatin1(name)), function, static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
}

// The first executeAsyncModule: puts the awaiting steps on the loader, then runs the real one.
JSC_DEFINE_HOST_FUNCTION(jsExecuteAsyncModuleFirst, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue loader_value = frame->thisValue();
    JSC::JSObject* loader = loader_value.getObject();
    if (!loader)
        return JSC::JSValue::encode(JSC::jsUndefined());
    put_steps(global, loader, await_steps);
    RETURN_IF_EXCEPTION(scope, {});
    // Called by script with the body's own arguments, it goes straight into the body's code.
    put_function(vm, loader, JSC::JSModuleRecord::createBodyResumeFunction(vm, global, "resumeModule"_s), "resumeModule");
    put_function(vm, loader, JSC::JSFunction::create(vm, global, 2, "endModuleBody"_s, jsEndModuleBody, JSC::ImplementationVisibility::Private), "endModuleBody");
    JSC::JSValue execute = loader->getDirect(vm, step_name(vm, await_steps[0]));
    auto call_data = JSC::getCallData(execute);
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(frame->argument(0));
    arguments.append(frame->argument(1));
    RELEASE_AND_RETURN(scope, JSC::JSValue::encode(JSC::call(global, execute, call_data, loader_value, arguments)));
}

}  // namespace

void install_module_evaluation_steps(JSC::JSGlobalObject* global)
{
    JSC::VM& vm = global->vm();
    JSC::JSModuleLoader* loader = global->moduleLoader();
    if (!loader || loader->getDirect(vm, step_name(vm, graph_steps[2])))
        return;
    put_steps(global, loader, graph_steps);
    loader->putDirect(vm, step_name(vm, await_steps[0]),
        JSC::JSFunction::create(vm, global, 2, "executeAsyncModule"_s, jsExecuteAsyncModuleFirst, JSC::ImplementationVisibility::Private),
        static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
}

}  // namespace kiv::module_loader
