/*
 * Gives node:vm its `Module` constructor: script hands over a source text, or a list of export
 * names, and gets a native object that parses, links and evaluates it inside a chosen context
 * global. The text becomes an engine module record on first need, script then says which module
 * answers each request, those answers are copied into the engine's records, and evaluation runs
 * dependencies before the module's own body. Two states run side by side: the status script sees,
 * and whether the engine's record is linked, which may happen earlier or later than the status
 * says. A top-level await turns the result into a promise, and the code after it continues from
 * promise callbacks. Module objects are collector cells, so what they refer to is held through
 * write barriers, and what a callback refers to through strong handles.
 */
#include "node/vm_modules.h"

#include <memory>

#include <JavaScriptCore/AbstractModuleRecord.h>
#include <JavaScriptCore/BuiltinNames.h>
#include <JavaScriptCore/GetterSetter.h>
#include <JavaScriptCore/JSArray.h>
#include <JavaScriptCore/JSArrayBuffer.h>
#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/JSDestructibleObject.h>
#include <JavaScriptCore/JSInternalPromise.h>
#include <JavaScriptCore/JSLexicalEnvironment.h>
#include <JavaScriptCore/JSMap.h>
#include <JavaScriptCore/JSMapInlines.h>
#include <JavaScriptCore/JSModuleLoader.h>
#include <JavaScriptCore/JSModuleRecord.h>
#include <JavaScriptCore/JSNativeStdFunction.h>
#include <JavaScriptCore/JSPromise.h>
#include <JavaScriptCore/JSSourceCode.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <JavaScriptCore/ScriptFetchParameters.h>
#include <JavaScriptCore/SourceProvider.h>
#include <JavaScriptCore/StrongInlines.h>
#include <wtf/Lock.h>
#include <wtf/text/StringBuilder.h>

#include "engine/error_builders.h"
#include "engine/error_code_cache.h"
#include "engine/global_object.h"
#include "node/binding_functions.h"
#include "node/vm_support.h"

namespace kiv::node_vm {

// CREATE_METHOD_TABLE names the engine's casting helpers without their namespace.
namespace JSCastingHelpers = JSC::JSCastingHelpers;

namespace {

using JSC::JSValue;

// Fixed when the module is constructed. A synthetic module has no text of its own and no requests;
// its exports are filled in through `setExport`.
enum class ModuleKind : uint8_t { source_text, synthetic };

// The numbers are the binding's kUnlinked... constants, which the script side compares with.
enum class ModuleStatus : uint8_t { unlinked, linking, linked, evaluating, evaluated, errored };

// One import of a module's text. Resolutions are looked up by the specifier alone, so two requests
// that differ just in their attributes get the same module.
struct ModuleRequest {
    WTF::String specifier;
    // The import attributes, in the order given (`type` only, as the engine keeps no others).
    WTF::Vector<std::pair<WTF::String, WTF::String>> attributes;
};

// The native state of one vm module: the engine's module record made from its text (or, for a
// synthetic module, from a text declaring its exports), the modules its requests were linked to,
// and its status as node reports it.
class NodeVMModule final : public JSC::JSDestructibleObject {
public:
    using Base = JSC::JSDestructibleObject;
    static constexpr unsigned StructureFlags = Base::StructureFlags;

    // The cell owns strings, vectors and counted references, so it has to live in the space whose
    // cells are destroyed when they are collected; otherwise `destroy` would not run and those
    // would leak.
    template<typename, JSC::SubspaceAccess>
    static JSC::CompleteSubspace* subspaceFor(JSC::VM& vm) { return &vm.destructibleObjectSpace(); }

    DECLARE_INFO;
    DECLARE_VISIT_CHILDREN;

    static JSC::Structure* createStructure(JSC::VM& vm, JSC::JSGlobalObject* global, JSValue prototype)
    {
        return JSC::Structure::create(vm, global, prototype, JSC::TypeInfo(JSC::ObjectType, StructureFlags), info());
    }

    static NodeVMModule* create(JSC::VM& vm, JSC::Structure* structure, ModuleKind kind)
    {
        auto* module = new (NotNull, JSC::allocateCell<NodeVMModule>(vm)) NodeVMModule(vm, structure, kind);
        module->finishCreation(vm);
        return module;
    }

    // The collector frees a cell without a C++ `delete`, so the destructor is called by hand here,
    // which releases the strings, vectors and counted references.
    static void destroy(JSC::JSCell* cell) { static_cast<NodeVMModule*>(cell)->NodeVMModule::~NodeVMModule(); }

    // Null until `ensure_record` has succeeded once.
    JSC::AbstractModuleRecord* record() const { return m_record.get(); }
    JSC::AbstractModuleRecord* ensure_record(JSC::JSGlobalObject* caller);
    JSValue requests_array(JSC::JSGlobalObject* caller);
    bool link_engine_records(JSC::JSGlobalObject* caller);
    JSValue evaluate(JSC::JSGlobalObject* caller, double timeout, bool break_on_sigint);
    JSValue evaluate_from(JSC::JSGlobalObject* caller, size_t index, double timeout, bool break_on_sigint);
    void record_failure(JSC::VM& vm, JSValue error);

    // Stores `target` as the answer to `specifier`. A specifier that is already there gets the new
    // target in place of the old one, so linking again after a failure halfway adds no duplicates.
    void add_resolution(JSC::VM& vm, const WTF::String& specifier, NodeVMModule* target)
    {
        // The collector may mark this cell from another thread while script runs. The lock keeps
        // it from walking the vector while an append moves its storage; `visitChildrenImpl` takes
        // the same lock.
        Locker locker { cellLock() };
        for (auto& entry : m_resolve_cache) {
            if (entry.first == specifier) {
                entry.second.set(vm, this, target);
                return;
            }
        }
        m_resolve_cache.append({ specifier, JSC::WriteBarrier<NodeVMModule>(vm, this, target) });
    }

    // Gives null for a specifier that has no answer yet. `moduleInstantiate` reports that as an
    // error, while the linking and evaluating walks pass over the request.
    NodeVMModule* resolution(const WTF::String& specifier)
    {
        Locker locker { cellLock() };
        for (auto& entry : m_resolve_cache) {
            if (entry.first == specifier)
                return entry.second.get();
        }
        return nullptr;
    }

    const ModuleKind kind;
    // What script sees. It is not the engine's own state: `moduleLink` sets `linked` before the
    // engine has linked anything, and reading the namespace links the engine records without
    // moving a source-text module's status.
    ModuleStatus status = ModuleStatus::unlinked;
    WTF::String identifier;
    WTF::String source_text;
    int line_offset = 0;
    int column_offset = 0;
    // Moved into the source by `ensure_record` and then taken back from that source's provider, so
    // a source-text module has it again afterwards. A synthetic module is given none.
    RefPtr<ImportFetcher> fetcher;
    // Compiled code the constructor has accepted for this text; null when none was given. It is
    // used when the record is made.
    RefPtr<JSC::CachedBytecode> accepted_bytecode;
    // The position of a name is the number of its variable in the synthetic text, so the order
    // must not change once the record exists. The constructor drops repeated names.
    WTF::Vector<WTF::String> export_names;
    // Filled by `ensure_record` and empty before it, so a walk over the graph sees a module's
    // imports only once its record has been made.
    WTF::Vector<ModuleRequest> requests;
    // Set after the engine has linked the record without an exception, so a failed link is tried
    // again by the next caller.
    bool engine_linked = false;
    // What the engine's link step answered. It decides whether `run_record` returns undefined at
    // once or follows the body through its awaits.
    bool is_async = false;
    // Kept apart from the error value, because script can throw anything, `undefined` included, so
    // the value alone can't tell whether there was a failure.
    bool has_error = false;

    // The global the module is parsed, linked and run in. The `caller` passed to the methods may
    // be another global, and is the one that parse failures and status errors are thrown on.
    JSC::WriteBarrier<JSC::JSGlobalObject> context;
    // The script-side object that stands for this module. It is the `this` of the evaluation steps
    // and the second argument of the import.meta callback.
    JSC::WriteBarrier<JSC::Unknown> wrapper;
    JSC::WriteBarrier<JSC::Unknown> namespace_object;
    // Undefined, or the promise of a body that awaits. Evaluating an evaluated module again
    // returns this same value and runs nothing.
    JSC::WriteBarrier<JSC::Unknown> evaluation_result;
    JSC::WriteBarrier<JSC::Unknown> evaluation_error;
    JSC::WriteBarrier<JSC::Unknown> initialize_import_meta;
    JSC::WriteBarrier<JSC::Unknown> evaluation_steps;
    JSC::WriteBarrier<JSC::Unknown> cached_data;

private:
    NodeVMModule(JSC::VM& vm, JSC::Structure* structure, ModuleKind kind)
        : Base(vm, structure)
        , kind(kind)
    {
    }

    JSC::AbstractModuleRecord* parse(JSC::JSGlobalObject* caller, const JSC::SourceCode& source);

    JSC::WriteBarrier<JSC::AbstractModuleRecord> m_record;
    JSC::WriteBarrier<JSC::Unknown> m_requests_array;
    // Guarded by the cell lock. These barriers also keep the dependencies alive for as long as
    // this module is.
    WTF::Vector<std::pair<WTF::String, JSC::WriteBarrier<NodeVMModule>>> m_resolve_cache;
};

const JSC::ClassInfo NodeVMModule::s_info = { "NodeVMModule"_s, &Base::s_info, nullptr, nullptr, CREATE_METHOD_TABLE(NodeVMModule) };

// Each barrier of the class has to be appended here: the collector does not find them by itself,
// and one left out could have its target freed while the module still points at it. A new barrier
// field needs a line here too.
template<typename Visitor>
void NodeVMModule::visitChildrenImpl(JSC::JSCell* cell, Visitor& visitor)
{
    auto* self = JSC::jsCast<NodeVMModule*>(cell);
    Base::visitChildren(self, visitor);
    visitor.append(self->context);
    visitor.append(self->wrapper);
    visitor.append(self->namespace_object);
    visitor.append(self->evaluation_result);
    visitor.append(self->evaluation_error);
    visitor.append(self->initialize_import_meta);
    visitor.append(self->evaluation_steps);
    visitor.append(self->cached_data);
    visitor.append(self->m_record);
    visitor.append(self->m_requests_array);
    Locker locker { self->cellLock() };
    for (auto& entry : self->m_resolve_cache)
        visitor.append(entry.second);
}

DEFINE_VISIT_CHILDREN(NodeVMModule);

// Gives null for a value that is no cell, such as a number or undefined, and for an object of
// another class, so callers can pass a raw argument or `this` and test the result.
NodeVMModule* module_of(JSValue value)
{
    return value.isCell() ? JSC::jsDynamicCast<NodeVMModule*>(value.asCell()) : nullptr;
}

JSC::EncodedJSValue throw_status(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, ASCIILiteral message)
{
    return Host::throwErrorWithCode(global, scope, ErrorCode::ERR_VM_MODULE_STATUS, message);
}

// A synthetic module is a module whose text only declares its exports, one variable each
// ("var v0, v1; export { v0 as "a", v1 as "b" };"): the engine links and evaluates it as any
// other, and `setExport` writes straight into its variables.
WTF::String synthetic_text(const WTF::Vector<WTF::String>& names)
{
    // Without names the general form would give `var ;`, which does not parse. `export {};`
    // declares nothing and still makes the text a module.
    if (names.isEmpty())
        return "export {};"_s;
    WTF::StringBuilder text;
    text.append("var "_s);
    // The variables are numbered because an export name can be a string that is no legal variable
    // name. For the names `default` and `x` the text is `var v0, v1;` and then `export { v0 as
    // "default", v1 as "x" };`. `moduleSetExport` builds the same variable name from the position
    // in `export_names`, so the two must keep in step.
    for (size_t i = 0; i < names.size(); i++)
        text.append(i ? ", v"_s : "v"_s, i);
    text.append(";\nexport { "_s);
    for (size_t i = 0; i < names.size(); i++) {
        text.append(i ? ", v"_s : "v"_s, i, " as "_s);
        // A JSON string is a string literal of the language too.
        text.appendQuotedJSONString(names[i]);
    }
    text.append(" };\n"_s);
    return text.toString();
}

// Null while the record has no environment; linking is what makes one. Callers therefore link
// first and still test the result.
JSC::JSLexicalEnvironment* environment_of(JSC::AbstractModuleRecord* record)
{
    // The module environment's class derives from the lexical environment's.
    auto* cell = reinterpret_cast<JSC::JSCell*>(record->moduleEnvironmentMayBeNull());
    return cell ? JSC::jsDynamicCast<JSC::JSLexicalEnvironment*>(cell) : nullptr;
}

// The records of vm modules carry symbol keys, which the runtime's loader never makes: its hooks
// tell them apart by that (an empty import.meta, filled by the module's own callback).
JSC::Identifier module_key(JSC::VM& vm, const WTF::String& identifier)
{
    // A new symbol is made on each call, so two modules with the same identifier get different
    // keys. The string's implementation is dereferenced, so the identifier must not be a null
    // string.
    return JSC::Identifier::fromUid(WTF::SymbolImpl::create(*identifier.impl()));
}

// Runs the loader's parse step on the source and unwraps the promise it answers with. The step
// runs in the module's own context, so the record belongs to that global, while failures are
// thrown on the caller. A null return comes with an exception pending.
JSC::AbstractModuleRecord* NodeVMModule::parse(JSC::JSGlobalObject* caller, const JSC::SourceCode& source)
{
    JSC::VM& vm = caller->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSGlobalObject* global = context.get();
    JSC::JSModuleLoader* loader = global->moduleLoader();
    // The runtime's global puts its own parse step in front of the engine's; the engine's is kept.
    JSValue parse_step = loader->getDirect(vm, JSC::Identifier::fromString(vm, "kivEngineParseModule"_s));
    if (!parse_step)
        parse_step = loader->getDirect(vm, JSC::Identifier::fromString(vm, "parseModule"_s));
    auto call_data = JSC::getCallData(parse_step);
    if (call_data.type == JSC::CallData::Type::None) {
        JSC::throwTypeError(caller, scope, "the module loader lost its parse step"_s);
        return nullptr;
    }
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(JSC::identifierToSafePublicJSValue(vm, module_key(vm, identifier)));
    arguments.append(JSC::JSSourceCode::create(vm, JSC::SourceCode(source)));
    JSValue parsed = JSC::call(global, parse_step, call_data, loader, arguments);
    RETURN_IF_EXCEPTION(scope, nullptr);
    // The step answers with a promise that is already settled.
    auto* promise = JSC::jsDynamicCast<JSC::JSPromise*>(parsed);
    // Nothing here can wait, because the callers need the record before they return. A promise
    // still pending is therefore an error, as is an answer that is no promise.
    if (!promise || promise->status(vm) == JSC::JSPromise::Status::Pending) {
        JSC::throwTypeError(caller, scope, "the module's text was not parsed at once"_s);
        return nullptr;
    }
    JSValue result = promise->result(vm);
    if (promise->status(vm) == JSC::JSPromise::Status::Rejected) {
        // The reason is thrown to the caller on the next line. Marking the promise as handled
        // keeps the same failure from being reported a second time as an unhandled rejection.
        promise->markAsHandled(caller);
        JSC::throwException(caller, scope, result);
        return nullptr;
    }
    auto* record = JSC::jsDynamicCast<JSC::AbstractModuleRecord*>(result);
    if (!record)
        JSC::throwTypeError(caller, scope, "the module's text gave no module record"_s);
    return record;
}

// Makes the record on the first call and returns the same one after that. For a synthetic module
// the text is generated from `export_names`, so these must be complete before the first call. When
// parsing throws, `m_record` stays empty and a later call parses again.
JSC::AbstractModuleRecord* NodeVMModule::ensure_record(JSC::JSGlobalObject* caller)
{
    if (m_record)
        return m_record.get();
    JSC::VM& vm = caller->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    bool synthetic = kind == ModuleKind::synthetic;
    JSC::SourceCode source = module_source(synthetic ? synthetic_text(export_names) : source_text, identifier, line_offset, column_offset,
        fetcher ? fetcher.releaseNonNull() : ImportFetcher::create(caller, JSC::jsUndefined()), synthetic ? nullptr : accepted_bytecode);
    // The fetcher was moved into the source above, which left the field null. Taking it back
    // before parsing means a second attempt after a syntax error uses the same fetcher, with its
    // owner and import choice, and not a blank one.
    if (!synthetic)
        fetcher = static_cast<ImportFetcher*>(source.provider()->sourceOrigin().fetcher());
    JSC::AbstractModuleRecord* made = parse(caller, source);
    RETURN_IF_EXCEPTION(scope, nullptr);
    // The engine's request list is copied into plain strings, so the later walks and the arrays
    // made for script work without the record's own types.
    requests.clear();
    for (auto& request : made->requestedModules()) {
        ModuleRequest entry;
        entry.specifier = request.m_specifier ? WTF::String(request.m_specifier.get()) : WTF::emptyString();
        if (request.m_attributes) {
            // Only these two types are turned back into a `type` attribute. A request with other
            // parameters is listed with no attributes.
            switch (request.m_attributes->type()) {
            case JSC::ScriptFetchParameters::JSON:
                entry.attributes.append({ "type"_s, "json"_s });
                break;
            case JSC::ScriptFetchParameters::WebAssembly:
                entry.attributes.append({ "type"_s, "webassembly"_s });
                break;
            default:
                break;
            }
        }
        requests.append(WTFMove(entry));
    }
    // Stored last, so a module that has a record also has its full request list.
    m_record.set(vm, this, made);
    return made;
}

// [{ specifier, attributes }] of the module's requests, in the record's order; made once.
JSValue NodeVMModule::requests_array(JSC::JSGlobalObject* caller)
{
    // Later calls hand out the same array object, unlike `moduleGetModuleRequests`, which builds a
    // new one each time.
    if (m_requests_array)
        return m_requests_array.get();
    JSC::VM& vm = caller->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    ensure_record(caller);
    RETURN_IF_EXCEPTION(scope, {});
    JSC::JSArray* array = JSC::constructEmptyArray(caller, nullptr, requests.size());
    RETURN_IF_EXCEPTION(scope, {});
    JSC::Identifier specifier_name = JSC::Identifier::fromString(vm, "specifier"_s);
    JSC::Identifier attributes_name = JSC::Identifier::fromString(vm, "attributes"_s);
    for (size_t i = 0; i < requests.size(); i++) {
        JSC::JSObject* attributes = JSC::constructEmptyObject(caller);
        for (auto& [name, value] : requests[i].attributes)
            attributes->putDirect(vm, JSC::Identifier::fromString(vm, name), JSC::jsString(vm, value));
        JSC::JSObject* entry = JSC::constructEmptyObject(caller);
        entry->putDirect(vm, specifier_name, JSC::jsString(vm, requests[i].specifier));
        entry->putDirect(vm, attributes_name, attributes);
        array->putDirectIndex(caller, i, entry);
        RETURN_IF_EXCEPTION(scope, {});
    }
    m_requests_array.set(vm, this, array);
    return array;
}

// Links the engine records of this module and of every module its requests were linked to,
// dependencies first, each once. The engine finds a request's record in the record's own map.
bool NodeVMModule::link_engine_records(JSC::JSGlobalObject* caller)
{
    JSC::VM& vm = caller->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // Modules in the order they finish, so dependencies stand before the modules that import them.
    // If A imports B and C, and B imports C, the walk goes A, B, C and the order comes out as C,
    // B, A.
    WTF::Vector<NodeVMModule*, 16> order;
    WTF::HashSet<NodeVMModule*> seen;
    // Post-order walk with an explicit stack: (module, next request index).
    WTF::Vector<std::pair<NodeVMModule*, size_t>, 16> stack;
    stack.append({ this, 0 });
    // Marked before its requests are looked at, so a cycle ends here: if B imports A back, A is
    // already in the set and is not pushed again. B is then linked while A is merely parsed.
    seen.add(this);
    while (!stack.isEmpty()) {
        // Both names refer into the stack's own storage. `next` is advanced before the append
        // below, since an append can move that storage and leave these references dangling.
        auto& [module, next] = stack.last();
        if (next < module->requests.size()) {
            NodeVMModule* dependency = module->resolution(module->requests[next++].specifier);
            if (dependency && !dependency->engine_linked && seen.add(dependency).isNewEntry)
                stack.append({ dependency, 0 });
            // Goes back to the top of the stack: the dependency just pushed is finished first, and
            // this module then continues from its next request.
            continue;
        }
        order.append(module);
        stack.removeLast();
    }
    JSC::Identifier map_name = JSC::Identifier::fromString(vm, "dependenciesMap"_s);
    JSC::Identifier module_name = JSC::Identifier::fromString(vm, "module"_s);
    for (NodeVMModule* module : order) {
        // The walk keeps linked dependencies out, but the starting module is pushed without that
        // test and may be linked already.
        if (module->engine_linked)
            continue;
        JSC::AbstractModuleRecord* record = module->ensure_record(caller);
        RETURN_IF_EXCEPTION(scope, false);
        // The engine looks an import up here by specifier and expects an object whose `module`
        // property is the record. The map has to be filled before `link`, which follows the
        // imports to resolve their bindings.
        auto* map = JSC::jsDynamicCast<JSC::JSMap*>(record->getDirect(vm, map_name));
        for (auto& request : module->requests) {
            NodeVMModule* dependency = module->resolution(request.specifier);
            // A request without an answer is left out of the map with no error of its own.
            // `moduleInstantiate` has refused such a graph before it gets here; the other callers
            // make no such check.
            if (!dependency || !map)
                continue;
            // In a cycle the target may not have been linked yet. Its record is enough for the
            // map, so it need only be parsed.
            JSC::AbstractModuleRecord* target = dependency->ensure_record(caller);
            RETURN_IF_EXCEPTION(scope, false);
            JSC::JSObject* entry = JSC::constructEmptyObject(caller);
            entry->putDirect(vm, module_name, target);
            map->set(caller, JSC::jsString(vm, request.specifier), entry);
            RETURN_IF_EXCEPTION(scope, false);
        }
        JSC::JSGlobalObject* global = module->context.get();
        // Done in the module's own context, which can differ from module to module within one
        // graph.
        auto synchronousness = record->link(global, JSC::jsUndefined());
        RETURN_IF_EXCEPTION(scope, false);
        module->engine_linked = true;
        module->is_async = synchronousness == JSC::Synchronousness::Async;
        // A synthetic module linked as another's dependency is linked too, as node reports it.
        if (module->kind == ModuleKind::synthetic && module->status == ModuleStatus::unlinked)
            module->status = ModuleStatus::linked;
    }
    return true;
}

// Runs the record's body from where it stands; a body that awaits gives the promise of its end.
JSValue run_record(JSC::JSGlobalObject* global, JSC::AbstractModuleRecord* record, bool is_async)
{
    // Expects a linked record. A body without a top-level await runs to its end here and gives
    // undefined. One with an await gives a promise, driven by two closures that call each other.
    // For a body with `await p; await q;`, the first run stops with p, `step` subscribes to it,
    // `resume` runs on to q, and the third run reaches the end and resolves the promise.
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    using ResumeMode = JSC::AbstractModuleRecord::ResumeMode;
    // The first run, outside the closures: an exception before the first await is thrown straight
    // to the caller and does not become a rejected promise.
    JSValue awaited = record->evaluate(global, JSC::jsUndefined(), JSC::jsNumber(static_cast<int32_t>(ResumeMode::NormalMode)));
    RETURN_IF_EXCEPTION(scope, {});
    if (!is_async)
        return JSC::jsUndefined();
    auto* done = JSC::JSPromise::create(vm, global->promiseStructure());
    // The closures live in the C++ heap, where the collector does not look. Strong handles keep
    // the promise and the record alive between two steps.
    JSC::Strong<JSC::JSPromise> kept_done(vm, done);
    JSC::Strong<JSC::AbstractModuleRecord> kept_record(vm, record);
    // One step of the body: resumed with the awaited value or its failure, until it ends.
    auto step = std::make_shared<WTF::Function<void(JSC::JSGlobalObject*, JSValue)>>();
    auto resume = [kept_done, kept_record, step](JSC::JSGlobalObject* lexical, JSValue value, ResumeMode mode) {
        JSC::VM& vm = lexical->vm();
        auto scope = DECLARE_CATCH_SCOPE(vm);
        JSValue next = kept_record.get()->evaluate(lexical, value, JSC::jsNumber(static_cast<int32_t>(mode)));
        if (JSC::Exception* exception = scope.exception()) {
            // A termination means the script is being stopped. It is left pending and not cleared,
            // so that it goes on unwinding and isn't turned into a rejection script could catch.
            if (vm.isTerminationException(exception))
                return;
            scope.clearException();
            kept_done.get()->reject(lexical, exception->value());
            return;
        }
        (*step)(lexical, next);
    };
    *step = [kept_done, kept_record, resume](JSC::JSGlobalObject* lexical, JSValue awaited) {
        JSC::VM& vm = lexical->vm();
        // If the state still reads Executing once `evaluate` has returned, the body is taken to
        // have run to its end. Another value means that it stopped at an await, and `awaited` is
        // what it waits for.
        JSValue state = kept_record.get()->internalField(JSC::AbstractModuleRecord::Field::State).get();
        if (state.isNumber() && state.asNumber() == static_cast<int32_t>(JSC::AbstractModuleRecord::State::Executing)) {
            kept_done.get()->resolve(lexical, JSC::jsUndefined());
            return;
        }
        auto scope = DECLARE_CATCH_SCOPE(vm);
        // A plain value is wrapped as well, so `await 5` also resumes from a promise callback and
        // not at once.
        auto* waiting = JSC::JSPromise::resolvedPromise(lexical, awaited);
        // Wrapping can run script, for instance a getter on the awaited object, and that can
        // throw. The error is thrown into the body at its await, where a `try` in the module can
        // catch it.
        if (JSC::Exception* exception = scope.exception()) {
            scope.clearException();
            resume(lexical, exception->value(), ResumeMode::ThrowMode);
            return;
        }
        auto* fulfilled = JSC::JSNativeStdFunction::create(vm, lexical, 1, WTF::String(), [resume](JSC::JSGlobalObject* g, JSC::CallFrame* frame) {
            resume(g, frame->argument(0), ResumeMode::NormalMode);
            return JSValue::encode(JSC::jsUndefined());
        });
        auto* rejected = JSC::JSNativeStdFunction::create(vm, lexical, 1, WTF::String(), [resume](JSC::JSGlobalObject* g, JSC::CallFrame* frame) {
            resume(g, frame->argument(0), ResumeMode::ThrowMode);
            return JSValue::encode(JSC::jsUndefined());
        });
        waiting->performPromiseThen(lexical, fulfilled, rejected, JSC::jsUndefined());
    };
    (*step)(global, awaited);
    RETURN_IF_EXCEPTION(scope, {});
    return done;
}

// Calls `then` with the value `promise` fulfils with, or `failed` with its reason; both run on the
// script thread, in `global`.
void when_settled(JSC::JSGlobalObject* global, JSC::JSPromise* promise, WTF::Function<void(JSC::JSGlobalObject*, JSValue)>&& then,
    WTF::Function<void(JSC::JSGlobalObject*, JSValue)>&& failed)
{
    // Neither callback runs during this call, even if the promise has already settled: reactions
    // to a promise run later, from the microtask queue. What the callbacks need must therefore be
    // held by strong handles and not by raw pointers.
    JSC::VM& vm = global->vm();
    // `WTF::Function` can be moved but not copied. Behind a shared pointer it can be captured by
    // copy in the lambda below.
    auto on_fulfilled = std::make_shared<WTF::Function<void(JSC::JSGlobalObject*, JSValue)>>(WTFMove(then));
    auto on_rejected = std::make_shared<WTF::Function<void(JSC::JSGlobalObject*, JSValue)>>(WTFMove(failed));
    auto* fulfilled = JSC::JSNativeStdFunction::create(vm, global, 1, WTF::String(), [on_fulfilled](JSC::JSGlobalObject* lexical, JSC::CallFrame* frame) {
        (*on_fulfilled)(lexical, frame->argument(0));
        return JSValue::encode(JSC::jsUndefined());
    });
    auto* rejected = JSC::JSNativeStdFunction::create(vm, global, 1, WTF::String(), [on_rejected](JSC::JSGlobalObject* lexical, JSC::CallFrame* frame) {
        (*on_rejected)(lexical, frame->argument(0));
        return JSValue::encode(JSC::jsUndefined());
    });
    promise->performPromiseThen(global, fulfilled, rejected, JSC::jsUndefined());
}

// Gives the promise only if there is still something to wait for. Undefined, other values and a
// settled promise give null, and the caller goes on at once.
JSC::JSPromise* pending_promise(JSC::VM& vm, JSValue value)
{
    auto* promise = JSC::jsDynamicCast<JSC::JSPromise*>(value);
    return promise && promise->status(vm) == JSC::JSPromise::Status::Pending ? promise : nullptr;
}

// Evaluates the linked dependencies from request `index` on, then the module's own body. A
// dependency that awaits at its top level makes the rest wait for it: the result is then the
// promise of the whole.
JSValue NodeVMModule::evaluate_from(JSC::JSGlobalObject* caller, size_t index, double timeout, bool break_on_sigint)
{
    // The engine records must be linked before this runs; `evaluate` sees to that. `index` lets
    // the walk stop at a dependency that awaits and start again just after it, with `this` kept
    // alive in between.
    JSC::VM& vm = caller->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSGlobalObject* global = context.get();
    for (size_t i = index; i < requests.size(); i++) {
        NodeVMModule* dependency = resolution(requests[i].specifier);
        if (!dependency)
            continue;
        if (dependency->kind == ModuleKind::synthetic && dependency->status == ModuleStatus::unlinked)
            dependency->status = ModuleStatus::linked;
        // A dependency that has been evaluated is not run twice. One that is still evaluating is
        // passed over too, which ends a cycle: when A runs B and B imports A, A is already marked
        // evaluating, so B goes on to its own body.
        if (dependency->status != ModuleStatus::linked)
            continue;
        // Goes through the full `evaluate`, so the dependency keeps its own status, result and
        // error. What it throws also ends this walk, and this module's body does not run.
        JSValue settled = dependency->evaluate(caller, timeout, break_on_sigint);
        RETURN_IF_EXCEPTION(scope, {});
        JSC::JSPromise* waiting = pending_promise(vm, settled);
        if (!waiting)
            continue;
        // Stands for the remaining requests and the own body. With requests a, b and c where b
        // awaits, this is returned at index 1; once b is done the walk starts again at index 2,
        // runs c and then the body.
        auto* rest = JSC::JSPromise::create(vm, global->promiseStructure());
        JSC::Strong<JSC::JSPromise> kept_rest(vm, rest);
        JSC::Strong<NodeVMModule> self(vm, this);
        when_settled(global, waiting, [kept_rest, self, i](JSC::JSGlobalObject* lexical, JSValue) {
            JSC::VM& vm = lexical->vm();
            auto scope = DECLARE_CATCH_SCOPE(vm);
            // This runs after `evaluate` has returned to its caller or while microtasks are run,
            // so the remaining dependencies start with no time limit and no SIGINT break of their
            // own.
            JSValue value = self.get()->evaluate_from(lexical, i + 1, 0, false);
            if (JSC::Exception* exception = scope.exception()) {
                if (vm.isTerminationException(exception))
                    return;
                scope.clearException();
                kept_rest.get()->reject(lexical, exception->value());
                return;
            }
            // The value may itself be a promise, if a later dependency or the body awaits.
            // Resolving with it makes this promise follow that one, so the caller sees the end of
            // the whole chain.
            kept_rest.get()->resolve(lexical, value);
        }, [kept_rest](JSC::JSGlobalObject* lexical, JSValue reason) { kept_rest.get()->reject(lexical, reason); });
        return rest;
    }
    JSC::AbstractModuleRecord* own = record();
    // Runs after the dependencies and just before the body, so that `import.meta` is filled when
    // the first statement reads it. An exception from the callback keeps the body from running.
    if (JSValue callback = initialize_import_meta.get(); callback && callback.isCallable()) {
        if (JSC::JSLexicalEnvironment* environment = environment_of(own)) {
            JSC::PropertySlot slot(environment, JSC::PropertySlot::InternalMethodType::Get);
            // The object behind `import.meta` is a variable of the module environment under a
            // private engine name, which script can't spell. If the environment has no such
            // variable, the callback is not called.
            JSC::Identifier meta = vm.propertyNames->builtinNames().metaPrivateName();
            bool found = JSC::JSLexicalEnvironment::getOwnPropertySlot(environment, global, meta, slot);
            RETURN_IF_EXCEPTION(scope, {});
            JSValue object = found ? slot.getValue(global, meta) : JSC::jsUndefined();
            RETURN_IF_EXCEPTION(scope, {});
            if (object.isObject()) {
                JSC::MarkedArgumentBuffer arguments;
                arguments.append(object);
                arguments.append(wrapper.get() ? wrapper.get() : JSC::jsUndefined());
                JSC::call(caller, callback, JSC::getCallData(callback), JSC::jsUndefined(), arguments);
                RETURN_IF_EXCEPTION(scope, {});
            }
        }
    }
    RELEASE_AND_RETURN(scope, run_record(global, own, is_async));
}

// A synthetic module takes on the errored status but keeps no error value, and a later `evaluate`
// refuses it with a status error. A source-text module keeps the value, which `getError` returns
// and a later `evaluate` throws again.
void NodeVMModule::record_failure(JSC::VM& vm, JSValue error)
{
    status = ModuleStatus::errored;
    if (kind == ModuleKind::source_text) {
        has_error = true;
        evaluation_error.set(vm, this, error);
    }
}

// Takes a module from linked to evaluated or errored and returns undefined or a promise. The early
// tests settle calls that must not run anything: an evaluated module returns its kept result, and
// a failed source-text module throws its kept error. An empty return comes with an exception
// pending.
JSValue NodeVMModule::evaluate(JSC::JSGlobalObject* caller, double timeout, bool break_on_sigint)
{
    JSC::VM& vm = caller->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (status == ModuleStatus::evaluated)
        return evaluation_result.get();
    if (kind == ModuleKind::synthetic && status != ModuleStatus::linked) {
        throw_status(caller, scope, "SyntheticModule must be linked before evaluating"_s);
        return {};
    }
    // An errored module keeps its error: evaluating it again throws that, as node does.
    if (status == ModuleStatus::errored && has_error) {
        JSC::throwException(caller, scope, evaluation_error.get());
        return {};
    }
    if (status != ModuleStatus::linked && status != ModuleStatus::errored) {
        throw_status(caller, scope, "Module must be linked, evaluated or errored before evaluating"_s);
        return {};
    }
    // Does nothing for records that are linked already. It is needed because `link` and a
    // synthetic module's `instantiate` change just the status, so the engine may not have linked
    // this graph yet.
    link_engine_records(caller);
    // The exception is looked at but not cleared: it is recorded on the module and still reaches
    // the caller.
    if (JSC::Exception* exception = scope.exception()) {
        record_failure(vm, exception->value());
        return {};
    }
    JSC::JSGlobalObject* global = context.get();
    JSValue result = run_guarded(caller, timeout, break_on_sigint, [&]() -> JSValue {
        auto inner = DECLARE_THROW_SCOPE(vm);
        if (kind == ModuleKind::synthetic) {
            JSValue steps = evaluation_steps.get();
            if (steps && steps.isCallable()) {
                JSC::MarkedArgumentBuffer none;
                // The steps run before the body and fill the exports through `setExport`, with the
                // wrapper as `this`. What they return is dropped.
                JSC::call(global, steps, JSC::getCallData(steps), wrapper.get() ? wrapper.get() : JSC::jsUndefined(), none);
                RETURN_IF_EXCEPTION(inner, {});
            }
            // The generated `var v0;` has no initializer and so assigns nothing: values written by
            // the steps are still there after the body has run.
            RELEASE_AND_RETURN(inner, run_record(global, record(), false));
        }
        // Set before the dependencies run, because that is how a dependency that imports this
        // module back knows to pass over it.
        status = ModuleStatus::evaluating;
        JSValue value = evaluate_from(caller, 0, timeout, break_on_sigint);
        RETURN_IF_EXCEPTION(inner, {});
        // Called inside the guarded run, before the module counts as evaluated. An exception
        // pending after it makes the evaluation fail like one thrown by the body.
        run_context_microtasks(global);
        RETURN_IF_EXCEPTION(inner, {});
        return value;
    });
    if (JSC::Exception* exception = scope.exception()) {
        // A termination is the script being stopped and no error of the module's own, so it is
        // passed on without being kept as the evaluation error.
        if (!vm.isTerminationException(exception))
            record_failure(vm, exception->value());
        return {};
    }
    status = ModuleStatus::evaluated;
    evaluation_result.set(vm, this, result);
    // A body that awaits fails later: the module becomes errored then.
    if (JSC::JSPromise* waiting = pending_promise(vm, result)) {
        // Nothing else is sure to hold the module while its body waits, so the handle keeps it
        // until the promise settles.
        JSC::Strong<NodeVMModule> self(vm, this);
        when_settled(global, waiting, [](JSC::JSGlobalObject*, JSValue) {}, [self](JSC::JSGlobalObject* lexical, JSValue reason) {
            self.get()->record_failure(lexical->vm(), reason);
        });
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// The prototype's members.

NodeVMModule* receiver(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSC::CallFrame* frame, std::optional<ModuleKind> kind = std::nullopt)
{
    // Fetches the module behind `this`. With no `kind` both sorts pass; `link`, for instance, asks
    // for a source-text module and refuses a synthetic one. Null comes with a TypeError pending,
    // so the caller just returns.
    NodeVMModule* module = module_of(frame->thisValue());
    if (module && (!kind || module->kind == *kind))
        return module;
    ASCIILiteral message = !kind ? "This function must be called on a SourceTextModule or SyntheticModule"_s
        : *kind == ModuleKind::source_text                  ? "This function must be called on a SourceTextModule"_s
                                                            : "This function must be called on a SyntheticModule"_s;
    JSC::throwTypeError(global, scope, message);
    return nullptr;
}

// Indexed by the number of a `ModuleStatus`, so the order must match the enum, as must the
// constants in `add_module_binding`.
constexpr const char* status_names[] = { "unlinked", "linking", "linked", "evaluating", "evaluated", "errored" };

JSC_DEFINE_HOST_FUNCTION(moduleGetStatusCode, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    NodeVMModule* module = receiver(global, scope, frame);
    if (!module)
        return {};
    return JSValue::encode(JSC::jsNumber(static_cast<int>(module->status)));
}

JSC_DEFINE_HOST_FUNCTION(moduleGetStatus, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    NodeVMModule* module = receiver(global, scope, frame);
    if (!module)
        return {};
    return JSValue::encode(JSC::jsString(vm, WTF::String::fromLatin1(status_names[static_cast<int>(module->status)])));
}

JSC_DEFINE_HOST_FUNCTION(moduleGetIdentifier, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    NodeVMModule* module = receiver(global, scope, frame);
    if (!module)
        return {};
    return JSValue::encode(JSC::jsString(vm, module->identifier));
}

JSC_DEFINE_HOST_FUNCTION(moduleGetNamespace, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    NodeVMModule* module = receiver(global, scope, frame);
    if (!module)
        return {};
    // The namespace is made once and then handed out as the same object, so script can compare two
    // reads with `===`.
    if (JSValue cached = module->namespace_object.get())
        return JSValue::encode(cached);
    JSC::AbstractModuleRecord* record = module->ensure_record(global);
    RETURN_IF_EXCEPTION(scope, {});
    // The namespace of a record whose imports are not linked yet would resolve through an empty map.
    module->link_engine_records(global);
    RETURN_IF_EXCEPTION(scope, {});
    auto* namespace_object = reinterpret_cast<JSC::JSCell*>(record->getModuleNamespace(module->context.get()));
    RETURN_IF_EXCEPTION(scope, {});
    module->namespace_object.set(vm, module, namespace_object);
    return JSValue::encode(namespace_object);
}

JSC_DEFINE_HOST_FUNCTION(moduleGetError, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    // Does its own test instead of calling `receiver`, because it takes source-text modules only
    // and yet names both classes in its message.
    NodeVMModule* module = module_of(frame->thisValue());
    if (!module || module->kind != ModuleKind::source_text)
        return JSC::throwVMTypeError(global, scope, "This function must be called on a SourceTextModule or SyntheticModule"_s);
    if (!module->has_error)
        return throw_status(global, scope, "Module status must be errored"_s);
    return JSValue::encode(module->evaluation_error.get());
}

// createModuleRecord(): the requests of a source-text module (its text is parsed now, so its
// syntax errors surface here); undefined for a synthetic module.
JSC_DEFINE_HOST_FUNCTION(moduleCreateModuleRecord, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    NodeVMModule* module = receiver(global, scope, frame);
    if (!module)
        return {};
    if (module->kind == ModuleKind::synthetic) {
        // The result is not needed, but making the record now lets a failure to parse the
        // generated text show here and not during evaluation.
        module->ensure_record(global);
        RETURN_IF_EXCEPTION(scope, {});
        return JSValue::encode(JSC::jsUndefined());
    }
    RELEASE_AND_RETURN(scope, JSValue::encode(module->requests_array(global)));
}

// getModuleRequests(): [[specifier, attributes]] with read-only attribute properties.
JSC_DEFINE_HOST_FUNCTION(moduleGetModuleRequests, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    NodeVMModule* module = receiver(global, scope, frame);
    if (!module)
        return {};
    // A synthetic module is not parsed here: its generated text imports nothing, so its request
    // list is empty with or without a record.
    if (module->kind == ModuleKind::source_text) {
        module->ensure_record(global);
        RETURN_IF_EXCEPTION(scope, {});
    }
    JSC::JSArray* array = JSC::constructEmptyArray(global, nullptr, module->requests.size());
    RETURN_IF_EXCEPTION(scope, {});
    for (size_t i = 0; i < module->requests.size(); i++) {
        JSC::JSObject* attributes = JSC::constructEmptyObject(global);
        for (auto& [name, value] : module->requests[i].attributes)
            attributes->putDirect(vm, JSC::Identifier::fromString(vm, name), JSC::jsString(vm, value),
                JSC::PropertyAttribute::ReadOnly | JSC::PropertyAttribute::DontDelete);
        JSC::MarkedArgumentBuffer pair;
        pair.append(JSC::jsString(vm, module->requests[i].specifier));
        pair.append(attributes);
        JSC::JSArray* entry = JSC::constructArray(global, static_cast<JSC::ArrayAllocationProfile*>(nullptr), pair);
        RETURN_IF_EXCEPTION(scope, {});
        array->putDirectIndex(global, i, entry);
        RETURN_IF_EXCEPTION(scope, {});
    }
    return JSValue::encode(array);
}

// link(specifiers, moduleNatives): records which module answers each request.
JSC_DEFINE_HOST_FUNCTION(moduleLink, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    auto* specifiers = JSC::jsDynamicCast<JSC::JSArray*>(frame->argument(0));
    if (!specifiers)
        return Host::throwInvalidArgTypeError(scope, global, "specifiers"_s, "Array"_s, frame->argument(0));
    auto* natives = JSC::jsDynamicCast<JSC::JSArray*>(frame->argument(1));
    if (!natives)
        return Host::throwInvalidArgTypeError(scope, global, "moduleNatives"_s, "Array"_s, frame->argument(1));
    NodeVMModule* module = receiver(global, scope, frame, ModuleKind::source_text);
    if (!module)
        return {};
    // A module is linked once: a second call finds the status `linked` or later and throws,
    // leaving the first answers as they were.
    if (module->status != ModuleStatus::unlinked)
        return throw_status(global, scope, "Module must be unlinked before linking"_s);
    module->ensure_record(global);
    RETURN_IF_EXCEPTION(scope, {});
    // The two arrays are read in pairs and the first one sets the count. If `moduleNatives` is
    // shorter, its missing entry reads as undefined, is no module, and throws.
    unsigned length = specifiers->length();
    for (unsigned i = 0; i < length; i++) {
        JSValue specifier_value = specifiers->getIndex(global, i);
        RETURN_IF_EXCEPTION(scope, {});
        JSValue native = natives->getIndex(global, i);
        RETURN_IF_EXCEPTION(scope, {});
        WTF::String specifier = specifier_value.toWTFString(global);
        RETURN_IF_EXCEPTION(scope, {});
        NodeVMModule* dependency = module_of(native);
        if (!dependency)
            return Host::throwIncompatibleThisError(scope, global, "Module"_s);
        // Makes the dependency's request list, which the walks over the graph read. A syntax error
        // in the dependency is thrown here, with this module still unlinked.
        dependency->ensure_record(global);
        RETURN_IF_EXCEPTION(scope, {});
        module->add_resolution(vm, specifier, dependency);
    }
    // Reached only after the last pair was stored. An exception before this leaves the status
    // unlinked, so `link` can be called again and replaces the answers already given.
    module->status = ModuleStatus::linked;
    return JSValue::encode(JSC::jsUndefined());
}

// instantiate(): checks that every request of the graph is answered, then links the records.
JSC_DEFINE_HOST_FUNCTION(moduleInstantiate, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    NodeVMModule* module = receiver(global, scope, frame);
    if (!module)
        return {};
    // For a synthetic module just the status moves. Its engine record is linked later, by
    // `setExport`, `evaluate`, a read of the namespace, or as another module's dependency.
    if (module->kind == ModuleKind::synthetic) {
        if (module->status == ModuleStatus::linking)
            return throw_status(global, scope, "SyntheticModule must be unlinked before instantiating"_s);
        if (module->status != ModuleStatus::unlinked)
            return throw_status(global, scope, "Cannot reinstantiate a SyntheticModule"_s);
        module->status = ModuleStatus::linked;
        return JSValue::encode(JSC::jsUndefined());
    }
    // Without a record there are no known requests to check and nothing to link, so the call ends
    // with undefined.
    if (!module->record())
        return JSValue::encode(JSC::jsUndefined());
    // The order of this walk does not matter, as it only looks for requests without an answer. The
    // set keeps a module shared by several importers, or part of a cycle, from being walked twice.
    WTF::HashSet<NodeVMModule*> seen;
    WTF::Vector<NodeVMModule*, 16> stack;
    stack.append(module);
    while (!stack.isEmpty()) {
        NodeVMModule* current = stack.takeLast();
        if (!seen.add(current).isNewEntry)
            continue;
        for (auto& request : current->requests) {
            NodeVMModule* dependency = current->resolution(request.specifier);
            // The whole graph is checked before the first record is linked, so a missing answer
            // deep down leaves the engine records untouched by this call.
            if (!dependency)
                return Host::throwErrorWithCode(global, scope, ErrorCode::ERR_VM_MODULE_LINK_FAILURE,
                    makeString("request for '"_s, request.specifier, "' is not in cache"_s));
            stack.append(dependency);
        }
    }
    module->link_engine_records(global);
    RETURN_IF_EXCEPTION(scope, {});
    return JSValue::encode(JSC::jsUndefined());
}

// evaluate(timeout, breakOnSigint)
JSC_DEFINE_HOST_FUNCTION(moduleEvaluate, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    NodeVMModule* module = receiver(global, scope, frame);
    if (!module)
        return {};
    JSValue timeout_value = frame->argument(0);
    // Only a positive whole number sets a limit: 50 gives 50, while undefined, -1 and 2.5 give 0.
    double timeout = timeout_value.isInt32() && timeout_value.asInt32() > 0 ? timeout_value.asInt32() : 0;
    // Only the value `true` counts; a truthy value such as 1 does not.
    bool break_on_sigint = frame->argument(1).isTrue();
    JSValue result = module->evaluate(global, timeout, break_on_sigint);
    RETURN_IF_EXCEPTION(scope, {});
    return JSValue::encode(result);
}

// setExport(name, value)
JSC_DEFINE_HOST_FUNCTION(moduleSetExport, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    NodeVMModule* module = receiver(global, scope, frame, ModuleKind::synthetic);
    if (!module)
        return {};
    JSValue name_value = frame->argument(0);
    if (!name_value.isString())
        return Host::throwInvalidArgTypeError(scope, global, "name"_s, "string"_s, name_value);
    // Each later status passes, so an export can be changed while the steps run and after
    // evaluation as well; importers see the new value, since an import is a live binding.
    if (module->status == ModuleStatus::unlinked || module->status == ModuleStatus::linking)
        return throw_status(global, scope, "SyntheticModule must be linked before exports can be set"_s);
    WTF::String name = asString(name_value)->value(global);
    RETURN_IF_EXCEPTION(scope, {});
    // The position gives the variable: with the export names `default` and `x`, setting `x` finds
    // 1 and writes to `v1`.
    size_t index = module->export_names.find(name);
    if (index == WTF::notFound)
        return JSC::throwVMError(global, scope, JSC::createReferenceError(global, makeString("Export '"_s, name, "' is not defined in module"_s)));
    // The variables exist only once the record is linked, and a status of `linked` does not
    // promise that. If it has been linked already, this changes nothing.
    module->link_engine_records(global);
    RETURN_IF_EXCEPTION(scope, {});
    JSC::JSLexicalEnvironment* environment = environment_of(module->record());
    if (!environment)
        return JSC::throwVMTypeError(global, scope, "the module has no environment to set its export in"_s);
    bool put = false;
    // Invalidate, not touch: compiled code may have folded the old value of the binding.
    JSC::symbolTablePutInvalidateWatchpointSet(environment, global, JSC::Identifier::fromString(vm, makeString('v', index)), frame->argument(1), false, true, put);
    RETURN_IF_EXCEPTION(scope, {});
    return JSValue::encode(JSC::jsUndefined());
}

// createCachedData(): the module's compiled code, made once.
JSC_DEFINE_HOST_FUNCTION(moduleCreateCachedData, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    NodeVMModule* module = receiver(global, scope, frame, ModuleKind::source_text);
    if (!module)
        return {};
    // Later calls return the same buffer object, so bytes that script changes in it stay changed.
    if (JSValue cached = module->cached_data.get())
        return JSValue::encode(cached);
    // Builds a source of its own from the text, with no accepted bytecode and a blank fetcher. The
    // module's record is neither needed nor made, and its own fetcher stays where it is.
    JSC::SourceCode source = module_source(module->source_text, module->identifier, module->line_offset, module->column_offset,
        ImportFetcher::create(global, JSC::jsUndefined()), nullptr);
    JSC::JSArrayBuffer* bytes = module_cached_data(global, module->source_text, source);
    if (!bytes)
        return JSC::throwVMError(global, scope, JSC::createSyntaxError(global, "The module's text does not compile: it has no cached data"_s));
    module->cached_data.set(vm, module, bytes);
    return JSValue::encode(bytes);
}

// Module(identifier, context global, sourceText, lineOffset, columnOffset, cachedData,
//        initializeImportMeta, wrapper, importChoice)
// Module(identifier, context global, exportNames, evaluationSteps, wrapper)
JSC_DEFINE_HOST_FUNCTION(constructModule, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    // Serves both argument lists in the comment above; the third argument decides, an array making
    // a synthetic module and a string a source-text one. Arguments after it have different
    // meanings in the two forms.
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    auto* runtime = Host::defaultGlobalObject(global);
    JSValue identifier = frame->argument(0);
    if (!identifier.isString())
        return Host::throwInvalidArgTypeError(scope, global, "identifier"_s, "string"_s, identifier);
    // If the argument leads to no context global, the module belongs to the global that called the
    // constructor.
    JSC::JSGlobalObject* context = context_global(frame->argument(1));
    if (!context)
        context = global;
    JSValue third = frame->argument(2);
    bool synthetic = JSC::isJSArray(third);
    if (!synthetic && !third.isString())
        return Host::throwInvalidArgTypeError(scope, global, "sourceText or syntheticExportNames"_s, "string or array"_s, third);
    // Modules are few: each gets a structure of its own over the constructor's prototype.
    JSValue prototype = frame->jsCallee()->getDirect(vm, vm.propertyNames->prototype);
    if (!prototype.isObject())
        return JSC::throwVMTypeError(global, scope, "Module lost its prototype"_s);
    JSC::Structure* structure = NodeVMModule::createStructure(vm, runtime ? static_cast<JSC::JSGlobalObject*>(runtime) : global, prototype);
    NodeVMModule* module = NodeVMModule::create(vm, structure, synthetic ? ModuleKind::synthetic : ModuleKind::source_text);
    module->identifier = asString(identifier)->value(global);
    RETURN_IF_EXCEPTION(scope, {});
    module->context.set(vm, module, context);
    if (synthetic) {
        auto* names = JSC::jsCast<JSC::JSArray*>(third);
        for (unsigned i = 0; i < names->length(); i++) {
            JSValue name = names->getIndex(global, i);
            RETURN_IF_EXCEPTION(scope, {});
            if (!name.isString())
                return Host::throwInvalidArgTypeError(scope, global, "exportNames"_s, "string[]"_s, third);
            WTF::String text = asString(name)->value(global);
            RETURN_IF_EXCEPTION(scope, {});
            // A repeated name would make the generated text export it twice, which is a syntax
            // error. The names a, b, a are kept as a and b, with variables `v0` and `v1`.
            if (module->export_names.find(text) == WTF::notFound)
                module->export_names.append(text);
        }
        // Stored without a check. `evaluate` calls it if it is callable and otherwise goes
        // straight to the generated body.
        module->evaluation_steps.set(vm, module, frame->argument(3));
        module->wrapper.set(vm, module, frame->argument(4));
        return JSValue::encode(module);
    }
    module->source_text = asString(third)->value(global);
    RETURN_IF_EXCEPTION(scope, {});
    module->line_offset = frame->argument(3).toInt32(global);
    RETURN_IF_EXCEPTION(scope, {});
    module->column_offset = frame->argument(4).toInt32(global);
    RETURN_IF_EXCEPTION(scope, {});
    // Undefined and an empty view both mean no cached data. Bytes that are given but not accepted
    // for this text make the constructor throw, so a module does not quietly fall back to
    // compiling.
    if (JSValue given = frame->argument(5); !given.isUndefined()) {
        std::span<const uint8_t> bytes = view_bytes(given);
        if (!bytes.empty()) {
            module->accepted_bytecode = accept_cached_bytes(module->source_text, bytes);
            if (!module->accepted_bytecode)
                return Host::throwErrorWithCode(global, scope, ErrorCode::ERR_VM_MODULE_CACHED_DATA_REJECTED, "cachedData buffer was rejected"_s);
        }
    }
    // Any other value is dropped without an error, and `import.meta` then stays as the engine made
    // it.
    if (JSValue callback = frame->argument(6); callback.isCallable())
        module->initialize_import_meta.set(vm, module, callback);
    JSValue wrapper = frame->argument(7);
    module->wrapper.set(vm, module, wrapper);
    module->fetcher = ImportFetcher::create(context, frame->argument(8));
    // Ties the fetcher to the script-side object, which must be done before the record is made,
    // because `ensure_record` moves the fetcher into the source.
    if (wrapper.isObject())
        module->fetcher->set_owner(wrapper.getObject());
    return JSValue::encode(module);
}

JSC::JSObject* make_module_prototype(Host::GlobalObject* global, JSC::VM& vm)
{
    JSC::JSObject* prototype = JSC::constructEmptyObject(global);
    static constexpr node::BindingFunction rows[] = {
        { "getStatusCode"_s, 0, moduleGetStatusCode },
        { "getStatus"_s, 0, moduleGetStatus },
        { "getNamespace"_s, 0, moduleGetNamespace },
        { "getError"_s, 0, moduleGetError },
        { "instantiate"_s, 0, moduleInstantiate },
        { "evaluate"_s, 2, moduleEvaluate },
        { "getModuleRequests"_s, 0, moduleGetModuleRequests },
        { "link"_s, 2, moduleLink },
        { "createCachedData"_s, 0, moduleCreateCachedData },
        { "setExport"_s, 2, moduleSetExport },
        { "createModuleRecord"_s, 0, moduleCreateModuleRecord },
    };
    auto* getter = JSC::JSFunction::create(vm, global, 0, "get identifier"_s, moduleGetIdentifier, JSC::ImplementationVisibility::Public);
    // Without a setter the property can't be assigned: strict code that tries gets a TypeError.
    prototype->putDirectAccessor(global, JSC::Identifier::fromString(vm, "identifier"_s), JSC::GetterSetter::create(vm, global, getter, nullptr),
        static_cast<unsigned>(JSC::PropertyAttribute::Accessor));
    node::put_binding_functions(vm, global, prototype, rows, static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
    return prototype;
}

}  // namespace

// Puts `Module` and the status constants on the binding object. Prototype and constructor are made
// first and then pointed at each other, as for an ordinary class.
void add_module_binding(Host::GlobalObject* global, JSC::JSObject* binding)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* prototype = make_module_prototype(global, vm);
    // `constructModule` is given twice, as the function to call and as the one to construct with,
    // so `Module(...)` and `new Module(...)` run the same code.
    auto* constructor = JSC::JSFunction::create(vm, global, 1, "Module"_s, constructModule, JSC::ImplementationVisibility::Public, JSC::NoIntrinsic,
        constructModule);
    // Read-only and not deletable, because `constructModule` reads this property from the function
    // on each call to find the prototype for the new object.
    constructor->putDirect(vm, vm.propertyNames->prototype, prototype,
        static_cast<unsigned>(JSC::PropertyAttribute::DontEnum | JSC::PropertyAttribute::DontDelete | JSC::PropertyAttribute::ReadOnly));
    prototype->putDirect(vm, vm.propertyNames->constructor, constructor, static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
    binding->putDirect(vm, JSC::Identifier::fromString(vm, "Module"_s), constructor);
    // Listed in the order of `ModuleStatus`, as the index is the value script gets: `kUnlinked` is
    // 0, `kLinked` is 2 and `kErrored` is 5. A new status needs an entry here, one in
    // `status_names`, and a higher bound in the loop below.
    static constexpr ASCIILiteral status_constants[] = { "kUnlinked"_s, "kLinking"_s, "kLinked"_s, "kEvaluating"_s, "kEvaluated"_s, "kErrored"_s };
    for (int i = 0; i < 6; i++)
        binding->putDirect(vm, JSC::Identifier::fromString(vm, status_constants[i]), JSC::jsNumber(i));
}

}  // namespace kiv::node_vm
