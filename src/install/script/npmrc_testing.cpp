// iniInternals.loadNpmrc(text, env): the text read by the .npmrc loader against the process
// environment or the object given, the default registry's URL and credentials returned.
// iniInternals.parse(text): the INI text as plain objects.

#include "install/script/testing_bindings.h"

#include "engine/config.h"

#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/ObjectConstructor.h>

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "engine/argument_errors.h"
#include "engine/global_object.h"
#include "install/script/script_text.h"
#include "install/ini_document.h"
#include "install/registry_config.h"

namespace kiv::install_script {

namespace {

using JSC::JSValue;

// Runs the package manager's .npmrc and INI readers on text given by a script. loadNpmrc chooses
// an environment lookup, feeds the text through the loader and flattens the default registry's
// settings into an object of strings. parse takes the shorter way: the text becomes a tree, the
// tree is printed as JSON, and that is turned into script values, with the process environment as
// its lookup.
JSC_DEFINE_HOST_FUNCTION(loadNpmrcFromJS, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    std::optional<std::string> text = utf8_of(global, frame->argument(0));
    RETURN_IF_EXCEPTION(scope, {});
    // The environment: the process's, or the object's own properties (undefined ones left out).
    install::EnvLookup env = install::process_env_lookup();
    JSValue given = frame->argument(1);
    // Null counts as not given and keeps the process environment. An object replaces that
    // environment instead of adding to it, so with {} no variable is found, even one the process
    // has.
    if (!given.isUndefinedOrNull()) {
        if (!given.isObject()) {
            JSGlobalObject::throw_type_error(global, "env must be an object");
            return {};
        }
        auto values = std::make_shared<std::unordered_map<std::string, std::string>>();
        JSC::JSObject* object = given.getObject();
        JSC::PropertyNameArray names(vm, JSC::PropertyNameMode::Strings, JSC::PrivateSymbolMode::Exclude);
        // Takes the object's own enumerable string keys; symbols and inherited properties are left
        // out.
        object->methodTable()->getOwnPropertyNames(object, global, names, JSC::DontEnumPropertiesMode::Exclude);
        RETURN_IF_EXCEPTION(scope, {});
        values->reserve(names.size());
        for (const JSC::Identifier& name : names) {
            // Reading a property can run a getter, which may throw, so the exception check comes
            // before the value is used.
            JSValue value = object->get(global, name);
            RETURN_IF_EXCEPTION(scope, {});
            if (value.isUndefined())
                continue;
            std::optional<std::string> converted = utf8_of(global, value);
            RETURN_IF_EXCEPTION(scope, {});
            // The key is built with its length, so a name holding a zero character is not cut
            // short there.
            WTF::CString key = name.string().string().utf8();
            (*values)[std::string(key.data(), key.length())] = std::move(*converted);
        }
        // The lookup shares ownership of the map, so the values live as long as any copy of it,
        // including the one moved into the loader. It answers with a copy of the value found.
        env = [values](std::string_view name) -> std::optional<std::string> {
            auto found = values->find(std::string(name));
            return found == values->end() ? std::nullopt : std::optional<std::string>(found->second);
        };
    }
    install::NpmrcLoader loader(std::move(env));
    // The text has to be loaded before finish() gives the configuration. The references taken from
    // config below stay valid only while it lives, which is to the end of this function.
    loader.load_text(*text);
    const install::RegistryConfig config = loader.finish();
    const install::RegistryScope& registry = config.default_scope;
    // Basic authentication is kept as "user:password".
    const std::string& basic = registry.basic_auth.bytes;
    // The split is at the first colon, so a password may hold colons itself: "me:a:b" gives the
    // username "me" and the password "a:b". Without a colon the whole text is the username and the
    // password is empty.
    const size_t colon = basic.find(':');
    JSC::JSObject* result = JSC::constructEmptyObject(global);
    auto put = [&](ASCIILiteral key, std::string_view value) {
        result->putDirect(vm, JSC::Identifier::fromString(vm, key), utf8_string(vm, value));
    };
    put("default_registry_url"_s, registry.url);
    put("default_registry_token"_s, registry.token.bytes);
    put("default_registry_username"_s, colon == std::string::npos ? std::string_view(basic) : std::string_view(basic).substr(0, colon));
    put("default_registry_password"_s, colon == std::string::npos ? std::string_view() : std::string_view(basic).substr(colon + 1));
    put("default_registry_email"_s, "");
    return JSValue::encode(result);
}

JSC_DEFINE_HOST_FUNCTION(parse, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    if (frame->argumentCount() < 1) {
        JSGlobalObject::throw_message(global, "iniInternals.parse: expected an INI text");
        return {};
    }
    std::optional<std::string> text = utf8_of(global, frame->uncheckedArgument(0));
    RETURN_IF_EXCEPTION(scope, {});
    const install::JsonValue tree = install::parse_ini(*text, install::process_env_lookup());
    JSValue value = json_value(global, install::print_json_value(tree, ""));
    RETURN_IF_EXCEPTION(scope, {});
    // An empty value with no exception pending is no valid result for the engine, so it is turned
    // into an error here.
    if (!value) {
        JSGlobalObject::throw_message(global, "failed to turn AST into JS");
        return {};
    }
    return JSValue::encode(value);
}

}

JSValue create_ini_internals(Host::GlobalObject* global)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* object = JSC::constructEmptyObject(global);
    // The 2 is only the length scripts can read. The environment may be left out, and the call
    // then uses the process's.
    object->putDirect(vm, JSC::Identifier::fromString(vm, "loadNpmrc"_s),
        JSC::JSFunction::create(vm, global, 2, "loadNpmrcFromJS"_s, loadNpmrcFromJS, JSC::ImplementationVisibility::Public));
    object->putDirect(vm, JSC::Identifier::fromString(vm, "parse"_s),
        JSC::JSFunction::create(vm, global, 1, "parse"_s, parse, JSC::ImplementationVisibility::Public));
    return object;
}

}
