/*
 * Implements the pending-exception protocol of js_value.h on top of the engine's VM, plus a few
 * conversions between encoded values and exception objects. Native code asks whether something is
 * pending, then takes or clears it, or throws a value or a ready-made error of its own. Clearing
 * goes through a catch scope and throwing through a throw scope. A pending termination exception
 * is special in every clearing path: it is left in place, so that the script keeps unwinding.
 */
#include "engine/bridge_internal.h"

#include <JavaScriptCore/ErrorHandlingScope.h>
#include <JavaScriptCore/Exception.h>
#include <JavaScriptCore/ExceptionHelpers.h>

#include "base/panic.h"

namespace kiv {

using bridge::decode;
using bridge::encode;

// Both types must be the same width, since values cross between them as raw bits.
static_assert(sizeof(EncodedJSValue) == sizeof(JSC::EncodedJSValue));

// Only looks: pending traps are not serviced here, so a termination request that has not yet
// become an exception is not seen.
bool JSGlobalObject__hasException(JSC::JSGlobalObject* global) { return global->vm().exceptionForInspection() != nullptr; }

bool JSGlobalObject__clearExceptionExceptTermination(JSC::JSGlobalObject* global)
{
    JSC::VM& vm = global->vm();
    // False means that the termination exception is still pending; true is also the answer when
    // there was nothing to clear.
    if (vm.hasPendingTerminationException())
        return false;
    auto scope = DECLARE_CATCH_SCOPE(vm);
    scope.clearException();
    return true;
}

void JSGlobalObject__clearException(JSC::JSGlobalObject* global) { JSGlobalObject__clearExceptionExceptTermination(global); }

JSC::Exception* JSGlobalObject__tryTakeException(JSC::JSGlobalObject* global)
{
    JSC::VM& vm = global->vm();
    JSC::Exception* exception = vm.exceptionForInspection();
    // A termination exception is returned like any other but stays pending, so a non-null result
    // does not mean that the VM is clear.
    if (exception && !vm.isTerminationException(exception)) {
        auto scope = DECLARE_CATCH_SCOPE(vm);
        scope.clearException();
    }
    return exception;
}

bool JSGlobalObject__checkException(JSC::JSGlobalObject* global) { return global->vm().hasExceptionsAfterHandlingTraps(); }

JSC::Exception* JSGlobalObject__takeThrownException(JSC::JSGlobalObject* global)
{
    JSC::Exception* exception = JSGlobalObject__tryTakeException(global);
    if (!exception)
        panic_with_message("A JavaScript exception was thrown, but it was cleared before it could be read.");
    return exception;
}

bool JSValue__isTerminationException(EncodedJSValue value)
{
    JSC::JSValue v = decode(value);
    // The empty value is all zero bits and would pass for a cell, so it is ruled out before the
    // cell is used.
    if (!v || !v.isCell())
        return false;
    auto* exception = JSC::jsDynamicCast<JSC::Exception*>(v.asCell());
    if (!exception)
        return false;
    // The VM is found from the cell's heap block; it creates its termination exception lazily, and
    // before that the slot is null and matches nothing.
    return exception->vm().isTerminationException(exception);
}

EncodedJSValue JSValue__asErrorInstance(EncodedJSValue value)
{
    JSC::JSValue v = decode(value);
    if (!v || !v.isCell())
        return js_value::empty;
    // The wrapper gives way to whatever was thrown, which need not be an error: after `throw 5`
    // the result is the number 5. A value that is not wrapped is returned only if it is an error
    // instance.
    if (auto* exception = JSC::jsDynamicCast<JSC::Exception*>(v.asCell()))
        return encode(exception->value());
    if (v.asCell()->type() == JSC::ErrorInstanceType)
        return value;
    return js_value::empty;
}

void VM__throwError(JSC::VM* vm, JSC::JSGlobalObject* global, EncodedJSValue value)
{
    auto scope = DECLARE_THROW_SCOPE(*vm);
    JSC::throwException(global, scope, decode(value));
}

EncodedJSValue JSGlobalObject__createOutOfMemoryError(JSC::JSGlobalObject* global) { return encode(JSC::createOutOfMemoryError(global)); }

void JSGlobalObject__throwOutOfMemoryError(JSC::JSGlobalObject* global)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSC::throwOutOfMemoryError(global, scope);
}

void JSGlobalObject__throwStackOverflow(JSC::JSGlobalObject* global)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSC::throwStackOverflowError(global, scope);
}

EncodedJSValue Exception__value(JSC::Exception* exception) { return encode(exception->value()); }

JSC::VM* JSGlobalObject__vm(JSC::JSGlobalObject* global) { return &global->vm(); }

}  // namespace kiv
