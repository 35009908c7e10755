/*
 * Moves text between script strings and HostString, a length plus a pointer whose spare bits carry
 * flags such as the UTF-16 mark. Text going out is a borrowed view of the script string's own
 * characters. Text coming in is either copied, or adopted as an external string that runs a
 * release function when it dies. Adopting functions differ in who frees the buffer: mimalloc here,
 * or the caller's callback.
 */
#include "engine/script_strings.h"

#include <wtf/text/ExternalStringImpl.h>

#include <mimalloc.h>

#include "base/panic.h"
#include "engine/bridge_internal.h"

namespace kiv {

using bridge::decode;
using bridge::encode;
using WTF::String;

static void view_of(const String& string, HostString* out)
{
    // Null strings land here too. The shared empty string's address keeps the pointer non-null
    // although the length is 0.
    if (string.isEmpty()) {
        *out = {reinterpret_cast<uint64_t>(emptyString().impl()->span8().data()), 0};
        return;
    }
    if (string.is8Bit())
        *out = HostString::latin1(reinterpret_cast<const char*>(string.span8().data()), string.length());
    else
        *out = HostString::utf16(string.span16().data(), string.length());
}

void JSString__toHostString(EncodedJSValue string, JSC::JSGlobalObject* global, HostString* out)
{
    view_of(JSC::asString(decode(string))->value(global).data, out);
}

// The length is kept in the string cell, so a rope is measured without being flattened.
uint32_t JSString__length(EncodedJSValue string) { return JSC::asString(decode(string))->length(); }

EncodedJSValue JSValue__toHostString(EncodedJSValue value, HostString* out, JSC::JSGlobalObject* global)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // Conversion can run script, for example an object's own toString, and so can throw.
    JSC::JSString* string = decode(value).toString(global);
    if (scope.exception()) {
        *out = {};
        return js_value::empty;
    }
    const String& text = string->value(global).data;
    // A second point of failure: flattening a rope allocates and may run out of memory.
    if (scope.exception()) {
        *out = {};
        return js_value::empty;
    }
    view_of(text, out);
    // The view in *out borrows from this string, which may be a new cell made by the conversion,
    // so the caller must keep the returned value alive while it uses the view.
    return encode(string);
}

EncodedJSValue HostString__toJSValue(const HostString* string, JSC::JSGlobalObject* global) { return HostString__toJSStringCopy(string->ptr, string->len, &global->vm()); }

EncodedJSValue HostString__toJSStringCopy(uint64_t ptr, uint64_t length, JSC::VM* vm)
{
    String copy = Host::toStringCopy(HostString {ptr, length});
    return encode(copy.isNull() ? JSC::jsEmptyString(*vm) : JSC::jsString(*vm, WTFMove(copy)));
}

void HostString__freeBuffer(void*, uint64_t ptr, size_t length)
{
    if (!ptr || !length)
        return;
    // The flag bits are masked off because mi_free needs the plain address of the allocation.
    mi_free(reinterpret_cast<void*>(ptr & HostString::free_mask));
}

template<typename Release>
static String external_over(const HostString& host, Release&& release)
{
    // Checked while the length is still 64 bits wide, before it reaches the engine's 32-bit string
    // lengths.
    if (host.len > max_latin1_length)
        panic_fmt("Cannot adopt a string of %llu code units", static_cast<unsigned long long>(host.len));
    uint64_t length = host.len;
    // The release function gets the length in code units, not bytes: five UTF-16 units occupy ten
    // bytes but arrive as 5.
    auto on_release = [release = WTFMove(release), length](ExternalStringImpl*, void* buffer, unsigned) mutable { release(buffer, length); };
    if (host.ptr & HostString::utf16_bit)
        return String(Ref<StringImpl>(ExternalStringImpl::create(std::span(static_cast<const char16_t*>(host.address()), length), WTF::ExternalStringImplFreeFunction(WTFMove(on_release)))));
    return String(Ref<StringImpl>(ExternalStringImpl::create(std::span(static_cast<const LChar*>(host.address()), length), WTF::ExternalStringImplFreeFunction(WTFMove(on_release)))));
}

EncodedJSValue HostString__toExternalJSValue(const HostString* string, JSC::JSGlobalObject* global)
{
    JSC::VM& vm = global->vm();
    if (!string->len)
        return encode(JSC::jsEmptyString(vm));
    String external = external_over(*string, [](void* buffer, uint64_t length) { HostString__freeBuffer(nullptr, reinterpret_cast<uint64_t>(buffer), length); });
    // jsString takes the shared single-character string when it can; the external string then dies here.
    return encode(JSC::jsString(vm, WTFMove(external)));
}

EncodedJSValue HostString__toExternalJSValueWithCallback(const HostString* string, JSC::JSGlobalObject* global, void* context, void (*release)(void* context))
{
    JSC::VM& vm = global->vm();
    if (!string->len) {
        // No external string is made for empty text, so the callback runs here, before this
        // function returns; `context` is released on this path as well.
        release(context);
        return encode(JSC::jsEmptyString(vm));
    }
    String external = external_over(*string, [context, release](void*, uint64_t) { release(context); });
    return encode(JSC::jsString(vm, WTFMove(external)));
}

EncodedJSValue JSString__fromUTF16Owned(char16_t* units, size_t length, JSC::JSGlobalObject* global)
{
    // `units` must come from mimalloc, since the adopted buffer is released through
    // HostString__freeBuffer.
    HostString host = HostString::utf16(units, length).adopted();
    return HostString__toExternalJSValue(&host, global);
}

}  // namespace kiv
