// The parser's maps: the insertion-ordered map (order, the index built at the ninth entry, swap
// removal, the Ref keys that ignore the holder flags), the symbol use counts and a scope's members.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "toolchain/parser/ordered_map.h"
#include "toolchain/parser/symbol_use_map.h"
#include "toolchain/parser/u32_hash_map.h"
#include "toolchain/scope.h"

namespace kiv::parser {
namespace {

TEST(ParserOrderedMap, IndexIsBuiltAtTheNinthEntryAndAnswersTheSame)
{
    NameMap<uint32_t> map;
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i)
        names.push_back("name" + std::to_string(i));
    for (uint32_t i = 0; i < 8; ++i)
        map.put(names[i], i);
    EXPECT_FALSE(map.indexed());
    map.put(names[8], 8);
    EXPECT_TRUE(map.indexed());
    for (uint32_t i = 9; i < 40; ++i)
        map.put(names[i], i);
    for (uint32_t i = 0; i < 40; ++i) {
        ASSERT_NE(map.get(names[i]), nullptr) << i;
        EXPECT_EQ(*map.get(names[i]), i);
        EXPECT_EQ(map.keys()[i], names[i]); // insertion order
    }
    map.put(names[3], 99);
    EXPECT_EQ(map.keys()[3], names[3]);
    EXPECT_EQ(*map.get(names[3]), 99u);
    EXPECT_EQ(map.get("missing"), nullptr);
    map.put("", 7); // the empty name is a key like any other
    EXPECT_EQ(*map.get(""), 7u);
}

TEST(ParserOrderedMap, SwapRemoveAndRefKeys)
{
    RefMap<uint32_t> map;
    const Ref a = Ref::make(0, 1), b = Ref::make(0, 2), c = Ref::make(0, 3);
    map.put(a, 1);
    map.put(b, 2);
    map.put(c, 3);
    EXPECT_TRUE(map.swap_remove(a));
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map.keys()[0], c);
    EXPECT_FALSE(map.swap_remove(a));
    // Bits 28 to 30 belong to the holder: the same key.
    const Ref flagged { b.bits | (uint64_t(1) << 28) };
    ASSERT_NE(map.get(flagged), nullptr);
    EXPECT_EQ(*map.get(flagged), 2u);
    bool found = true;
    uint32_t& fresh = map.get_or_put(Ref::make(0, 9), found);
    EXPECT_FALSE(found);
    EXPECT_EQ(fresh, 0u);
}

// Removals mend the index in place; a model list with the same swap rule must agree on order and on
// every lookup, present or absent, through growth, clustering and removals of the last entry.
TEST(ParserOrderedMap, SwapRemoveKeepsTheIndexAndOrderOfAModel)
{
    RefMap<uint32_t> map;
    std::vector<std::pair<Ref, uint32_t>> model;
    uint64_t state = 12345;
    auto next = [&state] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return uint32_t(state >> 33);
    };
    for (uint32_t step = 0; step < 20000; ++step) {
        const Ref key = Ref::make(0, next() % 600);
        auto it = std::find_if(model.begin(), model.end(), [&](const auto& entry) { return entry.first == key; });
        if (next() % 3 == 0) {
            EXPECT_EQ(map.swap_remove(key), it != model.end());
            if (it != model.end()) {
                *it = model.back();
                model.pop_back();
            }
        } else if (it != model.end()) {
            map.put(key, step);
            it->second = step;
        } else {
            map.put(key, step);
            model.emplace_back(key, step);
        }
        if (step % 997 == 0 || step > 19900) {
            ASSERT_EQ(map.size(), model.size());
            for (size_t i = 0; i < model.size(); ++i) {
                ASSERT_EQ(map.keys()[i], model[i].first) << step;
                ASSERT_NE(map.get(model[i].first), nullptr) << step;
                ASSERT_EQ(*map.get(model[i].first), model[i].second) << step;
            }
            for (uint32_t absent = 600; absent < 640; ++absent)
                ASSERT_EQ(map.get(Ref::make(0, absent)), nullptr);
        }
    }
    // Emptied to one entry and grown again.
    while (map.size() > 1)
        ASSERT_TRUE(map.swap_remove(map.keys().back()));
    for (uint32_t i = 1000; i < 1100; ++i)
        map.put(Ref::make(0, i), i);
    for (uint32_t i = 1000; i < 1100; ++i)
        ASSERT_EQ(*map.get(Ref::make(0, i)), i);
}

} // namespace
} // namespace kiv::parser


namespace kiv::parser {
namespace {

TEST(ParserU32HashMap, KeysMapToTheirPositions)
{
    EXPECT_EQ(U32HashMap::from_keys({})->size(), 0u);
    std::vector<uint32_t> keys;
    for (uint32_t i = 0; i < 1000; ++i)
        keys.push_back(i * 7 + 3);
    auto map = U32HashMap::from_keys(keys);
    ASSERT_EQ(map->size(), 1000u);
    for (uint32_t i = 0; i < 1000; ++i)
        EXPECT_EQ(map->get(keys[i]), i);
    EXPECT_EQ(map->get(1), std::nullopt);
    U32HashMap grown;
    for (uint32_t i = 0; i < 100; ++i)
        grown.insert_unique(i, i * 2);
    EXPECT_EQ(grown.get(99), 198u);
}

} // namespace
} // namespace kiv::parser


namespace kiv::parser {
namespace {

// The use counts agree with a model list under the same swap rule, for keys that own their symbol
// slot and keys that cannot: another source's symbol of the same index, a name reference, a flagged
// copy of a key. Clears in between start each part afresh.
TEST(ParserSymbolUseMap, AgreesWithAModelThroughRemovalsAndClears)
{
    SymbolUseMap map;
    std::vector<std::pair<Ref, uint32_t>> model;
    uint64_t state = 987654321;
    auto next = [&state] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return uint32_t(state >> 33);
    };
    auto pick = [&]() -> Ref {
        const uint32_t index = next() % 300;
        switch (next() % 6) {
        case 0: return Ref::make(1, index);                             // another source, same slot
        case 1: return Ref::make(0, index, Ref::Tag::allocated_name);   // not a symbol
        case 2: return Ref { Ref::make(0, index).bits | (uint64_t(1) << 29) }; // flagged: same key
        default: return Ref::make(0, index);
        }
    };
    auto model_find = [&](Ref key) {
        return std::find_if(model.begin(), model.end(), [&](const auto& entry) { return entry.first.key() == key.key(); });
    };
    for (uint32_t step = 0; step < 30000; ++step) {
        const Ref key = pick();
        auto it = model_find(key);
        const uint32_t action = next() % 10;
        if (action == 0 && step % 7 == 0) {
            map.clear();
            model.clear();
        } else if (action < 4) {
            EXPECT_EQ(map.swap_remove(key), it != model.end()) << step;
            if (it != model.end()) {
                *it = model.back();
                model.pop_back();
            }
        } else {
            bool found = false;
            ++map.get_or_put(key, found);
            EXPECT_EQ(found, it != model.end()) << step;
            if (it != model.end())
                ++it->second;
            else
                model.emplace_back(key, 1);
        }
        if (step % 499 == 0 || step > 29900) {
            ASSERT_EQ(map.size(), model.size()) << step;
            for (size_t i = 0; i < model.size(); ++i) {
                ASSERT_EQ(map.keys()[i].key(), model[i].first.key()) << step;
                ASSERT_EQ(map.values()[i], model[i].second) << step;
                ASSERT_NE(map.get(model[i].first), nullptr) << step;
                ASSERT_EQ(*map.get(model[i].first), model[i].second) << step;
            }
            for (uint32_t absent = 300; absent < 320; ++absent)
                ASSERT_EQ(map.get(Ref::make(0, absent)), nullptr);
        }
    }
}

// A scope finds each member by name in place while small and through its index past eight members,
// across the index's growth, for names that differ in one byte and the empty name.
TEST(ParserScopeMembers, FoundByNameBeforeAndAfterTheIndexGrows)
{
    Scope scope;
    std::vector<std::string> names { "" };
    for (int i = 0; i < 5000; ++i)
        names.push_back("n" + std::to_string(i));
    for (uint32_t i = 0; i < names.size(); ++i) {
        bool inserted = false;
        scope.member_entry(names[i], inserted).loc = int32_t(i);
        ASSERT_TRUE(inserted) << i;
        if (i == 7 || i == 8 || i == 100 || i + 1 == names.size()) {
            for (uint32_t j = 0; j <= i; ++j) {
                ASSERT_NE(scope.find_member(names[j]), nullptr) << i << " " << j;
                ASSERT_EQ(scope.find_member(names[j])->loc, int32_t(j));
            }
            ASSERT_EQ(scope.find_member("n" + std::to_string(i + 1)), nullptr) << i;
            ASSERT_EQ(scope.find_member("missing"), nullptr);
        }
    }
    bool inserted = true;
    EXPECT_EQ(scope.member_entry("n42", inserted).loc, 43); // "" came first
    EXPECT_FALSE(inserted);
    EXPECT_EQ(scope.members.size(), names.size());
    EXPECT_EQ(scope.members[1].name(), "n0"); // declaration order kept for the renamers
}

} // namespace
} // namespace kiv::parser
