#pragma once
// The flat bridge through which native code uses script AbortSignals: creating one, aborting it
// with a common reason, reading its state, holding it while waiting, callbacks on abort.
// Engine-free. Every function runs on the thread of the signal's VM.

#include <cstdint>

#include "engine/js_value.h"

namespace kiv {

// The runtime's common abort reasons; each has a fixed reason object made on first read.
enum class CommonAbortReason : uint8_t {
    None = 0,
    Timeout = 1,          // TimeoutError "The operation timed out."
    UserAbort = 2,        // AbortError "The operation was aborted."
    ConnectionClosed = 3, // AbortError "The connection was closed."
};

struct AbortSignalTimeout; // web/abort_signal_timeout.h

namespace WebCore {
// A native handle of a script AbortSignal (the script object itself).
struct AbortSignal;
}  // namespace WebCore

using AbortSignalCallback = void (*)(void* context, EncodedJSValue reason);

// A new signal of the global's context, not aborted, with one native reference.
WebCore::AbortSignal* WebCore__AbortSignal__create(JSC::JSGlobalObject* global);
// Native references: while any is held the signal's script object stays alive.
void WebCore__AbortSignal__ref(WebCore::AbortSignal* signal);
void WebCore__AbortSignal__deref(WebCore::AbortSignal* signal);
// Pending activity keeps the script object alive too; every increment needs one decrement.
WebCore::AbortSignal* WebCore__AbortSignal__incrementPendingActivity(WebCore::AbortSignal* signal);
WebCore::AbortSignal* WebCore__AbortSignal__decrementPendingActivity(WebCore::AbortSignal* signal);
// Aborts with the reason of `reason` unless already aborted (callbacks, dependents, "abort" event).
WebCore::AbortSignal* WebCore__AbortSignal__signal(WebCore::AbortSignal* signal, JSC::JSGlobalObject* global, CommonAbortReason reason);
bool WebCore__AbortSignal__aborted(WebCore::AbortSignal* signal);
// The reason; undefined before an abort.
EncodedJSValue WebCore__AbortSignal__reason(WebCore::AbortSignal* signal);
// Empty when not aborted; otherwise the common code goes to `code` and the result is undefined
// when it is not None (the caller builds the reason from the code), else the reason.
EncodedJSValue WebCore__AbortSignal__reasonIfAborted(WebCore::AbortSignal* signal, JSC::JSGlobalObject* global, uint8_t* code);
// Calls callback(context, reason) on abort, or at once when already aborted.
WebCore::AbortSignal* WebCore__AbortSignal__addNativeCallback(WebCore::AbortSignal* signal, void* context, AbortSignalCallback callback);
// Removes every callback registered with `context`; call before freeing the context.
void WebCore__AbortSignal__deleteNativeCallback(WebCore::AbortSignal* signal, void* context);
// The native timer of a signal made by AbortSignal.timeout, or null. Read its armed() byte before
// its deadline(): a fired or cancelled timer keeps its old deadline.
AbortSignalTimeout* WebCore__AbortSignal__getTimeout(WebCore::AbortSignal* signal);
// The signal of a script AbortSignal (subclasses too); null for anything else, empty included.
WebCore::AbortSignal* WebCore__AbortSignal__fromJS(EncodedJSValue value);
// The script object of a signal.
EncodedJSValue WebCore__AbortSignal__toJS(WebCore::AbortSignal* signal);
// The reason object of a common code (a TimeoutError or AbortError error object).
EncodedJSValue CommonAbortReason__toJS(JSC::JSGlobalObject* global, CommonAbortReason reason);

}  // namespace kiv
