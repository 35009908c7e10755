#include "module/fetch_transpile.h"

#include <JavaScriptCore/Exception.h>
#include <JavaScriptCore/JSInternalPromise.h>

#include "engine/bridge_internal.h"
#include "engine/error_codes.h"
#include "engine/global_object.h"
#include "engine/kiv_string.h"
#include "engine/js_value.h"
#include "module/fetch_state.h"
#include "module/module_source.h"
#include "module/specifier_resolution.h"
#include "sys/panic.h"
#include "vm/errors/message_objects.h"
#include "vm/errors/saved_source_maps.h"
#include "vm/virtual_machine.h"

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

}  // namespace

JSC::JSInternalPromise* transpile_source_code(Host::GlobalObject* global, const SourceCodeRequest& request, ResolvedSourceResult& result)
{
    VirtualMachine* vm = VirtualMachine::get();
    LoaderState& state = loader_state();
    LoadPlan plan = plan_module_load(request.specifier, request.type_attribute, state);

    if (plan.is_blob) {
        // Object URLs name blobs of the URL object store; a key that names none fails here.
        // The object URL store keeps no blob contents yet, so a registered URL has nothing to load
        // either.
        bool registered = ObjectURLRegistry::has(std::string_view(plan.path).substr(5));
        KivString message = KivString::static_latin1(registered ? "Blob contents cannot be loaded as a module yet" : "Blob not found");
        EncodedJSValue error = ErrorCode__createError(global, static_cast<uint16_t>(ErrorCode::ERR_MODULE_NOT_FOUND), &message);
        fail_with_value(result, AnyError::from_name("JSErrorObject"), error);
        return nullptr;
    }

    bool is_main = vm && !vm->main_path.empty() && plan.path == vm->main_path;

    // The enclosing package decides ".js" and ".ts" files; its name keeps some packages synchronous.
    const resolver::PackageJSON* package = nullptr;
    if ((is_script_loader(plan.loader) || plan.loader == ast::Loader::none) && plan.path.starts_with('/') && vm) {
        std::string directory(directory_of(plan.path));
        if (resolver::DirInfo* info = vm_resolver(*vm).dir_info_cached(directory))
            package = info->package_json ? info->package_json : info->enclosing_package_json;
    }

    ast::Loader loader = plan.loader;
    if (ast::Loader hinted = loader_from_code(request.loader_hint); hinted != ast::Loader::none)
        loader = hinted;
    // Registered `require` extensions (Module._extensions) come in with the CommonJS loader.

    ModuleType package_type = package ? static_cast<ModuleType>(package->module_type) : ModuleType::unknown;
    LoaderChoice by_extension = choose_loader(plan.path, {}, package_type);

    // The worker-pool path for JavaScript-like files imported after the entry module comes in with
    // the asynchronous transpile job.

    if (loader == ast::Loader::none)
        loader = undecided_loader(plan.path, !state.main_module_transpiled && !state.preloads_loading && !vm->entry_loaded, request.from_require);

    TranspileInput input;
    input.specifier = request.specifier;
    input.path = plan.path;
    input.loader = loader;
    input.module_type = by_extension.module_type;
    // Plain JavaScript runs as written: printing it again would only move the positions its
    // stack frames report, and its CommonJS forms wait for the CommonJS module object.
    input.no_transpile = loader == ast::Loader::js && !plan.evaluated_text;

    logger::Log log;
    ResolvedSource source;
    AnyErrorCode error = transpile_file(input, log, vm ? &errors::SavedSourceMap::of(global->vm()) : nullptr, source);
    if (is_main)
        state.main_module_transpiled = true;
    if (error) {
        static const AnyErrorCode plugin_error = AnyError::from_name("PluginError");
        if (error == plugin_error)
            return nullptr;
        fail_from_log(global, request, log, error, result);
        return nullptr;
    }
    result.source = std::move(source);
    result.success = true;
    result.error_code = 0;
    result.error_value = 0;
    return nullptr;
}

}  // namespace kiv::module_loader
