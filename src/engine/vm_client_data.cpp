/*
 * Keeps the per-VM record that gives each wrapper class its heap subspace and tells observers when
 * the VM dies. An allocation goes through ensure to subspace_for, which makes the client view on
 * first use and asks WrapperHeapData for the server subspace beneath it. Both tables are indexed
 * by the fixed slots in WrapperClassSpace, so two classes sharing a slot would get the subspace of
 * whichever came first.
 */
#include "engine/vm_client_data.h"

#include "engine/builtin_functions.h"

#include "base/panic.h"

namespace kiv::WebCore {

WrapperHeapData::WrapperHeapData(JSC::VM& owner)
    : vm(owner)
{
}

// The subspaces go before the cell types they name.
WrapperHeapData::~WrapperHeapData()
{
    for (auto& subspace : server_subspaces)
        subspace = nullptr;
}

bool WrapperHeapData::has_server_subspace(unsigned slot) const
{
    // Only looks, creating nothing; an out-of-range slot is simply false here, whereas
    // server_subspace panics.
    return slot < wrapper_server_slot_count && server_subspaces[slot];
}

JSC::IsoSubspace& WrapperHeapData::server_subspace(const WrapperClassSpace& space)
{
    if (space.server_slot >= wrapper_server_slot_count)
        panic_fmt("wrapper class %s has server slot %u, beyond the table", space.name, space.server_slot);
    // Held across both the test and the creation, so two callers cannot each build the same slot.
    Locker locker { lock };
    std::unique_ptr<JSC::IsoSubspace>& slot = server_subspaces[space.server_slot];
    if (!slot) {
        const JSC::HeapCellType* cell_type = &vm.cellHeapCellType();
        if (space.make_cell_type) {
            // Stored in the table first, because the subspace refers to the cell type and needs it
            // to outlive it.
            cell_types[space.server_slot] = space.make_cell_type();
            cell_type = cell_types[space.server_slot].get();
        }
        slot = makeUnique<JSC::IsoSubspace>(CString(space.name), vm.heap, *cell_type, space.cell_size, space.lower_tier_precise_cells);
    }
    return *slot;
}

JSVMClientData::JSVMClientData(JSC::VM& vm)
    : Host::RuntimeClientData(vm)
    , m_vm(vm)
    , m_heapData(std::make_unique<WrapperHeapData>(vm))
    , m_builtinNames(vm)
    , m_builtinFunctions(std::make_unique<builtins::BuiltinFunctionRegistry>(vm))
{
}

JSVMClientData::~JSVMClientData()
{
    // Each is told once; one may remove others (or itself) while being told.
    while (!m_observers.isEmpty())
        m_observers.takeAny()->willDestroyVM();
    // Client views refer to the server subspaces, so they are released before the heap data that
    // owns those.
    for (auto& subspace : m_clientSubspaces)
        subspace = nullptr;
    m_heapData = nullptr;
}

JSVMClientData& JSVMClientData::create(JSC::VM& vm)
{
    if (vm.clientData)
        panic_with_message("the VM already carries client data");
    auto* data = new JSVMClientData(vm);
    // The VM holds the record from here on and destroys it at its own end; callers only borrow the
    // reference.
    vm.clientData = data;
    return *data;
}

JSVMClientData* JSVMClientData::from(JSC::VM& vm)
{
    if (!vm.clientData || !vm.clientData->isWebCoreJSClientData())
        return nullptr;
    return static_cast<JSVMClientData*>(vm.clientData);
}

JSVMClientData& JSVMClientData::ensure(JSC::VM& vm)
{
    // Tested separately because from also returns null for foreign client data, which must not be
    // overwritten.
    if (!vm.clientData)
        return create(vm);
    JSVMClientData* data = from(vm);
    if (!data)
        panic_with_message("the VM carries client data that has no wrapper subspaces");
    return *data;
}

JSC::GCClient::IsoSubspace* JSVMClientData::subspace_for(const WrapperClassSpace& space)
{
    if (space.client_slot >= wrapper_client_slot_count)
        panic_fmt("wrapper class %s has client slot %u, beyond the table", space.name, space.client_slot);
    std::unique_ptr<JSC::GCClient::IsoSubspace>& slot = m_clientSubspaces[space.client_slot];
    if (slot) [[likely]]
        return slot.get();
    slot = std::make_unique<JSC::GCClient::IsoSubspace>(m_heapData->server_subspace(space));
    return slot.get();
}

}  // namespace kiv::WebCore
