#include "engine/prepare_stack_trace.h"

#include <JavaScriptCore/CodeBlock.h>
#include <JavaScriptCore/ExecutableBaseInlines.h>
#include <JavaScriptCore/FunctionExecutable.h>
#include <JavaScriptCore/NativeExecutable.h>
#include <JavaScriptCore/StackFrame.h>

#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "engine/stack_frame_snapshots.h"
#include "engine/stack_traces.h"
#include "engine/stack_traces_internal.h"

namespace kiv {

// The hook call with its fallback text (stack_error_interface.cpp).
JSC::JSValue formatCallSites(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSGlobalObject* lexical_global, JSC::JSObject* error,
    JSC::JSArray* call_sites, JSC::JSValue function);

namespace {

// A plain value of `name` on `object` or its prototypes, without running getters; empty for none.
JSC::JSValue plain_value(JSC::JSGlobalObject* global, JSC::JSObject* object, JSC::PropertyName name)
{
    JSC::VM& vm = global->vm();
    JSC::PropertySlot slot(object, JSC::PropertySlot::InternalMethodType::VMInquiry, &vm);
    if (object->getPropertySlot(global, name, slot) && slot.isValue())
        return slot.getValue(global, name);
    return {};
}

std::optional<JSC::ImplementationVisibility> visibility_of(JSC::ExecutableBase* executable)
{
    if (auto* native = JSC::jsDynamicCast<JSC::NativeExecutable*>(executable))
        return native->implementationVisibility();
    if (auto* function = JSC::jsDynamicCast<JSC::FunctionExecutable*>(executable))
        return function->implementationVisibility();
    return std::nullopt;
}

// Frames of built-in helpers the engine keeps out of scripts' sight stay out of the call sites.
bool is_visible(const JSC::StackFrame& frame)
{
    if (stackFrameIsWasm(frame))
        return true;
    JSC::JSCell* callee = stackFrameCallee(frame);
    if (auto* function = callee ? JSC::jsDynamicCast<JSC::JSFunction*>(callee) : nullptr) {
        if (auto visibility = visibility_of(function->executable()))
            return *visibility == JSC::ImplementationVisibility::Public;
    }
    if (JSC::CodeBlock* code_block = frame.codeBlock()) {
        if (auto visibility = visibility_of(code_block->ownerExecutable()))
            return *visibility == JSC::ImplementationVisibility::Public;
    }
    return true;
}

bool is_strict(const JSC::StackFrame& frame)
{
    if (stackFrameIsWasm(frame))
        return false;
    JSC::CodeBlock* code_block = frame.codeBlock();
    return code_block && code_block->ownerExecutable()->isInStrictContext();
}

// The global object a frame's code belongs to.
JSC::JSGlobalObject* frame_global(const JSC::StackFrame& frame, JSC::JSGlobalObject* lexical_global)
{
    if (stackFrameIsWasm(frame) || !frame.codeBlock())
        return lexical_global;
    JSC::JSCell* callee = stackFrameCallee(frame);
    if (callee && callee->isObject())
        return JSC::jsCast<JSC::JSObject*>(callee)->structure()->globalObject();
    return lexical_global;
}

WTF::String engine_frame_source_url(JSC::VM& vm, const JSC::StackFrame& frame)
{
    if (stackFrameIsWasm(frame))
        return "[wasm code]"_s;
    if (!stackFrameHasShownCode(frame))
        return "[native code]"_s;
    return frameSourceURL(vm, frame);
}

}  // namespace

WTF::String formatStackTextForError(JSC::VM& vm, JSC::JSGlobalObject* lexical_global, JSC::JSGlobalObject* global,
    std::span<const JSC::StackFrame> frames, uint32_t& line, uint32_t& column, WTF::String& source_url, JSC::JSObject* error)
{
    auto scope = DECLARE_THROW_SCOPE(vm);
    WTF::String name = "Error"_s;
    WTF::String message;
    if (error && error->inherits<JSC::ErrorInstance>()) {
        if (!global)
            global = error->structure()->globalObject();
        JSC::JSValue name_value = plain_value(global, error, vm.propertyNames->name);
        if (!name_value) {
            // An accessor on the error itself: its prototypes say what kind of error it is.
            JSC::JSValue prototype = error->getPrototypeDirect();
            if (prototype.isObject())
                name_value = plain_value(global, asObject(prototype), vm.propertyNames->name);
        }
        RETURN_IF_EXCEPTION(scope, {});
        if (!name_value) {
            // A getter on the class (chai's AssertionError) names it, as node reads it; a getter
            // that throws leaves the default name.
            auto catch_scope = DECLARE_CATCH_SCOPE(vm);
            name_value = error->get(global, vm.propertyNames->name);
            if (catch_scope.exception()) {
                catch_scope.clearException();
                name_value = JSC::JSValue();
            }
        }
        if (name_value && name_value.isString())
            name = asString(name_value)->value(global);
        else if (name_value && !name_value.isUndefined() && !name_value.isObject())
            name = name_value.toWTFString(global);
        RETURN_IF_EXCEPTION(scope, {});
        JSC::JSValue message_value = plain_value(global, error, vm.propertyNames->message);
        RETURN_IF_EXCEPTION(scope, {});
        if (message_value && message_value.isString())
            message = asString(message_value)->value(global);
        else if (message_value && !message_value.isObject())
            message = message_value.toWTFString(global);
        RETURN_IF_EXCEPTION(scope, {});
    } else if (error) {
        // Other objects given a stack by Error.captureStackTrace keep the header Node gives them:
        // their `name` and `message` as they read.
        JSC::JSGlobalObject* reader = lexical_global ? lexical_global : error->globalObject();
        JSC::JSValue name_value = error->get(reader, vm.propertyNames->name);
        RETURN_IF_EXCEPTION(scope, {});
        if (!name_value.isUndefined()) {
            name = name_value.toWTFString(reader);
            RETURN_IF_EXCEPTION(scope, {});
        }
        JSC::JSValue message_value = error->get(reader, vm.propertyNames->message);
        RETURN_IF_EXCEPTION(scope, {});
        if (!message_value.isUndefined()) {
            message = message_value.toWTFString(reader);
            RETURN_IF_EXCEPTION(scope, {});
        }
    }
    if (!lexical_global)
        lexical_global = Host::defaultGlobalObject(nullptr);
    RELEASE_AND_RETURN(scope, formatStackTrace(vm, global, lexical_global, name, message, line, column, source_url, frames, error));
}

EncodedJSValue runPrepareStackTrace(JSC::VM& vm, Host::GlobalObject* global, JSC::JSGlobalObject* lexical_global,
    std::span<const JSC::StackFrame> frames, JSC::JSObject* error, JSC::JSValue prepare)
{
    auto scope = DECLARE_THROW_SCOPE(vm);
    auto visible = shownStackFrames(frames, is_visible);
    const size_t count = visible.size();

    JSC::MarkedArgumentBuffer call_sites;
    bool strict_seen = false;
    for (size_t i = 0; i < visible.size(); ++i) {
        const JSC::StackFrame* frame = visible[i].frame;
        JSC::JSObject* site = createCallSite(global, *frame, visible[i].outer, visible[i].caller);
        RETURN_IF_EXCEPTION(scope, js_value::empty);
        // A strict frame and every frame after it hide their function, as V8's call sites do.
        strict_seen = strict_seen || is_strict(*frame);
        if (strict_seen)
            callSiteClearFunction(site);
        call_sites.append(site);
    }
    if (call_sites.hasOverflowed()) {
        throwOutOfMemoryError(global, scope);
        return js_value::empty;
    }

    // Positions of the frames of this global object's code go through its source maps.
    WTF::Vector<HostStackFrame> records(count);
    WTF::Vector<WTF::String> urls(count);
    WTF::Vector<bool> submitted(count, false);
    bool any_submitted = false;
    for (size_t i = 0; i < count; ++i) {
        const JSC::StackFrame& frame = *visible[i].frame;
        urls[i] = engine_frame_source_url(vm, frame);
        if (frame_global(frame, lexical_global) != global)
            continue;
        StackFrameSnapshot snapshot;
        snapshotFromEngineFrame(snapshot, vm, frame);
        snapshotComputePosition(snapshot);
        if (snapshot.position_state == 2) {
            records[i].position.line = snapshot.line;
            records[i].position.column = snapshot.column;
        }
        if (!urls[i].isEmpty()) {
            records[i].source_url = KivString::adopt_engine(WTF::String(urls[i]).releaseImpl().leakRef());
            submitted[i] = true;
            any_submitted = true;
            remapThroughProviderSourceMap(frame, records[i]);
        }
    }
    if (any_submitted) {
        if (StackFrameRemapper remap = stack_frame_remapper())
            remap(global, records.mutableSpan().data(), count);
    }
    for (size_t i = 0; i < count; ++i) {
        auto* site = JSC::asObject(call_sites.at(i));
        WTF::String url = submitted[i] ? records[i].source_url.toWTFString() : urls[i];
        if (!url.isEmpty() && (stackFrameHasShownCode(*visible[i].frame) || stackFrameIsWasm(*visible[i].frame)))
            callSiteSetFileName(site, url);
        if (records[i].remapped && records[i].has_position())
            callSiteSetPosition(site, records[i].position.line, records[i].position.column);
        records[i].clear();
    }

    JSC::JSArray* array = JSC::constructArray(global, global->arrayStructureForIndexingTypeDuringAllocation(JSC::ArrayWithContiguous), call_sites);
    RETURN_IF_EXCEPTION(scope, js_value::empty);
    JSC::JSValue result = formatCallSites(vm, global, lexical_global, error, array, prepare);
    RETURN_IF_EXCEPTION(scope, js_value::empty);
    return bridge::encode(result);
}

}  // namespace kiv
