/*
 * Two static callbacks that work on a state object handed back to them by pointer.
 * KeySearch::visit reports a match both by its return value and through a shared flag that it sets
 * but never clears, so one flag can gather a whole walk. WritePromiseHolder::settle consumes its
 * holder, so each holder can be settled once.
 */
#include "engine/script_callbacks.h"


#include "base/panic.h"
#include "engine/error_objects.h"
#include "engine/promises.h"
#include "engine/stack_traces.h"
#include "engine/values.h"

namespace kiv {

bool KeySearch::visit(KeySearch* state, JSC::JSGlobalObject* global, EncodedJSValue key)
{
    if (JSValue__isIdentical(key, state->key)) {
        *state->found = true;
        return true;
    }
    bool equal = JSValue__isStrictEqual(key, state->key, global);
    if (JSGlobalObject__hasException(global))
        return equal;
    if (equal)
        *state->found = true;
    return equal;
}

bool WritePromiseHolder::settle(WritePromiseHolder* holder, Outcome outcome)
{
    if (!holder || !holder->promise.has() || !js_value::is_cell(holder->promise.get()))
        panic_with_message("attempt to use null value");
    // Everything needed is taken out before the holder is deleted; from here on, the promise is
    // reachable through this stack frame.
    EncodedJSValue value = holder->promise.swap();
    JSC::JSGlobalObject* global = holder->global;
    delete holder;
    auto* promise = reinterpret_cast<JSC::JSPromise*>(value);
    if (auto* failure = std::get_if<SystemError>(&outcome)) {
        EncodedJSValue error = SystemError__toErrorInstance(failure, global);
        JSValue__captureErrorStackFrames(global, error, promise);
        JSPromise__reject(promise, global, error);
        return !JSGlobalObject__hasException(global);
    }
    uint64_t written = std::get<uint64_t>(outcome);
    // 2147483647 still fits an int32; 2147483648 and above become doubles.
    EncodedJSValue number = written < (uint64_t(1) << 31) ? js_value::from_int32(static_cast<int32_t>(written))
                                                            : js_value::from_double_bits(static_cast<double>(written));
    JSPromise__resolve(promise, global, number);
    return !JSGlobalObject__hasException(global);
}

}
