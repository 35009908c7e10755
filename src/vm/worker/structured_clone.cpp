/*
 * Clones a JavaScript value inside one global object by one of two routes. With nothing to
 * transfer, `structuredClone` first tries `FastCopy`, which rebuilds flat objects and simple
 * arrays straight from engine storage. When that gives false with no exception pending, or when
 * there is a transfer list, the value is serialized into a `Message` and read back at once.
 * `structuredCloneAdvanced` goes straight to the message route, with the purpose and context its
 * caller picked. The registration at the end ties the global's name to a lazy slot whose callback
 * makes the function.
 */
#include "vm/worker/structured_clone.h"

#include "engine/bridge_internal.h"
#include "engine/error_code_cache.h"
#include "engine/global_object.h"
#include "engine/lazy_values.h"
#include "vm/worker/message_clone.h"
#include "vm/worker/plain_values.h"

#include <JavaScriptCore/IteratorOperations.h>
#include <JavaScriptCore/JSArray.h>
#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <wtf/HashMap.h>

namespace kiv {

namespace {

// The global object's lazy value slot of the function.
constexpr unsigned structured_clone_value_id = lazy_value::structured_clone;

// Plain values are copied directly, without the byte form: primitives and strings (immutable, so
// kept), plain objects whose own properties are enumerable data properties holding primitives or
// strings, and arrays without holes or named properties of such values and objects. Anything else
// (or an exception) gives false, and the byte form decides.
class FastCopy {
public:
    FastCopy(JSC::JSGlobalObject* global) : m_global(global), m_vm(global->vm()) {}

    // False has two meanings, not plain or an exception pending, so the caller must check for an
    // exception before it falls back. `out` counts only when the result is true.
    bool copy(JSC::JSValue value, JSC::JSValue& out)
    {
        if (is_kept(value)) {
            out = value;
            return true;
        }
        if (!value.isObject())
            return false;
        JSC::JSObject* object = JSC::asObject(value);
        if (object->type() == JSC::FinalObjectType) {
            // A refused object comes back as null, which makes `out` empty and the result false.
            JSC::JSObject* result = copy_object(object);
            out = result;
            return result;
        }
        if (auto* array = JSC::jsDynamicCast<JSC::JSArray*>(object))
            return copy_array(array, out);
        return false;
    }

private:
    // Numbers, booleans, undefined and null are not cells. A symbol is a cell but no string, so it
    // is refused and left to the byte form.
    static bool is_kept(JSC::JSValue value) { return !value.isCell() || value.isString(); }

    // Structures are compared by identity: any change of shape gives a new structure.
    bool plain_shape(JSC::JSObject* object)
    {
        JSC::Structure* structure = object->structure();
        if (structure == m_checked)
            return true;
        // Indexed elements live outside the property table, so `copy_object` would lose them.
        // Another prototype, null included, is refused too. A dictionary structure can change in
        // place, which would break the identity test on `m_checked`.
        if (JSC::hasIndexedProperties(object->indexingType()) || structure->storedPrototype(object) != m_global->objectPrototype()
            || structure->typeInfo().overridesGetOwnPropertySlot() || structure->isDictionary())
            return false;
        bool plain = true;
        // Returning false from the callback ends the walk at the first property that does not fit.
        // Read-only properties pass, and their copies become writable because `putDirect` is given
        // no attributes.
        structure->forEachProperty(m_vm, [&](const JSC::PropertyTableEntry& entry) -> bool {
            if (entry.key()->isSymbol() || (entry.attributes() & (JSC::PropertyAttribute::DontEnum | JSC::PropertyAttribute::Accessor | JSC::PropertyAttribute::CustomAccessorOrValue))) {
                plain = false;
                return false;
            }
            return true;
        });
        // Only an accepted structure is remembered, and only the latest one. A thousand objects of
        // one shape walk the property table once for this check; shapes alternating A, B, A walk
        // it three times.
        if (plain)
            m_checked = structure;
        return plain;
    }

    // Copies one level only: a property holding an object refuses the whole source, so there is no
    // recursion and no cycle to follow. Null means refused.
    JSC::JSObject* copy_object(JSC::JSObject* object)
    {
        if (!plain_shape(object))
            return nullptr;
        JSC::Structure* structure = object->structure();
        bool ok = true;
        // The values are tested before anything is allocated, since the structure tells nothing
        // about them. For {a: 1, b: {}} the walk stops at b and no object is made. An empty object
        // leaves `ok` true.
        structure->forEachProperty(m_vm, [&](const JSC::PropertyTableEntry& entry) -> bool {
            ok = is_kept(object->getDirect(entry.offset()));
            return ok;
        });
        if (!ok)
            return nullptr;
        // The copy gets the source's inline capacity, capped at the engine's maximum, so
        // properties stored inline in the source have the same room here.
        JSC::JSObject* result = JSC::constructEmptyObject(m_global, m_global->objectPrototype(), std::min<unsigned>(structure->inlineCapacity(), JSC::JSFinalObject::maxInlineCapacity));
        structure->forEachProperty(m_vm, [&](const JSC::PropertyTableEntry& entry) -> bool {
            result->putDirect(m_vm, JSC::PropertyName(entry.key()), object->getDirect(entry.offset()));
            return true;
        });
        return result;
    }

    // Handles one array, whose elements may be flat objects but not arrays. When an element is
    // refused midway, the partly filled result is dropped and `out` stays untouched.
    bool copy_array(JSC::JSArray* array, JSC::JSValue& out)
    {
        int64_t plain_length = message_clone::plain_array_length(m_vm, m_global, array);
        if (plain_length < 0)
            return false;
        unsigned length = unsigned(plain_length);
        // The mask leaves only the storage kind, which decides how the butterfly must be read: raw
        // doubles for Double, encoded values for Int32 and Contiguous.
        JSC::IndexingType shape = array->indexingType() & JSC::IndexingShapeMask;
        JSC::Butterfly* butterfly = array->butterfly();
        auto scope = DECLARE_THROW_SCOPE(m_vm);
        JSC::JSArray* result = JSC::constructEmptyArray(m_global, nullptr, length);
        RETURN_IF_EXCEPTION(scope, false);
        if (shape == JSC::DoubleShape) {
            for (unsigned i = 0; i < length; ++i) {
                double number = butterfly->contiguousDouble().at(array, i);
                // Double storage marks a hole with NaN, the one number unequal to itself. So [1.5,
                // , 2.5] stops at index 1 and goes to the byte form.
                if (number != number)
                    return false;
                result->putDirectIndex(m_global, i, JSC::jsDoubleNumber(number));
                RETURN_IF_EXCEPTION(scope, false);
            }
            out = result;
            return true;
        }
        // The same object twice in the array is one object twice in the copy.
        WTF::HashMap<JSC::JSObject*, JSC::JSObject*> copies;
        // Int32 and Contiguous storage both hold encoded values, so one loop serves both.
        for (unsigned i = 0; i < length; ++i) {
            JSC::JSValue element = butterfly->contiguous().at(array, i).get();
            // A hole reads as the empty value. It must be caught before `is_kept`, which would
            // treat it as a cell and look inside it.
            if (!element)
                return false;
            if (!is_kept(element)) {
                if (!element.isObject() || JSC::asObject(element)->type() != JSC::FinalObjectType)
                    return false;
                JSC::JSObject* source = JSC::asObject(element);
                auto found = copies.find(source);
                // For [o, o] the second element finds the copy made for the first, so both slots
                // of the result hold one object. Two distinct objects with equal contents still
                // get two copies.
                if (found != copies.end()) {
                    element = found->value;
                } else {
                    JSC::JSObject* copied = copy_object(source);
                    if (!copied)
                        return false;
                    // The map does not keep its objects alive for the collector. The sources are
                    // held by the array, and each copy is stored in `result` later in the same
                    // pass.
                    copies.add(source, copied);
                    element = copied;
                }
                // Building the copies may not change the array; a getter never ran, but be sure.
                if (array->butterfly() != butterfly)
                    return false;
            }
            result->putDirectIndex(m_global, i, element);
            RETURN_IF_EXCEPTION(scope, false);
        }
        out = result;
        return true;
    }

    JSC::JSGlobalObject* m_global;
    JSC::VM& m_vm;
    // The last structure `plain_shape` accepted, or null before the first.
    JSC::Structure* m_checked = nullptr;
};

// Arguments are checked in order: a missing value, the type of options, then the type of the
// transfer list. Only then is the value itself read.
JSC_DEFINE_HOST_FUNCTION(structuredClone, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // The count is tested, not the value: structuredClone(undefined) returns undefined, while
    // structuredClone() throws.
    if (frame->argumentCount() == 0) {
        return Host::throwErrorWithCode(global, scope, ErrorCode::ERR_MISSING_ARGS, "The value argument must be specified"_s);
    }
    // The transfer list: the objects `options.transfer` iterates (null and undefined: none, as an
    // object that is not iterable).
    JSC::JSArray* transfer = JSC::constructEmptyArray(global, nullptr, 0);
    RETURN_IF_EXCEPTION(scope, {});
    JSC::JSValue options = frame->argument(1);
    if (!options.isUndefinedOrNull() && !options.isObject())
        return Host::throwErrorWithCode(global, scope, ErrorCode::ERR_INVALID_ARG_TYPE, "The options argument must be either an object or undefined"_s);
    if (options.isObject()) {
        // This read can run a getter, hence the exception check after it.
        JSC::JSValue list = options.getObject()->get(global, JSC::Identifier::fromString(vm, "transfer"_s));
        RETURN_IF_EXCEPTION(scope, {});
        if (!list.isUndefinedOrNull() && !list.isObject())
            return Host::throwErrorWithCode(global, scope, ErrorCode::ERR_INVALID_ARG_TYPE, "Optional transferList argument must be an iterable"_s);
        if (list.isObject()) {
            JSC::JSValue iterator = list.getObject()->get(global, vm.propertyNames->iteratorSymbol);
            RETURN_IF_EXCEPTION(scope, {});
            if (!iterator.isUndefinedOrNull()) {
                JSC::forEachInIterable(global, list, [&](JSC::VM&, JSC::JSGlobalObject*, JSC::JSValue element) {
                    // Elements that are not objects are skipped without an error, so a list of
                    // only primitives still leaves the fast route open.
                    if (element.isObject())
                        transfer->push(global, element);
                });
                RETURN_IF_EXCEPTION(scope, {});
            }
        }
    }
    if (!transfer->length()) {
        JSC::JSValue copy;
        if (FastCopy(global).copy(frame->argument(0), copy))
            return JSC::JSValue::encode(copy);
        // Separates the two meanings of false: an exception from the fast copy is passed on, and a
        // value that was merely not plain continues below.
        RETURN_IF_EXCEPTION(scope, {});
    }
    // Transferred buffers move into the copy and ports are handed to new port objects; the
    // originals are left detached.
    message_clone::Message message;
    // An empty return is how a host function reports a pending exception.
    if (!message_clone::serialize_message(global, bridge::encode(frame->argument(0)), bridge::encode(transfer), message_clone::Context::same_thread, message))
        return {};
    EncodedJSValue copy = message_clone::deserialize_message(global, message);
    RETURN_IF_EXCEPTION(scope, {});
    return static_cast<JSC::EncodedJSValue>(copy);
}

// The testing module's clone with the serializer's purpose and context chosen by the caller:
// (value, transferList, forTransfer, forStorage, context). forTransfer is a copy for another
// process; the context is "default", "worker" (SharedArrayBuffer memory shared), or "window" and
// its other name "postMessage" (WebAssembly modules by reference, shared memory copied).
JSC_DEFINE_HOST_FUNCTION(structuredCloneAdvanced, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    // `FastCopy` is not tried here, so even a plain string passes through the serializer under the
    // chosen purpose and context.
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (frame->argumentCount() < 4)
        return JSC::throwVMTypeError(global, scope, "structuredCloneAdvanced requires 3 arguments"_s);
    message_clone::Purpose purpose;
    purpose.for_cross_process = frame->argument(2).toBoolean(global);
    purpose.for_storage = frame->argument(3).toBoolean(global);
    message_clone::Context context = message_clone::Context::same_thread;
    JSC::JSValue name = frame->argument(4);
    // A context that is not a string, such as an omitted one, keeps `same_thread`. An unknown
    // string throws a TypeError.
    if (name.isString()) {
        WTF::String text = JSC::asString(name)->value(global);
        RETURN_IF_EXCEPTION(scope, {});
        if (text == "worker"_s)
            context = message_clone::Context::other_thread;
        else if (text == "window"_s || text == "postMessage"_s)
            context = message_clone::Context::window;
        else if (text != "default"_s)
            return JSC::throwVMTypeError(global, scope, "invalid serialization context"_s);
    }
    // The objects of an array transfer list, read by index; anything else transfers nothing.
    JSC::JSArray* transfer = JSC::constructEmptyArray(global, nullptr, 0);
    RETURN_IF_EXCEPTION(scope, {});
    // The iterator is not consulted, unlike in `structuredClone`: a Set of buffers transfers
    // nothing here.
    if (auto* list = JSC::jsDynamicCast<JSC::JSArray*>(frame->argument(1))) {
        // The length is read again on each pass because `getIndex` can run script that changes the
        // list.
        for (unsigned i = 0; i < list->length(); ++i) {
            JSC::JSValue element = list->getIndex(global, i);
            RETURN_IF_EXCEPTION(scope, {});
            if (element.isObject()) {
                transfer->push(global, element);
                RETURN_IF_EXCEPTION(scope, {});
            }
        }
    }
    message_clone::Message message;
    if (!message_clone::serialize_message(global, bridge::encode(frame->argument(0)), bridge::encode(transfer), context, purpose, message))
        return {};
    EncodedJSValue copy = message_clone::deserialize_message(global, message);
    RETURN_IF_EXCEPTION(scope, {});
    return static_cast<JSC::EncodedJSValue>(copy);
}

}  // namespace

// Returns a new function on each call and attaches it to nothing; the caller places it. The 5 is
// the function's `length`.
JSC::JSValue create_structured_clone_advanced(Host::GlobalObject* global)
{
    return JSC::JSFunction::create(global->vm(), global, 5, "structuredCloneAdvanced"_s, structuredCloneAdvanced, JSC::ImplementationVisibility::Public);
}

void register_structured_clone_global()
{
    // The static's initializer runs once even when threads race, so repeated calls register
    // nothing more.
    static const bool registered = [] {
        Host::register_lazy_value(structured_clone_value_id, [](Host::GlobalObject* global, JSC::VM& vm) -> JSC::JSCell* {
            return JSC::JSFunction::create(vm, global, 2, "structuredClone"_s, structuredClone, JSC::ImplementationVisibility::Public);
        });
        // Links the global name to the slot whose maker was registered just above, through the
        // same id.
        Host::register_lazy_global("structuredClone", Host::LazyGlobalKind::Value, structured_clone_value_id, 0);
        return true;
    }();
    (void)registered;
}

}  // namespace kiv
