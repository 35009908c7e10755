#include "node/vm_contexts.h"

#include <JavaScriptCore/Completion.h>
#include <JavaScriptCore/Exception.h>
#include <JavaScriptCore/JSArray.h>
#include <JavaScriptCore/JSGlobalObjectInlines.h>
#include <JavaScriptCore/JSSymbolTableObject.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <JavaScriptCore/ProxyObject.h>
#include <JavaScriptCore/SourceCode.h>
#include <JavaScriptCore/Watchdog.h>
#include <wtf/text/StringBuilder.h>

#include "engine/async_context.h"
#include "engine/error_code_cache.h"
#include "engine/global_object.h"
#include "engine/stack_traces.h"
#include "engine/vm_client_data.h"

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
    // Lookups depend on the sandbox, which the engine cannot watch: no property caching.
    static constexpr unsigned StructureFlags = Base::StructureFlags | JSC::OverridesGetOwnPropertyNames
        | JSC::ProhibitsPropertyCaching | JSC::GetOwnPropertySlotIsImpure | JSC::GetOwnPropertySlotIsImpureForPropertyAbsence;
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

    static ContextGlobal* create(JSC::VM& vm, JSC::JSObject* sandbox, bool allow_strings, bool allow_wasm)
    {
        JSC::Structure* structure = JSC::Structure::create(vm, nullptr, JSC::jsNull(), JSC::TypeInfo(JSC::GlobalObjectType, StructureFlags), info());
        auto* global = new (NotNull, JSC::allocateCell<ContextGlobal>(vm)) ContextGlobal(vm, structure);
        global->finishCreation(vm);
        installErrorStackStructures(global);
        if (!allow_strings)
            global->setEvalEnabled(false, "Code generation from strings disallowed for this context"_s);
        if (!allow_wasm)
            global->setWebAssemblyEnabled(false, "Wasm code generation disallowed by embedder"_s);
        vm.ensureTerminationException();
        global->m_sandbox.set(vm, global, sandbox);
        return global;
    }

    static void destroy(JSC::JSCell* cell) { static_cast<ContextGlobal*>(cell)->ContextGlobal::~ContextGlobal(); }

    JSC::JSObject* sandbox() const { return m_sandbox.get(); }

    static bool getOwnPropertySlot(JSC::JSObject* object, JSC::JSGlobalObject* lexical, JSC::PropertyName name, JSC::PropertySlot& slot)
    {
        auto* self = JSC::jsCast<ContextGlobal*>(object);
        JSC::VM& vm = lexical->vm();
        auto scope = DECLARE_THROW_SCOPE(vm);
        slot.disableCaching();
        JSC::JSObject* sandbox = self->sandbox();
        if (sandbox && slot.internalMethodType() != JSC::PropertySlot::InternalMethodType::VMInquiry) {
            JSC::PropertySlot found(sandbox, slot.internalMethodType());
            bool has = sandbox->getPropertySlot(lexical, name, found);
            RETURN_IF_EXCEPTION(scope, false);
            if (has) {
                JSValue value = found.isTaintedByOpaqueObject() || slot.internalMethodType() == JSC::PropertySlot::InternalMethodType::HasProperty
                    ? JSValue(JSC::jsUndefined())
                    : found.getValue(lexical, name);
                RETURN_IF_EXCEPTION(scope, false);
                if (slot.internalMethodType() == JSC::PropertySlot::InternalMethodType::HasProperty && found.isValue())
                    value = found.getValue(lexical, name);
                unsigned attributes = found.attributes() & (JSC::PropertyAttribute::ReadOnly | JSC::PropertyAttribute::DontEnum | JSC::PropertyAttribute::DontDelete);
                slot.setValue(sandbox, attributes, value);
                slot.disableCaching();
                return true;
            }
        }
        RELEASE_AND_RETURN(scope, Base::getOwnPropertySlot(object, lexical, name, slot));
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
        JSC::PutPropertySlot sandbox_slot(sandbox, put_slot.isStrictMode());
        bool stored = sandbox->methodTable()->put(sandbox, lexical, name, value, sandbox_slot);
        RETURN_IF_EXCEPTION(scope, false);
        if (!stored)
            return false;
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
        if (descriptor.isAccessorDescriptor())
            RELEASE_AND_RETURN(scope, sandbox->methodTable()->defineOwnProperty(sandbox, sandbox->globalObject(), name, descriptor, should_throw));
        JSC::PropertySlot found(sandbox, JSC::PropertySlot::InternalMethodType::HasProperty);
        bool on_sandbox = sandbox->getPropertySlot(lexical, name, found);
        RETURN_IF_EXCEPTION(scope, false);
        bool defined = sandbox->methodTable()->defineOwnProperty(sandbox, lexical, name, descriptor, should_throw);
        RETURN_IF_EXCEPTION(scope, false);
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
}

DEFINE_VISIT_CHILDREN(ContextGlobal);

bool shouldInterrupt(const JSC::JSGlobalObject*) { return true; }
bool richSourceInfo(const JSC::JSGlobalObject*) { return true; }
JSC::RuntimeFlags noRuntimeFlags(const JSC::JSGlobalObject*) { return JSC::RuntimeFlags(); }
JSC::JSObject* executionOwner(JSC::JSGlobalObject* global) { return global; }
JSC::ScriptExecutionStatus executionStatus(JSC::JSGlobalObject*, JSC::JSObject*) { return JSC::ScriptExecutionStatus::Running; }
void ignoreUnsafeEval(JSC::JSGlobalObject*, const WTF::String&) {}
WTF::String noCodeForEval(JSC::JSGlobalObject*, JSValue) { return WTF::String(); }
bool compileStringsAllowed(JSC::JSGlobalObject*, JSC::CompilationType, WTF::String, const JSC::ArgList&) { return true; }
JSC::Structure* noTrustedScriptStructure(JSC::JSGlobalObject*) { return nullptr; }
JSC::JSGlobalObject* shadowRealmGlobal(JSC::JSGlobalObject* global)
{
    JSC::VM& vm = global->vm();
    return JSC::JSGlobalObject::create(vm, JSC::JSGlobalObject::createStructure(vm, JSC::jsNull()));
}
// A context's promise jobs run under the async context of the code that queued them, as the main
// global's do.
void queueContextMicrotask(JSC::JSGlobalObject& global, JSC::QueuedTask&& task)
{
    Host::carry_async_context(global, task);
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
    nullptr,  // moduleLoaderImportModule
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
    nullptr,  // compileStreaming
    nullptr,  // instantiateStreaming
    &shadowRealmGlobal,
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

// The code with its file name and the line and column it starts at (arguments `at` to `at + 2`).
JSC::SourceCode source_of(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::CallFrame* frame, unsigned at, const WTF::String& code, bool& ok)
{
    auto scope = DECLARE_THROW_SCOPE(vm);
    WTF::String filename = frame->argument(at).toWTFString(global);
    ok = !scope.exception();
    if (!ok)
        return {};
    int line = frame->argument(at + 1).toInt32(global);
    int column = frame->argument(at + 2).toInt32(global);
    ok = !scope.exception();
    if (!ok)
        return {};
    JSC::SourceOrigin origin(WTF::URL::fileURLWithFileSystemPath(filename));
    return JSC::makeSource(code, origin, JSC::SourceTaintedOrigin::Untainted, filename,
        WTF::TextPosition(WTF::OrdinalNumber::fromZeroBasedInt(line), WTF::OrdinalNumber::fromZeroBasedInt(column)));
}

// Runs `run` under a CPU time limit of `timeout` milliseconds (none when not positive) and turns the
// engine's termination into node's timeout error.
template<typename Run>
JSValue with_time_limit(JSC::VM& vm, JSC::JSGlobalObject* caller, double timeout, Run&& run)
{
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::Watchdog* dog = nullptr;
    if (timeout > 0) {
        dog = &vm.ensureWatchdog();
        // Made while the VM was already entered: the outermost entry did not start it.
        if (vm.entryScope && !dog->isActive())
            dog->enteredVM();
        dog->setTimeLimit(WTF::Seconds::fromMilliseconds(timeout));
    }
    NakedPtr<JSC::Exception> exception;
    JSValue result = run(exception);
    if (dog)
        dog->setTimeLimit(JSC::Watchdog::noTimeLimit);
    if (exception) {
        if (vm.isTerminationException(exception.get()) && dog) {
            vm.clearHasTerminationRequest();
            WTF::String message = makeString("Script execution timed out after "_s, static_cast<int64_t>(timeout), "ms"_s);
            return JSValue::decode(Host::throwErrorWithCode(caller, scope, ErrorCode::ERR_SCRIPT_EXECUTION_TIMEOUT, message));
        }
        JSC::throwException(caller, scope, exception.get());
        return {};
    }
    return result;
}

JSC_DEFINE_HOST_FUNCTION(vmCreateContext, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    JSValue sandbox = frame->argument(0);
    if (!sandbox.isObject())
        return JSC::JSValue::encode(JSC::jsUndefined());
    ContextGlobal* context = ContextGlobal::create(vm, sandbox.getObject(), frame->argument(1).toBoolean(global), frame->argument(2).toBoolean(global));
    return JSValue::encode(context);
}

JSC_DEFINE_HOST_FUNCTION(vmIsContextGlobal, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    return JSValue::encode(JSC::jsBoolean(context_argument(frame->argument(0))));
}

JSC_DEFINE_HOST_FUNCTION(vmCheckSyntax, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    WTF::String code = frame->argument(0).toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    bool ok = false;
    JSC::SourceCode source = source_of(vm, global, frame, 1, code, ok);
    if (!ok)
        return {};
    JSValue error;
    if (!JSC::checkSyntax(global, source, &error))
        return JSC::throwVMError(global, scope, error);
    return JSValue::encode(JSC::jsUndefined());
}

// run(code, filename, line, column, context or undefined, timeout)
JSC_DEFINE_HOST_FUNCTION(vmRun, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    WTF::String code = frame->argument(0).toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    bool ok = false;
    JSC::SourceCode source = source_of(vm, global, frame, 1, code, ok);
    if (!ok)
        return {};
    ContextGlobal* context = context_argument(frame->argument(4));
    double timeout = frame->argument(5).toNumber(global);
    RETURN_IF_EXCEPTION(scope, {});
    JSC::JSGlobalObject* target = context ? static_cast<JSC::JSGlobalObject*>(context) : global;
    if (context) {
        context->pull_declarations(global);
        RETURN_IF_EXCEPTION(scope, {});
    }
    JSValue result = with_time_limit(vm, global, timeout, [&](NakedPtr<JSC::Exception>& exception) {
        return JSC::evaluate(target, source, target->globalThis(), exception);
    });
    RETURN_IF_EXCEPTION(scope, {});
    if (context) {
        context->push_declarations(global);
        RETURN_IF_EXCEPTION(scope, {});
    }
    return JSValue::encode(result);
}

// compileFunction(code, params, filename, line, column, context or undefined, extensions array)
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
    text.append("return function ("_s);
    if (auto* params = JSC::jsDynamicCast<JSC::JSArray*>(frame->argument(1))) {
        unsigned length = params->length();
        for (unsigned i = 0; i < length; i++) {
            JSValue param = params->getIndex(global, i);
            RETURN_IF_EXCEPTION(scope, {});
            if (i)
                text.append(", "_s);
            text.append(param.toWTFString(global));
            RETURN_IF_EXCEPTION(scope, {});
        }
    }
    text.append(") {\n"_s, body, "\n}; })"_s);
    bool ok = false;
    JSC::SourceCode source = source_of(vm, global, frame, 2, text.toString(), ok);
    if (!ok)
        return {};
    // The header takes a line of its own: the body starts on the line given.
    WTF::TextPosition start = source.provider()->startPosition();
    source = JSC::makeSource(source.provider()->source().toString(), source.provider()->sourceOrigin(), JSC::SourceTaintedOrigin::Untainted,
        source.provider()->sourceURL(), WTF::TextPosition(WTF::OrdinalNumber::fromZeroBasedInt(start.m_line.zeroBasedInt() - 1), start.m_column));
    ContextGlobal* context = context_argument(frame->argument(5));
    JSC::JSGlobalObject* target = context ? static_cast<JSC::JSGlobalObject*>(context) : global;
    JSValue error;
    if (!JSC::checkSyntax(target, source, &error))
        return JSC::throwVMError(global, scope, error);
    NakedPtr<JSC::Exception> exception;
    JSValue outer = JSC::evaluate(target, source, target->globalThis(), exception);
    if (exception) {
        JSC::throwException(global, scope, exception.get());
        return {};
    }
    auto call_data = JSC::getCallData(outer);
    RELEASE_AND_RETURN(scope, JSValue::encode(JSC::call(global, outer, call_data, JSC::jsUndefined(), extensions)));
}

}  // namespace

JSC::JSValue create_vm_binding(Host::GlobalObject* global)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* binding = JSC::constructEmptyObject(global);
    struct Row {
        ASCIILiteral name;
        unsigned length;
        JSC::NativeFunction function;
    };
    static constexpr Row rows[] = {
        { "createContext"_s, 3, vmCreateContext },
        { "isContextGlobal"_s, 1, vmIsContextGlobal },
        { "checkSyntax"_s, 4, vmCheckSyntax },
        { "run"_s, 6, vmRun },
        { "compileFunction"_s, 7, vmCompileFunction },
    };
    for (const Row& row : rows)
        binding->putDirect(vm, JSC::Identifier::fromString(vm, row.name),
            JSC::JSFunction::create(vm, global, row.length, row.name, row.function, JSC::ImplementationVisibility::Public));
    return binding;
}

}  // namespace kiv::node_vm
