/*
 * Carries one addon job from the script thread to a pool worker and back. `queue` hands the
 * embedded task to the pool, `execute` runs the callback there and has the host post the
 * completion, and `complete` finishes the job. The atomic status settles the race between `cancel`
 * and `execute`: both try to swap it from queued, and only one can succeed.
 */
#include "resolver/napi_async_work.h"

namespace kiv::resolver {

NapiAsyncWork* NapiAsyncWork::create(NapiAsyncWorkHost* host, void* env, void* global_object, Execute execute_callback,
                                     Complete complete_callback, void* data)
{
    auto* work = new NapiAsyncWork;
    work->pool_task.callback = &NapiAsyncWork::execute;
    work->complete_callback = complete_callback;
    work->data = data;
    work->host = host;
    work->global_object = global_object;
    work->env = env;
    work->execute_callback = execute_callback;
    return work;
}

void NapiAsyncWork::queue(ThreadPool& pool)
{
    was_queued = 1;
    loop_unreferenced = 0;
    // Scheduled last, because a worker may pick the task up at once and the flags must be set by
    // then.
    pool.schedule_batch(ThreadPoolBatch::from(&pool_task));
}

int32_t NapiAsyncWork::cancel()
{
    int32_t expected = queued;
    return status.compare_exchange_strong(expected, cancelled, std::memory_order_acq_rel) ? napi_ok : napi_generic_failure;
}

void NapiAsyncWork::execute(ThreadPoolTask* task)
{
    auto* work = reinterpret_cast<NapiAsyncWork*>(reinterpret_cast<char*>(task) - offsetof(NapiAsyncWork, pool_task));
    if (!work->host->enter(*work))
        return;
    int32_t previous = queued;
    // A failed swap writes the status it found into `previous`: after a cancel that is 3, so the
    // execute callback is skipped.
    work->status.compare_exchange_strong(previous, started, std::memory_order_acq_rel);
    if (previous != cancelled) {
        work->execute_callback(work->env, work->data);
        work->status.store(completed, std::memory_order_release);
    }
    // Posted cancelled or not, so every queued work reaches `complete` exactly once.
    work->host->post_completion(*work);
}

void NapiAsyncWork::complete(NapiAsyncWork* work)
{
    // Saved in a local because the record may be gone when the keep-alive decision is made below.
    const uint8_t held_no_reference = work->loop_unreferenced;
    work->loop_unreferenced = 1;
    // Read before the callback: the addon may delete the work from inside it.
    NapiAsyncWorkHost* host = work->host;
    if (work->complete_callback) {
        void* env = work->env;
        void* global_object = work->global_object;
        const bool scope = host->open_handle_scope(env);
        const int32_t result = work->status.load(std::memory_order_acquire) == cancelled ? napi_cancelled : napi_ok;
        work->complete_callback(env, result, work->data);
        host->report_exceptions(env, global_object);
        if (scope)
            host->close_handle_scope(env);
    }
    if (!held_no_reference)
        host->release_keep_alive();
}

} // namespace kiv::resolver
