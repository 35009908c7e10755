#pragma once
// The bindings' per-VM record, carried as the engine VM's client data: the built-in names table and
// the global object's heap space. Made with every VM the runtime creates, before its first global
// object; destroyed with the VM. Engine-facing.

#include "engine/builtin_names.h"
#include "engine/global_object.h"

namespace kiv::WebCore {

class JSVMClientData final : public Host::RuntimeClientData {
public:
    // Installs a new record as the VM's client data (the VM must have none yet) and returns it.
    static JSVMClientData& create(JSC::VM& vm);
    // The VM's record; null when the VM carries other client data or none.
    static JSVMClientData* from(JSC::VM& vm);

    explicit JSVMClientData(JSC::VM& vm);
    ~JSVMClientData() override;

    bool isWebCoreJSClientData() const override { return true; }

    JSC::VM& vm() const { return m_vm; }
    const BuiltinNamesTable& builtinNames() const { return m_builtinNames; }

private:
    JSC::VM& m_vm;
    BuiltinNamesTable m_builtinNames;
};

}  // namespace kiv::WebCore
