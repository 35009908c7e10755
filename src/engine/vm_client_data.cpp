#include "engine/vm_client_data.h"

#include "sys/panic.h"

namespace kiv::WebCore {

JSVMClientData::JSVMClientData(JSC::VM& vm)
    : Host::RuntimeClientData(vm)
    , m_vm(vm)
    , m_builtinNames(vm)
{
}

JSVMClientData::~JSVMClientData() = default;

JSVMClientData& JSVMClientData::create(JSC::VM& vm)
{
    if (vm.clientData)
        panic_with_message("the VM already carries client data");
    auto* data = new JSVMClientData(vm);
    vm.clientData = data;
    return *data;
}

JSVMClientData* JSVMClientData::from(JSC::VM& vm)
{
    if (!vm.clientData || !vm.clientData->isWebCoreJSClientData())
        return nullptr;
    return static_cast<JSVMClientData*>(vm.clientData);
}

}  // namespace kiv::WebCore
