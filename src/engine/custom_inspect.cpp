/*
 * Builds the arguments for a custom inspect call and makes the call. The `inspect` function comes
 * from an installed source, and the stylize function is made on first use and then kept in a lazy
 * slot of the global object. An options object is created only once a stylize function is at hand.
 * Each step that may run script is followed by an exception test, because a null stylize function
 * can mean either a throw or mere absence.
 */
#include "engine/custom_inspect.h"

#include <atomic>

#include <JavaScriptCore/ObjectConstructor.h>

#include "engine/builtin_functions.h"
#include "engine/global_object.h"
#include "engine/lazy_values.h"

namespace kiv::Host {

namespace {

// Process-wide. The release store pairs with the acquire load, so whatever the installer wrote
// beforehand is visible to a thread that sees the pointer.
std::atomic<InspectFunctionSource> inspect_source { nullptr };

JSC::JSValue inspect_function_of(GlobalObject* global)
{
    InspectFunctionSource source = inspect_source.load(std::memory_order_acquire);
    return source ? source(global) : JSC::jsUndefined();
}

// The colouring stylize function closes over the inspect function: made only when there is one
// (callCustomInspect checks first). Making it calls script, which can throw (stack overflow,
// termination): the exception stays pending for the caller and nothing is stored.
JSC::JSCell* try_make_stylize_with_color(GlobalObject* global, JSC::VM& vm)
{
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSFunction* create = builtins::create_builtin_function(global, builtins::BuiltinFunctionId::inspectColorsCreateStylizeWithColor);
    RETURN_IF_EXCEPTION(scope, nullptr);
    if (!create)
        return nullptr;
    // Keeps the arguments visible to the collector during the call.
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(inspect_function_of(global));
    JSC::JSValue stylize = JSC::call(global, create, JSC::getCallData(create), JSC::jsUndefined(), arguments);
    RETURN_IF_EXCEPTION(scope, nullptr);
    // A result that is not a cell cannot go into the lazy slot and counts as no stylize function.
    return stylize.isCell() ? stylize.asCell() : nullptr;
}

JSC::JSCell* try_make_stylize_no_color(GlobalObject* global, JSC::VM& vm)
{
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSFunction* stylize = builtins::create_builtin_function(global, builtins::BuiltinFunctionId::inspectColorsStylizeNoColor);
    RETURN_IF_EXCEPTION(scope, nullptr);
    return stylize;
}

// The slot's value, made under the caller's scope on first use; null with an exception pending when
// making it threw, null alone when the function does not exist.
JSC::JSCell* stylize_of(GlobalObject* global, JSC::VM& vm, unsigned slot, JSC::JSCell* (*make)(GlobalObject*, JSC::VM&))
{
    // Only a made function is stored, so after a failure the next call tries again.
    if (JSC::JSCell* made = global->lazyValueIfMade(slot))
        return made;
    JSC::JSCell* stylize = make(global, vm);
    if (stylize)
        global->setLazyValue(slot, stylize);
    return stylize;
}

}  // namespace

void set_inspect_function_source(InspectFunctionSource source) { inspect_source.store(source, std::memory_order_release); }

// The two depths are independent: depth_argument is passed as the first argument, options_depth
// becomes `options.depth`. The call runs in the lexical global, while the cached values belong to
// the global found from it.
JSC::JSValue callCustomInspect(JSC::JSGlobalObject* lexical, JSC::JSValue function, JSC::JSValue value, uint32_t depth_argument,
    uint32_t options_depth, bool colors)
{
    JSC::VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    GlobalObject* global = defaultGlobalObject(lexical);
    JSC::JSValue options = JSC::jsUndefined();
    JSC::JSValue inspect = JSC::jsUndefined();
    // Without such a global the call still happens, with both options and inspect undefined.
    if (global) {
        inspect = inspect_function_of(global);
        RETURN_IF_EXCEPTION(scope, {});
        JSC::JSCell* stylize = nullptr;
        if (!colors)
            stylize = stylize_of(global, vm, lazy_value::stylize_no_color, try_make_stylize_no_color);
        else if (inspect.isObject())
            stylize = stylize_of(global, vm, lazy_value::stylize_with_color, try_make_stylize_with_color);
        // Separates a throw from a function that does not exist: only the former stops the call.
        RETURN_IF_EXCEPTION(scope, {});
        if (stylize) {
            JSC::JSObject* object = JSC::constructEmptyObject(global);
            // Insertion order is the order script sees when it lists the keys, so these three
            // lines must keep theirs.
            object->putDirect(vm, JSC::Identifier::fromString(vm, "stylize"_s), stylize);
            object->putDirect(vm, JSC::Identifier::fromString(vm, "depth"_s), JSC::jsNumber(options_depth));
            object->putDirect(vm, JSC::Identifier::fromString(vm, "colors"_s), JSC::jsBoolean(colors));
            options = object;
        }
    }
    // Callability is tested here because JSC::call needs valid call data; a value that cannot be
    // called ends in a TypeError.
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

}  // namespace kiv::Host
