/*
 * Ties native addon data to script values through two types. A Reference is a native record
 * holding one value weakly, and also strongly while its count is above zero; a NapiExternal is a
 * script cell carrying a native pointer. Wrapping joins them: the object gets a hidden property
 * whose NapiExternal points at a Reference, and napi_unwrap follows that path back. When the
 * collector finds a referenced cell dead, ReferenceOwner queues the finalizer on the environment
 * instead of calling it. Both types hold a count on the NapiEnv, so it outlives them.
 */
#include "napi/napi_references.h"

#include <JavaScriptCore/WeakHandleOwner.h>
#include <JavaScriptCore/WeakInlines.h>

namespace kiv::napi {

// CREATE_METHOD_TABLE names the engine's casting helpers without their namespace.
namespace JSCastingHelpers = JSC::JSCastingHelpers;

const JSC::ClassInfo NapiExternal::s_info = { "NapiExternal"_s, &Base::s_info, nullptr, nullptr, CREATE_METHOD_TABLE(NapiExternal) };

// Makes an external cell. Passing a null finalize is allowed and means nothing is queued when the
// cell dies, which is how the wrap and type tag holders use it.
NapiExternal* NapiExternal::create(NapiEnv* env, void* data, napi_finalize finalize, void* hint)
{
    JSC::VM& vm = *env->vm;
    GlobalState* state = env->state;
    // One structure, with a null prototype, is made on first use and kept in the global state for
    // later externals.
    if (!state->external_structure) {
        state->external_structure.set(vm, state,
            JSC::Structure::create(vm, env->global, JSC::jsNull(), JSC::TypeInfo(JSC::ObjectType, StructureFlags), info()));
    }
    auto* external = new (NotNull, JSC::allocateCell<NapiExternal>(vm)) NapiExternal(vm, state->external_structure.get());
    external->finishCreation(vm);
    external->data = data;
    external->finalize = finalize;
    external->hint = hint;
    external->env = env;
    // Paired with the deref in the destructor: the cell may be swept long after the addon's last
    // call and still needs the environment then.
    env->ref();
    return external;
}

NapiExternal::~NapiExternal()
{
    // Runs while the collector sweeps: the finalizer waits for a later turn of the event loop.
    if (finalize)
        env->defer_finalizer(finalize, data, hint);
    // Comes last because queuing the finalizer above still uses the environment, and this may be
    // the final count on it.
    env->deref();
}

// The collector destroys cells through the method table, so this static entry forwards to the
// destructor, naming the class explicitly.
void NapiExternal::destroy(JSC::JSCell* cell)
{
    static_cast<NapiExternal*>(cell)->NapiExternal::~NapiExternal();
}

namespace {

void run_reference_finalizer_and_delete(napi_env, void* data, void*);

// The collector reports a referenced cell dead: the record's finalizer is taken out of it (so it
// runs at most once) and queued; a record nobody holds is deleted after its finalizer ran.
class ReferenceOwner final : public JSC::WeakHandleOwner {
public:
    void finalize(JSC::Handle<JSC::Unknown>, void* context) final
    {
        // The context is the pointer given to the Weak handle in Reference::create. The record
        // must therefore still exist here, which holds because Reference::destroy clears the
        // handle before freeing it.
        auto* reference = static_cast<Reference*>(context);
        // Marks the teardown entry inactive so that the environment's teardown does not finalize
        // this wrap a second time. The entry stays in the list until the record is destroyed.
        if (reference->has_bound)
            reference->bound->active = false;
        // The callback stays in the record on this path, because
        // run_reference_finalizer_and_delete takes it out later and then frees the record.
        if (reference->ownership == Reference::Ownership::deleted_on_finalize) {
            reference->env->defer_finalizer(&run_reference_finalizer_and_delete, reference, nullptr);
            return;
        }
        // The addon owns this record and may delete it before the queue runs, so the queued call
        // gets copies of the callback, native pointer and hint, never the record itself.
        napi_finalize callback = std::exchange(reference->finalize, nullptr);
        void* hint = std::exchange(reference->hint, nullptr);
        if (callback)
            reference->env->defer_finalizer(callback, reference->native, hint);
    }
};

// A single owner serves every reference, since it has no state of its own and receives the record
// as context.
ReferenceOwner& reference_owner()
{
    static ReferenceOwner owner;
    return owner;
}

// The queued second half of ReferenceOwner::finalize. The record is destroyed after the callback
// returns, since its native pointer is read for that call.
void run_reference_finalizer_and_delete(napi_env env, void* data, void*)
{
    auto* reference = static_cast<Reference*>(data);
    napi_finalize callback = std::exchange(reference->finalize, nullptr);
    void* hint = std::exchange(reference->hint, nullptr);
    if (callback)
        callback(env, reference->native, hint);
    reference->destroy();
}

// Teardown of a wrap whose object is still alive: the wrap's own finalizer, once.
void run_wrap_finalizer_at_teardown(napi_env env, void* data, void*)
{
    auto* reference = static_cast<Reference*>(data);
    // The teardown entry is being consumed, so the record lets go of it first. If the callback
    // deletes the reference, destroy() then leaves the list alone.
    reference->has_bound = false;
    napi_finalize callback = std::exchange(reference->finalize, nullptr);
    void* hint = std::exchange(reference->hint, nullptr);
    if (callback)
        callback(env, reference->native, hint);
}

// Symbols from Symbol.for can be looked up again by key at any time, so a reference to one keeps
// it strongly even at count zero.
bool is_registered_symbol(JSC::JSValue value)
{
    return value.isSymbol() && JSC::asSymbol(value)->uid().isRegistered();
}

// Reads only the object's own property, without getters or the prototype chain. An object that
// merely inherits from a wrapped one therefore counts as unwrapped. Returns null when the key is
// absent.
NapiExternal* holder_of(NapiEnv* env, JSC::JSObject* object, const JSC::Identifier& key)
{
    JSC::JSValue holder = object->getDirect(*env->vm, key);
    return holder ? JSC::jsDynamicCast<NapiExternal*>(holder) : nullptr;
}

}  // namespace

// Allocates a record that must end in destroy(), which also returns the environment count taken
// here. For an object with count 0 only the weak handle is set, so the reference does not keep it
// alive; with count 1 the strong handle is set too.
Reference* Reference::create(NapiEnv* env, JSC::JSValue value, uint32_t count, Ownership ownership, napi_finalize finalize, void* native, void* hint)
{
    auto* reference = new Reference;
    reference->env = env;
    env->ref();
    reference->count = count;
    reference->ownership = ownership;
    reference->finalize = finalize;
    reference->native = native;
    reference->hint = hint;
    reference->eternal = is_registered_symbol(value);
    // Only objects and symbols get a weak handle. Any other value, such as a number or string, is
    // reachable only through the strong handle, so at count 0 value() is empty.
    if (value.isCell() && (value.isObject() || value.isSymbol())) {
        // The owner is attached only if the value's death requires work. A plain reference simply
        // finds its weak handle empty afterwards.
        bool needs_owner = finalize || ownership == Ownership::deleted_on_finalize;
        reference->weak = JSC::Weak<JSC::JSCell>(value.asCell(), needs_owner ? &reference_owner() : nullptr, reference);
    }
    if (count > 0 || reference->eternal)
        reference->strong.set(*env->vm, value);
    return reference;
}

// Gives an empty JSValue once the target has been collected; callers must test for that before
// using it.
JSC::JSValue Reference::value() const
{
    if (count > 0 || eternal)
        return strong.get();
    if (JSC::JSCell* cell = weak.get())
        return cell;
    return JSC::JSValue();
}

void Reference::destroy()
{
    // A wrap deleted while its object lives leaves the object unwrapped, so that no holder keeps
    // pointing at the freed record.
    if (is_wrap) {
        if (JSC::JSCell* cell = weak.get()) {
            JSC::JSObject* object = JSC::jsCast<JSC::JSObject*>(cell);
            // Checks that the holder still points at this record, so that a wrap belonging to
            // another record is left in place.
            if (NapiExternal* holder = holder_of(env, object, env->state->wrap_key); holder && holder->data == this) {
                JSC::DeletePropertySlot slot;
                object->methodTable()->deleteProperty(object, env->global, env->state->wrap_key, slot);
            }
        }
    }
    // During teardown the entry is only marked inactive and stays in the list; at other times it
    // is erased through the stored iterator.
    if (has_bound) {
        if (env->finalizing)
            bound->active = false;
        else
            env->bound_finalizers.erase(bound);
        has_bound = false;
    }
    strong.clear();
    weak.clear();
    // The environment pointer is copied out because the member is gone after the delete, and the
    // count is dropped last as it may free the environment.
    NapiEnv* owner = env;
    delete this;
    owner->deref();
}

}  // namespace kiv::napi

using namespace kiv::napi;

NAPI_EXPORT napi_status napi_create_reference(napi_env env, napi_value value, uint32_t initial_refcount, napi_ref* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_PENDING_CHECK();
    NAPI_GC_CHECK();
    NAPI_ARG_CHECK(value && result);
    JSC::JSValue target = from_napi(napi_env_record, value);
    // Values other than objects and symbols are accepted only when the environment is
    // experimental.
    if (!target.isObject() && !target.isSymbol() && !napi_env_record->is_experimental())
        NAPI_RETURN(napi_invalid_arg);
    *result = reinterpret_cast<napi_ref>(Reference::create(napi_env_record, target, initial_refcount, Reference::Ownership::kept_by_addon, nullptr, nullptr, nullptr));
    NAPI_OK();
}

// Works without the pending-exception and collection checks its neighbours make. The handle is
// dangling afterwards and must not be used again.
NAPI_EXPORT napi_status napi_delete_reference(napi_env env, napi_ref ref)
{
    NAPI_ENV_CHECK(env);
    NAPI_ARG_CHECK(ref);
    reinterpret_cast<Reference*>(ref)->destroy();
    napi_env_record->last_error = { nullptr, nullptr, 0, napi_ok };
    return napi_ok;
}

NAPI_EXPORT napi_status napi_reference_ref(napi_env env, napi_ref ref, uint32_t* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_PENDING_CHECK();
    NAPI_GC_CHECK();
    NAPI_ARG_CHECK(ref);
    auto* reference = reinterpret_cast<Reference*>(ref);
    // Going from 0 to 1 promotes the weak handle to a strong one. If the target is already dead
    // the count still rises, but the strong handle stays empty and value() keeps returning
    // nothing.
    if (reference->count++ == 0 && !reference->eternal) {
        if (JSC::JSCell* cell = reference->weak.get())
            reference->strong.set(*napi_env_record->vm, cell);
        else
            reference->strong.clear();
    }
    if (result)
        *result = reference->count;
    NAPI_OK();
}

NAPI_EXPORT napi_status napi_reference_unref(napi_env env, napi_ref ref, uint32_t* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_PENDING_CHECK();
    NAPI_GC_CHECK();
    NAPI_ARG_CHECK(ref);
    auto* reference = reinterpret_cast<Reference*>(ref);
    // Refusing at zero keeps the unsigned count from wrapping round to 4294967295.
    if (reference->count == 0)
        NAPI_RETURN(napi_generic_failure);
    // From 2 to 1 the strong handle stays; from 1 to 0 it is cleared and only the weak one
    // remains, letting the collector take the object.
    if (--reference->count == 0 && !reference->eternal)
        reference->strong.clear();
    if (result)
        *result = reference->count;
    NAPI_OK();
}

// A collected target is not an error: the status is ok and the result is null.
NAPI_EXPORT napi_status napi_get_reference_value(napi_env env, napi_ref ref, napi_value* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_PENDING_CHECK();
    NAPI_GC_CHECK();
    NAPI_ARG_CHECK(ref && result);
    JSC::JSValue value = reinterpret_cast<Reference*>(ref)->value();
    *result = value ? hand_out(napi_env_record, value) : nullptr;
    NAPI_OK();
}

// Attaches a native pointer to an object, at most once until the wrap is removed. The object owns
// the holder, the holder points at the record, and the record sees the object only weakly, so
// wrapping does not keep the object alive.
NAPI_EXPORT napi_status napi_wrap(napi_env env, napi_value js_object, void* native_object, napi_finalize finalize_cb, void* finalize_hint, napi_ref* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_PENDING_CHECK();
    NAPI_ARG_CHECK(js_object);
    JSC::JSValue target = from_napi(napi_env_record, js_object);
    if (!target.isObject())
        NAPI_RETURN(napi_object_expected);
    JSC::JSObject* object = JSC::asObject(target);
    GlobalState* state = napi_env_record->state;
    if (holder_of(napi_env_record, object, state->wrap_key))
        NAPI_RETURN(napi_invalid_arg);
    // Asking for the reference makes the addon responsible for deleting it; otherwise the record
    // frees itself after finalization.
    auto ownership = result ? Reference::Ownership::kept_by_addon : Reference::Ownership::deleted_on_finalize;
    Reference* reference = Reference::create(napi_env_record, object, 0, ownership, finalize_cb, native_object, finalize_hint);
    // Covers objects still alive when the environment ends. The iterator kept in the record lets
    // destroy, removal or collection cancel this one entry.
    napi_env_record->bound_finalizers.push_back(BoundFinalizer { &run_wrap_finalizer_at_teardown, nullptr, reference, true });
    reference->bound = std::prev(napi_env_record->bound_finalizers.end());
    reference->has_bound = true;
    reference->is_wrap = true;
    // The holder has no finalizer, as the record's own weak handle already reports the object's
    // death.
    NapiExternal* holder = NapiExternal::create(napi_env_record, reference, nullptr, nullptr);
    object->putDirect(*napi_env_record->vm, state->wrap_key, holder, 0);
    if (result)
        *result = reinterpret_cast<napi_ref>(reference);
    NAPI_OK();
}

NAPI_EXPORT napi_status napi_unwrap(napi_env env, napi_value js_object, void** result)
{
    NAPI_ENV_CHECK(env);
    NAPI_PENDING_CHECK();
    NAPI_ARG_CHECK(js_object && result);
    JSC::JSValue target = from_napi(napi_env_record, js_object);
    if (!target.isObject())
        NAPI_RETURN(napi_object_expected);
    NapiExternal* holder = holder_of(napi_env_record, JSC::asObject(target), napi_env_record->state->wrap_key);
    if (!holder)
        NAPI_RETURN(napi_invalid_arg);
    *result = static_cast<Reference*>(holder->data)->native;
    NAPI_OK();
}

// Detaches the native pointer and hands it back without running the finalizer. Afterwards the
// object can be wrapped again.
NAPI_EXPORT napi_status napi_remove_wrap(napi_env env, napi_value js_object, void** result)
{
    NAPI_ENV_CHECK(env);
    NAPI_PENDING_CHECK();
    NAPI_ARG_CHECK(js_object);
    JSC::JSValue target = from_napi(napi_env_record, js_object);
    if (!target.isObject())
        NAPI_RETURN(napi_object_expected);
    JSC::JSObject* object = JSC::asObject(target);
    GlobalState* state = napi_env_record->state;
    NapiExternal* holder = holder_of(napi_env_record, object, state->wrap_key);
    if (!holder)
        NAPI_RETURN(napi_invalid_arg);
    // The record is fetched before the property is deleted, since the holder is the only route to
    // it from the object.
    auto* reference = static_cast<Reference*>(holder->data);
    JSC::DeletePropertySlot slot;
    object->methodTable()->deleteProperty(object, napi_env_record->global, state->wrap_key, slot);
    if (result)
        *result = reference->native;
    // Cleared so that the object's later death no longer calls back, even though a record kept by
    // the addon remains a valid reference.
    reference->finalize = nullptr;
    reference->hint = nullptr;
    reference->is_wrap = false;
    if (reference->has_bound) {
        if (napi_env_record->finalizing)
            reference->bound->active = false;
        else
            napi_env_record->bound_finalizers.erase(reference->bound);
        reference->has_bound = false;
    }
    // Nobody else holds a record the wrap made for itself.
    if (reference->ownership == Reference::Ownership::deleted_on_finalize)
        reference->destroy();
    NAPI_OK();
}

// Unlike a wrap, this puts no property on the object, so one object can carry several finalizers.
// The count of 0 leaves its lifetime unchanged.
NAPI_EXPORT napi_status napi_add_finalizer(napi_env env, napi_value js_object, void* finalize_data, napi_finalize finalize_cb, void* finalize_hint, napi_ref* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_PENDING_CHECK();
    NAPI_GC_CHECK();
    NAPI_ARG_CHECK(js_object && finalize_cb);
    JSC::JSValue target = from_napi(napi_env_record, js_object);
    if (!target.isObject())
        NAPI_RETURN(napi_object_expected);
    auto ownership = result ? Reference::Ownership::kept_by_addon : Reference::Ownership::deleted_on_finalize;
    Reference* reference = Reference::create(napi_env_record, target, 0, ownership, finalize_cb, finalize_data, finalize_hint);
    if (result)
        *result = reinterpret_cast<napi_ref>(reference);
    NAPI_OK();
}

// Queues a callback that is tied to no object, using the same queue as collected references.
NAPI_EXPORT napi_status node_api_post_finalizer(napi_env env, napi_finalize finalize_cb, void* finalize_data, void* finalize_hint)
{
    NAPI_ENV_CHECK(env);
    NAPI_PENDING_CHECK();
    NAPI_ARG_CHECK(finalize_cb);
    napi_env_record->defer_finalizer(finalize_cb, finalize_data, finalize_hint);
    NAPI_OK();
}

NAPI_EXPORT napi_status napi_create_external(napi_env env, void* data, napi_finalize finalize_cb, void* finalize_hint, napi_value* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_PENDING_CHECK();
    NAPI_ARG_CHECK(result);
    *result = hand_out(napi_env_record, NapiExternal::create(napi_env_record, data, finalize_cb, finalize_hint));
    NAPI_OK();
}

NAPI_EXPORT napi_status napi_get_value_external(napi_env env, napi_value value, void** result)
{
    NAPI_ENV_CHECK(env);
    NAPI_PENDING_CHECK();
    NAPI_GC_CHECK();
    NAPI_ARG_CHECK(value && result);
    JSC::JSValue target = from_napi(napi_env_record, value);
    // The cell test comes first because numbers, booleans and the like have no cell to cast; a
    // cell of another type yields null and is rejected below.
    auto* external = target.isCell() ? JSC::jsDynamicCast<NapiExternal*>(target.asCell()) : nullptr;
    NAPI_ARG_CHECK(external);
    *result = external->data;
    NAPI_OK();
}

// Stores a 128-bit tag in a holder under its own key, separate from the wrap. A second call fails
// even with the same tag, and DontDelete keeps the property from being removed.
NAPI_EXPORT napi_status napi_type_tag_object(napi_env env, napi_value value, const napi_type_tag* type_tag)
{
    NAPI_ENV_CHECK(env);
    NAPI_PENDING_CHECK();
    NAPI_ARG_CHECK(value && type_tag);
    JSC::JSValue target = from_napi(napi_env_record, value);
    if (!target.isObject())
        NAPI_RETURN(napi_object_expected);
    JSC::JSObject* object = JSC::asObject(target);
    GlobalState* state = napi_env_record->state;
    if (holder_of(napi_env_record, object, state->type_tag_key))
        NAPI_RETURN(napi_invalid_arg);
    NapiExternal* holder = NapiExternal::create(napi_env_record, nullptr, nullptr, nullptr);
    holder->tag = *type_tag;
    object->putDirect(*napi_env_record->vm, state->type_tag_key, holder, static_cast<unsigned>(JSC::PropertyAttribute::DontDelete));
    NAPI_OK();
}

NAPI_EXPORT napi_status napi_check_object_type_tag(napi_env env, napi_value value, const napi_type_tag* type_tag, bool* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_PENDING_CHECK();
    NAPI_ARG_CHECK(value && type_tag);
    JSC::JSValue target = from_napi(napi_env_record, value);
    if (!target.isObject())
        NAPI_RETURN(napi_object_expected);
    NapiExternal* holder = holder_of(napi_env_record, JSC::asObject(target), napi_env_record->state->type_tag_key);
    // Both halves must match: a stored lower 1, upper 2 checked against lower 1, upper 3 gives
    // false. An untagged object also gives false, with an ok status.
    if (result)
        *result = holder && holder->tag.lower == type_tag->lower && holder->tag.upper == type_tag->upper;
    NAPI_OK();
}
