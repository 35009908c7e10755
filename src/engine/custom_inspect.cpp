#include "engine/custom_inspect.h"

#include <atomic>

#include <JavaScriptCore/ObjectConstructor.h>

#include "engine/builtin_functions.h"
#include "engine/global_object.h"
#include "engine/lazy_slot_ids.h"
#include "sys/panic.h"

namespace kiv::Host {

namespace {

std::atomic<InspectFunctionSource> inspect_source { nullptr };

JSC::JSValue inspect_function_of(GlobalObject* global)
{
    InspectFunctionSource source = inspect_source.load(std::memory_order_acquire);
    return source ? source(global) : JSC::jsUndefined();
}

// The colouring stylize function closes over the inspect function: made only when there is one
// (callCustomInspect checks first). Built-in functions that do not compile are a fault of the build.
JSC::JSCell* make_stylize_with_color(GlobalObject* global, JSC::VM& vm)
{
    auto scope = DECLARE_CATCH_SCOPE(vm);
    JSC::JSFunction* create = builtins::create_builtin_function(global, builtins::BuiltinFunctionId::inspectColorsCreateStylizeWithColor);
    JSC::JSValue stylize;
    if (create) {
        JSC::MarkedArgumentBuffer arguments;
        arguments.append(inspect_function_of(global));
        stylize = JSC::call(global, create, JSC::getCallData(create), JSC::jsUndefined(), arguments);
    }
    if (scope.exception() || !stylize || !stylize.isCell())
        panic_fmt("the colouring stylize function of custom inspect calls could not be made");
    return stylize.asCell();
}

JSC::JSCell* make_stylize_no_color(GlobalObject* global, JSC::VM&)
{
    JSC::JSFunction* stylize = builtins::create_builtin_function(global, builtins::BuiltinFunctionId::inspectColorsStylizeNoColor);
    if (!stylize)
        panic_fmt("the plain stylize function of custom inspect calls could not be made");
    return stylize;
}

}  // namespace

void set_inspect_function_source(InspectFunctionSource source) { inspect_source.store(source, std::memory_order_release); }

JSC::JSValue callCustomInspect(JSC::JSGlobalObject* lexical, JSC::JSValue function, JSC::JSValue value, uint32_t depth_argument,
    uint32_t options_depth, bool colors)
{
    JSC::VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    GlobalObject* global = defaultGlobalObject(lexical);
    JSC::JSValue options = JSC::jsUndefined();
    JSC::JSValue inspect = JSC::jsUndefined();
    if (global) {
        inspect = inspect_function_of(global);
        RETURN_IF_EXCEPTION(scope, {});
        JSC::JSValue stylize;
        if (!colors)
            stylize = global->lazyValue(lazy_slot_ids::stylize_no_color);
        else if (inspect.isObject())
            stylize = global->lazyValue(lazy_slot_ids::stylize_with_color);
        if (stylize) {
            JSC::JSObject* object = JSC::constructEmptyObject(global);
            object->putDirect(vm, JSC::Identifier::fromString(vm, "stylize"_s), stylize);
            object->putDirect(vm, JSC::Identifier::fromString(vm, "depth"_s), JSC::jsNumber(options_depth));
            object->putDirect(vm, JSC::Identifier::fromString(vm, "colors"_s), JSC::jsBoolean(colors));
            options = object;
        }
    }
    auto call_data = JSC::getCallData(function);
    if (call_data.type == JSC::CallData::Type::None) {
        JSC::throwTypeError(lexical, scope, "The custom inspect value is not a function"_s);
        return {};
    }
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(JSC::jsNumber(depth_argument));
    arguments.append(options);
    arguments.append(inspect);
    JSC::JSValue result = JSC::call(lexical, function, call_data, value, arguments);
    RETURN_IF_EXCEPTION(scope, {});
    return result;
}

void register_custom_inspect()
{
    static std::once_flag once;
    std::call_once(once, [] {
        register_lazy_value(lazy_slot_ids::stylize_with_color, make_stylize_with_color);
        register_lazy_value(lazy_slot_ids::stylize_no_color, make_stylize_no_color);
    });
}

}  // namespace kiv::Host
