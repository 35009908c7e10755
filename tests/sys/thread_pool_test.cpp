#include "sys/thread_pool.h"
#include "sys/output.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <chrono>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace kiv;
using namespace std::chrono_literals;

namespace {

struct CountedTask {
    ThreadPoolTask task;
    std::atomic<int>* runs;
    static void run(ThreadPoolTask* t) {
        auto* self = reinterpret_cast<CountedTask*>(t);
        self->runs->fetch_add(1, std::memory_order_relaxed);
    }
};

// A task that owns itself and frees its record in the callback: the pool must not touch it after.
struct SelfFreeingTask {
    ThreadPoolTask task;
    std::atomic<int>* slot;
    static void run(ThreadPoolTask* t) {
        auto* self = reinterpret_cast<SelfFreeingTask*>(t);
        self->slot->fetch_add(1, std::memory_order_relaxed);
        delete self;
    }
};

struct ThreadInfo {
    std::string name;
    char state;
};

// Every thread of this process whose name starts with "Kiv Pool", from /proc.
std::vector<ThreadInfo> pool_threads() {
    std::vector<ThreadInfo> result;
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return result;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        // Threads may end while we read: plain reads, and a vanished thread is skipped.
        int fd = open((std::string("/proc/self/task/") + entry->d_name + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        char buffer[512];
        ssize_t got = read(fd, buffer, sizeof(buffer));
        close(fd);
        if (got <= 0) continue;
        std::string text(buffer, static_cast<size_t>(got));
        size_t open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 2 >= text.size()) continue;
        std::string name = text.substr(open + 1, close - open - 1);
        if (name.rfind("Kiv Pool", 0) == 0) result.push_back({name, text[close + 2]});
    }
    closedir(dir);
    return result;
}

template <typename Predicate>
bool eventually(Predicate predicate, std::chrono::milliseconds limit = 5000ms) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

ThreadPoolBatch chain(std::vector<ThreadPoolTask>& tasks) {
    ThreadPoolBatch batch;
    for (auto& t : tasks) batch.push(ThreadPoolBatch::from(&t));
    return batch;
}

}  // namespace

// Batches ----------------------------------------------------------------------------------------

TEST(ThreadPoolBatch, PushJoinsListsInOrder) {
    std::vector<ThreadPoolTask> a(3), b(2);
    ThreadPoolBatch first = chain(a), second = chain(b), empty;

    ThreadPoolBatch unchanged = first;
    unchanged.push(empty);
    EXPECT_EQ(unchanged.len, 3u);
    EXPECT_EQ(unchanged.tail, &a[2]);

    ThreadPoolBatch copy;
    copy.push(second);
    EXPECT_EQ(copy.len, 2u);
    EXPECT_EQ(copy.head, &b[0]);
    EXPECT_EQ(copy.tail, &b[1]);

    first.push(second);
    EXPECT_EQ(first.len, 5u);
    EXPECT_EQ(first.head, &a[0]);
    EXPECT_EQ(first.tail, &b[1]);
    std::vector<ThreadPoolTask*> walked;
    for (ThreadPoolTask* t = first.head; t; t = t == first.tail ? nullptr : t->next) walked.push_back(t);
    std::vector<ThreadPoolTask*> expected{&a[0], &a[1], &a[2], &b[0], &b[1]};
    EXPECT_EQ(walked, expected);
}

// Rings and queues -------------------------------------------------------------------------------

TEST(PoolRingBuffer, OverflowMovesTheOlderHalfAndTheRestOut) {
    auto ring = std::make_unique<PoolRingBuffer>();
    std::vector<ThreadPoolTask> tasks(300);
    ThreadPoolBatch batch = chain(tasks);
    batch.tail->next = nullptr;
    ThreadPoolTask* head = batch.head;
    ThreadPoolTask* tail = batch.tail;
    EXPECT_FALSE(ring->push(head, tail));
    EXPECT_EQ(ring->size(), 128u);
    // Overflow: tasks 0..127 then 256..299, terminated.
    std::vector<size_t> overflow;
    for (ThreadPoolTask* t = head; t; t = t->next) overflow.push_back(static_cast<size_t>(t - tasks.data()));
    ASSERT_EQ(overflow.size(), 172u);
    for (size_t i = 0; i < 128; i++) EXPECT_EQ(overflow[i], i);
    for (size_t i = 0; i < 44; i++) EXPECT_EQ(overflow[128 + i], 256 + i);
    EXPECT_EQ(tail, &tasks[299]);
    // The ring keeps 128..255, oldest first.
    for (size_t i = 128; i < 256; i++) EXPECT_EQ(ring->pop(), &tasks[i]);
    EXPECT_EQ(ring->pop(), nullptr);
}

TEST(PoolRingBuffer, StealTakesHalfRoundedUp) {
    struct Case {
        size_t held, taken;
    };
    for (Case c : {Case{5, 3}, Case{1, 1}, Case{2, 1}, Case{256, 128}, Case{0, 0}}) {
        auto victim = std::make_unique<PoolRingBuffer>();
        auto thief = std::make_unique<PoolRingBuffer>();
        std::vector<ThreadPoolTask> tasks(c.held);
        if (c.held) {
            ThreadPoolBatch batch = chain(tasks);
            batch.tail->next = nullptr;
            ThreadPoolTask* head = batch.head;
            ThreadPoolTask* tail = batch.tail;
            ASSERT_TRUE(victim->push(head, tail));
        }
        auto stolen = thief->steal(*victim);
        if (c.taken == 0) {
            EXPECT_FALSE(stolen.has_value());
            continue;
        }
        ASSERT_TRUE(stolen.has_value()) << c.held;
        EXPECT_EQ(stolen->pushed, c.taken > 1) << c.held;
        EXPECT_EQ(thief->size(), c.taken - 1) << c.held;
        EXPECT_EQ(victim->size(), c.held - c.taken) << c.held;
        EXPECT_EQ(stolen->task, &tasks[c.taken - 1]) << c.held;  // the newest of the stolen ones
    }
}

TEST(PoolRingBuffer, ConsumeMovesQueuedListsIntoTheRing) {
    auto ring = std::make_unique<PoolRingBuffer>();
    PoolQueue empty;
    EXPECT_FALSE(ring->consume(empty).has_value());
    std::vector<ThreadPoolTask> tasks(300);
    for (int i = 0; i < 300; i++)
        if (i % 100 != 99) tasks[i].next = &tasks[i + 1];
    // Three pushed lists of 100 (push overwrites each list's last `next`).
    PoolQueue linked;
    for (int list = 0; list < 3; list++) linked.push(&tasks[list * 100], &tasks[list * 100 + 99]);

    std::set<ThreadPoolTask*> seen;
    auto first = ring->consume(linked);
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(first->pushed);
    EXPECT_EQ(ring->size(), 256u);
    seen.insert(first->task);
    while (ThreadPoolTask* t = ring->pop()) seen.insert(t);
    while (auto more = ring->consume(linked)) {
        seen.insert(more->task);
        while (ThreadPoolTask* t = ring->pop()) seen.insert(t);
    }
    EXPECT_EQ(seen.size(), 300u);
    EXPECT_TRUE(linked.is_empty());
}

// Pool size --------------------------------------------------------------------------------------

TEST(CpuCountForPool, ParsesEnvironmentValues) {
    struct Case {
        const char* text;
        std::optional<uint16_t> expected;
    };
    const Case cases[] = {
        {"4", 4},
        {"  8\t\n", 8},
        {"\f\r16\r", 16},
        {"+6", 6},
        {"1_0", 10},
        {"1__2", 12},
        {"0004", 4},
        {"2", 2},
        {"1", std::nullopt},
        {"0", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"+", std::nullopt},
        {"-4", std::nullopt},
        {"_4", std::nullopt},
        {"4_", std::nullopt},
        {"+_4", std::nullopt},
        {"4x", std::nullopt},
        {"0x10", std::nullopt},
        {"4 4", std::nullopt},
        {"\v4", std::nullopt},  // vertical tab is not trimmed
        {"1023", 1023},
        {"1024", 1024},
        {"5000", 1024},
        {"65535", 1024},
        {"65536", std::nullopt},
        {"99999999999", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(thread_pool_detail::parse_pool_size(c.text), c.expected) << '"' << c.text << '"';
}

TEST(CpuCountForPool, ChoosesTheFirstValidSourceAndClamps) {
    using thread_pool_detail::pool_size_from;
    EXPECT_EQ(pool_size_from("6", "9", 32), 6);
    EXPECT_EQ(pool_size_from("1", "9", 32), 9);     // a value below 2 is ignored
    EXPECT_EQ(pool_size_from("abc", "x", 12), 12);  // both invalid: the cores
    EXPECT_EQ(pool_size_from(std::nullopt, std::nullopt, 1), 2);
    EXPECT_EQ(pool_size_from(std::nullopt, std::nullopt, 0), 2);
    EXPECT_EQ(pool_size_from(std::nullopt, std::nullopt, 4096), 1024);
    EXPECT_EQ(pool_size_from(std::nullopt, "2000", 4), 1024);
    uint16_t cached = cpu_count_for_pool();
    EXPECT_GE(cached, 2);
    EXPECT_LE(cached, 1024);
    EXPECT_EQ(cpu_count_for_pool(), cached);
}

// The pool ---------------------------------------------------------------------------------------

TEST(ThreadPool, EmptyBatchChangesNothing) {
    ThreadPool pool(256 * 1024, 2);
    pool.schedule_batch(ThreadPoolBatch{});
    pool.schedule_batch_shared(ThreadPoolBatch{});
    EXPECT_EQ(pool.pending_count(), 0u);
    EXPECT_EQ(pool.spawned_count(), 0u);
    EXPECT_FALSE(pool.sync_state().notified);
    pool.wait_for_all();
    pool.deinit();  // never started a worker: returns without waiting
}

TEST(ThreadPool, TasksFromManyThreadsRunExactlyOnce) {
    ThreadPool pool(512 * 1024, 4);
    constexpr int producers = 8, per_producer = 20'000;
    std::vector<std::atomic<int>> runs(producers * per_producer);
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; p++)
        threads.emplace_back([&, p] {
            for (int i = 0; i < per_producer; i++) {
                auto* task = new SelfFreeingTask{{nullptr, SelfFreeingTask::run}, &runs[p * per_producer + i]};
                if (i % 3 == 0)
                    pool.schedule_batch_shared(ThreadPoolBatch::from(&task->task));
                else
                    pool.schedule_batch(ThreadPoolBatch::from(&task->task));
            }
        });
    for (auto& t : threads) t.join();
    pool.wait_for_all();
    EXPECT_EQ(pool.pending_count(), 0u);
    for (size_t i = 0; i < runs.size(); i++) ASSERT_EQ(runs[i].load(), 1) << i;
    EXPECT_LE(pool.spawned_count(), 4u);
    EXPECT_GE(pool.spawned_count(), 1u);
    pool.deinit();
    EXPECT_EQ(pool.spawned_count(), 0u);
}

namespace {
// A task that, on a worker, schedules a batch of children into the same pool (the ring path).
struct FanOutTask {
    ThreadPoolTask task;
    ThreadPool* pool;
    std::vector<CountedTask>* children;
    bool was_worker = false;
    static void run(ThreadPoolTask* t) {
        auto* self = reinterpret_cast<FanOutTask*>(t);
        self->was_worker = ThreadPool::current_worker() != nullptr &&
                           ThreadPool::current_worker()->pool == self->pool;
        ThreadPoolBatch batch;
        for (auto& child : *self->children) batch.push(ThreadPoolBatch::from(&child.task));
        self->pool->schedule_batch(batch);
    }
};
}  // namespace

TEST(ThreadPool, BatchesFromInsideATaskOverflowTheRingAndAllRun) {
    ThreadPool pool(512 * 1024, 3);
    std::atomic<int> runs{0};
    std::vector<CountedTask> children(1000);
    for (auto& c : children) c = CountedTask{{nullptr, CountedTask::run}, &runs};
    FanOutTask parent{{nullptr, FanOutTask::run}, &pool, &children};
    pool.schedule_batch(ThreadPoolBatch::from(&parent.task));
    pool.wait_for_all();
    EXPECT_TRUE(parent.was_worker);
    EXPECT_EQ(runs.load(), 1000);

    // A large batch from outside the pool goes through the shared queue.
    runs = 0;
    ThreadPoolBatch batch;
    for (auto& c : children) batch.push(ThreadPoolBatch::from(&c.task));
    pool.schedule_batch(batch);
    pool.wait_for_all();
    EXPECT_EQ(runs.load(), 1000);
    EXPECT_EQ(ThreadPool::current_worker(), nullptr);
}

// Tasks handed over one at a time, each after the last has run, with gaps around the time an idle
// worker keeps looking for work before it sleeps: a notification lands while a worker looks, as it
// stops looking, and after it sleeps, with other workers asleep on the same event. A notification
// lost between them would leave the task (or the exit chain) waiting for a ten-second sleep to end.
TEST(ThreadPool, TasksHandedOverOneAtATimeRunWhateverTheGap) {
    ThreadPool pool(256 * 1024, 4);
    struct FlagTask {
        ThreadPoolTask task;
        std::atomic<bool> ran{false};
    };
    // Every worker started and asleep first.
    pool.warm(4);
    std::this_thread::sleep_for(20ms);
    const std::chrono::microseconds gaps[] = {0us, 10us, 40us, 48us, 50us, 52us, 60us, 100us, 1000us};
    FlagTask one;
    one.task.callback = [](ThreadPoolTask* raw) { reinterpret_cast<FlagTask*>(raw)->ran.store(true, std::memory_order_release); };
    for (int round = 0; round < 300; round++) {
        for (auto gap : gaps) {
            auto until = std::chrono::steady_clock::now() + gap;
            while (std::chrono::steady_clock::now() < until) {}
            one.ran.store(false, std::memory_order_relaxed);
            pool.schedule_batch(ThreadPoolBatch::from(&one.task));
            auto deadline = std::chrono::steady_clock::now() + 3s;
            while (!one.ran.load(std::memory_order_acquire))
                ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "round " << round << ", gap " << gap.count() << " us";
            pool.wait_for_all();
        }
    }
    // Shutting down wakes every idle worker, though the last notification may still stand untaken
    // (it woke one sleeper, not the others).
    auto started = std::chrono::steady_clock::now();
    pool.deinit();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
}

TEST(ThreadPool, WaitForAllFromSeveralThreads) {
    ThreadPool pool(512 * 1024, 2);
    std::atomic<int> runs{0};
    struct SlowTask {
        ThreadPoolTask task;
        std::atomic<int>* runs;
    };
    std::vector<SlowTask> tasks(20);
    for (auto& t : tasks) {
        t.runs = &runs;
        t.task.callback = [](ThreadPoolTask* raw) {
            std::this_thread::sleep_for(1ms);
            reinterpret_cast<SlowTask*>(raw)->runs->fetch_add(1);
        };
        pool.schedule_batch(ThreadPoolBatch::from(&t.task));
    }
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; i++) waiters.emplace_back([&] { pool.wait_for_all(); });
    for (auto& w : waiters) w.join();  // every waiter is woken, not only one
    EXPECT_EQ(runs.load(), 20);
}

TEST(ThreadPool, IdleWorkersSleepAndAreNamed) {
    ThreadPool pool(512 * 1024, 4);
    pool.warm(4);
    EXPECT_EQ(pool.spawned_count(), 4u);
    std::atomic<int> runs{0};
    std::vector<CountedTask> tasks(5000);
    for (auto& t : tasks) {
        t = CountedTask{{nullptr, CountedTask::run}, &runs};
        pool.schedule_batch(ThreadPoolBatch::from(&t.task));
    }
    pool.wait_for_all();
    EXPECT_EQ(runs.load(), 5000);

    // All four go idle, and none of them burns processor time while it waits.
    ASSERT_TRUE(eventually([&] { return pool.idle_count() == 4; }));
    ASSERT_TRUE(eventually([&] {
        auto threads = pool_threads();
        if (threads.size() < 4) return false;
        for (auto& t : threads)
            if (t.state != 'S') return false;
        return true;
    })) << "pool workers did not all sleep";

    std::set<std::string> names;
    for (auto& t : pool_threads()) {
        EXPECT_EQ(t.name.rfind("Kiv Pool ", 0), 0u) << t.name;
        names.insert(t.name);
    }
    EXPECT_GE(names.size(), 4u);  // numbered across pools: no two share a name
    pool.deinit();
}

TEST(ThreadPool, DeinitWakesSleepersAndEveryWorkerLeaves) {
    // Worker numbers never repeat, so this pool's threads are the names not seen before.
    std::set<std::string> before;
    for (auto& t : pool_threads()) before.insert(t.name);
    auto ours = [&] {
        size_t count = 0;
        for (auto& t : pool_threads()) count += before.count(t.name) == 0;
        return count;
    };
    {
        ThreadPool pool(512 * 1024, 3);
        pool.warm(3);
        ASSERT_TRUE(eventually([&] { return pool.idle_count() == 3; }));
        EXPECT_EQ(ours(), 3u);
        pool.deinit();
        EXPECT_EQ(pool.spawned_count(), 0u);
        EXPECT_EQ(pool.sync_state().state, 3u);
        pool.deinit();  // a second call does nothing
    }
    // Detached threads end right after the exit chain reaches them.
    EXPECT_TRUE(eventually([&] { return ours() == 0; }));
}

TEST(ThreadPool, AfterShutdownNoWorkerStarts) {
    ThreadPool pool(512 * 1024, 2);
    pool.shutdown();
    pool.warm(2);
    ThreadPoolTask task{nullptr, [](ThreadPoolTask*) {}};
    pool.schedule_batch(ThreadPoolBatch::from(&task));
    EXPECT_EQ(pool.spawned_count(), 0u);
    pool.deinit();
}

TEST(ThreadPool, GlobalPoolRunsScheduledTasks) {
    ThreadPool& pool = ThreadPool::global();
    EXPECT_EQ(&pool, &ThreadPool::global());
    EXPECT_EQ(pool.stack_size(), 4u * 1024 * 1024);
    EXPECT_EQ(pool.max_threads(), cpu_count_for_pool());
    std::atomic<int> runs{0};
    std::vector<CountedTask> tasks(1000);
    for (auto& t : tasks) {
        t = CountedTask{{nullptr, CountedTask::run}, &runs};
        ThreadPool::schedule(&t.task);
    }
    pool.wait_for_all();
    EXPECT_EQ(runs.load(), 1000);
}

// Work nobody waits for waits for the queuing worker to run dry and then runs there, also when it was
// queued by such work itself; queued from a thread outside the pool it runs as any task.
TEST(ThreadPool, TasksForWhenIdleRunOnTheWorkerThatQueuedThem) {
    struct IdleTask {
        ThreadPoolTask task;
        std::atomic<int>* runs;
        std::atomic<int>* foreign;
        std::thread::id owner;
        int chained;
        static void run(ThreadPoolTask* t) {
            std::unique_ptr<IdleTask> self(reinterpret_cast<IdleTask*>(t));
            if (self->owner != std::thread::id() && self->owner != std::this_thread::get_id()) self->foreign->fetch_add(1);
            if (self->chained > 0)
                ThreadPool::schedule_when_idle(&(new IdleTask{{nullptr, run}, self->runs, self->foreign, self->owner, self->chained - 1})->task);
            self->runs->fetch_add(1);
        }
    };
    struct Queuer {
        ThreadPoolTask task;
        std::atomic<int>* runs;
        std::atomic<int>* foreign;
        static void run(ThreadPoolTask* t) {
            auto* self = reinterpret_cast<Queuer*>(t);
            for (int i = 0; i < 4; i++)
                ThreadPool::schedule_when_idle(&(new IdleTask{{nullptr, IdleTask::run}, self->runs, self->foreign, std::this_thread::get_id(), 2})->task);
        }
    };
    std::atomic<int> runs{0}, foreign{0};
    std::vector<Queuer> queuers(8);
    for (auto& q : queuers) {
        q = Queuer{{nullptr, Queuer::run}, &runs, &foreign};
        ThreadPool::schedule(&q.task);
    }
    ThreadPool::schedule_when_idle(&(new IdleTask{{nullptr, IdleTask::run}, &runs, &foreign, std::thread::id(), 0})->task);
    // Each queuer's four tasks run three times each (two chained), and the outside one once.
    EXPECT_TRUE(eventually([&] { return runs.load() == 8 * 4 * 3 + 1; })) << runs.load();
    EXPECT_EQ(foreign.load(), 0);
    ThreadPool::global().wait_for_all();
}

TEST(ThreadPool, PrivatePoolLimitsAreRaisedToOne) {
    ThreadPool pool(0, 0);
    EXPECT_EQ(pool.stack_size(), 1u);
    EXPECT_EQ(pool.max_threads(), 1u);
}

TEST(ThreadPool, ReportStatsPrintsNothingWhenStatisticsAreOff) {
    if (ThreadPool::stats_enabled()) GTEST_SKIP() << "KIV_THREADPOOL_STATS is set for this run";
    ThreadPool pool(512 * 1024, 1);
    testing::internal::CaptureStderr();
    pool.report_stats("parse");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Statistics are read once per process, so they are checked in a child run of this test binary
// with KIV_THREADPOOL_STATS set to the empty string.
TEST(ThreadPoolStats, EmptyValueTurnsTheLineOn) {
    if (getenv("KIV_POOL_STATS_CHILD")) {
        ASSERT_TRUE(ThreadPool::stats_enabled());
        ThreadPool pool(512 * 1024, 2);
        std::this_thread::sleep_for(20ms);
        std::atomic<int> runs{0};
        std::vector<CountedTask> tasks(100);
        for (auto& t : tasks) {
            t = CountedTask{{nullptr, CountedTask::run}, &runs};
            pool.schedule_batch(ThreadPoolBatch::from(&t.task));
        }
        pool.wait_for_all();
        pool.report_stats("parse");
        pool.report_stats("link");
        Output::flush();
        pool.deinit();
        return;
    }
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(pipe_fds[1], 2);
        close(pipe_fds[0]);
        int null_fd = open("/dev/null", O_WRONLY);
        if (null_fd >= 0) dup2(null_fd, 1);
        setenv("KIV_THREADPOOL_STATS", "", 1);
        setenv("KIV_POOL_STATS_CHILD", "1", 1);
        execl("/proc/self/exe", "thread_pool_stats_child", "--gtest_filter=ThreadPoolStats.EmptyValueTurnsTheLineOn",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipe_fds[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t got; (got = read(pipe_fds[0], buffer, sizeof(buffer))) > 0;) output.append(buffer, size_t(got));
    close(pipe_fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;

    size_t parse = output.find("[threadpool parse] workers=");
    size_t link = output.find("[threadpool link] workers=");
    ASSERT_NE(parse, std::string::npos) << output;
    ASSERT_NE(link, std::string::npos) << output;
    std::string first = output.substr(parse, output.find('\n', parse) - parse);
    std::string second = output.substr(link, output.find('\n', link) - link);
    EXPECT_NE(first.find(" tasks=100 "), std::string::npos) << first;
    // The first report covers the time since creation (at least the 20 ms pause).
    double wall = std::stod(first.substr(first.find("wall=") + 5));
    EXPECT_GE(wall, 0.019) << first;
    EXPECT_NE(first.find("% eff_cpus="), std::string::npos) << first;
    EXPECT_NE(first.find(" sleeps="), std::string::npos) << first;
    // Right after, the counters start again from zero.
    EXPECT_NE(second.find(" tasks=0 "), std::string::npos) << second;
    EXPECT_NE(second.find(" busy=0.000s "), std::string::npos) << second;
}

// A worker that runs out of work flushes its buffered output: the child ends with _exit, which
// flushes nothing, so the text only arrives if the worker wrote it out.
TEST(ThreadPool, WorkerFlushesItsOutputWhenItRunsOutOfWork) {
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipe_fds[0]);
        dup2(pipe_fds[1], 1);
        ThreadPool pool(512 * 1024, 1);
        ThreadPoolTask task{nullptr, [](ThreadPoolTask*) { Output::write_str(true, "hello from a worker\n"); }};
        pool.schedule_batch(ThreadPoolBatch::from(&task));
        pool.wait_for_all();
        for (int i = 0; i < 200 && pool.idle_count() == 0; i++) usleep(1000);
        usleep(20'000);
        _exit(0);
    }
    close(pipe_fds[1]);
    std::string output;
    char buffer[256];
    for (ssize_t got; (got = read(pipe_fds[0], buffer, sizeof(buffer))) > 0;) output.append(buffer, size_t(got));
    close(pipe_fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(output, "hello from a worker\n");
}

namespace {
// The kernel's count of times the thread blocked; a sleeping thread that wakes and sleeps again adds 1.
long voluntary_switches(pid_t tid) {
    int fd = open(("/proc/self/task/" + std::to_string(tid) + "/status").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char buffer[4096];
    ssize_t got = read(fd, buffer, sizeof(buffer) - 1);
    close(fd);
    if (got <= 0) return -1;
    buffer[got] = 0;
    const char* field = strstr(buffer, "voluntary_ctxt_switches:");
    return field ? atol(field + strlen("voluntary_ctxt_switches:")) : -1;
}
}  // namespace

// Slow on purpose (11 s): an idle worker wakes once after 10 s to hand back its allocator caches,
// and otherwise does not wake at all.
TEST(ThreadPool, IdleWorkerWakesOnceAfterTenSecondsToReleaseMemory) {
    ThreadPool pool(512 * 1024, 1);
    std::atomic<pid_t> tid{0};
    ThreadPoolTask task{nullptr, nullptr};
    static std::atomic<pid_t>* tid_slot;
    tid_slot = &tid;
    task.callback = [](ThreadPoolTask*) { tid_slot->store(gettid()); };
    pool.schedule_batch(ThreadPoolBatch::from(&task));
    pool.wait_for_all();
    ASSERT_TRUE(eventually([&] { return pool.idle_count() == 1; }));
    auto idle_since = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(500ms);
    long before = voluntary_switches(tid.load());
    ASSERT_GE(before, 0);
    std::this_thread::sleep_until(idle_since + 9500ms);
    EXPECT_EQ(voluntary_switches(tid.load()), before);  // no wake-up during the first 10 s
    std::this_thread::sleep_until(idle_since + 11000ms);
    EXPECT_GT(voluntary_switches(tid.load()), before);  // the timed sleep ended once
    pool.deinit();
}
