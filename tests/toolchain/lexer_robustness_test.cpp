// Damaged input never crashes or hangs the lexer: every scanner is run over deterministic
// mutations of a sample that touches all token forms, and each call must make progress.

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "lexer_test_support.h"
#include "lexer_token_walk.h"

namespace kiv::lexer {
namespace {

using namespace testing;
using enum TokenKind;

constexpr std::string_view sample =
    "#!/usr/bin/env node\n/*! license */ // @jsx h\nconst a = 0x1F_FFn + 1_000.5e-3 + .5 + 017 + 'str\\x41\\u{1F600}';\n"
    "let t = tag`a${b}\\unicode${`nested ${c}`}z`; /* #__PURE__ */ f(/re[/]gx/giu, a / b);\n"
    "class C { #p = 1; static { this.#p?.x ?? y; } }\n"
    "\\u0062reak; x-->y;\n--> html\n\xe2\x80\xa8 \xf0\x9f\x98\x80 \xff\xfe"
    // JSX, which only the JSX scanners below read as such.
    "\n<div a=\"&amp;\" b-c:d='x'>Hi &lt; \xc3\xa9 {v}&#x41;&#99999999999;</div>;\n";

constexpr std::string_view script_part = sample.substr(0, sample.find("\n<div"));

// xorshift: the same mutations on every run.
uint64_t next_random(uint64_t& state)
{
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

TEST(LexerRobustness, MutatedInputsTerminate)
{
    constexpr std::string_view alphabet = "\"'`/\\*{}$<>!-=#@&;\n\r.0xn_u eE\xc3\x80\xe2";
    uint64_t state = 0x9e3779b97f4a7c15ull;
    for (int round = 0; round < 3000; ++round) {
        std::string text(sample);
        const int edits = 1 + int(next_random(state) % 6);
        for (int e = 0; e < edits; ++e) {
            const size_t at = next_random(state) % (text.size() + 1);
            switch (next_random(state) % 3) {
            case 0: text.insert(at, 1, alphabet[next_random(state) % alphabet.size()]); break;
            case 1: if (at < text.size()) text.erase(at, 1); break;
            default: text.resize(std::min(text.size(), at + 1)); break;
            }
        }
        {
            Harness h(text);
            size_t count = 0;
            (void)walk_tokens(h.lexer(), count);
            EXPECT_LE(count, text.size() + 1);
        }
        {
            // The JSX scanners from every start, and values of whatever string token stands.
            Harness h(text);
            Lexer& lx = h.lexer();
            ASSERT_TRUE(lx.begin());
            size_t steps = 0;
            while (lx.code_point != -1 && steps++ <= text.size() + 1) {
                const size_t before = lx.end;
                const bool ok = (steps % 2 ? lx.next_jsx_child() : lx.next_inside_jsx_element()).has_value();
                if (ok && lx.token == t_string_literal)
                    (void)lx.string_literal_value();
                if (!ok || lx.token == t_end_of_file)
                    break;
                ASSERT_GT(lx.end, before) << text;
            }
            EXPECT_LE(steps, text.size() + 2);
        }
    }
}

TEST(LexerRobustness, EveryPrefixOfTheSample)
{
    for (size_t n = 0; n <= script_part.size(); ++n) {
        Harness h(std::string(script_part.substr(0, n)));
        size_t count = 0;
        auto r = walk_tokens(h.lexer(), count);
        if (r) {
            EXPECT_EQ(h.lexer().token, t_end_of_file);
        }
        if (n == script_part.size()) {
            // The whole sample lexes, with warnings only for the legacy comment.
            EXPECT_TRUE(r) << h.first_message();
        }
    }
}

} // namespace
} // namespace kiv::lexer
