#include "engine/guarded_script_object.h"

#include <JavaScriptCore/AbstractSlotVisitorInlines.h>
#include <JavaScriptCore/SlotVisitorInlines.h>
#include <JavaScriptCore/WeakInlines.h>
#include <wtf/HashMap.h>
#include <wtf/HashSet.h>
#include <wtf/Lock.h>

#include "engine/global_object.h"

namespace kiv {

namespace {

// The registered holders of each global object. The collector reads them from its own threads while
// scripts run, so every access takes the lock; the global object is only ever a key here, never
// read, as a dying one may be met before its destructor forgets it.
struct GuardedTable {
    WTF::Lock lock;
    WTF::HashMap<const JSC::JSGlobalObject*, WTF::HashSet<GuardedScriptObject*>> holders WTF_GUARDED_BY_LOCK(lock);
};

GuardedTable& table()
{
    static GuardedTable* the_table = new GuardedTable;
    return *the_table;
}

template<typename Visitor>
void visit_holders(Host::GlobalObject* global, Visitor& visitor)
{
    GuardedTable& guarded = table();
    Locker locker { guarded.lock };
    auto found = guarded.holders.find(global);
    if (found == guarded.holders.end())
        return;
    for (GuardedScriptObject* holder : found->value) {
        if (JSC::JSCell* cell = holder->guarded())
            visitor.appendUnbarriered(cell);
    }
}

}  // namespace

GuardedScriptObject::GuardedScriptObject(Host::GlobalObject* global, JSC::JSCell* cell, Registration registration)
    : m_context(global->scriptExecutionContext())
    , m_guarded(cell)
    , m_global(global)
{
    if (m_context)
        m_context->addObserver(*this);
    if (registration != Registration::Guarded)
        return;
    {
        GuardedTable& guarded = table();
        Locker locker { guarded.lock };
        guarded.holders.ensure(global, [] { return WTF::HashSet<GuardedScriptObject*>(); }).iterator->value.add(this);
    }
    m_guarding = true;
    // A marking pass that already visited the global object visits it again and sees the holder.
    global->vm().writeBarrier(global);
}

GuardedScriptObject::~GuardedScriptObject()
{
    clear();
    m_guarded.clear();
    if (m_context)
        m_context->removeObserver(*this);
}

void GuardedScriptObject::clear()
{
    // A global object that died took its registrations with it (forget_guarded_script_objects).
    JSC::JSGlobalObject* global = m_global.get();
    if (m_guarding && global) {
        GuardedTable& guarded = table();
        Locker locker { guarded.lock };
        auto found = guarded.holders.find(global);
        if (found != guarded.holders.end()) {
            found->value.remove(this);
            if (found->value.isEmpty())
                guarded.holders.remove(found);
        }
    }
    m_guarding = false;
    m_global.clear();
}

void GuardedScriptObject::contextGone()
{
    m_context = nullptr;
    clear();
    m_guarded.clear();
}

void visit_guarded_script_objects(Host::GlobalObject* global, JSC::SlotVisitor& visitor) { visit_holders(global, visitor); }
void visit_guarded_script_objects(Host::GlobalObject* global, JSC::AbstractSlotVisitor& visitor) { visit_holders(global, visitor); }

void forget_guarded_script_objects(Host::GlobalObject* global)
{
    GuardedTable& guarded = table();
    Locker locker { guarded.lock };
    guarded.holders.remove(global);
}

}  // namespace kiv
