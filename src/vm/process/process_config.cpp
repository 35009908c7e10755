// `process.config`, `process.features` and `process.umask`: what programs (Node's own test helpers
// among them) read to learn how the runtime was built and to set the file-creation mask.

#include <cmath>
#include <string>
#include <sys/stat.h>

#include <JavaScriptCore/CustomGetterSetter.h>
#include <JavaScriptCore/JSONObject.h>
#include <JavaScriptCore/ObjectConstructor.h>

#include "engine/argument_errors.h"
#include "engine/error_objects.h"
#include "vm/process/process_internal.h"
#include "vm/virtual_machine.h"

namespace kiv::process_detail {

namespace {

// The build settings in the shape Node reports them. Only facts that hold for this runtime: Intl is
// the engine's (so i18n is on), TLS is BoringSSL linked into the program, there is no V8 inspector.
constexpr const char* config_json = R"({
  "target_defaults": {
    "cflags": [],
    "default_configuration": "Release",
    "defines": [],
    "include_dirs": [],
    "libraries": []
  },
  "variables": {
    "asan": 0,
    "coverage": false,
    "debug_node": false,
    "host_arch": "x64",
    "icu_small": false,
    "is_debug": 0,
    "napi_build_version": "9",
    "node_builtin_modules_path": "",
    "node_byteorder": "little",
    "node_module_version": 115,
    "node_prefix": "/",
    "node_shared": false,
    "node_shared_openssl": false,
    "node_shared_zlib": false,
    "node_use_node_code_cache": false,
    "node_use_node_snapshot": false,
    "node_use_openssl": true,
    "node_without_node_options": false,
    "openssl_is_fips": false,
    "openssl_quic": false,
    "shlib_suffix": "so.115",
    "single_executable_application": false,
    "target_arch": "x64",
    "ubsan": 0,
    "v8_enable_i18n_support": 1,
    "v8_enable_inspector": 0,
    "v8_enable_pointer_compression": 0,
    "want_separate_host_toolset": 0
  }
})";

void freeze_deep(JSC::JSGlobalObject* global, JSC::JSValue value)
{
    if (!value.isObject())
        return;
    JSC::JSObject* object = JSC::asObject(value);
    JSC::VM& vm = global->vm();
    JSC::PropertyNameArray names(vm, JSC::PropertyNameMode::Strings, JSC::PrivateSymbolMode::Exclude);
    object->getOwnPropertyNames(object, global, names, JSC::DontEnumPropertiesMode::Exclude);
    for (const auto& name : names)
        freeze_deep(global, object->getDirect(vm, name));
    JSC::objectConstructorFreeze(global, object);
}

JSC::JSValue make_config(JSC::JSGlobalObject* global)
{
    JSC::JSValue config = JSC::JSONParse(global, WTF::String::fromLatin1(config_json));
    freeze_deep(global, config);
    return config;
}

JSC::JSObject* make_features(JSC::VM& vm, JSC::JSGlobalObject* global)
{
    JSC::JSObject* features = JSC::constructEmptyObject(global);
    auto put = [&](std::string_view name, bool value) { features->putDirect(vm, identifier(vm, name), JSC::jsBoolean(value)); };
    put("inspector", false);
    put("debug", false);
    put("uv", true);
    put("ipv6", true);
    put("tls_alpn", true);
    put("tls_sni", true);
    put("tls_ocsp", true);
    put("tls", true);
    put("cached_builtins", true);
    // require() loads ES modules too.
    put("require_module", true);
    return features;
}

// process.config is made when first read (parsing and freezing it cost every start-up about
// 40 us), in place: the key keeps its position and becomes the read-only object.
JSC_DEFINE_CUSTOM_GETTER(processConfigGetter, (JSC::JSGlobalObject * lexical, JSC::EncodedJSValue this_value, JSC::PropertyName name))
{
    JSC::VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSObject* process = JSC::JSValue::decode(this_value).getObject();
    if (!process)
        return JSC::JSValue::encode(JSC::jsUndefined());
    JSC::JSValue config = make_config(process->globalObject());
    RETURN_IF_EXCEPTION(scope, {});
    // The attributes it has now: a frozen process stays frozen once the value is in.
    unsigned attributes = static_cast<unsigned>(JSC::PropertyAttribute::ReadOnly);
    process->getDirectOffset(vm, name, attributes);
    process->putDirect(vm, name, config, attributes & ~static_cast<unsigned>(JSC::PropertyAttribute::CustomValue));
    return JSC::JSValue::encode(config);
}

void throw_coded(JSC::JSGlobalObject* global, ErrorCode code, const std::string& message)
{
    JSGlobalObject::throw_value(global, JSGlobalObject::create_error_with_code(global, code, message));
}

// process.umask([mask]): the mask before the call. Without a mask it only reads (by setting and
// restoring, the one way the system offers). A worker may read but not set it: it is per process.
JSC_DEFINE_HOST_FUNCTION(processUmask, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (frame->argumentCount() == 0 || frame->argument(0).isUndefined()) {
        mode_t old = ::umask(0);
        ::umask(old);
        return JSC::JSValue::encode(JSC::jsNumber(old));
    }
    VirtualMachine* machine = VirtualMachine::get();
    if (machine && machine->worker) {
        throw_coded(global, ErrorCode::ERR_WORKER_UNSUPPORTED_OPERATION, "Setting process.umask() is not supported in workers");
        return {};
    }
    JSC::JSValue mask = frame->argument(0);
    double value = 0;
    if (mask.isString()) {
        WTF::String text = mask.toWTFString(global);
        RETURN_IF_EXCEPTION(scope, {});
        bool octal = !text.isEmpty();
        for (unsigned i = 0; octal && i < text.length(); ++i) {
            octal = text[i] >= '0' && text[i] <= '7';
            value = value * 8 + (text[i] - '0');
        }
        if (!octal) {
            std::string shown(text.utf8().data());
            throw_coded(global, ErrorCode::ERR_INVALID_ARG_VALUE, "The argument 'mask' must be a 32-bit unsigned integer or an octal string. Received '" + shown + "'");
            return {};
        }
    } else if (mask.isNull() || !mask.isNumber()) {
        JSGlobalObject::throw_invalid_arg_type_received(global, "mask", "number", bridge::encode(mask.isNull() ? JSC::jsUndefined() : mask));
        return {};
    } else {
        value = mask.asNumber();
    }
    std::string shown(JSC::jsNumber(value).toWTFString(global).utf8().data());
    if (!std::isfinite(value) || value != std::trunc(value)) {
        throw_coded(global, ErrorCode::ERR_OUT_OF_RANGE, "The value of \"mask\" is out of range. It must be an integer. Received " + shown);
        return {};
    }
    if (std::fabs(value) > 4294967296.0) {
        // Node groups the digits of large integers in this message: 549_755_813_887.
        std::string grouped;
        size_t digits = shown.size() - (shown[0] == '-');
        for (size_t i = 0; i < shown.size(); ++i) {
            grouped += shown[i];
            size_t left = shown.size() - i - 1;
            if (shown[i] != '-' && left > 0 && left % 3 == 0 && left < digits)
                grouped += '_';
        }
        shown = grouped;
    }
    if (value < 0 || value > 4294967295.0) {
        throw_coded(global, ErrorCode::ERR_OUT_OF_RANGE, "The value of \"mask\" is out of range. It must be >= 0 && <= 4294967295. Received " + shown);
        return {};
    }
    mode_t old = ::umask(static_cast<mode_t>(static_cast<uint32_t>(value) & 0777));
    return JSC::JSValue::encode(JSC::jsNumber(old));
}

}  // namespace

void install_config_members(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSObject* process)
{
    process->putDirectCustomAccessor(vm, identifier(vm, "config"), JSC::CustomGetterSetter::create(vm, processConfigGetter, nullptr),
        JSC::PropertyAttribute::CustomValue | JSC::PropertyAttribute::ReadOnly);
    process->putDirect(vm, identifier(vm, "features"), make_features(vm, global));
    put_function(vm, global, process, "umask", 1, processUmask);
}

}  // namespace kiv::process_detail
