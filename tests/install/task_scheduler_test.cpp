// Batches of worker-pool and network work handed over at once, counted until their results are used.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "install/task_scheduler.h"
#include "loopback_server.h"

namespace kiv::install {
namespace {

// Drives a TaskScheduler with worker threads, a loopback HTTP server and a lockfile, and checks
// its counters, the order of requests and the dependency queue. Work is added first,
// schedule_tasks then hands it over and returns how many pieces went out, and the test thread
// waits, pops results and calls finish_one for each one popped. CountingJob is the pool side of
// that path: its callback runs on a worker and pushes the task back to the scheduler it points to.
// Waiting loops stop at a 30-second deadline, so lost work shows as a wrong count and not as a
// hang.
struct CountingJob {
    ThreadPoolTask task;
    TaskScheduler* scheduler = nullptr;
    int value = 0;

    static void run(ThreadPoolTask* task)
    {
        // The task is the record's first member, so the record is at the task's address.
        auto* job = reinterpret_cast<CountingJob*>(task);
        // The value is written before the push, because the test thread may take the record as
        // soon as it is pushed.
        job->value *= 2;
        job->scheduler->push_finished_job(task);
    }
};

TEST(TaskScheduler, EmptyBatchesScheduleNothing)
{
    ThreadPool pool(64 * 1024, 2);
    TaskScheduler scheduler(pool, HttpThread::get());
    EXPECT_EQ(scheduler.schedule_tasks(), 0u);
    EXPECT_EQ(scheduler.pending(), 0u);
    EXPECT_EQ(scheduler.scheduled_total(), 0u);
    pool.deinit();
}

TEST(TaskScheduler, PoolJobsComeBackCounted)
{
    ThreadPool pool(256 * 1024, 4);
    TaskScheduler scheduler(pool, HttpThread::get());
    // Sized once and never grown: the scheduler is given pointers into this vector, and a
    // reallocation would leave them dangling.
    std::vector<CountingJob> jobs(10);
    for (size_t i = 0; i < jobs.size(); i++) {
        jobs[i].task.callback = CountingJob::run;
        jobs[i].scheduler = &scheduler;
        jobs[i].value = static_cast<int>(i);
        // Jobs 0, 3, 6 and 9 go in as patch hashes and the other six as plain pool tasks, so the
        // count below must add both kinds: 4 + 6 = 10.
        if (i % 3 == 0)
            scheduler.add_patch_hash_task(&jobs[i].task);
        else
            scheduler.add_pool_task(&jobs[i].task);
    }
    EXPECT_EQ(scheduler.schedule_tasks(), 10u);
    // Workers may already be done here, yet pending is still 10: it falls through finish_one, not
    // when a job is pushed back.
    EXPECT_EQ(scheduler.pending(), 10u);
    size_t done = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (scheduler.pending() > 0 && std::chrono::steady_clock::now() < deadline) {
        scheduler.wait_for_results(100);
        // One wait can end with several jobs finished, so the queue is drained until it gives
        // null.
        while (ThreadPoolTask* task = scheduler.pop_finished_job()) {
            done++;
            scheduler.finish_one();
            (void)task;
        }
    }
    EXPECT_EQ(done, 10u);
    EXPECT_EQ(scheduler.pending(), 0u);
    for (size_t i = 0; i < jobs.size(); i++)
        EXPECT_EQ(jobs[i].value, static_cast<int>(i) * 2);
    pool.deinit();
}

TEST(TaskScheduler, PackageDocumentsGoBeforeTarballs)
{
    testing::LoopbackServer server;
    ThreadPool pool(64 * 1024, 1);
    TaskScheduler scheduler(pool, HttpThread::get());
    // With one request at a time the server sees them in the order they were started, which the
    // check on server.paths() needs. The HTTP thread is shared, so the limit is set again at the
    // end.
    HttpThread::get().set_max_simultaneous_requests(1);
    std::vector<NetworkTask> tasks(4);
    const char* paths[] = {"/tarball-1.tgz", "/express", "/tarball-2.tgz", "/accepts"};
    for (size_t i = 0; i < tasks.size(); i++) {
        // The index travels in task_id, so a reply popped in whatever order can be matched to its
        // path.
        tasks[i].task_id = i;
        tasks[i].callback = i % 2 == 0 ? NetworkTask::Callback::extract : NetworkTask::Callback::package_manifest;
        ASSERT_TRUE(http_client::parse_target(server.url(paths[i]), tasks[i].request.target));
        scheduler.enqueue_network_task(&tasks[i]);
    }
    // Prepared tasks reach the batches when the dependency queue is flushed.
    Lockfile lockfile;
    scheduler.flush_dependency_queue(lockfile, [](uint32_t) {});
    EXPECT_EQ(scheduler.schedule_tasks(), 4u);
    size_t done = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (done < 4 && std::chrono::steady_clock::now() < deadline) {
        scheduler.wait_for_results(100);
        while (NetworkTask* task = scheduler.pop_finished_request()) {
            EXPECT_EQ(task->response.status, 200) << task->response.error;
            EXPECT_EQ(task->response.body, std::string("you asked for ") + paths[task->task_id]);
            scheduler.finish_one();
            done++;
        }
    }
    EXPECT_EQ(done, 4u);
    // Manifests overtake the tarballs queued before them, and within each kind the queueing order
    // is kept.
    EXPECT_EQ(server.paths(), (std::vector<std::string> {"/express", "/accepts", "/tarball-1.tgz", "/tarball-2.tgz"}));
    HttpThread::get().set_max_simultaneous_requests(64);
    pool.deinit();
}

TEST(TaskScheduler, DependencyQueueAndDedupe)
{
    ThreadPool pool(64 * 1024, 1);
    TaskScheduler scheduler(pool, HttpThread::get());
    Lockfile lockfile;
    // A list is a first id and a length: (0, 3) stands for 0, 1, 2 and (10, 2) for 10, 11.
    lockfile.push_dependency_list(0, 3);
    lockfile.push_dependency_list(10, 2);
    std::vector<uint32_t> seen;
    NetworkTask prepared;
    prepared.callback = NetworkTask::Callback::package_manifest;
    scheduler.flush_dependency_queue(lockfile, [&](uint32_t id) {
        seen.push_back(id);
        // A dependency that needs its manifest prepares a request while the queue drains.
        if (id == 1)
            scheduler.enqueue_network_task(&prepared);
        // Resolving one dependency may add the dependencies of the package it chose.
        if (id == 11)
            lockfile.push_dependency_list(20, 1);
    });
    // The list added while 11 was handled is drained by the same flush, after the ids already
    // waiting.
    EXPECT_EQ(seen, (std::vector<uint32_t> {0, 1, 2, 10, 11, 20}));
    EXPECT_EQ(prepared.queued, 1u);

    // The result tells whether 42 was there before the call: false once, then true whichever flag
    // is passed.
    EXPECT_FALSE(scheduler.network_dedupe_insert(42, false));
    EXPECT_TRUE(scheduler.network_dedupe_insert(42, true));
    EXPECT_TRUE(scheduler.network_dedupe_insert(42, false));
    pool.deinit();
}

} // namespace
} // namespace kiv::install
