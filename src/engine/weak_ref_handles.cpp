/*
 * Wraps an optional weak reference in a heap-allocated handle that the caller owns until
 * weakRefDestroy, so reading or clearing an empty handle is harmless.
 */
#include "engine/weak_ref_handles.h"

#include "engine/bridge_internal.h"

namespace kiv {

WeakRefHandle* weakRefCreate(JSC::JSGlobalObject* global, EncodedJSValue value, WeakRefType kind, void* context)
{
    auto* handle = new WeakRefHandle;
    if (bridge::decode(value).isObject())
        handle->weak = WeakRef__create(global, value, kind, context);
    return handle;
}

EncodedJSValue weakRefGet(const WeakRefHandle* handle)
{
    return handle->weak ? WeakRef__get(handle->weak) : js_value::empty;
}

void weakRefClear(WeakRefHandle* handle)
{
    WeakRef* weak = handle->weak;
    // Emptied before the destroy call, so a read during it already gives the empty value.
    handle->weak = nullptr;
    if (weak)
        WeakRef__destroy(weak);
}

void weakRefDestroy(WeakRefHandle* handle)
{
    weakRefClear(handle);
    delete handle;
}

}  // namespace kiv
