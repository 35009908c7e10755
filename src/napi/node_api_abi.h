/*
 * Fixes the binary contract between the runtime and separately compiled addons. Control crosses it
 * in both directions through plain C function pointers: a register function receives the
 * environment and the exports object, and callbacks installed later receive an environment handle
 * together with a callback info handle. Values travel as opaque handles and outcomes as status
 * numbers. Since an addon has these numbers and offsets compiled in, the order of enumerators, the
 * order of record fields and the record sizes must stay as they are.
 */
#pragma once
// The C interface native addons are compiled against, as the published Node-API documentation
// describes it: the opaque handle types, the enumerations with their fixed numbers, and the records
// whose layout addons read and write directly. Our own declarations; the addon side uses the
// headers of its Node installation.

#include <cstddef>
#include <cstdint>

extern "C" {

// Distinct incomplete struct types keep the handles apart: passing a napi_ref where a napi_value
// is expected fails to compile, although both are plain pointers.
typedef struct napi_env__* napi_env;
typedef struct napi_value__* napi_value;
typedef struct napi_ref__* napi_ref;
typedef struct napi_handle_scope__* napi_handle_scope;
typedef struct napi_escapable_handle_scope__* napi_escapable_handle_scope;
typedef struct napi_callback_info__* napi_callback_info;
typedef struct napi_deferred__* napi_deferred;
typedef struct napi_callback_scope__* napi_callback_scope;
typedef struct napi_async_context__* napi_async_context;
typedef struct napi_async_work__* napi_async_work;
typedef struct napi_threadsafe_function__* napi_threadsafe_function;
typedef struct napi_async_cleanup_hook_handle__* napi_async_cleanup_hook_handle;
typedef struct uv_loop_s uv_loop_t;

// The numbers follow from position: napi_ok is 0, napi_pending_exception 10 and napi_cannot_run_js
// 23. A new status belongs at the end, because inserting one would renumber those after it for
// addons already built.
typedef enum {
    napi_ok,
    napi_invalid_arg,
    napi_object_expected,
    napi_string_expected,
    napi_name_expected,
    napi_function_expected,
    napi_number_expected,
    napi_boolean_expected,
    napi_array_expected,
    napi_generic_failure,
    napi_pending_exception,
    napi_cancelled,
    napi_escape_called_twice,
    napi_handle_scope_mismatch,
    napi_callback_scope_mismatch,
    napi_queue_full,
    napi_closing,
    napi_bigint_expected,
    napi_date_expected,
    napi_arraybuffer_expected,
    napi_detachable_arraybuffer_expected,
    napi_would_deadlock,
    napi_no_external_buffers_allowed,
    napi_cannot_run_js,
} napi_status;

typedef enum {
    napi_undefined,
    napi_null,
    napi_boolean,
    napi_number,
    napi_string,
    napi_symbol,
    napi_object,
    napi_function,
    napi_external,
    napi_bigint,
} napi_valuetype;

typedef enum {
    napi_int8_array,
    napi_uint8_array,
    napi_uint8_clamped_array,
    napi_int16_array,
    napi_uint16_array,
    napi_int32_array,
    napi_uint32_array,
    napi_float32_array,
    napi_float64_array,
    napi_bigint64_array,
    napi_biguint64_array,
} napi_typedarray_type;

typedef enum {
    napi_default = 0,
    napi_writable = 1 << 0,
    napi_enumerable = 1 << 1,
    napi_configurable = 1 << 2,
    napi_static = 1 << 10,
} napi_property_attributes;

typedef enum { napi_key_include_prototypes, napi_key_own_only } napi_key_collection_mode;
// A bit mask whose conditions are joined with or: napi_key_enumerable | napi_key_skip_symbols is 2
// + 16 = 18.
typedef enum {
    napi_key_all_properties = 0,
    napi_key_writable = 1,
    napi_key_enumerable = 1 << 1,
    napi_key_configurable = 1 << 2,
    napi_key_skip_strings = 1 << 3,
    napi_key_skip_symbols = 1 << 4,
} napi_key_filter;
typedef enum { napi_key_keep_numbers, napi_key_numbers_to_strings } napi_key_conversion;

typedef enum { napi_tsfn_release, napi_tsfn_abort } napi_threadsafe_function_release_mode;
typedef enum { napi_tsfn_nonblocking, napi_tsfn_blocking } napi_threadsafe_function_call_mode;

typedef napi_value (*napi_callback)(napi_env env, napi_callback_info info);
typedef void (*napi_finalize)(napi_env env, void* finalize_data, void* finalize_hint);
typedef void (*napi_async_execute_callback)(napi_env env, void* data);
typedef void (*napi_async_complete_callback)(napi_env env, napi_status status, void* data);
typedef void (*napi_threadsafe_function_call_js)(napi_env env, napi_value js_callback, void* context, void* data);
typedef void (*napi_cleanup_hook)(void* arg);
typedef void (*napi_async_cleanup_hook)(napi_async_cleanup_hook_handle handle, void* data);
typedef napi_value (*napi_addon_register_func)(napi_env env, napi_value exports);
typedef int32_t (*node_api_addon_get_api_version_func)();

// The key comes from utf8name or, when that is null, from name. The property itself is a method,
// an accessor or a plain value, and data is handed to the callbacks.
typedef struct {
    const char* utf8name;
    napi_value name;
    napi_callback method;
    napi_callback getter;
    napi_callback setter;
    napi_value value;
    napi_property_attributes attributes;
    void* data;
} napi_property_descriptor;

typedef struct {
    const char* error_message;
    void* engine_reserved;
    uint32_t engine_error_code;
    napi_status error_code;
} napi_extended_error_info;

typedef struct {
    uint64_t lower;
    uint64_t upper;
} napi_type_tag;

typedef struct {
    uint32_t major;
    uint32_t minor;
    uint32_t patch;
    const char* release;
} napi_node_version;

typedef struct napi_module {
    int nm_version;
    unsigned int nm_flags;
    const char* nm_filename;
    napi_addon_register_func nm_register_func;
    const char* nm_modname;
    void* nm_priv;
    void* reserved[4];
} napi_module;

}  // extern "C"

// With 8-byte pointers: two 4-byte integers, four pointers and four reserved pointers, 8 + 32 + 32
// = 72.
static_assert(sizeof(napi_module) == 72);
// Six pointers take 48 bytes, the 4-byte attributes with 4 bytes of padding reach 56, and data
// ends the record at 64.
static_assert(sizeof(napi_property_descriptor) == 64);

// Every function of the interface is exported from the executable under its C name.
#define NAPI_EXPORT extern "C" __attribute__((visibility("default"), used))

// Passed as a length, it asks for the string to be measured up to its terminating zero.
inline constexpr size_t napi_auto_length = SIZE_MAX;
inline constexpr int32_t napi_version_experimental = 2147483647;
