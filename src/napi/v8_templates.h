#pragma once
// The cells behind V8 templates, the functions made from them, objects with internal fields and
// externals.

#include "napi/v8_shim.h"

namespace kiv::v8shim {

class V8Template;

// A property a template puts on what it makes: a value, a template (made into a function or an
// object there), or an accessor pair of native callbacks or of function templates.
struct TemplateProperty {
    JSC::WriteBarrier<JSC::Unknown> key;
    JSC::WriteBarrier<JSC::Unknown> value;
    unsigned attributes = 0;
    v8::AccessorNameGetterCallback getter = nullptr;
    v8::AccessorNameSetterCallback setter = nullptr;
    bool is_native_accessor = false;
    // Replaced by a data property holding the getter's value when first read.
    bool lazy = false;
    JSC::WriteBarrier<JSC::Unknown> getter_template;
    JSC::WriteBarrier<JSC::Unknown> setter_template;
    // The getter/setter pair of a native accessor, made once.
    JSC::WriteBarrier<JSC::Unknown> accessor;
};

class V8Template final : public JSC::JSDestructibleObject {
public:
    using Base = JSC::JSDestructibleObject;
    static constexpr unsigned StructureFlags = Base::StructureFlags;
    enum class Kind : uint8_t { function, object };

    template<typename, JSC::SubspaceAccess>
    static JSC::CompleteSubspace* subspaceFor(JSC::VM& vm) { return &vm.destructibleObjectSpace(); }
    static V8Template* create(GlobalInternals* internals, Kind kind);
    static void destroy(JSC::JSCell* cell) { static_cast<V8Template*>(cell)->V8Template::~V8Template(); }
    DECLARE_INFO;
    DECLARE_VISIT_CHILDREN;

    Kind kind;
    GlobalInternals* internals = nullptr;
    // Function templates.
    v8::FunctionCallback callback = nullptr;
    JSC::WriteBarrier<JSC::Unknown> data;
    WTF::String class_name;
    int length = 0;
    bool constructible = true;
    bool remove_prototype = false;
    JSC::WriteBarrier<V8Template> instance_template;
    JSC::WriteBarrier<V8Template> prototype_template;
    JSC::WriteBarrier<V8Template> parent;
    JSC::WriteBarrier<JSC::JSObject> function;
    // Object templates: the internal fields of instances, the function template they belong to.
    int internal_field_count = 0;
    JSC::WriteBarrier<V8Template> constructor;
    JSC::WriteBarrier<JSC::Structure> instance_structure;
    std::vector<std::unique_ptr<TemplateProperty>> properties;
    // Named and indexed property handlers (interceptors) of object templates.
    struct Handlers {
        void* getter = nullptr;
        void* setter = nullptr;
        void* query = nullptr;
        void* deleter = nullptr;
        void* enumerator = nullptr;
        void* definer = nullptr;
        void* descriptor = nullptr;
        JSC::WriteBarrier<JSC::Unknown> data;
        int flags = 0;
        bool set = false;
    };
    Handlers named;
    Handlers indexed;
    bool has_handlers() const { return named.set || indexed.set; }

    V8Template* ensure_instance_template();
    V8Template* ensure_prototype_template();
    // The function of a function template (made once per template); null with an exception pending.
    JSC::JSObject* get_function();
    // A new object of an object template with the given prototype (null: Object.prototype).
    JSC::JSObject* new_instance(JSC::JSObject* prototype, V8Template* made_by);
    // Puts the template's properties on `target`; false with an exception pending.
    bool apply_properties(JSC::JSObject* target);
    bool has_instance(JSC::JSValue value);

private:
    V8Template(JSC::VM& vm, JSC::Structure* structure, Kind kind) : Base(vm, structure), kind(kind) {}
};

// Objects with internal fields (made from object templates). The fields live in the cell, after
// the object, so that making an instance allocates nothing outside the heap.
class FieldObject : public JSC::JSNonFinalObject {
public:
    using Base = JSC::JSNonFinalObject;
    static constexpr unsigned StructureFlags = Base::StructureFlags;

    template<typename, JSC::SubspaceAccess>
    static JSC::CompleteSubspace* subspaceFor(JSC::VM& vm) { return &vm.cellSpace(); }
    static FieldObject* create(JSC::VM& vm, JSC::Structure* structure, int count, V8Template* made_by);
    static JSC::Structure* createStructure(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSValue prototype)
    {
        return JSC::Structure::create(vm, global, prototype, JSC::TypeInfo(JSC::ObjectType, StructureFlags), info());
    }
    DECLARE_INFO;
    DECLARE_VISIT_CHILDREN;

    struct Field {
        JSC::WriteBarrier<JSC::Unknown> value;
        void* pointer = nullptr;
    };
    Field* fields = nullptr; // in this cell
    int field_count = 0;
    JSC::WriteBarrier<V8Template> made_by;

protected:
    FieldObject(JSC::VM& vm, JSC::Structure* structure) : Base(vm, structure) {}
    template<typename Object>
    static Object* allocate(JSC::VM& vm, JSC::Structure* structure, int count, V8Template* made_by);
};

// Objects of a template with named or indexed property handlers: property access asks the
// addon's interceptors first.
class InterceptorObject final : public FieldObject {
public:
    using Base = FieldObject;
    static constexpr unsigned StructureFlags = Base::StructureFlags | JSC::OverridesGetOwnPropertySlot | JSC::OverridesGetOwnPropertyNames | JSC::OverridesPut
        | JSC::InterceptsGetOwnPropertySlotByIndexEvenWhenLengthIsNotZero | JSC::GetOwnPropertySlotMayBeWrongAboutDontEnum;

    static InterceptorObject* create(JSC::VM& vm, JSC::Structure* structure, int count, V8Template* made_by, V8Template* handlers);
    static JSC::Structure* createStructure(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSValue prototype)
    {
        return JSC::Structure::create(vm, global, prototype, JSC::TypeInfo(JSC::ObjectType, StructureFlags), info());
    }
    DECLARE_INFO;
    DECLARE_VISIT_CHILDREN;

    static bool getOwnPropertySlot(JSC::JSObject*, JSC::JSGlobalObject*, JSC::PropertyName, JSC::PropertySlot&);
    static bool getOwnPropertySlotByIndex(JSC::JSObject*, JSC::JSGlobalObject*, unsigned, JSC::PropertySlot&);
    static bool put(JSC::JSCell*, JSC::JSGlobalObject*, JSC::PropertyName, JSC::JSValue, JSC::PutPropertySlot&);
    static bool putByIndex(JSC::JSCell*, JSC::JSGlobalObject*, unsigned, JSC::JSValue, bool);
    static bool deleteProperty(JSC::JSCell*, JSC::JSGlobalObject*, JSC::PropertyName, JSC::DeletePropertySlot&);
    static bool deletePropertyByIndex(JSC::JSCell*, JSC::JSGlobalObject*, unsigned);
    static void getOwnPropertyNames(JSC::JSObject*, JSC::JSGlobalObject*, JSC::PropertyNameArray&, JSC::DontEnumPropertiesMode);
    static bool defineOwnProperty(JSC::JSObject*, JSC::JSGlobalObject*, JSC::PropertyName, const JSC::PropertyDescriptor&, bool);

    // The object template whose handlers apply.
    JSC::WriteBarrier<V8Template> handlers;

private:
    friend class FieldObject;
    InterceptorObject(JSC::VM& vm, JSC::Structure* structure) : Base(vm, structure) {}
};

class V8External final : public JSC::JSNonFinalObject {
public:
    using Base = JSC::JSNonFinalObject;
    static constexpr unsigned StructureFlags = Base::StructureFlags;

    template<typename, JSC::SubspaceAccess>
    static JSC::CompleteSubspace* subspaceFor(JSC::VM& vm) { return &vm.cellSpace(); }
    static V8External* create(GlobalInternals* internals, void* value);
    DECLARE_INFO;

    void* value = nullptr;

private:
    V8External(JSC::VM& vm, JSC::Structure* structure) : Base(vm, structure) {}
};

// The functions made from templates, and native property accessors.
class V8Function final : public JSC::InternalFunction {
public:
    using Base = JSC::InternalFunction;
    static constexpr unsigned StructureFlags = Base::StructureFlags;
    enum class Kind : uint8_t { function, getter, setter };

    template<typename, JSC::SubspaceAccess mode>
    static JSC::GCClient::IsoSubspace* subspaceFor(JSC::VM& vm)
    {
        if constexpr (mode == JSC::SubspaceAccess::Concurrently)
            return nullptr;
        return subspace(vm);
    }
    static JSC::GCClient::IsoSubspace* subspace(JSC::VM& vm);
    DECLARE_INFO;
    DECLARE_VISIT_CHILDREN;

    static V8Function* create(V8Template* tmpl, const WTF::String& name);
    static V8Function* create_accessor(GlobalInternals* internals, Kind kind, TemplateProperty* property, const WTF::String& name);

    Kind kind = Kind::function;
    GlobalInternals* internals = nullptr;
    JSC::WriteBarrier<V8Template> tmpl;
    TemplateProperty* property = nullptr; // accessors: owned by their template, which the key keeps
    JSC::WriteBarrier<JSC::Unknown> owner;
    WTF::String internal_name;

private:
    V8Function(JSC::VM& vm, JSC::Structure* structure, JSC::NativeFunction call, JSC::NativeFunction construct);
};

// Handle of a template (or a function's template).
V8Template* template_of(const void* self);

// The run of one native property callback (accessor or interceptor): its info record, the return
// value it sets, and the handles it makes, freed when the run ends.
class PropertyCall {
public:
    PropertyCall(GlobalInternals* internals, JSC::JSValue receiver, JSC::JSValue holder, JSC::JSValue data, bool throw_on_error);
    ~PropertyCall();
    template<typename T>
    const v8::PropertyCallbackInfo<T>& info() const { return *reinterpret_cast<const v8::PropertyCallbackInfo<T>*>(&record); }
    // What the callback set as its return value; empty when it set none.
    JSC::JSValue result() const;
    GlobalInternals* internals;

private:
    uint32_t mark;
    Address args[7];
    Address* record = args;
    Slot holder_slot { 0, 0, 0 };
    Address* outer_word;
    Slot* outer_holder;
};

unsigned engine_attributes(int attributes);

// A native accessor the template puts on what it makes (or, for a template made for one object,
// on that object).
TemplateProperty* add_native_accessor(V8Template* tmpl, JSC::JSValue key, v8::AccessorNameGetterCallback getter, v8::AccessorNameSetterCallback setter, JSC::JSValue data, int attribute);

// Gives a V8 property descriptor the fields of an engine one.
void define_descriptor(v8::PropertyDescriptor& target, GlobalInternals* internals, const JSC::PropertyDescriptor& descriptor);

}  // namespace kiv::v8shim
