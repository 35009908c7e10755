/*
 * Checks the block storage that keeps expression and statement payloads at fixed addresses.
 * Payloads are packed into a chain of blocks, a new block is linked when the next payload does not
 * fit, and reset walks the same chain again. A store must be created before the first append,
 * which the fixture does for both kinds. While a thread heap is set, payloads go there and the
 * blocks stay untouched.
 */
#include <gtest/gtest.h>

#include <thread>

#include "sys/ast_stores.h"

using namespace kiv;

namespace {

struct Payload40 {
    uint64_t words[5];
};
struct Payload80 {
    uint64_t words[10];
};
struct Payload24 {
    uint32_t words[6];
};
// The block counts below are computed from these exact sizes.
static_assert(sizeof(Payload40) == 40 && sizeof(Payload80) == 80 && sizeof(Payload24) == 24);

class AstStores : public ::testing::Test {
protected:
    void SetUp() override
    {
        ExprStore::create();
        StmtStore::create();
    }
    void TearDown() override
    {
        ExprStore::destroy();
        StmtStore::destroy();
    }
};

} // namespace

TEST_F(AstStores, ExpressionBlockHolds2867PayloadsOf40Bytes)
{
    ExprStore* store = ExprStore::get();
    Payload40* first = ExprStore::append(Payload40 {{1, 2, 3, 4, 5}});
    auto* block = store->first_block();
    EXPECT_EQ(reinterpret_cast<unsigned char*>(first), block->payload);
    Payload40* last = first;
    // Starts at 1 because the first payload is already stored, so the last one holds 2866.
    for (uint64_t i = 1; i < 2867; i++)
        last = ExprStore::append(Payload40 {{i, i, i, i, i}});
    EXPECT_EQ(store->current_block(), block);
    // 2867 * 40 = 114680 bytes, which leaves 8 of the 114688 that a later test refers to, too few
    // for another payload.
    EXPECT_EQ(block->used, 2867u * 40);
    Payload40* next = ExprStore::append(Payload40 {{9, 9, 9, 9, 9}});
    ASSERT_NE(store->current_block(), block);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(next), store->current_block()->payload);
    EXPECT_EQ(block->next, store->current_block());
    // Stored copies stay where they are.
    EXPECT_EQ(first->words[4], 5u);
    EXPECT_EQ(last->words[0], 2866u);
}

TEST_F(AstStores, StatementBlockHolds1280PayloadsOf24Bytes)
{
    StmtStore* store = StmtStore::get();
    for (uint32_t i = 0; i < 1280; i++)
        StmtStore::append(Payload24 {{i, 0, 0, 0, 0, 0}});
    // 1280 * 24 = 30720 fills the block exactly, so even the next payload must open a new one.
    EXPECT_EQ(store->first_block()->used, 30720u);
    EXPECT_EQ(store->current_block(), store->first_block());
    StmtStore::append(Payload24 {});
    EXPECT_NE(store->current_block(), store->first_block());
}

TEST_F(AstStores, MixedSizesAreAlignedAndResetReusesBlocks)
{
    ExprStore* store = ExprStore::get();
    auto* a = ExprStore::append(Payload80 {{7}});
    auto* b = ExprStore::append(Payload40 {{8}});
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) - reinterpret_cast<uintptr_t>(a), 80u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
    for (int i = 0; i < 3000; i++)
        ExprStore::append(Payload80 {});
    // Taken before reset, so the later comparison can tell a reused block from a newly allocated
    // one.
    auto* second = store->first_block()->next;
    ASSERT_NE(second, nullptr);
    store->reset();
    EXPECT_EQ(store->current_block(), store->first_block());
    auto* again = ExprStore::append(Payload80 {{1}});
    EXPECT_EQ(reinterpret_cast<unsigned char*>(again), store->first_block()->payload);
    // With the payload above this makes 1501 of 80 bytes. The first block takes 1433 and the
    // second gets 68, or 5440 bytes. A counter left over from the first round would be far above
    // half the block.
    for (int i = 0; i < 1500; i++)
        ExprStore::append(Payload80 {});
    EXPECT_EQ(store->current_block(), second); // the linked block is entered again, from 0
    EXPECT_LT(second->used, 114688u / 2);
}

TEST_F(AstStores, ThreadHeapTakesEveryPayload)
{
    mi_heap_t* heap = mi_heap_new();
    ast_stores::set_thread_heap(heap);
    auto* p = ExprStore::append(Payload40 {{42}});
    EXPECT_TRUE(mi_heap_contains_block(heap, p));
    EXPECT_EQ(p->words[0], 42u);
    // No block exists yet, so create allocates none and the payload bypassed the store.
    EXPECT_EQ(ExprStore::get()->first_block(), nullptr);
    // The heap must be detached before it is destroyed, or a later append would use a dead heap.
    // Destroying it also frees the payload.
    ast_stores::set_thread_heap(nullptr);
    mi_heap_destroy(heap);
}

TEST(AstStoresDeathTest, AppendWithoutAStoreStops)
{
    // The new thread never calls create, so append has to stop with the message.
    EXPECT_DEATH(
        {
            std::thread([] { ExprStore::append(Payload40 {}); }).join();
        },
        "Expr Store must be init'd");
    EXPECT_DEATH(
        {
            std::thread([] { StmtStore::append(Payload24 {}); }).join();
        },
        "Stmt Store must be init'd");
}
