// EventTarget and Event: listener storage, registration with options, dispatch at the target.
#include "web/web_classes.h"

#include <JavaScriptCore/GetterSetter.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <wtf/MonotonicTime.h>
#include <wtf/WallTime.h>

#include "engine/error_builders.h"
#include "engine/error_code_cache.h"

namespace kiv::web {

using Host::GlobalObject;
using Host::throwInvalidArgInstanceError;
using Host::throwInvalidArgInstanceErrorWithLabel;
using Host::throwInvalidArgTypeError;
using Host::throwOutOfRangeErrorWithBounds;
using Host::throwOutOfRangeErrorWithText;

const JSC::ClassInfo JSEventTarget::s_info = { "EventTarget"_s, &Base::s_info, nullptr, nullptr, CREATE_METHOD_TABLE(JSEventTarget) };
const JSC::ClassInfo JSEvent::s_info = { "Event"_s, &Base::s_info, nullptr, nullptr, CREATE_METHOD_TABLE(JSEvent) };

JSEventTarget* JSEventTarget::create(JSC::VM& vm, JSC::Structure* structure)
{
    auto* cell = new (NotNull, JSC::allocateCell<JSEventTarget>(vm)) JSEventTarget(vm, structure);
    cell->finishCreation(vm);
    return cell;
}

JSC::Structure* JSEventTarget::createStructure(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSValue prototype)
{
    return JSC::Structure::create(vm, global, prototype, JSC::TypeInfo(JSC::ObjectType, StructureFlags), info());
}

void JSEventTarget::destroy(JSC::JSCell* cell)
{
    static_cast<JSEventTarget*>(cell)->JSEventTarget::~JSEventTarget();
}

template<typename Visitor>
void JSEventTarget::visitChildrenImpl(JSC::JSCell* cell, Visitor& visitor)
{
    auto* target = JSC::jsCast<JSEventTarget*>(cell);
    ASSERT_GC_OBJECT_INHERITS(target, info());
    Base::visitChildren(target, visitor);
    Locker locker { target->cellLock() };
    for (auto& entry : target->m_entries) {
        for (auto& registration : entry.listeners)
            visitor.append(registration->callback);
    }
}
DEFINE_VISIT_CHILDREN(JSEventTarget);

namespace {

// The same registration: same function, same capture flag and the same kind (handler or not).
bool same_listener(const Registration& registration, JSC::JSObject* callback, bool capture, bool attribute)
{
    return registration.callback.get() == callback && registration.capture == capture && registration.attribute == attribute;
}

}  // namespace

bool JSEventTarget::add_listener(JSC::VM& vm, const WTF::String& type, JSC::JSObject* callback, const AddOptions& options, bool attribute)
{
    JSAbortSignal* signal = options.signal ? JSC::jsDynamicCast<JSAbortSignal*>(options.signal) : nullptr;
    if (signal && signal->aborted)
        return false;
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
                return false;
        }
    }
    auto registration = adoptRef(*new Registration);
    registration->callback.set(vm, this, callback);
    registration->capture = options.capture;
    registration->once = options.once;
    registration->passive = options.passive;
    registration->attribute = attribute;
    {
        Locker locker { cellLock() };
        if (!entry) {
            m_entries.append(ListenerEntry { type, { } });
            entry = &m_entries.last();
        }
        entry->listeners.append(registration.copyRef());
    }
    if (signal) {
        registration->algorithm_id = signal->add_algorithm(AbortAlgorithm { 0, registration.copyRef(), JSC::Weak<JSC::JSObject>(this), type });
        registration->signal = JSC::Weak<JSC::JSObject>(signal);
    }
    return true;
}

void JSEventTarget::remove_registration(const WTF::String& type, Registration* registration)
{
    if (registration->removed)
        return;
    registration->removed = true;
    if (registration->algorithm_id) {
        if (auto* signal = JSC::jsDynamicCast<JSAbortSignal*>(registration->signal.get()))
            signal->remove_algorithm(registration->algorithm_id);
        registration->algorithm_id = 0;
        registration->signal.clear();
    }
    Locker locker { cellLock() };
    for (size_t i = 0; i < m_entries.size(); ++i) {
        auto& entry = m_entries[i];
        if (entry.type != type)
            continue;
        entry.listeners.removeFirstMatching([&](auto& r) { return r.get() == registration; });
        if (entry.listeners.isEmpty())
            m_entries.removeAt(i);
        return;
    }
}

bool JSEventTarget::remove_listener(const WTF::String& type, JSC::JSObject* callback, bool capture, bool attribute)
{
    for (auto& entry : m_entries) {
        if (entry.type != type)
            continue;
        for (auto& registration : entry.listeners) {
            if (same_listener(*registration, callback, capture, attribute)) {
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

// Makes a rejection of a promise a listener returned an unhandled rejection.
JSC_DEFINE_HOST_FUNCTION(rethrowListenerRejection, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSC::throwException(global, scope, frame->argument(0));
    return {};
}

// One pass over the listeners of the event's type: capture registrations (capture true) or the
// others. The list is copied first: listeners added during the pass do not run in it.
void fire_pass(JSEventTarget* target, JSC::JSGlobalObject* global, JSEvent* event, bool capture)
{
    JSC::VM& vm = global->vm();
    WTF::Vector<RefPtr<Registration>> snapshot;
    for (auto& entry : target->m_entries) {
        if (entry.type == event->type) {
            snapshot.appendVector(entry.listeners);
            break;
        }
    }
    if (snapshot.isEmpty())
        return;
    // The listener objects stay alive through the copy while they run.
    JSC::MarkedArgumentBuffer keep;
    for (auto& registration : snapshot)
        keep.append(registration->callback.get());
    for (auto& registration : snapshot) {
        if (registration->removed || registration->capture != capture)
            continue;
        if (event->stop_immediate)
            break;
        JSC::JSObject* callback = registration->callback.get();
        if (registration->once)
            target->remove_registration(event->type, registration.get());
        if (!callback)
            continue;
        auto scope = DECLARE_CATCH_SCOPE(vm);
        JSC::JSValue function = callback;
        JSC::JSValue this_value = event->current_target.get();
        if (!callback->isCallable()) {
            // A listener object: its handleEvent method, with the object as receiver.
            function = callback->get(global, JSC::Identifier::fromString(vm, "handleEvent"_s));
            this_value = callback;
            if (!scope.exception() && !function.isCallable()) {
                if (auto* runtime = Host::defaultGlobalObject(global))
                    runtime->reportUncaughtException(JSC::createTypeError(global, "'handleEvent' property of event listener should be callable"_s));
                continue;
            }
        }
        JSC::JSValue result;
        if (!scope.exception()) {
            bool passive = registration->passive.value_or(false);
            if (passive)
                event->in_passive_listener = true;
            JSC::MarkedArgumentBuffer arguments;
            arguments.append(event);
            result = JSC::call(global, function, JSC::getCallData(function), this_value, arguments);
            if (passive)
                event->in_passive_listener = false;
        }
        if (!scope.exception() && result) {
            if (registration->attribute && result.isFalse() && event->cancelable && !event->in_passive_listener)
                event->default_prevented = true;
            if (result.isObject()) {
                JSC::JSValue then = JSC::asObject(result)->get(global, vm.propertyNames->then);
                if (!scope.exception() && then.isCallable()) {
                    JSC::MarkedArgumentBuffer handlers;
                    handlers.append(JSC::jsUndefined());
                    handlers.append(JSC::JSFunction::create(vm, global, 1, String(), rethrowListenerRejection, JSC::ImplementationVisibility::Private));
                    JSC::call(global, then, JSC::getCallData(then), result, handlers);
                }
            }
        }
        if (JSC::Exception* exception = scope.exception()) {
            if (vm.isTerminationException(exception))
                break;
            scope.clearException();
            if (auto* runtime = Host::defaultGlobalObject(global))
                runtime->reportUncaughtException(exception->value());
        }
    }
}

}  // namespace

void JSEventTarget::fire(JSC::JSGlobalObject* global, JSC::JSObject* event_object)
{
    auto* event = JSC::jsCast<JSEvent*>(event_object);
    JSC::VM& vm = global->vm();
    bool was_firing = m_firing;
    m_firing = true;
    event->target.set(vm, event, this);
    event->current_target.set(vm, event, this);
    event->phase = 2;
    event->dispatching = true;
    fire_pass(this, global, event, true);
    if (!vm.hasPendingTerminationException())
        fire_pass(this, global, event, false);
    event->current_target.clear();
    event->stop_propagation = false;
    event->stop_immediate = false;
    event->phase = 0;
    event->dispatching = false;
    m_firing = was_firing;
}

// Event

JSEvent* JSEvent::create(JSC::VM& vm, JSC::Structure* structure, const WTF::String& type)
{
    auto* cell = new (NotNull, JSC::allocateCell<JSEvent>(vm)) JSEvent(vm, structure, type);
    cell->finishCreation(vm);
    // Milliseconds since the start of the process, as performance.now() counts them.
    static const MonotonicTime origin = MonotonicTime::now();
    cell->time_stamp = (MonotonicTime::now() - origin).milliseconds();
    return cell;
}

JSC::Structure* JSEvent::createStructure(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSValue prototype)
{
    return JSC::Structure::create(vm, global, prototype, JSC::TypeInfo(JSC::ObjectType, StructureFlags), info());
}

void JSEvent::destroy(JSC::JSCell* cell)
{
    static_cast<JSEvent*>(cell)->JSEvent::~JSEvent();
}

template<typename Visitor>
void JSEvent::visitChildrenImpl(JSC::JSCell* cell, Visitor& visitor)
{
    auto* event = JSC::jsCast<JSEvent*>(cell);
    Base::visitChildren(event, visitor);
    visitor.append(event->target);
    visitor.append(event->current_target);
}
DEFINE_VISIT_CHILDREN(JSEvent);

namespace {

JSC::JSValue option(JSC::JSGlobalObject* global, JSC::JSObject* options, ASCIILiteral name)
{
    return options->get(global, JSC::Identifier::fromString(global->vm(), name));
}

JSEventTarget* this_target(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSC::CallFrame* frame)
{
    JSC::JSValue receiver = frame->thisValue();
    if (auto* target = JSC::jsDynamicCast<JSEventTarget*>(receiver))
        return target;
    Host::throwErrorWithCode(global, scope, ErrorCode::ERR_INVALID_THIS, "Value of \"this\" must be of type EventTarget"_s);
    return nullptr;
}

JSC_DEFINE_HOST_FUNCTION(addEventListener, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSEventTarget* target = this_target(global, scope, frame);
    if (!target)
        return {};
    if (frame->argumentCount() < 2)
        return Host::throwErrorWithCode(global, scope, ErrorCode::ERR_MISSING_ARGS, "The \"type\" and \"listener\" arguments must be specified"_s);
    WTF::String type = frame->argument(0).toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    JSC::JSValue listener = frame->argument(1);
    JSEventTarget::AddOptions options;
    JSC::JSValue options_value = frame->argument(2);
    if (options_value.isObject()) {
        JSC::JSObject* object = JSC::asObject(options_value);
        JSC::JSValue capture = option(global, object, "capture"_s);
        RETURN_IF_EXCEPTION(scope, {});
        options.capture = capture.toBoolean(global);
        JSC::JSValue once = option(global, object, "once"_s);
        RETURN_IF_EXCEPTION(scope, {});
        options.once = once.toBoolean(global);
        JSC::JSValue passive = option(global, object, "passive"_s);
        RETURN_IF_EXCEPTION(scope, {});
        if (!passive.isUndefined())
            options.passive = passive.toBoolean(global);
        JSC::JSValue signal = option(global, object, "signal"_s);
        RETURN_IF_EXCEPTION(scope, {});
        if (!signal.isUndefined()) {
            JSAbortSignal* native = as_signal(signal);
            if (!native)
                return throwInvalidArgInstanceError(scope, global, "options.signal"_s, "AbortSignal"_s, signal);
            options.signal = native;
        }
    } else {
        options.capture = options_value.toBoolean(global);
    }
    if (listener.isUndefinedOrNull())
        return JSC::JSValue::encode(JSC::jsUndefined());
    if (!listener.isObject())
        return throwInvalidArgTypeError(scope, global, "listener"_s, "EventListener"_s, listener);
    target->add_listener(vm, type, JSC::asObject(listener), options);
    return JSC::JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(removeEventListener, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSEventTarget* target = this_target(global, scope, frame);
    if (!target)
        return {};
    if (frame->argumentCount() < 2)
        return Host::throwErrorWithCode(global, scope, ErrorCode::ERR_MISSING_ARGS, "The \"type\" and \"listener\" arguments must be specified"_s);
    WTF::String type = frame->argument(0).toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    JSC::JSValue listener = frame->argument(1);
    JSC::JSValue options_value = frame->argument(2);
    bool capture;
    if (options_value.isObject()) {
        JSC::JSValue value = option(global, JSC::asObject(options_value), "capture"_s);
        RETURN_IF_EXCEPTION(scope, {});
        capture = value.toBoolean(global);
    } else {
        capture = options_value.toBoolean(global);
    }
    if (listener.isObject())
        target->remove_listener(type, JSC::asObject(listener), capture);
    return JSC::JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(dispatchEvent, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSEventTarget* target = this_target(global, scope, frame);
    if (!target)
        return {};
    auto* event = JSC::jsDynamicCast<JSEvent*>(frame->argument(0));
    if (!event)
        return throwInvalidArgInstanceError(scope, global, "event"_s, "Event"_s, frame->argument(0));
    if (event->dispatching)
        return Host::throwErrorWithCode(global, scope, ErrorCode::ERR_EVENT_RECURSION, makeString("The event \""_s, event->type, "\" is already being dispatched"_s));
    target->fire(global, event);
    RETURN_IF_EXCEPTION(scope, {});
    return JSC::JSValue::encode(JSC::jsBoolean(!event->default_prevented));
}

JSC_DEFINE_HOST_FUNCTION(constructEventTarget, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::Structure* structure = structure_of(global, web_slots::event_target_structure);
    if (JSC::JSObject* new_target = frame->newTarget().getObject(); new_target && new_target != frame->jsCallee()) {
        structure = JSC::InternalFunction::createSubclassStructure(global, new_target, structure);
        RETURN_IF_EXCEPTION(scope, {});
    }
    return JSC::JSValue::encode(JSEventTarget::create(vm, structure));
}

JSC_DEFINE_HOST_FUNCTION(callWithoutNew, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    WTF::String name = JSC::jsCast<JSC::JSFunction*>(frame->jsCallee())->name(global->vm());
    return Host::throwErrorWithCode(global, scope, ErrorCode::ERR_ILLEGAL_CONSTRUCTOR, makeString("Class constructor "_s, name, " cannot be invoked without 'new'"_s));
}

// Event members

JSEvent* this_event(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSC::CallFrame* frame)
{
    if (auto* event = JSC::jsDynamicCast<JSEvent*>(frame->thisValue()))
        return event;
    Host::throwErrorWithCode(global, scope, ErrorCode::ERR_INVALID_THIS, "Value of \"this\" must be of type Event"_s);
    return nullptr;
}

#define EVENT_GETTER(name, expression)                                                  \
    JSC_DEFINE_HOST_FUNCTION(name, (JSC::JSGlobalObject * global, JSC::CallFrame* frame)) \
    {                                                                                   \
        auto scope = DECLARE_THROW_SCOPE(global->vm());                                 \
        JSEvent* event = this_event(global, scope, frame);                              \
        if (!event)                                                                     \
            return {};                                                                  \
        JSC::VM& vm = global->vm();                                                     \
        (void)vm;                                                                       \
        return JSC::JSValue::encode(expression);                                        \
    }

EVENT_GETTER(eventType, JSC::jsString(vm, event->type))
EVENT_GETTER(eventBubbles, JSC::jsBoolean(event->bubbles))
EVENT_GETTER(eventCancelable, JSC::jsBoolean(event->cancelable))
EVENT_GETTER(eventComposed, JSC::jsBoolean(event->composed))
EVENT_GETTER(eventDefaultPrevented, JSC::jsBoolean(event->cancelable && event->default_prevented))
EVENT_GETTER(eventPhase, JSC::jsNumber(event->phase))
EVENT_GETTER(eventTarget, event->target ? JSC::JSValue(event->target.get()) : JSC::jsNull())
EVENT_GETTER(eventCurrentTarget, event->current_target ? JSC::JSValue(event->current_target.get()) : JSC::jsNull())
EVENT_GETTER(eventTimeStamp, JSC::jsNumber(event->time_stamp))
EVENT_GETTER(eventIsTrusted, JSC::jsBoolean(false))
EVENT_GETTER(eventReturnValue, JSC::jsBoolean(!(event->cancelable && event->default_prevented)))
EVENT_GETTER(eventCancelBubble, JSC::jsBoolean(event->stop_propagation))
EVENT_GETTER(eventComposedPath, event->dispatching && event->current_target ? JSC::JSValue(JSC::constructArray(global, static_cast<JSC::ArrayAllocationProfile*>(nullptr), std::initializer_list<JSC::JSValue> { event->current_target.get() }.begin(), 1)) : JSC::JSValue(JSC::constructEmptyArray(global, nullptr)))

JSC_DEFINE_HOST_FUNCTION(eventPreventDefault, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSEvent* event = this_event(global, scope, frame);
    if (!event)
        return {};
    // A passive listener cannot cancel the event.
    if (event->cancelable && !event->in_passive_listener)
        event->default_prevented = true;
    return JSC::JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(eventStopPropagation, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSEvent* event = this_event(global, scope, frame);
    if (!event)
        return {};
    event->stop_propagation = true;
    return JSC::JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(eventStopImmediatePropagation, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSEvent* event = this_event(global, scope, frame);
    if (!event)
        return {};
    event->stop_propagation = true;
    event->stop_immediate = true;
    return JSC::JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(constructEvent, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (frame->argumentCount() < 1)
        return Host::throwErrorWithCode(global, scope, ErrorCode::ERR_MISSING_ARGS, "The \"type\" argument must be specified"_s);
    WTF::String type = frame->argument(0).toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    JSC::JSValue init = frame->argument(1);
    bool bubbles = false, cancelable = false, composed = false;
    if (init.isObject()) {
        JSC::JSObject* object = JSC::asObject(init);
        bubbles = option(global, object, "bubbles"_s).toBoolean(global);
        RETURN_IF_EXCEPTION(scope, {});
        cancelable = option(global, object, "cancelable"_s).toBoolean(global);
        RETURN_IF_EXCEPTION(scope, {});
        composed = option(global, object, "composed"_s).toBoolean(global);
        RETURN_IF_EXCEPTION(scope, {});
    } else if (!init.isUndefinedOrNull()) {
        return throwInvalidArgTypeError(scope, global, "options"_s, "object"_s, init);
    }
    JSC::Structure* structure = structure_of(global, web_slots::event_structure);
    if (JSC::JSObject* new_target = frame->newTarget().getObject(); new_target && new_target != frame->jsCallee()) {
        structure = JSC::InternalFunction::createSubclassStructure(global, new_target, structure);
        RETURN_IF_EXCEPTION(scope, {});
    }
    JSEvent* event = JSEvent::create(vm, structure, type);
    event->bubbles = bubbles;
    event->cancelable = cancelable;
    event->composed = composed;
    return JSC::JSValue::encode(event);
}

void put_function(JSC::VM& vm, GlobalObject* global, JSC::JSObject* object, ASCIILiteral name, unsigned length, JSC::NativeFunction function)
{
    object->putDirect(vm, JSC::Identifier::fromString(vm, name), JSC::JSFunction::create(vm, global, length, name, function, JSC::ImplementationVisibility::Public), static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
}

void put_getter(JSC::VM& vm, GlobalObject* global, JSC::JSObject* object, ASCIILiteral name, JSC::NativeFunction function)
{
    auto* getter = JSC::JSFunction::create(vm, global, 0, makeString("get "_s, name), function, JSC::ImplementationVisibility::Public);
    object->putDirectAccessor(global, JSC::Identifier::fromString(vm, name), JSC::GetterSetter::create(vm, global, getter, nullptr), static_cast<unsigned>(JSC::PropertyAttribute::Accessor));
}

void link_constructor(JSC::VM& vm, JSC::JSObject* constructor, JSC::JSObject* prototype, ASCIILiteral name)
{
    constructor->putDirect(vm, vm.propertyNames->prototype, prototype, static_cast<unsigned>(JSC::PropertyAttribute::DontEnum | JSC::PropertyAttribute::DontDelete | JSC::PropertyAttribute::ReadOnly));
    prototype->putDirect(vm, vm.propertyNames->constructor, constructor, static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
    prototype->putDirect(vm, vm.propertyNames->toStringTagSymbol, JSC::jsString(vm, WTF::String(name)), static_cast<unsigned>(JSC::PropertyAttribute::DontEnum | JSC::PropertyAttribute::ReadOnly));
}

}  // namespace

// Shared with the abort classes.
void web_put_function(JSC::VM& vm, GlobalObject* global, JSC::JSObject* object, ASCIILiteral name, unsigned length, JSC::NativeFunction function)
{
    put_function(vm, global, object, name, length, function);
}
void web_put_getter(JSC::VM& vm, GlobalObject* global, JSC::JSObject* object, ASCIILiteral name, JSC::NativeFunction function)
{
    put_getter(vm, global, object, name, function);
}
void web_link_constructor(JSC::VM& vm, JSC::JSObject* constructor, JSC::JSObject* prototype, ASCIILiteral name)
{
    link_constructor(vm, constructor, prototype, name);
}
JSC::EncodedJSValue web_call_without_new(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    return callWithoutNew(global, frame);
}

JSC::Structure* structure_of(JSC::JSGlobalObject* global, unsigned slot)
{
    GlobalObject* runtime = Host::defaultGlobalObject(global);
    return JSC::jsCast<JSC::Structure*>(runtime->lazyValue(slot));
}

void install_event_target()
{
    Host::register_lazy_value(web_slots::event_target_structure, [](GlobalObject* global, JSC::VM& vm) -> JSC::JSCell* {
        JSC::JSObject* prototype = JSC::constructEmptyObject(global);
        put_function(vm, global, prototype, "addEventListener"_s, 2, addEventListener);
        put_function(vm, global, prototype, "removeEventListener"_s, 2, removeEventListener);
        put_function(vm, global, prototype, "dispatchEvent"_s, 1, dispatchEvent);
        auto* constructor = JSC::JSFunction::create(vm, global, 0, "EventTarget"_s, callWithoutNew, JSC::ImplementationVisibility::Public, JSC::NoIntrinsic, constructEventTarget);
        link_constructor(vm, constructor, prototype, "EventTarget"_s);
        return JSEventTarget::createStructure(vm, global, prototype);
    });
    Host::register_lazy_value(web_slots::event_structure, [](GlobalObject* global, JSC::VM& vm) -> JSC::JSCell* {
        JSC::JSObject* prototype = JSC::constructEmptyObject(global);
        put_getter(vm, global, prototype, "type"_s, eventType);
        put_getter(vm, global, prototype, "bubbles"_s, eventBubbles);
        put_getter(vm, global, prototype, "cancelable"_s, eventCancelable);
        put_getter(vm, global, prototype, "composed"_s, eventComposed);
        put_getter(vm, global, prototype, "defaultPrevented"_s, eventDefaultPrevented);
        put_getter(vm, global, prototype, "eventPhase"_s, eventPhase);
        put_getter(vm, global, prototype, "target"_s, eventTarget);
        put_getter(vm, global, prototype, "currentTarget"_s, eventCurrentTarget);
        put_getter(vm, global, prototype, "srcElement"_s, eventTarget);
        put_getter(vm, global, prototype, "timeStamp"_s, eventTimeStamp);
        put_getter(vm, global, prototype, "isTrusted"_s, eventIsTrusted);
        put_getter(vm, global, prototype, "returnValue"_s, eventReturnValue);
        put_getter(vm, global, prototype, "cancelBubble"_s, eventCancelBubble);
        put_function(vm, global, prototype, "composedPath"_s, 0, eventComposedPath);
        put_function(vm, global, prototype, "preventDefault"_s, 0, eventPreventDefault);
        put_function(vm, global, prototype, "stopPropagation"_s, 0, eventStopPropagation);
        put_function(vm, global, prototype, "stopImmediatePropagation"_s, 0, eventStopImmediatePropagation);
        auto* constructor = JSC::JSFunction::create(vm, global, 1, "Event"_s, callWithoutNew, JSC::ImplementationVisibility::Public, JSC::NoIntrinsic, constructEvent);
        link_constructor(vm, constructor, prototype, "Event"_s);
        static constexpr std::pair<ASCIILiteral, int> phases[] = { { "NONE"_s, 0 }, { "CAPTURING_PHASE"_s, 1 }, { "AT_TARGET"_s, 2 }, { "BUBBLING_PHASE"_s, 3 } };
        for (auto& [name, value] : phases) {
            auto attributes = static_cast<unsigned>(JSC::PropertyAttribute::ReadOnly | JSC::PropertyAttribute::DontDelete);
            constructor->putDirect(vm, JSC::Identifier::fromString(vm, name), JSC::jsNumber(value), attributes);
            prototype->putDirect(vm, JSC::Identifier::fromString(vm, name), JSC::jsNumber(value), attributes);
        }
        return JSEvent::createStructure(vm, global, prototype);
    });
    Host::register_lazy_value(web_slots::event_target_constructor, [](GlobalObject* global, JSC::VM& vm) -> JSC::JSCell* {
        auto* structure = JSC::jsCast<JSC::Structure*>(global->lazyValue(web_slots::event_target_structure));
        return JSC::asObject(structure->storedPrototypeObject()->getDirect(vm, vm.propertyNames->constructor));
    });
    Host::register_lazy_value(web_slots::event_constructor, [](GlobalObject* global, JSC::VM& vm) -> JSC::JSCell* {
        auto* structure = JSC::jsCast<JSC::Structure*>(global->lazyValue(web_slots::event_structure));
        return JSC::asObject(structure->storedPrototypeObject()->getDirect(vm, vm.propertyNames->constructor));
    });
    Host::register_lazy_global("EventTarget", Host::LazyGlobalKind::Value, web_slots::event_target_constructor);
    Host::register_lazy_global("Event", Host::LazyGlobalKind::Value, web_slots::event_constructor);
}

}  // namespace kiv::web
