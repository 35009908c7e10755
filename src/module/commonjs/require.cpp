// `require` and its companions: the per-module require function (a bound function over one shared
// target), `require.resolve` and `require.resolve.paths`, `require.cache`, `require.main`, the load of
// a resolved file into a module object, and `require` of ES modules.

#include "module/commonjs/commonjs_internal.h"


#include <JavaScriptCore/CustomGetterSetter.h>
#include <JavaScriptCore/GetterSetter.h>
#include <JavaScriptCore/IteratorOperations.h>
#include <JavaScriptCore/JSBoundFunction.h>
#include <JavaScriptCore/ProxyObject.h>
#include <JavaScriptCore/SourceProvider.h>
#include <wtf/URL.h>
#include <JavaScriptCore/JSInternalPromise.h>
#include <JavaScriptCore/JSMapInlines.h>
#include <JavaScriptCore/JSModuleLoader.h>
#include <JavaScriptCore/JSModuleRecord.h>
#include <JavaScriptCore/JSONObject.h>
#include <JavaScriptCore/ObjectConstructor.h>

#include "engine/argument_errors.h"
#include "engine/bridge_internal.h"
#include "engine/error_code_cache.h"
#include "module/commonjs/esm_graph_load.h"
#include "module/commonjs/export_scan.h"
#include "module/commonjs/node_module_paths.h"
#include "module/commonjs/require_look_ahead.h"
#include "module/async_transpile.h"
#include "module/fetch_state.h"
#include "module/fetch_transpile.h"
#include "module/isolation_cache.h"
#include "module/module_info.h"
#include "module/plugins/load_results.h"
#include "module/plugins/runtime_plugins.h"
#include "sys/env_switches.h"
#include "sys/file_helpers.h"
#include "module/script_resolution.h"
#include "module/specifier_resolution.h"
#include "vm/virtual_machine.h"
#include "module/module_source.h"
#include "resolver/resolver.h"
#include "resolver/builtin_module_names.h"
#include "sys/path_name.h"
#include "vm/errors/saved_source_maps.h"

namespace kiv::commonjs {

using JSC::JSValue;

namespace {

JSC::Identifier name(JSC::VM& vm, ASCIILiteral text)
{
    return JSC::Identifier::fromString(vm, text);
}

// --- resolution ---

// `@resolveSync(id, from, false, user_resolve, paths)`: a string, or empty with an exception pending.
JSValue resolve_sync(Host::GlobalObject* global, JSValue id, JSValue from, bool user_resolve, JSValue paths)
{
    return JSValue::decode(module_loader::resolve_sync_private(global, id, from, false, user_resolve, paths));
}

}  // namespace

// --- the shared functions behind every module's require ---

JSC_DEFINE_HOST_FUNCTION(jsFunctionRequire, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    Host::GlobalObject* global = runtime_global(lexical);
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    auto* module = JSC::jsDynamicCast<JSCommonJSModule*>(frame->thisValue());
    if (!module) {
        JSC::throwTypeError(global, scope, "Type error"_s);
        return {};
    }
    RELEASE_AND_RETURN(scope, JSValue::encode(overridable_require(global, module, frame->argument(0), frame->argument(1), frame->argumentCount())));
}

namespace {

// Whether `value` is the module's own `require` as made.
bool is_own_require(JSCommonJSModule* module, JSValue value)
{
    return module->m_requireFunction && value == JSValue(module->m_requireFunction.get());
}

// Whether the prototype's `require` is still its value property, and the structure tells so (none
// when it does not).
JSC::Structure* prototype_with_require_accessor(JSC::VM& vm, CommonJSState* state, const JSC::Identifier& require)
{
    JSC::JSObject* prototype = state->modulePrototype.get();
    JSC::Structure* structure = prototype->structure();
    if (structure == state->prototypeRequireStructure.get())
        return structure;
    unsigned attributes = 0;
    JSC::PropertyOffset offset = structure->get(vm, require, attributes);
    if (!JSC::isValidOffset(offset) || !(attributes & JSC::PropertyAttribute::CustomValue) || prototype->getDirect(offset) != JSValue(state->prototypeRequireAccessor.get()))
        return nullptr;
    return structure;
}

// The function a module's `require` hands the call to, as node's `module.require(id)`: the
// module's own `require` property when a script replaced it, else `Module.prototype.require` when
// replaced; empty for the built-in one (or with an exception pending).
JSValue require_replacement(Host::GlobalObject* global, CommonJSState* state, JSCommonJSModule* module)
{
    JSC::Structure* structure = module->structure();
    if (state->modulePrototype->structure() == state->prototypeRequireStructure.get()) [[likely]] {
        if (structure == state->ownRequireStructure.get() && is_own_require(module, module->getDirect(state->ownRequireOffset))) [[likely]]
            return state->requireOverride.get();
        if (structure == state->plainModuleStructure.get())
            return state->requireOverride.get();
    }
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::Identifier require = name(vm, "require"_s);
    JSValue value = module->get(global, require);
    RETURN_IF_EXCEPTION(scope, {});
    bool own = is_own_require(module, value);
    JSC::Structure* prototype_structure = prototype_with_require_accessor(vm, state, require);
    if (own && !prototype_structure) {
        // Defined anew on the prototype: what it holds now answers.
        value = state->modulePrototype->get(global, require);
        RETURN_IF_EXCEPTION(scope, {});
        return value == JSValue(state->prototypeRequire.get()) ? JSValue() : value;
    }
    // Remembered only where the structures alone tell the answer.
    if (prototype_structure && !prototype_structure->isDictionary() && !structure->isDictionary()) {
        unsigned attributes = 0;
        JSC::PropertyOffset offset = structure->get(vm, require, attributes);
        if (own && JSC::isValidOffset(offset) && !(attributes & JSC::PropertyAttribute::AccessorOrCustomAccessorOrValue)) {
            state->ownRequireStructure.set(vm, state, structure);
            state->ownRequireOffset = offset;
            state->prototypeRequireStructure.set(vm, state, prototype_structure);
        } else if (!own && !JSC::isValidOffset(offset) && !structure->hasPolyProto() && structure->storedPrototype() == JSValue(state->modulePrototype.get())) {
            state->plainModuleStructure.set(vm, state, structure);
            state->prototypeRequireStructure.set(vm, state, prototype_structure);
        }
    }
    if (own)
        return state->requireOverride.get();
    // No own one (a module of createRequire, or deleted): the prototype's, or what replaced it.
    return value == JSValue(state->prototypeRequire.get()) ? JSValue() : value;
}

// The module a module's `require` function was made for, kept on the function under a name
// scripts cannot reach.
JSC::Identifier require_module_slot(JSC::VM& vm)
{
    static thread_local JSC::PrivateName slot(JSC::PrivateName::Description, "module"_s);
    return JSC::Identifier::fromUid(vm, &slot.uid());
}

// Replacement requires running on this thread: a module's `require` called with a module as `this`
// from inside one (the wrapper's `orig.apply(this, arguments)`, its original kept from
// module.require) is the loader's for that module, as node's Module.prototype.require is there,
// instead of the replacement again.
thread_local unsigned replacement_require_depth = 0;

// A module's `require(id)`: the loader's require, unless a script replaced `Module.prototype.require`
// or the module's own `require`, which then answers with the module as `this`, as in Node.
JSC_DEFINE_HOST_FUNCTION(jsFunctionModuleRequire, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    Host::GlobalObject* global = runtime_global(lexical);
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    auto* module = JSC::jsDynamicCast<JSCommonJSModule*>(frame->thisValue());
    const bool called_on_module = module != nullptr;
    if (!module) {
        if (JSC::JSObject* callee = frame->jsCallee())
            module = JSC::jsDynamicCast<JSCommonJSModule*>(callee->getDirect(vm, require_module_slot(vm)));
    }
    if (!module) {
        JSC::throwTypeError(global, scope, "Type error"_s);
        return {};
    }
    CommonJSState* state = CommonJSState::of(global);
    JSValue replacement;
    if (!called_on_module || !replacement_require_depth) [[likely]] {
        replacement = require_replacement(global, state, module);
        RETURN_IF_EXCEPTION(scope, {});
    }
    if (!replacement) [[likely]]
        RELEASE_AND_RETURN(scope, JSValue::encode(overridable_require(global, state, module, frame->argument(0), frame->argument(1), frame->argumentCount())));
    auto call_data = JSC::getCallData(replacement);
    if (call_data.type == JSC::CallData::Type::None) {
        JSC::throwTypeError(global, scope, "mod.require is not a function"_s);
        return {};
    }
    JSC::MarkedArgumentBuffer arguments;
    for (size_t i = 0; i < frame->argumentCount(); i++)
        arguments.append(frame->uncheckedArgument(i));
    if (arguments.hasOverflowed()) [[unlikely]] {
        JSC::throwOutOfMemoryError(global, scope);
        return {};
    }
    ++replacement_require_depth;
    JSValue result = JSC::call(global, replacement, call_data, module, arguments);
    --replacement_require_depth;
    RELEASE_AND_RETURN(scope, JSValue::encode(result));
}

JSValue resolve_base(JSC::JSGlobalObject* global, JSValue receiver)
{
    if (receiver.isString())
        return receiver;
    if (receiver.isObject()) {
        JSC::VM& vm = global->vm();
        JSValue filename = receiver.get(global, name(vm, "filename"_s));
        if (filename.isString())
            return filename;
        JSValue id = receiver.get(global, name(vm, "id"_s));
        if (id.isString())
            return id;
    }
    return JSC::jsEmptyString(global->vm());
}

JSValue paths_option(JSC::JSGlobalObject* global, JSValue options)
{
    if (!options.isObject())
        return JSC::jsUndefined();
    return options.get(global, name(global->vm(), "paths"_s));
}

JSC_DEFINE_HOST_FUNCTION(jsFunctionResolve, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    Host::GlobalObject* global = runtime_global(lexical);
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue base = resolve_base(global, frame->thisValue());
    RETURN_IF_EXCEPTION(scope, {});
    JSValue paths = paths_option(global, frame->argument(1));
    RETURN_IF_EXCEPTION(scope, {});
    RELEASE_AND_RETURN(scope, JSValue::encode(resolve_sync(global, frame->argument(0), base, true, paths)));
}

JSC_DEFINE_HOST_FUNCTION(jsFunctionRequireResolvePaths, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    Host::GlobalObject* global = runtime_global(lexical);
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue request = frame->argument(0);
    if (!request.isString()) {
        JSGlobalObject::throw_invalid_arg_type_received(global, "request", "string", bridge::encode(request));
        return {};
    }
    std::string text = to_std(request.toWTFString(global));
    RETURN_IF_EXCEPTION(scope, {});
    if (builtin_modules::is_builtin_module(text))
        return JSValue::encode(JSC::jsNull());
    auto* bound = JSC::jsDynamicCast<JSC::JSBoundFunction*>(frame->thisValue());
    if (!bound || !bound->boundThis().isString())
        RELEASE_AND_RETURN(scope, JSValue::encode(JSC::constructEmptyArray(global, nullptr)));
    std::string from = to_std(bound->boundThis().toWTFString(global));
    RETURN_IF_EXCEPTION(scope, {});
    JSC::MarkedArgumentBuffer values;
    bool relative = text == "." || text == ".." || text.starts_with("./") || text.starts_with("../");
    if (relative) {
        values.append(JSC::jsString(vm, to_wtf(posix_dirname(from))));
    } else {
        for (const std::string& entry : node_module_paths(from, true))
            values.append(JSC::jsString(vm, to_wtf(entry)));
    }
    RELEASE_AND_RETURN(scope, JSValue::encode(JSC::constructArray(global, static_cast<JSC::ArrayAllocationProfile*>(nullptr), values)));
}

JSC_DEFINE_CUSTOM_GETTER(getterRequireCache, (JSC::JSGlobalObject * global, JSC::EncodedJSValue, JSC::PropertyName))
{
    return JSValue::encode(require_cache_object(runtime_global(global)));
}

JSC_DEFINE_CUSTOM_GETTER(getterRequireExtensions, (JSC::JSGlobalObject * global, JSC::EncodedJSValue, JSC::PropertyName))
{
    return JSValue::encode(extensions_object(runtime_global(global)));
}

// Assigning `require.cache` or `require.extensions` gives that require function an own value.
bool define_own_on_receiver(JSC::JSGlobalObject* global, JSC::EncodedJSValue this_value, JSC::EncodedJSValue value, JSC::PropertyName property)
{
    JSValue receiver = JSValue::decode(this_value);
    if (!receiver.isObject())
        return false;
    JSC::VM& vm = global->vm();
    receiver.getObject()->putDirect(vm, property, JSValue::decode(value), 0);
    return true;
}

JSC_DEFINE_CUSTOM_SETTER(setterRequireCache, (JSC::JSGlobalObject * global, JSC::EncodedJSValue this_value, JSC::EncodedJSValue value, JSC::PropertyName property))
{
    return define_own_on_receiver(global, this_value, value, property);
}

JSC_DEFINE_CUSTOM_SETTER(setterRequireExtensions, (JSC::JSGlobalObject * global, JSC::EncodedJSValue this_value, JSC::EncodedJSValue value, JSC::PropertyName property))
{
    return define_own_on_receiver(global, this_value, value, property);
}

JSC_DEFINE_HOST_FUNCTION(jsFunctionRequireMain, (JSC::JSGlobalObject * lexical, JSC::CallFrame*))
{
    Host::GlobalObject* global = runtime_global(lexical);
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // `Kiv.main`: the entry point's path.
    JSValue kiv = global->get(global, name(vm, "Kiv"_s));
    RETURN_IF_EXCEPTION(scope, {});
    if (!kiv.isObject())
        return JSValue::encode(JSC::jsUndefined());
    JSValue main = kiv.get(global, name(vm, "main"_s));
    RETURN_IF_EXCEPTION(scope, {});
    // Text given with --eval, on standard input or as a worker's source is no main module, as in node.
    if (main.isString()) {
        WTF::String path = main.toWTFString(global);
        RETURN_IF_EXCEPTION(scope, {});
        if (module_loader::loader_state().evaluated_source && module_loader::is_evaluated_text_key(to_std(path)))
            return JSValue::encode(JSC::jsUndefined());
    }
    JSValue entry = CommonJSState::of(global)->requireMap->get(global, main);
    RETURN_IF_EXCEPTION(scope, {});
    return JSValue::encode(entry ? entry : JSC::jsUndefined());
}

// --- require.cache: a proxy over the require map ---

JSC::JSMap* require_map_of(JSC::JSGlobalObject* global)
{
    return CommonJSState::of(global)->requireMap.get();
}

// Whether the registry entry's module was evaluated to the end: not one still in its top-level
// await (evaluation state 2) or whose evaluation failed, which have no finished namespace.
bool entry_evaluated(Host::GlobalObject* global, JSValue entry)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    JSValue evaluated = entry.get(global, name(vm, "evaluated"_s));
    JSValue status = entry.get(global, name(vm, "evalStatus"_s));
    JSValue failed = entry.get(global, name(vm, "hasEvaluationError"_s));
    if (scope.exception()) {
        scope.clearException();
        return false;
    }
    return evaluated.toBoolean(global) && !failed.isTrue() && !(status.isInt32() && status.asInt32() == 2);
}

JSValue registry_entry(Host::GlobalObject* global, JSValue key)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    JSC::JSValue registry = global->moduleLoader()->get(global, name(vm, "registry"_s));
    if (scope.exception()) {
        scope.clearException();
        return {};
    }
    auto* map = JSC::jsDynamicCast<JSC::JSMap*>(registry);
    if (!map || !key.isString())
        return {};
    JSValue entry = map->get(global, key);
    if (scope.exception()) {
        scope.clearException();
        return {};
    }
    return entry.isObject() ? entry : JSValue();
}

// The loader's registry also holds the runtime's own modules (kiv:wrap, node: built-ins) and the
// typed imports' second entries; the cache shows only the ES modules of files, as the require map
// shows only what was required or stored.
bool internal_module_id(JSValue key)
{
    if (!key.isString())
        return false;
    const WTF::String& text = JSC::asString(key)->tryGetValue();
    if (text.isNull())
        return false;
    if (text.startsWith("kiv:"_s) || text.startsWith("node:"_s))
        return true;
    if (text.is8Bit()) {
        auto span = text.span8();
        std::string_view bytes(reinterpret_cast<const char*>(span.data()), span.size());
        if (module_loader::key_without_import_type(bytes).size() != bytes.size())
            return true;
        return kiv::builtin_modules::is_builtin_module(bytes);
    }
    auto span = text.span16();
    return kiv::builtin_modules::is_builtin_module(std::u16string_view(span.data(), span.size()));
}

// The module of -e, -p or standard input code is in the require map for the loader, but not in
// require.cache, as in node.
bool hidden_from_cache(JSValue key)
{
    if (!key.isString() || !module_loader::loader_state().evaluated_source)
        return false;
    const WTF::String& text = JSC::asString(key)->tryGetValue();
    return !text.isNull() && (text.endsWith("]"_s)) && module_loader::is_evaluated_text_key(to_std(text));
}

JSC_DEFINE_HOST_FUNCTION(jsCacheGet, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    Host::GlobalObject* global = runtime_global(lexical);
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue key = frame->argument(1);
    if (hidden_from_cache(key))
        return JSValue::encode(JSC::jsUndefined());
    JSC::JSMap* map = require_map_of(global);
    if (map->has(global, key))
        RELEASE_AND_RETURN(scope, JSValue::encode(map->get(global, key)));
    RETURN_IF_EXCEPTION(scope, {});
    if (key.isString() && !internal_module_id(key)) {
        JSValue namespace_object = esm_namespace_for_commonjs(global, key);
        RETURN_IF_EXCEPTION(scope, {});
        if (namespace_object) {
            auto* module = JSCommonJSModule::createWithExports(global, JSC::asString(key), namespace_object, true, JSValue());
            RETURN_IF_EXCEPTION(scope, {});
            map->set(global, key, module);
            return JSValue::encode(module);
        }
    }
    JSValue target = frame->argument(0);
    if (!target.isObject())
        return JSValue::encode(JSC::jsUndefined());
    auto property = key.toPropertyKey(global);
    RETURN_IF_EXCEPTION(scope, {});
    RELEASE_AND_RETURN(scope, JSValue::encode(target.getObject()->get(global, property)));
}

JSC_DEFINE_HOST_FUNCTION(jsCacheSet, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    Host::GlobalObject* global = runtime_global(lexical);
    require_map_of(global)->set(global, frame->argument(1), frame->argument(2));
    return JSValue::encode(JSC::jsBoolean(true));
}

bool cache_has(Host::GlobalObject* global, JSValue key)
{
    if (hidden_from_cache(key))
        return false;
    if (require_map_of(global)->has(global, key))
        return true;
    return key.isString() && !internal_module_id(key) && !!esm_namespace_for_commonjs(global, key);
}

JSC_DEFINE_HOST_FUNCTION(jsCacheHas, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    Host::GlobalObject* global = runtime_global(lexical);
    return JSValue::encode(JSC::jsBoolean(cache_has(global, frame->argument(1))));
}

JSC_DEFINE_HOST_FUNCTION(jsCacheDelete, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    Host::GlobalObject* global = runtime_global(lexical);
    JSValue key = frame->argument(1);
    require_map_of(global)->remove(global, key);
    esm_registry_delete(global, key);
    if (key.isString())
        module_loader::IsolationSourceProviderCache::remove(global->vm(), JSC::asString(key)->value(global));
    return JSValue::encode(JSC::jsBoolean(true));
}

JSC_DEFINE_HOST_FUNCTION(jsCacheOwnKeys, (JSC::JSGlobalObject * lexical, JSC::CallFrame*))
{
    Host::GlobalObject* global = runtime_global(lexical);
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::MarkedArgumentBuffer keys;
    auto collect = [&](JSC::JSMap* map, bool evaluated_modules_only) {
        JSValue keys_function = JSValue(map).get(global, vm.propertyNames->keys);
        RETURN_IF_EXCEPTION(scope, void());
        auto call_data = JSC::getCallData(keys_function);
        if (call_data.type == JSC::CallData::Type::None)
            return;
        JSC::MarkedArgumentBuffer none;
        JSValue iterator = JSC::call(global, keys_function, call_data, map, none);
        RETURN_IF_EXCEPTION(scope, void());
        JSC::forEachInIterable(global, iterator, [&](JSC::VM&, JSC::JSGlobalObject*, JSValue key) {
            if (!key.isString() || hidden_from_cache(key))
                return;
            if (evaluated_modules_only) {
                if (internal_module_id(key))
                    return;
                JSValue entry = registry_entry(global, key);
                if (!entry || !entry_evaluated(global, entry))
                    return;
                if (require_map_of(global)->has(global, key))
                    return;
            }
            keys.append(key);
        });
    };
    collect(require_map_of(global), false);
    RETURN_IF_EXCEPTION(scope, {});
    JSValue registry = global->moduleLoader()->get(global, name(vm, "registry"_s));
    RETURN_IF_EXCEPTION(scope, {});
    if (auto* map = JSC::jsDynamicCast<JSC::JSMap*>(registry))
        collect(map, true);
    RETURN_IF_EXCEPTION(scope, {});
    RELEASE_AND_RETURN(scope, JSValue::encode(JSC::constructArray(global, static_cast<JSC::ArrayAllocationProfile*>(nullptr), keys)));
}

JSC_DEFINE_HOST_FUNCTION(jsCacheGetOwnPropertyDescriptor, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    Host::GlobalObject* global = runtime_global(lexical);
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue key = frame->argument(1);
    if (!cache_has(global, key))
        return JSValue::encode(JSC::jsUndefined());
    JSC::JSObject* descriptor = JSC::constructEmptyObject(global);
    descriptor->putDirect(vm, name(vm, "configurable"_s), JSC::jsBoolean(true));
    descriptor->putDirect(vm, name(vm, "enumerable"_s), JSC::jsBoolean(true));
    descriptor->putDirect(vm, name(vm, "writable"_s), JSC::jsBoolean(true));
    JSValue handler = frame->thisValue();
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(frame->argument(0));
    arguments.append(key);
    JSValue value = JSValue::decode(jsCacheGet(lexical, frame));
    RETURN_IF_EXCEPTION(scope, {});
    (void)handler;
    descriptor->putDirect(vm, vm.propertyNames->value, value);
    return JSValue::encode(descriptor);
}

JSC_DEFINE_HOST_FUNCTION(jsCacheGetPrototypeOf, (JSC::JSGlobalObject*, JSC::CallFrame*))
{
    return JSValue::encode(JSC::jsNull());
}

JSC_DEFINE_HOST_FUNCTION(jsCacheInspect, (JSC::JSGlobalObject * lexical, JSC::CallFrame*))
{
    // Inspection prints a plain copy of the entries.
    Host::GlobalObject* global = runtime_global(lexical);
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSObject* copy = JSC::constructEmptyObject(global);
    JSC::JSMap* map = require_map_of(global);
    JSValue keys_function = JSValue(map).get(global, vm.propertyNames->keys);
    RETURN_IF_EXCEPTION(scope, {});
    auto call_data = JSC::getCallData(keys_function);
    JSC::MarkedArgumentBuffer none;
    JSValue iterator = JSC::call(global, keys_function, call_data, map, none);
    RETURN_IF_EXCEPTION(scope, {});
    JSC::forEachInIterable(global, iterator, [&](JSC::VM&, JSC::JSGlobalObject*, JSValue key) {
        if (hidden_from_cache(key))
            return;
        auto property = key.toPropertyKey(global);
        if (scope.exception())
            return;
        copy->putDirect(vm, property, map->get(global, key));
    });
    RETURN_IF_EXCEPTION(scope, {});
    return JSValue::encode(copy);
}

}  // namespace

JSC::JSObject* require_cache_object(Host::GlobalObject* global)
{
    CommonJSState* state = CommonJSState::of(global);
    if (state->requireCache)
        return state->requireCache.get();
    JSC::VM& vm = global->vm();
    JSC::JSObject* target = JSC::constructEmptyObject(global);
    JSC::Identifier inspect = JSC::Identifier::fromUid(vm.symbolRegistry().symbolForKey("nodejs.util.inspect.custom"_s));
    target->putDirect(vm, inspect, JSC::JSFunction::create(vm, global, 0, "inspect"_s, jsCacheInspect, JSC::ImplementationVisibility::Public), static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
    JSC::JSObject* handler = JSC::constructEmptyObject(global);
    struct Trap {
        ASCIILiteral name;
        JSC::NativeFunction function;
        unsigned length;
    };
    const Trap traps[] = {
        { "get"_s, jsCacheGet, 3 },
        { "set"_s, jsCacheSet, 4 },
        { "has"_s, jsCacheHas, 2 },
        { "deleteProperty"_s, jsCacheDelete, 2 },
        { "ownKeys"_s, jsCacheOwnKeys, 1 },
        { "getOwnPropertyDescriptor"_s, jsCacheGetOwnPropertyDescriptor, 2 },
        { "getPrototypeOf"_s, jsCacheGetPrototypeOf, 1 },
    };
    for (const Trap& trap : traps)
        handler->putDirect(vm, name(vm, trap.name), JSC::JSFunction::create(vm, global, trap.length, trap.name, trap.function, JSC::ImplementationVisibility::Public));
    JSC::JSObject* proxy = JSC::ProxyObject::create(global, target, handler);
    state->requireCache.set(vm, state, proxy);
    return proxy;
}

void initialize_module_classes(Host::GlobalObject* global, CommonJSState* state)
{
    JSC::VM& vm = global->vm();
    state->resolveTarget.set(vm, state, JSC::JSFunction::create(vm, global, 2, "resolve"_s, jsFunctionResolve, JSC::ImplementationVisibility::Public));

    JSC::JSObject* resolve_prototype = JSC::constructEmptyObject(vm, global->nullPrototypeObjectStructure());
    resolve_prototype->setPrototypeDirect(vm, JSValue(reinterpret_cast<JSC::JSCell*>(global->functionPrototype())));
    resolve_prototype->putDirect(vm, name(vm, "paths"_s), JSC::JSFunction::create(vm, global, 1, "paths"_s, jsFunctionRequireResolvePaths, JSC::ImplementationVisibility::Public), static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
    resolve_prototype->putDirect(vm, vm.propertyNames->toStringTagSymbol, JSC::jsNontrivialString(vm, "resolve"_s), JSC::PropertyAttribute::DontEnum | JSC::PropertyAttribute::ReadOnly);
    state->resolvePrototype.set(vm, state, resolve_prototype);

    JSC::JSObject* require_prototype = JSC::constructEmptyObject(vm, global->nullPrototypeObjectStructure());
    require_prototype->setPrototypeDirect(vm, JSValue(reinterpret_cast<JSC::JSCell*>(global->functionPrototype())));
    require_prototype->putDirectCustomAccessor(vm, name(vm, "cache"_s), JSC::CustomGetterSetter::create(vm, getterRequireCache, setterRequireCache), JSC::PropertyAttribute::CustomAccessor | JSC::PropertyAttribute::DontEnum);
    require_prototype->putDirectCustomAccessor(vm, name(vm, "extensions"_s), JSC::CustomGetterSetter::create(vm, getterRequireExtensions, setterRequireExtensions), JSC::PropertyAttribute::CustomAccessor | JSC::PropertyAttribute::DontEnum);
    JSC::JSFunction* main_getter = JSC::JSFunction::create(vm, global, 0, "get main"_s, jsFunctionRequireMain, JSC::ImplementationVisibility::Public);
    require_prototype->putDirectAccessor(global, name(vm, "main"_s), JSC::GetterSetter::create(vm, global, main_getter, nullptr), JSC::PropertyAttribute::Accessor | JSC::PropertyAttribute::DontEnum);
    require_prototype->putDirect(vm, name(vm, "resolve"_s), state->resolveTarget.get(), 0);
    state->requirePrototype.set(vm, state, require_prototype);
}

JSC::JSObject* create_require_functions(Host::GlobalObject* global, JSCommonJSModule* module)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    CommonJSState* state = CommonJSState::of(global);
    JSC::ArgList no_arguments;
    // Bound functions record a source for their taint state; ours come from no script.
    static thread_local JSC::SourceCode no_source = JSC::makeSource(WTF::emptyString(), JSC::SourceOrigin(), JSC::SourceTaintedOrigin::Untainted);
    JSValue filename = module->m_filename.get();
    if (!filename)
        filename = JSC::jsEmptyString(vm);
    JSC::JSBoundFunction* resolve = JSC::JSBoundFunction::create(vm, global, state->resolveTarget.get(), filename, no_arguments, 2, JSC::jsNontrivialString(vm, "resolve"_s), no_source);
    RETURN_IF_EXCEPTION(scope, nullptr);
    resolve->setPrototypeDirect(vm, state->resolvePrototype.get());
    // Not a bound function: called on a module (module.require(id), or a wrapper's
    // orig.apply(this, arguments)) it answers for that module, as node's module.require does.
    JSC::JSFunction* require = JSC::JSFunction::create(vm, global, 1, "require"_s, jsFunctionModuleRequire, JSC::ImplementationVisibility::Public);
    require->setPrototypeDirect(vm, state->requirePrototype.get());
    require->putDirect(vm, name(vm, "resolve"_s), resolve, 0);
    require->putDirect(vm, require_module_slot(vm), module, JSC::PropertyAttribute::DontEnum | JSC::PropertyAttribute::DontDelete | JSC::PropertyAttribute::ReadOnly);
    module->m_requireFunction.set(vm, module, require);
    return require;
}

JSC::JSObject* create_require_function(Host::GlobalObject* global, std::string_view path)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    auto* module = JSCommonJSModule::createWithExports(global, JSC::jsString(vm, to_wtf(path)), JSC::constructEmptyObject(global), false, JSValue());
    RETURN_IF_EXCEPTION(scope, nullptr);
    RELEASE_AND_RETURN(scope, create_require_functions(global, module));
}

JSC::JSValue evaluated_module_exports(Host::GlobalObject* global, const WTF::String& key)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    JSValue entry = require_map_of(global)->get(global, JSC::jsString(vm, key));
    auto* module = JSC::jsDynamicCast<JSCommonJSModule*>(entry);
    if (scope.exception() || !module || !module->m_evaluated) {
        scope.clearException();
        return {};
    }
    JSValue exports = module->exportsObject(global);
    if (scope.exception()) {
        scope.clearException();
        return {};
    }
    return exports;
}

// --- ES modules seen from require ---

namespace {

// An import of a JSON file with type "json" has the file's typed key in the registry: require takes
// that module too, as it takes an import's without the type (empty for other files).
std::string typed_json_key(std::string_view filename)
{
    if (!filename.ends_with(".json"))
        return {};
    return module_loader::key_with_import_type(filename, "json");
}

bool registry_has_fetched(Host::GlobalObject* global, std::string_view filename);

}  // namespace

JSValue esm_namespace_for_commonjs(Host::GlobalObject* global, JSValue key)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    JSValue entry = registry_entry(global, key);
    if (!entry)
        return {};
    JSValue record = entry.get(global, name(vm, "module"_s));
    if (scope.exception()) {
        scope.clearException();
        return {};
    }
    // The others are answered by the synchronous load: the wait or the stored error.
    auto* module = JSC::jsDynamicCast<JSC::AbstractModuleRecord*>(record);
    if (!module || !entry_evaluated(global, entry))
        return {};
    // The namespace class's header is not exported; it is an ordinary engine object.
    auto* namespace_cell = reinterpret_cast<JSC::JSCell*>(module->getModuleNamespace(global));
    if (scope.exception()) {
        scope.clearException();
        return {};
    }
    if (!namespace_cell)
        return {};
    // A JSON module (its only export may be the default) is required as its value, as node's
    // require gives the parsed file.
    if (key.isString() && (key.toWTFString(global).endsWith(".json"_s) || key.toWTFString(global).endsWith("?kiv-import-type=json"_s))) {
        JSValue value = JSValue(namespace_cell).get(global, vm.propertyNames->defaultKeyword);
        if (scope.exception()) {
            scope.clearException();
            return {};
        }
        return value;
    }
    return JSValue(namespace_cell);
}

namespace {
thread_local unsigned synchronous_require_depth = 0;
}

bool in_synchronous_require()
{
    return synchronous_require_depth != 0;
}

JSValue esm_load_sync(Host::GlobalObject* global, JSValue key, JSValue parent_filename)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    ++synchronous_require_depth;
    struct DepthGuard {
        ~DepthGuard() { --synchronous_require_depth; }
    } guard;
    // Only the loader's and the graph's jobs run here; the caller's stay queued.
    JSValue reason;
    GraphLoad outcome = load_es_module_graph(global, key, reason);
    if (JSC::Exception* exception = scope.exception()) {
        if (vm.isTerminationException(exception))
            return {};
        // A link or evaluation error thrown at once: the entry goes, as for a rejection below.
        scope.clearException();
        esm_registry_delete(global, key);
        scope.throwException(global, exception);
        return {};
    }
    switch (outcome) {
    case GraphLoad::failed:
        // The engine's registry keeps a module whose evaluation threw as evaluated, and a later
        // load would hand out its half-made namespace without the error: it goes, so the next
        // require evaluates the file again.
        esm_registry_delete(global, key);
        JSC::throwException(global, scope, reason);
        return {};
    case GraphLoad::waits: {
        // A graph with top-level await cannot finish within require: node's error, naming the
        // requiring file and the required one.
        WTF::StringBuilder message;
        message.append("require() cannot be used on an ESM graph with top-level await. Use import() instead. To see where the top-level await comes from, use --experimental-print-required-tla."_s);
        if (parent_filename && parent_filename.isString())
            message.append("\n  From "_s, JSC::asString(parent_filename)->value(global).data, ' ');
        message.append("\n  Requiring "_s, key.toWTFString(global), ' ');
        RETURN_IF_EXCEPTION(scope, {});
        JSC::throwException(global, scope, Host::createErrorWithCode(vm, global, ErrorCode::ERR_REQUIRE_ASYNC_MODULE, message.toString()));
        return {};
    }
    case GraphLoad::evaluated:
        break;
    }
    RELEASE_AND_RETURN(scope, esm_namespace_for_commonjs(global, key));
}

void esm_registry_delete(Host::GlobalObject* global, JSValue key)
{
    if (!key.isString())
        return;
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    JSC::JSValue registry = global->moduleLoader()->get(global, name(vm, "registry"_s));
    if (auto* map = JSC::jsDynamicCast<JSC::JSMap*>(registry))
        map->remove(global, key);
    scope.clearException();
}

// `@requireESM` followed by the namespace's hand-over to module.exports.
bool load_es_module_into(Host::GlobalObject* global, JSCommonJSModule* module, JSValue key)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (key.isString()) {
        std::string filename = to_std(key.toWTFString(global));
        RETURN_IF_EXCEPTION(scope, false);
        if (!registry_has_fetched(global, filename) && registry_has_fetched(global, typed_json_key(filename)))
            key = JSC::jsString(vm, to_wtf(typed_json_key(filename)));
    }
    JSValue namespace_object = esm_namespace_for_commonjs(global, key);
    if (!namespace_object) {
        JSValue parent = module->parent();
        JSValue parent_filename = parent && parent.isObject() ? parent.get(global, name(vm, "filename"_s)) : JSValue();
        RETURN_IF_EXCEPTION(scope, false);
        namespace_object = esm_load_sync(global, key, parent_filename);
        RETURN_IF_EXCEPTION(scope, false);
    }
    if (!namespace_object) {
        WTF::String text = key.toWTFString(global);
        RETURN_IF_EXCEPTION(scope, false);
        JSC::throwTypeError(global, scope, makeString("require() failed to evaluate module \""_s, text, "\". This is an internal consistentency error."_s));
        return false;
    }
    JSC::JSObject* object = namespace_object.getObject();
    JSC::Identifier es_module = name(vm, "__esModule"_s);
    JSValue marker = object->get(global, es_module);
    RETURN_IF_EXCEPTION(scope, false);
    if (marker.isUndefined()) {
        // A namespace object refuses new properties; that failure is ignored.
        auto catch_scope = DECLARE_CATCH_SCOPE(vm);
        JSC::PutPropertySlot slot(object, false);
        object->methodTable()->put(object, global, es_module, JSC::jsBoolean(true), slot);
        catch_scope.clearException();
    }
    JSValue commonjs_value = object->get(global, name(vm, "module.exports"_s));
    RETURN_IF_EXCEPTION(scope, false);
    module->setExportsObject(vm, commonjs_value.isUndefinedOrNull() ? namespace_object : commonjs_value);
    module->m_evaluated = true;
    return true;
}

// --- loading a resolved file ---

namespace {

module_loader::ModuleType package_type_of(std::string_view path)
{
    // The nearest package.json's "type", from the resolver's directory cache.
    VirtualMachine* vm = VirtualMachine::get();
    if (!vm || !path.starts_with('/'))
        return module_loader::ModuleType::unknown;
    resolver::DirInfo* info = module_loader::vm_resolver(*vm).dir_info_cached(path_dirname(path));
    return info ? static_cast<module_loader::ModuleType>(info->module_type()) : module_loader::ModuleType::unknown;
}

ast::Loader loader_of_hook(ExtensionHook::Kind kind)
{
    switch (kind) {
    case ExtensionHook::Kind::js: return ast::Loader::js;
    case ExtensionHook::Kind::ts: return ast::Loader::ts;
    case ExtensionHook::Kind::json: return ast::Loader::json;
    default: return ast::Loader::none;
    }
}

void hand_off_es_module_source(Host::GlobalObject* global, std::string_view filename, const module_loader::ResolvedSource& source)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    WTF::String key = to_wtf(filename);
    JSC::JSValue key_value = JSC::jsString(vm, key);
    // An entry past fetching already has its source.
    if (JSValue entry = registry_entry(global, key_value)) {
        JSValue state = entry.get(global, name(vm, "state"_s));
        RETURN_IF_EXCEPTION(scope, void());
        JSValue fetch = entry.get(global, name(vm, "fetch"_s));
        RETURN_IF_EXCEPTION(scope, void());
        if ((state.isNumber() && state.asNumber() > 1) || !fetch.isUndefined())
            return;
    }
    WTF::String text = to_wtf(source.source_code);
    if (text.isNull() && !source.source_code.empty())
        return;
    WTF::URL url = key.startsWith('/') ? WTF::URL::fileURLWithFileSystemPath(key) : WTF::URL({}, key);
    WTF::String source_url = source.source_url.empty() ? key : to_wtf(source.source_url);
    // With the summary, a TypeScript module links as it does when imported.
    WTF::Ref<JSC::SourceProvider> provider = module_loader::create_module_source_provider(text, JSC::SourceOrigin(url), source_url, module_loader::ModuleInfoView::from_summary(source.module_info));
    global->moduleLoader()->provideFetch(global, key_value, JSC::SourceCode(WTFMove(provider)));
}

// Past fetching in the engine's registry: the module is loaded as an ES module from there.
bool registry_has_fetched(Host::GlobalObject* global, std::string_view filename)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    JSValue entry = registry_entry(global, JSC::jsString(vm, to_wtf(filename)));
    if (!entry)
        return false;
    JSValue state = entry.get(global, name(vm, "state"_s));
    scope.clearException();
    return state.isNumber() && state.asNumber() > 1;
}

// Module mocks and virtual modules answer require() like an import: their source goes to the
// registry, and the module is then loaded as an ES module. False when none answers.
bool hand_off_virtual_module(Host::GlobalObject* global, JSCommonJSModule* module, const WTF::String& specifier, const WTF::String& referrer, bool& handled, bool& filled)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    handled = false;
    bool was_mock = false;
    JSValue value = bridge::decode(plugins::run_virtual_module(global, specifier, was_mock));
    RETURN_IF_EXCEPTION(scope, false);
    if (!value)
        return true;
    handled = true;
    if (auto* promise = JSC::jsDynamicCast<JSC::JSPromise*>(value)) {
        if (promise->status(vm) == JSC::JSPromise::Status::Pending) {
            JSC::throwTypeError(global, scope, makeString("require() async module \""_s, specifier, "\" is unsupported. use \"await import()\" instead."_s));
            return false;
        }
        if (promise->status(vm) == JSC::JSPromise::Status::Rejected) {
            promise->markAsHandled(global);
            JSC::throwException(global, scope, promise->result(vm));
            return false;
        }
        value = promise->result(vm);
    }
    // `{ __esModule: true, default: x }` from a mock makes require give x itself.
    JSValue esm_default = plugins::es_module_default_for_require(global, value, specifier, was_mock);
    RETURN_IF_EXCEPTION(scope, false);
    if (esm_default) {
        replace_module_exports(global, module, esm_default);
        filled = true;
        return true;
    }
    JSValue source = plugins::virtual_module_source(global, value, specifier, referrer, was_mock);
    RETURN_IF_EXCEPTION(scope, false);
    if (!source || JSC::jsDynamicCast<JSC::JSPromise*>(source)) {
        JSC::throwTypeError(global, scope, makeString("require() async module \""_s, specifier, "\" is unsupported. use \"await import()\" instead."_s));
        return false;
    }
    if (registry_entry(global, JSC::jsString(vm, specifier)))
        return true;
    JSValue provide = global->moduleLoader()->get(global, name(vm, "provideFetch"_s));
    RETURN_IF_EXCEPTION(scope, false);
    auto call_data = JSC::getCallData(provide);
    if (call_data.type == JSC::CallData::Type::None)
        return true;
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(JSC::jsString(vm, specifier));
    arguments.append(source);
    JSC::call(global, provide, call_data, global->moduleLoader(), arguments);
    RETURN_IF_EXCEPTION(scope, false);
    return true;
}

// Queues the transpile of the file `specifier` names from the CommonJS module at `parent`, with the
// request load_into_module would make for it. Silent: a specifier that does not resolve, a file
// loaded or queued already, or one another hook loads is passed over. False when an exception
// stopped it.
bool look_ahead_require(Host::GlobalObject* global, VirtualMachine& machine, JSC::JSMap* map, std::string_view parent, std::string_view specifier)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (specifier.starts_with("node:") || specifier.starts_with("kiv:") || BuiltinModuleAlias::get_runtime(specifier))
        return true;
    module_loader::ResolveOutcome outcome;
    logger::Log& log = module_loader::vm_resolver_log(machine);
    log.reset();
    AnyErrorCode error = module_loader::resolve_specifier(machine, outcome, specifier, parent, false, true);
    log.reset();
    if (error || !outcome.query.empty() || !outcome.path.starts_with('/'))
        return true;
    const std::string& path = outcome.path;
    if (module_loader::AsyncTranspileJob::has_look_ahead(path))
        return true;
    std::string_view extension = path::extension(path);
    ExtensionHook hook = find_extension_hook(extension.empty() ? std::string_view(".js") : extension);
    // Files a script's hook, the addon loader or the JSON parse loads are not transpiled.
    if (hook.kind == ExtensionHook::Kind::custom || hook.kind == ExtensionHook::Kind::napi || hook.kind == ExtensionHook::Kind::json)
        return true;
    bool loaded = map && map->has(global, JSC::jsString(vm, to_wtf(path)));
    RETURN_IF_EXCEPTION(scope, false);
    if (loaded || registry_has_fetched(global, path))
        return true;
    module_loader::SourceCodeRequest request;
    request.specifier = path;
    request.referrer = parent;
    request.allow_promise = false;
    request.from_require = true;
    if (ast::Loader hinted = loader_of_hook(hook.kind); hinted != ast::Loader::none)
        request.loader_hint = static_cast<uint8_t>(static_cast<uint8_t>(hinted) + 1);
    request.look_ahead = true;
    module_loader::ResolvedSourceResult ignored;
    module_loader::transpile_source_code(global, request, ignored);
    RETURN_IF_EXCEPTION(scope, false);
    return true;
}

// The text of a loaded CommonJS module without its wrapper, for an overridden `_compile`.
WTF::String unwrapped_body(const module_loader::ResolvedSource& source)
{
    WTF::String text = to_wtf(source.source_code);
    return source.is_commonjs_module ? loader_body(text) : text;
}

}  // namespace

// The look-ahead of a CommonJS module this load transpiled: its literal requires, and those of the
// look-ahead records finished since (so it runs ahead of the requires, not one level at a time).
void look_ahead_requires(Host::GlobalObject* global, std::string_view filename, std::string_view code,
    const std::vector<std::string>* parsed_requires)
{
    VirtualMachine* machine = global->virtualMachine();
    std::string_view parent = filename.substr(0, filename.find('?'));
    if (!machine || !parent.starts_with('/'))
        return;
    // When no look-ahead could start, spare the scan and the resolutions.
    if (env_var::KIV_FEATURE_FLAG_DISABLE_ASYNC_TRANSPILER() || machine->hot_reloader || plugins::plugins_registered())
        return;
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    JSC::JSMap* map = require_map(global);
    using module_loader::AsyncTranspileJob;
    bool going = true;
    // The module's own requires first: they come soonest. A full table keeps the rest for later.
    if (AsyncTranspileJob::mark_children_looked_ahead(parent)) {
        std::vector<std::string_view> specifiers;
        if (parsed_requires)
            specifiers.assign(parsed_requires->begin(), parsed_requires->end());
        else
            specifiers = scan_literal_requires(code);
        for (size_t i = 0; i < specifiers.size() && going; ++i) {
            if (!AsyncTranspileJob::look_ahead_has_room()) {
                AsyncTranspileJob::LookAheadChildren rest {std::string(parent), {}};
                for (; i < specifiers.size(); ++i)
                    rest.specifiers.emplace_back(specifiers[i]);
                AsyncTranspileJob::defer_look_ahead_children(std::move(rest));
                break;
            }
            going = look_ahead_require(global, *machine, map, parent, specifiers[i]);
        }
    }
    while (going && AsyncTranspileJob::look_ahead_has_room()) {
        std::vector<AsyncTranspileJob::LookAheadChildren> more = AsyncTranspileJob::take_look_ahead_children();
        if (more.empty())
            break;
        for (size_t k = 0; k < more.size() && going; ++k) {
            auto& children = more[k];
            for (size_t i = 0; i < children.specifiers.size() && going; ++i) {
                if (!AsyncTranspileJob::look_ahead_has_room()) {
                    children.specifiers.erase(children.specifiers.begin(), children.specifiers.begin() + ptrdiff_t(i));
                    for (; k < more.size(); ++k)
                        AsyncTranspileJob::defer_look_ahead_children(std::move(more[k]));
                    going = false;
                    break;
                }
                going = look_ahead_require(global, *machine, map, children.parent, children.specifiers[i]);
            }
        }
    }
    if (JSC::Exception* exception = scope.exception(); exception && !vm.isTerminationException(exception))
        scope.clearException();
}

bool is_commonjs_record(std::string_view key, const module_loader::ResolvedSource& source, std::optional<ExportScan>* scanned)
{
    if (source.is_commonjs_module)
        return true;
    if (source.tag == module_loader::ResolvedSourceTag::JsonText || source.tag == module_loader::ResolvedSourceTag::EsmByType)
        return false;
    std::string_view path = key.substr(0, key.find('?'));
    std::string_view extension = path::extension(path);
    if (extension == ".mjs" || extension == ".mts")
        return false;
    // Text the transpiler printed as an ES module stays one; only plain JavaScript taken as written
    // is decided here.
    if (source.register_source_map)
        return false;
    if (extension == ".cjs" || source.tag == module_loader::ResolvedSourceTag::CommonJsByType)
        return true;
    if (!extension.empty() && extension != ".js")
        return false;
    module_loader::ModuleType type = package_type_of(path);
    if (type == module_loader::ModuleType::commonjs)
        return true;
    // Even in a package of type "module", a file that only uses the CommonJS names runs as CommonJS
    // (its `__esModule` marker is then ignored, see `declared_es_module`).
    ExportScan scan = scan_commonjs_exports(source.source_code);
    bool commonjs = looks_like_commonjs(scan);
    if (scanned)
        *scanned = std::move(scan);
    return commonjs;
}

bool declared_es_module(std::string_view key, const module_loader::ResolvedSource& source)
{
    if (source.tag == module_loader::ResolvedSourceTag::EsmByType)
        return true;
    std::string_view path = key.substr(0, key.find('?'));
    std::string_view extension = path::extension(path);
    return (extension == ".js" || extension == ".ts") && package_type_of(path) == module_loader::ModuleType::esm;
}

namespace {

// A script's `require.extensions` hook loading `module`: hook(module, filename) with `this` = module;
// the module then counts as evaluated.
LoadOutcome load_by_custom_extension(Host::GlobalObject* global, JSValue hook, JSCommonJSModule* module, JSValue filename_value)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    auto call_data = JSC::getCallData(hook);
    if (call_data.type == JSC::CallData::Type::None) {
        JSC::throwTypeError(global, scope, "require.extension is not a function"_s);
        return LoadOutcome::failed;
    }
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(module);
    arguments.append(filename_value);
    JSC::call(global, hook, call_data, module, arguments);
    RETURN_IF_EXCEPTION(scope, LoadOutcome::failed);
    module->m_evaluated = true;
    return LoadOutcome::filled;
}

}  // namespace

JSValue call_process_dlopen(Host::GlobalObject* global, JSValue module, JSValue filename)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue process = global->get(global, name(vm, "process"_s));
    RETURN_IF_EXCEPTION(scope, {});
    JSValue dlopen = process.isObject() ? process.get(global, name(vm, "dlopen"_s)) : JSC::jsUndefined();
    RETURN_IF_EXCEPTION(scope, {});
    auto call_data = JSC::getCallData(dlopen);
    if (call_data.type == JSC::CallData::Type::None) {
        JSC::throwException(global, scope, JSC::createError(global, "Native addons (process.dlopen) are not available in this build"_s));
        return {};
    }
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(module);
    arguments.append(filename);
    RELEASE_AND_RETURN(scope, JSC::call(global, dlopen, call_data, process, arguments));
}

LoadOutcome load_into_module(Host::GlobalObject* global, JSCommonJSModule* module, std::string_view filename, std::string_view type_attribute, ExtensionHook::Kind forced, JSValue compile_filename_argument)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    std::string_view path = filename.substr(0, filename.find('?'));
    std::string_view extension = path::extension(path);
    JSValue filename_value = JSC::jsString(vm, to_wtf(filename));
    bool from_extension_function = forced != ExtensionHook::Kind::none;
    // A hook that replaced the module's `_compile` and then called the built-in handler (ts-node,
    // coverage instrumenters) gets the file's own text, as node's handler reads it: compiling it
    // is the hook's work.
    if (from_extension_function && module->m_overriddenCompile && (forced == ExtensionHook::Kind::js || forced == ExtensionHook::Kind::ts)) {
        Maybe<std::string> text = sys::read_file_at(AT_FDCWD, path);
        if (!text) {
            JSC::throwException(global, scope, JSC::createError(global, makeString("Cannot load \""_s, to_wtf(filename), "\""_s)));
            return LoadOutcome::failed;
        }
        call_compile_hook(global, module, module->m_overriddenCompile.get(), bridge::string_from_utf8(*text), compile_filename_argument,
                          "overridden module._compile is not a function (called from overridden Module._extensions)"_s);
        RETURN_IF_EXCEPTION(scope, LoadOutcome::failed);
        return LoadOutcome::filled;
    }
    if (!from_extension_function) {
        ExtensionHook hook = find_extension_hook(extension.empty() ? std::string_view(".js") : extension);
        if (hook.kind == ExtensionHook::Kind::custom) {
            RELEASE_AND_RETURN(scope, load_by_custom_extension(global, hook.function, module, filename_value));
        }
        if (hook.kind == ExtensionHook::Kind::napi) {
            call_process_dlopen(global, module, filename_value);
            RETURN_IF_EXCEPTION(scope, LoadOutcome::failed);
            module->m_evaluated = true;
            return LoadOutcome::filled;
        }
        forced = hook.kind;
    }

    std::string referrer;
    if (JSValue parent = module->parent(); parent.isObject()) {
        if (auto* parent_module = JSC::jsDynamicCast<JSCommonJSModule*>(parent); parent_module && parent_module->m_filename.get().isString())
            referrer = to_std(parent_module->m_filename.get().toWTFString(global));
        RETURN_IF_EXCEPTION(scope, LoadOutcome::failed);
    }
    if (!from_extension_function) {
        bool handled = false;
        bool filled = false;
        hand_off_virtual_module(global, module, to_wtf(filename), to_wtf(referrer.empty() ? std::string_view("undefined") : std::string_view(referrer)), handled, filled);
        RETURN_IF_EXCEPTION(scope, LoadOutcome::failed);
        if (filled)
            return LoadOutcome::filled;
        if (handled)
            return LoadOutcome::es_module;
        if (registry_has_fetched(global, filename) || registry_has_fetched(global, typed_json_key(filename)))
            return LoadOutcome::es_module;
    }
    // Isolated test runs: a file an earlier global object of this VM loaded is not read again.
    if (!from_extension_function && type_attribute.empty() && module_loader::isolation_cache_applies(false)) {
        WTF::String key = to_wtf(filename);
        if (JSC::SourceProvider* cached = module_loader::IsolationSourceProviderCache::get(vm, key)) {
            if (cached->sourceType() == JSC::SourceProviderSourceType::Program) {
                if (module->attachCachedProvider(global, *cached)) {
                    module->m_ignoreESModuleAnnotation = declared_es_module(filename, {});
                    module->evaluate(global, module->m_dirname.get(), module->m_filename.get());
                    RETURN_IF_EXCEPTION(scope, LoadOutcome::failed);
                    return LoadOutcome::filled;
                }
            } else if (!registry_entry(global, JSC::jsString(vm, key))) {
                global->moduleLoader()->provideFetch(global, JSC::jsString(vm, key), JSC::SourceCode(WTF::Ref<JSC::SourceProvider>(*cached)));
                RETURN_IF_EXCEPTION(scope, LoadOutcome::failed);
                return LoadOutcome::es_module;
            }
        }
    }
    module_loader::SourceCodeRequest request;
    request.specifier = filename;
    if (!referrer.empty())
        request.referrer = referrer;
    if (!type_attribute.empty())
        request.type_attribute = type_attribute;
    request.allow_promise = false;
    request.from_require = !from_extension_function;
    if (ast::Loader hinted = loader_of_hook(forced); hinted != ast::Loader::none)
        request.loader_hint = static_cast<uint8_t>(static_cast<uint8_t>(hinted) + 1);
    module_loader::ResolvedSourceResult result;
    module_loader::transpile_source_code(global, request, result);
    RETURN_IF_EXCEPTION(scope, LoadOutcome::failed);
    if (!result.success) {
        JSValue error = bridge::decode(result.error_value);
        JSC::throwException(global, scope, error ? error : JSC::createError(global, makeString("Cannot load \""_s, to_wtf(filename), "\""_s)));
        return LoadOutcome::failed;
    }
    module_loader::ResolvedSource& source = result.source;
    if (source.is_commonjs_module && source.freshly_transpiled && !from_extension_function) {
        look_ahead_requires(global, filename, source.source_code, source.literal_requires ? &*source.literal_requires : nullptr);
        RETURN_IF_EXCEPTION(scope, LoadOutcome::failed);
    }
    switch (source.tag) {
    case module_loader::ResolvedSourceTag::ObjectExports:
    case module_loader::ResolvedSourceTag::DefaultExport: {
        JSValue value = bridge::decode(source.export_value);
        if (!value) {
            JSC::throwException(global, scope, JSC::createSyntaxError(global, "Failed to parse Object"_s));
            return LoadOutcome::failed;
        }
        module->setExportsObject(vm, value);
        module->m_evaluated = true;
        return LoadOutcome::filled;
    }
    case module_loader::ResolvedSourceTag::CustomExtension: {
        if (from_extension_function) {
            // The loader found a custom hook for a file a default hook was asked to load.
            JSC::throwException(global, scope, JSC::createSyntaxError(global, "Recursive extension. This is a bug in Kiv"_s));
            return LoadOutcome::failed;
        }
        // A hook the loader matched on a longer suffix of the name (".d.txt").
        JSValue hook = source.custom_extension ? JSValue(static_cast<JSC::JSObject*>(source.custom_extension)) : JSC::jsUndefined();
        RELEASE_AND_RETURN(scope, load_by_custom_extension(global, hook, module, filename_value));
    }
    case module_loader::ResolvedSourceTag::JsonText: {
        // The engine's parse error names the fault; the file is added in front of it. Bytes that
        // are not UTF-8 read as U+FFFD, as in the other data files.
        JSValue parsed = JSC::JSONParseWithException(global, bridge::string_from_utf8(source.source_code));
        if (JSC::Exception* exception = scope.exception()) {
            scope.clearException();
            WTF::String detail = exception->value().toWTFStringForConsole(global);
            scope.clearException();
            if (detail.startsWith("SyntaxError: "_s))
                detail = detail.substring(13);
            JSC::throwException(global, scope, JSC::createSyntaxError(global, makeString(to_wtf(filename), ": "_s, detail)));
            return LoadOutcome::failed;
        }
        if (!parsed) {
            JSC::throwException(global, scope, JSC::createSyntaxError(global, makeString(to_wtf(filename), ": JSON Parse error"_s)));
            return LoadOutcome::failed;
        }
        module->setExportsObject(vm, parsed);
        module->m_evaluated = true;
        return LoadOutcome::filled;
    }
    default:
        break;
    }
    // A file that require() reaches is CommonJS unless its form says ES module.
    std::optional<ExportScan> scan;
    bool commonjs = is_commonjs_record(filename, source, &scan);
    if (!commonjs && !source.register_source_map && source.tag != module_loader::ResolvedSourceTag::EsmByType && extension != ".mjs") {
        if (!scan)
            scan = scan_commonjs_exports(source.source_code);
        commonjs = !scan->has_module_syntax;
    }
    if (!commonjs) {
        // Hand the text already loaded to the engine's registry, so the synchronous load that
        // follows does not fetch (and maybe transpile on the pool) the file again.
        hand_off_es_module_source(global, filename, source);
        RETURN_IF_EXCEPTION(scope, LoadOutcome::failed);
        return LoadOutcome::es_module;
    }
    // A module's own `_compile` counts when an extension function loads it; one assigned to
    // `Module.prototype._compile` counts for every CommonJS file.
    JSValue compile;
    if (from_extension_function && module->m_overriddenCompile)
        compile = module->m_overriddenCompile.get();
    else if (JSValue hook = CommonJSState::of(global)->prototypeCompile.get(); hook && !module->m_overriddenCompile)
        compile = hook;
    if (compile) {
        call_compile_hook(global, module, compile, unwrapped_body(source), compile_filename_argument, "overridden module._compile is not a function (called from overridden Module._extensions)"_s);
        RETURN_IF_EXCEPTION(scope, LoadOutcome::failed);
        return LoadOutcome::filled;
    }
    module->evaluateFromResolvedSource(global, filename, source);
    RETURN_IF_EXCEPTION(scope, LoadOutcome::failed);
    return LoadOutcome::filled;
}

// --- require itself ---

JSValue overridable_require(Host::GlobalObject* global, JSCommonJSModule* caller, JSValue original_id, JSValue options, size_t argument_count)
{
    return overridable_require(global, CommonJSState::of(global), caller, original_id, options, argument_count);
}

JSValue overridable_require(Host::GlobalObject* global, CommonJSState* state, JSCommonJSModule* caller, JSValue original_id, JSValue options, size_t argument_count)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // A replaced `Module._load` answers every require (Node's require calls it), except the one the
    // default `_load` makes itself.
    if (!std::exchange(state->skipLoadOverrideOnce, false) && state->loadOverride) {
        JSValue load = state->loadOverride.get();
        auto call_data = JSC::getCallData(load);
        if (call_data.type == JSC::CallData::Type::None) {
            JSC::throwTypeError(global, scope, "Module._load is not a function"_s);
            return {};
        }
        JSC::MarkedArgumentBuffer arguments;
        arguments.append(original_id);
        arguments.append(caller);
        arguments.append(JSC::jsBoolean(false));
        RELEASE_AND_RETURN(scope, JSC::call(global, load, call_data, node_module_object(global), arguments));
    }
    JSC::JSMap* map = state->requireMap.get();
    auto link_existing = [&](JSValue existing) -> JSValue {
        auto* module = JSC::jsDynamicCast<JSCommonJSModule*>(existing);
        if (!module) {
            // A value a script stored in require.cache: its exports are read as they are.
            if (!existing.isObject())
                return JSC::jsUndefined();
            RELEASE_AND_RETURN(scope, existing.get(global, name(vm, "exports"_s)));
        }
        JSValue children = evaluate_commonjs_module(global, module, caller);
        RETURN_IF_EXCEPTION(scope, {});
        if (module->m_bodyRunning) {
            mark_circular_exports(global, module);
            RETURN_IF_EXCEPTION(scope, {});
        }
        if (auto* array = JSC::jsDynamicCast<JSC::JSArray*>(children)) {
            bool present = false;
            for (unsigned i = 0; i < array->length() && !present; ++i)
                present = array->getIndexQuickly(i) == JSValue(module);
            if (!present)
                array->push(global, module);
            RETURN_IF_EXCEPTION(scope, {});
        }
        RELEASE_AND_RETURN(scope, module->exportsObject(global));
    };

    // A bare or "node:" name of a built-in module, with nothing that could answer it otherwise (a
    // replaced `Module._resolveFilename`, a plugin, a virtual module, `paths`): its exports at once,
    // the answer the resolve below would reach on every require of an already loaded module.
    const bool plain_request = original_id.isString() && options.isUndefined() && !state->resolveFilenameOverride && !plugins::may_answer(global);
    if (plain_request) {
        WTF::String text = JSC::asString(original_id)->value(global);
        RETURN_IF_EXCEPTION(scope, {});
        // Built-in names are ASCII, so an 8-bit string's bytes are its UTF-8.
        std::optional<BuiltinModuleAlias> alias;
        std::string_view request;
        // Paths are never built-in names: no table lookup for them.
        if (text.is8Bit() && !text.startsWith('.') && !text.startsWith('/')) {
            request = std::string_view(reinterpret_cast<const char*>(text.span8().data()), text.length());
            alias = BuiltinModuleAlias::get_runtime(request);
        }
        if (alias && alias->path.starts_with("node:") && services().builtin_module_exports) {
            // A bare name a script stored in require.cache is read from there, as below.
            if (request != alias->path) {
                bool cached = map->has(global, original_id);
                RETURN_IF_EXCEPTION(scope, {});
                if (cached)
                    return link_existing(map->get(global, original_id));
            }
            JSValue exports = services().builtin_module_exports(global, alias->path);
            RETURN_IF_EXCEPTION(scope, {});
            if (exports && !exports.isNumber())
                return exports;
        }
    }
    JSValue from = caller->m_filename.get();
    // A request this module resolved before answers with the same file while require.cache holds
    // it, as node's cache of resolutions does, without walking the resolver again.
    const bool memo_usable = plain_request && from && from.isString();
    if (memo_usable) {
        JSC::JSMap* memo = caller->m_resolved.get();
        if (memo && caller->m_resolvedFrom.get() == from) {
            JSValue filename = memo->get(global, original_id);
            RETURN_IF_EXCEPTION(scope, {});
            if (filename.isString()) {
                JSValue existing = map->get(global, filename);
                RETURN_IF_EXCEPTION(scope, {});
                if (!existing.isUndefined())
                    return link_existing(existing);
                // Gone from require.cache: resolved afresh, as node does.
                memo->remove(global, original_id);
                RETURN_IF_EXCEPTION(scope, {});
            }
        }
    }
    JSValue paths = paths_option(global, options);
    RETURN_IF_EXCEPTION(scope, {});
    JSValue id = resolve_sync(global, original_id, from ? from : JSC::jsUndefined(), false, paths);
    RETURN_IF_EXCEPTION(scope, {});
    if (!id.isString()) {
        JSC::throwException(global, scope, id);
        return {};
    }
    WTF::String id_text = JSC::asString(id)->value(global);
    RETURN_IF_EXCEPTION(scope, {});
    // Only files: a built-in answers at once anyway, and the memo is checked against require.cache.
    if (memo_usable && id_text.startsWith('/')) {
        JSC::JSMap* memo = caller->m_resolved.get();
        if (!memo || caller->m_resolvedFrom.get() != from) {
            memo = JSC::JSMap::create(vm, global->mapStructure());
            caller->m_resolved.set(vm, caller, memo);
            caller->m_resolvedFrom.set(vm, caller, from);
        }
        memo->set(global, original_id, id);
        RETURN_IF_EXCEPTION(scope, {});
    }

    if (id_text.startsWith("node:"_s)) {
        if (id_text != original_id.toWTFString(global) && map->has(global, original_id))
            return link_existing(map->get(global, original_id));
        RETURN_IF_EXCEPTION(scope, {});
        JSValue exports;
        if (services().builtin_module_exports)
            exports = services().builtin_module_exports(global, to_std(id_text));
        RETURN_IF_EXCEPTION(scope, {});
        if (!exports && id_text == "node:module"_s)
            exports = node_module_object(global);
        if (!exports || (exports.isNumber() && exports.asNumber() == -1)) {
            if (exports && exports.isNumber()) {
                auto* module = JSCommonJSModule::createWithExports(global, JSC::asString(id), JSC::constructEmptyObject(global), false, caller);
                if (load_es_module_into(global, module, id))
                    return module->exportsObject(global);
                return {};
            }
            JSC::throwException(global, scope, JSC::createError(global, "Failed to fetch builtin module"_s));
            return {};
        }
        return exports;
    }
    if (map->has(global, id))
        return link_existing(map->get(global, id));
    RETURN_IF_EXCEPTION(scope, {});
    if (id_text.endsWith(".node"_s)) {
        // A native addon: process.dlopen fills the module, which is cached only once that worked.
        auto* addon = JSCommonJSModule::createWithExports(global, JSC::asString(id), JSC::constructEmptyObject(global), true, caller);
        RETURN_IF_EXCEPTION(scope, {});
        call_process_dlopen(global, addon, id);
        RETURN_IF_EXCEPTION(scope, {});
        map->set(global, id, addon);
        RELEASE_AND_RETURN(scope, addon->exportsObject(global));
    }
    if (id_text == "kiv:test"_s) {
        // The test runner's module for this file.
        JSValue kiv = global->get(global, name(vm, "Kiv"_s));
        RETURN_IF_EXCEPTION(scope, {});
        JSValue jest = kiv.isObject() ? kiv.get(global, name(vm, "jest"_s)) : JSC::jsUndefined();
        RETURN_IF_EXCEPTION(scope, {});
        auto call_data = JSC::getCallData(jest);
        if (call_data.type != JSC::CallData::Type::None) {
            JSC::MarkedArgumentBuffer arguments;
            arguments.append(from ? from : JSC::jsUndefined());
            RELEASE_AND_RETURN(scope, JSC::call(global, jest, call_data, kiv, arguments));
        }
    }
    if (id_text == "kiv:wrap"_s) {
        // The helper module lowered code takes its runtime helpers from: an ES module, the same
        // instance `import` gets, so CommonJS output can destructure it from require. It gets no
        // CommonJS record of its own in require.cache.
        auto* module = JSCommonJSModule::createWithExports(global, JSC::asString(id), JSC::constructEmptyObject(global), false, caller);
        RETURN_IF_EXCEPTION(scope, {});
        if (!load_es_module_into(global, module, id))
            return {};
        RELEASE_AND_RETURN(scope, module->exportsObject(global));
    }
    // Built-in ids without "node:" ("kiv:jsc", "abort-controller", "utf-8-validate"...); a resolved
    // file is an absolute path and never one.
    if (!id_text.startsWith('/')) {
        JSValue exports;
        if (services().builtin_module_exports)
            exports = services().builtin_module_exports(global, to_std(id_text));
        RETURN_IF_EXCEPTION(scope, {});
        if (exports && !exports.isNumber())
            return exports;
    }

    auto* module = JSCommonJSModule::createWithExports(global, JSC::asString(id), JSC::constructEmptyObject(global), false, caller);
    RETURN_IF_EXCEPTION(scope, {});
    map->set(global, id, module);
    RETURN_IF_EXCEPTION(scope, {});

    std::string type_attribute;
    if (argument_count >= 2 && options.isObject()) {
        JSValue type = options.get(global, name(vm, "type"_s));
        RETURN_IF_EXCEPTION(scope, {});
        if (type.isString())
            type_attribute = to_std(type.toWTFString(global));
    }
    LoadOutcome outcome = load_into_module(global, module, to_std(id_text), type_attribute, ExtensionHook::Kind::none, id);
    if (scope.exception()) {
        scope.release();
        remove_from_require_map_and_rethrow(global, id);
        return {};
    }
    if (outcome == LoadOutcome::es_module) {
        if (!load_es_module_into(global, module, id)) {
            scope.release();
            remove_from_require_map_and_rethrow(global, id);
            return {};
        }
        RELEASE_AND_RETURN(scope, module->exportsObject(global));
    }
    return link_existing(module);
}

JSValue resolve_filename_without_override(Host::GlobalObject* global, JSValue request, JSValue parent, JSValue options)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue from = JSC::jsUndefined();
    if (parent.isObject()) {
        from = parent.get(global, name(vm, "filename"_s));
        RETURN_IF_EXCEPTION(scope, {});
    }
    JSValue paths = paths_option(global, options);
    RETURN_IF_EXCEPTION(scope, {});
    RELEASE_AND_RETURN(scope, JSValue::decode(module_loader::resolve_sync_without_override(global, request, from, false, false, paths)));
}

void* custom_extension_hook(std::string_view extension)
{
    ExtensionHook hook = find_extension_hook(extension);
    return hook.kind == ExtensionHook::Kind::custom ? hook.function : nullptr;
}

void clear_require_map(Host::GlobalObject* global)
{
    CommonJSState* state = CommonJSState::of(global);
    state->requireMap->clear(global);
    state->importedNames->clear(global);
}

JSC::JSMap* require_map(Host::GlobalObject* global)
{
    return CommonJSState::of(global)->requireMap.get();
}

bool is_commonjs_module_key(Host::GlobalObject* global, const WTF::String& key)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    // No CommonJS state made yet: no CommonJS module either.
    JSC::JSCell* made = global->lazyValueIfMade(state_value_id);
    auto* state = made ? JSC::jsDynamicCast<CommonJSState*>(made) : nullptr;
    JSC::JSMap* map = state ? state->requireMap.get() : nullptr;
    if (!map)
        return false;
    auto* module = JSC::jsDynamicCast<JSCommonJSModule*>(map->get(global, JSC::jsString(vm, key)));
    if (scope.exception()) {
        scope.clearException();
        return false;
    }
    if (!module)
        return false;
    // An ES module that `require` loaded keeps its namespace as its exports.
    JSValue exports = module->exportsObject(global);
    if (scope.exception()) {
        scope.clearException();
        return false;
    }
    return !(exports.isCell() && exports.asCell()->type() == JSC::ModuleNamespaceObjectType);
}

}  // namespace kiv::commonjs
