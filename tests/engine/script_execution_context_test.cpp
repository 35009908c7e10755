/*
 * Exercises the registry that maps numeric identifiers to script execution contexts, and the tasks
 * sent through it. The fixture installs record_post as the task poster, so queued work lands in
 * one shared, locked list instead of an event loop, and run_posted executes it on the test's
 * thread. This lets a test tell inline execution from queued execution by looking at its log
 * before and after the drain. Most contexts get made-up global pointers; the last test uses a real
 * runtime global. Tests unregister their contexts before those go out of scope.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/global_object.h"
#include "engine/script_execution_context.h"
#include "engine/vm_setup.h"

namespace kiv {
namespace {

// Stands in for the event loop: posted tasks wait here until the test runs them.
struct Posted {
    JSC::JSGlobalObject* global;
    void* callable;
    void (*call)(void*, JSC::JSGlobalObject*);
    void (*destroy)(void*);
};
// Guards `posted`, since a test also posts from a second thread.
std::mutex posted_lock;
std::vector<Posted> posted;

void record_post(JSC::JSGlobalObject* global, void* callable, void (*call)(void*, JSC::JSGlobalObject*), void (*destroy)(void*))
{
    std::lock_guard guard(posted_lock);
    posted.push_back({ global, callable, call, destroy });
}

// Runs what was posted, as the event loop would: call, then destroy.
size_t run_posted()
{
    // Swapping the list out keeps the lock from being held while tasks run: a task that posts
    // again would otherwise block on the same non-recursive mutex. Anything posted meanwhile waits
    // for the next call and is not in the returned count.
    std::vector<Posted> taken;
    {
        std::lock_guard guard(posted_lock);
        taken.swap(posted);
    }
    for (Posted& task : taken) {
        task.call(task.callable, task.global);
        task.destroy(task.callable);
    }
    return taken.size();
}

// Gives distinct non-null addresses, such as 64 for 1 and 128 for 2, with no object behind them.
// They serve for comparison and must not be dereferenced.
JSC::JSGlobalObject* fake_global(uintptr_t n) { return reinterpret_cast<JSC::JSGlobalObject*>(n * 64); }

class ScriptExecutionContextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The poster is set before anything can be queued, and the drain empties the shared list
        // so that the counts from run_posted start at zero.
        set_context_task_poster(&record_post);
        run_posted();
    }
    void TearDown() override { run_posted(); }
};

TEST_F(ScriptExecutionContextTest, IdentifiersAndLookups)
{
    ScriptExecutionContext a(nullptr, fake_global(1), ScriptExecutionContext::fresh_identifier);
    ScriptExecutionContext b(nullptr, fake_global(2), ScriptExecutionContext::fresh_identifier);
    // Fresh identifiers stay above 1, and 0 finds no context, as the lookups below check.
    EXPECT_GT(a.identifier(), 1u);
    EXPECT_GT(b.identifier(), 1u);
    EXPECT_NE(a.identifier(), b.identifier());
    EXPECT_EQ(ScriptExecutionContext::getById(a.identifier()), &a);
    EXPECT_EQ(ScriptExecutionContext::globalObjectById(b.identifier()), fake_global(2));
    EXPECT_EQ(ScriptExecutionContext::getById(0), nullptr);
    EXPECT_EQ(ScriptExecutionContext::globalObjectById(0), nullptr);

    // A second context under a taken identifier does not replace the first.
    ScriptExecutionContext twin(nullptr, fake_global(3), a.identifier());
    EXPECT_EQ(ScriptExecutionContext::getById(a.identifier()), &a);
    // Unregistering goes by the context and not just its number: the twin shares a's identifier,
    // yet a's entry has to survive.
    ScriptExecutionContext::unregister(twin);
    EXPECT_EQ(ScriptExecutionContext::getById(a.identifier()), &a);

    // Saved first, because assignFreshIdentifier changes what a.identifier() returns. The call
    // also registers the context again, under the new number.
    uint32_t old = a.identifier();
    ScriptExecutionContext::unregister(a);
    uint32_t renewed = ScriptExecutionContext::assignFreshIdentifier(a);
    EXPECT_NE(renewed, old);
    EXPECT_EQ(ScriptExecutionContext::getById(old), nullptr);
    EXPECT_EQ(ScriptExecutionContext::getById(renewed), &a);

    ScriptExecutionContext::unregister(a);
    ScriptExecutionContext::unregister(b);
    EXPECT_EQ(ScriptExecutionContext::getById(b.identifier()), nullptr);
}

// A worker's identifier is reserved on the parent's thread and its context made later on the
// worker's: identifiers handed out in between (fresh contexts, renewed ones) must never equal it.
TEST_F(ScriptExecutionContextTest, ReservedIdentifiersShareTheFreshCounter)
{
    uint32_t reserved = ScriptExecutionContext::reserveFreshIdentifier();
    ScriptExecutionContext fresh(nullptr, fake_global(7), ScriptExecutionContext::fresh_identifier);
    uint32_t first = fresh.identifier();
    ScriptExecutionContext::unregister(fresh);
    uint32_t renewed = ScriptExecutionContext::assignFreshIdentifier(fresh);
    uint32_t next = ScriptExecutionContext::reserveFreshIdentifier();
    // Made last on purpose, after three other identifiers were handed out, to show that the
    // reserved one is still free to register.
    ScriptExecutionContext worker(nullptr, fake_global(8), reserved);

    EXPECT_GT(reserved, 1u);
    std::vector<uint32_t> all { reserved, first, renewed, next };
    // Sorting puts equal values side by side, so finding no adjacent pair proves that all four
    // identifiers differ.
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    EXPECT_GT(next, reserved);
    EXPECT_EQ(ScriptExecutionContext::getById(reserved), &worker);
    EXPECT_EQ(ScriptExecutionContext::getById(renewed), &fresh);

    ScriptExecutionContext::unregister(worker);
    ScriptExecutionContext::unregister(fresh);
}

TEST_F(ScriptExecutionContextTest, TasksQueueOnlyForRegisteredContexts)
{
    // Allocated on the heap so that the test can destroy it while a task is still queued.
    auto* context = new ScriptExecutionContext(nullptr, fake_global(4), ScriptExecutionContext::fresh_identifier);
    uint32_t id = context->identifier();
    std::vector<std::string> log;

    EXPECT_TRUE(ScriptExecutionContext::queueTaskById(id, [&](ScriptExecutionContext& c) { log.push_back("queued " + std::to_string(c.identifier() == id)); }));
    // The first task runs inside this call and only the second is posted, behind the one queued
    // above. The log therefore reads "first" now, and "queued 1" then "second" after the drain;
    // the 1 is the true comparison printed as a number.
    EXPECT_TRUE(ScriptExecutionContext::queueTaskByIdAfterRunning(id, [&](ScriptExecutionContext&) { log.push_back("first"); }, [&](ScriptExecutionContext&) { log.push_back("second"); }));
    EXPECT_EQ(log, std::vector<std::string>({ "first" }));
    EXPECT_EQ(run_posted(), 2u);
    EXPECT_EQ(log, std::vector<std::string>({ "first", "queued 1", "second" }));

    // A removed identifier takes nothing: the task stays with the caller, unrun.
    ScriptExecutionContext::unregister(*context);
    log.clear();
    ScriptExecutionContext::Task kept = [&](ScriptExecutionContext&) { log.push_back("kept"); };
    // WTFMove is only a cast, so a refused call can leave the task intact; `kept` is tested and
    // called below to prove it.
    EXPECT_FALSE(ScriptExecutionContext::queueTaskById(id, WTFMove(kept)));
    ScriptExecutionContext::Task first = [&](ScriptExecutionContext&) { log.push_back("first"); };
    ScriptExecutionContext::Task second = [&](ScriptExecutionContext&) { log.push_back("second"); };
    EXPECT_FALSE(ScriptExecutionContext::queueTaskByIdAfterRunning(id, WTFMove(first), WTFMove(second)));
    EXPECT_FALSE(ScriptExecutionContext::runOrQueueOnOwnerThread(id, [&](ScriptExecutionContext&) { log.push_back("run"); }));
    EXPECT_EQ(run_posted(), 0u);
    EXPECT_TRUE(log.empty());
    ASSERT_TRUE(kept);
    kept(*context);
    EXPECT_EQ(log, std::vector<std::string>({ "kept" }));

    // A task still queued when its context is destroyed is dropped unrun.
    ScriptExecutionContext::assignFreshIdentifier(*context);
    log.clear();
    EXPECT_TRUE(ScriptExecutionContext::queueTaskById(context->identifier(), [&](ScriptExecutionContext&) { log.push_back("late"); }));
    // The posted entry outlives the context, so run_posted still counts 1. The empty log shows
    // that its call found the context gone and skipped the task.
    ScriptExecutionContext::unregister(*context);
    delete context;
    EXPECT_EQ(run_posted(), 1u);
    EXPECT_TRUE(log.empty());
}

TEST_F(ScriptExecutionContextTest, RunOrQueueRunsOnTheOwningThreadAndQueuesFromOthers)
{
    // Constructing the context on this thread makes it the owner, so the first task below runs at
    // once.
    ScriptExecutionContext context(nullptr, fake_global(5), ScriptExecutionContext::fresh_identifier);
    uint32_t id = context.identifier();
    std::vector<std::string> log;
    EXPECT_TRUE(ScriptExecutionContext::runOrQueueOnOwnerThread(id, [&](ScriptExecutionContext&) { log.push_back("here"); }));
    EXPECT_EQ(log, std::vector<std::string>({ "here" }));

    std::thread other([&] {
        EXPECT_TRUE(ScriptExecutionContext::runOrQueueOnOwnerThread(id, [&](ScriptExecutionContext&) { log.push_back("from other"); }));
    });
    other.join();
    // Still one entry after the join: the other thread's task was accepted but waits for the drain
    // on this thread.
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(run_posted(), 1u);
    EXPECT_EQ(log, std::vector<std::string>({ "here", "from other" }));
    ScriptExecutionContext::unregister(context);
}

TEST_F(ScriptExecutionContextTest, DestructionTellsObserversAndClearsWeakReferences)
{
    struct Observer final : ContextDestructionObserver {
        int told = 0;
        void contextDestroyed() override { ++told; }
    };
    Observer one, two, removed;
    ScriptExecutionContext::WeakRef weak;
    {
        // The inner scope destroys the context while the observers and the weak reference live on,
        // so they can be checked afterwards.
        ScriptExecutionContext context(nullptr, fake_global(6), ScriptExecutionContext::fresh_identifier);
        context.setURL(WTF::URL { "file:///tmp/x.js"_s });
        context.addObserver(one);
        context.addObserver(two);
        context.addObserver(removed);
        // An observer removed before destruction must not be told, so its count stays 0.
        context.removeObserver(removed);
        weak = context.weakRef();
        EXPECT_EQ(weak.get(), &context);
        ScriptExecutionContext::unregister(context);
    }
    EXPECT_EQ(weak.get(), nullptr);
    EXPECT_EQ(one.told, 1);
    EXPECT_EQ(two.told, 1);
    EXPECT_EQ(removed.told, 0);
}

TEST_F(ScriptExecutionContextTest, EveryRuntimeGlobalObjectIsRegisteredUntilItGoes)
{
    // Static constexpr lets the lambda use the value without capturing it.
    static constexpr uint32_t id = 4000;
    std::thread thread([] {
        Host::GlobalObject* global = GlobalObject__create(nullptr, id, true, false, nullptr);
        ScriptExecutionContext* context = global->scriptExecutionContext();
        ASSERT_NE(context, nullptr);
        EXPECT_EQ(context->identifier(), id);
        EXPECT_EQ(ScriptExecutionContext::getById(id), context);
        EXPECT_EQ(ScriptExecutionContext::globalObjectById(id), global);
        // Destroying the global also has to remove its registry entry; no explicit unregister call
        // is made here.
        GlobalObject__destroy(global);
        EXPECT_EQ(ScriptExecutionContext::getById(id), nullptr);
    });
    thread.join();
}

}  // namespace
}  // namespace kiv
