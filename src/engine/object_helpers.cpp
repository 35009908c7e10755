/*
 * Adds properties to script objects for native code in two ways. One stores values under a text
 * key, either overwriting or gathering repeated keys into an array. The other defers parsing of a
 * build's metafile: the JSON text waits under a private symbol beside a native getter, and the
 * first successful read parses it and swaps the getter for the result. The direct puts write to
 * the object itself without running setters.
 */
#include "engine/object_helpers.h"

#include <JavaScriptCore/CustomGetterSetter.h>
#include <JavaScriptCore/JSONObject.h>

#include "engine/bridge_internal.h"

namespace kiv {

using bridge::decode;
using bridge::encode;

namespace {

JSC::Identifier identifier_of(JSC::VM& vm, const KivString* key)
{
    WTF::String text = key->toOwnedWTFString();
    // A key without text becomes the empty property name, because an identifier made from a null
    // string would name no property.
    if (text.isNull())
        text = WTF::emptyString();
    return JSC::Identifier::fromString(vm, text);
}

// The hidden slot that holds the metafile text until the first read; one private symbol per thread
// (atoms and symbols belong to the thread), never destroyed.
const JSC::Identifier& metafile_json_name(JSC::VM& vm)
{
    static thread_local JSC::Identifier* name = nullptr;
    if (!name)
        name = new JSC::Identifier(JSC::Identifier::fromUid(JSC::PrivateName(JSC::PrivateName::Description, "metafileJson"_s)));
    return *name;
}

JSC_DEFINE_CUSTOM_GETTER(lazyMetafileGetter, (JSC::JSGlobalObject * global, JSC::EncodedJSValue this_value, JSC::PropertyName name))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue receiver = JSC::JSValue::decode(this_value);
    if (!receiver.isObject())
        return JSC::JSValue::encode(JSC::jsUndefined());
    JSC::JSObject* object = JSC::asObject(receiver);
    JSC::JSValue text = object->getDirect(vm, metafile_json_name(vm));
    // The slot holds undefined once a read has succeeded, so a getter call that still arrives
    // after that gives undefined and does not parse again.
    if (!text || !text.isString())
        return JSC::JSValue::encode(JSC::jsUndefined());
    WTF::String json = JSC::asString(text)->value(global);
    RETURN_IF_EXCEPTION(scope, {});
    JSC::JSValue parsed = JSC::JSONParse(global, json);
    // Returning here leaves both the getter and the text in place, so a read that failed, for
    // example on malformed JSON, is tried afresh by the next one.
    RETURN_IF_EXCEPTION(scope, {});
    if (!parsed)
        return JSC::JSValue::encode(JSC::jsUndefined());
    // Replace the accessor with a plain data property, so later reads are ordinary reads.
    JSC::DeletePropertySlot delete_slot;
    JSC::JSObject::deleteProperty(object, global, name, delete_slot);
    RETURN_IF_EXCEPTION(scope, {});
    object->putDirect(vm, name, parsed, 0);
    // Overwriting the slot drops the object's hold on the JSON text, so the collector can free it
    // while the parsed result lives on.
    object->putDirect(vm, metafile_json_name(vm), JSC::jsUndefined(), static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
    return JSC::JSValue::encode(parsed);
}

}

// Adding 1, 2 and 3 under one key makes the property 1, then [1, 2], then [1, 2, 3]. An existing
// array is always extended, even one stored as the first value: [1] followed by 2 gives [1, 2] and
// not [[1], 2]. Undefined reports success; the empty value means an exception is pending.
EncodedJSValue JSObject__putOrAppend(EncodedJSValue target_value, JSC::JSGlobalObject* global, const KivString* key, EncodedJSValue encoded)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue target = decode(target_value);
    if (!target.isObject()) {
        JSC::throwTypeError(global, scope, "Target must be an object"_s);
        return js_value::empty;
    }
    // An exception left pending by earlier work stops the call before it touches the object.
    if (scope.exception())
        return js_value::empty;
    JSC::JSObject* object = JSC::asObject(target);
    JSC::Identifier name = identifier_of(vm, key);
    JSC::JSValue value = decode(encoded);
    JSC::PropertySlot slot(object, JSC::PropertySlot::InternalMethodType::Get);
    bool found = object->getPropertySlot(global, name, slot);
    RETURN_IF_EXCEPTION(scope, js_value::empty);
    if (!found) {
        object->putDirect(vm, name, value, 0);
        return encode(JSC::jsUndefined());
    }
    // Reading the slot can run a script getter, hence the exception check before the value is
    // used.
    JSC::JSValue existing = slot.getValue(global, name);
    RETURN_IF_EXCEPTION(scope, js_value::empty);
    if (auto* array = JSC::jsDynamicCast<JSC::JSArray*>(existing)) {
        array->push(global, value);
        RETURN_IF_EXCEPTION(scope, js_value::empty);
        return encode(JSC::jsUndefined());
    }
    // The second value for a key arrives here: the old value goes to index 0 and the new one to
    // index 1, which keeps the order of the calls, and the pair then replaces the single value.
    JSC::JSArray* pair = JSC::constructEmptyArray(global, nullptr, 2);
    RETURN_IF_EXCEPTION(scope, js_value::empty);
    if (!pair) {
        JSC::throwOutOfMemoryError(global, scope);
        return js_value::empty;
    }
    pair->putDirectIndex(global, 0, existing);
    RETURN_IF_EXCEPTION(scope, js_value::empty);
    pair->putDirectIndex(global, 1, value);
    RETURN_IF_EXCEPTION(scope, js_value::empty);
    object->putDirect(vm, name, pair, 0);
    RETURN_IF_EXCEPTION(scope, js_value::empty);
    return encode(JSC::jsUndefined());
}

// The target must already be an object, as nothing here tests it. A value already stored under the
// key is replaced, not gathered into an array.
void JSObject__putDirectKivString(EncodedJSValue target, JSC::JSGlobalObject* global, const KivString* key, EncodedJSValue value)
{
    JSC::VM& vm = global->vm();
    JSC::asObject(decode(target))->putDirect(vm, identifier_of(vm, key), decode(value), 0);
}

void BuildOutput__defineLazyMetafile(JSC::JSGlobalObject* global, EncodedJSValue target, EncodedJSValue json_text)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* object = JSC::asObject(decode(target));
    // The text is stored before the getter is installed, since the getter answers undefined when
    // it finds no string in this slot.
    object->putDirect(vm, metafile_json_name(vm), decode(json_text), static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
    JSC::CustomGetterSetter* accessor = JSC::CustomGetterSetter::create(vm, lazyMetafileGetter, nullptr);
    // DontEnum is not among the attributes, so the property shows up when the object's keys are
    // listed, even before its first read.
    object->putDirectCustomAccessor(vm, JSC::Identifier::fromString(vm, "metafile"_s), accessor, static_cast<unsigned>(JSC::PropertyAttribute::CustomValue));
}

}  // namespace kiv
