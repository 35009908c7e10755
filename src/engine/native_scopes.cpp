/*
 * Gives native code flat functions over engine objects. An ExceptionScope must be initialised
 * first, because both exception reads go through the VM pointer it stores; they open a short-lived
 * catch scope and leave the exception pending. The two adopting functions share one helper and
 * differ only in the view kind they pass.
 */
#include "engine/native_scopes.h"

#include "engine/async_context_frame.h"
#include "engine/bridge_internal.h"
#include "engine/byte_views.h"
#include "engine/value_helpers.h"

namespace kiv {

void ExceptionScope__init(ExceptionScope* scope, JSC::JSGlobalObject* global, const char*, const char*, unsigned)
{
    scope->vm = &global->vm();
}

JSC::Exception* ExceptionScope__exception(ExceptionScope* scope)
{
    JSC::VM& vm = *scope->vm;
    // A requested termination (or a watchdog or shell timeout) becomes the pending exception here;
    // a debugger break is left for the engine.
    vm.hasExceptionsAfterHandlingTraps();
    auto catch_scope = DECLARE_CATCH_SCOPE(vm);
    return catch_scope.exception();
}

JSC::Exception* ExceptionScope__peekException(ExceptionScope* scope)
{
    auto catch_scope = DECLARE_CATCH_SCOPE(*scope->vm);
    return catch_scope.exception();
}

namespace {

EncodedJSValue adopt(JSC::JSGlobalObject* global, uint8_t* bytes, size_t length, ByteViewType kind)
{
    ArrayBufferViewRecord record;
    record.ptr = bytes;
    // An element is one byte for both kinds made here, so the element count and the byte count are
    // equal.
    record.len = length;
    record.byte_len = length;
    record.cell_type = kind;
    auto made = ArrayBuffer::to_js_owned(record, global);
    return made ? *made : js_value::empty;
}

}  // namespace

EncodedJSValue JSArrayBuffer__adoptBytes(JSC::JSGlobalObject* global, uint8_t* bytes, size_t length)
{
    return adopt(global, bytes, length, ByteViewType::ArrayBuffer);
}

EncodedJSValue JSUint8Array__adoptBytes(JSC::JSGlobalObject* global, uint8_t* bytes, size_t length)
{
    return adopt(global, bytes, length, ByteViewType::Uint8Array);
}

bool JSValue__isAsyncContextFrame(EncodedJSValue value)
{
    JSC::JSValue decoded = bridge::decode(value);
    // The empty value passes isCell, so it is ruled out first; otherwise the cast would be given a
    // null cell.
    return decoded && decoded.isCell() && JSC::jsDynamicCast<AsyncContextFrame*>(decoded.asCell());
}

}  // namespace kiv
