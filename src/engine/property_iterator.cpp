#include "engine/property_iterator.h"

#include <utility>

#include "base/panic.h"
#include "engine/bridge_internal.h"

#include <JavaScriptCore/PropertyNameArray.h>
#include <JavaScriptCore/PropertySlot.h>

namespace kiv {

struct PropertyNameSnapshot {
    RefPtr<JSC::PropertyNameArrayData> names;
    Ref<JSC::VM> vm;
    bool own_lookup = false;

    const JSC::Identifier& at(size_t index) const
    {
        const auto& vector = names->propertyNameVector();
        if (index >= vector.size())
            panic_fmt("JSPropertyIterator: index %zu past %zu names", index, static_cast<size_t>(vector.size()));
        return vector[index];
    }
};

namespace {

// A loan of the name's engine string (a symbol's is its description).
KivString loan_name(const JSC::Identifier& identifier)
{
    WTF::StringImpl* impl = identifier.impl();
    if (!impl || impl->length() == 0)
        return KivString::empty();
    return KivString::adopt_engine(impl);
}

// Resolves a found slot as the ordinary lookup does (getters and custom getters run).
EncodedJSValue read_found_slot(JSC::JSGlobalObject* global, JSC::PropertySlot& slot, const JSC::Identifier& name)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue value = slot.getValue(global, name);
    RETURN_IF_EXCEPTION(scope, js_value::empty);
    return bridge::encode(value);
}

} // namespace

PropertyNameSnapshot* JSPropertyIterator__create(JSC::JSGlobalObject* global, EncodedJSValue object_value, size_t* count, bool own_only, bool only_non_index)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue decoded = bridge::decode(object_value);
    if (!object_value || !decoded.isObject()) {
        *count = 0;
        return nullptr;
    }
    JSC::JSObject* object = decoded.getObject();
    JSC::PropertyNameArray names(vm, JSC::PropertyNameMode::StringsAndSymbols, JSC::PrivateSymbolMode::Exclude);
    if (object->hasNonReifiedStaticProperties()) {
        object->reifyAllStaticProperties(global);
        RETURN_IF_EXCEPTION(scope, nullptr);
    }
    if (!own_only)
        object->getPropertyNames(global, names, JSC::DontEnumPropertiesMode::Exclude);
    else if (!only_non_index)
        object->methodTable()->getOwnPropertyNames(object, global, names, JSC::DontEnumPropertiesMode::Exclude);
    else
        object->getOwnNonIndexPropertyNames(global, names, JSC::DontEnumPropertiesMode::Exclude);
    RETURN_IF_EXCEPTION(scope, nullptr);
    *count = names.size();
    if (names.size() == 0)
        return nullptr;
    return new PropertyNameSnapshot {names.releaseData(), Ref<JSC::VM>(vm), false};
}

size_t JSPropertyIterator__longestNameLength(const PropertyNameSnapshot* iterator)
{
    size_t longest = 0;
    for (const JSC::Identifier& name : iterator->names->propertyNameVector()) {
        size_t length = name.impl() ? name.impl()->length() : 0;
        if (length > longest)
            longest = length;
    }
    return longest;
}

static EncodedJSValue own_lookup(PropertyNameSnapshot* iterator, JSC::JSGlobalObject* global, JSC::JSObject* object, KivString* name, size_t index)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    const JSC::Identifier& property = iterator->at(index);
    JSC::PropertySlot slot(object, JSC::PropertySlot::InternalMethodType::HasProperty);
    JSC::JSGlobalObject* own_global = object->globalObject();
    bool found = object->methodTable()->getOwnPropertySlot(object, own_global ? own_global : global, property, slot);
    RETURN_IF_EXCEPTION(scope, js_value::empty);
    if (!found)
        return js_value::empty;
    scope.release();
    EncodedJSValue value = read_found_slot(global, slot, property);
    if (value != js_value::empty)
        *name = loan_name(property);
    return value;
}

EncodedJSValue JSPropertyIterator__getNameAndValue(PropertyNameSnapshot* iterator, JSC::JSGlobalObject* global, EncodedJSValue object_value, KivString* name, size_t index)
{
    JSC::JSObject* object = bridge::decode(object_value).getObject();
    if (iterator->own_lookup)
        return own_lookup(iterator, global, object, name, index);
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    const JSC::Identifier& property = iterator->at(index);
    JSC::PropertySlot slot(object, JSC::PropertySlot::InternalMethodType::Get);
    bool found = object->getPropertySlot(global, property, slot);
    RETURN_IF_EXCEPTION(scope, js_value::empty);
    if (!found)
        return js_value::empty;
    scope.release();
    EncodedJSValue value = read_found_slot(global, slot, property);
    if (value != js_value::empty)
        *name = loan_name(property);
    return value;
}

EncodedJSValue JSPropertyIterator__getNameAndValueNonObservable(PropertyNameSnapshot* iterator, JSC::JSGlobalObject* global, EncodedJSValue object_value, KivString* name, size_t index)
{
    JSC::JSObject* object = bridge::decode(object_value).getObject();
    if (iterator->own_lookup)
        return own_lookup(iterator, global, object, name, index);
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    const JSC::Identifier& property = iterator->at(index);
    // The inquiry mode forbids entering script while the slot is looked up: no getter, proxy trap
    // or custom getter can run.
    JSC::PropertySlot slot(object, JSC::PropertySlot::InternalMethodType::VMInquiry, &vm);
    bool found = object->getPropertySlot(global, property, slot);
    RETURN_IF_EXCEPTION(scope, js_value::empty);
    if (!found || slot.isAccessor() || slot.isCustom())
        return js_value::empty;
    JSC::JSValue result;
    if (slot.isTaintedByOpaqueObject())
        result = JSC::jsNull();
    else if (slot.isCacheableValue())
        result = slot.getPureResult();
    else if (slot.isUnset())
        result = JSC::jsUndefined();
    else
        result = JSC::jsNull();
    *name = loan_name(property);
    return bridge::encode(result);
}

void JSPropertyIterator__getName(PropertyNameSnapshot* iterator, KivString* name, size_t index)
{
    *name = loan_name(iterator->at(index));
}

void JSPropertyIterator__setOwnLookup(PropertyNameSnapshot* iterator, bool own_lookup) { iterator->own_lookup = own_lookup; }

void JSPropertyIterator__destroy(PropertyNameSnapshot* iterator) { delete iterator; }

std::expected<JSPropertyIterator, JsError> JSPropertyIterator::init(JSC::JSGlobalObject* global, EncodedJSValue object, PropertyIteratorOptions options)
{
    JSPropertyIterator iterator;
    iterator.object = object;
    iterator.global = global;
    iterator.skip_empty_name = options.skip_empty_name;
    iterator.include_value = options.include_value;
    iterator.observable = options.observable;
    size_t count = 0;
    iterator.m_names = JSPropertyIterator__create(global, object, &count, options.own_properties_only, options.only_non_index_properties);
    if (!iterator.m_names && JSGlobalObject__hasException(global))
        return std::unexpected(JsError::Thrown);
    iterator.count = iterator.m_names ? count : 0;
    return iterator;
}

JSPropertyIterator::JSPropertyIterator(JSPropertyIterator&& other) noexcept
    : object(other.object), count(std::exchange(other.count, 0)), global(other.global), value(other.value),
      last_index(other.last_index), index(other.index), skip_empty_name(other.skip_empty_name),
      include_value(other.include_value), observable(other.observable), m_names(std::exchange(other.m_names, nullptr))
{
}

void JSPropertyIterator::deinit()
{
    JSPropertyIterator__destroy(std::exchange(m_names, nullptr));
    count = 0;
}

std::expected<std::optional<KivString>, JsError> JSPropertyIterator::next()
{
    while (index < count) {
        const uint32_t i = index++;
        KivString name = KivString::dead();
        if (include_value) {
            EncodedJSValue read = observable
                ? JSPropertyIterator__getNameAndValue(m_names, global, object, &name, i)
                : JSPropertyIterator__getNameAndValueNonObservable(m_names, global, object, &name, i);
            if (read == js_value::empty) {
                if (JSGlobalObject__hasException(global))
                    return std::unexpected(JsError::Thrown);
                continue; // deleted during the walk, or not readable without effects
            }
            value = read;
        } else {
            JSPropertyIterator__getName(m_names, &name, i);
        }
        if (name.is_dead())
            continue;
        if (skip_empty_name && name.length() == 0)
            continue;
        return std::optional<KivString>(name);
    }
    last_index = index;
    return std::optional<KivString> {};
}

} // namespace kiv
