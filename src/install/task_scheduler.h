#pragma once
// Handing the package manager's work to its two executors: worker-pool tasks (manifest parsing,
// extraction, git, patches) and HTTP requests (manifests, tarballs). Producers add work to batches;
// `schedule_tasks`, once per turn of the task loop, passes every batch on at once and counts the
// work in the pending-task counter the loop waits on. Results come back through two queues that
// the executors' threads push to and the loop's thread pops from.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "install/http_thread.h"
#include "install/lockfile.h"
#include "install/tarball_stream.h"
#include "sys/thread_pool.h"

namespace kiv::install {

// One HTTP request of the install: a package document or a tarball.
struct NetworkTask {
    enum class Callback : uint8_t { package_manifest = 0, extract = 1 };

    NetworkTask* next = nullptr;
    uint64_t task_id = 0;
    Callback callback = Callback::package_manifest;
    // Set once the task left the prepared ring for a batch.
    uint32_t queued = 0;
    // Whether a failure fails the install (false for optional dependencies only).
    bool required = true;
    uint32_t dependency_id = 0;
    std::string package_name;
    std::string url;
    Resolution resolution;
    http_client::RequestSpec request;
    HttpResult response;
    // A tarball extracted while it downloads: the hand-off to its job (none: the body arrives whole).
    std::unique_ptr<TarballStream> stream;

    // Whether this attempt's body went to the stream.
    bool is_streaming() const { return stream != nullptr && stream->streaming(); }
    // Clears what the last attempt left, so the same task can be sent again: the response, and
    // the stream's bytes and partial extraction.
    void reset_for_retry()
    {
        response = {};
        if (stream)
            stream->reset();
    }
};

// 128 tasks kept inside the package manager; more come from the heap.
class NetworkTaskPool {
public:
    NetworkTaskPool() = default;
    NetworkTaskPool(const NetworkTaskPool&) = delete;
    NetworkTaskPool& operator=(const NetworkTaskPool&) = delete;

    NetworkTask* take();
    void give_back(NetworkTask* task);
    size_t in_use() const { return static_cast<size_t>(__builtin_popcountll(m_used[0]) + __builtin_popcountll(m_used[1])); }

private:
    NetworkTask m_tasks[128];
    uint64_t m_used[2] = {0, 0};
};

// A fixed ring of prepared tasks: no allocation, `N` slots.
template <typename T, size_t N>
class PreparedRing {
public:
    bool push(T* item)
    {
        if (m_count == N)
            return false;
        m_items[(m_head + m_count) % N] = item;
        m_count++;
        return true;
    }
    T* pop()
    {
        if (m_count == 0)
            return nullptr;
        T* item = m_items[m_head];
        m_head = (m_head + 1) % N;
        m_count--;
        return item;
    }
    size_t size() const { return m_count; }

private:
    T* m_items[N] = {};
    size_t m_head = 0;
    size_t m_count = 0;
};

class TaskScheduler {
public:
    TaskScheduler(ThreadPool& pool, HttpThread& http) : m_pool(pool), m_http(http) {}
    TaskScheduler(const TaskScheduler&) = delete;
    TaskScheduler& operator=(const TaskScheduler&) = delete;

    // Where jobs run (a tarball stream queues its job there itself).
    ThreadPool& pool() { return m_pool; }

    // Producers (the loop's thread only).
    void add_pool_task(ThreadPoolTask* task) { m_main_batch.push(ThreadPoolBatch::from(task)); }
    void add_patch_hash_task(ThreadPoolTask* task) { m_patch_hash_batch.push(ThreadPoolBatch::from(task)); }
    void add_apply_patch_task(ThreadPoolTask* task) { m_apply_patch_batch.push(ThreadPoolBatch::from(task)); }
    // Into the prepared ring; a full ring is moved to the batches first.
    void enqueue_network_task(NetworkTask* task);
    // Moves the prepared ring to the batches, for a caller that schedules without a dependency queue.
    void flush_prepared() { move_prepared_to_batches(); }

    // Passes every batch on: the pool's (apply-patch, patch-hash, main), then the HTTP thread's,
    // package documents before tarballs. Returns how many tasks were passed on.
    uint64_t schedule_tasks();

    // Drains the prepared ring and the lockfile's queue of dependency ranges, calling `enqueue`
    // for each queued dependency id, until a pass schedules nothing new.
    using EnqueueDependency = std::function<void(uint32_t dependency_id)>;
    void flush_dependency_queue(Lockfile& lockfile, const EnqueueDependency& enqueue);

    // True when the id was known (its flag becomes the OR of both); false when inserted now.
    bool network_dedupe_insert(uint64_t task_id, bool required);
    void network_dedupe_remove(uint64_t task_id) { m_network_dedupe.erase(task_id); }

    // The loop's side of the results.
    uint32_t pending() const { return m_pending.load(); }
    uint64_t scheduled_total() const { return m_scheduled_total; }
    NetworkTask* pop_finished_request();
    ThreadPoolTask* pop_finished_job();
    // One result was used; the counter the loop waits on goes down.
    void finish_one() { m_pending.fetch_sub(1); }
    // Waits until a result arrives or `timeout_ms` pass.
    void wait_for_results(int timeout_ms);

    // Executors' side: a worker-pool job pushes itself when done.
    void push_finished_job(ThreadPoolTask* task);

private:
    void move_prepared_to_batches();
    void push_finished_request(NetworkTask* task);

    ThreadPool& m_pool;
    HttpThread& m_http;
    ThreadPoolBatch m_main_batch;
    ThreadPoolBatch m_patch_hash_batch;
    ThreadPoolBatch m_apply_patch_batch;
    NetworkTask* m_network_head = nullptr;
    NetworkTask* m_network_tail = nullptr;
    size_t m_network_count = 0;
    NetworkTask* m_tarball_head = nullptr;
    NetworkTask* m_tarball_tail = nullptr;
    size_t m_tarball_count = 0;
    PreparedRing<NetworkTask, 32> m_prepared_network;

    std::atomic<uint32_t> m_pending {0};
    uint64_t m_scheduled_total = 0;
    std::unordered_map<uint64_t, bool> m_network_dedupe;

    std::mutex m_results_mutex;
    std::condition_variable m_results_ready;
    NetworkTask* m_finished_requests = nullptr;
    std::vector<ThreadPoolTask*> m_finished_jobs;
};

} // namespace kiv::install
