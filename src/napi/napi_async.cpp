// Async work on the worker pool, thread-safe functions (any thread queues, the JavaScript thread
// delivers), deferred promises, the async-context pair and the event-loop query.

#include <JavaScriptCore/JSPromise.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "napi/napi_env.h"
#include "resolver/napi_async_work.h"
#include "sys/thread_pool.h"
#include "vm/deferred_work.h"
#include "vm/event_loop.h"
#include "vm/virtual_machine.h"
#include "vm/vm_job_gate.h"

using namespace kiv::napi;
using kiv::resolver::NapiAsyncWork;

namespace {

// Null when the global has no virtual machine; napi_queue_async_work then skips the keep-alive,
// and napi_create_threadsafe_function refuses.
kiv::EventLoop* loop_of(NapiEnv* env)
{
    kiv::VirtualMachine* machine = env->global->virtualMachine();
    return machine ? machine->event_loop : nullptr;
}

// What the async-work record needs of this runtime: completion posted to the loop of the work's
// global object, handle scopes, exceptions and the keep-alive reference.
class AsyncWorkHost final : public kiv::resolver::NapiAsyncWorkHost {
public:
    // The work's VM exit waits for running works; one queued before it never starts nor posts.
    kiv::VmJobGate* gate = nullptr;

    // Passes the attachment that napi_queue_async_work stored in the record; the gate's answer
    // decides whether the work may start.
    bool enter(NapiAsyncWork& work) override { return gate->enter(work.attachment); }
    void post_completion(NapiAsyncWork& work) override
    {
        NapiAsyncWork* pointer = &work;
        // Posting is handed to the gate as part of leaving it, so that an exiting VM does not see
        // the work as finished while its completion is still being posted. The task then runs
        // complete on the script thread.
        gate->leave_posting([pointer] {
            kiv::CppTask::post(static_cast<kiv::Host::GlobalObject*>(pointer->global_object), [pointer](JSC::JSGlobalObject*) { NapiAsyncWork::complete(pointer); });
        });
    }
    bool open_handle_scope(void* env) override
    {
        depths.push_back(from_env(static_cast<napi_env>(env))->state->open_scope(false));
        return true;
    }
    void close_handle_scope(void* env) override
    {
        from_env(static_cast<napi_env>(env))->state->close_scope(depths.back());
        depths.pop_back();
    }
    void report_exceptions(void* env, void*) override { from_env(static_cast<napi_env>(env))->report_exceptions(); }
    void release_keep_alive() override
    {
        // Gives back the loop reference that napi_queue_async_work took.
        if (kiv::EventLoop* loop = kiv::EventLoop::current())
            loop->unref_concurrently();
    }

private:
    // A stack of the depths open_scope returned, so nested completions close their scopes in
    // reverse order. It needs no lock because each script thread has its own host.
    std::vector<uint32_t> depths;
};

// Script thread only; one per thread, since completions run on the thread that queued the work.
// Never freed: a pool worker may still be finishing a work of a thread that ended.
AsyncWorkHost& async_work_host()
{
    static thread_local AsyncWorkHost* host = new AsyncWorkHost();
    return *host;
}

}  // namespace

NAPI_EXPORT napi_status napi_create_async_work(napi_env env, napi_value async_resource, napi_value async_resource_name, napi_async_execute_callback execute,
    napi_async_complete_callback complete, void* data, napi_async_work* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_ARG_CHECK(execute && result);
    // Held until napi_delete_async_work, so the environment outlives the record that points to it.
    napi_env_record->ref();
    auto* work = NapiAsyncWork::create(&async_work_host(), env, napi_env_record->global, reinterpret_cast<NapiAsyncWork::Execute>(execute),
        reinterpret_cast<NapiAsyncWork::Complete>(complete), data);
    *result = reinterpret_cast<napi_async_work>(work);
    NAPI_OK();
}

NAPI_EXPORT napi_status napi_queue_async_work(napi_env env, napi_async_work work)
{
    NAPI_ENV_CHECK(env);
    NAPI_ARG_CHECK(work);
    auto* record = reinterpret_cast<NapiAsyncWork*>(work);
    // Queuing twice succeeds without effect. Going on would take a second loop reference for a
    // work that completes once, and the loop would stay alive.
    if (record->was_queued)
        NAPI_OK();
    if (kiv::EventLoop* loop = loop_of(napi_env_record))
        loop->ref_concurrently();
    AsyncWorkHost& host = async_work_host();
    kiv::VmJobGate& gate = kiv::VmJobGate::of_thread(kiv::VirtualMachine::get());
    // The thread's gate never changes; set once, before any work of the thread is on the pool.
    if (!host.gate)
        host.gate = &gate;
    // Must be set before queue: once the pool has the record, a worker may call enter with it at
    // any moment.
    record->attachment = gate.current();
    record->queue(kiv::ThreadPool::global());
    NAPI_OK();
}

NAPI_EXPORT napi_status napi_cancel_async_work(napi_env env, napi_async_work work)
{
    NAPI_ENV_CHECK(env);
    NAPI_ARG_CHECK(work);
    // The cast passes the number on unchanged, so the values cancel returns have to match
    // napi_status.
    NAPI_RETURN(static_cast<napi_status>(reinterpret_cast<NapiAsyncWork*>(work)->cancel()));
}

NAPI_EXPORT napi_status napi_delete_async_work(napi_env env, napi_async_work work)
{
    NAPI_ENV_CHECK(env);
    NAPI_ARG_CHECK(work);
    delete reinterpret_cast<NapiAsyncWork*>(work);
    // Balances the reference from napi_create_async_work. It comes after the delete because it may
    // be the last one on the environment.
    napi_env_record->deref();
    NAPI_OK();
}

// Thread-safe functions.

namespace {

// One thread-safe function, shared by producer threads and the script thread. Producers add data
// under the lock and make sure a dispatch task is posted; the script thread takes items out one by
// one and delivers them with the lock released. Once closing and drained, or aborted, the record
// runs its finalizer and deletes itself in finish.
struct ThreadsafeFunction {
    NapiEnv* env = nullptr;
    JSC::Strong<JSC::Unknown> function;
    napi_threadsafe_function_call_js call_js = nullptr;
    void* context = nullptr;
    napi_finalize thread_finalize = nullptr;
    void* thread_finalize_data = nullptr;
    kiv::Host::GlobalObject* global = nullptr;
    kiv::EventLoop* loop = nullptr;

    // Guards the queue, the thread count and the closing, aborted and dispatch_scheduled flags.
    // The fields above it are set at creation, before other threads can have the record.
    std::mutex lock;
    std::condition_variable room;
    std::deque<void*> queue;
    // Zero means no limit.
    size_t max_queue_size = 0;
    int64_t thread_count = 0;
    // Set once and never cleared: new calls and acquires are refused, but data already queued is
    // still delivered unless aborted is set too.
    bool closing = false;
    bool aborted = false;
    // True from posting a task until dispatch sees an empty queue, so at most one task is
    // outstanding. An abort leaves it true, and nothing posts another task to a record about to be
    // deleted.
    bool dispatch_scheduled = false;
    // Script thread only.
    bool holds_loop = true;
    // Keeps a finalizer that calls napi_ref_threadsafe_function from taking a loop reference that
    // nobody would give back.
    bool finished = false;

    // Caller holds the lock.
    void schedule_dispatch()
    {
        if (dispatch_scheduled)
            return;
        dispatch_scheduled = true;
        ThreadsafeFunction* self = this;
        // The task holds a plain pointer. That works because the record is deleted only in finish,
        // which is reached only from dispatch.
        kiv::CppTask::post(global, [self](JSC::JSGlobalObject*) { self->dispatch(); });
    }

    // Runs without the lock, because the addon's callback may call, acquire or release this same
    // function, and the mutex is not recursive.
    void deliver(void* data)
    {
        JSC::JSValue callee = function ? function.get() : JSC::JSValue();
        if (call_js) {
            {
                CallbackScope scope(env);
                // The function is optional when call_js was given, so the callback has to accept a
                // null js_callback.
                napi_value js_callback = callee ? hand_out(env, callee) : nullptr;
                call_js(to_env(env), js_callback, context, data);
            }
            env->report_exceptions();
            return;
        }
        if (!callee || callee.isUndefinedOrNull())
            return;
        JSC::VM& vm = *env->vm;
        auto scope = DECLARE_CATCH_SCOPE(vm);
        JSC::MarkedArgumentBuffer arguments;
        auto call_data = JSC::getCallData(callee);
        // Without call_js the function is called with no arguments: data is an opaque pointer, and
        // only a call_js callback could turn it into JavaScript values.
        JSC::call(env->global, callee, call_data, JSC::jsUndefined(), arguments);
        (void)scope;
        env->report_exceptions();
    }

    // One task empties the whole queue, including items added while it runs. The lock is taken
    // anew for each item, so producers can get in between deliveries.
    void dispatch()
    {
        for (;;) {
            void* data = nullptr;
            bool have = false;
            bool close_now = false;
            {
                std::lock_guard guard(lock);
                // Checked before each item, so an abort during a delivery drops everything still
                // waiting.
                if (aborted) {
                    queue.clear();
                    close_now = true;
                } else if (!queue.empty()) {
                    bool was_full = max_queue_size && queue.size() >= max_queue_size;
                    data = queue.front();
                    queue.pop_front();
                    have = true;
                    if (was_full)
                        room.notify_one();
                } else {
                    // Cleared under the same lock that found the queue empty. A producer that
                    // comes later sees false and posts a new task; one that came earlier has its
                    // item seen by this loop. No item is left without a task.
                    dispatch_scheduled = false;
                    // Reached only with an empty queue, so a normal close delivers first. With
                    // three items queued and the last thread released, all three are delivered and
                    // then finish runs.
                    close_now = closing || thread_count <= 0;
                }
            }
            if (have) {
                deliver(data);
                continue;
            }
            // finish deletes this record, so no member may be touched after it.
            if (close_now)
                finish();
            return;
        }
    }

    void finish()
    {
        if (finished)
            return;
        finished = true;
        {
            std::lock_guard guard(lock);
            closing = true;
            room.notify_all();
        }
        // Skipped when napi_unref_threadsafe_function already gave the reference back; a second
        // release would upset the loop's count.
        if (holds_loop) {
            holds_loop = false;
            loop->unref_concurrently();
        }
        function.clear();
        if (thread_finalize) {
            CallbackScope scope(env);
            // The creation context arrives as the finalizer's hint argument, after its data
            // pointer.
            thread_finalize(to_env(env), thread_finalize_data, context);
        }
        env->report_exceptions();
        // Copied to a local because the record is gone after delete this. The environment is
        // released last: this may be its final reference, and its list is still needed to remove
        // the record.
        NapiEnv* owner = env;
        auto& live = owner->threadsafe_functions;
        live.erase(std::remove(live.begin(), live.end(), static_cast<void*>(this)), live.end());
        delete this;
        owner->deref();
    }
};

}  // namespace

// Only marks each record as closing and wakes its blocked producers, who then get napi_closing. It
// posts no dispatch, runs no finalizer and frees nothing, so the list does not change while it is
// walked.
void kiv::napi::close_threadsafe_functions(NapiEnv& env)
{
    for (void* entry : env.threadsafe_functions) {
        auto* record = static_cast<ThreadsafeFunction*>(entry);
        std::lock_guard guard(record->lock);
        record->closing = true;
        record->room.notify_all();
    }
}

NAPI_EXPORT napi_status napi_create_threadsafe_function(napi_env env, napi_value func, napi_value async_resource, napi_value async_resource_name,
    size_t max_queue_size, size_t initial_thread_count, void* thread_finalize_data, napi_finalize thread_finalize_cb, void* context,
    napi_threadsafe_function_call_js call_js_cb, napi_threadsafe_function* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_ARG_CHECK(result);
    JSC::JSValue function = func ? from_napi(napi_env_record, func) : JSC::JSValue();
    // Something must consume the data: either call_js or a callable function. With call_js, func
    // may be null or any value.
    if (!call_js_cb && (!function || !function.isCallable()))
        NAPI_RETURN(napi_function_expected);
    kiv::EventLoop* loop = loop_of(napi_env_record);
    NAPI_ARG_CHECK(loop);
    auto* record = new ThreadsafeFunction;
    record->env = napi_env_record;
    napi_env_record->ref();
    // Undefined and null are stored as no function, so call_js later gets a null callback. The
    // strong handle keeps a real one from being collected between calls.
    if (function && !function.isUndefinedOrNull())
        record->function.set(*napi_env_record->vm, function);
    record->call_js = call_js_cb;
    record->context = context;
    record->thread_finalize = thread_finalize_cb;
    record->thread_finalize_data = thread_finalize_data;
    record->global = napi_env_record->global;
    record->loop = loop;
    record->max_queue_size = max_queue_size;
    record->thread_count = static_cast<int64_t>(initial_thread_count);
    // Matches holds_loop starting as true: an idle function keeps the process running until it is
    // unreferenced or finished.
    loop->ref_concurrently();
    napi_env_record->threadsafe_functions.push_back(record);
    *result = reinterpret_cast<napi_threadsafe_function>(record);
    NAPI_OK();
}

NAPI_EXPORT napi_status napi_call_threadsafe_function(napi_threadsafe_function func, void* data, napi_threadsafe_function_call_mode is_blocking)
{
    auto* record = reinterpret_cast<ThreadsafeFunction*>(func);
    std::unique_lock guard(record->lock);
    if (is_blocking == napi_tsfn_blocking) {
        // Waits for space or for closing, whichever comes first. Space is made only by dispatch on
        // the script thread, so a blocking call from that thread on a full queue waits for itself.
        record->room.wait(guard, [record] { return record->closing || !record->max_queue_size || record->queue.size() < record->max_queue_size; });
    } else if (record->max_queue_size && record->queue.size() >= record->max_queue_size && !record->closing) {
        return napi_queue_full;
    }
    // Closing wins over a full queue in both modes. The refused call also counts as the caller's
    // release: with a count of 2, an abort leaves 1, the other thread's next call returns
    // napi_closing and leaves 0, and a further one gets napi_invalid_arg.
    if (record->closing) {
        if (record->thread_count <= 0)
            return napi_invalid_arg;
        --record->thread_count;
        return napi_closing;
    }
    record->queue.push_back(data);
    record->schedule_dispatch();
    return napi_ok;
}

NAPI_EXPORT napi_status napi_acquire_threadsafe_function(napi_threadsafe_function func)
{
    auto* record = reinterpret_cast<ThreadsafeFunction*>(func);
    std::lock_guard guard(record->lock);
    if (record->closing)
        return napi_closing;
    ++record->thread_count;
    return napi_ok;
}

NAPI_EXPORT napi_status napi_release_threadsafe_function(napi_threadsafe_function func, napi_threadsafe_function_release_mode mode)
{
    auto* record = reinterpret_cast<ThreadsafeFunction*>(func);
    std::lock_guard guard(record->lock);
    if (record->thread_count <= 0)
        return napi_invalid_arg;
    --record->thread_count;
    // With two threads, the first normal release only lowers the count to 1; the second reaches 0
    // and starts closing. An abort starts it at any count. If closing has already begun, only the
    // count changes.
    if ((mode == napi_tsfn_abort || record->thread_count == 0) && !record->closing) {
        record->closing = true;
        if (mode == napi_tsfn_abort) {
            // Abort drops what is queued and wakes every blocked producer with napi_closing.
            record->aborted = true;
            record->room.notify_all();
        }
        // Needed even with an empty queue, since finish runs only from a dispatch. If one is
        // already scheduled, it will see the new flags.
        record->schedule_dispatch();
    }
    return napi_ok;
}

NAPI_EXPORT napi_status napi_ref_threadsafe_function(napi_env env, napi_threadsafe_function func)
{
    NAPI_ENV_CHECK(env);
    NAPI_ARG_CHECK(func);
    auto* record = reinterpret_cast<ThreadsafeFunction*>(func);
    // The flag makes this idempotent: two calls in a row take one loop reference, and one unref
    // undoes them.
    if (!record->holds_loop && !record->finished) {
        record->holds_loop = true;
        record->loop->ref_concurrently();
    }
    NAPI_OK();
}

NAPI_EXPORT napi_status napi_unref_threadsafe_function(napi_env env, napi_threadsafe_function func)
{
    NAPI_ENV_CHECK(env);
    NAPI_ARG_CHECK(func);
    auto* record = reinterpret_cast<ThreadsafeFunction*>(func);
    if (record->holds_loop) {
        record->holds_loop = false;
        record->loop->unref_concurrently();
    }
    NAPI_OK();
}

// Needs no lock, as context is written once at creation.
NAPI_EXPORT napi_status napi_get_threadsafe_function_context(napi_threadsafe_function func, void** result)
{
    *result = reinterpret_cast<ThreadsafeFunction*>(func)->context;
    return napi_ok;
}

// Promises.

NAPI_EXPORT napi_status napi_create_promise(napi_env env, napi_deferred* deferred, napi_value* promise)
{
    NAPI_ENV_CHECK(env);
    NAPI_ARG_CHECK(deferred && promise);
    JSC::VM& vm = *napi_env_record->vm;
    // The deferred is a strong handle on the heap, which keeps the promise alive even if script
    // drops it. settle frees that handle.
    auto* created = JSC::JSPromise::create(vm, napi_env_record->global->promiseStructure());
    *deferred = reinterpret_cast<napi_deferred>(new JSC::Strong<JSC::JSPromise>(vm, created));
    *promise = hand_out(napi_env_record, created);
    NAPI_OK();
}

namespace {

// Uses up the deferred: the handle is deleted whatever the outcome, so each deferred may be
// resolved or rejected only once.
napi_status settle(napi_env env, napi_deferred deferred, napi_value value, bool resolve)
{
    NAPI_ENV_CHECK(env);
    NAPI_ARG_CHECK(deferred && value);
    auto* handle = reinterpret_cast<JSC::Strong<JSC::JSPromise>*>(deferred);
    // The promise is read out before its handle goes; from here the local variable keeps it
    // reachable for the collector.
    JSC::JSPromise* promise = handle->get();
    delete handle;
    JSC::VM& vm = *napi_env_record->vm;
    auto scope = DECLARE_CATCH_SCOPE(vm);
    if (resolve)
        promise->resolve(napi_env_record->global, from_napi(napi_env_record, value));
    else
        promise->reject(napi_env_record->global, from_napi(napi_env_record, value));
    // The deferred is already gone here, so a caller that gets this status cannot try again with
    // it.
    if (scope.exception())
        NAPI_RETURN(napi_pending_exception);
    NAPI_OK();
}

}  // namespace

NAPI_EXPORT napi_status napi_resolve_deferred(napi_env env, napi_deferred deferred, napi_value resolution)
{
    return settle(env, deferred, resolution, true);
}

NAPI_EXPORT napi_status napi_reject_deferred(napi_env env, napi_deferred deferred, napi_value rejection)
{
    return settle(env, deferred, rejection, false);
}

NAPI_EXPORT napi_status napi_is_promise(napi_env env, napi_value value, bool* is_promise)
{
    NAPI_ENV_CHECK(env);
    NAPI_GC_CHECK();
    NAPI_ARG_CHECK(value && is_promise);
    *is_promise = JSC::jsDynamicCast<JSC::JSPromise*>(from_napi(napi_env_record, value)) != nullptr;
    NAPI_OK();
}

// Async contexts are accepted and ignored: the runtime has no async-hooks resources for addons.

NAPI_EXPORT napi_status napi_async_init(napi_env env, napi_value async_resource, napi_value async_resource_name, napi_async_context* result)
{
    // The context is just the environment pointer, with nothing allocated, which is why
    // napi_async_destroy has nothing to free.
    NAPI_ENV_CHECK(env);
    NAPI_ARG_CHECK(result);
    *result = reinterpret_cast<napi_async_context>(env);
    NAPI_OK();
}

NAPI_EXPORT napi_status napi_async_destroy(napi_env env, napi_async_context async_context)
{
    NAPI_ENV_CHECK(env);
    NAPI_OK();
}

NAPI_EXPORT napi_status napi_open_callback_scope(napi_env env, napi_value resource_object, napi_async_context context, napi_callback_scope* result)
{
    // As with async contexts, the scope is the environment pointer standing in as a non-null
    // token, and closing it undoes nothing.
    NAPI_ENV_CHECK(env);
    NAPI_ARG_CHECK(result);
    *result = reinterpret_cast<napi_callback_scope>(env);
    NAPI_OK();
}

NAPI_EXPORT napi_status napi_close_callback_scope(napi_env env, napi_callback_scope scope)
{
    NAPI_ENV_CHECK(env);
    NAPI_OK();
}

NAPI_EXPORT napi_status napi_get_uv_event_loop(napi_env env, uv_loop_t** loop)
{
    NAPI_ENV_CHECK(env);
    NAPI_ARG_CHECK(loop);
    *loop = reinterpret_cast<uv_loop_t*>(loop_of(napi_env_record));
    NAPI_OK();
}
