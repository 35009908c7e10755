/*
 * Exercises thread names, ids, stack bounds, thread start and the semaphore on real threads.
 * Threads that can be joined hand results back through captured references, which stay valid
 * because the join comes first. Detached threads fill a report on the test's stack instead, and
 * the test spins on its atomic flag until they are done.
 */
#include "platform/semaphore.h"
#include "platform/thread.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

using namespace kiv::plat;

namespace {
// Linux names take at most 16 bytes with the terminator, so 64 is ample and a longer result would
// show up uncut.
std::string current_name() {
    char name[64] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    return name;
}

// Runs `body` on a fresh thread (so renaming does not touch the test runner's main thread).
template <typename Body>
void on_thread(Body body) {
    std::thread t(body);
    t.join();
}
}  // namespace

TEST(ThreadName, NamesAreCutToFifteenBytes) {
    struct Case {
        const char* given;
        const char* expected;
    };
    const Case cases[] = {
        {"Kiv Pool 3", "Kiv Pool 3"},
        {"123456789012345", "123456789012345"},
        {"1234567890123456789", "123456789012345"},
        // "é" is two bytes at offsets 14-15: the cut goes before it, not through it.
        {"12345678901234\xc3\xa9xyz", "12345678901234"},
        {"", ""},
    };
    for (const Case& c : cases) {
        on_thread([&] {
            set_current_thread_name(c.given);
            EXPECT_EQ(current_name(), c.expected) << c.given;
        });
    }
}

TEST(ThreadId, MainThreadIdIsTheProcessIdAndOthersDiffer) {
    // gtest runs tests on the main thread.
    EXPECT_TRUE(is_main_thread());
    EXPECT_EQ(current_thread_id(), static_cast<uint64_t>(getpid()));
    uint64_t other = 0;
    // Starts as true so that the check below fails unless the thread really stored its answer.
    bool other_is_main = true;
    on_thread([&] {
        other = current_thread_id();
        other_is_main = is_main_thread();
    });
    EXPECT_NE(other, current_thread_id());
    EXPECT_FALSE(other_is_main);
}

TEST(ThreadStack, StartedThreadReportsItsStackSizeAndTop) {
    // The thread is detached, so done replaces a join. It is stored last: once the test sees it
    // set, the plain fields are complete and the thread no longer touches the report, which may
    // then go out of scope.
    struct Report {
        std::atomic<bool> done{false};
        bool ok = false;
        uintptr_t top = 0, here = 0;
        size_t size = 0;
    } report;
    // Captures nothing, so it converts to the plain function pointer a thread entry has to be; the
    // report travels through the argument.
    auto entry = [](void* raw) -> void* {
        auto* r = static_cast<Report*>(raw);
        int local = 0;
        r->here = reinterpret_cast<uintptr_t>(&local);
        r->ok = current_thread_stack(r->top, r->size);
        r->done.store(true);
        return nullptr;
    };
    ASSERT_EQ(start_detached_thread(4 * 1024 * 1024, entry, &report), 0);
    while (!report.done.load()) std::this_thread::yield();
    ASSERT_TRUE(report.ok);
    // glibc may hand out a cached stack of up to four times the request; the report is the real size.
    EXPECT_GE(report.size, 4u * 1024 * 1024);
    // Four times the 4 MiB request.
    EXPECT_LE(report.size, 16u * 1024 * 1024);
    EXPECT_LT(report.here, report.top);
    // The stack grows down from top, so a local must lie between top - size and top.
    EXPECT_GT(report.here, report.top - report.size);
}

TEST(ThreadStack, MainThreadTopIsAboveTheCurrentFrame) {
    uintptr_t top = 0;
    size_t size = 0;
    ASSERT_TRUE(current_thread_stack(top, size));
    int local = 0;
    EXPECT_LT(reinterpret_cast<uintptr_t>(&local), top);
    EXPECT_GT(size, 0u);
}

TEST(ThreadStart, DefaultStackIsTheDarwinDefault) {
    struct Report {
        std::atomic<bool> done{false};
        size_t size = 0;
    } report;
    auto entry = [](void* raw) -> void* {
        auto* r = static_cast<Report*>(raw);
        uintptr_t top;
        current_thread_stack(top, r->size);
        r->done.store(true);
        return nullptr;
    };
    // A size of 0 asks for the default stack instead of an empty one.
    ASSERT_EQ(start_detached_thread(0, entry, &report), 0);
    while (!report.done.load()) std::this_thread::yield();
    EXPECT_GE(report.size, default_thread_stack_size);
    EXPECT_LE(report.size, 4 * default_thread_stack_size);
}

TEST(ThreadStart, ImpossibleStackSizeIsReportedNotFatal) {
    auto entry = [](void*) -> void* { return nullptr; };
    EXPECT_NE(start_detached_thread(1, entry, nullptr), 0);  // below PTHREAD_STACK_MIN: EINVAL
}

TEST(Processors, AtLeastOne) { EXPECT_GE(available_processor_count(), 1u); }

TEST(Semaphore, SignalThenWaitAndCrossThreadHandOff) {
    Semaphore sem;
    EXPECT_FALSE(sem.try_wait());
    // Nobody is waiting yet, so the signal must be kept for the try_wait that follows.
    EXPECT_TRUE(sem.signal());
    EXPECT_TRUE(sem.try_wait());

    std::atomic<int> stage{0};
    std::thread waiter([&] {
        sem.wait();
        stage = 1;
    });
    // Gives the waiter time to reach wait. If it is slow to start, stage is still 0, so a busy
    // machine cannot fail the check.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(stage.load(), 0);
    sem.signal();
    waiter.join();
    EXPECT_EQ(stage.load(), 1);
}

TEST(Semaphore, SignalIsUsableFromASignalHandler) {
    // A signal handler takes no context argument and the lambda cannot capture, so the semaphore
    // is reached through a static pointer.
    static Semaphore* target;
    Semaphore sem;
    target = &sem;
    struct sigaction action {}, previous{};
    action.sa_handler = [](int) { target->signal(); };
    sigaction(SIGUSR1, &action, &previous);
    // raise returns only after the handler has run on this thread, so the signal is already there
    // for try_wait.
    raise(SIGUSR1);
    // Restored before sem goes out of scope, so no later SIGUSR1 can reach a dead semaphore.
    sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_TRUE(sem.try_wait());
}
