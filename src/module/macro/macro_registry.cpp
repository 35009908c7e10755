#include "module/macro/macro_registry.h"

#include <unordered_map>

#include <JavaScriptCore/JSCInlines.h>

#include "base/wyhash.h"
#include "engine/bridge_internal.h"
#include "engine/kiv_namespace.h"
#include "vm/virtual_machine.h"

namespace kiv::macro {

namespace {

// One VM per thread: the table belongs to the thread's VM. Stored functions stay protected from
// collection while they are in the table.
struct Registry {
    JSC::VM* vm = nullptr;
    std::unordered_map<uint32_t, EncodedJSValue> functions;
};

Registry& registry_for(JSC::VM& vm)
{
    thread_local Registry registry;
    // A table left by an earlier VM of this thread holds values of a heap that is gone.
    if (registry.vm != &vm) {
        registry.functions.clear();
        registry.vm = &vm;
    }
    return registry;
}

JSC_DEFINE_HOST_FUNCTION(kivRegisterMacro, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (frame->argumentCount() < 2 || !frame->uncheckedArgument(0).isNumber()) {
        JSC::throwException(global, scope, JSC::createError(global, "Internal error registering macros: invalid args"_s));
        return {};
    }
    uint32_t id = frame->uncheckedArgument(0).toUInt32(global);
    RETURN_IF_EXCEPTION(scope, {});
    if (id == 0 || id == UINT32_MAX) {
        JSC::throwException(global, scope, JSC::createError(global, "Internal error registering macros: invalid id"_s));
        return {};
    }
    JSC::JSValue function = frame->uncheckedArgument(1);
    if (!function.isCallable()) {
        JSC::throwException(global, scope, JSC::createError(global, "Macro must be a function"_s));
        return {};
    }
    Registry& registry = registry_for(vm);
    auto [slot, added] = registry.functions.try_emplace(id, bridge::encode(function));
    if (!added) {
        JSC::JSValue old = bridge::decode(slot->second);
        if (old.isCell())
            JSC::gcUnprotect(old.asCell());
        slot->second = bridge::encode(function);
    }
    JSC::gcProtect(function.asCell());
    return JSC::JSValue::encode(JSC::jsUndefined());
}

} // namespace

void register_macro_natives()
{
    Host::register_kiv_function("registerMacro", kivRegisterMacro);
}

EncodedJSValue registered_macro(JSC::VM& vm, uint32_t id)
{
    Registry& registry = registry_for(vm);
    auto found = registry.functions.find(id);
    return found == registry.functions.end() ? js_value::empty : found->second;
}

std::optional<std::string_view> entry_module_source(std::string_view specifier)
{
    // The VM keeps the entry modules it generated, by the id that the specifier hashes to.
    VirtualMachine* vm = VirtualMachine::get();
    if (!vm)
        return std::nullopt;
    const MacroEntryPointRecord* record = vm->macro_entry_point(Wyhash::hash_u32(specifier));
    if (!record || record->specifier != specifier)
        return std::nullopt;
    return std::string_view(record->source);
}

} // namespace kiv::macro
