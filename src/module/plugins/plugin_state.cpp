/*
 * Stores the plugin callbacks and virtual modules of one global object in a garbage-collected
 * cell, and tracks which global is the thread's plugin runner. Registration goes through `append`
 * or `set_virtual_module`, which change the lists under `m_lock`; the collector's visitor takes
 * the same lock, because it may trace while script is running. Loads then look up callbacks with
 * `group_for_run`. `PluginState::of` depends on the creator function that `register_plugin_state`
 * installs.
 */
#include "module/plugins/plugin_state.h"

#include <JavaScriptCore/JSCInlines.h>

#include "engine/global_object.h"

namespace kiv::plugins {

// The class-info macros name this helper unqualified.
namespace JSCastingHelpers = JSC::JSCastingHelpers;

namespace {

// One VM per script thread, so the runner is a per-thread pointer.
thread_local Host::GlobalObject* runner = nullptr;

// The caller must hold the state's lock, since an append can reallocate these vectors in the
// middle of the walk.
template<typename Visitor>
void visit_group(const PluginGroup& group, Visitor& visitor)
{
    for (auto& filter : group.filters)
        visitor.append(filter);
    for (auto& callback : group.callbacks)
        visitor.append(callback);
}

template<typename Visitor>
void visit_registry(const PluginCallbackRegistry& registry, Visitor& visitor)
{
    visit_group(registry.default_group, visitor);
    for (auto& group : registry.namespace_groups)
        visit_group(group, visitor);
}

}  // namespace

Host::GlobalObject* plugin_runner() { return runner; }

// The first global wins; later calls change nothing until that global's `PluginState` is
// destroyed.
void set_plugin_runner(Host::GlobalObject* global)
{
    if (!runner)
        runner = global;
}

// Unlike `group_for_append`, this does not map "file" to the default group, and no group is ever
// stored under that name, so asking for "file" gives null. Callers pass an empty namespace for
// ordinary files. The pointer leads into a vector and is invalidated when a new namespace is
// added.
const PluginGroup* PluginCallbackRegistry::group_for_run(const WTF::String& name_space) const
{
    if (name_space.isEmpty())
        return &default_group;
    for (size_t i = 0; i < namespace_names.size(); i++) {
        if (namespace_names[i] == name_space)
            return &namespace_groups[i];
    }
    return nullptr;
}

PluginGroup& PluginCallbackRegistry::group_for_append(const WTF::String& name_space)
{
    if (name_space.isEmpty() || name_space == "file"_s)
        return default_group;
    for (size_t i = 0; i < namespace_names.size(); i++) {
        if (namespace_names[i] == name_space)
            return namespace_groups[i];
    }
    // Names and groups grow together so that one index serves both: registering "a", "b", "a"
    // leaves the names a, b, and the third call returns group 0.
    namespace_names.append(name_space.isolatedCopy());
    namespace_groups.append(PluginGroup {});
    return namespace_groups.last();
}

void PluginCallbackRegistry::clear()
{
    default_group = PluginGroup {};
    namespace_names.clear();
    namespace_groups.clear();
}

const JSC::ClassInfo PluginState::s_info = { "PluginState"_s, &Base::s_info, nullptr, nullptr, CREATE_METHOD_TABLE(PluginState) };

PluginState::PluginState(JSC::VM& vm, JSC::Structure* structure, Host::GlobalObject* owner)
    : Base(vm, structure)
    , m_owner(owner)
{
}

// The owner is only compared by address, never dereferenced, so it does not matter whether the
// global was swept first.
PluginState::~PluginState()
{
    // The loader must not consult registries that are gone.
    if (runner == m_owner)
        runner = nullptr;
}

JSC::Structure* PluginState::createStructure(JSC::VM& vm, JSC::JSGlobalObject* global)
{
    return JSC::Structure::create(vm, global, JSC::jsNull(), JSC::TypeInfo(JSC::ObjectType, StructureFlags), info());
}

PluginState* PluginState::create(JSC::VM& vm, JSC::Structure* structure, Host::GlobalObject* owner)
{
    auto* state = new (NotNull, JSC::allocateCell<PluginState>(vm)) PluginState(vm, structure, owner);
    state->finishCreation(vm);
    return state;
}

// The collector calls this through the method table when the cell dies. It is needed because the
// vectors and the table own memory outside the garbage-collected heap.
void PluginState::destroy(JSC::JSCell* cell)
{
    static_cast<PluginState*>(cell)->~PluginState();
}

PluginState* PluginState::of(Host::GlobalObject* global)
{
    return JSC::jsCast<PluginState*>(global->lazyValue(plugin_state_value_id));
}

template<typename Visitor>
void PluginState::visitChildrenImpl(JSC::JSCell* cell, Visitor& visitor)
{
    auto* state = JSC::jsCast<PluginState*>(cell);
    ASSERT_GC_OBJECT_INHERITS(state, info());
    Base::visitChildren(state, visitor);
    // Held until the end of the visit, so the registries and the table cannot change or be freed
    // while they are walked.
    WTF::Locker locker { state->m_lock };
    visit_registry(state->load_registry, visitor);
    visit_registry(state->resolve_registry, visitor);
    if (state->virtual_modules) {
        for (auto& entry : *state->virtual_modules)
            visitor.append(entry.value);
    }
    visitor.append(state->module_mock_structure);
    visitor.append(state->pending_virtual_module_structure);
    visitor.append(state->bundler_runners);
}

DEFINE_VISIT_CHILDREN(PluginState);

// `registry` must be one of this state's own two, because the write barriers name this cell as
// owner. Filter and callback are added as a pair, keeping their indexes equal.
void PluginState::append(JSC::VM& vm, PluginCallbackRegistry& registry, JSC::RegExp* filter, JSC::JSObject* callback, const WTF::String& name_space)
{
    WTF::Locker locker { m_lock };
    PluginGroup& group = registry.group_for_append(name_space);
    group.filters.append(JSC::WriteBarrier<JSC::RegExp>(vm, this, filter));
    group.callbacks.append(JSC::WriteBarrier<JSC::JSObject>(vm, this, callback));
}

// An id that is already present gets the new value.
void PluginState::set_virtual_module(JSC::VM& vm, const WTF::String& id, JSC::JSObject* value)
{
    WTF::Locker locker { m_lock };
    if (!virtual_modules)
        virtual_modules = std::make_unique<VirtualModuleTable>();
    virtual_modules->set(id.isolatedCopy(), JSC::WriteBarrier<JSC::JSObject>(vm, this, value));
}

// `relative_lookup`, the cached structures and the thread's runner are left as they are.
void PluginState::clear_all()
{
    WTF::Locker locker { m_lock };
    load_registry.clear();
    resolve_registry.clear();
    virtual_modules = nullptr;
}

void register_plugin_state()
{
    // The function runs when the value is first requested for a global object, not at
    // registration.
    Host::register_lazy_value(plugin_state_value_id, [](Host::GlobalObject* global, JSC::VM& vm) -> JSC::JSCell* {
        return PluginState::create(vm, PluginState::createStructure(vm, global), global);
    });
}

}  // namespace kiv::plugins
