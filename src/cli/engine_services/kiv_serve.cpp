/*
 * Implements the native side of `Kiv.serve` as a thin forwarder: the host function looks up the
 * `serve` export of internal:serve and calls it with the caller's options and the native server
 * binding. Registration puts it on the namespace, next to the server classes and two bindings for
 * the development server.
 */
#include "cli/engine_services/kiv_serve.h"

#if KIV_HAVE_ENGINE

#include "engine/config.h"

#include <JavaScriptCore/JSCInlines.h>

#include "devserver/script/framework_app_options.h"
#include "devserver/script/framework_router_binding.h"

#include "engine/global_object.h"
#include "engine/kiv_namespace.h"
#include "engine/lazy_values.h"
#include "http/script_server.h"
#include "http/server_websocket.h"
#include "module/builtins/internal_module_registry.h"
#include "module/builtins/lazy_bindings.h"

namespace kiv::cli {

namespace {

// The binding object of src/http/script_server.cpp.
constexpr unsigned server_binding_slot = lazy_value::server_binding;

JSC_DEFINE_HOST_FUNCTION(kivServe, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    Host::GlobalObject* global = Host::defaultGlobalObject(lexical);
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue serve = builtins::required_export_cell(global, "internal:serve", "serve");
    RETURN_IF_EXCEPTION(scope, {});
    JSC::MarkedArgumentBuffer arguments;
    // A missing options argument arrives as undefined, so the script function decides what that
    // means; further arguments are dropped.
    arguments.append(frame->argument(0));
    arguments.append(global->lazyValue(server_binding_slot));
    JSC::JSValue result = JSC::call(global, serve, JSC::getCallData(serve), JSC::jsUndefined(), arguments);
    RETURN_IF_EXCEPTION(scope, {});
    return JSC::JSValue::encode(result);
}

}  // namespace

// The two lazy bindings are passed as creator functions, not as finished objects, so nothing is
// built at this point.
void register_kiv_serve()
{
    http_server::register_script_server();
    http_server::register_server_websocket();
    Host::register_kiv_function("serve", kivServe);
    builtins::register_lazy_binding(builtins::lazy_binding::framework_app_options, devserver::create_framework_app_options_reader);
    // The development server of a framework application scans and matches its routes with it.
    builtins::register_lazy_binding(builtins::lazy_binding::framework_router_internals, devserver::create_framework_router_natives);
}

}  // namespace kiv::cli

#else

namespace kiv::cli {
// Lets start-up call the same function in a build without the engine.
void register_kiv_serve() {}
}

#endif
