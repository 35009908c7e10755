#include "node/util_bindings.h"

#include <algorithm>
#include <string>

#include <JavaScriptCore/JSArray.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <JavaScriptCore/PropertyNameArray.h>
#include <JavaScriptCore/Symbol.h>
#include <JavaScriptCore/IdentifierInlines.h>

#include "engine/argument_errors.h"
#include "engine/bridge_internal.h"
#include "engine/error_builders.h"
#include "engine/global_object.h"
#include "node/env_parse.h"
#include "sys/sys_error.h"

namespace kiv::node_util {

namespace {

JSC_DEFINE_HOST_FUNCTION(internalErrorName, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (frame->argumentCount() < 1)
        return Host::throwMissingArgs(scope, global, "Not enough arguments to 'internalErrorName'. Expected 1, got 0."_s);
    int32_t code = frame->argument(0).toInt32(global);
    RETURN_IF_EXCEPTION(scope, {});
    std::string name;
    if (auto known = UvErrno::name(code))
        name = *known;
    else
        name = "Unknown system error " + std::to_string(code);
    return JSC::JSValue::encode(JSC::jsString(vm, bridge::string_from_utf8(name)));
}

JSC_DEFINE_HOST_FUNCTION(parseEnv, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue content = frame->argument(0);
    bool string_object = content.isObject() && (content.getObject()->type() == JSC::StringObjectType || content.getObject()->type() == JSC::DerivedStringObjectType);
    if (!content.isString() && !string_object) {
        JSGlobalObject::throw_invalid_property_type(global, "content", "string", JSC::JSValue::encode(content));
        return {};
    }
    WTF::String text = content.toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    auto utf8 = text.utf8();
    node_env::EnvEntries entries = node_env::parse_env(std::string_view(utf8.data(), utf8.length()));
    JSC::JSObject* result = JSC::constructEmptyObject(global, global->objectPrototype(), std::min<size_t>(entries.size(), JSC::JSFinalObject::maxInlineCapacity));
    for (const auto& [key, value] : entries) {
        // Defined, not assigned: a key named __proto__ is an own property like any other.
        JSC::Identifier name = JSC::Identifier::fromString(vm, bridge::string_from_utf8(key));
        result->putDirectMayBeIndex(global, name, JSC::jsString(vm, bridge::string_from_utf8(value)));
        RETURN_IF_EXCEPTION(scope, {});
    }
    return JSC::JSValue::encode(result);
}

// getOwnNonIndexProperties(object, withSymbols, withHidden): the own enumerable (withHidden: all)
// string keys that are not array indices, in key order, then (withSymbols) the own symbols.
JSC_DEFINE_HOST_FUNCTION(ownNonIndexKeys, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSObject* object = frame->argument(0).getObject();
    JSC::JSArray* result = JSC::constructEmptyArray(global, nullptr);
    RETURN_IF_EXCEPTION(scope, {});
    if (!object)
        return JSC::JSValue::encode(result);
    bool with_hidden = frame->argument(2).toBoolean(global);
    // A plain array without named properties (most of them) has nothing enumerable to list.
    JSC::JSType type = object->type();
    if (!with_hidden && (type == JSC::ArrayType || type == JSC::DerivedArrayType) && object->structure()->maxOffset() == JSC::invalidOffset)
        return JSC::JSValue::encode(result);
    bool with_symbols = frame->argument(1).toBoolean(global);
    auto enumerability = with_hidden ? JSC::DontEnumPropertiesMode::Include : JSC::DontEnumPropertiesMode::Exclude;
    JSC::PropertyNameArray names(vm, with_symbols ? JSC::PropertyNameMode::StringsAndSymbols : JSC::PropertyNameMode::Strings, JSC::PrivateSymbolMode::Exclude);
    // A proxy's keys come from its traps, which the structure walk would not ask; its indices
    // are then among them.
    bool proxy = object->type() == JSC::ProxyObjectType;
    if (proxy)
        object->methodTable()->getOwnPropertyNames(object, global, names, enumerability);
    else
        object->getOwnNonIndexPropertyNames(global, names, enumerability);
    RETURN_IF_EXCEPTION(scope, {});
    unsigned index = 0;
    // Strings first, then symbols, as Reflect.ownKeys orders them.
    for (bool symbols : { false, true }) {
        for (const JSC::Identifier& name : names) {
            if (name.isSymbol() != symbols || (proxy && JSC::parseIndex(name)))
                continue;
            result->putDirectIndex(global, index++, JSC::identifierToJSValue(vm, name));
            RETURN_IF_EXCEPTION(scope, {});
        }
    }
    return JSC::JSValue::encode(result);
}

// ownEnumerableDataValue(object, key, absent, anyEnumerability, missing): own_data_value's value,
// `missing` (when given) for a property the object certainly lacks, or else `absent`.
JSC_DEFINE_HOST_FUNCTION(ownEnumerableDataValue, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSObject* object = frame->argument(0).getObject();
    if (!object)
        return JSC::JSValue::encode(frame->argument(2));
    bool any_enumerability = frame->argument(3).toBoolean(global);
    bool missing = false;
    JSC::JSValue value = own_data_value(global, object, frame->argument(1), any_enumerability, nullptr, &missing);
    RETURN_IF_EXCEPTION(scope, {});
    if (value)
        return JSC::JSValue::encode(value);
    return JSC::JSValue::encode(missing && frame->argumentCount() > 4 ? frame->argument(4) : frame->argument(2));
}

// denseLength(array, checked): the length of an array whose every index below it (below
// `checked`, when given: a caller that reads only the first elements) is an element held in its
// element storage (no hole, no accessor), so that it is an own data property; -1 otherwise.
JSC_DEFINE_HOST_FUNCTION(denseLength, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    JSC::JSObject* object = frame->argument(0).getObject();
    if (!object || (object->type() != JSC::ArrayType && object->type() != JSC::DerivedArrayType))
        return JSC::JSValue::encode(JSC::jsNumber(-1));
    auto* array = JSC::jsCast<JSC::JSArray*>(object);
    unsigned length = array->length();
    if (!length)
        return JSC::JSValue::encode(JSC::jsNumber(0));
    JSC::IndexingType indexing = array->indexingType();
    if (!JSC::hasInt32(indexing) && !JSC::hasDouble(indexing) && !JSC::hasContiguous(indexing))
        return JSC::JSValue::encode(JSC::jsNumber(-1));
    unsigned checked = length;
    if (frame->argument(1).isNumber() && frame->argument(1).asNumber() < length)
        checked = static_cast<unsigned>(std::max(0.0, frame->argument(1).asNumber()));
    for (unsigned i = 0; i < checked; i++) {
        // A hole (and a double NaN, which the storage cannot tell from one) sends the caller the slow way.
        if (!array->canGetIndexQuickly(i))
            return JSC::JSValue::encode(JSC::jsNumber(-1));
    }
    return JSC::JSValue::encode(JSC::jsNumber(length));
}

}  // namespace

JSC::JSValue own_data_value(JSC::JSGlobalObject* global, JSC::JSObject* object, JSC::JSValue key, bool any_enumerability, bool* enumerable, bool* missing)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSType type = object->type();
    bool array = type == JSC::ArrayType || type == JSC::DerivedArrayType;
    JSC::Structure* structure = object->structure();
    if (structure->typeInfo().overridesGetOwnPropertySlot() && !array)
        return {};
    bool index = key.isUInt32() && key.asUInt32() <= MAX_ARRAY_INDEX;
    // Keys listed by the engine are atoms and symbols already: naming them takes no reference
    // (whose count, shared between threads, costs more than the lookup).
    JSC::Identifier held;
    JSC::PropertyName name;
    if (!index) {
        if (key.isSymbol()) {
            name = &JSC::asSymbol(key)->uid();
        } else if (WTF::StringImpl* impl = key.isString() ? JSC::asString(key)->tryGetValueImpl() : nullptr; impl && impl->isAtom()) {
            name = static_cast<WTF::AtomStringImpl*>(impl);
        } else {
            held = key.toPropertyKey(global);
            RETURN_IF_EXCEPTION(scope, {});
            name = held;
        }
        // Most members sit in the structure: their attributes say all, without a slot. A plain
        // object has no member elsewhere, so a miss there is a miss.
        unsigned attributes = 0;
        JSC::PropertyOffset offset = structure->get(vm, name, attributes);
        if (JSC::isValidOffset(offset)) {
            bool hidden = attributes & JSC::PropertyAttribute::DontEnum;
            if ((attributes & (JSC::PropertyAttribute::Accessor | JSC::PropertyAttribute::CustomAccessorOrValue)) || (!any_enumerability && hidden))
                return {};
            if (enumerable)
                *enumerable = !hidden;
            return object->getDirect(offset);
        }
        if (type == JSC::FinalObjectType && !structure->hasNonReifiedStaticProperties()) {
            if (missing)
                *missing = true;
            return {};
        }
    }
    JSC::PropertySlot slot(object, JSC::PropertySlot::InternalMethodType::GetOwnProperty);
    bool found = index ? object->methodTable()->getOwnPropertySlotByIndex(object, global, key.asUInt32(), slot)
                       : object->methodTable()->getOwnPropertySlot(object, global, name, slot);
    RETURN_IF_EXCEPTION(scope, {});
    if (!found && missing)
        *missing = true;
    bool hidden = slot.attributes() & JSC::PropertyAttribute::DontEnum;
    if (!found || !slot.isValue() || (!any_enumerability && hidden))
        return {};
    if (enumerable)
        *enumerable = !hidden;
    // A value slot holds its value: reading it runs no code.
    RELEASE_AND_RETURN(scope, index ? slot.getValue(global, key.asUInt32()) : slot.getValue(global, name));
}

JSC::JSValue create_own_non_index_keys(Host::GlobalObject* global)
{
    JSC::VM& vm = global->vm();
    JSC::MarkedArgumentBuffer natives;
    natives.append(JSC::JSFunction::create(vm, global, 3, "getOwnNonIndexProperties"_s, ownNonIndexKeys, JSC::ImplementationVisibility::Public));
    natives.append(JSC::JSFunction::create(vm, global, 5, "ownEnumerableDataValue"_s, ownEnumerableDataValue, JSC::ImplementationVisibility::Public));
    natives.append(JSC::JSFunction::create(vm, global, 2, "denseLength"_s, denseLength, JSC::ImplementationVisibility::Public));
    return JSC::constructArray(global, static_cast<JSC::ArrayAllocationProfile*>(nullptr), natives);
}

JSC::JSValue create_parse_env(Host::GlobalObject* global)
{
    return JSC::JSFunction::create(global->vm(), global, 1, "parseEnv"_s, parseEnv, JSC::ImplementationVisibility::Public);
}

JSC::JSValue create_internal_error_name(Host::GlobalObject* global)
{
    return JSC::JSFunction::create(global->vm(), global, 1, "internalErrorName"_s, internalErrorName, JSC::ImplementationVisibility::Public);
}

}  // namespace kiv::node_util
