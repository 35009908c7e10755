// The dotenv reference inputs, parsed by our loader and compared with what the most used parser
// returns. The reference is not our rule set: the keys that differ are listed below with the rule of
// ours that causes each, and the test checks that exactly these keys differ, so a regression shows.

#include "startup/env_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace kiv;

namespace {

std::string read_fixture(const std::string& name)
{
    std::ifstream in(std::string(KIV_FIXTURES_DIR) + "/dotenv/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A reader for the fixture's JSON: objects of strings and nested objects.
class Json {
public:
    explicit Json(std::string_view text) : m_text(text) {}

    // The object at the top, flattened: nested objects as "outer/inner" keys.
    bool object(std::map<std::string, std::string>& out, const std::string& prefix = "")
    {
        skip();
        if (!take('{'))
            return false;
        skip();
        if (take('}'))
            return true;
        for (;;) {
            std::string key;
            skip();
            if (!string(key))
                return false;
            skip();
            if (!take(':'))
                return false;
            skip();
            if (peek() == '{') {
                if (!object(out, prefix + key + "/"))
                    return false;
            } else {
                std::string value;
                if (!string(value))
                    return false;
                out[prefix + key] = value;
            }
            skip();
            if (take('}'))
                return true;
            if (!take(','))
                return false;
        }
    }

private:
    char peek() const { return m_pos < m_text.size() ? m_text[m_pos] : 0; }
    bool take(char c)
    {
        if (peek() != c)
            return false;
        ++m_pos;
        return true;
    }
    void skip()
    {
        while (m_pos < m_text.size() && (m_text[m_pos] == ' ' || m_text[m_pos] == '\n' || m_text[m_pos] == '\r' || m_text[m_pos] == '\t'))
            ++m_pos;
    }
    void append_code_point(std::string& out, uint32_t cp)
    {
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    bool string(std::string& out)
    {
        if (!take('"'))
            return false;
        while (m_pos < m_text.size()) {
            char c = m_text[m_pos++];
            if (c == '"')
                return true;
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (m_pos >= m_text.size())
                return false;
            char e = m_text[m_pos++];
            switch (e) {
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'u': {
                if (m_pos + 4 > m_text.size())
                    return false;
                append_code_point(out, static_cast<uint32_t>(std::stoul(std::string(m_text.substr(m_pos, 4)), nullptr, 16)));
                m_pos += 4;
                break;
            }
            default: out.push_back(e); break;
            }
        }
        return false;
    }

    std::string_view m_text;
    size_t m_pos = 0;
};

// The keys whose value differs from the reference, or that only one side defines.
std::vector<std::string> differences(const std::string& input, const std::map<std::string, std::string>& expected,
                                     const std::map<std::string, std::string>& preset)
{
    EnvMap map;
    for (auto& [name, value] : preset)
        map.put(name, value);
    EnvLoader loader(map);
    std::string buffer;
    loader.parse_and_expand(read_fixture(input), buffer);

    std::vector<std::string> keys;
    for (auto& [name, value] : expected) {
        std::optional<std::string_view> got = map.get(name);
        if (!got || *got != value) {
            keys.push_back(name);
            std::cerr << "  " << input << " " << name << ": reference '" << value << "', ours "
                      << (got ? "'" + std::string(*got) + "'" : std::string("undefined")) << "\n";
        }
    }
    for (size_t i = 0; i < map.size(); ++i) {
        std::string name(map.key_at(i));
        if (!expected.contains(name)) {
            keys.push_back(name);
            std::cerr << "  " << input << " " << name << ": only ours, '" << map.value_at(i) << "'\n";
        }
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

std::map<std::string, std::string> parse_json(const std::string& name)
{
    std::map<std::string, std::string> out;
    std::string text = read_fixture(name);
    EXPECT_TRUE(Json(text).object(out)) << name;
    return out;
}

struct FixtureCase {
    const char* input;
    std::vector<std::string> expected_differences;
};

TEST(DotenvFixture, ParseMatchesTheReferenceExceptOurRules)
{
    const FixtureCase cases[] = {
        // "$MONGOLAB_PORT}": we expand references in every value, quoted or not; the variable is
        // undefined, and a "}" after a bare reference is consumed.
        { "dotenv", { "DOUBLE_QUOTES_WITH_NO_SPACE_BRACKET" } },
        { "dotenv-multiline", {} },
        { "dotenv.multiline", {} },
        // A byte-order mark is not whitespace nor a name character: the first line is skipped.
        { "dotenv.bom", { "BASIC" } },
        { "dotenv.local", {} },
    };
    for (const FixtureCase& c : cases) {
        std::map<std::string, std::string> expected = parse_json(std::string(c.input) + ".dotenv-parse.json");
        ASSERT_FALSE(expected.empty()) << c.input;
        EXPECT_EQ(differences(c.input, expected, {}), c.expected_differences) << c.input;
    }
}

TEST(DotenvFixture, ExpandMatchesTheReferenceExceptOurRules)
{
    std::map<std::string, std::string> flat = parse_json("dotenv-expand.test.dotenv-expand.json");
    std::map<std::string, std::string> preset, expected;
    for (auto& [key, value] : flat) {
        if (key.starts_with("processEnvBefore/"))
            preset[key.substr(17)] = value;
        else if (key.starts_with("parsed/"))
            expected[key.substr(7)] = value;
    }
    ASSERT_EQ(preset.size(), 1u);
    ASSERT_FALSE(expected.empty());
    // Sorted; each with the rule of ours that causes it.
    std::vector<std::string> expected_differences = {
        "ALTERNATE",   // "${X:+alt}" is no operator of ours: ":+alt}" stays text after the value
        // Only ":-" brings a default; "${X-d}" is the variable X followed by the text "-d}".
        "EXPAND_DEFAULT_NESTED2",
        "EXPAND_DEFAULT_NESTED_TWICE2",
        "EXPAND_DEFAULT_SPECIAL_CHARACTERS2",
        "EXPAND_SELF",   // a variable that names itself gets its own raw text: "$EXPAND_SELF"
        // References to keys defined further down see their raw text, and inserted text is not
        // scanned again: FIRST_PAGE_URL keeps "${MOCK_SERVER_HOST}", and the port 8090 is found.
        "FIRST_PAGE_URL",
        "MOCK_SERVER_HOST",
        "NO_CURLY_BRACES_UNDEFINED_EXPAND_DEFAULT_SPECIAL_CHARACTERS",   // ":-" works without braces too
        "POSTGRESQL.MAIN.USER",   // reference names are letters, digits and "_": "${POSTGRESQL" stops at "."
        "PROJECT_PUBLIC_HOST",    // sees MOCK_SERVER_HOST already expanded (with the port)
        "TWO_DOLLAR_SIGNS",       // "$1234" is a (missing) reference and a "$" before "$" disappears
        "UNDEFINED_EXPAND_DEFAULT2",
        "UNDEFINED_EXPAND_DEFAULT_NESTED2",
        "UNDEFINED_EXPAND_DEFAULT_NESTED_TWICE2",
        "UNDEFINED_EXPAND_DEFAULT_SPECIAL_CHARACTERS2",
        "UNDEFINED_EXPAND_DEFAULT_SPECIAL_CHARACTERS_NESTED2",
    };
    EXPECT_EQ(differences("dotenv-expand.test", expected, preset), expected_differences);
}

} // namespace
