// Releasing thread-safe counted objects held through their base type.
#include <gtest/gtest.h>

#include <JavaScriptCore/SourceProvider.h>
#include <wtf/ThreadSafeRefCounted.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/conversions.h"

namespace kiv {
namespace {

// The virtual destructor lets a release through Counted* run the destructor of the derived object;
// without it, Derived's payload and counter update would be missed.
struct Counted : ThreadSafeRefCounted<Counted> {
    virtual ~Counted() = default;
};

struct Derived final : Counted {
    explicit Derived(std::atomic<int>& destroyed)
        : destroyed(destroyed)
    {
    }
    ~Derived() override { destroyed.fetch_add(1); }
    std::atomic<int>& destroyed;
    // Freed only when the derived destructor runs.
    std::vector<int> payload = std::vector<int>(64, 7);
};

// The negative case for the concept asserted below: counted, but with no virtual destructor.
struct WithoutVirtualDestructor : ThreadSafeRefCounted<WithoutVirtualDestructor> {};

static_assert(VirtuallyDestroyedThreadSafeRefCounted<Counted>);
static_assert(VirtuallyDestroyedThreadSafeRefCounted<JSC::SourceProvider>);
static_assert(!VirtuallyDestroyedThreadSafeRefCounted<WithoutVirtualDestructor>);
static_assert(!VirtuallyDestroyedThreadSafeRefCounted<WTF::StringImpl>);

TEST(RefCounted, TheLastReleaseThroughTheBaseRunsTheDerivedDestructor)
{
    // The count starts at 1 and two refs make it 3. Two releases bring it back to 1 with the
    // object alive, and the third destroys it.
    std::atomic<int> destroyed = 0;
    Counted* object = new Derived(destroyed);
    object->ref();
    object->ref();
    ThreadSafeRefCounted__deref(object);
    ThreadSafeRefCounted__deref(object);
    EXPECT_EQ(destroyed.load(), 0);
    EXPECT_TRUE(object->hasOneRef());
    ThreadSafeRefCounted__deref(object);
    EXPECT_EQ(destroyed.load(), 1);
}

TEST(RefCounted, ReleasesFromManyThreadsDestroyOnce)
{
    constexpr int threads = 8;
    constexpr int per_thread = 1000;
    std::atomic<int> destroyed = 0;
    Counted* object = new Derived(destroyed);
    // Takes one reference per planned release, 8 * 1000, on top of the initial one. The 8001
    // references less 8000 releases leave exactly one, whatever the interleaving.
    for (int i = 0; i < threads * per_thread; ++i)
        object->ref();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([object] {
            for (int i = 0; i < per_thread; ++i)
                ThreadSafeRefCounted__deref(object);
        });
    }
    for (auto& worker : workers)
        worker.join();
    // Zero here shows that no release was counted twice; the 1 below shows that none was lost.
    EXPECT_EQ(destroyed.load(), 0);
    ThreadSafeRefCounted__deref(object);
    EXPECT_EQ(destroyed.load(), 1);
}

}  // namespace
}  // namespace kiv
