/*
 * Provides three native modules: the type predicates of node:util/types, the utf-8-validate
 * function, and abort-controller built over the runtime's own abort classes. The predicates are
 * plain C++ tests on a value, wrapped by templates into native functions and listed in one table
 * that the generator walks. They judge by the engine's cell type or class record rather than by
 * properties, so they run no user script and a Proxy is never taken for its target. Each generator
 * appends names and values in step, with `default` first.
 */
#include "module/builtins/value_check_modules.h"

#include <optional>

#include <JavaScriptCore/BigIntObject.h>
#include <JavaScriptCore/JSArrayBuffer.h>
#include <JavaScriptCore/JSArrayBufferView.h>
#include <JavaScriptCore/JSFunction.h>
#include <JavaScriptCore/FunctionExecutable.h>
#include <JavaScriptCore/JSBoundFunction.h>
#include <JavaScriptCore/Symbol.h>
#include <wtf/SIMDUTF.h>

#include "engine/error_builders.h"
#include "engine/global_object.h"
#include "module/builtins/internal_module_registry.h"
#include "module/builtins/native_exports.h"
#include "node/process_bindings.h"
#include "web/web_classes.h"

namespace kiv::builtins {

namespace {

using JSC::JSValue;

// Strings, symbols and BigInts are heap cells too, so isObject is what keeps primitives out; for
// them the answer is null.
JSC::JSCell* object_cell(JSValue value)
{
    return value.isObject() ? value.asCell() : nullptr;
}

bool has_type(JSValue value, JSC::JSType type)
{
    JSC::JSCell* cell = object_cell(value);
    return cell && cell->type() == type;
}

// Turns a type constant into a function with the signature `predicate` expects, so simple table
// rows need no function of their own.
template<JSC::JSType type>
bool is_type(JSValue value) { return has_type(value, type); }

// The class of the wrapper `Object(Symbol())` makes: the engine does not export the class itself,
// and Symbol.prototype shares its name, so the class record is compared, taken from a real wrapper.
const JSC::ClassInfo* symbol_object_class(JSC::JSGlobalObject* global)
{
    // Worked out on the first call and kept for the process. That holds for every global, because
    // a class record is static data of the engine and not an object of one VM.
    static const JSC::ClassInfo* info = [global] {
        JSC::VM& vm = global->vm();
        return JSValue(JSC::Symbol::create(vm)).toObject(global)->classInfo();
    }();
    return info;
}

bool is_symbol_object(JSC::JSGlobalObject* global, JSValue value)
{
    return value.isObject() && JSC::asObject(value)->classInfo() == symbol_object_class(global);
}

bool is_bigint_object(JSValue value)
{
    return value.isObject() && JSC::asObject(value)->inherits<JSC::BigIntObject>();
}

bool is_string_object(JSValue value)
{
    // The engine gives instances of classes that extend String a type of their own, so both must
    // be tested.
    return has_type(value, JSC::StringObjectType) || has_type(value, JSC::DerivedStringObjectType);
}

bool is_arguments_object(JSValue value)
{
    // The engine has three representations of `arguments`, chosen by how the function uses it;
    // script sees them as the same kind of object.
    return has_type(value, JSC::DirectArgumentsType) || has_type(value, JSC::ScopedArgumentsType)
        || has_type(value, JSC::ClonedArgumentsType);
}

// The parse mode of a function written in script; none for native, built-in and bound functions.
std::optional<JSC::SourceParseMode> script_function_mode(JSValue value)
{
    auto* function = JSC::jsDynamicCast<JSC::JSFunction*>(value);
    // Bound functions derive from JSFunction and pass the cast, so they are excluded by name. Host
    // and built-in functions must leave before jsExecutable(), which is valid only for functions
    // compiled from script.
    if (!function || JSC::jsDynamicCast<JSC::JSBoundFunction*>(value) || function->isHostOrBuiltinFunction())
        return std::nullopt;
    return function->jsExecutable()->parseMode();
}

bool is_async_function(JSValue value)
{
    auto mode = script_function_mode(value);
    // The outer function of an async generator has a "wrapper" mode, separate from its body.
    // `async function*` therefore passes both this test and is_generator_function.
    return mode && JSC::isAsyncFunctionOrAsyncGeneratorWrapperParseMode(*mode);
}

bool is_generator_function(JSValue value)
{
    auto mode = script_function_mode(value);
    return mode && JSC::isGeneratorOrAsyncGeneratorWrapperParseMode(*mode);
}

bool is_generator_object(JSValue value)
{
    return has_type(value, JSC::JSGeneratorType) || has_type(value, JSC::JSAsyncGeneratorType);
}

JSC::JSArrayBuffer* as_array_buffer(JSValue value)
{
    // The type check comes first because jsCast does not verify the class in release builds.
    // Shared and unshared buffers have the same cell type, so callers tell them apart with
    // isShared().
    return has_type(value, JSC::ArrayBufferType) ? JSC::jsCast<JSC::JSArrayBuffer*>(value.asCell()) : nullptr;
}

bool is_plain_array_buffer(JSValue value)
{
    JSC::JSArrayBuffer* buffer = as_array_buffer(value);
    return buffer && !buffer->isShared();
}

bool is_shared_array_buffer(JSValue value)
{
    JSC::JSArrayBuffer* buffer = as_array_buffer(value);
    return buffer && buffer->isShared();
}

bool is_any_array_buffer(JSValue value) { return as_array_buffer(value) != nullptr; }

bool is_typed_array(JSValue value)
{
    JSC::JSCell* cell = object_cell(value);
    // Relies on the engine's order of types: the typed arrays form one run that starts at
    // Int8ArrayType, with DataViewType right after it. DataView itself is excluded.
    return cell && cell->type() >= JSC::Int8ArrayType && cell->type() < JSC::DataViewType;
}

bool is_array_buffer_view(JSValue value)
{
    return is_typed_array(value) || has_type(value, JSC::DataViewType);
}

bool is_event_target(JSValue value)
{
    return value.isObject() && JSC::asObject(value)->inherits<web::JSEventTarget>();
}

// No value of this build is a Node-API external, a KeyObject or a CryptoKey: their classes do not
// exist yet.
bool never(JSValue) { return false; }

using Test = bool (*)(JSValue);
using GlobalTest = bool (*)(JSC::JSGlobalObject*, JSValue);

// Each test becomes a separate native function, since the engine's callback has no room for extra
// data. A missing argument reads as undefined, which the tests answer with false.
template<Test test>
JSC::EncodedJSValue predicate(JSC::JSGlobalObject*, JSC::CallFrame* frame)
{
    return JSValue::encode(JSC::jsBoolean(test(frame->argument(0))));
}

// The same wrapper for tests that also need a global, such as is_symbol_object, which makes a
// sample wrapper on its first call.
template<GlobalTest test>
JSC::EncodedJSValue global_predicate(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    return JSValue::encode(JSC::jsBoolean(test(global, frame->argument(0))));
}

// Accepts wrapper objects only: `Object(1)` gives true, the primitive 1 gives false.
bool is_boxed_primitive(JSC::JSGlobalObject* global, JSValue value)
{
    return has_type(value, JSC::NumberObjectType) || is_string_object(value) || has_type(value, JSC::BooleanObjectType)
        || is_bigint_object(value) || is_symbol_object(global, value);
}

struct Predicate {
    ASCIILiteral name;
    JSC::NativeFunction::Ptr function;
};

// The row order is the order of the named exports. Rows that use `never` still put a callable
// function in the module, one that answers false.
constexpr Predicate type_predicates[] = {
    { "isExternal"_s, predicate<never> },
    { "isDate"_s, predicate<is_type<JSC::JSDateType>> },
    { "isArgumentsObject"_s, predicate<is_arguments_object> },
    { "isBigIntObject"_s, predicate<is_bigint_object> },
    { "isBooleanObject"_s, predicate<is_type<JSC::BooleanObjectType>> },
    { "isNumberObject"_s, predicate<is_type<JSC::NumberObjectType>> },
    { "isStringObject"_s, predicate<is_string_object> },
    { "isSymbolObject"_s, global_predicate<is_symbol_object> },
    { "isNativeError"_s, predicate<is_type<JSC::ErrorInstanceType>> },
    { "isRegExp"_s, predicate<is_type<JSC::RegExpObjectType>> },
    { "isAsyncFunction"_s, predicate<is_async_function> },
    { "isGeneratorFunction"_s, predicate<is_generator_function> },
    { "isGeneratorObject"_s, predicate<is_generator_object> },
    { "isPromise"_s, predicate<is_type<JSC::JSPromiseType>> },
    { "isMap"_s, predicate<is_type<JSC::JSMapType>> },
    { "isSet"_s, predicate<is_type<JSC::JSSetType>> },
    { "isMapIterator"_s, predicate<is_type<JSC::JSMapIteratorType>> },
    { "isSetIterator"_s, predicate<is_type<JSC::JSSetIteratorType>> },
    { "isWeakMap"_s, predicate<is_type<JSC::JSWeakMapType>> },
    { "isWeakSet"_s, predicate<is_type<JSC::JSWeakSetType>> },
    { "isArrayBuffer"_s, predicate<is_plain_array_buffer> },
    { "isDataView"_s, predicate<is_type<JSC::DataViewType>> },
    { "isSharedArrayBuffer"_s, predicate<is_shared_array_buffer> },
    { "isProxy"_s, predicate<is_type<JSC::ProxyObjectType>> },
    { "isModuleNamespaceObject"_s, predicate<is_type<JSC::ModuleNamespaceObjectType>> },
    { "isAnyArrayBuffer"_s, predicate<is_any_array_buffer> },
    { "isBoxedPrimitive"_s, global_predicate<is_boxed_primitive> },
    { "isArrayBufferView"_s, predicate<is_array_buffer_view> },
    { "isTypedArray"_s, predicate<is_typed_array> },
    { "isUint8Array"_s, predicate<is_type<JSC::Uint8ArrayType>> },
    { "isUint8ClampedArray"_s, predicate<is_type<JSC::Uint8ClampedArrayType>> },
    { "isUint16Array"_s, predicate<is_type<JSC::Uint16ArrayType>> },
    { "isUint32Array"_s, predicate<is_type<JSC::Uint32ArrayType>> },
    { "isInt8Array"_s, predicate<is_type<JSC::Int8ArrayType>> },
    { "isInt16Array"_s, predicate<is_type<JSC::Int16ArrayType>> },
    { "isInt32Array"_s, predicate<is_type<JSC::Int32ArrayType>> },
    { "isFloat16Array"_s, predicate<is_type<JSC::Float16ArrayType>> },
    { "isFloat32Array"_s, predicate<is_type<JSC::Float32ArrayType>> },
    { "isFloat64Array"_s, predicate<is_type<JSC::Float64ArrayType>> },
    { "isBigInt64Array"_s, predicate<is_type<JSC::BigInt64ArrayType>> },
    { "isBigUint64Array"_s, predicate<is_type<JSC::BigUint64ArrayType>> },
    { "isKeyObject"_s, predicate<never> },
    { "isCryptoKey"_s, predicate<never> },
    { "isEventTarget"_s, predicate<is_event_target> },
};
// Adding or dropping a row stops the build until this count is changed as well, so the export list
// cannot shift unnoticed.
static_assert(std::size(type_predicates) == 44);

JSC::Identifier identifier(JSC::VM& vm, ASCIILiteral name)
{
    return JSC::Identifier::fromString(vm, name);
}

void generate_node_util_types(JSC::JSGlobalObject* global, const JSC::Identifier&, WTF::Vector<JSC::Identifier, 4>& names, JSC::MarkedArgumentBuffer& values)
{
    JSC::VM& vm = global->vm();
    // The size is a hint that reserves room for all the predicates at once.
    JSC::JSObject* object = JSC::constructEmptyObject(global, global->objectPrototype(), std::size(type_predicates));
    names.append(vm.propertyNames->defaultKeyword);
    values.append(object);
    for (const Predicate& row : type_predicates) {
        JSC::Identifier name = identifier(vm, row.name);
        // One function object goes both on the default object and into the named exports, so
        // `types.isDate` and the imported `isDate` are identical. The 1 is the function's
        // `length`.
        JSC::JSFunction* function = JSC::JSFunction::create(vm, global, 1, row.name, row.function, JSC::ImplementationVisibility::Public);
        object->putDirect(vm, name, function);
        names.append(name);
        values.append(function);
    }
}

// node:buffer's isUtf8 (here utf-8-validate's default export): the bytes of an ArrayBuffer (shared
// or not), or of a typed array's or DataView's window.
JSC::EncodedJSValue JSC_HOST_CALL_ATTRIBUTES utf8_validate(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue input = frame->argument(0);
    // Stays empty unless a branch below fills it, and empty input counts as valid.
    std::span<const uint8_t> bytes;
    if (JSC::JSArrayBuffer* buffer = as_array_buffer(input)) {
        JSC::ArrayBuffer* impl = buffer->impl();
        // Detachment is tested before the span is taken, since a detached buffer has no bytes left
        // to look at.
        if (impl->isDetached())
            return Host::throwErrorWithCode(global, scope, ErrorCode::ERR_INVALID_STATE, "Invalid state: Cannot validate on a detached buffer"_s);
        bytes = impl->span();
    } else if (is_array_buffer_view(input)) {
        auto* view = JSC::jsCast<JSC::JSArrayBufferView*>(input.asCell());
        if (view->isDetached())
            return JSC::throwVMTypeError(global, scope, "ArrayBufferView is detached"_s);
        // A view can fall outside its buffer when a resizable buffer shrinks. Its window then has
        // no bytes, so the answer is true and not an error.
        if (!view->isOutOfBounds())
            bytes = view->span();
    } else {
        return Host::throwErrorWithCode(global, scope, ErrorCode::ERR_INVALID_ARG_TYPE, "First argument must be an ArrayBufferView"_s);
    }
    // The empty test comes first because an empty span may have a null pointer. For example, the
    // bytes C3 A9 (one complete character) give true, while C3 alone is cut short and gives false.
    bool valid = bytes.empty() || ::simdutf::validate_utf8(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return JSValue::encode(JSC::jsBoolean(valid));
}

// `new utf8Validate(bytes)` checks its argument as a call does and answers an object, as `new` of a
// script function returning a boolean would: a constructor that answered the boolean would break
// the engine's rule that construction gives an object.
JSC::EncodedJSValue JSC_HOST_CALL_ATTRIBUTES construct_utf8_validate(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // Called only for its argument checks; the boolean is dropped. Constructing with the invalid
    // byte C3 still gives an object, while a wrong argument type throws as in a plain call.
    utf8_validate(global, frame);
    RETURN_IF_EXCEPTION(scope, {});
    return JSValue::encode(JSC::constructEmptyObject(global));
}

void generate_utf8_validate(JSC::JSGlobalObject* global, const JSC::Identifier&, WTF::Vector<JSC::Identifier, 4>& names, JSC::MarkedArgumentBuffer& values)
{
    JSC::VM& vm = global->vm();
    // The function has separate entries for call and construct; without the last argument `new`
    // would not reach construct_utf8_validate.
    JSC::JSFunction* function = JSC::JSFunction::create(vm, global, 1, "utf8Validate"_s, utf8_validate,
        JSC::ImplementationVisibility::Public, JSC::NoIntrinsic, construct_utf8_validate);
    names.append(vm.propertyNames->defaultKeyword);
    values.append(function);
}

void generate_abort_controller(JSC::JSGlobalObject* lexical, const JSC::Identifier&, WTF::Vector<JSC::Identifier, 4>& names, JSC::MarkedArgumentBuffer& values)
{
    // The constructors live in lazy slots, which only a runtime global has, so a plain engine
    // global is swapped for the main thread's here.
    Host::GlobalObject* global = generator_global(lexical);
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // Both constructors are fetched before anything is appended, so a failure in either leaves the
    // lists empty.
    JSValue controller = global->lazyValue(web::web_slots::abort_controller_constructor);
    RETURN_IF_EXCEPTION(scope, void());
    JSValue signal = global->lazyValue(web::web_slots::abort_signal_constructor);
    RETURN_IF_EXCEPTION(scope, void());
    const JSC::Identifier abort_signal = identifier(vm, "AbortSignal"_s);
    const JSC::Identifier abort_controller = identifier(vm, "AbortController"_s);
    // Four pairs follow. `default` and `AbortController` carry the same constructor, and
    // `__esModule` tells transpiled importers to read `default` instead of wrapping the module.
    names.append(vm.propertyNames->defaultKeyword);
    values.append(controller);
    names.append(abort_signal);
    values.append(signal);
    names.append(abort_controller);
    values.append(controller);
    names.append(identifier(vm, "__esModule"_s));
    values.append(JSC::jsBoolean(true));
    // So that require("abort-controller").AbortController and .default work on the constructor.
    JSC::JSObject* constructor = JSC::asObject(controller);
    // With only DontDelete set, the properties stay enumerable and writable but cannot be deleted.
    const unsigned attributes = static_cast<unsigned>(JSC::PropertyAttribute::DontDelete);
    // These go on the shared constructor itself, so they are also visible on the AbortController
    // that the global's lazy slot holds. A second run of the generator on the same global stores
    // the same values again.
    constructor->putDirect(vm, abort_signal, signal, attributes);
    constructor->putDirect(vm, abort_controller, controller, attributes);
    constructor->putDirect(vm, vm.propertyNames->defaultKeyword, controller, attributes);
}

}  // namespace

void register_value_check_modules()
{
    register_native_module(module_id::node_util_types, generate_node_util_types);
    // Other code obtains the predicates through the registry as well, at the time it asks, so
    // registering this source does not build the module.
    node::set_util_types_source([](Host::GlobalObject* global) { return require_id(global, module_id::node_util_types); });
    register_native_module(module_id::utf_8_validate, generate_utf8_validate);
    register_native_module(module_id::abort_controller, generate_abort_controller);
}

}  // namespace kiv::builtins
