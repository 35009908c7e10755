#include "web/web_names.h"

#include <atomic>
#include <memory>

#include <wtf/HashMap.h>
#include <wtf/Lock.h>

#include "base/panic.h"
#include "engine/vm_client_data.h"

namespace kiv::web {

WebNames::WebNames(JSC::VM& vm)
    : bubbles(JSC::Identifier::fromString(vm, "bubbles"_s))
    , cancelable(JSC::Identifier::fromString(vm, "cancelable"_s))
    , capture(JSC::Identifier::fromString(vm, "capture"_s))
    , colno(JSC::Identifier::fromString(vm, "colno"_s))
    , composed(JSC::Identifier::fromString(vm, "composed"_s))
    , data(JSC::Identifier::fromString(vm, "data"_s))
    , emitWarning(JSC::Identifier::fromString(vm, "emitWarning"_s))
    , filename(JSC::Identifier::fromString(vm, "filename"_s))
    , handleEvent(JSC::Identifier::fromString(vm, "handleEvent"_s))
    , isTrusted(JSC::Identifier::fromString(vm, "isTrusted"_s))
    , lineno(JSC::Identifier::fromString(vm, "lineno"_s))
    , once(JSC::Identifier::fromString(vm, "once"_s))
    , passive(JSC::Identifier::fromString(vm, "passive"_s))
    , process(JSC::Identifier::fromString(vm, "process"_s))
    , signal(JSC::Identifier::fromString(vm, "signal"_s))
{
}

namespace {

// One record per VM; the VM's destruction removes it.
class VMNames final : public WebCore::VMDestructionObserver {
public:
    VMNames(JSC::VM& vm, WebCore::JSVMClientData& data) : names(vm), m_vm(&vm), m_data(data) { m_data.add_observer(*this); }
    void willDestroyVM() override;

    WebNames names;

private:
    JSC::VM* m_vm;
    WebCore::JSVMClientData& m_data;
};

Lock records_lock;
HashMap<JSC::VM*, std::unique_ptr<VMNames>>& records() WTF_REQUIRES_LOCK(records_lock)
{
    static NeverDestroyed<HashMap<JSC::VM*, std::unique_ptr<VMNames>>> map;
    return map;
}

// The last VM asked on this thread answers without the lock while no VM was destroyed since (a
// new VM may reuse a destroyed one's address).
std::atomic<uint64_t> destroyed_count { 0 };
thread_local JSC::VM* last_vm = nullptr;
thread_local const WebNames* last_names = nullptr;
thread_local uint64_t last_destroyed_count = 0;

void VMNames::willDestroyVM()
{
    JSC::VM* vm = m_vm;
    m_data.remove_observer(*this);
    Locker locker { records_lock };
    destroyed_count.fetch_add(1, std::memory_order_release);
    records().remove(vm); // destroys this record
}

}  // namespace

const WebNames& web_names(JSC::VM& vm)
{
    const uint64_t destroyed = destroyed_count.load(std::memory_order_acquire);
    if (last_vm == &vm && last_destroyed_count == destroyed)
        return *last_names;
    WebCore::JSVMClientData* data = WebCore::JSVMClientData::from(vm);
    if (!data)
        panic_with_message("Web classes used on a VM without the runtime's client data");
    Locker locker { records_lock };
    auto& slot = records().add(&vm, nullptr).iterator->value;
    if (!slot)
        slot = std::make_unique<VMNames>(vm, *data);
    last_vm = &vm;
    last_names = &slot->names;
    last_destroyed_count = destroyed;
    return slot->names;
}

}  // namespace kiv::web
