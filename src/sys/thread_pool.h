#pragma once
// The worker pool: short blocking jobs (file-system calls, parsing, hashing) run off the script
// threads. Tasks are intrusive nodes embedded in their owner's record, so scheduling never allocates,
// never fails and never blocks. Workers start on demand up to a maximum, sleep on a futex word when
// idle, keep a 256-slot ring each and steal from one another. Only `wait_for_all` takes a lock.

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/unfair_lock.h"
#include "sys/locks.h"

namespace kiv {

struct ThreadPoolTask {
    ThreadPoolTask* next = nullptr;                    // owned by the pool while queued
    void (*callback)(ThreadPoolTask* task) = nullptr;  // called once, on a worker
};

struct ThreadPoolBatch {
    uint64_t len = 0;
    ThreadPoolTask* head = nullptr;
    ThreadPoolTask* tail = nullptr;

    static ThreadPoolBatch from(ThreadPoolTask* task) { return task ? ThreadPoolBatch{1, task, task} : ThreadPoolBatch{}; }
    // Appends `other` after this batch's tasks.
    void push(ThreadPoolBatch other);
};

// Where idle workers and the joiner sleep: 0 empty, 1 waiting, 2 notified, 3 shutdown.
class PoolEvent {
public:
    void wait();
    void notify();
    void shutdown();

private:
    void wake(uint32_t release_with, uint32_t count);
    std::atomic<uint32_t> state_{0};
    // Waiters still looking before they sleep: a notification they will see needs no futex wake.
    std::atomic<uint32_t> looking_{0};
};

// A multi-producer stack of task lists with one consumer at a time.
class PoolQueue {
public:
    // Pushes the linked list head..tail (tail's `next` is overwritten).
    void push(ThreadPoolTask* head, ThreadPoolTask* tail);
    bool is_empty() const { return stack_.load(std::memory_order_relaxed) == 0; }

private:
    friend class PoolRingBuffer;
    friend struct PoolWorker;
    static constexpr uintptr_t has_cache = 1, consuming = 2, pointer_mask = ~uintptr_t(3);

    bool try_acquire_consumer(ThreadPoolTask*& consumer);
    void release_consumer(ThreadPoolTask* consumer);
    ThreadPoolTask* pop(ThreadPoolTask*& consumer);

    std::atomic<uintptr_t> stack_{0};
    ThreadPoolTask* cache_ = nullptr;  // touched only by the consumer holding the queue
};

// A worker's own ring of tasks: only the owner pushes; the owner and thieves take from `head`.
class PoolRingBuffer {
public:
    static constexpr uint32_t capacity = 256;

    struct Stolen {
        ThreadPoolTask* task;
        bool pushed;  // tasks were left in the ring
    };

    // Puts the list head..(null) into the ring; when the ring is full, moves its older half plus the
    // rest of the list out and returns them (linked, terminated) for the overflow queue.
    bool push(ThreadPoolTask*& list_head, ThreadPoolTask*& list_tail);
    ThreadPoolTask* pop();
    // Moves up to 256 tasks of the queue into this (empty) ring and returns one more.
    std::optional<Stolen> consume(PoolQueue& queue);
    // Takes half (rounded up) of another ring into this (empty) ring and returns one of them.
    std::optional<Stolen> steal(PoolRingBuffer& other);

    uint32_t size() const {
        return tail_.load(std::memory_order_acquire) - head_.load(std::memory_order_acquire);
    }

private:
    std::atomic<uint32_t> head_{0};
    std::atomic<uint32_t> tail_{0};
    std::array<std::atomic<ThreadPoolTask*>, capacity> slots_{};
};

class ThreadPool;

// One per worker thread, on that thread's own stack for its whole life.
struct PoolWorker {
    PoolWorker* next = nullptr;    // the worker registered before this one
    PoolWorker* target = nullptr;  // steal cursor; null starts again from the newest worker
    PoolEvent join_event;
    PoolQueue run_queue;   // overflow of the ring
    PoolQueue idle_queue;  // tasks to run on this worker when it next runs out of work
    PoolRingBuffer run_buffer;
    ThreadPool* pool = nullptr;

    std::optional<PoolRingBuffer::Stolen> pop();
    void drain_idle_queue();
};

class ThreadPool {
public:
    static constexpr uint32_t global_stack_size = 4 * 1024 * 1024;

    // A private pool; both values are raised to at least 1. No worker starts until work arrives.
    ThreadPool(uint32_t stack_size, uint32_t max_threads);
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;
    // A private pool that was not deinitialised yet is deinitialised here.
    ~ThreadPool();

    // The process-wide pool, built on first use and never torn down.
    static ThreadPool& global();

    // One task on the process-wide pool.
    static void schedule(ThreadPoolTask* task);
    // One task on the process-wide pool that may wait until the calling worker has nothing else to
    // run (work whose result nobody waits for); from any other thread, the same as `schedule`. Not
    // counted by `wait_for_all`.
    static void schedule_when_idle(ThreadPoolTask* task);
    // From one of this pool's workers the batch goes into that worker's ring; otherwise onto the
    // shared queue. An empty batch changes nothing.
    void schedule_batch(ThreadPoolBatch batch);
    // Always onto the shared queue.
    void schedule_batch_shared(ThreadPoolBatch batch);

    // Wakes an idle worker or starts one; `is_waking` only from the waking worker.
    void notify(bool is_waking);
    // Starts workers at once until `count` (at most `max_threads`) exist.
    void warm(uint16_t count);
    // Returns when every scheduled task has finished. Never call it from one of this pool's workers.
    void wait_for_all();
    // For private pools: after shutdown no worker starts and queued tasks are never run.
    void shutdown();
    // Shuts down and waits until every worker has left. Safe to call twice.
    void deinit();

    // Prints "[threadpool <label>] ..." to standard error when KIV_THREADPOOL_STATS is set.
    void report_stats(std::string_view label);
    // KIV_THREADPOOL_STATS present in the environment (any value), read once per process.
    static bool stats_enabled();

    // The calling thread's worker record, null on threads that are not pool workers.
    static PoolWorker* current_worker();

    uint32_t max_threads() const { return max_threads_; }
    uint32_t stack_size() const { return stack_size_; }
    uint32_t spawned_count() const;
    uint32_t idle_count() const;
    uint64_t pending_count() const { return pending_.load(std::memory_order_acquire); }

    // The sync word's fields, public for tests and assertions.
    struct Sync {
        uint32_t idle;
        uint32_t spawned;
        bool notified;
        uint32_t state;  // 0 pending, 1 signaled, 2 waking, 3 shutdown
        static Sync decode(uint32_t word);
        uint32_t encode() const;
    };
    Sync sync_state() const { return Sync::decode(sync_.load(std::memory_order_acquire)); }

private:
    struct GlobalTag {};
    explicit ThreadPool(GlobalTag);
    friend struct PoolWorker;

    static void* worker_main(void* pool);
    void run_worker();
    // Returns the new waking flag, or nullopt on shutdown.
    std::optional<bool> wait_for_work(bool is_waking);
    void notify_slow(bool is_waking);
    bool start_worker_thread();
    void unregister(PoolWorker* worker);
    void task_finished();

    PoolQueue run_queue_;
    std::atomic<PoolWorker*> threads_{nullptr};
    std::atomic<uint64_t> pending_{0};
    Condition idle_cond_;
    plat::UnfairLock idle_lock_;

    std::atomic<uint64_t> idle_ns_{0};
    std::atomic<uint64_t> busy_ns_{0};
    std::atomic<uint64_t> tasks_run_{0};
    std::atomic<uint64_t> sleeps_{0};
    std::atomic<uint64_t> last_report_ns_{0};

    uint32_t stack_size_;
    uint32_t max_threads_;
    std::atomic<uint32_t> sync_{0};
    PoolEvent idle_event_;
    PoolEvent join_event_;
    bool stack_check_ = true;
    bool deinitialised_ = false;
};

// The worker count of the process-wide pool, worked out once: UV_THREADPOOL_SIZE, else GOMAXPROCS,
// else the processor count; clamped to 2..1,024.
uint16_t cpu_count_for_pool();

namespace thread_pool_detail {
// One environment value: trimmed of " \t\n\f\r", an optional "+", decimal digits with "_" allowed
// between them. Nothing when invalid, 65,536 or more, or below 2; 1,024 or more gives 1,024.
std::optional<uint16_t> parse_pool_size(std::string_view value);
// The choice behind cpu_count_for_pool, without the cache.
uint16_t pool_size_from(std::optional<std::string_view> uv_threadpool_size,
                        std::optional<std::string_view> gomaxprocs, unsigned processor_cores);
}  // namespace thread_pool_detail

}  // namespace kiv
