#pragma once
// The Node-API environment of one initialised addon module (`napi_env` points at a NapiEnv), the
// per-global-object state all environments of a global share (the handle-scope stack, the classes'
// structures, the type-tag map, the registration hand-over of process.dlopen), and the checks every
// exported function begins with. Engine-facing: included by this area's files only.

#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/JSDestructibleObject.h>
#include <JavaScriptCore/Strong.h>
#include <wtf/Lock.h>
#include <wtf/Vector.h>

#include <cstring>
#include <list>
#include <vector>

#include "engine/global_object.h"
#include "engine/lazy_values.h"
#include "napi/node_api_abi.h"
#include "napi/v8_napi_handles.h"

namespace kiv::napi {

struct NapiEnv;
struct Reference;

// The lazy value slots of the global object this area uses.
namespace slots {
inline constexpr unsigned global_state = lazy_value::napi_global_state;
inline constexpr unsigned dlopen_function = lazy_value::napi_dlopen_function;
}

// A finalizer that runs at environment teardown even when its object is never collected (wraps).
struct BoundFinalizer {
    napi_finalize callback = nullptr;
    void* hint = nullptr;
    void* data = nullptr;
    bool active = true;
};

struct CleanupHook {
    bool is_async = false;
    void (*function)(void*) = nullptr;
    napi_async_cleanup_hook async_function = nullptr;
    void* argument = nullptr;
    uint64_t sequence = 0;
    struct AsyncHookHandle* handle = nullptr;
};

struct AsyncHookHandle {
    NapiEnv* env = nullptr;
    CleanupHook* hook = nullptr;
};

// One scope of the handle-scope stack: where its values start and, for an escapable scope, the
// index of the slot reserved for the escaped value in its parent (-1 once used or when none).
struct ScopeMark {
    uint32_t start = 0;
    int32_t escape_slot = -1;
    // The V8 interface's handle stack at the opening, and the handle reserved for the escape.
    uint32_t handle_start = 0;
    napi_value escape_handle = nullptr;
};

// Per global object, in lazy value napi_global_state: every structure, private name and table the addons of
// that global share. Its cell keeps the values of the open handle scopes alive: they are one stack
// of values with a mark per scope (scopes open and close around every callback, so neither may
// allocate a cell).
class GlobalState final : public JSC::JSDestructibleObject {
public:
    using Base = JSC::JSDestructibleObject;
    static constexpr unsigned StructureFlags = Base::StructureFlags;

    template<typename, JSC::SubspaceAccess>
    static JSC::CompleteSubspace* subspaceFor(JSC::VM& vm) { return &vm.destructibleObjectSpace(); }
    static JSC::Structure* createStructure(JSC::VM& vm, JSC::JSGlobalObject* global)
    {
        return JSC::Structure::create(vm, global, JSC::jsNull(), JSC::TypeInfo(JSC::ObjectType, StructureFlags), info());
    }
    static GlobalState* create(JSC::VM& vm, Host::GlobalObject* global);
    static void destroy(JSC::JSCell* cell) { static_cast<GlobalState*>(cell)->GlobalState::~GlobalState(); }
    DECLARE_INFO;
    DECLARE_VISIT_CHILDREN;

    // Scope stack. A plain scope opens and closes inline: one does around every call into an addon.
    uint32_t open_scope(bool escapable)
    {
        if (escapable || v8_handles) [[unlikely]]
            return open_scope_with_handles(escapable);
        ScopeMark& mark = next_mark();
        mark.start = value_count.load(std::memory_order_relaxed);
        return ++scope_depth;
    }
    // False when `depth` is not the innermost scope.
    bool close_scope(uint32_t depth)
    {
        if (!depth || depth != scope_depth)
            return false;
        const ScopeMark& mark = scope_marks[--scope_depth];
        value_count.store(mark.start, std::memory_order_release);
        if (v8_handles) [[unlikely]]
            cut_handles(mark.handle_start);
        return true;
    }
    // The mark of the scope about to open, reset in place (a mark assembled on the stack and
    // copied in stalled on store forwarding). Marks past the depth stay allocated for the next scope.
    ScopeMark& next_mark()
    {
        if (scope_depth == scope_marks.size()) [[unlikely]]
            scope_marks.append(ScopeMark {});
        ScopeMark& mark = scope_marks[scope_depth];
        mark.escape_slot = -1;
        mark.handle_start = 0;
        mark.escape_handle = nullptr;
        return mark;
    }
    // `handle` (given by an environment whose napi_values are V8 handles) receives the escaped
    // value's handle.
    bool escape(uint32_t depth, JSC::JSValue value, napi_value* handle);
    void append(JSC::JSValue value)
    {
        if (!value.isCell() || !scope_depth)
            return;
        push_value(value);
        vm().writeBarrier(this, value);
    }

    Host::GlobalObject* global = nullptr;
    // The values of the open scopes, in chunks that never move, so that appending needs no lock:
    // the collector reads the first `value_count` slots (a slot is written before the count
    // grows past it), and only adding a chunk takes the cell lock.
    static constexpr uint32_t chunk_bits = 10;
    static constexpr uint32_t chunk_size = 1u << chunk_bits;
    WTF::Vector<std::unique_ptr<JSC::JSValue[]>> value_chunks;
    std::atomic<uint32_t> value_count { 0 };
    uint32_t value_capacity = 0;
    // The marks of the open scopes are the first `scope_depth`.
    WTF::Vector<ScopeMark, 32> scope_marks;
    uint32_t scope_depth = 0;
    // Set once an addon of this global links against the V8 interface: every scope then also
    // gives back the V8 handles made inside it.
    v8shim::GlobalInternals* v8_handles = nullptr;

    JSC::JSValue& value_slot(uint32_t index) { return value_chunks[index >> chunk_bits][index & (chunk_size - 1)]; }
    void push_value(JSC::JSValue value)
    {
        uint32_t index = value_count.load(std::memory_order_relaxed);
        if (index == value_capacity) [[unlikely]]
            add_chunk();
        value_slot(index) = value;
        value_count.store(index + 1, std::memory_order_release);
    }
    void add_chunk();
    uint32_t open_scope_with_handles(bool escapable);
    void cut_handles(uint32_t handle_start);

    // Short strings handed to addons lately, by a hash of their text (see short_string_slot).
    static constexpr size_t short_string_slots = 256;
    static constexpr size_t short_string_max_length = 64;
    JSC::WriteBarrier<JSC::JSString> short_strings[short_string_slots];

    JSC::WriteBarrier<JSC::Structure> class_structure;
    JSC::WriteBarrier<JSC::Structure> external_structure;
    // Private names: the wrap holder of ordinary objects, an object's type tag and the library
    // handle of an addon's exports.
    JSC::Identifier wrap_key;
    JSC::Identifier type_tag_key;
    JSC::Identifier dlopen_handle_key;
    std::vector<NapiEnv*> environments;

    // process.dlopen's hand-over with napi_module_register (Node-API modules registered while a
    // library is being opened) and with the module initialisation.
    uint32_t registration_count = 0;
    std::vector<napi_module> pending_modules;
    JSC::WriteBarrier<JSC::Unknown> pending_module; // the module object, or an error to throw
    JSC::WriteBarrier<JSC::Unknown> loaded_module;
    void* library_handle = nullptr;

private:
    GlobalState(JSC::VM& vm, JSC::Structure* structure) : Base(vm, structure) {}
};

GlobalState* global_state(Host::GlobalObject* global);

// A finalizer owed to an addon, run on the JavaScript thread outside the collector.
struct PendingFinalizer {
    napi_finalize callback;
    void* data;
    void* hint;
};

struct NapiEnv {
    uint32_t reference_count = 1;
    napi_extended_error_info last_error { "", nullptr, 0, napi_ok };
    void* instance_data = nullptr;
    napi_finalize instance_finalize = nullptr;
    void* instance_hint = nullptr;
    char* module_file_name = nullptr;
    Host::GlobalObject* global = nullptr;
    napi_module module {};
    std::list<BoundFinalizer> bound_finalizers;
    bool finalizing = false;
    bool torn_down = false;
    JSC::VM* vm = nullptr;
    GlobalState* state = nullptr;
    std::vector<CleanupHook*> cleanup_hooks;
    uint64_t hook_sequence = 0;
    // The environment's thread-safe functions not finished yet (script thread only): closed at
    // teardown, so that a worker's exit, which waits for running async work, does not wait for
    // an execute blocked on a full queue the loop will never drain.
    std::vector<void*> threadsafe_functions;
    JSC::Strong<JSC::Unknown> held_exception;
    // Set for an addon that links against the V8 interface as well: its napi_values are V8
    // handles, as node's are, so that it may hand one to a V8 function and take a Local back.
    v8shim::GlobalInternals* v8_handles = nullptr;

    // Finalizers queued from the collector, run by one posted task per batch.
    WTF::Lock finalizer_lock;
    std::vector<PendingFinalizer> pending_finalizers;
    bool finalizer_task_posted = false;

    static NapiEnv* create(Host::GlobalObject* global, const napi_module& module);
    void ref() { ++reference_count; }
    void deref();
    bool is_experimental() const { return module.nm_version == napi_version_experimental; }
    // Makes this environment's napi_values V8 handles (before any is handed out).
    void use_v8_handles();

    // Queues `callback(env, data, hint)` for a later turn of the event loop (safe from the collector).
    void defer_finalizer(napi_finalize callback, void* data, void* hint);
    // Calls a finalizer now, inside a handle scope, and throws what it left held into the engine.
    void call_finalizer(napi_finalize callback, void* data, void* hint);
    // Throws the held exception into the engine (and forgets it); true when there was one.
    bool throw_held_exception();
    // Hands the engine's pending exception, then the held one, to the uncaught-exception handling.
    void report_exceptions();
    void teardown();
};

inline napi_env to_env(NapiEnv* env) { return reinterpret_cast<napi_env>(env); }
inline NapiEnv* from_env(napi_env env) { return reinterpret_cast<NapiEnv*>(env); }
// A napi_value is the engine's encoded value, or a V8 handle for an addon that uses both interfaces.
inline napi_value to_napi(NapiEnv* env, JSC::JSValue value)
{
    if (env->v8_handles) [[unlikely]]
        return v8shim::napi_handle(env->v8_handles, value);
    return reinterpret_cast<napi_value>(JSC::JSValue::encode(value));
}
inline JSC::JSValue from_napi(NapiEnv* env, napi_value value)
{
    if (env->v8_handles) [[unlikely]]
        return v8shim::napi_handle_value(value);
    return JSC::JSValue::decode(reinterpret_cast<JSC::EncodedJSValue>(value));
}

inline napi_status set_status(NapiEnv* env, napi_status status)
{
    env->last_error.error_code = status;
    return status;
}

// Hands a value to addon code: recorded in the innermost handle scope.
inline napi_value hand_out(NapiEnv* env, JSC::JSValue value)
{
    if (env->v8_handles) [[unlikely]]
        return v8shim::napi_handle(env->v8_handles, value);
    env->state->append(value);
    return reinterpret_cast<napi_value>(JSC::JSValue::encode(value));
}

// UTF-8 text of an addon (`napi_auto_length`: NUL-terminated); invalid sequences become U+FFFD.
inline WTF::String decode_utf8(const char* text, size_t length)
{
    if (!text)
        return WTF::emptyString();
    if (length == napi_auto_length)
        length = std::strlen(text);
    return WTF::String::fromUTF8ReplacingInvalidSequences(std::span(reinterpret_cast<const char8_t*>(text), length));
}

// Check G: a finalizer of an experimental-version addon must not touch the collector's state.
void check_gc_access(NapiEnv* env);
// Stops the process, as napi_fatal_error and the failed checks do.
[[noreturn]] void napi_abort(const char* message);

// A scope around a call from the runtime into addon code.
class CallbackScope {
public:
    explicit CallbackScope(NapiEnv* env) : state_(env->state), depth_(state_->open_scope(false)) {}
    ~CallbackScope() { state_->close_scope(depth_); }
    CallbackScope(const CallbackScope&) = delete;
    CallbackScope& operator=(const CallbackScope&) = delete;

private:
    GlobalState* state_;
    uint32_t depth_;
};

// Marks every thread-safe function of `env` as closing and wakes the threads blocked on one:
// their calls answer napi_closing from then on, as in node's environment teardown.
void close_threadsafe_functions(NapiEnv& env);

}  // namespace kiv::napi

// The common checks, in the order every function runs them.
#define NAPI_ENV_CHECK(env) \
    if (!(env)) \
        return napi_invalid_arg; \
    ::kiv::napi::NapiEnv* napi_env_record = ::kiv::napi::from_env(env)
#define NAPI_PENDING_CHECK() \
    if (napi_env_record->vm->exceptionForInspection()) \
    return ::kiv::napi::set_status(napi_env_record, napi_pending_exception)
#define NAPI_GC_CHECK() \
    if (napi_env_record->is_experimental()) \
    ::kiv::napi::check_gc_access(napi_env_record)
#define NAPI_HELD_CHECK() \
    if (napi_env_record->held_exception) \
    return ::kiv::napi::set_status(napi_env_record, napi_pending_exception)
#define NAPI_ARG_CHECK(condition) \
    if (!(condition)) \
    return ::kiv::napi::set_status(napi_env_record, napi_invalid_arg)
#define NAPI_RETURN(status) return ::kiv::napi::set_status(napi_env_record, (status))
#define NAPI_OK() return ::kiv::napi::set_status(napi_env_record, napi_ok)
// After work that ran script: an exception pending in the engine or held by the environment.
#define NAPI_POST_CHECK() \
    if (napi_env_record->vm->exceptionForInspection() || napi_env_record->held_exception) \
    return ::kiv::napi::set_status(napi_env_record, napi_pending_exception)
