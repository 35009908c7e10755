// Named and indexed property handlers of object templates (interceptors): the objects made from
// such a template ask the addon's getter, setter, query, deleter, enumerator, definer and
// descriptor callbacks before their own properties. Also property descriptors, and native
// accessors put on plain objects.

#include "napi/v8_templates.h"

#include <JavaScriptCore/GetterSetter.h>
#include <JavaScriptCore/IdentifierInlines.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <JavaScriptCore/PropertyNameArray.h>

namespace kiv::v8shim {
namespace {

using Handlers = V8Template::Handlers;
using Method = JSC::PropertySlot::InternalMethodType;

// A property key as the callbacks of one kind take it: a name or an element index.
struct NamedKey {
    using Getter = v8::GenericNamedPropertyGetterCallback;
    using Setter = v8::GenericNamedPropertySetterCallback;
    using Query = v8::GenericNamedPropertyQueryCallback;
    using Deleter = v8::GenericNamedPropertyDeleterCallback;
    using Definer = v8::GenericNamedPropertyDefinerCallback;
    using Descriptor = v8::GenericNamedPropertyDescriptorCallback;
    JSC::JSValue name;
    v8::Local<v8::Name> argument(GlobalInternals* internals) const { return local<v8::Name>(internals, name); }
};

struct IndexKey {
    using Getter = v8::IndexedPropertyGetterCallback;
    using Setter = v8::IndexedPropertySetterCallback;
    using Query = v8::IndexedPropertyQueryCallback;
    using Deleter = v8::IndexedPropertyDeleterCallback;
    using Definer = v8::IndexedPropertyDefinerCallback;
    using Descriptor = v8::IndexedPropertyDescriptorCallback;
    uint32_t index;
    uint32_t argument(GlobalInternals*) const { return index; }
};

JSC::JSValue data_of(const Handlers& handlers)
{
    return handlers.data ? handlers.data.get() : JSC::jsUndefined();
}

// Whether the named handlers see this key: private names never reach script, and symbols only
// when the handlers did not ask for strings alone.
bool sees_name(const Handlers& handlers, JSC::PropertyName name)
{
    if (!handlers.set || name.isPrivateName())
        return false;
    if (name.isSymbol() && (handlers.flags & static_cast<int>(v8::PropertyHandlerFlags::kOnlyInterceptStrings)))
        return false;
    return true;
}

NamedKey named_key(JSC::VM& vm, JSC::PropertyName name)
{
    return { JSC::identifierToJSValue(vm, JSC::Identifier::fromUid(vm, name.uid())) };
}

JSC::JSValue key_value(const NamedKey& key) { return key.name; }
JSC::JSValue key_value(const IndexKey& key) { return JSC::jsNumber(key.index); }

// Runs one callback; the value it returned, or an empty value when it did not intercept (or threw).
template<typename Call>
JSC::JSValue run(InterceptorObject* self, JSC::JSValue receiver, const Handlers& handlers, bool throw_on_error, Call&& call)
{
    GlobalInternals* internals = self->handlers->internals;
    JSC::VM& vm = internals->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue result;
    {
        PropertyCall record(internals, receiver, self, data_of(handlers), throw_on_error);
        call(record);
        result = record.result();
    }
    RETURN_IF_EXCEPTION(scope, {});
    return result;
}

template<typename Key>
JSC::JSValue call_getter(InterceptorObject* self, JSC::JSValue receiver, const Handlers& handlers, const Key& key)
{
    return run(self, receiver, handlers, false, [&](PropertyCall& record) {
        reinterpret_cast<typename Key::Getter>(handlers.getter)(key.argument(record.internals), record.info<v8::Value>());
    });
}

template<typename Key>
JSC::JSValue call_query(InterceptorObject* self, const Handlers& handlers, const Key& key)
{
    return run(self, self, handlers, false, [&](PropertyCall& record) {
        reinterpret_cast<typename Key::Query>(handlers.query)(key.argument(record.internals), record.info<v8::Integer>());
    });
}

// Whether a non-masking handler must leave this key to the object and its prototypes.
template<typename Key>
bool found_without_handler(InterceptorObject* self, JSC::JSGlobalObject* global, const Handlers& handlers, const Key& key, auto&& own_lookup)
{
    if (!(handlers.flags & static_cast<int>(v8::PropertyHandlerFlags::kNonMasking)))
        return false;
    JSC::VM& vm = global->vm();
    JSC::PropertySlot own(self, Method::VMInquiry, &vm);
    if (own_lookup(own))
        return true;
    JSC::JSValue prototype = self->getPrototypeDirect();
    if (!prototype.isObject())
        return false;
    JSC::JSValue name = key_value(key);
    JSC::Identifier property = name.toPropertyKey(global);
    return JSC::asObject(prototype)->hasProperty(global, property);
}

// The value of a property the query reported: asked of the getter only when someone reads it
// (hasOwnProperty and for-in only need to know it is there).
JSC_DEFINE_CUSTOM_GETTER(interceptedValue, (JSC::JSGlobalObject * global, JSC::EncodedJSValue this_value, JSC::PropertyName name))
{
    auto* self = JSC::jsDynamicCast<InterceptorObject*>(JSC::JSValue::decode(this_value));
    if (!self)
        return JSC::JSValue::encode(JSC::jsUndefined());
    JSC::JSValue value;
    if (std::optional<uint32_t> index = JSC::parseIndex(name)) {
        const Handlers& handlers = self->handlers->indexed;
        if (handlers.getter)
            value = call_getter(self, self, handlers, IndexKey { *index });
    } else {
        const Handlers& handlers = self->handlers->named;
        if (handlers.getter)
            value = call_getter(self, self, handlers, named_key(global->vm(), name));
    }
    return JSC::JSValue::encode(value ? value : JSC::jsUndefined());
}

// [[Get]], [[HasProperty]] and [[GetOwnProperty]] of one key; `own_lookup` is the object's own.
template<typename Key, typename Lookup>
bool lookup(InterceptorObject* self, JSC::JSGlobalObject* global, const Handlers& handlers, const Key& key, JSC::PropertySlot& slot, Lookup&& own_lookup)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    Method method = slot.internalMethodType();
    if (method == Method::VMInquiry || found_without_handler(self, global, handlers, key, own_lookup))
        RELEASE_AND_RETURN(scope, own_lookup(slot));
    RETURN_IF_EXCEPTION(scope, false);
    if (method == Method::GetOwnProperty && handlers.descriptor) {
        JSC::JSValue result = run(self, self, handlers, false, [&](PropertyCall& record) {
            reinterpret_cast<typename Key::Descriptor>(handlers.descriptor)(key.argument(record.internals), record.info<v8::Value>());
        });
        RETURN_IF_EXCEPTION(scope, false);
        if (result) {
            JSC::PropertyDescriptor descriptor;
            JSC::toPropertyDescriptor(global, result, descriptor);
            RETURN_IF_EXCEPTION(scope, false);
            slot.disableCaching();
            if (descriptor.isAccessorDescriptor()) {
                slot.setGetterSlot(self, descriptor.attributes() | JSC::PropertyAttribute::Accessor, descriptor.slowGetterSetter(global));
                RETURN_IF_EXCEPTION(scope, false);
            } else {
                slot.setValue(self, descriptor.attributes(), descriptor.value() ? descriptor.value() : JSC::jsUndefined());
            }
            return true;
        }
        // The engine asks for the own property also for hasOwnProperty and for-in, where V8 asks
        // the query or the getter: those answer next.
    }
    if (method != Method::Get && handlers.query) {
        JSC::JSValue attributes = call_query(self, handlers, key);
        RETURN_IF_EXCEPTION(scope, false);
        if (!attributes)
            RELEASE_AND_RETURN(scope, own_lookup(slot));
        slot.disableCaching();
        slot.setCustom(self, engine_attributes(attributes.toInt32(global)) | JSC::PropertyAttribute::CustomValue, interceptedValue);
        return true;
    }
    if (handlers.getter) {
        JSC::JSValue value = call_getter(self, slot.thisValue(), handlers, key);
        RETURN_IF_EXCEPTION(scope, false);
        if (value) {
            slot.disableCaching();
            slot.setValue(self, static_cast<unsigned>(JSC::PropertyAttribute::None), value);
            return true;
        }
    }
    RELEASE_AND_RETURN(scope, own_lookup(slot));
}

template<typename Key, typename Store>
bool store(InterceptorObject* self, JSC::JSGlobalObject* global, const Handlers& handlers, const Key& key, JSC::JSValue receiver, JSC::JSValue value, bool strict, Store&& own_store, auto&& own_lookup)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (handlers.setter && !found_without_handler(self, global, handlers, key, own_lookup)) {
        RETURN_IF_EXCEPTION(scope, false);
        JSC::JSValue result = run(self, receiver, handlers, strict, [&](PropertyCall& record) {
            reinterpret_cast<typename Key::Setter>(handlers.setter)(key.argument(record.internals), local<v8::Value>(record.internals, value), record.info<v8::Value>());
        });
        RETURN_IF_EXCEPTION(scope, false);
        if (result)
            return true;
        // As in V8, the query is asked whether the property is there before the object takes it.
        if (handlers.query && receiver == JSC::JSValue(self)) {
            call_query(self, handlers, key);
            RETURN_IF_EXCEPTION(scope, false);
        }
    }
    RETURN_IF_EXCEPTION(scope, false);
    RELEASE_AND_RETURN(scope, own_store());
}

// The deleter's answer, or nothing when it did not intercept.
template<typename Key>
std::optional<bool> remove(InterceptorObject* self, JSC::JSGlobalObject* global, const Handlers& handlers, const Key& key)
{
    if (!handlers.deleter)
        return std::nullopt;
    JSC::JSValue result = run(self, self, handlers, false, [&](PropertyCall& record) {
        reinterpret_cast<typename Key::Deleter>(handlers.deleter)(key.argument(record.internals), record.info<v8::Boolean>());
    });
    if (!result)
        return std::nullopt;
    return result.toBoolean(global);
}

// The names the enumerator lists, each added unless its query says it is not enumerable and the
// caller skips those.
template<typename Key>
void enumerate(InterceptorObject* self, JSC::JSGlobalObject* global, const Handlers& handlers, JSC::PropertyNameArray& names, JSC::DontEnumPropertiesMode mode)
{
    if (!handlers.enumerator)
        return;
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue result = run(self, self, handlers, false, [&](PropertyCall& record) {
        reinterpret_cast<v8::IndexedPropertyEnumeratorCallback>(handlers.enumerator)(record.info<v8::Array>());
    });
    RETURN_IF_EXCEPTION(scope, void());
    if (!result || !result.isObject())
        return;
    JSC::JSObject* list = JSC::asObject(result);
    uint64_t length = list->get(global, vm.propertyNames->length).toLength(global);
    RETURN_IF_EXCEPTION(scope, void());
    for (uint64_t position = 0; position < length; ++position) {
        JSC::JSValue item = list->get(global, static_cast<unsigned>(position));
        RETURN_IF_EXCEPTION(scope, void());
        JSC::Identifier name = item.toPropertyKey(global);
        RETURN_IF_EXCEPTION(scope, void());
        if (name.isSymbol() ? !names.includeSymbolProperties() : !names.includeStringProperties())
            continue;
        if (mode == JSC::DontEnumPropertiesMode::Exclude && handlers.query) {
            JSC::JSValue attributes;
            if constexpr (std::is_same_v<Key, IndexKey>) {
                std::optional<uint32_t> index = JSC::parseIndex(name);
                attributes = index ? call_query(self, handlers, IndexKey { *index }) : JSC::JSValue();
            } else {
                attributes = call_query(self, handlers, NamedKey { item.isSymbol() ? item : JSC::JSValue(JSC::jsString(vm, name.string())) });
            }
            RETURN_IF_EXCEPTION(scope, void());
            if (attributes && (attributes.toInt32(global) & v8::DontEnum))
                continue;
        }
        names.add(name);
    }
}

}  // namespace

bool InterceptorObject::getOwnPropertySlot(JSC::JSObject* object, JSC::JSGlobalObject* global, JSC::PropertyName name, JSC::PropertySlot& slot)
{
    if (std::optional<uint32_t> index = JSC::parseIndex(name))
        return getOwnPropertySlotByIndex(object, global, *index, slot);
    auto* self = JSC::jsCast<InterceptorObject*>(object);
    const Handlers& handlers = self->handlers->named;
    auto own = [&](JSC::PropertySlot& own_slot) { return Base::getOwnPropertySlot(object, global, name, own_slot); };
    if (!sees_name(handlers, name))
        return own(slot);
    return lookup(self, global, handlers, named_key(global->vm(), name), slot, own);
}

bool InterceptorObject::getOwnPropertySlotByIndex(JSC::JSObject* object, JSC::JSGlobalObject* global, unsigned index, JSC::PropertySlot& slot)
{
    auto* self = JSC::jsCast<InterceptorObject*>(object);
    const Handlers& handlers = self->handlers->indexed;
    auto own = [&](JSC::PropertySlot& own_slot) { return Base::getOwnPropertySlotByIndex(object, global, index, own_slot); };
    if (!handlers.set)
        return own(slot);
    return lookup(self, global, handlers, IndexKey { index }, slot, own);
}

bool InterceptorObject::put(JSC::JSCell* cell, JSC::JSGlobalObject* global, JSC::PropertyName name, JSC::JSValue value, JSC::PutPropertySlot& slot)
{
    if (std::optional<uint32_t> index = JSC::parseIndex(name))
        return putByIndex(cell, global, *index, value, slot.isStrictMode());
    auto* self = JSC::jsCast<InterceptorObject*>(cell);
    const Handlers& handlers = self->handlers->named;
    auto own_store = [&] { return Base::put(cell, global, name, value, slot); };
    if (!sees_name(handlers, name))
        return own_store();
    auto own = [&](JSC::PropertySlot& own_slot) { return Base::getOwnPropertySlot(self, global, name, own_slot); };
    return store(self, global, handlers, named_key(global->vm(), name), slot.thisValue(), value, slot.isStrictMode(), own_store, own);
}

bool InterceptorObject::putByIndex(JSC::JSCell* cell, JSC::JSGlobalObject* global, unsigned index, JSC::JSValue value, bool strict)
{
    auto* self = JSC::jsCast<InterceptorObject*>(cell);
    const Handlers& handlers = self->handlers->indexed;
    auto own_store = [&] { return Base::putByIndex(cell, global, index, value, strict); };
    if (!handlers.set)
        return own_store();
    auto own = [&](JSC::PropertySlot& own_slot) { return Base::getOwnPropertySlotByIndex(self, global, index, own_slot); };
    return store(self, global, handlers, IndexKey { index }, self, value, strict, own_store, own);
}

bool InterceptorObject::deleteProperty(JSC::JSCell* cell, JSC::JSGlobalObject* global, JSC::PropertyName name, JSC::DeletePropertySlot& slot)
{
    if (std::optional<uint32_t> index = JSC::parseIndex(name))
        return deletePropertyByIndex(cell, global, *index);
    auto* self = JSC::jsCast<InterceptorObject*>(cell);
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    const Handlers& handlers = self->handlers->named;
    if (sees_name(handlers, name)) {
        std::optional<bool> removed = remove(self, global, handlers, named_key(vm, name));
        RETURN_IF_EXCEPTION(scope, false);
        if (removed)
            return *removed;
    }
    RELEASE_AND_RETURN(scope, Base::deleteProperty(cell, global, name, slot));
}

bool InterceptorObject::deletePropertyByIndex(JSC::JSCell* cell, JSC::JSGlobalObject* global, unsigned index)
{
    auto* self = JSC::jsCast<InterceptorObject*>(cell);
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    const Handlers& handlers = self->handlers->indexed;
    if (handlers.set) {
        std::optional<bool> removed = remove(self, global, handlers, IndexKey { index });
        RETURN_IF_EXCEPTION(scope, false);
        if (removed)
            return *removed;
    }
    RELEASE_AND_RETURN(scope, Base::deletePropertyByIndex(cell, global, index));
}

// In V8's order: the object's own elements, the indexed handler's, the object's own names, then
// the named handler's.
void InterceptorObject::getOwnPropertyNames(JSC::JSObject* object, JSC::JSGlobalObject* global, JSC::PropertyNameArray& names, JSC::DontEnumPropertiesMode mode)
{
    auto* self = JSC::jsCast<InterceptorObject*>(object);
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::PropertyNameArray own(vm, names.propertyNameMode(), names.privateSymbolMode());
    Base::getOwnPropertyNames(object, global, own, mode);
    RETURN_IF_EXCEPTION(scope, void());
    for (const JSC::Identifier& name : own) {
        if (JSC::parseIndex(name))
            names.add(name);
    }
    if (self->handlers->indexed.set)
        enumerate<IndexKey>(self, global, self->handlers->indexed, names, mode);
    RETURN_IF_EXCEPTION(scope, void());
    for (const JSC::Identifier& name : own) {
        if (!JSC::parseIndex(name))
            names.add(name);
    }
    if (self->handlers->named.set)
        enumerate<NamedKey>(self, global, self->handlers->named, names, mode);
}

bool InterceptorObject::defineOwnProperty(JSC::JSObject* object, JSC::JSGlobalObject* global, JSC::PropertyName name, const JSC::PropertyDescriptor& descriptor, bool should_throw)
{
    auto* self = JSC::jsCast<InterceptorObject*>(object);
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    std::optional<uint32_t> index = JSC::parseIndex(name);
    const Handlers& handlers = index ? self->handlers->indexed : self->handlers->named;
    bool sees = index ? handlers.set : sees_name(handlers, name);
    // As in V8, the property's current state is asked first (the query or the descriptor runs).
    if (sees && (handlers.query || handlers.descriptor)) {
        JSC::PropertySlot current(self, Method::GetOwnProperty);
        getOwnPropertySlot(self, global, name, current);
        RETURN_IF_EXCEPTION(scope, false);
    }
    if (sees && handlers.definer) {
        GlobalInternals* internals = self->handlers->internals;
        JSC::JSValue result = run(self, self, handlers, should_throw, [&](PropertyCall& record) {
            v8::PropertyDescriptor wrapped;
            define_descriptor(wrapped, internals, descriptor);
            if (index)
                reinterpret_cast<v8::IndexedPropertyDefinerCallback>(handlers.definer)(*index, wrapped, record.info<v8::Value>());
            else
                reinterpret_cast<v8::GenericNamedPropertyDefinerCallback>(handlers.definer)(named_key(vm, name).argument(internals), wrapped, record.info<v8::Value>());
        });
        RETURN_IF_EXCEPTION(scope, false);
        if (result)
            return true;
    }
    // As in V8, a value the definer left alone is offered to the setter before the object takes it.
    if (sees && handlers.setter && descriptor.value()) {
        JSC::JSValue value = descriptor.value();
        JSC::JSValue result = run(self, self, handlers, should_throw, [&](PropertyCall& record) {
            auto argument = local<v8::Value>(record.internals, value);
            if (index)
                reinterpret_cast<v8::IndexedPropertySetterCallback>(handlers.setter)(*index, argument, record.info<v8::Value>());
            else
                reinterpret_cast<v8::GenericNamedPropertySetterCallback>(handlers.setter)(named_key(vm, name).argument(record.internals), argument, record.info<v8::Value>());
        });
        RETURN_IF_EXCEPTION(scope, false);
        if (result)
            return true;
    }
    RELEASE_AND_RETURN(scope, Base::defineOwnProperty(object, global, name, descriptor, should_throw));
}

}  // namespace kiv::v8shim

using namespace kiv::v8shim;

namespace {

void set_handlers(V8Template* tmpl, V8Template::Handlers& handlers, void* getter, void* setter, void* query, void* deleter, void* enumerator, void* definer, void* descriptor,
    v8::Local<v8::Value> data, v8::PropertyHandlerFlags flags)
{
    handlers.getter = getter;
    handlers.setter = setter;
    handlers.query = query;
    handlers.deleter = deleter;
    handlers.enumerator = enumerator;
    handlers.definer = definer;
    handlers.descriptor = descriptor;
    handlers.flags = static_cast<int>(flags);
    handlers.set = true;
    if (!data.IsEmpty())
        handlers.data.set(tmpl->vm(), tmpl, value_of(data));
    else
        handlers.data.clear();
}

}  // namespace

void v8::ObjectTemplate::SetHandler(const v8::NamedPropertyHandlerConfiguration& configuration)
{
    V8Template* tmpl = template_of(this);
    set_handlers(tmpl, tmpl->named, reinterpret_cast<void*>(configuration.getter), reinterpret_cast<void*>(configuration.setter), reinterpret_cast<void*>(configuration.query),
        reinterpret_cast<void*>(configuration.deleter), reinterpret_cast<void*>(configuration.enumerator), reinterpret_cast<void*>(configuration.definer),
        reinterpret_cast<void*>(configuration.descriptor), configuration.data, configuration.flags);
}

void v8::ObjectTemplate::SetHandler(const v8::IndexedPropertyHandlerConfiguration& configuration)
{
    V8Template* tmpl = template_of(this);
    set_handlers(tmpl, tmpl->indexed, reinterpret_cast<void*>(configuration.getter), reinterpret_cast<void*>(configuration.setter), reinterpret_cast<void*>(configuration.query),
        reinterpret_cast<void*>(configuration.deleter), reinterpret_cast<void*>(configuration.enumerator), reinterpret_cast<void*>(configuration.definer),
        reinterpret_cast<void*>(configuration.descriptor), configuration.data, configuration.flags);
}

// Property descriptors: the engine's own, read and written by the addon. Their values stay alive
// through the handles the addon passed in or the callback that got the descriptor holds.
struct v8::PropertyDescriptor::PrivateData {
    JSC::PropertyDescriptor descriptor;
};

void kiv::v8shim::define_descriptor(v8::PropertyDescriptor& target, GlobalInternals*, const JSC::PropertyDescriptor& descriptor)
{
    target.get_private()->descriptor = descriptor;
}

v8::PropertyDescriptor::PropertyDescriptor() : private_(new PrivateData) {}

v8::PropertyDescriptor::PropertyDescriptor(v8::Local<v8::Value> value) : private_(new PrivateData)
{
    private_->descriptor.setValue(value_of(value));
}

v8::PropertyDescriptor::PropertyDescriptor(v8::Local<v8::Value> value, bool writable) : private_(new PrivateData)
{
    private_->descriptor.setValue(value_of(value));
    private_->descriptor.setWritable(writable);
}

v8::PropertyDescriptor::PropertyDescriptor(v8::Local<v8::Value> get, v8::Local<v8::Value> set) : private_(new PrivateData)
{
    if (!get.IsEmpty())
        private_->descriptor.setGetter(value_of(get));
    if (!set.IsEmpty())
        private_->descriptor.setSetter(value_of(set));
}

v8::PropertyDescriptor::~PropertyDescriptor()
{
    delete std::exchange(private_, nullptr);
}

namespace {

v8::Local<v8::Value> descriptor_value(JSC::JSValue value)
{
    return local<v8::Value>(current_internals(), value ? value : JSC::jsUndefined());
}

}  // namespace

v8::Local<v8::Value> v8::PropertyDescriptor::value() const { return descriptor_value(private_->descriptor.value()); }
bool v8::PropertyDescriptor::has_value() const { return static_cast<bool>(private_->descriptor.value()); }
v8::Local<v8::Value> v8::PropertyDescriptor::get() const { return descriptor_value(private_->descriptor.getter()); }
bool v8::PropertyDescriptor::has_get() const { return private_->descriptor.getterPresent(); }
v8::Local<v8::Value> v8::PropertyDescriptor::set() const { return descriptor_value(private_->descriptor.setter()); }
bool v8::PropertyDescriptor::has_set() const { return private_->descriptor.setterPresent(); }
void v8::PropertyDescriptor::set_enumerable(bool enumerable) { private_->descriptor.setEnumerable(enumerable); }
bool v8::PropertyDescriptor::enumerable() const { return private_->descriptor.enumerable(); }
bool v8::PropertyDescriptor::has_enumerable() const { return private_->descriptor.enumerablePresent(); }
void v8::PropertyDescriptor::set_configurable(bool configurable) { private_->descriptor.setConfigurable(configurable); }
bool v8::PropertyDescriptor::configurable() const { return private_->descriptor.configurable(); }
bool v8::PropertyDescriptor::has_configurable() const { return private_->descriptor.configurablePresent(); }
bool v8::PropertyDescriptor::writable() const { return private_->descriptor.writable(); }
bool v8::PropertyDescriptor::has_writable() const { return private_->descriptor.writablePresent(); }

namespace {

JSC::JSObject* plain_object_of(const void* self)
{
    JSC::JSCell* cell = cell_of(self);
    if (!cell->isObject())
        fatal("a V8 object handle refers to something that is not an object");
    return JSC::asObject(cell);
}

kiv::Host::GlobalObject* global_of_context(v8::Local<v8::Context> context)
{
    if (context.IsEmpty())
        return current_internals()->global;
    return JSC::jsCast<kiv::Host::GlobalObject*>(cell_of(*context));
}

// A native accessor on one object: a template of its own holds the property the accessor
// functions call through.
v8::Maybe<bool> put_native_accessor(const void* self, v8::Local<v8::Context> context, v8::Local<v8::Name> name, v8::AccessorNameGetterCallback getter,
    v8::AccessorNameSetterCallback setter, JSC::JSValue data, int attributes, bool lazy)
{
    kiv::Host::GlobalObject* global = global_of_context(context);
    GlobalInternals* internals = internals_of(global);
    JSC::JSObject* object = plain_object_of(self);
    if (internals->vm().exceptionForInspection())
        return v8::Nothing<bool>();
    V8Template* holder = V8Template::create(internals, V8Template::Kind::object);
    TemplateProperty* property = add_native_accessor(holder, value_of(name), getter, setter, data, attributes);
    property->lazy = lazy;
    bool applied = holder->apply_properties(object);
    if (route_exception(internals) || !applied)
        return v8::Nothing<bool>();
    return v8::Just(true);
}

}  // namespace

v8::Maybe<bool> v8::Object::SetAccessor(v8::Local<v8::Context> context, v8::Local<v8::Name> name, v8::AccessorNameGetterCallback getter, v8::AccessorNameSetterCallback setter,
    v8::MaybeLocal<v8::Value> data, v8::AccessControl, v8::PropertyAttribute attribute, v8::SideEffectType, v8::SideEffectType)
{
    v8::Local<v8::Value> value;
    JSC::JSValue stored = data.ToLocal(&value) ? value_of(value) : JSC::JSValue();
    return put_native_accessor(this, context, name, getter, setter, stored, attribute, false);
}

v8::Maybe<bool> v8::Object::SetNativeDataProperty(v8::Local<v8::Context> context, v8::Local<v8::Name> name, v8::AccessorNameGetterCallback getter,
    v8::AccessorNameSetterCallback setter, v8::Local<v8::Value> data, v8::PropertyAttribute attributes, v8::SideEffectType, v8::SideEffectType)
{
    return put_native_accessor(this, context, name, getter, setter, data.IsEmpty() ? JSC::JSValue() : value_of(data), attributes, false);
}

v8::Maybe<bool> v8::Object::SetLazyDataProperty(v8::Local<v8::Context> context, v8::Local<v8::Name> name, v8::AccessorNameGetterCallback getter, v8::Local<v8::Value> data,
    v8::PropertyAttribute attributes, v8::SideEffectType, v8::SideEffectType)
{
    return put_native_accessor(this, context, name, getter, nullptr, data.IsEmpty() ? JSC::JSValue() : value_of(data), attributes, true);
}

void v8::Object::SetAccessorProperty(v8::Local<v8::Name> name, v8::Local<v8::Function> getter, v8::Local<v8::Function> setter, v8::PropertyAttribute attribute, v8::AccessControl)
{
    JSC::JSObject* object = plain_object_of(this);
    auto* global = object->globalObject();
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    JSC::Identifier key = value_of(name).toPropertyKey(global);
    JSC::JSObject* get = getter.IsEmpty() ? nullptr : JSC::jsDynamicCast<JSC::JSObject*>(value_of(getter));
    JSC::JSObject* set = setter.IsEmpty() ? nullptr : JSC::jsDynamicCast<JSC::JSObject*>(value_of(setter));
    JSC::PropertyDescriptor descriptor;
    if (get)
        descriptor.setGetter(get);
    if (set)
        descriptor.setSetter(set);
    descriptor.setEnumerable(!(attribute & v8::DontEnum));
    descriptor.setConfigurable(!(attribute & v8::DontDelete));
    object->methodTable()->defineOwnProperty(object, global, key, descriptor, false);
    route_exception(internals_of(JSC::jsCast<kiv::Host::GlobalObject*>(global)));
}

v8::Maybe<bool> v8::Object::DefineProperty(v8::Local<v8::Context> context, v8::Local<v8::Name> key, v8::PropertyDescriptor& descriptor)
{
    kiv::Host::GlobalObject* global = global_of_context(context);
    GlobalInternals* internals = internals_of(global);
    JSC::JSObject* object = plain_object_of(this);
    JSC::VM& vm = global->vm();
    if (vm.exceptionForInspection())
        return v8::Nothing<bool>();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::Identifier property = value_of(key).toPropertyKey(global);
    // As in V8, a definition the object refuses answers false rather than throwing.
    bool defined = !scope.exception() && object->methodTable()->defineOwnProperty(object, global, property, descriptor.get_private()->descriptor, false);
    scope.release();
    if (route_exception(internals))
        return v8::Nothing<bool>();
    return v8::Just(defined);
}

v8::MaybeLocal<v8::Value> v8::Object::GetOwnPropertyDescriptor(v8::Local<v8::Context> context, v8::Local<v8::Name> key)
{
    kiv::Host::GlobalObject* global = global_of_context(context);
    GlobalInternals* internals = internals_of(global);
    JSC::JSObject* object = plain_object_of(this);
    JSC::VM& vm = global->vm();
    if (vm.exceptionForInspection())
        return {};
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue result = JSC::jsUndefined();
    JSC::Identifier property = value_of(key).toPropertyKey(global);
    if (!scope.exception()) {
        JSC::PropertyDescriptor descriptor;
        bool found = object->getOwnPropertyDescriptor(global, property, descriptor);
        if (found && !scope.exception())
            result = JSC::constructObjectFromPropertyDescriptor(global, descriptor);
    }
    scope.release();
    if (route_exception(internals) || !result)
        return {};
    return local<v8::Value>(internals, result);
}
