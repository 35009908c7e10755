// V8 templates and functions: function and object templates, the functions made from them and
// the call into an addon's callback, property accessors, internal fields, externals.

#include "napi/v8_templates.h"

#include <JavaScriptCore/FunctionPrototype.h>
#include <JavaScriptCore/GetterSetter.h>
#include <JavaScriptCore/ObjectConstructor.h>

#include "engine/vm_client_data.h"

namespace kiv::v8shim {

// Builds script functions and objects from templates and carries calls from script into an addon's
// callbacks. A template collects settings and properties; `get_function` makes its one function on
// first request and `new_instance` makes a fresh object with internal fields, both filling the
// result through `apply_properties`. Calls enter through the host functions, which lay out the
// callback record, run the callback and decode its result before cutting the handle stack back.
// The return-value word in `GlobalInternals` is shared by nested calls, so a call swaps in its own
// and restores the outer one. Class name, length, parent and prototype properties must be set
// before the function exists, since it is not rebuilt.
const JSC::ClassInfo V8Template::s_info = { "FunctionTemplate"_s, &Base::s_info, nullptr, nullptr, CREATE_METHOD_TABLE(V8Template) };
const JSC::ClassInfo FieldObject::s_info = { "Object"_s, &Base::s_info, nullptr, nullptr, CREATE_METHOD_TABLE(FieldObject) };
const JSC::ClassInfo InterceptorObject::s_info = { "Object"_s, &Base::s_info, nullptr, nullptr, CREATE_METHOD_TABLE(InterceptorObject) };
const JSC::ClassInfo V8External::s_info = { "External"_s, &Base::s_info, nullptr, nullptr, CREATE_METHOD_TABLE(V8External) };
const JSC::ClassInfo V8Function::s_info = { "Function"_s, &Base::s_info, nullptr, nullptr, CREATE_METHOD_TABLE(V8Function) };

namespace {

// The callback records, as the headers lay them out.
struct FunctionInfoLayout {
    // Points at the six words indexed by the call_ constants below.
    Address* implicit_args;
    // Points at the first argument; the receiver sits one word before it, where the headers'
    // inline code looks for `This()`.
    Address* values;
    int length;
};
struct PropertyInfoLayout {
    // One pointer to a block of seven words, indexed by the property_ constants below.
    Address* args;
};
// The slots of the implicit arguments of the two records (private in the headers).
enum { call_HolderIndex, call_IsolateIndex, call_ReturnValueDefaultValueIndex, call_ReturnValueIndex, call_DataIndex, call_NewTargetIndex };
// The order is the headers' layout, not a free choice: inline code compiled into addons reads
// these positions, so moving an entry would make a callback read the wrong word.
enum { property_ShouldThrowOnErrorIndex, property_HolderIndex, property_IsolateIndex, property_ReturnValueDefaultValueIndex, property_ReturnValueIndex, property_DataIndex, property_ThisIndex };

}  // namespace

// Translates bit by bit because the two engines number their attributes independently. ReadOnly |
// DontDelete, for instance, becomes the engine's bits of the same names, and no attributes gives
// 0, which `apply_properties` treats as a plain property.
unsigned engine_attributes(int attributes)
{
    unsigned result = 0;
    if (attributes & v8::ReadOnly)
        result |= JSC::PropertyAttribute::ReadOnly;
    if (attributes & v8::DontEnum)
        result |= JSC::PropertyAttribute::DontEnum;
    if (attributes & v8::DontDelete)
        result |= JSC::PropertyAttribute::DontDelete;
    return result;
}

// Lays out the record for one property callback and opens a small handle scope around it. The
// words stored in `args` point into handle slots, so those slots must stay on the stack until the
// callback has run and `result` was read; the destructor then frees them together. Objects of this
// class have to be destroyed in reverse order of creation, as locals are, because the return word
// and the slot stack are restored to what they were before.
PropertyCall::PropertyCall(GlobalInternals* internals, JSC::JSValue receiver, JSC::JSValue holder, JSC::JSValue data, bool throw_on_error)
    : internals(internals)
    , mark(internals->slot_count.load(std::memory_order_relaxed))
{
    Address* roots = internals->isolate->roots;
    args[property_ShouldThrowOnErrorIndex] = I::IntToSmi(throw_on_error ? I::kThrowOnError : I::kDontThrow);
    args[property_HolderIndex] = *make_handle(internals, holder);
    args[property_IsolateIndex] = reinterpret_cast<Address>(internals->isolate.get());
    args[property_ReturnValueDefaultValueIndex] = roots[I::kUndefinedValueRootIndex];
    // The hole marks "nothing returned yet". Script cannot produce it, so `result` can tell a
    // callback that set no value from one that returned undefined.
    args[property_ReturnValueIndex] = roots[I::kTheHoleValueRootIndex];
    args[property_DataIndex] = *make_handle(internals, data);
    // With the same object as receiver and holder, one slot serves both words.
    args[property_ThisIndex] = receiver == holder ? args[property_HolderIndex] : *make_handle(internals, receiver);
    outer_word = std::exchange(internals->return_word, &args[property_ReturnValueIndex]);
    outer_holder = std::exchange(internals->return_holder, &holder_slot);
}

// Restores the outer call's return word before cutting, so closing these slots is not taken for a
// scope that ends under this callback.
PropertyCall::~PropertyCall()
{
    internals->return_word = outer_word;
    internals->return_holder = outer_holder;
    internals->cut_to(mark);
}

// Gives an empty value when the callback set nothing. Call it while the object is alive: the
// returned word may refer to a slot that the destructor frees.
JSC::JSValue PropertyCall::result() const
{
    Address returned = args[property_ReturnValueIndex];
    if (returned == internals->isolate->roots[I::kTheHoleValueRootIndex])
        return {};
    return value_of_word(returned);
}

namespace {

// The heap object of a call's receiver or argument, kept in the native frame of the call: the
// engine scans that frame conservatively, and the call's own frame keeps the values alive anyway,
// so these need neither a scope slot nor a write barrier.
struct FrameObject {
    Address map;
    Address payload;
};

// Encodes a value as a tagged word, using `object` as its heap object where one is needed. The
// word may point into `object`, so that storage must outlive the callback. For example 7 becomes a
// Smi and leaves `object` untouched, while 1.5 fills it with the heap-number map and the bits of
// the double.
inline Address frame_word(GlobalInternals* internals, JSC::JSValue value, FrameObject& object)
{
    if (value.isInt32())
        return I::IntToSmi(value.asInt32());
    // A template without data hands undefined to every call.
    if (value.isUndefined())
        return internals->isolate->roots[I::kUndefinedValueRootIndex];
    Maps& table = maps();
    if (value.isDouble()) {
        // The same two-word form `number_of_word` reads back: the map first, then the raw bits of
        // the number.
        object.map = tagged(&table.heap_number);
        object.payload = std::bit_cast<Address>(value.asDouble());
        return tagged(&object);
    }
    // The global object is excluded because its handles refer to the one context slot, which
    // `make_handle` knows how to give.
    if (value.isCell() && value.asCell() != internals->global) {
        JSC::JSCell* cell = value.asCell();
        object.map = cell->isString() ? tagged(&table.string) : tagged(&table.object);
        object.payload = reinterpret_cast<Address>(cell);
        return tagged(&object);
    }
    // Booleans, null and the global object end up here. A slot taken by this path is freed by the
    // caller's cut back to its mark.
    return *make_handle(internals, value);
}

// Makes a structure on first use and keeps it for later cells. `slot` must be a member of
// `internals`, because the write barrier names `internals` as the owner; another owner's slot
// could be missed by the collector.
JSC::Structure* structure_in(GlobalInternals* internals, JSC::WriteBarrier<JSC::Structure>& slot, auto make)
{
    if (!slot)
        slot.set(internals->vm(), internals, make());
    return slot.get();
}

// An ordinary property read, so a getter or proxy may run script and throw; the caller has to
// check for an exception before using the result.
JSC::JSValue prototype_of_target(JSC::JSGlobalObject* global, JSC::JSObject* target)
{
    return target->get(global, global->vm().propertyNames->prototype);
}

// The path shared by plain calls and `new`: choose the receiver, lay out the callback record in
// this native frame, run the callback, then decode what it returned. The two variants differ in
// the receiver, in the new-target word and in what stands in for a missing return value.
template<bool constructing>
JSC::EncodedJSValue call_template(JSC::JSGlobalObject* lexical, JSC::CallFrame* frame)
{
    auto* callee = JSC::jsCast<V8Function*>(frame->jsCallee());
    V8Template* tmpl = callee->tmpl.get();
    GlobalInternals* internals = callee->internals;
    JSC::VM& vm = internals->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    Host::GlobalObject* global = internals->global;
    // Runs before the mark is taken and before this call creates any handle, so the weak callbacks
    // work on a stack that holds nothing of this call.
    run_pending_weak_callbacks(internals);
    // Handles the addon makes directly in this call land above this mark and are dropped at the
    // end, without the addon opening a scope.
    uint32_t mark = internals->slot_count.load(std::memory_order_relaxed);

    JSC::JSValue receiver;
    JSC::JSValue new_target = JSC::jsUndefined();
    if constexpr (constructing) {
        // Templates created with a behaviour other than kAllow still get a construct entry, so the
        // refusal has to happen here.
        if (!tmpl->constructible)
            return JSC::throwVMTypeError(lexical, scope, makeString(callee->internal_name, " is not a constructor"_s));
        new_target = frame->newTarget();
        // Read from new.target rather than the callee: for `class B extends A` with a native A,
        // `new B` must give an object whose prototype is B.prototype.
        JSC::JSValue prototype = prototype_of_target(lexical, JSC::asObject(new_target));
        RETURN_IF_EXCEPTION(scope, {});
        // A prototype that is not an object passes null, and `new_instance` falls back to
        // Object.prototype. Passing `tmpl` records which function template made the object, for
        // `has_instance`.
        receiver = tmpl->ensure_instance_template()->new_instance(prototype.isObject() ? JSC::asObject(prototype) : nullptr, tmpl);
        RETURN_IF_EXCEPTION(scope, {});
    } else {
        receiver = frame->thisValue();
        // Receivers are adjusted as for a sloppy-mode script function: undefined and null become
        // the global this, and other primitives are boxed, so the callback gets an object.
        if (receiver.isUndefinedOrNull())
            receiver = global->globalThis();
        else if (!receiver.isObject()) {
            receiver = receiver.toObject(lexical);
            RETURN_IF_EXCEPTION(scope, {});
        }
    }
    // A template without a callback still works as a constructor: the instance with its fields and
    // properties is the whole result. A plain call gives undefined.
    if (!tmpl->callback)
        return JSC::JSValue::encode(constructing ? receiver : JSC::jsUndefined());

    size_t count = frame->argumentCount();
    constexpr size_t inline_count = 8;
    Address inline_values[inline_count];
    FrameObject inline_objects[inline_count];
    std::unique_ptr<Address[]> outline_values;
    std::unique_ptr<FrameObject[]> outline_objects;
    Address* values = inline_values;
    FrameObject* objects = inline_objects;
    // One entry goes to the receiver, so up to seven arguments fit in the frame: with 7 the test
    // is 8 > 8 and fails, with 8 it is 9 > 8 and both arrays move to the heap.
    if (count + 1 > inline_count) [[unlikely]] {
        outline_values = std::make_unique<Address[]>(count + 1);
        outline_objects = std::make_unique<FrameObject[]>(count + 1);
        values = outline_values.get();
        objects = outline_objects.get();
    }
    // The receiver comes first and the arguments follow. With three arguments they fill values[1]
    // to values[3], and `info` below gets `values + 1` with length 3.
    values[0] = frame_word(internals, receiver, objects[0]);
    for (size_t index = 0; index < count; ++index)
        values[index + 1] = frame_word(internals, frame->uncheckedArgument(index), objects[index + 1]);
    Address* roots = internals->isolate->roots;
    Address implicit[6];
    // Holder and receiver are the same object here, so the word is reused.
    implicit[call_HolderIndex] = values[0];
    implicit[call_IsolateIndex] = reinterpret_cast<Address>(internals->isolate.get());
    implicit[call_ReturnValueDefaultValueIndex] = roots[I::kUndefinedValueRootIndex];
    // The hole again stands for "no return value set", kept apart from an explicit undefined.
    implicit[call_ReturnValueIndex] = roots[I::kTheHoleValueRootIndex];
    FrameObject data_object, target_object;
    implicit[call_DataIndex] = frame_word(internals, tmpl->data ? tmpl->data.get() : JSC::jsUndefined(), data_object);
    implicit[call_NewTargetIndex] = constructing ? frame_word(internals, new_target, target_object) : roots[I::kUndefinedValueRootIndex];
    FunctionInfoLayout info { implicit, values + 1, static_cast<int>(count) };
    Slot holder { 0, 0, 0 };
    // The callback may run script that enters another native function. That inner call swaps in
    // its own word and puts this one back, so a scope closing afterwards still finds the right
    // word.
    Address* outer_word = std::exchange(internals->return_word, &implicit[call_ReturnValueIndex]);
    Slot* outer_holder = std::exchange(internals->return_holder, &holder);
    tmpl->callback(reinterpret_cast<const v8::FunctionCallbackInfo<v8::Value>&>(info));
    internals->return_word = outer_word;
    internals->return_holder = outer_holder;

    Address returned = implicit[call_ReturnValueIndex];
    // Must come before `cut_to`: the returned word may point into a slot above the mark, and
    // decoding it later would read a slot already given up.
    JSC::JSValue result = returned == roots[I::kTheHoleValueRootIndex] ? JSC::JSValue() : value_of_word(returned);
    internals->cut_to(mark);
    // Checked only after the return word, the holder and the slot stack are restored, so a
    // callback that threw leaves the same state as one that returned.
    RETURN_IF_EXCEPTION(scope, {});
    if constexpr (constructing) {
        // As with script constructors, only an object replaces the new instance; a callback that
        // returns 5 from `new` still yields the receiver.
        if (!result || !result.isObject())
            result = receiver;
    } else if (!result) {
        result = JSC::jsUndefined();
    }
    return JSC::JSValue::encode(result);
}

JSC_DEFINE_HOST_FUNCTION(v8FunctionCall, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    return call_template<false>(lexical, frame);
}

JSC_DEFINE_HOST_FUNCTION(v8FunctionConstruct, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    return call_template<true>(lexical, frame);
}

// Runs the native getter or setter of a template property. The function object carries the
// property record, so one host function serves all getters and another all setters.
template<bool setter>
JSC::EncodedJSValue call_accessor(JSC::JSGlobalObject* lexical, JSC::CallFrame* frame)
{
    auto* callee = JSC::jsCast<V8Function*>(frame->jsCallee());
    TemplateProperty* property = callee->property;
    GlobalInternals* internals = callee->internals;
    JSC::VM& vm = internals->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue receiver = frame->thisValue();
    // The setter's result, and the getter's when its callback sets none.
    JSC::JSValue result = JSC::jsUndefined();
    {
        // The inner block ends the PropertyCall, and with it the handles, before the exception
        // check and the lazy replacement below. The receiver also serves as holder, and missing
        // data is passed as undefined.
        PropertyCall call(internals, receiver, receiver, property->value ? property->value.get() : JSC::jsUndefined(), true);
        auto name = local<v8::Name>(internals, property->key.get());
        if constexpr (setter) {
            // A property without a native setter still has a setter function, so an assignment
            // arrives here and is ignored.
            if (property->setter)
                property->setter(name, local<v8::Value>(internals, frame->argument(0)), call.info<void>());
        } else {
            // No null check is needed: `apply_properties` creates a getter function only when the
            // property has a native getter.
            property->getter(name, call.info<v8::Value>());
            if (JSC::JSValue returned = call.result())
                result = returned;
        }
    }
    RETURN_IF_EXCEPTION(scope, {});
    // A lazy data property becomes a plain one once read.
    if (!setter && property->lazy && receiver.isObject()) {
        JSC::JSObject* object = JSC::asObject(receiver);
        JSC::Identifier key = property->key.get().toPropertyKey(lexical);
        RETURN_IF_EXCEPTION(scope, {});
        JSC::JSCell::deleteProperty(object, lexical, key);
        RETURN_IF_EXCEPTION(scope, {});
        object->putDirect(vm, key, result, property->attributes & ~JSC::PropertyAttribute::Accessor);
    }
    return JSC::JSValue::encode(result);
}

JSC_DEFINE_HOST_FUNCTION(v8AccessorGet, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    return call_accessor<false>(lexical, frame);
}

JSC_DEFINE_HOST_FUNCTION(v8AccessorSet, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    return call_accessor<true>(lexical, frame);
}

}  // namespace

// Makes an empty template of the given kind. Its structure has a null prototype and is shared by
// templates of both kinds through `internals`.
V8Template* V8Template::create(GlobalInternals* internals, Kind kind)
{
    JSC::VM& vm = internals->vm();
    JSC::Structure* structure = structure_in(internals, internals->template_structure, [&] {
        return JSC::Structure::create(vm, internals->global, JSC::jsNull(), JSC::TypeInfo(JSC::ObjectType, StructureFlags), info());
    });
    auto* tmpl = new (NotNull, JSC::allocateCell<V8Template>(vm)) V8Template(vm, structure, kind);
    tmpl->finishCreation(vm);
    tmpl->internals = internals;
    return tmpl;
}

// Reports the cells the template refers to. A new barrier member must be added here too, or the
// collector may free its cell while the template still points to it.
template<typename Visitor>
void V8Template::visitChildrenImpl(JSC::JSCell* cell, Visitor& visitor)
{
    auto* self = JSC::jsCast<V8Template*>(cell);
    Base::visitChildren(self, visitor);
    visitor.append(self->data);
    visitor.append(self->instance_template);
    visitor.append(self->prototype_template);
    visitor.append(self->parent);
    visitor.append(self->function);
    visitor.append(self->constructor);
    visitor.append(self->instance_structure);
    visitor.append(self->named.data);
    visitor.append(self->indexed.data);
    // Marking can run on another thread while `add_property` appends. The lock keeps the vector
    // from reallocating under this loop.
    WTF::Locker locker { self->cellLock() };
    for (auto& property : self->properties) {
        visitor.append(property->key);
        visitor.append(property->value);
        visitor.append(property->getter_template);
        visitor.append(property->setter_template);
        visitor.append(property->accessor);
    }
}

DEFINE_VISIT_CHILDREN(V8Template);

// Created on demand and then kept, so settings made through `InstanceTemplate()` apply to later
// constructions.
V8Template* V8Template::ensure_instance_template()
{
    if (!instance_template) {
        V8Template* made = create(internals, Kind::object);
        // The back link lets `NewInstance` on this template record the function template as the
        // maker, so `HasInstance` accepts such objects as well.
        made->constructor.set(vm(), made, this);
        instance_template.set(vm(), this, made);
    }
    return instance_template.get();
}

V8Template* V8Template::ensure_prototype_template()
{
    if (!prototype_template)
        prototype_template.set(vm(), this, create(internals, Kind::object));
    return prototype_template.get();
}

// Returns the template's single function, building it on the first call: the function itself, then
// its prototype object linked to the parent's, then the properties of both. Returns null with an
// exception pending when a step throws.
JSC::JSObject* V8Template::get_function()
{
    if (function)
        return function.get();
    JSC::VM& vm = this->vm();
    Host::GlobalObject* global = internals->global;
    auto scope = DECLARE_THROW_SCOPE(vm);
    V8Function* made = V8Function::create(this, class_name);
    // Stored first, so that a template reached again through its own properties finds it.
    function.set(vm, this, made);
    // A function that cannot be constructed, or whose prototype was removed, gets no `prototype`
    // property. The parent links are made only in this branch too.
    if (constructible && !remove_prototype) {
        JSC::JSObject* prototype = JSC::constructEmptyObject(global);
        if (parent) {
            // Builds the parent's function first if needed, so a chain C, B, A is completed from A
            // downwards.
            JSC::JSObject* parent_function = parent->get_function();
            RETURN_IF_EXCEPTION(scope, nullptr);
            JSC::JSValue parent_prototype = parent_function->get(global, vm.propertyNames->prototype);
            RETURN_IF_EXCEPTION(scope, nullptr);
            // Two links, as for `class B extends A`: the prototype objects chain so that instances
            // inherit methods, and the functions chain so that static properties are inherited.
            prototype->setPrototypeDirect(vm, parent_prototype);
            made->setPrototypeDirect(vm, parent_function);
        }
        prototype->putDirect(vm, vm.propertyNames->constructor, made, static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
        made->putDirect(vm, vm.propertyNames->prototype, prototype, JSC::PropertyAttribute::DontEnum | JSC::PropertyAttribute::DontDelete);
        if (prototype_template && !prototype_template->apply_properties(prototype))
            return nullptr;
    }
    if (!apply_properties(made))
        return nullptr;
    return made;
}

// Makes one object from this template, with `internal_field_count` fields and the template's
// properties. A null `prototype` means Object.prototype; `made_by` may be null, and the object
// then counts as an instance of no template. Returns null with an exception pending on failure.
JSC::JSObject* V8Template::new_instance(JSC::JSObject* prototype, V8Template* made_by)
{
    JSC::VM& vm = this->vm();
    Host::GlobalObject* global = internals->global;
    JSC::JSValue wanted = prototype ? JSC::JSValue(prototype) : JSC::JSValue(global->objectPrototype());
    bool intercepted = has_handlers();
    const JSC::ClassInfo* wanted_class = intercepted ? InterceptorObject::info() : FieldObject::info();
    // One structure is cached, for the last prototype and class used. It is replaced when a
    // subclass constructs with another prototype, or when handlers were added after the first
    // instance, since either one makes the cached structure wrong for the new object. Objects
    // already made keep theirs.
    if (!instance_structure || instance_structure->storedPrototype() != wanted || instance_structure->classInfoForCells() != wanted_class)
        instance_structure.set(vm, this, intercepted ? InterceptorObject::createStructure(vm, global, wanted) : FieldObject::createStructure(vm, global, wanted));
    FieldObject* object = intercepted ? InterceptorObject::create(vm, instance_structure.get(), internal_field_count, made_by, this)
                                      : FieldObject::create(vm, instance_structure.get(), internal_field_count, made_by);
    if (!apply_properties(object))
        return nullptr;
    return object;
}

// Copies the template's properties to `target` in the order they were added. Three kinds are
// handled in turn: native accessors, accessors made from function templates, and values, which may
// themselves be templates. Returns false with an exception pending when a step throws, with the
// earlier properties already in place.
bool V8Template::apply_properties(JSC::JSObject* target)
{
    if (properties.empty())
        return true;
    JSC::VM& vm = this->vm();
    Host::GlobalObject* global = internals->global;
    auto scope = DECLARE_THROW_SCOPE(vm);
    for (size_t index = 0; index < properties.size(); ++index) {
        TemplateProperty* property = properties[index].get();
        JSC::Identifier key = property->key.get().toPropertyKey(global);
        RETURN_IF_EXCEPTION(scope, false);
        if (property->is_native_accessor) {
            // The getter and setter pair is made once and shared by the objects built from this
            // template, so repeated instances cost no new functions.
            if (!property->accessor) {
                WTF::String name = key.isSymbol() ? WTF::emptyString() : key.string();
                // Without a native getter no function is made, which is what `call_accessor`
                // relies on.
                V8Function* getter = property->getter ? V8Function::create_accessor(internals, V8Function::Kind::getter, property, name) : nullptr;
                // Made even without a native setter. An accessor lacking a setter makes a
                // strict-mode assignment throw; this one accepts the assignment and does nothing.
                V8Function* setter = V8Function::create_accessor(internals, V8Function::Kind::setter, property, name);
                // The functions keep the template that owns their property.
                for (V8Function* function : { getter, setter }) {
                    if (function)
                        function->owner.set(vm, function, this);
                }
                // The template is named as owner because the property record is not a cell of its
                // own; `visitChildrenImpl` marks the pair through the template.
                property->accessor.set(vm, this, JSC::GetterSetter::create(vm, global, getter, setter));
            }
            target->putDirectAccessor(global, key, JSC::jsCast<JSC::GetterSetter*>(property->accessor.get()), property->attributes | JSC::PropertyAttribute::Accessor);
            RETURN_IF_EXCEPTION(scope, false);
            continue;
        }
        if (property->getter_template || property->setter_template) {
            JSC::JSObject* getter = nullptr;
            JSC::JSObject* setter = nullptr;
            // `get_function` returns the same function each time, so objects made from this
            // template share it even though the pair below is new for each target.
            if (property->getter_template)
                getter = JSC::jsCast<V8Template*>(property->getter_template.get())->get_function();
            RETURN_IF_EXCEPTION(scope, false);
            if (property->setter_template)
                setter = JSC::jsCast<V8Template*>(property->setter_template.get())->get_function();
            RETURN_IF_EXCEPTION(scope, false);
            target->putDirectAccessor(global, key, JSC::GetterSetter::create(vm, global, getter, setter), property->attributes | JSC::PropertyAttribute::Accessor);
            RETURN_IF_EXCEPTION(scope, false);
            continue;
        }
        JSC::JSValue value = property->value.get();
        if (auto* nested = JSC::jsDynamicCast<V8Template*>(value)) {
            // A nested function template gives its one shared function, while a nested object
            // template gives a new object per target, so two instances do not share that object's
            // state.
            value = nested->kind == Kind::function ? nested->get_function() : nested->new_instance(nullptr, nullptr);
            RETURN_IF_EXCEPTION(scope, false);
        }
        // Accepts keys such as "0" as well, which the engine stores as indexed elements; a plain
        // direct put is for named keys.
        target->putDirectMayBeIndex(global, key, value);
        RETURN_IF_EXCEPTION(scope, false);
        // The put above takes no attributes, so a second step narrows the property. ReadOnly |
        // DontDelete gives writable false, enumerable true and configurable false.
        if (property->attributes) {
            JSC::PropertyDescriptor descriptor;
            descriptor.setValue(value);
            descriptor.setWritable(!(property->attributes & JSC::PropertyAttribute::ReadOnly));
            descriptor.setEnumerable(!(property->attributes & JSC::PropertyAttribute::DontEnum));
            descriptor.setConfigurable(!(property->attributes & JSC::PropertyAttribute::DontDelete));
            target->methodTable()->defineOwnProperty(target, global, key, descriptor, false);
            RETURN_IF_EXCEPTION(scope, false);
        }
    }
    return true;
}

// Follows the record of the making template, not the prototype chain, so changing an object's
// prototype in script does not alter the answer. If Dog inherits from Animal, an object made by
// Dog is checked against Dog, then Animal, and matches both. Objects not made from templates give
// false.
bool V8Template::has_instance(JSC::JSValue value)
{
    auto* object = JSC::jsDynamicCast<FieldObject*>(value);
    if (!object)
        return false;
    for (V8Template* made = object->made_by.get(); made; made = made->parent.get()) {
        if (made == this)
            return true;
    }
    return false;
}

// Allocates the object and its internal fields as one cell, with the fields directly behind the
// object. `Object` must be the exact class being made, because its size decides where the fields
// begin. A count of zero or less gives no fields.
template<typename Object>
Object* FieldObject::allocate(JSC::VM& vm, JSC::Structure* structure, int count, V8Template* made_by)
{
    size_t fields = count > 0 ? static_cast<size_t>(count) : 0;
    // With a count of 2 the cell takes sizeof(Object) plus two Field sizes. Field 0 starts at byte
    // sizeof(Object), past the members the subclass adds.
    auto* object = new (NotNull, JSC::allocateCell<Object>(vm, sizeof(Object) + fields * sizeof(Field))) Object(vm, structure);
    object->finishCreation(vm);
    if (fields) {
        object->fields = reinterpret_cast<Field*>(reinterpret_cast<char*>(object) + sizeof(Object));
        for (size_t index = 0; index < fields; ++index) {
            new (&object->fields[index]) Field();
            // Undefined is not a cell, so there is nothing to tell the collector and the barrier
            // can be skipped.
            object->fields[index].value.setWithoutWriteBarrier(JSC::jsUndefined());
        }
        // Set after the fields are constructed, because `visitChildrenImpl` uses it as its loop
        // bound and must not see a field without a value.
        object->field_count = count;
    }
    if (made_by)
        object->made_by.set(vm, object, made_by);
    return object;
}

FieldObject* FieldObject::create(JSC::VM& vm, JSC::Structure* structure, int count, V8Template* made_by)
{
    return allocate<FieldObject>(vm, structure, count, made_by);
}

InterceptorObject* InterceptorObject::create(JSC::VM& vm, JSC::Structure* structure, int count, V8Template* made_by, V8Template* handlers)
{
    auto* object = allocate<InterceptorObject>(vm, structure, count, made_by);
    // The template consulted for handlers is the object's own template, which differs from
    // `made_by`, the function template that constructed it.
    object->handlers.set(vm, object, handlers);
    return object;
}

template<typename Visitor>
void FieldObject::visitChildrenImpl(JSC::JSCell* cell, Visitor& visitor)
{
    auto* self = JSC::jsCast<FieldObject*>(cell);
    Base::visitChildren(self, visitor);
    visitor.append(self->made_by);
    // Only the value half of a field is traced. The aligned pointer beside it belongs to the addon
    // and means nothing to the collector.
    for (int index = 0; index < self->field_count; ++index)
        visitor.append(self->fields[index].value);
}

template<typename Visitor>
void InterceptorObject::visitChildrenImpl(JSC::JSCell* cell, Visitor& visitor)
{
    auto* self = JSC::jsCast<InterceptorObject*>(cell);
    // The base visit covers the fields and the maker, leaving the handlers template as the one
    // extra reference.
    Base::visitChildren(self, visitor);
    visitor.append(self->handlers);
}

DEFINE_VISIT_CHILDREN(InterceptorObject);
DEFINE_VISIT_CHILDREN(FieldObject);

// Wraps an addon pointer in a cell so that it can travel as a script value. The pointer is stored
// as given, and `External::Value` hands back the same one.
V8External* V8External::create(GlobalInternals* internals, void* value)
{
    JSC::VM& vm = internals->vm();
    JSC::Structure* structure = structure_in(internals, internals->external_structure, [&] {
        return JSC::Structure::create(vm, internals->global, JSC::JSValue(internals->global->objectPrototype()), JSC::TypeInfo(JSC::ObjectType, StructureFlags), info());
    });
    auto* external = new (NotNull, JSC::allocateCell<V8External>(vm)) V8External(vm, structure);
    external->finishCreation(vm);
    external->value = value;
    return external;
}

// Gives these functions their own space in the heap, with cells sized for V8Function. The members
// added here make it larger than the engine's InternalFunction, so it cannot share that class's
// cells.
JSC::GCClient::IsoSubspace* V8Function::subspace(JSC::VM& vm)
{
    static constexpr WebCore::WrapperClassSpace space {
        WebCore::wrapper_spaces::v8_function_server,
        WebCore::wrapper_spaces::v8_function_client,
        "V8Function",
        sizeof(V8Function),
        0,
        nullptr,
    };
    return WebCore::subspace_for_wrapper(vm, space);
}

V8Function::V8Function(JSC::VM& vm, JSC::Structure* structure, JSC::NativeFunction call, JSC::NativeFunction construct)
    : Base(vm, structure, call, construct)
{
}

template<typename Visitor>
void V8Function::visitChildrenImpl(JSC::JSCell* cell, Visitor& visitor)
{
    auto* self = JSC::jsCast<V8Function*>(cell);
    Base::visitChildren(self, visitor);
    visitor.append(self->tmpl);
    visitor.append(self->owner);
}

DEFINE_VISIT_CHILDREN(V8Function);

namespace {

// One structure serves template functions and accessor functions alike; what they do is decided by
// the native entry points passed to the constructor.
JSC::Structure* function_structure(GlobalInternals* internals)
{
    JSC::VM& vm = internals->vm();
    return structure_in(internals, internals->function_structure, [&] {
        return JSC::Structure::create(vm, internals->global, JSC::JSValue(internals->global->functionPrototype()), JSC::TypeInfo(JSC::InternalFunctionType, V8Function::StructureFlags), V8Function::info());
    });
}

}  // namespace

// Makes the function for a template. Length and name are copied at this moment, while the
// callback, its data and `constructible` are read through `tmpl` at each call, so changes to those
// reach functions that already exist.
V8Function* V8Function::create(V8Template* tmpl, const WTF::String& name)
{
    GlobalInternals* internals = tmpl->internals;
    JSC::VM& vm = internals->vm();
    auto* function = new (NotNull, JSC::allocateCell<V8Function>(vm)) V8Function(vm, function_structure(internals), v8FunctionCall, v8FunctionConstruct);
    function->finishCreation(vm, tmpl->length, name);
    function->internals = internals;
    function->internal_name = name;
    function->tmpl.set(vm, function, tmpl);
    return function;
}

// Makes the script-visible half of a native accessor, with no construct entry. For a key "size"
// the getter is named "get size" with length 0 and the setter "set size" with length 1. The caller
// must set `owner`, since `property` is a bare pointer into a template.
V8Function* V8Function::create_accessor(GlobalInternals* internals, Kind kind, TemplateProperty* property, const WTF::String& name)
{
    JSC::VM& vm = internals->vm();
    bool is_setter = kind == Kind::setter;
    auto* function = new (NotNull, JSC::allocateCell<V8Function>(vm)) V8Function(vm, function_structure(internals), is_setter ? v8AccessorSet : v8AccessorGet, nullptr);
    function->finishCreation(vm, is_setter ? 1 : 0, makeString(is_setter ? "set "_s : "get "_s, name));
    function->kind = kind;
    function->internals = internals;
    function->property = property;
    return function;
}

// Resolves a function or object template handle; the kind is not checked here.
V8Template* template_of(const void* self)
{
    JSC::JSCell* cell = cell_of(self);
    if (auto* tmpl = JSC::jsDynamicCast<V8Template*>(cell))
        return tmpl;
    fatal("a V8 template handle refers to something that is not a template");
}

namespace {

// Null means the value is not an object made from a template. Callers choose how to treat that:
// reads fall back to a default, writes end in `fatal`.
FieldObject* field_object(const void* self)
{
    JSC::JSValue value = value_of(self);
    auto* object = value.isCell() ? JSC::jsDynamicCast<FieldObject*>(value.asCell()) : nullptr;
    return object;
}

// Appends a property and returns it for the caller to fill in. The pointer stays valid while the
// list grows, because the vector holds owning pointers and moves only those. A repeated key is
// appended too, not merged.
TemplateProperty* add_property(V8Template* tmpl, JSC::JSValue key, unsigned attributes)
{
    auto property = std::make_unique<TemplateProperty>();
    JSC::VM& vm = tmpl->vm();
    property->key.set(vm, tmpl, key);
    property->attributes = attributes;
    // Pairs with the lock in `visitChildrenImpl`: growing the vector while the collector walks it
    // would pull the storage from under it.
    WTF::Locker locker { tmpl->cellLock() };
    tmpl->properties.push_back(std::move(property));
    return tmpl->properties.back().get();
}

}  // namespace

// The common end of the accessor setters below. The callback's data goes into `value`, a member
// that holds the property's own value for plain properties; `is_native_accessor` tells which
// meaning applies.
TemplateProperty* add_native_accessor(V8Template* tmpl, JSC::JSValue key, v8::AccessorNameGetterCallback getter, v8::AccessorNameSetterCallback setter, JSC::JSValue data, int attribute)
{
    unsigned attributes = engine_attributes(attribute);
    TemplateProperty* property = add_property(tmpl, key, attributes);
    property->is_native_accessor = true;
    property->getter = getter;
    property->setter = setter;
    // Without data `value` stays empty, and `call_accessor` passes undefined instead.
    if (data)
        property->value.set(tmpl->vm(), tmpl, data);
    return property;
}

}  // namespace kiv::v8shim

using namespace kiv::v8shim;

v8::Local<v8::FunctionTemplate> v8::FunctionTemplate::New(v8::Isolate* isolate, v8::FunctionCallback callback, v8::Local<v8::Value> data, v8::Local<v8::Signature>, int length,
    v8::ConstructorBehavior behavior, v8::SideEffectType, const v8::CFunction*, uint16_t, uint16_t, uint16_t)
{
    GlobalInternals* internals = internals_of(isolate);
    V8Template* tmpl = V8Template::create(internals, V8Template::Kind::function);
    tmpl->callback = callback;
    if (!data.IsEmpty())
        tmpl->data.set(internals->vm(), tmpl, value_of(data));
    tmpl->length = length;
    // Kept as a flag rather than left out of the function, because `call_template` raises the
    // TypeError itself.
    tmpl->constructible = behavior == v8::ConstructorBehavior::kAllow;
    return local<v8::FunctionTemplate>(internals, tmpl);
}

v8::MaybeLocal<v8::Function> v8::FunctionTemplate::GetFunction(v8::Local<v8::Context>)
{
    V8Template* tmpl = template_of(this);
    JSC::JSObject* function = tmpl->get_function();
    // Routing comes first, so an exception thrown while building the function reaches an open
    // TryCatch even though the result is empty.
    if (route_exception(tmpl->internals) || !function)
        return {};
    return local<v8::Function>(tmpl->internals, function);
}

// The name is read when the function is first made, so it has to be set before `GetFunction`. A
// value that is not a string clears it.
void v8::FunctionTemplate::SetClassName(v8::Local<v8::String> name)
{
    V8Template* tmpl = template_of(this);
    JSC::JSValue value = value_of(name);
    tmpl->class_name = value.isString() ? JSC::asString(value)->value(tmpl->internals->global) : WTF::String();
}

void v8::FunctionTemplate::SetLength(int length)
{
    template_of(this)->length = length;
}

void v8::FunctionTemplate::RemovePrototype()
{
    // Takes effect in `get_function`. The function can still be constructed; its instances then
    // get Object.prototype unless new.target supplies another prototype.
    template_of(this)->remove_prototype = true;
}

void v8::FunctionTemplate::ReadOnlyPrototype() {}

void v8::FunctionTemplate::SetCallHandler(v8::FunctionCallback callback, v8::Local<v8::Value> data, v8::SideEffectType, const v8::MemorySpan<const v8::CFunction>&)
{
    V8Template* tmpl = template_of(this);
    // Calls look the callback up in the template, so this also changes what an existing function
    // does. Empty data leaves the earlier data in place.
    tmpl->callback = callback;
    if (!data.IsEmpty())
        tmpl->data.set(tmpl->vm(), tmpl, value_of(data));
}

v8::Local<v8::ObjectTemplate> v8::FunctionTemplate::InstanceTemplate()
{
    V8Template* tmpl = template_of(this);
    return local<v8::ObjectTemplate>(tmpl->internals, tmpl->ensure_instance_template());
}

v8::Local<v8::ObjectTemplate> v8::FunctionTemplate::PrototypeTemplate()
{
    V8Template* tmpl = template_of(this);
    // Properties added to this template reach the prototype object only if they are added before
    // the function is made, as they are copied once.
    return local<v8::ObjectTemplate>(tmpl->internals, tmpl->ensure_prototype_template());
}

// Must precede `GetFunction` for the prototype chain to be linked. `HasInstance` walks the parents
// afresh each time.
void v8::FunctionTemplate::Inherit(v8::Local<v8::FunctionTemplate> parent)
{
    V8Template* tmpl = template_of(this);
    tmpl->parent.set(tmpl->vm(), tmpl, template_of(*parent));
}

bool v8::FunctionTemplate::HasInstance(v8::Local<v8::Value> object)
{
    return template_of(this)->has_instance(value_of(object));
}

v8::Local<v8::Signature> v8::Signature::New(v8::Isolate* isolate, v8::Local<v8::FunctionTemplate> receiver)
{
    // The signature is the receiver template's own handle under another type, so it stays valid
    // for as long as that handle does.
    return std::bit_cast<v8::Local<v8::Signature>>(std::bit_cast<Address*>(receiver));
}

v8::Local<v8::ObjectTemplate> v8::ObjectTemplate::New(v8::Isolate* isolate, v8::Local<v8::FunctionTemplate> constructor)
{
    GlobalInternals* internals = internals_of(isolate);
    V8Template* tmpl = V8Template::create(internals, V8Template::Kind::object);
    if (!constructor.IsEmpty())
        tmpl->constructor.set(internals->vm(), tmpl, template_of(*constructor));
    return local<v8::ObjectTemplate>(internals, tmpl);
}

v8::MaybeLocal<v8::Object> v8::ObjectTemplate::NewInstance(v8::Local<v8::Context>)
{
    V8Template* tmpl = template_of(this);
    // The null prototype selects Object.prototype, and the linked constructor, if there is one,
    // becomes the object's maker. The constructor's callback is not called.
    JSC::JSObject* object = tmpl->new_instance(nullptr, tmpl->constructor.get());
    if (route_exception(tmpl->internals) || !object)
        return {};
    return local<v8::Object>(tmpl->internals, object);
}

void v8::ObjectTemplate::SetInternalFieldCount(int value)
{
    // Read at each instantiation, so it affects objects made from now on; the field storage of
    // existing ones is fixed at their creation.
    template_of(this)->internal_field_count = value;
}

int v8::ObjectTemplate::InternalFieldCount() const
{
    return template_of(this)->internal_field_count;
}

void v8::ObjectTemplate::SetAccessor(v8::Local<v8::String> name, v8::AccessorGetterCallback getter, v8::AccessorSetterCallback setter, v8::Local<v8::Value> data, v8::AccessControl,
    v8::PropertyAttribute attribute, v8::SideEffectType, v8::SideEffectType)
{
    V8Template* tmpl = template_of(this);
    // The String and Name callbacks differ only in the static type of their first handle, so both
    // forms are stored under the Name type and called through it.
    add_native_accessor(tmpl, value_of(name), reinterpret_cast<v8::AccessorNameGetterCallback>(getter), reinterpret_cast<v8::AccessorNameSetterCallback>(setter), value_of(data), attribute);
}

void v8::ObjectTemplate::SetAccessor(v8::Local<v8::Name> name, v8::AccessorNameGetterCallback getter, v8::AccessorNameSetterCallback setter, v8::Local<v8::Value> data, v8::AccessControl,
    v8::PropertyAttribute attribute, v8::SideEffectType, v8::SideEffectType)
{
    add_native_accessor(template_of(this), value_of(name), getter, setter, value_of(data), attribute);
}

void v8::Template::SetNativeDataProperty(v8::Local<v8::String> name, v8::AccessorGetterCallback getter, v8::AccessorSetterCallback setter, v8::Local<v8::Value> data,
    v8::PropertyAttribute attribute, v8::AccessControl, v8::SideEffectType, v8::SideEffectType)
{
    add_native_accessor(template_of(this), value_of(name), reinterpret_cast<v8::AccessorNameGetterCallback>(getter), reinterpret_cast<v8::AccessorNameSetterCallback>(setter), value_of(data), attribute);
}

void v8::Template::SetNativeDataProperty(v8::Local<v8::Name> name, v8::AccessorNameGetterCallback getter, v8::AccessorNameSetterCallback setter, v8::Local<v8::Value> data,
    v8::PropertyAttribute attribute, v8::AccessControl, v8::SideEffectType, v8::SideEffectType)
{
    add_native_accessor(template_of(this), value_of(name), getter, setter, value_of(data), attribute);
}

void v8::Template::SetLazyDataProperty(v8::Local<v8::Name> name, v8::AccessorNameGetterCallback getter, v8::Local<v8::Value> data, v8::PropertyAttribute attribute,
    v8::SideEffectType, v8::SideEffectType)
{
    // No setter is given, so assignments before the first read are ignored. The flag makes
    // `call_accessor` swap the accessor for a data property once the getter has run.
    add_native_accessor(template_of(this), value_of(name), getter, nullptr, value_of(data), attribute)->lazy = true;
}

void v8::Template::Set(v8::Local<v8::Name> name, v8::Local<v8::Data> value, v8::PropertyAttribute attribute)
{
    V8Template* tmpl = template_of(this);
    TemplateProperty* property = add_property(tmpl, value_of(name), engine_attributes(attribute));
    // The value may be a template: its handle decodes to the template cell, which
    // `apply_properties` recognises and turns into a function or an object for each target.
    property->value.set(tmpl->vm(), tmpl, value_of(value));
}

void v8::Template::SetAccessorProperty(v8::Local<v8::Name> name, v8::Local<v8::FunctionTemplate> getter, v8::Local<v8::FunctionTemplate> setter, v8::PropertyAttribute attribute,
    v8::AccessControl)
{
    V8Template* tmpl = template_of(this);
    TemplateProperty* property = add_property(tmpl, value_of(name), engine_attributes(attribute));
    // Either side may be missing. The templates are stored as they are, and their functions are
    // made when the property is first applied.
    if (!getter.IsEmpty())
        property->getter_template.set(tmpl->vm(), tmpl, template_of(*getter));
    if (!setter.IsEmpty())
        property->setter_template.set(tmpl->vm(), tmpl, template_of(*setter));
}

v8::MaybeLocal<v8::Function> v8::Function::New(v8::Local<v8::Context> context, v8::FunctionCallback callback, v8::Local<v8::Value> data, int length, v8::ConstructorBehavior behavior,
    v8::SideEffectType)
{
    auto* global = JSC::jsCast<kiv::Host::GlobalObject*>(cell_of(*context));
    GlobalInternals* internals = internals_of(global);
    // A template made for this one function. The function refers to it, which keeps the callback's
    // data alive after this call returns.
    V8Template* tmpl = V8Template::create(internals, V8Template::Kind::function);
    tmpl->callback = callback;
    if (!data.IsEmpty())
        tmpl->data.set(internals->vm(), tmpl, value_of(data));
    tmpl->length = length;
    tmpl->constructible = behavior == v8::ConstructorBehavior::kAllow;
    JSC::JSObject* function = tmpl->get_function();
    if (route_exception(internals) || !function)
        return {};
    return local<v8::Function>(internals, function);
}

void v8::Function::SetName(v8::Local<v8::String> name)
{
    JSC::JSCell* cell = cell_of(this);
    JSC::JSValue value = value_of(name);
    // Two places hold the name: `internal_name`, which `GetName` and the not-a-constructor message
    // use, and the script property `name`. Both are updated so they agree.
    if (auto* function = JSC::jsDynamicCast<V8Function*>(cell)) {
        function->internal_name = value.isString() ? JSC::asString(value)->value(function->internals->global) : WTF::String();
        // As in node, the function's name property follows.
        if (value.isString()) {
            JSC::VM& vm = function->vm();
            function->putDirect(vm, vm.propertyNames->name, value, JSC::PropertyAttribute::ReadOnly | JSC::PropertyAttribute::DontEnum);
        }
        return;
    }
    if (!JSC::jsDynamicCast<JSC::JSFunction*>(cell))
        fatal("v8::Function::SetName called on invalid type");
    auto* global = JSC::jsCast<JSC::JSObject*>(cell)->globalObject();
    JSC::VM& vm = global->vm();
    // The direct put replaces the property even though `name` is read-only to script.
    JSC::jsCast<JSC::JSObject*>(cell)->putDirect(vm, vm.propertyNames->name, value, JSC::PropertyAttribute::ReadOnly | JSC::PropertyAttribute::DontEnum);
}

v8::Local<v8::Value> v8::Function::GetName() const
{
    JSC::JSCell* cell = cell_of(this);
    auto* object = JSC::jsDynamicCast<JSC::JSObject*>(cell);
    if (!object || !object->isCallable())
        fatal("v8::Function::GetName called on invalid type");
    auto* global = JSC::jsCast<kiv::Host::GlobalObject*>(object->globalObject());
    GlobalInternals* internals = internals_of(global);
    JSC::VM& vm = global->vm();
    // Tested before InternalFunction, which is its base class: that branch would return the name
    // given at creation and miss a later `SetName`.
    if (auto* function = JSC::jsDynamicCast<V8Function*>(cell))
        return local<v8::Value>(internals, JSC::jsString(vm, function->internal_name));
    if (auto* function = JSC::jsDynamicCast<JSC::JSFunction*>(cell))
        return local<v8::Value>(internals, JSC::jsString(vm, function->name(vm)));
    if (auto* function = JSC::jsDynamicCast<JSC::InternalFunction*>(cell))
        return local<v8::Value>(internals, JSC::jsString(vm, function->name()));
    // Callables of another class, such as a proxy around a function, have no name to ask for
    // without running script.
    return local<v8::Value>(internals, JSC::jsEmptyString(vm));
}

int v8::Object::InternalFieldCount() const
{
    FieldObject* object = field_object(this);
    // Objects not made from templates answer 0, so addons can use this as a test before reading a
    // field.
    return object ? object->field_count : 0;
}

void v8::Object::SetInternalField(int index, v8::Local<v8::Value> value)
{
    FieldObject* object = field_object(this);
    if (!object)
        fatal("object has no internal fields");
    if (index < 0 || index >= object->field_count)
        fatal("internal field index is out of bounds");
    // Stored through the barrier with the object as owner, so a young value held only by an old
    // object is still found by the collector.
    object->fields[index].value.set(object->vm(), object, value_of(value));
}

v8::Local<v8::Value> v8::Object::SlowGetInternalField(int index)
{
    FieldObject* object = field_object(this);
    GlobalInternals* internals = current_internals();
    // Reads are lenient where writes are not: a wrong object or index gives undefined. With a
    // count of 2, the valid indexes are 0 and 1.
    if (!object || index < 0 || index >= object->field_count)
        return local<v8::Value>(internals, JSC::jsUndefined());
    return local<v8::Value>(internals, object->fields[index].value.get());
}

void v8::Object::SetAlignedPointerInInternalField(int index, void* value)
{
    FieldObject* object = field_object(this);
    if (!object)
        fatal("object has no internal fields");
    if (index < 0 || index >= object->field_count)
        fatal("internal field index is out of bounds");
    // Kept apart from the field's value, so setting one does not change the other. No barrier is
    // needed, as the pointer is not a cell.
    object->fields[index].pointer = value;
}

void* v8::Object::SlowGetAlignedPointerFromInternalField(int index)
{
    FieldObject* object = field_object(this);
    // Null stands for an object without fields or an index out of range, and also for a stored
    // null pointer; the caller cannot tell these apart.
    if (!object || index < 0 || index >= object->field_count)
        return nullptr;
    return object->fields[index].pointer;
}

v8::Local<v8::External> v8::External::New(v8::Isolate* isolate, void* value)
{
    GlobalInternals* internals = internals_of(isolate);
    return local<v8::External>(internals, V8External::create(internals, value));
}

void* v8::External::Value() const
{
    auto* external = JSC::jsDynamicCast<V8External*>(cell_of(this));
    if (!external)
        fatal("v8::External::Value called on a value that is not an External");
    return external->value;
}

bool v8::Value::IsExternal() const
{
    JSC::JSValue value = value_of(this);
    // Asked of values of any type, so numbers and other non-cells are ruled out before the cast,
    // which works on cells only.
    return value.isCell() && JSC::jsDynamicCast<V8External*>(value.asCell());
}
