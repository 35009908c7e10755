/*
 * Turns a row number of the binding table into the native value that built-in script asked for. A
 * call enters through lazyFunction, which checks the number, has creator_of choose a creator
 * function for the row, and calls that creator with the runtime's global object. The choice looks
 * first at creators registered by higher layers, then at the block of validator rows, then at a
 * fixed switch. The registration table is shared by the whole process and is read and written with
 * atomic operations. A row without a creator ends in a script error that carries the row's name.
 */
#include "module/builtins/lazy_bindings.h"

#include <atomic>

#include <JavaScriptCore/JSString.h>

#include "console/xxhash3_for_testing.h"
#include "engine/global_object.h"
#include "engine/internal_switches.h"
#include "engine/kiv_string_width.h"
#include "module/isolation_cache.h"
#include "node/assert_myers_diff.h"
#include "node/crypto/crypto_binding.h"
#include "node/fs_binding.h"
#include "node/gc_profiler.h"
#include "node/heap_snapshot_binding.h"
#include "vm/services/native_helpers.h"
#include "node/inspector_binding.h"
#include "node/h2_frame_parser_binding.h"
#include "node/http_parser_binding.h"
#include "node/inspect_binding.h"
#include "vm/ipc/ipc_script_functions.h"
#include "vm/process/child_handles.h"
#include "vm/process/process_internal.h"
#include "vm/terminal/terminal_binding.h"
#include "vm/terminal/terminal_handles.h"
#include "vm/timers/script_timers.h"
#include "vm/worker/structured_clone.h"
#include "node/os_binding.h"
#include "node/path_binding.h"
#include "node/process_bindings.h"
#include "node/repl_binding.h"
#include "node/performance_binding.h"
#include "node/trace_events_binding.h"
#include "node/util_bindings.h"
#include "node/vm_contexts.h"
#include "node/validators.h"
#include "node/zlib_handles.h"
#include "base/panic.h"
#include "vm/services/internal_testing.h"
#include "vm/services/parse_args.h"
#include "vm/source_map_bindings.h"
#include "vm/worker/worker_threads_binding.h"
#include "web/web_globals.h"

namespace kiv::builtins {

namespace {

// Indexed by row number.
constexpr std::string_view binding_names[lazy_binding_count] = {
#define KIV_LAZY_BINDING(name, text) text,
#include "module/builtins/lazy_bindings.def"
#undef KIV_LAZY_BINDING
};

// creator_of reaches a validator by subtracting the first validator row from the number, so these
// rows must be one unbroken block as long as the validator list. A validator added on one side
// alone stops the build here. Only the length is checked: the order of the rows must also match
// the index order that validator_creator expects.
static_assert(lazy_binding::validate_one_of - lazy_binding::validate_object + 1 == node_validators::validator_count);

using Creator = JSC::JSValue (*)(Host::GlobalObject*);

// How the engine stores a string, for tests of string representation.
template<bool want_latin1>
JSC::EncodedJSValue string_representation(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    JSC::VM& vm = global->vm();
    // Both the type check and the flattening below can leave an exception pending, and this scope
    // tracks it for the engine.
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue argument = frame->argument(0);
    // A call with no argument and a call with a value of another type end in the same TypeError.
    // Nothing is converted, so a String object or a number is refused as well.
    if (!frame->argumentCount() || !argument.isString())
        return JSC::throwVMTypeError(global, scope, "Expected a string"_s);
    // A rope is flattened first (the engine's own flattening, which may change the representation).
    const WTF::String& text = JSC::asString(argument)->value(global);
    // Flattening a rope needs memory and can throw, so the text must not be looked at before this
    // check.
    RETURN_IF_EXCEPTION(scope, {});
    // The answer is about storage, not content: text that would fit in Latin-1 can still be held
    // in 16-bit units. For a string held in 8 bits, is8Bit() is true, so the Latin-1 form compares
    // true with true and returns true, while the UTF-16 form compares true with false and returns
    // false.
    return JSC::JSValue::encode(JSC::jsBoolean(text.is8Bit() == want_latin1));
}

// The engine needs a host function of a fixed signature for each script function, so the two
// instantiations of the template get a thin wrapper each.
JSC_DEFINE_HOST_FUNCTION(isUTF16String, (JSC::JSGlobalObject* global, JSC::CallFrame* frame))
{
    return string_representation<false>(global, frame);
}

// The counterpart of isUTF16String: for the same string exactly one of the two returns true,
// because they compare one flag with opposite values.
JSC_DEFINE_HOST_FUNCTION(isLatin1String, (JSC::JSGlobalObject* global, JSC::CallFrame* frame))
{
    return string_representation<true>(global, frame);
}

// Builds the object that holds the two string representation tests. Each call makes a new object
// with new functions, so script must not compare them by identity across calls.
JSC::JSValue create_jsc_internals(Host::GlobalObject* global)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* object = JSC::constructEmptyObject(global);
    // With DontDelete as the only attribute, the properties can't be removed or reconfigured but
    // stay writable and enumerable.
    unsigned attributes = static_cast<unsigned>(JSC::PropertyAttribute::DontDelete);
    object->putDirect(vm, JSC::Identifier::fromString(vm, "isUTF16String"_s),
        JSC::JSFunction::create(vm, global, 1, "isUTF16String"_s, isUTF16String, JSC::ImplementationVisibility::Public), attributes);
    object->putDirect(vm, JSC::Identifier::fromString(vm, "isLatin1String"_s),
        JSC::JSFunction::create(vm, global, 1, "isLatin1String"_s, isLatin1String, JSC::ImplementationVisibility::Public), attributes);
    return object;
}

// Wraps the module loader's host function in a function object; the 1 is the length that script
// sees, not a check on the number of arguments.
JSC::JSValue create_isolated_module_cache_source_type(Host::GlobalObject* global)
{
    return JSC::JSFunction::create(global->vm(), global, 1, "isolatedModuleCacheSourceType"_s,
        module_loader::jsFunctionIsolatedModuleCacheSourceType, JSC::ImplementationVisibility::Public);
}

// One function of the compact source-map binding, for the testing module's internalSourceMap.
template<const char* name>
JSC::JSValue source_map_function(Host::GlobalObject* global)
{
    // Asks for the whole binding object and keeps a single property of it. getDirect reads the
    // stored property without running script and gives an empty value for an unknown name, so the
    // name passed as template argument must be one that the binding really defines.
    JSC::VM& vm = global->vm();
    return create_internal_source_map_binding(global)->getDirect(vm, JSC::Identifier::fromString(vm, WTF::String::fromLatin1(name)));
}
// These are named arrays because a string literal can't be a template argument for a const char
// pointer, while an array with static storage can.
constexpr char source_map_find[] = "find";
constexpr char source_map_from_vlq[] = "fromVLQ";
constexpr char source_map_to_vlq[] = "toVLQ";

// The global's own process object, whatever a script has made of the `process` global.
JSC::JSValue process_object_of(Host::GlobalObject* global)
{
    return Process::get(global);
}

// Indexed by row number; null means that nobody has registered a creator for the row. Slots go
// from null to a creator once and are not changed after that.
std::atomic<Creator> registered_creators[lazy_binding_count] = {};

// Finds the function that makes the value of a row, or null if there is none. It doesn't call the
// function, so a lookup creates nothing. The number is used as an array index without a check, so
// the caller must have made sure that it is below lazy_binding_count.
Creator creator_of(unsigned id)
{
    // A registration is looked at first and therefore wins over the validator block and the
    // switch. The acquire load pairs with the exchange in register_lazy_binding, so whatever the
    // registering thread wrote before it is visible once the pointer is seen.
    if (Creator registered = registered_creators[id].load(std::memory_order_acquire))
        return registered;
    // Both ends belong to the block. The row validate_object gives index 0 and validate_one_of
    // gives validator_count - 1, which the assertion near the top of the file guarantees.
    if (id >= lazy_binding::validate_object && id <= lazy_binding::validate_one_of)
        return node_validators::validator_creator(id - lazy_binding::validate_object);
    // A new row in the table needs a case here, a place in the validator block or a registration
    // at start-up; otherwise it compiles but throws when script asks for it.
    switch (id) {
    case lazy_binding::kiv_string_width:
        return Host::createKivStringWidthFunction;
    case lazy_binding::set_async_hooks_enabled:
        return Host::createSetAsyncHooksEnabledFunction;
    case lazy_binding::async_resource_state:
        return Host::asyncResourceState;
    case lazy_binding::node_events_get_event_listeners:
        return web::create_get_event_listeners_function;
    case lazy_binding::open_file_as_blob:
        return web::create_open_file_as_blob_function;
    case lazy_binding::queue_close_callback:
        return timers::create_queue_close_callback_function;
    case lazy_binding::queue_first_immediate:
        return timers::create_queue_first_immediate_function;
    case lazy_binding::event_target_get_event_listeners_count:
        return web::create_event_listeners_count_function;
    case lazy_binding::event_target_set_max_listeners:
        return web::create_set_max_listeners_function;
    case lazy_binding::cleanup_later:
        return Host::createCleanupLaterFunction;
    case lazy_binding::fs_binding:
        return node_fs::create_fs_binding;
    case lazy_binding::h2_frame_parser:
        return h2_binding::create_h2_frame_parser;
    case lazy_binding::set_max_http_header_size:
        return kiv::node::create_set_max_http_header_size;
    case lazy_binding::get_max_http_header_size:
        return kiv::node::create_get_max_http_header_size;
    case lazy_binding::script_context_binding:
        return node_vm::create_vm_binding;
    case lazy_binding::child_process_binding:
        return process_detail::create_child_handles_binding;
    case lazy_binding::active_handles_registry:
        return process_detail::create_active_handles_registry;
    case lazy_binding::pending_deprecation:
        return process_detail::create_pending_deprecation_flag;
    case lazy_binding::send_helper_child:
        return ipc_script::create_send_helper_child;
    case lazy_binding::on_internal_message_child:
        return ipc_script::create_on_internal_message_child;
    case lazy_binding::channel_ignore_one_disconnect_event_listener:
        return ipc_script::create_channel_ignore_one_disconnect_event_listener;
    case lazy_binding::emit_handle_ipc_message:
        return ipc_script::create_emit_handle_ipc_message;
    case lazy_binding::set_ref:
        return ipc_script::create_set_ref;
    case lazy_binding::terminal_binding:
        return terminal_binding::create_terminal_binding;
    case lazy_binding::terminal_handles:
        return terminal_handles::create_terminal_handles_binding;
    case lazy_binding::crypto_digest_binding:
        return node_crypto::create_digest_binding;
    case lazy_binding::crypto_random_binding:
        return node_crypto::create_random_binding;
    case lazy_binding::os_binding:
        return node_os::create_os_binding;
    case lazy_binding::path_bindings:
        return node_path::create_path_bindings;
    case lazy_binding::repl_binding:
        return node_repl::create_repl_binding;
    case lazy_binding::trace_events_binding:
        return node_trace_events::create_trace_events_binding;
    case lazy_binding::performance_binding:
        return node_performance::create_performance_binding;
    case lazy_binding::gc_profiler_binding:
        return node_gc_profiler::create_gc_profiler_binding;
    case lazy_binding::lowercase_header_name_simd:
        return native_helpers::create_lowercase_header_name;
    case lazy_binding::array_buffer_view_has_buffer:
        return native_helpers::create_array_buffer_view_has_buffer;
    case lazy_binding::has_reified_static:
        return native_helpers::create_has_reified_static;
    case lazy_binding::lsan_do_leak_check:
        return native_helpers::create_lsan_do_leak_check;
    case lazy_binding::is_asan_enabled:
        return native_helpers::create_is_asan_enabled;
    case lazy_binding::to_thread_safe_ref_count_delta:
        return native_helpers::create_to_thread_safe_ref_count_delta;
    case lazy_binding::heap_snapshot_binding:
        return node_heap_snapshot::create_heap_snapshot_binding;
    case lazy_binding::inspector_binding:
        return node_inspector::create_inspector_binding;
    case lazy_binding::internal_error_name:
        return node_util::create_internal_error_name;
    case lazy_binding::parse_env:
        return node_util::create_parse_env;
    case lazy_binding::own_non_index_keys:
        return node_util::create_own_non_index_keys;
    case lazy_binding::inspect_natives:
        return node_inspect::create_inspect_natives;
    case lazy_binding::myers_diff_binding:
        return node_assert::create_myers_diff_binding;
    case lazy_binding::crc32:
        return node_zlib::create_crc32;
    case lazy_binding::constants_binding:
        return kiv::node::constants_binding_of;
    // Goes through a local function so that the row gives the global's own process object even
    // after a script has replaced the global property.
    case lazy_binding::process_object:
        return process_object_of;
    case lazy_binding::native_zlib:
        return node_zlib::create_native_zlib;
    case lazy_binding::native_brotli:
        return node_zlib::create_native_brotli;
    case lazy_binding::native_zstd:
        return node_zlib::create_native_zstd;
    case lazy_binding::parse_args:
        return ParseArgs::create_function;
    case lazy_binding::worker_start_data:
        return worker_threads_binding::create;
    case lazy_binding::for_testing:
        return console::create_xxhash3_for_testing;
    case lazy_binding::no_op_for_testing:
        return Host::createInternalTestObject;
    case lazy_binding::jsc_internals:
        return create_jsc_internals;
    case lazy_binding::isolated_module_cache_source_type:
        return create_isolated_module_cache_source_type;
    case lazy_binding::escape_regexp:
        return internal_testing::create_escape_regexp;
    case lazy_binding::escape_regexp_for_package_name_matching:
        return internal_testing::create_escape_regexp_for_package_names;
    case lazy_binding::set_synthetic_allocation_limit_for_testing:
        return internal_testing::create_set_synthetic_allocation_limit;
    case lazy_binding::get_active_tasks:
        return internal_testing::create_get_active_tasks;
    case lazy_binding::get_counters:
        return internal_testing::create_get_counters;
    case lazy_binding::to_utf16_alloc_sentinel:
        return internal_testing::create_to_utf16_alloc_sentinel;
    case lazy_binding::decode_uri_component_simd:
        return internal_testing::create_decode_uri_component;
    // The three source map rows share one template and differ only in the property name that they
    // pick from the binding.
    case lazy_binding::find:
        return source_map_function<source_map_find>;
    case lazy_binding::from_vlq:
        return source_map_function<source_map_from_vlq>;
    case lazy_binding::to_vlq:
        return source_map_function<source_map_to_vlq>;
    case lazy_binding::fmt_binding:
        return internal_testing::create_fmt_string;
    case lazy_binding::bindgen:
        return internal_testing::create_bindgen;
    case lazy_binding::structured_clone_advanced:
        return create_structured_clone_advanced;
    // Reached by rows that exist in the table but have no native value here, including those that
    // wait for a registration. Null makes lazyFunction throw the error that names the row.
    default:
        return nullptr;
    }
}

// The body of the script function. It keeps no cache, so every call runs the creator again and
// script should hold on to the result if it needs the same object twice.
JSC_DEFINE_HOST_FUNCTION(lazyFunction, (JSC::JSGlobalObject* lexical_global, JSC::CallFrame* frame))
{
    JSC::VM& vm = lexical_global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // Built-in code passes an integer literal, whose encoding carries the integer in the low bits.
    uint32_t id = static_cast<uint32_t>(JSC::JSValue::encode(frame->argument(0)));
    // The unsigned type lets one comparison cover negative numbers too: -1 arrives as 4294967295,
    // is past the table, and is printed as -1 again by the cast. The check must stay ahead of
    // creator_of and binding_names, which index by the number.
    if (id >= lazy_binding_count) [[unlikely]]
        panic_fmt("In call to $lazy, got invalid id '%d'. This is a bug in Kiv's JS2Native code generator.", static_cast<int>(id));
    Creator creator = creator_of(id);
    // A valid row without a creator is an ordinary exception that script can catch, whereas a
    // number outside the table ends the process.
    if (!creator) {
        std::string_view name = binding_names[id];
        JSC::throwException(lexical_global, scope, JSC::createError(lexical_global,
            makeString("The native binding \""_s, WTF::String::fromLatin1(std::string(name).c_str()), "\" is not available yet"_s)));
        // The empty value goes with the pending exception; the engine looks at the exception and
        // not at the result.
        return {};
    }
    // Creators take the runtime's own global type, while the calling code may belong to another
    // kind of global object, hence the mapping. The scope is released first, so an exception from
    // the creator passes straight to the caller.
    RELEASE_AND_RETURN(scope, JSC::JSValue::encode(creator(Host::defaultGlobalObject(lexical_global))));
}

}  // namespace

// Makes a new function object for the given global. It carries no state, so the functions of
// several globals all see the same registrations.
JSC::JSFunction* create_lazy_function(Host::GlobalObject* global)
{
    return JSC::JSFunction::create(global->vm(), global, 0, "@lazy"_s, lazyFunction, JSC::ImplementationVisibility::Public);
}

// Sets the creator of a row unless one is already there. A number outside the table is ignored
// without a report, unlike in lazyFunction, where it is fatal.
void register_lazy_binding(unsigned id, LazyBindingCreator creator)
{
    if (id >= lazy_binding_count)
        return;
    // The exchange succeeds only while the slot is null, so of two threads that register the same
    // row exactly one wins. On failure the call writes the present creator into this variable,
    // which is why it is a local and why its value is not used afterwards.
    Creator none = nullptr;
    registered_creators[id].compare_exchange_strong(none, creator, std::memory_order_acq_rel);
}

std::string_view lazy_binding_name(unsigned id)
{
    // A number outside the table gives an empty view instead of a panic. The other views point at
    // string literals and stay valid for the life of the process.
    return id < lazy_binding_count ? binding_names[id] : std::string_view();
}

}  // namespace kiv::builtins
