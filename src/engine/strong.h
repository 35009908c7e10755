#pragma once
// Keeping script values alive from native records: counted protection, strong handle slots, weak
// references with an owner, and a marked argument list on the stack. Values held only in locals of
// the running native call need none of these.

#include <cstddef>
#include <cstdint>
#include <utility>

#include "engine/js_value.h"

namespace kiv {

// Counted protection: a cell with a count of 1 or more is a root. Non-cells are ignored.
void JSValue__protect(EncodedJSValue value);
// Takes the engine lock of the cell's VM itself (clean-up paths may not hold it).
void JSValue__unprotect(EncodedJSValue value);

// A strong handle slot is the address of the value word of a node in the VM's handle set.
void StrongRef__set(EncodedJSValue* handle, JSC::JSGlobalObject* global, EncodedJSValue value);
// Drops the value (empty) and keeps the slot.
void StrongRef__clear(EncodedJSValue* handle);

// One owner of one strong slot; releases it when destroyed. Only the VM's thread uses it.
class Strong {
public:
    Strong() = default;
    Strong(JSC::JSGlobalObject* global, EncodedJSValue value) { set(global, value); }
    ~Strong() { deinit(); }
    Strong(const Strong&) = delete;
    Strong& operator=(const Strong&) = delete;
    Strong(Strong&& other) noexcept : m_handle(std::exchange(other.m_handle, nullptr)) {}
    Strong& operator=(Strong&& other) noexcept
    {
        if (this != &other) {
            deinit();
            m_handle = std::exchange(other.m_handle, nullptr);
        }
        return *this;
    }

    // A new slot holding the value; null for the empty value.
    static EncodedJSValue* create(EncodedJSValue value, JSC::JSGlobalObject* global);
    // Unlinks and returns the slot to its block's free list; null is ignored.
    static void deinit(EncodedJSValue* handle);

    // Stores through the slot, allocating one only for a non-empty value.
    void set(JSC::JSGlobalObject* global, EncodedJSValue value);
    EncodedJSValue get() const { return m_handle ? *m_handle : js_value::empty; }
    bool has() const { return get() != js_value::empty; }
    // Drops the value but keeps the slot for the next set.
    void clear()
    {
        if (m_handle)
            StrongRef__clear(m_handle);
    }
    // Returns the slot; a second call does nothing.
    void deinit() { deinit(std::exchange(m_handle, nullptr)); }
    // Takes the value out, releasing the slot.
    EncodedJSValue swap()
    {
        EncodedJSValue value = get();
        deinit();
        return value;
    }

private:
    EncodedJSValue* m_handle = nullptr;
};

// Weak references. Type 1 is a fetch response whose collection the HTTP client learns of; type 2
// is plain. Neither keeps its target alive.
enum class WeakRefType : uint8_t { FetchResponse = 1, Plain = 2 };
struct WeakRef;
using WeakRefFinalizer = void (*)(void* context);
// The HTTP client's handler for collected responses (type 1); none until it registers.
void WeakRef__setFetchResponseFinalizer(WeakRefFinalizer finalizer);
WeakRef* WeakRef__create(JSC::JSGlobalObject* global, EncodedJSValue target, WeakRefType type, void* context);
// The target while it lives, else the empty value.
EncodedJSValue WeakRef__get(WeakRef* ref);
void WeakRef__destroy(WeakRef* ref);

// The engine's marked argument list (JSC::MarkedArgumentBuffer), opaque to the core.
struct MarkedArgumentList;
// Runs the callback with an empty marked argument list on the stack; the collector sees its values
// until the callback returns.
void MarkedArgumentBuffer__runWith(void* context, void (*callback)(void* context, MarkedArgumentList* list));
void MarkedArgumentBuffer__append(MarkedArgumentList* list, EncodedJSValue value);
size_t MarkedArgumentBuffer__size(const MarkedArgumentList* list);

}  // namespace kiv
