// WebAssembly.compileStreaming and instantiateStreaming: the engine's streaming compiler fed from a
// Response. undici checks the response and hands back its bytes or its body stream; a stream is
// read by undici's reader into a WasmStreamingCompiler wrapper, one chunk at a time.
#include "module/builtins/wasm_streaming.h"

#include <JavaScriptCore/JSArrayBuffer.h>
#include <JavaScriptCore/JSArrayBufferView.h>
#include <JavaScriptCore/JSPromise.h>
#include <JavaScriptCore/ErrorInstance.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <JavaScriptCore/WasmStreamingCompiler.h>

#include <mutex>

#include "engine/error_code_cache.h"
#include "engine/global_object.h"
#include "engine/lazy_values.h"
#include "engine/vm_client_data.h"
#include "module/builtins/internal_module_registry.h"
#include "vm/deferred_work.h"
#include "vm/virtual_machine.h"

namespace kiv::builtins {

namespace {

using JSC::JSValue;
// CREATE_METHOD_TABLE names it unqualified.
namespace JSCastingHelpers = JSC::JSCastingHelpers;

// The `this` object of undici's reader: its prototype carries the four host functions below, which
// get back to the engine's compiler through receiver(). It joins that compiler to the promise it
// settles and to the flag that stops a second ending.
class JSWasmStreamingCompiler final : public JSC::JSDestructibleObject {
public:
    using Base = JSC::JSDestructibleObject;
    static constexpr unsigned StructureFlags = Base::StructureFlags;
    // The cell owns a counted reference, m_compiler, so the collector must run destroy() on it;
    // without this the reference would never be dropped and the engine's compiler would leak.
    static constexpr JSC::DestructionMode needsDestruction = JSC::NeedsDestruction;

    // Must agree with needsDestruction: cells of this space have their destructor run when they
    // are swept.
    template<typename, JSC::SubspaceAccess>
    static JSC::CompleteSubspace* subspaceFor(JSC::VM& vm) { return &vm.destructibleObjectSpace(); }

    static JSWasmStreamingCompiler* create(JSC::VM& vm, JSC::Structure* structure, Ref<JSC::Wasm::StreamingCompiler>&& compiler, JSC::JSPromise* promise)
    {
        auto* cell = new (NotNull, JSC::allocateCell<JSWasmStreamingCompiler>(vm)) JSWasmStreamingCompiler(vm, structure, WTFMove(compiler), promise);
        cell->finishCreation(vm);
        return cell;
    }
    static JSC::Structure* createStructure(JSC::VM& vm, JSC::JSGlobalObject* global, JSValue prototype)
    {
        return JSC::Structure::create(vm, global, prototype, JSC::TypeInfo(JSC::ObjectType, StructureFlags), info());
    }
    // Cells have no virtual destructor, so the collector calls this static function from the
    // method table, and the cast picks the destructor that releases m_compiler.
    static void destroy(JSC::JSCell* cell) { static_cast<JSWasmStreamingCompiler*>(cell)->~JSWasmStreamingCompiler(); }
    DECLARE_INFO;

    JSC::Wasm::StreamingCompiler& compiler() { return m_compiler.get(); }
    JSC::JSPromise* promise() const { return m_promise; }
    // The engine's compiler must see exactly one of finalize, fail or cancel (a second one
    // dereferences its spent ticket), so the wrapper ignores every call after the first.
    bool finished = false;

private:
    JSWasmStreamingCompiler(JSC::VM& vm, JSC::Structure* structure, Ref<JSC::Wasm::StreamingCompiler>&& compiler, JSC::JSPromise* promise)
        : Base(vm, structure)
        , m_compiler(WTFMove(compiler))
        , m_promise(promise)
    {
    }

    Ref<JSC::Wasm::StreamingCompiler> m_compiler;
    // Kept alive by the compiler's pending work, which is all the wrapper uses it for (until
    // `finished`).
    JSC::JSPromise* m_promise;
};

const JSC::ClassInfo JSWasmStreamingCompiler::s_info = { "WasmStreamingCompiler"_s, &Base::s_info, nullptr, nullptr, CREATE_METHOD_TABLE(JSWasmStreamingCompiler) };

constexpr unsigned structure_slot = lazy_value::wasm_streaming_compiler_structure;
constexpr unsigned parts_slot = lazy_value::wasm_response_parts;

// Null means ERR_INVALID_THIS is already pending and the host function must return at once. For
// "addBytes" the message reads "Can only call WasmStreamingCompiler.addBytes on instances of
// WasmStreamingCompiler".
JSWasmStreamingCompiler* receiver(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSC::CallFrame* frame, ASCIILiteral method)
{
    auto* wrapper = JSC::jsDynamicCast<JSWasmStreamingCompiler*>(frame->thisValue());
    if (!wrapper)
        Host::throwErrorWithCode(global, scope, ErrorCode::ERR_INVALID_THIS, makeString("Can only call WasmStreamingCompiler."_s, method, " on instances of WasmStreamingCompiler"_s));
    return wrapper;
}

// The engine's compiler waits without keeping the loop alive (a network read would in a browser);
// once the input is complete, compiling is imminent work that must finish before the process exits.
void finalize(JSC::JSGlobalObject* global, JSC::Wasm::StreamingCompiler& compiler, JSC::JSPromise* promise)
{
    Host::GlobalObject* runtime_global = Host::defaultGlobalObject(global);
    // The promise is the key by which the deferred work is found. This comes before
    // compiler.finalize, which spends the work's ticket. Without a runtime global, a virtual
    // machine or its deferred work, only the keep-alive is skipped; the compiler is still
    // finalized.
    if (VirtualMachine* vm = runtime_global ? runtime_global->virtualMachine() : nullptr; vm && vm->deferred_work)
        vm->deferred_work->keep_alive_work_of(promise);
    compiler.finalize(global);
}

JSC::EncodedJSValue throw_detached(JSC::JSGlobalObject* global, JSC::ThrowScope& scope)
{
    return JSC::throwVMTypeError(global, scope, "Underlying ArrayBuffer has been detached from the view or out-of-bounds"_s);
}

// Takes an ArrayBuffer whole and a view only for its own window: a Uint8Array at offset 8 with
// length 4 over a 64-byte buffer passes on 4 bytes. The chunk is checked before `finished` is
// looked at, so a wrong type or a detached buffer throws even after the compiler has ended, while
// a good chunk is then ignored.
JSC_DEFINE_HOST_FUNCTION(wasmAddBytes, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    auto* wrapper = receiver(global, scope, frame, "addBytes"_s);
    if (!wrapper)
        return {};
    JSValue chunk = frame->argument(0);
    std::span<const uint8_t> bytes;
    if (auto* buffer = JSC::jsDynamicCast<JSC::JSArrayBuffer*>(chunk)) {
        JSC::ArrayBuffer* impl = buffer->impl();
        if (impl->isDetached())
            return throw_detached(global, scope);
        bytes = impl->span();
    } else if (auto* view = JSC::jsDynamicCast<JSC::JSArrayBufferView*>(chunk)) {
        // A view can also lose its bytes without a detach, when its resizable buffer shrinks below
        // the view's range; both cases throw instead of counting as an empty chunk.
        if (view->isDetached() || view->isOutOfBounds())
            return throw_detached(global, scope);
        bytes = view->span();
    } else {
        return Host::throwErrorWithCode(global, scope, ErrorCode::ERR_INVALID_ARG_TYPE, "chunk must be an ArrayBufferView or an ArrayBuffer"_s);
    }
    if (!wrapper->finished && !bytes.empty())
        wrapper->compiler().addBytes(bytes);
    return JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(wasmFinalize, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    auto* wrapper = receiver(global, scope, frame, "finalize"_s);
    if (!wrapper)
        return {};
    // The exchange sets the flag before the compiler is called and returns the old value: the
    // first call sees false and finalizes, a second sees true and does nothing but return
    // undefined. fail and cancel share the flag, so whichever of the three comes first wins.
    if (!std::exchange(wrapper->finished, true))
        finalize(global, wrapper->compiler(), wrapper->promise());
    return JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(wasmFail, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    auto* wrapper = receiver(global, scope, frame, "fail"_s);
    if (!wrapper)
        return {};
    // The argument is handed on as it is, with no check that it is an Error; a call without one
    // passes undefined.
    if (!std::exchange(wrapper->finished, true))
        wrapper->compiler().fail(global, frame->argument(0));
    return JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(wasmCancel, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    auto* wrapper = receiver(global, scope, frame, "cancel"_s);
    if (!wrapper)
        return {};
    // Unlike fail, there is no value to pass on: an argument given by the caller is not read.
    if (!std::exchange(wrapper->finished, true))
        wrapper->compiler().cancel();
    return JSValue::encode(JSC::jsUndefined());
}

// Runs when structure_slot is first read on a global object. The prototype made here is shared by
// the wrappers of that global object, and its methods are not enumerable, as those of a built-in
// class are not.
JSC::JSCell* make_structure(Host::GlobalObject* global, JSC::VM& vm)
{
    JSC::JSObject* prototype = JSC::constructEmptyObject(global);
    const auto method = [&](ASCIILiteral name, unsigned length, JSC::NativeFunction function) {
        prototype->putDirectNativeFunction(vm, global, JSC::Identifier::fromString(vm, name), length, function, JSC::ImplementationVisibility::Public, JSC::NoIntrinsic, static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
    };
    method("addBytes"_s, 1, wasmAddBytes);
    method("finalize"_s, 0, wasmFinalize);
    method("fail"_s, 1, wasmFail);
    method("cancel"_s, 0, wasmCancel);
    prototype->putDirect(vm, vm.propertyNames->toStringTagSymbol, JSC::jsString(vm, "WasmStreamingCompiler"_str),
        JSC::PropertyAttribute::ReadOnly | JSC::PropertyAttribute::DontEnum);
    return JSWasmStreamingCompiler::createStructure(vm, global, prototype);
}

JSC::JSCell* make_parts(Host::GlobalObject* global, JSC::VM& vm)
{
    // Null when undici's load threw; otherwise never empty: without undici's parts the calls below
    // throw and the promise rejects.
    JSC::JSCell* response = required_export_cell(global, "undici", "Response");
    if (!response)
        return nullptr;
    // getDirect looks only at the class's own property and runs no script, so a missing entry
    // comes back as an empty value, not as an exception. The empty object then stands in for it.
    JSValue parts = response && response->isObject() ? JSC::asObject(response)->getDirect(vm, WebCore::JSVMClientData::from(vm)->builtinNames().undiciServerPartsPrivateName()) : JSValue();
    return parts && parts.isObject() ? parts.asCell() : JSC::constructEmptyObject(global);
}

// Instantiating asks for a full compile, compiling alone for validation mode. `import_object` may
// be null only in the second case; streaming_compile fills it in for the first.
Ref<JSC::Wasm::StreamingCompiler> make_compiler(JSC::JSGlobalObject* global, JSC::JSPromise* promise, JSC::JSObject* import_object, bool instantiate)
{
    return JSC::Wasm::StreamingCompiler::create(global->vm(),
        instantiate ? JSC::Wasm::CompilerMode::FullCompile : JSC::Wasm::CompilerMode::Validation, global, promise, import_object,
        JSC::makeSource("[wasm code]"_s, JSC::SourceOrigin(), JSC::SourceTaintedOrigin::Untainted));
}

JSWasmStreamingCompiler* make_wrapper(Host::GlobalObject* global, Ref<JSC::Wasm::StreamingCompiler>&& compiler, JSC::JSPromise* promise)
{
    // jsCast does not check the type in a release build, so make_structure must be registered for
    // this slot before the first wrapper is made.
    auto* structure = JSC::jsCast<JSC::Structure*>(global->lazyValue(structure_slot));
    return JSWasmStreamingCompiler::create(global->vm(), structure, WTFMove(compiler), promise);
}

// `realm` is the global object of the WebAssembly function called (a node:vm context's too): the
// promise and the module are its; undici and the wrapper are the runtime global object's.
JSC::JSPromise* streaming_compile(JSC::JSGlobalObject* realm, JSValue source, JSC::JSObject* import_object, bool instantiate)
{
    JSC::VM& vm = realm->vm();
    // A catch scope, because callers expect a promise: exceptions raised below are turned into its
    // rejection, except a termination, which stays pending.
    auto scope = DECLARE_CATCH_SCOPE(vm);
    auto* promise = JSC::JSPromise::create(vm, realm->promiseStructure());
    Host::GlobalObject* global = Host::defaultGlobalObject(realm);
    if (!global) {
        promise->reject(realm, JSC::createTypeError(realm, "WebAssembly streaming compilation is not available"_s));
        return promise;
    }
    // Tested before a compiler exists, so the promise can be rejected directly. Once make_compiler
    // has run, a failure has to go through the compiler, which must see its one ending.
    if (!realm->webAssemblyEnabled()) {
        promise->reject(realm, JSC::ErrorInstance::create(vm, realm->webAssemblyCompileErrorStructure(), realm->webAssemblyDisabledErrorMessage(), JSValue()));
        return promise;
    }
    // The engine's instantiation step reads the import object from the compiler's dependencies
    // and has none to read when it was left out.
    if (instantiate && !import_object)
        import_object = JSC::constructEmptyObject(realm);
    Ref<JSC::Wasm::StreamingCompiler> compiler = make_compiler(realm, promise, import_object, instantiate);

    // Usable only until `compiler` is moved into the wrapper: the lambda holds it by reference,
    // and after the move it is empty. Later failures go through wrapper->compiler() instead.
    const auto fail_with_exception = [&]() -> JSC::JSPromise* {
        JSC::Exception* exception = scope.exception();
        // A termination is the engine stopping the script, not a value to reject with. It is left
        // pending for the callers to unwind, and the promise stays unsettled.
        if (vm.isTerminationException(exception))
            return promise;
        scope.clearException();
        compiler->fail(realm, exception->value());
        return promise;
    };

    // The first read may load undici, which runs script and can throw. The exception check has to
    // come before asObject, since the cell is null in that case.
    JSC::JSCell* parts_cell = global->lazyValue(parts_slot);
    if (scope.exception())
        return fail_with_exception();
    JSC::JSObject* parts = JSC::asObject(parts_cell);
    // On the empty object make_parts falls back to, this get gives undefined, and the call below
    // throws a TypeError that becomes the rejection.
    JSValue check = parts->get(global, JSC::Identifier::fromString(vm, "wasmResponseSource"_s));
    if (scope.exception())
        return fail_with_exception();
    // The collector scans this buffer, so the argument stays alive while the call runs script.
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(source);
    JSValue result = JSC::call(global, check, JSC::jsUndefined(), arguments, "WebAssembly response check"_s);
    if (scope.exception())
        return fail_with_exception();

    // A body already in memory goes to the compiler whole.
    if (auto* view = JSC::jsDynamicCast<JSC::JSArrayBufferView*>(result)) {
        // An empty body adds nothing but is still finalized, so the compiler itself judges the
        // zero bytes and settles the promise.
        if (!view->isDetached() && !view->isOutOfBounds() && view->byteLength())
            compiler->addBytes(view->span());
        finalize(realm, compiler.get(), promise);
        return promise;
    }

    // From here the wrapper owns the compiler, and `finished` decides who may end it.
    auto* wrapper = make_wrapper(global, WTFMove(compiler), promise);
    JSValue read = parts->get(global, JSC::Identifier::fromString(vm, "wasmReadStream"_s));
    if (!scope.exception()) {
        JSC::MarkedArgumentBuffer stream_arguments;
        stream_arguments.append(result);
        // The wrapper is passed as `this` and the stream as the only argument. The reader's return
        // value is dropped: its outcome reaches the engine through the wrapper's methods.
        JSC::call(global, read, wrapper, stream_arguments, "WebAssembly body reader"_s);
    }
    // Covers both the lookup of the reader and the call of it, as a failed lookup skips the call.
    if (scope.exception()) {
        JSC::Exception* exception = scope.exception();
        if (vm.isTerminationException(exception))
            return promise;
        scope.clearException();
        // The reader may have ended the compiler before it threw; the exception is then dropped,
        // because a second ending is not allowed.
        if (!std::exchange(wrapper->finished, true))
            wrapper->compiler().fail(global, exception->value());
    }
    return promise;
}

}  // namespace

// Registers first because make_wrapper reads structure_slot, which has no maker until then; after
// start-up registration the call does nothing. Validation mode needs no import object, hence the
// null.
JSC::JSObject* create_wasm_streaming_compiler(Host::GlobalObject* global, JSC::JSPromise* promise)
{
    register_wasm_streaming();
    return make_wrapper(global, make_compiler(global, promise, nullptr, false), promise);
}

void register_wasm_streaming()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Only the makers are stored here. They run when a global object first reads the slot, so
        // registering does not load undici.
        Host::register_lazy_value(structure_slot, &make_structure);
        Host::register_lazy_value(parts_slot, &make_parts);
        Host::set_wasm_streaming_hook(&streaming_compile);
    });
}

}  // namespace kiv::builtins
