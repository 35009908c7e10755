#pragma once
// The engine-facing cells of the Web platform objects. Engine-facing (needs engine_pch.h).
// Listener records and signal state live inside the cells; collector threads visit them under the
// cell lock, so every change to those vectors takes the same lock.

#include <JavaScriptCore/JSDestructibleObject.h>
#include <JavaScriptCore/Strong.h>
#include <JavaScriptCore/Weak.h>
#include <atomic>
#include <memory>
#include <optional>

#include <wtf/RefCounted.h>
#include <wtf/Vector.h>
#include <wtf/text/WTFString.h>

#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "engine/lazy_values.h"
#include "web/abort_signal_timeout.h"

namespace kiv::web {

// The engine's class-info macros name this helper unqualified.
namespace JSCastingHelpers = JSC::JSCastingHelpers;

// Lazy value slots of the global object (engine/lazy_values.def).
namespace web_slots {
inline constexpr unsigned event_target_structure = lazy_value::event_target_structure;
inline constexpr unsigned event_structure = lazy_value::event_structure;
inline constexpr unsigned abort_signal_structure = lazy_value::abort_signal_structure;
inline constexpr unsigned abort_controller_structure = lazy_value::abort_controller_structure;
inline constexpr unsigned event_target_constructor = lazy_value::event_target_constructor;
inline constexpr unsigned event_constructor = lazy_value::event_constructor;
inline constexpr unsigned abort_signal_constructor = lazy_value::abort_signal_constructor;
inline constexpr unsigned abort_controller_constructor = lazy_value::abort_controller_constructor;
inline constexpr unsigned global_event_target = lazy_value::global_event_target;
inline constexpr unsigned global_add_event_listener = lazy_value::global_add_event_listener;
inline constexpr unsigned global_remove_event_listener = lazy_value::global_remove_event_listener;
inline constexpr unsigned is_trusted_accessor = lazy_value::is_trusted_accessor;
inline constexpr unsigned dom_exception_structure = lazy_value::dom_exception_structure;
inline constexpr unsigned dom_exception_constructor = lazy_value::dom_exception_constructor;
inline constexpr unsigned custom_event_structure = lazy_value::custom_event_structure;
inline constexpr unsigned custom_event_constructor = lazy_value::custom_event_constructor;
inline constexpr unsigned error_event_structure = lazy_value::error_event_structure;
inline constexpr unsigned error_event_constructor = lazy_value::error_event_constructor;
inline constexpr unsigned file_prototype = lazy_value::file_prototype;
inline constexpr unsigned file_constructor = lazy_value::file_constructor;
inline constexpr unsigned readable_stream_class = lazy_value::web_stream_classes;
inline constexpr unsigned blob_file_system = lazy_value::blob_file_system;
inline constexpr unsigned compression_stream_class = lazy_value::compression_stream_class;
inline constexpr unsigned decompression_stream_class = lazy_value::decompression_stream_class;
}  // namespace web_slots

// One registration of a listener. Shared by the target's list and a dispatch in progress, so a
// listener removed during dispatch is seen as removed and not called.
struct Registration : RefCounted<Registration> {
    JSC::WriteBarrier<JSC::JSObject> callback;
    bool capture = false;
    bool once = false;
    std::optional<bool> passive;
    bool removed = false;
    bool attribute = false;   // an on<type> handler
    bool resist_stop_propagation = false;  // runs after stopImmediatePropagation (events.addAbortListener)
    bool node_style = false;  // `on`/`once` of a node event target: called with the event's node value
    unsigned algorithm_id = 0; // the signal's algorithm that removes it, 0 without a signal
    JSC::Weak<JSC::JSObject> signal;
};

struct ListenerEntry {
    WTF::String type;
    WTF::Vector<RefPtr<Registration>, 1> listeners;
    // What the script dispatch loop walks (JSEventTarget::dispatch_snapshot), made on the first
    // dispatch and dropped when `listeners` changes; `snapshot_registrations[i]` is element i + 1.
    JSC::WriteBarrier<JSC::JSArray> snapshot;
    WTF::Vector<RefPtr<Registration>, 1> snapshot_registrations;
};

// A snapshot dropped while a dispatch may still be walking it: a removal still clears its slot.
// Weak, so one whose dispatch never ended (a terminated listener) does not stay.
struct RetiredSnapshot {
    WTF::String type;
    JSC::Weak<JSC::JSArray> array;
    WTF::Vector<RefPtr<Registration>, 1> registrations;
};

class JSEventTarget : public JSC::JSDestructibleObject {
public:
    using Base = JSC::JSDestructibleObject;
    static constexpr unsigned StructureFlags = Base::StructureFlags;
    static constexpr JSC::DestructionMode needsDestruction = JSC::NeedsDestruction;

    template<typename, JSC::SubspaceAccess>
    static JSC::CompleteSubspace* subspaceFor(JSC::VM& vm) { return &vm.destructibleObjectSpace(); }

    static JSEventTarget* create(JSC::VM& vm, JSC::Structure* structure);
    static JSC::Structure* createStructure(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSValue prototype);
    // The plain EventTarget structure, whose one property is @eventListenerTypes, read by
    // dispatchEvent's script to skip the native call when no listener has the event's type: null
    // (no listeners), an object with a key per type that has listeners, or undefined (always the
    // native path: the targets acting for another object). Script subclasses' structures are made
    // with it too (shaped_subclass_structure).
    static JSC::Structure* createPlainStructure(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSValue prototype);
    static void destroy(JSC::JSCell* cell);
    DECLARE_INFO;
    DECLARE_VISIT_CHILDREN;

    // Lets dispatchEvent's script see this target's listener types (new EventTarget() only).
    void expose_listener_types();

    struct AddOptions {
        bool capture = false;
        bool once = false;
        std::optional<bool> passive;
        JSC::JSObject* signal = nullptr; // a JSAbortSignal
        bool resist_stop_propagation = false;
        bool node_style = false;
    };
    // The number of `type` registrations once a new one was made, 0 when none was.
    size_t add_listener(JSC::VM& vm, const WTF::String& type, JSC::JSObject* callback, const AddOptions& options, bool attribute = false);
    bool remove_listener(const WTF::String& type, JSC::JSObject* callback, bool capture, bool attribute = false);
    void remove_registration(const WTF::String& type, Registration* registration);
    Registration* attribute_listener(const WTF::String& type);
    void set_attribute_listener(JSC::VM& vm, const WTF::String& type, JSC::JSValue value);
    bool has_listeners(const WTF::String& type) const;
    // Dispatches `event` (a JSEvent) at this target: the capture listeners, then the others;
    // exceptions of listeners are reported as uncaught.
    void fire(JSC::JSGlobalObject* global, JSC::JSObject* event);
    // The array dispatchEvent's script loop walks: element 0 the listeners' `this`, then per
    // registration in order its function when the loop may call it itself, else its index (the
    // native side calls it), and null once it is removed. Null when the list has capture
    // listeners (the native dispatch takes those) or the array could not be made.
    JSC::JSArray* dispatch_snapshot(JSC::JSGlobalObject* global, ListenerEntry& entry);
    // The registration at `index` of a snapshot handed out for `type`, or null.
    Registration* snapshot_registration(const WTF::String& type, JSC::JSArray* snapshot, unsigned index);
    ListenerEntry* entry_of(const WTF::String& type);

    // The object scripts see as this target: the target itself, or the global object for the
    // global scope's target.
    JSC::JSObject* script_object() { return m_script_object ? m_script_object.get() : this; }

    WTF::Vector<ListenerEntry> m_entries;
    bool m_firing = false;
    JSC::WriteBarrier<JSC::JSObject> m_script_object;
    int32_t m_message_listeners = 0;
    // Changes with every registration added or removed.
    uint32_t m_version = 0;
    // Script dispatches walking a snapshot of this target's lists.
    uint32_t m_dispatch_depth = 0;
    WTF::Vector<RetiredSnapshot> m_retired_snapshots;
    size_t m_retired_prune_at = 8;
    bool m_listener_types_exposed = false;
    // node:events' limit of listeners per type (events.setMaxListeners(n, target)); below 0 the
    // default limit applies. The leak warning is given once per target until the limit is set again.
    double m_max_listeners = -1;
    bool m_max_listeners_warned = false;

private:
    void message_listeners_changed(int delta);
    // Keeps @eventListenerTypes in step with m_entries: `type` gained its first listener or lost
    // its last.
    void listener_type_changed(JSC::VM& vm, const WTF::String& type, bool present);
    void drop_snapshot(ListenerEntry& entry);
    void clear_snapshot_slots(const WTF::String& type, Registration* registration);

protected:
    JSEventTarget(JSC::VM& vm, JSC::Structure* structure, JSC::Butterfly* butterfly = nullptr) : Base(vm, structure, butterfly) {}
    friend class JSAbortSignal;
};

// Holds only cells and plain values, so the collector frees events without running a destructor.
// The first fields are the inline property storage of the structures createEventStructure makes:
// there `isTrusted` and the state dispatchEvent's script reads are the event's first properties,
// so an event is one allocation and the script reads its state with no native call. Script
// subclasses' structures are made the same way (shaped_subclass_structure); only an event made with
// an unusual new.target (a bound or native function, a proxy) has a structure without inline
// storage: it keeps the same fields, only the native side reads them, and its own isTrusted lives
// out of line.
class JSEvent : public JSC::JSNonFinalObject {
    // First in the cell: the inline property storage (one per Slot below).
    JSC::WriteBarrier<JSC::Unknown> m_slots[4];

public:
    using Base = JSC::JSNonFinalObject;
    static constexpr unsigned StructureFlags = Base::StructureFlags;

    template<typename, JSC::SubspaceAccess>
    static JSC::CompleteSubspace* subspaceFor(JSC::VM& vm) { return &vm.cellSpace(); }

    // `type`: a string that is not a rope (event_type_string).
    static JSEvent* create(JSC::VM& vm, JSC::Structure* structure, JSC::JSString* type);
    // The structure of an event class (`info` is JSEvent's or a subclass's) with `isTrusted` and
    // the script-read state as its first properties, in the cell's inline fields.
    static JSC::Structure* createEventStructure(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSValue prototype, const JSC::ClassInfo* info);
    static JSC::Structure* createStructure(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSValue prototype);
    DECLARE_INFO;
    DECLARE_VISIT_CHILDREN;

    // Inline slots, in property order: isTrusted's accessor, @eventFlags, @eventTarget, @eventType.
    enum Slot : unsigned { trusted_slot, flags_slot, target_slot, type_slot, slot_count };
    static_assert(slot_count == sizeof(m_slots) / sizeof(m_slots[0]));
    // @eventFlags bits, shared with built-in script (web/event_flags.def).
    enum Flag : int32_t {
#define KIV_EVENT_FLAG(name, value) name = value,
#include "web/event_flags.def"
#undef KIV_EVENT_FLAG
    };
    static_assert(phase_mask == 3 << phase_shift);

    // The type lives only in its script string: no reference count to take and drop per event.
    const WTF::String& type() const { return type_string()->tryGetValue(false).data; }
    JSC::JSString* type_string() const { return JSC::asString(m_slots[type_slot].get()); }
    void set_type_string(JSC::VM& vm, JSC::JSString* type) { m_slots[type_slot].set(vm, this, type); }

    int32_t flags() const { return m_slots[flags_slot].get().asInt32(); }
    void set_flags(int32_t flags) { m_slots[flags_slot].setWithoutWriteBarrier(JSC::jsNumber(flags)); }
    bool flag(Flag which) const { return flags() & which; }
    void set_flag(Flag which, bool on) { set_flags(on ? flags() | which : flags() & ~which); }
    bool bubbles() const { return flag(bubbles_flag); }
    bool cancelable() const { return flag(cancelable_flag); }
    bool composed() const { return flag(composed_flag); }
    bool default_prevented() const { return flag(default_prevented_flag); }
    bool in_passive_listener() const { return flag(in_passive_listener_flag); }
    bool stop_propagation() const { return flag(stop_propagation_flag); }
    bool stop_immediate() const { return flag(stop_immediate_flag); }
    bool dispatching() const { return flag(dispatching_flag); }
    bool trusted() const { return flag(trusted_flag); }
    uint8_t phase() const { return (flags() & phase_mask) >> phase_shift; }
    void set_phase(uint8_t phase) { set_flags((flags() & ~phase_mask) | (int32_t(phase) << phase_shift)); }

    // The target, null when none (the slot holds null then, never an empty value).
    JSC::JSObject* target() const { return m_slots[target_slot].get().getObject(); }
    void set_target(JSC::VM& vm, JSC::JSObject* object)
    {
        if (object)
            m_slots[target_slot].set(vm, this, object);
        else
            m_slots[target_slot].setWithoutWriteBarrier(JSC::jsNull());
    }

    // Milliseconds since the time origin at creation.
    double time_stamp = 0;
    JSC::WriteBarrier<JSC::JSObject> current_target;

    // The event part of initEvent and initCustomEvent (the caller checks the phase is 0).
    void reinitialize(JSC::VM& vm, JSC::JSString* new_type, bool new_bubbles, bool new_cancelable);

protected:
    JSEvent(JSC::VM& vm, JSC::Structure* structure, JSC::JSString* t) : Base(vm, structure)
    {
        // A new cell: no barrier needed yet.
        m_slots[trusted_slot].setWithoutWriteBarrier(JSC::jsUndefined());
        m_slots[flags_slot].setWithoutWriteBarrier(JSC::jsNumber(0));
        m_slots[target_slot].setWithoutWriteBarrier(JSC::jsNull());
        m_slots[type_slot].setWithoutWriteBarrier(t);
    }
    // Every event's own `isTrusted`, which scripts cannot redefine: in its inline slot when the
    // structure has it, else added out of line.
    void finish_event_creation(JSC::VM& vm);
};

// An event carrying a script-chosen `detail` (null by default), kept alive by the event.
class JSCustomEvent final : public JSEvent {
public:
    using Base = JSEvent;
    static constexpr unsigned StructureFlags = Base::StructureFlags;

    static JSCustomEvent* create(JSC::VM& vm, JSC::Structure* structure, JSC::JSString* type, JSC::JSValue detail);
    static JSC::Structure* createStructure(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSValue prototype);
    DECLARE_INFO;
    DECLARE_VISIT_CHILDREN;

    JSC::WriteBarrier<JSC::Unknown> detail;

private:
    JSCustomEvent(JSC::VM& vm, JSC::Structure* structure, JSC::JSString* t) : Base(vm, structure, t) {}
};

// An event carrying a script error: message, place and the thrown value (null when none).
class JSErrorEvent final : public JSEvent {
public:
    using Base = JSEvent;
    static constexpr unsigned StructureFlags = Base::StructureFlags;

    static JSErrorEvent* create(JSC::VM& vm, JSC::Structure* structure, JSC::JSString* type);
    static JSC::Structure* createStructure(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSValue prototype);
    DECLARE_INFO;
    DECLARE_VISIT_CHILDREN;

    JSC::WriteBarrier<JSC::JSString> message;
    JSC::WriteBarrier<JSC::JSString> filename;
    uint32_t lineno = 0;
    uint32_t colno = 0;
    JSC::WriteBarrier<JSC::Unknown> error;

private:
    JSErrorEvent(JSC::VM& vm, JSC::Structure* structure, JSC::JSString* t) : Base(vm, structure, t) {}
};

using NativeAbortCallback = void (*)(void* context, kiv::EncodedJSValue reason);

// Work run when a signal aborts: the removal of a listener registered with this signal as option.
struct AbortAlgorithm {
    unsigned id;
    RefPtr<Registration> registration;
    JSC::Weak<JSC::JSObject> target;
    WTF::String type;
};

class JSAbortSignal final : public JSEventTarget {
public:
    using Base = JSEventTarget;
    static constexpr unsigned StructureFlags = Base::StructureFlags;

    static JSAbortSignal* create(JSC::VM& vm, JSC::Structure* structure);
    static JSC::Structure* createStructure(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSValue prototype);
    static void destroy(JSC::JSCell* cell);
    DECLARE_INFO;
    DECLARE_VISIT_CHILDREN;

    // Aborts with `reason` (undefined: the common "aborted" reason, code 2); once. Runs the native callbacks, the
    // algorithms, the "abort" event, then the dependent signals.
    void signal_abort(JSC::JSGlobalObject* global, JSC::JSValue reason, uint8_t common_reason = 0);
    // The reason; made from the common reason code on first read.
    JSC::JSValue reason(JSC::JSGlobalObject* global);
    unsigned add_algorithm(AbortAlgorithm&& algorithm);
    void remove_algorithm(unsigned id);
    void add_native_callback(JSC::JSGlobalObject* global, void* context, NativeAbortCallback callback);
    void remove_native_callback(void* context);
    void add_dependent(JSC::VM& vm, JSAbortSignal* dependent);
    // Native references and pending activity keep the script object alive.
    void ref();
    void deref();
    void change_pending_activity(int delta);
    // Arms the timeout timer of AbortSignal.timeout (false when the thread has no timers).
    bool arm_timeout(uint64_t ms);
    // Takes an armed timeout timer off the heap and drops its reference.
    void cancel_timeout();

    bool aborted = false;
    bool dependent = false;
    uint8_t common_reason = 0;
    JSC::WriteBarrier<JSC::Unknown> m_reason;
    WTF::Vector<AbortAlgorithm> m_algorithms;
    unsigned m_next_algorithm_id = 1;
    WTF::Vector<std::pair<void*, NativeAbortCallback>, 2> m_native_callbacks;
    WTF::Vector<JSC::WriteBarrier<JSC::JSObject>> m_dependents;
    WTF::Vector<JSC::Weak<JSC::JSObject>> m_sources; // of a dependent signal; not kept alive by it
    std::unique_ptr<AbortSignalTimeout> m_timeout; // the native timer of AbortSignal.timeout
    uint32_t m_refs = 0;
    std::atomic<int32_t> m_pending { 0 };
    JSC::Strong<JSC::JSObject> m_keep_alive;

private:
    JSAbortSignal(JSC::VM& vm, JSC::Structure* structure) : Base(vm, structure) {}
    void update_keep_alive();
};

class JSAbortController final : public JSC::JSDestructibleObject {
public:
    using Base = JSC::JSDestructibleObject;
    static constexpr unsigned StructureFlags = Base::StructureFlags;
    static constexpr JSC::DestructionMode needsDestruction = JSC::NeedsDestruction;

    template<typename, JSC::SubspaceAccess>
    static JSC::CompleteSubspace* subspaceFor(JSC::VM& vm) { return &vm.destructibleObjectSpace(); }

    static JSAbortController* create(JSC::VM& vm, JSC::Structure* structure, JSAbortSignal* signal);
    static JSC::Structure* createStructure(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSValue prototype);
    static void destroy(JSC::JSCell* cell);
    DECLARE_INFO;
    DECLARE_VISIT_CHILDREN;

    JSC::WriteBarrier<JSAbortSignal> signal;

private:
    JSAbortController(JSC::VM& vm, JSC::Structure* structure) : Base(vm, structure) {}
};

// The frame's errors: "Can only call <interface>.<operation> on instances of <interface>"
// (ERR_INVALID_THIS), "Not enough arguments" (ERR_MISSING_ARGS), the call path of constructors
// (ERR_ILLEGAL_CONSTRUCTOR) and the plain "Type error". Each returns the empty value.
JSC::EncodedJSValue throw_this_error(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, ASCIILiteral interface, ASCIILiteral operation);
JSC::EncodedJSValue throw_not_enough_arguments(JSC::JSGlobalObject* global, JSC::ThrowScope& scope);
JSC::EncodedJSValue throw_illegal_constructor(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, ASCIILiteral name);
// A class's constructor, kept in its own slot when the class's structure is made: read from there,
// never from `prototype.constructor`, which scripts may delete or replace.
JSC::JSCell* constructor_made_with(Host::GlobalObject* global, unsigned structure_slot, unsigned constructor_slot);
JSC::EncodedJSValue throw_plain_type_error(JSC::JSGlobalObject* global, JSC::ThrowScope& scope);
// A new trusted event of `type` (neither bubbling nor cancelable), as native senders make them.
JSEvent* create_trusted_event(JSC::JSGlobalObject* global, const WTF::String& type);
// An event type argument as the string events keep: converted and resolved; null with an
// exception pending.
JSC::JSString* event_type_string(JSC::JSGlobalObject* global, JSC::JSValue value);

class JSDOMException final : public JSC::JSDestructibleObject {
public:
    using Base = JSC::JSDestructibleObject;
    static constexpr unsigned StructureFlags = Base::StructureFlags;
    static constexpr JSC::DestructionMode needsDestruction = JSC::NeedsDestruction;

    template<typename, JSC::SubspaceAccess>
    static JSC::CompleteSubspace* subspaceFor(JSC::VM& vm) { return &vm.destructibleObjectSpace(); }

    static JSDOMException* create(JSC::VM& vm, JSC::Structure* structure, const WTF::String& name, const WTF::String& message);
    static JSC::Structure* createStructure(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSValue prototype);
    static void destroy(JSC::JSCell* cell);
    DECLARE_INFO;

    WTF::String name;
    WTF::String message;
    uint8_t code = 0; // the legacy code of the name, 0 when it has none

private:
    JSDOMException(JSC::VM& vm, JSC::Structure* structure) : Base(vm, structure) {}
};

// A new DOMException of the runtime global object of `global`.
JSDOMException* create_dom_exception(JSC::JSGlobalObject* global, const WTF::String& name, const WTF::String& message);

// The error a Web exception code (engine/web_exceptions.h) becomes, made in `global`: a DOMException
// (with a stack) for codes 0-31 and 42 on, script errors for 32-41; an empty message gives the
// code's default text. Undefined while a termination is pending.
JSC::JSValue create_exception_for_code(JSC::JSGlobalObject* global, uint8_t code, const WTF::String& message);

// The structures of this global object (made with their prototypes and constructors on first use).
JSC::Structure* structure_of(JSC::JSGlobalObject* global, unsigned slot);
// A new signal that is not aborted, in the runtime global object of `global`.
JSAbortSignal* create_abort_signal(JSC::JSGlobalObject* global);
// The reason of a common code (1 timeout, 2 aborted, 3 connection closed), or the default reason
// of an abort without one (code 0).
JSC::JSValue common_reason_value(JSC::JSGlobalObject* global, uint8_t code);
// The signal of a value, or null (subclasses included).
JSAbortSignal* as_signal(JSC::JSValue value);

void install_event_target();
void install_event_subclasses();
void install_abort_classes();
void install_dom_exception();
void install_exception_codes();
// Blob (lazy class 28) and File (web/blob.h).
void install_blob_classes();
// Kiv.ArrayBufferSink (web/array_buffer_sink.cpp).
void install_array_buffer_sink();
// The global alert, confirm and prompt (web/global_dialogs.cpp).
void install_global_dialogs();

}  // namespace kiv::web
