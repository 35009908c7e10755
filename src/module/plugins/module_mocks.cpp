/*
 * Installs mocks for modules, both loaded and not yet loaded. `mockModule` checks its arguments,
 * derives a key from the specifier, wraps the factory in a `ModuleMock` cell, patches whatever is
 * loaded under that key, and enters the cell in the virtual module table last. The factory runs
 * during registration only if a loaded module has to be patched; otherwise it waits for a later
 * `run_once`. The ES and CommonJS updates share one `value`, so both get the same settled result.
 * Entries that cannot be patched are dropped from their map, so that a later load starts afresh.
 */
#include "module/plugins/module_mocks.h"

#include <JavaScriptCore/AbstractModuleRecord.h>
#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/JSMap.h>
#include <JavaScriptCore/JSMapInlines.h>
#include <JavaScriptCore/JSModuleLoader.h>
#include <JavaScriptCore/JSPromise.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <wtf/URL.h>

#include "engine/error_code_cache.h"
#include "engine/global_object.h"
#include "module/commonjs/commonjs.h"
#include "module/plugins/plugin_state.h"
#include "module/synthetic_module.h"
#include "module/script_resolution.h"

namespace kiv {

namespace plugins {

// The class-info macros name this helper unqualified.
namespace JSCastingHelpers = JSC::JSCastingHelpers;

using JSC::JSValue;

namespace {

JSC::Identifier name_of(JSC::VM& vm, ASCIILiteral name) { return JSC::Identifier::fromString(vm, name); }

// Reads the engine loader's map of ES module entries, keyed by module path. `getDirect` looks at
// the loader's own property storage without running script. Callers take null to mean that there
// is nothing loaded to patch or remove.
JSC::JSMap* loader_registry(Host::GlobalObject* global)
{
    JSC::JSObject* loader = global->moduleLoader();
    if (!loader)
        return nullptr;
    return JSC::jsDynamicCast<JSC::JSMap*>(loader->getDirect(global->vm(), name_of(global->vm(), "registry"_s)));
}

JSC::JSMap* commonjs_map(Host::GlobalObject* global)
{
    return commonjs::require_map(global);
}

// The mock's settled value for overriding loaded modules; the empty value with an exception pending.
JSValue settled_mock_value(Host::GlobalObject* global, ModuleMock* mock)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue value = mock->run_once(global);
    RETURN_IF_EXCEPTION(scope, {});
    if (!value)
        return {};
    // `run_once` accepts a promise because it is an object, so an async factory is unwrapped here.
    // The `continue` restarts the loop with the fulfilled value, and the loop ends at the first
    // value that is not a promise.
    while (auto* promise = JSC::jsDynamicCast<JSC::JSPromise*>(value)) {
        switch (promise->status(vm)) {
        case JSC::JSPromise::Status::Fulfilled:
            value = promise->result(vm);
            continue;
        case JSC::JSPromise::Status::Rejected:
            // The rejection is rethrown synchronously to the caller of `mock`, so the promise is
            // marked as handled to keep it from also being reported as an unhandled rejection.
            promise->markAsHandled(global);
            JSC::throwException(global, scope, promise->result(vm));
            return {};
        case JSC::JSPromise::Status::Pending:
            // The module is in use already: its exports cannot wait for the factory.
            JSC::throwTypeError(global, scope, "mock(module, fn) cannot replace a module that is already loaded with a promise that is still pending"_s);
            return {};
        }
    }
    return value;
}

// Overrides the exports of the ES module under `key` in place; `remove` says whether the registry
// entry is to be dropped instead. False with an exception pending.
bool update_es_module(Host::GlobalObject* global, const WTF::String& key, ModuleMock* mock, JSValue& value, bool& remove)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    remove = false;
    JSC::JSMap* registry = loader_registry(global);
    if (!registry)
        return true;
    // A missing key yields undefined, which is not an object: the module was never requested, so
    // there is nothing to patch and the factory stays unrun.
    JSValue entry = registry->get(global, JSC::jsString(vm, key));
    RETURN_IF_EXCEPTION(scope, false);
    if (!entry.isObject())
        return true;
    JSValue module = JSC::asObject(entry)->get(global, name_of(vm, "module"_s));
    RETURN_IF_EXCEPTION(scope, false);
    JSValue state = JSC::asObject(entry)->get(global, name_of(vm, "state"_s));
    RETURN_IF_EXCEPTION(scope, false);
    auto* record = JSC::jsDynamicCast<JSC::AbstractModuleRecord*>(module);
    // The loader's "Link" state means ready to link: the record's bindings exist only from "Ready" on.
    bool linked = state.isNumber() && state.asNumber() >= static_cast<double>(JSC::JSModuleLoader::Status::Ready);
    // An entry that is still loading has no bindings to overwrite. Dropping it makes the next
    // import fetch again and find the mock, and the factory need not run now.
    if (!record || !linked) {
        remove = true;
        return true;
    }
    auto* name_space = record->getModuleNamespace(global);
    RETURN_IF_EXCEPTION(scope, false);
    if (!name_space) {
        remove = true;
        return true;
    }
    // An empty `value` means the factory's result has not been asked for yet. It is stored through
    // the reference so that the CommonJS update reuses it.
    if (!value) {
        value = settled_mock_value(global, mock);
        RETURN_IF_EXCEPTION(scope, false);
    }
    // `run_once` refuses a factory that returns a primitive directly, so this is reached through a
    // promise: an async factory resolving to 5 makes the module's `default` export 5.
    if (!value.isObject()) {
        synthetic::override_export(global, record, vm.propertyNames->defaultKeyword, value);
        return true;
    }
    JSC::JSObject* object = JSC::asObject(value);
    // Only own, enumerable, string-named properties become exports; symbols, inherited and
    // non-enumerable properties are left out.
    JSC::PropertyNameArray names(vm, JSC::PropertyNameMode::Strings, JSC::PrivateSymbolMode::Exclude);
    object->methodTable()->getOwnPropertyNames(object, global, names, JSC::DontEnumPropertiesMode::Exclude);
    RETURN_IF_EXCEPTION(scope, false);
    auto catch_scope = DECLARE_CATCH_SCOPE(vm);
    for (const JSC::Identifier& name : names) {
        // This may run a getter of the factory's object. If it throws, that one export becomes
        // undefined and the remaining names are still applied; only a termination stops the loop
        // and stays pending.
        JSValue property = object->get(global, name);
        if (JSC::Exception* exception = catch_scope.exception()) {
            if (vm.isTerminationException(exception))
                return false;
            catch_scope.clearException();
            property = JSC::jsUndefined();
        }
        // Names the module does not export cannot be added to its namespace; they are skipped.
        synthetic::override_export(global, record, name, property);
    }
    return true;
}

// Replaces the exports of the CommonJS module cached under `key`; `remove` says whether the cache
// entry is to be dropped instead. False with an exception pending.
bool update_commonjs_module(Host::GlobalObject* global, const WTF::String& key, ModuleMock* mock, JSValue& value, bool& remove)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    remove = false;
    JSC::JSMap* map = commonjs_map(global);
    if (!map)
        return true;
    // A key that is not cached also gives a non-object and sets `remove`, which is harmless, since
    // removing an absent key from the map does nothing.
    JSValue cached = map->get(global, JSC::jsString(vm, key));
    RETURN_IF_EXCEPTION(scope, false);
    // Only a CommonJS module object is updated; anything else cached under the key is dropped.
    if (!cached.isObject() || JSC::asObject(cached)->classInfo()->className != "Module"_s) {
        remove = true;
        return true;
    }
    if (!value) {
        value = settled_mock_value(global, mock);
        RETURN_IF_EXCEPTION(scope, false);
    }
    // When the exports cannot be replaced in place, the cache entry goes instead, so the next
    // `require` does not get the old module object from the map.
    if (!commonjs::replace_module_exports(global, cached, value))
        remove = true;
    return true;
}

// A bare `..` counts as relative because no slash is asked for after it, while the single-dot form
// needs `./`.
bool is_relative(const WTF::String& specifier)
{
    return specifier.startsWith("./"_s) || specifier.startsWith(".."_s);
}

// The key a mock is entered under. False with an exception pending.
bool mock_key(Host::GlobalObject* global, JSC::CallFrame* frame, JSValue specifier_value, WTF::String& key)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    WTF::String specifier = JSC::asString(specifier_value)->value(global);
    RETURN_IF_EXCEPTION(scope, false);
    // The raw specifier is the fallback key, kept when none of the steps below finds a better one.
    // This lets a test mock a name that does not exist on disk.
    key = specifier;
    // Paths are taken relative to the script that calls `mock`, not to the working directory. A
    // caller without a source URL offers no base, so the specifier is used as written.
    WTF::URL caller = frame->callerSourceOrigin(vm).url();
    if (caller.isNull() || caller.isEmpty())
        return true;
    PluginState* state = PluginState::of(global);
    if (specifier.startsWith("file:"_s)) {
        WTF::URL url(caller, specifier);
        if (!url.isValid()) {
            JSC::throwTypeError(global, scope, "Invalid \"file:\" URL"_s);
            return false;
        }
        key = url.fileSystemPath();
        state->relative_lookup = true;
        return true;
    }
    if (!caller.protocolIsFile())
        return true;
    // A failed resolve is not an error here, since mocking a module that does not exist is
    // allowed. Its exception is cleared and the fallbacks apply; only a termination is passed on.
    JSValue resolved = resolve_for_mock(global, specifier_value, caller.fileSystemPath());
    if (JSC::Exception* exception = scope.exception()) {
        if (vm.isTerminationException(exception))
            return false;
        scope.clearException();
        resolved = JSValue();
    }
    if (resolved && resolved.isString()) {
        WTF::String text = JSC::asString(resolved)->value(global);
        RETURN_IF_EXCEPTION(scope, false);
        if (!text.isEmpty()) {
            key = text;
            return true;
        }
    }
    // The resolver found no file, so the path is computed textually: `../lib/x.js` called from
    // `/app/test/a.js` gives `/app/lib/x.js`. The flag records that the table now holds a key made
    // this way. An invalid URL leaves the raw specifier as key.
    if (is_relative(specifier)) {
        WTF::URL url(caller, specifier);
        if (url.isValid()) {
            state->relative_lookup = true;
            key = url.protocolIsFile() ? url.fileSystemPath() : url.string();
        }
    }
    return true;
}

JSC_DEFINE_HOST_FUNCTION(mockModule, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    JSC::VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    Host::GlobalObject* global = Host::defaultGlobalObject(lexical);
    if (!global)
        return JSC::throwVMTypeError(lexical, scope, "Cannot run mock from a different global context"_s);
    if (frame->argumentCount() == 0)
        return JSC::throwVMTypeError(lexical, scope, "mock(module, fn) requires a module and function"_s);
    JSValue specifier = frame->uncheckedArgument(0);
    if (!specifier.isString())
        return JSC::throwVMTypeError(lexical, scope, "mock(module, fn) requires a module name string"_s);
    // The length is known without flattening the string, so an empty specifier is refused before
    // any key is computed.
    if (!JSC::asString(specifier)->length())
        return JSC::throwVMTypeError(lexical, scope, "mock(module, fn) requires a module and function"_s);
    if (frame->argumentCount() < 2 || !frame->uncheckedArgument(1).isCallable())
        return JSC::throwVMTypeError(lexical, scope, "mock(module, fn) requires a function"_s);

    WTF::String key;
    if (!mock_key(global, frame, specifier, key))
        return {};
    ModuleMock* mock = ModuleMock::create(global, JSC::asObject(frame->uncheckedArgument(1)));
    // Starts as the empty value, meaning that the factory has not been consulted. Whichever update
    // first finds a loaded module fills it.
    JSValue value;
    bool remove_es = false;
    if (!update_es_module(global, key, mock, value, remove_es))
        return {};
    bool remove_commonjs = false;
    if (!update_commonjs_module(global, key, mock, value, remove_commonjs))
        return {};
    // Removals wait until both updates have succeeded, so a factory that throws leaves the entries
    // of both maps where they were.
    if (remove_es) {
        if (JSC::JSMap* registry = loader_registry(global)) {
            registry->remove(global, JSC::jsString(vm, key));
            RETURN_IF_EXCEPTION(scope, {});
        }
    }
    if (remove_commonjs) {
        if (JSC::JSMap* map = commonjs_map(global)) {
            map->remove(global, JSC::jsString(vm, key));
            RETURN_IF_EXCEPTION(scope, {});
        }
    }
    // Entered last, so a failed call leaves no mock in the table. A second mock under the same key
    // replaces the first.
    PluginState::of(global)->set_virtual_module(vm, key, mock);
    return JSC::JSValue::encode(JSC::jsUndefined());
}

}  // namespace

const JSC::ClassInfo ModuleMock::s_info = { "ModuleMock"_s, &Base::s_info, nullptr, nullptr, CREATE_METHOD_TABLE(ModuleMock) };

// `m_value` may be the only reference to the factory, its result or its error, so it has to be
// traced for as long as the mock lives.
template<typename Visitor>
void ModuleMock::visitChildrenImpl(JSC::JSCell* cell, Visitor& visitor)
{
    auto* mock = JSC::jsCast<ModuleMock*>(cell);
    ASSERT_GC_OBJECT_INHERITS(mock, info());
    Base::visitChildren(mock, visitor);
    visitor.append(mock->m_value);
}

DEFINE_VISIT_CHILDREN(ModuleMock);

JSC::Structure* ModuleMock::createStructure(JSC::VM& vm, JSC::JSGlobalObject* global, JSValue prototype)
{
    return JSC::Structure::create(vm, global, prototype, JSC::TypeInfo(JSC::ObjectType, StructureFlags), info());
}

// The structure is made once and cached in the global object's `PluginState`, so the mocks of one
// global share it. `finishCreation` comes before the factory is stored through the write barrier.
ModuleMock* ModuleMock::create(Host::GlobalObject* global, JSC::JSObject* factory)
{
    JSC::VM& vm = global->vm();
    PluginState* state = PluginState::of(global);
    if (!state->module_mock_structure)
        state->module_mock_structure.set(vm, state, createStructure(vm, global, global->objectPrototype()));
    auto* mock = new (NotNull, JSC::allocateCell<ModuleMock>(vm)) ModuleMock(vm, state->module_mock_structure.get());
    mock->finishCreation(vm);
    mock->m_value.set(vm, mock, factory);
    return mock;
}

JSValue ModuleMock::run_once(Host::GlobalObject* global)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (m_ran) {
        if (m_failed) {
            JSC::throwException(global, scope, m_value.get());
            return {};
        }
        return m_value.get();
    }
    // Set before the call, so that a nested `run_once` from inside the factory cannot start the
    // factory a second time.
    m_ran = true;
    JSValue factory = m_value.get();
    // Keeps the error in place of the factory and then throws it, so the `m_ran` branch above can
    // raise the same value on later calls.
    auto fail = [&](JSValue error) -> JSValue {
        m_failed = true;
        m_value.set(vm, this, error);
        JSC::throwException(global, scope, error);
        return {};
    };
    if (!factory)
        return fail(JSC::createTypeError(global, "Cannot call mock without a callback"_s));
    auto call_data = JSC::getCallData(factory);
    if (call_data.type == JSC::CallData::Type::None)
        return fail(JSC::createTypeError(global, "mock(module, fn) requires a function"_s));
    JSC::MarkedArgumentBuffer arguments;
    JSValue result = JSC::call(global, factory, call_data, JSC::jsUndefined(), arguments);
    // The pending exception is cleared before `fail` throws again. What gets stored is the thrown
    // value itself, not the engine's `Exception` wrapper around it.
    if (JSC::Exception* exception = scope.exception()) {
        if (vm.isTerminationException(exception))
            return {};
        scope.clearException();
        return fail(exception->value());
    }
    // Promises pass this test, being objects, and are stored unsettled; null and primitives fail
    // it.
    if (!result.isObject())
        return fail(JSC::createTypeError(global, "mock(module, fn) requires a function that returns an object"_s));
    m_value.set(vm, this, result);
    return result;
}

JSC::JSObject* create_mock_module_function(Host::GlobalObject* global)
{
    return JSC::JSFunction::create(global->vm(), global, 2, "module"_s, mockModule, JSC::ImplementationVisibility::Public);
}

JSValue resolve_for_mock(Host::GlobalObject* global, JSValue specifier, const WTF::String& importer)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    WTF::String text = specifier.toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    if (text.isEmpty()) {
        Host::throwErrorWithCode(global, scope, ErrorCode::ERR_INVALID_ARG_VALUE, "The argument 'id' must be a non-empty string. Received ''"_s);
        return {};
    }
    // The string views passed to the resolver point into these two buffers, so both must stay
    // alive until the call returns.
    CString specifier_utf8 = text.utf8();
    CString importer_utf8 = importer.utf8();
    module_loader::SyncResolveResult result = module_loader::resolve_sync(global, std::string_view(specifier_utf8.data(), specifier_utf8.length()), std::string_view(importer_utf8.data(), importer_utf8.length()), true, false);
    if (result.out_of_memory) {
        JSC::throwOutOfMemoryError(global, scope);
        return {};
    }
    // An unresolved specifier gives the empty value, which `mock_key` treats the same way as a
    // thrown resolve error.
    if (!result.ok)
        return {};
    return result.value;
}

// An id that is not in the map is ignored. The ES module registry is left untouched.
void forget_required_module(Host::GlobalObject* global, const WTF::String& id)
{
    if (JSC::JSMap* map = commonjs_map(global))
        map->remove(global, JSC::jsString(global->vm(), id));
}

}  // namespace plugins
}  // namespace kiv
