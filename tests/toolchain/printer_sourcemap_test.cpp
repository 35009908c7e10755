// Source positions reported while printing: which tokens get a mapping, that minified and readable
// output map the same tokens, that output is the same with and without a builder, and that on real
// packages every mapped identifier points at the same identifier in the original.

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "lexer_token_walk.h"
#include "printer_test_support.h"
#include "toolchain/sourcemap/mapping_list.h"

namespace kiv::printer::testing {
namespace {

namespace fs = std::filesystem;

bool is_word_byte(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

// The token that starts at a zero-based line and UTF-16 column: a whole word, or one character.
std::string token_at(std::string_view text, int32_t line, int32_t column)
{
    size_t at = 0;
    for (int32_t l = 0; l < line && at != std::string_view::npos; ++l) {
        at = text.find('\n', at);
        if (at != std::string_view::npos)
            ++at;
    }
    for (int32_t units = 0; at != std::string_view::npos && at < text.size() && units < column;) {
        uint8_t lead = uint8_t(text[at]);
        size_t length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
        units += length == 4 ? 2 : 1;
        at += length;
    }
    if (at == std::string_view::npos || at >= text.size())
        return "<end>";
    if (!is_word_byte(text[at]))
        return std::string(1, text[at]);
    size_t end = at;
    while (end < text.size() && is_word_byte(text[end]))
        ++end;
    return std::string(text.substr(at, end - at));
}

sourcemap::MappingList decoded(const MappedPrint& printed)
{
    auto result = sourcemap::MappingList::decode(printed.mappings, std::nullopt, 1, 2147483647, false, false);
    EXPECT_TRUE(result.ok()) << printed.mappings;
    return result.ok() ? std::move(*result.list) : sourcemap::MappingList {};
}

// "generated token<-original token" of each mapping, in order, skipping the covers of lines
// without a mapping of their own (column 0 repeating the previous original position).
std::string mapped_tokens(const MappedPrint& printed)
{
    sourcemap::MappingList list = decoded(printed);
    std::string out;
    for (size_t i = 0; i < list.size(); ++i) {
        if (i > 0 && list.generated[i].column == 0 && list.original[i].line == list.original[i - 1].line &&
            list.original[i].column == list.original[i - 1].column)
            continue;
        if (!out.empty())
            out += ' ';
        std::string generated = token_at(printed.output, list.generated[i].line, list.generated[i].column);
        std::string original = token_at(printed.source, list.original[i].line, list.original[i].column);
        out += generated == original ? generated : generated + "<-" + original;
    }
    return out;
}

TEST(PrinterSourceMap, TokensThatReport)
{
    struct Case {
        const char* source;
        const char* tokens;
    } cases[] = {
        {"f(x)", "f x )"},
        {"x++; ++y", "x + y"},
        {"a[b]", "a b"},
        // "else" reports the else branch's own position.
        {"if (a) {} else {}", "if a { } else<-{"},
        {"if (a) b(); else if (c) d();", "if a b ) else<-if c d )"},
        {"function f() {}", "function f ( {"},
        {"{}", "{ }"},
        {"async () => {}", "async"},
        {"x = [1, 2]; y = {a: 1}", "x [ 1 2 ] y { a 1 }"},
        {"new A(b)", "new A b )"},
        {"class C extends D { m() {} static { x } }", "class C D { m ( { { x }"},
        {"o.p.q", "o p q"},
        {"typeof v, void 0, -n", "typeof v void 0 - n"},
        // The finally block's position is that of its keyword.
        {"try { a } catch (e) { b } finally { c }", "try { a catch e b {<-finally c"},
        {"for (const k of l) m(k)", "for k l m k )"},
        {"label: while (t) break label", "label while t break"},
        // An imported name maps to the name it imports.
        {"import d, { e as f } from 'g'; export { f as h }", "import f<-e export h"},
        {"`a${b}c`; /re/g; 1n; null; this", "` b / 1n null this"},
    };
    for (const Case& c : cases) {
        MappedPrint printed = print_with_source_map(c.source);
        EXPECT_EQ(mapped_tokens(printed), c.tokens) << c.source << "\n" << printed.output;
    }
}

TEST(PrinterSourceMap, SameOutputAndSameTokensInEveryForm)
{
    const char* sources[] = {
        "const { a, b: [c = 1, ...d] } = e;\nfunction* g(x, y = 2, ...z) { yield x; }\n",
        "class K { #p = 1; get q() { return #p in this; } static s() {} }\n",
        "label: for (let i = 0; i < 3; i++) { if (i) continue label; else { i--; } }\n",
        "switch (v) { case 1: { f(); } default: g(); }\ndo { h(); } while (w);\n",
        "const s = \"h\xc3\xa9llo \xf0\x9f\x98\x80\"; const after = s.length;\n",
    };
    for (const char* source : sources) {
        for (bool minify : {false, true}) {
            PrintSetup setup {.minify_whitespace = minify};
            MappedPrint printed = print_with_source_map(source, setup);
            EXPECT_EQ(printed.output, print_source(source, setup)) << source;
            EXPECT_GT(printed.count, 0u);
        }
        // Minified and readable output report at the same original tokens.
        sourcemap::MappingList readable = decoded(print_with_source_map(source));
        sourcemap::MappingList minified = decoded(print_with_source_map(source, {.minify_whitespace = true}));
        std::vector<std::pair<int32_t, int32_t>> a, b;
        for (size_t i = 0; i < readable.size(); ++i)
            if (a.empty() || a.back() != std::make_pair(readable.original[i].line, readable.original[i].column))
                a.emplace_back(readable.original[i].line, readable.original[i].column);
        for (size_t i = 0; i < minified.size(); ++i)
            if (b.empty() || b.back() != std::make_pair(minified.original[i].line, minified.original[i].column))
                b.emplace_back(minified.original[i].line, minified.original[i].column);
        EXPECT_EQ(a, b) << source;
    }
}

// UTF-16 columns on both sides: the token after a string with non-ASCII text.
TEST(PrinterSourceMap, ColumnsCountUtf16Units)
{
    // Original: x = "é😀", after: "after" starts at UTF-16 column 11 (é one unit, the emoji two).
    MappedPrint printed = print_with_source_map("x = \"\xc3\xa9\xf0\x9f\x98\x80\", after = \"\xc3\xa9\"", {.minify_whitespace = true});
    sourcemap::MappingList list = decoded(printed);
    bool found = false;
    for (size_t i = 0; i < list.size(); ++i) {
        if (token_at(printed.output, list.generated[i].line, list.generated[i].column) == "after") {
            found = true;
            EXPECT_EQ(list.original[i].column, 11);
        }
    }
    EXPECT_TRUE(found) << printed.output << "\n" << printed.mappings;
}

TEST(PrinterSourceMap, MappedIdentifiersOfRealPackagesPointAtThemselves)
{
    const std::string dir = lexer::testing::npm_fixture_dir();
    std::error_code missing;
    ASSERT_TRUE(!dir.empty() && fs::is_directory(dir + "/node_modules/lodash-es", missing))
        << "the npm packages of tests/toolchain/npm-fixtures.txt are not installed in '" << dir << "'";
    size_t files = 0, checked = 0, wrong = 0;
    std::string report;
    for (const char* package : {"lodash-es", "date-fns"}) {
        for (const auto& entry : fs::directory_iterator(dir + "/node_modules/" + package)) {
            if (entry.path().extension() != ".js" || files >= 300)
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream buffer;
            buffer << in.rdbuf();
            MappedPrint printed = print_with_source_map(buffer.str(), {.minify_whitespace = true});
            if (printed.output.starts_with("<parse error"))
                continue;
            ++files;
            sourcemap::MappingList list = decoded(printed);
            for (size_t i = 0; i < list.size(); ++i) {
                std::string generated = token_at(printed.output, list.generated[i].line, list.generated[i].column);
                // "else" reports the else branch's position.
                if (generated.empty() || !is_word_byte(generated[0]) || (generated[0] >= '0' && generated[0] <= '9') ||
                    generated == "else")
                    continue;
                ++checked;
                std::string original = token_at(printed.source, list.original[i].line, list.original[i].column);
                // A quoted key printed as a name maps to its quote.
                if (original == "'" || original == "\"")
                    original = token_at(printed.source, list.original[i].line, list.original[i].column + 1);
                if (original != generated && ++wrong <= 10)
                    report += entry.path().filename().string() + ": " + generated + " <- " + original + "\n";
            }
        }
    }
    EXPECT_GT(files, 100u);
    EXPECT_GT(checked, 5000u);
    EXPECT_EQ(wrong, 0u) << report;
}

} // namespace
} // namespace kiv::printer::testing
