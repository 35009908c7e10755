/*
 * Checks an ordered map of environment variables and the two forms it is exported to: a
 * null-terminated envp block and a map of valid UTF-8 strings. Entries sit at positions that
 * callers can see, and the tests follow those positions through replacement, removal and cloning.
 * Removal fills the gap with the last entry, so lookup must keep up both while a small map is
 * scanned and after a larger one has built its index.
 */
#include "sys/env_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kiv;

namespace {

std::vector<std::string> keys_of(const EnvMap& map)
{
    std::vector<std::string> keys;
    for (size_t i = 0; i < map.size(); ++i)
        keys.emplace_back(map.key_at(i));
    return keys;
}

// Walks the pointers up to the null entry, as a program receiving envp would, so a missing
// terminator would run past the end.
std::vector<std::string> block_of(EnvBlock& block)
{
    std::vector<std::string> lines;
    char** envp = block.envp();
    for (size_t i = 0; envp[i]; ++i)
        lines.emplace_back(envp[i]);
    return lines;
}

TEST(EnvMap, KeepsInsertionOrderAndReplacesInPlace)
{
    EnvMap map;
    map.put("B", "1");
    map.put("A", "2");
    map.put("C", "");
    map.put("B", "3");   // replacing keeps B first
    EXPECT_EQ(keys_of(map), (std::vector<std::string> { "B", "A", "C" }));
    EXPECT_EQ(map.get("B"), "3");
    // An empty value is present and differs from an absent name, which gives nullopt.
    ASSERT_TRUE(map.get("C").has_value());
    EXPECT_EQ(*map.get("C"), "");
    EXPECT_EQ(map.get("c"), std::nullopt);   // names are case-sensitive
    EXPECT_EQ(map.get("D"), std::nullopt);
    // This overload takes a hash computed beforehand; it has to be EnvMap::hash of the same name
    // for the entry to be found.
    EXPECT_EQ(map.get(EnvMap::hash("A"), "A"), "2");

    std::string owned = "moved value";
    map.put_owned("D", std::move(owned));
    EXPECT_EQ(map.get("D"), "moved value");
}

TEST(EnvMap, GetOrPut)
{
    EnvMap map;
    map.put("X", "1");
    EnvMap::Slot existing = map.get_or_put("X");
    EXPECT_TRUE(existing.found_existing);
    EXPECT_EQ(existing.index, 0u);
    EXPECT_EQ(existing.value, "1");

    // A missing name is inserted at once with an empty value, at the end of the order. The slot's
    // value refers to the entry in the map, so assigning to it is enough to store the text.
    EnvMap::Slot fresh = map.get_or_put("Y");
    EXPECT_FALSE(fresh.found_existing);
    EXPECT_EQ(fresh.index, 1u);
    EXPECT_EQ(fresh.key, "Y");
    EXPECT_EQ(fresh.value, "");
    fresh.value = "set through the slot";
    EXPECT_EQ(map.get("Y"), "set through the slot");
}

// Removal moves the last entry into the freed position, past the ninth entry (indexed maps) too.
TEST(EnvMap, RemovalMovesTheLastEntry)
{
    EnvMap map;
    for (char c = 'A'; c <= 'I'; ++c)
        map.put(std::string(1, c), std::string("v") + c);
    EXPECT_TRUE(map.remove("A"));
    EXPECT_FALSE(map.remove("A"));
    EXPECT_EQ(keys_of(map), (std::vector<std::string> { "I", "B", "C", "D", "E", "F", "G", "H" }));
    EXPECT_EQ(map.get("I"), "vI");
    EXPECT_EQ(map.get("A"), std::nullopt);
    EnvBlock block = map.create_envp();
    std::vector<std::string> lines = block_of(block);
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "I=vI");
    EXPECT_EQ(lines[1], "B=vB");

    // Removing the last entry moves nothing.
    EXPECT_TRUE(map.remove("H"));
    EXPECT_EQ(keys_of(map), (std::vector<std::string> { "I", "B", "C", "D", "E", "F", "G" }));
    for (char c = 'B'; c <= 'G'; ++c)
        EXPECT_EQ(map.get(std::string(1, c)), std::string("v") + c);
}

TEST(EnvMap, HashAndIndex)
{
    // The 32-bit seed-0 wyhash of the name's bytes.
    EXPECT_EQ(EnvMap::hash(""), 0xe2bde459u);
    EXPECT_EQ(EnvMap::hash("abc"), 0xcb516c72u);
    EnvMap map;
    for (int i = 0; i < 8; ++i)
        map.put("V" + std::to_string(i), "x");
    EXPECT_FALSE(map.has_index());   // small maps scan their hash list
    map.put("V8", "x");
    EXPECT_TRUE(map.has_index());
    EXPECT_EQ(map.find_index("V8").index, 8u);
    // V8 is the last entry and moves from position 8 to 0. The index must be updated with it, or
    // the lookup would still point to the old position.
    EXPECT_TRUE(map.remove("V0"));
    EXPECT_EQ(map.find_index("V8").index, 0u);
    EXPECT_TRUE(map.find_index(EnvMap::hash("V8"), "V8").found);
}

TEST(EnvMap, ManyEntriesStayFindable)
{
    EnvMap map;
    for (int i = 0; i < 500; ++i)
        map.put("VAR_" + std::to_string(i), std::to_string(i));
    // Every removal moves the last entry into the gap, so many survivors change position, some
    // more than once. The odd numbers must all be found afterwards and the even ones must not.
    for (int i = 0; i < 500; i += 2)
        EXPECT_TRUE(map.remove("VAR_" + std::to_string(i)));
    EXPECT_EQ(map.size(), 250u);
    for (int i = 0; i < 500; ++i) {
        std::optional<std::string_view> value = map.get("VAR_" + std::to_string(i));
        if (i % 2)
            EXPECT_EQ(value, std::to_string(i));
        else
            EXPECT_EQ(value, std::nullopt);
    }
}

TEST(EnvMap, EnvironmentBlock)
{
    EnvMap empty;
    EnvBlock empty_block = empty.create_envp();
    ASSERT_EQ(empty_block.pointers.size(), 1u);
    EXPECT_EQ(empty_block.envp()[0], nullptr);

    EnvMap map;
    map.put("PATH", "/bin:/usr/bin");
    map.put("EMPTY", "");
    map.put("EQ", "a=b=c");
    // The block carries raw bytes: \xff is not valid UTF-8 and still passes through unchanged,
    // unlike in to_string_map.
    map.put("BYTES", std::string_view("\xff\x01", 2));
    EnvBlock block = map.create_envp();
    EXPECT_EQ(block_of(block), (std::vector<std::string> { "PATH=/bin:/usr/bin", "EMPTY=", "EQ=a=b=c", "BYTES=\xff\x01" }));
    // Four entries and the closing null pointer.
    EXPECT_EQ(block.pointers.size(), 5u);
    EXPECT_EQ(block.envp()[4], nullptr);
}

TEST(EnvMap, CloneIsIndependent)
{
    EnvMap map;
    map.put("A", "1");
    map.put("B", "2");
    EnvMap copy = map.clone();
    copy.put("A", "changed");
    // B is the last entry of the copy, so nothing moves, and C then takes its place at position 1.
    // The original keeps both its values and its size.
    copy.remove("B");
    copy.put("C", "3");
    EXPECT_EQ(map.get("A"), "1");
    EXPECT_EQ(map.get("B"), "2");
    EXPECT_EQ(map.get("C"), std::nullopt);
    EXPECT_EQ(keys_of(copy), (std::vector<std::string> { "A", "C" }));
}

TEST(EnvMap, StringMapReplacesInvalidUtf8)
{
    EnvMap map;
    map.put("OK", "caf\xc3\xa9");
    map.put("BAD", "a\xffz");
    map.put("CUT", "\xe2\x82");   // truncated three-byte sequence
    // An encoded surrogate is ill-formed from its second byte on, so its three bytes give three
    // replacement characters, while the cut sequence above gives one.
    map.put("SURROGATE", "\xed\xa0\x80");
    std::unordered_map<std::string, std::string> strings = map.to_string_map();
    EXPECT_EQ(strings.size(), 4u);
    EXPECT_EQ(strings["OK"], "caf\xc3\xa9");
    EXPECT_EQ(strings["BAD"], "a\xef\xbf\xbdz");
    EXPECT_EQ(strings["CUT"], "\xef\xbf\xbd");
    EXPECT_EQ(strings["SURROGATE"], "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");
}

} // namespace
