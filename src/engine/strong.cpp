/*
 * Lets native code refer to script values across garbage collections. Protection and strong
 * handles keep a value alive, weak references only observe an object, and a marked argument list
 * roots its values for the length of one callback. Strong handles are slots in the heap's
 * HandleSet, and their values change through StrongRef__set so that the set knows which slots to
 * mark.
 */
#include "engine/strong.h"

#include <JavaScriptCore/HandleSet.h>
#include <JavaScriptCore/Weak.h>
#include <JavaScriptCore/WeakHandleOwner.h>
#include <JavaScriptCore/WeakInlines.h>

#include "base/panic.h"
#include "engine/bridge_internal.h"

namespace kiv {

using bridge::decode;
using bridge::encode;

// The handle given to native code is the slot's own address, so both types must have the same
// size, as asserted below.
static JSC::HandleSlot slot_of(EncodedJSValue* handle) { return reinterpret_cast<JSC::HandleSlot>(handle); }
static_assert(sizeof(JSC::JSValue) == sizeof(EncodedJSValue));

void JSValue__protect(EncodedJSValue value)
{
    JSC::JSValue v = decode(value);
    if (!v || !v.isCell())
        return;
    // Protection is counted, so each call needs its own JSValue__unprotect. Values that are not
    // cells, such as numbers, are never collected and are skipped by both.
    JSC::gcProtect(v.asCell());
}

void JSValue__unprotect(EncodedJSValue value)
{
    JSC::JSValue v = decode(value);
    if (!v || !v.isCell())
        return;
    JSC::JSCell* cell = v.asCell();
    // Changing the protected set needs the engine lock. It is recursive, so a caller that already
    // holds it can still come here.
    JSC::JSLockHolder lock(cell->vm());
    JSC::gcUnprotect(cell);
}

void StrongRef__set(EncodedJSValue* handle, JSC::JSGlobalObject*, EncodedJSValue value)
{
    JSC::HandleSlot slot = slot_of(handle);
    JSC::JSValue v = decode(value);
    // Must run before the slot is written: it compares the old value with the new one to list or
    // unlist the slot as a root. Storing an object over an empty slot lists it; storing a number
    // over that object unlists it.
    JSC::HandleSet::heapFor(slot)->writeBarrier<false>(slot, v);
    *slot = v;
}

void StrongRef__clear(EncodedJSValue* handle) { StrongRef__set(handle, nullptr, js_value::empty); }

EncodedJSValue* Strong::create(EncodedJSValue value, JSC::JSGlobalObject* global)
{
    // An empty value gets no slot, so a null handle stands for empty; Strong::deinit and
    // Strong::set both accept it.
    if (value == js_value::empty)
        return nullptr;
    JSC::HandleSlot slot = global->vm().heap.handleSet()->allocate();
    auto* handle = reinterpret_cast<EncodedJSValue*>(slot);
    StrongRef__set(handle, global, value);
    return handle;
}

void Strong::deinit(EncodedJSValue* handle)
{
    if (!handle)
        return;
    JSC::HandleSlot slot = slot_of(handle);
    // The set is found from the slot's address, so no global object is needed. The slot may be
    // handed out again, so the handle must not be used afterwards.
    JSC::HandleSet::heapFor(slot)->deallocate(slot);
}

void Strong::set(JSC::JSGlobalObject* global, EncodedJSValue value)
{
    if (m_handle)
        StrongRef__set(m_handle, global, value);
    else
        m_handle = create(value, global);
}

// ---- weak references ----

struct WeakRef {
    JSC::Weak<JSC::JSObject> weak;
};

// One pointer for the whole process, atomic so that setting it cannot race with a finalize reading
// it. While it is null, finalize does nothing.
static std::atomic<WeakRefFinalizer> fetch_response_finalizer {nullptr};

void WeakRef__setFetchResponseFinalizer(WeakRefFinalizer finalizer) { fetch_response_finalizer.store(finalizer); }

namespace {

// Neither owner ever reports its target reachable: a weak reference never keeps it alive.
class PlainWeakOwner final : public JSC::WeakHandleOwner {
public:
    bool isReachableFromOpaqueRoots(JSC::Handle<JSC::Unknown>, void*, JSC::AbstractSlotVisitor&, ASCIILiteral*) override { return false; }
};

class FetchResponseWeakOwner final : public JSC::WeakHandleOwner {
public:
    bool isReachableFromOpaqueRoots(JSC::Handle<JSC::Unknown>, void*, JSC::AbstractSlotVisitor&, ASCIILiteral*) override { return false; }
    // Runs once the target is dead, so it passes on only the context given to WeakRef__create, not
    // the object.
    void finalize(JSC::Handle<JSC::Unknown>, void* context) override
    {
        if (WeakRefFinalizer finalizer = fetch_response_finalizer.load())
            finalizer(context);
    }
};

}  // namespace

static JSC::WeakHandleOwner* weak_ref_owner(WeakRefType type)
{
    // Weak references store just a pointer to their owner, so the owners are statics that outlive
    // them.
    static PlainWeakOwner plain;
    static FetchResponseWeakOwner fetch_response;
    switch (type) {
    case WeakRefType::FetchResponse: return &fetch_response;
    case WeakRefType::Plain: return &plain;
    }
    panic_fmt("Unknown WeakRefType %u", static_cast<unsigned>(type));
}

WeakRef* WeakRef__create(JSC::JSGlobalObject* global, EncodedJSValue target, WeakRefType type, void* context)
{
    JSC::JSObject* object = decode(target).getObject();
    if (!object)
        panic_with_message("WeakRef__create: the target is not an object");
    // A global proxy is replaced by the global object behind it, so the reference follows that
    // object's lifetime and WeakRef__get returns it instead of the proxy.
    if (auto* proxy = JSC::jsDynamicCast<JSC::JSGlobalProxy*>(object))
        object = proxy->target();
    auto* ref = new WeakRef;
    ref->weak = JSC::Weak<JSC::JSObject>(object, weak_ref_owner(type), context);
    return ref;
}

EncodedJSValue WeakRef__get(WeakRef* ref)
{
    if (!ref)
        return js_value::empty;
    // Null once the target has died. A returned object is not rooted by this reference, so the
    // caller must keep it reachable.
    JSC::JSObject* object = ref->weak.get();
    return object ? encode(object) : js_value::empty;
}

// Deleting also clears the weak handle, so a target that dies later does not call the finalizer
// with this context.
void WeakRef__destroy(WeakRef* ref) { delete ref; }

// ---- marked argument lists ----

void MarkedArgumentBuffer__runWith(void* context, void (*callback)(void* context, MarkedArgumentList* list))
{
    // The list must live on the stack, where it keeps its values marked. It ends with this call,
    // so the callback must not keep the pointer.
    JSC::MarkedArgumentBuffer list;
    callback(context, reinterpret_cast<MarkedArgumentList*>(&list));
}

void MarkedArgumentBuffer__append(MarkedArgumentList* list, EncodedJSValue value) { reinterpret_cast<JSC::MarkedArgumentBuffer*>(list)->append(decode(value)); }

size_t MarkedArgumentBuffer__size(const MarkedArgumentList* list) { return reinterpret_cast<const JSC::MarkedArgumentBuffer*>(list)->size(); }

}  // namespace kiv
