#include "module/builtins/lazy_bindings.h"

#include <atomic>

#include <JavaScriptCore/JSString.h>

#include "console/xxhash3_for_testing.h"
#include "engine/global_object.h"
#include "engine/internal_switches.h"
#include "engine/kiv_string_width.h"
#include "module/isolation_cache.h"
#include "node/crypto/crypto_binding.h"
#include "node/fs_binding.h"
#include "node/h2_frame_parser_binding.h"
#include "node/http_parser_binding.h"
#include "vm/ipc/ipc_script_functions.h"
#include "vm/process/child_handles.h"
#include "vm/process/process_internal.h"
#include "vm/terminal/terminal_binding.h"
#include "node/os_binding.h"
#include "node/path_binding.h"
#include "node/util_bindings.h"
#include "node/vm_contexts.h"
#include "node/validators.h"
#include "node/zlib_handles.h"
#include "sys/panic.h"
#include "vm/services/internal_testing.h"
#include "vm/services/parse_args.h"
#include "vm/worker/worker_threads_binding.h"
#include "web/web_globals.h"

namespace kiv::builtins {

namespace {

constexpr std::string_view binding_names[lazy_binding_count] = {
    "cc", // 0
    "SQL", // 1
    "myersDiff", // 2
    "sendHelperPrimary", // 3
    "sendHelperChild", // 4
    "onInternalMessageChild", // 5
    "channelIgnoreOneDisconnectEventListener", // 6
    "onInternalMessagePrimary", // 7
    "jsIsX509Certificate", // 8
    "file-system binding", // 9
    "HTTP binding", // 10
    "getRawKeys", // 11
    "setMaxHTTPHeaderSize", // 12
    "getMaxHTTPHeaderSize", // 13
    "monitorEventLoopDelay", // 14
    "enableEventLoopDelay", // 15
    "disableEventLoopDelay", // 16
    "MySQL binding", // 17
    "PostgreSQL binding", // 18
    "jsFunctionTransferToNativeReadableStream", // 19
    "extractedSplitNewLinesFastPathStringsOnly", // 20
    "jsFunctionKivStringWidth", // 21
    "MIME binding", // 22
    "validateObject", // 23
    "validateInteger", // 24
    "validateNumber", // 25
    "validateFiniteNumber", // 26
    "checkRangesOrGetDefault", // 27
    "validatePort", // 28
    "validateAbortSignal", // 29
    "validateArray", // 30
    "validateInt32", // 31
    "validateUint32", // 32
    "validateSignalName", // 33
    "validateEncoding", // 34
    "validatePlainFunction", // 35
    "validateBuffer", // 36
    "validateOneOf", // 37
    "normalizeEncoding", // 38
    "jsUpgradeDuplexToTLS", // 39
    "nodeHttpClient", // 40
    "getKivServerAllClosedPromise", // 41
    "jsSetAsyncHooksEnabled", // 42
    "jsCleanupLater", // 43
    "etimedoutErrorCode", // 44
    "enobufsErrorCode", // 45
    "first crypto binding", // 46
    "second crypto binding", // 47
    "jsConnect", // 48
    "jsDisconnect", // 49
    "getRuntimeDefaultResultOrderOption", // 50
    "newResolver", // 51
    "jsFunctionNodeEventsGetEventListeners", // 52
    "jsEventTargetGetEventListenersCount", // 53
    "jsAssertEncodingValid", // 54
    "H2FrameParser", // 55
    "jsAssertSettings", // 56
    "startCPUProfiler", // 57
    "stopCPUProfiler", // 58
    "setCPUSamplingInterval", // 59
    "isCPUProfilerRunning", // 60
    "getDefaultAutoSelectFamily", // 61
    "setDefaultAutoSelectFamily", // 62
    "getDefaultAutoSelectFamilyAttemptTimeout", // 63
    "setDefaultAutoSelectFamilyAttemptTimeout", // 64
    "SocketAddress", // 65
    "BlockList", // 66
    "newDetachedSocket", // 67
    "doConnect", // 68
    "jsAddServerName", // 69
    "jsIsNamedPipeSocket", // 70
    "jsGetBufferedAmount", // 71
    "operating-system binding", // 72
    "path bindings", // 73
    "createHistogram", // 74
    "getBundledRootCertificates", // 75
    "getExtraCACertificates", // 76
    "getSystemCACertificates", // 77
    "canonicalizeIP", // 78
    "getDefaultCiphers", // 79
    "setDefaultCiphers", // 80
    "NativeSecureContext", // 81
    "getUseSystemCA", // 82
    "terminal binding", // 83
    "domain-name conversions", // 84
    "internalErrorName", // 85
    "parseEnv", // 86
    "parseArgs", // 87
    "jsFunctionIsError", // 88
    "script-context binding", // 89
    "worker start data", // 90
    "jsFunctionPostMessage", // 91
    "crc32", // 92
    "NativeZlib", // 93
    "NativeBrotli", // 94
    "NativeZstd", // 95
    "node-fetch binding", // 96
    "undici binding", // 97
    "WebSocket", // 98
    "fmtBinding", // 99
    "forTesting", // 100
    "parse", // 101
    "apply", // 102
    "makeDiff", // 103
    "fromVLQ", // 104
    "toVLQ", // 105
    "find", // 106
    "shellLex", // 107
    "shellParse", // 108
    "jsLiveCount", // 109
    "jsEscapeRegExp", // 110
    "jsEscapeRegExpForPackageNameMatching", // 111
    "disabledOnThisPlatform", // 112
    "injectStdioReadError", // 113
    "parse", // 114
    "loadNpmrcFromJS", // 115
    "minifyTestWithOptions", // 116
    "minifyErrorTestWithOptions", // 117
    "testWithOptions", // 118
    "prefixTestWithOptions", // 119
    "minifyTest", // 120
    "prefixTest", // 121
    "test", // 122
    "attrTest", // 123
    "crash_handler", // 124
    "upgrade_test_helpers", // 125
    "install_test_helpers", // 126
    "jscInternals", // 127
    "nativeFrameForTesting", // 128
    "createMemfdForTesting", // 129
    "createStatsForIno", // 130
    "setSyntheticAllocationLimitForTesting", // 131
    "npm_manifest_test_helpers", // 132
    "fromJS", // 133
    "inferFromJS", // 134
    "jsReadTarball", // 135
    "jsFunctionArchitectureIsMatch", // 136
    "jsFunctionOperatingSystemIsMatch", // 137
    "jsCreateSocketPair", // 138
    "jsFunctionIsModuleResolveFilenameSlowPathEnabled", // 139
    "frameworkRouterInternals", // 140
    "bindgen", // 141
    "noOpForTesting", // 142
    "isolatedModuleCacheSourceType", // 143
    "arrayBufferViewHasBuffer", // 144
    "timerClockMs", // 145
    "jsFunctionDecodeURIComponentSIMD", // 146
    "getDevServerDeinitCount", // 147
    "createCountersObject", // 148
    "orderedRemoveProbe", // 149
    "hasReifiedStatic", // 150
    "jsSetSocketOptions", // 151
    "jsFunctionStructuredCloneAdvanced", // 152
    "lsanDoLeakCheck", // 153
    "isASANEnabled", // 154
    "toThreadSafeRefCountDelta", // 155
    "lowercaseHeaderNameSIMD", // 156
    "getActiveTasks", // 157
    "jsParseUrl", // 158
    "jsFromUrl", // 159
    "translateUVErrorToE", // 160
    "sysErrorNameFromLibuv", // 161
    "sigactionLayout", // 162
    "toUTF16AllocSentinel", // 163
    "liveCounts", // 164
    "quicLiveCounts", // 165
    "fileSinkLiveCount", // 166
    "jsFunctionTandorGetAsyncLocalStorage", // 167
    "emitHandleIPCMessage", // 168
    "setRef", // 169
    "child-process binding", // 170
    "active handles registry", // 171
};

using Creator = JSC::JSValue (*)(Host::GlobalObject*);

// How the engine stores a string, for tests of string representation.
template<bool want_latin1>
JSC::EncodedJSValue string_representation(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue argument = frame->argument(0);
    if (!frame->argumentCount() || !argument.isString())
        return JSC::throwVMTypeError(global, scope, "Expected a string"_s);
    // A rope is flattened first (the engine's own flattening, which may change the representation).
    const WTF::String& text = JSC::asString(argument)->value(global);
    RETURN_IF_EXCEPTION(scope, {});
    return JSC::JSValue::encode(JSC::jsBoolean(text.is8Bit() == want_latin1));
}

JSC_DEFINE_HOST_FUNCTION(isUTF16String, (JSC::JSGlobalObject* global, JSC::CallFrame* frame))
{
    return string_representation<false>(global, frame);
}

JSC_DEFINE_HOST_FUNCTION(isLatin1String, (JSC::JSGlobalObject* global, JSC::CallFrame* frame))
{
    return string_representation<true>(global, frame);
}

JSC::JSValue create_jsc_internals(Host::GlobalObject* global)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* object = JSC::constructEmptyObject(global);
    unsigned attributes = static_cast<unsigned>(JSC::PropertyAttribute::DontDelete);
    object->putDirect(vm, JSC::Identifier::fromString(vm, "isUTF16String"_s),
        JSC::JSFunction::create(vm, global, 1, "isUTF16String"_s, isUTF16String, JSC::ImplementationVisibility::Public), attributes);
    object->putDirect(vm, JSC::Identifier::fromString(vm, "isLatin1String"_s),
        JSC::JSFunction::create(vm, global, 1, "isLatin1String"_s, isLatin1String, JSC::ImplementationVisibility::Public), attributes);
    return object;
}

JSC::JSValue create_isolated_module_cache_source_type(Host::GlobalObject* global)
{
    return JSC::JSFunction::create(global->vm(), global, 1, "isolatedModuleCacheSourceType"_s,
        module_loader::jsFunctionIsolatedModuleCacheSourceType, JSC::ImplementationVisibility::Public);
}

std::atomic<Creator> registered_creators[lazy_binding_count] = {};

Creator creator_of(unsigned id)
{
    if (Creator registered = registered_creators[id].load(std::memory_order_acquire))
        return registered;
    if (id >= node_validators::first_binding && id <= node_validators::last_binding)
        return node_validators::validator_creator(id);
    switch (id) {
    case 21:
        return Host::createKivStringWidthFunction;
    case 42:
        return Host::createSetAsyncHooksEnabledFunction;
    case 52:
        return web::create_get_event_listeners_function;
    case 53:
        return web::create_event_listeners_count_function;
    case 43:
        return Host::createCleanupLaterFunction;
    case 9:
        return node_fs::create_fs_binding;
    case 55:
        return h2_binding::create_h2_frame_parser;
    case 12:
        return kiv::node::create_set_max_http_header_size;
    case 13:
        return kiv::node::create_get_max_http_header_size;
    case 89:
        return node_vm::create_vm_binding;
    case 170:
        return process_detail::create_child_handles_binding;
    case 171:
        return process_detail::create_active_handles_registry;
    case 4:
        return ipc_script::create_send_helper_child;
    case 5:
        return ipc_script::create_on_internal_message_child;
    case 6:
        return ipc_script::create_channel_ignore_one_disconnect_event_listener;
    case 168:
        return ipc_script::create_emit_handle_ipc_message;
    case 169:
        return ipc_script::create_set_ref;
    case 83:
        return terminal_binding::create_terminal_binding;
    case 46:
        return node_crypto::create_digest_binding;
    case 47:
        return node_crypto::create_random_binding;
    case 72:
        return node_os::create_os_binding;
    case 73:
        return node_path::create_path_bindings;
    case 85:
        return node_util::create_internal_error_name;
    case 86:
        return node_util::create_parse_env;
    case 92:
        return node_zlib::create_crc32;
    case 93:
        return node_zlib::create_native_zlib;
    case 94:
        return node_zlib::create_native_brotli;
    case 95:
        return node_zlib::create_native_zstd;
    case 87:
        return ParseArgs::create_function;
    case 90:
        return worker_threads_binding::create;
    case 100:
        return console::create_xxhash3_for_testing;
    case 142:
        return Host::createInternalTestObject;
    case 127:
        return create_jsc_internals;
    case 143:
        return create_isolated_module_cache_source_type;
    case 110:
        return internal_testing::create_escape_regexp;
    case 111:
        return internal_testing::create_escape_regexp_for_package_names;
    case 131:
        return internal_testing::create_set_synthetic_allocation_limit;
    case 157:
        return internal_testing::create_get_active_tasks;
    case 163:
        return internal_testing::create_to_utf16_alloc_sentinel;
    default:
        return nullptr;
    }
}

JSC_DEFINE_HOST_FUNCTION(lazyFunction, (JSC::JSGlobalObject* lexical_global, JSC::CallFrame* frame))
{
    JSC::VM& vm = lexical_global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // Built-in code passes an integer literal, whose encoding carries the integer in the low bits.
    uint32_t id = static_cast<uint32_t>(JSC::JSValue::encode(frame->argument(0)));
    if (id >= lazy_binding_count) [[unlikely]]
        panic_fmt("In call to $lazy, got invalid id '%d'. This is a bug in Kiv's JS2Native code generator.", static_cast<int>(id));
    Creator creator = creator_of(id);
    if (!creator) {
        std::string_view name = binding_names[id];
        JSC::throwException(lexical_global, scope, JSC::createError(lexical_global,
            makeString("The native binding \""_s, WTF::String::fromLatin1(std::string(name).c_str()), "\" is not available yet"_s)));
        return {};
    }
    RELEASE_AND_RETURN(scope, JSC::JSValue::encode(creator(Host::defaultGlobalObject(lexical_global))));
}

}  // namespace

JSC::JSFunction* create_lazy_function(Host::GlobalObject* global)
{
    return JSC::JSFunction::create(global->vm(), global, 0, "@lazy"_s, lazyFunction, JSC::ImplementationVisibility::Public);
}

void register_lazy_binding(unsigned id, LazyBindingCreator creator)
{
    if (id >= lazy_binding_count)
        return;
    Creator none = nullptr;
    registered_creators[id].compare_exchange_strong(none, creator, std::memory_order_acq_rel);
}

std::string_view lazy_binding_name(unsigned id)
{
    return id < lazy_binding_count ? binding_names[id] : std::string_view();
}

}  // namespace kiv::builtins
