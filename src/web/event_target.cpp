// EventTarget and Event: listener storage, registration with options, dispatch at the target.
#include "web/class_setup.h"

#include <algorithm>
#include <atomic>

#include "web/web_globals.h"
#include "web/web_names.h"

#include <JavaScriptCore/FunctionRareData.h>
#include <JavaScriptCore/GetterSetter.h>
#include <JavaScriptCore/JSFunctionInlines.h>
#include <JavaScriptCore/ObjectConstructor.h>

#include "engine/builtin_functions.h"
#include "engine/error_builders.h"
#include "engine/error_code_cache.h"
#include "engine/vm_client_data.h"

namespace kiv::web {

using Host::GlobalObject;
using Host::throwInvalidArgInstanceError;
using Host::throwInvalidArgInstanceErrorWithLabel;
using Host::throwInvalidArgTypeError;
using Host::throwOutOfRangeErrorWithBounds;
using Host::throwOutOfRangeErrorWithText;

// Keeps listeners per event type and delivers events to them, at the target only. Registrations
// live in the target's entries; dispatchEvent walks them in script over a cached snapshot array,
// and calls back into native code for what a plain function call cannot cover, while C++ and the
// harder cases use fire, which runs a capture pass and then the rest. Adding or removing a
// listener drops the snapshot, and removal marks the registration so that passes under way skip
// it. Events keep type, target and flags in inline slots that script getters read directly. The
// install function registers lazy initializers that build both classes and the global scope's own
// target.
const JSC::ClassInfo JSEventTarget::s_info = { "EventTarget"_s, &Base::s_info, nullptr, nullptr, CREATE_METHOD_TABLE(JSEventTarget) };
const JSC::ClassInfo JSEvent::s_info = { "Event"_s, &Base::s_info, nullptr, nullptr, CREATE_METHOD_TABLE(JSEvent) };

JSEventTarget* JSEventTarget::create(JSC::VM& vm, JSC::Structure* structure)
{
    // The plain structure is the only one with a property before the first instance.
    bool plain = structure->outOfLineCapacity();
    // The plain structure already names an out-of-line property, so its storage must exist when
    // the cell is constructed. The slot then starts as undefined, which tells the script side that
    // it knows nothing about this target's listeners.
    JSC::Butterfly* butterfly = plain ? JSC::Butterfly::create(vm, nullptr, 0, structure->outOfLineCapacity(), false, JSC::IndexingHeader(), 0) : nullptr;
    auto* cell = new (NotNull, JSC::allocateCell<JSEventTarget>(vm)) JSEventTarget(vm, structure, butterfly);
    cell->finishCreation(vm);
    if (plain)
        cell->putDirectOffset(vm, JSC::firstOutOfLineOffset, JSC::jsUndefined());
    return cell;
}

JSC::Structure* JSEventTarget::createStructure(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSValue prototype)
{
    return JSC::Structure::create(vm, global, prototype, JSC::TypeInfo(JSC::ObjectType, StructureFlags), info());
}

JSC::Structure* JSEventTarget::createPlainStructure(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSValue prototype)
{
    // Adds one private property that records which types have listeners. The rest of the class
    // reads and writes it by fixed offset instead of by name, and the assertion stops the process
    // should the engine ever place it elsewhere.
    JSC::PropertyOffset offset;
    JSC::Structure* structure = JSC::Structure::addPropertyTransition(vm, createStructure(vm, global, prototype), WebCore::JSVMClientData::from(vm)->builtinNames().eventListenerTypesPrivateName(), 0, offset);
    RELEASE_ASSERT(offset == JSC::firstOutOfLineOffset);
    return structure;
}

void JSEventTarget::expose_listener_types()
{
    // Refused for a target without that storage, and for one that already has listeners, since the
    // record would start incomplete. From here on the property is null for no listeners, or an
    // object with one key per type.
    if (!butterfly() || !m_entries.isEmpty())
        return;
    m_listener_types_exposed = true;
    putDirectOffset(vm(), JSC::firstOutOfLineOffset, JSC::jsNull());
}

void JSEventTarget::listener_type_changed(JSC::VM& vm, const WTF::String& type, bool present)
{
    // Targets that were never exposed keep undefined in the property and pay nothing here.
    if (!m_listener_types_exposed)
        return;
    JSC::JSValue types = getDirect(JSC::firstOutOfLineOffset);
    JSC::JSGlobalObject* global = globalObject();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    // With no entry left the record goes back to null. Example: adding "click" turns null into {
    // click: true }, adding "load" adds a second key, removing "click" deletes that key, and
    // removing "load" brings back null.
    if (!present && m_entries.isEmpty()) {
        putDirectOffset(vm, JSC::firstOutOfLineOffset, JSC::jsNull());
        return;
    }
    JSC::Identifier name = JSC::Identifier::fromString(vm, type);
    if (present) {
        if (types.isNull()) {
            // The object has no prototype, so a type called "toString" is not mistaken for one
            // with listeners.
            types = JSC::constructEmptyObject(vm, global->nullPrototypeObjectStructure());
            putDirectOffset(vm, JSC::firstOutOfLineOffset, types);
        }
        // An event type may look like an array index, for example "0", and this form of put
        // accepts such names too.
        JSC::asObject(types)->putDirectMayBeIndex(global, name, JSC::jsBoolean(true));
    } else if (types.isObject()) {
        JSC::JSCell::deleteProperty(JSC::asObject(types), global, name);
    }
    // A list the script cannot trust sends every dispatch of this target to the native side.
    if (scope.exception()) {
        // undefined together with the cleared flag is final for later changes: they return at the
        // first test instead of updating a record that has missed one.
        scope.clearException();
        m_listener_types_exposed = false;
        putDirectOffset(vm, JSC::firstOutOfLineOffset, JSC::jsUndefined());
    }
}

void JSEventTarget::destroy(JSC::JSCell* cell)
{
    // The target owns vectors, strings and counted references outside the garbage-collected heap,
    // so the destructor must run on sweep.
    static_cast<JSEventTarget*>(cell)->JSEventTarget::~JSEventTarget();
}

template<typename Visitor>
void JSEventTarget::visitChildrenImpl(JSC::JSCell* cell, Visitor& visitor)
{
    // The collector may visit this cell while the script thread is changing it, hence the cell
    // lock here and around each change of the entries' storage. Retired snapshots are not visited:
    // they are held weakly, and the dispatch loop still walking one keeps it alive.
    auto* target = JSC::jsCast<JSEventTarget*>(cell);
    ASSERT_GC_OBJECT_INHERITS(target, info());
    Base::visitChildren(target, visitor);
    visitor.append(target->m_script_object);
    Locker locker { target->cellLock() };
    for (auto& entry : target->m_entries) {
        for (auto& registration : entry.listeners)
            visitor.append(registration->callback);
        visitor.append(entry.snapshot);
    }
}
DEFINE_VISIT_CHILDREN(JSEventTarget);

namespace {

// The same registration: same function, same capture flag and the same kind (handler or not).
bool same_listener(const Registration& registration, JSC::JSObject* callback, bool capture, bool attribute)
{
    // once, passive and the signal play no part: adding the same function again with { once: true
    // } is a duplicate and is ignored, whereas the same function with another capture flag is a
    // second listener.
    return registration.callback.get() == callback && registration.capture == capture && registration.attribute == attribute;
}

}  // namespace

namespace {
// Process-wide hooks set by other parts of the runtime. They are stored with release and loaded
// with acquire, so a thread that sees the pointer also sees what was written before it was set.
// Null means that no hook is installed.
std::atomic<MessageKeepAliveHook> keep_alive_hook { nullptr };
std::atomic<EventClock> event_clock { nullptr };
}  // namespace

void set_event_clock(EventClock clock)
{
    event_clock.store(clock, std::memory_order_release);
}

std::atomic<ListenerErrorHook> listener_error_hook { nullptr };

void set_listener_error_hook(ListenerErrorHook hook)
{
    listener_error_hook.store(hook, std::memory_order_release);
}

namespace {

void report_listener_error(JSC::JSGlobalObject* global, JSC::JSValue error)
{
    // Without a runtime global there is nowhere to report to and the error is dropped. An
    // installed hook replaces the default reporting rather than adding to it.
    auto* runtime = Host::defaultGlobalObject(global);
    if (!runtime)
        return;
    if (auto hook = listener_error_hook.load(std::memory_order_acquire)) {
        hook(runtime, JSC::JSValue::encode(error));
        return;
    }
    runtime->reportUncaughtException(error);
}

}  // namespace

void set_message_keep_alive_hook(MessageKeepAliveHook hook)
{
    keep_alive_hook.store(hook, std::memory_order_release);
}

// The global scope keeps its thread alive while it has "message" listeners; a script subclass
// (a message port) hears of its first and last one through its `@messageListenersChanged`, since
// `once` and signal removals happen here without a script call.
void JSEventTarget::message_listeners_changed(int delta)
{
    // Only a change between none and some matters. Going from 0 to 1 or from 1 to 0 passes the
    // test below; going from 1 to 2 returns early. The count is kept from dropping below 0.
    int32_t before = m_message_listeners;
    m_message_listeners = std::max(0, before + delta);
    if ((before == 0) == (m_message_listeners == 0))
        return;
    if (m_script_object) {
        // A target acting for a native object (a Worker) keeps nothing alive by its listeners.
        if (m_script_object.get() != globalObject()->globalThis())
            return;
        if (auto hook = keep_alive_hook.load(std::memory_order_acquire))
            hook(JSC::jsCast<GlobalObject*>(globalObject()), m_message_listeners > 0);
        return;
    }
    JSC::JSGlobalObject* global = globalObject();
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    // For a subclass instance the hook is looked up by a private name along the prototype chain;
    // targets that define none end here without effect.
    JSC::JSValue hook = get(global, WebCore::JSVMClientData::from(vm)->builtinNames().messageListenersChangedPrivateName());
    if (!scope.exception() && hook.isCallable()) {
        JSC::MarkedArgumentBuffer arguments;
        arguments.append(JSC::jsBoolean(m_message_listeners > 0));
        JSC::call(global, hook, JSC::getCallData(hook), this, arguments);
    }
    // A throw from the hook is reported and cleared, so it does not surface in the
    // addEventListener or removal that caused it. A termination stays pending.
    if (JSC::Exception* exception = scope.exception(); exception && !vm.isTerminationException(exception)) {
        scope.clearException();
        if (auto* runtime = Host::defaultGlobalObject(global))
            runtime->reportUncaughtException(exception->value());
    }
}

size_t JSEventTarget::add_listener(JSC::VM& vm, const WTF::String& type, JSC::JSObject* callback, const AddOptions& options, bool attribute)
{
    // A signal that has already aborted means that nothing is registered. The return value 0 says
    // so, and the same value stands for a duplicate; otherwise the result is the number of
    // listeners of this type after the addition.
    JSAbortSignal* signal = options.signal ? JSC::jsDynamicCast<JSAbortSignal*>(options.signal) : nullptr;
    if (signal && signal->aborted)
        return 0;
    ListenerEntry* entry = nullptr;
    for (auto& candidate : m_entries) {
        if (candidate.type == type) {
            entry = &candidate;
            break;
        }
    }
    if (entry) {
        for (auto& registration : entry->listeners) {
            if (same_listener(*registration, callback, options.capture, attribute))
                return 0;
        }
        // The cached array no longer matches the list. A dispatch that is walking it goes on with
        // the old one, so the new listener does not run in that dispatch.
        drop_snapshot(*entry);
    }
    // Reference counted because several holders share it: the entry's list, snapshots, the copy a
    // native pass makes and the signal's algorithm. The callback itself is owned by the target for
    // garbage collection.
    auto registration = adoptRef(*new Registration);
    registration->callback.set(vm, this, callback);
    registration->capture = options.capture;
    registration->once = options.once;
    registration->passive = options.passive;
    registration->resist_stop_propagation = options.resist_stop_propagation;
    registration->node_style = options.node_style;
    registration->attribute = attribute;
    ++m_version;
    {
        // Appending can move the storage that the collector reads, so it happens under the lock.
        // The new entry is fetched again from the end of the vector, since the earlier pointer was
        // null.
        Locker locker { cellLock() };
        if (!entry) {
            m_entries.append(ListenerEntry { type, { } });
            entry = &m_entries.last();
        }
        entry->listeners.append(registration.copyRef());
    }
    // Read now: the hooks below run script, which may add types and move the entries.
    size_t count = entry->listeners.size();
    // The first listener of a type is what makes the type appear in the record the script side
    // reads.
    if (count == 1)
        listener_type_changed(vm, type, true);
    if (signal) {
        // Target and signal refer to each other weakly, so neither keeps the other alive through
        // the registration. The id is kept so that an ordinary removal can take the algorithm off
        // the signal again.
        registration->algorithm_id = signal->add_algorithm(AbortAlgorithm { 0, registration.copyRef(), JSC::Weak<JSC::JSObject>(this), type });
        registration->signal = JSC::Weak<JSC::JSObject>(signal);
    }
    if (type == "message"_s)
        message_listeners_changed(1);
    return count;
}

void JSEventTarget::remove_registration(const WTF::String& type, Registration* registration)
{
    // Makes removal idempotent: a once listener, an aborting signal and removeEventListener may
    // all get to the same registration.
    if (registration->removed)
        return;
    // Set before the list changes. Passes that hold a copy of the list still see this
    // registration, and invoke_registration skips it because of the flag.
    registration->removed = true;
    ++m_version;
    // The algorithm is taken off a signal that is still alive; without that a long-lived signal
    // would collect entries for listeners that are gone. A signal that has been collected gives
    // null and needs nothing.
    if (registration->algorithm_id) {
        if (auto* signal = JSC::jsDynamicCast<JSAbortSignal*>(registration->signal.get()))
            signal->remove_algorithm(registration->algorithm_id);
        registration->algorithm_id = 0;
        registration->signal.clear();
    }
    for (auto& entry : m_entries) {
        if (entry.type == type) {
            // Must come before the slots are cleared: during a dispatch this moves the current
            // snapshot to the retired ones, and that is the list clear_snapshot_slots goes
            // through.
            drop_snapshot(entry);
            break;
        }
    }
    clear_snapshot_slots(type, registration);
    bool type_gone = false;
    Locker locker { cellLock() };
    for (size_t i = 0; i < m_entries.size(); ++i) {
        auto& entry = m_entries[i];
        if (entry.type != type)
            continue;
        entry.listeners.removeFirstMatching([&](auto& r) { return r.get() == registration; });
        // An entry goes away with its last listener, so an existing entry has at least one. The
        // function returns to the unlocked state before the follow-up work, because updating the
        // type record allocates and the message hook can run script.
        if (entry.listeners.isEmpty()) {
            m_entries.removeAt(i);
            type_gone = true;
        }
        break;
    }
    locker.unlockEarly();
    if (type_gone)
        listener_type_changed(vm(), type, false);
    if (type == "message"_s)
        message_listeners_changed(-1);
}

ListenerEntry* JSEventTarget::entry_of(const WTF::String& type)
{
    // The pointer leads into the vector of entries and becomes invalid once a type is added or
    // removed, so it must not be held across a call that can run script.
    for (auto& entry : m_entries) {
        if (entry.type == type)
            return &entry;
    }
    return nullptr;
}

// A dispatch in progress may still walk the snapshot: it moves to the retired ones, where a
// removal can still reach it.
void JSEventTarget::drop_snapshot(ListenerEntry& entry)
{
    if (!entry.snapshot)
        return;
    if (m_dispatch_depth) {
        // Listeners that come and go during one dispatch would pile up snapshots, so those whose
        // array has been collected are thrown out from time to time. The next round waits for
        // twice the survivors, but at least 8: with 3 left it comes at 8, with 6 left at 12.
        if (m_retired_snapshots.size() >= m_retired_prune_at) {
            m_retired_snapshots.removeAllMatching([](auto& retired) { return !retired.array; });
            m_retired_prune_at = std::max<size_t>(8, m_retired_snapshots.size() * 2);
        }
        m_retired_snapshots.append(RetiredSnapshot { entry.type, JSC::Weak<JSC::JSArray>(entry.snapshot.get()), WTFMove(entry.snapshot_registrations) });
    }
    // The retired copy is made first, since clearing the entry gives up its array and its
    // registrations.
    Locker locker { cellLock() };
    entry.snapshot.clear();
    entry.snapshot_registrations.clear();
}

void JSEventTarget::clear_snapshot_slots(const WTF::String& type, Registration* registration)
{
    for (auto& retired : m_retired_snapshots) {
        JSC::JSArray* array = retired.array.get();
        // A weak reference to a collected array reads as null; no loop can be walking it any more.
        if (!array || retired.type != type)
            continue;
        for (size_t i = 0; i < retired.registrations.size(); ++i) {
            if (retired.registrations[i].get() != registration)
                continue;
            JSC::JSGlobalObject* global = array->globalObject();
            auto scope = DECLARE_CATCH_SCOPE(global->vm());
            // Slot 0 holds the target, so registration i sits at i + 1: removing the second
            // listener writes null to index 2. The script loop reads from this array, which is how
            // it learns of a removal that happened during the dispatch.
            array->putDirectIndex(global, i + 1, JSC::jsNull());
            scope.clearException();
            break;
        }
    }
}

JSC::JSArray* JSEventTarget::dispatch_snapshot(JSC::JSGlobalObject* global, ListenerEntry& entry)
{
    // Reused until a listener of this type is added or removed, so repeated dispatches allocate
    // nothing here.
    if (entry.snapshot)
        return entry.snapshot.get();
    JSC::VM& vm = global->vm();
    JSC::MarkedArgumentBuffer values;
    WTF::Vector<RefPtr<Registration>, 1> registrations;
    // The array starts with the object the script sees as target, followed by one value per
    // listener: the function itself if the script loop may call it, else the listener's number.
    // For a plain f and a once listener g the result is [target, f, 1].
    values.append(script_object());
    for (auto& registration : entry.listeners) {
        // Capture listeners need a pass of their own before the others. A null result sends the
        // dispatch to the native fire, which makes both passes.
        if (registration->capture)
            return nullptr;
        JSC::JSObject* callback = registration->callback.get();
        // Everything but a plain function needs the native side: removal, the passive flag, the
        // handler's return value, handleEvent lookups, node values, running after a stop.
        bool plain = callback && callback->isCallable() && !registration->once && !registration->passive.value_or(false)
            && !registration->attribute && !registration->node_style && !registration->resist_stop_propagation;
        values.append(plain ? JSC::JSValue(callback) : JSC::jsNumber(registrations.size()));
        registrations.append(registration);
    }
    if (values.hasOverflowed())
        return nullptr;
    auto scope = DECLARE_CATCH_SCOPE(vm);
    JSC::JSArray* array = JSC::constructArray(global, static_cast<JSC::ArrayAllocationProfile*>(nullptr), values);
    // Running out of memory is no error for the caller: the exception is dropped and the native
    // path, which does not need the array, takes over.
    if (scope.exception() || !array) {
        scope.clearException();
        return nullptr;
    }
    Locker locker { cellLock() };
    // Array and registrations are stored together under the lock, since later lookups pair them by
    // position.
    entry.snapshot.set(vm, this, array);
    entry.snapshot_registrations = WTFMove(registrations);
    return array;
}

Registration* JSEventTarget::snapshot_registration(const WTF::String& type, JSC::JSArray* snapshot, unsigned index)
{
    // `index` is the number from the array, counted without the leading target. The array's
    // identity decides which list applies: the entry's current one, or a retired one when the
    // listeners changed after the dispatch began.
    if (ListenerEntry* entry = entry_of(type); entry && entry->snapshot.get() == snapshot)
        return index < entry->snapshot_registrations.size() ? entry->snapshot_registrations[index].get() : nullptr;
    for (auto& retired : m_retired_snapshots) {
        if (retired.array.get() == snapshot && retired.type == type)
            return index < retired.registrations.size() ? retired.registrations[index].get() : nullptr;
    }
    return nullptr;
}

bool JSEventTarget::remove_listener(const WTF::String& type, JSC::JSObject* callback, bool capture, bool attribute)
{
    for (auto& entry : m_entries) {
        if (entry.type != type)
            continue;
        for (auto& registration : entry.listeners) {
            if (same_listener(*registration, callback, capture, attribute)) {
                // This reference keeps the registration alive while it is removed, since the list
                // gives up its own on the way. One match is enough, because add_listener refuses a
                // second equal registration.
                RefPtr<Registration> found = registration;
                remove_registration(type, found.get());
                return true;
            }
        }
        return false;
    }
    return false;
}

Registration* JSEventTarget::attribute_listener(const WTF::String& type)
{
    for (auto& entry : m_entries) {
        if (entry.type != type)
            continue;
        // At most one handler per type exists: set_attribute_listener replaces a present one
        // instead of adding another.
        for (auto& registration : entry.listeners) {
            if (registration->attribute)
                return registration.get();
        }
    }
    return nullptr;
}

void JSEventTarget::set_attribute_listener(JSC::VM& vm, const WTF::String& type, JSC::JSValue value)
{
    Registration* existing = attribute_listener(type);
    // Assigning null, a number or any other primitive takes the handler away. An object counts as
    // a handler even if it cannot be called.
    if (!value.isObject()) {
        if (existing) {
            RefPtr<Registration> keep = existing;
            remove_registration(type, existing);
        }
        return;
    }
    if (existing) {
        // The handler keeps its place in the order of listeners.
        Locker locker { cellLock() };
        // The snapshot can stay as it is: a handler is stored there as a number, never as a
        // function, so the next call reads the new callback from the registration.
        existing->callback.set(vm, this, JSC::asObject(value));
        return;
    }
    add_listener(vm, type, JSC::asObject(value), AddOptions { }, true);
}

bool JSEventTarget::has_listeners(const WTF::String& type) const
{
    for (auto& entry : m_entries) {
        if (entry.type == type)
            return !entry.listeners.isEmpty();
    }
    return false;
}

namespace {

// A rejection of a promise a listener returned is reported as a listener's throw.
JSC_DEFINE_HOST_FUNCTION(rethrowListenerRejection, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    // Goes through the same reporting as a synchronous throw, including the hook when one is
    // installed.
    report_listener_error(global, frame->argument(0));
    return JSC::JSValue::encode(JSC::jsUndefined());
}

// Calls one registration as dispatch does; false when the VM is terminating and dispatch stops.
bool invoke_registration(JSEventTarget* target, JSC::JSGlobalObject* global, JSEvent* event, Registration& registration)
{
    JSC::VM& vm = global->vm();
    // Removed by an earlier listener of the same dispatch. A copied list or a retired snapshot can
    // still lead here.
    if (registration.removed)
        return true;
    // Skipping instead of ending the pass lets a later registration that resists the stop still
    // run.
    if (event->stop_immediate() && !registration.resist_stop_propagation)
        return true;
    // Kept on the stack: a once registration's callback is no longer visited by the target.
    JSC::JSObject* callback = registration.callback.get();
    // Taken off before the call, so a listener that dispatches the same type again does not run a
    // second time.
    if (registration.once)
        target->remove_registration(event->type(), &registration);
    if (!callback)
        return true;
    auto scope = DECLARE_CATCH_SCOPE(vm);
    // A function is called with the current target as `this`. A listener object is called through
    // its method instead, and the method is looked up anew at each event, so replacing it after
    // registration has an effect.
    JSC::JSValue function = callback;
    JSC::JSValue this_value = event->current_target.get();
    if (!callback->isCallable()) {
        // A listener object: its handleEvent method, with the object as receiver.
        function = callback->get(global, web_names(vm).handleEvent);
        this_value = callback;
        // Reported as the listener's own error; true is returned so that the remaining listeners
        // still run.
        if (!scope.exception() && !function.isCallable()) {
            report_listener_error(global, JSC::createTypeError(global, "'handleEvent' property of event listener should be callable"_s));
            return true;
        }
    }
    JSC::JSValue result;
    if (!scope.exception()) {
        bool passive = registration.passive.value_or(false);
        // While the flag is up, cancel() ignores preventDefault. It comes down right after the
        // call, whether or not the listener threw.
        if (passive)
            event->set_flag(JSEvent::in_passive_listener_flag, true);
        JSC::MarkedArgumentBuffer arguments;
        JSC::JSValue argument = event;
        if (registration.node_style) {
            // What emit() was given; an event dispatched with dispatchEvent() has none.
            JSC::JSValue node_value = event->getDirect(vm, WebCore::JSVMClientData::from(vm)->builtinNames().nodeValuePrivateName());
            if (node_value)
                argument = node_value;
        }
        arguments.append(argument);
        result = JSC::call(global, function, JSC::getCallData(function), this_value, arguments);
        if (passive)
            event->set_flag(JSEvent::in_passive_listener_flag, false);
    }
    if (!scope.exception() && result) {
        // Only handlers cancel by returning false, and only on a cancelable event. Listeners added
        // with addEventListener can return what they like.
        if (registration.attribute && result.isFalse() && event->cancelable() && !event->in_passive_listener())
            event->set_flag(JSEvent::default_prevented_flag, true);
        if (result.isObject()) {
            // Any object with a callable then counts as a promise. Reading and calling it can
            // throw, and such a throw is treated below like one from the listener.
            JSC::JSValue then = JSC::asObject(result)->get(global, vm.propertyNames->then);
            if (!scope.exception() && then.isCallable()) {
                JSC::MarkedArgumentBuffer handlers;
                // The first argument is the fulfilment handler; undefined leaves it out, so only a
                // rejection is acted upon.
                handlers.append(JSC::jsUndefined());
                handlers.append(JSC::JSFunction::create(vm, global, 1, String(), rethrowListenerRejection, JSC::ImplementationVisibility::Private));
                JSC::call(global, then, JSC::getCallData(then), result, handlers);
            }
        }
    }
    // A termination ends the whole pass and stays pending. Any other exception is cleared and
    // reported, which keeps one failing listener from stopping the next.
    if (JSC::Exception* exception = scope.exception()) {
        if (vm.isTerminationException(exception))
            return false;
        scope.clearException();
        report_listener_error(global, exception->value());
    }
    return true;
}

// One pass over the listeners of the event's type: capture registrations (capture true) or the
// others. The list is copied first: listeners added during the pass do not run in it.
void fire_pass(JSEventTarget* target, JSC::JSGlobalObject* global, JSEvent* event, bool capture)
{
    // The copy holds counted references, so registrations outlive their removal during the pass.
    // An empty copy means that no entry exists for the type.
    WTF::Vector<RefPtr<Registration>, 4> snapshot;
    for (auto& entry : target->m_entries) {
        if (entry.type == event->type()) {
            // Most targets have no capture listeners: that pass then copies nothing.
            if (capture && !std::any_of(entry.listeners.begin(), entry.listeners.end(), [](auto& registration) { return registration->capture; }))
                return;
            snapshot.appendVector(entry.listeners);
            break;
        }
    }
    if (snapshot.isEmpty())
        return;
    // The listener objects stay alive through the copy while they run.
    JSC::MarkedArgumentBuffer keep;
    // A counted reference to a registration does not root its callback for the collector. Once the
    // target drops the registration this buffer is what keeps the function alive.
    for (auto& registration : snapshot)
        keep.append(registration->callback.get());
    for (auto& registration : snapshot) {
        if (registration->capture != capture)
            continue;
        if (!invoke_registration(target, global, event, *registration))
            break;
    }
}

}  // namespace

void JSEventTarget::fire(JSC::JSGlobalObject* global, JSC::JSObject* event_object)
{
    auto* event = JSC::jsCast<JSEvent*>(event_object);
    JSC::VM& vm = global->vm();
    // Restored at the end rather than cleared, so a nested fire on the same target does not make
    // the outer one look finished.
    bool was_firing = m_firing;
    m_firing = true;
    event->set_target(vm, script_object());
    event->current_target.set(vm, event, script_object());
    // Phase 2 is AT_TARGET. Both passes run in it, since there is no tree of targets to walk and
    // capture only decides who goes first.
    event->set_phase(2);
    event->set_flag(JSEvent::dispatching_flag, true);
    fire_pass(this, global, event, true);
    // A termination in the capture pass must not be followed by further script calls.
    if (!vm.hasPendingTerminationException())
        fire_pass(this, global, event, false);
    // Only the current target is cleared; `target` stays readable after the dispatch. The stop
    // flags are reset so that the event can be dispatched again, while a default_prevented flag
    // set by a listener survives as the result.
    event->current_target.clear();
    event->set_flag(JSEvent::stop_propagation_flag, false);
    event->set_flag(JSEvent::stop_immediate_flag, false);
    event->set_phase(0);
    event->set_flag(JSEvent::dispatching_flag, false);
    m_firing = was_firing;
}

// Event

namespace {
// Gives each event its own isTrusted accessor that a script cannot delete. It is enumerable, since
// DontEnum is not among the bits.
constexpr unsigned is_trusted_attributes = JSC::PropertyAttribute::Accessor | JSC::PropertyAttribute::DontDelete;
}

JSEvent* JSEvent::create(JSC::VM& vm, JSC::Structure* structure, JSC::JSString* type)
{
    auto* cell = new (NotNull, JSC::allocateCell<JSEvent>(vm)) JSEvent(vm, structure, type);
    cell->finish_event_creation(vm);
    return cell;
}

JSC::Structure* JSEvent::createEventStructure(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSValue prototype, const JSC::ClassInfo* info)
{
    // The slots must begin exactly where the engine expects inline properties. Script code then
    // reads them as ordinary properties, while C++ uses the same memory through m_slots.
    static_assert(OBJECT_OFFSETOF(JSEvent, m_slots) == JSC::JSObject::offsetOfInlineStorage());
    const auto& names = WebCore::JSVMClientData::from(vm)->builtinNames();
    JSC::Structure* structure = JSC::Structure::create(vm, global, prototype, JSC::TypeInfo(JSC::ObjectType, StructureFlags), info, JSC::NonArray, slot_count);
    // The private ones keep the attributes a direct put from script gives (scripts cannot reach them).
    std::pair<const JSC::Identifier*, unsigned> properties[] = {
        { &web_names(vm).isTrusted, is_trusted_attributes },
        { &names.eventFlagsPrivateName(), 0 },
        { &names.eventTargetPrivateName(), 0 },
        { &names.eventTypePrivateName(), 0 },
    };
    static_assert(std::size(properties) == slot_count);
    // The order of `properties` is the layout: the accessor at 0, then flags, target and type at
    // 1, 2 and 3. The assertion stops the process if a property lands at another offset, because
    // reads through m_slots would then hit the wrong value.
    for (unsigned slot = 0; slot < slot_count; ++slot) {
        JSC::PropertyOffset offset;
        structure = JSC::Structure::addPropertyTransition(vm, structure, *properties[slot].first, properties[slot].second, offset);
        RELEASE_ASSERT(offset == static_cast<JSC::PropertyOffset>(slot));
    }
    structure->setHasAnyKindOfGetterSetterPropertiesWithProtoCheck(false);
    return structure;
}

void JSEvent::finish_event_creation(JSC::VM& vm)
{
    finishCreation(vm);
    // Without an installed clock the time stamp keeps the value the constructor gave it.
    if (EventClock clock = event_clock.load(std::memory_order_acquire))
        time_stamp = clock();
    auto* global = JSC::jsCast<GlobalObject*>(structure()->globalObject());
    // One accessor pair per global object is shared by its events, so making an event does not
    // create a getter function each time.
    auto* accessor = JSC::jsCast<JSC::GetterSetter*>(global->lazyValue(web_slots::is_trusted_accessor));
    // Only the structures createEventStructure makes (and their transitions) have inline storage.
    if (structure()->inlineCapacity())
        m_slots[trusted_slot].set(vm, this, accessor);
    else
        putDirectAccessor(global, web_names(vm).isTrusted, accessor, is_trusted_attributes);
}

void JSEvent::reinitialize(JSC::VM& vm, JSC::JSString* new_type, bool new_bubbles, bool new_cancelable)
{
    // Clears the listed bits and keeps the rest, composed among them. With bubbles 1, cancelable 2
    // and composed 4, an event holding 5 that is set to not bubble and be cancelable ends with 6.
    // Callers must not do this during a dispatch, since the target is cleared as well.
    int32_t kept = flags() & ~(stop_propagation_flag | stop_immediate_flag | default_prevented_flag | trusted_flag | bubbles_flag | cancelable_flag);
    set_flags(kept | (new_bubbles ? bubbles_flag : 0) | (new_cancelable ? cancelable_flag : 0));
    set_target(vm, nullptr);
    set_type_string(vm, new_type);
}

JSC::Structure* JSEvent::createStructure(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSValue prototype)
{
    return createEventStructure(vm, global, prototype, info());
}

template<typename Visitor>
void JSEvent::visitChildrenImpl(JSC::JSCell* cell, Visitor& visitor)
{
    // m_slots holds the type, the target and the accessor, so leaving out this visit would let
    // them be collected while the event is alive.
    auto* event = JSC::jsCast<JSEvent*>(cell);
    Base::visitChildren(event, visitor);
    // The engine visits inline storage of final objects only.
    visitor.appendValues(event->m_slots, slot_count);
    visitor.append(event->current_target);
}
DEFINE_VISIT_CHILDREN(JSEvent);

JSC::JSString* event_type_string(JSC::JSGlobalObject* global, JSC::JSValue value)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSC::JSString* string = value.toString(global);
    RETURN_IF_EXCEPTION(scope, nullptr);
    // A string built by concatenation may not have its characters in one piece yet. Asking for the
    // value resolves it now, where running out of memory can still be thrown, and later
    // comparisons with the entries' types find it ready.
    string->value(global);
    RETURN_IF_EXCEPTION(scope, nullptr);
    return string;
}

namespace {

JSC::JSValue option(JSC::JSGlobalObject* global, JSC::JSObject* options, const JSC::Identifier& name)
{
    return options->get(global, name);
}

JSEventTarget* global_target(JSC::JSGlobalObject* global)
{
    // The target is made on first use and belongs to the runtime global that the given one maps
    // to.
    return JSC::jsCast<JSEventTarget*>(Host::defaultGlobalObject(global)->lazyValue(web_slots::global_event_target));
}

std::atomic<EventTargetResolver> target_resolver { nullptr };

// An EventTarget, or the target acting for an object of a native class that extends EventTarget.
JSEventTarget* as_target(JSC::JSValue value)
{
    // Real targets are recognised first, so the resolver is asked only about other objects. With
    // no resolver installed those are simply not targets.
    if (auto* target = JSC::jsDynamicCast<JSEventTarget*>(value))
        return target;
    if (!value.isObject())
        return nullptr;
    EventTargetResolver resolver = target_resolver.load(std::memory_order_acquire);
    JSC::JSObject* acting = resolver ? resolver(value) : nullptr;
    return acting ? JSC::jsDynamicCast<JSEventTarget*>(acting) : nullptr;
}

// The target of an operation: an EventTarget (or subclass), or the global scope's own target for
// no receiver and for the global object.
JSEventTarget* receiver_target(JSC::JSGlobalObject* global, JSC::JSValue receiver)
{
    // A bare addEventListener("message", f) in strict code has undefined as receiver and means the
    // global scope.
    if (receiver.isUndefinedOrNull())
        return global_target(global);
    if (auto* target = as_target(receiver))
        return target;
    if (receiver.isObject()) {
        JSC::JSObject* object = JSC::asObject(receiver);
        // Scripts hold the global object through a proxy. It has to be unwrapped before the cast
        // to the runtime's global class can succeed.
        if (auto* proxy = JSC::jsDynamicCast<JSC::JSGlobalProxy*>(object))
            object = proxy->target();
        if (auto* runtime = JSC::jsDynamicCast<GlobalObject*>(object))
            return global_target(runtime);
    }
    return nullptr;
}

JSEventTarget* this_target(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSC::JSValue receiver, ASCIILiteral operation)
{
    if (JSEventTarget* target = receiver_target(global, receiver))
        return target;
    throw_this_error(global, scope, "EventTarget"_s, operation);
    return nullptr;
}

// The union of an options dictionary and a boolean of addEventListener.
bool read_add_options(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSC::CallFrame* frame, JSEventTarget::AddOptions& options)
{
    // true with untouched options is the answer for a missing third argument; false means that an
    // exception is pending.
    JSC::JSValue value = frame->argument(2);
    if (value.isUndefined())
        return true;
    if (!value.isObject()) {
        // null is the dictionary with its defaults; other primitives the boolean form.
        options.capture = !value.isNull() && value.toBoolean(global);
        return true;
    }
    JSC::JSObject* object = JSC::asObject(value);
    const WebNames& names = web_names(global->vm());
    // The members are read in the order capture, once, passive, signal. Getters make this visible,
    // and the first one that throws ends the reading.
    JSC::JSValue capture = option(global, object, names.capture);
    RETURN_IF_EXCEPTION(scope, false);
    options.capture = capture.toBoolean(global);
    JSC::JSValue once = option(global, object, names.once);
    RETURN_IF_EXCEPTION(scope, false);
    options.once = once.toBoolean(global);
    JSC::JSValue passive = option(global, object, names.passive);
    RETURN_IF_EXCEPTION(scope, false);
    // Left unset when the script gave no value, so that "not given" stays distinct from an
    // explicit false. Readers fall back to false through value_or.
    if (!passive.isUndefined())
        options.passive = passive.toBoolean(global);
    // Built-in code's own flag, under a private name scripts cannot reach.
    JSC::JSValue resist = object->getDirect(global->vm(), WebCore::JSVMClientData::from(global->vm())->builtinNames().resistStopPropagationPrivateName());
    options.resist_stop_propagation = resist && resist.isTrue();
    JSC::JSValue node_style = object->getDirect(global->vm(), WebCore::JSVMClientData::from(global->vm())->builtinNames().nodeStyleListenerPrivateName());
    options.node_style = node_style && node_style.isTrue();
    JSC::JSValue signal = option(global, object, names.signal);
    RETURN_IF_EXCEPTION(scope, false);
    if (!signal.isUndefined()) {
        // Anything that is not a signal is refused, null included; only undefined means that there
        // is none.
        JSAbortSignal* native = as_signal(signal);
        if (!native) {
            throw_plain_type_error(global, scope);
            return false;
        }
        options.signal = native;
    }
    return true;
}

// A listener argument that is not an object.
JSC::EncodedJSValue throw_listener_error(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, ASCIILiteral operation)
{
    return Host::throwErrorWithCode(global, scope, ErrorCode::ERR_INVALID_ARG_TYPE, makeString("Argument 2 ('listener') to EventTarget."_s, operation, " must be an object"_s));
}

// Hands `warning` to process.emitWarning; a failing warning path never makes the caller throw.
void emit_process_warning(JSC::JSGlobalObject* global, JSC::JSObject* warning)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    const WebNames& names = web_names(vm);
    // Both lookups read what the script world currently holds, so a replaced or missing process or
    // emitWarning is possible. In that case the warning is silently lost.
    JSC::JSValue process = global->get(global, names.process);
    if (!scope.exception() && process.isObject()) {
        JSC::JSValue emit = JSC::asObject(process)->get(global, names.emitWarning);
        if (!scope.exception() && emit.isCallable()) {
            JSC::MarkedArgumentBuffer arguments;
            arguments.append(warning);
            JSC::call(global, emit, JSC::getCallData(emit), process, arguments);
        }
    }
    if (JSC::Exception* exception = scope.exception(); exception && !vm.isTerminationException(exception))
        scope.clearException();
}

// addEventListener with a null or undefined listener registers nothing and says so as a process
// warning.
void warn_null_listener(JSC::JSGlobalObject* global, JSC::JSValue listener, JSC::JSObject* receiver, const WTF::String& type)
{
    JSC::VM& vm = global->vm();
    // The warning is an Error object that is never thrown. Its name, target and type are ordinary
    // properties that a warning listener can read.
    JSC::JSObject* warning = JSC::createError(global, listener.isNull() ? "addEventListener called with null listener, which has no effect."_s : "addEventListener called with undefined listener, which has no effect."_s);
    warning->putDirect(vm, vm.propertyNames->name, JSC::jsString(vm, WTF::String("AddEventListenerArgumentTypeWarning"_s)), 0);
    warning->putDirect(vm, vm.propertyNames->target, receiver, 0);
    warning->putDirect(vm, vm.propertyNames->type, JSC::jsString(vm, type), 0);
    emit_process_warning(global, warning);
}

// events.defaultMaxListeners as node:events last set it on this thread: the limit of targets that
// were given none of their own.
thread_local double default_max_listeners = 10;

// How node's inspect names a target at depth -1: an abort signal as "[AbortSignal]", any other
// target by its constructor's name.
WTF::String leak_warning_target_name(JSC::JSGlobalObject* global, JSEventTarget* target)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    if (JSC::jsDynamicCast<JSAbortSignal*>(target))
        return "[AbortSignal]"_s;
    WTF::String name;
    // Both reads can run script getters. A failure, or a name that is not a string, falls back to
    // "EventTarget".
    JSC::JSValue constructor = target->script_object()->get(global, vm.propertyNames->constructor);
    if (!scope.exception() && constructor.isObject()) {
        JSC::JSValue value = JSC::asObject(constructor)->get(global, vm.propertyNames->name);
        if (!scope.exception() && value.isString())
            name = value.toWTFString(global);
    }
    if (JSC::Exception* exception = scope.exception(); exception && !vm.isTerminationException(exception))
        scope.clearException();
    return name.isNull() ? "EventTarget"_s : name;
}

// After a new registration: past the target's limit (0 is none) the first time, a
// MaxListenersExceededWarning, as node gives it for its own event targets.
void warn_if_over_limit(JSC::JSGlobalObject* global, JSEventTarget* target, const WTF::String& type, size_t count)
{
    // The global scope's target has no limit a script could raise (it is no node event target).
    if (target->m_max_listeners_warned || target == global_target(global))
        return;
    // A negative value means that the target was given no limit of its own, so the thread's
    // default counts. With the default of 10 the eleventh listener of one type is the first to
    // warn.
    double limit = target->m_max_listeners >= 0 ? target->m_max_listeners : default_max_listeners;
    // Written as a negated comparison so that NaN is caught along with 0 and counts as no limit.
    if (!(limit > 0))
        return;
    if (!(static_cast<double>(count) > limit))
        return;
    // Set before any script runs: emitWarning may itself add listeners to this target and must not
    // cause a second warning. Only the set-limit function can clear it again.
    target->m_max_listeners_warned = true;
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    // Goes through a script number to print as scripts would see it: 10, not 10.000000.
    WTF::String limit_text = JSC::jsNumber(limit).toWTFString(global);
    WTF::String message = makeString("Possible EventTarget memory leak detected. "_s, count, ' ', type, " listeners added to "_s,
        leak_warning_target_name(global, target), ". MaxListeners is "_s, limit_text, ". Use events.setMaxListeners() to increase limit"_s);
    JSC::JSObject* warning = JSC::createError(global, message);
    warning->putDirect(vm, vm.propertyNames->name, JSC::jsString(vm, WTF::String("MaxListenersExceededWarning"_s)), 0);
    warning->putDirect(vm, vm.propertyNames->target, target->script_object(), 0);
    warning->putDirect(vm, vm.propertyNames->type, JSC::jsString(vm, type), 0);
    warning->putDirect(vm, JSC::Identifier::fromString(vm, "count"_s), JSC::jsNumber(static_cast<double>(count)), 0);
    if (JSC::Exception* exception = scope.exception(); exception && !vm.isTerminationException(exception))
        scope.clearException();
    emit_process_warning(global, warning);
}

JSC_DEFINE_HOST_FUNCTION(addEventListener, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSEventTarget* target = this_target(global, scope, frame->thisValue(), "addEventListener"_s);
    if (!target)
        return {};
    if (frame->argumentCount() < 2)
        return throw_not_enough_arguments(global, scope);
    // The type is converted before the listener is checked and the options are read. Each of these
    // steps can throw, so the order decides which error a faulty call gets.
    WTF::String type = frame->argument(0).toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    JSC::JSValue listener = frame->argument(1);
    if (!listener.isUndefinedOrNull() && !listener.isObject())
        return throw_listener_error(global, scope, "addEventListener"_s);
    JSEventTarget::AddOptions options;
    if (!read_add_options(global, scope, frame, options))
        return {};
    // Comes after the options, so a bad signal is still an error when the listener is null.
    // Nothing is registered on this path.
    if (listener.isUndefinedOrNull()) {
        warn_null_listener(global, listener, target->script_object(), type);
        RETURN_IF_EXCEPTION(scope, {});
        return JSC::JSValue::encode(JSC::jsUndefined());
    }
    // 0 means that nothing was added, for a duplicate or an aborted signal, and then no limit is
    // checked.
    if (size_t count = target->add_listener(vm, type, JSC::asObject(listener), options)) {
        warn_if_over_limit(global, target, type, count);
        RETURN_IF_EXCEPTION(scope, {});
    }
    return JSC::JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(removeEventListener, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSEventTarget* target = this_target(global, scope, frame->thisValue(), "removeEventListener"_s);
    if (!target)
        return {};
    if (frame->argumentCount() < 2)
        return throw_not_enough_arguments(global, scope);
    WTF::String type = frame->argument(0).toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    JSC::JSValue listener = frame->argument(1);
    if (!listener.isUndefinedOrNull() && !listener.isObject())
        return throw_listener_error(global, scope, "removeEventListener"_s);
    // Only capture matters for finding a listener, so once, passive and signal are not read at
    // all. A primitive is taken as the capture flag itself.
    JSC::JSValue options_value = frame->argument(2);
    bool capture = false;
    if (options_value.isObject()) {
        JSC::JSValue value = option(global, JSC::asObject(options_value), web_names(vm).capture);
        RETURN_IF_EXCEPTION(scope, {});
        capture = value.toBoolean(global);
    } else if (!options_value.isUndefinedOrNull()) {
        capture = options_value.toBoolean(global);
    }
    // A null listener or one that was never registered is no error; the call then does nothing.
    if (listener.isObject())
        target->remove_listener(type, JSC::asObject(listener), capture);
    return JSC::JSValue::encode(JSC::jsUndefined());
}

// dispatchEvent (builtins/event_classes.js) runs its listener loop in script, so each call is a
// call between script functions. These are its native steps.

// `@eventDispatchBegin(receiver, event, argumentCount)`: checks the call and marks the event as
// dispatched at the target. Returns the target's snapshot for the script loop, or the result of
// dispatchEvent when the dispatch was done here (no listeners, capture listeners, a stop set
// before the dispatch).
JSC_DEFINE_HOST_FUNCTION(eventDispatchBegin, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSEventTarget* target = this_target(global, scope, frame->argument(0), "dispatchEvent"_s);
    if (!target)
        return {};
    // The script half passes the number of arguments it received, because here the event argument
    // is present in any case and could not be told from an omitted one.
    if (JSC::JSValue count = frame->argument(2); !count.isNumber() || count.asNumber() < 1)
        return throw_not_enough_arguments(global, scope);
    auto* event = JSC::jsDynamicCast<JSEvent*>(frame->argument(1));
    if (!event)
        return Host::throwErrorWithCode(global, scope, ErrorCode::ERR_INVALID_ARG_TYPE, "Argument 1 ('event') to EventTarget.dispatchEvent must be an instance of Event"_s);
    // An event has one set of phase and target fields, so it can be in one dispatch at a time. A
    // listener may dispatch another event, but not the one it was given.
    if (event->phase() != 0)
        return Host::throwErrorWithCode(global, scope, ErrorCode::ERR_EVENT_RECURSION, makeString("The event \""_s, event->type(), "\" is already being dispatched"_s));
    // An event sent by a script counts as not trusted, even if the runtime made it and sent it
    // before.
    event->set_flag(JSEvent::trusted_flag, false);
    ListenerEntry* entry = target->entry_of(event->type());
    if (!entry || entry->listeners.isEmpty()) {
        // Without listeners the phase never leaves 0. The target is still set and old stop flags
        // are cleared, so the event looks as it would after a real dispatch.
        event->set_target(vm, target->script_object());
        event->set_flag(JSEvent::stop_propagation_flag, false);
        event->set_flag(JSEvent::stop_immediate_flag, false);
        return JSC::JSValue::encode(JSC::jsBoolean(!event->default_prevented()));
    }
    // With the immediate stop already set only listeners that resist it may run. The native pass
    // checks that for each one, so no snapshot is handed out.
    JSC::JSArray* snapshot = event->stop_immediate() ? nullptr : target->dispatch_snapshot(global, *entry);
    if (!snapshot) {
        target->fire(global, event);
        RETURN_IF_EXCEPTION(scope, {});
        return JSC::JSValue::encode(JSC::jsBoolean(!event->default_prevented()));
    }
    event->set_target(vm, target->script_object());
    event->current_target.set(vm, event, target->script_object());
    event->set_phase(2);
    event->set_flag(JSEvent::dispatching_flag, true);
    // Opens a dispatch that eventDispatchEnd has to close. While the count is above 0, dropped
    // snapshots are retired instead of discarded.
    ++target->m_dispatch_depth;
    return JSC::JSValue::encode(snapshot);
}

// `@eventDispatchEnd(receiver, event)`: the dispatch is over; returns dispatchEvent's result.
JSC_DEFINE_HOST_FUNCTION(eventDispatchEnd, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto* event = JSC::jsDynamicCast<JSEvent*>(frame->argument(1));
    if (!event)
        return JSC::JSValue::encode(JSC::jsUndefined());
    if (JSEventTarget* target = receiver_target(global, frame->argument(0)); target && target->m_dispatch_depth) {
        // Nested dispatches on one target count up and down, for example 1, 2, 1, 0. Retired
        // snapshots may go only at 0, since an outer loop can still be walking one.
        if (!--target->m_dispatch_depth)
            target->m_retired_snapshots.clear();
    }
    event->current_target.clear();
    event->set_flag(JSEvent::stop_propagation_flag, false);
    event->set_flag(JSEvent::stop_immediate_flag, false);
    event->set_phase(0);
    event->set_flag(JSEvent::dispatching_flag, false);
    // The result is false if a listener cancelled the event. That flag is not cleared here, so it
    // can still be read afterwards.
    return JSC::JSValue::encode(JSC::jsBoolean(!event->default_prevented()));
}

// `@eventInvokeListener(receiver, event, snapshot, index)`: calls a registration the script loop
// does not call itself.
JSC_DEFINE_HOST_FUNCTION(eventInvokeListener, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSEventTarget* target = receiver_target(global, frame->argument(0));
    auto* event = JSC::jsDynamicCast<JSEvent*>(frame->argument(1));
    auto* snapshot = JSC::jsDynamicCast<JSC::JSArray*>(frame->argument(2));
    JSC::JSValue index = frame->argument(3);
    // Arguments that do not fit are ignored without an exception.
    if (!target || !event || !snapshot || !index.isUInt32())
        return JSC::JSValue::encode(JSC::jsUndefined());
    // The reference is held during the call, since a once listener drops out of its lists before
    // it runs. An unknown snapshot or an index out of range finds nothing and calls nothing.
    if (RefPtr<Registration> registration = target->snapshot_registration(event->type(), snapshot, index.asUInt32()))
        invoke_registration(target, global, event, *registration);
    return JSC::JSValue::encode(JSC::jsUndefined());
}

// `@eventImmediateStopped(event)`: stopImmediatePropagation() was called.
JSC_DEFINE_HOST_FUNCTION(eventImmediateStopped, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    auto* event = JSC::jsDynamicCast<JSEvent*>(frame->argument(0));
    // Asked by the script loop between listeners; a value that is not an event counts as not
    // stopped.
    return JSC::JSValue::encode(JSC::jsBoolean(event && event->stop_immediate()));
}

// `@reportListenerError(error)`: a listener threw; dispatch goes on.
JSC_DEFINE_HOST_FUNCTION(reportListenerError, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    report_listener_error(global, frame->argument(0));
    return JSC::JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(constructEventTarget, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::Structure* structure = structure_of(global, web_slots::event_target_structure);
    // Only a subclass needs a structure of its own, because its instances inherit from another
    // prototype.
    if (JSC::JSObject* new_target = frame->newTarget().getObject(); new_target && new_target != frame->jsCallee()) {
        // A subclass's targets show their listener types to dispatchEvent's script too.
        structure = shaped_subclass_structure(global, new_target, structure, [](JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSValue prototype, const JSC::ClassInfo*) {
            return JSEventTarget::createPlainStructure(vm, global, prototype);
        });
        RETURN_IF_EXCEPTION(scope, {});
    }
    JSEventTarget* target = JSEventTarget::create(vm, structure);
    // Targets made by scripts get the type record. Those that C++ creates in this code skip this
    // call and keep undefined there.
    target->expose_listener_types();
    return JSC::JSValue::encode(target);
}


// Event members

#define EVENT_GETTER(name, attribute, expression)                                       \
    JSC_DEFINE_HOST_FUNCTION(name, (JSC::JSGlobalObject * global, JSC::CallFrame* frame)) \
    {                                                                                   \
        auto scope = DECLARE_THROW_SCOPE(global->vm());                                 \
        JSEvent* event = attribute_receiver<JSEvent>(global, scope, frame->thisValue(), "Event"_s, attribute);                 \
        if (!event)                                                                     \
            return {};                                                                  \
        JSC::VM& vm = global->vm();                                                     \
        (void)vm;                                                                       \
        return JSC::JSValue::encode(expression);                                        \
    }

// The prototype accessors that stay native. An empty current target is shown as null; the macro's
// receiver check has already run when the expression is evaluated.
EVENT_GETTER(eventCurrentTarget, "currentTarget"_s, event->current_target ? JSC::JSValue(event->current_target.get()) : JSC::jsNull())
EVENT_GETTER(eventTimeStamp, "timeStamp"_s, JSC::jsNumber(event->time_stamp))
EVENT_GETTER(eventIsTrusted, "isTrusted"_s, JSC::jsBoolean(event->trusted()))

// `@eventAttribute(attribute, receiver)`: the script getters' native side (builtins/event_classes.js),
// for events without the inline slots and wrong receivers; attributes by their row of
// event_attributes.def.
enum class EventAttribute : unsigned {
// The enum and the name table below are made from the same list, so a row number from the script
// side selects matching entries in both.
#define KIV_EVENT_ATTRIBUTE(attribute) attribute,
#include "web/event_attributes.def"
#undef KIV_EVENT_ATTRIBUTE
};

JSC_DEFINE_HOST_FUNCTION(eventAttribute, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    static constexpr ASCIILiteral attributes[] = {
#define KIV_EVENT_ATTRIBUTE(attribute) ASCIILiteral::fromLiteralUnsafe(#attribute),
#include "web/event_attributes.def"
#undef KIV_EVENT_ATTRIBUTE
    };
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSC::JSValue which = frame->argument(0);
    // The bound is checked before the number is turned into an enum value or used to index the
    // name table.
    if (!which.isUInt32() || which.asUInt32() >= std::size(attributes))
        return throw_plain_type_error(global, scope);
    auto attribute = static_cast<EventAttribute>(which.asUInt32());
    JSEvent* event = attribute_receiver<JSEvent>(global, scope, frame->argument(1), "Event"_s, attributes[which.asUInt32()]);
    if (!event)
        return {};
    switch (attribute) {
    case EventAttribute::type:
        return JSC::JSValue::encode(event->type_string());
    case EventAttribute::bubbles:
        return JSC::JSValue::encode(JSC::jsBoolean(event->bubbles()));
    case EventAttribute::cancelable:
        return JSC::JSValue::encode(JSC::jsBoolean(event->cancelable()));
    case EventAttribute::composed:
        return JSC::JSValue::encode(JSC::jsBoolean(event->composed()));
    case EventAttribute::defaultPrevented:
        return JSC::JSValue::encode(JSC::jsBoolean(event->default_prevented()));
    case EventAttribute::eventPhase:
        return JSC::JSValue::encode(JSC::jsNumber(event->phase()));
    // srcElement is an alias of target, and returnValue below is the inverse of defaultPrevented.
    case EventAttribute::target:
    case EventAttribute::srcElement:
        return JSC::JSValue::encode(event->target() ? JSC::JSValue(event->target()) : JSC::jsNull());
    case EventAttribute::returnValue:
        return JSC::JSValue::encode(JSC::jsBoolean(!event->default_prevented()));
    // Either kind of stop reads as true, although the two are separate flags.
    case EventAttribute::cancelBubble:
        return JSC::JSValue::encode(JSC::jsBoolean(event->stop_propagation() || event->stop_immediate()));
    }
    return JSC::JSValue::encode(JSC::jsUndefined());
}

// Sets canceled when the event is cancelable and no passive listener runs.
void cancel(JSEvent* event)
{
    if (event->cancelable() && !event->in_passive_listener())
        event->set_flag(JSEvent::default_prevented_flag, true);
}

JSC_DEFINE_HOST_FUNCTION(eventSetCancelBubble, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    auto* event = attribute_receiver<JSEvent>(global, scope, frame->thisValue(), "Event"_s, "cancelBubble"_s, true);
    if (!event)
        return {};
    // Assigning true stops propagation; assigning false has no effect and cannot take a stop back.
    if (frame->argument(0).toBoolean(global))
        event->set_flag(JSEvent::stop_propagation_flag, true);
    return JSC::JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(eventSetReturnValue, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    auto* event = attribute_receiver<JSEvent>(global, scope, frame->thisValue(), "Event"_s, "returnValue"_s, true);
    if (!event)
        return {};
    // The mirror image of cancelBubble: only false does something, under the same conditions as
    // preventDefault.
    if (!frame->argument(0).toBoolean(global))
        cancel(event);
    return JSC::JSValue::encode(JSC::jsUndefined());
}

// util.inspect's view of events and targets, as node's: the constructor's name, then for an event
// its own type, defaultPrevented, cancelable and timeStamp (not what a subclass's getters give),
// for a target `{}`. Past the depth, the name alone.
JSC::EncodedJSValue inspect_event_or_target(JSC::JSGlobalObject* global, JSC::CallFrame* frame, JSEvent* event)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    auto call = inspect_call(global, scope, frame, true);
    if (!call)
        return {};
    JSC::JSObject* receiver = JSC::asObject(frame->thisValue());
    // The name comes from the receiver's constructor property, so a subclass shows its own. Each
    // of these reads can run script, and a missing constructor throws when undefined is converted
    // to an object.
    JSC::JSValue constructor = receiver->get(global, vm.propertyNames->constructor);
    RETURN_IF_EXCEPTION(scope, {});
    JSC::JSObject* constructor_object = constructor.toObject(global);
    RETURN_IF_EXCEPTION(scope, {});
    JSC::JSValue name = constructor_object->get(global, vm.propertyNames->name);
    RETURN_IF_EXCEPTION(scope, {});
    if (inspect_past_depth(*call))
        return JSC::JSValue::encode(name);
    WTF::String name_text = name.toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    // An empty object shows as `{}` at any depth.
    if (!event)
        return JSC::JSValue::encode(JSC::jsString(vm, makeString(name_text, " {}"_s)));
    // A temporary object holds the values to print, taken from the cell's fields, and the
    // inspector formats it with the settings of the call.
    JSC::JSObject* shown = JSC::constructEmptyObject(global);
    shown->putDirect(vm, vm.propertyNames->type, event->type_string());
    shown->putDirect(vm, JSC::Identifier::fromString(vm, "defaultPrevented"_s), JSC::jsBoolean(event->default_prevented()));
    shown->putDirect(vm, web_names(vm).cancelable, JSC::jsBoolean(event->cancelable()));
    shown->putDirect(vm, JSC::Identifier::fromString(vm, "timeStamp"_s), JSC::jsNumber(event->time_stamp));
    WTF::String text = inspect_text(global, scope, *call, shown);
    RETURN_IF_EXCEPTION(scope, {});
    return JSC::JSValue::encode(JSC::jsString(vm, makeString(name_text, ' ', text)));
}

JSC_DEFINE_HOST_FUNCTION(eventInspect, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto* event = JSC::jsDynamicCast<JSEvent*>(frame->thisValue());
    if (!event) {
        auto scope = DECLARE_THROW_SCOPE(global->vm());
        // Other than a target, an event has to be a real cell of the class, because its stored
        // state is printed.
        return Host::throwErrorWithCode(global, scope, ErrorCode::ERR_INVALID_THIS, "Value of \"this\" must be of type Event"_s);
    }
    return inspect_event_or_target(global, frame, event);
}

// A target, or as node any object with EventTarget.prototype in its chain (the view shows no state).
bool inspected_as_target(JSC::JSGlobalObject* global, JSC::JSValue value)
{
    if (JSC::jsDynamicCast<JSEventTarget*>(value))
        return true;
    if (!value.isObject())
        return false;
    // Walks the prototype chain, so Object.create(EventTarget.prototype) is accepted too. The loop
    // ends when the next prototype is null, as getObject then gives null.
    JSC::JSValue prototype = structure_of(global, web_slots::event_target_structure)->storedPrototype();
    for (JSC::JSObject* object = JSC::asObject(value); object;) {
        // Proxies are not looked through.
        JSC::JSValue next = object->type() == JSC::ProxyObjectType ? JSC::jsNull() : object->getPrototypeDirect();
        if (next == prototype)
            return true;
        object = next.getObject();
    }
    return false;
}

JSC_DEFINE_HOST_FUNCTION(eventTargetInspect, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    if (!inspected_as_target(global, frame->thisValue())) {
        auto scope = DECLARE_THROW_SCOPE(global->vm());
        return Host::throwErrorWithCode(global, scope, ErrorCode::ERR_INVALID_THIS, "Value of \"this\" must be of type EventTarget"_s);
    }
    return inspect_event_or_target(global, frame, nullptr);
}

JSC_DEFINE_HOST_FUNCTION(eventComposedPath, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSEvent* event = operation_receiver<JSEvent>(global, scope, frame->thisValue(), "Event"_s, "composedPath"_s);
    if (!event)
        return {};
    JSC::JSArray* path = JSC::constructEmptyArray(global, nullptr);
    RETURN_IF_EXCEPTION(scope, {});
    // While a dispatch runs the path has one element, the current target; before and after it is
    // empty.
    if (event->phase() != 0 && event->current_target) {
        path->putDirectIndex(global, 0, event->current_target.get());
        RETURN_IF_EXCEPTION(scope, {});
    }
    return JSC::JSValue::encode(path);
}

JSC_DEFINE_HOST_FUNCTION(eventPreventDefault, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSEvent* event = operation_receiver<JSEvent>(global, scope, frame->thisValue(), "Event"_s, "preventDefault"_s);
    if (!event)
        return {};
    cancel(event);
    return JSC::JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(eventStopPropagation, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSEvent* event = operation_receiver<JSEvent>(global, scope, frame->thisValue(), "Event"_s, "stopPropagation"_s);
    if (!event)
        return {};
    event->set_flag(JSEvent::stop_propagation_flag, true);
    return JSC::JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(eventStopImmediatePropagation, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSEvent* event = operation_receiver<JSEvent>(global, scope, frame->thisValue(), "Event"_s, "stopImmediatePropagation"_s);
    if (!event)
        return {};
    // Only the immediate flag is set. The dispatch loops ask for it before calling the next
    // listener, and cancelBubble reports it as well.
    event->set_flag(JSEvent::stop_immediate_flag, true);
    return JSC::JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(eventInitEvent, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSEvent* event = operation_receiver<JSEvent>(global, scope, frame->thisValue(), "Event"_s, "initEvent"_s);
    if (!event)
        return {};
    if (frame->argumentCount() < 1)
        return throw_not_enough_arguments(global, scope);
    // Conversion errors are thrown even during a dispatch, since the phase is tested only
    // afterwards.
    JSC::JSString* type = event_type_string(global, frame->argument(0));
    RETURN_IF_EXCEPTION(scope, {});
    bool bubbles = frame->argument(1).toBoolean(global);
    bool cancelable = frame->argument(2).toBoolean(global);
    // Changes nothing while the event is being dispatched.
    if (event->phase() == 0)
        event->reinitialize(global->vm(), type, bubbles, cancelable);
    return JSC::JSValue::encode(JSC::jsUndefined());
}

// The Event constructor (builtins/event_classes.js) reads its init dictionary in script; these are
// its native steps.

// `@eventCreate(newTarget, type, flags)`: `type` a string, flags 1 bubbles, 2 cancelable, 4 composed.
JSC_DEFINE_HOST_FUNCTION(eventCreate, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue type_value = frame->argument(1);
    // The script half converts the type beforehand, so anything but a string is a wrong call. Its
    // characters are then resolved, as in event_type_string.
    if (!type_value.isString())
        return throw_plain_type_error(global, scope);
    JSC::JSString* type = JSC::asString(type_value);
    type->value(global);
    RETURN_IF_EXCEPTION(scope, {});
    GlobalObject* runtime = Host::defaultGlobalObject(global);
    JSC::Structure* structure = JSC::jsCast<JSC::Structure*>(runtime->lazyValue(web_slots::event_structure));
    JSC::JSObject* new_target = frame->argument(0).getObject();
    // Uses the constructor slot only if it has been made, so the comparison builds nothing.
    if (new_target && new_target != runtime->lazyValueIfMade(web_slots::event_constructor)) {
        // A subclass's events keep their state in inline slots too, for the script fast paths.
        structure = shaped_subclass_structure(global, new_target, structure, JSEvent::createEventStructure);
        RETURN_IF_EXCEPTION(scope, {});
    }
    int32_t flags = frame->argument(2).isInt32() ? frame->argument(2).asInt32() : 0;
    JSEvent* event = JSEvent::create(vm, structure, type);
    // The mask lets through the three init flags, together 7. A value of 9 would leave just 1, so
    // this argument cannot set trusted or dispatching bits.
    event->set_flags(flags & (JSEvent::bubbles_flag | JSEvent::cancelable_flag | JSEvent::composed_flag));
    return JSC::JSValue::encode(event);
}

JSC_DEFINE_HOST_FUNCTION(eventTypeString, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    // A failed conversion returns a null pointer, which encodes as the empty value while the
    // exception is pending.
    return JSC::JSValue::encode(event_type_string(global, frame->argument(0)));
}

// The failures `@throwEventConstructorError` reports, by their rows in event_constructor_errors.def.
enum class EventConstructorError : int32_t {
#define KIV_EVENT_CONSTRUCTOR_ERROR(name) name,
#include "web/event_constructor_errors.def"
#undef KIV_EVENT_CONSTRUCTOR_ERROR
};

// `@throwEventConstructorError(failure, init)`.
JSC_DEFINE_HOST_FUNCTION(throwEventConstructorError, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    // An argument that is not an integer is read as row 0, and a row without a case of its own
    // ends in the illegal constructor error.
    switch (static_cast<EventConstructorError>(frame->argument(0).isInt32() ? frame->argument(0).asInt32() : 0)) {
    case EventConstructorError::no_type:
        return throw_not_enough_arguments(global, scope);
    case EventConstructorError::init_not_object:
        return throwInvalidArgTypeError(scope, global, "options"_s, "object"_s, frame->argument(1));
    default:
        return throw_illegal_constructor(global, scope, "Event"_s);
    }
}

}  // namespace

void put_function(JSC::VM& vm, GlobalObject* global, JSC::JSObject* object, ASCIILiteral name, unsigned length, JSC::NativeFunction function)
{
    // Attributes of 0 make the method writable, enumerable and configurable.
    object->putDirect(vm, JSC::Identifier::fromString(vm, name), JSC::JSFunction::create(vm, global, length, name, function, JSC::ImplementationVisibility::Public), 0);
}

void put_accessor(JSC::VM& vm, GlobalObject* global, JSC::JSObject* object, ASCIILiteral name, JSC::NativeFunction get, JSC::NativeFunction set)
{
    // The functions are named "get x" and "set x", as accessors are in the language. Without a
    // setter the pair holds none, and an assignment to the property does not reach the cell.
    auto* getter = JSC::JSFunction::create(vm, global, 0, makeString("get "_s, name), get, JSC::ImplementationVisibility::Public);
    auto* setter = set ? JSC::JSFunction::create(vm, global, 1, makeString("set "_s, name), set, JSC::ImplementationVisibility::Public) : nullptr;
    object->putDirectAccessor(global, JSC::Identifier::fromString(vm, name), JSC::GetterSetter::create(vm, global, getter, setter), static_cast<unsigned>(JSC::PropertyAttribute::Accessor));
}

void put_getter(JSC::VM& vm, GlobalObject* global, JSC::JSObject* object, ASCIILiteral name, JSC::NativeFunction get)
{
    put_accessor(vm, global, object, name, get, nullptr);
}

void put_inspect(JSC::VM& vm, GlobalObject* global, JSC::JSObject* prototype, JSC::NativeFunction inspect)
{
    // Takes the symbol from the VM's registry, so it is the one scripts get from Symbol.for with
    // the same key.
    const JSC::Identifier key = JSC::Identifier::fromUid(vm.symbolRegistry().symbolForKey("nodejs.util.inspect.custom"_s));
    prototype->putDirect(vm, key, JSC::JSFunction::create(vm, global, 2, "[nodejs.util.inspect.custom]"_s, inspect, JSC::ImplementationVisibility::Public), static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
}

JSC::Structure* instance_structure(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSC::CallFrame* frame, unsigned slot)
{
    JSC::Structure* structure = structure_of(global, slot);
    // For classes without inline state. Those that need the extra slots for a subclass go through
    // shaped_subclass_structure instead.
    if (JSC::JSObject* new_target = frame->newTarget().getObject(); new_target && new_target != frame->jsCallee()) {
        structure = JSC::InternalFunction::createSubclassStructure(global, new_target, structure);
        RETURN_IF_EXCEPTION(scope, nullptr);
    }
    return structure;
}

JSC::Structure* shaped_subclass_structure(JSC::JSGlobalObject* global, JSC::JSObject* new_target, JSC::Structure* base, StructureMaker make)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    auto* function = JSC::jsDynamicCast<JSC::JSFunction*>(new_target);
    // Other constructors (bound, native, a proxy) as new.target are rare: the engine's structure.
    if (!function || !function->canUseAllocationProfiles()) [[unlikely]]
        RELEASE_AND_RETURN(scope, JSC::InternalFunction::createSubclassStructure(global, new_target, base));
    JSC::JSGlobalObject* base_global = base->globalObject();
    // The structure made for a subclass is cached on its constructor function, so later instances
    // skip the prototype lookup.
    JSC::FunctionRareData* rare_data = function->ensureRareData(vm);
    // The same class and the same properties: one of ours, not one the engine made.
    JSC::Structure* cached = rare_data->internalFunctionAllocationStructure();
    if (cached && cached->classInfoForCells() == base->classInfoForCells() && cached->globalObject() == base_global
        && cached->inlineCapacity() == base->inlineCapacity() && cached->maxOffset() == base->maxOffset()) [[likely]]
        return cached;
    // This read can run a getter. If the value is not an object, instances use the base structure
    // and with it the base prototype.
    JSC::JSValue prototype = function->get(global, vm.propertyNames->prototype);
    RETURN_IF_EXCEPTION(scope, nullptr);
    if (!prototype.isObject())
        return base;
    // The caller's maker gives the subclass the same property layout as the base. The engine's own
    // subclass structure would lack those slots, and the check of the cached one compares capacity
    // and offsets for this reason.
    JSC::Structure* structure = make(vm, base_global, prototype, base->classInfoForCells());
    // Given a structure with the prototype asked for, the profile keeps that structure.
    return rare_data->createInternalFunctionAllocationStructureFromBase(vm, base_global, JSC::asObject(prototype), structure);
}

void link_constructor(JSC::VM& vm, JSC::JSObject* constructor, JSC::JSObject* prototype, ASCIILiteral name)
{
    // The two objects point at each other: the prototype link is fixed for good, while constructor
    // can be overwritten. The tag is what Object.prototype.toString prints, such as [object
    // Event].
    constructor->putDirect(vm, vm.propertyNames->prototype, prototype, static_cast<unsigned>(JSC::PropertyAttribute::DontEnum | JSC::PropertyAttribute::DontDelete | JSC::PropertyAttribute::ReadOnly));
    prototype->putDirect(vm, vm.propertyNames->constructor, constructor, static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
    prototype->putDirect(vm, vm.propertyNames->toStringTagSymbol, JSC::jsString(vm, WTF::String(name)), static_cast<unsigned>(JSC::PropertyAttribute::DontEnum | JSC::PropertyAttribute::ReadOnly));
}

JSC_DEFINE_HOST_FUNCTION(callWithoutNew, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // One function serves several classes: the name in the message is that of the constructor that
    // was called.
    WTF::String name = JSC::jsCast<JSC::JSFunction*>(frame->jsCallee())->name(vm);
    return Host::throwErrorWithCode(global, scope, ErrorCode::ERR_ILLEGAL_CONSTRUCTOR, makeString("Use `new "_s, name, "(...)` instead of `"_s, name, "(...)`"_s));
}

void throw_attribute_receiver_error(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, ASCIILiteral interface, ASCIILiteral attribute, bool setter)
{
    JSC::throwTypeError(global, scope, makeString("The "_s, interface, '.', attribute, setter ? " setter"_s : " getter"_s, " can only be used on instances of "_s, interface));
}

JSC::EncodedJSValue throw_this_error(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, ASCIILiteral interface, ASCIILiteral operation)
{
    return Host::throwErrorWithCode(global, scope, ErrorCode::ERR_INVALID_THIS, makeString("Can only call "_s, interface, '.', operation, " on instances of "_s, interface));
}

JSC::EncodedJSValue throw_not_enough_arguments(JSC::JSGlobalObject* global, JSC::ThrowScope& scope)
{
    return Host::throwErrorWithCode(global, scope, ErrorCode::ERR_MISSING_ARGS, "Not enough arguments"_s);
}

JSC::JSCell* constructor_made_with(GlobalObject* global, unsigned structure_slot, unsigned constructor_slot)
{
    // Called for its side effect: the structure's initializer stores the constructor in its slot.
    // The second lookup must not run an initializer, since this function is itself called from the
    // one for the constructor slot.
    global->lazyValue(structure_slot);
    return global->lazyValueIfMade(constructor_slot);
}

JSC::EncodedJSValue throw_illegal_constructor(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, ASCIILiteral name)
{
    return Host::throwErrorWithCode(global, scope, ErrorCode::ERR_ILLEGAL_CONSTRUCTOR, makeString("Use `new "_s, name, "(...)` instead of `"_s, name, "(...)`"_s));
}

JSC::EncodedJSValue throw_plain_type_error(JSC::JSGlobalObject* global, JSC::ThrowScope& scope)
{
    JSC::throwTypeError(global, scope, "Type error"_s);
    // The empty value lets a host function throw and return in one statement.
    return {};
}

JSEvent* create_trusted_event(JSC::JSGlobalObject* global, const WTF::String& type)
{
    JSC::VM& vm = global->vm();
    JSEvent* event = JSEvent::create(vm, structure_of(global, web_slots::event_structure), JSC::jsString(vm, type));
    // Creation does not set the flag, so events for scripts and for the runtime share one path and
    // differ only in this line.
    event->set_flag(JSEvent::trusted_flag, true);
    return event;
}


namespace {

// (n, target, resetWarned): node:events keeps a target's limit, or with no target the default one,
// in step with the limit it shows scripts; n was validated there.
JSC_DEFINE_HOST_FUNCTION(eventTargetSetMaxListeners, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::JSValue limit = frame->argument(0);
    // Called by node:events after its own validation, so a value that is not a number is ignored
    // instead of thrown.
    if (!limit.isNumber())
        return JSC::JSValue::encode(JSC::jsUndefined());
    if (frame->argument(1).isUndefined()) {
        // Applies to this thread and to targets without a limit of their own. Warnings that were
        // already given are not reset.
        default_max_listeners = limit.asNumber();
        return JSC::JSValue::encode(JSC::jsUndefined());
    }
    if (auto* target = as_target(frame->argument(1))) {
        target->m_max_listeners = limit.asNumber();
        // On request the target may warn once more, now against the new limit.
        if (frame->argument(2).toBoolean(global))
            target->m_max_listeners_warned = false;
    }
    return JSC::JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(eventTargetListenersCount, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    // The global object is not accepted here.
    auto* target = as_target(frame->argument(0));
    // undefined tells the caller that the value is no event target, as distinct from 0 for a
    // target without listeners of this type.
    if (!target)
        return JSC::JSValue::encode(JSC::jsUndefined());
    WTF::String type = frame->argument(1).toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    for (auto& entry : target->m_entries) {
        if (entry.type == type)
            return JSC::JSValue::encode(JSC::jsNumber(entry.listeners.size()));
    }
    return JSC::JSValue::encode(JSC::jsNumber(0));
}

JSC_DEFINE_HOST_FUNCTION(nodeEventsGetEventListeners, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    if (frame->argumentCount() < 2) {
        JSC::throwTypeError(global, scope, "getEventListeners needs 2 arguments"_s);
        return {};
    }
    WTF::String type = frame->argument(1).toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    auto* target = as_target(frame->argument(0));
    if (!target)
        return Host::throwErrorWithCode(global, scope, ErrorCode::ERR_INVALID_ARG_TYPE, "ERR_INVALID_ARG_TYPE: first argument must be of type EventEmitter"_s);
    JSC::JSArray* result = JSC::constructEmptyArray(global, nullptr);
    RETURN_IF_EXCEPTION(scope, {});
    for (auto& entry : target->m_entries) {
        if (entry.type != type)
            continue;
        unsigned index = 0;
        for (auto& registration : entry.listeners) {
            // A registration without a callback is left out, and the index advances only for
            // stored ones, so the array has no holes.
            if (JSC::JSObject* callback = registration->callback.get()) {
                result->putDirectIndex(global, index++, callback);
                RETURN_IF_EXCEPTION(scope, {});
            }
        }
        break;
    }
    return JSC::JSValue::encode(result);
}

}  // namespace

bool global_scope_has_listeners(GlobalObject* global, const char* type)
{
    return global_target(global)->has_listeners(WTF::String::fromUTF8(type));
}

bool dispatch_global_scope_message(GlobalObject* global, const char* type, EncodedJSValue data)
{
    JSC::VM& vm = global->vm();
    JSEvent* event = create_trusted_event(global, WTF::String::fromUTF8(type));
    JSC::JSValue value = bridge::decode(data);
    // data is an ordinary own property of the event and not a field of the cell; an empty value
    // from the native side becomes null.
    event->putDirect(vm, web_names(vm).data, value ? value : JSC::jsNull());
    global_target(global)->fire(global, event);
    // false means that the VM is stopping and the caller should run no more script. A listener
    // that threw does not count, since its error has been reported.
    return !(vm.hasPendingTerminationException() || vm.hasTerminationRequest());
}

void mark_event_dispatch(EncodedJSValue event, EncodedJSValue target, bool dispatching)
{
    auto* native = JSC::jsDynamicCast<JSEvent*>(bridge::decode(event));
    JSC::JSValue object = bridge::decode(target);
    if (!native || !object.isObject())
        return;
    JSC::VM& vm = native->vm();
    // For a native caller that runs the listeners itself: called with true before and with false
    // after. In between the event counts as being dispatched, so a script that dispatches it again
    // gets the recursion error.
    if (dispatching) {
        native->set_target(vm, JSC::asObject(object));
        native->current_target.set(vm, native, JSC::asObject(object));
        native->set_flag(JSEvent::trusted_flag, true);
        native->set_phase(2);
        native->set_flag(JSEvent::dispatching_flag, true);
    } else {
        native->current_target.clear();
        native->set_phase(0);
        native->set_flag(JSEvent::dispatching_flag, false);
    }
}

uint32_t listener_version(JSC::JSValue value)
{
    auto* target = JSC::jsDynamicCast<JSEventTarget*>(value);
    // The number grows with each listener added or removed, so a caller can compare two readings
    // to see whether a cached list is still current. A value that is no target gives 0.
    return target ? target->m_version : 0;
}

JSC::JSValue plain_node_listeners(JSC::JSGlobalObject* global, JSC::JSValue value, const WTF::String& type)
{
    auto* target = JSC::jsDynamicCast<JSEventTarget*>(value);
    if (!target)
        return JSC::jsUndefined();
    JSC::MarkedArgumentBuffer callbacks;
    for (auto& entry : target->m_entries) {
        if (entry.type != type)
            continue;
        for (auto& registration : entry.listeners) {
            // All or nothing: a single listener that needs more than a plain call with the node
            // value makes the result undefined. No listeners at all gives an empty array, which is
            // a different answer.
            if (!registration->node_style || registration->once || registration->capture || !registration->callback || !registration->callback->isCallable())
                return JSC::jsUndefined();
            callbacks.append(registration->callback.get());
        }
        break;
    }
    if (callbacks.hasOverflowed())
        return JSC::jsUndefined();
    return JSC::constructArray(global, static_cast<JSC::ArrayAllocationProfile*>(nullptr), callbacks);
}

bool dispatch_global_scope_event(GlobalObject* global, EncodedJSValue event)
{
    JSC::VM& vm = global->vm();
    auto* native = JSC::jsDynamicCast<JSEvent*>(bridge::decode(event));
    // A value that is not an event is skipped and counts as success, since true only says that the
    // VM may go on.
    if (!native)
        return true;
    native->set_flag(JSEvent::trusted_flag, true);
    global_target(global)->fire(global, native);
    return !(vm.hasPendingTerminationException() || vm.hasTerminationRequest());
}

EncodedJSValue global_scope_handler(GlobalObject* global, const char* type)
{
    Registration* handler = global_target(global)->attribute_listener(WTF::String::fromUTF8(type));
    // null stands for no handler, as scripts expect from an on... property.
    return bridge::encode(handler && handler->callback ? JSC::JSValue(handler->callback.get()) : JSC::jsNull());
}

void set_global_scope_handler(GlobalObject* global, const char* type, EncodedJSValue handler)
{
    // A handler that is not an object removes the present one.
    global_target(global)->set_attribute_listener(global->vm(), WTF::String::fromUTF8(type), bridge::decode(handler));
}

void set_event_target_resolver(EventTargetResolver resolver)
{
    // A single resolver exists at a time: a later call replaces the earlier one.
    target_resolver.store(resolver, std::memory_order_release);
}

JSC::JSObject* event_target_constructor(GlobalObject* global)
{
    return JSC::jsCast<JSC::JSObject*>(global->lazyValue(web_slots::event_target_constructor));
}

JSC::JSObject* create_event_target_for(GlobalObject* global, JSC::JSObject* object)
{
    JSC::VM& vm = global->vm();
    JSEventTarget* target = JSEventTarget::create(vm, structure_of(global, web_slots::event_target_structure));
    // Ties the target to the object it acts for. Listeners then see that object as `this` and as
    // the event's target, while the registrations stay in the hidden target.
    target->m_script_object.set(vm, target, object);
    return target;
}

bool target_has_listeners(JSC::JSObject* object, const WTF::String& type)
{
    auto* target = JSC::jsDynamicCast<JSEventTarget*>(object);
    return target && target->has_listeners(type);
}

bool dispatch_trusted_event(JSC::JSGlobalObject* global, JSC::JSObject* object, JSC::JSObject* event_object)
{
    JSC::VM& vm = global->vm();
    auto* target = JSC::jsDynamicCast<JSEventTarget*>(object);
    auto* event = JSC::jsDynamicCast<JSEvent*>(event_object);
    // With nothing to dispatch the answer is true, the same as after an undisturbed dispatch.
    if (!target || !event)
        return true;
    event->set_flag(JSEvent::trusted_flag, true);
    target->fire(global, event);
    return !(vm.hasPendingTerminationException() || vm.hasTerminationRequest());
}

EncodedJSValue target_handler(JSC::JSObject* object, const WTF::String& type)
{
    auto* target = JSC::jsDynamicCast<JSEventTarget*>(object);
    Registration* handler = target ? target->attribute_listener(type) : nullptr;
    // Without a target or a handler the result is null, so the caller can hand it to a script as
    // it is.
    return bridge::encode(handler && handler->callback ? JSC::JSValue(handler->callback.get()) : JSC::jsNull());
}

void set_target_handler(JSC::JSGlobalObject* global, JSC::JSObject* object, const WTF::String& type, EncodedJSValue handler)
{
    if (auto* target = JSC::jsDynamicCast<JSEventTarget*>(object))
        target->set_attribute_listener(global->vm(), type, bridge::decode(handler));
}

JSC::JSObject* create_event(JSC::JSGlobalObject* global, const WTF::String& type)
{
    return create_trusted_event(global, type);
}

JSC::JSValue create_event_listeners_count_function(GlobalObject* global)
{
    return JSC::JSFunction::create(global->vm(), global, 2, "jsEventTargetGetEventListenersCount"_s, eventTargetListenersCount, JSC::ImplementationVisibility::Public);
}

JSC::JSValue create_set_max_listeners_function(GlobalObject* global)
{
    return JSC::JSFunction::create(global->vm(), global, 3, "jsEventTargetSetMaxListeners"_s, eventTargetSetMaxListeners, JSC::ImplementationVisibility::Public);
}

JSC::JSValue create_get_event_listeners_function(GlobalObject* global)
{
    return JSC::JSFunction::create(global->vm(), global, 1, "jsFunctionNodeEventsGetEventListeners"_s, nodeEventsGetEventListeners, JSC::ImplementationVisibility::Public);
}

JSC::Structure* structure_of(JSC::JSGlobalObject* global, unsigned slot)
{
    GlobalObject* runtime = Host::defaultGlobalObject(global);
    // Runs the slot's initializer on first use. The slot must hold a structure, as the cast does
    // not allow for anything else.
    return JSC::jsCast<JSC::Structure*>(runtime->lazyValue(slot));
}

namespace {

// The private natives of the script halves of Event and dispatchEvent, on the global object they
// are made for; whichever of the two is made first installs them.
void install_dispatch_steps(JSC::VM& vm, GlobalObject* global)
{
    const auto& names = WebCore::JSVMClientData::from(vm)->builtinNames();
    // The presence of one of the functions stands for the whole group. They sit on the global
    // object under private names, where the built-in script code finds them and other scripts do
    // not.
    if (global->getDirect(vm, names.eventCreatePrivateName()))
        return;
    unsigned attributes = JSC::PropertyAttribute::ReadOnly | JSC::PropertyAttribute::DontEnum | JSC::PropertyAttribute::DontDelete;
    auto put = [&](const JSC::Identifier& name, unsigned length, JSC::NativeFunction function) {
        global->putDirect(vm, name, JSC::JSFunction::create(vm, global, length, name.string(), function, JSC::ImplementationVisibility::Private), attributes);
    };
    put(names.eventDispatchBeginPrivateName(), 3, eventDispatchBegin);
    put(names.eventDispatchEndPrivateName(), 2, eventDispatchEnd);
    put(names.eventInvokeListenerPrivateName(), 4, eventInvokeListener);
    put(names.eventImmediateStoppedPrivateName(), 1, eventImmediateStopped);
    put(names.reportListenerErrorPrivateName(), 1, reportListenerError);
    put(names.eventCreatePrivateName(), 3, eventCreate);
    put(names.eventTypeStringPrivateName(), 1, eventTypeString);
    put(names.throwEventConstructorErrorPrivateName(), 2, throwEventConstructorError);
    put(names.eventAttributePrivateName(), 2, eventAttribute);
}

}  // namespace

void install_event_target()
{
    Host::register_lazy_value(web_slots::event_target_structure, [](GlobalObject* global, JSC::VM& vm) -> JSC::JSCell* {
        JSC::JSObject* prototype = JSC::constructEmptyObject(global);
        put_function(vm, global, prototype, "addEventListener"_s, 2, addEventListener);
        put_function(vm, global, prototype, "removeEventListener"_s, 2, removeEventListener);
        // The script half of dispatchEvent calls these natives, so they have to be in place before
        // the function can run.
        install_dispatch_steps(vm, global);
        put_inspect(vm, global, prototype, eventTargetInspect);
        prototype->putDirect(vm, JSC::Identifier::fromString(vm, "dispatchEvent"_s), builtins::create_builtin_function(global, builtins::BuiltinFunctionId::eventClassesDispatchEvent), 0);
        auto* constructor = JSC::JSFunction::create(vm, global, 0, "EventTarget"_s, callWithoutNew, JSC::ImplementationVisibility::Public, JSC::NoIntrinsic, constructEventTarget);
        link_constructor(vm, constructor, prototype, "EventTarget"_s);
        global->setLazyValue(web_slots::event_target_constructor, constructor);
        // The returned structure carries the type record's property, which JSEventTarget::create
        // recognises by its out-of-line capacity.
        return JSEventTarget::createPlainStructure(vm, global, prototype);
    });
    Host::register_lazy_value(web_slots::event_structure, [](GlobalObject* global, JSC::VM& vm) -> JSC::JSCell* {
        JSC::JSObject* prototype = JSC::constructEmptyObject(global);
        // Most getters are script functions over the event's slots, which the engine inlines.
        using builtins::BuiltinFunctionId;
        // Pairs a script getter with an optional native setter. Only cancelBubble and returnValue
        // have one; the others are read-only.
        auto script_getter = [&](ASCIILiteral name, BuiltinFunctionId getter, JSC::NativeFunction set = nullptr) {
            auto* setter = set ? JSC::JSFunction::create(vm, global, 1, makeString("set "_s, name), set, JSC::ImplementationVisibility::Public) : nullptr;
            prototype->putDirectAccessor(global, JSC::Identifier::fromString(vm, name), JSC::GetterSetter::create(vm, global, builtins::create_builtin_function(global, getter), setter), static_cast<unsigned>(JSC::PropertyAttribute::Accessor));
        };
        script_getter("type"_s, BuiltinFunctionId::eventClassesType);
        script_getter("target"_s, BuiltinFunctionId::eventClassesTarget);
        put_getter(vm, global, prototype, "currentTarget"_s, eventCurrentTarget);
        script_getter("eventPhase"_s, BuiltinFunctionId::eventClassesEventPhase);
        script_getter("cancelBubble"_s, BuiltinFunctionId::eventClassesCancelBubble, eventSetCancelBubble);
        script_getter("bubbles"_s, BuiltinFunctionId::eventClassesBubbles);
        script_getter("cancelable"_s, BuiltinFunctionId::eventClassesCancelable);
        script_getter("defaultPrevented"_s, BuiltinFunctionId::eventClassesDefaultPrevented);
        script_getter("composed"_s, BuiltinFunctionId::eventClassesComposed);
        put_getter(vm, global, prototype, "timeStamp"_s, eventTimeStamp);
        script_getter("srcElement"_s, BuiltinFunctionId::eventClassesSrcElement);
        script_getter("returnValue"_s, BuiltinFunctionId::eventClassesReturnValue, eventSetReturnValue);
        put_function(vm, global, prototype, "composedPath"_s, 0, eventComposedPath);
        put_function(vm, global, prototype, "stopPropagation"_s, 0, eventStopPropagation);
        put_function(vm, global, prototype, "stopImmediatePropagation"_s, 0, eventStopImmediatePropagation);
        put_function(vm, global, prototype, "preventDefault"_s, 0, eventPreventDefault);
        put_function(vm, global, prototype, "initEvent"_s, 1, eventInitEvent);
        put_inspect(vm, global, prototype, eventInspect);
        // Event may be built before EventTarget or after it, and the call does nothing the second
        // time.
        install_dispatch_steps(vm, global);
        JSC::JSFunction* constructor = builtins::create_builtin_function(global, builtins::BuiltinFunctionId::eventClassesEvent);
        link_constructor(vm, constructor, prototype, "Event"_s);
        global->setLazyValue(web_slots::event_constructor, constructor);
        static constexpr std::pair<ASCIILiteral, int> phases[] = { { "NONE"_s, 0 }, { "CAPTURING_PHASE"_s, 1 }, { "AT_TARGET"_s, 2 }, { "BUBBLING_PHASE"_s, 3 } };
        // The phase numbers go on both objects, enumerable and fixed. Of these only 0 and 2 are
        // set by the dispatch code here.
        for (auto& [name, value] : phases) {
            auto attributes = static_cast<unsigned>(JSC::PropertyAttribute::ReadOnly | JSC::PropertyAttribute::DontDelete);
            constructor->putDirect(vm, JSC::Identifier::fromString(vm, name), JSC::jsNumber(value), attributes);
            prototype->putDirect(vm, JSC::Identifier::fromString(vm, name), JSC::jsNumber(value), attributes);
        }
        return JSEvent::createStructure(vm, global, prototype);
    });
    Host::register_lazy_value(web_slots::event_target_constructor, [](GlobalObject* global, JSC::VM&) -> JSC::JSCell* {
        return constructor_made_with(global, web_slots::event_target_structure, web_slots::event_target_constructor);
    });
    Host::register_lazy_value(web_slots::event_constructor, [](GlobalObject* global, JSC::VM&) -> JSC::JSCell* {
        return constructor_made_with(global, web_slots::event_structure, web_slots::event_constructor);
    });
    // Has its own slot because events fetch it while being created, and all events of one global
    // object share it.
    Host::register_lazy_value(web_slots::is_trusted_accessor, [](GlobalObject* global, JSC::VM& vm) -> JSC::JSCell* {
        auto* getter = JSC::JSFunction::create(vm, global, 0, "get isTrusted"_s, eventIsTrusted, JSC::ImplementationVisibility::Public);
        return JSC::GetterSetter::create(vm, global, getter, nullptr);
    });
    Host::register_lazy_value(web_slots::global_event_target, [](GlobalObject* global, JSC::VM& vm) -> JSC::JSCell* {
        JSEventTarget* target = JSEventTarget::create(vm, JSC::jsCast<JSC::Structure*>(global->lazyValue(web_slots::event_target_structure)));
        // The hidden target acts for the global scope, so a listener on it sees globalThis as
        // `this` and as the event's target.
        target->m_script_object.set(vm, target, global->globalThis());
        return target;
    });
    Host::register_lazy_value(web_slots::global_add_event_listener, [](GlobalObject* global, JSC::VM& vm) -> JSC::JSCell* {
        // The global functions are separate objects from those on EventTarget.prototype but run
        // the same native code, which turns a missing receiver into the global target.
        return JSC::JSFunction::create(vm, global, 2, "addEventListener"_s, addEventListener, JSC::ImplementationVisibility::Public);
    });
    Host::register_lazy_value(web_slots::global_remove_event_listener, [](GlobalObject* global, JSC::VM& vm) -> JSC::JSCell* {
        return JSC::JSFunction::create(vm, global, 2, "removeEventListener"_s, removeEventListener, JSC::ImplementationVisibility::Public);
    });
    Host::register_lazy_global("addEventListener", Host::LazyGlobalKind::Value, web_slots::global_add_event_listener);
    Host::register_lazy_global("removeEventListener", Host::LazyGlobalKind::Value, web_slots::global_remove_event_listener);
    Host::register_lazy_global("EventTarget", Host::LazyGlobalKind::Value, web_slots::event_target_constructor);
    Host::register_lazy_global("Event", Host::LazyGlobalKind::Value, web_slots::event_constructor);
}

}  // namespace kiv::web
