// `Kiv.inspect(value, options)`: a value as text the way the console prints it (strings quoted),
// with `Kiv.inspect.custom` (the registered custom inspect symbol) and `Kiv.inspect.table`.

#include <JavaScriptCore/JSFunction.h>

#include "console/console_dispatch.h"
#include "console/console_table.h"
#include "console/format_internal.h"
#include "engine/custom_inspect.h"
#include "engine/global_object.h"
#include "engine/kiv_namespace.h"

namespace kiv::console {

using namespace JSC;

namespace {

JSValue text_value(VM& vm, const std::string& text)
{
    return jsString(vm, bridge::string_from_utf8(text));
}

JSC_DEFINE_HOST_FUNCTION(kivInspect, (JSGlobalObject * global, CallFrame* frame))
{
    VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    size_t count = frame->argumentCount();
    // Nothing to show: the empty string, not the text of undefined.
    if (count == 0)
        return JSValue::encode(jsEmptyString(vm));
    // The arguments are read in place from the call frame as encoded values: slot 0 is the value
    // to print, and the slots after it belong to the options parser.
    const auto* arguments = reinterpret_cast<const EncodedJSValue*>(frame->addressOfArgumentsStart());
    ConsoleFormatOptions options;
    // For `inspect(v, o)` the count is 2, so the parser gets a pointer to `o` and a count of 1. If
    // it refuses, the function leaves with the empty value, which is how a host function returns
    // while an exception is pending.
    if (count > 1 && !options.from_inspect_arguments(global, arguments + 1, count - 1))
        return {};
    EncodedJSValue value = count > 0 ? arguments[0] : bridge::encode(jsUndefined());
    FormatStatus status = FormatStatus::done;
    std::string text = inspect_value(global, value, options, &status);
    // A thrown exception is looked at before the status, so it is never replaced by the
    // out-of-memory error raised below.
    RETURN_IF_EXCEPTION(scope, {});
    if (status == FormatStatus::out_of_memory) {
        throwOutOfMemoryError(global, scope);
        return {};
    }
    RELEASE_AND_RETURN(scope, JSValue::encode(text_value(vm, text)));
}

JSC_DEFINE_HOST_FUNCTION(kivInspectTable, (JSGlobalObject * global, CallFrame* frame))
{
    VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    std::string text;
    const auto* arguments = reinterpret_cast<const EncodedJSValue*>(frame->addressOfArgumentsStart());
    // At most five arguments are handed on; anything after the fifth is ignored.
    if (!console_table::inspect_table(global, arguments, std::min<size_t>(frame->argumentCount(), 5), text))
        return {};
    RETURN_IF_EXCEPTION(scope, {});
    RELEASE_AND_RETURN(scope, JSValue::encode(text_value(vm, text)));
}

JSValue make_inspect(Host::GlobalObject* global, JSObject*)
{
    VM& vm = global->vm();
    JSFunction* inspect = JSFunction::create(vm, global, 2, "inspect"_s, kivInspect, ImplementationVisibility::Public);
    // The symbol comes from the VM's registry, so it is the same one a script gets from
    // `Symbol.for` with this text. A private symbol here would not match methods that scripts
    // define under that key.
    JSValue custom = Symbol::create(vm, vm.symbolRegistry().symbolForKey("nodejs.util.inspect.custom"_s));
    // Attribute 0 sets no restriction: the property is writable, enumerable and configurable.
    inspect->putDirect(vm, Identifier::fromString(vm, "custom"_s), custom, 0);
    JSFunction* table = JSFunction::create(vm, global, 3, "table"_s, kivInspectTable, ImplementationVisibility::Public);
    inspect->putDirect(vm, Identifier::fromString(vm, "table"_s), table, 0);
    return inspect;
}

}  // namespace

// The `inspect` argument of custom inspect calls: the global object's `Kiv.inspect`.
JSValue inspect_function_of(Host::GlobalObject* global)
{
    VM& vm = global->vm();
    JSValue kiv = global->lazyValue(Host::kiv_object_value_id);
    if (!kiv.isObject())
        return jsUndefined();
    // An ordinary property read, so custom inspect methods receive whatever `Kiv.inspect` holds at
    // that moment, and the read itself may throw.
    return asObject(kiv)->get(global, Identifier::fromString(vm, "inspect"_s));
}

void register_inspect_function()
{
    // Only function pointers are handed over here; no script object is created by this call.
    Host::register_kiv_lazy("inspect", make_inspect);
    Host::set_inspect_function_source(&inspect_function_of);
}

}  // namespace kiv::console
