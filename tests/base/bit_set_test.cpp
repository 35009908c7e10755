#include <gtest/gtest.h>

#include <mimalloc.h>
#include <string>
#include <vector>

#include "base/baby_vec.h"
#include "base/bit_set.h"
#include "base/static_string_map.h"

using namespace kiv;

namespace {

// An allocator whose allocations fail while `failing` is set.
bool failing = false;
int frees = 0;
void* maybe_realloc(void* block, size_t bytes) { return failing ? nullptr : mi_realloc(block, bytes); }
void counting_free(void* block)
{
    frees++;
    mi_free(block);
}
const DynamicBitSet::Allocator test_allocator = {maybe_realloc, counting_free};

std::vector<uint64_t> set_bits(const DynamicBitSet& set)
{
    std::vector<uint64_t> bits;
    for (uint64_t i = 0; i < set.bit_length(); i++)
        if (set.is_set(i))
            bits.push_back(i);
    return bits;
}

} // namespace

TEST(DynamicBitSet, ShrinkKeepsLowBitsAndNeverFails)
{
    auto set = DynamicBitSet::init_empty(70, test_allocator);
    ASSERT_TRUE(set);
    EXPECT_EQ(set->header(), 3u);
    set->set_range_value(0, 70, true);
    failing = true; // the smaller block cannot be allocated
    EXPECT_TRUE(set->resize(10, false, test_allocator));
    failing = false;
    EXPECT_EQ(set->bit_length(), 10u);
    EXPECT_EQ(set->word_count(), 1u);
    EXPECT_EQ(set->words()[0], 0x3FFu); // bits 10..63 cleared
    EXPECT_EQ(set->header(), 3u);      // the old block was kept
    EXPECT_TRUE(set->resize(10, false, test_allocator));
    EXPECT_EQ(set->header(), 2u); // now a two-word block
    set->free(test_allocator);
}

TEST(DynamicBitSet, GrowWithFill)
{
    for (bool fill : {true, false}) {
        auto set = DynamicBitSet::init_empty(3);
        ASSERT_TRUE(set);
        set->set_range_value(0, 3, true);
        ASSERT_TRUE(set->resize(130, fill));
        EXPECT_EQ(set->bit_length(), 130u);
        EXPECT_EQ(set->count(), fill ? 130u : 3u);
        EXPECT_TRUE(set->is_set(2));
        EXPECT_EQ(set->is_set(129), fill);
        EXPECT_EQ(set->words()[2], fill ? 3u : 0u); // nothing above bit 129
        set->free();
    }
    // Growing fails cleanly when out of memory.
    auto set = DynamicBitSet::init_empty(5, test_allocator);
    set->set(4);
    failing = true;
    EXPECT_FALSE(set->resize(500, true, test_allocator));
    EXPECT_FALSE(DynamicBitSet::init_empty(64, test_allocator));
    failing = false;
    EXPECT_EQ(set->bit_length(), 5u);
    EXPECT_EQ(set_bits(*set), std::vector<uint64_t>({4}));
    set->free(test_allocator);
}

TEST(DynamicBitSet, EmptySetOwnsNothing)
{
    frees = 0;
    DynamicBitSet empty;
    EXPECT_TRUE(empty.owns_nothing());
    const uint64_t* shared = empty.words();
    empty.free(test_allocator);
    EXPECT_EQ(frees, 0);
    auto set = DynamicBitSet::init_empty(100, test_allocator);
    EXPECT_TRUE(set->resize(0, false, test_allocator));
    EXPECT_EQ(frees, 1);
    EXPECT_EQ(set->words(), shared);
    EXPECT_EQ(shared[0], 0u);
    EXPECT_EQ(set->header(), 0u);
    EXPECT_TRUE(DynamicBitSet::init_empty(0)->owns_nothing());
}

TEST(DynamicBitSet, RangesAndClone)
{
    struct Case {
        uint64_t start, end;
    } cases[] = {{0, 0}, {5, 5}, {3, 9}, {0, 64}, {60, 70}, {1, 199}, {64, 128}, {127, 200}};
    for (const Case& c : cases) {
        auto set = DynamicBitSet::init_empty(200);
        set->set_range_value(c.start, c.end, true);
        EXPECT_EQ(set->count(), c.end - c.start) << c.start << ".." << c.end;
        for (uint64_t i = 0; i < 200; i++)
            ASSERT_EQ(set->is_set(i), i >= c.start && i < c.end) << i;
        auto copy = set->clone();
        set->set_range_value(c.start, c.end, false);
        EXPECT_EQ(set->count(), 0u);
        EXPECT_EQ(copy->count(), c.end - c.start);
        set->free();
        copy->free();
    }
}

TEST(DynamicBitSetDeathTest, BitBeyondTheWordsStopsTheProcess)
{
    auto set = DynamicBitSet::init_empty(64);
    EXPECT_DEATH(set->set(64), "out of bounds");
    EXPECT_DEATH(set->set_range_value(10, 65, true), "out of bounds");
    set->free();
}

TEST(OptionalBitSet, InlineBelow128Bits)
{
    auto small = OptionalBitSet::init(127);
    ASSERT_TRUE(small);
    EXPECT_TRUE(small->is_inline());
    EXPECT_FALSE(small->find_first_set());
    small->set(100);
    small->set(70);
    EXPECT_EQ(small->find_first_set(), 70u);
    small->set(3);
    EXPECT_EQ(small->find_first_set(), 3u);
    EXPECT_EQ(small->count(), 3u);
    small->free();
    EXPECT_EQ(small->count(), 3u); // an inline set is left alone

    auto large = OptionalBitSet::init(128);
    ASSERT_TRUE(large);
    EXPECT_FALSE(large->is_inline());
    large->set(127);
    large->set(64);
    EXPECT_EQ(large->find_first_set(), 64u);
    EXPECT_EQ(large->count(), 2u);
    large->free();
    EXPECT_EQ(large->count(), 0u);
    EXPECT_FALSE(large->find_first_set());
}

TEST(StaticStringMap, LooksUpExactKeys)
{
    using Map = StaticStringMap<int>;
    static const Map::Row rows[] = {
        {"fs", 1}, {"fs/promises", 2}, {"path", 3}, {"node:path", 4}, {"", 5}, {"util/types", 6},
        {"child_process", 7}, {"worker_threads", 8}, {"stream/web", 9}, {"timers/promises", 10},
    };
    static const Map map = Map::build_or_panic(rows);
    EXPECT_EQ(map.count(), 10u);
    EXPECT_GE(map.capacity(), 16u); // at most 80% used
    for (const Map::Row& row : rows) {
        ASSERT_NE(map.get(row.key), nullptr) << row.key;
        EXPECT_EQ(*map.get(row.key), row.value);
    }
    EXPECT_EQ(map.get("f"), nullptr);     // a prefix of a stored key
    EXPECT_EQ(map.get("fs/"), nullptr);
    EXPECT_EQ(map.get("paths"), nullptr);

    Map empty = Map::build_or_panic({});
    EXPECT_EQ(empty.get(""), nullptr);
    EXPECT_EQ(empty.capacity(), 8u);
}

TEST(StringHashMap, PutAndGet)
{
    StringHashMap<int> map;
    EXPECT_EQ(map.get("x"), nullptr);
    std::vector<std::string> keys;
    for (int i = 0; i < 500; i++)
        keys.push_back("key" + std::to_string(i));
    for (int i = 0; i < 500; i++)
        map.put(keys[i], i);
    map.put(keys[7], 700);
    EXPECT_EQ(map.count(), 500u);
    for (int i = 0; i < 500; i++) {
        auto* e = map.get(keys[i]);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->value, i == 7 ? 700 : i);
        EXPECT_EQ(e->key_view(), keys[i]);
    }
    EXPECT_EQ(map.get("key"), nullptr);
}

TEST(BabyVec, GrowthRule)
{
    EXPECT_EQ(BabyVec<uint8_t>::grown_capacity(0, 1), 4u);
    EXPECT_EQ(BabyVec<uint8_t>::grown_capacity(3000000000u, 3000000001ull), 4294967295u);
    EXPECT_EQ(BabyVec<uint8_t>::grown_capacity(10, 11), 20u);
    EXPECT_EQ(BabyVec<uint8_t>::grown_capacity(10, 50), 50u);
    EXPECT_DEATH(BabyVec<uint8_t>::grown_capacity(10, 4294967296ull), "BabyVec capacity overflow");
}

TEST(BabyVec, StorageComesFromTheHeap)
{
    mi_heap_t* heap = mi_heap_new();
    BabyVec<uint8_t> bytes {nullptr, heap, 0, 0};
    bytes.grow(1);
    EXPECT_EQ(bytes.capacity, 4u);
    for (int i = 0; i < 100; i++)
        bytes.append_bytes("ab");
    EXPECT_EQ(bytes.len, 200u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes.items), 4), "abab");
    EXPECT_TRUE(mi_heap_contains_block(heap, bytes.items));

    struct Item {
        uint64_t a, b, c;
    };
    static_assert(sizeof(Item) == 24 && alignof(Item) == 8);
    BabyVec<Item> items {nullptr, heap, 0, 0};
    for (uint64_t i = 0; i < 1000; i++)
        items.append(Item {i, i * 2, i * 3});
    EXPECT_EQ(items.len, 1000u);
    EXPECT_EQ(items[999].c, 2997u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(items.items) % 8, 0u);
    mi_heap_destroy(heap); // the lists have no release of their own
}
