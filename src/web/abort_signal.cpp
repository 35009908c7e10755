// AbortSignal and AbortController: abort steps, reasons, timeouts, dependent signals.
#include "web/class_setup.h"

#include <JavaScriptCore/GetterSetter.h>
#include <JavaScriptCore/IteratorOperations.h>
#include <JavaScriptCore/ObjectConstructor.h>

#include "engine/error_builders.h"
#include "engine/error_code_cache.h"

namespace kiv::web {

using Host::GlobalObject;
using Host::throwInvalidArgInstanceErrorWithLabel;


// The parent link in each class info is what jsDynamicCast walks, so the receiver checks below
// also accept objects of derived classes.
const JSC::ClassInfo JSAbortSignal::s_info = { "AbortSignal"_s, &Base::s_info, nullptr, nullptr, CREATE_METHOD_TABLE(JSAbortSignal) };
const JSC::ClassInfo JSAbortController::s_info = { "AbortController"_s, &Base::s_info, nullptr, nullptr, CREATE_METHOD_TABLE(JSAbortController) };

// One set of hooks for the whole process, read without a lock, so it has to be set before a signal
// arms a timer. Each hook is tested before it is called.
static AbortTimeoutHooks timeout_hooks;

// Takes a copy, so the caller's struct need not outlive the call. A later call replaces both hooks
// together.
void set_abort_timeout_hooks(const AbortTimeoutHooks& hooks)
{
    timeout_hooks = hooks;
}

JSAbortSignal* JSAbortSignal::create(JSC::VM& vm, JSC::Structure* structure)
{
    auto* cell = new (NotNull, JSC::allocateCell<JSAbortSignal>(vm)) JSAbortSignal(vm, structure);
    cell->finishCreation(vm);
    // Undefined is not a heap cell, so no write barrier is needed. It also marks a reason not
    // built yet, which reason() tests for.
    cell->m_reason.setWithoutWriteBarrier(JSC::jsUndefined());
    return cell;
}

JSC::Structure* JSAbortSignal::createStructure(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSValue prototype)
{
    return JSC::Structure::create(vm, global, prototype, JSC::TypeInfo(JSC::ObjectType, StructureFlags), info());
}

// The collector owns the cell's memory, so only the destructor is run here, which frees the
// members that live outside the cell, such as the timeout.
void JSAbortSignal::destroy(JSC::JSCell* cell)
{
    auto* signal = static_cast<JSAbortSignal*>(cell);
    // An armed timer holds a reference, so only a heap torn down with its VM gets here with one.
    if (signal->m_timeout && signal->m_timeout->armed() && timeout_hooks.cancel)
        timeout_hooks.cancel(signal->m_timeout.get());
    signal->JSAbortSignal::~JSAbortSignal();
}

// Marks the reason and the dependents, so a source keeps the signals that follow it alive. The
// links back in m_sources are weak and are not visited.
template<typename Visitor>
void JSAbortSignal::visitChildrenImpl(JSC::JSCell* cell, Visitor& visitor)
{
    auto* signal = JSC::jsCast<JSAbortSignal*>(cell);
    Base::visitChildren(signal, visitor);
    visitor.append(signal->m_reason);
    // Marking can run on another thread while add_dependent grows the vector. Both take the cell
    // lock, so the visitor can't walk storage that is being moved.
    Locker locker { signal->cellLock() };
    for (auto& dependent : signal->m_dependents)
        visitor.append(dependent);
}
DEFINE_VISIT_CHILDREN(JSAbortSignal);

// Builds a new DOMException at each call, so callers store the result if script must see the same
// object twice. Code 1 gives TimeoutError, 3 an AbortError about the connection, and any other
// code, such as the 2 of a plain abort, the general AbortError.
JSC::JSValue common_reason_value(JSC::JSGlobalObject* global, uint8_t code)
{
    ASCIILiteral name = "AbortError"_s;
    ASCIILiteral message = "The operation was aborted."_s;
    if (code == 1) {
        name = "TimeoutError"_s;
        message = "The operation timed out."_s;
    } else if (code == 3) {
        message = "The connection was closed."_s;
    }
    return create_dom_exception(global, WTF::String(name), WTF::String(message));
}

// Reasons given as a code become an object only at the first read, and later reads return that
// same object. For example, after a timeout common_reason is 1 and m_reason is undefined; the
// first call stores a TimeoutError and the second finds it there. A signal that is not aborted
// yields undefined.
JSC::JSValue JSAbortSignal::reason(JSC::JSGlobalObject* global)
{
    // The code stays: native code asking for it keeps seeing it after the first read.
    if (aborted && common_reason && m_reason.get().isUndefined())
        m_reason.set(global->vm(), this, common_reason_value(global, common_reason));
    return m_reason.get();
}

// The id is copied out before the move, as the algorithm belongs to the vector afterwards. The
// caller keeps it for remove_algorithm.
unsigned JSAbortSignal::add_algorithm(AbortAlgorithm&& algorithm)
{
    algorithm.id = m_next_algorithm_id++;
    unsigned id = algorithm.id;
    m_algorithms.append(WTFMove(algorithm));
    return id;
}

// Ids are not reused while the counter runs, so the first match is the only one. An unknown id, or
// one whose algorithm has already been taken out by an abort, changes nothing.
void JSAbortSignal::remove_algorithm(unsigned id)
{
    m_algorithms.removeFirstMatching([id](auto& algorithm) { return algorithm.id == id; });
}

// On an aborted signal the callback runs at once, inside this call, and is not stored. Callers
// must therefore have their context ready before they register.
void JSAbortSignal::add_native_callback(JSC::JSGlobalObject* global, void* context, NativeAbortCallback callback)
{
    if (aborted) {
        callback(context, bridge::encode(reason(global)));
        return;
    }
    m_native_callbacks.append({ context, callback });
}

// The context is the key: if one context registered several callbacks, all of them go.
void JSAbortSignal::remove_native_callback(void* context)
{
    m_native_callbacks.removeAllMatching([context](auto& pair) { return pair.first == context; });
}

// The barrier tells the collector that this signal now points at the dependent, and the lock keeps
// a concurrent visit out during the append.
void JSAbortSignal::add_dependent(JSC::VM& vm, JSAbortSignal* dependent)
{
    Locker locker { cellLock() };
    m_dependents.append(JSC::WriteBarrier<JSC::JSObject>(vm, this, dependent));
}

// Keeps the signal alive through a handle on itself while native code holds a reference or
// activity is pending. Both counts must reach zero before the handle is cleared, so each change to
// either count has to end here.
void JSAbortSignal::update_keep_alive()
{
    if (m_refs || m_pending.load(std::memory_order_relaxed) > 0) {
        if (!m_keep_alive)
            m_keep_alive.set(vm(), this);
    } else {
        m_keep_alive.clear();
    }
}

void JSAbortSignal::ref()
{
    ++m_refs;
    update_keep_alive();
}

void JSAbortSignal::deref()
{
    // A deref at zero is ignored, so the count can't wrap round and pin the signal for good.
    if (m_refs)
        --m_refs;
    update_keep_alive();
}

// Returns false, with no reference taken, when no timer hook is set. Otherwise the signal stays
// alive until the timer fires or is cancelled, even if script drops it.
bool JSAbortSignal::arm_timeout(uint64_t ms)
{
    if (!timeout_hooks.arm)
        return false;
    // The timeout is allocated at the first arming and reused later. Its owner field holds this
    // signal under another pointer type, and the two callbacks below cast it back.
    if (!m_timeout) {
        m_timeout = std::make_unique<AbortSignalTimeout>();
        m_timeout->owner = reinterpret_cast<WebCore::AbortSignal*>(this);
        // Not armed until the hook puts it on the heap.
        m_timeout->timer.state = EventLoopTimerState::Cancelled;
    }
    // Taken before the hook runs, so the timer never holds a signal without a reference.
    // abort_timeout_fired gives it back after a normal expiry.
    ref();
    timeout_hooks.arm(m_timeout.get(), ms);
    return true;
}

// Does nothing without an armed timer, which lets the abort steps call it for signals that never
// had a timeout.
void JSAbortSignal::cancel_timeout()
{
    if (!m_timeout || !m_timeout->armed())
        return;
    if (timeout_hooks.cancel)
        timeout_hooks.cancel(m_timeout.get());
    deref();
}

// Entry point for an expired timer. There is no script caller above it, so whatever the abort
// steps throw has to be dealt with here.
void abort_timeout_fired(AbortSignalTimeout* timeout)
{
    auto* signal = reinterpret_cast<JSAbortSignal*>(timeout->owner);
    JSC::JSGlobalObject* global = signal->globalObject();
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    // Script may have aborted the signal before the timer ran; then the first reason stands.
    // Otherwise code 1 leads to a TimeoutError.
    if (!signal->aborted)
        signal->signal_abort(global, JSC::jsUndefined(), 1);
    if (JSC::Exception* exception = scope.exception()) {
        // A termination exception stays pending so that the thread goes on unwinding. Anything
        // else is cleared first and then reported as uncaught, since reporting may run script,
        // which can't start with an exception pending.
        if (!vm.isTerminationException(exception)) {
            scope.clearException();
            if (auto* runtime = Host::defaultGlobalObject(global))
                runtime->reportUncaughtException(exception->value());
        }
    }
    // Last, because this can drop the handle that kept the signal alive through the steps above.
    signal->deref();
}

// The counterpart of abort_timeout_fired for a timer that will not expire: it drops the reference
// and leaves the signal's aborted state alone.
void abort_timeout_cancelled(AbortSignalTimeout* timeout)
{
    reinterpret_cast<JSAbortSignal*>(timeout->owner)->deref();
}

// Callers pass a positive delta when work that needs the signal begins and the matching negative
// one when it ends.
void JSAbortSignal::change_pending_activity(int delta)
{
    m_pending.fetch_add(delta, std::memory_order_acq_rel);
    update_keep_alive();
}

// Aborts this signal and then its dependents, in two passes: first all of them are marked and
// given the reason, then each one's steps run, this signal first. A second abort returns at once
// and keeps the first reason. With no reason and no code, the code becomes 2; with a reason and
// code 0, the reason is stored as it is.
void JSAbortSignal::signal_abort(JSC::JSGlobalObject* global, JSC::JSValue given_reason, uint8_t code)
{
    if (aborted)
        return;
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // Set before any callback or listener runs, so an abort called from inside one of them returns
    // at the check above.
    aborted = true;
    // Without a reason the common "aborted" one. The code is stored first: native callbacks
    // asking for it during the steps see it.
    if (!code && given_reason.isUndefined())
        code = 2;
    common_reason = code;
    if (!code)
        m_reason.set(vm, this, given_reason);
    // Read once, which builds the object for a coded reason. Native callbacks and dependents all
    // get this one value, so script can compare the reasons of related signals by identity.
    JSC::JSValue reason_value = reason(global);
    m_sources.clear();
    // Dependents take the reason before any listener runs.
    WTF::Vector<JSAbortSignal*> dependents;
    {
        // Only marking is done under the lock. The steps run after it is released, because a
        // listener may call AbortSignal.any, whose add_dependent takes the same kind of lock.
        Locker locker { cellLock() };
        for (auto& dependent : m_dependents) {
            auto* signal = JSC::jsCast<JSAbortSignal*>(dependent.get());
            // Dependents that were already aborted through another source keep their own reason
            // and are not run again.
            if (!signal->aborted) {
                signal->aborted = true;
                signal->m_sources.clear();
                signal->m_reason.set(vm, signal, reason_value);
                dependents.append(signal);
            }
        }
    }
    // The vector's storage is on the native heap, where the collector does not look for pointers.
    // This buffer keeps the dependents alive while listeners of earlier signals run and allocate.
    JSC::MarkedArgumentBuffer keep;
    for (auto* signal : dependents)
        keep.append(signal);
    // The steps for one signal, in a fixed order: native callbacks, listener removals, the timer,
    // then the event. Listeners tied to the signal are thus gone from their targets before an
    // abort listener can run.
    auto run_steps = [&](JSAbortSignal* signal) {
        // The list is moved out before it is walked, so a callback that adds or removes entries
        // can't disturb the loop, and none runs twice.
        auto callbacks = std::exchange(signal->m_native_callbacks, { });
        for (auto& [context, callback] : callbacks)
            callback(context, bridge::encode(reason_value));
        auto algorithms = std::exchange(signal->m_algorithms, { });
        for (auto& algorithm : algorithms) {
            // A listener already taken off its target by other means needs no second removal.
            if (algorithm.registration->removed)
                continue;
            // The algorithm has left m_algorithms with the exchange above, so the registration
            // must no longer refer to it by id.
            algorithm.registration->algorithm_id = 0;
            if (auto* target = JSC::jsDynamicCast<JSEventTarget*>(algorithm.target.get()))
                target->remove_registration(algorithm.type, algorithm.registration.get());
        }
        // Aborted another way (by native code): the timer has nothing left to do.
        signal->cancel_timeout();
        // The event object is created only if somebody listens, which spares an allocation on
        // signals used by native code alone.
        if (signal->has_listeners("abort"_s))
            signal->fire(global, create_trusted_event(global, "abort"_s));
    };
    run_steps(this);
    // An exception pending after a signal's steps stops the walk. The dependents left over are
    // aborted and have their reason, but their steps are not run.
    if (scope.exception())
        return;
    for (auto* signal : dependents) {
        run_steps(signal);
        if (scope.exception())
            return;
    }
}

// A plain type test: null for anything that is not a signal, and nothing is thrown, so the caller
// chooses the error.
JSAbortSignal* as_signal(JSC::JSValue value)
{
    // The empty value passes the engine's cell test.
    if (!value || !value.isCell())
        return nullptr;
    return JSC::jsDynamicCast<JSAbortSignal*>(value);
}

// Asking for the structure builds the class on first use, so native code can create signals before
// script has touched AbortSignal.
JSAbortSignal* create_abort_signal(JSC::JSGlobalObject* global)
{
    return JSAbortSignal::create(global->vm(), structure_of(global, web_slots::abort_signal_structure));
}

// AbortController

JSAbortController* JSAbortController::create(JSC::VM& vm, JSC::Structure* structure, JSAbortSignal* signal)
{
    auto* cell = new (NotNull, JSC::allocateCell<JSAbortController>(vm)) JSAbortController(vm, structure);
    cell->finishCreation(vm);
    // Needs the write barrier, as the cell is already complete and visible to the collector. The
    // visitor below marks the field, so a controller keeps its signal alive.
    cell->signal.set(vm, cell, signal);
    return cell;
}

JSC::Structure* JSAbortController::createStructure(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSValue prototype)
{
    return JSC::Structure::create(vm, global, prototype, JSC::TypeInfo(JSC::ObjectType, StructureFlags), info());
}

void JSAbortController::destroy(JSC::JSCell* cell)
{
    static_cast<JSAbortController*>(cell)->JSAbortController::~JSAbortController();
}

template<typename Visitor>
void JSAbortController::visitChildrenImpl(JSC::JSCell* cell, Visitor& visitor)
{
    auto* controller = JSC::jsCast<JSAbortController*>(cell);
    Base::visitChildren(controller, visitor);
    visitor.append(controller->signal);
}
DEFINE_VISIT_CHILDREN(JSAbortController);

namespace {

// Attribute rows check with the engine's DOM-attribute message, operations with the frame's.
JSAbortSignal* this_signal(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSC::CallFrame* frame, ASCIILiteral member, bool operation = false)
{
    if (operation)
        return operation_receiver<JSAbortSignal>(global, scope, frame->thisValue(), "AbortSignal"_s, member);
    return attribute_receiver<JSAbortSignal>(global, scope, frame->thisValue(), "AbortSignal"_s, member);
}

JSC_DEFINE_HOST_FUNCTION(signalAborted, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSAbortSignal* signal = this_signal(global, scope, frame, "aborted"_s);
    if (!signal)
        return {};
    return JSC::JSValue::encode(JSC::jsBoolean(signal->aborted));
}

JSC_DEFINE_HOST_FUNCTION(signalReason, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSAbortSignal* signal = this_signal(global, scope, frame, "reason"_s);
    if (!signal)
        return {};
    // The first read may build the reason object, so this getter can allocate.
    return JSC::JSValue::encode(signal->reason(global));
}

JSC_DEFINE_HOST_FUNCTION(signalThrowIfAborted, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSAbortSignal* signal = this_signal(global, scope, frame, "throwIfAborted"_s, true);
    if (!signal)
        return {};
    if (signal->aborted) {
        // Throws the reason itself, not a wrapper: after abort(5), script catches the number 5.
        JSC::throwException(global, scope, signal->reason(global));
        return {};
    }
    return JSC::JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(signalGetOnabort, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSAbortSignal* signal = this_signal(global, scope, frame, "onabort"_s);
    if (!signal)
        return {};
    Registration* handler = signal->attribute_listener("abort"_s);
    // Script sees null, not undefined, when no handler is set.
    return JSC::JSValue::encode(handler && handler->callback ? JSC::JSValue(handler->callback.get()) : JSC::jsNull());
}

JSC_DEFINE_HOST_FUNCTION(signalSetOnabort, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    auto* signal = attribute_receiver<JSAbortSignal>(global, scope, frame->thisValue(), "AbortSignal"_s, "onabort"_s, true);
    if (!signal)
        return {};
    // An object becomes the handler; anything else removes it.
    signal->set_attribute_listener(global->vm(), "abort"_s, frame->argument(0));
    return JSC::JSValue::encode(JSC::jsUndefined());
}

// Sets the state directly instead of calling signal_abort: the signal is new, so it has no
// listeners, callbacks or dependents to run.
JSC_DEFINE_HOST_FUNCTION(signalAbortStatic, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSAbortSignal* signal = create_abort_signal(global);
    JSC::JSValue given = frame->argument(0);
    signal->aborted = true;
    // Only undefined is replaced by the default AbortError. AbortSignal.abort(null) keeps null as
    // its reason.
    signal->m_reason.set(global->vm(), signal, given.isUndefined() ? common_reason_value(global, 2) : given);
    return JSC::JSValue::encode(signal);
}

JSC_DEFINE_HOST_FUNCTION(signalTimeoutStatic, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (frame->argumentCount() < 1)
        return throw_not_enough_arguments(global, scope);
    // An [EnforceRange] unsigned long long, truncated.
    double number = frame->argument(0).toNumber(global);
    RETURN_IF_EXCEPTION(scope, {});
    constexpr double max_milliseconds = 9007199254740991.0;
    // Truncation comes before the range test: 1.9 becomes 1, and -0.5 becomes -0, which is not
    // below 0 and so passes as a timeout of 0. NaN and the infinities are left as they are and
    // fail the test below.
    double ms = std::isfinite(number) ? std::trunc(number) : number;
    // The limit is the largest integer up to which doubles are exact, so the cast to uint64_t
    // further down loses nothing. The message shows the number as given, before truncation.
    if (!std::isfinite(ms) || ms < 0 || ms > max_milliseconds) {
        JSC::throwTypeError(global, scope, makeString("Value "_s, JSC::JSValue(number).toWTFStringForConsole(global), " is outside the range [0, 9007199254740991]"_s));
        return {};
    }
    JSAbortSignal* signal = create_abort_signal(global);
    // The native timer alone does not keep the process running.
    if (!signal->arm_timeout(static_cast<uint64_t>(ms))) {
        JSC::throwTypeError(global, scope, "AbortSignal.timeout needs the timers of a runtime thread"_s);
        return {};
    }
    return JSC::JSValue::encode(signal);
}

// Collects the sources, returns an aborted signal if one of them is aborted already, and otherwise
// links the result to the root signals behind them. An empty list gives a signal that no source
// will abort.
JSC_DEFINE_HOST_FUNCTION(signalAnyStatic, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue list = frame->argument(0);
    if (list.isUndefinedOrNull())
        return Host::throwErrorWithCode(global, scope, ErrorCode::ERR_INVALID_ARG_TYPE, "signals can not be converted to sequence"_s);
    // Strings are iterable but are refused here, since only objects pass.
    if (!list.isObject())
        return Host::throwErrorWithCode(global, scope, ErrorCode::ERR_INVALID_ARG_TYPE, "Value is not a sequence"_s);
    WTF::Vector<JSAbortSignal*> sources;
    // The iteration runs script and allocates, and the vector alone would not keep the collected
    // signals alive.
    JSC::MarkedArgumentBuffer keep;
    size_t index = 0;
    JSC::forEachInIterable(global, list, [&](JSC::VM&, JSC::JSGlobalObject*, JSC::JSValue item) {
        auto inner = DECLARE_THROW_SCOPE(vm);
        JSAbortSignal* source = as_signal(item);
        if (!source) {
            // The index counts the items accepted so far, which is the position of the bad one:
            // for [signal, 5] the message names signals[1]. The exception ends the iteration.
            throwInvalidArgInstanceErrorWithLabel(inner, global, makeString("signals["_s, index, ']'), "AbortSignal"_s, item);
            return;
        }
        ++index;
        sources.append(source);
        keep.append(source);
    });
    RETURN_IF_EXCEPTION(scope, {});
    JSAbortSignal* result = create_abort_signal(global);
    result->dependent = true;
    // Checked for all sources before any link is made, so this early return leaves no source
    // pointing at the result. The first aborted source in list order supplies the reason.
    for (auto* source : sources) {
        if (source->aborted) {
            result->aborted = true;
            result->m_reason.set(vm, result, source->reason(global));
            return JSC::JSValue::encode(result);
        }
    }
    // A dependent signal follows only signals that are not dependent themselves.
    auto follow = [&](JSAbortSignal* source) {
        for (auto& known : result->m_sources) {
            if (known.get() == source)
                return;
        }
        result->m_sources.append(JSC::Weak<JSC::JSObject>(source));
        source->add_dependent(vm, result);
    };
    for (auto* source : sources) {
        // Flattens chains. If b is any([a]), then any([b, a]) follows a once and never b. That is
        // why signal_abort needs to walk only one level of dependents.
        if (!source->dependent) {
            follow(source);
            continue;
        }
        for (auto& inner : source->m_sources) {
            if (auto* live = JSC::jsDynamicCast<JSAbortSignal*>(inner.get()))
                follow(live);
        }
    }
    return JSC::JSValue::encode(result);
}

JSC_DEFINE_HOST_FUNCTION(constructAbortSignal, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    return throw_illegal_constructor(global, scope, "AbortSignal"_s);
}

JSC_DEFINE_HOST_FUNCTION(controllerSignal, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    auto* controller = attribute_receiver<JSAbortController>(global, scope, frame->thisValue(), "AbortController"_s, "signal"_s);
    if (!controller)
        return {};
    return JSC::JSValue::encode(controller->signal.get());
}

// util.inspect's views, as node's: "AbortSignal { aborted: false }" ("[AbortSignal]" past the
// depth) and "AbortController { signal: ... }" ("AbortController {}" past the depth), named by the
// constructor. What they show inside is inspected at the options' depth less one, as node counts it.
JSC_DEFINE_HOST_FUNCTION(signalInspect, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    auto* signal = JSC::jsDynamicCast<JSAbortSignal*>(frame->thisValue());
    if (!signal)
        return Host::throwErrorWithCode(global, scope, ErrorCode::ERR_INVALID_THIS, "Value of \"this\" must be of type AbortSignal"_s);
    auto call = inspect_call(global, scope, frame, true);
    if (!call)
        return {};
    WTF::String name = inspected_class_name(global, scope, signal, "AbortSignal"_s);
    RETURN_IF_EXCEPTION(scope, {});
    if (inspect_past_depth(*call))
        RELEASE_AND_RETURN(scope, JSC::JSValue::encode(inspect_past_depth_name(global, scope, *call, name, "AbortSignal"_s)));
    JSC::JSObject* shown = JSC::constructEmptyObject(global);
    shown->putDirect(vm, JSC::Identifier::fromString(vm, "aborted"_s), JSC::jsBoolean(signal->aborted));
    WTF::String text = inspect_text(global, scope, *call, shown);
    RETURN_IF_EXCEPTION(scope, {});
    return JSC::JSValue::encode(JSC::jsString(vm, makeString(name, ' ', text)));
}

JSC_DEFINE_HOST_FUNCTION(controllerInspect, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    auto* controller = JSC::jsDynamicCast<JSAbortController*>(frame->thisValue());
    if (!controller)
        return Host::throwErrorWithCode(global, scope, ErrorCode::ERR_INVALID_THIS, "Value of \"this\" must be of type AbortController"_s);
    auto call = inspect_call(global, scope, frame, true);
    if (!call)
        return {};
    // The controller itself, which the formatter shows with no state.
    if (inspect_past_depth(*call))
        return JSC::JSValue::encode(controller);
    WTF::String name = inspected_class_name(global, scope, controller, "AbortController"_s);
    RETURN_IF_EXCEPTION(scope, {});
    JSC::JSObject* shown = JSC::constructEmptyObject(global);
    shown->putDirect(vm, JSC::Identifier::fromString(vm, "signal"_s), controller->signal.get());
    WTF::String text = inspect_text(global, scope, *call, shown);
    RETURN_IF_EXCEPTION(scope, {});
    return JSC::JSValue::encode(JSC::jsString(vm, makeString(name, ' ', text)));
}

JSC_DEFINE_HOST_FUNCTION(controllerAbort, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    auto* controller = operation_receiver<JSAbortController>(global, scope, frame->thisValue(), "AbortController"_s, "abort"_s);
    if (!controller)
        return {};
    // A missing argument reads as undefined, which signal_abort turns into the default AbortError.
    // Listeners run inside this call.
    controller->signal->signal_abort(global, frame->argument(0));
    RETURN_IF_EXCEPTION(scope, {});
    return JSC::JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(constructAbortController, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::Structure* structure = structure_of(global, web_slots::abort_controller_structure);
    // For a class that extends AbortController, new.target is the subclass, and the derived
    // structure gives the object the subclass's prototype. Reading that prototype can throw.
    if (JSC::JSObject* new_target = frame->newTarget().getObject(); new_target && new_target != frame->jsCallee()) {
        structure = JSC::InternalFunction::createSubclassStructure(global, new_target, structure);
        RETURN_IF_EXCEPTION(scope, {});
    }
    JSAbortSignal* signal = create_abort_signal(global);
    return JSC::JSValue::encode(JSAbortController::create(vm, structure, signal));
}

}  // namespace

// Registers builders only; each class is made when its slot is first asked for. Building a
// structure also makes the constructor and stores it in its own slot, so the two come from one run
// and share a prototype.
void install_abort_classes()
{
    Host::register_lazy_value(web_slots::abort_signal_structure, [](GlobalObject* global, JSC::VM& vm) -> JSC::JSCell* {
        // The EventTarget class has to exist first, because its prototype becomes the parent of
        // this one. That is how signals inherit addEventListener and its relatives.
        auto* base_structure = JSC::jsCast<JSC::Structure*>(global->lazyValue(web_slots::event_target_structure));
        JSC::JSObject* base_prototype = base_structure->storedPrototypeObject();
        JSC::JSObject* prototype = JSC::constructEmptyObject(vm, JSC::JSFinalObject::createStructure(vm, global, base_prototype, JSC::JSFinalObject::defaultInlineCapacity));
        put_getter(vm, global, prototype, "aborted"_s, signalAborted);
        put_getter(vm, global, prototype, "reason"_s, signalReason);
        {
            auto* getter = JSC::JSFunction::create(vm, global, 0, "get onabort"_s, signalGetOnabort, JSC::ImplementationVisibility::Public);
            auto* setter = JSC::JSFunction::create(vm, global, 1, "set onabort"_s, signalSetOnabort, JSC::ImplementationVisibility::Public);
            prototype->putDirectAccessor(global, JSC::Identifier::fromString(vm, "onabort"_s), JSC::GetterSetter::create(vm, global, getter, setter), static_cast<unsigned>(JSC::PropertyAttribute::Accessor));
        }
        put_function(vm, global, prototype, "throwIfAborted"_s, 0, signalThrowIfAborted);
        put_inspect(vm, global, prototype, signalInspect);
        // The same function serves calls and `new`, so both throw the illegal constructor error.
        // Script gets signals from a controller or the static methods.
        auto* constructor = JSC::JSFunction::create(vm, global, 0, "AbortSignal"_s, constructAbortSignal, JSC::ImplementationVisibility::Public, JSC::NoIntrinsic, constructAbortSignal);
        link_constructor(vm, constructor, prototype, "AbortSignal"_s);
        global->setLazyValue(web_slots::abort_signal_constructor, constructor);
        // Chains the constructors as well as the prototypes, as `class extends` would, so statics
        // of EventTarget are found on AbortSignal.
        constructor->setPrototypeDirect(vm, JSC::asObject(global->lazyValue(web_slots::event_target_constructor)));
        put_function(vm, global, constructor, "abort"_s, 0, signalAbortStatic);
        put_function(vm, global, constructor, "timeout"_s, 1, signalTimeoutStatic);
        put_function(vm, global, constructor, "any"_s, 1, signalAnyStatic);
        return JSAbortSignal::createStructure(vm, global, prototype);
    });
    Host::register_lazy_value(web_slots::abort_controller_structure, [](GlobalObject* global, JSC::VM& vm) -> JSC::JSCell* {
        JSC::JSObject* prototype = JSC::constructEmptyObject(global);
        put_getter(vm, global, prototype, "signal"_s, controllerSignal);
        put_function(vm, global, prototype, "abort"_s, 0, controllerAbort);
        put_inspect(vm, global, prototype, controllerInspect);
        // Here the two differ: a plain call goes to callWithoutNew, and only `new` reaches
        // constructAbortController.
        auto* constructor = JSC::JSFunction::create(vm, global, 0, "AbortController"_s, callWithoutNew, JSC::ImplementationVisibility::Public, JSC::NoIntrinsic, constructAbortController);
        link_constructor(vm, constructor, prototype, "AbortController"_s);
        global->setLazyValue(web_slots::abort_controller_constructor, constructor);
        return JSAbortController::createStructure(vm, global, prototype);
    });
    // Used when the constructor is wanted before the structure: the helper is given both slots, as
    // it is the structure's builder that fills in the constructor.
    Host::register_lazy_value(web_slots::abort_signal_constructor, [](GlobalObject* global, JSC::VM&) -> JSC::JSCell* {
        return constructor_made_with(global, web_slots::abort_signal_structure, web_slots::abort_signal_constructor);
    });
    Host::register_lazy_value(web_slots::abort_controller_constructor, [](GlobalObject* global, JSC::VM&) -> JSC::JSCell* {
        return constructor_made_with(global, web_slots::abort_controller_structure, web_slots::abort_controller_constructor);
    });
    Host::register_lazy_global("AbortSignal", Host::LazyGlobalKind::Value, web_slots::abort_signal_constructor);
    Host::register_lazy_global("AbortController", Host::LazyGlobalKind::Value, web_slots::abort_controller_constructor);
}

}  // namespace kiv::web
