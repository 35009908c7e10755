#pragma once
// Walks over an object's properties for the value formatter, and over an array of byte views for
// the compression handles. A throwing getter or proxy trap never aborts a formatter walk: its
// exception is cleared and the property reported as undefined (the termination exception excepted,
// which stops the walk and stays pending). Engine-free.

#include <cstddef>
#include <cstdint>

#include "engine/js_value.h"
#include "engine/kiv_string.h"

namespace kiv {

// One property: its name (a symbol's description for symbol keys; a view valid during the call),
// its value (an accessor pair as the engine's accessor cell, so no getter runs), and the symbol
// flags. An exception left pending by the callback ends the walk.
using FormatterPropertyCallback = void (*)(JSC::JSGlobalObject* global, void* context, const HostString* name, EncodedJSValue value, bool is_symbol, bool is_private_symbol);

// Own enumerable non-index properties (string keys, then symbol keys as the engine orders them),
// without `constructor` and `length`; nothing for `Object.prototype`, `Function.prototype` and
// global proxies of another global object. An array's elements are not looked at.
void JSValue__forEachPropertyNonIndexed(EncodedJSValue object, JSC::JSGlobalObject* global, void* context, FormatterPropertyCallback callback);
// The same names sorted by code point (`length` reported).
void JSValue__forEachPropertyOrdered(EncodedJSValue object, JSC::JSGlobalObject* global, void* context, FormatterPropertyCallback callback);
// Every own enumerable property, in property order or sorted by code point (the value
// formatter's object walks: no name is left out); the same objects are skipped as above.
void JSValue__forEachPropertyInOrder(EncodedJSValue object, JSC::JSGlobalObject* global, void* context, FormatterPropertyCallback callback);
void JSValue__forEachPropertySorted(EncodedJSValue object, JSC::JSGlobalObject* global, void* context, FormatterPropertyCallback callback);
// Own and inherited properties, at most five objects deep, each name once.
void JSValue__forEachPropertyWithPrototypes(EncodedJSValue object, JSC::JSGlobalObject* global, void* context, FormatterPropertyCallback callback);

// Statuses of `JSArray__forEachArrayBufferView`.
inline constexpr uint32_t buffer_list_done = 0;
inline constexpr uint32_t buffer_list_not_views = 1;
inline constexpr uint32_t buffer_list_out_of_memory = 2;
inline constexpr uint32_t buffer_list_exception = 4294967295u;
using ArrayBufferViewCallback = void (*)(void* context, EncodedJSValue view, const uint8_t* data, size_t length);
// Hands each element's bytes to the callback in index order; with `pin`, each non-shared buffer is
// pinned first so it cannot be detached meanwhile; the caller unpins each one when done with it.
uint32_t JSArray__forEachArrayBufferView(JSC::JSGlobalObject* global, EncodedJSValue array, bool pin, void* context, ArrayBufferViewCallback callback);
// Gives back one pin of a view's (non-shared) buffer taken by the walk above.
void JSArrayBufferView__unpinBuffer(EncodedJSValue view);

}  // namespace kiv
