#include <gtest/gtest.h>

#include <JavaScriptCore/Microtask.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

namespace kiv {
namespace {

// Each thread takes identifiers from blocks of its own: across block edges and threads they must
// stay unique, and none may be zero (the empty identifier).
TEST(MicrotaskIdentifiers, UniqueAndNonZeroAcrossThreadsAndBlocks)
{
    constexpr size_t threads = 4;
    constexpr size_t perThread = 200'000;  // several blocks a thread
    std::vector<std::vector<uint64_t>> taken(threads);
    std::vector<std::thread> workers;
    for (size_t t = 0; t < threads; t++) {
        workers.emplace_back([&taken, t] {
            taken[t].reserve(perThread);
            for (size_t i = 0; i < perThread; i++)
                taken[t].push_back(JSC::MicrotaskIdentifier::generate().toUInt64());
        });
    }
    for (auto& worker : workers)
        worker.join();
    std::vector<uint64_t> all;
    for (auto& ids : taken) {
        EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end())) << "one thread's identifiers go up";
        all.insert(all.end(), ids.begin(), ids.end());
    }
    std::sort(all.begin(), all.end());
    EXPECT_NE(all.front(), 0u);
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "an identifier was given twice";
}

}  // namespace
}  // namespace kiv
