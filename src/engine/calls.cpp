/*
 * Carries calls, JSON and function source text between native code and the engine. The entry
 * points differ mainly in how they report failure: some leave the exception pending and return
 * empty, others clear it and return it as a value, so a caller must follow the convention of the
 * one it uses. Strings leave either as an engine reference handed to the caller or as a pointer
 * and length into existing source text.
 */
#include "engine/calls.h"

#include <JavaScriptCore/FunctionExecutable.h>
#include <JavaScriptCore/JSONObject.h>

#include "base/panic.h"
#include "engine/async_context_frame.h"
#include "engine/bridge_internal.h"

namespace kiv {

using bridge::decode;
using bridge::encode;
using WTF::String;

// Empty is returned both for a callee that cannot be called and for a throw; only the pending
// exception tells the two apart.
EncodedJSValue JSValue__call(JSC::JSGlobalObject* global, EncodedJSValue function, EncodedJSValue this_value, size_t count, const EncodedJSValue* arguments)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue callee = decode(function);
    JSC::JSValue receiver = this_value == js_value::empty ? JSC::JSValue(global->globalThis()) : decode(this_value);
    if (function == js_value::empty || !callee.isCell())
        return js_value::empty;
    // An AsyncContextFrame is recognised before the callable test because it takes its own call
    // path below and needs no call data.
    bool framed = callee.asCell()->inherits<AsyncContextFrame>();
    JSC::CallData call_data;
    if (!framed) {
        call_data = JSC::getCallData(callee);
        if (call_data.type == JSC::CallData::Type::None)
            return js_value::empty;
    }
    // Roots the arguments for the collector, which does not scan ordinary heap storage for values.
    JSC::MarkedArgumentBuffer list;
    for (size_t i = 0; i < count; ++i)
        list.append(decode(arguments[i]));
    // Growing the list can fail without throwing, so this must be checked before the call, or the
    // callee could receive incomplete arguments.
    if (list.hasOverflowed()) [[unlikely]] {
        JSC::throwOutOfMemoryError(global, scope);
        return js_value::empty;
    }
    if (framed) {
        JSC::JSValue result = AsyncContextFrame::call(global, callee, receiver, list);
        RETURN_IF_EXCEPTION(scope, js_value::empty);
        return encode(result);
    }
    JSC::JSValue result = JSC::profiledCall(global, JSC::ProfilingReason::API, callee, call_data, receiver, list);
    // This check also services pending traps, so a termination requested during the call is seen
    // here rather than returned as a success.
    if (vm.hasExceptionsAfterHandlingTraps())
        return js_value::empty;
    return encode(result);
}

// Takes the engine lock itself, unlike JSValue__call. A return of 0 means the function was not
// callable.
EncodedJSValue JSValue__callCatching(JSC::JSGlobalObject* global, EncodedJSValue function, EncodedJSValue this_value, size_t count, const EncodedJSValue* arguments)
{
    JSC::VM& vm = global->vm();
    JSC::JSLockHolder lock(vm);
    auto scope = DECLARE_CATCH_SCOPE(vm);
    if (function == js_value::empty)
        return 0;
    JSC::JSValue callee = decode(function);
    JSC::JSValue receiver = this_value == js_value::empty ? JSC::JSValue(global->globalThis()) : decode(this_value);
    JSC::CallData call_data = JSC::getCallData(callee);
    if (call_data.type == JSC::CallData::Type::None)
        return 0;
    JSC::MarkedArgumentBuffer list;
    // An empty value must not reach script as an argument, so it is passed as null.
    for (size_t i = 0; i < count; ++i)
        list.append(arguments[i] == js_value::empty ? JSC::jsNull() : decode(arguments[i]));
    JSC::JSValue result = JSC::call(global, callee, call_data, receiver, list);
    if (JSC::Exception* exception = scope.exception()) {
        scope.clearException();
        // The exception cell is returned, not the value it wraps, so a function that throws an
        // Error differs from one that returns it.
        return encode(exception);
    }
    // Returning an empty result here would look like the 0 that reports an uncallable function.
    if (!result)
        panic_with_message("JSValue__callCatching: the call returned no value and threw nothing");
    return encode(result);
}

EncodedJSValue HostString__parseJSON(const HostString* text, JSC::JSGlobalObject* global)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    String string = text->toExternalWTFString();
    // A null string can mean that the text was too long to convert or that there was none, so the
    // length decides which. Absent text goes on as "" and fails as a syntax error.
    if (string.isNull()) {
        if (text->len > stringAllocationLimit.load(std::memory_order_relaxed) || text->len > max_latin1_length) {
            JSC::JSObject* error = bridge::create_error_with_code(global, JSC::ErrorType::Error, "ERR_STRING_TOO_LONG"_s,
                "Cannot parse a JSON string longer than 2^32-1 characters"_s);
            JSC::throwException(global, scope, error);
            return js_value::empty;
        }
        string = emptyString();
    }
    JSC::JSValue result = JSC::JSONParse(global, string);
    // The parser can fail by returning empty without throwing; raising an error here lets both
    // kinds of failure leave through the block below.
    if (!result && !scope.exception())
        JSC::throwSyntaxError(global, scope, "Failed to parse JSON"_s);
    if (JSC::Exception* exception = scope.exception()) {
        // Termination is not a parse error: it stays pending so that the running script keeps
        // unwinding.
        if (vm.isTerminationException(exception))
            return js_value::empty;
        JSC::JSValue thrown = exception->value();
        auto catch_scope = DECLARE_CATCH_SCOPE(vm);
        catch_scope.clearException();
        // JSON text can only produce plain data, never an Error object, so the caller can
        // recognise this value as a failure.
        return encode(thrown);
    }
    return encode(result);
}

// Shared by both stringify entry points; `space` has the meaning of the third argument of
// JSON.stringify.
static void stringify(EncodedJSValue value, JSC::JSGlobalObject* global, JSC::JSValue space, KivString* out)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    String result = JSC::JSONStringify(global, decode(value), space);
    RETURN_IF_EXCEPTION(scope, void());
    // Covers values with no JSON form, such as undefined or a function. Valid JSON is never empty:
    // even an empty string serialises as two quote characters.
    if (result.isEmpty()) {
        *out = KivString::empty();
        return;
    }
    *out = KivString::adopt_engine(result.releaseImpl().leakRef());
}

void JSValue__jsonStringify(EncodedJSValue value, JSC::JSGlobalObject* global, KivString* out) { stringify(value, global, JSC::jsUndefined(), out); }

void JSValue__jsonStringifyWithIndent(EncodedJSValue value, JSC::JSGlobalObject* global, uint32_t indent, KivString* out)
{
    // The engine applies the standard limits: 0 adds no whitespace and anything above 10 counts as
    // 10. With 2, each nesting level is indented by two spaces.
    stringify(value, global, JSC::jsNumber(indent), out);
}

bool JSFunction__getSourceCode(EncodedJSValue value, HostString* out)
{
    JSC::JSValue v = decode(value);
    if (!v.isCell() || v.asCell()->type() != JSC::JSFunctionType)
        return false;
    auto* function = JSC::jsCast<JSC::JSFunction*>(v);
    // Must come before jsExecutable(), since a host function has no script executable to return.
    if (function->isHostFunction() || function->isBuiltinFunction())
        return false;
    JSC::FunctionExecutable* executable = function->jsExecutable();
    const JSC::SourceCode& source = executable->source();
    // Still a script function, so the answer is true, with empty text.
    if (!source.provider()) {
        *out = {};
        return true;
    }
    // The executable's own source range starts at the parameters; the function starts earlier.
    StringView text = source.provider()->source();
    unsigned start = executable->functionStart();
    // For `function f(a){}` at offset 10, the parameters start at 20 and the source is 5 long, so
    // the end is 25 and the piece is all 15 characters. The clamp keeps the end within the
    // provider's text.
    unsigned end = std::min<unsigned>(executable->parametersStartOffset() + source.length(), text.length());
    if (start >= end) {
        *out = {};
        return true;
    }
    StringView piece = text.substring(start, end - start);
    // The pointer passed on leads into the provider's own characters, and the length counts
    // characters, not bytes, in both encodings.
    if (piece.is8Bit())
        *out = HostString::latin1(reinterpret_cast<const char*>(piece.span8().data()), piece.length());
    else
        *out = HostString::utf16(piece.span16().data(), piece.length());
    return true;
}

}  // namespace kiv
