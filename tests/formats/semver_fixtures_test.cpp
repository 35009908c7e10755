// The npm `semver` package's fixture tables (as JSON, read at run time) against our versions and
// ranges. Our rules differ from npm's on purpose in places (tolerant parsing without a "loose"
// switch, no includePrerelease, no safe-integer limit), so each table has a floor: the pass count
// measured when the table was adopted. Failing rows are printed with the options they carry.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "formats/semver_range.h"
#include "formats/semver_version.h"

namespace kiv::semver {
namespace {

// Just enough JSON for the fixture tables.
struct Json {
    // Tells which of the fields below holds the value; the others keep their defaults. Starting as
    // null matters, because the reader accepts the word null without setting anything.
    enum class Kind { null, boolean, number, string, array, object } kind = Kind::null;
    bool boolean = false;
    double number = 0;
    std::string text;
    // A vector of the type being defined is allowed since C++17, as long as its members are used
    // after the type is complete.
    std::vector<Json> items;
    // Kept in document order, with repeated keys kept as well.
    std::vector<std::pair<std::string, Json>> members;

    // Returns the first member with that key, or nullptr when there is none, which includes values
    // that are not objects. The pointer goes into members and is good while that vector stays
    // unchanged.
    const Json* find(std::string_view key) const
    {
        for (const auto& [k, v] : members)
            if (k == key)
                return &v;
        return nullptr;
    }
    bool is_string() const { return kind == Kind::string; }
};

// A recursive-descent reader whose whole state is the text and one position. Each method starts at
// the current byte, moves past what it accepted and returns false on a mismatch. The position is
// not rewound and the output may be half filled after a failure, so a reader serves for one
// attempt.
class JsonReader {
public:
    // Keeps a view, so the caller's text must outlive the reader; the Json it fills owns copies.
    explicit JsonReader(std::string_view text) : m_text(text) {}
    // Expects a fresh Json, since items, members and text are appended to. After the value just
    // whitespace may follow: "[1] x" fails because the position stops short of the end.
    bool read(Json& out)
    {
        if (!value(out))
            return false;
        skip();
        return m_at == m_text.size();
    }

private:
    void skip()
    {
        while (m_at < m_text.size() && (m_text[m_at] == ' ' || m_text[m_at] == '\n' || m_text[m_at] == '\r' || m_text[m_at] == '\t'))
            m_at++;
    }
    // Near the end substr() returns fewer bytes, so a cut word compares unequal instead of being
    // read past the end. The position moves only on a match.
    bool literal(std::string_view word)
    {
        if (m_text.substr(m_at, word.size()) != word)
            return false;
        m_at += word.size();
        return true;
    }
    // Starts on the opening quote and ends after the closing one, appending the decoded text. It
    // serves both values and object keys.
    bool string(std::string& out)
    {
        if (m_at >= m_text.size() || m_text[m_at] != '"')
            return false;
        m_at++;
        while (m_at < m_text.size() && m_text[m_at] != '"') {
            char c = m_text[m_at++];
            // Bytes outside escapes are copied as they are, which keeps UTF-8 text intact.
            if (c != '\\') {
                out += c;
                continue;
            }
            // A backslash was the last byte, so there is no character to decode.
            if (m_at >= m_text.size())
                return false;
            c = m_text[m_at++];
            switch (c) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'u': {
                if (m_at + 4 > m_text.size())
                    return false;
                const unsigned code = std::stoul(std::string(m_text.substr(m_at, 4)), nullptr, 16);
                m_at += 4;
                if (code < 0x80) {
                    out += char(code);
                } else if (code < 0x800) {
                    out += char(0xC0 | (code >> 6));
                    out += char(0x80 | (code & 0x3F));
                } else {
                    out += char(0xE0 | (code >> 12));
                    out += char(0x80 | ((code >> 6) & 0x3F));
                    out += char(0x80 | (code & 0x3F));
                }
                break;
            }
            // An escaped quote, backslash or slash stands for itself, as does any letter not
            // listed above.
            default: out += c; break;
            }
        }
        // The loop stops at a quote or at the end of the text; the end means the closing quote is
        // missing.
        if (m_at >= m_text.size())
            return false;
        m_at++;
        return true;
    }
    // Picks the kind from the first byte, with numbers as the last resort. It relies on a fresh
    // Json: false and null are accepted without writing the value that the defaults already hold.
    bool value(Json& out)
    {
        skip();
        if (m_at >= m_text.size())
            return false;
        const char c = m_text[m_at];
        // The quote is left in place, because string() checks and consumes it.
        if (c == '"') {
            out.kind = Json::Kind::string;
            return string(out.text);
        }
        if (c == '[') {
            out.kind = Json::Kind::array;
            m_at++;
            skip();
            // The empty array is handled apart because the loop below demands a value on each
            // turn. That also rejects a trailing comma: after "[1," the "]" starts no value.
            if (m_at < m_text.size() && m_text[m_at] == ']') {
                m_at++;
                return true;
            }
            while (true) {
                // The element is added first and filled in place. Nested calls append to the
                // element's own vectors, not to this one, so the reference from back() stays
                // valid.
                out.items.emplace_back();
                if (!value(out.items.back()))
                    return false;
                skip();
                if (m_at < m_text.size() && m_text[m_at] == ',') {
                    m_at++;
                    continue;
                }
                if (m_at < m_text.size() && m_text[m_at] == ']') {
                    m_at++;
                    return true;
                }
                return false;
            }
        }
        if (c == '{') {
            out.kind = Json::Kind::object;
            m_at++;
            skip();
            if (m_at < m_text.size() && m_text[m_at] == '}') {
                m_at++;
                return true;
            }
            while (true) {
                // Needed after a comma, where whitespace may precede the next key; on the first
                // turn it finds nothing to skip.
                skip();
                std::string key;
                if (!string(key))
                    return false;
                skip();
                if (m_at >= m_text.size() || m_text[m_at] != ':')
                    return false;
                m_at++;
                // The key is stored with an empty value that the next call fills in place. Moving
                // the key is fine because each turn declares a new one.
                out.members.emplace_back(std::move(key), Json {});
                if (!value(out.members.back().second))
                    return false;
                skip();
                if (m_at < m_text.size() && m_text[m_at] == ',') {
                    m_at++;
                    continue;
                }
                if (m_at < m_text.size() && m_text[m_at] == '}') {
                    m_at++;
                    return true;
                }
                return false;
            }
        }
        if (literal("true")) {
            out.kind = Json::Kind::boolean;
            out.boolean = true;
            return true;
        }
        if (literal("false")) {
            // The boolean is already false by default.
            out.kind = Json::Kind::boolean;
            return true;
        }
        if (literal("null"))
            return true;
        // Takes the longest run of characters that can occur in a number and leaves the conversion
        // to std::stod. For "-1.5e3," the run is "-1.5e3" and the value is -1500.
        size_t end = m_at;
        // The cast matters because std::isdigit is undefined for negative values, which a plain
        // char can hold for bytes above 0x7F.
        while (end < m_text.size() && (std::isdigit(static_cast<unsigned char>(m_text[end])) || m_text[end] == '-'
                   || m_text[end] == '+' || m_text[end] == '.' || m_text[end] == 'e' || m_text[end] == 'E'))
            end++;
        // Nothing matched, so no value starts here; a stray "]" or "}" ends up at this return.
        if (end == m_at)
            return false;
        out.kind = Json::Kind::number;
        out.number = std::stod(std::string(m_text.substr(m_at, end - m_at)));
        m_at = end;
        return true;
    }

    std::string_view m_text;
    // The next unread byte; it never passes the end of m_text, which substr() requires.
    size_t m_at = 0;
};

// A file that cannot be opened yields an empty text and trips the first check. The checks are
// EXPECT because ASSERT cannot be used in a function that returns a value, so the caller goes on
// with whatever was read.
Json load_table(const std::string& name)
{
    const std::string path = std::string(KIV_FIXTURES_DIR) + "/node-semver/" + name;
    std::ifstream file(path);
    std::stringstream contents;
    contents << file.rdbuf();
    Json table;
    // A named string, since the reader only views it while parsing.
    const std::string text = contents.str();
    EXPECT_FALSE(text.empty()) << "missing fixture " << path;
    EXPECT_TRUE(JsonReader(text).read(table)) << "unreadable fixture " << path;
    return table;
}

// The npm options of a row: `true` stands for loose.
std::string options_of(const Json& row, size_t index)
{
    // Rows without an options column are shorter, so the index is checked before it is used.
    if (row.items.size() <= index)
        return "";
    const Json& o = row.items[index];
    if (o.kind == Json::Kind::boolean)
        return o.boolean ? "loose" : "";
    if (o.kind != Json::Kind::object)
        return "";
    std::string out;
    // A loose option counts when it is true or when it is any number. With both options set the
    // result is "loose+includePrerelease".
    if (const Json* loose = o.find("loose"); loose != nullptr && (loose->boolean || loose->kind == Json::Kind::number))
        out += "loose";
    if (const Json* pre = o.find("includePrerelease"); pre != nullptr && pre->boolean)
        out += out.empty() ? "includePrerelease" : "+includePrerelease";
    return out;
}

// Builds the line printed for a failing row. Nested arrays and objects are shortened to "[...]"
// and "{...}", and numbers are cut to integers.
std::string row_text(const Json& row)
{
    std::string out = "[";
    for (size_t i = 0; i < row.items.size(); i++) {
        if (i > 0)
            out += ", ";
        const Json& v = row.items[i];
        if (v.is_string())
            out += "\"" + v.text + "\"";
        else if (v.kind == Json::Kind::number)
            out += std::to_string(static_cast<long long>(v.number));
        else if (v.kind == Json::Kind::boolean)
            out += v.boolean ? "true" : "false";
        else if (v.kind == Json::Kind::null)
            out += "null";
        else
            out += v.kind == Json::Kind::array ? "[...]" : "{...}";
    }
    return out + "]";
}

// Counts rows instead of failing on each one; a row that differs is recorded, and report() then
// decides by the floor.
struct Tally {
    int passed = 0;
    int total = 0;
    std::vector<std::string> failures;

    // The options do not influence the count; they are kept to explain why a row may differ.
    void add(bool ok, const Json& row, const std::string& options)
    {
        total++;
        if (ok) {
            passed++;
            return;
        }
        failures.push_back(row_text(row) + (options.empty() ? "" : "  (npm option: " + options + ")"));
    }
};

// Prints the differing rows even when the floor is met, so accepted differences stay visible. More
// passes than the floor are fine; fewer fail the test.
void report(const char* table, const Tally& tally, int floor)
{
    std::printf("node-semver %-28s %3d/%3d passed\n", table, tally.passed, tally.total);
    for (const std::string& f : tally.failures)
        std::printf("    differs: %s\n", f.c_str());
    EXPECT_GE(tally.passed, floor) << table << " fell below its measured pass count";
}

// A parsed version text kept alive with its buffer.
struct ParsedVersion {
    // Must stay declared before result: members are initialized in declaration order, and result
    // is parsed from this string.
    std::string text;
    Version::ParseResult result;
    // Parses the member, not the parameter t, which has been moved from by then.
    explicit ParsedVersion(std::string t) : text(std::move(t)), result(Version::parse(text)) {}
    Version version() const { return result.version(); }
    // npm reads a version only when the whole text is one.
    bool whole() const { return result.valid && result.len == text.size(); }
};

// Keeps the range text beside its parsed form, because satisfies() needs that text as well. As
// above, the text must be declared first.
struct ParsedRange {
    std::string text;
    QueryGroup group;
    explicit ParsedRange(std::string t) : text(std::move(t)), group(Query::parse(text)) {}
};

// Takes the range first, as the fixture rows do. Each side is handed over with its own text.
bool satisfies(const std::string& range, const std::string& version)
{
    const ParsedRange r(range);
    const ParsedVersion v(version);
    // As the script interface does: a text that is no version satisfies nothing.
    return v.result.valid && r.group.satisfies(v.version(), r.text, v.text);
}

// Rows hold the range, the version and then optional npm options. A row passes when our answer
// equals the expected one, so in the exclude table a version that does not parse counts as a pass.
void satisfaction_table(const char* name, bool expected, int floor)
{
    const Json table = load_table(name);
    Tally tally;
    for (const Json& row : table.items)
        tally.add(satisfies(row.items[0].text, row.items[1].text) == expected, row, options_of(row, 2));
    report(name, tally, floor);
}

TEST(NodeSemverFixtures, RangeInclude) { satisfaction_table("range-include.json", true, 105); }
// The opposite expectation: no version in this table may satisfy its range.
TEST(NodeSemverFixtures, RangeExclude) { satisfaction_table("range-exclude.json", false, 98); }

// Gives 1, 0 or -1, as the tables below rely on. Both texts go along with the parsed versions.
int order_of(const std::string& a, const std::string& b)
{
    const ParsedVersion va(a);
    const ParsedVersion vb(b);
    return Version::order_without_build(va.version(), va.text, vb.version(), vb.text);
}

// The first version of each row must be the greater one. Checking the swapped order and a version
// against itself catches a comparison that is right in one direction only.
TEST(NodeSemverFixtures, Comparisons)
{
    const Json table = load_table("comparisons.json");
    Tally tally;
    for (const Json& row : table.items) {
        const std::string& a = row.items[0].text;
        const std::string& b = row.items[1].text;
        tally.add(order_of(a, b) == 1 && order_of(b, a) == -1 && order_of(a, a) == 0, row, options_of(row, 2));
    }
    report("comparisons.json", tally, 31);
}

TEST(NodeSemverFixtures, Equality)
{
    const Json table = load_table("equality.json");
    Tally tally;
    for (const Json& row : table.items) {
        const std::string& a = row.items[0].text;
        const std::string& b = row.items[1].text;
        // Both directions are checked, so an order that depends on which side comes first fails
        // the row.
        tally.add(order_of(a, b) == 0 && order_of(b, a) == 0, row, options_of(row, 2));
    }
    report("equality.json", tally, 37);
}

// "alpha.1" gives two pieces, and a trailing dot gives an empty last piece.
std::vector<std::string> split_dots(std::string_view text)
{
    std::vector<std::string> out;
    // Without this, an absent tag would give one empty piece and not match the empty list in the
    // fixture.
    if (text.empty())
        return out;
    size_t start = 0;
    while (true) {
        const size_t dot = text.find('.', start);
        // emplace_back, because building a std::string from a string_view is an explicit
        // conversion.
        out.emplace_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos)
            return out;
        start = dot + 1;
    }
}

// The fixture stores numeric identifiers as numbers, so they are turned into text to match
// split_dots(). The cast avoids the decimals that std::to_string adds to a double: 1 must become
// "1", not "1.000000".
std::vector<std::string> identifiers(const Json& list)
{
    std::vector<std::string> out;
    for (const Json& item : list.items)
        out.push_back(item.is_string() ? item.text : std::to_string(static_cast<unsigned long long>(item.number)));
    return out;
}

// Columns are the text, major, minor, patch, the prerelease list, the build list and the options.
TEST(NodeSemverFixtures, ValidVersions)
{
    const Json table = load_table("valid-versions.json");
    Tally tally;
    for (const Json& row : table.items) {
        const ParsedVersion v(row.items[0].text);
        const Version ver = v.version();
        // whole() comes first, so a text that parsed only in part fails even when its numbers
        // match.
        const bool ok = v.whole() && ver.major == static_cast<uint64_t>(row.items[1].number)
            && ver.minor == static_cast<uint64_t>(row.items[2].number)
            && ver.patch == static_cast<uint64_t>(row.items[3].number)
            && split_dots(ver.tag.pre.slice(v.text)) == identifiers(row.items[4])
            && split_dots(ver.tag.build.slice(v.text)) == identifiers(row.items[5]);
        tally.add(ok, row, options_of(row, 6));
    }
    report("valid-versions.json", tally, 21);
}

TEST(NodeSemverFixtures, InvalidVersions)
{
    const Json table = load_table("invalid-versions.json");
    Tally tally;
    int not_text = 0;
    for (const Json& row : table.items) {
        // Regular expressions and other non-text values have no counterpart in a byte parser.
        if (!row.items[0].is_string()) {
            // Counted apart and left out of the tally, so these rows affect neither the total nor
            // the floor.
            not_text++;
            continue;
        }
        // A text passes when it is rejected or when parsing stops before its end, since npm
        // accepts a version only as a whole.
        tally.add(!ParsedVersion(row.items[0].text).whole(), row, options_of(row, 2));
    }
    std::printf("node-semver invalid-versions.json: %d rows are not texts (not applicable)\n", not_text);
    report("invalid-versions.json", tally, 3);
}

// Versions around every bound of both ranges, so two ranges that agree on all of them agree.
std::vector<std::string> probes(const ParsedRange& a, const ParsedRange& b)
{
    // Fixed probes that do not depend on the bounds, so ranges without any bound are compared too.
    std::vector<std::string> out = {"0.0.0", "0.0.1", "1.0.0", "99.99.99", "0.0.0-0"};
    // Moves one number at a time by -1, 0 and 1 and adds each result as a release, with "-0" and
    // with "-alpha". For 1.0.0 that is 3 + 2 + 2 numbers, since a zero cannot go down, and so 21
    // texts. Repeats are harmless.
    auto add_around = [&](const Version& v) {
        const uint64_t numbers[3] = {v.major, v.minor, v.patch};
        for (int k = 0; k < 3; k++) {
            for (int delta : {-1, 0, 1}) {
                uint64_t n[3] = {numbers[0], numbers[1], numbers[2]};
                // The numbers are unsigned: 0 - 1 would wrap to the largest value and the largest
                // plus one to 0, giving probes far from the bound.
                if ((delta < 0 && n[k] == 0) || (delta > 0 && n[k] == UINT64_MAX))
                    continue;
                n[k] += delta;
                const std::string base = std::to_string(n[0]) + "." + std::to_string(n[1]) + "." + std::to_string(n[2]);
                out.push_back(base);
                // The lowest prerelease of that version, so it sorts directly below the release
                // itself and shows which side of a bound prereleases fall on.
                out.push_back(base + "-0");
                out.push_back(base + "-alpha");
            }
        }
    };
    for (const ParsedRange* r : {&a, &b}) {
        // Walks each linked list and its chain of queries; a query contributes up to two bounds.
        for (const QueryList* list = &r->group.head; list != nullptr; list = list->next)
            for (const Query* q = &list->head; q != nullptr; q = q->next) {
                if (q->range.has_left())
                    add_around(q->range.left.version);
                if (q->range.has_right())
                    add_around(q->range.right.version);
            }
    }
    return out;
}

// Compares meaning, not spelling: the input and npm's normalized form are both read by our parser
// and must accept the same probes.
TEST(NodeSemverFixtures, RangeParse)
{
    const Json table = load_table("range-parse.json");
    Tally tally;
    int rejected_by_npm = 0;
    for (const Json& row : table.items) {
        if (!row.items[1].is_string()) {
            // npm rejects the range; ours never fails to parse.
            rejected_by_npm++;
            // Counted as a failure on purpose, so the floor of this table already leaves room for
            // these rows.
            tally.add(false, row, options_of(row, 2) + (options_of(row, 2).empty() ? "" : ", ") + "npm: invalid range");
            continue;
        }
        const ParsedRange ours(row.items[0].text);
        const ParsedRange npm(row.items[1].text);
        bool agree = true;
        for (const std::string& probe : probes(ours, npm)) {
            const ParsedVersion v(probe);
            // Each group is asked with its own range text; one disagreement settles the row.
            if (ours.group.satisfies(v.version(), ours.text, v.text) != npm.group.satisfies(v.version(), npm.text, v.text)) {
                agree = false;
                break;
            }
        }
        tally.add(agree, row, options_of(row, 2));
    }
    std::printf("node-semver range-parse.json: %d rows expect npm to reject the range\n", rejected_by_npm);
    report("range-parse.json", tally, 111);
}

// npm's gtr/ltr ("is the version outside the range, above/below it") over our parsed comparators.
bool outside(const std::string& version_text, const std::string& range_text, bool above)
{
    const ParsedRange r(range_text);
    const ParsedVersion pv(version_text);
    const Version v = pv.version();
    // A version inside the range is on neither side of it, and the rest may assume it does not
    // satisfy.
    if (r.group.satisfies(v, r.text, pv.text))
        return false;
    using Op = Comparator::Op;
    // The same steps serve both directions: for "below", the operators and the comparisons are
    // mirrored.
    const Op comp = above ? Op::gt : Op::lt;
    const Op ecomp = above ? Op::gte : Op::lte;
    auto cmp = [&](const Version& x, std::string_view xb, const Version& y, std::string_view yb) {
        return Version::order_without_build(x, xb, y, yb);
    };
    // Each alternative is tested on its own, and one that does not leave the version on the asked
    // side settles the answer as false.
    for (const QueryList* list = &r.group.head; list != nullptr; list = list->next) {
        std::vector<Comparator> set;
        for (const Query* q = &list->head; q != nullptr; q = q->next) {
            if (q->range.has_left())
                set.push_back(q->range.left);
            if (q->range.has_right())
                set.push_back(q->range.right);
        }
        // A list without bounds stands for any version, expressed as "at least the default
        // version".
        if (set.empty())
            set.push_back(Comparator {Version {}, Op::gte});
        // Both point into set, which must not grow after this. For "above", high ends at the
        // largest version and low at the smallest; for "below" it is the other way round.
        const Comparator* high = nullptr;
        const Comparator* low = nullptr;
        for (const Comparator& c : set) {
            if (high == nullptr)
                high = &c;
            if (low == nullptr)
                low = &c;
            // Both orders are taken before either pointer moves; a comparator then replaces at
            // most one of them.
            const int vs_high = cmp(c.version, r.text, high->version, r.text);
            const int vs_low = cmp(c.version, r.text, low->version, r.text);
            if (above ? vs_high > 0 : vs_high < 0)
                high = &c;
            else if (above ? vs_low < 0 : vs_low > 0)
                low = &c;
        }
        // The far end is open in the asked direction, as with >=1.2.3 when asking for "above", so
        // nothing can lie beyond it.
        if (high->op == comp || high->op == ecomp)
            return false;
        // The version must also be past the near end. With >=1.2.3 and <2.0.0, 2.0.0 is above the
        // range, but 1.0.0 is below the lower bound and returns false here.
        const int v_low = cmp(v, pv.text, low->version, r.text);
        if ((low->op == Op::eql || low->op == comp) && (above ? v_low <= 0 : v_low >= 0))
            return false;
        if (low->op == ecomp && (above ? v_low < 0 : v_low > 0))
            return false;
    }
    return true;
}

// Rows hold the range first and the version second, while outside() takes them the other way
// round.
void outside_table(const char* name, bool above, bool expected, int floor)
{
    const Json table = load_table(name);
    Tally tally;
    for (const Json& row : table.items)
        tally.add(outside(row.items[1].text, row.items[0].text, above) == expected, row, options_of(row, 2));
    report(name, tally, floor);
}

TEST(NodeSemverFixtures, VersionGreaterThanRange) { outside_table("version-gt-range.json", true, true, 56); }
// A row passes here when the version is inside the range or lies below it.
TEST(NodeSemverFixtures, VersionNotGreaterThanRange) { outside_table("version-not-gt-range.json", true, false, 79); }
// The same walk with above = false, so the mirrored operators are exercised.
TEST(NodeSemverFixtures, VersionLessThanRange) { outside_table("version-lt-range.json", false, true, 58); }
TEST(NodeSemverFixtures, VersionNotLessThanRange) { outside_table("version-not-lt-range.json", false, false, 82); }

// Increments, truncations and intersections are npm operations our version logic does not have;
// the tables are only checked to be readable.
TEST(NodeSemverFixtures, TablesWithoutCounterpart)
{
    for (const char* name : {"increments.json", "truncations.json", "comparator-intersection.json", "range-intersection.json"}) {
        // load_table() itself reports a table that is missing or does not parse; the check below
        // adds that it has rows.
        const Json table = load_table(name);
        EXPECT_FALSE(table.items.empty()) << name;
        std::printf("node-semver %-28s %3zu rows: no counterpart operation (not run)\n", name, table.items.size());
    }
}

} // namespace
} // namespace kiv::semver
