/*
 * Packs what a thread's script side needs to know about its own thread into one six-item array,
 * read by position, so the order of the appends must not change.
 */
#include "vm/worker/worker_threads_binding.h"

#include <JavaScriptCore/JSMap.h>
#include <JavaScriptCore/JSMapInlines.h>

#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "vm/process/process_object.h"
#include "vm/virtual_machine.h"
#include "vm/worker/message_port.h"
#include "vm/worker/web_worker.h"

namespace kiv::worker_threads_binding {

JSC::JSValue create(Host::GlobalObject* global)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    int32_t thread_id = 0;
    VirtualMachine* machine = global->virtualMachine();
    // Thread ids run one below context ids: context 3 gives thread 2. With no machine or no worker
    // the id stays 0.
    if (auto* worker = machine ? static_cast<WebWorker*>(machine->worker) : nullptr)
        thread_id = static_cast<int32_t>(worker->execution_context_id) - 1;
    JSC::JSValue hub = message_port::hub(global);
    RETURN_IF_EXCEPTION(scope, {});
    JSC::MarkedArgumentBuffer items;
    items.append(JSC::jsNull());
    items.append(JSC::jsNumber(thread_id));
    items.append(JSC::JSMap::create(vm, global->mapStructure()));
    // A global without a machine counts as the main thread too.
    items.append(JSC::jsBoolean(!machine || !machine->worker));
    items.append(hub);
    items.append(process::cwd_generation_buffer(global));
    RELEASE_AND_RETURN(scope, JSC::constructArray(global, static_cast<JSC::ArrayAllocationProfile*>(nullptr), items));
}

}  // namespace kiv::worker_threads_binding
