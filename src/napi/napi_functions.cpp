/*
 * Makes native addon callbacks callable from script and gives addons access to calls, properties,
 * prototypes and script evaluation. A function, method, accessor or class becomes a NapiClass cell
 * holding the environment, the callback and its data. The engine enters it through napiClassCall
 * or napiClassConstruct, which pack the frame into a stack-held CallbackInfo, run the callback
 * inside a CallbackScope and settle exceptions in finish_callback. The exported functions go the
 * other way: they check the environment first, since that declares `napi_env_record`, which the
 * later macros use, then convert handles, do the engine work and record a status. An exception may
 * be pending in the engine or held by the environment, so many steps look at both.
 */
#include "napi/napi_functions.h"

#include <JavaScriptCore/FunctionPrototype.h>
#include <JavaScriptCore/GetterSetter.h>
#include <JavaScriptCore/JSFunction.h>
#include <JavaScriptCore/ObjectConstructor.h>

#include "engine/vm_client_data.h"

namespace kiv::napi {

// CREATE_METHOD_TABLE names the engine's casting helpers without their namespace.
namespace JSCastingHelpers = JSC::JSCastingHelpers;

namespace {

JSC_DECLARE_HOST_FUNCTION(napiClassCall);
JSC_DECLARE_HOST_FUNCTION(napiClassConstruct);
JSC_DECLARE_HOST_FUNCTION(napiUndefinedGetter);

// Made on first use and cached in the global state, so that environments of one global share a
// single structure. The structure's prototype is the global's function prototype, which gives
// addon functions `call`, `apply` and `bind`. The write barrier needs `state` as owner because
// that cell keeps the structure alive.
JSC::Structure* class_structure(NapiEnv* env)
{
    GlobalState* state = env->state;
    if (!state->class_structure) {
        JSC::VM& vm = *env->vm;
        state->class_structure.set(vm, state,
            JSC::Structure::create(vm, env->global, JSC::JSValue(env->global->functionPrototype()), JSC::TypeInfo(JSC::InternalFunctionType, NapiClass::StructureFlags), NapiClass::info()));
    }
    return state->class_structure.get();
}

// The class a call reached: the callee, or the first NapiClass on its prototype chain.
NapiClass* find_class(JSC::CallFrame* frame)
{
    // The callee need not be a NapiClass itself: an object that inherits from one leads here
    // through its prototype. The walk reads the stored prototypes directly, so it runs no script,
    // and it ends at the first non-object, normally null. Callers must handle the nullptr that
    // follows.
    JSC::JSValue object = frame->jsCallee();
    while (object.isObject()) {
        if (auto* found = JSC::jsDynamicCast<NapiClass*>(object))
            return found;
        object = JSC::asObject(object)->getPrototypeDirect();
    }
    return nullptr;
}

// Turns the outcome of a callback into what the engine expects. The order decides: a held
// exception comes first, then one already pending in the engine, then the constructed object, then
// the returned value. `constructed` is empty for plain calls. An empty `result`, from a callback
// that returned NULL, becomes undefined.
JSC::EncodedJSValue finish_callback(NapiEnv* env, JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSC::JSValue result, JSC::JSValue constructed)
{
    // The last error is reset here, so a failed status recorded inside the callback does not
    // outlive it.
    set_status(env, napi_ok);
    if (env->held_exception) {
        // The value is copied out and the slot cleared before the throw; left set, it would be
        // thrown again at the end of the next callback of this environment.
        JSC::JSValue value = env->held_exception.get();
        env->held_exception.clear();
        JSC::throwException(global, scope, value);
        return {};
    }
    if (scope.exception())
        return {};
    if (constructed)
        return JSC::JSValue::encode(constructed);
    return JSC::JSValue::encode(result ? result : JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(napiClassCall, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    JSC::VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    NapiClass* callee = find_class(frame);
    if (!callee)
        return JSC::throwVMTypeError(lexical, scope, "NapiClass constructor called on an object that is not a NapiClass"_s);
    NapiEnv* env = callee->env;
    // The receiver follows the rules of sloppy-mode functions: undefined and null become the
    // global object, and other primitives their wrapper, so a call on 5 gives the callback a
    // Number object. Converting here means that `this` is an object in each case.
    JSC::JSValue receiver = frame->thisValue();
    if (receiver.isUndefinedOrNull())
        receiver = env->global->globalThis();
    else if (!receiver.isObject()) {
        receiver = receiver.toObject(lexical);
        RETURN_IF_EXCEPTION(scope, {});
    }
    // The converted receiver is written back so that the frame and `info.this_value` agree.
    frame->setThisValue(receiver);
    // This record lives on the C++ stack, so the napi_callback_info made from it is valid only
    // until the callback returns. An addon must not keep it for later.
    CallbackInfo info { frame, callee->data, receiver, JSC::JSValue(), false };
    // Read before the scope closes: a V8 handle does not outlive it.
    JSC::JSValue result;
    {
        // Values handed out during the callback are recorded in this scope and released when the
        // block ends. Afterwards the returned value is kept only by the local `result`, which is
        // why that is declared outside the block.
        CallbackScope handles(env);
        if (napi_value returned = callee->callback(to_env(env), reinterpret_cast<napi_callback_info>(&info)))
            result = from_napi(env, returned);
    }
    return finish_callback(env, lexical, scope, result, JSC::JSValue());
}

JSC_DEFINE_HOST_FUNCTION(napiClassConstruct, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    JSC::VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    NapiClass* callee = find_class(frame);
    if (!callee)
        return JSC::throwVMTypeError(lexical, scope, "NapiClass constructor called on an object that is not a NapiClass"_s);
    NapiEnv* env = callee->env;
    JSC::JSValue new_target = frame->newTarget();
    // `new.target` differs from the callee when a script class extends the addon's class. Taking
    // the prototype from it gives the instance the subclass's methods; the callee stands in when
    // there is no object to ask.
    JSC::JSObject* constructor = new_target.isObject() ? JSC::asObject(new_target) : callee;
    // This is an ordinary property read, so it may run a getter or a proxy trap and throw. The
    // check after it must come before the receiver is made.
    JSC::JSValue prototype = constructor->get(lexical, vm.propertyNames->prototype);
    RETURN_IF_EXCEPTION(scope, {});
    // The instance exists before the callback runs, so the addon can wrap or fill it through
    // `this`. A `prototype` that is not an object, such as 1 or null, falls back to a plain empty
    // object with the default prototype.
    JSC::JSObject* receiver = prototype.isObject()
        ? JSC::constructEmptyObject(lexical, JSC::asObject(prototype))
        : JSC::constructEmptyObject(lexical);
    CallbackInfo info { frame, callee->data, receiver, new_target, true };
    JSC::JSValue result;
    {
        CallbackScope handles(env);
        if (napi_value returned = callee->callback(to_env(env), reinterpret_cast<napi_callback_info>(&info)))
            result = from_napi(env, returned);
    }
    // Passing the receiver as `constructed` makes it the result of `new`, whatever the callback
    // returned.
    return finish_callback(env, lexical, scope, result, receiver);
}

// The getter half of an accessor whose descriptor has just a setter; define_property installs it
// so that reading such a property gives undefined.
JSC_DEFINE_HOST_FUNCTION(napiUndefinedGetter, (JSC::JSGlobalObject*, JSC::CallFrame*))
{
    return JSC::JSValue::encode(JSC::jsUndefined());
}

// Node-API flags grant a right while the engine's flags take one away, so the bits are inverted.
// With no flags and `read_only` true the result is ReadOnly, DontEnum and DontDelete together;
// with napi_enumerable alone and `read_only` false it is just DontDelete. Writability is the
// caller's decision because it does not apply to accessors.
unsigned engine_attributes(napi_property_attributes attributes, bool read_only)
{
    unsigned result = 0;
    if (read_only)
        result |= JSC::PropertyAttribute::ReadOnly;
    if (!(attributes & napi_enumerable))
        result |= JSC::PropertyAttribute::DontEnum;
    if (!(attributes & napi_configurable))
        result |= JSC::PropertyAttribute::DontDelete;
    return result;
}

}  // namespace

const JSC::ClassInfo NapiClass::s_info = { "Function"_s, &Base::s_info, nullptr, nullptr, CREATE_METHOD_TABLE(NapiClass) };

// The cells have a subspace of their own whose cell size is sizeof(NapiClass), so a class derived
// from this one with more fields could not be allocated from it.
JSC::GCClient::IsoSubspace* NapiClass::subspace(JSC::VM& vm)
{
    static constexpr WebCore::WrapperClassSpace space {
        WebCore::wrapper_spaces::napi_class_server,
        WebCore::wrapper_spaces::napi_class_client,
        "NapiClass",
        sizeof(NapiClass),
        0,
        nullptr,
    };
    return WebCore::subspace_for_wrapper(vm, space);
}

// Both native entry points go to the base class, so one object serves plain calls and `new` alike.
// `env`, `callback` and `data` are stored as raw pointers, and each later call reads them from
// here.
NapiClass::NapiClass(JSC::VM& vm, JSC::Structure* structure, NapiEnv* env, napi_callback callback, void* data)
    : Base(vm, structure, napiClassCall, napiClassConstruct)
    , env(env)
    , callback(callback)
    , data(data)
{
}

// Allocates the function and then the prototype object that refers back to it, as script functions
// have. Methods and accessors made here get a prototype object too. napi_define_class depends on
// it: it reads `prototype` straight off the new cell and treats it as an object.
NapiClass* NapiClass::create(NapiEnv* env, const WTF::String& name, napi_callback callback, void* data)
{
    JSC::VM& vm = *env->vm;
    auto* function = new (NotNull, JSC::allocateCell<NapiClass>(vm)) NapiClass(vm, class_structure(env), env, callback, data);
    // The 0 is the function's `length`: an addon does not declare how many arguments its callback
    // takes.
    function->finishCreation(vm, 0, name);
    JSC::JSObject* prototype = JSC::constructEmptyObject(env->global);
    // Both links are DontEnum, so neither `constructor` nor `prototype` shows up when script
    // enumerates the objects.
    prototype->putDirect(vm, vm.propertyNames->constructor, function, static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
    function->putDirect(vm, vm.propertyNames->prototype, prototype, static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
    return function;
}

// Defines one property from a descriptor. A method wins over accessors and accessors win over a
// plain value, so a descriptor that fills several is read in that order. Failures have no return
// value: they stay as an exception in the engine, which callers must check after each call.
void define_property(NapiEnv* env, JSC::JSObject* target, const napi_property_descriptor& descriptor)
{
    JSC::VM& vm = *env->vm;
    JSC::JSGlobalObject* global = env->global;
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::Identifier key;
    // The UTF-8 name takes precedence. An empty one counts as missing and falls through to `name`,
    // the only way here to give a symbol key.
    if (descriptor.utf8name && *descriptor.utf8name) {
        key = JSC::Identifier::fromString(vm, decode_utf8(descriptor.utf8name, napi_auto_length));
    } else if (descriptor.name) {
        // Converting a key that is an object runs its script conversion, which may throw, so the
        // key must not be used before the check.
        key = from_napi(env, descriptor.name).toPropertyKey(global);
        RETURN_IF_EXCEPTION(scope, void());
    } else {
        JSC::throwTypeError(global, scope, "Property name is required"_s);
        return;
    }
    // A symbol has no text to name the function by, so a method under a symbol gets an empty name
    // and accessors just "get " or "set ". A string key `size` gives "get size" and "set size".
    WTF::String function_name = key.isSymbol() ? WTF::emptyString() : key.string();
    napi_property_attributes attributes = descriptor.attributes;
    if (descriptor.method) {
        NapiClass* method = NapiClass::create(env, function_name, descriptor.method, descriptor.data);
        // A method is read-only unless the descriptor is writable or also carries a setter. That
        // setter is not installed; it just keeps the property writable.
        bool read_only = !(attributes & napi_writable) && !descriptor.setter;
        target->putDirect(vm, key, method, engine_attributes(attributes, read_only));
        return;
    }
    if (descriptor.getter || descriptor.setter) {
        JSC::JSObject* getter = nullptr;
        JSC::JSObject* setter = nullptr;
        if (descriptor.getter)
            getter = NapiClass::create(env, key.isSymbol() ? "get "_s : makeString("get "_s, function_name), descriptor.getter, descriptor.data);
        else
            getter = JSC::JSFunction::create(vm, global, 0, "get "_s, napiUndefinedGetter, JSC::ImplementationVisibility::Public);
        if (descriptor.setter)
            setter = NapiClass::create(env, key.isSymbol() ? "set "_s : makeString("set "_s, function_name), descriptor.setter, descriptor.data);
        auto* accessor = JSC::GetterSetter::create(vm, global, getter, setter);
        // ReadOnly has no meaning for an accessor, so `read_only` is false and napi_writable has
        // no effect on this branch.
        unsigned flags = engine_attributes(attributes, false) | JSC::PropertyAttribute::Accessor;
        target->putDirectAccessor(global, key, accessor, flags);
        return;
    }
    // A descriptor with no method, accessor or value still defines the property, with undefined.
    // The three attributes are set explicitly, so a flag that is absent means false, even when the
    // property exists already.
    JSC::PropertyDescriptor data_descriptor(descriptor.value ? from_napi(env, descriptor.value) : JSC::jsUndefined(), 0);
    data_descriptor.setWritable(attributes & napi_writable);
    data_descriptor.setEnumerable(attributes & napi_enumerable);
    data_descriptor.setConfigurable(attributes & napi_configurable);
    // Goes through the object's own method table, so arrays, proxies and other exotic objects
    // apply their own rules. The last argument turns off throwing for a definition the object
    // refuses.
    target->methodTable()->defineOwnProperty(target, global, key, data_descriptor, false);
}

}  // namespace kiv::napi

using namespace kiv::napi;

// Wraps a native callback as a script function. The name may be null, which gives an empty one, or
// have the length napi_auto_length when it ends in NUL. The new function is recorded in the
// innermost handle scope, so an addon that needs it beyond that scope must keep it some other way.
NAPI_EXPORT napi_status napi_create_function(napi_env env, const char* utf8name, size_t length, napi_callback cb, void* data, napi_value* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_PENDING_CHECK();
    NAPI_HELD_CHECK();
    NAPI_ARG_CHECK(cb && result);
    NapiClass* function = NapiClass::create(napi_env_record, decode_utf8(utf8name, length), cb, data);
    *result = hand_out(napi_env_record, function);
    NAPI_OK();
}

NAPI_EXPORT napi_status napi_define_class(napi_env env, const char* utf8name, size_t length, napi_callback constructor, void* data,
    size_t property_count, const napi_property_descriptor* properties, napi_value* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_PENDING_CHECK();
    NAPI_ARG_CHECK(result && utf8name && constructor && (property_count == 0 || properties));
    JSC::VM& vm = *napi_env_record->vm;
    auto scope = DECLARE_CATCH_SCOPE(vm);
    NapiClass* klass = NapiClass::create(napi_env_record, decode_utf8(utf8name, length), constructor, data);
    // This reads the stored property directly, with no getter run. The cast holds because
    // NapiClass::create has just put an object there and no script has seen the class yet.
    JSC::JSObject* prototype = JSC::asObject(klass->getDirect(vm, vm.propertyNames->prototype));
    for (size_t i = 0; i < property_count; ++i) {
        const napi_property_descriptor& descriptor = properties[i];
        // Static descriptors go on the constructor, the others on the prototype its instances
        // inherit from. napi_static serves just for this choice; define_property does not look at
        // it.
        define_property(napi_env_record, (descriptor.attributes & napi_static) ? static_cast<JSC::JSObject*>(klass) : prototype, descriptor);
        // Defining further properties with an exception pending would run engine code in a state
        // it does not expect, so the first throw ends the loop.
        if (scope.exception())
            break;
    }
    *result = hand_out(napi_env_record, klass);
    NAPI_OK();
}

// The outputs are independent, and an addon may pass null for those it does not want. `argv` is
// filled only when `argc` is given too, since its capacity comes from there.
NAPI_EXPORT napi_status napi_get_cb_info(napi_env env, napi_callback_info cbinfo, size_t* argc, napi_value* argv, napi_value* this_arg, void** data)
{
    NAPI_ENV_CHECK(env);
    NAPI_PENDING_CHECK();
    NAPI_ARG_CHECK(cbinfo);
    auto* info = reinterpret_cast<CallbackInfo*>(cbinfo);
    if (this_arg)
        *this_arg = hand_out(napi_env_record, info->this_value);
    if (data)
        *data = info->data;
    if (argc) {
        // `argc` is the capacity of `argv` on entry and the real argument count on return, so it
        // must be read before it is overwritten. With capacity 4 and 2 arguments, `argc` becomes 2
        // and argv[2] and argv[3] are undefined. With capacity 1 and 3 arguments, one value is
        // written and `argc` becomes 3, which tells the addon that it missed some.
        size_t capacity = *argc;
        size_t count = info->frame->argumentCount();
        *argc = count;
        if (argv) {
            for (size_t i = 0; i < capacity; ++i) {
                if (i < count)
                    argv[i] = hand_out(napi_env_record, info->frame->uncheckedArgument(i));
                else
                    argv[i] = to_napi(napi_env_record, JSC::jsUndefined());
            }
        }
    }
    NAPI_OK();
}

NAPI_EXPORT napi_status napi_get_new_target(napi_env env, napi_callback_info cbinfo, napi_value* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_PENDING_CHECK();
    NAPI_GC_CHECK();
    NAPI_ARG_CHECK(cbinfo && result);
    auto* info = reinterpret_cast<CallbackInfo*>(cbinfo);
    // A plain call reports a null napi_value with napi_ok, which is how an addon tells a call from
    // `new`.
    if (info->constructing && info->new_target && !info->new_target.isUndefined())
        *result = hand_out(napi_env_record, info->new_target);
    else
        *result = nullptr;
    NAPI_OK();
}

namespace {

// The common part of napi_call_function and napi_new_instance. The parameter is called
// `napi_env_record` because the NAPI_ macros expand to that name. Callers must have checked that
// `function` is callable, or a constructor when `construct` is set; `receiver` is ignored for
// constructing.
napi_status call_with(NapiEnv* napi_env_record, JSC::JSValue receiver, JSC::JSValue function, size_t argc, const napi_value* argv, napi_value* result, bool construct)
{
    JSC::VM& vm = *napi_env_record->vm;
    JSC::JSGlobalObject* global = napi_env_record->global;
    auto scope = DECLARE_CATCH_SCOPE(vm);
    // The values go into a buffer the collector marks, so they stay alive while the callee runs,
    // whatever becomes of the handles in `argv`.
    JSC::MarkedArgumentBuffer arguments;
    for (size_t i = 0; i < argc; ++i)
        arguments.append(from_napi(napi_env_record, argv[i]));
    JSC::JSValue value;
    if (construct) {
        auto construct_data = JSC::getConstructData(function);
        // The constructor is passed a second time as `new.target`, as in a plain `new F()`.
        value = JSC::construct(global, function, construct_data, arguments, function);
    } else {
        auto call_data = JSC::getCallData(function);
        value = JSC::call(global, function, call_data, receiver, arguments);
    }
    // The exception stays where it is, so that the addon can fetch it or let it travel on when its
    // own callback returns. On this path a call sets `result` to undefined, while constructing
    // leaves it untouched.
    if (scope.exception() || napi_env_record->held_exception) {
        if (result && !construct)
            *result = to_napi(napi_env_record, JSC::jsUndefined());
        NAPI_RETURN(napi_pending_exception);
    }
    if (result)
        *result = hand_out(napi_env_record, value);
    NAPI_OK();
}

}  // namespace

NAPI_EXPORT napi_status napi_call_function(napi_env env, napi_value recv, napi_value func, size_t argc, const napi_value* argv, napi_value* result)
{
    NAPI_ENV_CHECK(env);
    // A held exception is first moved into the engine and the call refused, so no script runs on
    // top of an earlier failure.
    if (napi_env_record->throw_held_exception())
        NAPI_RETURN(napi_pending_exception);
    NAPI_PENDING_CHECK();
    NAPI_ARG_CHECK(recv && func && (argc == 0 || argv));
    JSC::JSValue function = from_napi(napi_env_record, func);
    if (!function.isCallable())
        NAPI_RETURN(napi_invalid_arg);
    return call_with(napi_env_record, from_napi(napi_env_record, recv), function, argc, argv, result, false);
}

NAPI_EXPORT napi_status napi_new_instance(napi_env env, napi_value cons, size_t argc, const napi_value* argv, napi_value* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_PENDING_CHECK();
    NAPI_ARG_CHECK(result && (argc == 0 || argv));
    // A missing constructor becomes the empty value, so null, primitives and ordinary functions
    // that cannot be constructed, such as arrow functions, are answered alike with
    // napi_function_expected.
    JSC::JSValue constructor = cons ? from_napi(napi_env_record, cons) : JSC::JSValue();
    if (!constructor || !constructor.isObject() || !constructor.isConstructor())
        NAPI_RETURN(napi_function_expected);
    return call_with(napi_env_record, JSC::JSValue(), constructor, argc, argv, result, true);
}

// Unlike napi_call_function, this consumes an exception the callee throws: it is cleared from the
// engine and its value returned through `result`, with the status napi_pending_exception. After
// `throw 5` the addon gets 5 and nothing is left pending in the engine.
NAPI_EXPORT napi_status napi_make_callback(napi_env env, napi_async_context async_context, napi_value recv, napi_value func, size_t argc, const napi_value* argv, napi_value* result)
{
    NAPI_ENV_CHECK(env);
    JSC::JSValue function = func ? from_napi(napi_env_record, func) : JSC::JSValue();
    if (!function || !function.isCallable())
        NAPI_RETURN(napi_function_expected);
    JSC::VM& vm = *napi_env_record->vm;
    auto scope = DECLARE_CATCH_SCOPE(vm);
    JSC::MarkedArgumentBuffer arguments;
    // With no `argv` the function is called without arguments, whatever `argc` says.
    if (argv) {
        for (size_t i = 0; i < argc; ++i)
            arguments.append(from_napi(napi_env_record, argv[i]));
    }
    auto call_data = JSC::getCallData(function);
    JSC::JSValue value = JSC::call(napi_env_record->global, function, call_data, recv ? from_napi(napi_env_record, recv) : JSC::jsUndefined(), arguments);
    bool is_error = false;
    if (JSC::Exception* exception = scope.exception()) {
        value = exception->value();
        scope.clearException();
        is_error = true;
    } else {
        // An Error object that was returned, not thrown, is reported as napi_pending_exception as
        // well.
        is_error = value.isCell() && value.asCell()->inherits<JSC::ErrorInstance>();
    }
    if (result)
        *result = hand_out(napi_env_record, value);
    NAPI_RETURN(is_error ? napi_pending_exception : napi_ok);
}

// Objects and properties.

namespace {

// "coerce" receivers: primitives become wrapper objects (undefined and null throw).
JSC::JSObject* coerce_receiver(NapiEnv* env, napi_value object)
{
    // Returns null when it throws, so the pointer must not be used before the caller's exception
    // check.
    return from_napi(env, object).toObject(env->global);
}

}  // namespace

// Declares `vm`, `global` and `scope` for the rest of the function, so it can stand once per block
// and must follow NAPI_ENV_CHECK. The cast to void quiets the unused-variable warning where
// `global` is not needed.
#define NAPI_PROPERTY_PROLOGUE() \
    JSC::VM& vm = *napi_env_record->vm; \
    JSC::JSGlobalObject* global = napi_env_record->global; \
    auto scope = DECLARE_CATCH_SCOPE(vm); \
    (void)global

namespace {

// Runs `operation(target, name)` on the receiver (primitives as wrapper objects) and the key, with
// the exception checks every keyed property function makes around each engine step.
template<typename Operation>
napi_status keyed_operation(NapiEnv* napi_env_record, napi_value object, const JSC::Identifier* given_name, napi_value key, Operation&& operation)
{
    NAPI_PROPERTY_PROLOGUE();
    // The receiver is converted before the key. Both steps can throw, and the key's conversion can
    // run script, so each is checked before the next begins.
    JSC::JSObject* target = coerce_receiver(napi_env_record, object);
    NAPI_POST_CHECK();
    // A given name skips the key conversion, so named functions pass a null `key`. Otherwise a
    // number such as 1 becomes the key "1" and a symbol stays a symbol.
    JSC::Identifier name = given_name ? *given_name : from_napi(napi_env_record, key).toPropertyKey(global);
    NAPI_POST_CHECK();
    operation(target, name);
    NAPI_POST_CHECK();
    NAPI_OK();
}

JSC::Identifier utf8_identifier(NapiEnv* env, const char* utf8name)
{
    size_t length = std::strlen(utf8name);
    // An ASCII name, the common case, is looked up among the atoms as it is, with no string made.
    auto bytes = std::span(reinterpret_cast<const LChar*>(utf8name), length);
    // ASCII bytes mean the same in Latin-1 and UTF-8, so they can be used unchanged. Other text
    // must be decoded: the bytes C3 A9 are one letter, é, in UTF-8 but would read as two Latin-1
    // characters.
    if (WTF::charactersAreAllASCII(bytes))
        return JSC::Identifier::fromString(*env->vm, bytes);
    return JSC::Identifier::fromString(*env->vm, decode_utf8(utf8name, length));
}

}  // namespace

NAPI_EXPORT napi_status napi_set_property(napi_env env, napi_value object, napi_value key, napi_value value)
{
    NAPI_ENV_CHECK(env);
    NAPI_PENDING_CHECK();
    NAPI_ARG_CHECK(object && key && value);
    NAPI_HELD_CHECK();
    return keyed_operation(napi_env_record, object, nullptr, key, [&](JSC::JSObject* target, const JSC::Identifier& name) {
        // The false selects sloppy-mode assignment: a write the object refuses, such as one to a
        // read-only property, is dropped without an exception and the status is napi_ok.
        JSC::PutPropertySlot put_slot(target, false);
        target->putInline(napi_env_record->global, name, from_napi(napi_env_record, value), put_slot);
    });
}

NAPI_EXPORT napi_status napi_get_property(napi_env env, napi_value object, napi_value key, napi_value* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_PENDING_CHECK();
    NAPI_ARG_CHECK(object && key && result);
    NAPI_HELD_CHECK();
    return keyed_operation(napi_env_record, object, nullptr, key, [&](JSC::JSObject* target, const JSC::Identifier& name) {
        // The lookup follows the prototype chain and may run a getter. If that throws, `result` is
        // left as it was and the check after the operation reports the failure.
        JSC::JSValue value = target->get(napi_env_record->global, name);
        if (!napi_env_record->vm->exceptionForInspection())
            *result = hand_out(napi_env_record, value);
    });
}

NAPI_EXPORT napi_status napi_has_property(napi_env env, napi_value object, napi_value key, bool* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_PENDING_CHECK();
    NAPI_ARG_CHECK(object && key && result);
    NAPI_HELD_CHECK();
    return keyed_operation(napi_env_record, object, nullptr, key, [&](JSC::JSObject* target, const JSC::Identifier& name) {
        *result = target->hasProperty(napi_env_record->global, name);
    });
}

NAPI_EXPORT napi_status napi_delete_property(napi_env env, napi_value object, napi_value key, bool* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_PENDING_CHECK();
    NAPI_ARG_CHECK(object && key);
    NAPI_HELD_CHECK();
    return keyed_operation(napi_env_record, object, nullptr, key, [&](JSC::JSObject* target, const JSC::Identifier& name) {
        JSC::DeletePropertySlot delete_slot;
        // A property that cannot be deleted is not an error: the status is napi_ok and `result`,
        // which may be null here, receives false.
        bool deleted = target->methodTable()->deleteProperty(target, napi_env_record->global, name, delete_slot);
        if (result)
            *result = deleted;
    });
}

NAPI_EXPORT napi_status napi_has_own_property(napi_env env, napi_value object, napi_value key, bool* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_PENDING_CHECK();
    NAPI_ARG_CHECK(object && key && result);
    NAPI_HELD_CHECK();
    JSC::JSValue key_value = from_napi(napi_env_record, key);
    // Stricter than napi_has_property, which converts its key: a number 1 is refused here with
    // napi_name_expected, although "1" would be accepted.
    if (!key_value.isString() && !key_value.isSymbol())
        NAPI_RETURN(napi_name_expected);
    return keyed_operation(napi_env_record, object, nullptr, key, [&](JSC::JSObject* target, const JSC::Identifier& name) {
        *result = target->hasOwnProperty(napi_env_record->global, name);
    });
}

NAPI_EXPORT napi_status napi_set_named_property(napi_env env, napi_value object, const char* utf8name, napi_value value)
{
    NAPI_ENV_CHECK(env);
    NAPI_PENDING_CHECK();
    // An empty name is refused for writing, whereas the named get and has functions accept "" as
    // an ordinary key.
    NAPI_ARG_CHECK(object && utf8name && *utf8name && value);
    NAPI_HELD_CHECK();
    // keyed_operation borrows this identifier by address; that works because it finishes before
    // the function returns.
    JSC::Identifier name = utf8_identifier(napi_env_record, utf8name);
    return keyed_operation(napi_env_record, object, &name, nullptr, [&](JSC::JSObject* target, const JSC::Identifier& name) {
        JSC::PutPropertySlot put_slot(target, false);
        target->putInline(napi_env_record->global, name, from_napi(napi_env_record, value), put_slot);
    });
}

NAPI_EXPORT napi_status napi_get_named_property(napi_env env, napi_value object, const char* utf8name, napi_value* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_PENDING_CHECK();
    NAPI_ARG_CHECK(object && utf8name && result);
    NAPI_HELD_CHECK();
    JSC::Identifier name = utf8_identifier(napi_env_record, utf8name);
    return keyed_operation(napi_env_record, object, &name, nullptr, [&](JSC::JSObject* target, const JSC::Identifier& name) {
        JSC::JSValue value = target->get(napi_env_record->global, name);
        if (!napi_env_record->vm->exceptionForInspection())
            *result = hand_out(napi_env_record, value);
    });
}

NAPI_EXPORT napi_status napi_has_named_property(napi_env env, napi_value object, const char* utf8name, bool* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_PENDING_CHECK();
    NAPI_ARG_CHECK(object && utf8name && result);
    NAPI_HELD_CHECK();
    JSC::Identifier name = utf8_identifier(napi_env_record, utf8name);
    return keyed_operation(napi_env_record, object, &name, nullptr, [&](JSC::JSObject* target, const JSC::Identifier& name) {
        *result = target->hasProperty(napi_env_record->global, name);
    });
}

NAPI_EXPORT napi_status napi_set_element(napi_env env, napi_value object, uint32_t index, napi_value value)
{
    NAPI_ENV_CHECK(env);
    NAPI_PENDING_CHECK();
    NAPI_ARG_CHECK(object && value);
    JSC::JSValue target = from_napi(napi_env_record, object);
    // Element functions do not wrap primitives as the keyed ones do. Despite the status name, any
    // object passes, not just arrays.
    if (!target.isObject())
        NAPI_RETURN(napi_array_expected);
    NAPI_PROPERTY_PROLOGUE();
    // The index goes to the engine as a number, with no string key made. The false means that a
    // refused write raises no exception.
    JSC::asObject(target)->putByIndexInline(global, index, from_napi(napi_env_record, value), false);
    NAPI_POST_CHECK();
    NAPI_OK();
}

NAPI_EXPORT napi_status napi_has_element(napi_env env, napi_value object, uint32_t index, bool* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_PENDING_CHECK();
    NAPI_ARG_CHECK(object && result);
    JSC::JSValue target = from_napi(napi_env_record, object);
    if (!target.isObject())
        NAPI_RETURN(napi_array_expected);
    NAPI_PROPERTY_PROLOGUE();
    // The answer is held in a local and stored only after the exception check, so a throwing proxy
    // trap leaves `result` untouched.
    bool has = JSC::asObject(target)->hasProperty(global, index);
    NAPI_POST_CHECK();
    *result = has;
    NAPI_OK();
}

NAPI_EXPORT napi_status napi_get_element(napi_env env, napi_value object, uint32_t index, napi_value* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_PENDING_CHECK();
    NAPI_ARG_CHECK(object && result);
    JSC::JSValue target = from_napi(napi_env_record, object);
    if (!target.isObject())
        NAPI_RETURN(napi_object_expected);
    NAPI_PROPERTY_PROLOGUE();
    // The largest array index is 4294967294. UINT32_MAX is one past it and is an ordinary property
    // name to the engine, so it is looked up by its decimal text.
    JSC::JSValue value = index == UINT32_MAX
        ? JSC::asObject(target)->get(global, JSC::Identifier::fromString(vm, "4294967295"_s))
        : JSC::asObject(target)->get(global, index);
    NAPI_POST_CHECK();
    *result = hand_out(napi_env_record, value);
    NAPI_OK();
}

NAPI_EXPORT napi_status napi_delete_element(napi_env env, napi_value object, uint32_t index, bool* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_PENDING_CHECK();
    NAPI_ARG_CHECK(object);
    JSC::JSValue target = from_napi(napi_env_record, object);
    if (!target.isObject())
        NAPI_RETURN(napi_object_expected);
    NAPI_PROPERTY_PROLOGUE();
    JSC::JSObject* receiver = JSC::asObject(target);
    bool deleted = receiver->methodTable()->deletePropertyByIndex(receiver, global, index);
    NAPI_POST_CHECK();
    if (result)
        *result = deleted;
    NAPI_OK();
}

NAPI_EXPORT napi_status napi_define_properties(napi_env env, napi_value object, size_t property_count, const napi_property_descriptor* properties)
{
    NAPI_ENV_CHECK(env);
    NAPI_PENDING_CHECK();
    NAPI_HELD_CHECK();
    NAPI_ARG_CHECK(object && (property_count == 0 || properties));
    JSC::JSValue target = from_napi(napi_env_record, object);
    if (!target.isObject())
        NAPI_RETURN(napi_object_expected);
    NAPI_PROPERTY_PROLOGUE();
    for (size_t i = 0; i < property_count; ++i) {
        define_property(napi_env_record, JSC::asObject(target), properties[i]);
        // Stops at the first descriptor that throws. Properties defined before it stay on the
        // object; nothing is rolled back.
        if (scope.exception())
            NAPI_RETURN(napi_pending_exception);
    }
    NAPI_OK();
}

namespace {

// Tells whether a listed key passes the attribute filter. It judges the nearest object on the
// prototype chain that has the property, which is the one a read would find; with `own_only` just
// the object itself is asked. Each requested attribute must hold, and a key found nowhere does not
// match.
bool descriptor_matches(JSC::JSGlobalObject* global, JSC::JSObject* object, const JSC::Identifier& key, bool own_only, unsigned filter)
{
    JSC::PropertyDescriptor descriptor;
    JSC::JSObject* holder = object;
    bool found = false;
    while (holder) {
        found = holder->getOwnPropertyDescriptor(global, key, descriptor);
        if (found || own_only)
            break;
        JSC::JSValue prototype = holder->getPrototypeDirect();
        holder = prototype.isObject() ? JSC::asObject(prototype) : nullptr;
    }
    if (!found)
        return false;
    // Accessors have no writable attribute, so the two tests together let through only writable
    // data properties when napi_key_writable is asked for.
    if ((filter & napi_key_writable) && !descriptor.writable() && !descriptor.isAccessorDescriptor())
        return false;
    if ((filter & napi_key_writable) && descriptor.isAccessorDescriptor())
        return false;
    if ((filter & napi_key_enumerable) && !descriptor.enumerable())
        return false;
    if ((filter & napi_key_configurable) && !descriptor.configurable())
        return false;
    return true;
}

}  // namespace

NAPI_EXPORT napi_status napi_get_all_property_names(napi_env env, napi_value object, napi_key_collection_mode key_mode, napi_key_filter key_filter,
    napi_key_conversion key_conversion, napi_value* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_PENDING_CHECK();
    NAPI_ARG_CHECK(object && result);
    JSC::JSValue target = from_napi(napi_env_record, object);
    if (!target.isObject())
        NAPI_RETURN(napi_object_expected);
    NAPI_PROPERTY_PROLOGUE();
    JSC::JSObject* receiver = JSC::asObject(target);
    unsigned filter = key_filter;
    JSC::PropertyNameMode name_mode = (filter & napi_key_skip_symbols) ? JSC::PropertyNameMode::Strings
        : (filter & napi_key_skip_strings)                            ? JSC::PropertyNameMode::Symbols
                                                                      : JSC::PropertyNameMode::StringsAndSymbols;
    bool own_only = key_mode == napi_key_own_only;
    // Non-enumerable keys stay unless the enumerable filter asks otherwise, as node lists them.
    JSC::DontEnumPropertiesMode enum_mode = JSC::DontEnumPropertiesMode::Include;
    // Excluding private symbols keeps internal keys, such as the wrap holder and the type tag, out
    // of what the addon sees.
    JSC::PropertyNameArray names(vm, name_mode, JSC::PrivateSymbolMode::Exclude);
    if (own_only)
        receiver->methodTable()->getOwnPropertyNames(receiver, global, names, enum_mode);
    else
        receiver->getPropertyNames(global, names, enum_mode);
    NAPI_POST_CHECK();
    JSC::JSArray* array = JSC::constructEmptyArray(global, nullptr);
    NAPI_POST_CHECK();
    unsigned index = 0;
    for (const JSC::Identifier& name : names) {
        // The descriptor lookup is skipped unless the filter names an attribute, which spares a
        // walk along the prototype chain per key in the plain case.
        if ((filter & (napi_key_writable | napi_key_enumerable | napi_key_configurable))
            && !descriptor_matches(global, receiver, name, own_only, filter))
            continue;
        // The symbol is built from the key's own SymbolImpl, so it still names the same property
        // when the addon passes it back.
        JSC::JSValue key = name.isSymbol() ? JSC::JSValue(JSC::Symbol::create(vm, static_cast<WTF::SymbolImpl&>(*name.impl())))
                                           : JSC::JSValue(JSC::jsString(vm, name.string()));
        // `index` grows only for keys that pass, so the array has no holes: if the second of three
        // names is filtered out, the third lands at index 1.
        array->putDirectIndex(global, index++, key);
        NAPI_POST_CHECK();
    }
    *result = hand_out(napi_env_record, array);
    NAPI_OK();
}

NAPI_EXPORT napi_status napi_get_property_names(napi_env env, napi_value object, napi_value* result)
{
    // Lists about what a `for...in` loop would visit: enumerable string keys, inherited ones
    // included. The argument checks are left to the function called.
    return napi_get_all_property_names(env, object, napi_key_include_prototypes,
        static_cast<napi_key_filter>(napi_key_enumerable | napi_key_skip_symbols), napi_key_numbers_to_strings, result);
}

NAPI_EXPORT napi_status napi_object_freeze(napi_env env, napi_value object)
{
    NAPI_ENV_CHECK(env);
    NAPI_PENDING_CHECK();
    NAPI_ARG_CHECK(object);
    JSC::JSValue target = from_napi(napi_env_record, object);
    if (!target.isObject())
        NAPI_RETURN(napi_object_expected);
    NAPI_PROPERTY_PROLOGUE();
    // Freezing makes existing data properties read-only as well as fixing the set of properties.
    // It can throw, for example through a proxy's traps, hence the check that follows.
    JSC::objectConstructorFreeze(global, JSC::asObject(target));
    NAPI_POST_CHECK();
    NAPI_OK();
}

NAPI_EXPORT napi_status napi_object_seal(napi_env env, napi_value object)
{
    NAPI_ENV_CHECK(env);
    NAPI_PENDING_CHECK();
    NAPI_ARG_CHECK(object);
    JSC::JSValue target = from_napi(napi_env_record, object);
    if (!target.isObject())
        NAPI_RETURN(napi_object_expected);
    NAPI_PROPERTY_PROLOGUE();
    // Sealing stops properties from being added, removed or reconfigured, but writable ones can
    // still be assigned, unlike after a freeze.
    JSC::objectConstructorSeal(global, JSC::asObject(target));
    NAPI_POST_CHECK();
    NAPI_OK();
}

NAPI_EXPORT napi_status napi_get_global(napi_env env, napi_value* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_PENDING_CHECK();
    NAPI_GC_CHECK();
    NAPI_ARG_CHECK(result);
    *result = hand_out(napi_env_record, napi_env_record->global->globalThis());
    NAPI_OK();
}

NAPI_EXPORT napi_status napi_get_prototype(napi_env env, napi_value object, napi_value* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_ARG_CHECK(object && result);
    JSC::JSValue target = from_napi(napi_env_record, object);
    if (!target.isObject())
        NAPI_RETURN(napi_object_expected);
    NAPI_PROPERTY_PROLOGUE();
    // This asks the object itself and not just its stored prototype, so a proxy's getPrototypeOf
    // trap runs. An empty answer is handed out as null.
    JSC::JSValue prototype = JSC::asObject(target)->getPrototype(global);
    *result = hand_out(napi_env_record, prototype ? prototype : JSC::jsNull());
    NAPI_OK();
}

NAPI_EXPORT napi_status napi_instanceof(napi_env env, napi_value object, napi_value constructor, bool* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_ARG_CHECK(result);
    NAPI_PROPERTY_PROLOGUE();
    JSC::JSValue constructor_value = constructor ? from_napi(napi_env_record, constructor) : JSC::JSValue();
    if (!constructor_value || !constructor_value.isObject() || !constructor_value.isCallable()) {
        // The prologue's scope is for catching; raising the TypeError needs a throw scope of its
        // own. The error stays pending in the engine to match the returned status.
        auto throw_scope = DECLARE_THROW_SCOPE(vm);
        JSC::throwTypeError(global, throw_scope, "Constructor must be a function"_s);
        NAPI_RETURN(napi_pending_exception);
    }
    JSC::JSObject* constructor_object = JSC::asObject(constructor_value);
    bool is_instance = false;
    if (constructor_object->structure()->typeInfo().implementsDefaultHasInstance()) {
        // Reading `prototype` may run a getter, so the chain is walked only if that did not throw.
        // A missing `object` is treated as undefined, which is an instance of nothing.
        JSC::JSValue prototype = constructor_object->get(global, vm.propertyNames->prototype);
        if (!scope.exception())
            is_instance = JSC::JSObject::defaultHasInstance(global, object ? from_napi(napi_env_record, object) : JSC::jsUndefined(), prototype);
    }
    *result = is_instance;
    NAPI_OK();
}

NAPI_EXPORT napi_status napi_run_script(napi_env env, napi_value script, napi_value* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_ARG_CHECK(script && result);
    JSC::JSValue source_value = from_napi(napi_env_record, script);
    if (!source_value.isString())
        NAPI_RETURN(napi_string_expected);
    NAPI_PROPERTY_PROLOGUE();
    WTF::String text = source_value.toWTFString(global);
    // Flattening a string made of joined pieces can run out of memory and throw, so the text is
    // checked before it is evaluated.
    NAPI_PENDING_CHECK();
    JSC::SourceCode source = JSC::makeSource(text, JSC::SourceOrigin(), JSC::SourceTaintedOrigin::Untainted);
    // The evaluation reports a throw through this pointer; an empty `value` alone would not tell
    // what went wrong.
    NakedPtr<JSC::Exception> exception;
    JSC::JSValue value = JSC::evaluate(global, source, napi_env_record->global->globalThis(), exception);
    if (exception) {
        // The thrown value moves from the engine to the environment. Until it is taken, functions
        // that use NAPI_HELD_CHECK answer napi_pending_exception; finish_callback throws it into
        // the engine when the addon's callback returns, and napi_call_function does so on its next
        // call.
        scope.clearException();
        napi_env_record->held_exception.set(vm, exception->value());
        NAPI_RETURN(napi_pending_exception);
    }
    *result = hand_out(napi_env_record, value);
    NAPI_OK();
}
