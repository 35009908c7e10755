// The `node:module` object: the `Module` constructor with `createRequire`, `builtinModules`,
// `isBuiltin`, `_extensions`, `_cache`, `_load`, `_nodeModulePaths`, `_resolveFilename`, `runMain`
// and `wrap`.

#include "module/commonjs/commonjs_internal.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <JavaScriptCore/Completion.h>
#include <JavaScriptCore/CustomGetterSetter.h>
#include <JavaScriptCore/JSInternalPromise.h>
#include <JavaScriptCore/AbstractModuleRecord.h>
#include <JavaScriptCore/JSMapInlines.h>
#include <JavaScriptCore/JSModuleLoader.h>
#include <JavaScriptCore/JSPromise.h>
#include <JavaScriptCore/ProxyObject.h>

#include "engine/argument_errors.h"
#include "engine/bridge_internal.h"
#include "console/formatter.h"
#include "engine/error_builders.h"
#include "module/builtins/module_global_paths.h"
#include "module/module_hooks.h"
#include "module/script_resolution.h"
#include "module/synthetic_module.h"
#include "module/builtins/builtin_fetch.h"
#include "node/path_core.h"
#include "resolver/builtin_module_names.h"
#include "vm/node_module_source_map.h"
#include "vm/virtual_machine.h"

namespace kiv::commonjs {

using JSC::JSValue;

namespace {

JSC::Identifier name(JSC::VM& vm, ASCIILiteral text)
{
    return JSC::Identifier::fromString(vm, text);
}

// Installed as both the call and the construct handler, so `Module(id, parent)` and `new
// Module(id, parent)` run the same code and each returns a fresh module with an empty exports
// object.
JSC_DEFINE_HOST_FUNCTION(jsModuleConstruct, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    Host::GlobalObject* global = runtime_global(lexical);
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue id = frame->argument(0);
    // An omitted id becomes the empty string rather than the text "undefined". Other values go
    // through the script-visible conversion, which can throw (a Symbol does), hence the check that
    // follows.
    JSC::JSString* id_string = id.isUndefined() ? JSC::jsEmptyString(vm) : id.toString(global);
    RETURN_IF_EXCEPTION(scope, {});
    auto* module = JSCommonJSModule::createWithExports(global, id_string, JSC::constructEmptyObject(global), false, frame->argument(1));
    RETURN_IF_EXCEPTION(scope, {});
    return JSValue::encode(module);
}

// The absolute path behind createRequire's argument: a path, a file URL string or a URL object.
std::optional<std::string> path_of_filename_argument(JSC::JSGlobalObject* global, JSValue value)
{
    JSC::VM& vm = global->vm();
    WTF::String text;
    if (value.isString()) {
        text = value.toWTFString(global);
    } else if (value.isObject()) {
        JSValue href = value.get(global, name(vm, "href"_s));
        if (!href.isString())
            return std::nullopt;
        text = href.toWTFString(global);
    } else {
        return std::nullopt;
    }
    if (text.startsWith("file://"_s)) {
        WTF::URL url({}, text);
        if (!url.isValid())
            return std::nullopt;
        return to_std(url.fileSystemPath());
    }
    // A relative path such as "./a.js" is refused, because there is no calling file to take it
    // from. This also refuses an href with another scheme, such as "https:".
    if (!text.startsWith('/'))
        return std::nullopt;
    return to_std(text);
}

JSC_DEFINE_HOST_FUNCTION(jsCreateRequire, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    Host::GlobalObject* global = runtime_global(lexical);
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    std::optional<std::string> path = path_of_filename_argument(global, frame->argument(0));
    // Reading `href` can run a script getter, so a pending exception is passed on before the
    // missing path is reported as an invalid argument.
    RETURN_IF_EXCEPTION(scope, {});
    if (!path) {
        constexpr ASCIILiteral reason = "must be a file URL object, file URL string, or absolute path string"_s;
        JSValue given = frame->argument(0);
        if (!given.isObject())
            return Host::throwInvalidArgValueErrorWithString(scope, global, "filename"_s, given, reason);
        // An object is shown inspected, as node's message has it ("Received {}").
        ConsoleFormatOptions options;
        options.compact = true;
        std::string shown = inspect_value(global, JSValue::encode(given), options);
        RETURN_IF_EXCEPTION(scope, {});
        std::string message = "The argument 'filename' " + std::string(reason.characters(), reason.length()) + ". Received " + shown;
        JSC::throwException(global, scope, bridge::decode(JSGlobalObject::create_error_with_code(global, ErrorCode::ERR_INVALID_ARG_VALUE, message)));
        return {};
    }
    // A directory (a trailing '/') resolves as if from a file inside it.
    if (path->ends_with('/'))
        *path += "noop.js";
    // By now "/app/" has become "/app/noop.js", while "/app/main.js" is used as given. Nothing
    // here checks that the file exists.
    RELEASE_AND_RETURN(scope, JSValue::encode(create_require_function(global, *path)));
}

JSC_DEFINE_HOST_FUNCTION(jsNodeModulePaths, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    Host::GlobalObject* global = runtime_global(lexical);
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue from = frame->argument(0);
    // A String wrapper such as `new String("/a")` counts as a string. Any other object is refused
    // instead of being converted with its toString.
    bool is_string_object = from.isObject() && JSC::jsDynamicCast<JSC::StringObject*>(from);
    if (frame->argumentCount() == 0 || (!from.isString() && !is_string_object)) {
        JSGlobalObject::throw_invalid_argument_type(global, "nodeModulePaths", "path", "string");
        return {};
    }
    WTF::String text = from.toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    RELEASE_AND_RETURN(scope, JSValue::encode(node_module_paths_array(global, text, false)));
}

// `Module._findPath(request, paths, isMain)`: paths counts only as an array; isMain is not used.
JSC_DEFINE_HOST_FUNCTION(jsFindPath, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    Host::GlobalObject* global = runtime_global(lexical);
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    WTF::String request = frame->argument(0).toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    JSValue paths = frame->argument(1);
    // Anything but an array is passed on as the empty JSValue, which differs from undefined: it
    // tells find_path that no list was given. The request has already been converted, so a
    // throwing conversion ends the call before the search starts.
    RELEASE_AND_RETURN(scope, JSValue::encode(module_loader::find_path(global, to_std(request), JSC::isJSArray(paths) ? paths : JSValue())));
}

// `Module._load(request, parent, isMain)`: `require(request)` as the parent module would call it;
// without a parent module, as a file in the working directory would.
JSC_DEFINE_HOST_FUNCTION(jsModuleLoad, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    Host::GlobalObject* global = runtime_global(lexical);
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue request = frame->argument(0);
    // The request is checked but not converted: a number or a String object raises the type error
    // instead of being turned into text.
    if (!request.isString()) {
        JSGlobalObject::throw_invalid_arg_type_received(global, "id", "string", JSValue::encode(request));
        return {};
    }
    CommonJSState* state = CommonJSState::of(global);
    // Only a real CommonJS module object counts as a parent. Undefined, the null that jsRunMain
    // passes and plain objects with a `filename` all take the working-directory path below.
    if (auto* parent = JSC::jsDynamicCast<JSCommonJSModule*>(frame->argument(1))) {
        // A replacement for `Module._load` usually ends by calling this default function. The flag
        // makes the require below pass over the replacement, which would otherwise be entered
        // again for the same request.
        state->skipLoadOverrideOnce = true;
        JSValue exports = overridable_require(global, parent, request, JSC::jsUndefined(), 1);
        // Lowered before the exception check, so that a module that throws while loading does not
        // leave the flag raised for a later, unrelated require.
        state->skipLoadOverrideOnce = false;
        RETURN_IF_EXCEPTION(scope, {});
        return JSValue::encode(exports);
    }
    char directory[PATH_MAX];
    // This fails when, for instance, the working directory has been removed. The script then gets
    // an ordinary Error, since there is no folder left to resolve from.
    if (!::getcwd(directory, sizeof directory)) {
        JSC::throwException(global, scope, JSC::createError(global, "Module._load: the working directory cannot be read"_s));
        return {};
    }
    // The file name is made up and only supplies a folder: with a working directory of "/work" the
    // require function belongs to "/work/[eval]", so "./a" is looked for in "/work".
    JSC::JSObject* require = create_require_function(global, std::string(directory) + "/[eval]");
    RETURN_IF_EXCEPTION(scope, {});
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(request);
    // The same guard as in the parent case, here around a call to the newly made require function,
    // and again lowered before the exception is examined.
    state->skipLoadOverrideOnce = true;
    JSValue exports = JSC::call(global, require, JSC::getCallData(require), JSC::jsUndefined(), arguments);
    state->skipLoadOverrideOnce = false;
    RETURN_IF_EXCEPTION(scope, {});
    return JSValue::encode(exports);
}

// `Module._load`: the default function until a script assigns another, which every require then
// calls; the default function assigned back removes it; values that are not cells are ignored.
JSC_DEFINE_CUSTOM_GETTER(getterLoad, (JSC::JSGlobalObject * lexical, JSC::EncodedJSValue, JSC::PropertyName))
{
    CommonJSState* state = CommonJSState::of(runtime_global(lexical));
    return JSValue::encode(replaceable_function(state, &CommonJSState::loadOverride, &CommonJSState::loadDefault));
}

JSC_DEFINE_CUSTOM_SETTER(setterLoad, (JSC::JSGlobalObject * lexical, JSC::EncodedJSValue, JSC::EncodedJSValue encoded, JSC::PropertyName))
{
    Host::GlobalObject* global = runtime_global(lexical);
    CommonJSState* state = CommonJSState::of(global);
    JSValue value = JSValue::decode(encoded);
    // Returning true reports the assignment as done, so `Module._load = 5` is dropped silently
    // even in strict mode. A string is a cell and passes this test, so whoever calls the stored
    // value must still check that it is callable.
    if (!value.isCell())
        return true;
    assign_replaceable_function(global->vm(), state, &CommonJSState::loadOverride, &CommonJSState::loadDefault, value);
    return true;
}

JSC_DEFINE_HOST_FUNCTION(jsIsBuiltin, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    Host::GlobalObject* global = runtime_global(lexical);
    JSValue value = frame->argument(0);
    // Non-strings answer false and are never converted, so this function does not run script or
    // throw on them.
    if (!value.isString())
        return JSValue::encode(JSC::jsBoolean(false));
    return JSValue::encode(JSC::jsBoolean(builtin_modules::is_builtin_module(to_std(value.toWTFString(global)))));
}

// `Module._resolveLookupPaths(request, parent)`: null for a built-in; the parent's folder for a
// relative request; otherwise a copy of the parent's `paths`.
JSC_DEFINE_HOST_FUNCTION(jsResolveLookupPaths, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    Host::GlobalObject* global = runtime_global(lexical);
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    WTF::String request = frame->argument(0).toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    std::string text = to_std(request);
    // Tested before the parent is looked at, so a built-in gives null whatever the second argument
    // is.
    if (BuiltinModuleAlias::get_runtime(text))
        return JSValue::encode(JSC::jsNull());
    JSC::JSArray* paths = nullptr;
    WTF::String filename;
    // Any object will do as the parent, since only its `paths` and `filename` properties are read.
    // Both reads can run getters, which is why each is followed by an exception check.
    if (JSC::JSObject* parent = frame->argument(1).getObject()) {
        JSValue value = parent->get(global, name(vm, "paths"_s));
        RETURN_IF_EXCEPTION(scope, {});
        if (JSC::isJSArray(value))
            paths = JSC::asArray(value);
        value = parent->get(global, name(vm, "filename"_s));
        RETURN_IF_EXCEPTION(scope, {});
        if (value.isString()) {
            filename = value.toWTFString(global);
            RETURN_IF_EXCEPTION(scope, {});
        }
    }
    // True for ".", "./a", "../a" and anything else that begins with two dots. ".hidden" is not
    // relative, because its second character is neither '.' nor '/'. The length test comes first
    // so that a lone "." is accepted without looking at a second character.
    bool relative = !text.empty() && text[0] == '.' && (text.size() == 1 || text[1] == '.' || text[1] == '/');
    JSC::MarkedArgumentBuffer items;
    if (relative) {
        // Without a file name the only entry is ".", otherwise it is the folder: "/app/lib/a.js"
        // gives "/app/lib". The parent's `paths` is not used for a relative request.
        if (filename.isNull())
            items.append(JSC::jsString(vm, WTF::String("."_s)));
        else
            items.append(JSC::jsString(vm, WTF::String::fromUTF8(node_path::dirname(false, to_std(filename)))));
    } else if (paths) {
        // The elements are copied one by one, so a script that edits the result does not change
        // the parent's own `paths`. Reading an element can run script, so each read is checked.
        for (unsigned i = 0, length = paths->length(); i < length; i++) {
            JSValue item = paths->get(global, i);
            RETURN_IF_EXCEPTION(scope, {});
            items.append(item);
        }
    }
    // Reached with no items when the request is not relative and the parent has no `paths` array;
    // the result is then an empty array, not null, which is kept for built-ins.
    RELEASE_AND_RETURN(scope, JSValue::encode(JSC::constructArray(global, static_cast<JSC::ArrayAllocationProfile*>(nullptr), items)));
}

// `Module._stat(path)`: 1 for a folder, 0 for anything else, -1 when the path cannot be examined.
JSC_DEFINE_HOST_FUNCTION(jsModuleStat, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    Host::GlobalObject* global = runtime_global(lexical);
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    WTF::String path = frame->argument(0).toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    std::string text = to_std(path);
    struct stat info;
    int rc;
    // A call interrupted by a signal is repeated; any other failure ends the loop and gives -1.
    // Because stat follows symbolic links, a link to a folder counts as a folder and a dangling
    // link as -1.
    do
        rc = ::stat(text.c_str(), &info);
    while (rc != 0 && errno == EINTR);
    if (rc != 0)
        return JSValue::encode(JSC::jsNumber(-1));
    return JSValue::encode(JSC::jsNumber(S_ISDIR(info.st_mode) ? 1 : 0));
}

// The compile-cache entry points: accepted and ignored.
JSC_DEFINE_HOST_FUNCTION(jsModuleNoop, (JSC::JSGlobalObject*, JSC::CallFrame*))
{
    return JSValue::encode(JSC::jsUndefined());
}

// node's syncBuiltinESMExports: the named exports of each built-in module imported so far take the
// current values of its exports object (undefined for a property deleted since); the exports keep
// their names, as an ES module's must.
JSC_DEFINE_HOST_FUNCTION(jsSyncBuiltinESMExports, (JSC::JSGlobalObject * lexical, JSC::CallFrame*))
{
    Host::GlobalObject* global = runtime_global(lexical);
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSObject* loader = global->moduleLoader();
    // The loader keeps its records in a map under the property "registry", keyed by specifier.
    // Without a loader or a map there is nothing to update, and the call succeeds quietly.
    auto* registry = loader ? JSC::jsDynamicCast<JSC::JSMap*>(loader->getDirect(vm, name(vm, "registry"_s))) : nullptr;
    if (!registry)
        return JSValue::encode(JSC::jsUndefined());
    for (std::string_view specifier : builtin_modules::node_prefixed_names()) {
        // Only the prefixed names are looked up. A built-in that has not been imported has no
        // entry, so the lookup gives undefined and the name is skipped without loading the module.
        JSValue entry = registry->get(global, JSC::jsString(vm, WTF::String::fromUTF8(std::span(specifier.data(), specifier.size()))));
        RETURN_IF_EXCEPTION(scope, {});
        if (!entry.isObject())
            continue;
        JSValue module = JSC::asObject(entry)->get(global, name(vm, "module"_s));
        RETURN_IF_EXCEPTION(scope, {});
        JSValue state = JSC::asObject(entry)->get(global, name(vm, "state"_s));
        RETURN_IF_EXCEPTION(scope, {});
        auto* record = JSC::jsDynamicCast<JSC::AbstractModuleRecord*>(module);
        // The bindings exist once the record is linked.
        if (!record || !state.isNumber() || state.asNumber() < static_cast<double>(JSC::JSModuleLoader::Status::Ready))
            continue;
        // The current exports object is the source of the new values. A built-in whose exports are
        // not an object has no properties to copy and is left alone.
        JSValue exports = builtins::builtin_module_exports(global, specifier);
        RETURN_IF_EXCEPTION(scope, {});
        if (!exports.isObject())
            continue;
        // The names are gathered first because the second loop reads properties of the exports
        // object, which can run script getters. That way the record's table of exports is not
        // being walked while script runs.
        WTF::Vector<JSC::Identifier> names;
        for (const auto& pair : record->exportEntries()) {
            // The default export is left out, so its binding stays as it is; only the named
            // exports are refreshed.
            if (pair.value.exportName != vm.propertyNames->defaultKeyword)
                names.append(pair.value.exportName);
        }
        for (const JSC::Identifier& export_name : names) {
            // Suppose a script has set `fs.readFile = patched`: this reads `patched` and stores it
            // in the binding, so code that imported `readFile` by name sees it. A deleted property
            // reads as undefined, and an exception stops the whole update, leaving the earlier
            // bindings changed.
            JSValue value = JSC::asObject(exports)->get(global, export_name);
            RETURN_IF_EXCEPTION(scope, {});
            synthetic::override_export(global, record, export_name, value);
            RETURN_IF_EXCEPTION(scope, {});
        }
    }
    return JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(jsModuleRegister, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    return module_hooks::register_from_call(runtime_global(global), frame);
}

JSC_DEFINE_HOST_FUNCTION(jsResolveFilename, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    Host::GlobalObject* global = runtime_global(lexical);
    // The third argument, node's isMain, plays no part; the fourth, the options, is passed on. The
    // lookup goes past any replacement, so a script's own `_resolveFilename` can hand over to this
    // function without being called again.
    return JSValue::encode(resolve_filename_without_override(global, frame->argument(0), frame->argument(1), frame->argument(3)));
}

// `Module._resolveFilename`: the default function until a script assigns another, which `require`
// and `require.resolve` then consult.
JSC_DEFINE_CUSTOM_GETTER(getterResolveFilename, (JSC::JSGlobalObject * lexical, JSC::EncodedJSValue, JSC::PropertyName))
{
    CommonJSState* state = CommonJSState::of(runtime_global(lexical));
    return JSValue::encode(replaceable_function(state, &CommonJSState::resolveFilenameOverride, &CommonJSState::resolveFilenameDefault));
}

// A heap value other than the default function becomes the replacement; the default function
// assigned back removes it; other values are ignored.
JSC_DEFINE_CUSTOM_SETTER(setterResolveFilename, (JSC::JSGlobalObject * lexical, JSC::EncodedJSValue, JSC::EncodedJSValue encoded, JSC::PropertyName))
{
    Host::GlobalObject* global = runtime_global(lexical);
    CommonJSState* state = CommonJSState::of(global);
    JSValue value = JSValue::decode(encoded);
    // As with `_load`, a value such as a number or undefined is dropped while the assignment still
    // counts as successful.
    if (!value.isCell())
        return true;
    assign_replaceable_function(global->vm(), state, &CommonJSState::resolveFilenameOverride, &CommonJSState::resolveFilenameDefault, value);
    return true;
}

// `Module.runMain(main)`: loads and evaluates the ES module `main` (the entry point is "kiv:main");
// the first promise it makes while no entry promise is recorded becomes the entry's.
// Nothing waits on an entry a script starts itself (ts-node's runMain call), so its failure is the
// program's uncaught exception, as in node.
JSC_DEFINE_HOST_FUNCTION(jsRunMainRejected, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    Host::GlobalObject* global = runtime_global(lexical);
    // The rejection reason is the first argument. If the runtime global or its machine is absent,
    // there is nowhere to report to and the rejection ends here.
    if (VirtualMachine* machine = global ? global->virtualMachine() : nullptr)
        machine->uncaught_exception(global, JSValue::encode(frame->argument(0)), false);
    return JSValue::encode(JSC::jsUndefined());
}

// `Module.runMain(main = process.argv[1])`, a relative path taken from the working directory.
JSC_DEFINE_HOST_FUNCTION(jsRunMain, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    Host::GlobalObject* global = runtime_global(lexical);
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue main = frame->argument(0);
    // Only undefined selects the default, whether passed or omitted. `process.argv` is read at the
    // time of the call, so a runner that first rewrites `process.argv[1]` and then calls
    // `runMain()` starts the file it put there.
    if (main.isUndefined()) {
        JSValue process = global->get(global, name(vm, "process"_s));
        RETURN_IF_EXCEPTION(scope, {});
        JSValue argv = process.isObject() ? process.get(global, name(vm, "argv"_s)) : JSC::jsUndefined();
        RETURN_IF_EXCEPTION(scope, {});
        main = argv.isObject() ? argv.get(global, 1u) : JSC::jsUndefined();
        RETURN_IF_EXCEPTION(scope, {});
    }
    WTF::String specifier = main.toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    if (!specifier.startsWith('/') && !specifier.contains(':')) {
        char cwd[PATH_MAX];
        // In the root folder cwd is "/" and cwd[1] is the terminating zero, so no second slash is
        // added and "a.js" becomes "/a.js". If the folder cannot be read, the specifier stays
        // relative.
        if (::getcwd(cwd, sizeof cwd))
            specifier = makeString(WTF::String::fromUTF8(cwd), cwd[1] ? "/"_s : ""_s, specifier);
    }
    CommonJSState* state = CommonJSState::of(global);
    // Called by a script (ts-node's runner), a file that is not an ES module by its name loads as
    // node loads it, through Module._load as the main module, so require hooks compile it.
    if (!state->runMainStarting && !specifier.endsWith(".mjs"_s) && !specifier.endsWith(".mts"_s) && !specifier.contains(':')) {
        // Taking `_load` from the module object goes through its getter, so a replacement
        // installed by a script is the one that runs.
        JSC::JSObject* module = node_module_object(global);
        JSValue load = module->get(global, name(vm, "_load"_s));
        RETURN_IF_EXCEPTION(scope, {});
        auto call_data = JSC::getCallData(load);
        // The setter accepts any cell, for example a string, so the value read back may not be
        // callable and has to be tested here.
        if (call_data.type == JSC::CallData::Type::None) {
            JSC::throwTypeError(global, scope, "Module._load is not a function"_s);
            return {};
        }
        // The new entry is the main module (`require.main`), as node's process.mainModule.
        JSValue kiv = global->get(global, name(vm, "Kiv"_s));
        RETURN_IF_EXCEPTION(scope, {});
        // A script can replace the global, so a value that is not an object is skipped and loading
        // goes on. The assignment comes before the load because the entry file may compare
        // `require.main` with its own module as soon as it runs.
        if (kiv.isObject()) {
            JSC::PutPropertySlot slot(kiv);
            kiv.put(global, name(vm, "main"_s), JSC::jsString(vm, specifier), slot);
            RETURN_IF_EXCEPTION(scope, {});
        }
        // The call has the form `_load(path, null, true)`. The null parent leads the default
        // jsModuleLoad to its working-directory branch, and since the path is normally absolute by
        // now, that folder does not affect which file is found.
        JSC::MarkedArgumentBuffer arguments;
        arguments.append(JSC::jsString(vm, specifier));
        arguments.append(JSC::jsNull());
        arguments.append(JSC::jsBoolean(true));
        // The loaded module's exports are dropped, and runMain returns undefined. The file has run
        // by the time the call returns, so a failure reaches the caller as an ordinary exception
        // and not through a promise.
        JSC::call(global, load, call_data, module, arguments);
        RETURN_IF_EXCEPTION(scope, {});
        return JSValue::encode(JSC::jsUndefined());
    }
    // Reached while the program's own entry is being started, and otherwise for ".mjs", ".mts" and
    // specifiers with a colon. The result is a promise, so evaluation may still be going on when
    // runMain returns.
    JSC::JSInternalPromise* promise = JSC::loadAndEvaluateModule(global, WTF::AtomString(specifier.isolatedCopy()).string(), JSC::jsUndefined(), JSC::jsUndefined());
    RETURN_IF_EXCEPTION(scope, {});
    if (!promise)
        return JSValue::encode(JSC::jsUndefined());
    // The flag is raised only while run_main_override makes its call, which separates starting the
    // program's entry from a later call by a script. In the first case the promise is handed back
    // through the state, and its failure is not handled here.
    if (state->runMainStarting) {
        // Only the first promise is kept, so an override that calls the default function twice is
        // still represented by its first load.
        if (!state->runMainPromise)
            state->runMainPromise.set(vm, state, promise);
    } else {
        // Only a rejection handler is attached. A module that evaluates successfully needs nothing
        // further, while a failing one reaches jsRunMainRejected with its reason.
        promise->then(global, nullptr, JSC::JSFunction::create(vm, global, 1, WTF::emptyString(), jsRunMainRejected, JSC::ImplementationVisibility::Private));
        RETURN_IF_EXCEPTION(scope, {});
    }
    return JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_CUSTOM_GETTER(getterRunMain, (JSC::JSGlobalObject * lexical, JSC::EncodedJSValue, JSC::PropertyName))
{
    CommonJSState* state = CommonJSState::of(runtime_global(lexical));
    return JSValue::encode(replaceable_function(state, &CommonJSState::runMainOverride, &CommonJSState::runMainDefault));
}

// Values that are not cells are ignored. Only an assignment made while the preloads run decides
// how the entry point starts; later ones change what `Module.runMain` reads.
JSC_DEFINE_CUSTOM_SETTER(setterRunMain, (JSC::JSGlobalObject * lexical, JSC::EncodedJSValue, JSC::EncodedJSValue encoded, JSC::PropertyName))
{
    Host::GlobalObject* global = runtime_global(lexical);
    CommonJSState* state = CommonJSState::of(global);
    JSValue value = JSValue::decode(encoded);
    if (!value.isCell())
        return true;
    VirtualMachine* machine = global->virtualMachine();
    // A preload that assigns its own function sets the flag, and assigning the default function
    // back clears it, so the last assignment made during the preloads counts. Once they are over
    // the flag no longer changes here, though the stored function below still does.
    if (machine && machine->is_in_preload)
        state->runMainOverridden = value != JSValue(state->runMainDefault.get());
    assign_replaceable_function(global->vm(), state, &CommonJSState::runMainOverride, &CommonJSState::runMainDefault, value);
    return true;
}

constexpr ASCIILiteral node_wrapper_head = "(function (exports, require, module, __filename, __dirname) { "_s;
constexpr ASCIILiteral node_wrapper_tail = "\n});"_s;

// After every change of `Module.wrapper`, files wrapped afterwards use its two texts.
void adopt_wrapper(Host::GlobalObject* global)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    CommonJSState* state = CommonJSState::of(global);
    // The array must exist already: wrapper_proxy creates it, and the callers either run as traps
    // of that proxy or call it first. Reading the array itself, and not the proxy, avoids going
    // through the proxy again.
    JSC::JSObject* array = state->wrapperArray.get();
    JSValue head = array->get(global, 0u);
    RETURN_IF_EXCEPTION(scope, void());
    JSValue tail = array->get(global, 1u);
    RETURN_IF_EXCEPTION(scope, void());
    // Both parts are converted before either is stored. If the second conversion throws, the
    // previous pair of texts stays in force as a whole.
    JSC::JSString* head_text = head.toString(global);
    RETURN_IF_EXCEPTION(scope, void());
    JSC::JSString* tail_text = tail.toString(global);
    RETURN_IF_EXCEPTION(scope, void());
    state->wrapperHead.set(vm, state, head_text);
    state->wrapperTail.set(vm, state, tail_text);
    // From here on jsWrap uses the stored texts instead of the constants, even when a script has
    // written the default texts back. Nothing here lowers the flag again.
    state->wrapperReplaced = true;
}

// A trap of the `Module.wrapper` proxy: `change` writes to the wrapper array (arguments: target,
// property, value or descriptor), then the array's two parts become the wrapper text.
template<typename Change>
JSC::EncodedJSValue change_wrapper(JSC::JSGlobalObject* lexical, JSC::CallFrame* frame, const Change& change)
{
    Host::GlobalObject* global = runtime_global(lexical);
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // The change is made to the array kept in the state, which is also the proxy's target, so the
    // trap's first argument is not needed.
    JSC::JSObject* target = CommonJSState::of(global)->wrapperArray.get();
    auto property = frame->argument(1).toPropertyKey(global);
    RETURN_IF_EXCEPTION(scope, {});
    // The order matters: adopt_wrapper reads the array, so it has to run after the write. If the
    // write throws, the texts in use are left untouched.
    change(global, target, property, frame->argument(2));
    RETURN_IF_EXCEPTION(scope, {});
    adopt_wrapper(global);
    RETURN_IF_EXCEPTION(scope, {});
    // A false result would make the proxy turn a strict-mode assignment into a TypeError, so true
    // is returned once the new texts have been adopted.
    return JSValue::encode(JSC::jsBoolean(true));
}

JSC_DEFINE_HOST_FUNCTION(jsWrapperSet, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    return change_wrapper(lexical, frame, [](Host::GlobalObject* global, JSC::JSObject* target, JSC::PropertyName property, JSValue value) {
        // The slot names the array itself as the receiver. With the proxy as receiver, the write
        // would come back through its defineProperty trap.
        JSC::PutPropertySlot slot(target, false);
        target->methodTable()->put(target, global, property, value, slot);
    });
}

JSC_DEFINE_HOST_FUNCTION(jsWrapperDefineProperty, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    return change_wrapper(lexical, frame, [](Host::GlobalObject* global, JSC::JSObject* target, JSC::PropertyName property, JSValue attributes) {
        auto scope = DECLARE_THROW_SCOPE(global->vm());
        JSC::PropertyDescriptor descriptor;
        // The descriptor arrives as a script object and is translated first, so a malformed one
        // throws before the array is changed.
        JSC::toPropertyDescriptor(global, attributes, descriptor);
        RETURN_IF_EXCEPTION(scope, void());
        target->methodTable()->defineOwnProperty(target, global, property, descriptor, false);
    });
}

JSC_DEFINE_HOST_FUNCTION(jsWrapperDeleteProperty, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    return change_wrapper(lexical, frame, [](Host::GlobalObject* global, JSC::JSObject* target, JSC::PropertyName property, JSValue) {
        // After `delete Module.wrapper[0]` the element normally reads as undefined, and
        // adopt_wrapper converts that to the text "undefined", which becomes the new head.
        JSC::DeletePropertySlot slot;
        target->methodTable()->deleteProperty(target, global, property, slot);
    });
}

JSC::JSObject* wrapper_proxy(Host::GlobalObject* global)
{
    CommonJSState* state = CommonJSState::of(global);
    // The proxy is made on first use and then kept, so `Module.wrapper === Module.wrapper` holds
    // and changes made through an older reference still take effect.
    if (state->wrapperProxy)
        return state->wrapperProxy.get();
    JSC::VM& vm = global->vm();
    JSC::MarkedArgumentBuffer texts;
    texts.append(JSC::jsString(vm, WTF::String(node_wrapper_head)));
    texts.append(JSC::jsString(vm, WTF::String(node_wrapper_tail)));
    JSC::JSArray* array = JSC::constructArray(global, static_cast<JSC::ArrayAllocationProfile*>(nullptr), texts);
    // The plain array is kept beside the proxy because native code reads and writes it directly,
    // without setting off the traps. Creating it does not raise wrapperReplaced, so merely reading
    // `Module.wrapper` leaves the constants in use.
    state->wrapperArray.set(vm, state, array);
    // Only the three changing operations have traps. Reads, `length` and iteration have none and
    // so go straight to the array.
    JSC::JSObject* handler = JSC::constructEmptyObject(global);
    handler->putDirect(vm, name(vm, "set"_s), JSC::JSFunction::create(vm, global, 4, "set"_s, jsWrapperSet, JSC::ImplementationVisibility::Public));
    handler->putDirect(vm, name(vm, "defineProperty"_s), JSC::JSFunction::create(vm, global, 3, "defineProperty"_s, jsWrapperDefineProperty, JSC::ImplementationVisibility::Public));
    handler->putDirect(vm, name(vm, "deleteProperty"_s), JSC::JSFunction::create(vm, global, 2, "deleteProperty"_s, jsWrapperDeleteProperty, JSC::ImplementationVisibility::Public));
    JSC::JSObject* proxy = JSC::ProxyObject::create(global, array, handler);
    state->wrapperProxy.set(vm, state, proxy);
    return proxy;
}

JSC_DEFINE_CUSTOM_GETTER(getterWrapper, (JSC::JSGlobalObject * lexical, JSC::EncodedJSValue, JSC::PropertyName))
{
    return JSValue::encode(wrapper_proxy(runtime_global(lexical)));
}

// Assigning a new array (or anything with two texts) replaces the wrapper too.
JSC_DEFINE_CUSTOM_SETTER(setterWrapper, (JSC::JSGlobalObject * lexical, JSC::EncodedJSValue, JSC::EncodedJSValue encoded, JSC::PropertyName))
{
    Host::GlobalObject* global = runtime_global(lexical);
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue value = JSValue::decode(encoded);
    // A primitive, including a string, is ignored and the assignment still reports success.
    if (!value.isObject())
        return true;
    // Called for its effect: a script may assign `Module.wrapper` before ever reading it, and the
    // array fetched on the next line would then not exist.
    wrapper_proxy(global);
    JSC::JSObject* array = CommonJSState::of(global)->wrapperArray.get();
    // Elements 0 and 1 are copied into the existing array, and the assigned object is not kept.
    // `Module.wrapper` goes on returning the same proxy, and later changes to the assigned array
    // have no effect.
    for (unsigned i = 0; i < 2; ++i) {
        JSValue text = value.get(global, i);
        RETURN_IF_EXCEPTION(scope, false);
        // Writing straight to the array avoids the traps, so the texts are adopted once after both
        // parts are in place and not with one new and one old part.
        array->putDirectIndex(global, i, text);
        RETURN_IF_EXCEPTION(scope, false);
    }
    adopt_wrapper(global);
    RETURN_IF_EXCEPTION(scope, false);
    return true;
}

JSC_DEFINE_HOST_FUNCTION(jsWrap, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    Host::GlobalObject* global = runtime_global(lexical);
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    WTF::String body = frame->argument(0).toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    CommonJSState* state = CommonJSState::of(global);
    // The stored texts are set only by adopt_wrapper, so they must not be read before the flag is
    // up. Until then "x" gives "(function (exports, require, module, __filename, __dirname) { x",
    // a line break and "});".
    if (!state->wrapperReplaced)
        return JSValue::encode(JSC::jsString(vm, makeString(node_wrapper_head, body, node_wrapper_tail)));
    // Getting the text may have to join a string that was built by concatenation, which can run
    // out of memory and throw, so each read is checked.
    WTF::String head = state->wrapperHead->value(global);
    RETURN_IF_EXCEPTION(scope, {});
    WTF::String tail = state->wrapperTail->value(global);
    RETURN_IF_EXCEPTION(scope, {});
    return JSValue::encode(JSC::jsString(vm, makeString(head, body, tail)));
}

JSC_DEFINE_CUSTOM_GETTER(getterModuleExtensions, (JSC::JSGlobalObject * global, JSC::EncodedJSValue, JSC::PropertyName))
{
    // The object comes from the runtime on each read, so `Module._extensions` shows the current
    // handlers until a script assigns the property.
    return JSValue::encode(extensions_object(runtime_global(global)));
}

JSC_DEFINE_CUSTOM_GETTER(getterModuleCache, (JSC::JSGlobalObject * global, JSC::EncodedJSValue, JSC::PropertyName))
{
    return JSValue::encode(require_cache_object(runtime_global(global)));
}

JSC_DEFINE_CUSTOM_SETTER(setterModuleOwnValue, (JSC::JSGlobalObject * global, JSC::EncodedJSValue this_value, JSC::EncodedJSValue value, JSC::PropertyName property))
{
    JSValue receiver = JSValue::decode(this_value);
    if (!receiver.isObject())
        return false;
    // The new value becomes a plain data property on the receiver in place of the accessor, so
    // later reads return it and the getter no longer runs. The objects behind `_extensions` and
    // `_cache` in the runtime are not exchanged by this.
    receiver.getObject()->putDirect(global->vm(), property, JSValue::decode(value), 0);
    return true;
}

}  // namespace

// Builds the object on the first call and returns the same one afterwards, so properties a script
// adds or replaces are seen by every later user. It needs state->modulePrototype to be set
// beforehand.
JSC::JSObject* node_module_object(Host::GlobalObject* global)
{
    CommonJSState* state = CommonJSState::of(global);
    if (state->nodeModule)
        return state->nodeModule.get();
    JSC::VM& vm = global->vm();
    // The handler is given twice, once for plain calls and once for `new`; without the second, the
    // function could not be used as a constructor.
    JSC::JSFunction* module = JSC::JSFunction::create(vm, global, 2, "Module"_s, jsModuleConstruct, JSC::ImplementationVisibility::Public, JSC::NoIntrinsic, jsModuleConstruct);
    // The prototype is the one already held in the state, so methods a script adds to or replaces
    // on `Module.prototype` act on that shared object. The next line completes the link, making
    // `Module.prototype.constructor` the function itself.
    module->putDirect(vm, vm.propertyNames->prototype, state->modulePrototype.get(), JSC::PropertyAttribute::DontEnum | JSC::PropertyAttribute::DontDelete | JSC::PropertyAttribute::ReadOnly);
    state->modulePrototype->putDirect(vm, vm.propertyNames->constructor, module, static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
    // The function refers to itself, so `require("module").Module` and `require("module")` are the
    // same value.
    module->putDirect(vm, name(vm, "Module"_s), module, 0);

    // In name order, as node lists them.
    std::span<const std::string_view> table = builtin_modules::node_module_names();
    // The table is a read-only view, so it is copied before sorting. The order is by character
    // code, which puts a name starting with '_' ahead of those starting with a lower-case letter.
    std::vector<std::string_view> sorted_names(table.begin(), table.end());
    std::sort(sorted_names.begin(), sorted_names.end());
    // The buffer keeps the new strings visible to the garbage collector while further ones are
    // allocated; a std::vector of values would not.
    JSC::MarkedArgumentBuffer builtin_names;
    for (std::string_view entry : sorted_names)
        builtin_names.append(JSC::jsString(vm, to_wtf(entry)));
    module->putDirect(vm, name(vm, "builtinModules"_s), JSC::constructArray(global, static_cast<JSC::ArrayAllocationProfile*>(nullptr), builtin_names), 0);

    struct Method {
        ASCIILiteral name;
        JSC::NativeFunction function;
        unsigned length;
    };
    const Method methods[] = {
        { "createRequire"_s, jsCreateRequire, 1 },
        { "_nodeModulePaths"_s, jsNodeModulePaths, 1 },
        { "_findPath"_s, jsFindPath, 3 },
        { "isBuiltin"_s, jsIsBuiltin, 1 },
        { "wrap"_s, jsWrap, 1 },
        { "_resolveLookupPaths"_s, jsResolveLookupPaths, 2 },
        { "_stat"_s, jsModuleStat, 1 },
        { "register"_s, jsModuleRegister, 1 },
        { "syncBuiltinESMExports"_s, jsSyncBuiltinESMExports, 0 },
        { "enableCompileCache"_s, jsModuleNoop, 0 },
        { "getCompileCacheDir"_s, jsModuleNoop, 0 },
    };
    // Attribute 0 makes these ordinary writable, enumerable and deletable properties. Replacing
    // one changes only what scripts read, unlike the accessors below, whose setters also update
    // the state.
    for (const Method& method : methods)
        module->putDirect(vm, name(vm, method.name), JSC::JSFunction::create(vm, global, method.length, method.name, method.function, JSC::ImplementationVisibility::Public), 0);
    module->putDirectCustomAccessor(vm, name(vm, "_extensions"_s), JSC::CustomGetterSetter::create(vm, getterModuleExtensions, setterModuleOwnValue), JSC::PropertyAttribute::CustomAccessor | 0);
    // The default functions for `_resolveFilename`, `_load` and `runMain` are stored in the state
    // because the getters return them while nothing is assigned, and the setters recognise them by
    // identity when a script puts the original back. They must be set before script can reach the
    // accessors.
    state->resolveFilenameDefault.set(vm, state, JSC::JSFunction::create(vm, global, 2, "_resolveFilename"_s, jsResolveFilename, JSC::ImplementationVisibility::Public));
    module->putDirectCustomAccessor(vm, name(vm, "wrapper"_s), JSC::CustomGetterSetter::create(vm, getterWrapper, setterWrapper), JSC::PropertyAttribute::CustomAccessor | 0);
    module->putDirectCustomAccessor(vm, name(vm, "_resolveFilename"_s), JSC::CustomGetterSetter::create(vm, getterResolveFilename, setterResolveFilename), JSC::PropertyAttribute::CustomAccessor | 0);
    state->loadDefault.set(vm, state, JSC::JSFunction::create(vm, global, 3, "_load"_s, jsModuleLoad, JSC::ImplementationVisibility::Public));
    module->putDirectCustomAccessor(vm, name(vm, "_load"_s), JSC::CustomGetterSetter::create(vm, getterLoad, setterLoad), JSC::PropertyAttribute::CustomAccessor | 0);
    state->runMainDefault.set(vm, state, JSC::JSFunction::create(vm, global, 2, "runMain"_s, jsRunMain, JSC::ImplementationVisibility::Public));
    module->putDirectCustomAccessor(vm, name(vm, "runMain"_s), JSC::CustomGetterSetter::create(vm, getterRunMain, setterRunMain), JSC::PropertyAttribute::CustomAccessor | 0);
    module->putDirectCustomAccessor(vm, name(vm, "_cache"_s), JSC::CustomGetterSetter::create(vm, getterModuleCache, setterModuleOwnValue), JSC::PropertyAttribute::CustomAccessor | 0);
    // Empty objects for scripts that expect these two properties; nothing here fills or reads
    // them.
    module->putDirect(vm, name(vm, "_debug"_s), JSC::constructEmptyObject(global), 0);
    module->putDirect(vm, name(vm, "_pathCache"_s), JSC::constructEmptyObject(global), 0);
    JSC::JSObject* status = JSC::constructEmptyObject(global);
    const std::pair<ASCIILiteral, int> statuses[] = { { "FAILED"_s, 0 }, { "ENABLED"_s, 1 }, { "ALREADY_ENABLED"_s, 2 }, { "DISABLED"_s, 3 } };
    for (const auto& [key, number] : statuses)
        status->putDirect(vm, name(vm, key), JSC::jsNumber(number), 0);
    JSC::JSObject* constants = JSC::constructEmptyObject(global);
    constants->putDirect(vm, name(vm, "compileCacheStatus"_s), status, 0);
    module->putDirect(vm, name(vm, "constants"_s), constants, 0);
    install_node_module_source_map(global, module);
    // Stored before the last step: from here on a nested call to this function returns this
    // object, while an earlier one would build a second. The state's reference also keeps it
    // alive.
    state->nodeModule.set(vm, state, module);
    builtins::install_module_global_paths(global, module);
    return module;
}

// Starts the entry point through a `Module.runMain` assigned during the preloads. With `handled`
// false nothing was done and the caller must start the entry itself; with `handled` true the
// result is a promise, or empty with an exception pending.
EncodedJSValue run_main_override(VirtualMachine& machine, bool& handled)
{
    handled = false;
    Host::GlobalObject* global = machine.global;
    if (!global)
        return js_value::empty;
    CommonJSState* state = CommonJSState::of(global);
    // The flag is set by setterRunMain and only during the preloads, so a replacement assigned
    // later does not bring the entry point here.
    if (!state->runMainOverridden)
        return js_value::empty;
    handled = true;
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue function = replaceable_function(state, &CommonJSState::runMainOverride, &CommonJSState::runMainDefault);
    auto call_data = JSC::getCallData(function);
    // A preload may have assigned a cell that is not a function, such as a string. That is
    // reported as a TypeError with `handled` already true, so the failure is not mistaken for the
    // absence of a replacement.
    if (call_data.type == JSC::CallData::Type::None) {
        JSC::throwTypeError(global, scope, "Module.runMain is not a function"_s);
        return js_value::empty;
    }
    JSC::MarkedArgumentBuffer arguments;
    // The colon matters: if the replacement passes this on to the default function, jsRunMain
    // neither joins it to the working directory nor sends it through `_load`, but loads it as an
    // ES module.
    arguments.append(JSC::jsString(vm, WTF::String("kiv:main"_s)));
    // Covers only the synchronous part of the call. A replacement that calls the default function
    // later, for example from a timer, finds the flag down, and its promise is then not recorded
    // as the entry's.
    state->runMainStarting = true;
    JSValue result = JSC::call(global, function, call_data, global, arguments);
    state->runMainStarting = false;
    RETURN_IF_EXCEPTION(scope, js_value::empty);
    // The recorded promise is taken out and cleared, so the state does not keep the entry's
    // promise alive or offer it again.
    JSValue recorded = state->runMainPromise.get();
    state->runMainPromise.clear();
    // The entry's own promise takes precedence over whatever the replacement returned, as wrappers
    // often call the original without returning its result.
    if (recorded)
        return JSValue::encode(recorded);
    // No load was recorded, so the replacement's return value stands in for the entry. Wrapping it
    // gives the caller a promise in this case too.
    return JSValue::encode(JSC::JSPromise::resolvedPromise(global, result));
}

}  // namespace kiv::commonjs
