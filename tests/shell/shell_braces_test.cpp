/*
 * Turns brace patterns into joined word lists and compares them with tables of expected text. Both
 * helpers tokenize first and count the expansions before calling expand, since the count decides
 * whether expand runs at all. The second helper also rewrites ranges such as {1..3} in the token
 * list before counting. A last test pins the JSON written for token lists and for the parse tree.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/syntax/braces.h"

namespace kiv::shell::braces {
namespace {

std::string expand_text(std::string_view pattern)
{
    Tokens tokens = tokenize(pattern);
    uint32_t count = count_expansions(tokens);
    // A count of zero means there is nothing to expand, and the pattern comes back untouched:
    // \{a,b} keeps its backslash, while {a,b}\,c is expanded and loses it.
    if (count == 0)
        return std::string(pattern);
    if (count > max_expansions)
        return "too many: " + std::to_string(count);
    std::vector<std::string> out;
    Status status = expand(tokens, out);
    if (status != Status::success)
        return std::string(status_name(status));
    EXPECT_EQ(out.size(), count) << pattern;
    std::string joined;
    for (const std::string& word : out)
        joined += (joined.empty() ? "" : " ") + word;
    return joined;
}

TEST(ShellBraces, Expansions)
{
    struct Case {
        std::string pattern;
        std::string words;
    };
    // These two hit different limits. One-variant groups multiply to a count of 1, so groups257
    // passes the count check and expand itself refuses it; 17 pairs give 2^17 = 131072 words,
    // which the helper refuses before calling expand.
    std::string groups257, groups17;
    for (int i = 0; i < 257; ++i)
        groups257 += "{a}";
    for (int i = 0; i < 17; ++i)
        groups17 += "{a,b}";
    // A nested group adds its variants to the outer one, so x{a,{b,c}d}y gives 1 + 2 = 3 words. An
    // opening brace that is not closed stays text: in {a,b{c,d} the prefix {a,b is repeated before
    // c and d.
    const Case cases[] = {
        {"x", "x"},
        {"a{b,c}d", "abd acd"},
        {"a{b,c}d{e,f}", "abde abdf acde acdf"},
        {"{a,b}{c,d}{e,f}", "ace acf ade adf bce bcf bde bdf"},
        {"{a,{b,c}}", "a b c"},
        {"x{a,{b,c}d}y", "xay xbdy xcdy"},
        {"{a}", "a"},
        {"x{}y", "xy"},
        {"{a,b", "{a,b"},
        {"a}b", "a}b"},
        {"a,b", "a,b"},
        {"\\{a,b}", "\\{a,b}"},
        {"{a,b}\\,c", "a,c b,c"},
        {"{caf\xC3\xA9,\xE2\x82\xAC}", "caf\xC3\xA9 \xE2\x82\xAC"},
        {"{a,b{c,d}", "{a,bc {a,bd"},
        {groups257, "TooManyBraces"},
        {groups17, "too many: 131072"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(expand_text(c.pattern), c.words) << c.pattern;
}

std::string expand_with_sequences(std::string_view pattern)
{
    Tokens tokens = tokenize(pattern);
    bool found = false;
    // Zero means that the ranges fit and the tokens were changed in place, ready for counting; any
    // other result is the word count that was too large.
    if (uint32_t oversize = expand_sequences(tokens, &found))
        return "too many: " + std::to_string(oversize);
    uint32_t count = count_expansions(tokens);
    std::vector<std::string> out;
    if (count == 0 || expand(tokens, out) != Status::success)
        return "none";
    // The marker ends in a space, which is why the loop below also looks at the last character
    // before adding a separator.
    std::string joined = found ? "" : "(no sequence) ";
    for (const std::string& word : out)
        joined += (joined.empty() || joined.back() == ' ' ? "" : " ") + word;
    return joined;
}

TEST(ShellBraces, Sequences)
{
    // The ends alone set the direction: a step of -3 acts like 3, and 0 like 1. Zero padding
    // follows the wider end, minus sign included, so {-01..1} pads to three characters. A count
    // too big for 32 bits is reported as 4294967295. Braces around something that is not a range
    // still vanish, as {a..1} is then a group with one variant.
    const std::pair<std::string, std::string> cases[] = {
        {"{1..3}", "1 2 3"},
        {"{3..1}", "3 2 1"},
        {"{1..8..3}", "1 4 7"},
        {"{1..8..-3}", "1 4 7"},
        {"{8..1..3}", "8 5 2"},
        {"{1..4..0}", "1 2 3 4"},
        {"{-2..1}", "-2 -1 0 1"},
        {"{7..7}", "7"},
        {"{01..03}", "01 02 03"},
        {"{01..003}", "001 002 003"},
        {"{12..07}", "12 11 10 09 08 07"},
        {"{-01..1}", "-01 000 001"},
        {"{a..e..2}", "a c e"},
        {"{e..a..2}", "e c a"},
        {"x{a..c}{1..2}y", "xa1y xa2y xb1y xb2y xc1y xc2y"},
        {"{a,{1..3}}", "a 1 2 3"},
        {"{a..1}", "(no sequence) a..1"},
        {"{1...3}", "(no sequence) 1...3"},
        {"{1..}", "(no sequence) 1.."},
        {"{ab..c}", "(no sequence) ab..c"},
        {"{1..65537}", "too many: 65537"},
        {"{0..99999999999}", "too many: 4294967295"},
    };
    for (const auto& [pattern, words] : cases) {
        EXPECT_EQ(expand_with_sequences(pattern), words) << pattern;
    }
    // Exactly the limit is allowed.
    Tokens tokens = tokenize("{1..65536}");
    EXPECT_EQ(expand_sequences(tokens), 0u);
    EXPECT_EQ(count_expansions(tokens), max_expansions);
}

TEST(ShellBraces, JsonForms)
{
    ByteList tokens;
    tokens_to_json(tokenize("x"), tokens);
    EXPECT_EQ(tokens.view(), R"([{"text":"x"},"eof"])");
    ByteList more;
    tokens_to_json(tokenize("a{b,c}"), more);
    EXPECT_EQ(more.view(), R"([{"text":"a"},{"open":{"idx":0,"end":0}},{"text":"b"},"comma",{"text":"c"},"close","eof"])");
    ByteList tree;
    // A lone atom is written under "single" and several under "many": the outer level holds a text
    // and an expansion, each variant just one text.
    ASSERT_EQ(parse_to_json(tokenize("a{b,c}"), tree), Status::success);
    EXPECT_EQ(tree.view(),
        R"({"bubble_up":null,"bubble_up_next":null,"atoms":{"many":[{"text":"a"},{"expansion":{"variants":[)"
        R"({"bubble_up":null,"bubble_up_next":null,"atoms":{"single":{"text":"b"}}},)"
        R"({"bubble_up":null,"bubble_up_next":null,"atoms":{"single":{"text":"c"}}}]}}]}})");
}

} // namespace
} // namespace kiv::shell::braces
