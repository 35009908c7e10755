#include "sys/thread_pool.h"

#include <mimalloc.h>

#include <algorithm>
#include <cstdio>
#include <new>

#include "base/panic.h"
#include "base/shared_heap.h"
#include "platform/clock.h"
#include "platform/thread.h"
#include "sys/env_switches.h"
#include "sys/output.h"
#include "sys/stack_check.h"

namespace kiv {
namespace {

thread_local PoolWorker* current_worker_pointer = nullptr;

// Numbers worker threads across every pool, for their names.
std::atomic<uint32_t> worker_number{0};

constexpr uint64_t long_sleep_ns = 10'000'000'000ULL;
constexpr uint64_t idle_spin_ns = 50'000;

// Statistics use the real monotonic clock, never the test runner's fake timers.
uint64_t monotonic_ns() { return plat::clock_uptime_raw_ns(); }

// An idle worker hands its allocator caches back, and destroys the heaps of its trees that other
// threads let go; the collection is not forced. (mimalloc 2.0 has no per-thread "belongs to a pool"
// hint, so there is nothing to tell it at thread start.)
void release_thread_allocator_memory()
{
    destroy_handed_back_heaps();
    mi_heap_collect(mi_heap_get_default(), false);
}

// Sync word layout.
constexpr uint32_t idle_bits = 14;
constexpr uint32_t count_mask = (1u << idle_bits) - 1;  // 0x3fff
constexpr uint32_t spawned_shift = 14;
constexpr uint32_t notified_bit = 1u << 29;
constexpr uint32_t state_shift = 30;
constexpr uint32_t one_spawned = 1u << spawned_shift;

enum SyncState : uint32_t { pending = 0, signaled = 1, waking = 2, shutdown_state = 3 };

inline uint32_t idle_of(uint32_t word) { return word & count_mask; }
inline uint32_t spawned_of(uint32_t word) { return (word >> spawned_shift) & count_mask; }
inline bool notified_of(uint32_t word) { return (word & notified_bit) != 0; }
inline uint32_t state_of(uint32_t word) { return word >> state_shift; }
inline uint32_t with_state(uint32_t word, uint32_t state) {
    return (word & ~(3u << state_shift)) | (state << state_shift);
}

}  // namespace

// ThreadPoolBatch ---------------------------------------------------------------------------------

void ThreadPoolBatch::push(ThreadPoolBatch other) {
    if (other.len == 0) return;
    if (len == 0) {
        *this = other;
        return;
    }
    tail->next = other.head;
    tail = other.tail;
    len += other.len;
}

// PoolEvent ---------------------------------------------------------------------------------------

namespace {
constexpr uint32_t event_empty = 0, event_waiting = 1, event_notified = 2, event_shutdown = 3;
}

void PoolEvent::wait() {
    uint32_t acquire_with = event_empty;
    bool slept_long = false;
    uint32_t state = state_.load(std::memory_order_relaxed);
    // A worker that has just run a task looks for the next one a little while before it sleeps:
    // waking a sleeping thread costs tens of microseconds on a virtual machine, and a caller that
    // hands the pool one request after another (a stream's writes) would wait that long for each.
    if (state == event_empty || state == event_waiting) {
        looking_.fetch_add(1, std::memory_order_seq_cst);
        uint64_t until = plat::clock_uptime_raw_ns() + idle_spin_ns;
        for (unsigned turn = 1; state == event_empty || state == event_waiting; turn++) {
            __builtin_ia32_pause();
            state = state_.load(std::memory_order_relaxed);
            if (turn % 64 == 0 && plat::clock_uptime_raw_ns() > until)
                break;
        }
        // A notify that still counted this waiter as looking woke no one: the state read after
        // leaving the count sees its notification.
        looking_.fetch_sub(1, std::memory_order_seq_cst);
        state = state_.load(std::memory_order_seq_cst);
        // Another worker may have gone to sleep on the event while this one looked: taking the
        // notification leaves the event "waiting", so the next notify still wakes a sleeper.
        acquire_with = event_waiting;
    }
    for (;;) {
        if (state == event_shutdown) {
            std::atomic_thread_fence(std::memory_order_acquire);
            return;
        }
        if (state == event_notified) {
            if (state_.compare_exchange_weak(state, acquire_with, std::memory_order_acquire, std::memory_order_relaxed))
                return;
            continue;
        }
        if (state != event_waiting) {
            if (!state_.compare_exchange_weak(state, event_waiting, std::memory_order_relaxed, std::memory_order_relaxed))
                continue;
        }
        if (!slept_long) {
            if (Futex::timed_wait(&state_, event_waiting, true, long_sleep_ns)) {
                release_thread_allocator_memory();
                slept_long = true;
            }
        } else {
            Futex::wait(&state_, event_waiting);
        }
        // Other sleepers may share this event: consume with "waiting" so a later notify still wakes one.
        acquire_with = event_waiting;
        state = state_.load(std::memory_order_relaxed);
    }
}

void PoolEvent::wake(uint32_t release_with, uint32_t count) {
    uint32_t previous = state_.exchange(release_with, std::memory_order_seq_cst);
    // Shutdown wakes every sleeper whatever it replaces: a notification not yet taken woke only
    // one of them, and the others would sleep on through the shutdown.
    if (release_with == event_shutdown) {
        if (previous != event_shutdown) Futex::wake(&state_, count);
        return;
    }
    if (previous != event_waiting) return;
    // One notification is taken by one waiter: one that is still looking takes it without a wake.
    if (looking_.load(std::memory_order_seq_cst) != 0) return;
    Futex::wake(&state_, count);
}

void PoolEvent::notify() { wake(event_notified, 1); }

void PoolEvent::shutdown() { wake(event_shutdown, UINT32_MAX); }

// PoolQueue ---------------------------------------------------------------------------------------

void PoolQueue::push(ThreadPoolTask* head, ThreadPoolTask* tail) {
    uintptr_t stack = stack_.load(std::memory_order_relaxed);
    for (;;) {
        tail->next = reinterpret_cast<ThreadPoolTask*>(stack & pointer_mask);
        uintptr_t next = reinterpret_cast<uintptr_t>(head) | (stack & ~pointer_mask);
        if (stack_.compare_exchange_weak(stack, next, std::memory_order_release, std::memory_order_relaxed)) return;
    }
}

bool PoolQueue::try_acquire_consumer(ThreadPoolTask*& consumer) {
    uintptr_t stack = stack_.load(std::memory_order_relaxed);
    for (;;) {
        if (stack & consuming) return false;  // another consumer holds it
        if ((stack & (has_cache | pointer_mask)) == 0) return false;  // empty
        // Take the pushed stack too, unless the previous consumer left a cache to finish first.
        uintptr_t next = stack | has_cache | consuming;
        if (!(stack & has_cache)) next &= ~pointer_mask;
        if (stack_.compare_exchange_weak(stack, next, std::memory_order_acquire, std::memory_order_relaxed)) {
            consumer = cache_ ? cache_ : reinterpret_cast<ThreadPoolTask*>(stack & pointer_mask);
            return true;
        }
    }
}

void PoolQueue::release_consumer(ThreadPoolTask* consumer) {
    uintptr_t remove = consuming;
    if (!consumer) remove |= has_cache;
    cache_ = consumer;
    stack_.fetch_sub(remove, std::memory_order_release);
}

ThreadPoolTask* PoolQueue::pop(ThreadPoolTask*& consumer) {
    if (ThreadPoolTask* task = consumer) {
        consumer = task->next;
        return task;
    }
    uintptr_t stack = stack_.load(std::memory_order_relaxed);
    if ((stack & pointer_mask) == 0) return nullptr;
    stack = stack_.exchange(has_cache | consuming, std::memory_order_acquire);
    auto* task = reinterpret_cast<ThreadPoolTask*>(stack & pointer_mask);
    consumer = task->next;
    return task;
}

// PoolRingBuffer ----------------------------------------------------------------------------------

bool PoolRingBuffer::push(ThreadPoolTask*& list_head, ThreadPoolTask*& list_tail) {
    uint32_t head = head_.load(std::memory_order_relaxed);
    uint32_t tail = tail_.load(std::memory_order_relaxed);  // only the owner writes it
    for (;;) {
        uint32_t size = tail - head;
        if (size < capacity) {
            ThreadPoolTask* task = list_head;
            for (; size < capacity && task; size++) {
                ThreadPoolTask* next = task->next;
                slots_[tail % capacity].store(task, std::memory_order_relaxed);
                tail++;
                task = next;
            }
            tail_.store(tail, std::memory_order_release);
            if (!task) return true;
            list_head = task;
            __builtin_ia32_pause();
            head = head_.load(std::memory_order_relaxed);
            continue;
        }

        // Full: move the older half out, so later pushes and pops still find room in the ring.
        uint32_t migrate = size / 2;
        if (!head_.compare_exchange_weak(head, head + migrate, std::memory_order_acquire, std::memory_order_relaxed))
            continue;
        ThreadPoolTask* first = slots_[head % capacity].load(std::memory_order_relaxed);
        ThreadPoolTask* last = first;
        for (uint32_t i = 1; i < migrate; i++) {
            ThreadPoolTask* task = slots_[(head + i) % capacity].load(std::memory_order_relaxed);
            last->next = task;
            last = task;
        }
        last->next = list_head;
        list_tail->next = nullptr;
        list_head = first;
        return false;
    }
}

ThreadPoolTask* PoolRingBuffer::pop() {
    uint32_t head = head_.load(std::memory_order_relaxed);
    uint32_t tail = tail_.load(std::memory_order_relaxed);
    for (;;) {
        if (tail == head) return nullptr;
        if (head_.compare_exchange_weak(head, head + 1, std::memory_order_acquire, std::memory_order_relaxed))
            return slots_[head % capacity].load(std::memory_order_relaxed);
    }
}

std::optional<PoolRingBuffer::Stolen> PoolRingBuffer::consume(PoolQueue& queue) {
    ThreadPoolTask* consumer = nullptr;
    if (!queue.try_acquire_consumer(consumer)) return std::nullopt;

    uint32_t tail = tail_.load(std::memory_order_relaxed);
    uint32_t pushed = 0;
    for (; pushed < capacity; pushed++) {
        ThreadPoolTask* task = queue.pop(consumer);
        if (!task) break;
        slots_[(tail + pushed) % capacity].store(task, std::memory_order_relaxed);
    }
    ThreadPoolTask* task = queue.pop(consumer);
    if (!task) {
        if (pushed == 0) {
            queue.release_consumer(consumer);
            return std::nullopt;
        }
        pushed--;
        task = slots_[(tail + pushed) % capacity].load(std::memory_order_relaxed);
    }
    if (pushed > 0) tail_.store(tail + pushed, std::memory_order_release);
    queue.release_consumer(consumer);
    return Stolen{task, pushed > 0};
}

std::optional<PoolRingBuffer::Stolen> PoolRingBuffer::steal(PoolRingBuffer& other) {
    uint32_t tail = tail_.load(std::memory_order_relaxed);
    for (;; __builtin_ia32_pause()) {
        uint32_t other_head = other.head_.load(std::memory_order_acquire);
        uint32_t other_tail = other.tail_.load(std::memory_order_acquire);
        uint32_t other_size = other_tail - other_head;
        if (other_size > capacity) continue;  // the two reads raced with the owner
        uint32_t take = other_size - other_size / 2;
        if (take == 0) return std::nullopt;
        for (uint32_t i = 0; i < take; i++) {
            ThreadPoolTask* task = other.slots_[(other_head + i) % capacity].load(std::memory_order_relaxed);
            slots_[(tail + i) % capacity].store(task, std::memory_order_relaxed);
        }
        if (other.head_.compare_exchange_strong(other_head, other_head + take, std::memory_order_acq_rel,
                                                std::memory_order_relaxed)) {
            uint32_t pushed = take - 1;
            ThreadPoolTask* task = slots_[(tail + pushed) % capacity].load(std::memory_order_relaxed);
            if (pushed > 0) tail_.store(tail + pushed, std::memory_order_release);
            return Stolen{task, pushed > 0};
        }
    }
}

// PoolWorker --------------------------------------------------------------------------------------

std::optional<PoolRingBuffer::Stolen> PoolWorker::pop() {
    if (ThreadPoolTask* task = run_buffer.pop()) return PoolRingBuffer::Stolen{task, false};
    if (auto stolen = run_buffer.consume(run_queue)) return stolen;
    if (auto stolen = run_buffer.consume(pool->run_queue_)) return stolen;

    uint32_t attempts = spawned_of(pool->sync_.load(std::memory_order_relaxed));
    for (; attempts > 0; attempts--) {
        // This worker registered before its first pop, so the list is never empty here.
        PoolWorker* victim = target ? target : pool->threads_.load(std::memory_order_acquire);
        if (!victim) return std::nullopt;
        target = victim->next;
        // Its overflow queue first: the victim itself looks there last.
        if (auto stolen = run_buffer.consume(victim->run_queue)) return stolen;
        if (victim == this) continue;
        if (auto stolen = run_buffer.steal(victim->run_buffer)) return stolen;
    }
    return std::nullopt;
}

// Runs every task of the idle queue, including tasks pushed while it drains. The consumer is released
// before each callback, since a callback may push onto the same queue.
void PoolWorker::drain_idle_queue() {
    for (;;) {
        ThreadPoolTask* consumer = nullptr;
        if (!idle_queue.try_acquire_consumer(consumer)) return;
        ThreadPoolTask* task = idle_queue.pop(consumer);
        idle_queue.release_consumer(consumer);
        if (!task) return;
        task->callback(task);
    }
}

// ThreadPool --------------------------------------------------------------------------------------

ThreadPool::Sync ThreadPool::Sync::decode(uint32_t word) {
    return Sync{idle_of(word), spawned_of(word), notified_of(word), state_of(word)};
}

uint32_t ThreadPool::Sync::encode() const {
    return (idle & count_mask) | ((spawned & count_mask) << spawned_shift) | (notified ? notified_bit : 0) |
           (state << state_shift);
}

ThreadPool::ThreadPool(uint32_t stack_size, uint32_t max_threads)
    : stack_size_(std::max<uint32_t>(stack_size, 1)),
      // The sync word counts workers in 14 bits; a larger maximum would wrap to a smaller one.
      max_threads_(std::clamp<uint32_t>(max_threads, 1, count_mask)) {
    if (stats_enabled()) last_report_ns_.store(monotonic_ns(), std::memory_order_relaxed);
}

ThreadPool::ThreadPool(GlobalTag)
    : ThreadPool(global_stack_size, std::max<uint32_t>(cpu_count_for_pool(), 1)) {}

ThreadPool::~ThreadPool() { deinit(); }

ThreadPool& ThreadPool::global() {
    // Static storage without a destructor: the process-wide pool is never shut down.
    alignas(ThreadPool) static unsigned char storage[sizeof(ThreadPool)];
    static ThreadPool* pool = new (storage) ThreadPool(GlobalTag{});
    return *pool;
}

PoolWorker* ThreadPool::current_worker() { return current_worker_pointer; }

uint32_t ThreadPool::spawned_count() const { return spawned_of(sync_.load(std::memory_order_acquire)); }

uint32_t ThreadPool::idle_count() const { return idle_of(sync_.load(std::memory_order_acquire)); }

void ThreadPool::schedule(ThreadPoolTask* task) {
    ThreadPool& pool = global();
    pool.pending_.fetch_add(1, std::memory_order_relaxed);
    pool.run_queue_.push(task, task);
    pool.notify(false);
}

void ThreadPool::schedule_when_idle(ThreadPoolTask* task) {
    PoolWorker* worker = current_worker_pointer;
    if (!worker || worker->pool != &global()) return schedule(task);
    // Drained by this worker alone, before it next sleeps or leaves.
    worker->idle_queue.push(task, task);
}

void ThreadPool::schedule_batch(ThreadPoolBatch batch) {
    if (batch.len == 0) return;
    pending_.fetch_add(batch.len, std::memory_order_relaxed);
    ThreadPoolTask* head = batch.head;
    ThreadPoolTask* tail = batch.tail;
    tail->next = nullptr;
    PoolWorker* worker = current_worker_pointer;
    if (worker && worker->pool == this) {
        if (!worker->run_buffer.push(head, tail)) worker->run_queue.push(head, tail);
    } else {
        run_queue_.push(head, tail);
    }
    notify(false);
}

void ThreadPool::schedule_batch_shared(ThreadPoolBatch batch) {
    if (batch.len == 0) return;
    pending_.fetch_add(batch.len, std::memory_order_relaxed);
    run_queue_.push(batch.head, batch.tail);
    notify(false);
}

void ThreadPool::notify(bool is_waking) {
    // Schedulers skip the slow path while a notification is already posted.
    if (!is_waking && notified_of(sync_.load(std::memory_order_relaxed))) return;
    notify_slow(is_waking);
}

void ThreadPool::notify_slow(bool is_waking) {
    uint32_t max = max_threads_ & count_mask;
    uint32_t sync = sync_.load(std::memory_order_relaxed);
    while (state_of(sync) != shutdown_state) {
        bool can_wake = is_waking || state_of(sync) == pending;
        uint32_t next = sync | notified_bit;
        if (can_wake && idle_of(sync) > 0) {
            next = with_state(next, signaled);
        } else if (can_wake && spawned_of(sync) < max) {
            next = with_state(next, signaled) + one_spawned;
        } else if (is_waking) {
            next = with_state(next, pending);  // nobody to hand the waking role to
        } else if (notified_of(sync)) {
            return;
        }
        // Release: pushes onto the queues happen before a worker observes the notification.
        if (!sync_.compare_exchange_weak(sync, next, std::memory_order_release, std::memory_order_relaxed)) continue;
        if (can_wake && idle_of(sync) > 0) {
            idle_event_.notify();
        } else if (can_wake && spawned_of(sync) < max) {
            start_worker_thread();
        }
        return;
    }
}

bool ThreadPool::start_worker_thread() {
    if (plat::start_detached_thread(stack_size_, worker_main, this) == 0) return true;
    unregister(nullptr);
    // With no worker left, the posted notification would stop every later schedule from trying to
    // start one: withdraw it so the next schedule tries again.
    uint32_t sync = sync_.load(std::memory_order_relaxed);
    while (spawned_of(sync) == 0 && state_of(sync) == signaled) {
        uint32_t next = with_state(sync & ~notified_bit, pending);
        if (sync_.compare_exchange_weak(sync, next, std::memory_order_acq_rel, std::memory_order_relaxed)) break;
    }
    return false;
}

void ThreadPool::unregister(PoolWorker*) {
    // Acquire-release: the joiner, woken by the last worker, must see every worker's earlier accesses.
    uint32_t old = sync_.fetch_sub(one_spawned, std::memory_order_acq_rel);
    // The last worker to leave wakes the joiner, which starts the exit chain.
    if (state_of(old) == shutdown_state && spawned_of(old) == 1) join_event_.notify();
}

void ThreadPool::warm(uint16_t count) {
    uint32_t limit = std::min<uint32_t>(count, max_threads_ & count_mask);
    uint32_t sync = sync_.load(std::memory_order_relaxed);
    while (spawned_of(sync) < limit && state_of(sync) != shutdown_state) {
        if (!sync_.compare_exchange_weak(sync, sync + one_spawned, std::memory_order_release, std::memory_order_relaxed))
            continue;
        if (plat::start_detached_thread(stack_size_, worker_main, this) != 0) {
            unregister(nullptr);
            return;
        }
        sync = sync_.load(std::memory_order_relaxed);
    }
}

std::optional<bool> ThreadPool::wait_for_work(bool is_waking) {
    bool is_idle = false;
    uint32_t sync = sync_.load(std::memory_order_relaxed);
    for (;;) {
        if (state_of(sync) == shutdown_state) return std::nullopt;
        if (notified_of(sync)) {
            // Consume the notification; the worker that turns "signaled" into "waking" takes the role.
            uint32_t next = sync & ~notified_bit;
            if (is_idle) next -= 1;
            if (state_of(sync) == signaled) next = with_state(next, waking);
            if (sync_.compare_exchange_weak(sync, next, std::memory_order_acquire, std::memory_order_relaxed))
                return is_waking || state_of(sync) == signaled;
            continue;
        }
        if (!is_idle) {
            uint32_t next = sync + 1;
            if (is_waking) next = with_state(next, pending);
            if (sync_.compare_exchange_weak(sync, next, std::memory_order_relaxed, std::memory_order_relaxed)) {
                is_waking = false;
                is_idle = true;
            }
            continue;
        }
        if (PoolWorker* worker = current_worker_pointer) worker->drain_idle_queue();
        if (stats_enabled()) sleeps_.fetch_add(1, std::memory_order_relaxed);
        idle_event_.wait();
        sync = sync_.load(std::memory_order_relaxed);
    }
}

void ThreadPool::task_finished() {
    if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        // Taking the lock orders this with a waiter that has just seen a non-zero count.
        idle_lock_.lock();
        idle_lock_.unlock();
        // Every waiter is woken: more than one thread may be waiting for the pool to drain.
        idle_cond_.broadcast();
    }
}

void* ThreadPool::worker_main(void* pool) {
    static_cast<ThreadPool*>(pool)->run_worker();
    return nullptr;
}

void ThreadPool::run_worker() {
    char name[100];
    uint32_t number = worker_number.fetch_add(1, std::memory_order_relaxed);
    int length = snprintf(name, sizeof(name), "Kiv Pool %u", number);
    plat::set_current_thread_name(length > 0 && static_cast<size_t>(length) < sizeof(name) ? name : "Kiv Pool");

    Output::init_thread_source();
    if (stack_check_) StackCheck::configure_thread();

    PoolWorker self;
    self.pool = this;
    current_worker_pointer = &self;
    PoolWorker* head = threads_.load(std::memory_order_relaxed);
    do {
        self.next = head;
    } while (!threads_.compare_exchange_weak(head, &self, std::memory_order_release, std::memory_order_relaxed));

    const bool stats = stats_enabled();
    bool is_waking = false;
    for (;;) {
        uint64_t idle_start = stats ? monotonic_ns() : 0;
        std::optional<bool> woken = wait_for_work(is_waking);
        if (stats) idle_ns_.fetch_add(monotonic_ns() - idle_start, std::memory_order_relaxed);
        if (!woken) break;
        is_waking = *woken;

        while (auto found = self.pop()) {
            if (found->pushed || is_waking) notify(is_waking);
            is_waking = false;
            ThreadPoolTask* task = found->task;
            if (stats) {
                uint64_t start = monotonic_ns();
                task->callback(task);
                busy_ns_.fetch_add(monotonic_ns() - start, std::memory_order_relaxed);
                tasks_run_.fetch_add(1, std::memory_order_relaxed);
            } else {
                task->callback(task);
            }
            task_finished();
        }
        Output::flush();
        self.drain_idle_queue();
    }

    // Leaving: after unregistering, the pool record may be gone; only our own record is touched.
    self.drain_idle_queue();
    unregister(&self);
    self.join_event.wait();
    if (self.next) self.next->join_event.notify();
    current_worker_pointer = nullptr;
}

void ThreadPool::wait_for_all() {
    PoolWorker* worker = current_worker_pointer;
    if (worker && worker->pool == this)
        panic_with_message("ThreadPool::wait_for_all called from one of the pool's own workers");
    idle_lock_.lock();
    while (pending_.load(std::memory_order_acquire) != 0) idle_cond_.wait(idle_lock_);
    idle_lock_.unlock();
}

void ThreadPool::shutdown() {
    uint32_t sync = sync_.load(std::memory_order_relaxed);
    while (state_of(sync) != shutdown_state) {
        // Keeps `spawned`, clears `idle`, posts a notification and sets the state.
        uint32_t next = (sync & (count_mask << spawned_shift)) | (sync & (1u << 28)) | notified_bit |
                        (shutdown_state << state_shift);
        if (sync_.compare_exchange_weak(sync, next, std::memory_order_acq_rel, std::memory_order_relaxed)) {
            if (idle_of(sync) > 0) idle_event_.shutdown();
            return;
        }
    }
}

void ThreadPool::deinit() {
    if (deinitialised_) return;
    deinitialised_ = true;
    shutdown();
    uint32_t sync = sync_.load(std::memory_order_acquire);
    if (!(state_of(sync) == shutdown_state && spawned_of(sync) == 0)) join_event_.wait();
    // Start the exit chain: the newest worker wakes the one registered before it, and so on.
    if (PoolWorker* newest = threads_.exchange(nullptr, std::memory_order_acquire)) newest->join_event.notify();
}

bool ThreadPool::stats_enabled() {
    static const bool enabled = [] {
        env_switch::StringSwitch variable("KIV_THREADPOOL_STATS");
        return variable.get().has_value();
    }();
    return enabled;
}

void ThreadPool::report_stats(std::string_view label) {
    if (!stats_enabled()) return;
    uint64_t now = monotonic_ns();
    uint64_t idle = idle_ns_.exchange(0, std::memory_order_relaxed);
    uint64_t busy = busy_ns_.exchange(0, std::memory_order_relaxed);
    uint64_t tasks = tasks_run_.exchange(0, std::memory_order_relaxed);
    uint64_t sleeps = sleeps_.exchange(0, std::memory_order_relaxed);
    uint64_t last = last_report_ns_.exchange(now, std::memory_order_relaxed);
    uint32_t workers = spawned_count();

    double util = busy + idle == 0 ? 0.0 : static_cast<double>(busy) / static_cast<double>(busy + idle) * 100.0;
    double wall = 0.0, eff_cpus = 0.0;
    if (last != 0 && last != now) {
        uint64_t wall_ns = now - last;
        wall = static_cast<double>(wall_ns) / 1e9;
        eff_cpus = static_cast<double>(busy) / static_cast<double>(wall_ns);
    }
    Output::write_fmt(false,
                      "[threadpool %.*s] workers=%u tasks=%llu wall=%.3fs busy=%.3fs idle=%.3fs util=%.1f%% "
                      "eff_cpus=%.2f sleeps=%llu\n",
                      static_cast<int>(label.size()), label.data(), workers, static_cast<unsigned long long>(tasks),
                      wall, static_cast<double>(busy) / 1e9, static_cast<double>(idle) / 1e9, util, eff_cpus,
                      static_cast<unsigned long long>(sleeps));
}

// cpu_count_for_pool ------------------------------------------------------------------------------

namespace thread_pool_detail {

std::optional<uint16_t> parse_pool_size(std::string_view value) {
    auto is_trimmed = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; };
    while (!value.empty() && is_trimmed(value.front())) value.remove_prefix(1);
    while (!value.empty() && is_trimmed(value.back())) value.remove_suffix(1);
    if (!value.empty() && value.front() == '+') value.remove_prefix(1);
    if (value.empty() || value.front() == '_' || value.back() == '_') return std::nullopt;
    uint32_t number = 0;
    for (char c : value) {
        if (c == '_') continue;
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + static_cast<uint32_t>(c - '0');
        if (number > UINT16_MAX) return std::nullopt;
    }
    if (number < 2) return std::nullopt;
    return static_cast<uint16_t>(std::min<uint32_t>(number, 1024));
}

uint16_t pool_size_from(std::optional<std::string_view> uv_threadpool_size, std::optional<std::string_view> gomaxprocs,
                        unsigned processor_cores) {
    std::optional<uint16_t> chosen;
    if (uv_threadpool_size) chosen = parse_pool_size(*uv_threadpool_size);
    if (!chosen && gomaxprocs) chosen = parse_pool_size(*gomaxprocs);
    uint32_t count = chosen ? *chosen : (processor_cores < 2 ? 1u : processor_cores);
    return static_cast<uint16_t>(std::clamp<uint32_t>(count, 2, 1024));
}

}  // namespace thread_pool_detail

uint16_t cpu_count_for_pool() {
    static const uint16_t count = [] {
        // Read straight from the process environment (through the cached switches): the pool may be
        // built before start-up has filled the environment map.
        env_switch::StringSwitch uv_threadpool_size("UV_THREADPOOL_SIZE");
        env_switch::StringSwitch gomaxprocs("GOMAXPROCS");
        return thread_pool_detail::pool_size_from(uv_threadpool_size.get(), gomaxprocs.get(),
                                                  plat::available_processor_count());
    }();
    return count;
}

}  // namespace kiv
