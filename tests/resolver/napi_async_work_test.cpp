/*
 * Drives asynchronous works through a real thread pool while the test thread plays the script
 * thread. A work is created with its callbacks, queued, executed on a worker and posted to the
 * host, whose queue the test drains by calling complete. Cancelled works take the same way back
 * through the queue, with a different status. The host counts scopes, exception checks and
 * released references, so the tests can verify that they balance. Works stay owned by the test,
 * which deletes them after completion or lets the complete callback do so.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "resolver/napi_async_work.h"

namespace kiv::resolver {
namespace {

// The script thread's side as the test plays it: posted completions wait in a queue that the test
// thread drains, and every call the work makes of its host is counted.
struct TestHost final : NapiAsyncWorkHost {
    std::mutex mutex;
    std::condition_variable posted;
    std::deque<NapiAsyncWork*> completions;
    // These counters are plain integers without a lock, so the calls that change them must come
    // from the thread that runs the completions.
    int scopes_opened = 0, scopes_closed = 0, exception_checks = 0, references_released = 0;

    void post_completion(NapiAsyncWork& work) override
    {
        // Workers post from their own threads while the test thread may be waiting on the same
        // queue.
        std::lock_guard guard(mutex);
        completions.push_back(&work);
        posted.notify_all();
    }
    bool open_handle_scope(void*) override { return ++scopes_opened > 0; }
    void close_handle_scope(void*) override { scopes_closed++; }
    void report_exceptions(void*, void*) override { exception_checks++; }
    void release_keep_alive() override { references_released++; }

    // Runs `count` completions on this thread, waiting (bounded) for them to be posted.
    bool run_completions(size_t count)
    {
        for (size_t done = 0; done < count; done++) {
            NapiAsyncWork* work;
            {
                // The lock is held just for taking one entry. Running a completion under it would
                // deadlock if the callback led to another post, since the mutex is not recursive.
                std::unique_lock guard(mutex);
                // The predicate covers completions posted before the wait began as well as
                // spurious wakeups. The five seconds apply to one completion, not to the whole
                // count.
                if (!posted.wait_for(guard, std::chrono::seconds(5), [&] { return !completions.empty(); }))
                    return false;
                work = completions.front();
                completions.pop_front();
            }
            // The callback may delete the work, so the pointer must not be used after this call.
            NapiAsyncWork::complete(work);
        }
        return true;
    }
};

struct Record {
    // Atomic because workers increment it. The other fields are written by the complete callback
    // on the test thread. The status starts at -1 so that a callback that did not run cannot pass
    // for napi_ok, which is 0.
    std::atomic<int> executed {0};
    int completed = 0;
    int32_t status = -1;
    void* data_seen = nullptr;
};

void count_execute(void*, void* data) { static_cast<Record*>(data)->executed++; }
void record_complete(void*, int32_t status, void* data)
{
    auto* record = static_cast<Record*>(data);
    record->completed++;
    record->status = status;
    record->data_seen = data;
}

// An execute callback that holds its worker until released.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false, open = false;
    static void hold(void*, void* data)
    {
        auto* gate = static_cast<Gate*>(data);
        std::unique_lock guard(gate->mutex);
        gate->entered = true;
        gate->changed.notify_all();
        // This wait has no time limit: a test has to call release before it shuts the pool down,
        // and the gate must outlive the worker's use of it.
        gate->changed.wait(guard, [&] { return gate->open; });
    }
    void wait_entered()
    {
        std::unique_lock guard(mutex);
        changed.wait_for(guard, std::chrono::seconds(5), [&] { return entered; });
    }
    void release()
    {
        std::lock_guard guard(mutex);
        open = true;
        changed.notify_all();
    }
};

TEST(NapiAsyncWork, ManyWorksCompleteOnceEach)
{
    ThreadPool pool(256 * 1024, 4);
    TestHost host;
    // The vector gets its final size here because the works keep pointers to its elements, which a
    // reallocation would invalidate.
    std::vector<Record> records(200);
    std::vector<NapiAsyncWork*> works;
    for (Record& record : records) {
        works.push_back(NapiAsyncWork::create(&host, nullptr, nullptr, &count_execute, &record_complete, &record));
        works.back()->queue(pool);
    }
    ASSERT_TRUE(host.run_completions(records.size()));
    for (size_t i = 0; i < records.size(); i++) {
        EXPECT_EQ(records[i].executed.load(), 1);
        EXPECT_EQ(records[i].completed, 1);
        EXPECT_EQ(records[i].status, napi_ok);
        EXPECT_EQ(works[i]->status.load(), NapiAsyncWork::completed);
        EXPECT_EQ(works[i]->loop_unreferenced, 1);
        delete works[i];
    }
    // One reference per work: 200 works give 200 releases, whichever worker ran them.
    EXPECT_EQ(host.references_released, 200);
    EXPECT_EQ(host.scopes_opened, host.scopes_closed);
    EXPECT_EQ(host.exception_checks, 200);
    pool.deinit();
}

TEST(NapiAsyncWork, CancellationBeforeAndAfterStart)
{
    ThreadPool pool(256 * 1024, 1);
    TestHost host;
    Gate gate;
    Record waiting_record;
    // Static so that the lambda below can use it without a capture and still convert to a plain
    // function pointer. The separate assignment resets it when the test is repeated within one
    // process.
    static int32_t running_status;
    running_status = -1;
    // The only worker is held inside the first work, so the second one has not started.
    NapiAsyncWork* running = NapiAsyncWork::create(&host, nullptr, nullptr, &Gate::hold,
                                                   [](void*, int32_t status, void*) { running_status = status; }, &gate);
    NapiAsyncWork* waiting = NapiAsyncWork::create(&host, nullptr, nullptr, &count_execute, &record_complete, &waiting_record);
    running->queue(pool);
    // Without this wait the first work might still be queued, and cancelling it could succeed.
    gate.wait_entered();
    waiting->queue(pool);
    EXPECT_EQ(running->cancel(), napi_generic_failure);
    EXPECT_EQ(waiting->cancel(), napi_ok);
    EXPECT_EQ(waiting->cancel(), napi_generic_failure); // already cancelled
    gate.release();
    // Two completions are expected although one work was cancelled: cancelling skips execute, but
    // complete still runs and receives napi_cancelled.
    ASSERT_TRUE(host.run_completions(2));
    EXPECT_EQ(waiting_record.executed.load(), 0);
    EXPECT_EQ(waiting_record.completed, 1);
    EXPECT_EQ(waiting_record.status, napi_cancelled);
    EXPECT_EQ(waiting_record.data_seen, &waiting_record);
    EXPECT_EQ(waiting->status.load(), NapiAsyncWork::cancelled);
    EXPECT_EQ(running->status.load(), NapiAsyncWork::completed);
    // Cancelling a started work fails, and it completes normally.
    EXPECT_EQ(running_status, napi_ok);
    EXPECT_EQ(host.references_released, 2);
    delete running;
    delete waiting;
    pool.deinit();
}

TEST(NapiAsyncWork, WithoutCompleteCallbackTheReferenceIsStillReleased)
{
    ThreadPool pool(256 * 1024, 1);
    TestHost host;
    Record record;
    NapiAsyncWork* work = NapiAsyncWork::create(&host, nullptr, nullptr, &count_execute, nullptr, &record);
    work->queue(pool);
    ASSERT_TRUE(host.run_completions(1));
    EXPECT_EQ(record.executed.load(), 1);
    EXPECT_EQ(host.references_released, 1);
    // With no complete callback there is no script code to call, so neither a handle scope nor an
    // exception check is needed.
    EXPECT_EQ(host.scopes_opened, 0);
    EXPECT_EQ(host.exception_checks, 0);
    delete work;
    pool.deinit();
}

TEST(NapiAsyncWork, CompleteCallbackMayDeleteTheWork)
{
    ThreadPool pool(256 * 1024, 1);
    TestHost host;
    static int deleted = 0;
    NapiAsyncWork* work = NapiAsyncWork::create(&host, nullptr, nullptr, [](void*, void*) {},
                                                [](void*, int32_t, void* data) {
                                                    delete static_cast<NapiAsyncWork*>(data);
                                                    deleted++;
                                                },
                                                nullptr);
    // The pointer exists only once create has returned, and it must be in place before queue hands
    // the work to another thread.
    work->data = work;
    work->queue(pool);
    ASSERT_TRUE(host.run_completions(1));
    EXPECT_EQ(deleted, 1);
    // The work is already gone when these counts are checked, yet its scope was closed and its
    // reference released. Completion therefore has to do that without reading the work after the
    // callback.
    EXPECT_EQ(host.references_released, 1);
    EXPECT_EQ(host.scopes_closed, 1);
    pool.deinit();
}

} // namespace
} // namespace kiv::resolver
