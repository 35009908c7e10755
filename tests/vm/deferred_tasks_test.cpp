#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vm/loop/deferred_task_queue.h"

namespace kiv {
namespace {

// Each owner records its name when it runs and returns what it was told to.
struct Owner {
    std::string name;
    std::vector<std::string>* log = nullptr;
    int keep_runs = 0; // runs that return true before it asks to be removed
    DeferredTaskQueue* queue = nullptr;
    Owner* unregister_on_run = nullptr;
    Owner* post_on_run = nullptr;

    static bool run(void* context)
    {
        auto* self = static_cast<Owner*>(context);
        self->log->push_back(self->name);
        if (self->unregister_on_run)
            self->queue->unregister_task(self->unregister_on_run);
        if (self->post_on_run)
            self->queue->post_task(self->post_on_run, &Owner::run);
        if (self->keep_runs > 0) {
            self->keep_runs--;
            return true;
        }
        return false;
    }
};

std::vector<std::string> names_of(const DeferredTaskQueue& queue)
{
    std::vector<std::string> out;
    for (void* context : queue.contexts())
        out.push_back(static_cast<Owner*>(context)->name);
    return out;
}

struct DeferredTasks : ::testing::Test {
    DeferredTaskQueue queue;
    std::vector<std::string> log;
    std::vector<Owner> owners;

    void make(std::initializer_list<std::pair<const char*, int>> specs)
    {
        owners.reserve(64);
        for (auto& [name, keep] : specs)
            owners.push_back(Owner {name, &log, keep, &queue});
    }
    void post_all()
    {
        for (Owner& owner : owners)
            EXPECT_FALSE(queue.post_task(&owner, &Owner::run));
    }
};

TEST_F(DeferredTasks, PostingTwiceKeepsTheFirstCallbackAndRunsOnce)
{
    make({{"a", 1}});
    EXPECT_FALSE(queue.post_task(&owners[0], &Owner::run));
    EXPECT_TRUE(queue.post_task(&owners[0], [](void*) { ADD_FAILURE() << "second callback replaced the first"; return false; }));
    EXPECT_EQ(queue.count(), 1u);
    queue.run();
    EXPECT_EQ(log, (std::vector<std::string> {"a"}));
    // It asked to stay: it runs again next turn, then asks to go.
    queue.run();
    EXPECT_EQ(log, (std::vector<std::string> {"a", "a"}));
    EXPECT_TRUE(queue.empty());
    // Re-queued after removal, it is a new registration.
    EXPECT_FALSE(queue.post_task(&owners[0], &Owner::run));
}

TEST_F(DeferredTasks, RemovedCallbackIsReplacedByTheLastWhichRunsInTheSamePass)
{
    make({{"a", 1}, {"b", 0}, {"c", 1}, {"d", 1}});
    post_all();
    queue.run();
    // b returns false: d moves into its place and still runs in this pass.
    EXPECT_EQ(log, (std::vector<std::string> {"a", "b", "d", "c"}));
    EXPECT_EQ(names_of(queue), (std::vector<std::string> {"a", "d", "c"}));
}

TEST_F(DeferredTasks, EveryCallbackRemovedInOnePass)
{
    make({{"a", 0}, {"b", 0}, {"c", 0}});
    post_all();
    queue.run();
    EXPECT_EQ(log, (std::vector<std::string> {"a", "c", "b"}));
    EXPECT_TRUE(queue.empty());
}

TEST_F(DeferredTasks, UnregisterKeepsTheOrderOfTheOthers)
{
    // Small maps scan linearly; past 8 entries the index is rebuilt after the removal.
    for (int total : {5, 12}) {
        SCOPED_TRACE(total);
        DeferredTaskQueue q;
        std::vector<Owner> list(static_cast<size_t>(total));
        std::vector<std::string> expected;
        for (int i = 0; i < total; i++) {
            list[size_t(i)].name = std::to_string(i);
            EXPECT_FALSE(q.post_task(&list[size_t(i)], &Owner::run));
            if (i != 2)
                expected.push_back(std::to_string(i));
        }
        EXPECT_TRUE(q.unregister_task(&list[2]));
        EXPECT_FALSE(q.unregister_task(&list[2]));
        EXPECT_EQ(names_of(q), expected);
        // Every remaining context is still found through the rebuilt index.
        for (int i = 0; i < total; i++)
            EXPECT_EQ(q.contains(&list[size_t(i)]), i != 2) << i;
        EXPECT_TRUE(q.post_task(&list[total - 1], &Owner::run));
    }
}

TEST_F(DeferredTasks, LookupStaysRightAcrossSwapRemovalsWithAnIndex)
{
    std::vector<Owner> list(20);
    for (size_t i = 0; i < list.size(); i++) {
        list[i] = Owner {std::to_string(i), &log, i % 3 == 0 ? 0 : 1, &queue};
        EXPECT_FALSE(queue.post_task(&list[i], &Owner::run));
    }
    queue.run();
    EXPECT_EQ(log.size(), 20u);
    for (size_t i = 0; i < list.size(); i++)
        EXPECT_EQ(queue.contains(&list[i]), i % 3 != 0) << i;
    EXPECT_EQ(queue.count(), 13u);
}

TEST_F(DeferredTasks, NullContextCountsAsFinished)
{
    make({{"a", 1}});
    EXPECT_FALSE(queue.post_task(nullptr, &Owner::run));
    EXPECT_TRUE(queue.post_task(nullptr, &Owner::run));
    post_all();
    queue.run();
    EXPECT_EQ(log, (std::vector<std::string> {"a"}));
    EXPECT_EQ(names_of(queue), (std::vector<std::string> {"a"}));
}

TEST_F(DeferredTasks, CallbackThatUnregistersItselfOrOthers)
{
    make({{"a", 1}, {"b", 1}, {"c", 1}});
    post_all();
    // a removes b while running and stays; c moves up by one and must still run.
    owners[0].unregister_on_run = &owners[1];
    queue.run();
    EXPECT_EQ(log, (std::vector<std::string> {"a", "c"}));
    EXPECT_EQ(names_of(queue), (std::vector<std::string> {"a", "c"}));

    // c unregisters itself and says keep: nothing else is skipped or removed twice.
    log.clear();
    owners[0].unregister_on_run = nullptr;
    owners[0].keep_runs = 5;
    owners[2].unregister_on_run = &owners[2];
    queue.run();
    EXPECT_EQ(log, (std::vector<std::string> {"a", "c"}));
    EXPECT_EQ(names_of(queue), (std::vector<std::string> {"a"}));
}

TEST_F(DeferredTasks, PostedDuringAPassRunsAfterTheNextRemoval)
{
    // The count of entries is read at the start and again after each removal.
    make({{"a", 0}, {"b", 1}, {"late", 1}});
    owners[0].post_on_run = &owners[2];
    EXPECT_FALSE(queue.post_task(&owners[0], &Owner::run));
    EXPECT_FALSE(queue.post_task(&owners[1], &Owner::run));
    queue.run();
    // a is removed: "late" (appended while a ran) moves into slot 0 and runs, then b.
    EXPECT_EQ(log, (std::vector<std::string> {"a", "late", "b"}));
}

} // namespace
} // namespace kiv
