/*
 * Builds the global object of a ShadowRealm and supplies the method table through which the engine
 * consults that global. An import() enters at realm_import, which starts the engine's import on
 * the realm itself; the engine then calls realm_resolve for a key, realm_fetch for the source and
 * realm_import_meta for import.meta. Resolving and fetching are passed to the thread's runtime
 * global and its loader, and their answers are filtered before the realm sees them. The one shared
 * table also serves as the mark by which a realm's global is recognised.
 */
#include "engine/shadow_realm.h"

#include <JavaScriptCore/Completion.h>
#include <JavaScriptCore/Error.h>
#include <JavaScriptCore/JSGlobalObjectInlines.h>
#include <JavaScriptCore/JSInternalPromise.h>
#include <JavaScriptCore/JSModuleLoader.h>
#include <JavaScriptCore/JSNativeStdFunction.h>
#include <JavaScriptCore/JSSourceCode.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <JavaScriptCore/Strong.h>
#include <wtf/URL.h>

#include "engine/async_context.h"
#include "engine/global_object.h"
#include "engine/intrinsic_options.h"
#include "engine/stack_traces.h"

namespace kiv::Host {

namespace {

using JSC::JSValue;

// The runtime global of the thread: it owns the loader a realm borrows.
GlobalObject* owner_of(JSC::JSGlobalObject* realm) { return defaultGlobalObject(realm); }

// Catches only the prefixed spelling. A bare name passes this test and is judged in realm_resolve
// by the key it resolves to.
bool is_builtin_specifier(const WTF::String& specifier) { return specifier.startsWith("node:"_s); }

// Shared by realm_import and realm_resolve so that both refuse with the same text: "node:fs" gives
// "No such built-in module: node:fs".
WTF::String builtin_refusal(const WTF::String& specifier) { return makeString("No such built-in module: "_s, specifier); }

// A key the runtime's resolver gives for a module with a file (or a data: URL) behind it; other
// keys name built-in modules.
bool is_loadable_key(const WTF::String& key) { return key.startsWith('/') || key.startsWith("data:"_s); }

// The hooks that return a promise report failure through it: they take a pending exception off the
// VM first, then pass its value here, so nothing stays thrown when they return.
JSC::JSInternalPromise* rejected(JSC::JSGlobalObject* global, JSValue error)
{
    return GlobalObject::rejectedInternalPromise(global, error);
}

// Returns a promise for every outcome, a failed one included. Prefixed built-ins are refused
// before the loader is involved; other specifiers go to the engine's import with `global`, the
// realm, so the module is registered and evaluated there and not in the runtime's global.
JSC::JSInternalPromise* realm_import(JSC::JSGlobalObject* global, JSC::JSModuleLoader*, JSC::JSString* specifier, JSValue, const JSC::SourceOrigin& origin)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    // Reading the text can throw, since a rope specifier has to be flattened into new memory
    // first.
    WTF::String text = specifier->value(global);
    if (JSC::Exception* exception = scope.exception()) {
        scope.clearException();
        return rejected(global, exception->value());
    }
    if (is_builtin_specifier(text))
        return rejected(global, JSC::createError(global, builtin_refusal(text)));
    JSValue referrer = JSC::jsUndefined();
    const WTF::URL& url = origin.url();
    if (url.protocolIsFile())
        referrer = JSC::jsString(vm, url.fileSystemPath());
    else if (url.isValid() && !url.isEmpty())
        referrer = JSC::jsString(vm, url.string());
    JSC::JSInternalPromise* promise = JSC::importModule(global, JSC::Identifier::fromString(vm, text), referrer, JSC::jsUndefined(), JSC::jsUndefined());
    if (JSC::Exception* exception = scope.exception()) {
        scope.clearException();
        return rejected(global, exception->value());
    }
    return promise;
}

// Gives the registry key for a specifier, or an empty identifier with an exception pending. Unlike
// realm_import and realm_fetch this hook throws, because it returns a key and has no promise to
// reject.
JSC::Identifier realm_resolve(JSC::JSGlobalObject* global, JSC::JSModuleLoader*, JSValue specifier, JSValue referrer, JSValue fetcher)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    WTF::String text = specifier.toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    // Checked again here because the static imports of a module reach this hook without passing
    // through realm_import.
    if (is_builtin_specifier(text)) {
        JSC::throwException(global, scope, JSC::createError(global, builtin_refusal(text)));
        return {};
    }
    GlobalObject* owner = owner_of(global);
    if (!owner) {
        JSC::throwException(global, scope, JSC::createError(global, makeString("Cannot resolve \""_s, text, "\" in this ShadowRealm"_s)));
        return {};
    }
    // The runtime's resolver runs with its own global and loader, not the realm's. The key it
    // returns is then used in the realm's registry.
    JSC::Identifier key = GlobalObject::moduleLoaderResolve(owner, owner->moduleLoader(), specifier, referrer, fetcher);
    RETURN_IF_EXCEPTION(scope, {});
    // The filter works on the resolved key, so it also stops built-ins named without a prefix.
    // "/app/a.js" and "data:text/javascript,1" pass; a key such as "fs" is refused with the
    // wording for a missing package.
    if (!is_loadable_key(key.string())) {
        // The referrer is named in the message when it is a string, as in "Cannot find package 'x'
        // imported from /app/a.js"; otherwise the realm stands in for it.
        WTF::String from = referrer.isString() ? asString(referrer)->value(global).data : WTF::String("the ShadowRealm"_s);
        RETURN_IF_EXCEPTION(scope, {});
        JSC::throwException(global, scope, JSC::createError(global, makeString("Cannot find package '"_s, text, "' imported from "_s, from)));
        return {};
    }
    return key;
}

// The runtime's loader reads and transpiles the file; only script sources are taken, since the
// other forms it answers with (values of data files, CommonJS exports) belong to the main realm.
JSC::JSInternalPromise* realm_fetch(JSC::JSGlobalObject* global, JSC::JSModuleLoader*, JSValue key, JSValue parameters, JSValue fetcher)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    GlobalObject* owner = owner_of(global);
    WTF::String text = key.toWTFString(global);
    if (JSC::Exception* exception = scope.exception()) {
        scope.clearException();
        return rejected(global, exception->value());
    }
    if (!owner)
        return rejected(global, JSC::createError(global, makeString("Cannot load \""_s, text, "\" in this ShadowRealm"_s)));
    JSC::JSInternalPromise* loaded = GlobalObject::moduleLoaderFetch(owner, owner->moduleLoader(), key, parameters, fetcher);
    if (JSC::Exception* exception = scope.exception()) {
        scope.clearException();
        return rejected(global, exception->value());
    }
    // The loader's promise is not returned directly: its value must be checked first. This second
    // promise, made with the realm's own structure, is settled by one of the two callbacks below.
    auto* result = JSC::JSInternalPromise::create(vm, global->internalPromiseStructure());
    // The collector does not look inside the captures of a native std::function, so the callbacks
    // hold the promise through a Strong handle until they are themselves collected.
    JSC::Strong<JSC::JSInternalPromise> kept(vm, result);
    auto* fulfilled = JSC::JSNativeStdFunction::create(vm, global, 1, "realmFetched"_s, [kept, text](JSC::JSGlobalObject* lexical, JSC::CallFrame* frame) mutable {
        JSValue source = frame->argument(0);
        if (JSC::jsDynamicCast<JSC::JSSourceCode*>(source))
            kept->resolve(lexical, source);
        else
            kept->reject(lexical, JSC::createTypeError(lexical, makeString("Cannot import \""_s, text, "\" in a ShadowRealm: only ES modules load there"_s)));
        return JSC::JSValue::encode(JSC::jsUndefined());
    });
    // A load failure is passed on with its reason unchanged.
    auto* failed = JSC::JSNativeStdFunction::create(vm, global, 1, "realmFetchFailed"_s, [kept](JSC::JSGlobalObject* lexical, JSC::CallFrame* frame) mutable {
        kept->reject(lexical, frame->argument(0));
        return JSC::JSValue::encode(JSC::jsUndefined());
    });
    // No derived promise is needed, since both callbacks settle `kept` themselves.
    loaded->performPromiseThen(global, fulfilled, failed, JSC::jsUndefined());
    if (JSC::Exception* exception = scope.exception()) {
        scope.clearException();
        return rejected(global, exception->value());
    }
    return result;
}

JSC::JSObject* realm_import_meta(JSC::JSGlobalObject* global, JSC::JSModuleLoader*, JSValue key, JSC::JSModuleRecord*, JSValue)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    WTF::String text = key.toWTFString(global);
    RETURN_IF_EXCEPTION(scope, nullptr);
    JSC::JSObject* meta = JSC::constructEmptyObject(vm, global->nullPrototypeObjectStructure());
    WTF::String url = text.startsWith('/') ? WTF::URL::fileURLWithFileSystemPath(text).string() : text;
    meta->putDirect(vm, JSC::Identifier::fromString(vm, "url"_s), JSC::jsString(vm, url));
    return meta;
}

// From here to no_trusted_script_structure the hooks give fixed answers that do not depend on the
// realm or on the global that made it.
bool rich_source_info(const JSC::JSGlobalObject*) { return true; }
bool should_interrupt(const JSC::JSGlobalObject*) { return true; }
JSC::RuntimeFlags no_runtime_flags(const JSC::JSGlobalObject*) { return JSC::RuntimeFlags(); }
JSC::JSObject* execution_owner(JSC::JSGlobalObject* global) { return global; }
JSC::ScriptExecutionStatus execution_status(JSC::JSGlobalObject*, JSC::JSObject*) { return JSC::ScriptExecutionStatus::Running; }
void ignore_unsafe_eval(JSC::JSGlobalObject*, const WTF::String&) {}
// A null string says that the value carries no code, so eval of a non-string returns its argument
// unchanged.
WTF::String no_code_for_eval(JSC::JSGlobalObject*, JSValue) { return WTF::String(); }
// Lets eval and the Function constructor compile strings in the realm.
bool compile_strings_allowed(JSC::JSGlobalObject*, JSC::CompilationType, WTF::String, const JSC::ArgList&) { return true; }
JSC::Structure* no_trusted_script_structure(JSC::JSGlobalObject*) { return nullptr; }

// A realm's promise jobs run under the async context of the code that queued them.
void queue_realm_microtask(JSC::JSGlobalObject& global, JSC::QueuedTask&& task)
{
    carry_async_context(global, task);
    global.vm().queueMicrotask(WTFMove(task));
}

// Errors of a realm's deferred work are the program's: the thread's global reports them.
void report_uncaught(JSC::JSGlobalObject* global, JSC::Exception* exception)
{
    if (GlobalObject* owner = owner_of(global))
        owner->globalObjectMethodTable()->reportUncaughtExceptionAtEventLoop(owner, exception);
}

// The entries are positional and must follow the member order of the engine's
// GlobalObjectMethodTable; one added or moved there has to be matched here. Realms keep a pointer
// to this table, so it must outlive them, and is_shadow_realm_global relies on there being a
// single instance.
const JSC::GlobalObjectMethodTable realm_methods = {
    &rich_source_info,
    &should_interrupt,
    &no_runtime_flags,
    &queue_realm_microtask,
    nullptr,  // shouldInterruptScriptBeforeTimeout
    &realm_import,
    &realm_resolve,
    &realm_fetch,
    &realm_import_meta,
    nullptr,  // moduleLoaderEvaluate: the engine's own
    nullptr,  // promiseRejectionTracker
    &report_uncaught,
    &execution_owner,
    &execution_status,
    &ignore_unsafe_eval,
    nullptr,  // defaultLanguage
    nullptr,  // compileStreaming
    nullptr,  // instantiateStreaming
    &create_shadow_realm_global,
    &no_code_for_eval,
    &compile_strings_allowed,
    &no_trusted_script_structure,
    &GlobalObject::moduleLoaderCreateModuleRecord,
};

}  // namespace

// `global` serves to reach the VM and the thread's runtime global; the new realm gets intrinsics
// of its own and shares none with its maker. Without a runtime global the realm is still made, but
// no console client is set on it.
JSC::JSGlobalObject* create_shadow_realm_global(JSC::JSGlobalObject* global)
{
    JSC::VM& vm = global->vm();
    JSC::JSGlobalObject* realm = JSC::JSGlobalObject::createWithCustomMethodTable(vm, JSC::JSGlobalObject::createStructureForShadowRealm(vm, JSC::jsNull()), &realm_methods);
    // Stacks read as the runtime's do, with Error.prepareStackTrace of the realm's own Error.
    installErrorStackStructures(realm);
    // The realm's console writes where the thread's does.
    if (GlobalObject* owner = owner_of(global))
        realm->setConsoleClient(owner->consoleClient());
    // Applied to each realm anew because its intrinsics are fresh, and before the realm is
    // returned, so no script has run in it yet.
    intrinsic_options::apply_proto_mode(realm);
    return realm;
}

// Compares the method table's address, which create_shadow_realm_global sets; a null global gives
// false.
bool is_shadow_realm_global(const JSC::JSGlobalObject* global)
{
    return global && global->globalObjectMethodTable() == &realm_methods;
}

}  // namespace kiv::Host
