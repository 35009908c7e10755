// The native FFI object behind `Kiv.FFI` and kiv:ffi: reading symbol declarations, dlopen,
// linkSymbols, cc, callbacks and viewSource. Each declared function gets its own compiled wrapper,
// entered by the engine as a host function, so a call is the engine's host call and the C call.

#include "ffi/ffi_binding.h"

#include <dlfcn.h>
#include <unistd.h>

#include <JavaScriptCore/BigIntObject.h>
#include <JavaScriptCore/CallFrame.h>
#include <JavaScriptCore/JSArrayBufferView.h>
#include <JavaScriptCore/JSBigInt.h>
#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/JSFunction.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <JavaScriptCore/StringObject.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "engine/argument_errors.h"
#include "engine/error_codes.h"
#include "engine/error_objects.h"
#include "engine/global_object.h"
#include "engine/kiv_namespace.h"
#include "engine/script_execution_context.h"
#include "ffi/ffi_library.h"
#include "ffi/ffi_library.generated.h"
#include "ffi/ffi_memory.h"
#include "napi/napi_env.h"
#include "standalone/payload_reader.h"

// These Node-API entry points are declared by hand with C linkage. The linker matches them by name
// only, so a signature that drifts from the definition would not be reported.
extern "C" napi_status napi_open_handle_scope(napi_env env, napi_handle_scope* result);
extern "C" napi_status napi_close_handle_scope(napi_env env, napi_handle_scope scope);

namespace kiv {
void register_ffi_classes();
}

namespace kiv::ffi {

using JSC::JSValue;
using namespace kiv::JSGlobalObject;

// After a throw the host function returns the empty value.
[[maybe_unused]] inline EncodedJSValue thrown(JsError) { return 0; }

namespace {

// ---- errors ----

EncodedJSValue error_value(JSC::JSGlobalObject* global, std::string_view message) { return create_error_instance(global, message); }
// Like its neighbours this only makes the error object. The caller decides its fate: dlopen and
// linkSymbols return it as their result, while cc passes it to throw_value.
EncodedJSValue type_error_value(JSC::JSGlobalObject* global, std::string_view message) { return create_error_with_code(global, ErrorCode::ERR_INVALID_ARG_TYPE, message); }
EncodedJSValue value_error(JSC::JSGlobalObject* global, std::string_view message) { return create_error_with_code(global, ErrorCode::ERR_INVALID_ARG_VALUE, message); }

std::string utf8_of(const WTF::String& text)
{
    auto bytes = text.utf8();
    // The length is passed explicitly so that a name with an embedded NUL character keeps all its
    // bytes instead of ending at the first zero.
    return std::string(bytes.data(), bytes.length());
}

// The outcome of reading a declaration: success, an error value for the script, or an exception.
struct ReadOutcome {
    // `error` holds a value only for Kind::error. For Kind::exception the exception is already
    // pending in the VM, so callers must return at once and must not make or throw another error
    // on top of it.
    enum class Kind : uint8_t { ok, error, exception } kind = Kind::ok;
    EncodedJSValue error = 0;
    static ReadOutcome fail(EncodedJSValue error) { return { Kind::error, error }; }
    static ReadOutcome thrown() { return { Kind::exception, 0 }; }
};

// ---- reading declarations ----

std::optional<int32_t> type_number(double value)
{
    // Truncated toward zero into 32 bits; NaN gives 0.
    int32_t number = std::isnan(value) ? 0 : value >= 2147483647.0 ? INT32_MAX : value <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(value);
    // After truncation the range check decides: 3.9 gives type 3, -0.5 gives 0 and is accepted, 20
    // is refused, and 1e12 is first clamped to INT32_MAX and then refused. Clamping comes first
    // because converting an out-of-range double to int32_t is undefined in C++.
    if (number < 0 || number > 19)
        return std::nullopt;
    return number;
}

// Reads one declaration in the fixed order args, threadsafe, returns, ptr. Each read may run a
// getter of the script, so an exception check follows it. The function neither names the symbol
// nor requires an address: read_symbols fills in the name, and dlopen and cc supply addresses
// later.
ReadOutcome read_descriptor(JSC::JSGlobalObject* global, JSC::JSObject* object, Descriptor& record)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    std::vector<ABIType> arguments;

    JSC::Identifier args_name = JSC::Identifier::fromString(vm, "args"_s);
    // An object without "args" declares a function of no arguments. A property that exists but
    // holds something other than an array, undefined included, is an error.
    bool has_args = object->hasProperty(global, args_name);
    RETURN_IF_EXCEPTION(scope, ReadOutcome::thrown());
    if (has_args) {
        JSValue list = object->get(global, args_name);
        RETURN_IF_EXCEPTION(scope, ReadOutcome::thrown());
        auto* array = JSC::jsDynamicCast<JSC::JSArray*>(list);
        if (!array)
            return ReadOutcome::fail(error_value(global, "Expected an object with \"args\" as an array"));
        // The length is taken once, before the loop, so a getter that grows the array while it is
        // being read adds no arguments.
        uint64_t length = array->length();
        for (uint64_t i = 0; i < length; ++i) {
            JSValue element = array->getIndex(global, i);
            RETURN_IF_EXCEPTION(scope, ReadOutcome::thrown());
            if (element.isNumber()) {
                // A number is taken as the ABI type itself, without a name lookup; this is the
                // only check before the cast to the enum.
                auto number = type_number(element.asNumber());
                if (!number)
                    return ReadOutcome::fail(error_value(global, "invalid ABI type"));
                arguments.push_back(static_cast<ABIType>(*number));
                continue;
            }
            WTF::String name;
            if (element.isString()) {
                name = element.toWTFString(global);
            } else if (auto* wrapper = JSC::jsDynamicCast<JSC::StringObject*>(element)) {
                // Takes the string stored inside a String object directly, so a toString that the
                // script put on the object is not called.
                name = wrapper->internalValue()->value(global);
            } else {
                return ReadOutcome::fail(error_value(global, "param must be a string (type name) or number"));
            }
            RETURN_IF_EXCEPTION(scope, ReadOutcome::thrown());
            std::string bytes = utf8_of(name);
            auto type = abi_type_by_name(bytes);
            if (!type)
                return ReadOutcome::fail(value_error(global, "Unknown type " + bytes));
            arguments.push_back(*type);
        }
    }

    JSValue threadsafe_value = object->get(global, JSC::Identifier::fromString(vm, "threadsafe"_s));
    RETURN_IF_EXCEPTION(scope, ReadOutcome::thrown());
    // Any truthy value turns this on, not just true. It has to be known before "returns" is
    // examined, because the two are checked against each other.
    bool threadsafe = threadsafe_value.toBoolean(global);

    ABIType returns = ABIType::void_;
    JSValue returns_value = object->get(global, JSC::Identifier::fromString(vm, "returns"_s));
    RETURN_IF_EXCEPTION(scope, ReadOutcome::thrown());
    // Undefined, null and the empty string all leave the return type at void, so the name lookup
    // below never sees an empty name.
    bool empty_string = returns_value.isString() && JSC::asString(returns_value)->length() == 0;
    if (!returns_value.isUndefinedOrNull() && !empty_string) {
        if (returns_value.isNumber()) {
            auto number = type_number(returns_value.asNumber());
            if (!number)
                return ReadOutcome::fail(error_value(global, "invalid ABI type"));
            returns = static_cast<ABIType>(*number);
        } else {
            // Unlike the elements of "args", any other value is converted to a string here. For an
            // object that can run script, hence the exception check before the name is used.
            WTF::String name = returns_value.toWTFString(global);
            RETURN_IF_EXCEPTION(scope, ReadOutcome::thrown());
            std::string bytes = utf8_of(name);
            auto type = abi_type_by_name(bytes);
            if (!type)
                return ReadOutcome::fail(value_error(global, "Unknown return type " + bytes));
            returns = *type;
        }
        // These checks need the resolved type, so they apply alike to types given by number and by
        // name.
        if (returns == ABIType::napi_env)
            return ReadOutcome::fail(error_value(global, "Cannot return napi_env to JavaScript"));
        if (returns == ABIType::buffer)
            return ReadOutcome::fail(error_value(global, "Cannot return a buffer to JavaScript (since byteLength and byteOffset are unknown)"));
        // A thread-safe callback is posted to another context and C continues without waiting, so
        // there is no result that could be handed back. FFI_Callback_threadsafe_call relies on
        // this rule when it returns undefined.
        if (returns != ABIType::void_ && threadsafe)
            return ReadOutcome::fail(error_value(global, "Threadsafe functions must return void"));
    }

    // The record is first touched here, after args, threadsafe and returns have been accepted. A
    // declaration refused earlier leaves it as it was. An exception from the "ptr" read below
    // leaves it reset and without an address.
    record.state = Descriptor::State::pending;
    record.entry = nullptr;
    record.failure.clear();
    record.code.reset();
    record.wrapper.reset();
    record.signature.arguments = std::move(arguments);
    record.signature.returns = returns;
    record.signature.threadsafe = threadsafe;
    record.has_pointer = false;
    record.symbol = nullptr;

    JSValue pointer = object->get(global, JSC::Identifier::fromString(vm, "ptr"_s));
    RETURN_IF_EXCEPTION(scope, ReadOutcome::thrown());
    uint64_t address = 0;
    if (pointer.isNumber()) {
        double number = pointer.asNumber();
        // Written as !(number > 0) so that NaN also gives 0, as negative numbers do. 4096.7
        // becomes 4096, and anything from 2 to the power 64 upward is clamped to UINT64_MAX,
        // because converting such a double would be undefined.
        address = !(number > 0) ? 0 : number >= 18446744073709551616.0 ? UINT64_MAX : static_cast<uint64_t>(number);
    } else if (pointer.isBigInt()) {
        address = JSC::JSBigInt::toBigUInt64(pointer);
    }
    // Address 0 counts as no address at all: has_pointer stays false, so dlopen looks the symbol
    // up by name and linkSymbols reports the field as missing.
    if (address) {
        record.symbol = reinterpret_cast<void*>(address);
        record.has_pointer = true;
    }
    return {};
}

// Turns each own enumerable string key of `symbols` into a named descriptor and appends it in
// property order. The first bad entry ends the reading. Entries read before it stay in `map`, so
// the caller must look at the outcome before using the map.
ReadOutcome read_symbols(JSC::JSGlobalObject* global, JSC::JSObject* symbols, DescriptorMap& map)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::PropertyNameArray names(vm, JSC::PropertyNameMode::Strings, JSC::PrivateSymbolMode::Exclude);
    symbols->getOwnPropertyNames(symbols, global, names, JSC::DontEnumPropertiesMode::Exclude);
    RETURN_IF_EXCEPTION(scope, ReadOutcome::thrown());
    map.reserve(names.size());
    for (const JSC::Identifier& name : names) {
        JSValue value = symbols->get(global, name);
        RETURN_IF_EXCEPTION(scope, ReadOutcome::thrown());
        std::string bytes = utf8_of(name.string());
        if (!value.isObject())
            return ReadOutcome::fail(value_error(global, "Expected an object for key \"" + bytes + "\""));
        auto record = std::make_unique<Descriptor>();
        ReadOutcome outcome = read_descriptor(global, JSC::asObject(value), *record);
        if (outcome.kind != ReadOutcome::Kind::ok)
            return outcome;
        // The property key becomes the C function's name. It is set after read_descriptor, which
        // leaves the name alone.
        record->signature.name = bytes;
        // Names are compared as UTF-8, the form in which they are looked up later. Should two keys
        // come out the same, the later record replaces the earlier one and takes over its
        // position, so a name occurs once in the map.
        auto existing = std::find_if(map.begin(), map.end(), [&](const auto& entry) { return entry.first == bytes; });
        if (existing != map.end())
            existing->second = std::move(record);
        else
            map.emplace_back(std::move(bytes), std::move(record));
    }
    return {};
}

bool any_napi(const DescriptorMap& map)
{
    // One function that uses Node-API is enough: the callers then fetch a single environment and
    // hand it to the compilation of the whole map.
    for (const auto& [name, record] : map) {
        if (record->signature.uses_napi())
            return true;
    }
    return false;
}

// ---- the Node-API environment of the FFI, one per global object ----

thread_local std::unordered_map<JSC::JSGlobalObject*, napi::NapiEnv*> napi_environments;

void* napi_environment(JSC::JSGlobalObject* global)
{
    // The environment is made on first use and then reused, so libraries and callbacks of one
    // global object on this thread share it. The map is thread-local and therefore needs no lock.
    auto found = napi_environments.find(global);
    if (found != napi_environments.end())
        return found->second;
    napi_module module {};
    module.nm_version = 8;
    module.nm_modname = "kiv:ffi";
    napi::NapiEnv* env = napi::NapiEnv::create(static_cast<Host::GlobalObject*>(global), module);
    napi_environments.emplace(global, env);
    return env;
}

extern "C" void* kiv_ffi_handle_scope_open(void* env, bool)
{
    // Stays null if opening fails, since the status is not passed on. The result is the opaque
    // `scope` argument that the closing function takes.
    napi_handle_scope scope = nullptr;
    napi_open_handle_scope(static_cast<napi_env>(env), &scope);
    return scope;
}

extern "C" void kiv_ffi_handle_scope_close(void* env, void* scope)
{
    napi_close_handle_scope(static_cast<napi_env>(env), static_cast<napi_handle_scope>(scope));
}

// What a closed library's functions enter instead of their wrappers.
JSC_DEFINE_HOST_FUNCTION(ffiClosedCall, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    WTF::String name;
    // The callee is the function that the script called, so its name is that of the declared
    // symbol. If the callee is not a JSFunction, the message carries an empty name.
    if (auto* callee = JSC::jsDynamicCast<JSC::JSFunction*>(frame->jsCallee()))
        name = callee->name(vm);
    JSC::throwException(global, scope, JSC::createError(global, makeString("Cannot call \""_s, name, "\": its library was closed"_s)));
    return {};
}

// ---- 64-bit conversions the generated code leaves to the runtime ----

extern "C" int64_t kiv_ffi_to_int64_slow(EncodedJSValue encoded)
{
    JSValue value = JSValue::decode(encoded);
    // A value that is no BigInt gives 0 rather than an error.
    return value.isBigInt() ? JSC::JSBigInt::toBigInt64(value) : 0;
}

extern "C" uint64_t kiv_ffi_to_uint64_slow(EncodedJSValue encoded)
{
    JSValue value = JSValue::decode(encoded);
    return value.isBigInt() ? JSC::JSBigInt::toBigUInt64(value) : 0;
}

// A thread-safe callback converts its arguments on the calling thread, where no engine cell may be
// made: a 64-bit value then arrives as a number.
bool on_engine_thread(JSC::JSGlobalObject* global) { return global->vm().currentThreadIsHoldingAPILock(); }

extern "C" EncodedJSValue kiv_ffi_int64_to_value_slow(void* global, int64_t value)
{
    // A null global or a thread that does not hold the VM's lock gets a double, which needs no
    // heap cell. Above 2 to the power 53 this rounds: 9007199254740993 arrives as
    // 9007199254740992. On the engine's thread the value is exact, as a BigInt.
    auto* object = static_cast<JSC::JSGlobalObject*>(global);
    if (!object || !on_engine_thread(object))
        return JSValue::encode(JSC::jsNumber(static_cast<double>(value)));
    return JSValue::encode(JSC::JSBigInt::makeHeapBigIntOrBigInt32(object, value));
}

extern "C" EncodedJSValue kiv_ffi_uint64_to_value_slow(void* global, uint64_t value)
{
    auto* object = static_cast<JSC::JSGlobalObject*>(global);
    if (!object || !on_engine_thread(object))
        return JSValue::encode(JSC::jsNumber(static_cast<double>(value)));
    return JSValue::encode(JSC::JSBigInt::makeHeapBigIntOrBigInt32(object, value));
}

// ---- callbacks entered from C ----

// A closed callback entered from C: zero for C, and for a script that called into that C on this
// thread an error (once per C call, as a throwing callback's).
EncodedJSValue call_closed(void)
{
    // The wrapper's own global was cleared when the callback closed, so the default one is asked
    // for instead. Without the lock nothing may be thrown into the VM, and null is the whole
    // answer.
    Host::GlobalObject* global = Host::defaultGlobalObject(nullptr);
    if (!global || !global->vm().currentThreadIsHoldingAPILock())
        return JSValue::encode(JSC::jsNull());
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // An error is thrown only if none is pending, so a C loop that calls the closed callback many
    // times leaves just the first. The topCallFrame test asks for script below this C call that
    // can receive it.
    if (!scope.exception() && vm.topCallFrame)
        JSC::throwException(global, scope, JSC::createError(global, "Cannot call a JSCallback after close()"_s));
    return JSValue::encode(JSC::jsNull());
}

// Runs the script function for a C call on the engine's thread. `arguments` are already encoded
// JSValues, and the result goes back encoded too. If the script throws, the exception stays
// pending for the script that called into C, while C itself receives an encoded null.
EncodedJSValue call_script(CallbackWrapper* wrapper, size_t count, const int64_t* arguments)
{
    // Must come before `global` is used, because closing clears both the global and the callback.
    if (wrapper->closed)
        return call_closed();
    JSC::JSGlobalObject* global = wrapper->global.get();
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // After a throw, later calls of the same C loop (qsort's comparisons) do not run script.
    if (scope.exception())
        return JSValue::encode(JSC::jsNull());
    JSValue callback = wrapper->callback.get();
    // The buffer is visible to the garbage collector, so cells among the arguments stay alive
    // until the call has been made.
    JSC::MarkedArgumentBuffer values;
    for (size_t i = 0; i < count; ++i)
        values.append(JSValue::decode(arguments[i]));
    auto call_data = JSC::getCallData(callback);
    JSValue result = JSC::call(global, callback, call_data, JSC::jsUndefined(), values);
    if (scope.exception())
        return JSValue::encode(JSC::jsNull());
    return JSValue::encode(result);
}

extern "C" int64_t FFI_Callback_call(void* context, size_t count, int64_t* arguments)
{
    return call_script(static_cast<CallbackWrapper*>(context), count, arguments);
}

// An entry for one fixed argument count: the count passed by the caller is ignored and the loop in
// call_script gets a constant. Code compiled with such an entry must therefore pass exactly that
// many values.
template<size_t count>
int64_t call_with_count(void* context, size_t, int64_t* arguments)
{
    return call_script(static_cast<CallbackWrapper*>(context), count, arguments);
}

using CallbackEntry = int64_t (*)(void*, size_t, int64_t*);
// Indexed by the number of declared arguments. Three arguments pick call_with_count<3>, while
// eight or more are outside the table and go through FFI_Callback_call, which reads the count at
// run time.
constexpr CallbackEntry fixed_count_entries[8] = {
    call_with_count<0>, call_with_count<1>, call_with_count<2>, call_with_count<3>,
    call_with_count<4>, call_with_count<5>, call_with_count<6>, call_with_count<7>,
};

// Any thread: copies the values and posts them to the owning context; C does not wait.
extern "C" int64_t FFI_Callback_threadsafe_call(void* context, size_t count, int64_t* arguments)
{
    auto* wrapper = static_cast<CallbackWrapper*>(context);
    // C may reuse or leave the argument array as soon as this function returns, so the task needs
    // its own copy.
    std::vector<int64_t> values(arguments, arguments + count);
    // Remembers which use of the wrapper this call belongs to. If the value is 5 now, closing
    // makes it 6 and reuse for another script function makes it 7; the task then finds 7 instead
    // of 5 and drops the call.
    uint32_t generation = wrapper->generation.load(std::memory_order_acquire);
    wrapper->ref();
    // Carries the reference taken just above into the task. Moving leaves the source null, so the
    // reference is released exactly once, and this happens in the destructor, whether the task
    // ran, returned early or was destroyed without running.
    struct Held {
        CallbackWrapper* wrapper;
        explicit Held(CallbackWrapper* w) : wrapper(w) {}
        Held(Held&& other) noexcept : wrapper(std::exchange(other.wrapper, nullptr)) {}
        ~Held()
        {
            if (wrapper)
                wrapper->release();
        }
    };
    ScriptExecutionContext::queueTaskById(wrapper->context_identifier, [held = Held(wrapper), values = std::move(values), generation](ScriptExecutionContext&) {
        CallbackWrapper* target = held.wrapper;
        // Closed since the call was posted (and maybe reused for another callback): dropped.
        if (target->closed || target->generation.load(std::memory_order_acquire) != generation)
            return;
        JSC::JSGlobalObject* global = target->global.get();
        JSC::VM& vm = global->vm();
        // The task calls into the engine itself, so it takes the lock before it touches cells or
        // runs script.
        JSC::JSLockHolder lock(vm);
        auto scope = DECLARE_CATCH_SCOPE(vm);
        JSValue callback = target->callback.get();
        JSC::MarkedArgumentBuffer list;
        for (int64_t value : values)
            list.append(JSValue::decode(value));
        JSC::call(global, callback, JSC::getCallData(callback), JSC::jsUndefined(), list);
        // No script is waiting for this call, so an exception has no one to travel to. It is
        // cleared, then reported as uncaught, and the event loop can continue with the next task.
        if (JSC::Exception* exception = scope.exception()) {
            scope.clearException();
            Host::GlobalObject::reportUncaughtExceptionAtEventLoop(global, exception);
        }
    });
    return JSValue::encode(JSC::jsUndefined());
}

// ---- compiling and binding declared functions ----

thread_local std::unordered_set<Descriptor*> live_callbacks;
// Closed callbacks by their code's text (declaration and global object): their code stays valid for
// C that still holds a pointer, and the next callback of the same text takes one over, so closing
// and making callbacks in a loop keeps as many as were open at once.
thread_local std::unordered_map<std::string, std::vector<Descriptor*>> closed_callbacks;

struct CompileError {
    std::string name;  // an error name outside the compiler ("TCCMissing")
};

// Leaves the record compiled or failed; an error name otherwise.
std::optional<CompileError> compile_descriptor(Descriptor& record, void* napi_env)
{
    // The source is printed from the signature, then compiled against record.symbol, so the
    // address must be set before this is called. An error name leaves the record pending; the two
    // other outcomes move it to compiled or failed.
    std::string source;
    print_function_source(record.signature, source);
    WrapperResult result = compile_wrapper(source, record.signature.name, record.symbol, napi_env);
    switch (result.kind) {
    case WrapperResult::Kind::error_name:
        return CompileError { std::move(result.message) };
    case WrapperResult::Kind::compiled:
        record.state = Descriptor::State::compiled;
        record.entry = result.entry;
        // Shared ownership, because each script function made from the record holds the code as
        // well. The memory goes when the last holder does, which may be long after the library was
        // closed.
        record.wrapper = std::make_shared<CompiledCode>(std::move(result.code));
        record.failure.clear();
        return std::nullopt;
    case WrapperResult::Kind::failed:
        record.state = Descriptor::State::failed;
        record.failure = std::move(result.message);
        return std::nullopt;
    }
    return std::nullopt;
}

JSC::JSFunction* symbol_function(JSC::JSGlobalObject* global, const std::string& name, const Descriptor& record)
{
    JSC::VM& vm = global->vm();
    // The compiled wrapper has the engine's host function signature and is entered directly, with
    // no dispatcher in between. It serves as both the call and the construct entry, and the
    // function's length is the number of declared arguments.
    auto entry = reinterpret_cast<JSC::NativeFunction::Ptr>(record.entry);
    JSC::JSFunction* function = JSC::JSFunction::create(vm, global, static_cast<unsigned>(record.signature.arguments.size()),
        WTF::String::fromUTF8(std::span(name.data(), name.size())), JSC::NativeFunction(entry), JSC::ImplementationVisibility::Public,
        JSC::NoIntrinsic, JSC::NativeFunction(entry));
    // The C symbol's address, so a declared function can be handed to C as a function pointer.
    function->putDirect(vm, JSC::Identifier::fromString(vm, "ptr"_s), JSC::jsNumber(static_cast<double>(reinterpret_cast<uintptr_t>(record.symbol))),
        static_cast<unsigned>(JSC::PropertyAttribute::ReadOnly));
    // The function enters the wrapper until it is collected, even after its library closed.
    vm.heap.addFinalizer(function, [code = record.wrapper](JSC::JSCell*) {});
    return function;
}

// Binds every compiled descriptor as a function of `symbols`; an error value for the first that failed.
EncodedJSValue compile_and_bind(JSC::JSGlobalObject* global, DescriptorMap& map, JSC::JSObject* symbols, std::string_view path, bool with_path, bool translating)
{
    JSC::VM& vm = global->vm();
    // The environment is made only when a declared type needs it; otherwise the wrappers are
    // compiled with null.
    void* env = any_napi(map) ? napi_environment(global) : nullptr;
    for (auto& [name, record] : map) {
        // The first failure stops the loop. Functions bound before it are already on `symbols`, so
        // the caller must then discard that object instead of handing it to the script.
        if (auto failure = compile_descriptor(*record, env)) {
            std::string message = failure->name + (translating ? " when translating symbol \"" : " when compiling symbol \"") + name + "\"";
            if (with_path)
                message += " in \"" + std::string(path) + "\"";
            return type_error_value(global, message);
        }
        if (record->state == Descriptor::State::pending)
            return error_value(global, "Failed to compile (nothing happend!)");
        if (record->state == Descriptor::State::failed)
            return error_value(global, record->failure);
        symbols->putDirect(vm, JSC::Identifier::fromString(vm, WTF::String::fromUTF8(std::span(name.data(), name.size()))), symbol_function(global, name, *record));
    }
    // The empty value means success here. Callers test the result as a condition, which works
    // because an error value is never zero.
    return 0;
}

JSC::JSObject* new_symbols_object(JSC::JSGlobalObject* global, size_t count)
{
    // The count only sizes the object's storage in advance. With 100 symbols, 62 slots are
    // reserved and the other properties are still added.
    return JSC::constructEmptyObject(global, global->objectPrototype(), static_cast<unsigned>(std::min<size_t>(count, 62)));
}

EncodedJSValue library_object(JSC::JSGlobalObject* global, std::unique_ptr<FFILibrary> library, JSC::JSObject* symbols)
{
    // From here the script wrapper owns the library, and finalize deletes it. The symbols object
    // is cached on the wrapper, so reading the property gives the same functions every time.
    EncodedJSValue wrapper = FFI__create(global, library.release());
    FFI__symbolsSetCachedValue(wrapper, global, JSValue::encode(symbols));
    return wrapper;
}

// Makes an absolute path without touching the file system, so symbolic links are not followed.
// With the working directory /work/app, "../lib/./x.dylib" becomes "/work/lib/x.dylib". The result
// is empty if the working directory cannot be read.
std::string joined_with_cwd(const std::string& path)
{
    std::string joined;
    if (path.empty() || path.front() != '/') {
        char directory[PATH_MAX];
        if (!getcwd(directory, sizeof directory))
            return {};
        joined = directory;
        joined.push_back('/');
    }
    joined += path;
    // Normalise "." and ".." segments.
    std::vector<std::string_view> parts;
    // The segments collected in `parts` are views into `joined`, so that string must not change
    // until the result has been built.
    std::string_view rest = joined;
    while (!rest.empty()) {
        size_t slash = rest.find('/');
        std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            // A ".." at the root has nothing to remove and is dropped, so "/../a" gives "/a".
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string normalised;
    for (std::string_view part : parts)
        normalised.append("/").append(part);
    return normalised.empty() ? "/" : normalised;
}

// The symbols of dlopen and linkSymbols; the value to return when they cannot be read.
std::optional<EncodedJSValue> read_library_symbols(JSC::JSGlobalObject* global, JSC::JSObject* symbols, DescriptorMap& map)
{
    ReadOutcome outcome = read_symbols(global, symbols, map);
    // A filled optional tells the caller to stop, even when the value in it is empty: that is the
    // host function's return value while an exception is pending. Only nullopt means that the map
    // can be used.
    if (outcome.kind == ReadOutcome::Kind::exception)
        return EncodedJSValue {};
    if (outcome.kind == ReadOutcome::Kind::error)
        return outcome.error;
    if (map.empty())
        return type_error_value(global, "Expected at least one symbol");
    return std::nullopt;
}

// Opens a library, finds the address of each declared symbol and binds the compiled wrappers.
// Missing arguments and a null path throw, as do exceptions from the script's own getters. Other
// failures come back as an error object, so the caller has to examine the result.
JSC_DEFINE_HOST_FUNCTION(ffiDlopen, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (frame->argumentCount() < 1)
        return thrown(throw_message(global, "Missing argument"));
    JSValue path_value = frame->uncheckedArgument(0);
    if (path_value.isUndefinedOrNull())
        return thrown(throw_message(global, "Expected string"));
    WTF::String path_text = path_value.toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    if (frame->argumentCount() < 2)
        return thrown(throw_message(global, "Missing argument"));
    std::string path = utf8_of(path_text);
    JSValue symbols_value = frame->uncheckedArgument(1);
    if (!symbols_value.isObject())
        return type_error_value(global, "Expected an options object with symbol names");
    // In a standalone program the path may name an embedded library. dlopen needs a real file, so
    // the library is written to a temporary one and `path` is replaced; later error messages then
    // show the temporary path.
    if (const standalone::ModuleGraph* graph = standalone::ModuleGraph::installed())
        if (std::optional<std::string> extracted = graph->extract_to_temp_file(path, "dylib"))
            path = std::move(*extracted);
    if (path.empty())
        return type_error_value(global, "Invalid library name");

    // The declarations are read before the library is opened. Reading runs script and can fail,
    // and at this point there is no handle yet to close.
    DescriptorMap map;
    if (auto failure = read_library_symbols(global, JSC::asObject(symbols_value), map))
        return *failure;

    // The path is first tried as given, which lets the loader search for a bare name. Only if that
    // fails is it tried as an absolute path from the working directory. A path of 1024 bytes or
    // more skips the first try but may pass the second if normalising shortens it.
    void* handle = path.size() < 1024 ? dlopen(path.c_str(), RTLD_LAZY) : nullptr;
    if (!handle) {
        std::string joined = joined_with_cwd(path);
        if (!joined.empty() && joined.size() < 1024)
            handle = dlopen(joined.c_str(), RTLD_LAZY);
    }
    if (!handle) {
        // dlerror describes the latest failure, so after a second attempt the reason is about the
        // joined path, although the message names `path`. If no attempt was made there may be no
        // reason, hence the fallback text.
        const char* reason = dlerror();
        SystemError error;
        error.code = "ERR_DLOPEN_FAILED";
        error.syscall = "dlopen";
        error.message = "Failed to open library \"" + path + "\": " + (reason && *reason ? reason : "unknown error");
        return SystemError__toErrorInstance(&error, global);
    }

    JSC::JSObject* symbols = new_symbols_object(global, map.size());
    // While the wrappers are compiled, the symbols object is held only by this C++ frame. The
    // scope keeps the collector from taking it before the library object refers to it.
    JSC::EnsureStillAliveScope keep(symbols);
    for (auto& [name, record] : map) {
        // A declaration with its own "ptr" keeps that address and is not looked up, so one library
        // object can mix exported symbols with plain addresses.
        if (record->has_pointer)
            continue;
        void* address = dlsym(handle, name.c_str());
        if (!address) {
            // Until the FFILibrary is made below, nothing owns the handle, so each failing return
            // has to close it.
            dlclose(handle);
            return type_error_value(global, "Symbol \"" + name + "\" not found in \"" + path + "\"");
        }
        record->symbol = address;
        record->has_pointer = true;
    }
    if (EncodedJSValue failure = compile_and_bind(global, map, symbols, path, true, false)) {
        // The functions bound so far hang only on `symbols`, which is not returned, so no script
        // can enter the library after it is unloaded. The records go first, then the code that
        // their symbols point into.
        map.clear();
        dlclose(handle);
        return failure;
    }
    auto library = std::make_unique<FFILibrary>();
    library->has_handle = true;
    library->handle = handle;
    library->descriptors = std::move(map);
    return library_object(global, std::move(library), symbols);
}

JSC_DEFINE_HOST_FUNCTION(ffiLinkSymbols, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    if (frame->argumentCount() < 1)
        return thrown(throw_message(global, "Missing argument"));
    JSValue symbols_value = frame->uncheckedArgument(0);
    if (!symbols_value.isObject())
        return type_error_value(global, "Expected an options object with symbol names");
    // There is no library to open here; each address comes from the script. The resulting object
    // therefore owns only the records and their wrappers, and closing it unloads nothing.
    DescriptorMap map;
    if (auto failure = read_library_symbols(global, JSC::asObject(symbols_value), map))
        return *failure;
    JSC::JSObject* symbols = new_symbols_object(global, map.size());
    JSC::EnsureStillAliveScope keep(symbols);
    for (auto& [name, record] : map) {
        // All declarations are checked before the first is compiled. A "ptr" of 0, a negative
        // number or a value of another type reads as no address, and so ends in this message too.
        if (!record->has_pointer)
            return type_error_value(global, "Symbol \"" + name + "\" is missing a \"ptr\" field. When using linkSymbols() or CFunction(), you must provide a \"ptr\" field with the memory address of the native function.");
    }
    if (EncodedJSValue failure = compile_and_bind(global, map, symbols, {}, false, false))
        return failure;
    auto library = std::make_unique<FFILibrary>();
    library->descriptors = std::move(map);
    return library_object(global, std::move(library), symbols);
}

// ---- cc ----

// A string or an array of strings; false (error thrown) otherwise.
bool read_string_list(JSC::JSGlobalObject* global, JSC::JSObject* options, const char* option, std::vector<std::string>& out)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue value = options->get(global, JSC::Identifier::fromString(vm, WTF::String::fromLatin1(option)));
    RETURN_IF_EXCEPTION(scope, false);
    // An absent option is valid and leaves `out` as it was, so a caller that requires a value must
    // check for an empty list itself, as cc does for "source".
    if (value.isUndefinedOrNull())
        return true;
    if (value.isString()) {
        WTF::String text = value.toWTFString(global);
        RETURN_IF_EXCEPTION(scope, false);
        out.push_back(utf8_of(text));
        return true;
    }
    if (auto* array = JSC::jsDynamicCast<JSC::JSArray*>(value)) {
        // The length is read again on every pass, because fetching an element may run a getter
        // that changes the array.
        for (uint64_t i = 0; i < array->length(); ++i) {
            JSValue element = array->getIndex(global, i);
            RETURN_IF_EXCEPTION(scope, false);
            if (!element.isString()) {
                // The message names the offending element, for example "source[1]" for the second
                // entry.
                throw_invalid_arg_type_received(global, std::string(option) + "[" + std::to_string(i) + "]", "string", JSValue::encode(element));
                return false;
            }
            out.push_back(utf8_of(element.toWTFString(global)));
        }
        return true;
    }
    throw_invalid_arg_type_received(global, option, "string or array of strings", JSValue::encode(value));
    return false;
}

// Compiles C sources in memory and binds the declared functions found in them. In contrast to
// dlopen and linkSymbols, errors are thrown here, including the error values that the shared
// reading and binding helpers return.
JSC_DEFINE_HOST_FUNCTION(ffiCc, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // A missing argument reads as undefined and gets the same message as any other value that is
    // not an object.
    JSValue options_value = frame->argument(0);
    if (!options_value.isObject())
        return thrown(throw_message(global, "Expected object"));
    JSC::JSObject* options = JSC::asObject(options_value);

    JSValue symbols_value = options->get(global, JSC::Identifier::fromString(vm, "symbols"_s));
    RETURN_IF_EXCEPTION(scope, {});
    if (!symbols_value.isObject())
        return thrown(throw_invalid_arg_type_received(global, "symbols", "object", JSValue::encode(symbols_value)));
    DescriptorMap map;
    ReadOutcome outcome = read_symbols(global, JSC::asObject(symbols_value), map);
    if (outcome.kind == ReadOutcome::Kind::exception)
        return {};
    if (outcome.kind == ReadOutcome::Kind::error)
        return thrown(throw_value(global, outcome.error));
    if (map.empty())
        return thrown(throw_message(global, "Expected at least one exported symbol"));

    CompileOptions compile;
    if (!read_string_list(global, options, "library", compile.libraries))
        return {};
    // A string replaces the default options, while an array adds to them: ["-O2", "", "-g"] gives
    // the defaults followed by " -O2 -g". An empty string leaves has_flags unset, as if the option
    // were absent.
    JSValue flags = options->get(global, JSC::Identifier::fromString(vm, "flags"_s));
    RETURN_IF_EXCEPTION(scope, {});
    if (flags.isString()) {
        std::string text = utf8_of(flags.toWTFString(global));
        if (!text.empty()) {
            compile.has_flags = true;
            compile.flags = text;
        }
    } else if (auto* array = JSC::jsDynamicCast<JSC::JSArray*>(flags)) {
        compile.has_flags = true;
        compile.flags = default_cc_options;
        for (uint64_t i = 0; i < array->length(); ++i) {
            JSValue element = array->getIndex(global, i);
            RETURN_IF_EXCEPTION(scope, {});
            if (!element.isString())
                return thrown(throw_invalid_arg_type_received(global, "flags", "array of strings", JSValue::encode(element)));
            std::string text = utf8_of(element.toWTFString(global));
            if (!text.empty())
                compile.flags.append(" ").append(text);
        }
    } else if (!flags.isUndefinedOrNull()) {
        return thrown(throw_invalid_arg_type_received(global, "flags", "string", JSValue::encode(flags)));
    }
    JSValue define = options->get(global, JSC::Identifier::fromString(vm, "define"_s));
    RETURN_IF_EXCEPTION(scope, {});
    // A "define" that is not an object is ignored. Only string values are carried over; a key with
    // any other value is passed with an empty text.
    if (define.isObject()) {
        JSC::JSObject* defines = JSC::asObject(define);
        JSC::PropertyNameArray names(vm, JSC::PropertyNameMode::Strings, JSC::PrivateSymbolMode::Exclude);
        defines->getOwnPropertyNames(defines, global, names, JSC::DontEnumPropertiesMode::Exclude);
        RETURN_IF_EXCEPTION(scope, {});
        for (const JSC::Identifier& name : names) {
            JSValue value = defines->get(global, name);
            RETURN_IF_EXCEPTION(scope, {});
            compile.defines.emplace_back(utf8_of(name.string()), value.isString() ? utf8_of(value.toWTFString(global)) : std::string());
        }
    }
    if (!read_string_list(global, options, "include", compile.include_dirs))
        return {};
    if (!read_string_list(global, options, "source", compile.sources))
        return {};
    if (compile.sources.empty())
        return thrown(throw_message(global, "Expected source to be a string to a file path"));
    // The order matters: compile_sources gives back the addresses by position, and the loop after
    // the compilation assigns addresses[i] to the i-th entry of the map. The map must not change
    // in between.
    for (const auto& [name, record] : map)
        compile.symbol_names.push_back(name);
    if (any_napi(map))
        compile.napi_env = napi_environment(global);

    CompileResult result = compile_sources(compile);
    switch (result.kind) {
    // The compiler's messages are gathered into a single error, headed by their number and the
    // first source file, even if a later file caused them.
    case CompileResult::Kind::deferred_errors: {
        std::string message = std::to_string(result.errors.size()) + " errors while compiling " + compile.sources.front() + "\n";
        for (const std::string& line : result.errors)
            message += line + "\n";
        return thrown(throw_message(global, message));
    }
    case CompileResult::Kind::missing_symbol:
        return thrown(throw_message(global, result.missing + " is missing from " + compile.sources.front() + ". Was it included in the source code?"));
    case CompileResult::Kind::failed_to_compile:
        return thrown(throw_message(global, "TinyCC failed to compile"));
    case CompileResult::Kind::out_of_memory:
        JSC::throwOutOfMemoryError(global, scope);
        return {};
    case CompileResult::Kind::ok:
        break;
    }
    for (size_t i = 0; i < map.size(); ++i) {
        map[i].second->symbol = result.addresses[i];
        map[i].second->has_pointer = true;
    }
    JSC::JSObject* symbols = new_symbols_object(global, map.size());
    JSC::EnsureStillAliveScope keep(symbols);
    // On failure the compiled C code is released with `result` when this function returns. That is
    // possible because the functions bound so far were never given to the script.
    if (EncodedJSValue failure = compile_and_bind(global, map, symbols, {}, false, true))
        return thrown(throw_value(global, failure));
    auto library = std::make_unique<FFILibrary>();
    library->descriptors = std::move(map);
    // The wrappers jump into this code, so the library keeps it until it is closed. If it stayed
    // in `result`, it would be freed on return while the functions are in use.
    library->cc_state = std::move(result.code);
    return library_object(global, std::move(library), symbols);
}

// ---- callbacks ----

JSC_DEFINE_HOST_FUNCTION(ffiCallback, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    if (frame->argumentCount() < 2)
        return thrown(throw_message(global, "Missing argument"));
    JSValue options = frame->uncheckedArgument(0);
    JSValue function = frame->uncheckedArgument(1);
    if (!options.isObject())
        return type_error_value(global, "Expected object");
    if (function.isUndefinedOrNull() || !function.isCallable())
        return type_error_value(global, "Expected callback function");
    // This descriptor is only a candidate. If a closed callback of the same kind can be taken
    // over, it serves just to print the key and is then thrown away.
    auto record = std::make_unique<Descriptor>();
    ReadOutcome outcome = read_descriptor(global, JSC::asObject(options), *record);
    if (outcome.kind == ReadOutcome::Kind::exception)
        return {};
    if (outcome.kind == ReadOutcome::Kind::error)
        return outcome.error;

    std::string key;
    // The key is the source text printed with 0 as the wrapper's address, so it depends on the
    // declaration and the global object alone. Two callbacks with equal keys need the same code,
    // apart from the wrapper that it passes.
    print_callback_source(record->signature, reinterpret_cast<uintptr_t>(global), 0, key);
    auto pool = closed_callbacks.try_emplace(std::move(key)).first;
    Descriptor* kept = nullptr;
    // Reuse takes the most recently closed callback and compiles nothing. C code that still holds
    // its old pointer will from now on reach the new script function.
    if (!pool->second.empty()) {
        kept = pool->second.back();
        pool->second.pop_back();
    } else {
        auto* wrapper = new CallbackWrapper;
        record->callback = wrapper;
        std::string source;
        // This second printing contains the real wrapper address, so the compiled code passes its
        // own wrapper as the context. The wrapper must not move while that code can be entered.
        print_callback_source(record->signature, reinterpret_cast<uintptr_t>(global), reinterpret_cast<uintptr_t>(wrapper), source);
        bool napi = false;
        for (ABIType type : record->signature.arguments)
            napi = napi || is_napi_type(type);
        const size_t count = record->signature.arguments.size();
        // The entry is fixed at compile time. A thread-safe declaration always goes through the
        // posting entry, whatever its argument count; the others use the table for up to seven
        // arguments.
        CallbackEntry entry = record->signature.threadsafe ? FFI_Callback_threadsafe_call : count < 8 ? fixed_count_entries[count] : FFI_Callback_call;
        WrapperResult result = compile_callback(source, reinterpret_cast<const void*>(entry), napi ? napi_environment(global) : nullptr);
        switch (result.kind) {
        case WrapperResult::Kind::error_name:
            return error_value(global, "Out of memory");
        case WrapperResult::Kind::failed:
            return error_value(global, result.message);
        case WrapperResult::Kind::compiled:
            break;
        }
        record->state = Descriptor::State::compiled;
        record->entry = result.entry;
        record->code = std::move(result.code);
        // Points at the key stored in the map. Elements of an unordered_map keep their address
        // when it rehashes, so the pointer stays good as long as the entry is not erased.
        record->pool_key = &pool->first;
        // Ownership leaves the unique_ptr for good: from now on the descriptor is in
        // live_callbacks or in closed_callbacks, and it is not deleted when the callback closes.
        kept = record.release();
    }
    CallbackWrapper* wrapper = kept->callback;
    // A new and a reused wrapper are filled in the same way. `closed` is reset only after the
    // function, the global and the context are in place, so an open wrapper has all three.
    wrapper->callback.set(vm, function);
    wrapper->global.set(vm, global);
    wrapper->context_identifier = static_cast<Host::GlobalObject*>(global)->scriptExecutionContextId();
    wrapper->closed = false;
    // Thread-safe calls posted while the slot was closed belong to nobody.
    wrapper->generation.fetch_add(1, std::memory_order_acq_rel);
    live_callbacks.insert(kept);

    JSC::JSObject* object = JSC::constructEmptyObject(global, global->objectPrototype(), 2);
    object->putDirect(vm, JSC::Identifier::fromString(vm, "ptr"_s), JSC::jsNumber(static_cast<double>(reinterpret_cast<uintptr_t>(kept->entry))));
    // "ctx" is the descriptor's address, the value that closeCallback expects back. "ptr" is what
    // C calls.
    object->putDirect(vm, JSC::Identifier::fromString(vm, "ctx"_s), JSC::jsNumber(static_cast<double>(reinterpret_cast<uintptr_t>(kept))));
    return JSValue::encode(object);
}

JSC_DEFINE_HOST_FUNCTION(ffiCloseCallback, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    if (frame->argumentCount() < 1)
        return thrown(throw_message(global, "Missing argument"));
    JSValue context = frame->uncheckedArgument(0);
    double number = context.isNumber() ? context.asNumber() : 0;
    // The number is only a candidate address. NaN, negative numbers and anything from 2 to the
    // power 64 upward become null. The pointer is not followed until it has been found among the
    // live callbacks.
    auto* record = reinterpret_cast<Descriptor*>(static_cast<uintptr_t>(number > 0 && number < 18446744073709551616.0 ? static_cast<uint64_t>(number) : 0));
    // Only a live callback of this thread closes; anything else (one closed already) is left alone.
    if (!live_callbacks.erase(record))
        return JSValue::encode(JSC::jsUndefined());
    CallbackWrapper* wrapper = record->callback;
    // Closing marks the wrapper and raises the generation, so calls already posted are dropped,
    // and then lets go of the script function and global for the collector. The compiled code
    // stays in place, which lets a late call from C reach call_closed.
    wrapper->closed = true;
    wrapper->generation.fetch_add(1, std::memory_order_acq_rel);
    wrapper->callback.clear();
    wrapper->global.clear();
    // Puts the descriptor where the next callback with the same key will look. The entry exists
    // already, since it was made when the callback was created.
    closed_callbacks[*record->pool_key].push_back(record);
    return JSValue::encode(JSC::jsUndefined());
}

// ---- viewSource ----

JSC_DEFINE_HOST_FUNCTION(ffiViewSource, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    if (frame->argumentCount() < 1)
        return thrown(throw_message(global, "Missing argument"));
    JSValue first = frame->uncheckedArgument(0);
    bool is_callback = frame->argumentCount() > 1 && frame->uncheckedArgument(1).toBoolean(global);
    if (is_callback) {
        if (!first.isObject())
            return type_error_value(global, "Expected an object");
        // The second argument, if truthy, selects a single callback declaration instead of an
        // object of symbols. The source is only printed, nothing is compiled, so no address is
        // needed.
        Descriptor record;
        ReadOutcome outcome = read_descriptor(global, JSC::asObject(first), record);
        if (outcome.kind == ReadOutcome::Kind::exception)
            return {};
        if (outcome.kind == ReadOutcome::Kind::error)
            return outcome.error;
        // A callback declaration carries no name of its own, so the printed source gets a fixed
        // one. The two zeros below stand in place of the global's and the wrapper's addresses.
        record.signature.name = "my_callback_function";
        std::string source;
        print_callback_source(record.signature, 0, 0, source);
        return JSValue::encode(JSC::jsString(vm, WTF::String::fromUTF8(std::span(source.data(), source.size()))));
    }
    if (!first.isObject())
        return type_error_value(global, "Expected an options object with symbol names");
    DescriptorMap map;
    ReadOutcome outcome = read_symbols(global, JSC::asObject(first), map);
    if (outcome.kind == ReadOutcome::Kind::exception)
        return {};
    if (outcome.kind == ReadOutcome::Kind::error)
        return outcome.error;
    // Every new string may trigger a collection. This buffer keeps the earlier ones alive until
    // the array holds them. The texts follow the order of the declarations, and an object without
    // symbols gives an empty array.
    JSC::MarkedArgumentBuffer texts;
    for (auto& [name, record] : map) {
        std::string source;
        print_function_source(record->signature, source);
        texts.append(JSC::jsString(vm, WTF::String::fromUTF8(std::span(source.data(), source.size()))));
    }
    return JSValue::encode(JSC::constructArray(global, static_cast<JSC::ArrayAllocationProfile*>(nullptr), texts));
}

// ---- the native object ----

void set_up_once()
{
    // Runs once per process, from whichever of make_ffi_object and create_cc_function comes first.
    // Both call it before a script can reach a function that compiles a wrapper, so the layout and
    // the helper addresses are in place by then.
    static std::once_flag once;
    std::call_once(once, [] {
        // The values are taken from the engine's own headers, so a change of its cell or call
        // frame layout is picked up by rebuilding instead of by editing numbers here.
        EngineLayout layout;
        layout.pointer_offset_to_arguments = static_cast<int>(JSC::CallFrameSlot::firstArgument);
        layout.array_buffer_view_offset_of_length = static_cast<int>(JSC::JSArrayBufferView::offsetOfLength());
        layout.array_buffer_view_offset_of_vector = static_cast<int>(JSC::JSArrayBufferView::offsetOfVector());
        layout.cell_offset_of_type = static_cast<int>(JSC::JSCell::typeInfoTypeOffset());
        layout.typed_array_type_min = static_cast<int>(JSC::FirstTypedArrayType);
        layout.typed_array_type_max = static_cast<int>(JSC::LastTypedArrayType);
        set_engine_layout(layout);
        RuntimeSymbols symbols;
        symbols.napi_handle_scope_open = reinterpret_cast<const void*>(&kiv_ffi_handle_scope_open);
        symbols.napi_handle_scope_close = reinterpret_cast<const void*>(&kiv_ffi_handle_scope_close);
        symbols.to_int64_slow = reinterpret_cast<const void*>(&kiv_ffi_to_int64_slow);
        symbols.to_uint64_slow = reinterpret_cast<const void*>(&kiv_ffi_to_uint64_slow);
        symbols.int64_to_value_slow = reinterpret_cast<const void*>(&kiv_ffi_int64_to_value_slow);
        symbols.uint64_to_value_slow = reinterpret_cast<const void*>(&kiv_ffi_uint64_to_value_slow);
        set_runtime_symbols(symbols);
    });
}

void put_function(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSObject* object, ASCIILiteral name, unsigned length, JSC::NativeFunction::Ptr function)
{
    object->putDirect(vm, JSC::Identifier::fromString(vm, name), JSC::JSFunction::create(vm, global, length, name, function, JSC::ImplementationVisibility::Public));
}

JSValue make_ffi_object(Host::GlobalObject* global, JSC::JSObject*)
{
    set_up_once();
    JSC::VM& vm = global->vm();
    // Room for the nine functions and the "read" object. "cc" is not among them;
    // create_cc_function makes it separately.
    JSC::JSObject* object = JSC::constructEmptyObject(global, global->objectPrototype(), 10);
    put_function(vm, global, object, "viewSource"_s, 1, ffiViewSource);
    put_function(vm, global, object, "dlopen"_s, 1, ffiDlopen);
    put_function(vm, global, object, "callback"_s, 1, ffiCallback);
    put_function(vm, global, object, "linkSymbols"_s, 1, ffiLinkSymbols);
    put_function(vm, global, object, "toBuffer"_s, 1, ffiToBuffer);
    put_function(vm, global, object, "toArrayBuffer"_s, 1, ffiToArrayBuffer);
    put_function(vm, global, object, "closeCallback"_s, 1, ffiCloseCallback);
    put_function(vm, global, object, "CString"_s, 1, ffiCString);
    put_function(vm, global, object, "ptr"_s, 1, ffiPtr);
    object->putDirect(vm, JSC::Identifier::fromString(vm, "read"_s), create_read_object(global));
    return object;
}

}  // namespace

void CallbackWrapper::release()
{
    // fetch_sub returns the count before the subtraction, so 1 means that this was the last
    // reference. The acquire and release ordering makes the other holders' writes visible before
    // the object is destroyed.
    if (references.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    global.clear();
    callback.clear();
    delete this;
}

HostCallResult FFILibrary::close(JSC::JSGlobalObject*, JSC::CallFrame*)
{
    // A second close finds `closed` set and does nothing, so the script may call it repeatedly.
    release_everything();
    return HostCallResult::ok(JSValue::encode(JSC::jsUndefined()));
}

void FFILibrary::release_everything()
{
    if (closed)
        return;
    // Set before any work is done, so this runs at most once for a library, and finalize can tell
    // whether anything is left to keep.
    closed = true;
    // Functions made from this library now throw instead of entering freed code. Should a wrapper
    // not be writable, the library stays loaded so that its function keeps working instead.
    bool redirected = true;
    for (auto& [name, record] : descriptors) {
        // The call stands to the left of the &&, so every wrapper is redirected even after one of
        // them failed. Otherwise the remaining functions would go on entering the library.
        if (record->wrapper)
            redirected = redirect_entry(record->entry, reinterpret_cast<const void*>(&ffiClosedCall)) && redirected;
    }
    // Moving the records and the C code into heap objects that are never deleted keeps them for
    // the life of the process. The handle is forgotten without dlclose, so the addresses in the
    // wrappers stay valid.
    if (!redirected) {
        (void)new DescriptorMap(std::move(descriptors));
        (void)new CompiledCode(std::move(cc_state));
        handle = nullptr;
        has_handle = false;
        return;
    }
    // Only after all entries are redirected may the code behind them go. Clearing the records
    // drops just the library's share of the wrappers; functions that the script still holds keep
    // theirs, and these now lead to ffiClosedCall.
    if (void* library = std::exchange(handle, nullptr))
        dlclose(library);
    has_handle = false;
    cc_state.reset();
    descriptors.clear();
}

void FFILibrary::finalize()
{
    // Each function keeps its own wrapper until it is collected; a library never closed stays loaded
    // (its code and C's pointers into it may still be used), the records about it go.
    if (!closed) {
        // Forgetting the handle leaves the library loaded, and the compiled C code is moved to an
        // object that is never freed. A function or a pointer taken from `symbols` can therefore
        // outlive the library object.
        handle = nullptr;
        if (cc_state)
            (void)new CompiledCode(std::move(cc_state));
    }
    delete this;
}

JSC::JSValue create_cc_function(Host::GlobalObject* global)
{
    // "cc" can be requested without the FFI object ever being made, so the setup has to be
    // triggered here too.
    set_up_once();
    JSC::VM& vm = global->vm();
    return JSC::JSFunction::create(vm, global, 1, "cc"_s, ffiCc, JSC::ImplementationVisibility::Public);
}

void register_kiv_ffi()
{
    // Registers the classes that library_object makes its wrappers from. The FFI object itself is
    // registered only as a maker function, to be run when it is needed.
    register_ffi_classes();
    Host::register_kiv_lazy("FFI", make_ffi_object);
}

}  // namespace kiv::ffi
