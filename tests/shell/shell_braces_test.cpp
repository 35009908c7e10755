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
    std::string groups257, groups17;
    for (int i = 0; i < 257; ++i)
        groups257 += "{a}";
    for (int i = 0; i < 17; ++i)
        groups17 += "{a,b}";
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

TEST(ShellBraces, JsonForms)
{
    ByteList tokens;
    tokens_to_json(tokenize("x"), tokens);
    EXPECT_EQ(tokens.view(), R"([{"text":"x"},"eof"])");
    ByteList more;
    tokens_to_json(tokenize("a{b,c}"), more);
    EXPECT_EQ(more.view(), R"([{"text":"a"},{"open":{"idx":0,"end":0}},{"text":"b"},"comma",{"text":"c"},"close","eof"])");
    ByteList tree;
    ASSERT_EQ(parse_to_json(tokenize("a{b,c}"), tree), Status::success);
    EXPECT_EQ(tree.view(),
        R"({"bubble_up":null,"bubble_up_next":null,"atoms":{"many":[{"text":"a"},{"expansion":{"variants":[)"
        R"({"bubble_up":null,"bubble_up_next":null,"atoms":{"single":{"text":"b"}}},)"
        R"({"bubble_up":null,"bubble_up_next":null,"atoms":{"single":{"text":"c"}}}]}}]}})");
}

} // namespace
} // namespace kiv::shell::braces
