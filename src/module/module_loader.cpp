#include "module/module_loader.h"

#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

#include <JavaScriptCore/Completion.h>
#include <JavaScriptCore/JSInternalPromise.h>
#include <JavaScriptCore/AbstractModuleRecord.h>
#include <JavaScriptCore/JSMapInlines.h>
#include <JavaScriptCore/JSModuleLoader.h>
#include <JavaScriptCore/JSNativeStdFunction.h>
#include <JavaScriptCore/JSPromise.h>
#include <JavaScriptCore/Strong.h>
#include <JavaScriptCore/StrongInlines.h>
#include <JavaScriptCore/JSONObject.h>
#include <JavaScriptCore/JSScriptFetchParameters.h>
#include <JavaScriptCore/JSSourceCode.h>
#include <JavaScriptCore/PropertyNameArray.h>
#include <JavaScriptCore/ScriptFetchParameters.h>
#include <JavaScriptCore/SourceProvider.h>
#include <JavaScriptCore/CodeBlock.h>
#include <JavaScriptCore/FunctionExecutable.h>
#include <JavaScriptCore/StackVisitor.h>
#include <wtf/URL.h>

#include "engine/bridge_internal.h"
#include "engine/error_code_cache.h"
#include "engine/error_codes.h"
#include "engine/global_object.h"
#include "vm/process/process_object.h"
#include "module/loaders/asset_url.h"
#include "module/loaders/shared_module_text.h"
#include "module/async_transpile.h"
#include "module/esm_specifier.h"
#include "module/fetch_state.h"
#include "module/fetch_transpile.h"
#include "module/install_wait.h"
#include "module/import_location.h"
#include "engine/module_services.h"
#include "module/isolation_cache.h"
#include "module/builtins/builtin_fetch.h"
#include "module/builtins/eval_script.h"
#include "module/builtins/script_module_globals.h"
#include "module/builtins/internal_module_registry.h"
#include "module/commonjs/commonjs.h"
#include "module/module_hooks.h"
#include "module/module_info.h"
#include "module/module_record_provider.h"
#include "module/synthetic_module.h"
#include "module/plugins/load_results.h"
#include "module/plugins/runtime_plugins.h"
#include "module/resolved_source.h"
#include "module/import_meta.h"
#include "module/macro/macro_registry.h"
#include "module/preload.h"
#include "module/script_resolution.h"
#include "module/specifier_resolution.h"
#include "module/transpiler_class.h"
#include "node/vm_contexts.h"
#include "platform/limits.h"
#include "vm/errors/message_objects.h"
#include "vm/entry_point.h"
#include "vm/event_loop.h"
#include "vm/virtual_machine.h"
#include "sys/file_helpers.h"
#include "sys/path.h"

namespace kiv::module_loader {

namespace {

// Import kinds of the resolve messages.
constexpr uint8_t import_statement_kind = 2;
constexpr uint8_t dynamic_import_kind = 4;

// Set while import() resolves its specifier (the engine resolves before its first await).
thread_local bool resolving_dynamic_import = false;
// The `type` attribute of the import() being resolved (empty: none), for the customization hooks.
thread_local std::string resolving_import_type;
// The key the customization hooks gave an import() before the engine resolves it: the import then
// names the key itself, which the resolve hook takes as it is.
thread_local std::string hooks_resolved_import_key;

// The specifiers and `type` attributes of typed static imports, by the importing module's key; only
// modules with such imports are here. Forgotten with the registry.
thread_local std::unordered_map<std::string, std::vector<std::pair<std::string, std::string>>> typed_requests;

std::string_view static_import_type(const std::string& referrer, std::string_view specifier)
{
    auto found = typed_requests.find(referrer);
    if (found == typed_requests.end())
        return {};
    for (const auto& [requested, type] : found->second) {
        if (requested == specifier)
            return type;
    }
    return {};
}

// Whether `type` makes `key` another module than an import without it: another loader than its
// path gives (JSON with comments counting as JSON), or "json", whose module has its default export
// only. Then the import has an entry of its own in the registry. Files and data: URLs only.
bool import_type_changes_module(std::string_view key, std::string_view type)
{
    if (type.empty() || !(key.starts_with('/') || key.starts_with("data:")))
        return false;
    if (type == "json")
        return true;
    const LoaderState& state = loader_state();
    ast::Loader by_path = plan_module_load(key, std::nullopt, state).loader;
    ast::Loader by_type = plan_module_load(key, type, state).loader;
    auto plain = [](ast::Loader loader) { return loader == ast::Loader::jsonc ? ast::Loader::json : loader; };
    return plain(by_path) != plain(by_type);
}

WTF::String to_wtf(std::string_view text)
{
    return WTF::String::fromUTF8(std::span(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string current_directory()
{
    char buffer[plat::path_max];
    if (!::getcwd(buffer, sizeof buffer))
        return "/";
    return buffer;
}

// The key of the importing module, or empty for an import with no module behind it.
std::string referrer_key(JSC::JSGlobalObject* global, JSC::JSValue referrer)
{
    if (!referrer.isString())
        return {};
    return bridge::utf8_from_string(referrer.toWTFString(global));
}

// The path a "file://" URL names (percent escapes decoded); the text unchanged otherwise.
std::string file_url_to_path(std::string_view specifier)
{
    if (!specifier.starts_with("file://"))
        return std::string(specifier);
    WTF::URL url { to_wtf(specifier) };
    if (!url.isValid() || !url.protocolIsFile())
        return std::string(specifier.substr(7));
    std::string path = bridge::utf8_from_string(url.fileSystemPath());
    // The query of a file URL stays on the key.
    if (url.hasQuery()) {
        path += '?';
        path += bridge::utf8_from_string(url.query().toString());
    }
    return path;
}

JSC::JSInternalPromise* rejected_with_exception(Host::GlobalObject* global, JSC::CatchScope& scope)
{
    JSC::Exception* exception = scope.exception();
    scope.clearException();
    return Host::GlobalObject::rejectedInternalPromise(global, exception ? exception->value() : JSC::jsUndefined());
}

JSC::JSInternalPromise* resolved_promise(Host::GlobalObject* global, JSC::JSValue value)
{
    JSC::VM& vm = global->vm();
    auto* promise = JSC::JSInternalPromise::create(vm, global->internalPromiseStructure());
    promise->resolve(global, value);
    return promise;
}

// The key of a module the customization hooks resolved. Their load decides the format from the
// type: each type is a module of its own, as in node. The type is the one of the attributes the
// chain returned, which may drop the import's.
std::string hooks_module_key(std::string key, bool typed_import, std::string_view type)
{
    if (typed_import || !type.empty() || key.find(import_type_mark) != std::string::npos)
        return key_with_import_type(key, type);
    return key;
}

// Whether the customization hooks decide an import of `specifier` from the module `from`: the
// runtime's own modules and evaluated text aside.
bool hooks_decide(std::string_view specifier, std::string_view from)
{
    return module_hooks::active() && !specifier.starts_with("kiv:") && (from == "kiv:main" || !from.starts_with("kiv:"))
        && !is_evaluated_text_key(specifier);
}

// ---- resolve hook ----

JSC::Identifier resolve_hook(Host::GlobalObject* global, JSC::JSModuleLoader*, JSC::JSValue specifier_value, JSC::JSValue referrer, JSC::JSValue)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    WTF::String specifier_text = specifier_value.toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    std::string specifier = bridge::utf8_from_string(specifier_text);
    std::string marked_from = referrer_key(global, referrer);
    std::string from(key_without_import_type(marked_from));
    uint8_t kind = resolving_dynamic_import ? dynamic_import_kind : import_statement_kind;
    std::string type(resolving_dynamic_import ? std::string_view(resolving_import_type) : static_import_type(marked_from, specifier));

    // Registered module hooks decide every import (the runtime's own modules aside).
    // The entry is imported by the runtime's wrapper; to the hooks it has no parent.
    if (hooks_decide(specifier, from)) {
        if (!hooks_resolved_import_key.empty() && specifier == hooks_resolved_import_key)
            return JSC::Identifier::fromString(vm, to_wtf(std::exchange(hooks_resolved_import_key, {})));
        std::string key;
        const bool typed_import = !type.empty();
        if (!module_hooks::resolve(global, specifier_text, from == "kiv:main" ? std::string_view() : std::string_view(from), key, type))
            return {};
        return JSC::Identifier::fromString(vm, to_wtf(hooks_module_key(std::move(key), typed_import, type)));
    }

    // Virtual modules and the runtime plugins' resolve callbacks answer first.
    {
        plugins::ResolveStep step = plugins::resolve_step(global, specifier_text, to_wtf(from));
        if (step.answered) {
            RETURN_IF_EXCEPTION(scope, {});
            return JSC::Identifier::fromString(vm, step.key);
        }
    }

    VirtualMachine* machine = VirtualMachine::get();
    std::string key;
    std::string error;
    if (!machine) {
        JSC::throwException(global, scope, JSC::createError(global, "The module loader has no virtual machine on this thread"_s));
        return {};
    }
    std::optional<ErrorCode> node_error;
    if (!resolve_module_key(*machine, specifier, from, kind, key, error, &node_error)) {
        if (node_error) {
            KivString message = KivString::host(HostString::utf8(error));
            JSC::JSValue thrown = bridge::decode(ErrorCode__createError(global, static_cast<uint16_t>(*node_error), &message));
            // node names the URL and the module that imported it.
            if (*node_error == ErrorCode::ERR_INVALID_FILE_URL_HOST && thrown.isObject()) {
                WTF::URL url { to_wtf(specifier) };
                JSC::JSObject* object = thrown.getObject();
                object->putDirect(vm, JSC::Identifier::fromString(vm, "input"_s), JSC::jsString(vm, url.isValid() ? url.string() : specifier_text));
                if (from.starts_with('/'))
                    object->putDirect(vm, JSC::Identifier::fromString(vm, "module"_s), JSC::jsString(vm, WTF::URL::fileURLWithFileSystemPath(to_wtf(from)).string()));
            }
            // The import as written, as a link error's place is given: printed with its line.
            if (thrown.isObject() && from.starts_with('/')) {
                if (auto place = locate_specifier_in_file(key_without_query(from), specifier)) {
                    JSC::JSObject* object = thrown.getObject();
                    auto hidden = static_cast<unsigned>(JSC::PropertyAttribute::DontEnum);
                    object->putDirect(vm, JSC::Identifier::fromString(vm, "originalLine"_s), JSC::jsNumber(place->line), hidden);
                    object->putDirect(vm, JSC::Identifier::fromString(vm, "originalColumn"_s), JSC::jsNumber(place->column), hidden);
                    object->putDirect(vm, vm.propertyNames->sourceURL, JSC::jsString(vm, to_wtf(place->file.empty() ? std::string(key_without_query(from)) : place->file)), hidden);
                    object->putDirect(vm, vm.propertyNames->line, JSC::jsNumber(place->line), hidden);
                    object->putDirect(vm, vm.propertyNames->column, JSC::jsNumber(place->column), hidden);
                }
            }
            JSC::throwException(global, scope, thrown);
            return {};
        }
        errors::ResolveMessage message;
        message.text = error;
        message.import_kind = kind;
        if (size_t at = error.find(specifier); at != std::string::npos && at <= UINT16_MAX) {
            message.specifier_offset = static_cast<uint16_t>(at);
            message.specifier_length = static_cast<uint16_t>(std::min<size_t>(specifier.size(), UINT16_MAX));
        }
        message.referrer = from.empty() ? current_directory() : from;
        // Point at the import in the importing file as written.
        if (from.starts_with('/'))
            message.location = locate_specifier_in_file(key_without_query(from), specifier);
        EncodedJSValue thrown = errors::create_resolve_message(global, std::move(message));
        RETURN_IF_EXCEPTION(scope, {});
        JSC::throwException(global, scope, bridge::decode(thrown));
        return {};
    }
    if (import_type_changes_module(key, type))
        key = key_with_import_type(key, type);
    else if (key.find(import_type_mark) != std::string::npos)
        key = key_with_import_type(key, {});  // the query as written stays the module's, only the last mark is ours
    return JSC::Identifier::fromString(vm, to_wtf(key));
}

// ---- fetch ----

// The `type` attribute of an import: "json", "webassembly", a type the engine does not know itself
// ("toml", "text"...), or none.
std::string type_attribute_of(JSC::JSValue parameters)
{
    auto* fetch = JSC::jsDynamicCast<JSC::JSScriptFetchParameters*>(parameters);
    if (!fetch)
        return {};
    if (std::optional<std::string> host_defined = host_defined_import_type(&fetch->parameters()))
        return *host_defined;
    switch (fetch->parameters().type()) {
    case JSC::ScriptFetchParameters::JSON: return "json";
    case JSC::ScriptFetchParameters::WebAssembly: return "webassembly";
    default: return {};
    }
}

// The answer of one fetch: the engine source, a promise of it, or neither with an exception pending.
struct FetchAnswer {
    JSC::JSValue source;
    JSC::JSInternalPromise* promise = nullptr;
};

// A record's text as an engine string (null when it is not valid UTF-8). While a watcher runs, a
// module printed again unchanged keeps the string it had.
WTF::String record_text(std::string_view code)
{
    VirtualMachine* vm = VirtualMachine::get();
    return vm && vm->hot_reloader ? shared_module_text(code) : to_wtf(code);
}

// The engine source provider of an ES module record (`createSourceProviderFromResolvedSource`);
// `converted` is the record's text made by `record_text` in the caller already (null: made here).
WTF::Ref<JSC::SourceProvider> source_provider_for(const ResolvedSource& record, const WTF::String& key, WTF::String converted = {})
{
    WTF::String text = converted.isNull() ? record_text(record.source_code) : std::move(converted);
    // Built-in keys get origins of their own (builtin://node/fs, builtin://kiv/wrap), files file URLs.
    WTF::URL url;
    if (key.startsWith('/'))
        url = WTF::URL::fileURLWithFileSystemPath(key);
    else if (key.startsWith("node:"_s))
        url = WTF::URL { makeString("builtin://node/"_s, key.substring(5)) };
    else if (key.startsWith("kiv:"_s))
        url = WTF::URL { makeString("builtin://kiv/"_s, key.substring(4)) };
    else
        url = WTF::URL { key };
    WTF::String source_url = record.source_url.empty() ? key : to_wtf(record.source_url);
    // With `module_info` the engine builds the module record from it instead of parsing the text.
    std::unique_ptr<ModuleInfoView> info = record.module_info || record.module_info_bytes.empty()
        ? ModuleInfoView::from_summary(record.module_info)
        : ModuleInfoView::deserialize(reinterpret_cast<const uint8_t*>(record.module_info_bytes.data()), record.module_info_bytes.size());
    return create_module_source_provider(text, JSC::SourceOrigin(url), source_url, std::move(info), record.compiled_code);
}

JSC::JSValue source_code_value(Host::GlobalObject* global, JSC::SourceProvider& provider)
{
    return JSC::JSSourceCode::create(global->vm(), JSC::SourceCode(WTF::Ref<JSC::SourceProvider>(provider)));
}

// Steps after a record was produced: failures thrown, CommonJS through the CommonJS module object,
// exported values through synthetic modules, text through a source provider. `json_module`: the
// import asked for `type: "json"`, whose module has its default export only, as node and the Web
// give it (the runtime's own JSON imports also name the top-level keys).
JSC::JSValue source_from_record(Host::GlobalObject* global, const WTF::String& key, ResolvedSourceResult& result, bool use_cache,
    bool json_module = false)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (!result.success) {
        JSC::JSValue error = bridge::decode(result.error_value);
        JSC::throwException(global, scope, error ? error : JSC::createError(global, makeString("Cannot load \""_s, key, "\""_s)));
        return {};
    }
    ResolvedSource& record = result.source;
    std::string key_utf8 = bridge::utf8_from_string(key);
    std::optional<commonjs::ExportScan> scan;
    if (commonjs::is_commonjs_record(key_utf8, record, &scan)) {
        JSC::JSSourceCode* code = commonjs::create_commonjs_module_for_import(global, key_utf8, record, std::move(scan));
        RETURN_IF_EXCEPTION(scope, {});
        return code;
    }
    switch (record.tag) {
    case ResolvedSourceTag::DefaultExport:
    case ResolvedSourceTag::ObjectExports: {
        // A module whose exports are a value.
        JSC::JSValue value = bridge::decode(record.export_value);
        if (!record.export_value || !value) {
            JSC::throwException(global, scope, JSC::createSyntaxError(global, "Failed to parse Object"_s));
            return {};
        }
        auto mode = record.tag == ResolvedSourceTag::DefaultExport || json_module ? synthetic::SyntheticExports::default_only
                                                                                  : synthetic::SyntheticExports::object_with_default;
        RELEASE_AND_RETURN(scope, synthetic::SyntheticModuleSource::create(global, value, mode));
    }
    case ResolvedSourceTag::JsonText: {
        // The runtime's own JSON parser accepted the text, so the engine's gives a value; an empty
        // answer without an exception is still refused as a syntax error. Bytes that are not UTF-8
        // read as U+FFFD, as in the other data files.
        WTF::String text = bridge::string_from_utf8(record.source_code);
        JSC::JSValue value = JSC::JSONParseWithException(global, text);
        if (JSC::Exception* exception = scope.exception()) {
            // The engine's message names the fault, not the file: the file goes in front of it.
            if (vm.isTerminationException(exception))
                return {};
            scope.clearException();
            WTF::String detail = exception->value().toWTFStringForConsole(global);
            scope.clearException();
            if (detail.startsWith("SyntaxError: "_s))
                detail = detail.substring(13);
            JSC::throwException(global, scope, JSC::createSyntaxError(global, makeString(key, ": "_s, detail)));
            return {};
        }
        if (!value) {
            JSC::throwException(global, scope, JSC::createSyntaxError(global, makeString("Cannot parse \""_s, key, "\" as JSON"_s)));
            return {};
        }
        RELEASE_AND_RETURN(scope, synthetic::SyntheticModuleSource::create(global, value,
            json_module ? synthetic::SyntheticExports::default_only : synthetic::SyntheticExports::object_with_default));
    }
    case ResolvedSourceTag::CustomExtension:
        JSC::throwException(global, scope, JSC::createTypeError(global, makeString("Cannot import \""_s, key, "\": it is loaded by a require extension"_s)));
        return {};
    default:
        break;
    }
    // A file whose module is a built-in one (an HTML page run as the program).
    if (uint32_t tag = builtins::builtin_tag(record))
        RELEASE_AND_RETURN(scope, builtins::builtin_module_source(global, key, tag));
    WTF::String text = record_text(record.source_code);
    if (text.isNull() && !record.source_code.empty()) {
        JSC::throwException(global, scope, JSC::createError(global, makeString("Cannot load \""_s, key, "\": the file is not valid UTF-8"_s)));
        return {};
    }
    WTF::Ref<JSC::SourceProvider> provider = source_provider_for(record, key, std::move(text));
    if (use_cache)
        IsolationSourceProviderCache::add(vm, key, provider.get(), record.tag_value());
    return source_code_value(global, provider.get());
}

// The answer of the module mocks, virtual modules and plugin load callbacks for `key`, when one of
// them applies (an exception may be pending then); a pending answer is its promise.
bool plugin_answer(Host::GlobalObject* global, const WTF::String& key, FetchAnswer& out)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSC::JSValue answer;
    if (!plugins::fetch_step_sync(global, key, WTF::String(), answer))
        return false;
    RETURN_IF_EXCEPTION(scope, true);
    if (auto* pending = JSC::jsDynamicCast<JSC::JSInternalPromise*>(answer))
        out = FetchAnswer { JSC::JSValue(), pending };
    else
        out = FetchAnswer { answer, nullptr };
    return true;
}

// The entry file's record (or failure) the CommonJS entry check read and found to be no CommonJS:
// kept for the one fetch of its key that follows, so the file is not read and transpiled twice.
thread_local std::string kept_entry_key;
thread_local ResolvedSourceResult kept_entry_record;

bool take_entry_record(const std::string& key, std::string_view type_attribute, ResolvedSourceResult& out)
{
    if (kept_entry_key.empty() || !type_attribute.empty() || key != kept_entry_key)
        return false;
    kept_entry_key.clear();
    out = std::exchange(kept_entry_record, {});
    return true;
}

FetchAnswer fetch_source(Host::GlobalObject* global, const WTF::String& key, std::string_view type_attribute, bool allow_promise, bool after_hooks = false);

// Step 0 of the fetch for a module the engine may wait for: the load chain answers while the thread
// runs on (a load that never settles leaves the import pending, as in node); the promise settles
// with the hooks' source, or with what the steps after them give.
JSC::JSInternalPromise* fetch_through_hooks_async(Host::GlobalObject* global, const WTF::String& key, std::string_view type_attribute)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue pending = JSC::JSValue::decode(module_hooks::load_async(global, key, type_attribute));
    RETURN_IF_EXCEPTION(scope, nullptr);
    auto* promise = JSC::jsDynamicCast<JSC::JSPromise*>(pending);
    if (!promise) {
        JSC::throwTypeError(global, scope, "The module hooks gave no promise"_s);
        return nullptr;
    }
    auto* later = JSC::JSInternalPromise::create(vm, global->internalPromiseStructure());
    JSC::Strong<JSC::JSInternalPromise> kept(vm, later);
    std::string type(type_attribute);
    auto* fulfilled = JSC::JSNativeStdFunction::create(vm, global, 1, "moduleHooksLoaded"_s,
        [kept, key = key.isolatedCopy(), type](JSC::JSGlobalObject* lexical, JSC::CallFrame* frame) -> JSC::EncodedJSValue {
            auto* global = JSC::jsCast<Host::GlobalObject*>(lexical);
            JSC::VM& vm = global->vm();
            auto scope = DECLARE_CATCH_SCOPE(vm);
            JSC::JSInternalPromise* later = kept.get();
            auto fail = [&]() {
                JSC::Exception* exception = scope.exception();
                scope.clearException();
                if (exception && !vm.isTerminationException(exception))
                    later->reject(global, exception->value());
                return JSC::JSValue::encode(JSC::jsUndefined());
            };
            ResolvedSourceResult hooked;
            module_hooks::LoadOutcome outcome = module_hooks::load_outcome(global, key, frame->argument(0), hooked);
            if (scope.exception())
                return fail();
            if (outcome == module_hooks::LoadOutcome::record) {
                JSC::JSValue source = source_from_record(global, key, hooked, false, true);
                if (scope.exception())
                    return fail();
                fulfill_with_non_thenable(global, later, source);
                return JSC::JSValue::encode(JSC::jsUndefined());
            }
            FetchAnswer rest = fetch_source(global, key, type, true, true);
            if (scope.exception())
                return fail();
            if (rest.promise)
                later->resolve(global, rest.promise);
            else
                fulfill_with_non_thenable(global, later, rest.source);
            if (scope.exception())
                return fail();
            return JSC::JSValue::encode(JSC::jsUndefined());
        });
    auto* rejected = JSC::JSNativeStdFunction::create(vm, global, 1, "moduleHooksLoadFailed"_s,
        [kept](JSC::JSGlobalObject* lexical, JSC::CallFrame* frame) -> JSC::EncodedJSValue {
            kept.get()->reject(lexical, frame->argument(0));
            return JSC::JSValue::encode(JSC::jsUndefined());
        });
    promise->performPromiseThen(global, fulfilled, rejected, JSC::jsUndefined());
    RETURN_IF_EXCEPTION(scope, nullptr);
    return later;
}

// The fetch steps in their order, for both variants.
FetchAnswer fetch_source(Host::GlobalObject* global, const WTF::String& key, std::string_view type_attribute, bool allow_promise, bool after_hooks)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    std::string key_utf8 = bridge::utf8_from_string(key);
    bool use_cache = isolation_cache_applies(!type_attribute.empty());

    // 0. Registered module hooks give the source, or leave it to the steps below.
    if (!after_hooks && module_hooks::active() && !key.startsWith("kiv:"_s) && !is_evaluated_text_key(key_utf8)) {
        if (allow_promise && !commonjs::in_synchronous_require()) {
            JSC::JSInternalPromise* later = fetch_through_hooks_async(global, key, type_attribute);
            RETURN_IF_EXCEPTION(scope, {});
            return FetchAnswer { JSC::JSValue(), later };
        }
        ResolvedSourceResult hooked;
        module_hooks::LoadOutcome outcome = module_hooks::load(global, key, type_attribute, hooked);
        RETURN_IF_EXCEPTION(scope, {});
        if (outcome == module_hooks::LoadOutcome::record) {
            JSC::JSValue source = source_from_record(global, key, hooked, false, true);
            RETURN_IF_EXCEPTION(scope, {});
            return FetchAnswer { source, nullptr };
        }
    }

    // 1. Under the test runner, module mocks and virtual modules come before everything else.
    bool plugins_first = test_run_active;
    if (plugins_first) {
        FetchAnswer answer;
        if (plugin_answer(global, key, answer)) {
            RETURN_IF_EXCEPTION(scope, {});
            return answer;
        }
    }

    // 2. Built-in modules and the modules of a standalone executable: registry and native modules
    //    as synthetic sources, script text (kiv:wrap, kiv:main) through a provider.
    {
        ResolvedSource builtin;
        if (builtins::fetch_builtin_source(key_utf8, builtin)) {
            std::optional<commonjs::ExportScan> scan;
            if (commonjs::is_commonjs_record(key_utf8, builtin, &scan)) {
                JSC::JSSourceCode* code = commonjs::create_commonjs_module_for_import(global, key_utf8, builtin, std::move(scan));
                RETURN_IF_EXCEPTION(scope, {});
                return FetchAnswer { code, nullptr };
            }
            if (use_cache) {
                if (JSC::SourceProvider* cached = IsolationSourceProviderCache::get(vm, key))
                    return FetchAnswer { source_code_value(global, *cached), nullptr };
            }
            if (uint32_t tag = builtins::builtin_tag(builtin)) {
                JSC::JSCell* source = builtins::builtin_module_source(global, key, tag);
                RETURN_IF_EXCEPTION(scope, {});
                return FetchAnswer { source, nullptr };
            }
            WTF::Ref<JSC::SourceProvider> provider = source_provider_for(builtin, key);
            if (use_cache)
                IsolationSourceProviderCache::add(vm, key, provider.get(), builtin.tag_value());
            return FetchAnswer { source_code_value(global, provider.get()), nullptr };
        }
    }

    // 3. Virtual modules and the plugins' load callbacks outside the test runner.
    if (!plugins_first) {
        FetchAnswer answer;
        if (plugin_answer(global, key, answer)) {
            RETURN_IF_EXCEPTION(scope, {});
            return answer;
        }
    }

    // 4. The test-isolation cache: a provider made by an earlier global object of this VM.
    if (use_cache) {
        if (JSC::SourceProvider* cached = IsolationSourceProviderCache::get(vm, key)) {
            if (cached->sourceType() != JSC::SourceProviderSourceType::Program)
                return FetchAnswer { source_code_value(global, *cached), nullptr };
            // Wrapped CommonJS text runs again in a new module object, unless a script replaced
            // the wrapper (the kept text has the old one): then the file is transpiled again.
            if (!commonjs::module_wrapper_replaced(global)) {
                JSC::JSSourceCode* code = commonjs::create_commonjs_module_for_import_from_provider(global, key_utf8, *cached);
                RETURN_IF_EXCEPTION(scope, {});
                return FetchAnswer { code, nullptr };
            }
        }
    }

    // A JSON module of a file that require has read already is the value require gave, as in node.
    if (type_attribute == "json") {
        if (JSC::JSValue required = commonjs::evaluated_module_exports(global, key))
            RELEASE_AND_RETURN(scope, (FetchAnswer { synthetic::SyntheticModuleSource::create(global, required, synthetic::SyntheticExports::default_only), nullptr }));
    }

    // 5. The file, or the entry's record read already by the CommonJS entry check.
    ResolvedSourceResult result;
    if (!take_entry_record(key_utf8, type_attribute, result)) {
        SourceCodeRequest request;
        request.specifier = key_utf8;
        if (!type_attribute.empty())
            request.type_attribute = type_attribute;
        request.allow_promise = allow_promise;
        request.look_ahead_requires = true;
        if (JSC::JSInternalPromise* later = transpile_source_code(global, request, result))
            return FetchAnswer { JSC::JSValue(), later };
        RETURN_IF_EXCEPTION(scope, {});
    }

    // 6. The record; a module whose imports wait for packages being installed is settled later.
    if (allow_promise && result.success && result.source.static_imports) {
        if (JSC::JSInternalPromise* later = hold_until_installed(global, result.source, key_utf8, {}, nullptr, &fulfill_module_fetch))
            return FetchAnswer { JSC::JSValue(), later };
    }
    JSC::JSValue source = source_from_record(global, key, result, use_cache, type_attribute == "json");
    RETURN_IF_EXCEPTION(scope, {});
    return FetchAnswer { source, nullptr };
}

JSC::JSInternalPromise* fetch_hook(Host::GlobalObject* global, JSC::JSModuleLoader*, JSC::JSValue key_value, JSC::JSValue parameters, JSC::JSValue)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    WTF::String key_text = key_value.toWTFString(global);
    if (scope.exception())
        return rejected_with_exception(global, scope);
    std::string type_attribute = type_attribute_of(parameters);
    // A typed import's key carries its type; the load sees the plain key.
    std::string key = bridge::utf8_from_string(key_text);
    std::string_view marked_type;
    if (size_t plain_size = key_without_import_type(key, &marked_type).size(); plain_size != key.size()) {
        // Under the hooks every typed import is marked, with the type the resolve chain gave.
        if (!marked_type.empty() || module_hooks::active())
            type_attribute.assign(marked_type);
        key.resize(plain_size);
    }
    // While require() loads an ES module synchronously, every module of its graph must be ready at
    // once: the synchronous variant, its answer wrapped in a promise.
    if (commonjs::in_synchronous_require()) {
        JSC::JSValue answer = fetch_esm_source_code(global, key, type_attribute);
        if (scope.exception())
            return rejected_with_exception(global, scope);
        if (auto* promise = JSC::jsDynamicCast<JSC::JSInternalPromise*>(answer))
            return promise;
        JSC::JSInternalPromise* promise = resolved_promise(global, answer);
        if (scope.exception())
            return rejected_with_exception(global, scope);
        return promise;
    }
    return fetch_esm_source_code_async(global, key, type_attribute);
}

// The `type` attribute of import()'s options (null without one), read as node 20 reads them: the
// attributes under `with`, or under the older `assert`, are strings, and a key other than `type` is
// refused with node's error rather than ignored.
WTF::String dynamic_import_type(JSC::JSGlobalObject* global, JSC::JSValue options)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (!options.isObject()) {
        JSC::throwTypeError(global, scope, "The second argument to import() must be an object"_s);
        return {};
    }
    JSC::JSObject* object = options.getObject();
    JSC::JSValue attributes = object->get(global, vm.propertyNames->withKeyword);
    RETURN_IF_EXCEPTION(scope, {});
    if (attributes.isUndefined()) {
        attributes = object->get(global, JSC::Identifier::fromString(vm, "assert"_s));
        RETURN_IF_EXCEPTION(scope, {});
        if (attributes.isUndefined())
            return {};
    }
    if (!attributes.isObject()) {
        JSC::throwTypeError(global, scope, "The 'with' option of import() must be an object"_s);
        return {};
    }
    JSC::JSObject* list = attributes.getObject();
    JSC::PropertyNameArray keys(vm, JSC::PropertyNameMode::Strings, JSC::PrivateSymbolMode::Exclude);
    list->methodTable()->getOwnPropertyNames(list, global, keys, JSC::DontEnumPropertiesMode::Exclude);
    RETURN_IF_EXCEPTION(scope, {});
    WTF::String type;
    for (const JSC::Identifier& key : keys) {
        JSC::JSValue value = list->get(global, key);
        RETURN_IF_EXCEPTION(scope, {});
        if (!value.isString()) {
            JSC::throwTypeError(global, scope, "Import attribute value must be a string"_s);
            return {};
        }
        WTF::String text = value.toWTFString(global);
        RETURN_IF_EXCEPTION(scope, {});
        if (key != vm.propertyNames->type) {
            JSC::JSObject* error = JSC::createTypeError(global,
                makeString("Import attribute \""_s, key.string(), "\" with value \""_s, text, "\" is not supported"_s));
            error->putDirect(vm, JSC::Identifier::fromString(vm, "code"_s), JSC::jsNontrivialString(vm, "ERR_IMPORT_ATTRIBUTE_UNSUPPORTED"_s));
            JSC::throwException(global, scope, error);
            return {};
        }
        type = WTFMove(text);
    }
    return type;
}

// The runtime's own script (the framework build, the test harness, the hooks thread) has no file
// either, but imports by absolute path and must not be taken for eval code.
static bool import_called_from_runtime_script(JSC::VM& vm)
{
    bool builtin = false;
    JSC::StackVisitor::visit(vm.topCallFrame, vm, [&](JSC::StackVisitor& visitor) -> WTF::IterationStatus {
        if (visitor->isNativeFrame() || !visitor->codeBlock())
            return WTF::IterationStatus::Continue;
        auto* function = JSC::jsDynamicCast<JSC::FunctionExecutable*>(visitor->codeBlock()->ownerExecutable());
        builtin = function && function->isBuiltinFunction();
        return WTF::IterationStatus::Done;
    });
    return builtin;
}

JSC::JSValue fetch_parameters_of_type(JSC::VM& vm, const WTF::String& type_text)
{
    if (type_text.isNull())
        return JSC::jsUndefined();
    std::optional<JSC::ScriptFetchParameters::Type> type = JSC::ScriptFetchParameters::parseType(type_text);
    return JSC::JSScriptFetchParameters::create(vm, type ? JSC::ScriptFetchParameters::create(*type) : JSC::ScriptFetchParameters::create(type_text));
}

// import() under the customization hooks: the resolve chain answers first, then the import starts
// from the key it gave.
JSC::JSInternalPromise* import_through_hooks(Host::GlobalObject* global, const WTF::String& specifier, const std::string& from,
    JSC::JSValue referrer, const WTF::String& type_text)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    std::string type = bridge::utf8_from_string(type_text);
    JSC::JSValue pending = JSC::JSValue::decode(module_hooks::resolve_async(global, specifier,
        from == "kiv:main" ? std::string_view() : std::string_view(from), type));
    RETURN_IF_EXCEPTION(scope, nullptr);
    auto* promise = JSC::jsDynamicCast<JSC::JSPromise*>(pending);
    if (!promise) {
        JSC::throwTypeError(global, scope, "The module hooks gave no promise"_s);
        return nullptr;
    }
    auto* imported = JSC::JSInternalPromise::create(vm, global->internalPromiseStructure());
    JSC::Strong<JSC::JSInternalPromise> kept(vm, imported);
    WTF::String referrer_text = referrer.isString() ? referrer.toWTFString(global) : WTF::String();
    RETURN_IF_EXCEPTION(scope, nullptr);
    auto* fulfilled = JSC::JSNativeStdFunction::create(vm, global, 1, "moduleHooksResolved"_s,
        [kept, referrer_text = referrer_text.isolatedCopy(), type_text = type_text.isolatedCopy(), typed_import = !type.empty()](JSC::JSGlobalObject* lexical, JSC::CallFrame* frame) -> JSC::EncodedJSValue {
            auto* global = JSC::jsCast<Host::GlobalObject*>(lexical);
            JSC::VM& vm = global->vm();
            auto scope = DECLARE_CATCH_SCOPE(vm);
            JSC::JSInternalPromise* imported = kept.get();
            std::string key;
            std::string type;
            if (module_hooks::resolved_key(global, frame->argument(0), key, type)) {
                key = hooks_module_key(std::move(key), typed_import, type);
                hooks_resolved_import_key = key;
                bool outer = resolving_dynamic_import;
                resolving_dynamic_import = true;
                std::string outer_type = std::exchange(resolving_import_type, type);
                JSC::JSValue referrer = referrer_text.isNull() ? JSC::jsUndefined() : JSC::jsString(vm, referrer_text);
                JSC::JSInternalPromise* started = JSC::importModule(global, JSC::Identifier::fromString(vm, to_wtf(key)), referrer,
                    fetch_parameters_of_type(vm, type_text), JSC::jsUndefined());
                resolving_import_type = std::move(outer_type);
                resolving_dynamic_import = outer;
                hooks_resolved_import_key.clear();
                if (!scope.exception() && started)
                    imported->resolve(global, started);
            }
            if (JSC::Exception* exception = scope.exception()) {
                scope.clearException();
                if (!vm.isTerminationException(exception))
                    imported->reject(global, exception->value());
            }
            return JSC::JSValue::encode(JSC::jsUndefined());
        });
    auto* rejected = JSC::JSNativeStdFunction::create(vm, global, 1, "moduleHooksResolveFailed"_s,
        [kept](JSC::JSGlobalObject* lexical, JSC::CallFrame* frame) -> JSC::EncodedJSValue {
            kept.get()->reject(lexical, frame->argument(0));
            return JSC::JSValue::encode(JSC::jsUndefined());
        });
    promise->performPromiseThen(global, fulfilled, rejected, JSC::jsUndefined());
    RETURN_IF_EXCEPTION(scope, nullptr);
    return imported;
}

// import(): the specifier resolves against the importing module's file (or the working directory
// when the caller has no file behind it), then loads and evaluates through the hooks above.
JSC::JSInternalPromise* import_hook(Host::GlobalObject* global, JSC::JSModuleLoader*, JSC::JSString* specifier, JSC::JSValue parameters, const JSC::SourceOrigin& origin)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    WTF::String specifier_text = specifier->value(global);
    if (scope.exception())
        return rejected_with_exception(global, scope);
    JSC::JSValue referrer = JSC::jsUndefined();
    const WTF::URL& url = origin.url();
    // Code with no script or module behind it (eval or a vm script called straight from a promise
    // job or a native callback) has nothing to resolve from; node refuses the import there.
    if (url.isEmpty() && !origin.fetcher() && !node_vm::importing_from_working_directory() && !import_called_from_runtime_script(vm))
        return Host::GlobalObject::rejectedInternalPromise(global, Host::createErrorWithCode(vm, global, ErrorCode::ERR_VM_DYNAMIC_IMPORT_CALLBACK_MISSING,
            "A dynamic import callback was not specified."_s));
    if (url.protocolIsFile())
        referrer = JSC::jsString(vm, url.fileSystemPath());
    else if (url.isValid() && !url.isEmpty())
        referrer = JSC::jsString(vm, url.string());
    // import(specifier, { with: { type } }): the engine hands over the options object; the fetch hook
    // reads the type from fetch parameters.
    JSC::JSValue fetch_parameters = JSC::jsUndefined();
    WTF::String type_text;
    if (!parameters.isUndefined()) {
        type_text = dynamic_import_type(global, parameters);
        if (scope.exception())
            return rejected_with_exception(global, scope);
        // A type the engine has no kind for reaches the loader as it does from a static import: one that
        // names a loader ("text", "toml"...) picks it, any other keeps the extension's loader.
        if (!type_text.isNull()) {
            std::optional<JSC::ScriptFetchParameters::Type> type = JSC::ScriptFetchParameters::parseType(type_text);
            fetch_parameters = JSC::JSScriptFetchParameters::create(vm, type ? JSC::ScriptFetchParameters::create(*type) : JSC::ScriptFetchParameters::create(type_text));
        }
    }
    // On the hooks' thread of node's customization hooks, a hooks module's import() goes through the
    // hooks registered before it, as in node; the hooks' script answers with a promise, or leaves it.
    if (VirtualMachine* machine = VirtualMachine::get(); machine && machine->worker) {
        JSC::Identifier hooks_import = JSC::Identifier::fromUid(vm.symbolRegistry().symbolForKey("kiv.moduleHooksImport"_s));
        JSC::JSValue function = global->getDirect(vm, hooks_import);
        if (function && function.isCallable()) {
            JSC::MarkedArgumentBuffer arguments;
            arguments.append(specifier);
            arguments.append(url.isValid() && !url.isEmpty() ? JSC::jsString(vm, url.string()) : JSC::jsUndefined());
            JSC::JSValue answer = JSC::call(global, function, JSC::getCallData(function), JSC::jsUndefined(), arguments);
            if (scope.exception())
                return rejected_with_exception(global, scope);
            if (!answer.isUndefined()) {
                JSC::JSInternalPromise* adopted = JSC::JSInternalPromise::create(vm, global->internalPromiseStructure());
                adopted->resolve(global, answer);
                return adopted;
            }
        }
    }
    // Registered customization hooks resolve an import() while this thread runs on, as in node: the
    // import starts with the key they gave (a resolve that never settles leaves it pending).
    {
        std::string specifier_utf8 = bridge::utf8_from_string(specifier_text);
        std::string from = referrer.isString() ? bridge::utf8_from_string(referrer.toWTFString(global)) : std::string();
        if (scope.exception())
            return rejected_with_exception(global, scope);
        std::string from_plain(key_without_import_type(from));
        if (hooks_decide(specifier_utf8, from_plain) && !commonjs::in_synchronous_require()) {
            JSC::JSInternalPromise* promise = import_through_hooks(global, specifier_text, from_plain, referrer, type_text);
            if (scope.exception())
                return rejected_with_exception(global, scope);
            return promise;
        }
    }
    // A package that is still to be downloaded: the import starts once it is in place, and the
    // loop runs meanwhile.
    if (VirtualMachine* machine = VirtualMachine::get(); machine && url.protocolIsFile() && loads_wait_for_installs(*machine)) {
        WTF::String referrer_path = url.fileSystemPath();
        auto start = [global, specifier_text, referrer_path, type_text]() -> JSC::JSInternalPromise* {
            JSC::VM& vm = global->vm();
            JSC::JSValue parameters = JSC::jsUndefined();
            if (!type_text.isNull()) {
                std::optional<JSC::ScriptFetchParameters::Type> type = JSC::ScriptFetchParameters::parseType(type_text);
                parameters = JSC::JSScriptFetchParameters::create(vm, type ? JSC::ScriptFetchParameters::create(*type) : JSC::ScriptFetchParameters::create(type_text));
            }
            bool outer = resolving_dynamic_import;
            resolving_dynamic_import = true;
            std::string outer_type = std::exchange(resolving_import_type, bridge::utf8_from_string(type_text));
            JSC::JSInternalPromise* started = JSC::importModule(global, JSC::Identifier::fromString(vm, specifier_text), JSC::jsString(vm, referrer_path),
                parameters, JSC::jsUndefined());
            resolving_import_type = std::move(outer_type);
            resolving_dynamic_import = outer;
            return started;
        };
        if (JSC::JSInternalPromise* held = hold_import_until_installed(global, bridge::utf8_from_string(specifier_text),
                bridge::utf8_from_string(referrer_path), std::move(start)))
            return held;
        if (scope.exception())
            return rejected_with_exception(global, scope);
    }
    bool outer = resolving_dynamic_import;
    resolving_dynamic_import = true;
    std::string outer_type = std::exchange(resolving_import_type, bridge::utf8_from_string(type_text));
    JSC::JSInternalPromise* promise = JSC::importModule(global, JSC::Identifier::fromString(vm, specifier_text), referrer, fetch_parameters, JSC::jsUndefined());
    resolving_import_type = std::move(outer_type);
    resolving_dynamic_import = outer;
    if (scope.exception())
        return rejected_with_exception(global, scope);
    return promise;
}

// Hot reload: the engine's registry, the CommonJS modules and the jobs in flight are forgotten, so
// that the entry and everything it imports load and evaluate again.
void reset_registry(VirtualMachine& machine)
{
    Host::GlobalObject* global = machine.global;
    if (!global)
        return;
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    JSC::JSModuleLoader* loader = global->moduleLoader();
    if (auto* registry = JSC::jsDynamicCast<JSC::JSMap*>(loader->getDirect(vm, JSC::Identifier::fromString(vm, "registry"_s))))
        registry->clear(global);
    typed_requests.clear();
    forget_response_urls();
    if (JSC::JSMap* required = commonjs::require_map(global))
        required->clear(global);
    if (scope.exception())
        scope.clearException();
    AsyncTranspileJob::reset_store();
    loader_state().main_module_transpiled = false;
}

// The wrapper of an earlier load stays in the engine's registry and in the isolated runs' source
// cache under the same key: both forget it, so this load evaluates the new one.
bool make_entry_wrapper(VirtualMachine& machine, bool reload, std::string_view path)
{
    if (!builtins::make_entry_wrapper(reload, path))
        return false;
    if (Host::GlobalObject* global = machine.global) {
        HostString key = HostString::utf8("kiv:main");
        JSGlobalObject__deleteModuleRegistryEntry(global, &key);
        IsolationSourceProviderCache::remove(global->vm(), "kiv:main"_s);
    }
    return true;
}

}  // namespace

NodeModuleError package_map_error(const resolver::PackageMapFailure& failure, std::string_view importer, bool for_require)
{
    using resolver::PackageMapError;
    const PackageMapError kind = failure.error;
    ErrorCode code = ErrorCode::ERR_MODULE_NOT_FOUND;
    switch (kind) {
    case PackageMapError::path_not_exported:
        code = ErrorCode::ERR_PACKAGE_PATH_NOT_EXPORTED;
        break;
    case PackageMapError::invalid_target:
        code = ErrorCode::ERR_INVALID_PACKAGE_TARGET;
        break;
    case PackageMapError::invalid_specifier:
        code = ErrorCode::ERR_INVALID_MODULE_SPECIFIER;
        break;
    case PackageMapError::invalid_config:
    case PackageMapError::invalid_package_json:
    case PackageMapError::unparsable_package_json:
        code = ErrorCode::ERR_INVALID_PACKAGE_CONFIG;
        break;
    case PackageMapError::import_not_defined:
        code = ErrorCode::ERR_PACKAGE_IMPORT_NOT_DEFINED;
        break;
    case PackageMapError::directory_import:
        code = for_require ? ErrorCode::MODULE_NOT_FOUND : ErrorCode::ERR_UNSUPPORTED_DIR_IMPORT;
        break;
    case PackageMapError::module_not_found:
    case PackageMapError::none:
        code = for_require ? ErrorCode::MODULE_NOT_FOUND : ErrorCode::ERR_MODULE_NOT_FOUND;
        break;
    }
    std::string message = failure.message;
    // require names the importer only for the package's own "imports".
    if ((!for_require || failure.from_imports) && !importer.empty() && failure.importer_at <= message.size()) {
        std::string from = kind == PackageMapError::invalid_config
            ? " while importing " + bridge::utf8_from_string(WTF::URL::fileURLWithFileSystemPath(to_wtf(importer)).string())
            : kind == PackageMapError::invalid_package_json ? std::string(importer) : " imported from " + std::string(importer);
        message.insert(failure.importer_at, from);
    }
    if (for_require && failure.path_at < message.size() && message[failure.path_at] == '/')
        message.insert(failure.path_at, "file://");
    return { code, std::move(message) };
}

void emit_package_map_warnings(Host::GlobalObject* global, const std::vector<resolver::PackageMapWarning>& warnings, std::string_view importer,
    bool for_require)
{
    if (!global || warnings.empty())
        return;
    // Keys of the warnings given once: this thread's VM only ever has one process.
    static thread_local std::unordered_set<std::string> warned;
    for (const resolver::PackageMapWarning& warning : warnings) {
        if (!warning.once_key.empty() && !warned.insert(warning.once_key).second)
            continue;
        std::string message = warning.message;
        if (!importer.empty() && warning.importer_at <= message.size()) {
            if (warning.importer_only)
                message.insert(warning.importer_at, importer);
            else if (!for_require || warning.from_imports)
                message.insert(warning.importer_at, " imported from " + std::string(importer));
        }
        Process::emit_warning(global, message, "DeprecationWarning", warning.code);
    }
}

bool resolve_module_key(VirtualMachine& vm, std::string_view specifier_text, std::string_view referrer, uint8_t import_kind, std::string& key,
    std::string& error, std::optional<ErrorCode>* node_error)
{
    static const AnyErrorCode not_found = AnyError::from_name("ModuleNotFound");
    // Code without a file behind it resolves from the working directory.
    bool from_file = !referrer.empty() && referrer.starts_with('/');
    // A referrer's query ("/app/a.ts?v=2") is no part of its directory.
    std::string source = referrer.empty() ? top_level_directory() : std::string(from_file ? key_without_query(referrer) : referrer);
    std::string referrer_text = referrer.empty() ? current_directory() : std::string(referrer);
    auto fail_with_code = [&](ErrorCode code, std::string message) {
        if (node_error)
            *node_error = code;
        error = std::move(message);
        return false;
    };

    // A file URL names a file of this machine: its host is empty or "localhost".
    if (specifier_text.starts_with("file://")) {
        std::string_view rest = specifier_text.substr(7);
        std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
        if (!host.empty() && host != "localhost")
            return fail_with_code(ErrorCode::ERR_INVALID_FILE_URL_HOST, "File URL host must be \"localhost\" or empty on linux");
    }

    // Paths and file URLs are URLs to an ES module: escapes decoded, query and fragment kept apart.
    std::string specifier;
    std::string suffix;
    bool url_of_file = false;
    // As node reads it: ".x" or ".\\x" is a package name (an invalid one), not a relative path.
    bool bare = !is_relative_or_absolute_path(specifier_text) && !specifier_text.starts_with("file:");
    if (from_file || referrer.empty()) {
        EsmSpecifier read = read_esm_specifier(specifier_text, from_file ? source : std::string_view(), source);
        if (read.kind == EsmSpecifier::Kind::encoded_separator) {
            return fail_with_code(ErrorCode::ERR_INVALID_MODULE_SPECIFIER,
                "Invalid module \"" + read.path + "\" must not include encoded \"/\" or \"\\\" characters imported from " + referrer_text);
        }
        if (read.kind == EsmSpecifier::Kind::file) {
            specifier = std::move(read.path);
            suffix = std::move(read.suffix);
            url_of_file = true;
        }
    }
    if (!url_of_file)
        specifier = file_url_to_path(specifier_text);

    ResolveOutcome outcome;
    AnyErrorCode code = resolve_specifier(vm, outcome, specifier, source, true, from_file);
    if (code && url_of_file) {
        // A file whose name holds "#" or "%" as written ("./img/my pic#1.png") is still found.
        url_of_file = false;
        code = resolve_specifier(vm, outcome, file_url_to_path(specifier_text), source, true, from_file);
    }
    if (code)
        emit_package_map_warnings(vm.global, outcome.warnings, referrer_text, false);
    if (code && outcome.package_map_failure) {
        NodeModuleError failure = package_map_error(*outcome.package_map_failure, referrer_text, false);
        return fail_with_code(failure.code, std::move(failure.message));
    }
    if (code && specifier_text.starts_with("data:")) {
        // A data: URL that names no module the runtime loads: node reads its type as "type/subtype"
        // up to the parameters, and one without that form is no URL at all.
        std::string_view head = specifier_text.substr(5);
        const size_t comma = head.find(',');
        head = comma == std::string_view::npos ? std::string_view() : head.substr(0, comma);
        const size_t slash = head.find('/');
        const size_t subtype_end = slash == std::string_view::npos ? slash : head.find(';', slash);
        const std::string_view mime = head.substr(0, subtype_end);
        if (slash == std::string_view::npos || slash == 0 || mime.size() == slash + 1)
            return fail_with_code(ErrorCode::ERR_INVALID_URL, "Invalid URL");
        return fail_with_code(ErrorCode::ERR_UNKNOWN_MODULE_FORMAT,
            "Unknown module format: " + std::string(mime) + " for URL " + std::string(specifier_text));
    }
    if (code) {
        // What node names by a code of its own: only once nothing (a plugin, tsconfig paths, a
        // package of that name) took the specifier.
        std::string_view scheme = bare ? url_scheme_of(specifier_text) : std::string_view();
        if (!scheme.empty() && scheme != "node" && scheme != "kiv" && scheme != "data" && scheme != "blob" && scheme != "macro")
            return fail_with_code(ErrorCode::ERR_UNSUPPORTED_ESM_URL_SCHEME,
                "Only URLs with a scheme in: file, data, and node are supported by the default ESM loader. Received protocol '"
                    + std::string(scheme) + ":'");
        if (bare && scheme.empty() && !is_valid_package_name(specifier_text))
            return fail_with_code(ErrorCode::ERR_INVALID_MODULE_SPECIFIER,
                "Invalid module \"" + std::string(specifier_text) + "\" is not a valid package name imported from " + referrer_text);
        error = errors::ResolveMessage::fmt(specifier_text, referrer_text, code ? code : not_found, import_kind);
        return false;
    }
    emit_package_map_warnings(vm.global, outcome.warnings, referrer_text, false);
    key = std::move(outcome.path);
    key += url_of_file ? suffix : outcome.query;
    return true;
}

namespace {

JSC::JSInternalPromise* fulfilled_internal_promise(Host::GlobalObject* global, JSC::JSValue value)
{
    auto* promise = JSC::JSInternalPromise::create(global->vm(), global->internalPromiseStructure());
    fulfill_with_non_thenable(global, promise, value);
    return promise;
}

JSC::JSInternalPromise* rejected_internal_promise(Host::GlobalObject* global, JSC::JSValue reason)
{
    auto* promise = JSC::JSInternalPromise::create(global->vm(), global->internalPromiseStructure());
    promise->reject(global, reason);
    return promise;
}

// The registry entry the engine's loader leaves for a module without dependencies once it fetched
// it, satisfied it and is about to evaluate it (the fields of its `newRegistryEntry`), so a later
// import of the entry file finds the module evaluated.
JSC::JSObject* evaluated_registry_entry(Host::GlobalObject* global, JSC::JSValue key, JSC::JSValue source, JSC::JSValue record)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* entry = JSC::constructEmptyObject(global);
    auto put = [&](ASCIILiteral name, JSC::JSValue value) { entry->putDirect(vm, JSC::Identifier::fromString(vm, name), value); };
    put("key"_s, key);
    put("state"_s, JSC::jsNumber(static_cast<unsigned>(JSC::JSModuleLoader::Status::Ready)));
    put("fetch"_s, fulfilled_internal_promise(global, source));
    put("instantiate"_s, fulfilled_internal_promise(global, entry));
    put("satisfy"_s, fulfilled_internal_promise(global, entry));
    put("isSatisfied"_s, JSC::jsBoolean(true));
    put("dependencies"_s, JSC::constructEmptyArray(global, nullptr));
    put("module"_s, record);
    put("linkError"_s, JSC::jsUndefined());
    put("linkSucceeded"_s, JSC::jsBoolean(true));
    put("evaluated"_s, JSC::jsBoolean(true));
    put("then"_s, JSC::jsUndefined());
    put("isAsync"_s, JSC::jsBoolean(false));
    return entry;
}

JSC::JSMap* registry_of(Host::GlobalObject* global)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    JSC::JSValue registry = global->moduleLoader()->get(global, JSC::Identifier::fromString(vm, "registry"_s));
    if (scope.exception()) {
        scope.clearException();
        return nullptr;
    }
    return JSC::jsDynamicCast<JSC::JSMap*>(registry);
}

bool registry_entry_exists(Host::GlobalObject* global, const WTF::String& key)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    JSC::JSMap* map = registry_of(global);
    bool found = !map || map->has(global, JSC::jsString(vm, key));
    scope.clearException();
    return found;
}

// Whether `word` stands in `text` as a word of its own (not inside a longer name such as
// `exports`). Bytes past ASCII count as name characters.
bool has_word(std::string_view text, std::string_view word)
{
    auto name_char = [](char c) {
        unsigned char u = static_cast<unsigned char>(c);
        return u >= 0x80 || u == '_' || u == '$' || (u >= '0' && u <= '9') || ((u | 0x20) >= 'a' && (u | 0x20) <= 'z');
    };
    for (size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
        size_t end = at + word.size();
        if ((at == 0 || !name_char(text[at - 1])) && (end == text.size() || !name_char(text[end])))
            return true;
    }
    return false;
}

// Whether the text may have import or export statements; a comment, a string or `import()` with
// the word sends the file the usual road too.
bool may_have_module_statements(std::string_view text)
{
    return has_word(text, "import") || has_word(text, "export");
}

// Whether an ES module's text can link and run by itself: no import or export statement, no
// top-level await.
bool runs_by_itself(std::string_view text)
{
    return !may_have_module_statements(text) && !has_word(text, "await");
}

// Runs the entry ES module `key`, whose text runs by itself, as the engine's loader would: parse,
// link, registry entry, evaluation; the kiv:main wrapper has nothing to do for a module without
// exports. False (nothing run, the module handed to the registry as fetched) when the parse does not
// give a module of no dependencies at once, so the usual road reports or loads it.
bool run_self_contained_module(Host::GlobalObject* global, const WTF::String& key, JSC::JSValue source, EncodedJSValue& result)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    JSC::JSModuleLoader* loader = global->moduleLoader();
    JSC::JSValue key_value = JSC::jsString(vm, key);
    auto* source_code = JSC::jsCast<JSC::JSSourceCode*>(source);
    auto hand_over = [&] {
        scope.clearException();
        loader->provideFetch(global, key_value, source_code->sourceCode());
        scope.clearException();
        return false;
    };
    JSC::JSValue parse = loader->get(global, JSC::Identifier::fromString(vm, "parseModule"_s));
    if (scope.exception())
        return hand_over();
    auto call_data = JSC::getCallData(parse);
    if (call_data.type == JSC::CallData::Type::None)
        return hand_over();
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(key_value);
    arguments.append(source);
    auto* parsed = JSC::jsDynamicCast<JSC::JSInternalPromise*>(JSC::call(global, parse, call_data, loader, arguments));
    if (scope.exception() || !parsed || parsed->status(vm) != JSC::JSPromise::Status::Fulfilled)
        return hand_over();
    auto* record = JSC::jsDynamicCast<JSC::AbstractModuleRecord*>(parsed->result(vm));
    if (!record || !record->requestedModules().isEmpty())
        return hand_over();
    JSC::JSMap* map = registry_of(global);
    if (!map)
        return hand_over();
    JSC::JSObject* entry = evaluated_registry_entry(global, key_value, source, record);
    map->set(global, key_value, entry);
    if (scope.exception())
        return hand_over();

    auto rejected = [&] {
        JSC::Exception* exception = scope.exception();
        if (vm.isTerminationException(exception)) {
            result = js_value::empty;
            return true;
        }
        scope.clearException();
        result = bridge::encode(rejected_internal_promise(global, exception->value()));
        return true;
    };
    auto put = [&](ASCIILiteral name, JSC::JSValue value) { entry->putDirect(vm, JSC::Identifier::fromString(vm, name), value); };
    // The loader's own link step of a module (the runtime's, which drops TypeScript type re-exports
    // and gives a link or late syntax error its place, once installed).
    JSC::JSValue link = loader->get(global, JSC::Identifier::fromString(vm, "moduleDeclarationInstantiation"_s));
    auto link_call = scope.exception() ? JSC::CallData() : JSC::getCallData(link);
    if (link_call.type == JSC::CallData::Type::None)
        return rejected();
    JSC::MarkedArgumentBuffer link_arguments;
    link_arguments.append(record);
    link_arguments.append(JSC::jsUndefined());
    JSC::JSValue asynchronous = JSC::call(global, link, link_call, loader, link_arguments);
    if (JSC::Exception* exception = scope.exception()) {
        put("linkSucceeded"_s, JSC::jsBoolean(false));
        put("linkError"_s, exception->value());
        return rejected();
    }
    put("hasTLA"_s, JSC::jsBoolean(asynchronous.toBoolean(global)));
    // The fields the runtime's evaluation steps keep (builtins/module_evaluation.js): a component of
    // its own, evaluated, and a failure remembered so that a later import throws it again.
    put("evalStatus"_s, JSC::jsNumber(1));
    put("dfsIndex"_s, JSC::jsNumber(0));
    put("dfsAncestorIndex"_s, JSC::jsNumber(0));
    put("pendingAsyncDependencies"_s, JSC::jsNumber(0));
    loader->evaluate(global, key_value, record, JSC::jsUndefined(), JSC::jsUndefined(), JSC::jsUndefined());
    put("evalStatus"_s, JSC::jsNumber(3));
    put("cycleRoot"_s, entry);
    if (JSC::Exception* exception = scope.exception()) {
        if (!vm.isTerminationException(exception)) {
            put("hasEvaluationError"_s, JSC::jsBoolean(true));
            put("evaluationError"_s, exception->value());
        }
        return rejected();
    }
    // The loader evaluates a module inside a promise job: the promise jobs its body queued run
    // before its next ticks.
    vm.drainMicrotasks();
    if (scope.exception())
        return rejected();
    result = bridge::encode(JSC::jsUndefined());
    return true;
}

EncodedJSValue run_entry_directly(VirtualMachine& machine, bool& handled)
{
    handled = false;
    Host::GlobalObject* global = machine.global;
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    std::string_view path = machine.main_path;
    // Whatever could answer for the entry other than its file (hooks, plugins, evaluated text, the
    // test-isolation cache, a preload that loaded it already) keeps the usual road.
    if (!path.starts_with('/') || module_hooks::active() || plugins::may_answer(global) || isolation_cache_applies(false)
        || (loader_state().evaluated_source && is_evaluated_text_key(path)) || commonjs::is_commonjs_module_key(global, to_wtf(path)))
        return js_value::empty;
    WTF::String key = to_wtf(path);
    if (scope.exception() || registry_entry_exists(global, key)) {
        scope.clearException();
        return js_value::empty;
    }
    // A file that imports goes the usual road untouched: the loader reads it on the worker pool
    // while this thread compiles the loader, and starts on its imports from there.
    Maybe<std::string> text = sys::read_file_at(AT_FDCWD, path);
    if (!text || may_have_module_statements(*text))
        return js_value::empty;
    SourceCodeRequest request;
    request.specifier = path;
    request.look_ahead_requires = true;
    ResolvedSourceResult result;
    transpile_source_code(global, request, result);
    if (scope.exception()) {
        // The usual road reads the file again and reports this as it always does.
        scope.clearException();
        return js_value::empty;
    }
    ResolvedSource& record = result.source;
    bool commonjs = result.success && commonjs::is_commonjs_record(path, record);
    bool self_contained = result.success && !commonjs && (record.tag == ResolvedSourceTag::PlainSource || record.tag == ResolvedSourceTag::EsmByType)
        && !builtins::builtin_tag(record) && !global->promiseHooksEnabled() && runs_by_itself(record.source_code);
    if (!commonjs && !self_contained) {
        keep_entry_record(path, std::move(result));
        return js_value::empty;
    }
    // The body runs as inside the loader's job: callbacks the runtime makes while it runs start no
    // drain of their own.
    EventLoop* loop = machine.loop();
    loop->enter();
    EncodedJSValue outcome = js_value::empty;
    if (commonjs) {
        handled = true;
        outcome = commonjs::run_commonjs_entry(global, path, record);
    } else {
        JSC::JSValue source = source_from_record(global, key, result, false);
        if (scope.exception() || !JSC::jsDynamicCast<JSC::JSSourceCode*>(source))
            scope.clearException();
        else
            handled = run_self_contained_module(global, key, source, outcome);
    }
    loop->exit_maybe_drain(false);
    return outcome;
}

}  // namespace

void keep_entry_record(std::string_view key, ResolvedSourceResult&& result)
{
    kept_entry_key.assign(key);
    kept_entry_record = std::move(result);
}

JSC::JSValue fetch_esm_source_code(Host::GlobalObject* global, const std::string& key, std::string_view type_attribute)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    FetchAnswer answer = fetch_source(global, to_wtf(key), type_attribute, false);
    RETURN_IF_EXCEPTION(scope, {});
    if (answer.promise)
        return answer.promise;
    return answer.source;
}

JSC::JSInternalPromise* fetch_esm_source_code_async(Host::GlobalObject* global, const std::string& key, std::string_view type_attribute)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    FetchAnswer answer = fetch_source(global, to_wtf(key), type_attribute, true);
    if (scope.exception())
        return rejected_with_exception(global, scope);
    if (answer.promise)
        return answer.promise;
    JSC::JSInternalPromise* promise = resolved_promise(global, answer.source);
    if (scope.exception())
        return rejected_with_exception(global, scope);
    return promise;
}

void fulfill_module_fetch(Host::GlobalObject* global, JSC::JSInternalPromise* promise, ResolvedSource& source, AnyErrorCode error,
    logger::Log& log, std::string_view specifier, std::string_view referrer)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    if (promise->status(vm) != JSC::JSPromise::Status::Pending)
        return;
    ResolvedSourceResult result;
    if (error) {
        errors::ModuleLoadResult load;
        KivString specifier_string = KivString::host(HostString::utf8(specifier));
        KivString referrer_string = KivString::host(HostString::utf8(referrer.empty() ? std::string_view("undefined") : referrer));
        errors::process_fetch_log(global, specifier_string, referrer_string, log, load, error);
        if (scope.exception()) {
            JSC::Exception* exception = scope.exception();
            scope.clearException();
            promise->reject(global, exception->value());
            return;
        }
        promise->reject(global, bridge::decode(load.value));
        return;
    }
    if (source.static_imports && hold_until_installed(global, source, specifier, referrer, promise, &fulfill_module_fetch))
        return;
    result.source = std::move(source);
    result.success = true;
    WTF::String key = to_wtf(specifier);
    JSC::JSValue value = source_from_record(global, key, result, isolation_cache_applies(false));
    if (JSC::Exception* exception = scope.exception()) {
        scope.clearException();
        promise->reject(global, exception->value());
        return;
    }
    promise->resolve(global, value);
    if (JSC::Exception* exception = scope.exception()) {
        scope.clearException();
        promise->reject(global, exception->value());
    }
}

void note_typed_requests(const std::string& key, const JSC::AbstractModuleRecord& record)
{
    std::vector<std::pair<std::string, std::string>> typed;
    for (const auto& request : record.requestedModules()) {
        if (!request.m_attributes || !request.m_specifier)
            continue;
        std::string type;
        if (std::optional<std::string> host_defined = host_defined_import_type(request.m_attributes.get()))
            type = std::move(*host_defined);
        else if (request.m_attributes->type() == JSC::ScriptFetchParameters::JSON)
            type = "json";
        else if (request.m_attributes->type() == JSC::ScriptFetchParameters::WebAssembly)
            type = "webassembly";
        if (!type.empty())
            typed.emplace_back(bridge::utf8_from_string(WTF::String(request.m_specifier.get())), std::move(type));
    }
    if (typed.empty())
        typed_requests.erase(key);
    else
        typed_requests[key] = std::move(typed);
}

void fill_runtime_hooks(Host::RuntimeHooks& hooks)
{
    hooks.module_resolve = &resolve_hook;
    hooks.module_fetch = &fetch_hook;
    hooks.module_import = &import_hook;
    node_vm::fill_runtime_hooks(hooks);
    VirtualMachine::reset_module_registry = &reset_registry;
    VirtualMachine::make_entry_wrapper = &make_entry_wrapper;
    entry_point::run_entry_directly = &run_entry_directly;
    hooks.module_create_record = &create_module_record;
    synthetic::register_synthetic_modules();
    plugins::register_runtime_plugins();
    builtins::register_builtin_modules();
    hooks.ensure_builtin_module_globals = [](Host::GlobalObject* global) { builtins::ensure_private_globals(global); };
    commonjs::fill_runtime_hooks(hooks);
    register_import_meta(hooks);
    register_script_resolution();
    macro::register_macro_natives();
    register_preloads();
    builtins::register_worker_eval();
    builtins::register_script_module_globals();
    register_transpiler_class();
    register_kiv_origin();
}

}  // namespace kiv::module_loader
