/*
 * Ties globals such as `performance` and `MessageChannel` to the exports of built-in modules
 * written in script. Registration only records things: a maker function for a numbered lazy value
 * slot and, where programs see the value by name, a global that points at the same slot. A maker
 * runs when its slot is read; it requires the owning module and picks one export out of it, so
 * registering loads no module. Nearly all the makers go through module_export, which keeps failure
 * (null with an exception pending) apart from an export that is merely absent.
 */
#include "module/builtins/script_module_globals.h"

#include <iterator>
#include <utility>

#include "console/console_dispatch.h"
#include "engine/global_object.h"
#include "engine/lazy_values.h"
#include "engine/vm_client_data.h"
#include "module/builtins/internal_module_registry.h"

namespace kiv::builtins {

namespace {

// Slots of the global object's lazy values (one number per record across the runtime).
constexpr unsigned performance_slot = lazy_value::performance;
constexpr unsigned performance_observer_slot = lazy_value::performance_observer;
constexpr unsigned message_channel_slot = lazy_value::message_channel;
constexpr unsigned message_port_slot = lazy_value::message_port;
constexpr unsigned broadcast_channel_slot = lazy_value::broadcast_channel;
constexpr unsigned message_event_slot = lazy_value::message_event;

// The classes of node:perf_hooks that are globals besides PerformanceObserver.
struct PerformanceClass {
    unsigned slot;
    const char* name;
};
// A row's index doubles as the template argument of its maker, so the table has to be constexpr.
// The three entry classes take consecutive slots: PerformanceMark is the first slot plus 1,
// PerformanceMeasure the first plus 2.
constexpr PerformanceClass performance_classes[] = {
    {lazy_value::performance_class, "Performance"},
    {lazy_value::performance_observer_entry_list, "PerformanceObserverEntryList"},
    {lazy_value::performance_entry_classes, "PerformanceEntry"},
    {lazy_value::performance_entry_classes + 1, "PerformanceMark"},
    {lazy_value::performance_entry_classes + 2, "PerformanceMeasure"},
    {lazy_value::performance_resource_timing, "PerformanceResourceTiming"},
};
// Guards the hand-written offsets 0 to 2 above: if the number of reserved slots changes, the build
// stops until the rows follow.
static_assert(lazy_value::performance_entry_classes_count == 3);

// A class or object a built-in script module exports (by name or private name), as a global's value.
// A module that fails to load gives null with its error pending: the read throws it, as a failed
// require does, and the value stays unmade for a later read.
JSC::JSCell* module_export(Host::GlobalObject* global, JSC::VM& vm, const char* module, JSC::PropertyName name)
{
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue exports = require_id(global, static_cast<unsigned>(registry_id_of(module)));
    RETURN_IF_EXCEPTION(scope, nullptr);
    JSC::JSValue value;
    // Exports that are no object leave `value` empty and take the fallback below. The get may run
    // a getter, hence the second exception check.
    if (exports.isObject())
        value = JSC::asObject(exports)->get(global, name);
    RETURN_IF_EXCEPTION(scope, nullptr);
    // A maker can return only a cell, and null is taken to mean failure, so an absent export
    // (undefined) or a number becomes a fresh empty object instead.
    if (!value || !value.isCell())
        return JSC::constructEmptyObject(global);
    return value.asCell();
}

JSC::JSCell* module_export(Host::GlobalObject* global, JSC::VM& vm, const char* module, const char* name)
{
    // The PropertyName only borrows the string of this temporary Identifier, which lives until the
    // end of the full expression and so outlasts the call.
    return module_export(global, vm, module, JSC::Identifier::fromString(vm, WTF::String::fromLatin1(name)));
}

// A maker receives just the global and the VM, so the row it serves is fixed at compile time; each
// row gets its own instantiation.
template<size_t row>
JSC::JSCell* performance_class(Host::GlobalObject* global, JSC::VM& vm)
{
    return module_export(global, vm, "node:perf_hooks", performance_classes[row].name);
}

// Both folds expand over the indices 0 to 5: first the six makers are registered, then the six
// global names on the same slots.
template<size_t... rows>
void register_performance_classes(std::index_sequence<rows...>)
{
    (Host::register_lazy_value(performance_classes[rows].slot, performance_class<rows>), ...);
    (Host::register_lazy_global(performance_classes[rows].name, Host::LazyGlobalKind::Value, performance_classes[rows].slot), ...);
}

// node:console's class, for the global console's `Console`.
JSC::JSCell* console_class(Host::GlobalObject* global, JSC::VM& vm)
{
    // The class is looked up by private name, which script cannot spell, so it does not show among
    // the module's exports.
    return module_export(global, vm, "node:console", WebCore::JSVMClientData::from(vm)->builtinNames().consoleClassPrivateName());
}

// PerformanceTiming and PerformanceServerTiming: node:perf_hooks keeps them under private names,
// as node exports neither.
template<auto name>
JSC::JSCell* private_performance_class(Host::GlobalObject* global, JSC::VM& vm)
{
    // `name` is a pointer to a member function of the names table, because the private names
    // belong to a VM and can be read only once one is at hand.
    return module_export(global, vm, "node:perf_hooks", (WebCore::JSVMClientData::from(vm)->builtinNames().*name)());
}

}  // namespace

void register_script_module_globals()
{
    // This slot gets no global name.
    Host::register_lazy_value(console::console_class_value_id, console_class);
    Host::register_lazy_value(performance_slot, [](Host::GlobalObject* global, JSC::VM& vm) { return module_export(global, vm, "node:perf_hooks", "performance"); });
    Host::register_lazy_value(performance_observer_slot, [](Host::GlobalObject* global, JSC::VM& vm) { return module_export(global, vm, "node:perf_hooks", "PerformanceObserver"); });
    // The message channel classes are node:worker_threads' own, as node's globals are.
    Host::register_lazy_value(message_channel_slot, [](Host::GlobalObject* global, JSC::VM& vm) { return module_export(global, vm, "node:worker_threads", "MessageChannel"); });
    Host::register_lazy_value(message_port_slot, [](Host::GlobalObject* global, JSC::VM& vm) { return module_export(global, vm, "node:worker_threads", "MessagePort"); });
    Host::register_lazy_global("performance", Host::LazyGlobalKind::Value, performance_slot, 0);
    Host::register_lazy_global("PerformanceObserver", Host::LazyGlobalKind::Value, performance_observer_slot);
    register_performance_classes(std::make_index_sequence<std::size(performance_classes)>());
    Host::register_lazy_value(lazy_value::performance_timing_class, private_performance_class<&BuiltinNamesTable::performanceTimingClassPrivateName>);
    Host::register_lazy_value(lazy_value::performance_server_timing_class, private_performance_class<&BuiltinNamesTable::performanceServerTimingClassPrivateName>);
    Host::register_lazy_global("PerformanceTiming", Host::LazyGlobalKind::Value, lazy_value::performance_timing_class);
    Host::register_lazy_global("PerformanceServerTiming", Host::LazyGlobalKind::Value, lazy_value::performance_server_timing_class);
    Host::register_lazy_global("MessageChannel", Host::LazyGlobalKind::Value, message_channel_slot);
    Host::register_lazy_global("MessagePort", Host::LazyGlobalKind::Value, message_port_slot);
    Host::register_lazy_value(broadcast_channel_slot, [](Host::GlobalObject* global, JSC::VM& vm) { return module_export(global, vm, "node:worker_threads", "BroadcastChannel"); });
    Host::register_lazy_value(message_event_slot, [](Host::GlobalObject* global, JSC::VM& vm) { return module_export(global, vm, "node:worker_threads", "MessageEvent"); });
    // A file Blob's stat() and unlink() are node:fs's.
    Host::register_lazy_value(lazy_value::blob_file_system, [](Host::GlobalObject* global, JSC::VM& vm) -> JSC::JSCell* {
        // The value is the module's whole exports object, not one export, so module_export does
        // not fit. The explicit return type lets the null of the failure path and the two object
        // results share one lambda.
        auto scope = DECLARE_THROW_SCOPE(vm);
        JSC::JSValue exports = require_id(global, static_cast<unsigned>(registry_id_of("node:fs")));
        RETURN_IF_EXCEPTION(scope, nullptr);
        return exports.isObject() ? exports.asCell() : JSC::constructEmptyObject(global);
    });
    Host::register_lazy_global("BroadcastChannel", Host::LazyGlobalKind::Value, broadcast_channel_slot);
    Host::register_lazy_global("MessageEvent", Host::LazyGlobalKind::Value, message_event_slot);
}

}  // namespace kiv::builtins
