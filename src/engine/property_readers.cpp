#include "engine/property_readers.h"

#include <JavaScriptCore/JSMapInlines.h>
#include <JavaScriptCore/JSTypedArrays.h>
#include <JavaScriptCore/ObjectConstructor.h>

#include "engine/bridge_internal.h"

namespace kiv {

using bridge::decode;
using bridge::encode;

namespace {

// The engine's own table lacks most of these names; the thread keeps its atoms (atoms belong to the
// thread, so they outlive any one VM on it). Never destroyed: at thread exit the atom table may be
// gone before thread-local destructors would run.
struct BuiltinNames {
    JSC::VM* vm = nullptr;
    JSC::Identifier names[24];
};

JSC::PropertyName builtin_identifier(JSC::VM& vm, BuiltinName name)
{
    static thread_local BuiltinNames* names = new BuiltinNames;
    BuiltinNames& table = *names;
    if (table.vm != &vm) {
        static constexpr WTF::ASCIILiteral texts[24] = {
            "method"_s, "headers"_s, "status"_s, "statusText"_s, "url"_s, "body"_s, "data"_s, "toString"_s,
            "redirect"_s, ""_s, "highWaterMark"_s, "path"_s, "stream"_s, ""_s, "name"_s, "message"_s, "error"_s,
            "default"_s, "encoding"_s, "fatal"_s, "ignoreBOM"_s, "type"_s, "signal"_s, "cmd"_s,
        };
        for (unsigned i = 0; i < 24; i++) {
            if (i == static_cast<unsigned>(BuiltinName::inspectCustom))
                // The registry hands out one symbol per key, so every read sees the same one.
                table.names[i] = JSC::Identifier::fromUid(vm.symbolRegistry().symbolForKey("nodejs.util.inspect.custom"_s));
            else if (i == static_cast<unsigned>(BuiltinName::asyncIterator))
                table.names[i] = vm.propertyNames->asyncIteratorSymbol;
            else
                table.names[i] = JSC::Identifier::fromString(vm, texts[i]);
        }
        table.vm = &vm;
    }
    return table.names[static_cast<unsigned>(name)];
}

bool fast_array_conditions(JSC::JSGlobalObject* global, JSC::JSArray* array)
{
    JSC::IndexingType shape = array->indexingType() & JSC::IndexingShapeMask;
    if (shape != JSC::Int32Shape && shape != JSC::ContiguousShape)
        return false;
    if (!global->arrayPrototypeChainIsSane())
        return false;
    JSC::Structure* structure = array->structure();
    if (global->isOriginalArrayStructure(structure))
        return true;
    return !structure->mayInterceptIndexedAccesses() && !structure->typeInfo().overridesGetOwnPropertySlot()
        && global->arrayIteratorProtocolWatchpointSet().isStillValid()
        && structure->storedPrototype() == global->arrayPrototype();
}

}

EncodedJSValue JSValue__fastGetBuiltinProperty(EncodedJSValue encoded, JSC::JSGlobalObject* global, BuiltinName name)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSObject* object = JSC::asObject(decode(encoded));
    JSC::PropertySlot slot(object, JSC::PropertySlot::InternalMethodType::Get);
    bool found = object->getPropertySlot(global, builtin_identifier(vm, name), slot);
    RETURN_IF_EXCEPTION(scope, js_value::empty);
    if (!found)
        return js_value::deleted;
    JSC::JSValue value = slot.getValue(global, builtin_identifier(vm, name));
    RETURN_IF_EXCEPTION(scope, js_value::empty);
    return encode(value);
}

EncodedJSValue JSValue__getOwnErrorsProperty(EncodedJSValue encoded, JSC::JSGlobalObject* global)
{
    JSC::JSValue value = decode(encoded);
    if (!value.isObject())
        return encode(JSC::jsNull());
    JSC::VM& vm = global->vm();
    unsigned attributes = 0;
    JSC::JSObject* object = JSC::asObject(value);
    JSC::PropertyOffset offset = object->structure()->get(vm, JSC::Identifier::fromString(vm, "errors"_s), attributes);
    if (!JSC::isValidOffset(offset) || (attributes & JSC::PropertyAttribute::Accessor) || (attributes & JSC::PropertyAttribute::CustomAccessorOrValue))
        return encode(JSC::jsNull());
    return encode(object->getDirect(offset));
}

EncodedJSValue JSValue__getOwnByValue(EncodedJSValue encoded, JSC::JSGlobalObject* global, EncodedJSValue key_value)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSObject* object = JSC::asObject(decode(encoded));
    JSC::JSValue key = decode(key_value);
    JSC::PropertySlot slot(object, JSC::PropertySlot::InternalMethodType::GetOwnProperty);
    bool found;
    std::optional<uint32_t> index;
    if (key.isInt32() && key.asInt32() >= 0)
        index = static_cast<uint32_t>(key.asInt32());
    else if (key.isDouble() && key.asDouble() >= 0 && key.asDouble() <= 4294967295.0 && key.asDouble() == static_cast<double>(static_cast<uint32_t>(key.asDouble())))
        index = static_cast<uint32_t>(key.asDouble());
    if (index) {
        found = object->methodTable()->getOwnPropertySlotByIndex(object, global, *index, slot);
        RETURN_IF_EXCEPTION(scope, js_value::empty);
        if (!found)
            return js_value::empty;
        JSC::JSValue result = slot.getValue(global, *index);
        RETURN_IF_EXCEPTION(scope, js_value::empty);
        return encode(result);
    }
    JSC::PropertyName name = key.toPropertyKey(global);
    RETURN_IF_EXCEPTION(scope, js_value::empty);
    found = object->methodTable()->getOwnPropertySlot(object, global, name, slot);
    RETURN_IF_EXCEPTION(scope, js_value::empty);
    if (!found)
        return js_value::empty;
    JSC::JSValue result = slot.getValue(global, name);
    RETURN_IF_EXCEPTION(scope, js_value::empty);
    return encode(result);
}

EncodedJSValue JSObject__getCodeWithoutSideEffects(JSC::JSGlobalObject* global, EncodedJSValue encoded)
{
    JSC::JSValue value = decode(encoded);
    if (!value.isObject() || value.asCell()->type() == JSC::ProxyObjectType)
        return js_value::empty;
    JSC::VM& vm = global->vm();
    JSC::JSObject* object = JSC::asObject(value);
    JSC::PropertySlot slot(object, JSC::PropertySlot::InternalMethodType::VMInquiry, &vm);
    auto scope = DECLARE_CATCH_SCOPE(vm);
    bool found = object->getPropertySlot(global, JSC::Identifier::fromString(vm, "code"_s), slot);
    if (scope.exception()) {
        scope.clearException();
        return js_value::empty;
    }
    if (!found || !slot.isValue())
        return js_value::empty;
    return encode(slot.getPureResult());
}

const EncodedJSValue* JSArray__fastElements(EncodedJSValue encoded, uint32_t* out_length)
{
    JSC::JSValue value = decode(encoded);
    auto* array = JSC::jsDynamicCast<JSC::JSArray*>(value);
    if (!array || value.asCell()->type() != JSC::ArrayType)
        return nullptr;
    if (!fast_array_conditions(array->globalObject(), array))
        return nullptr;
    *out_length = array->length();
    return reinterpret_cast<const EncodedJSValue*>(array->butterfly()->contiguous().data());
}

bool JSArray__fastElementsStillValid(EncodedJSValue encoded, const EncodedJSValue* elements, uint32_t length)
{
    uint32_t current_length = 0;
    const EncodedJSValue* current = JSArray__fastElements(encoded, &current_length);
    return current && current == elements && current_length == length;
}

EncodedJSValue JSArray__fromValues(JSC::JSGlobalObject* global, const EncodedJSValue* values, size_t count)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (scope.exception())
        return js_value::empty;
    JSC::MarkedArgumentBuffer list;
    for (size_t i = 0; i < count; i++)
        list.append(decode(values[i]));
    if (list.hasOverflowed()) {
        JSC::throwOutOfMemoryError(global, scope);
        return js_value::empty;
    }
    JSC::JSArray* array = JSC::constructArray(global, global->arrayStructureForIndexingTypeDuringAllocation(JSC::ArrayWithContiguous), list);
    RETURN_IF_EXCEPTION(scope, js_value::empty);
    return encode(array);
}

EncodedJSValue JSUint8Array__createUninitialized(JSC::JSGlobalObject* global, size_t length)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    JSC::Structure* structure = global->typedArrayStructureWithTypedArrayType<JSC::TypeUint8>();
    JSC::JSUint8Array* array = JSC::JSUint8Array::createUninitialized(global, structure, length);
    if (scope.exception() || !array) {
        scope.clearException();
        return js_value::empty;
    }
    return encode(array);
}

void ArrayBuffer__toRecord(JSC::ArrayBuffer* buffer, ArrayBufferViewRecord* out)
{
    out->ptr = static_cast<uint8_t*>(buffer->data());
    out->len = buffer->byteLength();
    out->byte_len = out->len;
    out->value = js_value::empty;
    out->cell_type = ByteViewType::ArrayBuffer;
    out->shared = buffer->isShared();
    out->resizable = buffer->isResizableOrGrowableShared();
}

EncodedJSValue JSMap__create(JSC::JSGlobalObject* global)
{
    return encode(JSC::JSMap::create(global->vm(), global->mapStructure()));
}

EncodedJSValue JSMap__get(EncodedJSValue map, JSC::JSGlobalObject* global, EncodedJSValue key)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue value = JSC::jsCast<JSC::JSMap*>(decode(map))->get(global, decode(key));
    RETURN_IF_EXCEPTION(scope, js_value::empty);
    return encode(value);
}

void JSMap__set(EncodedJSValue map, JSC::JSGlobalObject* global, EncodedJSValue key, EncodedJSValue value)
{
    JSC::jsCast<JSC::JSMap*>(decode(map))->set(global, decode(key), decode(value));
}

void JSMap__clear(EncodedJSValue map, JSC::JSGlobalObject* global)
{
    JSC::jsCast<JSC::JSMap*>(decode(map))->clear(global);
}

uint32_t JSMap__size(EncodedJSValue map)
{
    return JSC::jsCast<JSC::JSMap*>(decode(map))->size();
}

}  // namespace kiv
