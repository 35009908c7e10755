// The script side of bundler plugins: the set-up, load, resolve and end-callback runners and the
// configured-plugin loader. They run on the script thread with `this` = the bundler plugin object
// and talk to the bundler only through its host functions. The built-ins they use are taken once,
// when the runners are made, so a script that later replaces Map.prototype.get or
// Array.prototype.push does not change them.

#include "module/plugins/bundler_plugin_runners.h"

#include <JavaScriptCore/Completion.h>
#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/JSPromise.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <JavaScriptCore/RegExpObject.h>
#include <JavaScriptCore/SourceCode.h>
#include <JavaScriptCore/SourceProvider.h>
#include <wtf/URL.h>

#include "engine/argument_errors.h"
#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "module/plugins/plugin_state.h"

namespace kiv::plugins {

namespace {

using JSC::JSValue;

// Evaluates to a factory that takes the native helpers and returns the five runner functions.
// runSetup collects registrations in maps from namespace to [filter, callback] lists, passes the
// filters to the plugin object and merges the maps into its onLoad and onResolve properties.
// runOnLoad and runOnResolve later walk the list for the request's namespace in order until a
// callback gives a usable answer; with none they answer with nulls, and a thrown error goes to
// addError. Per-build state lives on `this`, so plugin objects can share the functions.
// loaderNumbers holds index plus one (jsx 1, js 2) because a falsy lookup means an unknown loader.
constexpr ASCIILiteral runner_source = R"JS((function (natives) {
"use strict";
const { peek, markHandled, isRegExp, argumentTypeError, dirname, resolvePromise, rejectPromise, issuesPage } = natives;
const apply = Reflect.apply;
const MapConstructor = Map;
const mapGet = Map.prototype.get, mapSet = Map.prototype.set, mapHas = Map.prototype.has, mapForEach = Map.prototype.forEach;
const arrayPush = Array.prototype.push, arrayConcat = Array.prototype.concat;
const PromiseConstructor = Promise, promiseAll = Promise.all, promiseReject = Promise.reject, promiseThen = Promise.prototype.then;
const isView = ArrayBuffer.isView, stringify = JSON.stringify, TypeErrorConstructor = TypeError, StringConstructor = String;
const objectAssign = Object.assign, objectCreate = Object.create;
const get = (map, key) => apply(mapGet, map, [key]);
const set = (map, key, value) => apply(mapSet, map, [key, value]);
const has = (map, key) => apply(mapHas, map, [key]);
const forEach = (map, fn) => apply(mapForEach, map, [(value, key) => fn(key, value)]);
const push = (array, value) => apply(arrayPush, array, [value]);
const all = list => apply(promiseAll, PromiseConstructor, [list]);
const then = (promise, onFulfilled, onRejected) => apply(promiseThen, promise, [onFulfilled, onRejected]);
const isPromise = value => value instanceof PromiseConstructor;

const loaderNames = ["jsx", "js", "ts", "tsx", "css", "file", "json", "jsonc", "toml", "wasm", "napi", "base64", "dataurl", "text", "kivsh", "sqlite", "sqlite_embedded", "html", "yaml"];
const loaderNumbers = objectCreate(null);
for (let i = 0; i < loaderNames.length; i++) loaderNumbers[loaderNames[i]] = i + 1;
const kindNames = ["entry-point-run", "entry-point-build", "import-statement", "require-call", "dynamic-import", "require-resolve", "import-rule", "url-token", "internal"];

function isValidNamespace(name) {
  if (!name.length) return false;
  for (let i = 0; i < name.length; i++) {
    const c = name.charCodeAt(i);
    const ok = (c >= 97 && c <= 122) || (c >= 65 && c <= 90) || (c >= 48 && c <= 57) || c === 47 || c === 64 || c === 95 || c === 92 || c === 45;
    if (!ok) return false;
  }
  return true;
}

// Runs a generator whose yielded values are awaited only when they are promises not yet settled, so a
// callback's answer that is already there is taken in the same turn.
function drive(generator, onError) {
  function resume(method, argument) {
    let step;
    try { step = generator[method](argument); } catch (error) { onError(error); return; }
    while (!step.done) {
      const value = step.value;
      let method = "next", argument = value;
      if (isPromise(value)) {
        const [status, result] = peek(value);
        if (status === 0) {
          then(value, result => resume("next", result), error => resume("throw", error));
          return;
        }
        if (status === 2) { markHandled(value); method = "throw"; }
        argument = result;
      }
      try { step = generator[method](argument); } catch (error) { onError(error); return; }
    }
  }
  resume("next", undefined);
}

function runSetup(setup, config, promises, isLast, isTandor) {
  const plugin = this;
  const onLoadMap = new MapConstructor(), onResolveMap = new MapConstructor();
  const beforeParse = [];
  function register(kind, filterObject, second) {
    if (!filterObject || typeof filterObject !== "object") throw new TypeErrorConstructor('Expected an object with "filter" RegExp');
    if (kind === 2) {
      const napiModule = second?.napiModule;
      if (!napiModule || typeof napiModule !== "object" || !natives.hasDlopenHandle(napiModule))
        throw new TypeErrorConstructor("onBeforeParse `napiModule` must be a Napi module which exports the `KIV_PLUGIN_NAME` symbol.");
      if (typeof second.symbol !== "string") throw new TypeErrorConstructor("onBeforeParse `symbol` must be a string");
    } else if (typeof second !== "function") {
      throw new TypeErrorConstructor("lmao callback must be a function");
    }
    const filter = filterObject.filter;
    let namespace = filterObject.namespace;
    if (!filter) throw new TypeErrorConstructor('Expected an object with "filter" RegExp');
    if (!isRegExp(filter)) throw new TypeErrorConstructor("filter must be a RegExp");
    if (namespace && typeof namespace !== "string") throw new TypeErrorConstructor("namespace must be a string");
    if (!namespace) namespace = "file";
    if (!isValidNamespace(namespace)) throw new TypeErrorConstructor("namespace can only contain $a-zA-Z0-9_\\-");
    if (kind === 2) {
      push(beforeParse, [filter, namespace, second.napiModule, second.symbol, second.external]);
      return;
    }
    const map = kind === 0 ? onLoadMap : onResolveMap;
    let list = get(map, namespace);
    if (!list) set(map, namespace, list = []);
    push(list, [filter, second]);
  }
  const build = {
    config,
    onLoad(filterObject, callback) { register(0, filterObject, callback); return build; },
    onResolve(filterObject, callback) { register(1, filterObject, callback); return build; },
    onBeforeParse(filterObject, options) { register(2, filterObject, options); return build; },
    onStart(callback) {
      if (isTandor) throw new TypeErrorConstructor("onStart() is not supported in Tandor yet");
      if (typeof callback !== "function") throw new TypeErrorConstructor("callback must be a function");
      const result = callback();
      if (isPromise(result) && peek(result)[0] !== 1) {
        markHandled(result);
        if (plugin.promises === undefined) plugin.promises = [];
        push(plugin.promises, result);
      }
      return build;
    },
    onEnd(callback) {
      if (typeof callback !== "function") throw argumentTypeError("callback", "function", callback);
      if (plugin.onEndCallbacks === undefined) plugin.onEndCallbacks = [];
      push(plugin.onEndCallbacks, callback);
      return build;
    },
    onDispose() { throw new TypeErrorConstructor("On-dispose callbacks is not implemented yet. See " + issuesPage); },
    resolve() { throw new TypeErrorConstructor("build.resolve() is not implemented yet. See " + issuesPage); },
    module() { throw new TypeErrorConstructor("module() is not supported in Kiv.build() yet. Only via Kiv.plugin() at runtime"); },
    addPreload() { throw new TypeErrorConstructor("addPreload() is not supported in Kiv.build() yet."); },
    initialOptions: (() => {
      const source = config ?? {};
      const minify = source.minify;
      return objectAssign({}, source, {
        bundle: true,
        entryPoints: source.entrypoints ?? source.entryPoints ?? [],
        minify: typeof minify === "boolean" ? minify : false,
        minifyIdentifiers: minify === true ? true : minify?.minifyIdentifiers,
        minifyWhitespace: minify === true ? true : minify?.minifyWhitespace,
        minifySyntax: minify === true ? true : minify?.minifySyntax,
        outbase: source.root,
        platform: source.target === "kiv" ? "node" : source.target,
      });
    })(),
    esbuild: {},
  };
  function processSetup() {
    forEach(onLoadMap, (namespace, list) => { for (let i = 0; i < list.length; i++) plugin.addFilter(list[i][0], namespace, 1); });
    forEach(onResolveMap, (namespace, list) => { for (let i = 0; i < list.length; i++) plugin.addFilter(list[i][0], namespace, 0); });
    for (let i = 0; i < beforeParse.length; i++) {
      const [filter, namespace, napiModule, symbol, external] = beforeParse[i];
      plugin.onBeforeParse(filter, namespace, napiModule, symbol, external);
    }
    const merge = (property, map) => {
      if (!map.size) return;
      if (!plugin[property]) { plugin[property] = map; return; }
      const existing = plugin[property];
      forEach(map, (namespace, list) => {
        const before = get(existing, namespace);
        set(existing, namespace, before ? apply(arrayConcat, before, [list]) : list);
      });
    };
    merge("onResolve", onResolveMap);
    merge("onLoad", onLoadMap);
    if (isLast) plugin.promises = undefined;
    return plugin.promises;
  }
  const waitThenProcess = () => {
    const pending = plugin.promises;
    if (isLast && pending && pending.length) return then(all(pending), processSetup);
    return processSetup();
  };
  plugin.promises = promises;
  const result = setup(build);
  if (isPromise(result) && peek(result)[0] !== 1) return then(result, waitThenProcess);
  return waitThenProcess();
}

function runOnLoad(id, path, namespace, defaultLoaderNumber, isServerSide) {
  const plugin = this;
  const defaultLoader = loaderNames[defaultLoaderNumber];
  drive((function* () {
    const list = plugin.onLoad ? get(plugin.onLoad, namespace) : undefined;
    if (!list) { plugin.onLoadAsync(id, null, null); return; }
    for (let i = 0; i < list.length; i++) {
      const [filter, callback] = list[i];
      if (!filter.test(path)) continue;
      const result = yield callback({ path, namespace, loader: defaultLoader, defer: () => plugin.generateDeferPromise(id), side: isServerSide ? "server" : "client" });
      if (!result || typeof result !== "object") continue;
      let contents = result.contents, loader = result.loader === undefined ? defaultLoader : result.loader;
      if (loader === "object") {
        if (!("exports" in result)) throw new TypeErrorConstructor('onLoad plugin returning loader: "object" must have "exports" property');
        try { contents = stringify(result.exports); } catch (error) { throw new TypeErrorConstructor("When using Kiv.build, onLoad plugin must return a JSON-serializable object: " + StringConstructor(error)); }
        loader = "json";
      }
      if (typeof contents !== "string" && !isView(contents)) throw new TypeErrorConstructor('onLoad plugins must return an object with "contents" as a string or Uint8Array');
      if (typeof loader !== "string") throw new TypeErrorConstructor('onLoad plugins must return an object with "loader" as a string');
      const number = loaderNumbers[loader];
      if (!number) throw new TypeErrorConstructor("Loader " + loader + " is not supported.");
      const resolveDir = result.resolveDir;
      if (resolveDir !== undefined && typeof resolveDir !== "string") throw new TypeErrorConstructor('onLoad plugins must return an object with "resolveDir" as a string if provided');
      plugin.onLoadAsync(id, contents, number, resolveDir);
      return;
    }
    plugin.onLoadAsync(id, null, null);
  })(), error => plugin.addError(id, error, 1));
}

function runOnResolve(specifier, namespace, importer, id, kind) {
  const plugin = this;
  const kindName = kindNames[kind];
  drive((function* () {
    const list = plugin.onResolve ? get(plugin.onResolve, namespace) : undefined;
    if (!list) { plugin.onResolveAsync(id, null, null, null); return; }
    for (let i = 0; i < list.length; i++) {
      const [filter, callback] = list[i];
      if (!filter.test(specifier)) continue;
      const result = yield callback({ path: specifier, importer, namespace, resolveDir: namespace === "file" ? dirname(importer) : undefined, kind: kindName });
      if (!result || typeof result !== "object") continue;
      let path = result.path, resultNamespace = result.namespace === undefined ? namespace : result.namespace;
      const external = result.external;
      if (path !== undefined && typeof path !== "string") throw new TypeErrorConstructor("onResolve plugins 'path' field must be a string if provided");
      if (resultNamespace !== undefined && typeof resultNamespace !== "string") throw new TypeErrorConstructor("onResolve plugins 'namespace' field must be a string if provided");
      if (!path) continue;
      if (!resultNamespace) resultNamespace = namespace;
      if (typeof external !== "boolean" && external !== undefined && external !== null) throw new TypeErrorConstructor('onResolve plugins "external" field must be boolean or unspecified');
      if (!external) {
        if (resultNamespace === "file" && (path[0] !== "/" || path.includes("..")))
          throw new TypeErrorConstructor('onResolve plugin "path" must be absolute when the namespace is "file"');
        if (resultNamespace === "dataurl" && !path.startsWith("data:"))
          throw new TypeErrorConstructor('onResolve plugin "path" must start with "data:" when the namespace is "dataurl"');
        if (resultNamespace !== "file" && (!plugin.onLoad || !has(plugin.onLoad, resultNamespace)))
          throw new TypeErrorConstructor("Expected onLoad plugin for namespace " + resultNamespace + " to exist");
      }
      plugin.onResolveAsync(id, path, resultNamespace, external);
      return;
    }
    plugin.onResolveAsync(id, null, null, null);
  })(), error => plugin.addError(id, error, 0));
}

function runOnEndCallbacks(promise, buildResult, rejection) {
  const callbacks = this.onEndCallbacks;
  if (!callbacks) return undefined;
  const promises = [];
  for (let i = 0; i < callbacks.length; i++) {
    try {
      const result = callbacks[i](buildResult);
      if (isPromise(result)) push(promises, result);
    } catch (error) {
      push(promises, apply(promiseReject, PromiseConstructor, [error]));
    }
  }
  if (!promises.length) return undefined;
  return then(all(promises), () => {
    if (rejection !== undefined) rejectPromise(promise, rejection);
    else resolvePromise(promise, buildResult);
  }, error => rejectPromise(promise, error));
}

class InvalidBundlerPluginError extends TypeErrorConstructor {
  constructor(specifier, reason) {
    super('"' + specifier + '" is not a valid bundler plugin: ' + reason);
    this.name = "InvalidBundlerPluginError";
    this.pluginName = specifier;
  }
}

async function loadConfiguredPlugins(specifiers, folder, runSetupFunction) {
  const plugin = this;
  const config = { experimentalCss: true, experimentalHtml: true, target: "browser", root: folder };
  let result;
  for (let i = 0; i < specifiers.length; i++) {
    const specifier = specifiers[i];
    const path = await globalThis.Kiv.resolve(specifier, folder);
    const module = await import(path);
    const definition = module.default;
    if (definition === undefined) throw new TypeErrorConstructor('Expected "' + specifier + '" to be a module which default exports a bundler plugin.');
    if (definition.name === undefined) throw new InvalidBundlerPluginError(specifier, "name is missing");
    if (definition.setup === undefined) throw new InvalidBundlerPluginError(specifier, "setup() is missing");
    result = await apply(runSetupFunction, plugin, [definition.setup, config, result, i === specifiers.length - 1, false]);
  }
  if (result !== undefined) await all(result);
}

return { runSetup, runOnLoad, runOnResolve, runOnEndCallbacks, loadConfiguredPlugins };
}))JS"_s;

// The address scripts are pointed at for the parts of the bundler plugin interface not built yet.
constexpr ASCIILiteral issues_page = "https://kiv.dev/issues"_s;

// Reads a promise's state without waiting, as a [status, result] pair: 0 pending, 1 fulfilled, 2
// rejected. A promise rejected with e gives [2, e]. This is what lets `drive` continue in the same
// turn when an answer is already there. Reading does not count as handling a rejection, so the
// script calls markHandled separately.
JSC_DEFINE_HOST_FUNCTION(runnerPeek, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // The buffer keeps both values visible to the collector while the array is allocated.
    JSC::MarkedArgumentBuffer pair;
    auto* promise = JSC::jsDynamicCast<JSC::JSPromise*>(frame->argument(0));
    // A value that is no real promise counts as fulfilled with itself. The script's isPromise uses
    // instanceof, so an object made with Object.create(Promise.prototype) passes that test and
    // still lands here; `drive` then hands the object back to the generator as a plain answer.
    if (!promise) {
        pair.append(JSC::jsNumber(1));
        pair.append(frame->argument(0));
    } else {
        // The script compares against these literal numbers, so they must stay in step with
        // runner_source: `drive` waits on 0 and throws on 2, while runSetup and onStart test for
        // "not 1", which keeps a rejected promise in the chain instead of dropping its error.
        switch (promise->status(vm)) {
        case JSC::JSPromise::Status::Pending: pair.append(JSC::jsNumber(0)); break;
        case JSC::JSPromise::Status::Fulfilled: pair.append(JSC::jsNumber(1)); break;
        case JSC::JSPromise::Status::Rejected: pair.append(JSC::jsNumber(2)); break;
        }
        // A pending promise has no result yet, so undefined fills the second place and the pair
        // has two elements in either case. No script runs between the two status reads, so they
        // agree.
        pair.append(promise->status(vm) == JSC::JSPromise::Status::Pending ? JSC::jsUndefined() : promise->result(vm));
    }
    // The allocation can throw; the check after it leaves the exception pending for the calling
    // script.
    JSC::JSArray* array = JSC::constructArray(global, static_cast<JSC::ArrayAllocationProfile*>(nullptr), pair);
    RETURN_IF_EXCEPTION(scope, {});
    return JSC::JSValue::encode(array);
}

// Marks a rejection as dealt with when its reason is taken without a reaction being attached.
// `drive` throws a settled rejection straight into the generator, and onStart stores a promise
// that may be awaited only later; without the mark the engine could report an unhandled rejection
// for an error the bundler is going to receive anyway.
JSC_DEFINE_HOST_FUNCTION(runnerMarkHandled, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    // The cast yields null for anything but a promise, and such an argument is ignored.
    if (auto* promise = JSC::jsDynamicCast<JSC::JSPromise*>(frame->argument(0)))
        promise->markAsHandled(global);
    return JSC::JSValue::encode(JSC::jsUndefined());
}

// Tests the engine's cell type, not the prototype chain: a RegExp made in another global object
// passes, while a plain object that merely inherits from RegExp.prototype does not. The test
// matters because the filter's pattern and flags are later compiled into a matcher for other
// threads, which needs a real RegExp behind it.
JSC_DEFINE_HOST_FUNCTION(runnerIsRegExp, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    return JSC::JSValue::encode(JSC::jsBoolean(!!JSC::jsDynamicCast<JSC::RegExpObject*>(frame->argument(0))));
}

// Node-API modules are not part of this build, so no object carries a library handle yet.
JSC_DEFINE_HOST_FUNCTION(runnerHasDlopenHandle, (JSC::JSGlobalObject*, JSC::CallFrame*))
{
    return JSC::JSValue::encode(JSC::jsBoolean(false));
}

// Makes the invalid-argument error for (name, expected type, received value) and returns it
// instead of throwing it, so that onEnd can write `throw argumentTypeError(...)`. It gets the
// error by letting the shared helper throw, catching the exception here and unwrapping its value.
JSC_DEFINE_HOST_FUNCTION(runnerArgumentTypeError, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    // A catch scope, not a throw scope, because the exception raised below is meant to end in this
    // function.
    auto scope = DECLARE_CATCH_SCOPE(vm);
    // The UTF-8 buffer is a temporary that dies with the statement, so its text is copied into a
    // std::string. onEnd passes string literals for the name and the type, so these conversions
    // run no script code.
    std::string name = frame->argument(0).toWTFString(global).utf8().data();
    std::string type = frame->argument(1).toWTFString(global).utf8().data();
    // Leaves the new error pending on the VM; the lines below take it back from there.
    JSGlobalObject::throw_invalid_arg_type_received(global, name, type, bridge::encode(frame->argument(2)));
    JSC::Exception* exception = scope.exception();
    if (!exception)
        return JSC::JSValue::encode(JSC::jsUndefined());
    // Must come before the return: with the exception still pending, the call itself would throw
    // in the script instead of handing over a value.
    scope.clearException();
    // The Exception object is an engine wrapper that scripts must not see, so only the error value
    // inside it is returned.
    return JSC::JSValue::encode(exception->value());
}

// Gives onResolve callbacks their resolveDir, which runOnResolve computes from the importer only
// in the "file" namespace. For "/a/b/c.ts" the last slash is at index 4, so the result is "/a/b".
// An empty importer gives ".".
JSC_DEFINE_HOST_FUNCTION(runnerDirname, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // Converting a non-string argument can run script and throw, hence the check before the text
    // is used.
    WTF::String path = frame->argument(0).toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    // The POSIX dirname of the path module: trailing slashes ignored, "." when there is no slash.
    unsigned end = path.length();
    // Stopping at 1 keeps a lone slash, so "///" shrinks to "/" and still ends up as the root
    // instead of as an empty path.
    while (end > 1 && path[end - 1] == '/')
        end--;
    // The search covers only the trimmed part; otherwise a trailing slash would be found first.
    // With "/a/b/" the end is 4, the slash found is at 2, and the result is "/a".
    size_t slash = path.left(end).reverseFind('/');
    if (slash == WTF::notFound)
        return JSC::JSValue::encode(JSC::jsString(vm, WTF::String("."_s)));
    unsigned cut = static_cast<unsigned>(slash);
    // Drops the whole run of slashes before the last component: in "/a//b" the last slash is at 3,
    // the cut moves back to 2, and the result is "/a", not "/a/".
    while (cut > 0 && path[cut - 1] == '/')
        cut--;
    // A cut of 0 means that nothing but slashes precedes the last component, as in "/index.ts" or
    // "//x", so the directory is the root.
    if (!cut)
        return JSC::JSValue::encode(JSC::jsString(vm, WTF::String("/"_s)));
    return JSC::JSValue::encode(JSC::jsString(vm, path.left(cut)));
}

// Settles the promise passed to runOnEndCallbacks once the promises its callbacks returned have
// all fulfilled and the build had no rejection of its own. Arguments are the promise and the
// value; a first argument that is no promise is ignored.
JSC_DEFINE_HOST_FUNCTION(runnerResolvePromise, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    if (auto* promise = JSC::jsDynamicCast<JSC::JSPromise*>(frame->argument(0))) {
        // A promise that is already settled keeps its first outcome, so calling this late or twice
        // changes nothing.
        if (promise->status(global->vm()) == JSC::JSPromise::Status::Pending)
            promise->resolve(global, frame->argument(1));
    }
    return JSC::JSValue::encode(JSC::jsUndefined());
}

// The counterpart of resolvePromise for a failed end. runOnEndCallbacks calls it with the error of
// an end callback that threw or rejected, or, when those all succeeded, with the build's own
// rejection. An end callback's error therefore takes the place of the build's.
JSC_DEFINE_HOST_FUNCTION(runnerRejectPromise, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    if (auto* promise = JSC::jsDynamicCast<JSC::JSPromise*>(frame->argument(0))) {
        // As with resolving, only a pending promise is touched, so a late rejection cannot replace
        // an earlier result.
        if (promise->status(global->vm()) == JSC::JSPromise::Status::Pending)
            promise->reject(global, frame->argument(1));
    }
    return JSC::JSValue::encode(JSC::jsUndefined());
}

// Defines the helper as an own property directly, without running setters. `length` is only what
// the script sees as the function's length and enforces no argument count; the helpers themselves
// cope with missing arguments, which read as undefined. Private visibility keeps these native
// frames out of script stack traces.
void put_function(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSObject* object, ASCIILiteral name, unsigned length, JSC::NativeFunction function)
{
    object->putDirect(vm, JSC::Identifier::fromString(vm, name), JSC::JSFunction::create(vm, global, length, name, function, JSC::ImplementationVisibility::Private));
}

}  // namespace

// Returns the object holding the five runner functions, making it on first use and keeping it in
// the global's PluginState. Null comes back with an exception pending when evaluating or calling
// the script fails, and without one when the factory returns no object. Nothing is stored on
// failure, so a later call tries again.
JSC::JSObject* bundler_runners(Host::GlobalObject* global)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    PluginState* state = PluginState::of(global);
    // With the object already made, the script is not evaluated again, so callers on this global
    // share one set of functions and one set of captured built-ins.
    if (JSC::JSObject* made = state->bundler_runners.get())
        return made;
    // The text is one parenthesised function expression, so evaluating it yields the factory
    // without running its body. The builtin URL is the name that errors and stack traces show for
    // this code.
    JSC::SourceCode source = JSC::makeSource(WTF::String(runner_source), JSC::SourceOrigin(WTF::URL({}, "builtin://kiv/bundler-plugin-runners"_s)), JSC::SourceTaintedOrigin::Untainted, "builtin://kiv/bundler-plugin-runners"_s);
    NakedPtr<JSC::Exception> exception;
    JSValue factory = JSC::evaluate(global, source, global, exception);
    // evaluate reports a failure through its out parameter and leaves nothing pending, so the
    // exception is thrown again for callers that check their own scope.
    if (exception) {
        JSC::throwException(global, scope, exception.get());
        return nullptr;
    }
    JSC::JSObject* natives = JSC::constructEmptyObject(global);
    // The names must match those the script uses, most of them in the destructuring at its top. A
    // misspelt one would not fail here: the script would read undefined and throw only when it
    // first calls the helper.
    put_function(vm, global, natives, "peek"_s, 1, runnerPeek);
    put_function(vm, global, natives, "markHandled"_s, 1, runnerMarkHandled);
    put_function(vm, global, natives, "isRegExp"_s, 1, runnerIsRegExp);
    put_function(vm, global, natives, "hasDlopenHandle"_s, 1, runnerHasDlopenHandle);
    put_function(vm, global, natives, "argumentTypeError"_s, 3, runnerArgumentTypeError);
    put_function(vm, global, natives, "dirname"_s, 1, runnerDirname);
    put_function(vm, global, natives, "resolvePromise"_s, 2, runnerResolvePromise);
    put_function(vm, global, natives, "rejectPromise"_s, 2, runnerRejectPromise);
    // A plain string, not a function; the script appends it to the messages of onDispose and
    // build.resolve.
    natives->putDirect(vm, JSC::Identifier::fromString(vm, "issuesPage"_s), JSC::jsString(vm, WTF::String(issues_page)));
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(natives);
    // Runs the factory body: this is when the built-ins are captured and the loader table is
    // filled. The call returns an empty value if the body throws, so the exception check has to
    // precede any look at the result.
    JSValue runners = JSC::call(global, factory, JSC::getCallData(factory), JSC::jsUndefined(), arguments);
    RETURN_IF_EXCEPTION(scope, nullptr);
    if (!runners.isObject())
        return nullptr;
    // The store goes through the write barrier with `state` as the owner, so the collector learns
    // of the new reference even if it has already visited the state.
    state->bundler_runners.set(vm, state, JSC::asObject(runners));
    return JSC::asObject(runners);
}

// Looks up one runner by its slot. The caller has to call it with the plugin object as `this`,
// since the runners find their maps, callbacks and host functions there. An empty value means an
// exception is pending; undefined means there is no runners object and nothing was thrown.
JSValue bundler_runner(Host::GlobalObject* global, BundlerRunner which)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSObject* runners = bundler_runners(global);
    // Checked before the null test because a failed build of the runners also returns null; in the
    // other order a pending exception would go back as a plain undefined.
    RETURN_IF_EXCEPTION(scope, {});
    if (!runners)
        return JSC::jsUndefined();
    ASCIILiteral name = "runSetup"_s;
    // The strings must equal the property names in the object that runner_source returns, so
    // renaming a runner means changing both places.
    switch (which) {
    case BundlerRunner::setup: name = "runSetup"_s; break;
    case BundlerRunner::load: name = "runOnLoad"_s; break;
    case BundlerRunner::resolve: name = "runOnResolve"_s; break;
    case BundlerRunner::end_callbacks: name = "runOnEndCallbacks"_s; break;
    case BundlerRunner::configured_plugins: name = "loadConfiguredPlugins"_s; break;
    }
    // Reads the own property directly, running no getter and not searching the prototype. A name
    // absent from the object would give the empty value with no exception pending.
    return runners->getDirect(vm, JSC::Identifier::fromString(vm, name));
}

}  // namespace kiv::plugins
