/*
 * Forwards flat calls to the script AbortSignal cell behind an opaque handle. The handle is the
 * cell's own address under another type, so no table or wrapper stands between the two, and
 * lifetime rests on the references and pending activity counted through the cell. Script values
 * cross the boundary in encoded form, through bridge::encode and bridge::decode.
 */
#include "web/abort_signal_bridge.h"

#include "web/web_classes.h"

namespace kiv {

namespace {

web::JSAbortSignal* cell(WebCore::AbortSignal* signal)
{
    return reinterpret_cast<web::JSAbortSignal*>(signal);
}

WebCore::AbortSignal* handle(web::JSAbortSignal* signal)
{
    return reinterpret_cast<WebCore::AbortSignal*>(signal);
}

}  // namespace

WebCore::AbortSignal* WebCore__AbortSignal__create(JSC::JSGlobalObject* global)
{
    web::JSAbortSignal* signal = web::create_abort_signal(global);
    // This is the reference the caller receives with the handle, to be balanced by one deref.
    signal->ref();
    return handle(signal);
}

void WebCore__AbortSignal__ref(WebCore::AbortSignal* signal)
{
    cell(signal)->ref();
}

void WebCore__AbortSignal__deref(WebCore::AbortSignal* signal)
{
    cell(signal)->deref();
}

WebCore::AbortSignal* WebCore__AbortSignal__incrementPendingActivity(WebCore::AbortSignal* signal)
{
    cell(signal)->change_pending_activity(1);
    return signal;
}

WebCore::AbortSignal* WebCore__AbortSignal__decrementPendingActivity(WebCore::AbortSignal* signal)
{
    cell(signal)->change_pending_activity(-1);
    return signal;
}

WebCore::AbortSignal* WebCore__AbortSignal__signal(WebCore::AbortSignal* signal, JSC::JSGlobalObject* global, CommonAbortReason reason)
{
    web::JSAbortSignal* s = cell(signal);
    // The first abort wins: on an aborted signal signal_abort isn't reached, so the earlier reason
    // stays.
    if (!s->aborted)
        s->signal_abort(global, JSC::jsUndefined(), static_cast<uint8_t>(reason));
    return signal;
}

bool WebCore__AbortSignal__aborted(WebCore::AbortSignal* signal)
{
    return cell(signal)->aborted;
}

EncodedJSValue WebCore__AbortSignal__reason(WebCore::AbortSignal* signal)
{
    web::JSAbortSignal* s = cell(signal);
    return bridge::encode(s->reason(s->globalObject()));
}

EncodedJSValue WebCore__AbortSignal__reasonIfAborted(WebCore::AbortSignal* signal, JSC::JSGlobalObject*, uint8_t* code)
{
    web::JSAbortSignal* s = cell(signal);
    // Returns before `code` is written, so a caller must test for the empty value before reading
    // it.
    if (!s->aborted)
        return bridge::encode(JSC::JSValue());
    *code = s->common_reason;
    // After a Timeout abort `code` is 1 and the result is undefined; with code 0 the stored
    // m_reason is returned.
    if (s->common_reason)
        return bridge::encode(JSC::jsUndefined());
    return bridge::encode(s->m_reason.get());
}

WebCore::AbortSignal* WebCore__AbortSignal__addNativeCallback(WebCore::AbortSignal* signal, void* context, AbortSignalCallback callback)
{
    web::JSAbortSignal* s = cell(signal);
    s->add_native_callback(s->globalObject(), context, callback);
    return signal;
}

void WebCore__AbortSignal__deleteNativeCallback(WebCore::AbortSignal* signal, void* context)
{
    cell(signal)->remove_native_callback(context);
}

AbortSignalTimeout* WebCore__AbortSignal__getTimeout(WebCore::AbortSignal* signal)
{
    return cell(signal)->m_timeout.get();
}

WebCore::AbortSignal* WebCore__AbortSignal__fromJS(EncodedJSValue value)
{
    // A null from as_signal stays null through the cast.
    return handle(web::as_signal(bridge::decode(value)));
}

EncodedJSValue WebCore__AbortSignal__toJS(WebCore::AbortSignal* signal)
{
    return bridge::encode(cell(signal));
}

EncodedJSValue CommonAbortReason__toJS(JSC::JSGlobalObject* global, CommonAbortReason reason)
{
    return bridge::encode(web::common_reason_value(global, static_cast<uint8_t>(reason)));
}

}  // namespace kiv
