/*
 * Builds the runtime's built-in modules on demand and keeps one exports value per module in a
 * garbage-collected cell of each global object. A request enters through require_id: a filled slot
 * is answered at once, otherwise createInternalModuleById chooses the runtime object, a native
 * generator or an embedded script text, and the result is stored when no exception is pending.
 * Script bodies come back into the same path through a private global function, so loads nest, and
 * the loading bits catch cycles. The once-only registration also gives the process object, IPC and
 * cluster start-up hooks that load their modules when first called.
 */
#include "module/builtins/internal_module_registry.h"

#include <array>
#include <atomic>
#include <unordered_map>

#include "BuiltinExecutables.h"
#include <JavaScriptCore/BuiltinNames.h>
#include <JavaScriptCore/FunctionConstructor.h>
#include <JavaScriptCore/FunctionExecutable.h>
#include <JavaScriptCore/Interpreter.h>
#include <JavaScriptCore/SourceProvider.h>
#include <JavaScriptCore/Strong.h>
#include <JavaScriptCore/UnlinkedFunctionExecutable.h>
#include <wtf/URL.h>

#include "engine/async_context.h"
#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "engine/stack_traces.h"
#include "engine/kiv_namespace.h"
#include "engine/vm_client_data.h"
#include "module/builtins/crypto_globals.h"
#include "node/environment_flags.h"
#include "module/builtins/transferable_revivers.h"
#include "module/builtins/embedded_modules.h"
#include "module/builtins/lazy_bindings.h"
#include "module/builtins/native_exports.h"
#include "module/fetch_state.h"
#include "module/isolation_cache.h"
#include "vm/ipc/ipc_script_functions.h"
#include "vm/process/process_object.h"
#include "vm/virtual_machine.h"
#include "module/script_resolution.h"
#include "base/panic.h"
#include "resolver/builtin_module_names.h"

namespace kiv::builtins {

namespace {

// Indexes the table without a range check, so `id` must be below module_count; registry_name is
// the checked form.
std::string_view module_name(unsigned id) { return registry_module_names[id]; }

// Indexed by id minus first_native_id, so the first native module sits at index 0. A null entry
// means that no generator is registered, and loading that module then throws.
std::array<std::atomic<NativeModuleGenerator>, module_count - first_native_id> native_generators {};

// Leaves an Error pending and returns the empty value, so host functions and loaders can return
// its result directly.
JSC::EncodedJSValue throw_not_available(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, unsigned id)
{
    // A string_view need not end in a zero byte, while fromLatin1 here reads a C string, hence the
    // std::string copy.
    std::string_view name = module_name(id);
    JSC::throwException(global, scope, JSC::createError(global, makeString("The built-in module \""_s,
        WTF::String::fromLatin1(std::string(name).c_str()), "\" is not available yet"_s)));
    return {};
}

// A private name the VM does not know would crash the engine's lexer: refuse the text instead.
bool check_private_names(Host::GlobalObject* global, JSC::ThrowScope& scope, const EmbeddedModule& module)
{
    // This is the engine's own name table, the one its lexer consults for `@` names in built-in
    // text.
    const JSC::BuiltinNames& names = global->vm().propertyNames->builtinNames();
    for (std::string_view name : module.private_names) {
        // The lookup gives null for an unknown name. The first such name is reported and the rest
        // are not looked at.
        if (names.lookUpPrivateName(std::span(reinterpret_cast<const LChar*>(name.data()), name.size())))
            continue;
        JSC::throwException(global, scope, JSC::createError(global, makeString("The built-in module \""_s,
            WTF::String::fromLatin1(std::string(module.name).c_str()), "\" uses @"_s,
            WTF::String::fromLatin1(std::string(name).c_str()), ", which is no private name of this engine"_s)));
        return false;
    }
    return true;
}

// Links a module's compiled body into `global` and calls it; its result is the exports value.
JSC::JSValue call_module_body(Host::GlobalObject* global, JSC::VM& vm, JSC::UnlinkedFunctionExecutable* unlinked, const JSC::SourceCode& source)
{
    // Linking creates a fresh executable and function for this global, so one unlinked executable
    // can serve several globals without their sharing exports or closures.
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::FunctionExecutable* executable = unlinked->link(vm, nullptr, source);
    // The global object is passed as the function's scope, which is how free names in the body,
    // the private globals included, are resolved.
    auto* function = JSC::JSFunction::create(vm, global, executable, global);
    RETURN_IF_EXCEPTION(scope, {});
    auto call_data = JSC::getCallData(function);
    JSC::MarkedArgumentBuffer arguments;
    RELEASE_AND_RETURN(scope, JSC::profiledCall(global, JSC::ProfilingReason::API, function, call_data, global, arguments));
}

// Compiles one embedded module's text as a built-in function (so `@` names reach private
// intrinsics) and calls it; its result is the module's exports value. The source origin makes a
// syntax error read "node:path:<line>:<column>"; the engine shows running built-in code as
// "[native code]" frames.
JSC::JSValue generate_module(Host::GlobalObject* global, JSC::VM& vm, const EmbeddedModule& module)
{
    auto scope = DECLARE_THROW_SCOPE(vm);
    // Must come before the body runs: the body reaches the registry, the lazy bindings and the
    // other helpers through these private globals.
    ensure_private_globals(global);
    if (!check_private_names(global, scope, module))
        return {};
    // Under test isolation every file's fresh global object compiles the same modules again: the
    // unlinked code (with the code of its inner functions, made on first call) is kept and linked
    // anew. Only on a test run's thread, whose VM lives until the process exits.
    struct Compiled {
        // Kept beside the unlinked code because linking needs the text again: unlinked code
        // records positions in the source, not the source itself.
        JSC::SourceCode source;
        // The map lies outside the garbage-collected heap, so without a Strong handle the
        // collector could free the executable between two globals.
        JSC::Strong<JSC::UnlinkedFunctionExecutable> unlinked;
    };
    // Each thread has its own map, since a Strong handle belongs to one VM. The key is the address
    // of the EmbeddedModule, so a hit needs the same object, not merely an equal name.
    static thread_local std::unordered_map<const EmbeddedModule*, Compiled>* kept = nullptr;
    bool keep = module_loader::loader_state().test_isolation;
    if (keep && kept) {
        // Only compilation is skipped on a hit; the body still runs again and makes new exports
        // for this global. A nested require may add entries meanwhile, and unordered_map keeps
        // references to existing elements valid when it grows.
        if (auto found = kept->find(&module); found != kept->end())
            RELEASE_AND_RETURN(scope, call_module_body(global, vm, found->second.unlinked.get(), found->second.source));
    }
    // The text lives for the whole process: wrap it without copying.
    WTF::String text(WTF::StringImpl::createWithoutCopying(std::span(reinterpret_cast<const LChar*>(module.text.data()), module.text.size())));
    WTF::String name = WTF::String::fromLatin1(std::string(module.name).c_str());
    // Parsed against an empty base URL, so the module's origin has to be an absolute URL by
    // itself.
    WTF::URL origin { WTF::URL(), WTF::String::fromLatin1(module.origin().c_str()) };
    auto provider = JSC::StringSourceProvider::create(text, JSC::SourceOrigin(origin), name, JSC::SourceTaintedOrigin::Untainted, TextPosition(), JSC::SourceProviderSourceType::Program);
    // The range covers the whole text, and the two ones make line and column numbers start at 1 in
    // error positions.
    JSC::SourceCode source(WTFMove(provider), 0, text.length(), 1, 1);
    JSC::UnlinkedFunctionExecutable* unlinked = JSC::BuiltinExecutables::createExecutable(vm, source, JSC::Identifier::fromString(vm, name),
        JSC::ImplementationVisibility::Public, JSC::ConstructorKind::None, JSC::ConstructAbility::CannotConstruct, JSC::InlineAttribute::None,
        JSC::NeedsClassFieldInitializer::No);
    if (keep) {
        if (!kept)
            kept = new std::unordered_map<const EmbeddedModule*, Compiled>();  // never freed: see above
        // Stored before the body is called, so the compiled code stays usable for the next global
        // even if this run of the body throws.
        kept->emplace(&module, Compiled { source, JSC::Strong<JSC::UnlinkedFunctionExecutable>(vm, unlinked) });
    }
    RELEASE_AND_RETURN(scope, call_module_body(global, vm, unlinked, source));
}

// Turns a generator's list of exports into the single value that a require gives. Only the first
// value is used, which by the generator contract is `default`; the names are dropped here and
// matter only to the ES module caller of run_native_generator.
JSC::JSValue generate_native_module(Host::GlobalObject* global, JSC::VM& vm, unsigned id)
{
    auto scope = DECLARE_THROW_SCOPE(vm);
    WTF::Vector<JSC::Identifier, 4> names;
    JSC::MarkedArgumentBuffer values;
    // A false result already has an exception pending, so the empty value is the complete answer.
    if (!run_native_generator(global, id, vm.propertyNames->emptyIdentifier, names, values))
        return {};
    RETURN_IF_EXCEPTION(scope, {});
    // A generator that appends nothing gives undefined, which the registry reads as not loaded, so
    // a later require would run the generator again.
    return values.isEmpty() ? JSC::jsUndefined() : values.at(0);
}

// The script side of require_id, installed as a private global. Built-in bodies call it with the
// numeric id of the module they need, and an exception from the load passes through to that body.
JSC_DEFINE_HOST_FUNCTION(createInternalModuleByIdFunction, (JSC::JSGlobalObject* lexical_global, JSC::CallFrame* frame))
{
    JSC::VM& vm = lexical_global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    Host::GlobalObject* global = Host::defaultGlobalObject(lexical_global);
    // A missing argument becomes NaN, which toInt32 converts to 0, so a call without arguments
    // asks for module 0.
    JSC::JSValue argument = frame->argumentCount() ? frame->uncheckedArgument(0) : JSC::jsNaN();
    int32_t number = argument.toInt32(lexical_global);
    RETURN_IF_EXCEPTION(scope, {});
    // Keeps the low eight bits: 5 stays 5 and -1 becomes 255. No id above 255 can be reached
    // through this function.
    unsigned id = static_cast<uint32_t>(number) & 0xFF;
    // Stops the process instead of throwing, because require_id and the slot accessors index by id
    // without checking it.
    if (id >= module_count) [[unlikely]]
        panic_fmt("In call to $createInternalModuleById, got invalid id '%u'.", id);
    RELEASE_AND_RETURN(scope, JSC::JSValue::encode(require_id(global, id)));
}

}  // namespace

namespace JSCastingHelpers = JSC::JSCastingHelpers;
const JSC::ClassInfo InternalModuleRegistry::s_info = { "InternalModuleRegistry"_s, &JSC::JSNonFinalObject::s_info, nullptr, nullptr, CREATE_METHOD_TABLE(InternalModuleRegistry) };

InternalModuleRegistry::InternalModuleRegistry(JSC::VM& vm, JSC::Structure* structure)
    : Base(vm, structure)
{
}

// The null prototype keeps lookups on the registry object from reaching Object.prototype, which a
// program can change.
JSC::Structure* InternalModuleRegistry::createStructure(JSC::VM& vm, JSC::JSGlobalObject* global)
{
    return JSC::Structure::create(vm, global, JSC::jsNull(), JSC::TypeInfo(JSC::ObjectType, StructureFlags), info());
}

// Allocation and construction are not enough: finishCreation has to run before the cell is used,
// since it gives the slots their starting value.
InternalModuleRegistry* InternalModuleRegistry::create(JSC::VM& vm, JSC::Structure* structure)
{
    auto* registry = new (NotNull, JSC::allocateCell<InternalModuleRegistry>(vm)) InternalModuleRegistry(vm, structure);
    registry->finishCreation(vm);
    return registry;
}

// Fills each slot with undefined, the mark that require_id takes for "not loaded".
void InternalModuleRegistry::finishCreation(JSC::VM& vm)
{
    Base::finishCreation(vm);
    for (unsigned id = 0; id < module_count; id++)
        internalField(id).set(vm, this, JSC::jsUndefined());
}

// Reports each slot to the collector. Once a load has finished, the slot may be the only reference
// to a module's exports, so a slot left out here could end up pointing at a freed object.
template<typename Visitor>
void InternalModuleRegistry::visitChildrenImpl(JSC::JSCell* cell, Visitor& visitor)
{
    auto* registry = JSC::jsCast<InternalModuleRegistry*>(cell);
    ASSERT_GC_OBJECT_INHERITS(registry, info());
    JSC::JSNonFinalObject::visitChildren(registry, visitor);
    for (unsigned id = 0; id < module_count; id++)
        visitor.append(registry->internalField(id));
}

DEFINE_VISIT_CHILDREN(InternalModuleRegistry);

// Accepts only native ids and stops the process on others. Registering the same id twice replaces
// the earlier generator. The release store pairs with the acquire load in native_module_generator,
// so a thread that sees the pointer also sees what was written before it.
void register_native_module(unsigned id, NativeModuleGenerator generator)
{
    if (id < first_native_id || id >= module_count)
        panic_fmt("native module id %u is outside %u to %u", id, first_native_id, module_count - 1);
    native_generators[id - first_native_id].store(generator, std::memory_order_release);
}

// Gives null both for an id outside the native range and for a native id with no generator yet;
// callers need not tell the two apart.
NativeModuleGenerator native_module_generator(unsigned id)
{
    if (id < first_native_id || id >= module_count)
        return nullptr;
    return native_generators[id - first_native_id].load(std::memory_order_acquire);
}

// Shared by the registry, which passes an empty module key, and the ES module path, which passes a
// real one. A false result means an exception is pending, whether the generator was absent or
// threw.
bool run_native_generator(Host::GlobalObject* global, unsigned id, const JSC::Identifier& module_key,
    WTF::Vector<JSC::Identifier, 4>& names, JSC::MarkedArgumentBuffer& values)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    NativeModuleGenerator generator = native_module_generator(id);
    if (!generator) {
        throw_not_available(global, scope, id);
        return false;
    }
    generator(global, module_key, names, values);
    // The generator returns nothing, so a pending exception is the only sign of failure; the lists
    // may then be partly filled and must not be used.
    RETURN_IF_EXCEPTION(scope, false);
    return true;
}

InternalModuleRegistry* registry_of(Host::GlobalObject* global)
{
    // Native callers may come before the start-up registration (tests that make a bare VM).
    register_internal_module_registry();
    // The first read for a global runs the creator set in register_internal_module_registry; later
    // reads give the same cell.
    return JSC::jsCast<InternalModuleRegistry*>(global->lazyValue(registry_value_id));
}

// Answers from the tables alone, without building the module or touching a global. An id at or
// beyond module_count falls in the native branch and gives false.
bool module_available(unsigned id)
{
    return id >= first_native_id ? native_module_generator(id) != nullptr : embedded_module(id) != nullptr;
}

// Picks the builder by id and leaves the slot alone. Calling it directly skips both the stored
// value and the cycle check, so a second call runs the module body again; require_id is the normal
// way in.
JSC::JSValue createInternalModuleById(Host::GlobalObject* global, JSC::VM& vm, unsigned id)
{
    auto scope = DECLARE_THROW_SCOPE(vm);
    // A built-in's require of the runtime object wants the object alone: its module's snapshot of
    // named exports would read every lazy property (the shell, SQL, the web view...).
    if (id == module_id::kiv)
        RELEASE_AND_RETURN(scope, global->lazyValue(Host::kiv_object_value_id));
    // Ids are split at first_native_id: from there up a generator makes the exports, below it an
    // embedded text does.
    if (id >= first_native_id)
        RELEASE_AND_RETURN(scope, generate_native_module(global, vm, id));
    const EmbeddedModule* module = embedded_module(id);
    if (!module) {
        throw_not_available(global, scope, id);
        return {};
    }
    RELEASE_AND_RETURN(scope, generate_module(global, vm, *module));
}

// The path is: look at the slot, refuse a cycle, build, then store. `id` must already be below
// module_count, because neither the slot nor the loading bit is checked here.
JSC::JSValue require_id(Host::GlobalObject* global, unsigned id)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    InternalModuleRegistry* registry = registry_of(global);
    JSC::JSValue stored = registry->slot(id);
    // Undefined doubles as the "not loaded" mark, so a module whose exports value is undefined is
    // never seen as loaded and is built on each require.
    if (stored && !stored.isUndefined())
        return stored;
    // If A requires B and B requires A while loading, the second request for A finds A's bit set
    // and an empty slot. The error surfaces in B's body, and unless B catches it, A's load fails
    // too.
    if (registry->loading.test(id)) {
        JSC::throwException(global, scope, JSC::createError(global, makeString("The built-in module \""_s,
            WTF::String::fromLatin1(std::string(module_name(id)).c_str()), "\" was required again while it loads (a require cycle)"_s)));
        return {};
    }
    registry->loading.set(id);
    JSC::JSValue value = createInternalModuleById(global, vm, id);
    // Cleared before the exception check on purpose of order: after a failed load a later require
    // must be able to try again, not be told of a cycle.
    registry->loading.reset(id);
    RETURN_IF_EXCEPTION(scope, {});
    // Stored only after the body has returned without an exception, so no caller can get half-made
    // exports from the slot.
    registry->store(vm, id, value);
    return value;
}

// Resolves the name, loads the module and reads one property from it. Exceptions from the load or
// from a getter come back as null, so callers must check for null before using the cell.
JSC::JSCell* required_export_cell(Host::GlobalObject* global, std::string_view module, const char* name)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    int id = registry_id_of(module);
    // An unknown module name leaves `exports` empty, which skips the property read and ends in the
    // panic below.
    JSC::JSValue exports = id < 0 ? JSC::JSValue() : require_id(global, static_cast<unsigned>(id));
    RETURN_IF_EXCEPTION(scope, nullptr);
    JSC::JSValue value;
    if (exports && exports.isObject())
        value = exports.getObject()->get(global, JSC::Identifier::fromString(vm, WTF::String::fromLatin1(name)));
    RETURN_IF_EXCEPTION(scope, nullptr);
    // A missing property reads as undefined, which is not a cell, so it stops the process; numbers
    // and booleans do the same.
    if (!value || !value.isCell())
        panic_fmt("%.*s does not give the class %s", static_cast<int>(module.size()), module.data(), name);
    return value.asCell();
}

// A linear search with an exact comparison: no prefix is added or removed, so "fs" does not match
// "node:fs". Callers on a busy path should keep the result.
int registry_id_of(std::string_view name)
{
    for (unsigned id = 0; id < module_count; id++)
        if (module_name(id) == name)
            return static_cast<int>(id);
    return -1;
}

// An id out of range gives an empty view instead of reading past the table.
std::string_view registry_name(unsigned id)
{
    return id < module_count ? module_name(id) : std::string_view();
}

namespace {

// The async-local context of node:async_hooks: undefined, or the list of (storage, store) pairs
// current now (engine/async_context.h carries it into callbacks and promise jobs).
JSC_DEFINE_HOST_FUNCTION(getAsyncContextFunction, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    return JSC::JSValue::encode(bridge::decode(Host::async_context(global)));
}

// Replaces the whole context and does not restore the old one, so a caller that wants it back must
// read it first. With no argument the context becomes undefined.
JSC_DEFINE_HOST_FUNCTION(setAsyncContextFunction, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    Host::set_async_context(global, bridge::encode(frame->argument(0)));
    return JSC::JSValue::encode(JSC::jsUndefined());
}

// Built-in code makes some of its constructors from text, as `Function(...)` does; it works
// under --disallow-code-generation-from-strings too, which refuses the program's strings only.
JSC_DEFINE_HOST_FUNCTION(functionFromTextFunction, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::MarkedArgumentBuffer arguments;
    // Arguments are passed on in order and follow the Function constructor: the last is the body
    // and those before it are parameters. For ("a", "b", "return a + b") the result takes a and b.
    for (unsigned i = 0; i < frame->argumentCount(); ++i)
        arguments.append(frame->uncheckedArgument(i));
    // The switch is per global object and constructFunction obeys it, so it is turned on just for
    // this one call. The message is saved because setEvalEnabled takes it again when the ban is
    // put back.
    bool disallowed = !global->evalEnabled();
    WTF::String message = disallowed ? global->evalDisabledErrorMessage() : WTF::String();
    if (disallowed)
        global->setEvalEnabled(true, message);
    // Made as the engine's Function constructor makes a function, but under the built-in text's own
    // URL: the caller's origin would be the program's file, and its frames would point into it.
    JSC::JSValue result = JSC::constructFunction(global, arguments, vm.propertyNames->anonymous, JSC::SourceOrigin(),
        builtinTextSourceURL(), JSC::SourceTaintedOrigin::Untainted, WTF::TextPosition());
    // Runs before the exception check, so a syntax error in the text cannot leave string
    // evaluation enabled for the program.
    if (disallowed)
        global->setEvalEnabled(false, message);
    RETURN_IF_EXCEPTION(scope, {});
    return JSC::JSValue::encode(result);
}

}  // namespace

// Cheap to call repeatedly, which generate_module relies on by calling it before each build. A
// helper added for built-in text needs both a private name in the names table and an entry here.
void ensure_private_globals(Host::GlobalObject* global)
{
    JSC::VM& vm = global->vm();
    const BuiltinNamesTable& names = WebCore::JSVMClientData::from(vm)->builtinNames();
    // The registry property stands for the whole set: the others are installed in the same call,
    // and DontDelete keeps this one in place.
    if (global->getDirect(vm, names.internalModuleRegistryPrivateName()))
        return;
    // Read-only and undeletable, so the bindings that module bodies depend on stay the same for
    // the life of the global.
    unsigned attributes = JSC::PropertyAttribute::DontEnum | JSC::PropertyAttribute::DontDelete | JSC::PropertyAttribute::ReadOnly;
    global->putDirect(vm, names.internalModuleRegistryPrivateName(), registry_of(global), attributes);
    global->putDirect(vm, names.createInternalModuleByIdPrivateName(),
        JSC::JSFunction::create(vm, global, 1, "createInternalModuleById"_s, createInternalModuleByIdFunction, JSC::ImplementationVisibility::Public), attributes);
    global->putDirect(vm, names.lazyPrivateName(), create_lazy_function(global), attributes);
    global->putDirect(vm, names.getAsyncContextPrivateName(),
        JSC::JSFunction::create(vm, global, 0, "getAsyncContext"_s, getAsyncContextFunction, JSC::ImplementationVisibility::Public), attributes);
    global->putDirect(vm, names.functionFromTextPrivateName(),
        JSC::JSFunction::create(vm, global, 1, "functionFromText"_s, functionFromTextFunction, JSC::ImplementationVisibility::Public), attributes);
    global->putDirect(vm, names.setAsyncContextPrivateName(),
        JSC::JSFunction::create(vm, global, 1, "setAsyncContext"_s, setAsyncContextFunction, JSC::ImplementationVisibility::Public), attributes);
    global->putDirect(vm, names.resolveSyncPrivateName(),
        JSC::JSFunction::create(vm, global, 1, "resolveSync"_s, module_loader::jsFunctionResolveSyncPrivate, JSC::ImplementationVisibility::Public), attributes);
    global->putDirect(vm, names.evictIsolationSourceProviderCachePrivateName(),
        JSC::JSFunction::create(vm, global, 1, "evictIsolationSourceProviderCache"_s, module_loader::jsFunctionEvictIsolationSourceProviderCache, JSC::ImplementationVisibility::Public), attributes);
}

namespace {

// Kiv.spawn is written in script beside node:child_process, which keeps it under a private name.
JSC_DEFINE_HOST_FUNCTION(kivSpawn, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    JSC::VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    Host::GlobalObject* global = Host::defaultGlobalObject(lexical);
    // Looked up once: every spawn comes through here.
    static const int module_id = registry_id_of("node:child_process");
    // The first spawn loads node:child_process; later ones find it in the registry slot. The
    // registry used is that of the default global object, not the lexical one.
    JSC::JSValue exports = require_id(global, static_cast<unsigned>(module_id));
    RETURN_IF_EXCEPTION(scope, {});
    JSC::JSValue function = exports.get(global, WebCore::JSVMClientData::from(vm)->builtinNames().kivSpawnPrivateName());
    RETURN_IF_EXCEPTION(scope, {});
    // A value that cannot be called is turned into a TypeError, since JSC::call must not be given
    // call data of type None.
    auto call_data = JSC::getCallData(function);
    if (call_data.type == JSC::CallData::Type::None)
        return JSC::throwVMTypeError(lexical, scope, "Kiv.spawn is not available"_s);
    JSC::MarkedArgumentBuffer arguments;
    for (size_t i = 0; i < frame->argumentCount(); ++i)
        arguments.append(frame->uncheckedArgument(i));
    // Arguments go through unchanged with `this` undefined, so the script function checks them,
    // and its result or exception reaches the caller directly.
    RELEASE_AND_RETURN(scope, JSC::JSValue::encode(JSC::call(lexical, function, call_data, JSC::jsUndefined(), arguments)));
}

// Kiv.Terminal lives beside Kiv.spawn, which runs children on it.
JSC::JSValue make_kiv_terminal(Host::GlobalObject* global, JSC::JSObject*)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // Reading the property is what loads node:child_process, so a program that touches neither
    // this nor the spawn function does not pay for it here.
    JSC::JSValue exports = require_id(global, static_cast<unsigned>(registry_id_of("node:child_process")));
    RETURN_IF_EXCEPTION(scope, {});
    RELEASE_AND_RETURN(scope, exports.get(global, WebCore::JSVMClientData::from(vm)->builtinNames().kivTerminalPrivateName()));
}

// Calls an export of internal:streams/native-readable, the maker of the process's standard streams.
JSC::JSValue call_native_readable(Host::GlobalObject* global, ASCIILiteral name, const JSC::MarkedArgumentBuffer& arguments)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue exports = require_id(global, static_cast<unsigned>(registry_id_of("internal:streams/native-readable")));
    RETURN_IF_EXCEPTION(scope, {});
    JSC::JSValue make = exports.get(global, JSC::Identifier::fromString(vm, name));
    RETURN_IF_EXCEPTION(scope, {});
    auto call_data = JSC::getCallData(make);
    // An export that is missing or not callable gives undefined without an exception, unlike
    // kivSpawn, which throws in that case.
    if (call_data.type == JSC::CallData::Type::None)
        return JSC::jsUndefined();
    RELEASE_AND_RETURN(scope, JSC::call(global, make, call_data, JSC::jsUndefined(), arguments));
}

}  // namespace

// Safe to call repeatedly: registry_of does so on each use, and call_once runs the body a single
// time per process. Because the hooks are process-wide, each takes its global or machine as a
// parameter and captures nothing.
void register_internal_module_registry()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Runs once per global object, on first read, and makes a new structure along with the
        // cell.
        Host::register_lazy_value(registry_value_id, [](Host::GlobalObject* global, JSC::VM& vm) -> JSC::JSCell* {
            return InternalModuleRegistry::create(vm, InternalModuleRegistry::createStructure(vm, global));
        });
        register_native_exports();
        Host::register_kiv_function("spawn", kivSpawn);
        Host::register_kiv_lazy("Terminal", make_kiv_terminal);
        Process::make_stdin = [](Host::GlobalObject* global) -> JSC::JSValue {
            JSC::MarkedArgumentBuffer none;
            return call_native_readable(global, "processStdin"_s, none);
        };
        Process::make_stdio = [](Host::GlobalObject* global, int fd, JSC::JSObject* write) -> JSC::JSValue {
            JSC::MarkedArgumentBuffer arguments;
            // The order is the call signature of processStdio: the descriptor number first, then
            // the write object.
            arguments.append(JSC::jsNumber(fd));
            arguments.append(write);
            return call_native_readable(global, "processStdio"_s, arguments);
        };
        // Node's names only, with the same prefix rules as require (node:test only with "node:").
        Process::builtin_module = [](Host::GlobalObject* global, const WTF::String& id) -> JSC::JSValue {
            // Holds the bytes that the string_view below points into, so it must outlive the alias
            // lookup.
            auto utf8 = id.utf8();
            std::optional<BuiltinModuleAlias> alias = BuiltinModuleAlias::get(std::string_view(utf8.data(), utf8.length()), 3, 0);
            // Two conditions must hold: the name resolves to an alias marked as a Node builtin,
            // and the alias's path is in the registry. Otherwise the answer is undefined, not an
            // exception.
            int registry = alias && alias->node_builtin ? registry_id_of(alias->path) : -1;
            if (registry < 0)
                return JSC::jsUndefined();
            return require_id(global, static_cast<unsigned>(registry));
        };
        Process::make_report = [](Host::GlobalObject* global) -> JSC::JSValue {
            return require_id(global, static_cast<unsigned>(registry_id_of("internal:process/report")));
        };
        Process::make_allowed_flags = [](Host::GlobalObject* global) -> JSC::JSValue {
            JSC::VM& vm = global->vm();
            auto scope = DECLARE_THROW_SCOPE(vm);
            // This module's exports value is itself a function: it is called below with the flag
            // names, and its result is what the hook returns.
            JSC::JSValue make = require_id(global, static_cast<unsigned>(registry_id_of("internal:process/allowed_flags")));
            RETURN_IF_EXCEPTION(scope, {});
            // Created at its final length, then filled by index, so element i is
            // environment_flags[i].
            JSC::JSArray* names = JSC::constructEmptyArray(global, nullptr, node::environment_flags.size());
            RETURN_IF_EXCEPTION(scope, {});
            for (size_t i = 0; i < node::environment_flags.size(); i++) {
                names->putDirectIndex(global, static_cast<unsigned>(i), JSC::jsString(vm, WTF::String::fromLatin1(std::string(node::environment_flags[i]).c_str())));
                RETURN_IF_EXCEPTION(scope, {});
            }
            JSC::MarkedArgumentBuffer arguments;
            arguments.append(names);
            RELEASE_AND_RETURN(scope, JSC::call(global, make, JSC::getCallData(make), JSC::jsUndefined(), arguments));
        };
        Process::make_env_file_loader = [](Host::GlobalObject* global) -> JSC::JSValue {
            return require_id(global, static_cast<unsigned>(registry_id_of("internal:process/load_env_file")));
        };
        // node:child_process keeps its handle helpers (revive, prepare) under @handleEvent.
        ipc_script::handles_module = [](Host::GlobalObject* global) -> JSC::JSValue {
            JSC::VM& vm = global->vm();
            auto scope = DECLARE_THROW_SCOPE(vm);
            JSC::JSValue exports = require_id(global, static_cast<unsigned>(registry_id_of("node:child_process")));
            RETURN_IF_EXCEPTION(scope, {});
            RELEASE_AND_RETURN(scope, exports.get(global, WebCore::JSVMClientData::from(vm)->builtinNames().handleEventPrivateName()));
        };
        // Loads node:cluster in the worker's global and calls its _setupWorker export with the
        // module as `this`. An export that is not callable is skipped quietly.
        VirtualMachine::setup_cluster_worker = [](VirtualMachine& machine) {
            Host::GlobalObject* global = machine.global;
            JSC::VM& vm = global->vm();
            // A catch scope, because this hook returns nothing and so reports an exception here
            // instead of passing it up.
            auto scope = DECLARE_CATCH_SCOPE(vm);
            JSC::JSValue cluster = require_id(global, static_cast<unsigned>(registry_id_of("node:cluster")));
            // The property is read only if the load succeeded; running more engine code with an
            // exception pending is not allowed.
            JSC::JSValue setup = scope.exception() ? JSC::JSValue() : cluster.get(global, JSC::Identifier::fromString(vm, "_setupWorker"_s));
            if (!scope.exception() && setup.isCallable()) {
                JSC::MarkedArgumentBuffer none;
                JSC::call(global, setup, JSC::getCallData(setup), cluster, none);
            }
            // Covers a throw from the load, the property read or the call. The exception is
            // cleared first, so that the uncaught-exception handling starts with none pending.
            if (JSC::Exception* exception = scope.exception()) {
                scope.clearException();
                machine.uncaught_exception(global, bridge::encode(exception->value()), false);
            }
        };
        register_crypto_globals();
        register_transferable_revivers();
    });
}

}  // namespace kiv::builtins
