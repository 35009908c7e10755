// napi_values as V8 handles, for addons that use Node-API and the V8 interface together: node gives
// them one representation, and such addons copy one into the other.

#include "napi/v8_napi_handles.h"

#include "napi/v8_shim.h"

namespace kiv::v8shim {

napi_value__* napi_handle(GlobalInternals* internals, JSC::JSValue value)
{
    return reinterpret_cast<napi_value__*>(make_handle(internals, value));
}

JSC::JSValue napi_handle_value(napi_value__* value)
{
    return value_of(reinterpret_cast<const Address*>(value));
}

napi_value__* reserve_napi_handle(GlobalInternals* internals)
{
    Slot* slot = internals->take_slot();
    *slot = Slot { I::IntToSmi(0), 0, 0 };
    internals->commit_slot();
    return reinterpret_cast<napi_value__*>(&slot->word);
}

void set_napi_handle(GlobalInternals* internals, napi_value__* handle, JSC::JSValue value)
{
    // A slot's word is its first field.
    Slot* target = reinterpret_cast<Slot*>(handle);
    const Address* made = make_handle(internals, value);
    if (!made) {
        *target = Slot { I::IntToSmi(0), 0, 0 };
        return;
    }
    const Slot* source = reinterpret_cast<const Slot*>(made);
    // Oddballs and the context live outside the stack: their word is copied as it is.
    bool own_object = (source->word & 1) && source->word == tagged(&source->map) && made != &internals->context_slot.word;
    target->map = own_object ? source->map : 0;
    target->payload = own_object ? source->payload : 0;
    target->word = own_object ? tagged(&target->map) : *made;
    if (own_object && value.isCell())
        internals->vm().writeBarrier(internals, value.asCell());
}

GlobalInternals* napi_handle_stack(Host::GlobalObject* global)
{
    return internals_of(global);
}

uint32_t napi_handle_count(GlobalInternals* internals)
{
    return internals->slot_count.load(std::memory_order_relaxed);
}

void cut_napi_handles(GlobalInternals* internals, uint32_t count)
{
    internals->cut_to(count);
}

}  // namespace kiv::v8shim
