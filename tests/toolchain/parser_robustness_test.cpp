// Broken input never crashes the parser: every prefix of a few real files, and the same files with
// bytes swapped out, either parse or fail with an error in the log.

#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "lexer_token_walk.h"
#include "parser_test_support.h"

namespace kiv::parser {
namespace {

// A file that cannot be opened yields an empty string rather than an error, so the caller has to
// check for empty text before using it.
std::string read_fixture(const std::string& relative)
{
    std::ifstream in(lexer::testing::npm_fixture_dir() + "/node_modules/" + relative, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// A crash would end the test process by itself, so the only explicit check is that a parse without
// a result logged an error. A result that comes with logged errors also passes.
void expect_clean_outcome(const std::string& text, ast::Loader loader, const std::string& what)
{
    auto parsed = testing::parse_text(text, loader, what);
    if (!parsed->result)
        EXPECT_GT(parsed->log.errors, 0u) << "a failed parse must say why: " << what;
}

TEST(ParserRobustness, PrefixesAndMutationsOfRealFilesFailCleanly)
{
    struct Fixture {
        const char* path;
        ast::Loader loader;
    };
    const Fixture fixtures[] = {
        { "rxjs/src/internal/Observable.ts", ast::Loader::ts },
        { "rxjs/src/internal/operators/mergeInternals.ts", ast::Loader::ts },
        { "date-fns/format.js", ast::Loader::js },
        { "lodash-es/debounce.js", ast::Loader::js },
    };
    // The fixed seed gives the same mutations on each run, so a failing mutation number can be
    // reproduced.
    std::mt19937 random(7);
    size_t runs = 0;
    for (const Fixture& f : fixtures) {
        const std::string text = read_fixture(f.path);
        ASSERT_FALSE(text.empty()) << f.path << " is missing from the npm fixture folder";
        // Spreads the cuts over the file: 30,000 bytes are cut every 100 bytes. Below 300 bytes
        // the division gives 0, and the minimum of 1 keeps the loop advancing.
        const size_t step = std::max<size_t>(1, text.size() / 300);
        for (size_t cut = 0; cut < text.size(); cut += step, ++runs)
            expect_clean_outcome(text.substr(0, cut), f.loader, std::string(f.path) + " cut at " + std::to_string(cut));
        static constexpr char replacements[] = "(){}[]<>;,.=:?!`'\"/\\*+-@#\n ";
        for (int i = 0; i < 300; ++i, ++runs) {
            std::string mutated = text;
            // Three draws may hit the same position, so up to three bytes change. `sizeof`
            // includes the terminating zero, and the `- 1` keeps it out of the draw.
            for (int k = 0; k < 3; ++k)
                mutated[random() % mutated.size()] = replacements[random() % (sizeof(replacements) - 1)];
            expect_clean_outcome(mutated, f.loader, std::string(f.path) + " mutation " + std::to_string(i));
        }
    }
    // The mutations alone give 4 * 300 = 1200 runs, so this fails if the fixture list or the loops
    // shrink too far.
    EXPECT_GT(runs, 1000u);
}

TEST(ParserRobustness, JsxPrefixesFailCleanly)
{
    const std::string text = "const App = () => <div className=\"a\" {...p}>{items.map(i => <Item key={i} {...i}/>)}"
                             "<></><a.b c={<d/>}/>text &amp; more</div>;\nfunction G<T,>(x: T) { return <T,>(y: T) => y; }\n";
    // The bound is inclusive, so the last round parses the uncut text. The generic syntax in it
    // need not parse as JSX; that only has to end in a logged error.
    for (size_t cut = 0; cut <= text.size(); ++cut) {
        expect_clean_outcome(text.substr(0, cut), ast::Loader::tsx, "tsx cut at " + std::to_string(cut));
        expect_clean_outcome(text.substr(0, cut), ast::Loader::jsx, "jsx cut at " + std::to_string(cut));
    }
}

} // namespace
} // namespace kiv::parser
