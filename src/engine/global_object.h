#pragma once
// The runtime's global object: the engine's global object with our method table (module-loader
// hooks, promise-rejection tracking, uncaught exceptions), the lazily created classes and values of
// native code, and the links to the thread's runtime records. Engine-facing: include it only from
// the engine-facing areas (it needs engine_pch.h).

#include <atomic>
#include <bitset>
#include <cstdint>
#include <memory>

#include <JavaScriptCore/GlobalObjectMethodTable.h>
#include <JavaScriptCore/IsoHeapCellType.h>
#include <JavaScriptCore/IsoSubspace.h>
#include <JavaScriptCore/LazyClassStructure.h>
#include <JavaScriptCore/LazyProperty.h>
#include <JavaScriptCore/NativeFunction.h>

namespace JSC {
class MicrotaskQueue;
class ConsoleClient;
class JSInternalPromise;
class JSModuleLoader;
class JSModuleRecord;
}  // namespace JSC

namespace kiv {

class ScriptExecutionContext;
class VirtualMachine;

namespace Host {

class GlobalObject;

// Entry points of the subsystems above the engine (the module loader, the virtual machine). They are
// filled once at start-up, before the first VM is created, and read without a lock afterwards. A hook
// left empty makes its service fail clearly (module loading rejects with an error that says so),
// except the two reporting hooks, which then print to standard error so nothing is lost.
struct RuntimeHooks {
    // The engine's module-loader steps, with the engine's arguments.
    JSC::JSInternalPromise* (*module_import)(GlobalObject*, JSC::JSModuleLoader*, JSC::JSString* specifier, JSC::JSValue parameters, const JSC::SourceOrigin& referrer) = nullptr;
    // Asked first for an import from code whose origin carries a script fetcher (node:vm's code):
    // `handled` false lets module_import take it; handled with null leaves an exception pending.
    JSC::JSInternalPromise* (*script_fetcher_import)(JSC::JSGlobalObject*, JSC::JSString* specifier, JSC::JSValue parameters, const JSC::SourceOrigin& referrer, bool& handled) = nullptr;
    // Returns the module key; an empty identifier with an exception pending on failure.
    JSC::Identifier (*module_resolve)(GlobalObject*, JSC::JSModuleLoader*, JSC::JSValue specifier, JSC::JSValue referrer, JSC::JSValue script_fetcher) = nullptr;
    JSC::JSInternalPromise* (*module_fetch)(GlobalObject*, JSC::JSModuleLoader*, JSC::JSValue key, JSC::JSValue parameters, JSC::JSValue script_fetcher) = nullptr;
    // The `import.meta` object of a module (`GlobalObject::importMetaHook`).
    JSC::JSObject* (*module_import_meta)(GlobalObject*, JSC::JSValue key, JSC::JSModuleRecord*) = nullptr;
    // Evaluation of a linked module; empty means the engine's own evaluation step.
    JSC::JSValue (*module_evaluate)(GlobalObject*, JSC::JSModuleLoader*, JSC::JSValue key, JSC::JSValue record, JSC::JSValue script_fetcher, JSC::JSValue sent_value, JSC::JSValue resume_mode) = nullptr;
    // The module record of a provider that carries the module's import and export summary (the
    // engine's KivTranspiledModule type): settles and returns `promise`. Empty: the engine parses it.
    JSC::JSInternalPromise* (*module_create_record)(JSC::JSGlobalObject*, const JSC::Identifier& key, const JSC::SourceCode&, JSC::JSInternalPromise* promise) = nullptr;

    // `VirtualMachine::unhandled_rejection` (vm, global, reason, promise); it may collect afterwards.
    void (*unhandled_rejection)(VirtualMachine*, GlobalObject*, JSC::JSValue reason, JSC::JSPromise*) = nullptr;
    // A handler was added to a rejection already handed to `unhandled_rejection` (Node's
    // `rejectionHandled`).
    void (*rejection_handled)(VirtualMachine*, GlobalObject*, JSC::JSPromise*) = nullptr;
    // A promise's resolving function was called after the promise was already resolved: a second
    // resolve (`is_reject` false) or a reject, with its value (node's 'multipleResolves').
    void (*promise_resolved_again)(GlobalObject*, JSC::JSPromise*, bool is_reject, JSC::JSValue value) = nullptr;
    // `VirtualMachine::uncaught_exception` (vm, global, value); never called for termination.
    void (*uncaught_exception)(VirtualMachine*, GlobalObject*, JSC::JSValue) = nullptr;

    // `NextTickQueue::drain` (queue, vm, global): the next-tick queue, then the engine's microtasks.
    // Called by the microtask drain once the process object has stored its queue in the global.
    void (*next_tick_drain)(JSC::JSObject* queue, JSC::VM&, GlobalObject*) = nullptr;
    // The structure of Node `Buffer` objects in a global object (a Uint8Array with Buffer's
    // prototype); empty until the Buffer class exists, and byte copies asked for as a Buffer fail.
    JSC::Structure* (*buffer_structure)(GlobalObject*) = nullptr;
    // Installs the private globals through which built-in script functions reach the built-in
    // modules (`@createInternalModuleById`...); the Buffer class calls it before its methods run.
    void (*ensure_builtin_module_globals)(GlobalObject*) = nullptr;
};
void set_runtime_hooks(const RuntimeHooks& hooks);
const RuntimeHooks& runtime_hooks();

// `WebAssembly.compileStreaming` (import object null) and `instantiateStreaming` of any global
// object (node:vm's contexts too): the fetch layer feeds the engine's streaming compiler from a
// Response; until it registers, both reject. The two functions are the method-table entries.
using WasmStreamingHook = JSC::JSPromise* (*)(JSC::JSGlobalObject*, JSC::JSValue source, JSC::JSObject* import_object, bool instantiate);
void set_wasm_streaming_hook(WasmStreamingHook hook);
JSC::JSPromise* wasm_compile_streaming(JSC::JSGlobalObject* global, JSC::JSValue source);
JSC::JSPromise* wasm_instantiate_streaming(JSC::JSGlobalObject* global, JSC::JSValue source, JSC::JSObject* import_object);

// While set, the microtasks queued on this thread go to `queue` instead of the VM's queue (null: the
// VM's). Returns the one set before. require() of an ES module runs the loader's jobs this way,
// without running the jobs its caller queued before.
JSC::MicrotaskQueue* set_microtask_queue_override(JSC::MicrotaskQueue* queue);

// Lazily created classes and values of native code, by number. A subsystem registers the initializer
// of its number once at start-up; every global object then creates the class or value on its first
// read and keeps it (traced) for its life. Reading a number that has no initializer is a fatal error.
inline constexpr unsigned lazy_class_capacity = 256;
inline constexpr unsigned lazy_value_capacity = 256;
// Must set the structure (and, for a constructible class, the constructor) on the initializer.
using LazyClassInitializer = void (*)(JSC::LazyClassStructure::Initializer&);
// Returns the value to keep, or null with an exception pending when the making threw (a built-in
// module's load): the slot then stays empty and the next read tries again.
using LazyValueInitializer = JSC::JSCell* (*)(GlobalObject*, JSC::VM&);
void register_lazy_class(unsigned id, LazyClassInitializer initializer);
void register_lazy_value(unsigned id, LazyValueInitializer initializer);

// A global property whose first read makes its value: the lazy value `id`, or the constructor of the
// lazy class `id`. The read (or an assignment before it) turns it into a plain data property with
// `attributes` (engine property attributes; not enumerable by default, as the engine's own classes).
// Registered at start-up; global objects created afterwards carry it.
enum class LazyGlobalKind : uint8_t { Value, ClassConstructor, Function };
inline constexpr unsigned lazy_global_capacity = 128;
void register_lazy_global(const char* name, LazyGlobalKind kind, unsigned id, unsigned attributes = static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
// A global function made on its first read: the read keeps it as the data property, so it needs no
// lazy value slot of its own.
void register_lazy_function_global(const char* name, unsigned length, JSC::NativeFunction function, unsigned attributes = static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));

// Gives each new runtime global object its console (the console area registers it at start-up);
// runs at the end of the global object's creation. Empty: the engine's console prints nothing.
using ConsoleInstaller = void (*)(GlobalObject*);
void set_console_installer(ConsoleInstaller installer);

// The switches of `GlobalObject::install_optional_globals`.
struct OptionalGlobals {
    // `gc()`: a full, synchronous collection (`--expose-gc`).
    bool gc = false;
};

// What a new global object is made with (vm_setup.h has the whole VM creation).
struct GlobalObjectSetup {
    // 2 or more selects the set-up of a non-main global object.
    uint32_t script_execution_context_id = 1;
    bool mini_mode = false;
    void* console_writers = nullptr;
    void* worker = nullptr;
};

class GlobalObject : public JSC::JSGlobalObject {
public:
    using Base = JSC::JSGlobalObject;
    // Node lets scripts give globalThis another prototype (the engine's default follows the browser's
    // window, whose prototype is fixed).
    static constexpr unsigned StructureFlags = Base::StructureFlags & ~JSC::IsImmutablePrototypeExoticObject;
    static constexpr JSC::DestructionMode needsDestruction = JSC::NeedsDestruction;

    // Our cells carry fields the engine's global-object space has no room for, and need our destructor.
    template<typename, JSC::SubspaceAccess mode>
    static JSC::GCClient::IsoSubspace* subspaceFor(JSC::VM& vm)
    {
        if constexpr (mode == JSC::SubspaceAccess::Concurrently)
            return nullptr;
        return subspaceForImpl(vm);
    }

    // Makes and finishes a runtime global object on `vm` (API lock held), and makes it the calling
    // thread's default; the first one with the main set-up becomes the main global object.
    static GlobalObject* create(JSC::VM& vm, const GlobalObjectSetup& setup, const JSC::GlobalObjectMethodTable* methods = &s_globalObjectMethodTable);
    static JSC::Structure* createStructure(JSC::VM& vm);
    static void destroy(JSC::JSCell* cell);
    static bool setPrototype(JSC::JSObject*, JSC::JSGlobalObject*, JSC::JSValue prototype, bool shouldThrowIfCantSet);
    // A new prototype for a global object with a settable one: also refused when the chain reaches
    // the global's proxy (scripts see the proxy as globalThis), and mirrored on the proxy so that a
    // later cycle check walking through it sees the new chain.
    static bool set_global_prototype(JSC::JSGlobalObject* global, JSC::JSGlobalObject* lexical, JSC::JSValue prototype, bool should_throw);

    DECLARE_INFO;
    DECLARE_VISIT_CHILDREN;
    static const JSC::GlobalObjectMethodTable s_globalObjectMethodTable;

    // Method-table hooks.
    static JSC::JSInternalPromise* moduleLoaderImportModule(JSC::JSGlobalObject*, JSC::JSModuleLoader*, JSC::JSString*, JSC::JSValue, const JSC::SourceOrigin&);
    static JSC::Identifier moduleLoaderResolve(JSC::JSGlobalObject*, JSC::JSModuleLoader*, JSC::JSValue, JSC::JSValue, JSC::JSValue);
    static JSC::JSInternalPromise* moduleLoaderFetch(JSC::JSGlobalObject*, JSC::JSModuleLoader*, JSC::JSValue, JSC::JSValue, JSC::JSValue);
    static JSC::JSObject* importMetaHook(JSC::JSGlobalObject*, JSC::JSModuleLoader*, JSC::JSValue, JSC::JSModuleRecord*, JSC::JSValue);
    static JSC::JSValue moduleLoaderEvaluate(JSC::JSGlobalObject*, JSC::JSModuleLoader*, JSC::JSValue, JSC::JSValue, JSC::JSValue, JSC::JSValue, JSC::JSValue);
    // An error a module body threw after a top-level await gets its `stack` text while the body's
    // code is still there (as one from the evaluate hook does). False: terminated meanwhile.
    static bool settleModuleErrorStack(JSC::JSGlobalObject*, JSC::JSValue error);
    static JSC::JSInternalPromise* moduleLoaderCreateModuleRecord(JSC::JSGlobalObject*, const JSC::Identifier&, const JSC::SourceCode&, JSC::JSInternalPromise*);
    static void promiseRejectionTracker(JSC::JSGlobalObject*, JSC::JSPromise*, JSC::JSPromiseRejectionOperation);
    static void reportUncaughtExceptionAtEventLoop(JSC::JSGlobalObject*, JSC::Exception*);
    static JSC::JSObject* currentScriptExecutionOwner(JSC::JSGlobalObject* global) { return global; }
    static JSC::ScriptExecutionStatus scriptExecutionStatus(JSC::JSGlobalObject*, JSC::JSObject*) { return JSC::ScriptExecutionStatus::Running; }

    // The globals that the run options switch on; installed once, after creation.
    static void install_optional_globals(GlobalObject* global, const OptionalGlobals& switches);

    // A new module-loader promise rejected with `error` (what the hooks return on failure).
    static JSC::JSInternalPromise* rejectedInternalPromise(JSC::JSGlobalObject* global, JSC::JSValue error);

    // Hands the queued rejected promises, in queue order, to the VM's unhandled-rejection handling.
    void handleRejectedPromises();
    // `value` to the VM's uncaught-exception handling; nothing for the termination exception.
    void reportUncaughtException(JSC::JSValue value);
    // Promises rejected without a handler and not yet handed on.
    size_t pendingRejectionCount() const;

    JSC::Structure* lazyClassStructure(unsigned id) const { return m_lazyClasses[checked_class(id)].get(this); }
    JSC::JSObject* lazyClassPrototype(unsigned id) const { return m_lazyClasses[checked_class(id)].prototype(this); }
    JSC::JSObject* lazyClassConstructor(unsigned id) const { return m_lazyClasses[checked_class(id)].constructor(this); }
    // Null with an exception pending when the making threw; null without one while the value is
    // being made (a read from inside its own initializer).
    JSC::JSCell* lazyValue(unsigned id) const
    {
        auto& slot = m_lazyValues[checked_value(id)];
        if (slot.isInitialized()) [[likely]]
            return slot.get(this);
        return const_cast<GlobalObject*>(this)->makeLazyValue(id);
    }
    // For values whose making can throw: the caller makes it under its own throw scope and stores
    // it once made, instead of going through the slot's initializer.
    JSC::JSCell* lazyValueIfMade(unsigned id) const
    {
        auto& slot = m_lazyValues[checked_value(id)];
        return slot.isInitialized() ? slot.get(this) : nullptr;
    }
    void setLazyValue(unsigned id, JSC::JSCell* value);

    uint32_t scriptExecutionContextId() const { return m_scriptExecutionContextId; }
    // Registered under the identifier from creation until the global object is destroyed.
    ScriptExecutionContext* scriptExecutionContext() const { return m_scriptExecutionContext.get(); }
    bool isMainGlobalObject() const { return m_scriptExecutionContextId < 2; }
    VirtualMachine* virtualMachine() const { return m_virtualMachine; }
    void setVirtualMachine(VirtualMachine* vm) { m_virtualMachine = vm; }
    // The console writer pair and the worker record, carried for the VM and console layers.
    void* consoleWriters() const { return m_consoleWriters; }
    void* worker() const { return m_worker; }
    bool miniMode() const { return m_miniMode; }

    // The process object's next-tick queue, once it made one.
    JSC::JSObject* nextTickQueue() const { return m_nextTickQueue.get(); }
    void setNextTickQueue(JSC::VM& vm, JSC::JSObject* queue) { m_nextTickQueue.set(vm, this, queue); }

    // The console client the engine's `console` methods report to, owned for the global's life.
    void setOwnedConsoleClient(std::unique_ptr<JSC::ConsoleClient> client);
    JSC::ConsoleClient* ownedConsoleClient() const { return m_ownedConsoleClient.get(); }

    // `INSPECT_MAX_BYTES` of `node:buffer`.
    double inspectMaxBytes = 50;

private:
    GlobalObject(JSC::VM& vm, JSC::Structure* structure, const JSC::GlobalObjectMethodTable* methods);
    ~GlobalObject();
    void finishCreation(JSC::VM& vm, const GlobalObjectSetup& setup);

    static JSC::GCClient::IsoSubspace* subspaceForImpl(JSC::VM& vm);
    static unsigned checked_class(unsigned id);
    static unsigned checked_value(unsigned id);

    uint32_t m_scriptExecutionContextId = 1;
    bool m_miniMode = false;
    VirtualMachine* m_virtualMachine = nullptr;
    void* m_consoleWriters = nullptr;
    void* m_worker = nullptr;
    std::unique_ptr<JSC::ConsoleClient> m_ownedConsoleClient;
    std::unique_ptr<ScriptExecutionContext> m_scriptExecutionContext;

    // Rejected promises without a handler, in rejection order, each with the async context it was
    // rejected under (undefined: none); read by the collector, so changed only under the cell lock.
    struct RejectedPromise {
        JSC::WriteBarrier<JSC::JSPromise> promise;
        JSC::WriteBarrier<JSC::Unknown> context;
    };
    WTF::Vector<RejectedPromise> m_rejectedPromises;
    JSC::WriteBarrier<JSC::JSObject> m_nextTickQueue;

    JSC::JSCell* makeLazyValue(unsigned id);

    JSC::LazyClassStructure m_lazyClasses[lazy_class_capacity];
    // Set only once made: an initializer that throws leaves its slot empty, which the engine's
    // LazyProperty initializer cannot, so the making runs here rather than through it.
    JSC::LazyProperty<GlobalObject, JSC::JSCell> m_lazyValues[lazy_value_capacity];
    std::bitset<lazy_value_capacity> m_lazyValuesBeingMade;
};

// The global object's cell type and heap space of one VM, destroyed with the VM after its last
// collection (the VM's client data owns them).
struct GlobalObjectSpace {
    explicit GlobalObjectSpace(JSC::VM& vm);
    ~GlobalObjectSpace();
    JSC::IsoHeapCellType cell_type;
    JSC::IsoSubspace server_space;
    JSC::GCClient::IsoSubspace client_space;
};

// The VM's client data as far as the global object needs it: the heap space of its cells, destroyed
// with the VM after its last collection. The bindings' per-VM client data derives from this once it
// exists; every VM the runtime makes must carry this one or a class derived from it (a VM without
// client data gets this one with its first global object).
class RuntimeClientData : public JSC::VM::ClientData {
public:
    explicit RuntimeClientData(JSC::VM& vm);
    ~RuntimeClientData() override;
    WTF::String overrideSourceURL(const JSC::StackFrame&, const WTF::String& url) const override { return url; }
    static RuntimeClientData& ensure(JSC::VM& vm);

    GlobalObjectSpace global_object_space;
};

// True when the global's class is GlobalObject or derives from it.
bool is_runtime_global(const JSC::JSGlobalObject* global);
// The argument when it is a runtime global object; otherwise the calling thread's default one, filled
// (the last runtime global object created on it); null on a thread that has none.
GlobalObject* defaultGlobalObject(JSC::JSGlobalObject* global);
// The process's first runtime global object with the main set-up (the main VM's); null before.
GlobalObject* mainGlobalObject();
// The calling thread's runtime global object (made the default when a global object is created).
void set_thread_global_object(GlobalObject* global);

}  // namespace Host
}  // namespace kiv
