#pragma once
// Script strings read in place as HostString views, and script strings made from native buffers by
// copying or by handing the buffer to the engine.

#include <cstddef>
#include <cstdint>

#include "engine/js_value.h"
#include "engine/kiv_string.h"

namespace kiv {

// The view stays valid while the string cell lives; a rope is resolved first.
void JSString__toHostString(EncodedJSValue string, JSC::JSGlobalObject* global, HostString* out);
uint32_t JSString__length(EncodedJSValue string);
// ToString for non-strings; returns the string cell viewed, or empty (exception pending, view empty).
EncodedJSValue JSValue__toHostString(EncodedJSValue value, HostString* out, JSC::JSGlobalObject* global);

// Copies; never throws (no string gives the empty string).
EncodedJSValue HostString__toJSValue(const HostString* string, JSC::JSGlobalObject* global);
EncodedJSValue HostString__toJSStringCopy(uint64_t ptr, uint64_t length, JSC::VM* vm);
// Hands a runtime-allocator Latin-1 or UTF-16 buffer to the engine (never UTF-8).
EncodedJSValue HostString__toExternalJSValue(const HostString* string, JSC::JSGlobalObject* global);
// Over the caller's buffer; `release(context)` runs exactly once.
EncodedJSValue HostString__toExternalJSValueWithCallback(const HostString* string, JSC::JSGlobalObject* global, void* context, void (*release)(void* context));
EncodedJSValue JSString__fromUTF16Owned(char16_t* units, size_t length, JSC::JSGlobalObject* global);
void HostString__freeBuffer(void* context, uint64_t ptr, size_t length);

}  // namespace kiv
