/*
 * Collects work on the loop's thread and hands it to the worker pool and the HTTP thread. Network
 * tasks pass from the prepared ring to one of two linked lists, for documents or tarballs, and
 * schedule_tasks joins these and sends them. Finished work returns through two containers under
 * one mutex, which the loop pops while it waits on the condition variable. A task has a single
 * `next` link, used first by the batch list and later by the finished list, so it can be in only
 * one of them at a time.
 */
#include "install/task_scheduler.h"

#include <chrono>

namespace kiv::install {

// A set bit in `m_used` marks a slot in use, and the lowest clear bit is taken: with bits 0 to 2
// set in the second word, bit 3 gives slot 67. When both words are full the task comes from the
// heap.
NetworkTask* NetworkTaskPool::take()
{
    for (size_t word = 0; word < 2; word++) {
        if (m_used[word] == ~uint64_t(0))
            continue;
        const size_t bit = static_cast<size_t>(__builtin_ctzll(~m_used[word]));
        m_used[word] |= uint64_t(1) << bit;
        NetworkTask* task = &m_tasks[word * 64 + bit];
        *task = NetworkTask {};
        return task;
    }
    return new NetworkTask();
}

void NetworkTaskPool::give_back(NetworkTask* task)
{
    // The address tells pool slots from heap tasks. Clearing a slot also frees what the task
    // owned, such as its stream, without waiting for the slot's next use.
    if (task >= m_tasks && task < m_tasks + 128) {
        const size_t index = static_cast<size_t>(task - m_tasks);
        *task = NetworkTask {};
        m_used[index / 64] &= ~(uint64_t(1) << (index % 64));
        return;
    }
    delete task;
}

void TaskScheduler::enqueue_network_task(NetworkTask* task)
{
    if (!m_prepared_network.push(task)) {
        // Moving empties the ring, so the second push finds room.
        move_prepared_to_batches();
        m_prepared_network.push(task);
    }
}

void TaskScheduler::move_prepared_to_batches()
{
    while (NetworkTask* task = m_prepared_network.pop()) {
        task->queued = 1;
        task->next = nullptr;
        NetworkTask*& head = task->callback == NetworkTask::Callback::extract ? m_tarball_head : m_network_head;
        NetworkTask*& tail = task->callback == NetworkTask::Callback::extract ? m_tarball_tail : m_network_tail;
        size_t& count = task->callback == NetworkTask::Callback::extract ? m_tarball_count : m_network_count;
        if (tail == nullptr)
            head = task;
        else
            tail->next = task;
        tail = task;
        count++;
    }
}

uint64_t TaskScheduler::schedule_tasks()
{
    // Tasks still in the prepared ring are not counted or sent; they must be moved to the batches
    // first.
    const uint64_t count = m_main_batch.len + m_patch_hash_batch.len + m_apply_patch_batch.len + m_network_count
        + m_tarball_count;
    if (count == 0)
        return 0;
    // Counted before anything is handed over, so a result can never arrive before its count.
    m_scheduled_total += count;
    m_pending.fetch_add(static_cast<uint32_t>(count));

    for (ThreadPoolBatch* batch : {&m_apply_patch_batch, &m_patch_hash_batch, &m_main_batch}) {
        const ThreadPoolBatch handed = *batch;
        *batch = {};
        m_pool.schedule_batch(handed);
    }

    // Package documents first: resolution waits on them, tarballs only on the installers.
    if (m_network_tail == nullptr) {
        m_network_head = m_tarball_head;
    } else {
        m_network_tail->next = m_tarball_head;
    }
    NetworkTask* task = m_network_head;
    m_network_head = m_network_tail = m_tarball_head = m_tarball_tail = nullptr;
    m_network_count = m_tarball_count = 0;
    while (task != nullptr) {
        // Read before the request is handed over: once it finishes, push_finished_request reuses
        // the link, possibly before this loop goes on.
        NetworkTask* next = task->next;
        task->next = nullptr;
        // Copied, so the task keeps its own request and can be sent again.
        http_client::RequestSpec request = task->request;
        m_http.schedule(
            std::move(request),
            [this, task](HttpResult&& result) {
                task->response = std::move(result);
                push_finished_request(task);
            },
            task->stream.get());
        task = next;
    }
    return count;
}

void TaskScheduler::flush_dependency_queue(Lockfile& lockfile, const EnqueueDependency& enqueue)
{
    uint64_t seen = m_scheduled_total;
    while (true) {
        move_prepared_to_batches();
        bool had_ranges = false;
        while (lockfile.dependency_queue_head < lockfile.dependency_queue.size()) {
            // Copied out and reached by index, because `enqueue` may append ranges to the queue
            // and move its storage. Ranges added that way are handled by this same loop.
            const ListRange range = lockfile.dependency_queue[lockfile.dependency_queue_head++];
            had_ranges = true;
            for (uint32_t id = range.offset; id < range.offset + range.length; id++)
                enqueue(id);
        }
        lockfile.dependency_queue.clear();
        lockfile.dependency_queue_head = 0;
        // What the enqueued dependencies prepared goes to the batches before the caller schedules.
        if (had_ranges)
            move_prepared_to_batches();
        // The total grows only in schedule_tasks, so a change means `enqueue` caused work to be
        // sent, and another pass is made.
        if (m_scheduled_total == seen)
            return;
        seen = m_scheduled_total;
    }
}

bool TaskScheduler::network_dedupe_insert(uint64_t task_id, bool required)
{
    auto [slot, inserted] = m_network_dedupe.try_emplace(task_id, required);
    // Once required, an id stays required: false followed by true gives true, and a later false
    // does not undo it.
    if (!inserted)
        slot->second = slot->second || required;
    return !inserted;
}

void TaskScheduler::push_finished_request(NetworkTask* task)
{
    {
        std::lock_guard lock(m_results_mutex);
        // Pushed at the front, so the newest result is popped first.
        task->next = m_finished_requests;
        m_finished_requests = task;
    }
    m_results_ready.notify_one();
}

void TaskScheduler::push_finished_job(ThreadPoolTask* task)
{
    {
        std::lock_guard lock(m_results_mutex);
        m_finished_jobs.push_back(task);
    }
    m_results_ready.notify_one();
}

NetworkTask* TaskScheduler::pop_finished_request()
{
    std::lock_guard lock(m_results_mutex);
    NetworkTask* task = m_finished_requests;
    if (task != nullptr) {
        m_finished_requests = task->next;
        task->next = nullptr;
    }
    return task;
}

ThreadPoolTask* TaskScheduler::pop_finished_job()
{
    std::lock_guard lock(m_results_mutex);
    if (m_finished_jobs.empty())
        return nullptr;
    ThreadPoolTask* task = m_finished_jobs.back();
    m_finished_jobs.pop_back();
    return task;
}

void TaskScheduler::wait_for_results(int timeout_ms)
{
    std::unique_lock lock(m_results_mutex);
    // The condition is tested before sleeping, so a result pushed earlier is not missed, and again
    // after each wake-up.
    m_results_ready.wait_for(lock, std::chrono::milliseconds(timeout_ms),
        [this] { return m_finished_requests != nullptr || !m_finished_jobs.empty(); });
}

} // namespace kiv::install
