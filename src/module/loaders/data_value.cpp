/*
 * Builds the engine values that loaders hand to modules. Text goes through one UTF-8 conversion,
 * which the HTML path also uses to make its call argument. The two functions that can throw end
 * differently: storing WebAssembly bytes swallows the exception and reports false, while making an
 * HTML bundle leaves it pending for the caller.
 */
#include "module/loaders/data_value.h"

#include <JavaScriptCore/JSCInlines.h>

#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "engine/vm_setup.h"
#include "module/builtins/internal_module_registry.h"

namespace kiv::module_loader {

EncodedJSValue string_value(JSC::JSGlobalObject* global, std::string_view text)
{
    WTF::String string = WTF::String::fromUTF8ReplacingInvalidSequences(std::span(reinterpret_cast<const char8_t*>(text.data()), text.size()));
    return bridge::encode(JSC::jsString(global->vm(), string));
}

bool set_wasm_source_bytes(JSC::JSGlobalObject* global, std::string_view bytes)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    EncodedJSValue array = JSGlobalObject__createUint8ArrayOrBuffer(global, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), false);
    // An empty value and a pending exception both count as failure, and nothing is stored on the
    // global then.
    if (!array || scope.exception()) {
        scope.clearException();
        return false;
    }
    global->putDirect(vm, JSC::Identifier::fromString(vm, "wasmSourceBytes"_s), bridge::decode(array));
    return true;
}

EncodedJSValue html_bundle_value(JSC::JSGlobalObject* global, std::string_view path)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue create = builtins::required_export_cell(Host::defaultGlobalObject(global), "internal:serve", "createHTMLBundle");
    // `create` may only be called once this check has passed.
    RETURN_IF_EXCEPTION(scope, 0);
    // Keeps the argument visible to the garbage collector during the call.
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(bridge::decode(string_value(global, path)));
    JSC::JSValue bundle = JSC::call(global, create, JSC::getCallData(create), JSC::jsUndefined(), arguments);
    RETURN_IF_EXCEPTION(scope, 0);
    return bridge::encode(bundle);
}

} // namespace kiv::module_loader
