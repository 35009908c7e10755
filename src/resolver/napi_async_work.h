#pragma once
// Node-API asynchronous work: the record behind `napi_async_work` and the two halves that carry it
// across threads. `execute` runs the addon's execute callback on a pool worker and posts the work's
// completion task to the event loop of the script thread that created it; `complete` runs there and
// calls the addon's complete callback with napi_ok or napi_cancelled. Engine-free: what the
// Node-API layer and the event loop do for it (posting and waking, handle scopes, exceptions, the
// keep-alive reference) comes through NapiAsyncWorkHost.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "sys/thread_pool.h"

namespace kiv::resolver {

// Statuses of the published Node-API header that this record hands out.
inline constexpr int32_t napi_ok = 0;
inline constexpr int32_t napi_generic_failure = 9;
inline constexpr int32_t napi_cancelled = 11;

struct NapiAsyncWork;

class NapiAsyncWorkHost {
public:
    virtual ~NapiAsyncWorkHost() = default;
    // Pool worker, before the work: false when the work's script thread has exited meanwhile (a
    // terminated worker); the work is then left as it is.
    virtual bool enter(NapiAsyncWork&) { return true; }
    // Any thread, after a work `enter` let in: pushes the work's completion task onto its loop's
    // concurrent list and wakes the loop when it has a socket loop, unless the script thread has
    // exited meanwhile.
    virtual void post_completion(NapiAsyncWork& work) = 0;
    // Script thread, around the complete callback. `open_handle_scope` may give no scope.
    virtual bool open_handle_scope(void* env) = 0;
    virtual void close_handle_scope(void* env) = 0;
    // After the callback: an exception the callback set through Node-API, else one pending on the
    // machine other than its termination exception, goes to the uncaught-exception handling once.
    virtual void report_exceptions(void* env, void* global_object) = 0;
    // Drops the keep-alive reference queueing took on the current thread's event loop.
    virtual void release_keep_alive() = 0;
};

struct NapiAsyncWork {
    enum Status : int32_t { queued = 0, started = 1, completed = 2, cancelled = 3 };
    using Execute = void (*)(void* env, void* data);
    using Complete = void (*)(void* env, int32_t status, void* data);

    ThreadPoolTask pool_task;
    Complete complete_callback = nullptr;
    void* data = nullptr;
    NapiAsyncWorkHost* host = nullptr; // stands for the event loop the work was created on
    void* global_object = nullptr;
    void* env = nullptr;
    Execute execute_callback = nullptr;
    std::atomic<int32_t> status {queued};
    uint8_t loop_unreferenced = 1; // 0 while the work holds a keep-alive reference
    uint8_t was_queued = 0;
    // The host's mark of the script thread's run the work was queued in.
    uint32_t attachment = 0;

    // Both callbacks belong to the addon; `execute` must be present.
    static NapiAsyncWork* create(NapiAsyncWorkHost* host, void* env, void* global_object, Execute execute,
                                 Complete complete, void* data);
    // The caller has taken a keep-alive reference first; schedules the pool task on `pool`.
    void queue(ThreadPool& pool);
    // napi_ok when the work had not started yet (it completes with napi_cancelled), else
    // napi_generic_failure.
    int32_t cancel();

    // Pool worker: runs the execute callback unless cancelled, then posts its completion.
    static void execute(ThreadPoolTask* task);
    // Script thread, for the completion task: the complete callback and the keep-alive release. The
    // record stays; the addon deletes it (possibly from its complete callback).
    static void complete(NapiAsyncWork* work);
};

} // namespace kiv::resolver
