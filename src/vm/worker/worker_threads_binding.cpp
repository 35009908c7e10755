#include "vm/worker/worker_threads_binding.h"

#include <JavaScriptCore/JSMap.h>
#include <JavaScriptCore/JSMapInlines.h>

#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "vm/virtual_machine.h"
#include "vm/worker/web_worker.h"

namespace kiv::worker_threads_binding {

JSC::JSValue create(Host::GlobalObject* global)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue data = JSC::jsNull();
    JSC::JSValue environment;
    int32_t thread_id = 0;
    VirtualMachine* machine = global->virtualMachine();
    if (auto* worker = machine ? static_cast<WebWorker*>(machine->worker) : nullptr) {
        thread_id = static_cast<int32_t>(worker->execution_context_id) - 1;
        if (worker->has_start_data) {
            worker->has_start_data = false;
            message_clone::Bytes bytes = std::move(worker->start_data);
            EncodedJSValue decoded = message_clone::deserialize(global, bytes);
            RETURN_IF_EXCEPTION(scope, {});
            JSC::JSValue pair = bridge::decode(decoded);
            if (pair.isObject()) {
                data = JSC::asObject(pair)->get(global, 0u);
                RETURN_IF_EXCEPTION(scope, {});
                JSC::JSValue map = JSC::asObject(pair)->get(global, 1u);
                RETURN_IF_EXCEPTION(scope, {});
                if (JSC::jsDynamicCast<JSC::JSMap*>(map))
                    environment = map;
            }
        }
    }
    if (!environment)
        environment = JSC::JSMap::create(vm, global->mapStructure());
    JSC::MarkedArgumentBuffer items;
    items.append(data);
    items.append(JSC::jsNumber(thread_id));
    items.append(environment);
    items.append(JSC::jsBoolean(!machine || !machine->worker));
    RELEASE_AND_RETURN(scope, JSC::constructArray(global, static_cast<JSC::ArrayAllocationProfile*>(nullptr), items));
}

}  // namespace kiv::worker_threads_binding
