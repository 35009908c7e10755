// util.parseEnv's grammar: separators, export, quoting and its escapes, comments, line ends in
// and around values, and the order and last-wins rule of repeated keys.

#include <gtest/gtest.h>

#include <string>

#include "node/env_parse.h"

namespace kiv {
namespace {

// The entries as "K=V|K=V" text, for compact expectations.
std::string parsed(std::string_view text)
{
    std::string out;
    for (const auto& [key, value] : node_env::parse_env(text)) {
        if (!out.empty())
            out += '|';
        out += key + "=" + value;
    }
    return out;
}

TEST(UtilParseEnv, Cases)
{
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        { "", "" },
        { "# only a comment\n\n   \n", "" },
        { "A=1\nB=x\nA=2", "A=2|B=x" },
        { "A\nA:1\nA   ", "" },
        { "A=\nB=   \nC=  hello world  \nD=abc#def", "A=|B=|C=hello world|D=abc" },
        { "A: value", "A=value" },
        { "export B=2", "B=2" },
        { "export = 1", "export=1" },
        { "export\tC=3\nexport\nD=4", "C=3|D=4" },
        { "export NAME", "" },
        { "A=\"one\\ntwo\"", "A=one\ntwo" },
        { "A='one\\ntwo'", "A=one\\ntwo" },
        { "A=\"x\\\"y\"", "A=x\\\"y" },
        { "A=\"x\" y", "A=\"x\" y" },
        { "A=\"x\"#note\nB=\"x\" # note", "A=x|B=x" },
        { "A=\"\nline\n\"", "A=\nline\n" },
        { "A=\n'x'", "A=x" },
        { "A=\nB=2", "A=|B=2" },
        { "A=\"a\r\nb\rc\"", "A=a\nb\nc" },
        { "A=`b`\nC='d'", "A=b|C=d" },
        { "A=\"unterminated\nB=2", "A=\"unterminated|B=2" },
        { "  K.E-Y_1 = v ", "K.E-Y_1=v" },
        { "__proto__=1", "__proto__=1" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(parsed(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace kiv
