// `Kiv.plugin`, its builder (`onLoad`, `onResolve`, `module`), `Kiv.plugin.clearAll`, the runs of
// the load and resolve callbacks, the virtual module table's lookups and the loader's plugin steps.

#include "module/plugins/runtime_plugins.h"

#include <string_view>

#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/JSInternalPromise.h>
#include <JavaScriptCore/JSMap.h>
#include <JavaScriptCore/JSMapInlines.h>
#include <JavaScriptCore/JSModuleLoader.h>
#include <JavaScriptCore/JSPromise.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <JavaScriptCore/RegExpObject.h>
#include <wtf/URL.h>

#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "engine/kiv_namespace.h"
#include "module/plugins/module_mocks.h"
#include "module/plugins/plugin_state.h"
#include "module/script_resolution.h"
#include "resolver/builtin_module_names.h"
#include "resolver/specifier_entry.h"
#include "toolchain/ast.h"

namespace kiv {

using JSC::JSValue;

namespace plugins {

namespace {

JSC::Identifier name_of(JSC::VM& vm, ASCIILiteral name) { return JSC::Identifier::fromString(vm, name); }

// Gives the empty encoded value with the exception pending, which is how a host function reports a
// throw, so a caller can write `return throw_error(...)`.
JSC::EncodedJSValue throw_error(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, const WTF::String& message)
{
    JSC::throwException(global, scope, JSC::createError(global, message));
    return {};
}

// The global object whose registries a registration goes to.
Host::GlobalObject* target_global(JSC::JSGlobalObject* lexical)
{
    return Host::defaultGlobalObject(lexical);
}

// "^([/@a-zA-Z0-9_\-]+)$"
bool is_valid_namespace(const WTF::String& name)
{
    // The pattern's "+" needs at least one character, and the loop below would accept an empty
    // name.
    if (name.isEmpty())
        return false;
    for (unsigned i = 0; i < name.length(); i++) {
        char16_t c = name[i];
        // ':' must stay out, because `resolve_with_plugins` joins namespace and path with it. '/'
        // and '@' pass, so "@scope/name" is a valid namespace.
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '@' || c == '_' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

// `builder.module` refuses the names of built-in modules, bare and with "node:" before them.
bool is_builtin_module_name(const WTF::String& id)
{
    // A WTF string stores either 8-bit or 16-bit characters, and only the span of its own width
    // may be read. Each branch hands over a view of the stored characters without converting them.
    if (id.is8Bit())
        return builtin_modules::is_builtin_module(std::string_view(reinterpret_cast<const char*>(id.span8().data()), id.length()));
    return builtin_modules::is_builtin_module(std::u16string_view(reinterpret_cast<const char16_t*>(id.span16().data()), id.length()));
}

// A promise's fulfilled value replaces it; a pending or rejected promise stays as it is.
JSValue settled_value(JSC::VM& vm, JSValue value, bool& unsettled)
{
    // Written on each call, so a caller never reads a flag left from before. When it comes back
    // true, the returned value is the promise itself and the caller must pass it on rather than
    // inspect it as a result.
    unsettled = false;
    if (auto* promise = JSC::jsDynamicCast<JSC::JSPromise*>(value)) {
        if (promise->status(vm) == JSC::JSPromise::Status::Fulfilled)
            return promise->result(vm);
        unsettled = true;
    }
    return value;
}

// The filters and callbacks of the group `registry` runs for `name_space`, copied under the lock and
// kept alive for the run (a callback may clear the registries); false when there are none.
bool snapshot(PluginState* state, const PluginCallbackRegistry& registry, const WTF::String& name_space, JSC::MarkedArgumentBuffer& out)
{
    // Held only for the copy. The locker is released on return, before a filter or callback runs.
    WTF::Locker locker { state->lock() };
    const PluginGroup* group = registry.group_for_run(name_space);
    if (!group || group->filters.isEmpty())
        return false;
    for (size_t i = 0; i < group->filters.size(); i++) {
        // Filters sit at even places and their callbacks right after them, in the order the group
        // holds them: three registrations give six entries, with pairs starting at 0, 2 and 4. The
        // runs step by two and depend on this layout.
        out.append(group->filters[i].get());
        out.append(group->callbacks[i].get());
    }
    return true;
}

// Calls the callback of the pair at `i` of a snapshot with `{ path }` (and `importer` when given) if
// the pair's filter matches `path`; the empty value when it does not match or an exception is pending.
JSValue call_if_matching(Host::GlobalObject* global, const JSC::MarkedArgumentBuffer& entries, size_t i, const WTF::String& path, const WTF::String* importer)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // The stored pattern is matched from offset 0, not through the script's RegExp object, so that
    // object's `lastIndex` is neither read nor moved and repeated runs give the same answer.
    JSC::MatchResult match = JSC::jsCast<JSC::RegExp*>(entries.at(i))->match(global, path, 0);
    RETURN_IF_EXCEPTION(scope, {});
    // An empty match still counts as a match; only "not found" skips the callback.
    if (!match)
        return {};
    JSValue callback = entries.at(i + 1);
    JSC::JSObject* argument = JSC::constructEmptyObject(global);
    argument->putDirect(vm, name_of(vm, "path"_s), JSC::jsString(vm, path));
    if (importer)
        argument->putDirect(vm, name_of(vm, "importer"_s), JSC::jsString(vm, *importer));
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(argument);
    // A callback that returns nothing gives undefined here, which differs from the empty value for
    // "no match". The callers rely on that difference, and they must check for an exception before
    // reading an empty value as "no match".
    RELEASE_AND_RETURN(scope, JSC::call(global, callback, JSC::getCallData(callback), JSC::jsUndefined(), arguments));
}

enum class Kind : uint8_t { load, resolve };

// Shared body of `onLoad` and `onResolve`; `kind` picks the registry and the method name used in
// messages. Every argument is checked before the registry is touched, so a refused call leaves no
// partial registration.
JSC::EncodedJSValue register_callback(JSC::JSGlobalObject* lexical, JSC::CallFrame* frame, Kind kind)
{
    JSC::VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    ASCIILiteral method = kind == Kind::load ? "onLoad"_s : "onResolve"_s;
    if (frame->argumentCount() < 2)
        return throw_error(lexical, scope, makeString(method, "() requires at least 2 arguments"_s));
    // A primitive is boxed and then normally fails the filter check below, while null and
    // undefined throw right here.
    JSC::JSObject* options = frame->uncheckedArgument(0).toObject(lexical);
    RETURN_IF_EXCEPTION(scope, {});
    // A property read can run a getter of the script, so each one is followed by an exception
    // check.
    JSValue filter = options->get(lexical, name_of(vm, "filter"_s));
    RETURN_IF_EXCEPTION(scope, {});
    auto* regexp = JSC::jsDynamicCast<JSC::RegExpObject*>(filter);
    if (!regexp)
        return throw_error(lexical, scope, makeString(method, "() expects first argument to be an object with a filter RegExp"_s));
    JSValue name_space_value = options->get(lexical, name_of(vm, "namespace"_s));
    RETURN_IF_EXCEPTION(scope, {});
    WTF::String name_space;
    // A `namespace` that is not a string is ignored, and the callback is then registered with the
    // null string, meaning no namespace. Only strings go through the validity check.
    if (name_space_value.isString()) {
        name_space = name_space_value.toWTFString(lexical);
        RETURN_IF_EXCEPTION(scope, {});
        if (!is_valid_namespace(name_space))
            return throw_error(lexical, scope, "namespace can only contain letters, numbers, dashes, or underscores"_s);
    }
    JSValue callback = frame->uncheckedArgument(1);
    if (!callback.isCallable())
        return throw_error(lexical, scope, makeString(method, "() expects second argument to be a function"_s));

    Host::GlobalObject* global = target_global(lexical);
    if (!global)
        return throw_error(lexical, scope, "plugins need the runtime's global object"_s);
    PluginState* state = PluginState::of(global);
    // Stores the compiled pattern rather than the RegExp object, so later changes to the object's
    // properties have no effect on matching.
    state->append(vm, kind == Kind::load ? state->load_registry : state->resolve_registry, regexp->regExp(), JSC::asObject(callback), name_space);
    // `run_on_load_for_specifier` and `resolve_step` ask for the runner before they look at any
    // callback, so without this step the loader would pass over the new registration.
    set_plugin_runner(global);
    // Returning the builder the method was called on allows chains such as
    // `builder.onLoad(...).onResolve(...)`.
    return JSC::JSValue::encode(frame->thisValue());
}

JSC_DEFINE_HOST_FUNCTION(builderOnLoad, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    return register_callback(global, frame, Kind::load);
}

JSC_DEFINE_HOST_FUNCTION(builderOnResolve, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    return register_callback(global, frame, Kind::resolve);
}

// Checks the id and the function, stores the pair in the virtual module table, then drops what was
// loaded under that id. The function is not called here; `run_virtual_module` calls it when the
// module is loaded.
JSC_DEFINE_HOST_FUNCTION(builderModule, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    JSC::VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (frame->argumentCount() < 2)
        return throw_error(lexical, scope, "module() needs 2 arguments: a module ID and a function to call"_s);
    JSValue id_value = frame->uncheckedArgument(0);
    // The id is not coerced: a number or object is refused rather than turned into text.
    if (!id_value.isString())
        return throw_error(lexical, scope, "module() expects first argument to be a string for the module ID"_s);
    JSValue function = frame->uncheckedArgument(1);
    if (!function.isCallable())
        return throw_error(lexical, scope, "module() expects second argument to be a function"_s);
    WTF::String id = id_value.toWTFString(lexical);
    RETURN_IF_EXCEPTION(scope, {});
    if (id.isEmpty())
        return throw_error(lexical, scope, "virtual module cannot be blank"_s);
    if (is_builtin_module_name(id))
        return throw_error(lexical, scope, makeString("module() cannot be used to override builtin module \""_s, id, '"'));
    // This refuses "./x" and "../x", and also a name such as ".env", since only the first
    // character is tested.
    if (id.startsWith('.'))
        return throw_error(lexical, scope, "virtual module cannot start with \".\""_s);

    Host::GlobalObject* global = target_global(lexical);
    if (!global)
        return throw_error(lexical, scope, "plugins need the runtime's global object"_s);
    // The table entry comes before the forgetting step. If that step throws, the entry stays
    // registered although the call reports the exception.
    PluginState::of(global)->set_virtual_module(vm, id, JSC::asObject(function));
    // A module already loaded under the id is forgotten, so the next load takes the virtual one.
    forget_loaded_module(global, id);
    RETURN_IF_EXCEPTION(scope, {});
    return JSC::JSValue::encode(frame->thisValue());
}

// Validates the plugin object, builds a new builder and calls `setup(builder)` synchronously.
// Registrations take effect as `setup` makes them; if it throws halfway, those already made
// remain.
JSC_DEFINE_HOST_FUNCTION(kivPlugin, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    JSC::VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (frame->argumentCount() == 0)
        return JSC::throwVMTypeError(lexical, scope, "plugin needs at least one argument (an object)"_s);
    JSC::JSObject* options = frame->uncheckedArgument(0).getObject();
    if (!options)
        return JSC::throwVMTypeError(lexical, scope, "plugin needs an object as first argument"_s);
    JSValue setup = options->get(lexical, name_of(vm, "setup"_s));
    RETURN_IF_EXCEPTION(scope, {});
    auto setup_call = JSC::getCallData(setup);
    // Covers both a missing `setup` and one that is not callable, before the target is looked at.
    if (setup.isUndefinedOrNull() || setup_call.type == JSC::CallData::Type::None)
        return JSC::throwVMTypeError(lexical, scope, "plugin needs a setup() function"_s);
    JSC::Identifier target_name = name_of(vm, "target"_s);
    // Presence is tested apart from the value: a plugin without `target` is accepted, but one with
    // `target: undefined` is read as the text "undefined" and refused.
    bool has_target = options->hasProperty(lexical, target_name);
    RETURN_IF_EXCEPTION(scope, {});
    if (has_target) {
        JSValue target = options->get(lexical, target_name);
        RETURN_IF_EXCEPTION(scope, {});
        WTF::String text = target.toWTFString(lexical);
        RETURN_IF_EXCEPTION(scope, {});
        if (text != "node"_s && text != "kiv"_s && text != "browser"_s)
            return JSC::throwVMTypeError(lexical, scope, "plugin target must be one of 'node', 'kiv' or 'browser'"_s);
    }

    JSC::JSObject* builder = JSC::constructEmptyObject(lexical, lexical->objectPrototype(), 4);
    // The builder reports "kiv" whichever of the three targets the plugin named. With no
    // attributes set, this property can be overwritten and deleted, unlike the three methods,
    // which cannot be deleted.
    builder->putDirect(vm, target_name, JSC::jsString(vm, WTF::String("kiv"_s)), 0);
    auto not_deletable = static_cast<unsigned>(JSC::PropertyAttribute::DontDelete);
    builder->putDirect(vm, name_of(vm, "onLoad"_s), JSC::JSFunction::create(vm, lexical, 1, "onLoad"_s, builderOnLoad, JSC::ImplementationVisibility::Public), not_deletable);
    builder->putDirect(vm, name_of(vm, "onResolve"_s), JSC::JSFunction::create(vm, lexical, 1, "onResolve"_s, builderOnResolve, JSC::ImplementationVisibility::Public), not_deletable);
    builder->putDirect(vm, name_of(vm, "module"_s), JSC::JSFunction::create(vm, lexical, 1, "module"_s, builderModule, JSC::ImplementationVisibility::Public), not_deletable);

    JSC::MarkedArgumentBuffer arguments;
    arguments.append(builder);
    JSValue result = JSC::call(lexical, setup, setup_call, JSC::jsUndefined(), arguments);
    RETURN_IF_EXCEPTION(scope, {});
    // The promise of an async `setup` is handed back so that the script can await it. Any other
    // return value is dropped and the call gives undefined.
    if (JSC::jsDynamicCast<JSC::JSPromise*>(result))
        return JSC::JSValue::encode(result);
    return JSC::JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(kivPluginClearAll, (JSC::JSGlobalObject * lexical, JSC::CallFrame*))
{
    // Without a runtime global there is nothing to clear, so the call quietly gives undefined,
    // where a registration would throw.
    if (Host::GlobalObject* global = target_global(lexical))
        PluginState::of(global)->clear_all();
    return JSC::JSValue::encode(JSC::jsUndefined());
}

// Builds the function object with `clearAll` attached as a property. `register_runtime_plugins`
// passes this maker on, so the function is created for a given global object.
JSValue make_plugin_function(Host::GlobalObject* global, JSC::JSObject*)
{
    JSC::VM& vm = global->vm();
    JSC::JSFunction* plugin = JSC::JSFunction::create(vm, global, 1, "plugin"_s, kivPlugin, JSC::ImplementationVisibility::Public);
    plugin->putDirect(vm, name_of(vm, "clearAll"_s), JSC::JSFunction::create(vm, global, 1, "clearAll"_s, kivPluginClearAll, JSC::ImplementationVisibility::Public), static_cast<unsigned>(JSC::PropertyAttribute::DontDelete));
    return plugin;
}

// The namespace (null when none) and path that plugins see for `specifier`, by the resolver's rules;
// false when plugins are not offered the specifier.
bool plugin_namespace_and_path(const WTF::String& specifier, WTF::String& name_space, WTF::String& path)
{
    std::string text = bridge::utf8_from_string(specifier);
    if (!resolver::SpecifierEntry::offered_to_plugins(text))
        return false;
    auto [space, rest] = resolver::SpecifierEntry::plugin_namespace_and_path(text);
    // The null string stands for "no namespace", the same form `register_callback` stores when no
    // namespace was given.
    name_space = space.empty() ? WTF::String() : bridge::string_from_utf8(space);
    // Without a namespace the whole specifier is the path, and the original string is reused
    // instead of being converted back from UTF-8.
    path = space.empty() ? specifier : bridge::string_from_utf8(rest);
    return true;
}

}  // namespace

// ---- runs ----

EncodedJSValue run_on_load_plugins(Host::GlobalObject* global, const WTF::String& name_space, const WTF::String& path)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    PluginState* state = PluginState::of(global);
    JSC::MarkedArgumentBuffer entries;
    if (!snapshot(state, state->load_registry, name_space, entries))
        return bridge::encode(JSC::jsUndefined());
    // The first callback whose filter matches ends the run, whatever it returns. If pairs 0 and 2
    // both match, only pair 0 is called.
    for (size_t i = 0; i + 1 < entries.size(); i += 2) {
        JSValue result = call_if_matching(global, entries, i, path, nullptr);
        RETURN_IF_EXCEPTION(scope, js_value::empty);
        // An exception has been ruled out above, so the empty value can only mean that the filter
        // did not match.
        if (!result)
            continue;
        bool unsettled = false;
        result = settled_value(vm, result, unsettled);
        // Loading may be asynchronous, so a pending promise goes back to be awaited and a rejected
        // one carries its failure along. What a pending promise later yields is not checked here.
        if (unsettled)
            return bridge::encode(result);
        // Undefined and null land here too: an `onLoad` callback cannot decline a path its filter
        // matched, while an `onResolve` callback can.
        if (!result.isObject()) {
            JSC::throwTypeError(global, scope, "onLoad() expects an object returned"_s);
            return js_value::empty;
        }
        return bridge::encode(result);
    }
    return bridge::encode(JSC::jsUndefined());
}

// Unlike the load run, this one needs its answer at once and lets a callback decline. If the first
// matching callback returns undefined and the second returns `{ path }`, the second one's object
// is the result.
EncodedJSValue run_on_resolve_plugins(Host::GlobalObject* global, const WTF::String& name_space, const WTF::String& path, const WTF::String& importer)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    PluginState* state = PluginState::of(global);
    JSC::MarkedArgumentBuffer entries;
    if (!snapshot(state, state->resolve_registry, name_space, entries))
        return bridge::encode(JSC::jsUndefined());
    for (size_t i = 0; i + 1 < entries.size(); i += 2) {
        JSValue result = call_if_matching(global, entries, i, path, &importer);
        RETURN_IF_EXCEPTION(scope, js_value::empty);
        if (!result)
            continue;
        if (auto* promise = JSC::jsDynamicCast<JSC::JSPromise*>(result)) {
            switch (promise->status(vm)) {
            case JSC::JSPromise::Status::Fulfilled:
                // The fulfilled value takes the promise's place and goes through the same checks
                // below as a direct return value.
                result = promise->result(vm);
                break;
            case JSC::JSPromise::Status::Pending:
                JSC::throwTypeError(global, scope, "onResolve() doesn't support pending promises yet"_s);
                return js_value::empty;
            case JSC::JSPromise::Status::Rejected: {
                // The rejection is the answer; the promise reads as fulfilled from now on. It is also
                // marked handled: the rejection was queued for the unhandled-rejection report already.
                JSValue reason = promise->result(vm);
                promise->internalField(JSC::JSPromise::Field::Flags).set(vm, promise, JSC::jsNumber(static_cast<unsigned>(JSC::JSPromise::Status::Fulfilled) | JSC::JSPromise::isHandledFlag));
                return bridge::encode(reason);
            }
            }
        }
        // Null or undefined, returned directly or through a fulfilled promise, declines the
        // import, and the next matching callback is asked.
        if (result.isUndefinedOrNull())
            continue;
        if (!result.isObject()) {
            JSC::throwTypeError(global, scope, "onResolve() expects an object returned"_s);
            return js_value::empty;
        }
        return bridge::encode(result);
    }
    return bridge::encode(JSC::jsUndefined());
}

EncodedJSValue run_on_load_for_specifier(Host::GlobalObject* global, const WTF::String& specifier)
{
    // A cheap way out when no callback was registered, taken before the specifier is converted and
    // split.
    if (!plugin_runner())
        return js_value::empty;
    WTF::String name_space;
    WTF::String path;
    if (!plugin_namespace_and_path(specifier, name_space, path))
        return js_value::empty;
    EncodedJSValue result = run_on_load_plugins(global, name_space, path);
    // Turns the run's undefined for "no answer" into the empty value. A failed run gives the empty
    // value as well, so the caller tells the two apart by the pending exception.
    if (js_value::is_undefined_or_null(result))
        return js_value::empty;
    return result;
}

// Looks only at the last dot of the last path segment. "src/a.test.ts" gives the name "a.test.ts"
// and the extension ".ts"; "/lib.d/run" gives "run", which has no dot and so counts as js.
uint8_t default_loader_for_path(std::string_view path)
{
    size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return uint8_t(ast::Loader::js) + 1;
    ast::Loader loader = ast::loader_from_name(name.substr(dot));
    // Some loaders are replaced here: file and kivsh become js, jsonc becomes json, and embedded
    // sqlite becomes plain sqlite. The 1 added to each loader value is part of the code the caller
    // expects.
    switch (loader) {
    case ast::Loader::none: return uint8_t(ast::Loader::js) + 1;
    case ast::Loader::file:
    case ast::Loader::kivsh: return uint8_t(ast::Loader::js) + 1;
    case ast::Loader::jsonc: return uint8_t(ast::Loader::json) + 1;
    case ast::Loader::sqlite_embedded: return uint8_t(ast::Loader::sqlite) + 1;
    default: return uint8_t(loader) + 1;
    }
}

// Gives the table key that answers the import, not the module's value; `run_virtual_module` later
// looks the value up by that key.
std::optional<WTF::String> resolve_virtual_module(Host::GlobalObject* global, const WTF::String& specifier, const WTF::String* importer)
{
    PluginState* state = PluginState::of(global);
    WTF::Locker locker { state->lock() };
    if (!state->virtual_modules)
        return std::nullopt;
    // With `relative_lookup` off, a relative specifier is compared literally with the keys like
    // any other.
    if (state->relative_lookup && (specifier.startsWith("./"_s) || specifier.startsWith(".."_s))) {
        // The importer's own file is the base, so its last segment is replaced: "./util.ts" from
        // "/app/src/main.ts" becomes "/app/src/util.ts".
        WTF::URL base = WTF::URL::fileURLWithFileSystemPath(importer ? *importer : WTF::String(""_s));
        WTF::URL url(base, specifier);
        if (!url.isValid())
            return std::nullopt;
        WTF::String path = url.fileSystemPath();
        // The path must equal a key exactly. No extension is tried, so "./util" does not find a
        // key ending in "util.ts".
        if (state->virtual_modules->contains(path))
            return path;
        // A relative specifier that misses as a path is not tried again in its literal form.
        return std::nullopt;
    }
    if (state->virtual_modules->contains(specifier))
        return specifier;
    return std::nullopt;
}

// Looks in the table first and turns to the load callbacks only when it holds no entry for
// `specifier`. A virtual module's function is called on each run, since no result is kept here.
EncodedJSValue run_virtual_module(Host::GlobalObject* global, const WTF::String& specifier, bool& was_mock)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    PluginState* state = PluginState::of(global);
    JSC::JSObject* entry = nullptr;
    {
        // The block ends the lock before any script runs, as that script may itself register or
        // clear plugins. The pointer on the stack keeps the entry alive even if it leaves the
        // table meanwhile, because JavaScriptCore scans the stack for references.
        WTF::Locker locker { state->lock() };
        if (state->virtual_modules) {
            auto found = state->virtual_modules->find(specifier);
            if (found != state->virtual_modules->end())
                entry = found->value.get();
        }
    }
    if (!entry)
        return run_on_load_for_specifier(global, specifier);
    // Mocks share the table with plain functions, so this test must come before the entry is
    // called as a function. `was_mock` is only ever set to true; the caller has to start it at
    // false.
    if (auto* mock = JSC::jsDynamicCast<ModuleMock*>(entry)) {
        was_mock = true;
        return bridge::encode(mock->run_once(global));
    }
    JSC::MarkedArgumentBuffer arguments;
    JSValue result = JSC::call(global, entry, JSC::getCallData(entry), JSC::jsUndefined(), arguments);
    // A throw from the function gives undefined, while the type error below gives the empty value.
    // Both leave an exception pending.
    RETURN_IF_EXCEPTION(scope, js_value::undefined);
    bool unsettled = false;
    result = settled_value(vm, result, unsettled);
    if (unsettled)
        return bridge::encode(result);
    if (!result.isObject()) {
        JSC::throwTypeError(global, scope, "virtual module expects an object returned"_s);
        return js_value::empty;
    }
    return bridge::encode(result);
}

// Turns the callbacks' raw answer into a `ResolveAnswer`. Validation failures are returned as
// unthrown errors of kind `error`, while anything that threw is left pending and reported as kind
// `exception`, so the caller must treat the two differently.
ResolveAnswer resolve_with_plugins(Host::GlobalObject* global, const WTF::String& name_space, const WTF::String& specifier, const WTF::String& importer)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    ResolveAnswer answer;
    auto fail = [&](ASCIILiteral message) {
        answer.kind = ResolveAnswer::Kind::error;
        answer.error = bridge::encode(JSC::createError(global, message));
        return answer;
    };
    // Files belong to the group without a namespace, so "file" is mapped to the null string and
    // reaches callbacks registered with none.
    WTF::String run_namespace = name_space == "file"_s ? WTF::String() : name_space;
    EncodedJSValue encoded = run_on_resolve_plugins(global, run_namespace, specifier, importer);
    if (encoded == js_value::empty || scope.exception()) {
        answer.kind = ResolveAnswer::Kind::exception;
        return answer;
    }
    JSValue result = bridge::decode(encoded);
    if (!result.isObject())
        return answer;
    JSC::JSObject* object = JSC::asObject(result);
    JSValue path_value = object->get(global, name_of(vm, "path"_s));
    if (scope.exception()) {
        answer.kind = ResolveAnswer::Kind::exception;
        return answer;
    }
    // An object without a `path` counts as no answer. The run has already ended at that object, so
    // later callbacks are not asked.
    if (path_value.isUndefinedOrNull())
        return answer;
    if (!path_value.isString())
        return fail("Expected \"path\" to be a string in onResolve plugin"_s);
    WTF::String path = path_value.toWTFString(global);
    if (scope.exception()) {
        answer.kind = ResolveAnswer::Kind::exception;
        return answer;
    }
    if (path.isEmpty())
        return fail("Expected \"path\" to be a non-empty string in onResolve plugin"_s);
    // Only these exact strings are refused; a longer path such as "../x" passes.
    if (path == "."_s || path == ".."_s || path == "..."_s || path == " "_s)
        return fail("\"path\" is invalid in onResolve plugin"_s);
    JSValue namespace_value = object->get(global, name_of(vm, "namespace"_s));
    if (scope.exception()) {
        answer.kind = ResolveAnswer::Kind::exception;
        return answer;
    }
    WTF::String result_namespace = "file"_s;
    // Undefined or an empty string keeps "file", but null is an error because it is neither
    // undefined nor a string.
    if (!namespace_value.isUndefined()) {
        if (!namespace_value.isString())
            return fail("Expected \"namespace\" to be a string"_s);
        WTF::String text = namespace_value.toWTFString(global);
        if (!text.isEmpty())
            result_namespace = text;
    }
    answer.kind = ResolveAnswer::Kind::key;
    // `{ path: "/app/a.ts" }` gives "file:/app/a.ts", and `{ path: "config", namespace: "virtual"
    // }` gives "virtual:config".
    answer.key = makeString(result_namespace, ':', path);
    return answer;
}

bool plugins_registered()
{
    return plugin_runner() != nullptr;
}

bool may_answer(Host::GlobalObject* global)
{
    // Both parts are needed: `builderModule` adds a virtual module without installing a runner, so
    // a missing runner alone does not mean there is nothing to ask.
    if (plugin_runner())
        return true;
    PluginState* state = PluginState::of(global);
    WTF::Locker locker { state->lock() };
    return !!state->virtual_modules;
}

// Virtual modules take precedence over resolve callbacks. `answered` stays false when the loader
// should go on resolving, and is true on failure as well, so the caller must check for an
// exception before using the key.
ResolveStep resolve_step(Host::GlobalObject* global, const WTF::String& specifier, const WTF::String& importer)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    ResolveStep step;
    if (!may_answer(global))
        return step;
    std::optional<WTF::String> virtual_key = resolve_virtual_module(global, specifier, importer.isEmpty() ? nullptr : &importer);
    if (virtual_key) {
        step.answered = true;
        step.key = *virtual_key;
        return step;
    }
    Host::GlobalObject* runner = plugin_runner();
    WTF::String name_space;
    WTF::String path;
    if (!runner || !plugin_namespace_and_path(specifier, name_space, path))
        return step;
    // The callbacks run in the runner's global object, which need not be the one that asked, while
    // exceptions created here belong to `global`.
    ResolveAnswer answer = resolve_with_plugins(runner, name_space, path, importer);
    switch (answer.kind) {
    case ResolveAnswer::Kind::none:
        return step;
    case ResolveAnswer::Kind::key:
        step.answered = true;
        // A path in the "file" namespace is the key of that file itself: the loader's keys of files
        // are their paths, and a "file:" key would name no file.
        step.key = answer.key.startsWith("file:"_s) ? answer.key.substring(5) : answer.key;
        return step;
    case ResolveAnswer::Kind::error:
        step.answered = true;
        // The error was only built so far; this is where it becomes the pending exception. The key
        // stays empty.
        JSC::throwException(global, scope, bridge::decode(answer.error));
        return step;
    case ResolveAnswer::Kind::exception:
        step.answered = true;
        // The callback's own exception is normally still pending and must be kept. The general
        // error is thrown only when none is, so that a failed answer always leaves an exception.
        if (!scope.exception())
            JSC::throwException(global, scope, JSC::createError(global, "onResolve() failed"_s));
        return step;
    }
    return step;
}

// Clears the id from two places, the required modules and the module loader's registry map. If the
// first step throws, the registry is left untouched.
void forget_loaded_module(Host::GlobalObject* global, const WTF::String& id)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    forget_required_module(global, id);
    RETURN_IF_EXCEPTION(scope, void());
    JSC::JSObject* loader = global->moduleLoader();
    if (!loader)
        return;
    JSValue registry = loader->getDirect(vm, name_of(vm, "registry"_s));
    // Map keys that are strings compare by content, so a newly made string finds the entry, and an
    // id that was never loaded removes nothing.
    if (auto* map = JSC::jsDynamicCast<JSC::JSMap*>(registry))
        map->remove(global, JSC::jsString(vm, id));
}

namespace {

// Adapts the lookup to the signature of the script resolution service. The importer is always
// passed as present, even when empty.
std::optional<WTF::String> virtual_module_for_script(Host::GlobalObject* global, const WTF::String& specifier, const WTF::String& importer)
{
    return resolve_virtual_module(global, specifier, &importer);
}

// Script resolution's counterpart to the callback part of `resolve_step`; virtual modules go
// through the separate service above. Undefined means no plugin answered, and the empty value
// means an exception is pending.
JSValue resolve_plugins_for_script(Host::GlobalObject* global, std::string_view name_space, std::string_view path, std::string_view from)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    Host::GlobalObject* runner = plugin_runner();
    if (!runner)
        return JSC::jsUndefined();
    auto text = [](std::string_view bytes) { return WTF::String::fromUTF8(std::span(reinterpret_cast<const char8_t*>(bytes.data()), bytes.size())); };
    ResolveAnswer answer = resolve_with_plugins(runner, text(name_space), text(path), text(from));
    switch (answer.kind) {
    case ResolveAnswer::Kind::none:
        return JSC::jsUndefined();
    case ResolveAnswer::Kind::key:
        // The same key the module loader would use: a file's own path, "namespace:path" otherwise.
        return JSC::jsString(vm, answer.key.startsWith("file:"_s) ? answer.key.substring(5) : answer.key);
    case ResolveAnswer::Kind::error:
        JSC::throwException(global, scope, bridge::decode(answer.error));
        return {};
    case ResolveAnswer::Kind::exception:
        // Keeps an exception that is already pending and supplies one only when there is none,
        // since the empty value returned below promises one.
        if (!scope.exception())
            JSC::throwException(global, scope, JSC::createError(global, "onResolve() failed"_s));
        return {};
    }
    return JSC::jsUndefined();
}

}  // namespace

void register_runtime_plugins()
{
    // The initialiser of a local static runs once, even with several threads, so repeated calls do
    // not register anything twice.
    static const bool registered = [] {
        register_plugin_state();
        Host::register_kiv_lazy("plugin", make_plugin_function);
        // Script resolution reaches plugins through these two function pointers, so both must be
        // in place before scripts start resolving modules.
        module_loader::script_resolution_services().virtual_module_resolve = &virtual_module_for_script;
        module_loader::script_resolution_services().run_resolve_plugins = &resolve_plugins_for_script;
        return true;
    }();
    (void)registered;
}

}  // namespace plugins

// Only the namespace may be null here; `path` is dereferenced without a check.
extern "C" EncodedJSValue GlobalObject__runOnLoadPlugins(Host::GlobalObject* global, const KivString* name_space, const KivString* path)
{
    WTF::String space = name_space ? name_space->toWTFString() : WTF::String();
    return plugins::run_on_load_plugins(global, space, path->toWTFString());
}

// As with the load entry point, a null namespace means none, but `path` and `importer` must both
// point to strings.
extern "C" EncodedJSValue GlobalObject__runOnResolvePlugins(Host::GlobalObject* global, const KivString* name_space, const KivString* path, const KivString* importer)
{
    WTF::String space = name_space ? name_space->toWTFString() : WTF::String();
    return plugins::run_on_resolve_plugins(global, space, path->toWTFString(), importer->toWTFString());
}

}  // namespace kiv
