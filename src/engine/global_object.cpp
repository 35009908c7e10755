/*
 * Implements the runtime's global object: its lazily made classes, values and properties, and the
 * callbacks through which the engine asks for modules, promise jobs and error reports.
 * Initializers and lazy properties are registered in process-wide tables first; creating a global
 * object then installs an accessor for each property registered so far, and the first read makes
 * the value and replaces the accessor. Engine callbacks arrive through the method table and go to
 * the installed hooks, with a fallback error or printed report for several of them. Rejected
 * promises wait in a list on the global object until handleRejectedPromises reports them.
 */
#include "engine/global_object.h"

#include <JavaScriptCore/AbstractModuleRecord.h>
#include <JavaScriptCore/JSModuleRecord.h>
#include <JavaScriptCore/LazyClassStructureInlines.h>
#include <JavaScriptCore/ConsoleClient.h>
#include <JavaScriptCore/CustomGetterSetter.h>
#include <JavaScriptCore/DeferTermination.h>
#include <optional>
#include <JavaScriptCore/Error.h>
#include <JavaScriptCore/ErrorInstance.h>
#include <JavaScriptCore/Exception.h>
#include <JavaScriptCore/JSInternalPromise.h>
#include <JavaScriptCore/JSPromise.h>
#include <JavaScriptCore/MicrotaskQueue.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <wtf/FastMalloc.h>
#include <wtf/StdLibExtras.h>

#include "engine/async_context.h"
#include "engine/bridge_internal.h"

#include "base/panic.h"
#include "engine/builtin_functions.h"
#include "engine/error_factory.h"
#include "engine/guarded_script_object.h"
#include "engine/lazy_values.h"
#include "engine/script_execution_context.h"
#include "engine/shadow_realm.h"
#include "engine/vm_client_data.h"
#include "sys/output.h"

namespace kiv::Host {

namespace {

// One plain struct shared by all threads and assigned without a lock, so it has to be set before
// another thread can read it.
RuntimeHooks hooks;

// Stored with release and loaded with acquire, so a thread that sees an initializer also sees
// whatever was written before it was registered.
std::atomic<LazyClassInitializer> class_initializers[lazy_class_capacity];
std::atomic<LazyValueInitializer> value_initializers[lazy_value_capacity];

// One registered lazy property. `id` changes meaning with `kind`: a class slot, a value slot, or
// the length of a function. Only the pointer to `name` is kept, so the text must outlive the
// table.
struct LazyGlobal {
    const char* name;
    LazyGlobalKind kind;
    unsigned id;
    unsigned attributes;
    JSC::NativeFunction function {};  // LazyGlobalKind::Function; `id` is its length
};
LazyGlobal lazy_globals[lazy_global_capacity];
// The number of finished entries. It is raised only after an entry is written, so a reader that
// stays below it never meets a half-filled one.
std::atomic<unsigned> lazy_global_count{0};

// The first main global object made in the process, readable from any thread, and beside it the
// current global object of each thread. Both are plain pointers that keep nothing alive; the
// destructor clears them.
std::atomic<GlobalObject*> main_global{nullptr};
thread_local GlobalObject* thread_global = nullptr;

// The message of a module service whose loader is not installed yet.
WTF::String loader_missing(const WTF::String& what)
{
    return makeString("Module loading is not available yet: no module loader is installed ("_s, what, ")"_s);
}

// A printable form of a value for the fallback reports: an error's stack when it has one, else its
// string form; never throws.
WTF::String describe(JSC::JSGlobalObject* global, JSC::JSValue value)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    WTF::String text;
    if (value.isObject()) {
        // Reading `stack` can run a script getter, which may throw; the checks below then skip the
        // string conversion too.
        JSC::JSValue stack = value.getObject()->get(global, vm.propertyNames->stack);
        if (!scope.exception() && stack.isString())
            text = stack.toWTFString(global);
    }
    if (!scope.exception() && text.isNull())
        text = value.toWTFString(global);
    if (scope.exception()) {
        // A termination must stay pending so that the thread still unwinds. Any other exception,
        // such as one from a throwing toString, is dropped here because the caller is already
        // reporting an error.
        if (!vm.hasPendingTerminationException())
            scope.clearException();
        return "(a value that cannot be printed)"_s;
    }
    return text;
}

void print_report(std::string_view headline, const WTF::String& text)
{
    // Held in a local because the string view below only points at its bytes.
    CString utf8 = text.utf8();
    Output::write_str(false, headline);
    Output::write_str(false, std::string_view(utf8.data(), utf8.length()));
    Output::write_str(false, "\n");
    Output::flush();
}

}  // namespace

void set_runtime_hooks(const RuntimeHooks& new_hooks) { hooks = new_hooks; }

static WasmStreamingHook wasm_streaming_hook = nullptr;
void set_wasm_streaming_hook(WasmStreamingHook hook) { wasm_streaming_hook = hook; }

// Both streaming entry points end here and differ only in the import object and in `instantiate`.
// Without a hook the caller gets a rejected promise rather than a thrown error, so script sees one
// kind of failure.
static JSC::JSPromise* wasm_streaming(JSC::JSGlobalObject* global, JSC::JSValue source, JSC::JSObject* import_object, bool instantiate)
{
    if (wasm_streaming_hook)
        return wasm_streaming_hook(global, source, import_object, instantiate);
    return JSC::JSPromise::rejectedPromise(global, JSC::createTypeError(global, "WebAssembly streaming compilation is not available"_s));
}

JSC::JSPromise* wasm_compile_streaming(JSC::JSGlobalObject* global, JSC::JSValue source)
{
    return wasm_streaming(global, source, nullptr, false);
}

JSC::JSPromise* wasm_instantiate_streaming(JSC::JSGlobalObject* global, JSC::JSValue source, JSC::JSObject* import_object)
{
    return wasm_streaming(global, source, import_object, true);
}

static ConsoleInstaller console_installer = nullptr;
void set_console_installer(ConsoleInstaller installer) { console_installer = installer; }

// Lets an initializer store its value before it returns, for a value that is read while it is
// being made. makeLazyValue then finds the slot filled and keeps this value instead of the
// returned one.
void GlobalObject::setLazyValue(unsigned id, JSC::JSCell* value) { m_lazyValues[checked_value(id)].set(vm(), this, value); }

// The engine holds only a weak pointer, so m_ownedConsoleClient is what keeps the client alive.
// The engine is pointed at the new client first, because the assignment after it destroys the old
// one. A null client clears both.
void GlobalObject::setOwnedConsoleClient(std::unique_ptr<JSC::ConsoleClient> client)
{
    setConsoleClient(client ? WeakPtr<JSC::ConsoleClient>(*client) : WeakPtr<JSC::ConsoleClient>());
    m_ownedConsoleClient = std::move(client);
}
const RuntimeHooks& runtime_hooks() { return hooks; }

// Replaces an earlier initializer without complaint, unlike register_lazy_value. For generated
// classes the clash test is made by generated::register_class before it calls this.
void register_lazy_class(unsigned id, LazyClassInitializer initializer)
{
    if (id >= lazy_class_capacity)
        panic_fmt("lazy class number %u is beyond the global object's %u slots", id, lazy_class_capacity);
    class_initializers[id].store(initializer, std::memory_order_release);
}

void register_lazy_value(unsigned id, LazyValueInitializer initializer)
{
    if (id >= lazy_value_capacity)
        panic_fmt("lazy value number %u is beyond the global object's %u slots", id, lazy_value_capacity);
    // Two subsystems on one number would silently hand one of them the other's value.
    LazyValueInitializer previous = value_initializers[id].exchange(initializer, std::memory_order_acq_rel);
    // Registering the same initializer again is accepted; only a different one for the same number
    // is fatal.
    if (previous && previous != initializer)
        panic_fmt("lazy value number %u (%s) is registered twice", id, lazy_value::name_of(id));
}

// The engine's class-info macro names this helper unqualified.
namespace JSCastingHelpers = JSC::JSCastingHelpers;

// Takes effect only for global objects created afterwards, since finishCreation walks the table
// once. The index is read and later raised in separate steps, so registrations must not run at the
// same time as one another.
void register_lazy_global(const char* name, LazyGlobalKind kind, unsigned id, unsigned attributes)
{
    unsigned index = lazy_global_count.load(std::memory_order_relaxed);
    if (index >= lazy_global_capacity)
        panic_fmt("more than %u lazy global properties", lazy_global_capacity);
    lazy_globals[index] = {name, kind, id, attributes};
    lazy_global_count.store(index + 1, std::memory_order_release);
}

void register_lazy_function_global(const char* name, unsigned length, JSC::NativeFunction function, unsigned attributes)
{
    unsigned index = lazy_global_count.load(std::memory_order_relaxed);
    if (index >= lazy_global_capacity)
        panic_fmt("more than %u lazy global properties", lazy_global_capacity);
    lazy_globals[index] = {name, LazyGlobalKind::Function, length, attributes, function};
    lazy_global_count.store(index + 1, std::memory_order_release);
}

namespace {

// Searches the entries one by one, comparing characters. The returned pointer stays good because
// entries are never moved or removed. The acquire load pairs with the release store made by
// registration.
const LazyGlobal* find_lazy_global(JSC::PropertyName name)
{
    auto* uid = name.uid();
    if (!uid)
        return nullptr;
    unsigned count = lazy_global_count.load(std::memory_order_acquire);
    for (unsigned i = 0; i < count; i++) {
        if (WTF::equal(uid, StringView::fromLatin1(lazy_globals[i].name)))
            return &lazy_globals[i];
    }
    return nullptr;
}

// Replaces the lazy accessor by a plain data property holding `value`.
void settle_lazy_global(JSC::JSGlobalObject* lexical_global, JSC::JSObject* holder, JSC::PropertyName name, const LazyGlobal& entry, JSC::JSValue value)
{
    JSC::VM& vm = lexical_global->vm();
    JSC::DeletePropertySlot slot;
    // The accessor goes first, so that putDirect adds a new property with just the entry's
    // attributes and no trace of the custom getter and setter. Calling the base class's version
    // directly bypasses any override the holder's class may have.
    JSC::JSObject::deleteProperty(holder, lexical_global, name, slot);
    holder->putDirect(vm, name, value, entry.attributes);
}

}  // namespace

// One getter serves all lazy properties. The name finds the table entry, the entry's kind decides
// how the value is made, and settling then turns the property into plain data, so later reads no
// longer come here. A receiver that is not a runtime global object reads as undefined.
JSC_DEFINE_CUSTOM_GETTER(lazyGlobalGetter, (JSC::JSGlobalObject* lexical_global, JSC::EncodedJSValue this_value, JSC::PropertyName name))
{
    auto scope = DECLARE_THROW_SCOPE(lexical_global->vm());
    auto* global = JSC::jsDynamicCast<GlobalObject*>(JSC::JSValue::decode(this_value));
    const LazyGlobal* entry = find_lazy_global(name);
    if (!global || !entry)
        return JSC::JSValue::encode(JSC::jsUndefined());
    JSC::JSValue value;
    if (entry->kind == LazyGlobalKind::Function)
        value = JSC::JSFunction::create(global->vm(), global, entry->id, WTF::String::fromLatin1(entry->name), entry->function, JSC::ImplementationVisibility::Public);
    else
        value = entry->kind == LazyGlobalKind::Value ? JSC::JSValue(global->lazyValue(entry->id)) : JSC::JSValue(global->lazyClassConstructor(entry->id));
    // A value whose making threw stays lazy: the read throws, and a later read tries again.
    RETURN_IF_EXCEPTION(scope, {});
    // Null while the value is being made (a read from inside its own initializer).
    if (!value || value.isNull())
        return JSC::JSValue::encode(JSC::jsUndefined());
    settle_lazy_global(lexical_global, global, name, *entry, value);
    return JSC::JSValue::encode(value);
}

// An assignment before the first read settles the property with the assigned value, and the lazy
// one is not made for it. Writing `x = 1` to a lazy global leaves a data property holding 1 with
// the registered attributes.
JSC_DEFINE_CUSTOM_SETTER(lazyGlobalSetter, (JSC::JSGlobalObject* lexical_global, JSC::EncodedJSValue this_value, JSC::EncodedJSValue value, JSC::PropertyName name))
{
    auto* global = JSC::jsDynamicCast<GlobalObject*>(JSC::JSValue::decode(this_value));
    const LazyGlobal* entry = find_lazy_global(name);
    if (!global || !entry)
        return false;
    settle_lazy_global(lexical_global, global, name, *entry, JSC::JSValue::decode(value));
    return true;
}

JSC_DEFINE_HOST_FUNCTION(gcFunction, (JSC::JSGlobalObject* global, JSC::CallFrame*))
{
    // The synchronous form returns only when the full collection is over, so the release below has
    // the freed memory to give back.
    global->vm().heap.collectNow(JSC::Sync, JSC::CollectionScope::Full);
    // The pages the collection freed go back to the system now, not at the scavenger's next
    // round some seconds later: a memory figure read right after gc() is the live heap's.
    WTF::releaseFastMallocFreeMemory();
    return JSC::JSValue::encode(JSC::jsUndefined());
}

void GlobalObject::install_optional_globals(GlobalObject* global, const OptionalGlobals& switches)
{
    JSC::VM& vm = global->vm();
    if (switches.gc) {
        global->putDirect(vm, JSC::Identifier::fromString(vm, "gc"_s),
            JSC::JSFunction::create(vm, global, 0, "gc"_s, gcFunction, JSC::ImplementationVisibility::Public),
            static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
    }
}

const JSC::ClassInfo GlobalObject::s_info = { "GlobalObject"_s, &Base::s_info, nullptr, nullptr, CREATE_METHOD_TABLE(GlobalObject) };

namespace {

// While set, promise jobs queued on this thread go to this queue instead of the VM's own.
thread_local JSC::MicrotaskQueue* microtask_queue_override = nullptr;

// Every promise job of the engine comes through here. A job carries an async context only once
// async-local storage made its record, which most programs never do: test that here, inline.
void queueMicrotaskToEventLoop(JSC::JSGlobalObject& global, JSC::QueuedTask&& task)
{
    // For a global object of another kind this gives the thread's runtime global, whose async
    // context record then decides whether the job needs one.
    GlobalObject* runtime = defaultGlobalObject(&global);
    if (runtime && runtime->lazyValueIfMade(lazy_value::async_context_data)) [[unlikely]]
        carry_async_context(global, task);
    if (microtask_queue_override)
        microtask_queue_override->enqueue(WTFMove(task));
    else
        global.vm().queueMicrotask(WTFMove(task));
}

}  // namespace

// Returns the queue that was in force, so that a caller can put it back when done and overrides
// can nest. Null returns the thread to the VM's own queue.
JSC::MicrotaskQueue* set_microtask_queue_override(JSC::MicrotaskQueue* queue)
{
    return std::exchange(microtask_queue_override, queue);
}

// The entries are positional: each must stay at the place where the engine's struct expects it,
// and a null leaves that callback out.
const JSC::GlobalObjectMethodTable GlobalObject::s_globalObjectMethodTable = {
    &supportsRichSourceInfo,
    &shouldInterruptScript,
    &javaScriptRuntimeFlags,
    &queueMicrotaskToEventLoop,
    &shouldInterruptScriptBeforeTimeout,
    &moduleLoaderImportModule,
    &moduleLoaderResolve,
    &moduleLoaderFetch,
    &importMetaHook,
    &moduleLoaderEvaluate,
    &promiseRejectionTracker,
    &reportUncaughtExceptionAtEventLoop,
    &currentScriptExecutionOwner,
    &scriptExecutionStatus,
    &reportViolationForUnsafeEval,
    nullptr,  // defaultLanguage
    &wasm_compile_streaming,
    &wasm_instantiate_streaming,
    &create_shadow_realm_global,
    &codeForEval,
    &canCompileStrings,
    &trustedScriptStructure,
    &moduleLoaderCreateModuleRecord,
};

// Each member is built from the one before it. C++ follows the order of declaration in the class,
// not the order written here, so the declarations must keep this sequence.
GlobalObjectSpace::GlobalObjectSpace(JSC::VM& vm)
    : cell_type(JSC::IsoHeapCellType::Args<GlobalObject>())
    , server_space ISO_SUBSPACE_INIT(vm.heap, cell_type, GlobalObject)
    , client_space(server_space)
{
}

GlobalObjectSpace::~GlobalObjectSpace() = default;

RuntimeClientData::RuntimeClientData(JSC::VM& vm)
    : global_object_space(vm)
{
}

RuntimeClientData::~RuntimeClientData() = default;

RuntimeClientData& RuntimeClientData::ensure(JSC::VM& vm)
{
    // The bindings' record, so that wrapper classes find their subspaces on this VM too.
    return WebCore::JSVMClientData::ensure(vm);
}

JSC::GCClient::IsoSubspace* GlobalObject::subspaceForImpl(JSC::VM& vm)
{
    return &RuntimeClientData::ensure(vm).global_object_space.client_space;
}

GlobalObject::GlobalObject(JSC::VM& vm, JSC::Structure* structure, const JSC::GlobalObjectMethodTable* methods)
    : Base(vm, structure, methods)
{
    // Each slot starts as a tagged pointer to one shared initializer, which finds the slot's number
    // from its address and runs the initializer registered for it.
    for (auto& slot : m_lazyClasses) {
        // The lambda captures nothing, so the number has to come from the address: for the slot at
        // m_lazyClasses + 7 the subtraction gives 7. A missing initializer is found only when the
        // class is first used, not when the global object is created.
        slot.initLater([](JSC::LazyClassStructure::Initializer& init) {
            auto* global = JSC::jsCast<GlobalObject*>(init.global);
            auto id = static_cast<unsigned>(&init.classStructure - global->m_lazyClasses);
            LazyClassInitializer initializer = class_initializers[id].load(std::memory_order_acquire);
            if (!initializer)
                panic_fmt("lazy class %u of the global object has no initializer", id);
            initializer(init);
            if (!init.structure)
                panic_fmt("the initializer of lazy class %u made no structure", id);
        });
    }
    // Marked lazy so that isInitialized() tells a value not made yet; lazyValue makes it.
    for (auto& slot : m_lazyValues) {
        slot.initLater([](const JSC::LazyProperty<GlobalObject, JSC::JSCell>::Initializer& init) {
            panic_fmt("lazy value %u was read around GlobalObject::lazyValue", static_cast<unsigned>(&init.property - init.owner->m_lazyValues));
        });
    }
}

// Runs the initializer registered for `id` and stores what it makes. Null comes back in two cases:
// the value is already being made further up the stack, or the initializer failed and left an
// exception pending. `id` indexes the tables unchecked here, so it must already be below
// lazy_value_capacity.
JSC::JSCell* GlobalObject::makeLazyValue(unsigned id)
{
    // Breaks recursion. If value A's initializer reads B and B's reads A again, the inner read of
    // A gets null instead of starting a second run.
    if (m_lazyValuesBeingMade.test(id))
        return nullptr;
    LazyValueInitializer initializer = value_initializers[id].load(std::memory_order_acquire);
    if (!initializer)
        panic_fmt("lazy value %u (%s) of the global object has no initializer", id, lazy_value::name_of(id));
    JSC::VM& vm = this->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    m_lazyValuesBeingMade.set(id);
    JSC::JSCell* value;
    {
        // A worker terminated while it makes a value would leave it half made (a class whose
        // prototype read failed): the termination waits until the value is whole. (The engine
        // defers only a termination still requested, not one already delivered and dropped.)
        std::optional<JSC::DeferTermination<>> defer;
        // Deferral is left out in just one case: a termination exception is pending with no
        // request behind it.
        if (!vm.hasPendingTerminationException() || vm.hasTerminationRequest())
            defer.emplace(vm);
        value = initializer(this, vm);
    }
    // Cleared before the result is judged, so that after a failure the next read runs the
    // initializer again instead of taking the value for one still being made.
    m_lazyValuesBeingMade.reset(id);
    // Only a null value is a failure: one made while an exception (a termination) was already
    // pending is kept like any other.
    if (!value) {
        // Null with an exception is an ordinary failure for the caller to pass on. Null without
        // one means that the initializer broke its contract, which is fatal.
        if (scope.exception())
            return nullptr;
        panic_fmt("the initializer of lazy value %u (%s) made no value", id, lazy_value::name_of(id));
    }
    // An initializer may have stored its value itself (setLazyValue, for one that is read while made).
    auto& slot = m_lazyValues[id];
    if (!slot.isInitialized())
        slot.set(vm, this, value);
    return slot.get(this);
}

GlobalObject::~GlobalObject()
{
    // Before the context goes: its holders then find nothing of this object to unregister from.
    forget_guarded_script_objects(this);
    if (m_scriptExecutionContext)
        ScriptExecutionContext::unregister(*m_scriptExecutionContext);
    // The exchange clears main_global only if it still points at this object, so a worker's global
    // object going away leaves the main one in place. It overwrites its first argument when it
    // fails, hence the local copy.
    GlobalObject* self = this;
    main_global.compare_exchange_strong(self, nullptr);
    if (thread_global == this)
        thread_global = nullptr;
}

// Runs the destructor without freeing anything, because the cell's memory belongs to the
// collector. The qualified name makes the call direct rather than virtual.
void GlobalObject::destroy(JSC::JSCell* cell)
{
    static_cast<GlobalObject*>(cell)->GlobalObject::~GlobalObject();
}

JSC::Structure* GlobalObject::createStructure(JSC::VM& vm)
{
    // No global object or prototype exists yet at this point, so both are passed as null.
    return JSC::Structure::create(vm, nullptr, JSC::jsNull(), JSC::TypeInfo(JSC::GlobalObjectType, StructureFlags), info());
}

bool GlobalObject::setPrototype(JSC::JSObject* object, JSC::JSGlobalObject* lexical, JSC::JSValue prototype, bool shouldThrowIfCantSet)
{
    return set_global_prototype(JSC::jsCast<JSC::JSGlobalObject*>(object), lexical, prototype, shouldThrowIfCantSet);
}

// Refuses a prototype whose chain leads back to the global object or to its globalThis proxy. With
// Object.create(globalThis) as the new prototype, the first step looks at the created object and
// the second reaches the proxy, so the call fails. The failure is a TypeError when `should_throw`
// is set and a plain false otherwise.
bool GlobalObject::set_global_prototype(JSC::JSGlobalObject* global, JSC::JSGlobalObject* lexical, JSC::JSValue prototype, bool should_throw)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSObject* proxy = global->globalThis();
    for (JSC::JSValue next = prototype; next.isObject(); next = JSC::asObject(next)->getPrototypeDirect()) {
        if (next == proxy || next == global)
            return JSC::typeError(lexical, scope, should_throw, "cyclic __proto__ value"_s);
        // A script Proxy answers for its own prototype through a trap, so the walk stops there, as
        // the language's own cycle check does.
        if (JSC::asObject(next)->type() == JSC::ProxyObjectType)
            break;
    }
    bool done = JSC::JSObject::setPrototype(global, lexical, prototype, should_throw);
    RETURN_IF_EXCEPTION(scope, false);
    // The proxy carries a prototype of its own, which has to follow the global object's or the two
    // would show different chains.
    if (done && proxy && proxy != global)
        proxy->setPrototypeDirect(vm, prototype);
    return done;
}

GlobalObject* GlobalObject::create(JSC::VM& vm, const GlobalObjectSetup& setup, const JSC::GlobalObjectMethodTable* methods)
{
    JSC::Structure* structure = createStructure(vm);
    // The constructor only fills in the cell's memory. Work that allocates other cells waits for
    // finishCreation, when the object is whole enough for the collector to visit.
    auto* global = new (NotNull, JSC::allocateCell<GlobalObject>(vm)) GlobalObject(vm, structure, methods);
    global->finishCreation(vm, setup);
    return global;
}

void GlobalObject::finishCreation(JSC::VM& vm, const GlobalObjectSetup& setup)
{
    // The setup values are copied first because later steps use them, such as the script execution
    // context built from this id.
    m_scriptExecutionContextId = setup.script_execution_context_id;
    m_miniMode = setup.mini_mode;
    m_consoleWriters = setup.console_writers;
    m_worker = setup.worker;
    Base::finishCreation(vm);
    ASSERT(inherits(info()));
    m_scriptExecutionContext = std::make_unique<ScriptExecutionContext>(&vm, this, m_scriptExecutionContextId);

    unsigned lazy_count = lazy_global_count.load(std::memory_order_acquire);
    for (unsigned i = 0; i < lazy_count; i++) {
        const LazyGlobal& entry = lazy_globals[i];
        // With CustomValue the property looks like a data property to scripts, although reads and
        // writes still run the native pair.
        putDirectCustomAccessor(vm, JSC::Identifier::fromString(vm, WTF::String::fromLatin1(entry.name)),
            JSC::CustomGetterSetter::create(vm, lazyGlobalGetter, lazyGlobalSetter),
            entry.attributes | JSC::PropertyAttribute::CustomValue);
    }

    // Node's name for the global object; npm packages and Node's own tests reach globals through it.
    putDirect(vm, JSC::Identifier::fromString(vm, "global"_s), globalThis(), 0);
    putDirect(vm, vm.propertyNames->toStringTagSymbol, JSC::jsNontrivialString(vm, "global"_s), JSC::PropertyAttribute::DontEnum | JSC::PropertyAttribute::ReadOnly);

    install_error_factory_globals(this);
    install_promise_hooks(this);
    builtins::install_builtin_globals(this);
    if (console_installer)
        console_installer(this);

    // Set near the end, so until here a lookup through defaultGlobalObject with a foreign global
    // still gives this thread's previous one.
    thread_global = this;
    if (isMainGlobalObject()) {
        GlobalObject* none = nullptr;
        // Succeeds only while no main global object is recorded, so a later one does not displace
        // the first.
        main_global.compare_exchange_strong(none, this);
    }
}

// Reports to the collector the cells this object holds beyond those of its base class. A new
// member that refers to a cell must be visited here too, or the cell can be freed while still in
// use.
template<typename Visitor>
void GlobalObject::visitChildrenImpl(JSC::JSCell* cell, Visitor& visitor)
{
    auto* thisObject = JSC::jsCast<GlobalObject*>(cell);
    ASSERT_GC_OBJECT_INHERITS(thisObject, info());
    Base::visitChildren(thisObject, visitor);
    {
        // The collector may visit while script runs. Code that adds to or removes from this list
        // takes the same lock, so the walk never sees the list in the middle of a change.
        Locker locker { thisObject->cellLock() };
        for (auto& entry : thisObject->m_rejectedPromises) {
            visitor.append(entry.promise);
            visitor.append(entry.context);
        }
    }
    visitor.append(thisObject->m_nextTickQueue);
    visit_guarded_script_objects(thisObject, visitor);
    for (auto& slot : thisObject->m_lazyClasses)
        slot.visit(visitor);
    for (auto& slot : thisObject->m_lazyValues)
        slot.visit(visitor);
}

DEFINE_VISIT_CHILDREN(GlobalObject);

unsigned GlobalObject::checked_class(unsigned id)
{
    if (id >= lazy_class_capacity) [[unlikely]]
        panic_fmt("lazy class number %u is beyond the global object's %u slots", id, lazy_class_capacity);
    return id;
}

unsigned GlobalObject::checked_value(unsigned id)
{
    if (id >= lazy_value_capacity) [[unlikely]]
        panic_fmt("lazy value number %u is beyond the global object's %u slots", id, lazy_value_capacity);
    return id;
}

JSC::JSInternalPromise* GlobalObject::rejectedInternalPromise(JSC::JSGlobalObject* global, JSC::JSValue error)
{
    JSC::VM& vm = global->vm();
    auto* promise = JSC::JSInternalPromise::create(vm, global->internalPromiseStructure());
    promise->reject(global, error);
    return promise;
}

JSC::JSInternalPromise* GlobalObject::moduleLoaderImportModule(JSC::JSGlobalObject* global, JSC::JSModuleLoader* loader, JSC::JSString* specifier, JSC::JSValue parameters, const JSC::SourceOrigin& referrer)
{
    if (referrer.fetcher() && hooks.script_fetcher_import) {
        // `handled` separates a hook that declined from one that took the import, since the
        // returned promise alone, which may be null, cannot tell them apart. A declined import
        // goes on to the general hook.
        bool handled = false;
        JSC::JSInternalPromise* promise = hooks.script_fetcher_import(global, specifier, parameters, referrer, handled);
        if (handled)
            return promise;
    }
    if (hooks.module_import)
        return hooks.module_import(JSC::jsCast<GlobalObject*>(global), loader, specifier, parameters, referrer);
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    WTF::String name = specifier->value(global).data;
    RETURN_IF_EXCEPTION(scope, nullptr);
    return rejectedInternalPromise(global, JSC::createError(global, loader_missing(makeString("importing \""_s, name, "\""_s))));
}

// The result is an identifier, not a promise, so a failure has to be thrown here, where import and
// fetch hand back a rejected promise.
JSC::Identifier GlobalObject::moduleLoaderResolve(JSC::JSGlobalObject* global, JSC::JSModuleLoader* loader, JSC::JSValue specifier, JSC::JSValue referrer, JSC::JSValue script_fetcher)
{
    if (hooks.module_resolve)
        return hooks.module_resolve(JSC::jsCast<GlobalObject*>(global), loader, specifier, referrer, script_fetcher);
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    WTF::String name = specifier.toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    JSC::throwException(global, scope, JSC::createError(global, loader_missing(makeString("resolving \""_s, name, "\""_s))));
    return {};
}

JSC::JSInternalPromise* GlobalObject::moduleLoaderFetch(JSC::JSGlobalObject* global, JSC::JSModuleLoader* loader, JSC::JSValue key, JSC::JSValue parameters, JSC::JSValue script_fetcher)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    WTF::String name = key.toWTFString(global);
    // The key is converted even when a hook is installed, so a key with no string form fails
    // before the hook is asked. The exception is moved into the returned promise, which is where
    // the loader looks for a failed fetch.
    if (JSC::Exception* exception = scope.exception()) {
        scope.clearException();
        return rejectedInternalPromise(global, exception->value());
    }
    if (hooks.module_fetch) {
        // Tells the engine's exception checking that whatever the hook throws is left for the
        // caller.
        scope.release();
        return hooks.module_fetch(JSC::jsCast<GlobalObject*>(global), loader, key, parameters, script_fetcher);
    }
    return rejectedInternalPromise(global, JSC::createError(global, loader_missing(makeString("loading \""_s, name, "\""_s))));
}

JSC::JSObject* GlobalObject::importMetaHook(JSC::JSGlobalObject* global, JSC::JSModuleLoader*, JSC::JSValue key, JSC::JSModuleRecord* record, JSC::JSValue)
{
    // node:vm's modules have symbol keys: their import.meta starts empty, for their own callback.
    if (key.isSymbol())
        return JSC::constructEmptyObject(global->vm(), global->nullPrototypeObjectStructure());
    if (hooks.module_import_meta)
        return hooks.module_import_meta(JSC::jsCast<GlobalObject*>(global), key, record);
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::throwException(global, scope, JSC::createError(global, loader_missing("import.meta"_s)));
    return nullptr;
}

namespace {

// An error thrown out of a module's top-level code gets its `stack` text now. The engine lets go of a
// module's code once it has run, and an error's frames do not keep code alive: the next collection
// would drop the frame list, leaving the engine's own text (one frame, no source line) to print.
// Returns false when the run was terminated meanwhile (the termination stays pending).
bool settle_error_stack_text(JSC::JSGlobalObject* global, JSC::JSValue value)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    auto* error = JSC::jsDynamicCast<JSC::ErrorInstance*>(value);
    if (!error || !error->stackTrace())
        return true;
    // Read only for its effect: the first read of `stack` turns the captured frames into text,
    // which can run a script's prepareStackTrace.
    error->get(global, vm.propertyNames->stack);
    // A throwing prepareStackTrace leaves the error without `stack`; the module's own error stands.
    if (JSC::Exception* pending = scope.exception()) {
        if (vm.isTerminationException(pending))
            return false;
        scope.clearException();
    }
    return true;
}

// Must be called with an exception pending in `scope`. Termination exceptions and values without
// captured frames are left exactly as they are.
void settle_module_error_stack(JSC::JSGlobalObject* global, JSC::ThrowScope& scope)
{
    JSC::VM& vm = global->vm();
    JSC::Exception* exception = scope.exception();
    if (vm.isTerminationException(exception))
        return;
    auto* error = JSC::jsDynamicCast<JSC::ErrorInstance*>(exception->value());
    if (!error || !error->stackTrace())
        return;
    // Script cannot run properly under a pending exception, so the module's error is set aside
    // while its stack text is made. If a termination arrives meanwhile, it stays pending in place
    // of that error.
    scope.clearException();
    if (!settle_error_stack_text(global, error))
        return;
    // Throws the same Exception object again rather than a new one around its value, so what it
    // recorded at the original throw is kept.
    scope.throwException(global, exception);
}

}  // namespace

JSC::JSValue GlobalObject::moduleLoaderEvaluate(JSC::JSGlobalObject* global, JSC::JSModuleLoader* loader, JSC::JSValue key, JSC::JSValue record, JSC::JSValue script_fetcher, JSC::JSValue sent_value, JSC::JSValue resume_mode)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue result = JSC::jsUndefined();
    // A hook replaces the engine's evaluation entirely. Without one, a record that is not a module
    // record evaluates to undefined.
    if (hooks.module_evaluate)
        result = hooks.module_evaluate(JSC::jsCast<GlobalObject*>(global), loader, key, record, script_fetcher, sent_value, resume_mode);
    else if (auto* module = JSC::jsDynamicCast<JSC::AbstractModuleRecord*>(record))
        result = module->evaluate(global, sent_value, resume_mode);
    if (scope.exception()) [[unlikely]] {
        settle_module_error_stack(global, scope);
        return {};
    }
    return result;
}

bool GlobalObject::settleModuleErrorStack(JSC::JSGlobalObject* global, JSC::JSValue error)
{
    return settle_error_stack_text(global, error);
}

JSC::JSInternalPromise* GlobalObject::moduleLoaderCreateModuleRecord(JSC::JSGlobalObject* global, const JSC::Identifier& key, const JSC::SourceCode& code, JSC::JSInternalPromise* promise)
{
    if (hooks.module_create_record)
        return hooks.module_create_record(global, key, code, promise);
    promise->reject(global, JSC::createError(global, loader_missing("building a module record from its summary"_s)));
    return promise;
}

void GlobalObject::promiseRejectionTracker(JSC::JSGlobalObject* lexical_global, JSC::JSPromise* promise, JSC::JSPromiseRejectionOperation operation)
{
    // The module loader's internal promises never reach scripts; their failures surface through the
    // promise that `import()` or the entry-point loader hands out.
    if (promise->inherits<JSC::JSInternalPromise>())
        return;
    auto* global = JSC::jsCast<GlobalObject*>(lexical_global);
    JSC::VM& vm = global->vm();
    bool withdrawn;
    // The rejection is reported under the context it happened in (a domain takes it from there).
    JSC::JSValue context = operation == JSC::JSPromiseRejectionOperation::Reject ? bridge::decode(async_context_if_made(global)) : JSC::jsUndefined();
    {
        Locker locker { global->cellLock() };
        if (operation == JSC::JSPromiseRejectionOperation::Reject) {
            global->m_rejectedPromises.append({ JSC::WriteBarrier<JSC::JSPromise>(vm, global, promise), JSC::WriteBarrier<JSC::Unknown>(vm, global, context) });
            return;
        }
        // A promise that gains a handler before the list is drained is simply taken out and never
        // reported. If handleRejectedPromises has already removed it, nothing matches, `withdrawn`
        // is false, and the hook below hears of the late handler.
        withdrawn = global->m_rejectedPromises.removeFirstMatching([promise](const auto& entry) { return entry.promise.get() == promise; });
    }
    // Every rejection without a handler was queued; one no longer queued was already reported.
    if (!withdrawn && hooks.rejection_handled)
        hooks.rejection_handled(global->m_virtualMachine, global, promise);
}

size_t GlobalObject::pendingRejectionCount() const
{
    Locker locker { cellLock() };
    return m_rejectedPromises.size();
}

// Reports queued rejections, oldest first, until the list is empty. Each entry is taken out under
// the lock, and the lock is released before any hook runs, because a hook can run script that
// rejects another promise and so needs the same lock. Such a new rejection joins the end and is
// handled in this same pass.
void GlobalObject::handleRejectedPromises()
{
    JSC::VM& vm = this->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    while (true) {
        JSC::JSPromise* promise;
        JSC::JSValue context;
        {
            Locker locker { cellLock() };
            if (m_rejectedPromises.isEmpty())
                return;
            // Once removed, the promise is no longer marked through the list; these locals on the
            // stack, which the collector scans, keep it alive.
            promise = m_rejectedPromises.first().promise.get();
            context = m_rejectedPromises.first().context.get();
            m_rejectedPromises.removeAt(0);
        }
        // The promise may have gained a handler since it was queued, in which case there is
        // nothing to report.
        if (promise->isHandled(vm) || promise->status(vm) == JSC::JSPromise::Status::Pending)
            continue;
        promise->markAsHandled(this);
        JSC::JSValue reason = promise->result(vm);
        // An undefined context needs no switch. Otherwise the current context is saved and put
        // back after the report, even if the hook threw, because the exception is looked at only
        // afterwards.
        bool swap = context && !context.isUndefined();
        EncodedJSValue previous = swap ? async_context(this) : js_value::undefined;
        if (swap)
            set_async_context(this, bridge::encode(context));
        // The report runs as the promise, for the async hooks' execution ids.
        call_async_resource_hook(this, "enterPromise", { bridge::encode(promise) });
        if (hooks.unhandled_rejection)
            hooks.unhandled_rejection(m_virtualMachine, this, reason, promise);
        else
            print_report("error: Unhandled promise rejection: ", describe(this, reason));
        call_async_resource_hook(this, "leavePromise", { bridge::encode(promise) });
        if (swap)
            set_async_context(this, previous);
        // An exception raised by the report itself is reported as uncaught, and the loop goes on
        // to the next promise.
        if (JSC::Exception* exception = scope.exception()) {
            // Termination stops the pass; what is still queued stays for the next one.
            if (vm.isTerminationException(exception))
                return;
            scope.clearException();
            reportUncaughtException(exception->value());
        }
    }
}

// Takes either a thrown value or the engine's Exception wrapper around one. The wrapper is opened
// so that hooks and the printed report see what script threw, and a termination is dropped because
// it is not an error of the program.
void GlobalObject::reportUncaughtException(JSC::JSValue value)
{
    JSC::VM& vm = this->vm();
    if (auto* exception = JSC::jsDynamicCast<JSC::Exception*>(value)) {
        if (vm.isTerminationException(exception))
            return;
        value = exception->value();
    }
    if (hooks.uncaught_exception) {
        hooks.uncaught_exception(m_virtualMachine, this, value);
        return;
    }
    print_report("error: Uncaught exception: ", describe(this, value));
}

void GlobalObject::reportUncaughtExceptionAtEventLoop(JSC::JSGlobalObject* global, JSC::Exception* exception)
{
    JSC::jsCast<GlobalObject*>(global)->reportUncaughtException(exception);
}

bool is_runtime_global(const JSC::JSGlobalObject* global)
{
    return global && global->inherits<GlobalObject>();
}

// Gives null when `global` is null or of another kind and this thread has no runtime global
// object, so callers must allow for that.
GlobalObject* defaultGlobalObject(JSC::JSGlobalObject* global)
{
    if (is_runtime_global(global))
        return JSC::jsCast<GlobalObject*>(global);
    return thread_global;
}

// Null until a main global object has been created, and again once that object is destroyed.
GlobalObject* mainGlobalObject() { return main_global.load(std::memory_order_acquire); }

// Changes only the calling thread's pointer; the process-wide main global object is not affected.
void set_thread_global_object(GlobalObject* global) { thread_global = global; }

}  // namespace kiv::Host
