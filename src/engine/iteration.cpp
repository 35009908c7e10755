/*
 * Reads script values for native callers: a length, a property at the end of a path, or the items
 * of an iterable. A path is a string or an array of keys; each form has its own walker, and both
 * go one key at a time through get_step and stop at the first absent property. Exceptions stay
 * pending in the VM, so a result of 0 or the empty value may mean either a plain answer or a
 * failure, and the caller has to check for an exception to tell which.
 */
#include "engine/iteration.h"

#include <limits>

#include "engine/bridge_internal.h"

#include <JavaScriptCore/IteratorOperations.h>
#include <JavaScriptCore/JSArrayBuffer.h>
#include <JavaScriptCore/JSMap.h>
#include <JavaScriptCore/JSSet.h>
#include <JavaScriptCore/ProxyObject.h>

namespace kiv {

using bridge::decode;
using bridge::encode;

// Built-in types answer from the cell without running script; other objects are asked for their
// `length` property, which may run a getter or a proxy trap. Infinity stands for "has no length",
// as for a plain object without the property or a symbol.
double JSValue__getLength(EncodedJSValue encoded, JSC::JSGlobalObject* global)
{
    constexpr double infinity = std::numeric_limits<double>::infinity();
    JSC::JSValue value = decode(encoded);
    // The empty value would pass isCell() with a null pointer, so it is tested apart. Numbers,
    // booleans, null and undefined give 0.
    if (!encoded || !value.isCell())
        return 0;
    JSC::JSCell* cell = value.asCell();
    JSC::JSType type = cell->type();
    switch (type) {
    case JSC::StringType:
        return JSC::asString(cell)->length();
    case JSC::ArrayType: {
        auto* array = JSC::jsCast<JSC::JSArray*>(cell);
        return JSC::hasIndexedProperties(array->indexingType()) ? array->length() : 0;
    }
    case JSC::ArrayBufferType: {
        auto* buffer = JSC::jsCast<JSC::JSArrayBuffer*>(cell)->impl();
        return buffer ? buffer->byteLength() : 0;
    }
    case JSC::JSMapType:
        return JSC::jsCast<JSC::JSMap*>(cell)->size();
    case JSC::JSSetType:
        return JSC::jsCast<JSC::JSSet*>(cell)->size();
    default:
        break;
    }
    // Counts elements, not bytes: a Uint32Array over 16 bytes gives 4. A view whose buffer shrank
    // beneath it gives 0. A DataView has no `length` of its own kind to report and is treated as
    // an ordinary object below.
    if (JSC::isTypedView(type) && type != JSC::DataViewType) {
        auto* view = JSC::jsCast<JSC::JSArrayBufferView*>(cell);
        return view->isOutOfBounds() ? 0 : view->length();
    }
    if (!cell->isObject())
        return infinity;

    JSC::VM& vm = global->vm();
    JSC::JSValue length;
    {
        auto scope = DECLARE_CATCH_SCOPE(vm);
        length = JSC::asObject(cell)->getIfPropertyExists(global, vm.propertyNames->length);
        if (scope.exception())
            return 0;  // a throwing getter: the exception stays pending for the caller
    }
    // Absent and undefined differ: {} gives infinity here, while { length: undefined } goes on and
    // gives NaN.
    if (!length)
        return infinity;
    if (length.isInt32())
        return length.asInt32();
    if (length.isDouble())
        return length.asDouble();
    if (length.isTrue())
        return 1;
    if (length.isUndefined())
        return std::numeric_limits<double>::quiet_NaN();
    // Past this test only cells are left to convert: the string "12" gives 12, an object may run
    // its valueOf, and a symbol throws.
    if (!length.isCell())
        return 0;  // null and false
    // ToNumber may throw; the exception stays pending for the caller.
    return length.toNumber(global);
}

namespace {

// Get with ToObject first: null or undefined on the way throws. Empty when absent or on exception.
JSC::JSValue get_step(JSC::JSGlobalObject* global, JSC::JSValue current, const WTF::String& key)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSObject* object = current.toObject(global);
    RETURN_IF_EXCEPTION(scope, {});
    // Empty means that the property does not exist, undefined that it exists with that value. For
    // the path a.b, {} ends quietly at a, while { a: undefined } goes on and throws at b, in
    // toObject.
    JSC::JSValue result = object->getIfPropertyExists(global, JSC::Identifier::fromString(vm, key));
    RETURN_IF_EXCEPTION(scope, {});
    return result;
}

bool is_separator(UChar c) { return c == '.' || c == '[' || c == ']'; }

// Elements are whole keys and are not split: ["a.b"] reads one property named a.b. An empty array
// gives the starting value itself.
JSC::JSValue walk_array_path(JSC::JSGlobalObject* global, JSC::JSValue value, JSC::JSObject* path)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // The path may be a proxy, so its length and each element can run script and throw.
    uint64_t length = JSC::toLength(global, path);
    RETURN_IF_EXCEPTION(scope, {});
    JSC::JSValue current = value;
    for (uint64_t i = 0; i < length; ++i) {
        JSC::JSValue element = path->get(global, i);
        RETURN_IF_EXCEPTION(scope, {});
        WTF::String key;
        if (element.isString()) {
            key = JSC::asString(element)->value(global);
            RETURN_IF_EXCEPTION(scope, {});
        } else if (element.isNumber()) {
            key = element.toWTFString(global);
            RETURN_IF_EXCEPTION(scope, {});
        } else {
            // A key that is neither string nor number, such as a symbol, makes the whole path
            // count as absent.
            return {};
        }
        current = get_step(global, current, key);
        RETURN_IF_EXCEPTION(scope, {});
        if (!current)
            return {};
    }
    return current;
}

// Brackets and dots only separate keys: a[0].b reads a, 0 and b. An empty key is read where a dot
// has nothing before or after it, so a..b reads a, "" and b, .a reads "" and a, and a. reads a and
// "".
JSC::JSValue walk_string_path(JSC::JSGlobalObject* global, JSC::JSValue value, const WTF::String& path)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    unsigned n = path.length();
    // The empty path names the property "", not the value itself.
    if (!n)
        RELEASE_AND_RETURN(scope, get_step(global, value, emptyString()));
    JSC::JSValue current = value;
    // Reads only the empty key before the dot; the index stays at 0, so the loop still meets this
    // dot as a separator.
    if (path[0] == '.') {
        current = get_step(global, value, emptyString());
        RETURN_IF_EXCEPTION(scope, {});
        if (!current)
            return {};
    }
    bool read_segment = false;
    unsigned i = 0;
    while (i < n) {
        UChar c = path[i];
        if (!is_separator(c)) {
            unsigned end = i;
            while (end < n && !is_separator(path[end]))
                ++end;
            current = get_step(global, current, path.substring(i, end - i));
            RETURN_IF_EXCEPTION(scope, {});
            if (!current)
                return {};
            read_segment = true;
            i = end;
            continue;
        }
        // Handled before the next test, which looks one character ahead. A closing bracket at the
        // end adds no key, and a path such as [] that named none gives empty.
        if (i == n - 1) {
            if (c == '.')
                RELEASE_AND_RETURN(scope, get_step(global, current, emptyString()));
            return read_segment ? current : JSC::JSValue();
        }
        if (c == '.' && path[i + 1] == '.') {
            current = get_step(global, current, emptyString());
            RETURN_IF_EXCEPTION(scope, {});
            if (!current)
                return {};
        }
        ++i;
    }
    return current;
}

}  // namespace

EncodedJSValue JSValue__getIfPropertyExistsFromPath(EncodedJSValue encoded, JSC::JSGlobalObject* global, EncodedJSValue encoded_path)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue value = decode(encoded);
    JSC::JSValue path = decode(encoded_path);
    if (!encoded || !encoded_path || !path.isCell())
        return js_value::empty;
    JSC::JSCell* cell = path.asCell();
    JSC::JSValue result;
    if (cell->isString()) {
        WTF::String text = JSC::asString(cell)->value(global);
        RETURN_IF_EXCEPTION(scope, js_value::empty);
        result = walk_string_path(global, value, text);
    } else if (JSC::isJSArray(cell)) {
        result = walk_array_path(global, value, JSC::asObject(cell));
    } else if (auto* proxy = JSC::jsDynamicCast<JSC::ProxyObject*>(cell); proxy && JSC::isJSArray(proxy->target())) {
        // The proxy itself is walked, not its target, so its traps see the reads.
        result = walk_array_path(global, value, proxy);
    } else {
        return js_value::empty;
    }
    RETURN_IF_EXCEPTION(scope, js_value::empty);
    return encode(result);
}

// No result is read from the callback; to end the loop early it leaves an exception pending, which
// the caller then finds.
void JSValue__forEach(EncodedJSValue value, JSC::JSGlobalObject* global, void* context, ForEachCallback callback)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // The engine takes its array fast path while array iteration is untouched by script, and
    // closes the iterator when the callback leaves an exception.
    JSC::forEachInIterable(global, decode(value), [&](JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSValue item) {
        callback(&vm, global, context, encode(item));
    });
    RETURN_IF_EXCEPTION(scope, void());
    scope.release();
    (void)vm.hasExceptionsAfterHandlingTraps();  // services pending traps
}

}  // namespace kiv
