// CommonJS files imported by the ES module loader. The engine links named imports before any body
// runs, so the stand-in ES module declares the names a scan of the CommonJS text finds (plus
// `default`); when the engine evaluates the stand-in, the CommonJS body runs once and its
// `module.exports` fills the stand-in's bindings.
// A CommonJS entry file runs without the ES module loader at all (see `run_commonjs_entry`).

#include "module/commonjs/commonjs_internal.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <unordered_set>

#include <JavaScriptCore/JSInternalPromise.h>
#include <JavaScriptCore/JSMapInlines.h>
#include <JavaScriptCore/JSModuleRecord.h>
#include <JavaScriptCore/PropertyNameArray.h>
#include <JavaScriptCore/JSSourceCode.h>
#include <JavaScriptCore/SourceProvider.h>
#include <wtf/URL.h>
#include <wtf/text/StringBuilder.h>

#include "engine/bridge_internal.h"
#include "module/commonjs/export_scan.h"
#include "module/commonjs_name_errors.h"
#include "module/fetch_state.h"
#include "module/import_meta.h"
#include "module/script_resolution.h"
#include "sys/file_helpers.h"
#include "sys/path_name.h"
#include "vm/process/process_object.h"
#include "vm/virtual_machine.h"

namespace kiv::commonjs {

using JSC::JSValue;

namespace {

bool is_exportable_name(std::string_view name)
{
    return !name.empty() && name != "default" && name != "__esModule" && name != "constructor";
}

// The file a re-exported specifier names: relative ones as written, package names through the
// CommonJS resolver (TypeScript's `__exportStar(require("pkg"), exports)`); empty when none is found.
std::string reexport_target(Host::GlobalObject* global, std::string_view from, std::string_view specifier)
{
    if (specifier.starts_with("./") || specifier.starts_with("../")) {
        std::string candidate(path_dirname(from));
        if (!candidate.ends_with('/'))
            candidate += '/';
        candidate += specifier;
        static constexpr std::string_view suffixes[] = { "", ".js", ".cjs", "/index.js" };
        for (std::string_view suffix : suffixes) {
            std::string path = candidate + std::string(suffix);
            struct stat info;
            if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
                return path;
        }
        return {};
    }
    if (specifier.empty() || specifier.starts_with('/') || specifier.starts_with("node:"))
        return {};
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    module_loader::SyncResolveResult resolved = module_loader::resolve_sync(global, specifier, from, false, false);
    // A name that does not resolve adds nothing, as a failed require would at run time; a
    // termination stays pending for the caller to stop on.
    if (scope.exception() || !resolved.ok || !resolved.value.isString()) {
        scope.clearExceptionExceptTermination();
        return {};
    }
    std::string path = to_std(JSC::asString(resolved.value)->value(global));
    if (scope.exception()) {
        scope.clearExceptionExceptTermination();
        return {};
    }
    // Built-in modules resolve to their ids.
    return path.starts_with('/') ? path : std::string();
}

// Names of `module.exports = require("./x")` and `__exportStar(require("pkg"))` targets join the
// list, however deep the chain; each file is read once, so a cycle or a barrel that many files
// re-export costs one read. It stops at a termination and leaves it pending.
void add_reexported_names(Host::GlobalObject* global, std::string_view from, const ExportScan& scan, std::vector<std::string>& names)
{
    if (scan.reexports.empty())
        return;
    JSC::VM& vm = global->vm();
    std::unordered_set<std::string> known_names(names.begin(), names.end());
    std::unordered_set<std::string> visited { std::string(from) };
    struct Pending {
        std::string path;
        std::vector<std::string> specifiers;
    };
    std::vector<Pending> work;
    work.push_back({ std::string(from), scan.reexports });
    while (!work.empty()) {
        Pending pending = std::move(work.back());
        work.pop_back();
        for (const std::string& specifier : pending.specifiers) {
            std::string path = reexport_target(global, pending.path, specifier);
            if (vm.hasPendingTerminationException())
                return;
            if (path.empty() || !visited.insert(path).second)
                continue;
            Maybe<std::string> text = sys::read_file_at(AT_FDCWD, path);
            if (!text)
                continue;
            ExportScan inner = scan_commonjs_exports(*text);
            for (std::string& name : inner.names)
                if (known_names.insert(name).second)
                    names.push_back(std::move(name));
            if (!inner.reexports.empty())
                work.push_back({ std::move(path), std::move(inner.reexports) });
        }
    }
}

// The stand-in: `var $d, $0, ...; export { $d as default, $0 as "name", ... };`.
WTF::String stand_in_text(const std::vector<std::string>& names)
{
    WTF::StringBuilder builder;
    builder.append("var $d"_s);
    for (size_t i = 0; i < names.size(); ++i) {
        builder.append(", $"_s);
        builder.append(i);
    }
    builder.append(";\nexport { $d as default"_s);
    for (size_t i = 0; i < names.size(); ++i) {
        builder.append(", $"_s);
        builder.append(i);
        builder.append(" as "_s);
        // Text of the scan is UTF-8; the builder takes bytes as Latin-1, so convert names first.
        WTF::String converted = to_wtf(names[i]);
        builder.append('"');
        for (unsigned j = 0; j < converted.length(); ++j) {
            char16_t unit = converted[j];
            if (unit == '"' || unit == '\\') {
                builder.append('\\');
                builder.append(unit);
            } else if (unit < 0x20) {
                builder.append("\\u00"_s);
                builder.append("0123456789abcdef"[unit >> 4]);
                builder.append("0123456789abcdef"[unit & 15]);
            } else {
                builder.append(unit);
            }
        }
        builder.append('"');
    }
    builder.append(" };\n"_s);
    return builder.toString();
}

void set_binding(JSC::JSGlobalObject* global, JSC::JSObject* environment, const JSC::Identifier& binding, JSValue value)
{
    JSC::PutPropertySlot slot(environment, false);
    environment->methodTable()->put(environment, global, binding, value, slot);
}

bool has_own(JSC::JSGlobalObject* global, JSC::JSObject* object, const JSC::Identifier& property)
{
    JSC::PropertySlot slot(object, JSC::PropertySlot::InternalMethodType::GetOwnProperty);
    return object->methodTable()->getOwnPropertySlot(object, global, property, slot);
}

// The named exports of evaluated exports by the rules the evaluation hook applies.
std::vector<std::string> runtime_export_names(Host::GlobalObject* global, JSCommonJSModule* module)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    std::vector<std::string> names;
    JSValue exports = module->m_exportsAtLoad ? module->m_exportsAtLoad.get() : module->exportsObject(global);
    RETURN_IF_EXCEPTION(scope, names);
    JSC::JSObject* object = exports.getObject();
    if (!object)
        return names;
    bool honour_marker = false;
    if (!module->m_ignoreESModuleAnnotation) {
        JSValue marker = object->get(global, JSC::Identifier::fromString(vm, "__esModule"_s));
        RETURN_IF_EXCEPTION(scope, names);
        honour_marker = marker.toBoolean(global);
    }
    JSC::PropertyNameArray properties(vm, JSC::PropertyNameMode::Strings, JSC::PrivateSymbolMode::Exclude);
    object->methodTable()->getOwnPropertyNames(object, global, properties, JSC::DontEnumPropertiesMode::Include);
    RETURN_IF_EXCEPTION(scope, names);
    for (const JSC::Identifier& property : properties) {
        std::string text = to_std(property.string());
        if (!is_exportable_name(text))
            continue;
        JSC::PropertyDescriptor descriptor;
        bool own = object->getOwnPropertyDescriptor(global, property, descriptor);
        RETURN_IF_EXCEPTION(scope, names);
        if (own && (descriptor.enumerable() || (honour_marker && !descriptor.isAccessorDescriptor())))
            names.push_back(std::move(text));
    }
    return names;
}

// Whether `key` is the program's entry file (its loader key is the entry path).
bool is_entry_key(Host::GlobalObject* global, JSValue key)
{
    VirtualMachine* machine = global->virtualMachine();
    if (!machine || machine->main_path.empty() || !key.isString())
        return false;
    return to_std(JSC::asString(key)->value(global).data) == machine->main_path;
}

JSC::JSValue (*engine_evaluate_hook)(Host::GlobalObject*, JSC::JSModuleLoader*, JSValue, JSValue, JSValue, JSValue, JSValue) = nullptr;

JSValue evaluate_hook(Host::GlobalObject* global, JSC::JSModuleLoader* loader, JSValue key, JSValue record, JSValue fetcher, JSValue sent, JSValue resume)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    auto* module_record = JSC::jsDynamicCast<JSC::JSModuleRecord*>(record);
    CommonJSState* state = module_record && key.isString() ? CommonJSState::of(global) : nullptr;
    JSValue names = state ? state->importedNames->get(global, key) : JSValue();
    RETURN_IF_EXCEPTION(scope, {});
    bool entry_body_ran = false;
    if (names && names.isObject()) {
        state->importedNames->remove(global, key);
        // The module environment is an ordinary engine object (a lexical environment) whose header is
        // not exported; its bindings are reached through the object operations.
        JSC::JSObject* environment = JSC::jsDynamicCast<JSC::JSObject*>(reinterpret_cast<JSC::JSCell*>(module_record->moduleEnvironmentMayBeNull()));
        auto* module = JSC::jsDynamicCast<JSCommonJSModule*>(state->requireMap->get(global, key));
        RETURN_IF_EXCEPTION(scope, {});
        if (module && environment) {
            JSC::Identifier default_binding = JSC::Identifier::fromString(vm, "$d"_s);
            // A cycle back into this file while its body runs sees the exports as they stand.
            JSValue early = module->exportsObject(global);
            RETURN_IF_EXCEPTION(scope, {});
            set_binding(global, environment, default_binding, early);
            RETURN_IF_EXCEPTION(scope, {});
            if (!module->m_evaluated && module->hasSource()) {
                if (!module->evaluateThroughCompileHook(global) && !scope.exception())
                    module->evaluate(global, module->m_dirname.get(), module->m_filename.get());
                if (scope.exception()) {
                    scope.release();
                    remove_from_require_map_and_rethrow(global, key);
                    return {};
                }
                entry_body_ran = is_entry_key(global, key);
            }
            // A file `require` loaded before this import is seen with the exports its body left,
            // not with what a script put in `module.exports` since.
            JSValue exports = module->m_exportsAtLoad ? module->m_exportsAtLoad.get() : module->exportsObject(global);
            RETURN_IF_EXCEPTION(scope, {});
            JSValue default_value = exports;
            auto* name_list = JSC::jsCast<JSC::JSArray*>(names);
            if (JSC::JSObject* object = exports.getObject()) {
                bool honour_marker = false;
                if (!module->m_ignoreESModuleAnnotation) {
                    JSValue marker = object->get(global, JSC::Identifier::fromString(vm, "__esModule"_s));
                    RETURN_IF_EXCEPTION(scope, {});
                    honour_marker = marker.toBoolean(global);
                }
                JSC::Identifier default_name = vm.propertyNames->defaultKeyword;
                if (honour_marker && has_own(global, object, default_name)) {
                    default_value = object->get(global, default_name);
                    RETURN_IF_EXCEPTION(scope, {});
                }
                RETURN_IF_EXCEPTION(scope, {});
                for (unsigned i = 0; i < name_list->length(); ++i) {
                    JSValue name_value = name_list->getIndexQuickly(i);
                    JSC::Identifier property = JSC::Identifier::fromString(vm, JSC::asString(name_value)->value(global));
                    RETURN_IF_EXCEPTION(scope, {});
                    // Enumerable own properties; with an honoured `__esModule` marker also
                    // non-enumerable data properties (never non-enumerable accessors).
                    JSValue value = JSC::jsUndefined();
                    JSC::PropertyDescriptor descriptor;
                    bool own = object->getOwnPropertyDescriptor(global, property, descriptor);
                    RETURN_IF_EXCEPTION(scope, {});
                    if (own && (descriptor.enumerable() || (honour_marker && !descriptor.isAccessorDescriptor()))) {
                        value = object->get(global, property);
                        RETURN_IF_EXCEPTION(scope, {});
                    }
                    set_binding(global, environment, JSC::Identifier::fromString(vm, makeString('$', i)), value);
                    RETURN_IF_EXCEPTION(scope, {});
                }
            }
            set_binding(global, environment, default_binding, default_value);
            RETURN_IF_EXCEPTION(scope, {});
        }
    }
    JSValue result = JSC::jsUndefined();
    if (engine_evaluate_hook)
        result = engine_evaluate_hook(global, loader, key, record, fetcher, sent, resume);
    else if (auto* abstract_record = JSC::jsDynamicCast<JSC::AbstractModuleRecord*>(record))
        result = abstract_record->evaluate(global, sent, resume);
    if (scope.exception()) [[unlikely]] {
        module_loader::explain_commonjs_name_error(global, key, scope);
        return {};
    }
    // A CommonJS entry runs as one synchronous turn whose ticks come before the promise jobs it
    // queued. Only ticks run here: draining microtasks inside the loader's job could run other
    // loader steps while the entry is still evaluating.
    if (entry_body_ran) {
        if (EventLoop* loop = EventLoop::current())
            loop->timers_first = true;
        Process::run_next_ticks(global);
        RETURN_IF_EXCEPTION(scope, {});
    }
    return result;
}

}  // namespace

namespace {

// The stand-in source for `module`, whose pending text (for the scan) is `text`; `scanned` is that
// scan when the caller made it already.
JSC::JSSourceCode* stand_in_for(Host::GlobalObject* global, std::string_view key_text, JSCommonJSModule* module, std::string_view text,
    std::optional<ExportScan>&& scanned)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    CommonJSState* state = CommonJSState::of(global);
    WTF::String key_string = to_wtf(key_text);
    std::vector<std::string> names;
    if (module->m_evaluated) {
        // Required before it was imported: its exports exist, so the names are the real ones.
        names = runtime_export_names(global, module);
        RETURN_IF_EXCEPTION(scope, nullptr);
    } else {
        ExportScan scan = scanned ? std::move(*scanned) : scan_commonjs_exports(text);
        for (std::string& name : scan.names)
            if (is_exportable_name(name))
                names.push_back(std::move(name));
        add_reexported_names(global, key_text, scan, names);
        // The walk leaves only a termination pending.
        RETURN_IF_EXCEPTION(scope, nullptr);
        std::erase_if(names, [](const std::string& name) { return !is_exportable_name(name); });
    }

    JSC::MarkedArgumentBuffer name_values;
    for (const std::string& name : names)
        name_values.append(JSC::jsString(vm, to_wtf(name)));
    JSC::JSArray* name_array = JSC::constructArray(global, static_cast<JSC::ArrayAllocationProfile*>(nullptr), name_values);
    RETURN_IF_EXCEPTION(scope, nullptr);
    state->importedNames->set(global, JSC::jsString(vm, key_string), name_array);
    RETURN_IF_EXCEPTION(scope, nullptr);

    WTF::URL url = WTF::URL::fileURLWithFileSystemPath(key_string);
    WTF::Ref<JSC::StringSourceProvider> provider = JSC::StringSourceProvider::create(stand_in_text(names), JSC::SourceOrigin(url), key_string, JSC::SourceTaintedOrigin::Untainted, TextPosition(), JSC::SourceProviderSourceType::Module);
    return JSC::JSSourceCode::create(vm, JSC::SourceCode(WTFMove(provider)));
}

// The module object of an imported file: the one in the require map, or a new one entered there
// (id "." for the first CommonJS module of the global object; "[eval]", "[stdin]" or "[worker eval]"
// for text given instead of a file, as node names it) that `attach` gives its source.
template<typename Attach>
JSCommonJSModule* module_for_import(Host::GlobalObject* global, std::string_view key_text, const Attach& attach)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    CommonJSState* state = CommonJSState::of(global);
    JSC::JSMap* map = state->requireMap.get();
    JSC::JSString* key = JSC::jsString(vm, to_wtf(key_text));
    auto* module = JSC::jsDynamicCast<JSCommonJSModule*>(map->get(global, key));
    RETURN_IF_EXCEPTION(scope, nullptr);
    if (module)
        return module;
    std::string_view directory = path_dirname(key_text);
    JSValue id;
    if (module_loader::loader_state().evaluated_source && module_loader::is_evaluated_text_key(key_text))
        id = JSC::jsString(vm, to_wtf(key_text.substr(key_text.rfind('['))));
    else
        id = map->size() == 0 ? JSValue(JSC::jsNontrivialString(vm, "."_s)) : JSValue(key);
    module = JSCommonJSModule::create(vm, state->moduleStructure.get(), id, key, JSC::jsString(vm, to_wtf(directory)), JSC::SourceCode());
    if (!attach(module))
        return nullptr;
    module->setExportsObject(vm, JSC::constructEmptyObject(global));
    map->set(global, key, module);
    RETURN_IF_EXCEPTION(scope, nullptr);
    // The entry file's module is process.mainModule, as node sets it (not for --eval text).
    if (is_entry_key(global, key) && !(module_loader::loader_state().evaluated_source && module_loader::is_evaluated_text_key(key_text))) {
        JSValue process = global->get(global, JSC::Identifier::fromString(vm, "process"_s));
        RETURN_IF_EXCEPTION(scope, nullptr);
        if (process.isObject()) {
            JSC::PutPropertySlot slot(process);
            process.put(global, JSC::Identifier::fromString(vm, "mainModule"_s), module, slot);
            RETURN_IF_EXCEPTION(scope, nullptr);
        }
    }
    return module;
}

}  // namespace

JSC::JSSourceCode* create_commonjs_module_for_import(Host::GlobalObject* global, std::string_view key_text, module_loader::ResolvedSource& source,
    std::optional<ExportScan>&& scanned)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSCommonJSModule* module = module_for_import(global, key_text, [&](JSCommonJSModule* fresh) { return fresh->attachResolvedSource(global, key_text, source); });
    RETURN_IF_EXCEPTION(scope, nullptr);
    if (!module)
        return nullptr;
    module->m_ignoreESModuleAnnotation = declared_es_module(key_text, source);
    RELEASE_AND_RETURN(scope, stand_in_for(global, key_text, module, source.source_code, std::move(scanned)));
}

JSC::JSSourceCode* create_commonjs_module_for_import_from_provider(Host::GlobalObject* global, std::string_view key_text, JSC::SourceProvider& provider)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    bool attached = false;
    JSCommonJSModule* module = module_for_import(global, key_text, [&](JSCommonJSModule* fresh) {
        attached = fresh->attachCachedProvider(global, provider);
        return attached;
    });
    RETURN_IF_EXCEPTION(scope, nullptr);
    if (!module) {
        JSC::throwException(global, scope, JSC::createError(global, makeString("Cannot load \""_s, to_wtf(key_text), "\": the cached source is no CommonJS text"_s)));
        return nullptr;
    }
    module->m_ignoreESModuleAnnotation = declared_es_module(key_text, {});
    std::string text = to_std(provider.source().toString());
    RELEASE_AND_RETURN(scope, stand_in_for(global, key_text, module, text, std::nullopt));
}

namespace {

// The `default` an import of the module's namespace sees: `module.exports`, or its own `default`
// when it carries an honoured `__esModule` marker.
JSValue default_export_of(Host::GlobalObject* global, JSCommonJSModule* module, JSValue exports)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSObject* object = exports.getObject();
    if (!object || module->m_ignoreESModuleAnnotation)
        return exports;
    JSValue marker = object->get(global, JSC::Identifier::fromString(vm, "__esModule"_s));
    RETURN_IF_EXCEPTION(scope, {});
    bool honoured = marker.toBoolean(global);
    RETURN_IF_EXCEPTION(scope, {});
    if (!honoured || !has_own(global, object, vm.propertyNames->defaultKeyword))
        return exports;
    RELEASE_AND_RETURN(scope, object->get(global, vm.propertyNames->defaultKeyword));
}

JSValue property(Host::GlobalObject* global, JSValue value, ASCIILiteral name)
{
    return value.get(global, JSC::Identifier::fromString(global->vm(), name));
}

// The entry wrapper's test for a default export that configures a server: an object other than
// the global object with a `fetch` function or an `app`, that is no server already.
bool is_server_config(Host::GlobalObject* global, JSValue value)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (!value.isObject() || value.isCallable() || value == JSValue(global))
        return false;
    JSValue fetch = property(global, value, "fetch"_s);
    RETURN_IF_EXCEPTION(scope, false);
    if (!fetch.isCallable()) {
        JSValue app = property(global, value, "app"_s);
        RETURN_IF_EXCEPTION(scope, false);
        if (app.isUndefined())
            return false;
    }
    JSValue stop = property(global, value, "stop"_s);
    RETURN_IF_EXCEPTION(scope, false);
    return !stop.isCallable();
}

// `Kiv.serve(config)` and the line the entry wrapper prints for the server it started.
void serve_default_export(Host::GlobalObject* global, JSValue config)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    auto call_method = [&](JSValue target, ASCIILiteral name, JSValue argument) -> JSValue {
        JSValue function = property(global, target, name);
        RETURN_IF_EXCEPTION(scope, {});
        auto call_data = JSC::getCallData(function);
        if (call_data.type == JSC::CallData::Type::None) {
            JSC::throwTypeError(global, scope, makeString(name, " is not a function"_s));
            return {};
        }
        JSC::MarkedArgumentBuffer arguments;
        arguments.append(argument);
        RELEASE_AND_RETURN(scope, JSC::call(global, function, call_data, target, arguments));
    };
    JSValue kiv = property(global, global, "Kiv"_s);
    RETURN_IF_EXCEPTION(scope, void());
    JSValue server = call_method(kiv, "serve"_s, config);
    RETURN_IF_EXCEPTION(scope, void());
    auto text_of = [&](ASCIILiteral name) -> WTF::String {
        JSValue value = property(global, server, name);
        RETURN_IF_EXCEPTION(scope, {});
        RELEASE_AND_RETURN(scope, value.toWTFString(global));
    };
    JSValue development = property(global, server, "development"_s);
    RETURN_IF_EXCEPTION(scope, void());
    bool is_development = development.toBoolean(global);
    WTF::String protocol = text_of("protocol"_s);
    RETURN_IF_EXCEPTION(scope, void());
    WTF::String hostname = text_of("hostname"_s);
    RETURN_IF_EXCEPTION(scope, void());
    WTF::String port = text_of("port"_s);
    RETURN_IF_EXCEPTION(scope, void());
    JSValue console = property(global, global, "console"_s);
    RETURN_IF_EXCEPTION(scope, void());
    JSC::JSString* line = JSC::jsString(vm, makeString("Started "_s, is_development ? "development "_s : ""_s, "server: "_s, protocol, "://"_s, hostname, ':', port));
    call_method(console, "debug"_s, line);
}

void serve_if_server_config(Host::GlobalObject* global, JSValue value)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    bool server = is_server_config(global, value);
    RETURN_IF_EXCEPTION(scope, void());
    if (server)
        serve_default_export(global, value);
}

// A `then` function among the entry's exports made its namespace a thenable: the wrapper waits for
// it and looks at the `default` of what it gives.
JSC_DEFINE_HOST_FUNCTION(jsEntryNamespaceSettled, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    Host::GlobalObject* global = JSC::jsCast<Host::GlobalObject*>(lexical);
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSValue settled = frame->argument(0);
    if (settled.isUndefinedOrNull())
        return JSValue::encode(JSC::jsUndefined());
    JSValue value = property(global, settled, "default"_s);
    RETURN_IF_EXCEPTION(scope, {});
    serve_if_server_config(global, value);
    return JSValue::encode(JSC::jsUndefined());
}

// What the entry wrapper does with the namespace of a CommonJS entry that ran.
void after_entry_body(Host::GlobalObject* global, JSCommonJSModule* module)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue exports = module->exportsObject(global);
    RETURN_IF_EXCEPTION(scope, void());
    if (JSC::JSObject* object = exports.getObject()) {
        JSC::Identifier then_name = JSC::Identifier::fromString(vm, "then"_s);
        JSC::PropertyDescriptor descriptor;
        bool own = object->getOwnPropertyDescriptor(global, then_name, descriptor);
        RETURN_IF_EXCEPTION(scope, void());
        if (own && descriptor.enumerable()) {
            JSValue then = object->get(global, then_name);
            RETURN_IF_EXCEPTION(scope, void());
            auto call_data = JSC::getCallData(then);
            if (call_data.type != JSC::CallData::Type::None) {
                JSValue report_error = property(global, global, "reportError"_s);
                RETURN_IF_EXCEPTION(scope, void());
                JSC::MarkedArgumentBuffer arguments;
                arguments.append(JSC::JSFunction::create(vm, global, 1, WTF::emptyString(), jsEntryNamespaceSettled, JSC::ImplementationVisibility::Private));
                arguments.append(report_error);
                JSC::call(global, then, call_data, object, arguments);
                return;
            }
        }
    }
    JSValue default_value = default_export_of(global, module, exports);
    RETURN_IF_EXCEPTION(scope, void());
    serve_if_server_config(global, default_value);
}

}  // namespace

EncodedJSValue run_commonjs_entry(Host::GlobalObject* global, std::string_view path, module_loader::ResolvedSource& source)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    auto rejected = [&]() -> EncodedJSValue {
        JSC::Exception* exception = scope.exception();
        // A termination stays pending, as it does on the ES module road.
        if (vm.isTerminationException(exception))
            return js_value::empty;
        scope.clearException();
        JSC::JSInternalPromise* promise = JSC::JSInternalPromise::create(vm, global->internalPromiseStructure());
        promise->reject(global, exception->value());
        return bridge::encode(promise);
    };
    JSC::JSString* key = JSC::jsString(vm, to_wtf(path));
    JSCommonJSModule* module = module_for_import(global, path, [&](JSCommonJSModule* fresh) { return fresh->attachResolvedSource(global, path, source, true); });
    if (!module)
        return rejected();
    module->m_ignoreESModuleAnnotation = declared_es_module(path, source);
    if (!module->evaluateThroughCompileHook(global) && !scope.exception())
        module->evaluate(global, module->m_dirname.get(), module->m_filename.get());
    if (scope.exception()) {
        remove_from_require_map_and_rethrow(global, key);
        return rejected();
    }
    if (EventLoop* loop = EventLoop::current())
        loop->timers_first = true;
    // The entry's ticks come before the promise jobs it queued, as for every CommonJS entry.
    Process::run_next_ticks(global);
    if (!scope.exception())
        after_entry_body(global, module);
    if (scope.exception())
        return rejected();
    return bridge::encode(JSC::jsUndefined());
}

void fill_runtime_hooks(Host::RuntimeHooks& hooks)
{
    // The `import.meta` of wrappers that take one, and what script resolution asks of CommonJS.
    services().import_meta_for_path = [](Host::GlobalObject* global, std::string_view path) -> JSC::JSObject* {
        return module_loader::create_import_meta_object_for_path(global, JSC::jsString(global->vm(), to_wtf(path)));
    };
    module_loader::ScriptResolutionServices& resolution = module_loader::script_resolution_services();
    resolution.create_require_function = &create_require_function;
    resolution.resolve_filename_override = [](Host::GlobalObject* global) -> JSValue {
        return CommonJSState::of(global)->resolveFilenameOverride.get();
    };
    resolution.require_map_get = [](Host::GlobalObject* global, JSValue filename) -> JSValue {
        JSValue entry = CommonJSState::of(global)->requireMap->get(global, filename);
        return entry ? entry : JSC::jsUndefined();
    };
    resolution.commonjs_module_filename = [](JSValue value) -> JSValue {
        auto* module = JSC::jsDynamicCast<JSCommonJSModule*>(value);
        return module ? module->m_filename.get() : JSValue();
    };
    Host::register_lazy_value(state_value_id, [](Host::GlobalObject* global, JSC::VM&) -> JSC::JSCell* { return CommonJSState::create(global); });
    if (hooks.module_evaluate != &evaluate_hook) {
        engine_evaluate_hook = hooks.module_evaluate;
        hooks.module_evaluate = &evaluate_hook;
    }
}

}  // namespace kiv::commonjs
