// CustomEvent and ErrorEvent: events that carry a script value (`detail`) or a script error.
#include "web/class_setup.h"

#include <JavaScriptCore/GetterSetter.h>
#include <JavaScriptCore/ObjectConstructor.h>

#include <wtf/text/AtomString.h>

#include "engine/error_code_cache.h"
#include "web/web_globals.h"
#include "web/web_names.h"

namespace kiv::web {

using Host::GlobalObject;

// Adds two event classes on top of the Event cell: one with an arbitrary script value as its
// detail, the other with the message, position and value of an error. Each constructor converts
// the type, reads the init dictionary member by member, picks a structure for new.target and only
// then allocates the event and copies the flags into it. The getters read the cell's fields after
// a receiver check. Both prototypes and constructors hang under those of Event, which are
// therefore built first. C++ makes error events of its own through create_error_event, without
// going through a dictionary.
const JSC::ClassInfo JSCustomEvent::s_info = { "CustomEvent"_s, &Base::s_info, nullptr, nullptr, CREATE_METHOD_TABLE(JSCustomEvent) };
const JSC::ClassInfo JSErrorEvent::s_info = { "ErrorEvent"_s, &Base::s_info, nullptr, nullptr, CREATE_METHOD_TABLE(JSErrorEvent) };

JSCustomEvent* JSCustomEvent::create(JSC::VM& vm, JSC::Structure* structure, JSC::JSString* type, JSC::JSValue detail)
{
    auto* cell = new (NotNull, JSC::allocateCell<JSCustomEvent>(vm)) JSCustomEvent(vm, structure, type);
    cell->finish_event_creation(vm);
    // Stored through the write barrier with the cell as owner, so that a collection already under
    // way learns of the new reference.
    cell->detail.set(vm, cell, detail);
    return cell;
}

JSC::Structure* JSCustomEvent::createStructure(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSValue prototype)
{
    return createEventStructure(vm, global, prototype, info());
}

template<typename Visitor>
void JSCustomEvent::visitChildrenImpl(JSC::JSCell* cell, Visitor& visitor)
{
    // The base visit covers what a plain event holds. detail is known to this class alone, and
    // without the append its value could be collected while the event still points at it.
    auto* event = JSC::jsCast<JSCustomEvent*>(cell);
    Base::visitChildren(event, visitor);
    visitor.append(event->detail);
}
DEFINE_VISIT_CHILDREN(JSCustomEvent);

JSErrorEvent* JSErrorEvent::create(JSC::VM& vm, JSC::Structure* structure, JSC::JSString* type)
{
    auto* cell = new (NotNull, JSC::allocateCell<JSErrorEvent>(vm)) JSErrorEvent(vm, structure, type);
    cell->finish_event_creation(vm);
    // The value fields get real script values at once, since the getters hand them out as they are
    // and an empty value must not reach a script. Callers overwrite them afterwards.
    cell->error.set(vm, cell, JSC::jsNull());
    cell->message.set(vm, cell, JSC::jsEmptyString(vm));
    cell->filename.set(vm, cell, JSC::jsEmptyString(vm));
    return cell;
}

JSC::Structure* JSErrorEvent::createStructure(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSValue prototype)
{
    return createEventStructure(vm, global, prototype, info());
}

template<typename Visitor>
void JSErrorEvent::visitChildrenImpl(JSC::JSCell* cell, Visitor& visitor)
{
    // The error value and the two strings are cells held by this event, so each has to be
    // reported; lineno and colno are plain integers and need no visit.
    auto* event = JSC::jsCast<JSErrorEvent*>(cell);
    Base::visitChildren(event, visitor);
    visitor.append(event->error);
    visitor.append(event->message);
    visitor.append(event->filename);
}
DEFINE_VISIT_CHILDREN(JSErrorEvent);

namespace {

// The structure of a new event of the class in `slot`; a script subclass's keeps the state in
// inline slots too, for the script fast paths.
JSC::Structure* event_instance_structure(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSC::CallFrame* frame, unsigned slot)
{
    JSC::Structure* structure = structure_of(global, slot);
    // A plain `new CustomEvent()` has new.target equal to the callee and uses the shared
    // structure. The subclass path may read the prototype of new.target, so callers check for an
    // exception afterwards.
    if (JSC::JSObject* new_target = frame->newTarget().getObject(); new_target && new_target != frame->jsCallee())
        RELEASE_AND_RETURN(scope, shaped_subclass_structure(global, new_target, structure, JSEvent::createEventStructure));
    return structure;
}

// The EventInit members every event dictionary starts with.
struct EventInitFlags {
    bool bubbles = false;
    bool cancelable = false;
    bool composed = false;
};

bool read_event_init(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSC::JSObject* init, const WebNames& names, EventInitFlags& out)
{
    // Each get can run a script getter, so the order bubbles, cancelable, composed is visible to
    // scripts and an exception ends the reading. A missing member is undefined and converts to
    // false. A false return means that an exception is pending, not that a flag is off.
    JSC::JSValue value = init->get(global, names.bubbles);
    RETURN_IF_EXCEPTION(scope, false);
    out.bubbles = value.toBoolean(global);
    value = init->get(global, names.cancelable);
    RETURN_IF_EXCEPTION(scope, false);
    out.cancelable = value.toBoolean(global);
    value = init->get(global, names.composed);
    RETURN_IF_EXCEPTION(scope, false);
    out.composed = value.toBoolean(global);
    return true;
}

JSC_DEFINE_HOST_FUNCTION(constructCustomEvent, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // The number of arguments decides, not their value: new CustomEvent() throws, while new
    // CustomEvent(undefined) makes an event of type "undefined".
    if (frame->argumentCount() < 1)
        return throw_not_enough_arguments(global, scope);
    JSC::JSString* type = event_type_string(global, frame->argument(0));
    RETURN_IF_EXCEPTION(scope, {});
    EventInitFlags flags;
    JSC::JSValue detail = JSC::jsNull();
    JSC::JSValue init = frame->argument(1);
    if (init.isObject()) {
        const WebNames& names = web_names(vm);
        JSC::JSObject* object = JSC::asObject(init);
        if (!read_event_init(global, scope, object, names, flags))
            return {};
        JSC::JSValue value = object->get(global, vm.propertyNames->detail);
        RETURN_IF_EXCEPTION(scope, {});
        // null is the default, so { detail: undefined } and a missing detail both give null;
        // values such as 0, false or "" are kept.
        if (!value.isUndefined())
            detail = value;
    } else if (!init.isUndefinedOrNull()) {
        // Reached by primitives such as 5 or "x". undefined and null stand for an empty dictionary
        // and pass.
        return Host::throwErrorWithCode(global, scope, ErrorCode::ERR_INVALID_ARG_TYPE, "The \"options\" argument must be of type object."_s);
    }
    // Resolved after the dictionary and before the event is allocated: the lookup may run script,
    // and if that throws there is no half-filled event to deal with.
    JSC::Structure* structure = event_instance_structure(global, scope, frame, web_slots::custom_event_structure);
    RETURN_IF_EXCEPTION(scope, {});
    JSCustomEvent* event = JSCustomEvent::create(vm, structure, type, detail);
    event->set_flag(JSEvent::bubbles_flag, flags.bubbles);
    event->set_flag(JSEvent::cancelable_flag, flags.cancelable);
    event->set_flag(JSEvent::composed_flag, flags.composed);
    return JSC::JSValue::encode(event);
}

JSC_DEFINE_HOST_FUNCTION(customEventDetail, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    auto* event = attribute_receiver<JSCustomEvent>(global, scope, frame->thisValue(), "CustomEvent"_s, "detail"_s);
    if (!event)
        return {};
    return JSC::JSValue::encode(event->detail.get());
}

JSC_DEFINE_HOST_FUNCTION(customEventInit, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    auto* event = operation_receiver<JSCustomEvent>(global, scope, frame->thisValue(), "CustomEvent"_s, "initCustomEvent"_s);
    if (!event)
        return {};
    if (frame->argumentCount() < 1)
        return throw_not_enough_arguments(global, scope);
    // The conversion comes before the phase check, so a type whose toString throws still throws
    // while the event is being dispatched.
    JSC::JSString* type = event_type_string(global, frame->argument(0));
    RETURN_IF_EXCEPTION(scope, {});
    bool bubbles = frame->argument(1).toBoolean(global);
    bool cancelable = frame->argument(2).toBoolean(global);
    JSC::JSValue detail = frame->argument(3);
    // Changes nothing while the event is being dispatched.
    if (event->phase() == 0) {
        event->reinitialize(vm, type, bubbles, cancelable);
        // An omitted detail resets the old one: after initCustomEvent("x") the event's detail is
        // null, whatever it carried before.
        event->detail.set(vm, event, detail.isUndefined() ? JSC::jsNull() : detail);
    }
    return JSC::JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(constructErrorEvent, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (frame->argumentCount() < 1)
        return throw_not_enough_arguments(global, scope);
    JSC::JSString* type = event_type_string(global, frame->argument(0));
    RETURN_IF_EXCEPTION(scope, {});
    EventInitFlags flags;
    uint32_t colno = 0;
    uint32_t lineno = 0;
    JSC::JSValue error = JSC::jsNull();
    WTF::String filename = emptyString();
    WTF::String message = emptyString();
    JSC::JSValue init = frame->argument(1);
    if (init.isObject()) {
        const WebNames& names = web_names(vm);
        JSC::JSObject* object = JSC::asObject(init);
        // The dictionary's members in the order they are read.
        if (!read_event_init(global, scope, object, names, flags))
            return {};
        // After the shared flags the members follow in alphabetical order: colno, error, filename,
        // lineno, message. Getters on the dictionary make this order visible to scripts, so it
        // should not be rearranged.
        JSC::JSValue value = object->get(global, names.colno);
        RETURN_IF_EXCEPTION(scope, {});
        // The conversion is modulo 2 to the power of 32: 3.7 becomes 3 and -1 becomes 4294967295.
        // It can call valueOf on an object, hence the second check.
        colno = value.isUndefined() ? 0 : value.toUInt32(global);
        RETURN_IF_EXCEPTION(scope, {});
        value = object->get(global, vm.propertyNames->error);
        RETURN_IF_EXCEPTION(scope, {});
        if (!value.isUndefined())
            error = value;
        value = object->get(global, names.filename);
        RETURN_IF_EXCEPTION(scope, {});
        if (!value.isUndefined()) {
            // Half surrogate pairs in the file name become U+FFFD. The message further down is
            // stored without this step and may keep them.
            filename = replaceUnpairedSurrogatesWithReplacementCharacter(value.toWTFString(global));
            RETURN_IF_EXCEPTION(scope, {});
        }
        value = object->get(global, names.lineno);
        RETURN_IF_EXCEPTION(scope, {});
        lineno = value.isUndefined() ? 0 : value.toUInt32(global);
        RETURN_IF_EXCEPTION(scope, {});
        value = object->get(global, vm.propertyNames->message);
        RETURN_IF_EXCEPTION(scope, {});
        if (!value.isUndefined()) {
            message = value.toWTFString(global);
            RETURN_IF_EXCEPTION(scope, {});
        }
    } else if (!init.isUndefinedOrNull()) {
        // A bare TypeError without an error code, unlike the CustomEvent constructor, which
        // reports ERR_INVALID_ARG_TYPE for the same mistake.
        return throw_plain_type_error(global, scope);
    }
    JSC::Structure* structure = event_instance_structure(global, scope, frame, web_slots::error_event_structure);
    RETURN_IF_EXCEPTION(scope, {});
    JSErrorEvent* event = JSErrorEvent::create(vm, structure, type);
    event->set_flag(JSEvent::bubbles_flag, flags.bubbles);
    event->set_flag(JSEvent::cancelable_flag, flags.cancelable);
    event->set_flag(JSEvent::composed_flag, flags.composed);
    event->message.set(vm, event, JSC::jsString(vm, message));
    event->filename.set(vm, event, JSC::jsString(vm, filename));
    event->lineno = lineno;
    event->colno = colno;
    // The value goes in as the script gave it; it need not be an Error object.
    event->error.set(vm, event, error);
    return JSC::JSValue::encode(event);
}

// Makes one getter per use. `expression` is evaluated with `event` and `vm` in scope and only
// after the receiver check, and the attribute is passed as a plain literal because the macro
// pastes the _s suffix onto it.
#define ERROR_EVENT_GETTER(name, attribute, expression)                                                                   \
    JSC_DEFINE_HOST_FUNCTION(name, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))                                   \
    {                                                                                                                     \
        JSC::VM& vm = global->vm();                                                                                       \
        auto scope = DECLARE_THROW_SCOPE(vm);                                                                             \
        auto* event = attribute_receiver<JSErrorEvent>(global, scope, frame->thisValue(), "ErrorEvent"_s, attribute##_s); \
        if (!event)                                                                                                       \
            return {};                                                                                                    \
        return JSC::JSValue::encode(expression);                                                                          \
    }

ERROR_EVENT_GETTER(errorEventMessage, "message", event->message.get())
ERROR_EVENT_GETTER(errorEventFilename, "filename", event->filename.get())
ERROR_EVENT_GETTER(errorEventLineno, "lineno", JSC::jsNumber(event->lineno))
ERROR_EVENT_GETTER(errorEventColno, "colno", JSC::jsNumber(event->colno))
ERROR_EVENT_GETTER(errorEventError, "error", event->error.get())

#undef ERROR_EVENT_GETTER

// A class under Event: its prototype inherits Event.prototype and its constructor the Event
// constructor, whose structure is made first.
JSC::JSObject* event_subclass_prototype(GlobalObject* global, JSC::VM& vm)
{
    // Asking for Event's structure runs its initializer if need be, and that also fills the slot
    // of the Event constructor. link_event_subclass relies on this, so the prototype has to be
    // made before the constructor is linked.
    JSC::JSObject* event_prototype = structure_of(global, web_slots::event_structure)->storedPrototypeObject();
    return JSC::constructEmptyObject(vm, JSC::JSFinalObject::createStructure(vm, global, event_prototype, JSC::JSFinalObject::defaultInlineCapacity));
}

void link_event_subclass(GlobalObject* global, JSC::VM& vm, JSC::JSFunction* constructor, JSC::JSObject* prototype, ASCIILiteral name, unsigned constructor_slot)
{
    link_constructor(vm, constructor, prototype, name);
    // Makes the Event constructor the parent of the subclass constructor, so static members such
    // as Event.AT_TARGET can be read through CustomEvent and ErrorEvent as well.
    constructor->setPrototypeDirect(vm, JSC::asObject(global->lazyValue(web_slots::event_constructor)));
    // Done while the structure's initializer runs, because constructor_made_with looks in this
    // slot as soon as the structure exists.
    global->setLazyValue(constructor_slot, constructor);
}

}  // namespace

JSC::JSObject* create_error_event(JSC::JSGlobalObject* global, const WTF::String& message, const WTF::String& filename, uint32_t lineno, uint32_t colno, EncodedJSValue error)
{
    JSC::VM& vm = global->vm();
    // The type is fixed to "error", and no new.target is involved, so the shared structure is used
    // directly.
    JSErrorEvent* event = JSErrorEvent::create(vm, structure_of(global, web_slots::error_event_structure), JSC::jsNontrivialString(vm, "error"_s));
    // Set because the event comes from the runtime; a later dispatchEvent call from a script turns
    // the flag off again.
    event->set_flag(JSEvent::trusted_flag, true);
    event->message.set(vm, event, JSC::jsString(vm, message));
    event->filename.set(vm, event, JSC::jsString(vm, filename));
    event->lineno = lineno;
    event->colno = colno;
    JSC::JSValue value = bridge::decode(error);
    // An empty value from the native caller becomes null, so the error getter has something to
    // return.
    event->error.set(vm, event, value ? value : JSC::jsNull());
    return event;
}

void install_event_subclasses()
{
    // Registration only stores the initializers. The classes are built when a slot is first asked
    // for, by a script using the global name or by C++ making an event.
    Host::register_lazy_value(web_slots::custom_event_structure, [](GlobalObject* global, JSC::VM& vm) -> JSC::JSCell* {
        JSC::JSObject* prototype = event_subclass_prototype(global, vm);
        put_getter(vm, global, prototype, "detail"_s, customEventDetail);
        put_function(vm, global, prototype, "initCustomEvent"_s, 1, customEventInit);
        auto* constructor = JSC::JSFunction::create(vm, global, 1, "CustomEvent"_s, callWithoutNew, JSC::ImplementationVisibility::Public, JSC::NoIntrinsic, constructCustomEvent);
        link_event_subclass(global, vm, constructor, prototype, "CustomEvent"_s, web_slots::custom_event_constructor);
        return JSCustomEvent::createStructure(vm, global, prototype);
    });
    Host::register_lazy_value(web_slots::error_event_structure, [](GlobalObject* global, JSC::VM& vm) -> JSC::JSCell* {
        JSC::JSObject* prototype = event_subclass_prototype(global, vm);
        put_getter(vm, global, prototype, "message"_s, errorEventMessage);
        put_getter(vm, global, prototype, "filename"_s, errorEventFilename);
        put_getter(vm, global, prototype, "lineno"_s, errorEventLineno);
        put_getter(vm, global, prototype, "colno"_s, errorEventColno);
        put_getter(vm, global, prototype, "error"_s, errorEventError);
        auto* constructor = JSC::JSFunction::create(vm, global, 1, "ErrorEvent"_s, callWithoutNew, JSC::ImplementationVisibility::Public, JSC::NoIntrinsic, constructErrorEvent);
        link_event_subclass(global, vm, constructor, prototype, "ErrorEvent"_s, web_slots::error_event_constructor);
        return JSErrorEvent::createStructure(vm, global, prototype);
    });
    Host::register_lazy_value(web_slots::custom_event_constructor, [](GlobalObject* global, JSC::VM&) -> JSC::JSCell* {
        // Building the structure fills this slot too, so both entry points lead to one
        // constructor.
        return constructor_made_with(global, web_slots::custom_event_structure, web_slots::custom_event_constructor);
    });
    Host::register_lazy_value(web_slots::error_event_constructor, [](GlobalObject* global, JSC::VM&) -> JSC::JSCell* {
        return constructor_made_with(global, web_slots::error_event_structure, web_slots::error_event_constructor);
    });
    Host::register_lazy_global("CustomEvent", Host::LazyGlobalKind::Value, web_slots::custom_event_constructor);
    Host::register_lazy_global("ErrorEvent", Host::LazyGlobalKind::Value, web_slots::error_event_constructor);
}

}  // namespace kiv::web
