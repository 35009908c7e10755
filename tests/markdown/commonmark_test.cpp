// Every example of the CommonMark suite (fixtures/commonmark/spec.json) through render_html with
// the extensions off, as the suite is written for plain CommonMark.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "markdown/markdown.h"

namespace {

// One entry of the fixture; section and number only serve the failure message.
struct Example {
    std::string markdown;
    std::string html;
    std::string section;
    int number = 0;
};

// Just enough JSON for the fixture: an array of flat objects of strings and numbers.
class FixtureReader {
public:
    explicit FixtureReader(std::string text)
        : s(std::move(text))
    {
    }

    // Moves i through the text once. Values of unknown keys are read and dropped, which keeps i in
    // step with the text.
    std::vector<Example> examples()
    {
        std::vector<Example> result;
        skip();
        expect('[');
        // The comma operator skips blanks before each look at the next character, here and in the
        // inner loop.
        while (skip(), peek() != ']') {
            Example e;
            expect('{');
            while (skip(), peek() != '}') {
                std::string key = string();
                skip();
                expect(':');
                skip();
                if (peek() == '"') {
                    std::string value = string();
                    if (key == "markdown")
                        e.markdown = value;
                    else if (key == "html")
                        e.html = value;
                    else if (key == "section")
                        e.section = value;
                } else {
                    // A value without a quote is read as a run of digits: "12" gives 1, then 1 *
                    // 10 + 2 = 12. Signs and fractions are not handled.
                    int value = 0;
                    while (i < s.size() && s[i] >= '0' && s[i] <= '9')
                        value = value * 10 + (s[i++] - '0');
                    if (key == "example")
                        e.number = value;
                }
                skip();
                if (peek() == ',')
                    i++;
            }
            // Steps over the closing brace at which the inner loop stopped.
            i++;
            result.push_back(std::move(e));
            skip();
            if (peek() == ',')
                i++;
        }
        return result;
    }

private:
    // Gives 0 at the end of the text, so callers can compare without checking the bounds.
    char peek() const { return i < s.size() ? s[i] : 0; }
    void skip()
    {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\n' || s[i] == '\r' || s[i] == '\t'))
            i++;
    }
    // ASSERT_EQ returns from the function it stands in, which must therefore be void.
    void expect(char c)
    {
        ASSERT_EQ(peek(), c) << "at byte " << i;
        i++;
    }
    // Writes one code point as one to four bytes, with six bits in each byte after the first.
    // U+00E9 gives 0xC0 | 3 = C3 and 0x80 | 0x29 = A9.
    static void append_utf8(std::string& out, unsigned cp)
    {
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            // U+1F600 gives F0 9F 98 80.
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    unsigned hex4()
    {
        unsigned v = std::stoul(s.substr(i, 4), nullptr, 16);
        i += 4;
        return v;
    }
    // Must be called with i on the opening quote; it leaves i behind the closing one.
    std::string string()
    {
        std::string out;
        i++;
        while (i < s.size() && s[i] != '"') {
            char c = s[i++];
            // Bytes outside escapes are copied as they are, so UTF-8 text in the fixture passes
            // unchanged.
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            char e = s[i++];
            switch (e) {
            case 'n': out.push_back('\n'); break;
            case 't': out.push_back('\t'); break;
            case 'r': out.push_back('\r'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'u': {
                unsigned cp = hex4();
                // Code points above FFFF are written as two escapes, a high and a low surrogate.
                // For D83D and DE00, 0x3D << 10 is 0xF400 and the low part is 0x200; with 0x10000
                // that makes 0x1F600.
                if (cp >= 0xD800 && cp < 0xDC00 && s.compare(i, 2, "\\u") == 0) {
                    i += 2;
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (hex4() - 0xDC00);
                }
                append_utf8(out, cp);
                break;
            }
            // Covers the quote, the backslash and the slash, which stand for themselves after a
            // backslash.
            default: out.push_back(e); break;
            }
        }
        i++;
        return out;
    }

    std::string s;
    size_t i = 0;
};

TEST(CommonMark, EveryExampleOfTheSuite)
{
    // The macro must be a string literal, as it is joined to the path at compile time. Binary mode
    // keeps line ends as they are in the file.
    std::ifstream file(KIV_FIXTURES_DIR "/commonmark/spec.json", std::ios::binary);
    ASSERT_TRUE(file) << "missing " KIV_FIXTURES_DIR "/commonmark/spec.json";
    std::stringstream text;
    text << file.rdbuf();
    std::vector<Example> examples = FixtureReader(text.str()).examples();
    // Guards against an empty or shortened fixture, with which the loop below would pass without
    // checking much.
    ASSERT_GT(examples.size(), 600u);
    size_t passed = 0;
    for (const Example& e : examples) {
        md::RenderResult result = md::render_html(e.markdown, md::ParseFlags {}, 0);
        ASSERT_TRUE(result.ok());
        // The output must match byte for byte. A mismatch is added as a failure without leaving
        // the loop, so one run lists all of them.
        if (result.output.view() == e.html)
            passed++;
        else
            ADD_FAILURE() << "example " << e.number << " (" << e.section << ")\ninput:\n" << e.markdown << "\nwanted:\n" << e.html << "\ngot:\n" << result.output.view();
    }
    std::printf("CommonMark: %zu of %zu examples pass\n", passed, examples.size());
    EXPECT_EQ(passed, examples.size());
}

}  // namespace
