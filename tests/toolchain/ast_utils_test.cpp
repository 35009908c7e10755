#include "toolchain/ast_utils.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

TEST(AstUtils, RuntimeImportsAt)
{
    RuntimeImports imports;
    imports.slots[3] = Ref::make(0, 7);
    EXPECT_EQ(imports.at(3)->inner_index(), 7u);
    EXPECT_FALSE(imports.at(4));
    EXPECT_FALSE(imports.at(25));
}

TEST(AstUtils, KeyedRowListKeepsDistinctKeysInOrder)
{
    KeyedRowList list;
    for (uint32_t i = 0; i < 40; ++i)
        list.append(i % 20, i, i * 2, static_cast<uint8_t>(i));
    EXPECT_EQ(list.keys.size(), 40u);
    EXPECT_EQ(list.key_set.size(), 20u); // a key already present is not recorded twice
    for (uint32_t i = 0; i < 20; ++i) {
        EXPECT_EQ(list.key_set[i], i);
        EXPECT_TRUE(list.has_key(i));
    }
    EXPECT_FALSE(list.has_key(99));
    EXPECT_EQ(list.seconds[39], 78u);
    EXPECT_EQ(KeyedRowList::hash_key(0), 0u);
}

TEST(AstUtils, BitSetFromIndices)
{
    uint32_t indices[] = {1, 64, 99};
    auto set = bit_set_from_indices(100, indices);
    ASSERT_TRUE(set);
    EXPECT_TRUE(set->is_set(64));
    EXPECT_TRUE(set->is_set(99));
    EXPECT_FALSE(set->is_set(2));
}

} // namespace
} // namespace kiv
