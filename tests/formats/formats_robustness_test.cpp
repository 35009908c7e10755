// Mutated documents: every reader terminates on arbitrary bytes (random edits of valid samples,
// invalid UTF-8, cut-off input) and a failure always comes with a message or a failure code.

#include <gtest/gtest.h>

#include <random>

#include "format_test_support.h"
#include "formats/json_parser.h"
#include "formats/toml_parser.h"

namespace kiv {
namespace {

const char* const json_samples[] = {
    "{\"name\": \"kiv\", \"version\": \"1.0.0\", \"deps\": {\"a\": \"^1\", \"b\": [1, 2.5e-3, -0x1f]}}",
    "[true, false, null, 'x\\u00e9\\n', {\"k\": [[], {}]}, 0b101, 017, 1_000] // c\n/* d */",
    "\"\\ud83d\\ude00 caf\xc3\xa9\"",
};
const char* const toml_samples[] = {
    "# c\n[server]\nhost = \"a\\tb\\u{1F600}\"\nports = [8000, 0x1f, -1.5e3]\n[[x]]\ny = {z = '''q''', w = +1}\n",
    "a.b.\"c\" = \"\"\"multi\\\n  line\"\"\"\n; semi\n[t.u]\nv = [[1], [2, 3], []]\nw = '\\n'\n",
};

// Applies one to four random edits, each at a position drawn from the text as the earlier edits
// left it.
std::string mutate(std::string text, std::mt19937& rng)
{
    // The bytes from \x80 on are lone UTF-8 lead or continuation bytes or invalid ones, so single
    // edits break encodings as well as syntax. Draws use sizeof minus one to leave out the
    // terminating NUL.
    static const char alphabet[] = "{}[],:\"'\\/*#;=.-+_0123456789abcdefxnu \n\r\t\x01\x80\xc3\xe2\xff";
    const int edits = 1 + int(rng() % 4);
    // Erasing can empty a short text; the loop then stops, since rng() % text.size() would divide
    // by zero.
    for (int i = 0; i < edits && !text.empty(); ++i) {
        const size_t at = rng() % text.size();
        switch (rng() % 4) {
        case 0: text[at] = alphabet[rng() % (sizeof alphabet - 1)]; break;
        case 1: text.erase(at, 1 + rng() % 3); break;
        case 2: text.insert(at, 1, alphabet[rng() % (sizeof alphabet - 1)]); break;
        // Copies up to seven bytes from elsewhere in the text, which repeats brackets, quotes or
        // parts of tokens.
        case 3: text.insert(at, text.substr(rng() % text.size(), rng() % 8)); break;
        }
    }
    return text;
}

template<typename Parse>
void run_mutations(const char* const* samples, size_t count, Parse parse)
{
    // The fixed seed makes each run draw the same sequence. The generator is not restarted between
    // samples, so every sample gets different edits.
    std::mt19937 rng(12345);
    for (size_t s = 0; s < count; ++s) {
        for (int round = 0; round < 3000; ++round) {
            // Rewinds the expression store each round, so the trees of 3000 rounds per sample do
            // not pile up.
            formats::testing::StoreScope scope;
            const std::string text = mutate(samples[s], rng);
            logger::Source source("fuzz", "file", text);
            logger::Log log;
            auto result = parse(source, log);
            // A failure code always comes with a message, except the silent stack guard.
            if (!result && AnyError::name(result.error()) != "StackOverflow") {
                EXPECT_TRUE(log.has_errors()) << text;
            }
        }
    }
}

TEST(FormatsRobustness, MutatedJson)
{
    run_mutations(json_samples, std::size(json_samples), [](const logger::Source& source, logger::Log& log) {
        auto first = JSONParser::parse_jsonc(source, log, nullptr);
        // The define-value reader only has to return. Its messages go to a separate log, because
        // an error there would otherwise hide a silent failure of the first parse.
        logger::Log other;
        (void)JSONParser::parse_define_value(source, other, nullptr);
        return first;
    });
}

TEST(FormatsRobustness, MutatedToml)
{
    run_mutations(toml_samples, std::size(toml_samples), [](const logger::Source& source, logger::Log& log) {
        return TOMLParser::parse(source, log, nullptr, false);
    });
}

TEST(FormatsRobustness, SourcesOf2GiBAreRefusedBeforeReading)
{
    formats::testing::StoreScope scope;
    // Only the length is looked at: the bytes past the first are never read.
    static const char byte = '{';
    // 1 << 31 is 2147483648 bytes, exactly 2 GiB, the smallest length the message names as too
    // large.
    logger::Source huge("huge", "file", std::string_view(&byte, size_t(1) << 31));
    logger::Log log;
    auto json = JSONParser::parse_json(huge, log, nullptr);
    ASSERT_FALSE(json);
    EXPECT_EQ(AnyError::name(json.error()), "SyntaxError");
    auto toml = TOMLParser::parse(huge, log, nullptr, false);
    ASSERT_FALSE(toml);
    // Both readers write to the same log, one message each, so index 0 is the JSON reader's.
    ASSERT_EQ(log.messages.size(), 2u);
    EXPECT_EQ(log.messages[0].data.text(), "Source is too large to parse (2 GiB or more)");
}

} // namespace
} // namespace kiv
