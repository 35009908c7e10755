#include "node/util_bindings.h"

#include <string>

#include <JavaScriptCore/JSArray.h>
#include <JavaScriptCore/ObjectConstructor.h>

#include "engine/argument_errors.h"
#include "engine/bridge_internal.h"
#include "engine/error_builders.h"
#include "engine/global_object.h"
#include "node/env_parse.h"
#include "sys/sys_error.h"

namespace kiv::node_util {

namespace {

JSC_DEFINE_HOST_FUNCTION(internalErrorName, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (frame->argumentCount() < 1)
        return Host::throwMissingArgs(scope, global, "Not enough arguments to 'internalErrorName'. Expected 1, got 0."_s);
    int32_t code = frame->argument(0).toInt32(global);
    RETURN_IF_EXCEPTION(scope, {});
    std::string name;
    if (auto known = UvErrno::name(code))
        name = *known;
    else
        name = "Unknown system error " + std::to_string(code);
    return JSC::JSValue::encode(JSC::jsString(vm, bridge::string_from_utf8(name)));
}

JSC_DEFINE_HOST_FUNCTION(parseEnv, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue content = frame->argument(0);
    bool string_object = content.isObject() && (content.getObject()->type() == JSC::StringObjectType || content.getObject()->type() == JSC::DerivedStringObjectType);
    if (!content.isString() && !string_object) {
        JSGlobalObject::throw_invalid_property_type(global, "content", "string", JSC::JSValue::encode(content));
        return {};
    }
    WTF::String text = content.toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    auto utf8 = text.utf8();
    node_env::EnvEntries entries = node_env::parse_env(std::string_view(utf8.data(), utf8.length()));
    JSC::JSObject* result = JSC::constructEmptyObject(global, global->objectPrototype(), std::min<size_t>(entries.size(), JSC::JSFinalObject::maxInlineCapacity));
    for (const auto& [key, value] : entries) {
        // Defined, not assigned: a key named __proto__ is an own property like any other.
        JSC::Identifier name = JSC::Identifier::fromString(vm, bridge::string_from_utf8(key));
        result->putDirectMayBeIndex(global, name, JSC::jsString(vm, bridge::string_from_utf8(value)));
        RETURN_IF_EXCEPTION(scope, {});
    }
    return JSC::JSValue::encode(result);
}

}  // namespace

JSC::JSValue create_parse_env(Host::GlobalObject* global)
{
    return JSC::JSFunction::create(global->vm(), global, 1, "parseEnv"_s, parseEnv, JSC::ImplementationVisibility::Public);
}

JSC::JSValue create_internal_error_name(Host::GlobalObject* global)
{
    return JSC::JSFunction::create(global->vm(), global, 1, "internalErrorName"_s, internalErrorName, JSC::ImplementationVisibility::Public);
}

}  // namespace kiv::node_util
