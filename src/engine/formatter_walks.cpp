/*
 * Lists an object's properties to a native callback, and hands out the bytes of an array of views.
 * The five property entry points share walk and differ only in the Walker they pass, which sets
 * the filters, the order and whether prototypes are followed. For each object, walk collects the
 * names, drops the excluded ones and has report read each value and call the callback. Ordinary
 * exceptions thrown by the inspected object are cleared in the helpers, while a termination
 * exception or one left by the callback stays pending and ends the walk. The view walk can pin
 * buffers, and each pin must later be matched by an unpin call.
 */
#include "engine/formatter_walks.h"

#include <JavaScriptCore/ArrayBuffer.h>
#include <JavaScriptCore/FunctionPrototype.h>
#include <JavaScriptCore/GetterSetter.h>
#include <JavaScriptCore/JSArrayBufferView.h>
#include <JavaScriptCore/JSGlobalProxy.h>
#include <JavaScriptCore/PropertyNameArray.h>
#include <JavaScriptCore/VMInlines.h>
#include <wtf/HashSet.h>

#include <algorithm>

#include "engine/bridge_internal.h"

namespace kiv {

using namespace JSC;

namespace {

enum class Walker : uint8_t { NonIndexed, Ordered, WithPrototypes, InOrder, Sorted };

// Counts the object itself, so at most four prototypes are visited.
constexpr unsigned prototype_walk_limit = 5;

// The result borrows the characters of `text`, which must outlive it; report keeps its string in a
// local for the length of the callback. Null and empty strings both give an empty HostString.
HostString host_string_of(const WTF::String& text)
{
    if (text.isEmpty())
        return HostString {};
    if (text.is8Bit()) {
        auto span = text.span8();
        return HostString::latin1(reinterpret_cast<const char*>(span.data()), span.size());
    }
    auto span = text.span16();
    return HostString::utf16(span.data(), span.size());
}

// Objects whose properties are never shown: the global object's own prototypes and proxies of
// another global object.
bool is_walk_barrier(JSGlobalObject* global, JSObject* object)
{
    if (object == global->objectPrototype() || object == static_cast<JSObject*>(global->functionPrototype()))
        return true;
    if (object->type() == GlobalProxyType) {
        JSObject* target = jsCast<JSGlobalProxy*>(object)->target();
        return target != global;
    }
    return false;
}

// `constructor` is dropped for the three formatter modes, but `length` only for NonIndexed, so
// Ordered and WithPrototypes still report an enumerable `length`.
bool excluded(VM& vm, const Identifier& name, Walker walker)
{
    if (name.isPrivateName())
        return true;
    // The printers' own walks show every own enumerable name.
    if (walker == Walker::InOrder || walker == Walker::Sorted)
        return false;
    if (name == vm.propertyNames->constructor)
        return true;
    if (walker == Walker::NonIndexed && name == vm.propertyNames->length)
        return true;
    return false;
}

// Reads one own property the formatter's way; the empty value when it is absent. False when the
// termination exception is pending (the walk stops).
bool read_property(JSGlobalObject* global, JSObject* object, const Identifier& name, JSValue& value)
{
    VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    value = JSValue();
    PropertySlot slot(object, PropertySlot::InternalMethodType::GetOwnProperty);
    bool found = object->methodTable()->getOwnPropertySlot(object, global, name, slot);
    if (scope.exception()) {
        // A false result from clearExceptionExceptTermination means the termination exception is
        // still pending. After an ordinary exception is cleared, `found` decides whether the
        // property counts as absent.
        if (!scope.clearExceptionExceptTermination())
            return false;
    }
    if (!found)
        return true;
    if (slot.isAccessor()) {
        GetterSetter* pair = slot.getterSetter();
        // A missing pair becomes null rather than the empty value, because report takes the empty
        // value to mean that the property is absent.
        value = pair ? JSValue(pair) : jsNull();
        return true;
    }
    // This read can still run code and throw, in which case the property is shown as undefined
    // instead of being lost.
    value = slot.getValue(global, name);
    if (scope.exception()) {
        if (!scope.clearExceptionExceptTermination())
            return false;
        value = jsUndefined();
    }
    return true;
}

// Own enumerable names, string and symbol keys, asked of the object's class. Without indexes, an
// ordinary object (an array above all) is not asked for its index names at all: a long array
// would make a name for every element only for the walk to drop them.
bool collect_names(JSGlobalObject* global, JSObject* object, PropertyNameArray& names, bool indexes)
{
    VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    if (!indexes && !object->structure()->typeInfo().overridesGetOwnPropertyNames())
        object->getOwnNonIndexPropertyNames(global, names, DontEnumPropertiesMode::Exclude);
    else
        object->methodTable()->getOwnPropertyNames(object, global, names, DontEnumPropertiesMode::Exclude);
    if (scope.exception())
        return scope.clearExceptionExceptTermination() && false;
    return true;
}

// Hands one name to the callback; false when the walk must stop.
bool report(JSGlobalObject* global, JSObject* object, const Identifier& name, void* context, FormatterPropertyCallback callback)
{
    JSValue value;
    if (!read_property(global, object, name, value))
        return false;
    if (!value)
        return true;
    // A symbol without a description, `Symbol()`, is passed on with an empty name; only the symbol
    // flag tells it from the string key "".
    WTF::String text = name.isSymbol() && static_cast<SymbolImpl*>(name.impl())->isNullSymbol() ? WTF::String() : name.string();
    HostString view = host_string_of(text);
    callback(global, context, &view, bridge::encode(value), name.isSymbol(), name.isPrivateName());
    return !global->vm().exceptionForInspection();
}

void walk(EncodedJSValue encoded, JSGlobalObject* global, void* context, FormatterPropertyCallback callback, Walker walker)
{
    JSValue value = bridge::decode(encoded);
    if (!value || !value.isObject())
        return;
    VM& vm = global->vm();
    JSObject* object = asObject(value);

    // Only this mode checks the stack, and it reports exhaustion by throwing before any callback
    // has run.
    if (walker == Walker::WithPrototypes && !vm.isSafeToRecurseSoft()) {
        auto scope = DECLARE_THROW_SCOPE(vm);
        throwStackOverflowError(global, scope);
        return;
    }

    // Own names are unique, so only the walk along prototypes needs to remember what it reported.
    UncheckedKeyHashSet<RefPtr<UniquedStringImpl>> seen;
    Identifier es_module = walker == Walker::WithPrototypes ? Identifier::fromString(vm, "__esModule"_s) : Identifier();
    bool sorted = walker == Walker::Ordered || walker == Walker::Sorted;
    // WithPrototypes runs levels 0 to 4; the other modes run level 0 only.
    for (unsigned level = 0; object && level < (walker == Walker::WithPrototypes ? prototype_walk_limit : 1); level++) {
        // At level 0 a barrier means nothing is reported; further up it ends the chain, so the
        // members of Object.prototype are never listed as inherited.
        if (is_walk_barrier(global, object))
            return;
        PropertyNameArray names(vm, PropertyNameMode::StringsAndSymbols, PrivateSymbolMode::Exclude);
        if (!collect_names(global, object, names, walker != Walker::NonIndexed))
            return;
        if (sorted) {
            Vector<Identifier, 20> ordered;
            for (const auto& name : names)
                ordered.append(name);
            // Compares text by code point, so index names do not sort as numbers: "10" comes
            // before "9". Symbols are placed among the strings by their description.
            std::sort(ordered.begin(), ordered.end(), [](const Identifier& a, const Identifier& b) {
                return codePointCompare(a.string(), b.string()) < 0;
            });
            for (const Identifier& name : ordered) {
                if (excluded(vm, name, walker))
                    continue;
                if (!report(global, object, name, context, callback))
                    return;
            }
            return;
        }
        for (const auto& name : names) {
            if (excluded(vm, name, walker))
                continue;
            // Still needed because a class with its own name listing can return indexes. A symbol
            // described as "0" is not an index and is kept.
            if (walker == Walker::NonIndexed && !name.isSymbol() && parseIndex(name))
                continue;
            if (walker == Walker::WithPrototypes) {
                // `__esModule` is shown only when it is the object's own property, not when it is
                // inherited.
                if (level > 0 && name == es_module)
                    continue;
                // The walk goes from the object upwards, so the first holder of a name wins and a
                // shadowed value further up is skipped.
                if (!seen.add(name.impl()).isNewEntry)
                    continue;
            }
            if (!report(global, object, name, context, callback))
                return;
        }
        if (walker != Walker::WithPrototypes)
            return;
        // Functions, callables and the global object end the chain (their own properties count).
        uint8_t type = object->type();
        if (type == JSFunctionType || type == InternalFunctionType || object->isCallable() || object == global)
            return;
        auto scope = DECLARE_CATCH_SCOPE(vm);
        // Can run a proxy's trap. If it throws, what has been reported so far stands and the walk
        // ends.
        JSValue prototype = object->getPrototype(global);
        if (scope.exception()) {
            scope.clearExceptionExceptTermination();
            return;
        }
        object = prototype.isObject() ? asObject(prototype) : nullptr;
    }
}

}  // namespace

void JSValue__forEachPropertyNonIndexed(EncodedJSValue object, JSC::JSGlobalObject* global, void* context, FormatterPropertyCallback callback)
{
    walk(object, global, context, callback, Walker::NonIndexed);
}

void JSValue__forEachPropertyOrdered(EncodedJSValue object, JSC::JSGlobalObject* global, void* context, FormatterPropertyCallback callback)
{
    walk(object, global, context, callback, Walker::Ordered);
}

void JSValue__forEachPropertyWithPrototypes(EncodedJSValue object, JSC::JSGlobalObject* global, void* context, FormatterPropertyCallback callback)
{
    walk(object, global, context, callback, Walker::WithPrototypes);
}

void JSValue__forEachPropertyInOrder(EncodedJSValue object, JSC::JSGlobalObject* global, void* context, FormatterPropertyCallback callback)
{
    walk(object, global, context, callback, Walker::InOrder);
}

void JSValue__forEachPropertySorted(EncodedJSValue object, JSC::JSGlobalObject* global, void* context, FormatterPropertyCallback callback)
{
    walk(object, global, context, callback, Walker::Sorted);
}

// Works in two passes. Reading elements can run getters, which could detach a buffer or change the
// array, so all reads finish before the first pointer is handed out. The marked buffer keeps the
// elements alive in the meantime.
uint32_t JSArray__forEachArrayBufferView(JSC::JSGlobalObject* global, EncodedJSValue encoded, bool pin, void* context, ArrayBufferViewCallback callback)
{
    JSValue value = bridge::decode(encoded);
    if (!value || !value.isCell() || value.asCell()->type() != ArrayType)
        return buffer_list_not_views;
    VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSArray* array = jsCast<JSArray*>(value);
    uint64_t length = array->length();
    MarkedArgumentBuffer elements;
    for (uint64_t i = 0; i < length; i++) {
        // 4294967294 (2^32 - 2) is the largest array index; a larger number would be an ordinary
        // property name.
        JSValue element = i <= 4294967294ull ? array->get(global, static_cast<uint32_t>(i)) : array->get(global, Identifier::from(vm, static_cast<double>(i)));
        RETURN_IF_EXCEPTION(scope, buffer_list_exception);
        elements.append(element);
        if (elements.hasOverflowed()) [[unlikely]]
            return buffer_list_out_of_memory;
    }
    for (size_t i = 0; i < elements.size(); i++) {
        JSValue element = elements.at(i);
        // Elements are checked one at a time, so a failure can follow successful callbacks. For
        // [view, 5] with `pin`, the view has been handed over and pinned before
        // buffer_list_not_views is returned, and the caller still has to unpin it.
        if (!element.isCell() || !isTypedArrayTypeIncludingDataView(element.asCell()->type()))
            return buffer_list_not_views;
        auto* view = jsCast<JSArrayBufferView*>(element);
        if (pin) {
            // Asking for the buffer may have to create it, which can fail and can move the bytes
            // of a small typed array. That is why the data pointer is read only afterwards.
            RefPtr<ArrayBuffer> buffer = view->possiblySharedBuffer();
            if (!buffer)
                return buffer_list_out_of_memory;
            if (!buffer->isShared())
                buffer->pin();
        }
        const uint8_t* data = static_cast<const uint8_t*>(view->vector());
        // A detached view is still passed to the callback, with length 0, so the callback sees
        // every element.
        size_t byte_length = view->isDetached() ? 0 : view->byteLength();
        callback(context, bridge::encode(element), data, byte_length);
    }
    return buffer_list_done;
}

// Skips shared buffers just as the pinning does, so one call per callback keeps the count
// balanced, even when the same view appears twice. Values that are not views are ignored.
void JSArrayBufferView__unpinBuffer(EncodedJSValue encoded)
{
    JSValue value = bridge::decode(encoded);
    if (!value || !value.isCell() || !isTypedArrayTypeIncludingDataView(value.asCell()->type()))
        return;
    auto* view = jsCast<JSArrayBufferView*>(value);
    if (ArrayBuffer* buffer = view->possiblySharedBuffer(); buffer && !buffer->isShared())
        buffer->unpin();
}

}  // namespace kiv
