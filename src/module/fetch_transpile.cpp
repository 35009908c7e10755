#include "module/fetch_transpile.h"

#include "module/install_wait.h"

#include <JavaScriptCore/Exception.h>
#include <JavaScriptCore/JSInternalPromise.h>
#include <JavaScriptCore/ThrowScope.h>

#include "engine/bridge_internal.h"
#include "engine/error_codes.h"
#include "engine/global_object.h"
#include "engine/kiv_string.h"
#include "engine/js_value.h"
#include "module/async_transpile.h"
#include "module/commonjs/commonjs.h"
#include "module/commonjs/require_look_ahead.h"
#include "module/fetch_state.h"
#include "module/module_loader.h"
#include "module/module_source.h"
#include "module/plugins/runtime_plugins.h"
#include "module/specifier_resolution.h"
#include "module/standalone_files.h"
#include "sys/env_switches.h"
#include "base/panic.h"
#include "sys/path.h"
#include "sys/path_name.h"
#include "vm/errors/message_objects.h"
#include "vm/errors/saved_source_maps.h"
#include "vm/virtual_machine.h"
#include "web/blob.h"
#include "web/object_urls.h"

namespace kiv::module_loader {

namespace {

bool is_script_loader(ast::Loader loader)
{
    return loader == ast::Loader::jsx || loader == ast::Loader::js || loader == ast::Loader::ts || loader == ast::Loader::tsx;
}

std::string_view directory_of(std::string_view path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return {};
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

void fail_with_value(ResolvedSourceResult& result, AnyErrorCode code, EncodedJSValue value)
{
    result.success = false;
    result.error_code = code;
    result.error_value = value;
}

// A failed transpile: the pending exception for "JSError", else the diagnostics of the log.
void fail_from_log(Host::GlobalObject* global, const SourceCodeRequest& request, logger::Log& log, AnyErrorCode error,
    ResolvedSourceResult& result)
{
    static const AnyErrorCode js_error = AnyError::from_name("JSError");
    if (error == js_error) {
        JSC::Exception* exception = JSGlobalObject__tryTakeException(global);
        if (!exception)
            panic_with_message("A JavaScript exception was thrown, but it was cleared before it could be read.");
        EncodedJSValue value = JSValue__asErrorInstance(JSC::JSValue::encode(exception->value()));
        if (!value)
            panic_with_message("Couldn't convert a JavaScript exception to an Error instance.");
        fail_with_value(result, js_error, value);
        return;
    }
    errors::ModuleLoadResult load;
    KivString specifier = KivString::host(HostString::utf8(request.specifier));
    KivString referrer = KivString::host(HostString::utf8(request.referrer));
    errors::process_fetch_log(global, specifier, referrer, log, load, error);
    fail_with_value(result, load.error_code ? load.error_code : error, load.value);
}

// The registered `require` extension handler of the longest suffix of the base name starting at a
// "." (".test.txt" before ".txt"); null when none is registered.
void* custom_extension_for(std::string_view path)
{
    while (path.ends_with('/'))
        path.remove_suffix(1);
    size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    for (size_t dot = name.find('.'); dot != std::string_view::npos; dot = name.find('.', dot + 1)) {
        if (void* handler = commonjs::custom_extension_hook(name.substr(dot)))
            return handler;
    }
    return nullptr;
}

// The loader of an imported Blob: its file name's extension, else its MIME type, else tsx.
ast::Loader loader_for_blob(const web::Blob& blob, const WTF::String& file_name)
{
    if (!file_name.isNull()) {
        WTF::CString name = file_name.utf8();
        ast::Loader by_name = choose_loader(std::string_view(name.data(), name.length()), {}).loader;
        return by_name == ast::Loader::none ? ast::Loader::tsx : by_name;
    }
    WTF::CString type_text = blob.type.utf8();
    std::string_view type(type_text.data(), type_text.length());
    static constexpr std::pair<std::string_view, ast::Loader> by_type[] = {
        {"application/javascript-jsx", ast::Loader::jsx},
        {"application/typescript-jsx", ast::Loader::tsx},
        {"application/javascript", ast::Loader::js},
        {"application/typescript", ast::Loader::ts},
        {"application/json5", ast::Loader::json5},
        {"application/jsonc", ast::Loader::jsonc},
        {"application/json", ast::Loader::json},
    };
    for (const auto& [prefix, loader] : by_type)
        if (type.starts_with(prefix))
            return loader;
    // JavaScript's registered type is a text type, but it names code: a module, as in a browser.
    std::string_view essence = type.substr(0, type.find(';'));
    if (essence == "text/javascript")
        return ast::Loader::js;
    if (type.starts_with("text/"))
        return ast::Loader::text;
    return ast::Loader::tsx;
}

// An object URL's Blob, transpiled from its bytes (read now, a file Blob's from its file).
void load_blob_module(Host::GlobalObject* global, const SourceCodeRequest& request, std::string_view url, ResolvedSourceResult& result)
{
    auto fail = [&](const char* text) {
        KivString message = KivString::static_latin1(text);
        EncodedJSValue error = ErrorCode__createError(global, static_cast<uint16_t>(ErrorCode::ERR_MODULE_NOT_FOUND), &message);
        fail_with_value(result, AnyError::from_name("JSErrorObject"), error);
    };
    std::optional<web::ObjectURLKey> key = web::parse_object_url(url);
    std::unique_ptr<web::Blob> blob(key ? web::object_url_blob(*key) : nullptr);
    if (!blob) {
        fail("Blob not found");
        return;
    }
    std::vector<uint8_t> bytes;
    int error_number = 0;
    bool failed_open = false;
    if (!blob->read_window(bytes, error_number, failed_open)) {
        fail("Blob contents could not be read");
        return;
    }
    std::string text(bytes.begin(), bytes.end());
    TranspileInput input;
    input.specifier = request.specifier;
    input.path = url;
    input.loader = loader_for_blob(*blob, web::object_url_file_name(*key));
    input.referrer = request.referrer.empty() ? std::string_view("undefined") : std::string_view(request.referrer);
    input.global = global;
    input.want_module_info = is_script_loader(input.loader);
    std::string top_level = top_level_directory();
    if (!top_level.ends_with('/'))
        top_level += '/';
    input.top_level_dir = top_level;
    input.virtual_source = std::string_view(text);
    logger::Log log;
    ResolvedSource source;
    VirtualMachine* vm = VirtualMachine::get();
    AnyErrorCode error = transpile_file(input, log, vm ? &errors::SavedSourceMap::of(global->vm()) : nullptr, source);
    if (error) {
        fail_from_log(global, request, log, error, result);
        return;
    }
    result.source = std::move(source);
    result.success = true;
    result.error_code = 0;
    result.error_value = 0;
}

}  // namespace

JSC::JSInternalPromise* transpile_source_code(Host::GlobalObject* global, const SourceCodeRequest& request, ResolvedSourceResult& result)
{
    VirtualMachine* vm = VirtualMachine::get();
    LoaderState& state = loader_state();
    LoadPlan plan = plan_module_load(request.specifier, request.type_attribute, state);

    if (plan.is_blob) {
        load_blob_module(global, request, plan.path, result);
        return nullptr;
    }

    bool is_main = vm && !vm->main_path.empty() && plan.path == vm->main_path;

    // The nearest package.json decides ".js" and ".ts" files; the enclosing package's name keeps some
    // packages synchronous.
    // The enclosing tsconfig.json gives the JSX and decorator settings.
    const resolver::PackageJSON* package = nullptr;
    const resolver::TsconfigRecord* tsconfig = nullptr;
    ModuleType package_type = ModuleType::unknown;
    if ((is_script_loader(plan.loader) || plan.loader == ast::Loader::none || is_main) && plan.path.starts_with('/') && vm) {
        std::string directory(directory_of(plan.path));
        if (resolver::DirInfo* info = vm_resolver(*vm).dir_info_cached(directory)) {
            package = info->package_json ? info->package_json : info->enclosing_package_json;
            tsconfig = info->enclosing_tsconfig_json ? info->enclosing_tsconfig_json : info->tsconfig_json;
            package_type = static_cast<ModuleType>(info->module_type());
        }
    }

    // --experimental-default-type=module: a file that no package.json "type" covers, outside the
    // installed packages, is a module where node would otherwise default to CommonJS.
    bool default_type_applies = false;
    if (package_type == ModuleType::unknown && vm && plan.path.starts_with('/') && !plan.evaluated_text
        && plan.path.find("/node_modules/") == std::string::npos) {
        if (state.default_type_module < 0)
            state.default_type_module = default_type_is_module(vm->exec_argv) ? 1 : 0;
        std::string_view extension = path::extension(plan.path);
        default_type_applies = state.default_type_module == 1 && (extension.empty() || extension == ".js");
        if (default_type_applies)
            package_type = ModuleType::esm;
    }

    ast::Loader loader = plan.loader;
    if (ast::Loader hinted = loader_from_code(request.loader_hint); hinted != ast::Loader::none) {
        loader = hinted;
    } else if (request.from_require) {
        // A script's `Module._extensions` handler for the longest suffix of the file name that
        // starts at a dot loads the file itself.
        if (void* handler = custom_extension_for(plan.path)) {
            result.source = ResolvedSource {};
            result.source.tag = ResolvedSourceTag::CustomExtension;
            result.source.custom_extension = handler;
            result.success = true;
            result.error_code = 0;
            result.error_value = 0;
            return nullptr;
        }
    }

    LoaderChoice by_extension = choose_loader(plan.path, {}, package_type);

    // node runs an entry file of any other extension (JSON and addons aside) as CommonJS
    // JavaScript, and refuses it in a "type": "module" package, where a file without one is a module.
    // An HTML entry is a page to serve, never a script.
    std::string_view entry_extension = path::extension(plan.path);
    if (is_main && !plan.evaluated_text && !entry_extension.empty() && !is_script_loader(loader) && loader != ast::Loader::json
        && loader != ast::Loader::jsonc && loader != ast::Loader::napi && loader != ast::Loader::html
        && loader_from_code(request.loader_hint) == ast::Loader::none) {
        if (package_type == ModuleType::esm) {
            JSC::VM& engine = global->vm();
            JSC::JSObject* error = JSC::createTypeError(global, WTF::String::fromUTF8(std::string("Unknown file extension \"") + std::string(entry_extension) + "\" for " + plan.path));
            error->putDirect(engine, JSC::Identifier::fromString(engine, "code"_s), JSC::jsNontrivialString(engine, "ERR_UNKNOWN_FILE_EXTENSION"_s));
            fail_with_value(result, AnyError::from_name("JSErrorObject"), JSC::JSValue::encode(error));
            return nullptr;
        }
        loader = ast::Loader::js;
        by_extension.module_type = ModuleType::commonjs;
    } else if (is_main && !plan.evaluated_text && entry_extension.empty() && package_type == ModuleType::esm) {
        by_extension.module_type = ModuleType::esm;
    }
    // node's --input-type is for string input: an entry file that is an ES module refuses it (a
    // CommonJS one never meets the option).
    if (is_main && !plan.evaluated_text && by_extension.module_type == ModuleType::esm && has_input_type_option(vm->exec_argv)) {
        JSC::VM& engine = global->vm();
        JSC::JSObject* error = JSC::createError(global, "--input-type can only be used with string input via --eval, --print, or STDIN"_s);
        error->putDirect(engine, JSC::Identifier::fromString(engine, "code"_s), JSC::jsNontrivialString(engine, "ERR_INPUT_TYPE_NOT_ALLOWED"_s));
        fail_with_value(result, AnyError::from_name("JSErrorObject"), JSC::JSValue::encode(error));
        return nullptr;
    }

    // JavaScript-like files imported after the entry module may be transpiled on the worker pool;
    // an undecided loader counts as `file` there.
    AsyncTranspileConditions async_conditions;
    async_conditions.loader = loader;
    async_conditions.allow_promise = request.allow_promise;
    async_conditions.has_contents = plan.evaluated_text;
    async_conditions.main_module_transpiled = state.main_module_transpiled;
    // The VM's preload step marks the preloads it runs.
    bool preloading = vm && vm->is_in_preload;
    async_conditions.preloads_loading = preloading;
    async_conditions.is_main_module = is_main;
    // Load callbacks run on the script thread, so their modules are not handed to the worker pool.
    async_conditions.plugins_registered = plugins::plugins_registered();
    // Loads for a macro stay synchronous: their completions would come back to the regular loop.
    async_conditions.is_macro_vm = vm && vm->in_macro_mode();
    if (package)
        async_conditions.package_name = package->name;
    {
        std::string_view extension = path::extension(plan.path);
        async_conditions.is_commonjs_file = extension == ".cjs" || extension == ".cts"
            || (extension == ".js" && package_type == ModuleType::commonjs);
    }

    if (loader == ast::Loader::none)
        loader = undecided_loader(plan.path, !state.main_module_transpiled && !preloading && !(vm && vm->entry_loaded), request.from_require);

    TranspileInput input;
    input.specifier = request.specifier;
    input.path = plan.path;
    input.loader = loader;
    input.module_type = default_type_applies ? ModuleType::esm : by_extension.module_type;
    input.referrer = request.referrer.empty() ? std::string_view("undefined") : std::string_view(request.referrer);
    input.tsconfig = tsconfig;
    input.is_main_module = is_main;
    // Code given with --eval/--print: printed without the CommonJS wrapper, and CommonJS unless it
    // imports, exports or awaits, so that it runs as a script whose completion value --print shows.
    if (is_main && plan.evaluated_text && state.evaluated_source) {
        input.remove_commonjs_wrapper = true;
        // node's flags name JavaScript of that type: nothing is dropped as a type-only import.
        if (state.evaluated_module_type) {
            input.module_type = static_cast<ModuleType>(state.evaluated_module_type);
            input.loader = ast::Loader::js;
        }
        if (input.module_type == ModuleType::unknown)
            input.module_type = ModuleType::commonjs;
    }
    input.global = global;
    // Script modules carry their imports and exports, so the engine builds their module records
    // without parsing the printed text a second time (and isolated test runs link them again in
    // later global objects). TypeScript must: only the summary knows which imported names may be
    // types, so `export { SomeInterface }` of an import links.
    input.want_module_info = ast::loader_is_typescript(loader)
        || (is_script_loader(loader) && !(state.test_isolation && env_var::KIV_FEATURE_FLAG_DISABLE_ISOLATION_SOURCE_CACHE()));
    // An ES module's static imports may wait for packages installed on import before it links.
    input.want_static_imports = vm && !request.from_require && is_script_loader(loader) && loads_wait_for_installs(*vm);
    // Under hot reloading a SQLite import keeps one database per path across reloads.
    input.hot_reload = vm && vm->reload_mode == ReloadMode::hot;
    // Paths of an inline source map are shown relative to the top-level folder.
    std::string top_level = top_level_directory();
    if (!top_level.ends_with('/'))
        top_level += '/';
    input.top_level_dir = top_level;
    if (plan.evaluated_text && state.evaluated_source)
        input.virtual_source = std::string_view(*state.evaluated_source);
    // require() takes a cached CommonJS text as the mapping of its cache file; a look-ahead record
    // keeps its text, which the worker scans for the requires ahead.
    input.text_as_mapping = request.from_require && !request.look_ahead;

    if (request.look_ahead) {
        AsyncTranspileJob::start_look_ahead(input, async_conditions);
        return nullptr;
    }
    if (AsyncTranspileJob::should_run(async_conditions)) {
        AsyncTranspileRequest async;
        async.input = input;
        return AsyncTranspileJob::enqueue(global, async, &fulfill_module_fetch);
    }

    logger::Log log;
    ResolvedSource source;
    AnyErrorCode error = 0;
    // A require() look-ahead may have transpiled this same input on the worker pool already.
    if (!(request.from_require && AsyncTranspileJob::take_look_ahead(input, source)))
        error = transpile_file(input, log, vm ? &errors::SavedSourceMap::of(global->vm()) : nullptr, source);
    if (is_main)
        state.main_module_transpiled = true;
    if (!error)
        note_embedded_source_map(global->vm(), plan.path);
    if (error) {
        static const AnyErrorCode plugin_error = AnyError::from_name("PluginError");
        if (error == plugin_error)
            return nullptr;
        fail_from_log(global, request, log, error, result);
        return nullptr;
    }
    // Evaluated text is left out: its requires are few and resolve from the working directory.
    if (request.look_ahead_requires && !request.from_require && !plan.evaluated_text && source.is_commonjs_module && source.freshly_transpiled) {
        auto scope = DECLARE_THROW_SCOPE(global->vm());
        commonjs::look_ahead_requires(global, plan.path, source.source_code, source.literal_requires ? &*source.literal_requires : nullptr);
        // Only a termination is left pending (the look-ahead clears the rest); the caller sees it.
        RETURN_IF_EXCEPTION(scope, nullptr);
    }
    result.source = std::move(source);
    result.success = true;
    result.error_code = 0;
    result.error_value = 0;
    return nullptr;
}

}  // namespace kiv::module_loader
