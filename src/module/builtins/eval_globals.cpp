#include "module/builtins/eval_globals.h"

#include <JavaScriptCore/CustomGetterSetter.h>

#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "module/commonjs/commonjs.h"
#include "module/builtins/internal_module_registry.h"

namespace kiv::builtins {

namespace {

constexpr ModuleGlobal module_globals[] = {
    { "ffi", module_id::kiv_ffi }, { "assert", module_id::node_assert },
    { "async_hooks", module_id::node_async_hooks }, { "child_process", module_id::node_child_process },
    { "cluster", module_id::node_cluster }, { "dgram", module_id::node_dgram },
    { "diagnostics_channel", module_id::node_diagnostics_channel }, { "dns", module_id::node_dns },
    { "domain", module_id::node_domain }, { "events", module_id::node_events }, { "fs", module_id::node_fs },
    { "http", module_id::node_http }, { "http2", module_id::node_http2 }, { "https", module_id::node_https },
    { "inspector", module_id::node_inspector }, { "net", module_id::node_net }, { "os", module_id::node_os },
    { "path", module_id::node_path }, { "perf_hooks", module_id::node_perf_hooks },
    { "punycode", module_id::node_punycode }, { "querystring", module_id::node_querystring },
    { "readline", module_id::node_readline }, { "stream", module_id::node_stream },
    { "sys", module_id::node_util }, { "timers", module_id::node_timers }, { "tls", module_id::node_tls },
    { "trace_events", module_id::node_trace_events }, { "tty", module_id::node_tty },
    { "url", module_id::node_url }, { "util", module_id::node_util }, { "v8", module_id::node_v8 },
    { "vm", module_id::node_vm }, { "wasi", module_id::node_wasi }, { "sqlite", module_id::kiv_sqlite },
    { "worker_threads", module_id::node_worker_threads }, { "zlib", module_id::node_zlib },
    { "constants", module_id::node_constants }, { "string_decoder", module_id::node_string_decoder },
    { "buffer", module_id::node_buffer }, { "jsc", module_id::kiv_jsc },
};
static_assert(std::size(module_globals) == 40);

Host::GlobalObject* getter_global(JSC::JSGlobalObject* global)
{
    return Host::defaultGlobalObject(global);
}

template<size_t row>
JSC::EncodedJSValue module_global_getter(JSC::JSGlobalObject* global, JSC::EncodedJSValue, JSC::PropertyName)
{
    Host::GlobalObject* owner = getter_global(global);
    if (!owner)
        return JSC::JSValue::encode(JSC::jsUndefined());
    return JSC::JSValue::encode(require_id(owner, module_globals[row].id));
}

// An assignment replaces the module global with the assigned value.
bool module_global_setter(JSC::JSGlobalObject* global, JSC::EncodedJSValue this_value, JSC::EncodedJSValue value, JSC::PropertyName name)
{
    JSC::JSValue target = JSC::JSValue::decode(this_value);
    if (!target.isObject())
        return false;
    JSC::JSObject* object = JSC::asObject(target);
    JSC::VM& vm = global->vm();
    JSC::DeletePropertySlot slot;
    JSC::JSObject::deleteProperty(object, global, name, slot);
    object->putDirect(vm, name, JSC::JSValue::decode(value));
    return true;
}

using RawGetter = JSC::EncodedJSValue (*)(JSC::JSGlobalObject*, JSC::EncodedJSValue, JSC::PropertyName);

template<size_t... rows>
constexpr std::array<RawGetter, sizeof...(rows)> make_getters(std::index_sequence<rows...>)
{
    return { &module_global_getter<rows>... };
}

constexpr std::array<RawGetter, std::size(module_globals)> getters = make_getters(std::make_index_sequence<std::size(module_globals)>());

}  // namespace

std::span<const ModuleGlobal> builtin_module_globals()
{
    return module_globals;
}

void install_builtin_module_globals(Host::GlobalObject* global)
{
    JSC::VM& vm = global->vm();
    for (size_t row = 0; row < std::size(module_globals); row++) {
        // A module not built yet gets no global: reading it would throw for any code that walks
        // the global object's properties.
        if (!module_available(module_globals[row].id))
            continue;
        JSC::Identifier name = JSC::Identifier::fromString(vm, WTF::String::fromLatin1(std::string(module_globals[row].name).c_str()));
        global->putDirectCustomAccessor(vm, name, JSC::CustomGetterSetter::create(vm, JSC::GetValueFunc(getters[row]), JSC::PutValueFunc(module_global_setter)),
            static_cast<unsigned>(JSC::PropertyAttribute::CustomValue));
    }
}

void install_eval_commonjs_globals(Host::GlobalObject* global, std::string_view directory)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    std::string filename_text = std::string(directory) + "/[repl]";
    JSC::JSObject* require = nullptr;
    // The module's `require` is bound to it, its `resolve` to the file name.
    JSC::JSObject* module = commonjs::create_eval_module(global, filename_text, directory, require);
    RETURN_IF_EXCEPTION(scope, void());
    if (!module || !require)
        return;
    WTF::String dirname = bridge::string_from_utf8(directory);
    WTF::String filename = bridge::string_from_utf8(filename_text);
    global->putDirect(vm, JSC::Identifier::fromString(vm, "require"_s), require, 0);
    global->putDirect(vm, JSC::Identifier::fromString(vm, "module"_s), module, 0);
    global->putDirect(vm, JSC::Identifier::fromString(vm, "__filename"_s), JSC::jsString(vm, filename), 0);
    global->putDirect(vm, JSC::Identifier::fromString(vm, "__dirname"_s), JSC::jsString(vm, dirname), 0);
}

}  // namespace kiv::builtins
