#include "node/vm_contexts.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <span>

#include <JavaScriptCore/ArrayBuffer.h>
#include <JavaScriptCore/BytecodeCacheError.h>
#include <JavaScriptCore/CachedBytecode.h>
#include <JavaScriptCore/CodeBlock.h>
#include <JavaScriptCore/Completion.h>
#include <JavaScriptCore/ErrorInstance.h>
#include <JavaScriptCore/StackFrame.h>
#include <JavaScriptCore/JSArrayBuffer.h>
#include <JavaScriptCore/JSArrayBufferViewInlines.h>
#include <JavaScriptCore/JSCBytecodeCacheVersion.h>
#include <JavaScriptCore/JSInternalPromise.h>
#include <JavaScriptCore/ScriptFetcher.h>
#include <JavaScriptCore/StrongInlines.h>
#include <JavaScriptCore/WeakInlines.h>
#include <JavaScriptCore/Exception.h>
#include <JavaScriptCore/JSArray.h>
#include <JavaScriptCore/JSGlobalObjectInlines.h>
#include <JavaScriptCore/JSMicrotask.h>
#include <JavaScriptCore/JSSymbolTableObject.h>
#include <JavaScriptCore/MicrotaskQueueInlines.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <JavaScriptCore/ParserError.h>
#include <JavaScriptCore/PropertyNameArray.h>
#include <JavaScriptCore/ProxyObject.h>
#include <JavaScriptCore/SourceCode.h>
#include <JavaScriptCore/Watchdog.h>
#include <wtf/FileHandle.h>
#include <wtf/HashCountedSet.h>
#include <wtf/SetForScope.h>
#include <wtf/text/StringBuilder.h>

#include "buffer/buffer_class.h"
#include "engine/async_context.h"
#include "engine/error_code_cache.h"
#include "engine/function_text.h"
#include "engine/global_object.h"
#include "engine/intrinsic_options.h"
#include "engine/guarded_script_object.h"
#include "engine/shadow_realm.h"
#include "engine/stack_traces.h"
#include "engine/vm_client_data.h"
#include "engine/vm_setup.h"
#include "node/binding_functions.h"
#include "node/vm_modules.h"
#include "node/vm_sigint.h"
#include "node/vm_support.h"
#include "vm/process/atomics_wait_trace.h"
#include "vm/services/code_coverage.h"

namespace kiv::node_vm {

// CREATE_METHOD_TABLE names the engine's casting helpers without their namespace.
namespace JSCastingHelpers = JSC::JSCastingHelpers;

namespace {

using JSC::JSValue;

JSC::GCClient::IsoSubspace* context_space(JSC::VM& vm);

// A context's global object: its own built-ins, with the caller's object (the sandbox) in front of
// its own properties, so that globals read from the sandbox and assignments land on it.
class ContextGlobal final : public JSC::JSGlobalObject {
public:
    using Base = JSC::JSGlobalObject;
    // Lookups depend on the sandbox, which the engine cannot watch: no property caching. The
    // prototype stays settable, as in node (jsdom sets its window's).
    static constexpr unsigned StructureFlags = (Base::StructureFlags & ~JSC::IsImmutablePrototypeExoticObject) | JSC::OverridesGetOwnPropertyNames
        | JSC::OverridesGetPrototype | JSC::ProhibitsPropertyCaching | JSC::GetOwnPropertySlotIsImpure | JSC::GetOwnPropertySlotIsImpureForPropertyAbsence;
    static constexpr JSC::DestructionMode needsDestruction = JSC::NeedsDestruction;

    template<typename, JSC::SubspaceAccess mode>
    static JSC::GCClient::IsoSubspace* subspaceFor(JSC::VM& vm)
    {
        if constexpr (mode == JSC::SubspaceAccess::Concurrently)
            return nullptr;
        return context_space(vm);
    }

    DECLARE_INFO;
    DECLARE_VISIT_CHILDREN;
    static const JSC::GlobalObjectMethodTable s_methods;

    static ContextGlobal* create(JSC::VM& vm, JSC::JSObject* sandbox, bool allow_strings, bool allow_wasm, JSValue import_callback, bool import_main,
        bool own_microtasks)
    {
        JSC::Structure* structure = JSC::Structure::create(vm, nullptr, JSC::jsNull(), JSC::TypeInfo(JSC::GlobalObjectType, StructureFlags), info());
        auto* global = new (NotNull, JSC::allocateCell<ContextGlobal>(vm)) ContextGlobal(vm, structure);
        global->finishCreation(vm);
        installErrorStackStructures(global);
        installErrorCaptureStackTrace(global);
        if (!allow_strings)
            global->setEvalEnabled(false, "Code generation from strings disallowed for this context"_s);
        if (!allow_wasm)
            global->setWebAssemblyEnabled(false, "Wasm code generation disallowed by embedder"_s);
        intrinsic_options::apply_proto_mode(global);
        // Before the sandbox is set, so the context's own Atomics is the one traced.
        atomics_wait_trace::install(global);
        vm.ensureTerminationException();
        global->m_sandbox.set(vm, global, sandbox);
        if (import_callback.isCallable())
            global->m_import_callback.set(vm, global, import_callback);
        global->m_import_main = import_main;
        if (own_microtasks)
            global->m_microtasks = std::make_unique<JSC::MicrotaskQueue>(vm);
        // Async hooks hear the context's promises as the program's, as in node.
        Host::follow_promise_hooks(global, Host::defaultGlobalObject(global));
        live_contexts().add(global);
        return global;
    }

    // With microtaskMode 'afterEvaluate' the context's promise jobs wait in a queue of its own, run
    // at the end of each evaluation in it (inside its time limit); null otherwise.
    JSC::MicrotaskQueue* own_microtasks() const { return m_microtasks.get(); }

    void run_own_microtasks()
    {
        // A run inside one of these jobs leaves the queue to the outer drain.
        if (!m_microtasks || m_draining_microtasks)
            return;
        JSC::VM& vm = this->vm();
        WTF::SetForScope draining(m_draining_microtasks, true);
        while (!m_microtasks->isEmpty() && !vm.hasPendingTerminationException()) {
            m_microtasks->performMicrotaskCheckpoint(vm, [&](JSC::QueuedTask& task) ALWAYS_INLINE_LAMBDA {
                if (RefPtr dispatcher = task.dispatcher())
                    return dispatcher->run(task);
                JSC::runJSMicrotask(task.globalObject(), task.identifier(), task.job(), task.arguments());
                return JSC::QueuedTask::Result::Executed;
            });
        }
    }

    // The context's `importModuleDynamically`: empty, or a callable.
    JSValue import_callback() const { return m_import_callback.get(); }
    bool import_main() const { return m_import_main; }

    // The import callbacks of code compiled for this context, counted once per live fetcher: kept
    // by the context, so they live as long as it does and no longer.
    void keep_code_import_callback(JSC::VM& vm, JSC::JSCell* callback)
    {
        {
            Locker locker { cellLock() };
            m_code_import_callbacks.add(callback);
        }
        vm.writeBarrier(this, callback);
    }

    void forget_code_import_callback(JSC::JSCell* callback)
    {
        Locker locker { cellLock() };
        m_code_import_callbacks.remove(callback);
    }

    static void destroy(JSC::JSCell* cell)
    {
        auto* self = static_cast<ContextGlobal*>(cell);
        forget_context(self);
        self->ContextGlobal::~ContextGlobal();
    }

    // The live contexts of this thread's VM, which follow its runtime global's promise hooks when
    // those are switched; each leaves the set when the collector frees it. Never freed itself: a
    // thread ends after its VM, whose contexts are gone by then.
    static WTF::HashSet<ContextGlobal*>& live_contexts()
    {
        static thread_local WTF::HashSet<ContextGlobal*>* set = new WTF::HashSet<ContextGlobal*>();
        return *set;
    }

    static void forget_context(ContextGlobal* context) { live_contexts().remove(context); }

    static void follow_promise_hooks(JSC::JSGlobalObject*, bool enabled)
    {
        for (ContextGlobal* context : live_contexts())
            context->setPromiseHooksEnabled(enabled);
    }

    JSC::JSObject* sandbox() const { return m_sandbox.get(); }

    static bool getOwnPropertySlot(JSC::JSObject* object, JSC::JSGlobalObject* lexical, JSC::PropertyName name, JSC::PropertySlot& slot)
    {
        auto* self = JSC::jsCast<ContextGlobal*>(object);
        JSC::VM& vm = lexical->vm();
        auto scope = DECLARE_THROW_SCOPE(vm);
        slot.disableCaching();
        JSC::JSObject* sandbox = self->sandbox();
        if (sandbox && slot.internalMethodType() != JSC::PropertySlot::InternalMethodType::VMInquiry) {
            JSValue entry_this = slot.thisValue();
            // Getters of the sandbox run with the sandbox as `this`.
            slot.setThisValue(sandbox);
            bool found = false;
            auto* proxy = JSC::jsDynamicCast<JSC::ProxyObject*>(sandbox);
            if (proxy && slot.internalMethodType() == JSC::PropertySlot::InternalMethodType::Get)
                found = proxy_lookup(proxy, lexical, name, slot);
            else
                found = sandbox->getPropertySlot(lexical, name, slot);
            RETURN_IF_EXCEPTION(scope, false);
            if (found) {
                slot.disableCaching();
                // The sandbox read from inside the context stands for the context's global.
                if (slot.isValue() && slot.getValue(lexical, name) == JSValue(sandbox))
                    slot.setValue(slot.slotBase(), slot.attributes(), self->globalThis());
                return true;
            }
            slot.setThisValue(entry_this);
        }
        bool own = Base::getOwnPropertySlot(object, lexical, name, slot);
        RETURN_IF_EXCEPTION(scope, false);
        JSC::JSObject* aside = self->m_prototype_aside.get();
        auto method = slot.internalMethodType();
        if (own || !aside || (method != JSC::PropertySlot::InternalMethodType::Get && method != JSC::PropertySlot::InternalMethodType::HasProperty))
            return own;
        RELEASE_AND_RETURN(scope, aside->getPropertySlot(lexical, name, slot));
    }

    // The engine runs no script in a global whose prototype chain holds a Proxy, and jsdom's window
    // prototype holds one: such a prototype is kept aside, answered by getPrototype and searched
    // after the global's own names, while the engine's chain stays as it was.
    static bool setPrototype(JSC::JSObject* object, JSC::JSGlobalObject* lexical, JSValue prototype, bool should_throw)
    {
        auto* self = JSC::jsCast<ContextGlobal*>(object);
        JSC::VM& vm = lexical->vm();
        auto scope = DECLARE_THROW_SCOPE(vm);
        bool holds_proxy = false;
        for (JSValue next = prototype; next.isObject(); next = JSC::asObject(next)->getPrototypeDirect()) {
            if (next == JSValue(self) || next == JSValue(self->globalThis()))
                return JSC::typeError(lexical, scope, should_throw, "cyclic __proto__ value"_s);
            if (JSC::asObject(next)->type() == JSC::ProxyObjectType) {
                holds_proxy = true;
                break;
            }
        }
        if (!holds_proxy) {
            bool done = Host::GlobalObject::set_global_prototype(self, lexical, prototype, should_throw);
            RETURN_IF_EXCEPTION(scope, false);
            if (done)
                self->m_prototype_aside.clear();
            return done;
        }
        bool extensible = self->isExtensible(lexical);
        RETURN_IF_EXCEPTION(scope, false);
        if (!extensible)
            return JSC::typeError(lexical, scope, should_throw, JSC::ReadonlyPropertyWriteError);
        self->m_prototype_aside.set(vm, self, JSC::asObject(prototype));
        // Cycle checks that walk through the global's proxy see the chain scripts see.
        if (JSC::JSObject* proxy = self->globalThis(); proxy && proxy != self)
            proxy->setPrototypeDirect(vm, prototype);
        return true;
    }

    static JSValue getPrototype(JSC::JSObject* object, JSC::JSGlobalObject* lexical)
    {
        auto* self = JSC::jsCast<ContextGlobal*>(object);
        if (JSC::JSObject* aside = self->m_prototype_aside.get())
            return aside;
        return Base::getPrototype(object, lexical);
    }

    // The sandbox refused a change: the texts node gives for a global of a context.
    static void throw_redefine(JSC::JSGlobalObject* lexical, JSC::ThrowScope& scope, JSC::PropertyName name)
    {
        JSC::throwTypeError(lexical, scope, makeString("Cannot redefine property: "_s, name_text(name)));
    }

    static void throw_read_only(JSC::JSGlobalObject* lexical, JSC::ThrowScope& scope, JSC::JSObject* sandbox, JSC::PropertyName name)
    {
        JSC::throwTypeError(lexical, scope,
            makeString("Cannot assign to read only property '"_s, name_text(name), "' of object '#<"_s, JSC::JSObject::calculatedClassName(sandbox), ">'"_s));
    }

    static WTF::String name_text(JSC::PropertyName name)
    {
        if (name.isSymbol())
            return makeString("Symbol("_s, WTF::String(name.uid()), ")"_s);
        return WTF::String(name.uid());
    }

    // A plain read through a Proxy sandbox: its `get` trap decides every name; without one, only
    // the names its target has come from it, so that the context's built-ins stay visible.
    static bool proxy_lookup(JSC::ProxyObject* proxy, JSC::JSGlobalObject* lexical, JSC::PropertyName name, JSC::PropertySlot& slot)
    {
        JSC::VM& vm = lexical->vm();
        auto scope = DECLARE_THROW_SCOPE(vm);
        JSValue handler = proxy->handler();
        if (!handler.isObject()) {
            JSC::throwTypeError(lexical, scope, "Proxy has already been revoked. No more operations are allowed to be performed on it"_s);
            return false;
        }
        JSValue trap = handler.getObject()->get(lexical, vm.propertyNames->get);
        RETURN_IF_EXCEPTION(scope, false);
        if (!trap.isUndefinedOrNull())
            RELEASE_AND_RETURN(scope, proxy->methodTable()->getOwnPropertySlot(proxy, lexical, name, slot));
        slot.setIsTaintedByOpaqueObject();
        JSC::PropertySlot on_target(proxy, JSC::PropertySlot::InternalMethodType::Get);
        bool found = proxy->target()->getPropertySlot(lexical, name, on_target);
        RETURN_IF_EXCEPTION(scope, false);
        if (!found)
            return false;
        JSValue value = on_target.getValue(lexical, name);
        RETURN_IF_EXCEPTION(scope, false);
        slot.setValue(proxy, 0, value);
        return true;
    }

    static bool put(JSC::JSCell* cell, JSC::JSGlobalObject* lexical, JSC::PropertyName name, JSValue value, JSC::PutPropertySlot& put_slot)
    {
        auto* self = JSC::jsCast<ContextGlobal*>(cell);
        JSC::JSObject* sandbox = self->sandbox();
        if (!sandbox)
            return Base::put(cell, lexical, name, value, put_slot);
        JSC::VM& vm = lexical->vm();
        auto scope = DECLARE_THROW_SCOPE(vm);
        JSC::PropertySlot found(sandbox, JSC::PropertySlot::InternalMethodType::HasProperty);
        bool declared = sandbox->getPropertySlot(lexical, name, found);
        RETURN_IF_EXCEPTION(scope, false);
        bool receiver_is_global = put_slot.thisValue() == self || put_slot.thisValue() == self->globalThis();
        if (!declared && put_slot.isStrictMode() && !receiver_is_global && !value.isCallable())
            RELEASE_AND_RETURN(scope, Base::put(cell, lexical, name, value, put_slot));
        if (!declared && value.isSymbol())
            RELEASE_AND_RETURN(scope, Base::put(cell, lexical, name, value, put_slot));
        if (!declared) {
            // Read-only globals of the context (undefined, NaN...) are never shadowed on the sandbox.
            JSC::PropertySlot own(self, JSC::PropertySlot::InternalMethodType::GetOwnProperty);
            bool on_global = Base::getOwnPropertySlot(self, lexical, name, own);
            RETURN_IF_EXCEPTION(scope, false);
            if (on_global && (own.attributes() & JSC::PropertyAttribute::ReadOnly))
                RELEASE_AND_RETURN(scope, Base::put(cell, lexical, name, value, put_slot));
        }
        JSC::PutPropertySlot sandbox_slot(sandbox, false);
        bool stored = sandbox->methodTable()->put(sandbox, lexical, name, value, sandbox_slot);
        RETURN_IF_EXCEPTION(scope, false);
        if (!stored) {
            // A sandbox that takes no new properties (frozen, sealed) leaves a new name to the
            // context's own global, where the code that made it still finds it, as node's does.
            if (!declared && !sandbox->isStructureExtensible())
                RELEASE_AND_RETURN(scope, Base::put(cell, lexical, name, value, put_slot));
            if (put_slot.isStrictMode())
                throw_read_only(lexical, scope, sandbox, name);
            return false;
        }
        // A setter on the sandbox owns the value; plain values are mirrored on the context's own
        // storage so that built-ins of the context see them too.
        if (declared && found.isAccessor() && !(found.attributes() & JSC::PropertyAttribute::DontEnum))
            return true;
        RELEASE_AND_RETURN(scope, Base::put(cell, lexical, name, value, put_slot));
    }

    static bool defineOwnProperty(JSC::JSObject* object, JSC::JSGlobalObject* lexical, JSC::PropertyName name, const JSC::PropertyDescriptor& descriptor, bool should_throw)
    {
        auto* self = JSC::jsCast<ContextGlobal*>(object);
        JSC::JSObject* sandbox = self->sandbox();
        if (!sandbox)
            return Base::defineOwnProperty(object, lexical, name, descriptor, should_throw);
        JSC::VM& vm = lexical->vm();
        auto scope = DECLARE_THROW_SCOPE(vm);
        JSC::PropertySlot own(self, JSC::PropertySlot::InternalMethodType::GetOwnProperty);
        bool on_global = Base::getOwnPropertySlot(self, lexical, name, own);
        RETURN_IF_EXCEPTION(scope, false);
        constexpr unsigned fixed = JSC::PropertyAttribute::ReadOnly | JSC::PropertyAttribute::DontDelete;
        if (on_global && (own.attributes() & fixed) == fixed)
            RELEASE_AND_RETURN(scope, Base::defineOwnProperty(object, lexical, name, descriptor, should_throw));
        if (descriptor.isAccessorDescriptor()) {
            bool defined = sandbox->methodTable()->defineOwnProperty(sandbox, sandbox->globalObject(), name, descriptor, false);
            RETURN_IF_EXCEPTION(scope, false);
            if (!defined && should_throw)
                throw_redefine(lexical, scope, name);
            return defined;
        }
        JSC::PropertySlot found(sandbox, JSC::PropertySlot::InternalMethodType::HasProperty);
        bool on_sandbox = sandbox->getPropertySlot(lexical, name, found);
        RETURN_IF_EXCEPTION(scope, false);
        bool defined = sandbox->methodTable()->defineOwnProperty(sandbox, lexical, name, descriptor, false);
        RETURN_IF_EXCEPTION(scope, false);
        if (!defined && should_throw) {
            throw_redefine(lexical, scope, name);
            return false;
        }
        if (on_global || !on_sandbox) {
            if (!defined)
                return false;
            RELEASE_AND_RETURN(scope, Base::defineOwnProperty(object, lexical, name, descriptor, should_throw));
        }
        return defined;
    }

    static bool deleteProperty(JSC::JSCell* cell, JSC::JSGlobalObject* lexical, JSC::PropertyName name, JSC::DeletePropertySlot& slot)
    {
        auto* self = JSC::jsCast<ContextGlobal*>(cell);
        JSC::VM& vm = lexical->vm();
        auto scope = DECLARE_THROW_SCOPE(vm);
        if (JSC::JSObject* sandbox = self->sandbox()) {
            JSC::DeletePropertySlot sandbox_slot;
            bool deleted = JSC::JSObject::deleteProperty(sandbox, lexical, name, sandbox_slot);
            RETURN_IF_EXCEPTION(scope, false);
            if (!deleted)
                return false;
        }
        {
            JSC::SymbolTable* table = self->symbolTable();
            JSC::ConcurrentJSLocker locker(table->m_lock);
            if (!name.isPrivateName() && table->contains(locker, name.uid()))
                return false;
        }
        RELEASE_AND_RETURN(scope, Base::deleteProperty(cell, lexical, name, slot));
    }

    // Freezing, sealing or closing the global would have to close the sandbox too, and a freeze's
    // value-less descriptors would land on it and hide every built-in: refused, as node does.
    static bool preventExtensions(JSC::JSObject*, JSC::JSGlobalObject*) { return false; }

    static void getOwnPropertyNames(JSC::JSObject* object, JSC::JSGlobalObject* lexical, JSC::PropertyNameArray& names, JSC::DontEnumPropertiesMode mode)
    {
        auto* self = JSC::jsCast<ContextGlobal*>(object);
        JSC::VM& vm = lexical->vm();
        auto scope = DECLARE_THROW_SCOPE(vm);
        if (JSC::JSObject* sandbox = self->sandbox()) {
            sandbox->methodTable()->getOwnPropertyNames(sandbox, lexical, names, mode);
            RETURN_IF_EXCEPTION(scope, void());
        }
        RELEASE_AND_RETURN(scope, Base::getOwnPropertyNames(object, lexical, names, mode));
    }

    // Top-level `var` and function declarations live in the global's own variables, which code reads
    // without a property lookup: they are copied from the sandbox before a run and back after it.
    void pull_declarations(JSC::JSGlobalObject* lexical) { sync_declarations(lexical, true); }
    void push_declarations(JSC::JSGlobalObject* lexical) { sync_declarations(lexical, false); }

    static void promiseRejectionTracker(JSC::JSGlobalObject* global, JSC::JSPromise* promise, JSC::JSPromiseRejectionOperation operation)
    {
        Host::GlobalObject* main = Host::defaultGlobalObject(global);
        if (main)
            main->globalObjectMethodTable()->promiseRejectionTracker(main, promise, operation);
    }

private:
    ContextGlobal(JSC::VM& vm, JSC::Structure* structure)
        : Base(vm, structure, &s_methods)
    {
    }

    void finishCreation(JSC::VM& vm)
    {
        Base::finishCreation(vm);
        JSC::DeletePropertySlot slot;
        JSC::JSObject::deleteProperty(this, this, JSC::Identifier::fromString(vm, "Loader"_s), slot);
    }

    void sync_declarations(JSC::JSGlobalObject* lexical, bool from_sandbox)
    {
        JSC::JSObject* sandbox = this->sandbox();
        if (!sandbox)
            return;
        JSC::VM& vm = lexical->vm();
        auto scope = DECLARE_THROW_SCOPE(vm);
        WTF::Vector<std::pair<WTF::RefPtr<WTF::UniquedStringImpl>, JSC::ScopeOffset>> declared;
        {
            JSC::SymbolTable* table = symbolTable();
            JSC::ConcurrentJSLocker locker(table->m_lock);
            for (auto it = table->begin(locker), end = table->end(locker); it != end; ++it) {
                if (it->value.isReadOnly())
                    continue;
                declared.append({ it->key, it->value.scopeOffset() });
            }
        }
        for (auto& [key, offset] : declared) {
            JSC::Identifier name = JSC::Identifier::fromUid(vm, key.get());
            if (from_sandbox) {
                JSC::PropertySlot found(sandbox, JSC::PropertySlot::InternalMethodType::Get);
                bool has = sandbox->getPropertySlot(lexical, name, found);
                RETURN_IF_EXCEPTION(scope, void());
                if (!has)
                    continue;
                JSValue value = found.getValue(lexical, name);
                RETURN_IF_EXCEPTION(scope, void());
                bool result = false;
                JSC::symbolTablePutTouchWatchpointSet(this, lexical, name, value, false, true, result);
                RETURN_IF_EXCEPTION(scope, void());
            } else {
                JSValue value = variableAt(offset).get();
                if (!value || value.isEmpty())
                    continue;
                JSC::PutPropertySlot slot(sandbox, false);
                sandbox->methodTable()->put(sandbox, lexical, name, value, slot);
                RETURN_IF_EXCEPTION(scope, void());
            }
        }
    }

    JSC::WriteBarrier<JSC::JSObject> m_sandbox;
    // A script-given prototype whose chain holds a Proxy (see setPrototype).
    JSC::WriteBarrier<JSC::JSObject> m_prototype_aside;
    JSC::WriteBarrier<JSC::Unknown> m_import_callback;
    WTF::HashCountedSet<JSC::JSCell*> m_code_import_callbacks;
    std::unique_ptr<JSC::MicrotaskQueue> m_microtasks;
    bool m_draining_microtasks = false;
    bool m_import_main = false;
};

const JSC::ClassInfo ContextGlobal::s_info = { "ContextGlobal"_s, &Base::s_info, nullptr, nullptr, CREATE_METHOD_TABLE(ContextGlobal) };

std::unique_ptr<JSC::IsoHeapCellType> make_cell_type()
{
    return std::make_unique<JSC::IsoHeapCellType>(JSC::IsoHeapCellType::Args<ContextGlobal>());
}

JSC::GCClient::IsoSubspace* context_space(JSC::VM& vm)
{
    static constexpr WebCore::WrapperClassSpace space {
        WebCore::wrapper_spaces::vm_context_global_server,
        WebCore::wrapper_spaces::vm_context_global_client,
        "ContextGlobal",
        sizeof(ContextGlobal),
        0,
        &make_cell_type,
    };
    return WebCore::subspace_for_wrapper(vm, space);
}

template<typename Visitor>
void ContextGlobal::visitChildrenImpl(JSC::JSCell* cell, Visitor& visitor)
{
    auto* self = JSC::jsCast<ContextGlobal*>(cell);
    Base::visitChildren(self, visitor);
    visitor.append(self->m_sandbox);
    visitor.append(self->m_prototype_aside);
    visitor.append(self->m_import_callback);
    Locker locker { self->cellLock() };
    for (auto& callback : self->m_code_import_callbacks)
        visitor.appendUnbarriered(callback.key);
}

DEFINE_VISIT_CHILDREN(ContextGlobal);

JSC::JSInternalPromise* context_import(JSC::JSGlobalObject*, JSC::JSModuleLoader*, JSC::JSString*, JSValue, const JSC::SourceOrigin&);

bool shouldInterrupt(const JSC::JSGlobalObject*) { return true; }
bool richSourceInfo(const JSC::JSGlobalObject*) { return true; }
JSC::RuntimeFlags noRuntimeFlags(const JSC::JSGlobalObject*) { return JSC::RuntimeFlags(); }
JSC::JSObject* executionOwner(JSC::JSGlobalObject* global) { return global; }
JSC::ScriptExecutionStatus executionStatus(JSC::JSGlobalObject*, JSC::JSObject*) { return JSC::ScriptExecutionStatus::Running; }
void ignoreUnsafeEval(JSC::JSGlobalObject*, const WTF::String&) {}
WTF::String noCodeForEval(JSC::JSGlobalObject*, JSValue) { return WTF::String(); }
bool compileStringsAllowed(JSC::JSGlobalObject*, JSC::CompilationType, WTF::String, const JSC::ArgList&) { return true; }
JSC::Structure* noTrustedScriptStructure(JSC::JSGlobalObject*) { return nullptr; }
// The realm of a promise job's handler: its first callable argument (a reaction's handler, a
// thenable's `then`); `fallback` for jobs without one.
JSC::JSGlobalObject* handler_realm(const JSC::QueuedTask& task, JSC::JSGlobalObject* fallback)
{
    for (JSValue argument : task.arguments()) {
        if (argument && argument.isCallable())
            return argument.getObject()->globalObject();
    }
    return fallback;
}

// A context's promise jobs run under the async context of the code that queued them, as the main
// global's do.
//
// A context with a queue of its own keeps only the jobs whose handler belongs to it, as node does:
// a reaction the program adds to one of the context's promises runs in the program's turn.
void queueContextMicrotask(JSC::JSGlobalObject& global, JSC::QueuedTask&& task)
{
    Host::carry_async_context(global, task);
    if (JSC::MicrotaskQueue* own = JSC::jsCast<ContextGlobal*>(&global)->own_microtasks()) {
        JSC::JSGlobalObject* realm = handler_realm(task, &global);
        if (realm == &global) {
            own->enqueue(WTFMove(task));
            return;
        }
        if (auto queue = realm->globalObjectMethodTable()->queueMicrotaskToEventLoop) {
            queue(*realm, WTFMove(task));
            return;
        }
    }
    global.vm().queueMicrotask(WTFMove(task));
}

// Errors of a context's deferred work are the program's: the main global reports them.
void reportUncaught(JSC::JSGlobalObject* global, JSC::Exception* exception)
{
    if (Host::GlobalObject* main = Host::defaultGlobalObject(global))
        main->globalObjectMethodTable()->reportUncaughtExceptionAtEventLoop(main, exception);
}

}  // namespace

const JSC::GlobalObjectMethodTable ContextGlobal::s_methods = {
    &richSourceInfo,
    &shouldInterrupt,
    &noRuntimeFlags,
    &queueContextMicrotask,
    nullptr,  // shouldInterruptScriptBeforeTimeout
    &context_import,
    nullptr,  // moduleLoaderResolve
    nullptr,  // moduleLoaderFetch
    nullptr,  // moduleLoaderCreateImportMetaProperties
    nullptr,  // moduleLoaderEvaluate
    &ContextGlobal::promiseRejectionTracker,
    &reportUncaught,
    &executionOwner,
    &executionStatus,
    &ignoreUnsafeEval,
    nullptr,  // defaultLanguage
    &Host::wasm_compile_streaming,
    &Host::wasm_instantiate_streaming,
    &Host::create_shadow_realm_global,
    &noCodeForEval,
    &compileStringsAllowed,
    &noTrustedScriptStructure,
    nullptr,  // moduleLoaderCreateModuleRecord
};


namespace {

ContextGlobal* context_argument(JSValue value)
{
    return value.isCell() ? JSC::jsDynamicCast<ContextGlobal*>(value.asCell()) : nullptr;
}

// A script's provider; it offers the engine the compiled code the caller handed in, when that was
// accepted for this text.
class ScriptProvider final : public JSC::StringSourceProvider {
public:
    static Ref<ScriptProvider> create(const WTF::String& code, const JSC::SourceOrigin& origin, WTF::String url, const WTF::TextPosition& start,
                                      RefPtr<JSC::CachedBytecode> bytecode, JSC::SourceProviderSourceType type = JSC::SourceProviderSourceType::Program)
    {
        return adoptRef(*new ScriptProvider(code, origin, WTFMove(url), start, WTFMove(bytecode), type));
    }

    RefPtr<JSC::CachedBytecode> cachedBytecode() const final { return m_bytecode; }

    ~ScriptProvider() override { kiv::clearSourcePositionShift(this); }

private:
    ScriptProvider(const WTF::String& code, const JSC::SourceOrigin& origin, WTF::String&& url, const WTF::TextPosition& start, RefPtr<JSC::CachedBytecode> bytecode,
        JSC::SourceProviderSourceType type)
        : JSC::StringSourceProvider(code, origin, JSC::SourceTaintedOrigin::Untainted, WTFMove(url), start, type)
        , m_bytecode(WTFMove(bytecode))
    {
    }

    RefPtr<JSC::CachedBytecode> m_bytecode;
};

struct SourceArguments {
    WTF::String filename;
    int line = 0;
    int column = 0;
};

// The file name and the line and column the code starts at (arguments `at` to `at + 2`).
bool read_source_arguments(JSC::JSGlobalObject* global, JSC::CallFrame* frame, unsigned at, SourceArguments& out)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    out.filename = frame->argument(at).toWTFString(global);
    RETURN_IF_EXCEPTION(scope, false);
    out.line = frame->argument(at + 1).toInt32(global);
    RETURN_IF_EXCEPTION(scope, false);
    out.column = frame->argument(at + 2).toInt32(global);
    RETURN_IF_EXCEPTION(scope, false);
    return true;
}

// A program runs its vm code under one or two file names, again and again: the URL of the last
// one is kept (per thread, as strings are), since parsing it each time costs as much as a small run.
const WTF::URL& url_of_file(const WTF::String& filename)
{
    struct LastFile {
        WTF::String name;
        WTF::URL url;
    };
    static thread_local LastFile last;
    if (last.name.isNull() || last.name != filename) {
        last.url = WTF::URL::fileURLWithFileSystemPath(filename);
        last.name = filename;
    }
    return last.url;
}

JSC::SourceCode make_source(const WTF::String& code, const SourceArguments& where, RefPtr<ImportFetcher> fetcher, RefPtr<JSC::CachedBytecode> bytecode = nullptr)
{
    // Code without a file name (compileFunction's default) has no URL: its frames say <anonymous>.
    static const NeverDestroyed<WTF::URL> no_url;
    const WTF::URL& url = where.filename.isEmpty() ? no_url.get() : url_of_file(where.filename);
    if (fetcher && !where.filename.startsWith('/') && !WTF::URL({}, where.filename).isValid())
        fetcher->imports_from_working_directory = true;
    JSC::SourceOrigin origin = fetcher ? JSC::SourceOrigin(url, fetcher.releaseNonNull()) : JSC::SourceOrigin(url);
    // The engine counts no line before the first: text that starts above it (a negative line
    // offset) is placed at line 1 and its shown lines moved back, to 0 and below as node shows them.
    int lines_above = where.line < 0 ? where.line : 0;
    WTF::TextPosition start(WTF::OrdinalNumber::fromZeroBasedInt(where.line - lines_above), WTF::OrdinalNumber::fromZeroBasedInt(where.column));
    // Compiled code has no coverage counters: a coverage run compiles the text.
    if (coverage::enabled())
        bytecode = nullptr;
    Ref<ScriptProvider> provider = ScriptProvider::create(code, origin, where.filename, start, WTFMove(bytecode));
    if (lines_above)
        setSourcePositionShift(provider.ptr(), SourcePositionShift { lines_above, 0, 0 });
    if (coverage::enabled())
        coverage::note_source(provider.get(), where.filename.utf8().toStdString());
    return JSC::SourceCode(WTFMove(provider), start.m_line.oneBasedInt(), start.m_column.oneBasedInt());
}

// Compiled code handed to scripts is the engine's serialized code inside an envelope of ours: the
// engine trusts the bytes it decodes, so bytes that were not made here for this very text (cut,
// changed or foreign) must be refused before it sees them.
struct CachedDataHeader {
    char magic[4];
    uint32_t engine_version;
    uint32_t text_hash;
    uint32_t text_length;
    uint64_t payload_length;
    uint64_t checksum;
};
constexpr char cached_data_magic[4] = { 'K', 'V', 'M', 'C' };

uint64_t checksum_of(std::span<const uint8_t> bytes)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    for (uint8_t byte : bytes) {
        hash ^= byte;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// The enveloped compiled code of `source`, or none when the engine cannot compile it.
JSC::JSArrayBuffer* produce_cached_data(JSC::JSGlobalObject* global, const WTF::String& code, const JSC::SourceCode& source, bool module = false)
{
    JSC::VM& vm = global->vm();
    WTF::FileSystemImpl::FileHandle no_file;
    JSC::BytecodeCacheError error;
    RefPtr<JSC::CachedBytecode> bytecode = module ? JSC::generateModuleBytecode(vm, source, no_file, error) : JSC::generateProgramBytecode(vm, source, no_file, error);
    if (error.isValid() || !bytecode || !bytecode->size())
        return nullptr;
    std::span<const uint8_t> payload = bytecode->span();
    CachedDataHeader header {};
    std::memcpy(header.magic, cached_data_magic, sizeof header.magic);
    header.engine_version = JSC::computeJSCBytecodeCacheVersion();
    header.text_hash = code.hash();
    header.text_length = code.length();
    header.payload_length = payload.size();
    header.checksum = checksum_of(payload);
    auto buffer = JSC::ArrayBuffer::tryCreateUninitialized(sizeof header + payload.size(), 1);
    if (!buffer)
        return nullptr;
    auto* bytes = static_cast<uint8_t*>(buffer->data());
    std::memcpy(bytes, &header, sizeof header);
    std::memcpy(bytes + sizeof header, payload.data(), payload.size());
    return JSC::JSArrayBuffer::create(vm, global->arrayBufferStructure(JSC::ArrayBufferSharingMode::Default), buffer.releaseNonNull());
}

// The engine's code inside `bytes` when they were made here for `code`; none otherwise.
RefPtr<JSC::CachedBytecode> accept_cached_data(const WTF::String& code, std::span<const uint8_t> bytes)
{
    CachedDataHeader header;
    if (bytes.size() <= sizeof header)
        return nullptr;
    std::memcpy(&header, bytes.data(), sizeof header);
    std::span<const uint8_t> payload = bytes.subspan(sizeof header);
    if (std::memcmp(header.magic, cached_data_magic, sizeof header.magic) || header.engine_version != JSC::computeJSCBytecodeCacheVersion()
        || header.text_hash != code.hash() || header.text_length != code.length() || header.payload_length != payload.size()
        || header.checksum != checksum_of(payload))
        return nullptr;
    auto copy = MallocSpan<uint8_t, JSC::VMMalloc>::malloc(payload.size());
    std::memcpy(copy.mutableSpan().data(), payload.data(), payload.size());
    return JSC::CachedBytecode::create(WTFMove(copy), {});
}

std::span<const uint8_t> bytes_of(JSValue value)
{
    if (auto* view = JSC::jsDynamicCast<JSC::JSArrayBufferView*>(value)) {
        if (view->isDetached())
            return {};
        return std::span(static_cast<const uint8_t*>(view->vector()), view->byteLength());
    }
    return {};
}

// The innermost time limit of the runs in progress on this thread, in milliseconds.
thread_local double current_time_limit = std::numeric_limits<double>::infinity();

// A CPU time limit around one run. A run inside another keeps the outer limit when that one is
// shorter, and a stop then reports the outer limit's milliseconds.
class TimeLimit {
public:
    TimeLimit(JSC::VM& vm, double timeout)
    {
        if (timeout <= 0)
            return;
        m_dog = &vm.ensureWatchdog();
        // Made while the VM was already entered: the outermost entry did not start it.
        if (vm.entryScope && !m_dog->isActive())
            m_dog->enteredVM();
        m_previous = current_time_limit;
        if (m_previous > timeout) {
            m_dog->setTimeLimit(WTF::Seconds::fromMilliseconds(timeout));
            current_time_limit = timeout;
            m_effective = timeout;
        } else {
            m_effective = m_previous;
        }
    }

    void restore()
    {
        if (!m_dog)
            return;
        if (m_effective != m_previous)
            m_dog->setTimeLimit(std::isinf(m_previous) ? JSC::Watchdog::noTimeLimit : WTF::Seconds::fromMilliseconds(m_previous));
        current_time_limit = m_previous;
        m_dog = nullptr;
    }

    ~TimeLimit() { restore(); }

    // The limit in force for this run; not positive without one.
    double effective() const { return m_effective; }

private:
    JSC::Watchdog* m_dog = nullptr;
    double m_previous = 0;
    double m_effective = -1;
};

}  // namespace

Ref<ImportFetcher> ImportFetcher::create(JSC::JSGlobalObject* code_global, JSValue choice)
{
    auto fetcher = adoptRef(*new ImportFetcher);
    fetcher->m_main_loader = choice.isTrue();
    if (!choice.isCallable())
        return fetcher;
    Host::GlobalObject* runtime_global = Host::defaultGlobalObject(code_global);
    if (!runtime_global)
        return fetcher;
    // A context keeps the callback itself, so a weak handle is all the code needs; the runtime's
    // global object guards it for its own code.
    if (ContextGlobal* context = JSC::jsDynamicCast<ContextGlobal*>(code_global)) {
        context->keep_code_import_callback(code_global->vm(), choice.asCell());
        fetcher->m_keeper = JSC::Weak<JSC::JSGlobalObject>(context);
        fetcher->m_kept_callback = JSC::Weak<JSC::JSCell>(choice.asCell());
        return fetcher;
    }
    fetcher->m_callback = adoptRef(new GuardedScriptObject(runtime_global, choice.asCell()));
    return fetcher;
}

ImportFetcher::~ImportFetcher()
{
    JSC::JSGlobalObject* keeper = m_keeper.get();
    if (JSC::JSCell* callback = m_kept_callback.get(); keeper && callback)
        JSC::jsCast<ContextGlobal*>(keeper)->forget_code_import_callback(callback);
}

JSValue ImportFetcher::callback() const
{
    JSC::JSCell* callback = m_callback ? m_callback->guarded() : m_kept_callback.get();
    return callback ? JSValue(callback) : JSValue();
}

void ImportFetcher::set_owner(JSC::JSObject* owner) { m_owner = JSC::Weak<JSC::JSObject>(owner); }

JSValue ImportFetcher::owner() const
{
    JSC::JSObject* object = m_owner.get();
    return object ? JSValue(object) : JSC::jsUndefined();
}

JSC::JSGlobalObject* context_global(JSValue value) { return context_argument(value); }

void run_context_microtasks(JSC::JSGlobalObject* target)
{
    if (ContextGlobal* context = target ? JSC::jsDynamicCast<ContextGlobal*>(target) : nullptr)
        context->run_own_microtasks();
}

JSValue run_guarded(JSC::JSGlobalObject* caller, double timeout, bool break_on_sigint, const WTF::Function<JSValue()>& body)
{
    JSC::VM& vm = caller->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    std::atomic<bool> interrupted { false };
    JSValue result;
    TimeLimit limit(vm, timeout);
    {
        std::optional<SigintScope> sigint;
        if (break_on_sigint)
            sigint.emplace(vm, interrupted);
        result = body();
    }
    limit.restore();
    JSC::Exception* exception = scope.exception();
    bool stopped = (exception && vm.isTerminationException(exception)) || vm.hasTerminationRequest();
    if (stopped && (interrupted.load() || limit.effective() > 0)) {
        VM__clearTermination(vm);
        if (interrupted.load())
            return JSValue::decode(Host::throwErrorWithCode(caller, scope, ErrorCode::ERR_SCRIPT_EXECUTION_INTERRUPTED, "Script execution was interrupted by `SIGINT`"_s));
        WTF::String message = makeString("Script execution timed out after "_s, static_cast<int64_t>(limit.effective()), "ms"_s);
        return JSValue::decode(Host::throwErrorWithCode(caller, scope, ErrorCode::ERR_SCRIPT_EXECUTION_TIMEOUT, message));
    }
    RETURN_IF_EXCEPTION(scope, {});
    return result;
}

JSC::SourceCode module_source(const WTF::String& code, const WTF::String& identifier, int line, int column, Ref<ImportFetcher> fetcher,
    RefPtr<JSC::CachedBytecode> bytecode)
{
    WTF::URL url({}, identifier);
    JSC::SourceOrigin origin(url, WTFMove(fetcher));
    WTF::TextPosition start(WTF::OrdinalNumber::fromZeroBasedInt(line), WTF::OrdinalNumber::fromZeroBasedInt(column));
    auto provider = ScriptProvider::create(code, origin, identifier, start, WTFMove(bytecode), JSC::SourceProviderSourceType::Module);
    return JSC::SourceCode(WTFMove(provider), start.m_line.oneBasedInt(), start.m_column.oneBasedInt());
}

JSC::JSArrayBuffer* module_cached_data(JSC::JSGlobalObject* global, const WTF::String& code, const JSC::SourceCode& source)
{
    return produce_cached_data(global, code, source, true);
}

RefPtr<JSC::CachedBytecode> accept_cached_bytes(const WTF::String& code, std::span<const uint8_t> bytes) { return accept_cached_data(code, bytes); }

std::span<const uint8_t> view_bytes(JSValue value) { return bytes_of(value); }

namespace {

// The first frame of script code that ran inside the run of `script` (the frames below its own
// outermost one are its callers'): where the value was thrown, else where the error was made.
const JSC::StackFrame* script_frame(const WTF::Vector<JSC::StackFrame>* frames, const JSC::SourceProvider* script)
{
    if (!frames)
        return nullptr;
    size_t outermost = WTF::notFound;
    for (size_t i = 0; i < frames->size(); i++) {
        const JSC::StackFrame& frame = frames->at(i);
        if (frame.codeBlock() && frame.codeBlock()->source().provider() == script)
            outermost = i;
    }
    if (outermost == WTF::notFound)
        return nullptr;
    for (size_t i = 0; i <= outermost; i++) {
        const JSC::StackFrame& frame = frames->at(i);
        if (frame.hasLineAndColumnInfo() && frame.codeBlock())
            return &frame;
    }
    return nullptr;
}

// The text of the source line `frame` stands on and a caret under the start of the expression that
// threw there (a throw statement's keyword), as node shows them: the line as written and, below
// it, blanks (tabs kept) up to that column.
void append_source_arrow(WTF::StringBuilder& arrow, const JSC::StackFrame& frame)
{
    JSC::CodeBlock* code_block = frame.codeBlock();
    JSC::SourceProvider* provider = code_block->source().provider();
    if (!provider || !frame.hasBytecodeIndex())
        return;
    StringView text = provider->source();
    auto expression = code_block->expressionInfoForBytecodeIndex(const_cast<JSC::StackFrame&>(frame).bytecodeIndex());
    if (expression.startOffset > expression.divot)
        return;
    unsigned offset = std::min<unsigned>(expression.divot - expression.startOffset, text.length());
    size_t before = offset ? text.reverseFind('\n', offset - 1) : WTF::notFound;
    unsigned line_start = before == WTF::notFound ? 0 : before + 1;
    size_t line_end = text.find('\n', line_start);
    StringView source_line = text.substring(line_start, line_end == WTF::notFound ? text.length() - line_start : line_end - line_start);
    if (source_line.endsWith('\r'))
        source_line = source_line.left(source_line.length() - 1);
    unsigned column = std::min<unsigned>(offset - line_start, source_line.length());
    arrow.append(source_line, '\n');
    for (unsigned i = 0; i < column; i++)
        arrow.append(source_line[i] == '\t' ? '\t' : ' ');
    arrow.append("^\n"_s);
}

// An error thrown by vm code names the place it came from, with that line of source and a caret,
// before its stack. True when `exception` was decorated (it is then thrown again).
bool decorate_error_stack(JSC::JSGlobalObject* caller, JSC::ThrowScope& scope, JSC::Exception* exception, const JSC::SourceProvider* script)
{
    JSC::VM& vm = caller->vm();
    auto* error = JSC::jsDynamicCast<JSC::ErrorInstance*>(exception->value());
    if (!error)
        return false;
    // The frames first: making the `stack` text lets them go.
    const JSC::StackFrame* place = script_frame(&exception->stack(), script);
    if (!place)
        place = script_frame(error->stackTrace(), script);
    if (!place)
        return false;
    WTF::String url = place->sourceURL(vm);
    if (url.isEmpty() || url == "[unknown]"_s || url.startsWith("[source:"_s))
        url = "evalmachine.<anonymous>"_s;
    // Signed: text placed above the first line (a negative line offset) names line 0 or less.
    int32_t line = shownSourcePosition(place->codeBlock()->source().provider(), place->computeLineAndColumn()).line;
    WTF::StringBuilder arrow;
    arrow.append(url, ':', line, '\n');
    append_source_arrow(arrow, *place);
    arrow.append('\n');
    // Read through the runtime's accessor: the engine's own materialization would write the
    // engine's text, without the runtime's names and positions. A prepareStackTrace that throws
    // leaves the error undecorated, as node does; the error is thrown, not what that function threw.
    JSValue stack = error->get(caller, vm.propertyNames->stack);
    if (JSC::Exception* failed = scope.exception()) {
        if (!vm.isTerminationException(failed)) {
            auto catcher = DECLARE_CATCH_SCOPE(vm);
            catcher.clearException();
        }
        return false;
    }
    if (!stack.isString())
        return false;
    WTF::String text = asString(stack)->value(caller);
    if (scope.exception())
        return false;
    // Once: an error passing out through more than one vm run keeps the innermost place.
    if (text.startsWith(arrow.toString()))
        return false;
    arrow.append(text);
    JSC::PropertyDescriptor decorated(JSC::jsString(vm, arrow.toString()), static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
    error->methodTable()->defineOwnProperty(error, caller, vm.propertyNames->stack, decorated, false);
    if (scope.exception())
        return false;
    JSC::throwException(caller, scope, exception);
    return true;
}

// Evaluates `source` in `target` with the time limit and the SIGINT guard; with `display_errors`
// an error thrown names the place it came from.
JSValue evaluate_guarded(JSC::JSGlobalObject* caller, JSC::JSGlobalObject* target, const JSC::SourceCode& source, double timeout, bool break_on_sigint,
    bool display_errors)
{
    JSC::VM& vm = caller->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue result = run_guarded(caller, timeout, break_on_sigint, [&]() -> JSValue {
        auto inner = DECLARE_THROW_SCOPE(vm);
        NakedPtr<JSC::Exception> exception;
        JSValue value = JSC::evaluate(target, source, target->globalThis(), exception);
        if (exception) {
            JSC::throwException(caller, inner, exception.get());
            return value;
        }
        run_context_microtasks(target);
        return value;
    });
    JSC::Exception* exception = scope.exception();
    if (!exception)
        return result;
    if (!display_errors || vm.isTerminationException(exception))
        return {};
    {
        auto catcher = DECLARE_CATCH_SCOPE(vm);
        catcher.clearException();
    }
    if (!decorate_error_stack(caller, scope, exception, source.provider()) && !scope.exception())
        JSC::throwException(caller, scope, exception);
    return {};
}

// createContext(sandbox, allowStrings, allowWasm, importChoice, microtasksAfterEvaluate)
JSC_DEFINE_HOST_FUNCTION(vmCreateContext, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    JSValue sandbox = frame->argument(0);
    if (!sandbox.isObject())
        return JSC::JSValue::encode(JSC::jsUndefined());
    JSValue choice = frame->argument(3);
    ContextGlobal* context = ContextGlobal::create(vm, sandbox.getObject(), frame->argument(1).toBoolean(global), frame->argument(2).toBoolean(global),
        choice, choice.isTrue(), frame->argument(4).toBoolean(global));
    return JSValue::encode(context);
}

JSC_DEFINE_HOST_FUNCTION(vmIsContextGlobal, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    return JSValue::encode(JSC::jsBoolean(context_argument(frame->argument(0))));
}

// Code that does not parse names the place before its error's stack, as node's does: the file
// (as `shown_name` gives it) and line, that line of source, and carets under the token the parser
// stopped at.
void decorate_syntax_error(JSC::JSGlobalObject* global, JSValue error, const JSC::SourceCode& source, const JSC::JSTokenLocation& token, StringView shown_name)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    auto* object = JSC::jsDynamicCast<JSC::ErrorInstance*>(error);
    JSC::SourceProvider* provider = source.provider();
    if (!object || !provider)
        return;
    StringView text = provider->source();
    unsigned line_start = std::min<unsigned>(token.lineStartOffset, text.length());
    size_t line_end = text.find('\n', line_start);
    StringView source_line = text.substring(line_start, line_end == WTF::notFound ? text.length() - line_start : line_end - line_start);
    if (source_line.endsWith('\r'))
        source_line = source_line.left(source_line.length() - 1);
    unsigned start = std::clamp<unsigned>(token.startOffset, line_start, line_start + source_line.length()) - line_start;
    unsigned end = std::clamp<unsigned>(token.endOffset, line_start + start, line_start + source_line.length()) - line_start;
    int32_t line = shownSourcePosition(provider, JSC::LineColumn { static_cast<unsigned>(std::max(token.line, 1)), 1 }).line;
    WTF::StringBuilder arrow;
    arrow.append(shown_name, ':', line, '\n', source_line, '\n');
    for (unsigned i = 0; i < start; i++)
        arrow.append(source_line[i] == '\t' ? '\t' : ' ');
    for (unsigned i = start; i < end; i++)
        arrow.append('^');
    arrow.append("\n\n"_s);
    JSValue stack = object->get(global, vm.propertyNames->stack);
    if (scope.exception()) {
        scope.clearException();
        return;
    }
    if (!stack.isString())
        return;
    WTF::String stack_text = asString(stack)->value(global);
    if (scope.exception()) {
        scope.clearException();
        return;
    }
    arrow.append(stack_text);
    JSC::PropertyDescriptor decorated(JSC::jsString(vm, arrow.toString()), static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
    object->methodTable()->defineOwnProperty(object, global, vm.propertyNames->stack, decorated, false);
    if (scope.exception())
        scope.clearException();
}

// compileScript(code, filename, line, column, cachedData, produceCachedData): checks the syntax and
// returns [sourceMapURL, cachedDataRejected, cachedData].
JSC_DEFINE_HOST_FUNCTION(vmCompileScript, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    WTF::String code = frame->argument(0).toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    SourceArguments where;
    if (!read_source_arguments(global, frame, 1, where))
        return {};
    JSC::SourceCode source = make_source(code, where, nullptr);
    // Whether a text parses depends on the text alone, so the last text that passed (a script made
    // again and again, as runInThisContext does) is not parsed a second time. Long texts are not
    // kept.
    struct LastChecked {
        WTF::String code;
        WTF::String map_url;
    };
    static thread_local LastChecked last_checked;
    constexpr unsigned longest_kept = 64 * 1024;
    WTF::String map_url;
    if (!last_checked.code.isNull() && last_checked.code == code) {
        map_url = last_checked.map_url;
    } else {
        // A one-shot run parses in its context: a syntax error is of that context's classes.
        ContextGlobal* parsing = context_argument(frame->argument(6));
        JSC::JSGlobalObject* parser = parsing ? static_cast<JSC::JSGlobalObject*>(parsing) : global;
        JSC::ParserError parse_error;
        if (!JSC::checkSyntax(vm, source, parse_error)) {
            JSValue error = parse_error.toErrorObject(parser, source);
            decorate_syntax_error(global, error, source, parse_error.token().m_location,
                where.filename.isEmpty() ? "evalmachine.<anonymous>"_s : StringView(where.filename));
            RETURN_IF_EXCEPTION(scope, {});
            return JSC::throwVMError(global, scope, error);
        }
        map_url = source.provider()->sourceMappingURLDirective();
        if (code.length() <= longest_kept) {
            last_checked.code = code;
            last_checked.map_url = map_url;
        }
    }
    JSC::MarkedArgumentBuffer out;
    out.append(map_url.isNull() ? JSC::jsUndefined() : JSValue(JSC::jsString(vm, map_url)));
    JSValue given = frame->argument(4);
    if (!given.isUndefined())
        out.append(JSC::jsBoolean(!accept_cached_data(code, bytes_of(given))));
    else
        out.append(JSC::jsUndefined());
    JSC::JSArrayBuffer* produced = nullptr;
    if (given.isUndefined() && frame->argument(5).toBoolean(global))
        produced = produce_cached_data(global, code, source);
    out.append(produced ? JSValue(produced) : JSC::jsUndefined());
    RELEASE_AND_RETURN(scope, JSValue::encode(JSC::constructArray(global, static_cast<JSC::ArrayAllocationProfile*>(nullptr), out)));
}

// createCachedData(code, filename, line, column): an ArrayBuffer, or undefined.
JSC_DEFINE_HOST_FUNCTION(vmCreateCachedData, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    WTF::String code = frame->argument(0).toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    SourceArguments where;
    if (!read_source_arguments(global, frame, 1, where))
        return {};
    JSC::JSArrayBuffer* produced = produce_cached_data(global, code, make_source(code, where, nullptr));
    return JSValue::encode(produced ? JSValue(produced) : JSC::jsUndefined());
}

// run(code, filename, line, column, context or undefined, timeout, breakOnSigint, importChoice,
// owner, cachedData accepted before or undefined, displayErrors)
JSC_DEFINE_HOST_FUNCTION(vmRun, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    WTF::String code = frame->argument(0).toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    SourceArguments where;
    if (!read_source_arguments(global, frame, 1, where))
        return {};
    ContextGlobal* context = context_argument(frame->argument(4));
    double timeout = frame->argument(5).toNumber(global);
    RETURN_IF_EXCEPTION(scope, {});
    bool break_on_sigint = frame->argument(6).toBoolean(global);
    JSC::JSGlobalObject* target = context ? static_cast<JSC::JSGlobalObject*>(context) : global;
    Ref<ImportFetcher> fetcher = ImportFetcher::create(target, frame->argument(7));
    if (JSValue owner = frame->argument(8); owner.isObject())
        fetcher->set_owner(owner.getObject());
    RefPtr<JSC::CachedBytecode> bytecode;
    if (JSValue given = frame->argument(9); !given.isUndefined())
        bytecode = accept_cached_data(code, bytes_of(given));
    JSC::SourceCode source = make_source(code, where, WTFMove(fetcher), WTFMove(bytecode));
    if (context) {
        context->pull_declarations(global);
        RETURN_IF_EXCEPTION(scope, {});
    }
    bool display_errors = frame->argumentCount() < 11 || frame->argument(10).toBoolean(global);
    JSValue result = evaluate_guarded(global, target, source, timeout, break_on_sigint, display_errors);
    RETURN_IF_EXCEPTION(scope, {});
    if (context) {
        context->push_declarations(global);
        RETURN_IF_EXCEPTION(scope, {});
    }
    return JSValue::encode(result);
}

// compileFunction(code, params, filename, line, column, context or undefined, extensions array,
// importChoice, cachedData or undefined, produceCachedData)
JSC_DEFINE_HOST_FUNCTION(vmCompileFunction, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    WTF::String body = frame->argument(0).toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    JSC::MarkedArgumentBuffer extensions;
    if (auto* list = JSC::jsDynamicCast<JSC::JSArray*>(frame->argument(6))) {
        unsigned length = list->length();
        for (unsigned i = 0; i < length; i++) {
            JSValue item = list->getIndex(global, i);
            RETURN_IF_EXCEPTION(scope, {});
            if (item.isObject())
                extensions.append(item);
        }
    }
    // A sloppy outer function puts each extension object in a `with` scope around the function, so
    // the body sees their properties live, later objects before earlier ones.
    WTF::StringBuilder text;
    text.append("(function () { "_s);
    for (unsigned i = 0; i < extensions.size(); i++)
        text.append("with (arguments["_s, i, "]) "_s);
    WTF::StringBuilder parameters;
    if (auto* params = JSC::jsDynamicCast<JSC::JSArray*>(frame->argument(1))) {
        unsigned length = params->length();
        for (unsigned i = 0; i < length; i++) {
            JSValue param = params->getIndex(global, i);
            RETURN_IF_EXCEPTION(scope, {});
            if (i)
                parameters.append(", "_s);
            parameters.append(param.toWTFString(global));
            RETURN_IF_EXCEPTION(scope, {});
        }
    }
    WTF::String parameter_text = parameters.toString();
    text.append("return function ("_s, parameter_text, ") {\n"_s, body, "\n}; })"_s);
    SourceArguments where;
    if (!read_source_arguments(global, frame, 2, where))
        return {};
    // The header takes a line of its own, the engine's first (it counts no line before 1): the
    // body's positions are shown moved to the line and column given, the column on its first line.
    const SourcePositionShift shift { where.line - 1, 2, where.column };
    where.line = 0;
    where.column = 0;
    ContextGlobal* context = context_argument(frame->argument(5));
    JSC::JSGlobalObject* target = context ? static_cast<JSC::JSGlobalObject*>(context) : global;
    Ref<ImportFetcher> fetcher = ImportFetcher::create(target, frame->argument(7));
    ImportFetcher& fetcher_ref = fetcher.get();
    WTF::String wrapped = text.toString();
    // Cached data is of the whole wrapper, so the same body with other parameters or extensions
    // refuses it.
    JSValue given = frame->argument(8);
    RefPtr<JSC::CachedBytecode> bytecode;
    if (!given.isUndefined())
        bytecode = accept_cached_data(wrapped, bytes_of(given));
    bool rejected = !given.isUndefined() && !bytecode;
    JSC::SourceCode source = make_source(wrapped, where, WTFMove(fetcher), WTFMove(bytecode));
    setSourcePositionShift(source.provider(), shift);
    JSC::ParserError parse_error;
    if (!JSC::checkSyntax(vm, source, parse_error)) {
        // Only a place inside the body is shown: the wrapper's own lines are not the caller's code.
        // A function without a file name shows an empty one, as node's does.
        JSC::JSTokenLocation token = parse_error.token().m_location;
        int body_lines = 1;
        for (unsigned i = 0; i < body.length(); i++)
            body_lines += body[i] == '\n';
        // Stopping at the wrapper's closing brace means the body ended with something still open:
        // the place is the end of the body's last line, with no carets.
        unsigned body_end = wrapped.length() - "\n}; })"_s.length();
        if (token.line == 2 + body_lines && token.startOffset == body_end + 1) {
            size_t last_line = wrapped.reverseFind('\n', body_end - 1);
            token.line = 1 + body_lines;
            token.lineStartOffset = last_line + 1;
            token.startOffset = token.endOffset = body_end;
        }
        bool in_body = token.line >= 2 && token.line < 2 + body_lines;
        // The error's line (and the parse frame of its stack) is the body's as shown, not the wrapper's.
        int shown_line = in_body ? shownSourcePosition(source.provider(), JSC::LineColumn { static_cast<unsigned>(token.line), 1 }).line : -1;
        JSValue error = parse_error.toErrorObject(target, source, shown_line >= 1 ? shown_line : -1);
        if (in_body)
            decorate_syntax_error(global, error, source, token, where.filename);
        RETURN_IF_EXCEPTION(scope, {});
        return JSC::throwVMError(global, scope, error);
    }
    // That the wrapper parses says nothing of where the body ends: a body closing early would run its rest
    // around the function.
    if (!kiv::check_function_text(target, parameter_text, body))
        return {};
    NakedPtr<JSC::Exception> exception;
    JSValue outer = JSC::evaluate(target, source, target->globalThis(), exception);
    if (exception) {
        JSC::throwException(global, scope, exception.get());
        return {};
    }
    auto call_data = JSC::getCallData(outer);
    JSValue function = JSC::call(global, outer, call_data, JSC::jsUndefined(), extensions);
    RETURN_IF_EXCEPTION(scope, {});
    // Dynamic imports from the function name it as their referrer.
    if (!function.isObject())
        return JSValue::encode(function);
    JSC::JSObject* made = function.getObject();
    fetcher_ref.set_owner(made);
    if (!given.isUndefined()) {
        made->putDirect(vm, JSC::Identifier::fromString(vm, "cachedDataRejected"_s), JSC::jsBoolean(rejected));
    } else if (frame->argument(9).toBoolean(global)) {
        JSC::JSArrayBuffer* produced = produce_cached_data(global, wrapped, source);
        if (produced) {
            JSC::JSUint8Array* bytes = kiv::buffer::create_from_array_buffer(global, Ref<JSC::ArrayBuffer>(*produced->impl()));
            RETURN_IF_EXCEPTION(scope, {});
            made->putDirect(vm, JSC::Identifier::fromString(vm, "cachedData"_s), bytes);
        }
        made->putDirect(vm, JSC::Identifier::fromString(vm, "cachedDataProduced"_s), JSC::jsBoolean(produced));
    }
    return JSValue::encode(made);
}

// estimateSize(context): the bytes the context's global and its sandbox hold themselves.
JSC_DEFINE_HOST_FUNCTION(vmEstimateSize, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    JSC::JSGlobalObject* target = context_argument(frame->argument(0));
    if (!target)
        target = global;
    size_t size = target->estimatedSizeInBytes(vm);
    if (auto* context = JSC::jsDynamicCast<ContextGlobal*>(target); context && context->sandbox())
        size += context->sandbox()->estimatedSizeInBytes(vm);
    return JSValue::encode(JSC::jsNumber(static_cast<double>(size)));
}

// heapSize(): the bytes the engine's heap holds.
JSC_DEFINE_HOST_FUNCTION(vmHeapSize, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    if (frame->argument(0).toBoolean(global))
        vm.heap.collectNow(JSC::Sync, JSC::CollectionScope::Full);
    return JSValue::encode(JSC::jsNumber(static_cast<double>(vm.heap.size())));
}

// The referrer and attributes go to the callback; the script side has wrapped it so that it
// returns a promise of the module namespace.
JSC::JSInternalPromise* call_import_callback(JSC::JSGlobalObject* global, JSC::JSString* specifier, JSValue parameters, JSValue callback, JSValue referrer)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSObject* attributes = JSC::constructEmptyObject(vm, global->nullPrototypeObjectStructure());
    if (!parameters.isUndefined()) {
        // The callback decides which attributes it takes: every key given is passed on.
        WTF::Vector<RefPtr<WTF::UniquedStringImpl>> keys { vm.propertyNames->type.impl() };
        if (parameters.isObject()) {
            JSValue with = parameters.getObject()->get(global, JSC::Identifier::fromString(vm, "with"_s));
            RETURN_IF_EXCEPTION(scope, nullptr);
            if (with.isObject()) {
                JSC::PropertyNameArray names(vm, JSC::PropertyNameMode::Strings, JSC::PrivateSymbolMode::Exclude);
                with.getObject()->methodTable()->getOwnPropertyNames(with.getObject(), global, names, JSC::DontEnumPropertiesMode::Exclude);
                RETURN_IF_EXCEPTION(scope, nullptr);
                for (auto& name : names)
                    keys.append(name.impl());
            }
        }
        auto found = JSC::retrieveImportAttributesFromDynamicImportOptions(global, parameters, keys);
        RETURN_IF_EXCEPTION(scope, nullptr);
        for (auto& [name, value] : found)
            attributes->putDirect(vm, JSC::Identifier::fromUid(vm, name.get()), JSC::jsString(vm, value));
    }
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(specifier);
    arguments.append(referrer);
    arguments.append(attributes);
    JSValue result = JSC::call(global, callback, JSC::getCallData(callback), JSC::jsUndefined(), arguments);
    RETURN_IF_EXCEPTION(scope, nullptr);
    auto* promise = JSC::JSInternalPromise::create(vm, global->internalPromiseStructure());
    promise->resolve(global, result);
    RETURN_IF_EXCEPTION(scope, nullptr);
    return promise;
}

JSC::JSInternalPromise* rejected_promise(JSC::JSGlobalObject* global, JSValue reason)
{
    auto* promise = JSC::JSInternalPromise::create(global->vm(), global->internalPromiseStructure());
    promise->reject(global, reason);
    return promise;
}

thread_local bool working_directory_import = false;

// The import of vm-compiled code: its own callback, or the runtime's loader when it asked for it.
// `handled` false leaves the import to the caller.
JSC::JSInternalPromise* dispatch_import(JSC::JSGlobalObject* global, JSC::JSString* specifier, JSValue parameters, const JSC::SourceOrigin& origin, bool& handled)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    handled = false;
    auto* fetcher = static_cast<ImportFetcher*>(origin.fetcher());
    if (!fetcher || fetcher->in_progress)
        return nullptr;
    handled = true;
    if (fetcher->main_loader()) {
        Host::GlobalObject* main = Host::defaultGlobalObject(global);
        fetcher->in_progress = true;
        JSC::SourceOrigin referrer = fetcher->imports_from_working_directory ? JSC::SourceOrigin() : origin;
        bool outer = working_directory_import;
        working_directory_import = fetcher->imports_from_working_directory;
        JSC::JSInternalPromise* promise = main->globalObjectMethodTable()->moduleLoaderImportModule(main, main->moduleLoader(), specifier, parameters, referrer);
        working_directory_import = outer;
        fetcher->in_progress = false;
        return promise;
    }
    if (JSValue callback = fetcher->callback(); callback && callback.isCallable())
        RELEASE_AND_RETURN(scope, call_import_callback(global, specifier, parameters, callback, fetcher->owner()));
    Host::throwErrorWithCode(global, scope, ErrorCode::ERR_VM_DYNAMIC_IMPORT_CALLBACK_MISSING, "A dynamic import callback was not specified."_s);
    return nullptr;
}

JSC::JSInternalPromise* context_import(JSC::JSGlobalObject* global, JSC::JSModuleLoader*, JSC::JSString* specifier, JSValue parameters, const JSC::SourceOrigin& origin)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    bool handled = false;
    JSC::JSInternalPromise* promise = dispatch_import(global, specifier, parameters, origin, handled);
    if (JSC::Exception* exception = scope.exception()) {
        scope.clearException();
        return rejected_promise(global, exception->value());
    }
    if (handled)
        return promise;
    auto* context = JSC::jsCast<ContextGlobal*>(global);
    if (!origin.fetcher() && origin.url().isEmpty()) {
        if (JSValue callback = context->import_callback(); callback && callback.isCallable()) {
            promise = call_import_callback(global, specifier, parameters, callback, context->sandbox());
            if (JSC::Exception* exception = scope.exception()) {
                scope.clearException();
                return rejected_promise(global, exception->value());
            }
            return promise;
        }
        return rejected_promise(global, Host::createErrorWithCode(vm, Host::defaultGlobalObject(global), ErrorCode::ERR_VM_DYNAMIC_IMPORT_CALLBACK_MISSING, "A dynamic import callback was not specified."_s));
    }
    WTF::String name = specifier->value(global);
    if (JSC::Exception* exception = scope.exception()) {
        scope.clearException();
        return rejected_promise(global, exception->value());
    }
    return rejected_promise(global, JSC::createError(global, makeString("Could not import the module '"_s, name, "'."_s)));
}

// The runtime global's import hook asks here first.
JSC::JSInternalPromise* main_import_dispatch(JSC::JSGlobalObject* global, JSC::JSString* specifier, JSValue parameters, const JSC::SourceOrigin& origin, bool& handled)
{
    return dispatch_import(global, specifier, parameters, origin, handled);
}

}  // namespace

void fill_runtime_hooks(Host::RuntimeHooks& hooks)
{
    hooks.script_fetcher_import = &main_import_dispatch;
    Host::on_promise_hooks_switched(&ContextGlobal::follow_promise_hooks);
}

JSC::JSValue create_vm_binding(Host::GlobalObject* global)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* binding = JSC::constructEmptyObject(global);
    static constexpr node::BindingFunction rows[] = {
        { "createContext"_s, 5, vmCreateContext },
        { "isContextGlobal"_s, 1, vmIsContextGlobal },
        { "compileScript"_s, 6, vmCompileScript },
        { "createCachedData"_s, 4, vmCreateCachedData },
        { "run"_s, 11, vmRun },
        { "compileFunction"_s, 8, vmCompileFunction },
        { "estimateSize"_s, 1, vmEstimateSize },
        { "heapSize"_s, 1, vmHeapSize },
    };
    node::put_binding_functions(vm, global, binding, rows);
    add_module_binding(global, binding);
    return binding;
}

bool importing_from_working_directory()
{
    return working_directory_import;
}

size_t live_context_count()
{
    return ContextGlobal::live_contexts().size();
}

}  // namespace kiv::node_vm
