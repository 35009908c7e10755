// Runs the picomatch conformance cases (fixtures/picomatch/cases.json) through our matcher and reports
// the pass rate per source file. Our rules are not picomatch's (no extglobs, no POSIX classes, dotfiles
// are ordinary names, only '/' separates, no option switches), so only the portable core is held to a
// floor: the rates measured when the matcher landed. A drop below them is a regression.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "sys/glob.h"

namespace {

// Just enough JSON for the fixture: objects, arrays, strings, literals and numbers.
struct Json {
    enum Kind { null, boolean, number, string, array, object } kind = null;
    bool flag = false;
    // Holds the decoded characters of a string or the digits of a number exactly as spelled;
    // numbers are never converted.
    std::string text;
    std::vector<Json> items;
    std::vector<std::pair<std::string, Json>> members;

    // Scans in document order, so the first of two equal keys wins. The result is null when the
    // key is absent, and also for anything but an object, whose member list is empty. The pointer
    // stays valid only while the member list is unchanged.
    const Json* find(std::string_view key) const
    {
        for (const auto& member : members) {
            if (member.first == key)
                return &member.second;
        }
        return nullptr;
    }
};

// Recursive descent over one cursor: each routine starts at the cursor, moves it past what it
// accepts and returns false on the first error. A failure is passed straight up without rewinding,
// so the output may then be half filled and must not be used.
class JsonReader {
public:
    explicit JsonReader(std::string_view input) : in_(input) {}

    // Only whitespace may follow the top-level value; any other leftover text fails the parse.
    bool parse(Json& out)
    {
        if (!value(out))
            return false;
        skip_space();
        return at_ == in_.size();
    }

private:
    void skip_space()
    {
        while (at_ < in_.size() && (in_[at_] == ' ' || in_[at_] == '\n' || in_[at_] == '\r' || in_[at_] == '\t'))
            ++at_;
    }

    // Moves the cursor only on a match, so the caller can try one word after another from the same
    // place. Near the end of input substr yields a shorter piece, which compares unequal.
    bool literal(std::string_view word)
    {
        if (in_.substr(at_, word.size()) != word)
            return false;
        at_ += word.size();
        return true;
    }

    // Appends one code point as one to four bytes, six bits per continuation byte. For 0xE9 the
    // second branch gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
    static void put_utf8(std::string& out, uint32_t code)
    {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // Reads exactly four hex digits of either case, high digit first: "00e9" becomes 0xE9. The
    // length test comes first so the loop can index without checking.
    bool hex4(uint32_t& code)
    {
        if (at_ + 4 > in_.size())
            return false;
        code = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = in_[at_++];
            code <<= 4;
            if (c >= '0' && c <= '9')
                code |= c - '0';
            else if (c >= 'a' && c <= 'f')
                code |= c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                code |= c - 'A' + 10;
            else
                return false;
        }
        return true;
    }

    // Expects the cursor on the opening quote and leaves it after the closing one. Characters are
    // appended, so the caller passes an empty string.
    bool string_value(std::string& out)
    {
        if (at_ >= in_.size() || in_[at_] != '"')
            return false;
        ++at_;
        while (at_ < in_.size()) {
            const char c = in_[at_++];
            if (c == '"')
                return true;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= in_.size())
                return false;
            const char e = in_[at_++];
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                uint32_t code = 0;
                if (!hex4(code))
                    return false;
                if (code >= 0xD800 && code <= 0xDBFF && in_.substr(at_, 2) == "\\u") {
                    at_ += 2;
                    uint32_t low = 0;
                    if (!hex4(low))
                        return false;
                    // Each half of a surrogate pair carries ten bits. For D83D DE00 this is
                    // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                }
                put_utf8(out, code);
                break;
            }
            default: return false;
            }
        }
        // The input ended before a closing quote.
        return false;
    }

    // Picks the form from the first character after whitespace and recurses for nested values. The
    // output must be freshly constructed, because null and false rely on its default kind and
    // flag.
    bool value(Json& out)
    {
        skip_space();
        if (at_ >= in_.size())
            return false;
        const char c = in_[at_];
        if (c == '{') {
            out.kind = Json::object;
            ++at_;
            skip_space();
            // The empty object is handled before the loop, since the loop demands a key each time
            // round. For the same reason a comma directly before the closing brace is rejected.
            if (at_ < in_.size() && in_[at_] == '}')
                return ++at_, true;
            for (;;) {
                skip_space();
                std::pair<std::string, Json> member;
                if (!string_value(member.first))
                    return false;
                skip_space();
                if (at_ >= in_.size() || in_[at_++] != ':')
                    return false;
                if (!value(member.second))
                    return false;
                out.members.push_back(std::move(member));
                skip_space();
                if (at_ < in_.size() && in_[at_] == ',') {
                    ++at_;
                    continue;
                }
                return at_ < in_.size() && in_[at_++] == '}';
            }
        }
        if (c == '[') {
            out.kind = Json::array;
            ++at_;
            skip_space();
            if (at_ < in_.size() && in_[at_] == ']')
                return ++at_, true;
            for (;;) {
                Json item;
                if (!value(item))
                    return false;
                out.items.push_back(std::move(item));
                skip_space();
                if (at_ < in_.size() && in_[at_] == ',') {
                    ++at_;
                    continue;
                }
                return at_ < in_.size() && in_[at_++] == ']';
            }
        }
        if (c == '"') {
            out.kind = Json::string;
            return string_value(out.text);
        }
        if (literal("true")) {
            out.kind = Json::boolean;
            out.flag = true;
            return true;
        }
        if (literal("false")) {
            out.kind = Json::boolean;
            return true;
        }
        if (literal("null"))
            return true;
        const size_t start = at_;
        while (at_ < in_.size() && (std::isdigit(static_cast<unsigned char>(in_[at_])) || in_[at_] == '-' || in_[at_] == '+'
                   || in_[at_] == '.' || in_[at_] == 'e' || in_[at_] == 'E'))
            ++at_;
        // No number character was consumed, so the text starts no known value. Failing here also
        // rejects a stray closing bracket, as in an array with a trailing comma.
        if (at_ == start)
            return false;
        out.kind = Json::number;
        out.text.assign(in_.substr(start, at_ - start));
        return true;
    }

    // A view, not a copy: the text given to the constructor must outlive the reader. Parsed values
    // own their strings and do not depend on it.
    std::string_view in_;
    // Never passes the end of the input, which keeps the substr calls from throwing.
    size_t at_ = 0;
};

struct Tally {
    int passed = 0;
    int total = 0;
    // An empty tally counts as 100 rather than dividing by zero. Multiplying by 100.0 first keeps
    // the division in floating point: 633 of 645 gives 98.14.
    double rate() const { return total == 0 ? 100.0 : 100.0 * passed / total; }
};

// Cases passed when the matcher landed, for the families whose semantics we share; fewer is a regression.
// The misses are deliberate: picomatch hides dotfiles from '*' and '**' and refuses ".." segments; lets
// "a/**" match "a", '*' match a trailing '/', and strips a leading "./" of the pattern; reads '+', "(a|b)",
// "{a..c}" and quotes as bash extensions; and keeps classes from matching '/'. Our matcher treats all of
// these as the Part's plain rules say (dot names are ordinary, '**/' is '**', a class may match '/').
struct Floor {
    int passed;
    int total;
};
// Keys must equal the "file" text of the records. Families not listed here are still tallied and
// printed, but held to no floor.
const std::map<std::string, Floor> floors = {
    { "bash.js", { 633, 645 } },
    { "bash.spec.js", { 93, 111 } },
    { "wildmat.js", { 42, 42 } },
    { "globstars.js", { 280, 341 } },
    { "braces.js", { 94, 143 } },
    { "stars.js", { 271, 287 } },
    { "negation.js", { 202, 227 } },
    { "qmarks.js", { 3, 3 } },
    { "brackets.js", { 9, 9 } },
    { "slashes-posix.js", { 1067, 1098 } },
};

// Returns false both when the file cannot be opened and when its text does not parse.
bool load_cases(Json& root)
{
    const std::string file = std::string(KIV_FIXTURES_DIR) + "/picomatch/cases.json";
    std::ifstream stream(file, std::ios::binary);
    if (!stream)
        return false;
    std::stringstream content;
    content << stream.rdbuf();
    const std::string text = content.str();
    return JsonReader(text).parse(root);
}

} // namespace

TEST(PicomatchFixture, PassRatesPerFamily)
{
    Json root;
    ASSERT_TRUE(load_cases(root)) << "cannot read " << KIV_FIXTURES_DIR << "/picomatch/cases.json";
    ASSERT_EQ(root.kind, Json::array);

    std::map<std::string, Tally> families;
    Tally overall;
    for (const Json& record : root.items) {
        const Json* input = record.find("input");
        const Json* pattern = record.find("pattern");
        const Json* expected = record.find("match");
        const Json* file = record.find("file");
        // Every record needs all four keys; a missing one ends the test before its null pointer is
        // used.
        ASSERT_TRUE(input && pattern && expected && file);
        // A list of patterns matches when any of them does.
        bool matched = false;
        // An empty list leaves the result false, and after the first match the remaining patterns
        // are not tried.
        if (pattern->kind == Json::array) {
            for (const Json& one : pattern->items)
                matched = matched || kiv::glob::is_match(kiv::glob::match_path(one.text, input->text));
        } else {
            matched = kiv::glob::is_match(kiv::glob::match_path(pattern->text, input->text));
        }
        // The first record of a family creates its tally with both counts at zero.
        Tally& tally = families[file->text];
        const bool pass = matched == expected->flag;
        tally.total += 1;
        overall.total += 1;
        tally.passed += pass ? 1 : 0;
        overall.passed += pass ? 1 : 0;
    }
    // A non-fatal check, so the table below is printed even when the number of cases has changed.
    EXPECT_EQ(overall.total, 8797);

    for (const auto& [name, tally] : families)
        std::printf("  %-32s %5d / %5d  %6.2f%%\n", name.c_str(), tally.passed, tally.total, tally.rate());
    std::printf("  %-32s %5d / %5d  %6.2f%%\n", "overall", overall.passed, overall.total, overall.rate());

    for (const auto& [name, floor] : floors) {
        auto found = families.find(name);
        // Fatal, because the next lines dereference the iterator.
        ASSERT_NE(found, families.end()) << name;
        // The totals must agree for the pass counts to be comparable: 42 passes mean something
        // else out of 50 cases than out of 42.
        EXPECT_EQ(found->second.total, floor.total) << name << ": the fixture changed";
        EXPECT_GE(found->second.passed, floor.passed) << name << " regressed below its measured pass count";
    }
}
