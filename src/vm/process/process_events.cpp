// The event emitter of the process object. Listeners live in the hidden state record, one array per
// event; a `once` listener is stored as a record { listener } that is not callable, so emit tells the
// two apart without a wrapper function per listener. rawListeners alone makes node's wrapper for a
// record, once, and the record keeps it so removing by the wrapper finds the record.

#include <cerrno>
#include <cmath>
#include <cstdio>

#include "engine/argument_errors.h"
#include "engine/async_context.h"
#include "engine/bridge_internal.h"
#include "vm/process/process_internal.h"
#include "vm/virtual_machine.h"

namespace kiv::process_detail {

namespace {

// Applies while the state record holds no number of its own, that is, until setMaxListeners stores
// one.
constexpr unsigned default_max_listeners = 10;

// The events object maps an event key, string or symbol, to its array of entries.
JSC::JSObject* events_object(JSC::JSArray* state) { return JSC::asObject(state_get(state, Events)); }

// Null means nobody listens. Removing the last entry deletes the key rather than leaving an empty
// array, so callers can use the pointer itself as the "has listeners" test.
JSC::JSArray* listeners_of(JSC::JSGlobalObject* global, JSC::JSArray* state, JSC::PropertyName event)
{
    JSC::JSValue list = events_object(state)->getDirect(global->vm(), event);
    if (!list || !list.isObject())
        return nullptr;
    return JSC::jsDynamicCast<JSC::JSArray*>(list);
}

// The function an entry calls: the entry itself, or the `listener` of a once record.
JSC::JSValue listener_function(JSC::VM& vm, JSC::JSValue entry)
{
    if (entry.isCallable())
        return entry;
    if (entry.isObject())
        return JSC::asObject(entry)->getDirect(vm, identifier(vm, "listener"));
    // An entry that is neither callable nor an object has no function; emit sees the undefined and
    // skips it.
    return JSC::jsUndefined();
}

// Names JSObject's own deleteProperty directly, so the deletion is the plain object one. Callers
// follow it with on_listener_presence, because deleting the key alone does not stop a signal
// watch.
void delete_event(JSC::JSGlobalObject* global, JSC::JSObject* events, JSC::PropertyName event)
{
    JSC::DeletePropertySlot slot;
    JSC::JSObject::deleteProperty(events, global, event, slot);
}

// Being an object without being callable is the whole distinction, so a record must never be made
// callable.
bool is_once_record(JSC::JSValue entry) { return entry.isObject() && !entry.isCallable(); }

// The hidden slot of a once wrapper that holds its record; one private symbol per thread (atoms and
// symbols belong to the thread), never destroyed.
const JSC::Identifier& once_record_name(JSC::VM& vm)
{
    // An Identifier made on one thread must not be used on another, hence one per thread. It is
    // allocated once and kept, so every wrapper made on this thread uses the same key.
    static thread_local JSC::Identifier* name = nullptr;
    if (!name)
        name = new JSC::Identifier(JSC::Identifier::fromUid(JSC::PrivateName(JSC::PrivateName::Description, "onceRecord"_s)));
    (void)vm;
    return *name;
}

// The wrapper rawListeners gave for a once record, or an empty value.
JSC::JSValue once_wrapper_of(JSC::VM& vm, JSC::JSValue entry)
{
    if (!is_once_record(entry))
        return {};
    // The result is empty, not undefined, while no wrapper has been made. An empty value equals no
    // listener a script can pass, so the comparisons in remove_listener need no extra check.
    return JSC::asObject(entry)->getDirect(vm, identifier(vm, "wrapper"));
}

// A once record has fired when emit or its wrapper removed it; a wrapper called later does nothing.
void mark_fired(JSC::VM& vm, JSC::JSValue record)
{
    // The flag lives on the record itself, so it is still seen by an emission or a wrapper that
    // holds the record after it has left the list.
    JSC::asObject(record)->putDirect(vm, identifier(vm, "fired"), JSC::jsBoolean(true));
}

// Text for messages only: a symbol with the description "x" becomes "Symbol(x)", and that is no
// longer usable as a key.
std::string event_text(JSC::JSGlobalObject* global, JSC::PropertyName event)
{
    if (event.isSymbol())
        return "Symbol(" + std::string(WTF::String(event.uid()).utf8().data()) + ")";
    return std::string(WTF::String(event.uid()).utf8().data());
}

JSC::JSArray* new_list(JSC::JSGlobalObject* global)
{
    return JSC::constructEmptyArray(global, nullptr);
}

// Warns when `count` exceeds the limit: with the default of 10, the tenth listener is quiet and
// the eleventh warns. A limit of 0 turns the warning off, and an infinite one is never exceeded.
void warn_if_leaking(Host::GlobalObject* global, JSC::JSArray* state, JSC::PropertyName event, unsigned count)
{
    JSC::VM& vm = global->vm();
    JSC::JSValue max_value = state_get(state, MaxListeners);
    double max = max_value.isNumber() ? max_value.asNumber() : default_max_listeners;
    // Written as a negated comparison so that NaN also counts as "no limit".
    if (!(max > 0) || count <= max)
        return;
    JSC::JSObject* warned = JSC::asObject(state_get(state, WarnedEvents));
    if (warned->getDirect(vm, event))
        return;
    // Marked before the warning goes out, so an event that keeps gaining listeners warns once and
    // not on each addition.
    warned->putDirect(vm, event, JSC::jsBoolean(true));
    std::string name = event_text(global, event);
    char text[512];
    snprintf(text, sizeof text,
        "Possible EventEmitter memory leak detected. %u %s listeners added to [process]. MaxListeners is %g. Use emitter.setMaxListeners() to increase limit",
        count, name.c_str(), max);
    auto* error = JSC::createError(global, WTF::String::fromUTF8(text));
    error->putDirect(vm, vm.propertyNames->name, js_string(vm, "MaxListenersExceededWarning"), static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
    error->putDirect(vm, identifier(vm, "emitter"), state_get(state, ProcessObject));
    // A symbol event is passed on as the symbol, not as its text, so a handler of the warning can
    // compare it with the original key.
    error->putDirect(vm, identifier(vm, "type"), event.isSymbol() ? JSC::JSValue(JSC::Symbol::create(vm, *static_cast<SymbolImpl*>(event.uid()))) : JSC::JSValue(js_string(vm, name)));
    error->putDirect(vm, identifier(vm, "count"), JSC::jsNumber(count));
    emit_warning_object(global, error);
}

// Adds `entry` for `event`, first or last; emits 'newListener' first as Node does.
JSC::EncodedJSValue add_listener(JSC::JSGlobalObject* lexical, JSC::CallFrame* frame, bool once, bool prepend)
{
    // The order matters here: the listener is checked, the key converted, 'newListener' emitted,
    // and only then is the current list read and replaced. An exception in one of the first three
    // steps leaves this event's list as this call found it.
    JSC::VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    Host::GlobalObject* global = runtime_global(lexical);
    JSC::JSArray* state = global ? state_of(global) : nullptr;
    JSC::JSValue this_value = frame->thisValue();
    if (!state)
        return JSC::JSValue::encode(this_value);
    JSC::JSValue listener = frame->argument(1);
    if (!listener.isCallable()) {
        kiv::JSGlobalObject::throw_invalid_arg_type_received(lexical, "listener", "function", bridge::encode(listener));
        return {};
    }
    // The conversion can run script, such as an object's toString, and so can throw.
    JSC::Identifier event = frame->argument(0).toPropertyKey(lexical);
    RETURN_IF_EXCEPTION(scope, {});

    JSC::Identifier new_listener = identifier(vm, "newListener");
    // The list for 'newListener' is looked up before the new entry goes in, so the first listener
    // for 'newListener' is not told about itself.
    if (listeners_of(lexical, state, new_listener)) {
        JSC::MarkedArgumentBuffer arguments;
        arguments.append(frame->argument(0));
        arguments.append(listener);
        // Passes the bare function even for a once listener, since the record has not been made
        // yet and scripts should not see it.
        emit_event(global, new_listener, arguments);
        RETURN_IF_EXCEPTION(scope, {});
    }

    // Two signals can never be caught: listening for one fails as node's signal start does.
    if (event == identifier(vm, "SIGKILL") || event == identifier(vm, "SIGSTOP")) {
        // Built by hand in the shape of a libuv failure: a negative errno, a code and the syscall
        // name. It is thrown before the list is touched, so the listener is not stored.
        JSC::JSValue error = bridge::decode(kiv::JSGlobalObject::create_error_instance(global, "uv_signal_start EINVAL"));
        // A result that is not an object cannot carry the properties set below, so it is reported
        // as out of memory.
        if (!error.isObject())
            return JSC::JSValue::encode(JSC::throwOutOfMemoryError(global, scope));
        JSC::JSObject* object = JSC::asObject(error);
        object->putDirect(vm, identifier(vm, "errno"), JSC::jsNumber(-EINVAL));
        object->putDirect(vm, identifier(vm, "code"), JSC::jsString(vm, WTF::String("EINVAL"_s)));
        object->putDirect(vm, identifier(vm, "syscall"), JSC::jsString(vm, WTF::String("uv_signal_start"_s)));
        JSC::throwException(global, scope, object);
        return {};
    }

    JSC::JSValue entry = listener;
    if (once) {
        // The record starts with only `listener`. `wrapper` and `event` are added if rawListeners
        // meets it, and `fired` when it runs.
        JSC::JSObject* record = JSC::constructEmptyObject(vm, global->nullPrototypeObjectStructure());
        record->putDirect(vm, identifier(vm, "listener"), listener);
        entry = record;
    }
    // Read after the 'newListener' emission, because its listeners may have added or removed
    // entries for this same event; a list fetched earlier would lose those changes.
    JSC::JSArray* old_list = listeners_of(lexical, state, event);
    unsigned old_length = old_list ? old_list->length() : 0;
    // Lists are copied on change, so an emission in progress keeps the list it started with.
    JSC::JSArray* list = JSC::constructEmptyArray(global, nullptr, 0);
    // The new entry goes in before the copy for prepend and after it otherwise. With [A, B] and a
    // new C the results are [C, A, B] and [A, B, C].
    if (prepend)
        list->push(global, entry);
    for (unsigned i = 0; i < old_length; i++) {
        list->push(global, old_list->getIndex(global, i));
        RETURN_IF_EXCEPTION(scope, {});
    }
    if (!prepend)
        list->push(global, entry);
    RETURN_IF_EXCEPTION(scope, {});
    // The finished array replaces the old one in a single step, so a failure while copying leaves
    // the previous list in force.
    events_object(state)->putDirect(vm, event, list);
    // Presence is reported on the change from none to one, so a second listener for the same
    // signal does not start another watch.
    if (old_length == 0)
        on_listener_presence(global, event, true);
    // The old length plus one is the length of the list just stored.
    warn_if_leaking(global, state, event, old_length + 1);
    RETURN_IF_EXCEPTION(scope, {});
    return JSC::JSValue::encode(this_value);
}

// The two flags are `once` and `prepend`, in that order, here and in the three functions below.
JSC_DEFINE_HOST_FUNCTION(processOn, (JSC::JSGlobalObject * global, JSC::CallFrame* frame)) { return add_listener(global, frame, false, false); }
JSC_DEFINE_HOST_FUNCTION(processOnce, (JSC::JSGlobalObject * global, JSC::CallFrame* frame)) { return add_listener(global, frame, true, false); }
JSC_DEFINE_HOST_FUNCTION(processPrependListener, (JSC::JSGlobalObject * global, JSC::CallFrame* frame)) { return add_listener(global, frame, false, true); }
JSC_DEFINE_HOST_FUNCTION(processPrependOnceListener, (JSC::JSGlobalObject * global, JSC::CallFrame* frame)) { return add_listener(global, frame, true, true); }

// Removes the most recently added entry whose function is `listener`; true when one was removed.
bool remove_listener(Host::GlobalObject* global, JSC::JSArray* state, JSC::PropertyName event, JSC::JSValue listener, JSC::JSValue* removed_entry = nullptr)
{
    // Works on a copy, like add_listener, and leaves the 'removeListener' event to the caller,
    // which knows the form of the event key to report.
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSArray* old_list = listeners_of(global, state, event);
    if (!old_list)
        return false;
    unsigned length = old_list->length();
    int found = -1;
    // Scans from the end, so for [A, B, A] removing A takes index 2 and leaves [A, B].
    for (int i = static_cast<int>(length) - 1; i >= 0; i--) {
        JSC::JSValue entry = old_list->getIndex(global, i);
        RETURN_IF_EXCEPTION(scope, false);
        // An entry matches in three ways: as itself (a plain function, or a record passed by
        // remove_fired_once), by the function inside a once record, or by the wrapper rawListeners
        // handed out.
        if (entry == listener || listener_function(vm, entry) == listener || once_wrapper_of(vm, entry) == listener) {
            found = i;
            break;
        }
    }
    if (found < 0)
        return false;
    // The old array is not changed by the removal, so the index is still valid. processOff uses
    // the entry to recover the listener when a wrapper was passed.
    if (removed_entry)
        *removed_entry = old_list->getIndex(global, found);
    // The last entry takes the key with it. This keeps listeners_of returning null and eventNames
    // free of the event, and the presence call lets a signal watch end.
    if (length == 1) {
        delete_event(global, events_object(state), event);
        on_listener_presence(global, event, false);
        return true;
    }
    JSC::JSArray* list = new_list(global);
    for (unsigned i = 0; i < length; i++) {
        if (static_cast<int>(i) == found)
            continue;
        list->push(global, old_list->getIndex(global, i));
        RETURN_IF_EXCEPTION(scope, false);
    }
    // No presence call here: at least one listener remains, so a signal stays watched.
    events_object(state)->putDirect(vm, event, list);
    return true;
}

// The 'removeListener' event, when anyone listens for it.
void emit_removed(Host::GlobalObject* global, JSC::JSArray* state, JSC::JSValue event, JSC::JSValue listener)
{
    // Called once the entry is out of the list, so a 'removeListener' listener that inspects the
    // process sees the list without it.
    JSC::VM& vm = global->vm();
    JSC::Identifier remove_event = identifier(vm, "removeListener");
    if (!listeners_of(global, state, remove_event))
        return;
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(event);
    arguments.append(listener);
    emit_event(global, remove_event, arguments);
}

// Turns a key back into the value a script would know it by. The symbol is made from the same uid,
// so it still names the same event.
JSC::JSValue event_key_value(JSC::VM& vm, JSC::PropertyName event)
{
    if (event.isSymbol())
        return JSC::Symbol::create(vm, *static_cast<SymbolImpl*>(event.uid()));
    return JSC::jsString(vm, WTF::String(event.uid()));
}

// A once listener about to run leaves the list first, and 'removeListener' hears of it, as in node.
void remove_fired_once(Host::GlobalObject* global, JSC::JSArray* state, JSC::PropertyName event, JSC::JSValue record)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // Marked before the removal, since 'removeListener' listeners run script that may emit this
    // event again or call the wrapper. Either one must find the record already fired.
    mark_fired(vm, record);
    bool removed = remove_listener(global, state, event, record);
    RETURN_IF_EXCEPTION(scope, void());
    // False when the record had already been taken out, for instance by off() in an earlier
    // listener of the same emission; its removal was reported then and is not reported twice.
    if (removed)
        emit_removed(global, state, event_key_value(vm, event), listener_function(vm, record));
}

JSC_DEFINE_HOST_FUNCTION(processOff, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    JSC::VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    Host::GlobalObject* global = runtime_global(lexical);
    JSC::JSArray* state = global ? state_of(global) : nullptr;
    if (!state)
        return JSC::JSValue::encode(frame->thisValue());
    JSC::JSValue listener = frame->argument(1);
    // Checked before the event key is converted, so a bad listener is reported even when the key
    // would throw as well.
    if (!listener.isCallable()) {
        kiv::JSGlobalObject::throw_invalid_arg_type_received(lexical, "listener", "function", bridge::encode(listener));
        return {};
    }
    JSC::Identifier event = frame->argument(0).toPropertyKey(lexical);
    RETURN_IF_EXCEPTION(scope, {});
    JSC::JSValue entry;
    // `entry` is filled only when something was removed, so it is read only under `removed`.
    bool removed = remove_listener(global, state, event, listener, &entry);
    RETURN_IF_EXCEPTION(scope, {});
    if (removed) {
        // Removing a once listener by its wrapper reports the listener, as node does.
        emit_removed(global, state, frame->argument(0), listener_function(vm, entry));
        RETURN_IF_EXCEPTION(scope, {});
    }
    return JSC::JSValue::encode(frame->thisValue());
}

JSC_DEFINE_HOST_FUNCTION(processRemoveAllListeners, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    JSC::VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    Host::GlobalObject* global = runtime_global(lexical);
    JSC::JSArray* state = global ? state_of(global) : nullptr;
    if (!state)
        return JSC::JSValue::encode(frame->thisValue());
    JSC::JSObject* events = events_object(state);
    JSC::PropertyNameArray names(vm, JSC::PropertyNameMode::StringsAndSymbols, JSC::PrivateSymbolMode::Exclude);
    // An explicit undefined counts as no argument: removeAllListeners(undefined) clears every
    // event.
    if (frame->argumentCount() && !frame->argument(0).isUndefined()) {
        JSC::Identifier event = frame->argument(0).toPropertyKey(lexical);
        RETURN_IF_EXCEPTION(scope, {});
        names.add(event);
    } else {
        // The names are collected up front, so deleting keys in the loop below does not disturb
        // the enumeration.
        events->getOwnPropertyNames(events, lexical, names, JSC::DontEnumPropertiesMode::Include);
        RETURN_IF_EXCEPTION(scope, {});
    }
    for (const auto& name : names) {
        // A name given by the caller may have no listeners. Skipping it avoids reporting the end
        // of a watch that was not running.
        if (!events->getDirect(vm, name))
            continue;
        delete_event(lexical, events, name);
        // Runs after the deletion, so whatever it updates sees the event as already without
        // listeners.
        on_listener_presence(global, name, false);
    }
    return JSC::JSValue::encode(frame->thisValue());
}

JSC_DEFINE_HOST_FUNCTION(processEmit, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    JSC::VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    Host::GlobalObject* global = runtime_global(lexical);
    if (!global)
        return JSC::JSValue::encode(JSC::jsBoolean(false));
    JSC::Identifier event = frame->argument(0).toPropertyKey(lexical);
    RETURN_IF_EXCEPTION(scope, {});
    JSC::MarkedArgumentBuffer arguments;
    // Index 0 is the event, so emit('x', 1, 2) passes 1 and 2 to the listeners.
    for (size_t i = 1; i < frame->argumentCount(); i++)
        arguments.append(frame->uncheckedArgument(i));
    bool had = emit_event(global, event, arguments);
    // Needed before `had` is used: emit_event returns a value even when a listener threw.
    RETURN_IF_EXCEPTION(scope, {});
    return JSC::JSValue::encode(JSC::jsBoolean(had));
}

// Gives a fresh array, so a script changing the result does not change the registered listeners.
// Null is returned only with an exception pending.
JSC::JSArray* listener_list_for_script(JSC::JSGlobalObject* lexical, JSC::CallFrame* frame)
{
    JSC::VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    Host::GlobalObject* global = runtime_global(lexical);
    JSC::JSArray* result = new_list(lexical);
    JSC::JSArray* state = global ? state_of(global) : nullptr;
    if (!state)
        return result;
    JSC::Identifier event = frame->argument(0).toPropertyKey(lexical);
    RETURN_IF_EXCEPTION(scope, nullptr);
    JSC::JSArray* list = listeners_of(lexical, state, event);
    unsigned length = list ? list->length() : 0;
    for (unsigned i = 0; i < length; i++) {
        // Once records are replaced by their functions, so a script never receives a bare record
        // from here.
        result->push(lexical, listener_function(vm, list->getIndex(lexical, i)));
        RETURN_IF_EXCEPTION(scope, nullptr);
    }
    return result;
}

JSC_DEFINE_HOST_FUNCTION(processListeners, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    return JSC::JSValue::encode(listener_list_for_script(lexical, frame));
}

// Node's once wrapper: removes its record (unless it fired already) and calls the listener on the
// process, whatever receiver the wrapper itself was called with.
JSC_DEFINE_HOST_FUNCTION(processOnceWrapper, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    JSC::VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    Host::GlobalObject* global = runtime_global(lexical);
    // The wrapper finds its record through the private slot on the function object itself, so one
    // native function serves all once listeners.
    JSC::JSValue record = frame->jsCallee()->getDirect(vm, once_record_name(vm));
    if (!global || !is_once_record(record))
        return JSC::JSValue::encode(JSC::jsUndefined());
    JSC::JSObject* object = JSC::asObject(record);
    // Covers a wrapper kept by a script after the listener ran, whether through emit or through an
    // earlier call of the wrapper.
    if (object->getDirect(vm, identifier(vm, "fired")).isTrue())
        return JSC::JSValue::encode(JSC::jsUndefined());
    JSC::JSValue receiver = JSC::jsUndefined();
    if (JSC::JSArray* state = state_of(global)) {
        // The event was saved on the record when the wrapper was made, because a direct call of
        // the wrapper carries only the listener's own arguments.
        JSC::Identifier event = object->getDirect(vm, identifier(vm, "event")).toPropertyKey(lexical);
        RETURN_IF_EXCEPTION(scope, {});
        // Removal comes before the call, so a listener that emits the same event again is not
        // entered a second time.
        remove_fired_once(global, state, event, record);
        RETURN_IF_EXCEPTION(scope, {});
        receiver = state_get(state, ProcessObject);
    }
    JSC::JSValue function = listener_function(vm, record);
    auto call_data = JSC::getCallData(function);
    if (call_data.type == JSC::CallData::Type::None)
        return JSC::JSValue::encode(JSC::jsUndefined());
    JSC::MarkedArgumentBuffer arguments;
    for (size_t i = 0; i < frame->argumentCount(); i++)
        arguments.append(frame->uncheckedArgument(i));
    // The listener's return value goes back to whoever called the wrapper.
    RELEASE_AND_RETURN(scope, JSC::JSValue::encode(JSC::call(global, function, call_data, receiver, arguments)));
}

JSC_DEFINE_HOST_FUNCTION(processRawListeners, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    JSC::VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    Host::GlobalObject* global = runtime_global(lexical);
    JSC::JSArray* result = new_list(lexical);
    JSC::JSArray* state = global ? state_of(global) : nullptr;
    if (!state)
        return JSC::JSValue::encode(result);
    JSC::JSValue event_value = frame->argument(0);
    JSC::Identifier event = event_value.toPropertyKey(lexical);
    RETURN_IF_EXCEPTION(scope, {});
    JSC::JSArray* list = listeners_of(lexical, state, event);
    for (unsigned i = 0, n = list ? list->length() : 0; i < n; i++) {
        JSC::JSValue entry = list->getIndex(lexical, i);
        RETURN_IF_EXCEPTION(scope, {});
        if (is_once_record(entry)) {
            // An existing wrapper is reused, so two rawListeners calls give the same function for
            // the same entry and comparing or removing by it works.
            JSC::JSValue wrapper = once_wrapper_of(vm, entry);
            if (!wrapper) {
                auto* function = JSC::JSFunction::create(vm, global, 0, "bound onceWrapper"_s, processOnceWrapper, JSC::ImplementationVisibility::Public);
                // The public `listener` property lets scripts reach the original function; the
                // private slot set next is what the wrapper itself relies on.
                function->putDirect(vm, identifier(vm, "listener"), listener_function(vm, entry));
                function->putDirect(vm, once_record_name(vm), entry);
                JSC::JSObject* record = JSC::asObject(entry);
                // Record and wrapper point at each other: the record so that remove_listener can
                // match the wrapper, the wrapper so that a call can find the record.
                record->putDirect(vm, identifier(vm, "wrapper"), function);
                record->putDirect(vm, identifier(vm, "event"), event.isSymbol() ? JSC::JSValue(JSC::Symbol::create(vm, *static_cast<SymbolImpl*>(event.impl()))) : JSC::JSValue(JSC::jsString(vm, event.string())));
                wrapper = function;
            }
            entry = wrapper;
        }
        // Plain listeners go in as they are; only once records are swapped for a wrapper.
        result->push(lexical, entry);
        RETURN_IF_EXCEPTION(scope, {});
    }
    return JSC::JSValue::encode(result);
}

JSC_DEFINE_HOST_FUNCTION(processListenerCount, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    JSC::VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    Host::GlobalObject* global = runtime_global(lexical);
    if (!global)
        return JSC::JSValue::encode(JSC::jsNumber(0));
    JSC::Identifier event = frame->argument(0).toPropertyKey(lexical);
    RETURN_IF_EXCEPTION(scope, {});
    JSC::JSValue only = frame->argument(1);
    // Without a second argument all entries count. With one, only those registered with that
    // function do: for [A, B, A], listenerCount(event, A) is 2.
    if (only.isUndefined())
        return JSC::JSValue::encode(JSC::jsNumber(listener_count(global, event)));
    JSC::JSArray* list = listeners_of(lexical, state_of(global), event);
    unsigned count = 0;
    for (unsigned i = 0, n = list ? list->length() : 0; i < n; i++) {
        JSC::JSValue entry = list->getIndex(lexical, i);
        // A once listener counts under its original function as well as under its wrapper. Plain
        // entries need no test of their own, since listener_function returns them unchanged.
        if (listener_function(vm, entry) == only || once_wrapper_of(vm, entry) == only)
            count++;
    }
    return JSC::JSValue::encode(JSC::jsNumber(count));
}

JSC_DEFINE_HOST_FUNCTION(processEventNames, (JSC::JSGlobalObject * lexical, JSC::CallFrame*))
{
    JSC::VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    Host::GlobalObject* global = runtime_global(lexical);
    JSC::JSArray* result = new_list(lexical);
    if (!global)
        return JSC::JSValue::encode(result);
    JSC::JSObject* events = events_object(state_of(global));
    JSC::PropertyNameArray names(vm, JSC::PropertyNameMode::StringsAndSymbols, JSC::PrivateSymbolMode::Exclude);
    events->getOwnPropertyNames(events, lexical, names, JSC::DontEnumPropertiesMode::Include);
    RETURN_IF_EXCEPTION(scope, {});
    // Keys stand for events that have listeners now, because the last removal deletes the key.
    // Symbols come back as symbols.
    for (const auto& name : names) {
        JSC::JSValue key = name.isSymbol() ? JSC::JSValue(JSC::Symbol::create(vm, *static_cast<SymbolImpl*>(name.impl()))) : JSC::JSValue(JSC::jsString(vm, WTF::String(name.impl())));
        result->push(lexical, key);
        RETURN_IF_EXCEPTION(scope, {});
    }
    return JSC::JSValue::encode(result);
}

JSC_DEFINE_HOST_FUNCTION(processSetMaxListeners, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    JSC::VM& vm = lexical->vm();
    Host::GlobalObject* global = runtime_global(lexical);
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue count = frame->argument(0);
    if (!count.isNumber()) {
        kiv::JSGlobalObject::throw_invalid_arg_type_received(lexical, "setMaxListeners", "number", bridge::encode(count));
        return {};
    }
    // NaN needs its own test, as `NaN < 0` is false. Zero and Infinity pass, and both silence the
    // leak warning.
    if (std::isnan(count.asNumber()) || count.asNumber() < 0) {
        WTF::String shown = count.toWTFString(lexical);
        auto error = kiv::JSGlobalObject::create_error_with_code(lexical, ErrorCode::ERR_OUT_OF_RANGE,
            std::string("The value of \"setMaxListeners\" is out of range. It must be >= 0. Received ") + shown.utf8().data());
        JSC::throwException(lexical, scope, bridge::decode(error));
        return {};
    }
    if (global)
        state_set(vm, state_of(global), MaxListeners, count);
    return JSC::JSValue::encode(frame->thisValue());
}

JSC_DEFINE_HOST_FUNCTION(processGetMaxListeners, (JSC::JSGlobalObject * lexical, JSC::CallFrame*))
{
    Host::GlobalObject* global = runtime_global(lexical);
    JSC::JSValue max = global ? state_get(state_of(global), MaxListeners) : JSC::JSValue();
    // An empty or non-number slot falls back to the same default that warn_if_leaking uses, so the
    // reported limit is the one in force.
    return JSC::JSValue::encode(max && max.isNumber() ? max : JSC::jsNumber(default_max_listeners));
}

}  // namespace

// Returns whether the event had listeners. The value means something only when no exception is
// pending: a throwing listener still gives true and an unheard 'error' gives false, so callers
// check the exception first.
bool emit_event(Host::GlobalObject* global, JSC::PropertyName event, const JSC::ArgList& arguments)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSArray* state = state_of(global);
    if (!state)
        return false;
    JSC::JSArray* list = listeners_of(global, state, event);
    if (!list || !list->length()) {
        // An 'error' event nobody listens to is thrown, as Node's emitters do.
        if (event == vm.propertyNames->error) {
            // The first argument is thrown as it is, even when it is not an Error; a new error is
            // made only when the emission had no arguments.
            JSC::JSValue error = arguments.size() ? arguments.at(0) : JSC::JSValue(JSC::createError(global, "Unhandled error."_s));
            JSC::throwException(global, scope, error);
        }
        return false;
    }
    // Emission works on the list as it was at the start; listeners added meanwhile wait for the
    // next emission, removed ones still run this time (Node's order).
    JSC::MarkedArgumentBuffer entries;
    // The buffer also keeps the entries alive for the collector, as a listener may drop an entry
    // from the list while this loop still needs it.
    for (unsigned i = 0, n = list->length(); i < n; i++)
        entries.append(list->getIndex(global, i));
    RETURN_IF_EXCEPTION(scope, true);
    JSC::JSValue process = state_get(state, ProcessObject);
    for (size_t i = 0; i < entries.size(); i++) {
        JSC::JSValue entry = entries.at(i);
        // Taken before the record is removed, so the function to call does not depend on what
        // 'removeListener' listeners do meanwhile.
        JSC::JSValue function = listener_function(vm, entry);
        if (is_once_record(entry)) {
            // An inner emission may have run this entry already. If once listeners A and B are
            // both registered and A emits the event again, the inner emission runs B, and the
            // outer one skips it here.
            if (JSC::asObject(entry)->getDirect(vm, identifier(vm, "fired")).isTrue())
                continue;
            remove_fired_once(global, state, event, entry);
            // If a 'removeListener' listener throws, the emission ends before this once listener
            // is called, though it has already left the list.
            RETURN_IF_EXCEPTION(scope, true);
        }
        auto call_data = JSC::getCallData(function);
        if (call_data.type == JSC::CallData::Type::None)
            continue;
        JSC::call(global, function, call_data, process, arguments);
        // A throwing listener ends the emission: the entries after it do not run.
        RETURN_IF_EXCEPTION(scope, true);
    }
    return true;
}

// Counts entries, so the same function added twice counts twice, and once records count until they
// fire or are removed.
size_t listener_count(Host::GlobalObject* global, JSC::PropertyName event)
{
    JSC::JSArray* state = state_of(global);
    if (!state)
        return 0;
    JSC::JSArray* list = listeners_of(global, state, event);
    return list ? list->length() : 0;
}

// Stores a one-entry list in place of whatever the event had, without 'newListener', the leak
// check or a presence call. It therefore suits an event that has no listeners yet and needs no
// signal watch.
void add_startup_listener(Host::GlobalObject* global, JSC::PropertyName event, JSC::JSValue listener)
{
    JSC::JSArray* state = state_of(global);
    if (!state)
        return;
    JSC::JSArray* list = new_list(global);
    list->push(global, listener);
    events_object(state)->putDirect(global->vm(), event, list);
}

// Called when an event gains its first listener or loses its last one, in both cases after the
// events object has changed, so code reached from here can read the new state.
void on_listener_presence(Host::GlobalObject* global, JSC::PropertyName event, bool present)
{
    if (event.isSymbol() || !event.uid())
        return;
    WTF::String name(event.uid());
    if (name == "message"_s || name == "disconnect"_s) {
        // Limited to the global this thread's VM runs. `present` is not passed on, so the
        // channel's state is not taken from this call's argument.
        if (VirtualMachine* vm = VirtualMachine::get(); vm && vm->global == global)
            vm->update_ipc_channel_ref();
        return;
    }
    // A cheap filter that spares ordinary events the conversion and the signal lookup.
    if (!name.startsWith("SIG"_s))
        return;
    auto utf8 = name.utf8();
    // A name that merely begins with SIG but gives signal number 0 is treated as a plain event and
    // starts no watch.
    if (int signal = process::signal_number(std::string_view(utf8.data(), utf8.length()))) {
        // The watch is switched before the hook is told of it, both when listening begins and when
        // it ends.
        watch_signal(global, signal, present);
        // The listening is a handle async hooks hear of (node's SIGNALWRAP), made and ended here.
        JSC::VM& vm = global->vm();
        Host::call_async_resource_hook(global, "signalWatched", { bridge::encode(JSC::jsString(vm, name)), bridge::encode(JSC::jsBoolean(present)) });
    }
}

void install_event_methods(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSObject* target)
{
    // Pairs such as on/addListener and off/removeListener share one native function, so a change
    // to either applies to both names.
    put_function(vm, global, target, "on", 2, processOn);
    put_function(vm, global, target, "addListener", 2, processOn);
    put_function(vm, global, target, "once", 2, processOnce);
    put_function(vm, global, target, "prependListener", 2, processPrependListener);
    put_function(vm, global, target, "prependOnceListener", 2, processPrependOnceListener);
    put_function(vm, global, target, "off", 2, processOff);
    put_function(vm, global, target, "removeListener", 2, processOff);
    put_function(vm, global, target, "removeAllListeners", 1, processRemoveAllListeners);
    put_function(vm, global, target, "emit", 1, processEmit);
    put_function(vm, global, target, "listeners", 1, processListeners);
    put_function(vm, global, target, "rawListeners", 1, processRawListeners);
    put_function(vm, global, target, "listenerCount", 1, processListenerCount);
    put_function(vm, global, target, "eventNames", 0, processEventNames);
    put_function(vm, global, target, "setMaxListeners", 1, processSetMaxListeners);
    put_function(vm, global, target, "getMaxListeners", 0, processGetMaxListeners);
}

}  // namespace kiv::process_detail

namespace kiv {

bool Process::emit(Host::GlobalObject* global, std::string_view event, std::initializer_list<EncodedJSValue> arguments)
{
    // Native code may emit when no process object is there yet; the event then counts as unheard,
    // and an 'error' event is not thrown either.
    if (!existing(global))
        return false;
    JSC::VM& vm = global->vm();
    JSC::MarkedArgumentBuffer list;
    // The values are copied into a marked buffer, which keeps them alive while listeners run
    // script.
    for (EncodedJSValue argument : arguments)
        list.append(bridge::decode(argument));
    return process_detail::emit_event(global, process_detail::identifier(vm, event), list);
}

bool Process::has_listeners(Host::GlobalObject* global, std::string_view event)
{
    // The same early exit as in emit, so asking about listeners from native code is answered with
    // false when there is no process object.
    if (!existing(global))
        return false;
    return process_detail::listener_count(global, process_detail::identifier(global->vm(), event)) > 0;
}

}  // namespace kiv
