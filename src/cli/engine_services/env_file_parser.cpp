// The .env parser of process.loadEnvFile: the same parser the command line's --env-file uses, over a
// map of its own, so the process object (below this layer) reaches it through `@lazy`.

#include "cli/engine_services/kiv_utilities.h"
#include "engine/config.h"

#include <string>
#include <string_view>

#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/ObjectConstructor.h>

#include "engine/argument_errors.h"
#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "module/builtins/lazy_bindings.h"
#include "startup/env_loader.h"
#include "sys/env_map.h"

namespace kiv::cli {

namespace {

// parseEnvFile(text): the variables a .env text defines, as a null-prototype object in file order.
// References ("$NAME") stay as written: the caller decides what is already set.
JSC_DEFINE_HOST_FUNCTION(parseEnvFile, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    JSC::VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue text = frame->argument(0);
    if (!text.isString()) {
        kiv::JSGlobalObject::throw_invalid_arg_type_received(lexical, "text", "string", bridge::encode(text));
        return {};
    }
    WTF::String contents = JSC::asString(text)->value(lexical);
    RETURN_IF_EXCEPTION(scope, {});
    auto utf8 = contents.utf8();
    EnvMap map;
    EnvLoader loader(map);
    std::string buffer;
    loader.parse_and_expand(std::string_view(utf8.data(), utf8.length()), buffer, EnvLoader::References::keep);
    JSC::JSObject* result = JSC::constructEmptyObject(vm, lexical->nullPrototypeObjectStructure());
    for (size_t i = 0; i < map.size(); i++) {
        std::string_view name = map.key_at(i);
        std::string_view value = map.value_at(i);
        auto key = JSC::Identifier::fromString(vm, WTF::String::fromUTF8(std::span(reinterpret_cast<const char8_t*>(name.data()), name.size())));
        result->putDirect(vm, key, JSC::jsString(vm, WTF::String::fromUTF8(std::span(reinterpret_cast<const char8_t*>(value.data()), value.size()))));
    }
    return JSC::JSValue::encode(result);
}

JSC::JSValue make_env_file_parser(Host::GlobalObject* global)
{
    return JSC::JSFunction::create(global->vm(), global, 1, "parseEnvFile"_s, parseEnvFile, JSC::ImplementationVisibility::Public);
}

}  // namespace

void register_env_file_parser()
{
    builtins::register_lazy_binding(builtins::lazy_binding::env_file_parser, make_env_file_parser);
}

}  // namespace kiv::cli
