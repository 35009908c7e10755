// The V8-style stack interface of scripts on every runtime global object's `Error` constructor:
// `captureStackTrace`, `appendStackTrace`, `prepareStackTrace` with call sites, and the lazy `stack`
// accessor that `captureStackTrace` gives to error instances.
#include <JavaScriptCore/CodeBlock.h>
#include <JavaScriptCore/CustomGetterSetter.h>
#include <JavaScriptCore/Interpreter.h>
#include <JavaScriptCore/StackFrame.h>
#include <wtf/text/StringBuilder.h>

#include "engine/shadow_realm.h"
#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "engine/prepare_stack_trace.h"
#include "engine/stack_frame_snapshots.h"
#include "engine/stack_traces.h"
#include "engine/stack_traces_internal.h"

namespace kiv {

namespace {

// Private names: invisible to scripts, so the per-global state can live on the global object and
// the error objects themselves and be traced with them.
const JSC::Identifier& private_name(JSC::VM& vm, int which)
{
    // Per thread: engine strings count their references without atomics, so no symbol is shared
    // between the threads of different VMs. Made once per thread and kept for its life.
    static constexpr ASCIILiteral descriptions[6] = {"prepareStackTrace slot"_s, "default prepareStackTrace"_s, "captured stack frames"_s,
        "call site"_s, "settled stack"_s, "stack frame cells"_s};
    thread_local JSC::Identifier identifiers[6];
    if (identifiers[which].isNull()) {
        auto* name = new JSC::PrivateName(JSC::PrivateName::PrivateSymbol, descriptions[which]);
        identifiers[which] = JSC::Identifier::fromUid(*name);
    }
    (void)vm;
    return identifiers[which];
}
enum PrivateSlot { PrepareSlot = 0, DefaultFunctionSlot = 1, CapturedFramesSlot = 2, CallSiteSlot = 3, SettledSlot = 4, FrameCellsSlot = 5 };

// The globals whose script-supplied prepareStackTrace is running on this thread; errors made
// meanwhile get the default text, so a prepareStackTrace that makes errors does not recurse.
thread_local WTF::Vector<JSC::JSGlobalObject*, 2> t_running_prepare;

bool is_running_prepare(JSC::JSGlobalObject* global) { return t_running_prepare.contains(global); }

JSC::JSValue stored_prepare(JSC::JSGlobalObject* global)
{
    JSC::VM& vm = global->vm();
    JSC::JSValue value = global->getDirect(vm, private_name(vm, PrepareSlot));
    return value ? value : JSC::JSValue();
}

JSC::EncodedJSValue string_value(JSC::VM& vm, const WTF::String& text)
{
    if (text.isEmpty())
        return JSC::JSValue::encode(JSC::jsEmptyString(vm));
    if (text.length() == 1 && text[0] < 256)
        return JSC::JSValue::encode(JSC::jsSingleCharacterString(vm, text[0]));
    return JSC::JSValue::encode(JSC::jsString(vm, text));
}

// The engine holds an error instance's frames weakly: a collection that finds one of their functions
// or code blocks unmarked turns the list into the engine's own text and drops it. A holder's list
// is read later by the lazy `stack`, so the holder keeps its frames' cells reachable itself (a
// captured stack read after a collection came out empty); the list is rebuilt after an append.
void keep_frame_cells(JSC::JSGlobalObject* global, JSC::ErrorInstance* holder)
{
    JSC::VM& vm = global->vm();
    auto* list = holder->stackTrace();
    if (!list || list->isEmpty())
        return;
    JSC::MarkedArgumentBuffer cells;
    if (!protectFrameCells(std::span<const JSC::StackFrame>(list->span()), cells))
        return;
    JSC::JSArray* array = JSC::constructEmptyArray(global, nullptr, cells.size());
    if (!array)
        return;
    for (size_t i = 0; i < cells.size(); ++i)
        array->putDirectIndex(global, i, cells.at(i));
    holder->putDirect(vm, private_name(vm, FrameCellsSlot), array, static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
}

// The engine keeps frames only inside error instances; a hidden error instance holds the frames
// that `captureStackTrace` gives an error until its `stack` is first read.
JSC::ErrorInstance* make_frame_holder(JSC::JSGlobalObject* global, WTF::Vector<JSC::StackFrame>&& frames)
{
    JSC::VM& vm = global->vm();
    auto saved_limit = global->stackTraceLimit();
    global->setStackTraceLimit(1u);
    auto* holder = JSC::ErrorInstance::create(vm, global->errorStructure(), WTF::String(), JSC::JSValue(), nullptr, JSC::TypeNothing,
        JSC::ErrorType::Error, true);
    global->setStackTraceLimit(saved_limit);
    if (auto* list = holder->stackTrace()) {
        WTF::Locker locker {holder->cellLock()};
        *list = WTFMove(frames);
    }
    vm.writeBarrier(holder);
    keep_frame_cells(global, holder);
    return holder;
}

}  // namespace

const JSC::Identifier& stackSettledName(JSC::VM& vm)
{
    return private_name(vm, SettledSlot);
}

void keepErrorFramesForOutput(JSC::ErrorInstance* error, WTF::Vector<JSC::StackFrame>&& frames)
{
    JSC::JSGlobalObject* global = error->globalObject();
    JSC::VM& vm = global->vm();
    JSC::ErrorInstance* holder = make_frame_holder(global, WTFMove(frames));
    error->putDirect(vm, private_name(vm, CapturedFramesSlot), holder, static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
}

const WTF::Vector<JSC::StackFrame>* errorFramesForOutput(JSC::VM& vm, JSC::ErrorInstance* error)
{
    JSC::JSValue holder = error->getDirect(vm, private_name(vm, CapturedFramesSlot));
    if (auto* instance = holder ? JSC::jsDynamicCast<JSC::ErrorInstance*>(holder) : nullptr) {
        if (auto* list = instance->stackTrace(); list && !list->isEmpty())
            return list;
    }
    return error->stackTrace();
}

// formatCallSites: the default text of a list of call sites, then the optional function.
JSC::JSValue formatCallSites(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSGlobalObject* lexical_global, JSC::JSObject* error,
    JSC::JSArray* call_sites, JSC::JSValue function)
{
    auto scope = DECLARE_THROW_SCOPE(vm);
    WTF::StringBuilder text;
    // The heading is the error's own text, as Error.prototype.toString gives it ("TypeError: x").
    JSC::JSValue name = error->get(global, vm.propertyNames->name);
    RETURN_IF_EXCEPTION(scope, {});
    WTF::String name_text = "Error"_s;
    if (!name.isUndefined()) {
        name_text = name.toWTFString(global);
        RETURN_IF_EXCEPTION(scope, {});
    }
    JSC::JSValue message = error->get(global, vm.propertyNames->message);
    RETURN_IF_EXCEPTION(scope, {});
    WTF::String message_text = WTF::emptyString();
    if (!message.isUndefined()) {
        message_text = message.toWTFString(global);
        RETURN_IF_EXCEPTION(scope, {});
    }
    if (name_text.isEmpty())
        text.append(message_text);
    else if (message_text.isEmpty())
        text.append(name_text);
    else
        text.append(name_text, ": "_s, message_text);
    unsigned length = call_sites->length();
    for (unsigned i = 0; i < length; ++i) {
        JSC::JSValue element = call_sites->getIndex(global, i);
        RETURN_IF_EXCEPTION(scope, {});
        text.append("\n    at "_s);
        if (isCallSite(element)) {
            appendCallSiteText(global, asObject(element), text);
            RETURN_IF_EXCEPTION(scope, {});
        } else {
            WTF::String element_text = element.toWTFString(global);
            RETURN_IF_EXCEPTION(scope, {});
            text.append(element_text);
        }
    }
    JSC::JSValue result = JSC::JSValue::decode(string_value(vm, text.toString()));
    if (function && function.isCallable()) {
        error->putDirect(vm, vm.propertyNames->stack, result, 0);
        auto call_data = JSC::getCallData(function);
        JSC::MarkedArgumentBuffer arguments;
        arguments.append(error);
        arguments.append(call_sites);
        JSC::JSValue returned = JSC::call(global, function, call_data, lexical_global->errorConstructor(), arguments);
        RETURN_IF_EXCEPTION(scope, {});
        if (returned.isUndefinedOrNull())
            return JSC::jsUndefined();
        return returned;
    }
    return result;
}

// Calls a script-supplied prepareStackTrace with the error and its call sites.
static JSC::JSValue formatWithPrepareStackTrace(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSGlobalObject* lexical_global,
    std::span<const JSC::StackFrame> frames, JSC::JSObject* error, JSC::JSValue function)
{
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSArray* call_sites = JSC::constructEmptyArray(lexical_global, nullptr, 0);
    RETURN_IF_EXCEPTION(scope, {});
    unsigned index = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        JSC::JSObject* call_site = createCallSite(lexical_global, frames[i], nullptr, i + 1 < frames.size() ? &frames[i + 1] : nullptr);
        call_sites->putDirectIndex(lexical_global, index++, call_site);
        RETURN_IF_EXCEPTION(scope, {});
    }
    auto call_data = JSC::getCallData(function);
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(error);
    arguments.append(call_sites);
    JSC::JSValue result = JSC::call(lexical_global, function, call_data, lexical_global->errorConstructor(), arguments);
    RETURN_IF_EXCEPTION(scope, {});
    return result.isUndefinedOrNull() ? JSC::jsUndefined() : result;
}

EncodedJSValue computeErrorInfoValue(JSC::VM& vm, std::span<const JSC::StackFrame> frames, uint32_t& line, uint32_t& column,
    WTF::String& source_url, JSC::JSObject* error)
{
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSGlobalObject* error_global = error->structure()->globalObject();
    JSC::JSGlobalObject* global = error_global;
    JSC::JSValue function;
    if (Host::is_runtime_global(error_global)) {
        JSC::JSValue stored = stored_prepare(error_global);
        if (!is_running_prepare(error_global) && stored && stored.isCallable())
            function = stored;
    } else {
        // This thread's runtime global: a vm context inside a worker belongs to the worker's VM.
        global = Host::defaultGlobalObject(error_global);
        if (!global)
            global = error_global;
        if (!is_running_prepare(global)) {
            JSC::JSValue value = error_global->errorConstructor()->get(error_global, JSC::Identifier::fromString(vm, "prepareStackTrace"_s));
            RETURN_IF_EXCEPTION(scope, js_value::empty);
            if (value.isCallable())
                function = value;
            // As in node, a vm context without a hook of its own falls back on the main context's
            // (test runners install source-map support there for the code they run in contexts);
            // a ShadowRealm's stacks stay its own.
            if (!function && Host::is_runtime_global(global) && !Host::is_shadow_realm_global(error_global)) {
                JSC::JSValue stored = stored_prepare(global);
                if (stored && stored.isCallable())
                    function = stored;
            }
        }
    }
    if (function) {
        t_running_prepare.append(global);
        EncodedJSValue result = Host::is_runtime_global(global)
            ? runPrepareStackTrace(vm, JSC::jsCast<Host::GlobalObject*>(global), error_global, frames, error, function)
            : bridge::encode(formatWithPrepareStackTrace(vm, global, error_global, frames, error, function));
        t_running_prepare.removeLast();
        RETURN_IF_EXCEPTION(scope, js_value::empty);
        return result;
    }
    WTF::String text = formatStackTraceForError(vm, global, error_global, line, column, source_url, frames, error);
    RETURN_IF_EXCEPTION(scope, js_value::empty);
    return static_cast<EncodedJSValue>(string_value(vm, text));
}

namespace {

JSC_DEFINE_CUSTOM_GETTER(errorStackLazyGetter, (JSC::JSGlobalObject * global, JSC::EncodedJSValue this_value, JSC::PropertyName))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    auto* error = JSC::jsDynamicCast<JSC::ErrorInstance*>(JSC::JSValue::decode(this_value));
    if (!error)
        return JSC::JSValue::encode(JSC::jsUndefined());
    WTF::Vector<JSC::StackFrame> frames;
    JSC::JSValue holder_value = error->getDirect(vm, private_name(vm, CapturedFramesSlot));
    if (auto* holder = holder_value ? JSC::jsDynamicCast<JSC::ErrorInstance*>(holder_value) : nullptr) {
        if (auto* list = holder->stackTrace()) {
            WTF::Locker locker {holder->cellLock()};
            frames = WTFMove(*list);
        }
    }
    // The frames left their holder: their cells stay reachable through this list while formatting.
    JSC::MarkedArgumentBuffer protect;
    if (!protectFrameCells(frames, protect)) {
        JSC::throwOutOfMemoryError(global, scope);
        return {};
    }
    uint32_t line = 0;
    uint32_t column = 0;
    WTF::String url;
    EncodedJSValue value = computeErrorInfoValue(vm, std::span<const JSC::StackFrame>(frames.span()), line, column, url, error);
    RETURN_IF_EXCEPTION(scope, {});
    JSC::JSValue decoded = bridge::decode(value);
    if (!decoded)
        return {};
    error->putDirect(vm, vm.propertyNames->stack, decoded, 0);
    return JSC::JSValue::encode(decoded);
}

JSC_DEFINE_CUSTOM_SETTER(errorStackLazySetter, (JSC::JSGlobalObject * global, JSC::EncodedJSValue this_value, JSC::EncodedJSValue value, JSC::PropertyName))
{
    JSC::JSValue target = JSC::JSValue::decode(this_value);
    if (target.isObject())
        asObject(target)->putDirect(global->vm(), global->vm().propertyNames->stack, JSC::JSValue::decode(value), 0);
    return true;
}

JSC_DEFINE_HOST_FUNCTION(errorCaptureStackTrace, (JSC::JSGlobalObject * global, JSC::CallFrame* call_frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue target_value = call_frame->argument(0);
    if (!call_frame->argumentCount() || !target_value.isObject()) {
        JSC::throwTypeError(global, scope, "invalid_argument"_s);
        return {};
    }
    JSC::JSObject* target = asObject(target_value);
    size_t limit = global->stackTraceLimit().value_or(0);
    if (!limit)
        limit = 10;

    WTF::Vector<JSC::StackFrame> frames;
    vm.interpreter.getStackTrace(target, frames, 1);

    JSC::JSValue constructor_option = call_frame->argument(1);
    if (constructor_option.isObject()) {
        JSC::JSObject* constructor = asObject(constructor_option);
        WTF::String display_name = calleeDisplayName(vm, constructor);
        size_t remove = frames.size();
        for (size_t i = 0; i < frames.size(); ++i) {
            const JSC::StackFrame& frame = frames[i];
            if (stackFrameCallee(frame) == constructor) {
                remove = i + 1;
                break;
            }
            if (!display_name.isEmpty() && frameFunctionName(vm, global, frame, FrameNameMode::ByCode, nullptr) == display_name) {
                remove = i + 1;
                break;
            }
        }
        frames.removeAt(0, remove);
    }
    if (frames.size() > limit)
        frames.shrink(limit);

    auto* error = JSC::jsDynamicCast<JSC::ErrorInstance*>(target);
    // The frames the engine captured when the error was made are replaced: dropping them first
    // keeps the engine from formatting them below.
    if (auto* own = error ? error->stackTrace() : nullptr; own && !own->isEmpty()) {
        WTF::Locker locker {error->cellLock()};
        own->clear();
    }
    // So are the frames kept for the error output after an earlier read.
    if (JSC::JSValue kept = error ? error->getDirect(vm, private_name(vm, CapturedFramesSlot)) : JSC::JSValue()) {
        if (auto* holder = JSC::jsDynamicCast<JSC::ErrorInstance*>(kept); holder && holder->stackTrace()) {
            WTF::Locker locker {holder->cellLock()};
            holder->stackTrace()->clear();
        }
    }
    // Reading the error's own stack first makes the engine settle its own text, which the lazy
    // accessor then replaces; an error that had settled it already gets the new text at once.
    bool was_materialized = !error || !error->materializeErrorInfoIfNeeded(vm);
    if (was_materialized) {
        uint32_t line = 0;
        uint32_t column = 0;
        WTF::String url;
        EncodedJSValue value = computeErrorInfoValue(vm, std::span<const JSC::StackFrame>(frames.span()), line, column, url, target);
        RETURN_IF_EXCEPTION(scope, {});
        JSC::JSValue decoded = bridge::decode(value);
        if (!decoded)
            return JSC::JSValue::encode(JSC::jsUndefined());
        target->putDirect(vm, vm.propertyNames->stack, decoded, 0);
        RETURN_IF_EXCEPTION(scope, {});
        return JSC::JSValue::encode(JSC::jsUndefined());
    }
    JSC::ErrorInstance* holder = make_frame_holder(global, WTFMove(frames));
    error->putDirect(vm, private_name(vm, CapturedFramesSlot), holder, static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
    JSC::DeletePropertySlot slot;
    JSC::JSObject::deleteProperty(error, global, vm.propertyNames->stack, slot);
    RETURN_IF_EXCEPTION(scope, {});
    error->putDirectCustomAccessor(vm, vm.propertyNames->stack, JSC::CustomGetterSetter::create(vm, errorStackLazyGetter, errorStackLazySetter),
        static_cast<unsigned>(JSC::PropertyAttribute::CustomAccessor));
    return JSC::JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(errorAppendStackTrace, (JSC::JSGlobalObject * global, JSC::CallFrame* call_frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    auto* source = JSC::jsDynamicCast<JSC::ErrorInstance*>(call_frame->argument(0));
    auto* destination = JSC::jsDynamicCast<JSC::ErrorInstance*>(call_frame->argument(1));
    if (!source || !destination) {
        JSC::throwTypeError(global, scope, "First & second argument must be an Error object"_s);
        return {};
    }
    // A frame list is the engine's own one of the instance, or the holder that captureStackTrace
    // gave it for its lazy stack.
    // The holder comes first: the error's own list stays behind empty once its info is materialized.
    auto list_of = [&](JSC::ErrorInstance* error) -> std::pair<JSC::ErrorInstance*, WTF::Vector<JSC::StackFrame>*> {
        JSC::JSValue holder = error->getDirect(vm, private_name(vm, CapturedFramesSlot));
        if (auto* instance = holder ? JSC::jsDynamicCast<JSC::ErrorInstance*>(holder) : nullptr; instance && instance->stackTrace())
            return {instance, instance->stackTrace()};
        if (auto* own = error->stackTrace())
            return {error, own};
        return {nullptr, nullptr};
    };
    auto [destination_owner, destination_list] = list_of(destination);
    if (!destination_list) {
        WTF::Vector<JSC::StackFrame> frames;
        vm.interpreter.getStackTrace(destination, frames, 1);
        destination_owner = make_frame_holder(global, WTFMove(frames));
        destination->putDirect(vm, private_name(vm, CapturedFramesSlot), destination_owner, static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
        destination_list = destination_owner->stackTrace();
        if (!destination_list)
            return JSC::JSValue::encode(JSC::jsUndefined());
    }
    auto [source_owner, source_list] = list_of(source);
    if (source_list && !source_list->isEmpty() && source_list != destination_list) {
        WTF::Locker source_locker {source_owner->cellLock()};
        WTF::Locker destination_locker {destination_owner->cellLock()};
        for (auto& frame : *source_list)
            destination_list->append(frame);
        source_list->clear();
        source_list->shrinkToFit();
    }
    vm.writeBarrier(destination_owner);
    if (destination_owner != destination)
        keep_frame_cells(global, destination_owner);
    return JSC::JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(errorPrepareStackTraceDefault, (JSC::JSGlobalObject * global, JSC::CallFrame* call_frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    auto* error = JSC::jsDynamicCast<JSC::ErrorInstance*>(call_frame->argument(0));
    if (!error) {
        JSC::throwTypeError(global, scope, "First argument must be an Error object"_s);
        return {};
    }
    JSC::JSArray* call_sites = JSC::jsDynamicCast<JSC::JSArray*>(call_frame->argument(1));
    if (!call_sites) {
        call_sites = JSC::constructEmptyArray(global, nullptr, 0);
        RETURN_IF_EXCEPTION(scope, {});
    }
    RELEASE_AND_RETURN(scope, JSC::JSValue::encode(formatCallSites(vm, global, global, error, call_sites, JSC::JSValue())));
}

JSC::JSObject* default_prepare_function(JSC::JSGlobalObject* global)
{
    JSC::VM& vm = global->vm();
    JSC::JSValue existing = global->getDirect(vm, private_name(vm, DefaultFunctionSlot));
    if (existing)
        return asObject(existing);
    JSC::JSFunction* function = JSC::JSFunction::create(vm, global, 2, "ErrorPrepareStackTrace"_s, errorPrepareStackTraceDefault,
        JSC::ImplementationVisibility::Public);
    global->putDirect(vm, private_name(vm, DefaultFunctionSlot), function, static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
    return function;
}

JSC_DEFINE_CUSTOM_GETTER(errorPrepareStackTraceGetter, (JSC::JSGlobalObject * lexical_global, JSC::EncodedJSValue this_value, JSC::PropertyName))
{
    JSC::JSValue constructor = JSC::JSValue::decode(this_value);
    JSC::JSGlobalObject* global = constructor.isObject() ? asObject(constructor)->globalObject() : lexical_global;
    if (JSC::JSValue stored = stored_prepare(global))
        return JSC::JSValue::encode(stored);
    return JSC::JSValue::encode(default_prepare_function(global));
}

JSC_DEFINE_CUSTOM_SETTER(errorPrepareStackTraceSetter, (JSC::JSGlobalObject * lexical_global, JSC::EncodedJSValue this_value, JSC::EncodedJSValue encoded, JSC::PropertyName))
{
    JSC::JSValue constructor = JSC::JSValue::decode(this_value);
    JSC::JSGlobalObject* global = constructor.isObject() ? asObject(constructor)->globalObject() : lexical_global;
    JSC::VM& vm = global->vm();
    JSC::JSValue value = JSC::JSValue::decode(encoded);
    JSC::JSValue existing_default = global->getDirect(vm, private_name(vm, DefaultFunctionSlot));
    // Assigning the default function back empties the slot, so reads give the default again.
    if (existing_default && value == existing_default) {
        JSC::DeletePropertySlot slot;
        JSC::JSObject::deleteProperty(global, global, private_name(vm, PrepareSlot), slot);
        return true;
    }
    global->putDirect(vm, private_name(vm, PrepareSlot), value, static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
    return true;
}

}  // namespace

void installErrorStackInterface(Host::GlobalObject* runtime_global)
{
    JSC::JSGlobalObject* global = runtime_global;
    JSC::VM& vm = global->vm();
    installErrorStackStructures(global);
    JSC::JSObject* constructor = global->errorConstructor();
    unsigned hidden = static_cast<unsigned>(JSC::PropertyAttribute::DontEnum);
    constructor->putDirectNativeFunction(vm, global, JSC::Identifier::fromString(vm, "captureStackTrace"_s), 2, errorCaptureStackTrace,
        JSC::ImplementationVisibility::Public, JSC::NoIntrinsic, hidden);
    constructor->putDirectNativeFunction(vm, global, JSC::Identifier::fromString(vm, "appendStackTrace"_s), 2, errorAppendStackTrace,
        JSC::ImplementationVisibility::Public, JSC::NoIntrinsic, hidden);
    constructor->putDirectCustomAccessor(vm, JSC::Identifier::fromString(vm, "prepareStackTrace"_s),
        JSC::CustomGetterSetter::create(vm, errorPrepareStackTraceGetter, errorPrepareStackTraceSetter),
        static_cast<unsigned>(JSC::PropertyAttribute::CustomValue) | hidden);
}

void installErrorCaptureStackTrace(JSC::JSGlobalObject* global)
{
    JSC::VM& vm = global->vm();
    global->errorConstructor()->putDirectNativeFunction(vm, global, JSC::Identifier::fromString(vm, "captureStackTrace"_s), 2, errorCaptureStackTrace,
        JSC::ImplementationVisibility::Public, JSC::NoIntrinsic, static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
}

WTF::String errorInfoStringHook(JSC::VM& vm, std::span<const JSC::StackFrame> frames, uint32_t& line, uint32_t& column, WTF::String& source_url)
{
    auto scope = DECLARE_CATCH_SCOPE(vm);
    uint32_t zero_line = line ? line - 1 : 0;
    uint32_t zero_column = column ? column - 1 : 0;
    // No error object: the header is "Error", and with the thread's runtime global object as the
    // global every frame that has a URL is remapped.
    JSC::JSGlobalObject* global = Host::defaultGlobalObject(nullptr);
    WTF::String text = formatStackTraceForError(vm, global, nullptr, zero_line, zero_column, source_url, frames, nullptr);
    if (JSC::Exception* exception = scope.exception()) {
        if (!vm.isTerminationException(exception))
            scope.clearException();
        text = WTF::emptyString();
    }
    line = zero_line + 1;
    column = zero_column + 1;
    return text;
}

EncodedJSValue errorInfoValueHook(JSC::VM& vm, std::span<const JSC::StackFrame> frames, uint32_t& line, uint32_t& column,
    WTF::String& source_url, JSC::JSObject* error)
{
    uint32_t zero_line = line ? line - 1 : 0;
    uint32_t zero_column = column ? column - 1 : 0;
    EncodedJSValue value = computeErrorInfoValue(vm, frames, zero_line, zero_column, source_url, error);
    line = zero_line + 1;
    column = zero_column + 1;
    return value;
}

void sourceMapLineColumnHook(JSC::VM&, JSC::SourceProvider* provider, uint32_t& line, uint32_t& column, WTF::String& source_url)
{
    WTF::String url = provider ? provider->sourceURL() : WTF::String();
    if (url.isEmpty())
        return;
    HostStackFrame frame;
    frame.source_url = kiv_string_from(url);
    frame.position.line = int32_t(line) - 1;
    frame.position.column = int32_t(column) - 1;
    if (StackFrameRemapper remapper = stack_frame_remapper(); remapper && Host::defaultGlobalObject(nullptr))
        remapper(Host::defaultGlobalObject(nullptr), &frame, 1);
    if (frame.remapped) {
        line = uint32_t(std::max(frame.position.line, 0)) + 1;
        column = uint32_t(std::max(frame.position.column, 0)) + 1;
        source_url = frame.source_url.toWTFString();
    }
    frame.clear();
}

void JSValue__captureErrorStackFrames(JSC::JSGlobalObject* global, EncodedJSValue error_value, JSC::JSPromise* promise)
{
    JSC::JSValue value = bridge::decode(error_value);
    if (!value.isObject())
        return;
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    JSC::JSObject* target = asObject(value);
    auto* error = JSC::jsDynamicCast<JSC::ErrorInstance*>(target);
    // An error that has its frames, or whose stack was made already, keeps them.
    if (error) {
        if (auto* own = error->stackTrace(); own && !own->isEmpty())
            return;
        if (error->getDirectOffset(vm, vm.propertyNames->stack) != JSC::invalidOffset)
            return;
    }
    std::optional<size_t> set_limit = global->stackTraceLimit();
    size_t limit = set_limit ? *set_limit : 10;
    if (!limit)
        return;
    WTF::Vector<JSC::StackFrame> frames;
    vm.interpreter.getStackTrace(target, frames, 0, limit);
    // Then the async functions waiting for the promise, which the current frames cannot show when
    // native code settles it from the event loop.
    if (promise)
        appendAwaitingAsyncFrames(vm, target, promise, frames, limit);

    // An error instance takes them as its own frames, formatted when its `stack` is first read.
    if (auto* own = error ? error->stackTrace() : nullptr) {
        if (frames.isEmpty())
            return;
        {
            WTF::Locker locker {error->cellLock()};
            *own = WTFMove(frames);
        }
        vm.writeBarrier(error);
        return;
    }
    uint32_t line = 0;
    uint32_t column = 0;
    WTF::String url;
    EncodedJSValue text = computeErrorInfoValue(vm, std::span<const JSC::StackFrame>(frames.span()), line, column, url, target);
    if (scope.exception())
        return;
    if (JSC::JSValue decoded = bridge::decode(text))
        target->putDirect(vm, vm.propertyNames->stack, decoded, static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
}

}  // namespace kiv
