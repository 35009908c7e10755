#pragma once
// The bundler's plugin object (script class `BundlerPlugin`): one per build with script plugins, on
// the script thread. It keeps the plugins' path filters in a form the bundler threads match without
// the engine, the three runner scripts that call plugin code, and the native parse hooks; the
// bundler reaches it only through the flat `JSBundlerPlugin__*` functions, and the runners answer
// through six host functions on the object that call the bundler's callbacks. Requests are named by
// an opaque internal ID (the bundler's request pointer carried as a script number). Engine-facing.

#include <cstddef>
#include <cstdint>

#include "engine/js_value.h"
#include "engine/kiv_string.h"

namespace JSC {
class JSGlobalObject;
}

namespace kiv {
namespace Host {
class GlobalObject;
}

namespace Kiv {
class JSBundlerPlugin;
}

// What the bundler gives the plugin object: its request callbacks. Filled once at start-up by the
// bundler (`set_bundler_plugin_callbacks`); until then a plugin object can be created and set up
// (filters, runners) but its answers reach nobody.
struct BundlerPluginCallbacks {
    // `PluginRequest::add_error` (request, plugin object, error value, which: 1 load, 0 resolve).
    void (*add_error)(void* request, EncodedJSValue plugin, EncodedJSValue error, uint8_t which) = nullptr;
    // `PluginLoadRequest::on_load_result` (request, config, contents, loader number, resolve
    // directory or undefined).
    void (*on_load_result)(void* request, void* config, EncodedJSValue contents, EncodedJSValue loader, EncodedJSValue resolve_dir) = nullptr;
    // `PluginResolveRequest::on_resolve_result` (request, config, path, namespace, external).
    void (*on_resolve_result)(void* request, void* config, EncodedJSValue path, EncodedJSValue name_space, EncodedJSValue external) = nullptr;
    // `PluginLoadRequest::defer` (request, global object): the deferred promise (through
    // JSBundlerPlugin__newDeferredPromise), or the empty value with `failure` 1 (an exception is
    // pending) or 2 (out of memory).
    EncodedJSValue (*defer)(void* request, JSC::JSGlobalObject* global, uint8_t* failure) = nullptr;
};
void set_bundler_plugin_callbacks(const BundlerPluginCallbacks& callbacks);

// The records a native parse hook is called with (built by the bundler's parse task).
struct NativeParseArguments {
    uint64_t struct_size;  // 64
    void* context;
    const char* path_ptr;
    uint64_t path_len;
    const char* namespace_ptr;
    uint64_t namespace_len;
    uint64_t default_loader;  // Loader member number in the low byte
    void* external;
};
struct NativeParseResult {
    uint64_t struct_size;  // 64
    const char* source_ptr;
    uint64_t source_len;
    uint64_t loader;  // low byte
    void* fetch_source_code;
    void* plugin_source_code_context;
    void* free_plugin_source_code_context;
    void* log;
};
// Immediately before the result record the bundler keeps the file's own contents.
struct NativeParseSavedSource {
    const char* source_ptr;
    uint64_t source_len;
    uint32_t bundler_word;
    uint8_t padding[3];
    uint8_t default_loader;  // the last byte before the result record
};
static_assert(sizeof(NativeParseArguments) == 64 && sizeof(NativeParseResult) == 64 && sizeof(NativeParseSavedSource) == 24);
// What the parse context gives the chain: the bundler's continue flag (starts at 1) and the result.
struct NativeParseContextView {
    int32_t* continue_flag;
    NativeParseResult* result;
};
using NativeParseHook = void (*)(const NativeParseArguments* arguments, NativeParseResult* result);

// The label of the native plugin running on the calling thread, for the crash report: null when no
// hook is running.
const char* running_native_plugin_name();

extern "C" {
// Script thread. Null only when the engine cannot allocate; the caller protects the object.
Kiv::JSBundlerPlugin* JSBundlerPlugin__create(Host::GlobalObject* global, uint8_t target);
EncodedJSValue JSBundlerPlugin__runSetup(Kiv::JSBundlerPlugin* plugin, EncodedJSValue setup, EncodedJSValue config, EncodedJSValue promises, EncodedJSValue is_last, EncodedJSValue is_tandor);
EncodedJSValue JSBundlerPlugin__setupConfiguredPlugins(Kiv::JSBundlerPlugin* plugin, EncodedJSValue specifiers, EncodedJSValue folder);
void JSBundlerPlugin__attachConfig(Kiv::JSBundlerPlugin* plugin, void* config);
// Any thread.
bool JSBundlerPlugin__hasMatchingFilter(Kiv::JSBundlerPlugin* plugin, const KivString* name_space, const KivString* path, bool is_on_load);
// Script thread; the strings are consumed.
void JSBundlerPlugin__dispatchResolve(Kiv::JSBundlerPlugin* plugin, KivString* name_space, KivString* specifier, KivString* importer, void* internal_id, uint8_t kind);
void JSBundlerPlugin__dispatchLoad(Kiv::JSBundlerPlugin* plugin, KivString* name_space, KivString* path, void* internal_id, uint8_t default_loader, bool is_server_side);
EncodedJSValue JSBundlerPlugin__newDeferredPromise(Kiv::JSBundlerPlugin* plugin);
void JSBundlerPlugin__settleDeferredPromises(Kiv::JSBundlerPlugin* plugin, bool reject);
bool JSBundlerPlugin__hasNativeParseHooks(Kiv::JSBundlerPlugin* plugin);
// Any worker thread: -1 when no hook list applies, else the number of hooks called.
int32_t JSBundlerPlugin__runNativeParseHooks(Kiv::JSBundlerPlugin* plugin, const NativeParseContextView* context, const KivString* name_space, const KivString* path, NativeParseArguments* arguments, NativeParseResult* result);
EncodedJSValue JSBundlerPlugin__runEndCallbacks(Kiv::JSBundlerPlugin* plugin, EncodedJSValue promise, EncodedJSValue build_result, EncodedJSValue rejection);
Host::GlobalObject* JSBundlerPlugin__globalObject(Kiv::JSBundlerPlugin* plugin);
void JSBundlerPlugin__detach(Kiv::JSBundlerPlugin* plugin);
}

// The internal ID as the script number the runners see (its 64-bit pattern is the pointer).
EncodedJSValue bundler_internal_id_value(void* internal_id);
void* bundler_internal_id_of(EncodedJSValue number);

}  // namespace kiv
