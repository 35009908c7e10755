/*
 * Reports which script position called into native code, and evaluates REPL input and gathers
 * completion names. Both position queries take the first qualifying stack frame from one shared
 * helper and pass it through a process-wide remapper, which can replace its URL, line and column.
 * Until a remapper is installed, positions come back as the engine computed them. The REPL
 * functions don't touch that state: one turns a throw into an output value, the other leaves its
 * exceptions pending for the caller.
 */
#include "engine/caller_positions.h"

#include <atomic>

#include <JavaScriptCore/CodeBlock.h>
#include <JavaScriptCore/StackVisitor.h>

#include "engine/bridge_internal.h"

namespace kiv {

namespace {

// Null until installed. The release store pairs with the acquire load in remap, so a thread that
// sees the pointer also sees whatever the installer wrote before storing it.
std::atomic<SourcePositionRemapper> position_remapper { nullptr };

// `found` is separate from the other fields because a real frame can still have an empty URL.
struct UserFrame {
    bool found = false;
    WTF::String url;
    uint32_t line = 0;    // 1-based
    uint32_t column = 0;  // 1-based
};

// The first frame with script code that is not a script-written built-in; with `skip_runtime_modules`
// also not a runtime module.
UserFrame find_user_frame(JSC::CallFrame* start, JSC::VM& vm, bool skip_runtime_modules)
{
    UserFrame result;
    // The visit runs from the innermost frame outwards, and returning Done stops it at the first
    // match.
    JSC::StackVisitor::visit(start, vm, [&](JSC::StackVisitor& visitor) -> WTF::IterationStatus {
        // A frame without a code block has no script position to compute, so it must be passed
        // over before the calls below.
        if (visitor->isNativeFrame() || !visitor->codeBlock())
            return WTF::IterationStatus::Continue;
        if (visitor->isImplementationVisibilityPrivate())
            return WTF::IterationStatus::Continue;
        WTF::String url = visitor->sourceURL();
        // For example, when /app/a.js calls into "node:fs", which calls native code, the flag
        // makes the result a.js; without it the result is "node:fs".
        if (skip_runtime_modules && (url.startsWith("builtin://"_s) || url.startsWith("node:"_s)))
            return WTF::IterationStatus::Continue;
        JSC::LineColumn position = visitor->computeLineAndColumn();
        result.found = true;
        result.url = url;
        result.line = position.line;
        result.column = position.column;
        return WTF::IterationStatus::Done;
    });
    return result;
}

// Runs the remapper on a found frame with a URL and a line.
void remap(JSC::JSGlobalObject* global, UserFrame& frame)
{
    // Loaded once, so the pointer tested is the pointer called even if another is stored
    // meanwhile.
    SourcePositionRemapper remapper = position_remapper.load(std::memory_order_acquire);
    if (!remapper || frame.url.isEmpty() || frame.line == 0)
        return;
    SourcePositionRecord record;
    // A second reference to the same string: this one is given away to the record, while the frame
    // keeps its own until it is overwritten below.
    WTF::String url = frame.url;
    record.url = KivString::adopt_engine(url.releaseImpl().leakRef());
    record.line = static_cast<int32_t>(frame.line) - 1;
    record.column = static_cast<int32_t>(frame.column) - 1;
    remapper(global, &record);
    frame.url = record.url.transferToWTFString();
    record.url.deref();
    frame.line = static_cast<uint32_t>(record.line + 1);
    frame.column = static_cast<uint32_t>(record.column + 1);
}

}

void set_source_position_remapper(SourcePositionRemapper remapper)
{
    position_remapper.store(remapper, std::memory_order_release);
}

void CallFrame__getCallerSourcePosition(JSC::CallFrame* start, JSC::JSGlobalObject* global, KivString* out_url, uint32_t* out_line, uint32_t* out_column)
{
    UserFrame frame = find_user_frame(start, global->vm(), false);
    *out_url = KivString::empty();
    *out_line = 0;
    *out_column = 0;
    // The outputs already hold Empty, 0 and 0, so the caller never reads stale values after this
    // return.
    if (!frame.found)
        return;
    remap(global, frame);
    if (!frame.url.isEmpty())
        *out_url = KivString::adopt_engine(frame.url.releaseImpl().leakRef());
    *out_line = frame.line;
    *out_column = frame.column;
}

uint64_t CallFrame__getCallerSourceLine(JSC::CallFrame* start, JSC::JSGlobalObject* global)
{
    UserFrame frame = find_user_frame(start, global->vm(), true);
    if (!frame.found)
        return 0;
    // A remapped result is the line alone, with the high 32 bits zero.
    if (!frame.url.isEmpty() && frame.line > 0) {
        remap(global, frame);
        return frame.line;
    }
    return static_cast<uint64_t>(frame.line) | (static_cast<uint64_t>(frame.column) << 32);
}

EncodedJSValue JSGlobalObject__evaluateReplSource(JSC::JSGlobalObject* global, const char* source, size_t source_length, const char* name, size_t name_length, EncodedJSValue* out_exception)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    WTF::String text = WTF::String::fromUTF8(std::span(reinterpret_cast<const char8_t*>(source), source_length));
    // Malformed UTF-8 decodes to a null string, which then runs as an empty program.
    if (text.isNull())
        text = WTF::emptyString();
    WTF::String source_name = WTF::String::fromUTF8(std::span(reinterpret_cast<const char8_t*>(name), name_length));
    if (source_name.isEmpty())
        source_name = "[repl]"_s;
    JSC::SourceCode code = JSC::makeSource(text, JSC::SourceOrigin(), JSC::SourceTaintedOrigin::Untainted, source_name);
    // The evaluation reports a throw through this pointer; the scope is checked as well, for an
    // exception left pending instead.
    NakedPtr<JSC::Exception> exception;
    JSC::JSValue result = JSC::evaluate(global, code, global->globalThis(), exception);
    JSC::JSValue thrown;
    if (exception)
        thrown = exception->value();
    else if (scope.exception())
        thrown = scope.exception()->value();
    if (thrown || scope.exception()) {
        scope.clearException();
        // A termination request left set would also stop the next input, so it is dropped together
        // with the exception.
        if (vm.hasTerminationRequest())
            vm.clearHasTerminationRequest();
        if (!thrown)
            thrown = JSC::jsUndefined();
        *out_exception = bridge::encode(thrown);
        // Stored directly on the global object, so no script setter runs while the error is being
        // reported.
        global->putDirect(vm, JSC::Identifier::fromString(vm, "_error"_s), thrown);
        return bridge::encode(JSC::jsUndefined());
    }
    return bridge::encode(result);
}

EncodedJSValue JSValue__getCompletionNames(JSC::JSGlobalObject* global, EncodedJSValue encoded, const char* prefix_bytes, size_t prefix_length)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue value = bridge::decode(encoded);
    JSC::JSObject* object;
    if (!value || value.isUndefinedOrNull()) {
        object = global->globalThis();
    } else {
        // Primitives are wrapped so their own names can be listed: the string "ab" yields "0" and
        // "1".
        object = value.toObject(global);
        RETURN_IF_EXCEPTION(scope, bridge::encode(JSC::jsUndefined()));
    }
    WTF::String prefix = WTF::String::fromUTF8(std::span(reinterpret_cast<const char8_t*>(prefix_bytes), prefix_length));
    JSC::JSArray* names = JSC::constructEmptyArray(global, nullptr);
    RETURN_IF_EXCEPTION(scope, bridge::encode(JSC::jsUndefined()));
    // Runs on across prototype levels, so each level's matches follow those of the level before.
    unsigned index = 0;
    JSC::JSValue current = object;
    while (current.isObject()) {
        JSC::JSObject* level = JSC::asObject(current);
        JSC::PropertyNameArray keys(vm, JSC::PropertyNameMode::Strings, JSC::PrivateSymbolMode::Exclude);
        // Called through the method table so that objects with their own listing behaviour, such
        // as proxies, answer for themselves. That can run script, hence the exception check.
        // Non-enumerable names are left out, which includes the standard built-in prototype
        // methods.
        level->methodTable()->getOwnPropertyNames(level, global, keys, JSC::DontEnumPropertiesMode::Exclude);
        RETURN_IF_EXCEPTION(scope, bridge::encode(JSC::jsUndefined()));
        for (const JSC::Identifier& key : keys) {
            const WTF::String& text = key.string();
            if (!prefix.isEmpty() && !text.startsWith(prefix))
                continue;
            names->putDirectIndex(global, index++, JSC::jsString(vm, text));
            RETURN_IF_EXCEPTION(scope, bridge::encode(JSC::jsUndefined()));
        }
        // A proxy's trap can run and throw here too. The walk ends when the prototype is null,
        // which is not an object.
        current = level->getPrototype(global);
        RETURN_IF_EXCEPTION(scope, bridge::encode(JSC::jsUndefined()));
    }
    return bridge::encode(names);
}

}  // namespace kiv
