/*
 * Holds the state behind Node-API: one GlobalState per global, whose slots keep values given to
 * addons visible to the garbage collector, and one NapiEnv per loaded module. Handle scopes are
 * marks on the slot stack, and escaping moves a value into a slot below the mark. Errors an addon
 * raises wait in held_exception until throw_held_exception raises them in the engine or
 * report_exceptions reports them. Finalizers queued during collection run later in a posted task.
 * At exit, teardown runs cleanup hooks, then bound finalizers, then the instance finalizer, and
 * the exported functions below are the addon's way into all this.
 */
#include "napi/napi_env.h"

#include <JavaScriptCore/HeapInlines.h>
#include <wtf/Threading.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/panic.h"
#include "engine/vm_client_data.h"
#include "startup/crash_handler.h"
#include "sys/env_switches.h"
#include "vm/deferred_work.h"
#include "vm/virtual_machine.h"
#include "vm/vm_job_gate.h"

namespace kiv::napi {

// CREATE_METHOD_TABLE names the engine's casting helpers without their namespace.
namespace JSCastingHelpers = JSC::JSCastingHelpers;

const JSC::ClassInfo GlobalState::s_info = { "NapiGlobalState"_s, &Base::s_info, nullptr, nullptr, CREATE_METHOD_TABLE(GlobalState) };

// finishCreation has to run on the new cell before it is used, and the fields are filled in after
// that.
GlobalState* GlobalState::create(JSC::VM& vm, Host::GlobalObject* global)
{
    auto* state = new (NotNull, JSC::allocateCell<GlobalState>(vm)) GlobalState(vm, createStructure(vm, global));
    state->finishCreation(vm);
    state->global = global;
    // The VM's own private names, which the runtime's other natives look for too.
    const auto& names = WebCore::JSVMClientData::ensure(vm).builtinNames();
    state->wrap_key = names.napiWrappedContentsPrivateName();
    state->dlopen_handle_key = names.napiDlopenHandlePrivateName();
    // A new private symbol for each GlobalState. The text is just its description, so another
    // PrivateName made with the same text is a different key and cannot collide with this one.
    state->type_tag_key = JSC::Identifier::fromUid(JSC::PrivateName(JSC::PrivateName::Description, "napiTypeTag"_s));
    return state;
}

template<typename Visitor>
void GlobalState::visitChildrenImpl(JSC::JSCell* cell, Visitor& visitor)
{
    auto* self = JSC::jsCast<GlobalState*>(cell);
    Base::visitChildren(self, visitor);
    visitor.append(self->class_structure);
    visitor.append(self->external_structure);
    visitor.append(self->pending_module);
    visitor.append(self->loaded_module);
    for (auto& string : self->short_strings)
        visitor.append(string);
    // The collector can visit this cell from another thread while the program runs. add_chunk
    // takes the same lock, so the chunk list does not grow under this loop.
    Locker locker { self->cellLock() };
    // Slots at or above the count are not visited, so a value in them is not kept alive.
    uint32_t count = self->value_count.load(std::memory_order_acquire);
    for (uint32_t index = 0; index < count; ++index) {
        JSC::JSValue value = self->value_slot(index);
        // A slot can be empty, as an escape slot is until it is filled, and numbers or booleans
        // need no marking. The slots are plain JSValues without a barrier wrapper, hence the
        // unbarriered append; whoever stores into one later must issue the write barrier, as
        // escape does.
        if (value && value.isCell())
            visitor.appendUnbarriered(value);
    }
}

DEFINE_VISIT_CHILDREN(GlobalState);

// Growing adds a separate array and leaves the existing ones where they are, so addresses of slots
// already handed out stay valid. The lock keeps visitChildrenImpl from reading the list while it
// changes.
void GlobalState::add_chunk()
{
    Locker locker { cellLock() };
    value_chunks.append(std::make_unique<JSC::JSValue[]>(chunk_size));
    value_capacity += chunk_size;
}

// Returns the new depth, counted from 1, as the scope's identity. Zero therefore means no scope,
// and escape turns it down.
uint32_t GlobalState::open_scope_with_handles(bool escapable)
{
    ScopeMark& mark = next_mark();
    // The escape slot is reserved before mark.start is read, so it belongs to the parent scope.
    // With 5 values on the stack, slot 5 is reserved and start becomes 6; cutting back to 6 leaves
    // the escaped value in place. An outermost scope has no parent to escape to and reserves none.
    if (escapable && scope_depth) {
        mark.escape_slot = static_cast<int32_t>(value_count.load(std::memory_order_relaxed));
        push_value(JSC::JSValue());
    }
    mark.start = value_count.load(std::memory_order_relaxed);
    // The V8 handle stack follows the same order: the escape handle is reserved first, then the
    // count is taken, so cutting back to handle_start spares it.
    if (v8_handles) {
        if (escapable)
            mark.escape_handle = v8shim::reserve_napi_handle(v8_handles);
        mark.handle_start = v8shim::napi_handle_count(v8_handles);
    }
    return ++scope_depth;
}

void GlobalState::cut_handles(uint32_t handle_start)
{
    v8shim::cut_napi_handles(v8_handles, handle_start);
}

// Moves a value out of the scope into the place its parent reserved. It succeeds once per scope;
// false means a bad depth or a place that is missing or already used.
bool GlobalState::escape(uint32_t depth, JSC::JSValue value, napi_value* handle)
{
    // Depths count from 1, so the mark sits at depth - 1. Zero or a depth above the current one
    // would index outside the open scopes.
    if (!depth || depth > scope_depth)
        return false;
    ScopeMark& mark = scope_marks[depth - 1];
    // The exchange empties escape_handle and the slot index becomes -1, so a second call falls
    // through to the test below and returns false.
    if (handle && mark.escape_handle) {
        v8shim::set_napi_handle(v8_handles, mark.escape_handle, value);
        *handle = std::exchange(mark.escape_handle, nullptr);
        mark.escape_slot = -1;
        return true;
    }
    if (mark.escape_slot < 0)
        return false;
    value_slot(mark.escape_slot) = value;
    // The slot has no barrier of its own. If the collector has already visited this cell, it has
    // to be told about the new value, or the value could be freed while still in use.
    if (value.isCell())
        vm().writeBarrier(this, value);
    mark.escape_slot = -1;
    return true;
}

GlobalState* global_state(Host::GlobalObject* global)
{
    return JSC::jsCast<GlobalState*>(global->lazyValue(slots::global_state));
}

namespace {

// Fits NapiEnv::teardown to the plain function-and-context form that ExitHandler stores.
void run_teardown(void* context)
{
    static_cast<NapiEnv*>(context)->teardown();
}

// Indexed directly by status code, so the order must follow napi_status: entry 0 is success and
// has no text, entry 10 is the pending exception. A new entry also needs the bound in
// napi_get_last_error_info moved.
constexpr const char* status_messages[] = {
    nullptr,
    "Invalid argument",
    "An object was expected",
    "A string was expected",
    "A string or symbol was expected",
    "A function was expected",
    "A number was expected",
    "A boolean was expected",
    "An array was expected",
    "Unknown failure",
    "An exception is pending",
    "The async work item was cancelled",
    "napi_escape_handle already called on scope",
    "Invalid handle scope usage",
    "Invalid callback scope usage",
    "Thread-safe function queue is full",
    "Thread-safe function handle is closing",
    "A bigint was expected",
    "A date was expected",
    "An arraybuffer was expected",
    "A detachable arraybuffer was expected",
    "Main thread would deadlock",
};

// Has static storage because napi_get_node_version gives addons its address.
const napi_node_version node_version = { 24, 3, 0, "node" };

}  // namespace

NapiEnv* NapiEnv::create(Host::GlobalObject* global, const napi_module& module)
{
    auto* env = new NapiEnv;
    env->global = global;
    env->vm = &global->vm();
    env->module = module;
    env->state = global_state(global);
    // One reference for the global object's list; the caller holds the other.
    env->reference_count = 2;
    env->state->environments.push_back(env);
    // The handler holds a bare pointer; the reference counted for the global's list is what keeps
    // the environment alive until teardown runs. A global without a virtual machine gets no
    // handler here.
    if (VirtualMachine* machine = global->virtualMachine())
        machine->rare().exit_handlers.push_back(ExitHandler { &run_teardown, env, nullptr });
    return env;
}

// Stores the stack in two places on purpose. The copy in GlobalState makes scopes opened on this
// global track V8 handles too, while the environment's own copy decides whether napi_escape_handle
// returns a V8 handle.
void NapiEnv::use_v8_handles()
{
    v8_handles = v8shim::napi_handle_stack(global);
    state->v8_handles = v8_handles;
}

void NapiEnv::deref()
{
    // The last reference deletes the object, so a caller must not touch the environment after
    // deref unless it holds another one.
    if (reference_count == 1) {
        // Released with free, so the name must have been allocated with malloc or a relative of
        // it.
        std::free(module_file_name);
        // Hooks still listed at this point are freed without being called; calling them is
        // teardown's job.
        for (CleanupHook* hook : cleanup_hooks) {
            delete hook->handle;
            delete hook;
        }
        held_exception.clear();
        delete this;
        return;
    }
    --reference_count;
}

// Turns the held error into a real engine exception and returns whether there was one. The hold is
// emptied before the throw, so the same error is not raised twice.
bool NapiEnv::throw_held_exception()
{
    if (!held_exception)
        return false;
    JSC::JSValue value = held_exception.get();
    held_exception.clear();
    auto scope = DECLARE_THROW_SCOPE(*vm);
    JSC::throwException(global, scope, value);
    return true;
}

// Reports the engine's own exception first and the held one second, so both reach the
// uncaught-exception handling if both exist.
void NapiEnv::report_exceptions()
{
    auto scope = DECLARE_CATCH_SCOPE(*vm);
    if (JSC::Exception* exception = scope.exception()) {
        // A termination exception stays pending: it is how the engine stops running script, and
        // clearing it would let execution go on.
        if (!vm->isTerminationException(exception)) {
            scope.clearException();
            global->reportUncaughtException(exception->value());
        }
    }
    if (held_exception) {
        JSC::JSValue value = held_exception.get();
        // Emptied before reporting, because the handlers may run script that calls the addon
        // again, and an error held during that time must not be wiped.
        held_exception.clear();
        global->reportUncaughtException(value);
    }
}

// Runs a finalizer at once. The inner braces end the callback scope before a held error is thrown,
// and the error goes to the surrounding engine code, whereas the deferred path reports it as
// uncaught.
void NapiEnv::call_finalizer(napi_finalize callback, void* data, void* hint)
{
    if (!callback)
        return;
    {
        CallbackScope scope(this);
        callback(to_env(this), data, hint);
    }
    throw_held_exception();
}

// Queues a finalizer for a posted task. One task serves many calls: three finalizers queued before
// it runs cause one post and one batch of three. After teardown, or for a null callback, nothing
// is queued.
void NapiEnv::defer_finalizer(napi_finalize callback, void* data, void* hint)
{
    if (!callback || torn_down)
        return;
    // Decided under the lock but acted on after it is released, so the lock is not held while the
    // task is posted.
    bool post = false;
    {
        Locker locker { finalizer_lock };
        pending_finalizers.push_back({ callback, data, hint });
        if (!finalizer_task_posted) {
            finalizer_task_posted = true;
            post = true;
        }
    }
    if (!post)
        return;
    // Keeps the environment alive until the task has run; the deref at the end of the task
    // balances it.
    ref();
    CppTask::post(global, [this](JSC::JSGlobalObject*) {
        for (;;) {
            std::vector<PendingFinalizer> batch;
            {
                Locker locker { finalizer_lock };
                // Takes the whole queue in one step so that callbacks run without the lock. A
                // finalizer that queues another one would otherwise block on a lock its own thread
                // holds; its entry is picked up by the next round.
                batch.swap(pending_finalizers);
                // The flag is cleared under the same lock that found the queue empty. A finalizer
                // added at that moment is either seen by this loop or finds the flag false and
                // posts a new task, so none is left stranded.
                if (batch.empty()) {
                    finalizer_task_posted = false;
                    break;
                }
            }
            for (const PendingFinalizer& finalizer : batch) {
                // A finalizer can lead to teardown, so this is tested before each one and the rest
                // of the batch is skipped.
                if (torn_down)
                    break;
                {
                    CallbackScope scope(this);
                    finalizer.callback(to_env(this), finalizer.data, finalizer.hint);
                }
                // Done after each finalizer, so that an error from one is not pending when the
                // next starts.
                report_exceptions();
            }
        }
        // Must come last, since it can delete the object the lambda is using.
        deref();
    });
}

void NapiEnv::teardown()
{
    // Node waits for the environment's running async work before its cleanup hooks, which may free
    // what that work still uses; a blocked thread-safe call is woken first so that the work ends.
    close_threadsafe_functions(*this);
    // The global can be null here, in which case the gate is given no machine.
    VmJobGate::close_for_exit(global ? global->virtualMachine() : nullptr);
    // Cleanup hooks, newest first; a hook may remove a later one or add new ones (a further pass).
    while (!cleanup_hooks.empty()) {
        // Works on a copy because a hook may add or remove hooks while the pass runs. With
        // sequences 1, 2 and 3 the order is 3, 2, 1; a hook added meanwhile gets 4 and waits for
        // the next pass.
        std::vector<CleanupHook*> pass = cleanup_hooks;
        std::sort(pass.begin(), pass.end(), [](CleanupHook* a, CleanupHook* b) { return a->sequence > b->sequence; });
        for (CleanupHook* hook : pass) {
            // An earlier hook may have removed and freed this one. The pointer is looked up
            // without being followed, so a stale entry in the copy is skipped.
            auto found = std::find(cleanup_hooks.begin(), cleanup_hooks.end(), hook);
            if (found == cleanup_hooks.end())
                continue;
            // Taken off the list before it runs, so a hook that tries to remove itself finds no
            // entry and does not free the object still in use here.
            cleanup_hooks.erase(found);
            if (hook->is_async) {
                hook->async_function(reinterpret_cast<napi_async_cleanup_hook_handle>(hook->handle), hook->argument);
                delete hook->handle;
            } else {
                hook->function(hook->argument);
            }
            delete hook;
        }
    }
    // Holds off garbage collection from here to the end of teardown, while finalizers release the
    // data behind live objects.
    JSC::DeferGC defer(*vm);
    // While this is set, napi_throw refuses to hold an error and napi_is_exception_pending looks
    // at the held error alone.
    finalizing = true;
    for (BoundFinalizer& finalizer : bound_finalizers) {
        if (!finalizer.active || !finalizer.callback)
            continue;
        // Cleared before the call, so the finalizer cannot be run a second time through the same
        // entry.
        finalizer.active = false;
        CallbackScope scope(this);
        finalizer.callback(to_env(this), finalizer.data, finalizer.hint);
    }
    bound_finalizers.clear();
    finalizing = false;
    if (instance_finalize) {
        // Guards against the callback giving up a reference: the fields cleared after it must
        // still exist.
        ref();
        instance_finalize(to_env(this), instance_data, instance_hint);
        instance_finalize = nullptr;
        instance_hint = nullptr;
        deref();
    }
    // From here on defer_finalizer ignores new work, a running finalizer task stops calling back,
    // and napi_throw refuses.
    torn_down = true;
    held_exception.clear();
}

// Lets the call through only if the heap's mutator is in its normal running state and the thread
// is not a collector thread. Anything else means an addon finalizer is running inside a
// collection, where touching the heap could corrupt it, so the process is ended with advice on
// stderr.
void check_gc_access(NapiEnv* env)
{
    if (env->vm->heap.mutatorState() == JSC::MutatorState::Running && !WTF::Thread::mayBeGCThread())
        return;
    std::fputs("FATAL ERROR: Finalizer is calling a function that may affect GC state.\n"
               "The finalizers are run directly from GC and must not affect GC state.\n"
               "Use `node_api_post_finalizer` from inside of the finalizer to work around this issue.\n"
               "It schedules the call as a new task in the event loop.\n",
        stderr);
    std::fflush(stderr);
    napi_abort("A Node-API function that may affect GC state was called from a finalizer during garbage collection");
}

void napi_abort(const char* message)
{
    // The switch does not prevent the abort. It turns off the core dump and the crash report, and
    // the panic below still happens.
    if (env_var::KIV_INTERNAL_SUPPRESS_CRASH_ON_NAPI_ABORT()) {
        crash_handler::disable_core_dumps();
        crash_handler::suppress_report.store(true, std::memory_order_release);
    }
    panic_with_message(message);
}

}  // namespace kiv::napi

using namespace kiv::napi;

// Looks up the text only when asked. The result points into the environment's own record, so a
// later call can overwrite what the addon sees through it.
NAPI_EXPORT napi_status napi_get_last_error_info(napi_env env, const napi_extended_error_info** result)
{
    NAPI_ENV_CHECK(env);
    NAPI_ARG_CHECK(result);
    napi_status code = napi_env_record->last_error.error_code;
    // Codes above napi_would_deadlock, such as napi_cannot_run_js, lie past the end of the table
    // and get a null message.
    napi_env_record->last_error.error_message = code >= 0 && code <= napi_would_deadlock ? status_messages[code] : nullptr;
    *result = &napi_env_record->last_error;
    return napi_ok;
}

NAPI_EXPORT napi_status napi_get_version(napi_env env, uint32_t* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_ARG_CHECK(result);
    *result = 9;
    NAPI_OK();
}

NAPI_EXPORT napi_status napi_get_node_version(napi_env env, const napi_node_version** result)
{
    NAPI_ENV_CHECK(env);
    NAPI_ARG_CHECK(result);
    *result = &node_version;
    NAPI_OK();
}

NAPI_EXPORT napi_status napi_set_instance_data(napi_env env, void* data, napi_finalize finalize_cb, void* finalize_hint)
{
    NAPI_ENV_CHECK(env);
    NAPI_PENDING_CHECK();
    // Replaces earlier data without calling its finalizer; teardown calls the one set last, with
    // the data and hint stored beside it.
    napi_env_record->instance_data = data;
    napi_env_record->instance_finalize = finalize_cb;
    napi_env_record->instance_hint = finalize_hint;
    NAPI_OK();
}

NAPI_EXPORT napi_status napi_get_instance_data(napi_env env, void** data)
{
    NAPI_ENV_CHECK(env);
    NAPI_PENDING_CHECK();
    NAPI_ARG_CHECK(data);
    *data = napi_env_record->instance_data;
    NAPI_OK();
}

NAPI_EXPORT napi_status napi_add_env_cleanup_hook(napi_env env, napi_cleanup_hook fun, void* arg)
{
    NAPI_ENV_CHECK(env);
    NAPI_PENDING_CHECK();
    // A null function is accepted and ignored rather than reported as an error.
    if (!fun)
        NAPI_OK();
    // A duplicate is the same function with the same argument; one function may be added several
    // times with different arguments. A repeat ends the process, since removal by that pair could
    // not tell the two apart.
    for (CleanupHook* hook : napi_env_record->cleanup_hooks) {
        if (!hook->is_async && hook->function == fun && hook->argument == arg) {
            std::fputs("ASSERTION FAILED: Attempted to add a duplicate NAPI environment cleanup hook\n"
                       "function != sync->function || data != sync->data\n",
                stderr);
            napi_abort("Aborted");
        }
    }
    auto* hook = new CleanupHook;
    hook->function = fun;
    hook->argument = arg;
    // The growing number is what teardown sorts by to run the newest hook first.
    hook->sequence = ++napi_env_record->hook_sequence;
    napi_env_record->cleanup_hooks.push_back(hook);
    NAPI_OK();
}

NAPI_EXPORT napi_status napi_remove_env_cleanup_hook(napi_env env, napi_cleanup_hook fun, void* arg)
{
    NAPI_ENV_CHECK(env);
    NAPI_PENDING_CHECK();
    if (!fun)
        NAPI_OK();
    auto& hooks = napi_env_record->cleanup_hooks;
    for (auto it = hooks.begin(); it != hooks.end(); ++it) {
        // Async hooks are passed over even if their argument matches; they are removed through
        // their handle. If nothing matches, the call still succeeds.
        if (!(*it)->is_async && (*it)->function == fun && (*it)->argument == arg) {
            delete *it;
            hooks.erase(it);
            // erase invalidates the iterator, so the loop must stop here. One match is enough
            // because adding a duplicate is fatal.
            break;
        }
    }
    NAPI_OK();
}

NAPI_EXPORT napi_status napi_add_async_cleanup_hook(napi_env env, napi_async_cleanup_hook hook_function, void* arg, napi_async_cleanup_hook_handle* remove_handle)
{
    NAPI_ENV_CHECK(env);
    NAPI_PENDING_CHECK();
    if (!hook_function)
        NAPI_OK();
    for (CleanupHook* hook : napi_env_record->cleanup_hooks) {
        if (hook->is_async && hook->async_function == hook_function && hook->argument == arg) {
            std::fputs("ASSERTION FAILED: Attempted to add a duplicate async NAPI environment cleanup hook\n"
                       "function != async->function || data != async->data\n",
                stderr);
            napi_abort("Aborted");
        }
    }
    auto* hook = new CleanupHook;
    hook->is_async = true;
    hook->async_function = hook_function;
    hook->argument = arg;
    hook->sequence = ++napi_env_record->hook_sequence;
    // Points back to both the environment and the hook, because removal receives nothing but this
    // handle.
    hook->handle = new AsyncHookHandle { napi_env_record, hook };
    napi_env_record->cleanup_hooks.push_back(hook);
    if (remove_handle)
        *remove_handle = reinterpret_cast<napi_async_cleanup_hook_handle>(hook->handle);
    NAPI_OK();
}

NAPI_EXPORT napi_status napi_remove_async_cleanup_hook(napi_async_cleanup_hook_handle remove_handle)
{
    auto* handle = reinterpret_cast<AsyncHookHandle*>(remove_handle);
    if (!handle || !handle->env)
        return napi_invalid_arg;
    // There is no env parameter to check, so the environment is taken from the handle, under the
    // name the macros below work with.
    NapiEnv* napi_env_record = handle->env;
    NAPI_PENDING_CHECK();
    auto& hooks = napi_env_record->cleanup_hooks;
    auto found = std::find(hooks.begin(), hooks.end(), handle->hook);
    // Frees the hook and its handle only while the hook is still listed. One that teardown has
    // already taken off the list is freed there, not here.
    if (found != hooks.end()) {
        hooks.erase(found);
        delete handle->hook;
        delete handle;
    }
    NAPI_OK();
}

NAPI_EXPORT napi_status napi_adjust_external_memory(napi_env env, int64_t change_in_bytes, int64_t* adjusted_value)
{
    NAPI_ENV_CHECK(env);
    NAPI_PENDING_CHECK();
    NAPI_ARG_CHECK(adjusted_value);
    JSC::Heap& heap = napi_env_record->vm->heap;
    // Only growth above 256 bytes is passed to the heap: 257 is reported, 256 is not. A negative
    // change is accepted and leaves the figure as it is.
    if (change_in_bytes > 256)
        heap.reportExtraMemoryAllocated(nullptr, static_cast<size_t>(change_in_bytes));
    // This is the heap's total of extra memory, not the sum of this addon's changes, and it is
    // capped at INT64_MAX to fit the signed result.
    size_t extra = heap.extraMemorySize();
    *adjusted_value = extra > static_cast<size_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(extra);
    NAPI_OK();
}

// Handle scopes.

NAPI_EXPORT napi_status napi_open_handle_scope(napi_env env, napi_handle_scope* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_GC_CHECK();
    // The scope handed out below is a number cast to a pointer type, not an address. It must not
    // be followed, only passed back to close or escape.
    NAPI_ARG_CHECK(result);
    *result = reinterpret_cast<napi_handle_scope>(static_cast<uintptr_t>(napi_env_record->state->open_scope(false)));
    NAPI_OK();
}

NAPI_EXPORT napi_status napi_open_escapable_handle_scope(napi_env env, napi_escapable_handle_scope* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_GC_CHECK();
    NAPI_ARG_CHECK(result);
    *result = reinterpret_cast<napi_escapable_handle_scope>(static_cast<uintptr_t>(napi_env_record->state->open_scope(true)));
    NAPI_OK();
}

NAPI_EXPORT napi_status napi_close_handle_scope(napi_env env, napi_handle_scope scope)
{
    NAPI_ENV_CHECK(env);
    NAPI_GC_CHECK();
    // Closing a null scope succeeds and does nothing.
    if (!scope)
        NAPI_OK();
    if (!napi_env_record->state->close_scope(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(scope))))
        NAPI_RETURN(napi_handle_scope_mismatch);
    NAPI_OK();
}

// Both kinds of scope share one numbering in GlobalState, so the same close works for either.
NAPI_EXPORT napi_status napi_close_escapable_handle_scope(napi_env env, napi_escapable_handle_scope scope)
{
    return napi_close_handle_scope(env, reinterpret_cast<napi_handle_scope>(scope));
}

NAPI_EXPORT napi_status napi_escape_handle(napi_env env, napi_escapable_handle_scope scope, napi_value escapee, napi_value* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_GC_CHECK();
    NAPI_ARG_CHECK(scope && result);
    JSC::JSValue value = from_napi(napi_env_record, escapee);
    napi_value escaped = escapee;
    // Only an environment whose napi_values are V8 handles takes the escaped value as one.
    napi_value* handle = napi_env_record->v8_handles ? &escaped : nullptr;
    // Without V8 handles the addon gets its own napi_value back, and the slot in the parent scope
    // is what keeps the value alive. With them, `escaped` is replaced by the handle reserved in
    // the parent.
    if (!napi_env_record->state->escape(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(scope)), value, handle))
        NAPI_RETURN(napi_escape_called_twice);
    *result = escaped;
    NAPI_OK();
}

// Errors and exceptions.

namespace {

// An error of the kind from a message value and an optional code value (both strings).
JSC::JSObject* make_error(NapiEnv* env, JSC::ErrorType type, JSC::JSValue code, JSC::JSValue message)
{
    JSC::VM& vm = *env->vm;
    auto* error = JSC::createError(env->global, type, message.toWTFString(env->global));
    // An empty JSValue is how callers say there is no code. The property is then left off entirely
    // instead of being set to undefined.
    if (code && !code.isUndefinedOrNull())
        error->putDirect(vm, JSC::Identifier::fromString(vm, "code"_s), code);
    return error;
}

// Builds the error and parks it in held_exception, so the addon goes on running and the engine
// sees the error later. Both strings must end in NUL, as they are decoded with napi_auto_length; a
// null code is allowed, a null message is not.
napi_status throw_error_of(napi_env env, JSC::ErrorType type, const char* code, const char* message)
{
    NAPI_ENV_CHECK(env);
    NAPI_ARG_CHECK(message);
    JSC::VM& vm = *napi_env_record->vm;
    JSC::JSValue code_value = code ? JSC::JSValue(JSC::jsString(vm, decode_utf8(code, napi_auto_length))) : JSC::JSValue();
    JSC::JSValue message_value = JSC::jsString(vm, decode_utf8(message, napi_auto_length));
    napi_env_record->held_exception.set(vm, make_error(napi_env_record, type, code_value, message_value));
    NAPI_OK();
}

// Makes an error object without raising it. The message must be a JavaScript string, and so must
// the code unless its handle is null; both are checked before anything is created.
napi_status create_error_of(napi_env env, JSC::ErrorType type, napi_value code, napi_value msg, napi_value* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_GC_CHECK();
    NAPI_PENDING_CHECK();
    NAPI_ARG_CHECK(msg && result);
    JSC::JSValue message = from_napi(napi_env_record, msg);
    if (!message.isString())
        NAPI_RETURN(napi_string_expected);
    JSC::JSValue code_value;
    if (code) {
        code_value = from_napi(napi_env_record, code);
        if (!code_value.isString())
            NAPI_RETURN(napi_string_expected);
    }
    JSC::JSObject* error = make_error(napi_env_record, type, code_value, message);
    NAPI_POST_CHECK();
    *result = hand_out(napi_env_record, error);
    NAPI_OK();
}

}  // namespace

NAPI_EXPORT napi_status napi_throw(napi_env env, napi_value error)
{
    NAPI_ENV_CHECK(env);
    NAPI_PENDING_CHECK();
    NAPI_GC_CHECK();
    NAPI_HELD_CHECK();
    // Refused while bound finalizers run and after teardown, when no script is left to receive the
    // error. The status depends on the version the module declares: 9 gets napi_pending_exception,
    // 10 gets napi_cannot_run_js.
    if (napi_env_record->finalizing || napi_env_record->torn_down)
        NAPI_RETURN(napi_env_record->module.nm_version < 10 ? napi_pending_exception : napi_cannot_run_js);
    NAPI_ARG_CHECK(error);
    // Any JavaScript value can be held, not just an Error object, as `throw` allows in script.
    napi_env_record->held_exception.set(*napi_env_record->vm, from_napi(napi_env_record, error));
    NAPI_OK();
}

NAPI_EXPORT napi_status napi_throw_error(napi_env env, const char* code, const char* msg)
{
    return throw_error_of(env, JSC::ErrorType::Error, code, msg);
}

NAPI_EXPORT napi_status napi_throw_type_error(napi_env env, const char* code, const char* msg)
{
    return throw_error_of(env, JSC::ErrorType::TypeError, code, msg);
}

NAPI_EXPORT napi_status napi_throw_range_error(napi_env env, const char* code, const char* msg)
{
    return throw_error_of(env, JSC::ErrorType::RangeError, code, msg);
}

NAPI_EXPORT napi_status node_api_throw_syntax_error(napi_env env, const char* code, const char* msg)
{
    return throw_error_of(env, JSC::ErrorType::SyntaxError, code, msg);
}

NAPI_EXPORT napi_status napi_create_error(napi_env env, napi_value code, napi_value msg, napi_value* result)
{
    return create_error_of(env, JSC::ErrorType::Error, code, msg, result);
}

NAPI_EXPORT napi_status napi_create_type_error(napi_env env, napi_value code, napi_value msg, napi_value* result)
{
    return create_error_of(env, JSC::ErrorType::TypeError, code, msg, result);
}

NAPI_EXPORT napi_status napi_create_range_error(napi_env env, napi_value code, napi_value msg, napi_value* result)
{
    return create_error_of(env, JSC::ErrorType::RangeError, code, msg, result);
}

NAPI_EXPORT napi_status node_api_create_syntax_error(napi_env env, napi_value code, napi_value msg, napi_value* result)
{
    return create_error_of(env, JSC::ErrorType::SyntaxError, code, msg, result);
}

NAPI_EXPORT napi_status napi_is_error(napi_env env, napi_value value, bool* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_GC_CHECK();
    NAPI_ARG_CHECK(result);
    // May be empty or a plain number, so it is tested for being a cell before its class is asked.
    // The engine's Exception wrapper counts as an error too.
    JSC::JSValue v = from_napi(napi_env_record, value);
    *result = v && v.isCell() && (v.asCell()->inherits<JSC::ErrorInstance>() || v.asCell()->inherits<JSC::Exception>());
    NAPI_OK();
}

// Meant to be called while an error is pending. It looks at the held error and at the VM's
// exception, but during bound finalizers the VM's is ignored.
NAPI_EXPORT napi_status napi_is_exception_pending(napi_env env, bool* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_GC_CHECK();
    NAPI_ARG_CHECK(result);
    *result = napi_env_record->held_exception || (!napi_env_record->finalizing && napi_env_record->vm->exceptionForInspection());
    napi_env_record->last_error = { nullptr, nullptr, 0, napi_ok };
    return napi_ok;
}

// The engine's exception is returned ahead of a held one. If both exist, the held one stays and
// the next call returns it; with neither, the result is undefined.
NAPI_EXPORT napi_status napi_get_and_clear_last_exception(napi_env env, napi_value* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_GC_CHECK();
    NAPI_ARG_CHECK(result);
    JSC::VM& vm = *napi_env_record->vm;
    auto scope = DECLARE_CATCH_SCOPE(vm);
    if (JSC::Exception* exception = scope.exception()) {
        *result = hand_out(napi_env_record, exception->value());
        // A termination exception is shown to the addon but stays pending, so the engine can still
        // stop the script.
        if (!vm.isTerminationException(exception))
            scope.clearException();
    } else if (napi_env_record->held_exception) {
        *result = hand_out(napi_env_record, napi_env_record->held_exception.get());
        napi_env_record->held_exception.clear();
    } else {
        *result = to_napi(napi_env_record, JSC::jsUndefined());
    }
    NAPI_OK();
}

NAPI_EXPORT napi_status napi_fatal_exception(napi_env env, napi_value err)
{
    NAPI_ENV_CHECK(env);
    NAPI_PENDING_CHECK();
    JSC::JSValue value = from_napi(napi_env_record, err);
    if (!value || !value.isCell() || !value.asCell()->inherits<JSC::ErrorInstance>())
        NAPI_RETURN(napi_invalid_arg);
    napi_env_record->global->reportUncaughtException(value);
    // The uncaught-exception handlers can run script that fails in turn, so both kinds of pending
    // error are looked for again before success is reported.
    NAPI_PENDING_CHECK();
    NAPI_HELD_CHECK();
    NAPI_OK();
}

NAPI_EXPORT void napi_fatal_error(const char* location, size_t location_len, const char* message, size_t message_len)
{
    std::string_view message_text;
    if (message)
        message_text = message_len == napi_auto_length ? std::string_view(message) : std::string_view(message, message_len);
    // Covers a null message as well as one given with length 0, so the abort has some text to
    // show.
    if (message_text.empty())
        message_text = "fatal error";
    std::string_view location_text;
    if (location)
        location_text = location_len == napi_auto_length ? std::string_view(location) : std::string_view(location, location_len);
    // The prefix depends on the location: "a.c:1" with "bad" gives "NAPI FATAL ERROR: a.c:1 bad",
    // and no location gives "napi: bad".
    std::string text = location_text.empty() ? "napi: " + std::string(message_text)
                                             : "NAPI FATAL ERROR: " + std::string(location_text) + " " + std::string(message_text);
    napi_abort(text.c_str());
}
