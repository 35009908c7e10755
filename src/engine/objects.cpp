/*
 * Builds, fills and reads script objects for native code, passing values as encoded JSValues.
 * Names arrive as HostString, KivString, raw bytes or script values and become JSC identifiers
 * before the object is touched. Stores define own properties directly, while reads go through
 * property slots or `get` and may therefore run getters and proxy traps. Operations that can throw
 * leave the exception pending on the VM, so callers check for it before using a result. Several
 * functions dereference `getObject()` unchecked and must be given an object.
 */
#include "engine/objects.h"

#include <JavaScriptCore/JSArrayInlines.h>
#include <JavaScriptCore/PropertyDescriptor.h>

#include "engine/bridge_internal.h"
#include "engine/script_strings.h"

namespace kiv {

using bridge::decode;
using bridge::encode;
using WTF::String;

// Upper bound on the inline slots requested for a new object. A larger capacity is still accepted:
// a request for 100 reserves 62 inline slots and the remaining properties go to out-of-line
// storage.
static constexpr uint32_t max_inline_capacity = 62;

// Turns a host name into an identifier. Allocated strings that are not UTF-8 go through
// `toExternalWTFString`, the others through `toStringCopy`. A null result is replaced by the empty
// string, because an identifier has to be made from a real string.
static JSC::Identifier identifier_from_host(JSC::VM& vm, const HostString& name)
{
    if (name.is_empty())
        return vm.propertyNames->emptyIdentifier;
    String string = name.is_allocated() && !name.is_utf8() ? name.toExternalWTFString() : Host::toStringCopy(name);
    return JSC::Identifier::fromString(vm, string.isNull() ? emptyString() : string);
}

// Takes the structure from the global's cache, keyed by prototype and inline capacity, so objects
// made with the same capacity start from the same structure. Capacity is only a sizing hint; it
// neither adds properties nor limits them.
static JSC::JSObject* object_with_capacity(JSC::JSGlobalObject* global, uint32_t capacity)
{
    JSC::VM& vm = global->vm();
    JSC::Structure* structure = global->structureCache().emptyObjectStructureForPrototype(global, global->objectPrototype(), std::min(capacity, max_inline_capacity));
    return JSC::constructEmptyObject(vm, structure);
}

// Defines through the method table, so an object class with its own `defineOwnProperty` gets to
// handle it. Attributes 0 mean writable, enumerable and configurable. The final `true` makes a
// refused definition throw, for example on a frozen object, so callers must check for an exception
// afterwards.
static void define_with_descriptor(JSC::JSObject* object, JSC::JSGlobalObject* global, const JSC::Identifier& name, JSC::JSValue value)
{
    JSC::PropertyDescriptor descriptor(value, 0);
    object->methodTable()->defineOwnProperty(object, global, name, descriptor, true);
}

EncodedJSValue JSGlobalObject__createEmptyObject(JSC::JSGlobalObject* global) { return encode(JSC::constructEmptyObject(global)); }

EncodedJSValue JSGlobalObject__createEmptyObjectWithCapacity(JSC::JSGlobalObject* global, uint32_t capacity) { return encode(object_with_capacity(global, capacity)); }

// Runs `fill` synchronously on the new object before returning it. The object is returned whatever
// `fill` did, so a caller whose callback can throw has to check for a pending exception itself.
EncodedJSValue JSGlobalObject__createObjectWith(JSC::JSGlobalObject* global, uint32_t capacity, void* context, ObjectFill fill)
{
    JSC::JSObject* object = object_with_capacity(global, capacity);
    fill(context, encode(object), global);
    return encode(object);
}

// Stores the pairs in order with direct puts, so a repeated key keeps its first position and its
// last value: a=1, b=2, a=3 gives {a: "3", b: "2"}.
EncodedJSValue JSGlobalObject__createObjectFromHostStrings(JSC::JSGlobalObject* global, const HostString* keys, const HostString* values, size_t count, bool key_mode)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (!count)
        return encode(JSC::constructEmptyObject(global));
    // The clamp is done in `size_t` before narrowing. Casting first would turn a count of 2^32 + 1
    // into a capacity of 1.
    JSC::JSObject* object = object_with_capacity(global, static_cast<uint32_t>(std::min<size_t>(count, max_inline_capacity)));
    for (size_t i = 0; i < count; ++i) {
        JSC::Identifier name = key_mode ? identifier_from_host(vm, keys[i]) : JSC::Identifier::fromString(vm, keys[i].toExternalWTFString());
        JSC::JSValue value = decode(HostString__toJSStringCopy(values[i].ptr, values[i].len, &vm));
        object->putDirect(vm, name, value, 0);
        RETURN_IF_EXCEPTION(scope, 0);
    }
    return encode(object);
}

// The second property is defined before the first, so it also enumerates first: names "a" and "b"
// give an object whose keys are b, a. If both names are equal, the value of `first` is the one
// that remains.
EncodedJSValue JSGlobalObject__createObjectWithTwoProperties(JSC::JSGlobalObject* global, const HostString* first_name, const HostString* second_name, EncodedJSValue first, EncodedJSValue second)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSObject* object = JSC::constructEmptyObject(global);
    // Each definition is checked separately, so the second one does not start with an exception
    // pending.
    define_with_descriptor(object, global, identifier_from_host(vm, *second_name), decode(second));
    RETURN_IF_EXCEPTION(scope, 0);
    define_with_descriptor(object, global, identifier_from_host(vm, *first_name), decode(first));
    RETURN_IF_EXCEPTION(scope, 0);
    return encode(object);
}

// Does nothing when an exception is already pending, so that error is not replaced by an
// out-of-memory one. `length` sets the array's length but stores no elements; below 2^27
// (134,217,728) the storage has no element type until the first store decides it.
EncodedJSValue JSValue__createEmptyArray(JSC::JSGlobalObject* global, uint32_t length)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (scope.exception())
        return js_value::empty;
    // Very long arrays use sparse-capable storage instead of one dense allocation.
    JSC::IndexingType indexing = length >= (1u << 27) ? JSC::ArrayWithArrayStorage : JSC::ArrayWithUndecided;
    JSC::JSArray* array = JSC::JSArray::tryCreate(vm, global->arrayStructureForIndexingTypeDuringAllocation(indexing), length);
    // `tryCreate` reports failure as null instead of crashing the process, which lets script see
    // an ordinary out-of-memory error.
    if (!array) {
        JSC::throwOutOfMemoryError(global, scope);
        return js_value::empty;
    }
    return encode(array);
}

// `object` must hold an object. The name must not be an array index such as "0", since `putDirect`
// works on named properties only; keys that may be indices belong in `JSValue__putMayBeIndex` or
// `JSValue__putToPropertyKey`.
bool JSValue__put(EncodedJSValue object, JSC::JSGlobalObject* global, const HostString* name, EncodedJSValue value)
{
    JSC::VM& vm = global->vm();
    return decode(object).getObject()->putDirect(vm, identifier_from_host(vm, *name), decode(value), 0);
}

void JSValue__putToPropertyKey(EncodedJSValue object, JSC::JSGlobalObject* global, EncodedJSValue key, EncodedJSValue value)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // Converting an object key can call its `toString` or `Symbol.toPrimitive`, so script may run
    // and throw here. The store must wait until that has been checked.
    JSC::Identifier name = decode(key).toPropertyKey(global);
    RETURN_IF_EXCEPTION(scope, void());
    scope.release();
    decode(object).getObject()->putDirectMayBeIndex(global, name, decode(value));
}

// Chooses between indexed and named storage from the key's text: "7" becomes element 7, "seven" a
// named property. A null string from the key is treated as the empty name.
void JSValue__putMayBeIndex(EncodedJSValue object, JSC::JSGlobalObject* global, const KivString* name, EncodedJSValue value)
{
    JSC::VM& vm = global->vm();
    String text = name->toWTFString();
    JSC::Identifier identifier = JSC::Identifier::fromString(vm, text.isNull() ? emptyString() : text);
    decode(object).getObject()->putDirectMayBeIndex(global, identifier, decode(value));
    vm.hasExceptionsAfterHandlingTraps();
}

// A count of one stores the bare string; any other count stores an array, so zero values give []
// and two give ["x", "y"].
EncodedJSValue JSObject__putStringOrStringArray(EncodedJSValue object_value, JSC::JSGlobalObject* global, const HostString* name, const HostString* values, size_t count)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSObject* object = decode(object_value).getObject();
    JSC::Identifier identifier = JSC::Identifier::fromString(vm, Host::toStringCopy(*name));
    JSC::JSValue value;
    if (count == 1) {
        value = decode(HostString__toJSStringCopy(values[0].ptr, values[0].len, &vm));
    } else {
        // The strings are kept in a marked buffer because allocating the later strings and the
        // array can trigger a collection, which must find the earlier ones.
        JSC::MarkedArgumentBuffer strings;
        for (size_t i = 0; i < count; ++i)
            strings.append(decode(HostString__toJSStringCopy(values[i].ptr, values[i].len, &vm)));
        JSC::JSArray* array = JSC::JSArray::tryCreate(vm, global->arrayStructureForIndexingTypeDuringAllocation(JSC::ArrayWithContiguous), count);
        if (!array) {
            JSC::throwOutOfMemoryError(global, scope);
            return js_value::empty;
        }
        for (size_t i = 0; i < count; ++i)
            array->putDirectIndex(global, i, strings.at(i));
        RETURN_IF_EXCEPTION(scope, js_value::empty);
        value = array;
    }
    // This definition can refuse and throw, for example when the target is not extensible and
    // lacks the key. The check after it then returns before the direct put, which performs no such
    // test and supplies the returned boolean.
    define_with_descriptor(object, global, identifier, value);
    RETURN_IF_EXCEPTION(scope, js_value::empty);
    return encode(JSC::jsBoolean(object->putDirect(vm, identifier, value, 0)));
}

// Defines an own element without running setters. An index at or past an array's end raises its
// length.
void JSValue__putIndex(EncodedJSValue array, JSC::JSGlobalObject* global, uint32_t index, EncodedJSValue value)
{
    decode(array).getObject()->putDirectIndex(global, index, decode(value));
}

// The value must really be a JSArray: `jsCast` does not turn a mismatch into a script error.
void JSValue__push(EncodedJSValue array, JSC::JSGlobalObject* global, EncodedJSValue value)
{
    JSC::jsCast<JSC::JSArray*>(decode(array))->push(global, decode(value));
}

// Primitives are wrapped first, so index 1 of "abc" reads "b", while null and undefined throw. A
// missing element reads as undefined, not as the deleted marker.
EncodedJSValue JSValue__getIndex(EncodedJSValue value, JSC::JSGlobalObject* global, uint32_t index)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSObject* object = decode(value).toObject(global);
    RETURN_IF_EXCEPTION(scope, js_value::empty);
    // The largest array index is 2^32 - 2, so UINT32_MAX is looked up as the property named
    // "4294967295".
    JSC::JSValue result = index == UINT32_MAX ? object->get(global, JSC::Identifier::from(vm, static_cast<uint64_t>(index))) : object->get(global, index);
    RETURN_IF_EXCEPTION(scope, js_value::empty);
    return encode(result);
}

// Unlike `JSValue__getIndex`, this wraps nothing and needs an actual object. A getter may throw,
// and the check is left to the caller.
EncodedJSValue JSObject__getIndex(EncodedJSValue object, JSC::JSGlobalObject* global, uint32_t index)
{
    return encode(decode(object).getObject()->getIndex(global, index));
}

EncodedJSValue JSValue__fastGet(EncodedJSValue value, JSC::JSGlobalObject* global, const char* name, size_t length)
{
    JSC::JSValue v = decode(value);
    if (!v || !v.isObject())
        return js_value::deleted;
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSObject* object = v.getObject();
    // The identifier borrows the caller's bytes and may enter the atom table with them, so they
    // must outlive it, as a string literal does. They are read as Latin-1, one character per byte.
    JSC::Identifier identifier = length ? JSC::Identifier::fromString(vm, String(StringImpl::createWithoutCopying(std::span(reinterpret_cast<const LChar*>(name), length))))
                                        : vm.propertyNames->emptyIdentifier;
    JSC::PropertySlot slot(object, JSC::PropertySlot::InternalMethodType::Get);
    bool found = object->getPropertySlot(global, identifier, slot);
    RETURN_IF_EXCEPTION(scope, js_value::empty);
    // Absence is told apart from a property that exists with the value undefined, which is
    // returned as undefined.
    if (!found)
        return js_value::deleted;
    JSC::JSValue result = slot.getValue(global, identifier);
    RETURN_IF_EXCEPTION(scope, js_value::empty);
    return encode(result);
}

// Null and undefined throw a TypeError such as "Cannot read properties of null (reading 'x')".
// Strings answer for their own properties, including `length` and character indices; other
// primitives give the empty value without throwing. As absence gives empty too, only the pending
// exception tells an error from a missing property.
EncodedJSValue JSValue__getByKivStringKey(EncodedJSValue value, JSC::JSGlobalObject* global, const KivString* name)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue v = decode(value);
    String text = name->toWTFString();
    JSC::Identifier identifier = JSC::Identifier::fromString(vm, text.isNull() ? emptyString() : text);
    if (v.isUndefinedOrNull()) {
        JSC::throwTypeError(global, scope, makeString("Cannot read properties of "_s, v.isNull() ? "null"_s : "undefined"_s, " (reading '"_s, identifier.string(), "')"_s));
        return js_value::empty;
    }
    JSC::PropertySlot slot(v, JSC::PropertySlot::InternalMethodType::GetOwnProperty);
    bool found = false;
    if (v.isString())
        found = JSC::asString(v)->getStringPropertySlot(global, identifier, slot);
    else if (JSC::JSObject* object = v.getObject())
        found = object->methodTable()->getOwnPropertySlot(object, global, identifier, slot);
    else
        return js_value::empty;
    RETURN_IF_EXCEPTION(scope, js_value::empty);
    if (!found)
        return js_value::empty;
    JSC::JSValue result = slot.getValue(global, identifier);
    RETURN_IF_EXCEPTION(scope, js_value::empty);
    return encode(result);
}

// False covers three cases: the value is not an object, the property refuses deletion, or an
// exception is pending. Deleting an absent property succeeds, as with the script `delete`
// operator.
bool JSValue__deleteProperty(EncodedJSValue value, JSC::JSGlobalObject* global, const HostString* name)
{
    JSC::JSObject* object = decode(value).getObject();
    if (!object)
        return false;
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    bool deleted = JSC::JSCell::deleteProperty(object, global, identifier_from_host(vm, *name));
    RETURN_IF_EXCEPTION(scope, false);
    return deleted;
}

// The key conversion can run script, so it is checked before the lookup. False with an exception
// pending says nothing about the property.
bool JSValue__hasOwnPropertyValue(EncodedJSValue object, JSC::JSGlobalObject* global, EncodedJSValue key)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::Identifier name = decode(key).toPropertyKey(global);
    RETURN_IF_EXCEPTION(scope, false);
    bool has = decode(object).getObject()->hasOwnProperty(global, name);
    RETURN_IF_EXCEPTION(scope, false);
    return has;
}

// Own enumerable string keys, as `Object.keys` gives them; symbols are left out. Null and
// undefined throw in `toObject`.
EncodedJSValue JSValue__keys(JSC::JSGlobalObject* global, EncodedJSValue value)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSObject* object = decode(value).toObject(global);
    RETURN_IF_EXCEPTION(scope, js_value::empty);
    JSC::JSArray* keys = JSC::ownPropertyKeys(global, object, JSC::PropertyNameMode::Strings, JSC::DontEnumPropertiesMode::Exclude);
    RETURN_IF_EXCEPTION(scope, js_value::empty);
    return encode(keys);
}

// The key list is fixed before any value is read. If a getter deletes a later key, that key still
// has its slot and normally reads as undefined, so the result is as long as the key list.
EncodedJSValue JSValue__values(JSC::JSGlobalObject* global, EncodedJSValue value)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSObject* object = decode(value).toObject(global);
    RETURN_IF_EXCEPTION(scope, js_value::empty);
    JSC::JSArray* keys = JSC::ownPropertyKeys(global, object, JSC::PropertyNameMode::Strings, JSC::DontEnumPropertiesMode::Exclude);
    RETURN_IF_EXCEPTION(scope, js_value::empty);
    unsigned length = keys->length();
    JSC::JSArray* values = JSC::constructEmptyArray(global, nullptr, length);
    RETURN_IF_EXCEPTION(scope, js_value::empty);
    for (unsigned i = 0; i < length; ++i) {
        JSC::Identifier name = keys->getIndexQuickly(i).toPropertyKey(global);
        RETURN_IF_EXCEPTION(scope, js_value::empty);
        JSC::JSValue element = object->get(global, name);
        RETURN_IF_EXCEPTION(scope, js_value::empty);
        values->putDirectIndex(global, i, element);
        RETURN_IF_EXCEPTION(scope, js_value::empty);
    }
    return encode(values);
}

// On a Proxy this can run the `getPrototypeOf` trap, so the caller has to check for an exception.
EncodedJSValue JSValue__getPrototype(EncodedJSValue value, JSC::JSGlobalObject* global) { return encode(decode(value).getPrototype(global)); }

// An object comes back as itself, a string cell as a new String wrapper.
EncodedJSValue JSCell__toObject(EncodedJSValue cell, JSC::JSGlobalObject* global) { return encode(decode(cell).toObject(global)); }

}  // namespace kiv
