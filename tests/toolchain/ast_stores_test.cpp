/*
 * Exercises the per-thread storage that parsed syntax nodes live in, down to exact byte counts.
 * Expression and statement stores copy a payload into the current block, link a further block when
 * it is full, and go back to the first block on reset. While a thread heap or a parse arena is
 * entered, payloads go to that heap instead and resets leave the blocks alone. The state belongs
 * to the calling thread, so a store has to be created on a thread before it appends there, and
 * what a test pushes or enters it must also pop or exit before the next test runs.
 */
#include <gtest/gtest.h>

#include <thread>

#include "toolchain/ast_stores.h"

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
// The block counts below are worked out from these exact sizes, so padding added by a compiler has
// to stop the build rather than shift the numbers.
static_assert(sizeof(Payload40) == 40 && sizeof(Payload80) == 80 && sizeof(Payload24) == 24);

// Tests in this fixture start with two empty stores that own no block yet. TearDown leaves the
// thread without stores, which is the state the tests outside the fixture expect when they call
// create themselves.
class AstStores : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Fresh stores: a test run before in this process may have left its own behind.
        ExprStore::destroy();
        StmtStore::destroy();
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

// An expression block holds 114688 bytes. 2867 payloads of 40 bytes take 114680, and the 8 bytes
// left cannot hold another, so payload 2868 opens a new block.
TEST_F(AstStores, ExpressionBlockHolds2867PayloadsOf40Bytes)
{
    ExprStore* store = ExprStore::get();
    Payload40* first = ExprStore::append(Payload40 {{1, 2, 3, 4, 5}});
    auto* block = store->first_block();
    EXPECT_EQ(reinterpret_cast<unsigned char*>(first), block->payload);
    Payload40* last = first;
    // Starts at 1 because the first payload is already stored, which makes 2867 in all and leaves
    // 2866 in the last one.
    for (uint64_t i = 1; i < 2867; i++)
        last = ExprStore::append(Payload40 {{i, i, i, i, i}});
    EXPECT_EQ(store->current_block(), block);
    EXPECT_EQ(block->used, 2867u * 40);
    Payload40* next = ExprStore::append(Payload40 {{9, 9, 9, 9, 9}});
    // The new block must exist before its payload address is compared, hence an assertion that
    // ends the test.
    ASSERT_NE(store->current_block(), block);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(next), store->current_block()->payload);
    EXPECT_EQ(block->next, store->current_block());
    // Stored copies stay where they are.
    EXPECT_EQ(first->words[4], 5u);
    EXPECT_EQ(last->words[0], 2866u);
}

// Statement blocks are smaller: 1280 times 24 is 30720 bytes, which fills the block with nothing
// left over. The full block stays current until the next append needs room.
TEST_F(AstStores, StatementBlockHolds1280PayloadsOf24Bytes)
{
    StmtStore* store = StmtStore::get();
    for (uint32_t i = 0; i < 1280; i++)
        StmtStore::append(Payload24 {{i, 0, 0, 0, 0, 0}});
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
    // A block takes 1433 payloads of 80 bytes, so 3000 of them run through the second block and
    // into a third. The second is thus completely used before the reset.
    for (int i = 0; i < 3000; i++)
        ExprStore::append(Payload80 {});
    auto* second = store->first_block()->next;
    ASSERT_NE(second, nullptr);
    ExprStore::reset();
    EXPECT_EQ(store->current_block(), store->first_block());
    auto* again = ExprStore::append(Payload80 {{1}});
    EXPECT_EQ(reinterpret_cast<unsigned char*>(again), store->first_block()->payload);
    // With the one above this makes 1501 payloads: 1433 fill the first block and 68 go to the
    // second. That is 5440 bytes there, far below half a block. Had the old fill level survived,
    // the second block would have been skipped as full.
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
    // Blocks are allocated on first need, so a store whose payloads all went to the heap has none.
    EXPECT_EQ(ExprStore::get()->first_block(), nullptr);
    // The thread must stop pointing at the heap before it is destroyed, or the next append would
    // allocate from freed memory.
    ast_stores::set_thread_heap(nullptr);
    mi_heap_destroy(heap);
}

// A new thread has no store of its own, whatever earlier tests left on the main thread, so the
// missing-store check is certain to be reached.
TEST(AstStoresDeathTest, AppendWithoutAStoreStops)
{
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

namespace {
struct Payload56 {
    uint64_t words[7];
};
struct Bytes513 {
    unsigned char bytes[513];
};
} // namespace

// Pins the boundary of the fit check. 114632 + 56 is exactly 114688 and is accepted; starting one
// byte later must move on to a new block.
TEST_F(AstStores, PayloadThatEndsAtTheBlockEndStillFits)
{
    ExprStore* store = ExprStore::get();
    ExprStore::append(Payload56 {});
    auto* first = store->current_block();
    // Setting the fill level by hand reaches the end of the block without thousands of appends.
    first->used = 114632;
    auto* fits = ExprStore::append(Payload56 {{7}});
    EXPECT_EQ(store->current_block(), first);
    EXPECT_EQ(first->used, 114688u);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(fits), first->payload + 114632);

    ExprStore::reset();
    // Has to follow the reset, which puts the fill level back to 0.
    first->used = 114633;
    ExprStore::append(Payload56 {});
    EXPECT_NE(store->current_block(), first);
    EXPECT_EQ(store->current_block()->used, 56u);
    EXPECT_EQ(first->next, store->current_block());
}

// Two separate conditions turn a reset into a no-op: the suppress flag, and an entered arena. In
// both cases the 40 bytes already used must remain, since nodes there may still be referenced.
TEST_F(AstStores, ResetsAreSkippedWhileSuppressedOrWhileAHeapTakesPayloads)
{
    ExprStore* store = ExprStore::get();
    ExprStore::append(Payload40 {});
    uint64_t used = store->current_block()->used;

    ast_stores::suppress_store_resets(true);
    ExprStore::reset();
    StmtStore::reset();
    EXPECT_EQ(store->current_block()->used, used);
    ast_stores::suppress_store_resets(false);

    {
        ParseArena arena;
        arena.enter();
        ExprStore::reset();
        // The store exists, so this takes the reset path and is skipped in the same way.
        ExprStore::create_or_reset();
        EXPECT_EQ(store->current_block()->used, used);
        auto* in_arena = ExprStore::append(Payload40 {{9}});
        EXPECT_TRUE(mi_heap_contains_block(arena.heap(), in_arena));
        // Exit comes before deinit so that the thread no longer refers to the arena's heap when it
        // goes away.
        arena.exit();
        arena.deinit();
    }
    // Shows that the skipping ended with the arena: the same call now empties the block.
    ExprStore::reset();
    EXPECT_EQ(store->current_block()->used, 0u);
}

// 4000 payloads of 80 bytes need three blocks, 1433 + 1433 + 1134, so the released chain has two
// links.
TEST_F(AstStores, FreeBlocksReleasesTheChainAfterTheGivenBlock)
{
    for (int i = 0; i < 4000; i++)
        ExprStore::append(Payload80 {});
    auto* first = ExprStore::get()->first_block();
    ASSERT_NE(first->next, nullptr);
    ASSERT_NE(first->next->next, nullptr);
    ExprStore::free_blocks(first);
    EXPECT_EQ(first->next, nullptr);
    // The block that was current was in the released chain. The reset moves the store back to the
    // first block, and an append before it would write to freed memory.
    ExprStore::reset();
    ExprStore::append(Payload80 {});
    EXPECT_EQ(ExprStore::get()->current_block(), first);
}

TEST(AstStoresPerThread, StoresBelongToTheirThread)
{
    ExprStore::create();
    ExprStore::append(Payload40 {});
    auto* mine = ExprStore::get();
    std::thread([mine] {
        EXPECT_EQ(ExprStore::get(), nullptr);
        ExprStore::create_or_reset(); // creates the missing store
        ASSERT_NE(ExprStore::get(), nullptr);
        EXPECT_NE(ExprStore::get(), mine);
        ExprStore::append(Payload40 {});
        ExprStore::create_or_reset(); // now resets it
        EXPECT_EQ(ExprStore::get()->current_block()->used, 0u);
        // The store can be reached only from its own thread, so it is destroyed before that thread
        // ends.
        ExprStore::destroy();
    }).join();
    EXPECT_EQ(ExprStore::get(), mine);
    ExprStore::destroy();
}

TEST(AstStoresDeathTest, ResetWithoutAStoreStops)
{
    EXPECT_DEATH({ std::thread([] { ExprStore::reset(); }).join(); }, "Expr Store::reset: instance not set");
    EXPECT_DEATH({ std::thread([] { StmtStore::reset(); }).join(); }, "Stmt Store::reset: instance not set");
}

// Small requests are cut from the block's own area, and larger ones go to a heap that the block
// creates when first needed.
TEST(AstAllocator, InlineUpTo512BytesThenTheOverflowHeap)
{
    // Without a block: the general allocator.
    auto plain = AstAllocator::try_alloc_array(4, 8);
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(plain.capacity, 4u);
    mi_free(plain.pointer);
    EXPECT_TRUE(AstAllocator::try_alloc_array(0, 8).ok());
    // Half of SIZE_MAX times 4 does not fit in size_t. The failure is reported in the result
    // instead of a wrapped, too small size being allocated.
    auto overflow = AstAllocator::try_alloc_array(SIZE_MAX / 2, 4);
    ASSERT_FALSE(overflow.ok());
    EXPECT_EQ(overflow.failure->kind, ast_stores::AllocFailure::capacity_overflow);

    AstAllocator::push_store_heap();
    AstBlock* block = ast_stores::thread_state().current_block;
    ASSERT_NE(block, nullptr);
    auto small = AstAllocator::try_alloc_array(63, 8); // 504 bytes
    EXPECT_EQ(static_cast<unsigned char*>(small.pointer), block->area);
    EXPECT_EQ(block->used, 504u);
    EXPECT_EQ(block->overflow_heap, nullptr);

    // Emptying the area shows that the size of the next request, 513 bytes, sends it to the heap
    // and not a lack of room.
    block->used = 0;
    auto large = AstAllocator::try_alloc_array(1, sizeof(Bytes513));
    EXPECT_EQ(block->used, 0u);
    ASSERT_NE(block->overflow_heap, nullptr);
    EXPECT_EQ(block->heap_state, AstBlock::owns_heap);
    EXPECT_TRUE(mi_heap_contains_block(block->overflow_heap, large.pointer));

    // Growth keeps a large buffer whose usable size already covers the request, else copies.
    auto grown = AstAllocator::realloc_array(1, large.pointer, 1, 8, 520);
    EXPECT_EQ(grown.pointer, large.pointer);
    auto* words = AstAllocator::alloc<uint64_t>(2);
    words[0] = 11;
    words[1] = 22;
    // The 16 bytes of the old array lie inside the block's area and growing to 64 bytes yields a
    // new address, so callers must use the returned pointer and drop the old one.
    auto* more = AstAllocator::grow<uint64_t>(words, 2, 8);
    EXPECT_NE(more, words);
    EXPECT_EQ(more[0], 11u);
    EXPECT_EQ(more[1], 22u);
    AstAllocator::pop_store_heap();
    EXPECT_EQ(ast_stores::thread_state().current_block, nullptr);
}

// Capacity doubles but never drops below 4: 2 gives 4, 3 gives 6.
TEST(AstAllocator, ListGrowthAndDisabledPush)
{
    EXPECT_EQ(AstAllocator::grown_list_capacity(0), 4u);
    EXPECT_EQ(AstAllocator::grown_list_capacity(2), 4u);
    EXPECT_EQ(AstAllocator::grown_list_capacity(3), 6u);
    EXPECT_EQ(AstAllocator::grown_list_capacity(100), 200u);

    // The value is empty on purpose: being set is enough to disable the push, whatever the text.
    setenv("KIV_DISABLE_STORE_AST_HEAP", "", 1);
    AstAllocator::push_store_heap();
    EXPECT_EQ(ast_stores::thread_state().current_block, nullptr);
    unsetenv("KIV_DISABLE_STORE_AST_HEAP");
}

TEST(AstAllocatorDeathTest, AlignmentMustBeAPowerOfTwo)
{
    // The arguments ask for 4 elements of 8 bytes aligned to 3, and 3 is not a power of two.
    EXPECT_DEATH(AstAllocator::realloc_array(0, nullptr, 4, 3, 8), "align_offset: align is not a power-of-two");
}

TEST(ParseArenaTest, EnteredTwiceOnlyRetargetsAndGuardsRestore)
{
    ExprStore::create();
    StmtStore::create();
    auto& state = ast_stores::thread_state();
    ParseArena arena;
    arena.enter();
    AstBlock* block = state.current_block;
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->overflow_heap, arena.heap());
    // Cleared by hand so that the second enter has something to repair. It must point the same
    // block at the arena's heap again, not install another block.
    block->overflow_heap = nullptr;
    arena.enter();
    EXPECT_EQ(state.current_block, block);
    EXPECT_EQ(block->overflow_heap, arena.heap());
    arena.exit();
    EXPECT_EQ(state.current_block, nullptr);
    EXPECT_EQ(state.expr_arena, nullptr);
    // Exit keeps the block in the arena, which lets a later enter reuse it.
    EXPECT_EQ(arena.cached_block, block);

    {
        ParseArenaGuard guard = arena.reset_and_enter();
        EXPECT_EQ(state.expr_arena, &arena);
        EXPECT_EQ(state.current_block, block); // the cached block comes back
        auto* payload = StmtStore::append(Payload24 {});
        EXPECT_TRUE(mi_heap_contains_block(arena.heap(), payload));
        guard.restore();
        guard.restore(); // disarmed
    }
    EXPECT_EQ(state.expr_arena, nullptr);
    EXPECT_EQ(state.heap_handle, nullptr);
    EXPECT_EQ(arena.cached_block, block);

    // A guard without an arena resets the stores and installs no block.
    ExprStore::append(Payload40 {});
    ParseArenaGuard plain;
    plain.install();
    EXPECT_EQ(ExprStore::get()->current_block()->used, 0u);
    EXPECT_EQ(state.current_block, nullptr);
    plain.restore();

    arena.deinit();
    ExprStore::destroy();
    StmtStore::destroy();
}

// Capacities move in steps, 16 and then 40, so asking for 17 yields 40. One hundred rows outgrow
// both steps, and both columns must come through the growth with their rows still matching.
TEST(MultiArrayListTest, GrowthStepsAndColumns)
{
    EXPECT_EQ(MultiArrayList::init_capacity(1)->capacity, 16u);
    EXPECT_EQ(MultiArrayList::init_capacity(16)->capacity, 16u);
    EXPECT_EQ(MultiArrayList::init_capacity(17)->capacity, 40u);
    EXPECT_EQ(MultiArrayList::init_capacity(40)->capacity, 40u);
    MultiArrayList list;
    for (uint64_t i = 0; i < 100; ++i)
        ASSERT_TRUE(list.append(i * 1000, static_cast<uint8_t>(i)));
    EXPECT_EQ(list.len, 100u);
    for (uint32_t i = 0; i < 100; ++i) {
        EXPECT_EQ(list.values()[i], i * 1000u);
        EXPECT_EQ(list.bytes()[i], i);
    }
}
