#include "base/packed_strings.h"

#include <gtest/gtest.h>

#include <string>

namespace kiv {
namespace {

// Empty texts sit between others and at both ends; a text is a prefix of the next.
constexpr std::string_view mixed_list[] = { "", "a", "ab", "abc", "b", "", "zz" };
constexpr std::string_view plain_list[] = { "", "b", "a", "" };
constexpr auto mixed = pack_strings<packed_size(mixed_list)>(mixed_list);
constexpr auto plain = pack_strings<packed_size(plain_list)>(plain_list);

// The packed form answers while compiling, which is how the tables built from it are made.
static_assert(mixed[3] == "abc" && mixed[5].empty() && mixed.size() == 7);
static_assert(sizeof(mixed.chars) == 9 + 7); // each text ends in a NUL

TEST(PackedStrings, EveryTextComesBackWhole)
{
    for (size_t i = 0; i < std::size(mixed_list); i++) {
        EXPECT_EQ(mixed[i], mixed_list[i]) << i;
        // Views into the one array, not copies.
        EXPECT_GE(mixed[i].data(), mixed.chars.data()) << i;
        EXPECT_LE(mixed[i].data() + mixed[i].size(), mixed.chars.data() + mixed.chars.size()) << i;
        EXPECT_EQ(mixed[i].data()[mixed[i].size()], '\0') << i;
    }
    for (size_t i = 0; i < std::size(plain_list); i++)
        EXPECT_EQ(plain[i], plain_list[i]) << i;
}

TEST(PackedStrings, LookupsAnswerAsTheStandardAlgorithms)
{
    // A sorted list without the empty text in its middle, for the binary search.
    constexpr std::string_view names_list[] = { "", "a", "ab", "abc", "b", "zz" };
    constexpr auto names = pack_strings<packed_size(names_list)>(names_list);
    struct Case {
        std::string_view text;
        size_t lower_bound;
        size_t sorted_position; // names.size() when absent
    };
    const Case cases[] = {
        { "", 0, 0 }, { "a", 1, 1 }, { "aa", 2, 6 }, { "ab", 2, 2 }, { "abc", 3, 3 }, { "abcd", 4, 6 },
        { "b", 4, 4 }, { "c", 5, 6 }, { "zz", 5, 5 }, { "zzz", 6, 6 },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(names.lower_bound(c.text), c.lower_bound) << c.text;
        EXPECT_EQ(names.find_sorted(c.text), c.sorted_position) << c.text;
        size_t scanned = names.find(c.text);
        EXPECT_EQ(scanned, c.sorted_position) << c.text;
    }
    // A scan finds the first of equal texts, in a list in any order.
    EXPECT_EQ(plain.find(""), 0u);
    EXPECT_EQ(plain.find("a"), 2u);
    EXPECT_EQ(plain.find("c"), plain.size());
}

TEST(PackedStrings, AnEmptyListAndAListOfEmptyTexts)
{
    constexpr std::string_view empties[] = { "", "" };
    constexpr auto packed = pack_strings<packed_size(empties)>(empties);
    static_assert(packed.chars.size() == 2);
    EXPECT_EQ(packed[0], "");
    EXPECT_EQ(packed[1], "");
    EXPECT_EQ(packed.find_sorted(""), 0u);
    EXPECT_EQ(packed.find_sorted("x"), packed.size());

    constexpr std::array<std::string_view, 3> from_array = { "one", "two", "three" };
    constexpr auto numbers = pack_strings<packed_size(from_array)>(from_array);
    EXPECT_EQ(std::string(numbers[0]) + numbers[1].data()[0] + std::string(numbers[2]), "onetthree");
}

} // namespace
} // namespace kiv
