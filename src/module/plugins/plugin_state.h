#pragma once

#include "engine/lazy_values.h"
// What one global object keeps for runtime plugins: the load and resolve callback registries with
// their filters and namespaces, the virtual module table (virtual modules and module mocks) and its
// relative-lookup flag, and the structures of the plugins' engine objects. One cell per global
// object (a lazy value of the global object), traced by the collector; nothing holds it but the
// global, so it lives and dies with it. Engine-facing; internal to src/module/plugins.

#include <JavaScriptCore/JSDestructibleObject.h>
#include <JavaScriptCore/RegExp.h>
#include <JavaScriptCore/WriteBarrier.h>
#include <wtf/HashMap.h>
#include <wtf/Lock.h>
#include <wtf/Vector.h>
#include <wtf/text/WTFString.h>

#include <memory>

namespace kiv::Host {
class GlobalObject;
}

namespace kiv::plugins {

// The global object's lazy value that holds its PluginState.
inline constexpr unsigned plugin_state_value_id = lazy_value::plugin_state;

// Filters (the compiled expression inside each RegExp given as `filter`, not the RegExp object:
// its lastIndex and later changes play no part) and callbacks, parallel, in registration order.
struct PluginGroup {
    WTF::Vector<JSC::WriteBarrier<JSC::RegExp>> filters;
    WTF::Vector<JSC::WriteBarrier<JSC::JSObject>> callbacks;
};

// The callbacks of one kind (load or resolve). Registrations without a namespace or for "file"
// live in the default group; the others in the group at the position of their namespace name.
struct PluginCallbackRegistry {
    PluginGroup default_group;
    WTF::Vector<WTF::String> namespace_names;
    WTF::Vector<PluginGroup> namespace_groups;

    // Where a run looks: a non-empty namespace among the names only (null when absent), else the
    // default group.
    const PluginGroup* group_for_run(const WTF::String& name_space) const;
    PluginGroup& group_for_append(const WTF::String& name_space);
    void clear();
};

// Module id to the function of `builder.module` or a ModuleMock; ids compared by content.
using VirtualModuleTable = WTF::HashMap<WTF::String, JSC::WriteBarrier<JSC::JSObject>>;

class PluginState final : public JSC::JSDestructibleObject {
public:
    using Base = JSC::JSDestructibleObject;
    static constexpr unsigned StructureFlags = Base::StructureFlags;

    template<typename, JSC::SubspaceAccess>
    static JSC::CompleteSubspace* subspaceFor(JSC::VM& vm) { return &vm.destructibleObjectSpace(); }

    static JSC::Structure* createStructure(JSC::VM& vm, JSC::JSGlobalObject* global);
    static PluginState* create(JSC::VM& vm, JSC::Structure* structure, Host::GlobalObject* owner);
    static void destroy(JSC::JSCell* cell);
    // The global object's state, made on first use.
    static PluginState* of(Host::GlobalObject* global);

    DECLARE_INFO;
    DECLARE_VISIT_CHILDREN;

    // Every change of the lists below happens under this lock, which the collector also takes.
    WTF::Lock& lock() { return m_lock; }

    PluginCallbackRegistry load_registry;
    PluginCallbackRegistry resolve_registry;
    // Null until the first `builder.module` or module mock; `Kiv.plugin.clearAll` destroys it.
    std::unique_ptr<VirtualModuleTable> virtual_modules;
    // Set by a module mock registered under a path computed from a relative specifier; never cleared.
    bool relative_lookup = false;

    JSC::WriteBarrier<JSC::Structure> module_mock_structure;
    JSC::WriteBarrier<JSC::Structure> pending_virtual_module_structure;
    // The bundler plugin runner scripts of this global object, made on first use.
    JSC::WriteBarrier<JSC::JSObject> bundler_runners;

    // Adds `callback` with `filter` to the registry (under the lock).
    void append(JSC::VM& vm, PluginCallbackRegistry& registry, JSC::RegExp* filter, JSC::JSObject* callback, const WTF::String& name_space);
    // Sets `id` to `value` in the table, creating the table when missing (under the lock).
    void set_virtual_module(JSC::VM& vm, const WTF::String& id, JSC::JSObject* value);
    // Empties both registries and destroys the virtual module table.
    void clear_all();

private:
    PluginState(JSC::VM& vm, JSC::Structure* structure, Host::GlobalObject* owner);
    ~PluginState();

    WTF::Lock m_lock;
    Host::GlobalObject* m_owner;
};

// The global object whose registries the loader consults (the first global object of this thread's
// VM that registered an onLoad or onResolve callback), or null while none did. Never set back to
// null except when that global object goes away.
Host::GlobalObject* plugin_runner();
// Makes `global` the runner unless there is one already.
void set_plugin_runner(Host::GlobalObject* global);

// Registers the lazy value and the namespace member `Kiv.plugin` (start-up, once).
void register_plugin_state();

}  // namespace kiv::plugins
