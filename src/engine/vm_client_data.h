#pragma once
// The bindings' per-VM record, carried as the engine VM's client data: the built-in names table,
// the heap subspaces of the wrapper classes, the observers told when the VM goes away, and the global
// object's heap space. Made with every VM the runtime creates, before its first global object;
// destroyed with the VM. Engine-facing.

#include <array>
#include <cstdint>
#include <memory>

#include <JavaScriptCore/IsoHeapCellType.h>
#include <JavaScriptCore/IsoSubspace.h>
#include <wtf/Lock.h>
#include <wtf/HashSet.h>

#include "engine/builtin_names.h"
#include "engine/global_object.h"

namespace kiv::builtins {
class BuiltinFunctionRegistry;
}

namespace kiv::WebCore {

// Room in the two subspace tables; every wrapper class has a fixed slot in each.
inline constexpr unsigned wrapper_server_slot_count = 228;
inline constexpr unsigned wrapper_client_slot_count = 227;

// What the lazy subspace of one wrapper class is made from. One constant record per class.
struct WrapperClassSpace {
    uint16_t server_slot;
    uint16_t client_slot;
    const char* name;
    size_t cell_size;
    uint8_t lower_tier_precise_cells;
    // The cell type that runs the class's destructor on dead cells; null for the engine's ordinary
    // cell type (classes with nothing to destroy).
    std::unique_ptr<JSC::IsoHeapCellType> (*make_cell_type)();
};

// The slots of the wrapper classes that exist.
namespace wrapper_spaces {
inline constexpr uint16_t native_promise_context_server = 40;
inline constexpr uint16_t native_promise_context_client = 43;
inline constexpr uint16_t vm_context_global_server = 41;
inline constexpr uint16_t vm_context_global_client = 44;
inline constexpr uint16_t napi_class_server = 42;
inline constexpr uint16_t napi_class_client = 45;
inline constexpr uint16_t v8_function_server = 43;
inline constexpr uint16_t v8_function_client = 46;
inline constexpr uint16_t url_server = 44;
inline constexpr uint16_t url_client = 47;
}  // namespace wrapper_spaces

// The heap-side subspaces of one VM: one engine subspace per wrapper class (with its cell type),
// made on the class's first allocation. Each VM has its own: the engine's heaps are per VM (its
// global-collector option is not implemented), so a subspace is never shared across heaps.
struct WrapperHeapData {
    explicit WrapperHeapData(JSC::VM& vm);
    ~WrapperHeapData();

    // The class's subspace on this heap, made on first use (under the lock).
    JSC::IsoSubspace& server_subspace(const WrapperClassSpace& space);
    bool has_server_subspace(unsigned slot) const;

    JSC::VM& vm;
    WTF::Lock lock;
    std::array<std::unique_ptr<JSC::IsoHeapCellType>, wrapper_server_slot_count> cell_types;
    std::array<std::unique_ptr<JSC::IsoSubspace>, wrapper_server_slot_count> server_subspaces;
};

// Told once, while the VM is being destroyed (after its last collection). An observer that goes
// away before the VM removes itself first.
class VMDestructionObserver {
public:
    virtual void willDestroyVM() = 0;

protected:
    ~VMDestructionObserver() = default;
};

class JSVMClientData final : public Host::RuntimeClientData {
public:
    // Installs a new record as the VM's client data (the VM must have none yet) and returns it.
    static JSVMClientData& create(JSC::VM& vm);
    // The VM's record; null when the VM carries other client data or none.
    static JSVMClientData* from(JSC::VM& vm);
    // The VM's record, installed first when the VM carries no client data; fatal when it carries
    // client data of another kind.
    static JSVMClientData& ensure(JSC::VM& vm);

    explicit JSVMClientData(JSC::VM& vm);
    ~JSVMClientData() override;

    bool isWebCoreJSClientData() const override { return true; }

    JSC::VM& vm() const { return m_vm; }
    const BuiltinNamesTable& builtinNames() const { return m_builtinNames; }
    // The built-in script functions of this VM (engine/builtin_functions.h).
    builtins::BuiltinFunctionRegistry& builtinFunctions() const { return *m_builtinFunctions; }

    // The client view of a wrapper class's subspace, made on its first use on this VM.
    JSC::GCClient::IsoSubspace* subspace_for(const WrapperClassSpace& space);
    const WrapperHeapData& heap_data() const { return *m_heapData; }

    void add_observer(VMDestructionObserver& observer) { m_observers.add(&observer); }
    void remove_observer(VMDestructionObserver& observer) { m_observers.remove(&observer); }

private:
    JSC::VM& m_vm;
    WTF::HashSet<VMDestructionObserver*> m_observers;
    std::unique_ptr<WrapperHeapData> m_heapData;
    std::array<std::unique_ptr<JSC::GCClient::IsoSubspace>, wrapper_client_slot_count> m_clientSubspaces;
    BuiltinNamesTable m_builtinNames;
    // Made from the names; goes before them at teardown.
    std::unique_ptr<builtins::BuiltinFunctionRegistry> m_builtinFunctions;
};

// The subspace a wrapper class's `subspaceFor` returns.
inline JSC::GCClient::IsoSubspace* subspace_for_wrapper(JSC::VM& vm, const WrapperClassSpace& space)
{
    return JSVMClientData::ensure(vm).subspace_for(space);
}

}  // namespace kiv::WebCore
