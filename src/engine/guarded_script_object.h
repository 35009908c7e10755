#pragma once
// A native holder of one script object that native code will use later (a promise it settles when
// its work is done, a callback). Registered with the object's global object, it keeps the object
// alive through that global object's marking, so the object lives no longer than its global object
// does: a strong handle would be a root of the whole VM and keep a node:vm context or a realm alive
// with it. When the global object's script execution context is destroyed the holder lets go of
// both. Used on the VM's thread only; engine-facing (needs engine_pch.h).

#include <cstdint>

#include <JavaScriptCore/Weak.h>

#include "engine/script_execution_context.h"

namespace JSC {
class AbstractSlotVisitor;
class JSCell;
class JSGlobalObject;
class SlotVisitor;
}  // namespace JSC

namespace kiv {

namespace Host {
class GlobalObject;
}

class GuardedScriptObject : public ContextDestructionObserver {
    WTF_MAKE_NONCOPYABLE(GuardedScriptObject);

public:
    // Guarded: kept alive while registered. WeakOnly: held weakly, the owner keeps it by other means.
    enum class Registration : uint8_t { Guarded, WeakOnly };

    GuardedScriptObject(Host::GlobalObject* global, JSC::JSCell* cell, Registration registration = Registration::Guarded);
    virtual ~GuardedScriptObject();

    // The count starts at 1; the last deref destroys the holder.
    void ref() { ++m_refs; }
    void deref()
    {
        if (!--m_refs)
            delete this;
    }

    // Null once let go of or collected.
    JSC::JSCell* guarded() const { return m_guarded.get(); }
    JSC::JSGlobalObject* globalObject() const { return m_global.get(); }
    ScriptExecutionContext* scriptExecutionContext() const { return m_context; }
    bool isGuarding() const { return m_guarding; }

    // Stops guarding: the object is then held weakly only. A second call, or one after the global
    // object died, does nothing.
    void clear();

protected:
    // The context is being destroyed: the default lets go of the context, the registration and the
    // object. A deriving holder that overrides it calls it too.
    virtual void contextGone();

private:
    void contextDestroyed() final { contextGone(); }

    uint32_t m_refs = 1;
    bool m_guarding = false;
    ScriptExecutionContext* m_context = nullptr;
    JSC::Weak<JSC::JSCell> m_guarded;
    JSC::Weak<JSC::JSGlobalObject> m_global;
};

// For the global object's own collector visit and destruction (global_object.cpp): marks the cells
// its registered holders guard, and forgets its registrations when it is destroyed.
void visit_guarded_script_objects(Host::GlobalObject* global, JSC::SlotVisitor& visitor);
void visit_guarded_script_objects(Host::GlobalObject* global, JSC::AbstractSlotVisitor& visitor);
void forget_guarded_script_objects(Host::GlobalObject* global);

}  // namespace kiv
