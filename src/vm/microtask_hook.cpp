/*
 * Passes an exception to the current virtual machine as an uncaught one; a termination, which is
 * no script error, is dropped first.
 */
#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "vm/engine_timers.h"
#include "vm/virtual_machine.h"

namespace kiv {

EncodedJSValue report_microtask_exception(JSC::JSGlobalObject* global, EncodedJSValue exception)
{
    if (JSValue__isTerminationException(exception))
        return js_value::undefined;
    JSC::JSValue value = bridge::decode(exception);
    // The engine's Exception cell is unwrapped, so what gets reported is the value that was
    // thrown.
    if (auto* wrapped = JSC::jsDynamicCast<JSC::Exception*>(value))
        value = wrapped->value();
    Host::GlobalObject* runtime_global = Host::defaultGlobalObject(global);
    VirtualMachine* vm = VirtualMachine::get();
    if (vm && runtime_global)
        vm->uncaught_exception(runtime_global, bridge::encode(value), false);
    return js_value::undefined;
}

}  // namespace kiv
