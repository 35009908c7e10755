/*
 * Gives the generated script classes their shared run-time parts: receiver and constructor errors,
 * claims on lazy class slots, and cached values read and written by slot number. The receiver and
 * constructor errors first move from the lexical global object to the runtime one, so that the
 * error belongs to the runtime's realm. Registration claims a slot in a process-wide table before
 * it passes the initializer on to the global object's code, so a clash stops the process before
 * one class can replace another.
 */
#include "engine/generated/generated_class_internal.h"

#include <atomic>
#include <cstring>

#include "base/panic.h"
#include "engine/error_builders.h"
#include "engine/error_code_cache.h"

namespace kiv {

namespace generated {

JSC::JSGlobalObject* runtime_global(JSC::JSGlobalObject* lexical)
{
    if (Host::GlobalObject* global = Host::defaultGlobalObject(lexical))
        return global;
    return lexical;
}

JSC::EncodedJSValue throw_invalid_this(JSC::JSGlobalObject* lexical, JSC::JSValue receiver, ASCIILiteral class_name)
{
    JSC::JSGlobalObject* global = runtime_global(lexical);
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSC::JSValue error = Host::throwThisTypeError(global, receiver, class_name);
    // An exception raised while the error was made wins.
    RETURN_IF_EXCEPTION(scope, JSC::EncodedJSValue());
    Host::throwError(global, scope, error);
    return JSC::EncodedJSValue();
}

JSC::EncodedJSValue throw_constructor_without_new(JSC::JSGlobalObject* lexical, ASCIILiteral class_name)
{
    JSC::JSGlobalObject* global = runtime_global(lexical);
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    Host::throwErrorWithCode(global, scope, ErrorCode::ERR_ILLEGAL_CONSTRUCTOR, makeString(class_name, " constructor cannot be invoked without 'new'"_s));
    return JSC::JSValue::encode(JSC::jsUndefined());
}

void throw_out_of_memory(JSC::JSGlobalObject* global)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSC::throwOutOfMemoryError(global, scope);
}

namespace {

// The holder of one lazy class slot. The name doubles as the claim: null means that the slot is
// free.
struct Registration {
    std::atomic<const char*> class_name{nullptr};
};
Registration registrations[Host::lazy_class_capacity];

}  // namespace

void register_class(unsigned id, const char* class_name, Host::LazyClassInitializer initializer)
{
    if (id >= Host::lazy_class_capacity)
        panic_fmt("class %s asks for lazy class slot %u, beyond the global object's %u", class_name, id, Host::lazy_class_capacity);
    // A failed exchange writes the current holder into `none`, so from then on it names the class
    // already in the slot. When two threads race for slot 5, exactly one of them finds null and
    // goes on to register.
    const char* none = nullptr;
    if (!registrations[id].class_name.compare_exchange_strong(none, class_name)) {
        // The pointer test is a shortcut, and strcmp catches the same name stored at two
        // addresses. A repeat returns before the initializer is passed on, so the first one stays
        // in force.
        if (none == class_name || !std::strcmp(none, class_name))
            return;
        panic_fmt("classes %s and %s both take lazy class slot %u", none, class_name, id);
    }
    Host::register_lazy_class(id, initializer);
}

}  // namespace generated

// Slot N is found by position alone: slot 3 is the word at index 2 after the native pointer. The
// setter passes the wrapper as owner, so that the collector learns of the new reference from that
// cell.
#define KIV_CACHED_SLOT_ACCESSORS(N)                                                                     \
    EncodedJSValue GeneratedClass__getCachedSlot##N(EncodedJSValue wrapper)                              \
    {                                                                                                    \
        auto* cell = static_cast<generated::GeneratedClassBase*>(bridge::decode(wrapper).asCell());      \
        return bridge::encode(cell->word_after_pointer(N).get());                                        \
    }                                                                                                    \
    void GeneratedClass__setCachedSlot##N(EncodedJSValue wrapper, JSC::JSGlobalObject* global, EncodedJSValue value) \
    {                                                                                                    \
        auto* cell = static_cast<generated::GeneratedClassBase*>(bridge::decode(wrapper).asCell());      \
        cell->word_after_pointer(N).set(global->vm(), cell, bridge::decode(value));                      \
    }
KIV_CACHED_SLOT_ACCESSORS(1)
KIV_CACHED_SLOT_ACCESSORS(2)
KIV_CACHED_SLOT_ACCESSORS(3)
KIV_CACHED_SLOT_ACCESSORS(4)
KIV_CACHED_SLOT_ACCESSORS(5)
KIV_CACHED_SLOT_ACCESSORS(6)
KIV_CACHED_SLOT_ACCESSORS(7)
KIV_CACHED_SLOT_ACCESSORS(8)
KIV_CACHED_SLOT_ACCESSORS(9)
KIV_CACHED_SLOT_ACCESSORS(10)
KIV_CACHED_SLOT_ACCESSORS(11)
KIV_CACHED_SLOT_ACCESSORS(12)
KIV_CACHED_SLOT_ACCESSORS(13)
KIV_CACHED_SLOT_ACCESSORS(14)
KIV_CACHED_SLOT_ACCESSORS(15)
KIV_CACHED_SLOT_ACCESSORS(16)
KIV_CACHED_SLOT_ACCESSORS(17)
KIV_CACHED_SLOT_ACCESSORS(18)
#undef KIV_CACHED_SLOT_ACCESSORS

}  // namespace kiv
