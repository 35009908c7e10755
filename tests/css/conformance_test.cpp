// The shared style-sheet conformance fixtures run through the tokenizer, the token parser and the
// generic rule readers: css-tokenizer-tests (every token's kind, raw text, UTF-16 offsets and
// value) and css-parsing-tests (component values, declarations, rules and style sheets as JSON).
// Each file prints its pass count. A case that fails must be in the known-failures table below
// with its reason, and a listed case that passes fails the test, so the table stays true.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "base/arena.h"
#include "css/color/color_keywords.h"
#include "css/color/css_color.h"
#include "css/parser.h"
#include "css/rule_list_reader.h"
#include "css/selectors/an_plus_b.h"
#include "json_value.h"

namespace kiv::css {
namespace {

namespace fs = std::filesystem;
using testing::Json;

// Opened in binary mode so that line endings reach the tokenizer unchanged; a translated CR LF
// would shift the offsets. A file that cannot be opened yields an empty string, and no error is
// raised here.
std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// The build has to define KIV_FIXTURES_DIR as a string, the directory that holds both fixture
// sets.
const fs::path fixtures = fs::path(KIV_FIXTURES_DIR);

// Where our behaviour differs from a fixture on purpose, by file and case number (the pair's index
// in a css-parsing-tests file, the folder name of a css-tokenizer-tests case).
struct KnownFailure {
    // Must equal the name given to report(): "css-tokenizer-tests" for the tokenizer run,
    // otherwise the JSON file's name.
    std::string_view file;
    // Compared as text, so a pair index is written as a string such as "12", and a tokenizer case
    // as "group/case".
    std::string_view case_id;
    // For readers of the table; report() does not use it.
    std::string_view reason;
};
// The included file supplies just the initialisers. As the array is constexpr, they have to be
// constant expressions.
constexpr KnownFailure known_failures[] = {
#include "conformance_known_failures.inc"
};

// Checks one file's results against the table and prints the count.
void report(std::string_view file, size_t total, const std::map<std::string, std::string>& failures)
{
    // Narrows the table to the entries of this file. A set makes repeated entries harmless.
    std::set<std::string> expected;
    for (const KnownFailure& known : known_failures)
        if (known.file == file)
            expected.insert(std::string(known.case_id));
    // First direction: a failure has to be listed. These are EXPECTs, so one run shows each
    // unexpected case with its detail.
    for (auto& [id, detail] : failures)
        EXPECT_TRUE(expected.contains(id)) << file << " case " << id << " fails and is not a known failure:\n"
                                           << detail;
    // Second direction: a listed case that did not fail is reported too. This also catches an
    // entry whose case number does not exist.
    for (const std::string& id : expected)
        EXPECT_TRUE(failures.contains(id)) << file << " case " << id << " is listed as a known failure but passes";
    // A string_view need not end in a NUL, so its length is passed along with the pointer. The
    // subtraction cannot wrap as long as each case adds at most one id to the map.
    std::printf("[css conformance] %.*s: %zu of %zu pass (%zu known failures)\n", int(file.size()), file.data(),
        total - failures.size(), total, failures.size());
}

// ---- css-tokenizer-tests ----

std::string_view fixture_type_name(TokenKind kind)
{
    // There is no default branch, so a compiler that warns about unhandled enum values can point
    // here when a token kind is added.
    switch (kind) {
    case TokenKind::Ident:
        return "ident-token";
    case TokenKind::Function:
        return "function-token";
    case TokenKind::AtKeyword:
        return "at-keyword-token";
    // Both kinds share one type name in the fixtures; tokenizer_structured() keeps them apart
    // through its "type" member.
    case TokenKind::Hash:
    case TokenKind::IDHash:
        return "hash-token";
    case TokenKind::QuotedString:
        return "string-token";
    case TokenKind::BadString:
        return "bad-string-token";
    case TokenKind::UnquotedUrl:
        return "url-token";
    case TokenKind::BadUrl:
        return "bad-url-token";
    case TokenKind::Delim:
        return "delim-token";
    case TokenKind::Number:
        return "number-token";
    case TokenKind::Percentage:
        return "percentage-token";
    case TokenKind::Dimension:
        return "dimension-token";
    case TokenKind::WhiteSpace:
        return "whitespace-token";
    case TokenKind::CDO:
        return "CDO-token";
    case TokenKind::CDC:
        return "CDC-token";
    case TokenKind::IncludeMatch:
        return "include-match-token";
    case TokenKind::DashMatch:
        return "dash-match-token";
    case TokenKind::PrefixMatch:
        return "prefix-match-token";
    case TokenKind::SuffixMatch:
        return "suffix-match-token";
    case TokenKind::SubstringMatch:
        return "substring-match-token";
    case TokenKind::Colon:
        return "colon-token";
    case TokenKind::Semicolon:
        return "semicolon-token";
    case TokenKind::Comma:
        return "comma-token";
    // In the flat token stream a block kind stands for its opening bracket alone, so it gets that
    // bracket's name.
    case TokenKind::SquareBracketBlock:
        return "[-token";
    case TokenKind::CloseSquareBracket:
        return "]-token";
    case TokenKind::ParenthesisBlock:
        return "(-token";
    case TokenKind::CloseParenthesis:
        return ")-token";
    case TokenKind::CurlyBracketBlock:
        return "{-token";
    case TokenKind::CloseCurlyBracket:
        return "}-token";
    case TokenKind::Comment:
        return "comment";
    }
    // Reached only by a value outside the listed kinds.
    return "?";
}

// Encodes one code point by range, from one to four bytes. U+20AC takes the third branch: 0xE0 |
// 2, 0x80 | 0x02 and 0x80 | 0x2C give E2 82 AC. Surrogates and values above U+10FFFF are not
// checked for, so the caller has to pass a valid code point.
std::string utf8_of(uint32_t c)
{
    std::string out;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
    return out;
}

// The number as written, the fixture's value: integers exactly, others as the stored float.
Json number_value(const Token& token)
{
    // Comes first so that an integer percentage uses its written number directly: 50% gives 50 and
    // skips the scaling below.
    if (token.has_int_value)
        return Json::of(static_cast<double>(token.int_value));
    // A percentage is stored as a fraction, so 12.5% is held as 0.125 and is multiplied back to
    // match the fixture.
    if (token.is(TokenKind::Percentage))
        return Json::of(static_cast<double>(token.value) * 100);
    return Json::of(static_cast<double>(token.value));
}

// Builds the fixture's "structured" member from the token's decoded fields. `raw` is needed only
// for the sign, since the numeric value does not tell "+1" from "1".
Json tokenizer_structured(const Token& token, std::string_view raw)
{
    Json out;
    out.type = Json::Type::Object;
    // Members are kept as a list of pairs, and nothing here looks for a key that was already
    // added.
    auto add = [&](std::string_view key, Json value) { out.members.emplace_back(std::string(key), std::move(value)); };
    switch (token.kind) {
    case TokenKind::Ident:
    case TokenKind::Function:
    case TokenKind::AtKeyword:
    case TokenKind::QuotedString:
    case TokenKind::UnquotedUrl:
        add("value", Json::of(token.text));
        return out;
    case TokenKind::Hash:
    case TokenKind::IDHash:
        add("value", Json::of(token.text));
        add("type", Json::of(token.is(TokenKind::IDHash) ? "id" : "unrestricted"));
        return out;
    case TokenKind::Delim:
        add("value", Json::of(utf8_of(token.delim)));
        return out;
    case TokenKind::Number:
    case TokenKind::Percentage:
    case TokenKind::Dimension:
        // has_sign means that the number was written with a sign, so the first raw character is
        // "+" or "-".
        if (token.has_sign)
            add("signCharacter", Json::of(raw.substr(0, 1)));
        add("value", number_value(token));
        // The fixtures give percentages no integer or number type, so the member is left out for
        // them.
        if (!token.is(TokenKind::Percentage))
            add("type", Json::of(token.has_int_value ? "integer" : "number"));
        if (token.is(TokenKind::Dimension))
            add("unit", Json::of(token.text));
        return out;
    default:
        // Punctuation, brackets, whitespace, comments and the bad tokens carry no decoded value,
        // which the fixtures write as null.
        return Json::null();
    }
}

// Tokenizes each source, rebuilds the fixture's JSON from the tokens and compares the two.
// Failures are collected by case id and judged together in report().
TEST(CssConformance, TokenizerTests)
{
    fs::path root = fixtures / "css-tokenizer-tests" / "tests";
    // Without this check, wrong fixture paths would surface later as an exception from the
    // directory iterator.
    ASSERT_TRUE(fs::is_directory(root)) << root;
    std::vector<fs::path> cases;
    // The fixtures are two levels deep, a group directory holding case directories. Each entry of
    // the root is opened as a directory, so a plain file there would throw.
    for (auto& group : fs::directory_iterator(root))
        for (auto& entry : fs::directory_iterator(group.path()))
            cases.push_back(entry.path());
    // Directory iteration has no defined order; sorting gives the same order on each machine.
    std::sort(cases.begin(), cases.end());
    std::map<std::string, std::string> failures;
    for (const fs::path& dir : cases) {
        // The generic "group/case" form, built by hand so that it matches the table on platforms
        // with another path separator.
        std::string id = dir.parent_path().filename().string() + "/" + dir.filename().string();
        std::string source = read_file(dir / "source.css");
        Json expected;
        // Unreadable expectations end the whole test, because a broken fixture says nothing about
        // the tokenizer.
        ASSERT_TRUE(Json::parse(read_file(dir / "tokens.json"), expected)) << id;
        // UTF-16 offsets of every byte offset, as the fixture counts them.
        std::vector<size_t> utf16(source.size() + 1);
        size_t units = 0;
        for (size_t i = 0; i < source.size(); i++) {
            // Continuation bytes receive the offset after their character, so the table is exact
            // at character starts, which is where token boundaries fall.
            utf16[i] = units;
            uint8_t b = static_cast<uint8_t>(source[i]);
            // Only lead bytes count: two units for a four-byte character, which needs a surrogate
            // pair in UTF-16, otherwise one. For a two-byte character followed by a four-byte one,
            // bytes 0, 2 and 6 map to 0, 1 and 3.
            if ((b & 0xC0) != 0x80)
                units += b >= 0xF0 ? 2 : 1;
        }
        // The last token ends at source.size(), so that position needs an entry as well; this is
        // why the vector has one extra element.
        utf16[source.size()] = units;

        // Declared before the tokenizer that allocates from it, so it is destroyed after it. A new
        // one for each case keeps memory from piling up.
        Arena arena;
        Tokenizer tokenizer(source, arena.allocator());
        Json actual = Json::array();
        Token token;
        // Taken from the tokenizer rather than assumed to be 0, so anything it skips on
        // construction is not counted into the first token.
        size_t start = tokenizer.position();
        while (tokenizer.next_token(token)) {
            std::string_view raw = tokenizer.slice_from(start);
            Json item;
            item.type = Json::Type::Object;
            item.members.emplace_back("type", Json::of(fixture_type_name(token.kind)));
            item.members.emplace_back("raw", Json::of(raw));
            item.members.emplace_back("startIndex", Json::of(double(utf16[start])));
            item.members.emplace_back("endIndex", Json::of(double(utf16[tokenizer.position()])));
            item.members.emplace_back("structured", tokenizer_structured(token, raw));
            actual.push(std::move(item));
            // Tokens follow one another without gaps, comments and whitespace included, so the end
            // of one is the start of the next. Leaving this out would make each raw text begin at
            // the first token.
            start = tokenizer.position();
        }
        // The approximate comparison is needed because values pass through float while the
        // fixtures hold decimal text.
        if (!actual.almost_equals(expected))
            failures[id] = "expected " + expected.dump() + "\nactual   " + actual.dump();
    }
    report("css-tokenizer-tests", cases.size(), failures);
}

// ---- css-parsing-tests ----

// The number part of a numeric token's raw text (sign, digits, fraction, exponent).
std::string_view numeric_representation(std::string_view raw)
{
    // Follows the CSS number grammar by hand, so the result keeps the author's spelling:
    // "+1.50e3px" gives "+1.50e3". A number such as ".5" has no integer digits, and the first loop
    // then simply does not advance.
    size_t i = 0;
    // Includes the bounds check, so callers may ask about a position past the end.
    auto digit = [&](size_t at) { return at < raw.size() && raw[at] >= '0' && raw[at] <= '9'; };
    if (i < raw.size() && (raw[i] == '+' || raw[i] == '-'))
        i++;
    while (digit(i))
        i++;
    // The dot belongs to the number only if a digit follows; "1.x" gives "1".
    if (i < raw.size() && raw[i] == '.' && digit(i + 1)) {
        i++;
        while (digit(i))
            i++;
    }
    if (i < raw.size() && (raw[i] == 'e' || raw[i] == 'E')) {
        // Looks ahead with a second index, so `i` moves only once a digit is certain. In "1em" the
        // "e" starts the unit and the result is "1", while "1e3" is taken whole.
        size_t j = i + 1;
        if (j < raw.size() && (raw[j] == '+' || raw[j] == '-'))
            j++;
        if (digit(j)) {
            i = j;
            while (digit(i))
                i++;
        }
    }
    return raw.substr(0, i);
}

// The fixtures' form of a parse error, an array such as ["error", "invalid"].
Json error_value(std::string_view kind) { return Json::array({Json::of("error"), Json::of(kind)}); }

// Declared early because the two functions call each other: a block's contents are again a list of
// component values.
void append_component_values(Parser& parser, Json& out);

// One component value in the fixtures' form; `start` is where its token began.
void append_component_value(Parser& parser, const Token& token, size_t start, Json& out)
{
    // Both this and the next value have to be taken now, while the parser stands right behind the
    // token. Parsing a nested block moves the position on.
    std::string_view raw = parser.tokenizer().input().substr(start, parser.position() - start);
    bool at_input_end = parser.position() == parser.tokenizer().input().size();
    // Puts the block's contents directly behind its head in the same array, so f(a) becomes
    // ["function", "f", ["ident", "a"]]. It must run right after the opening token was read,
    // before anything else is taken from the parser.
    auto block = [&](Json head) {
        Json value = std::move(head);
        auto nested = parser.parse_nested_block([&](Parser& inner) {
            append_component_values(inner, value);
            return Status();
        });
        // The callback itself reports success in each case, so a failure comes from
        // parse_nested_block(). The values read before it are kept, followed by the error.
        if (!nested)
            value.push(error_value("nesting"));
        out.push(std::move(value));
    };
    // Gives the kind, the written form, the value and the integer flag, plus the unit for
    // dimensions: 12.50px becomes ["dimension", "12.50", 12.5, "number", "px"].
    auto numeric = [&](std::string_view kind) {
        Json value = Json::array({Json::of(kind), Json::of(numeric_representation(raw)), number_value(token),
            Json::of(token.has_int_value ? "integer" : "number")});
        if (token.is(TokenKind::Dimension))
            value.push(Json::of(token.text));
        out.push(std::move(value));
    };
    switch (token.kind) {
    case TokenKind::Ident:
        out.push(Json::array({Json::of("ident"), Json::of(token.text)}));
        return;
    case TokenKind::AtKeyword:
        out.push(Json::array({Json::of("at-keyword"), Json::of(token.text)}));
        return;
    case TokenKind::Hash:
    case TokenKind::IDHash:
        out.push(Json::array({Json::of("hash"), Json::of(token.text),
            Json::of(token.is(TokenKind::IDHash) ? "id" : "unrestricted")}));
        return;
    case TokenKind::QuotedString: {
        out.push(Json::array({Json::of("string"), Json::of(token.text)}));
        // A string the end of the input cut short has no closing quote (an escaped one does not count).
        size_t backslashes = 0;
        // Counts the backslashes directly before the last character. Starting at size() - 1 relies
        // on the raw text holding at least the opening quote.
        for (size_t i = raw.size() - 1; i > 0 && raw[i - 1] == '\\'; i--)
            backslashes++;
        // A lone quote is its own front and back, hence the minimum of two. An odd count means
        // that the final quote is escaped: one backslash before it leaves the string open, two are
        // an escaped backslash and the quote closes it.
        bool closed = raw.size() >= 2 && raw.back() == raw.front() && backslashes % 2 == 0;
        if (at_input_end && !closed)
            out.push(error_value("eof-in-string"));
        return;
    }
    case TokenKind::BadString:
        out.push(error_value("bad-string"));
        return;
    case TokenKind::UnquotedUrl:
        out.push(Json::array({Json::of("url"), Json::of(token.text)}));
        // As with strings, the url value is kept and the error follows it, so one token can add
        // two items to the list.
        if (at_input_end && raw.back() != ')')
            out.push(error_value("eof-in-url"));
        return;
    case TokenKind::BadUrl:
        out.push(error_value("bad-url"));
        return;
    case TokenKind::Delim:
        out.push(Json::of(utf8_of(token.delim)));
        return;
    case TokenKind::Number:
        numeric("number");
        return;
    case TokenKind::Percentage:
        numeric("percentage");
        return;
    case TokenKind::Dimension:
        numeric("dimension");
        return;
    case TokenKind::WhiteSpace:
        // A whole run of whitespace becomes a single space string, which take_important() relies
        // on when it skips backwards.
        out.push(Json::of(" "));
        return;
    case TokenKind::CDO:
        out.push(Json::of("<!--"));
        return;
    case TokenKind::CDC:
        out.push(Json::of("-->"));
        return;
    case TokenKind::IncludeMatch:
        out.push(Json::of("~="));
        return;
    case TokenKind::DashMatch:
        out.push(Json::of("|="));
        return;
    case TokenKind::PrefixMatch:
        out.push(Json::of("^="));
        return;
    case TokenKind::SuffixMatch:
        out.push(Json::of("$="));
        return;
    case TokenKind::SubstringMatch:
        out.push(Json::of("*="));
        return;
    case TokenKind::Colon:
        out.push(Json::of(":"));
        return;
    case TokenKind::Semicolon:
        out.push(Json::of(";"));
        return;
    case TokenKind::Comma:
        out.push(Json::of(","));
        return;
    case TokenKind::Function:
        block(Json::array({Json::of("function"), Json::of(token.text)}));
        return;
    case TokenKind::ParenthesisBlock:
        block(Json::array({Json::of("()")}));
        return;
    case TokenKind::SquareBracketBlock:
        block(Json::array({Json::of("[]")}));
        return;
    case TokenKind::CurlyBracketBlock:
        block(Json::array({Json::of("{}")}));
        return;
    case TokenKind::CloseParenthesis:
        // A bracket that closes an open block ends that block's region; one that arrives here as a
        // token of its own is unmatched and becomes an error value.
        out.push(error_value(")"));
        return;
    case TokenKind::CloseSquareBracket:
        out.push(error_value("]"));
        return;
    case TokenKind::CloseCurlyBracket:
        out.push(error_value("}"));
        return;
    case TokenKind::Comment:
        // Comments have no counterpart in the component value fixtures, so nothing is added.
        return;
    }
}

void append_component_values(Parser& parser, Json& out)
{
    // Runs until the parser has no more tokens for its region, which is the end of the input or of
    // the enclosing block. Any failure to get a token ends the loop in the same way.
    for (;;) {
        auto token = parser.next_including_whitespace();
        if (!token)
            return;
        // Every token comes from the cache, which knows where it began (after any comment).
        append_component_value(parser, **token, parser.input().cached.start, out);
    }
}

// Drops a trailing "!important" (whitespace and comments around it allowed) from a value.
bool take_important(Json& values)
{
    // Takes a count and returns it without trailing space strings. The result is one past the last
    // significant item, and 0 means that there is none.
    auto previous_significant = [&](size_t end) -> size_t {
        while (end > 0 && values.items[end - 1].is_string() && values.items[end - 1].string == " ")
            end--;
        return end;
    };
    size_t last = previous_significant(values.items.size());
    if (last == 0)
        return false;
    const Json& word = values.items[last - 1];
    // An identifier is exactly ["ident", text]. A function named important has another head and
    // does not match.
    if (!word.is_array() || word.items.size() != 2 || word.items[0].string != "ident")
        return false;
    std::string lower = word.items[1].string;
    // Setting bit 0x20 lowers ASCII letters; the range check keeps other characters untouched.
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c |= 0x20;
    if (lower != "important")
        return false;
    // Searches again from just before the word, so "! important" with a space in between is
    // accepted as well.
    size_t bang = previous_significant(last - 1);
    if (bang == 0 || !values.items[bang - 1].is_string() || values.items[bang - 1].string != "!")
        return false;
    // Cuts from the "!" on but keeps whitespace in front of it. For " y !important" the list has
    // five items, the "!" is the fourth, and three remain: space, y, space.
    values.items.resize(bang - 1);
    return true;
}

// The importance flag can only be found once the whole value has been read, so it is taken off the
// end of the finished list.
Json declaration_value(std::string_view name, Parser& parser)
{
    Json values = Json::array();
    append_component_values(parser, values);
    bool important = take_important(values);
    return Json::array({Json::of("declaration"), Json::of(name), std::move(values), Json::of(important)});
}

// The rule readers' handler that builds the fixtures' JSON.
struct JsonRules {
    using Item = Json;
    using Prelude = Json;
    // Carries the rule's name and prelude from the prelude step to the block step. The name is
    // copied into a string, so it does not depend on the view staying valid while more input is
    // parsed.
    struct AtPrelude {
        std::string name;
        Json values;
    };
    // Switches that a caller sets before reading. The readers see them through the two allows_
    // methods below.
    bool declarations = true;
    bool qualified_rules = true;

    bool allows_declarations() const { return declarations; }
    bool allows_qualified_rules() const { return qualified_rules; }

    // Reads until its parser is exhausted, so it depends on the reader to pass a parser that ends
    // where the prelude does.
    Result<Json> parse_qualified_prelude(Parser& parser, const ParserState&)
    {
        Json values = Json::array();
        append_component_values(parser, values);
        return values;
    }
    Result<Json> parse_qualified_block(Json prelude, const ParserState&, Parser& parser)
    {
        Json block = Json::array();
        append_component_values(parser, block);
        return Json::array({Json::of("qualified rule"), std::move(prelude), std::move(block)});
    }
    Result<AtPrelude> parse_at_rule_prelude(std::string_view name, Parser& parser, const ParserState&)
    {
        AtPrelude prelude {std::string(name), Json::array()};
        append_component_values(parser, prelude.values);
        return prelude;
    }
    // A rule that ended without a block gets null in the last place, whereas an empty block gives
    // an empty array. The fixtures distinguish the two.
    Result<Json> rule_without_block(AtPrelude prelude, const ParserState&)
    {
        return Json::array({Json::of("at-rule"), Json::of(prelude.name), std::move(prelude.values), Json::null()});
    }
    Result<Json> parse_at_rule_block(AtPrelude prelude, const ParserState&, Parser& parser)
    {
        Json block = Json::array();
        append_component_values(parser, block);
        return Json::array({Json::of("at-rule"), Json::of(prelude.name), std::move(prelude.values), std::move(block)});
    }
    Result<Json> parse_declaration(std::string_view name, Parser& parser, const ParserState&)
    {
        // Custom properties may hold any block, so "--x: { b }" keeps its braces as part of the
        // value even in nested mode.
        if (!nested_values || name.starts_with("--"))
            return declaration_value(name, parser);
        // As style-rule bodies read them: a value stops before "{", so "a:hover { }" is no
        // declaration and is read again as a nested rule.
        auto value = parser.parse_until_before(curly_bracket_block_delimiter,
            [&](Parser& region) { return declaration_value(name, region); });
        // If the value stopped at a "{", input is left over and the error makes the reader reject
        // the declaration. Without this check "a:hover" would be accepted as a declaration with
        // the value hover.
        if (auto end = parser.expect_exhausted(); !end)
            return std::unexpected(end.error());
        return value;
    }
    // Off for the css-parsing-tests files, where a block inside a declaration is part of its
    // value. NestedRulesBesideDeclarations turns it on.
    bool nested_values = false;
};

// Works with any reader whose next() gives an optional result. An empty optional ends the list,
// while a failed result becomes an error entry and reading goes on with the next item.
template <class Reader>
Json read_all(Reader& reader)
{
    Json out = Json::array();
    while (auto item = reader.next())
        out.push(*item ? std::move(**item) : error_value("invalid"));
    return out;
}

using Function = Json (*)(Parser&);

// Takes the entire input, so leading and trailing whitespace appear in the result.
Json component_value_list(Parser& parser)
{
    Json out = Json::array();
    append_component_values(parser, out);
    return out;
}

// Accepts exactly one value with optional whitespace around it. No value gives "empty" and a
// second one "extra-input".
Json one_component_value(Parser& parser)
{
    parser.skip_whitespace();
    auto token = parser.next_including_whitespace();
    if (!token)
        return error_value("empty");
    Json out = Json::array();
    append_component_value(parser, **token, parser.input().cached.start, out);
    parser.skip_whitespace();
    // Whitespace was skipped just before, so any token found here is real extra input.
    if (parser.next_including_whitespace())
        return error_value("extra-input");
    // A string or url cut off by the end of the input adds its value and an error. In that case
    // the list has two items and is returned whole.
    return out.items.size() == 1 ? std::move(out.items[0]) : out;
}

// Rules without an at-keyword are switched off, so a malformed declaration is reported as invalid
// and not tried as a nested rule.
Json declaration_list(Parser& parser)
{
    JsonRules handler;
    handler.qualified_rules = false;
    RuleBodyReader reader(parser, handler);
    return read_all(reader);
}

Json one_declaration(Parser& parser)
{
    parser.skip_whitespace();
    // Only tests whether there is any token, so that empty input can be told apart from a
    // malformed declaration.
    if (!parser.next_including_whitespace())
        return error_value("empty");
    // The check above consumed a token. A default state puts the parser back at the start of the
    // input, and expect_ident() can read the name.
    parser.reset({});
    auto name = parser.expect_ident();
    if (!name || !parser.expect_colon())
        return error_value("invalid");
    return declaration_value(*name, parser);
}

Json one_rule(Parser& parser)
{
    JsonRules handler;
    parser.skip_whitespace();
    // Saved after the whitespace, so a rewound qualified rule begins at its first real token.
    ParserState start = parser.state();
    auto token = parser.next_including_whitespace();
    if (!token)
        return error_value("empty");
    // An at-rule goes on from behind its keyword, whose name is passed in. For a qualified rule
    // the token already belongs to the prelude, so the parser is reset before it is read again.
    Result<Json> rule = (*token)->is(TokenKind::AtKeyword)
        ? rule_reading::read_at_rule(parser, handler, (*token)->text, start)
        : (parser.reset(start), rule_reading::read_qualified_rule(parser, handler, start, curly_bracket_block_delimiter));
    if (!rule)
        return error_value("invalid");
    parser.skip_whitespace();
    if (parser.next_including_whitespace())
        return error_value("extra-input");
    return std::move(*rule);
}

// Differs from stylesheet() only in the reader's last argument, false here and true for a whole
// sheet.
Json rule_list(Parser& parser)
{
    JsonRules handler;
    RuleListReader reader(parser, handler, false);
    return read_all(reader);
}

// Also called directly by the StylesheetBytes test, which adds the encoding to the result.
Json stylesheet(Parser& parser)
{
    JsonRules handler;
    RuleListReader reader(parser, handler, true);
    return read_all(reader);
}

// A colour keyword: [r, g, b, alpha] with bytes, "currentColor", or null.
Json color_keyword(Parser& parser)
{
    auto name = parser.expect_ident();
    // The keyword has to be the whole input, so "red blue" gives null.
    if (!name || !parser.is_exhausted())
        return Json::null();
    // Lowers ASCII letters only, as CSS keywords ignore case just within ASCII.
    auto lower = [](std::string_view text) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c | 0x20);
        return out;
    };
    // These two are handled before the table lookup, because a named colour there has only red,
    // green and blue and is given an alpha of 1 below.
    if (lower(*name) == "transparent")
        return Json::array({Json::of(0.0), Json::of(0.0), Json::of(0.0), Json::of(0.0)});
    if (lower(*name) == "currentcolor")
        return Json::of("currentColor");
    auto rgb = parse_named_color(*name);
    if (!rgb)
        return Json::null();
    return Json::array({Json::of(double(rgb->red)), Json::of(double(rgb->green)), Json::of(double(rgb->blue)),
        Json::of(1.0)});
}

// An nth argument: [a, b], or null when it is none.
Json an_plus_b(Parser& parser)
{
    // An argument such as 2n+1 gives [2, 1]. Tokens left over after a valid start make the whole
    // input invalid.
    auto value = parse_nth(parser);
    if (!value || !parser.is_exhausted())
        return Json::null();
    return Json::array({Json::of(double(value->a)), Json::of(double(value->b))});
}

// A whole colour: [r, g, b, alpha] as fractions of the stored bytes, "currentColor", or null.
Json color(Parser& parser)
{
    auto value = CssColor::parse(parser);
    if (!value || !parser.is_exhausted())
        return Json::null();
    if (value->is(CssColor::Kind::CurrentColor))
        return Json::of("currentColor");
    // A string that matches no expected channel array, so a colour stored in an unexpected form
    // shows up as a readable failure.
    if (!value->is(CssColor::Kind::Rgba))
        return Json::of("not sRGB bytes");
    const RGBA& bytes = value->as_rgba();
    // Divided as doubles, the same way as_stored_bytes() builds the expected side, so the two
    // agree closely.
    return Json::array({Json::of(bytes.red / 255.0), Json::of(bytes.green / 255.0), Json::of(bytes.blue / 255.0),
        Json::of(bytes.alpha / 255.0)});
}

// The fixtures' sRGB channels are unbounded floats; a colour value holds bytes, so the expected
// channels are clamped and rounded the same way before they are compared.
Json as_stored_bytes(const Json& expected)
{
    // Null and "currentColor" have no channels and pass through as they are.
    if (!expected.is_array())
        return expected;
    Json out = Json::array();
    for (const Json& channel : expected.items) {
        // A channel of 1.2 is clamped to 1, and 0.5 becomes 127.5, rounds to 128 and is compared
        // as 128 / 255. Alpha goes through the same steps.
        double clamped = std::fmin(1.0, std::fmax(0.0, channel.number));
        out.items.push_back(Json::of(std::round(clamped * 255.0) / 255.0));
    }
    return out;
}

// Runs `function` on each input of a file that alternates inputs and expected values. `adapt`, if
// given, reshapes the expected value first. The ASSERTs leave only this function, so a test should
// do nothing after calling it that depends on its success.
void run_parsing_file(std::string_view file, Function function, Json (*adapt)(const Json&) = nullptr)
{
    std::string text = read_file(fixtures / "css-parsing-tests" / file);
    Json cases;
    ASSERT_TRUE(Json::parse(text, cases)) << file;
    // An odd number of items would pair inputs with the wrong expectations.
    ASSERT_TRUE(cases.is_array() && cases.items.size() % 2 == 0) << file;
    std::map<std::string, std::string> failures;
    size_t total = cases.items.size() / 2;
    for (size_t i = 0; i < total; i++) {
        const Json& input = cases.items[2 * i];
        const Json expected = adapt ? adapt(cases.items[2 * i + 1]) : cases.items[2 * i + 1];
        // Declared before the parser input that allocates from it, so it outlives both the input
        // and the parser.
        Arena arena;
        ParserInput parser_input(input.string, arena.allocator());
        Parser parser(parser_input);
        Json actual = function(parser);
        if (!actual.almost_equals(expected))
            failures[std::to_string(i)] = "input    " + input.dump() + "\nexpected " + expected.dump() + "\nactual   "
                + actual.dump();
    }
    report(file, total, failures);
}

// The fixtures' byte strings hold one byte per code point U+0000 to U+00FF.
std::string bytes_of(const std::string& utf8)
{
    // The JSON reader holds the text as UTF-8, so each byte from 0x80 up arrives as two. This
    // turns the pairs back into single bytes.
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        if (lead < 0x80) {
            out += char(lead);
            i++;
        } else {
            // Joins the low five bits of the lead with six bits of the next byte: C3 A9 gives 0xC0
            // | 0x29 = 0xE9. It relies on the input being whole two-byte sequences; a code point
            // above U+00FF would not fit.
            out += char(((lead & 0x1f) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3f));
            i += 2;
        }
    }
    return out;
}

// Bytes decoded as UTF-8 the way a caller hands a sheet to the engine: a byte order mark dropped,
// each ill-formed sequence (its longest valid start) replaced by U+FFFD.
std::string decoded_as_utf8(std::string_view bytes)
{
    // Only a mark at the very start is dropped; the same bytes later on are decoded as a
    // character.
    if (bytes.starts_with("\xEF\xBB\xBF"))
        bytes.remove_prefix(3);
    std::string out;
    for (size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        // The length promised by the lead byte. Stray continuation bytes, C0 and C1, and F5 and
        // above cannot start a character and get 0.
        size_t length = lead < 0x80 ? 1 : lead >= 0xc2 && lead <= 0xdf ? 2 : lead >= 0xe0 && lead <= 0xef ? 3
            : lead >= 0xf0 && lead <= 0xf4 ? 4 : 0;
        // Counts how many bytes from the start form a valid beginning, with the lead byte as the
        // first.
        size_t valid = length ? 1 : 0;
        while (valid < length && i + valid < bytes.size()) {
            const auto next = static_cast<unsigned char>(bytes[i + valid]);
            // The second byte has a narrower range after four leads: E0 and F0 would otherwise
            // allow overlong forms, ED surrogates, and F4 values above U+10FFFF.
            unsigned char low = 0x80, high = 0xbf;
            if (valid == 1 && lead == 0xe0)
                low = 0xa0;
            else if (valid == 1 && lead == 0xed)
                high = 0x9f;
            else if (valid == 1 && lead == 0xf0)
                low = 0x90;
            else if (valid == 1 && lead == 0xf4)
                high = 0x8f;
            if (next < low || next > high)
                break;
            valid++;
        }
        // The zero length has to be ruled out explicitly, because `valid` is 0 in that case as
        // well and the two would compare equal.
        if (length && valid == length) {
            out.append(bytes.substr(i, length));
            i += length;
        } else {
            out += "\xEF\xBF\xBD";
            // Skips the part that was valid and leaves the offending byte to be read again: E2 82
            // 41 gives one U+FFFD and then "A". The minimum of one keeps the loop moving when the
            // lead itself is invalid.
            i += std::max<size_t>(valid, 1);
        }
    }
    return out;
}

// Whole sheets given as bytes, with the expected rules and the encoding they were decoded with.
TEST(CssConformance, StylesheetBytes)
{
    // Used both to find the file and as its key in the known-failures table.
    const std::string_view file = "stylesheet_bytes.json";
    std::string text = read_file(fixtures / "css-parsing-tests" / file);
    Json cases;
    ASSERT_TRUE(Json::parse(text, cases));
    ASSERT_TRUE(cases.is_array() && cases.items.size() % 2 == 0);
    std::map<std::string, std::string> failures;
    size_t total = cases.items.size() / 2;
    for (size_t i = 0; i < total; i++) {
        const Json& input = cases.items[2 * i];
        const Json* bytes = input.get("css_bytes");
        // Each input is an object here, not a plain string, so the member has to be checked before
        // it is dereferenced.
        ASSERT_TRUE(bytes && bytes->is_string());
        // Kept in a named variable because the parser reads from this text until the comparison is
        // done.
        std::string sheet = decoded_as_utf8(bytes_of(bytes->string));
        Arena arena;
        ParserInput parser_input(sheet, arena.allocator());
        Parser parser(parser_input);
        // The decoder handles UTF-8 alone and the encoding is fixed to that, so a case that
        // expects another encoding does not match and needs an entry in the table.
        Json actual = Json::array({stylesheet(parser), Json::of("utf-8")});
        if (!actual.almost_equals(cases.items[2 * i + 1]))
            failures[std::to_string(i)] = "input    " + input.dump() + "\nexpected " + cases.items[2 * i + 1].dump()
                + "\nactual   " + actual.dump();
    }
    report(file, total, failures);
}

// Bodies with CSS Nesting: a failed declaration is tried again as a nested rule.
TEST(CssRuleBody, NestedRulesBesideDeclarations)
{
    // The rows cover a rule after a declaration, a pseudo-class that looks like a declaration, a
    // block in a custom property, recovery after an invalid item, and an at-rule followed by an
    // important value.
    struct Case {
        std::string_view text;
        std::string_view json;
    } cases[] = {
        {"color: red; .b { color: blue }",
            R"([["declaration", "color", [" ", ["ident", "red"]], false], ["qualified rule", [".", ["ident", "b"], " "], [" ", ["ident", "color"], ":", " ", ["ident", "blue"], " "]]])"},
        {"a:hover { color: red } b: c",
            R"([["qualified rule", [["ident", "a"], ":", ["ident", "hover"], " "], [" ", ["ident", "color"], ":", " ", ["ident", "red"], " "]], ["declaration", "b", [" ", ["ident", "c"]], false]])"},
        {"--x: { b }; y: z", R"([["declaration", "--x", [" ", ["{}", " ", ["ident", "b"], " "]], false], ["declaration", "y", [" ", ["ident", "z"]], false]])"},
        {"bogus; color: blue", R"([["error", "invalid"], ["declaration", "color", [" ", ["ident", "blue"]], false]])"},
        {"@media print { color: red } x: y !IMPORTANT",
            R"([["at-rule", "media", [" ", ["ident", "print"], " "], [" ", ["ident", "color"], ":", " ", ["ident", "red"], " "]], ["declaration", "x", [" ", ["ident", "y"], " "], true]])"},
    };
    for (const Case& c : cases) {
        Arena arena;
        ParserInput input(c.text, arena.allocator());
        Parser parser(input);
        JsonRules handler;
        // With this on, the value of "a:hover { color: red }" stops before the brace and is
        // refused, and the reader goes back and takes the text as a qualified rule.
        handler.nested_values = true;
        RuleBodyReader reader(parser, handler);
        Json expected;
        ASSERT_TRUE(Json::parse(c.json, expected)) << c.json;
        // Reads through to the end of the body, so an item after a failed or nested one is checked
        // too, such as "b: c" behind the a:hover rule.
        Json actual = read_all(reader);
        EXPECT_TRUE(actual.almost_equals(expected)) << c.text << "\n" << actual.dump();
    }
}

// The file name in each of these tests is also the key that known failures are listed under, so
// renaming a fixture means changing its table entries.
TEST(CssConformance, ComponentValueList) { run_parsing_file("component_value_list.json", component_value_list); }
TEST(CssConformance, OneComponentValue) { run_parsing_file("one_component_value.json", one_component_value); }
TEST(CssConformance, DeclarationList) { run_parsing_file("declaration_list.json", declaration_list); }
TEST(CssConformance, OneDeclaration) { run_parsing_file("one_declaration.json", one_declaration); }
TEST(CssConformance, OneRule) { run_parsing_file("one_rule.json", one_rule); }
TEST(CssConformance, RuleList) { run_parsing_file("rule_list.json", rule_list); }
TEST(CssConformance, Stylesheet) { run_parsing_file("stylesheet.json", stylesheet); }
// Inputs that are not a valid nth argument are expected to be null, which an_plus_b() returns in
// place of an error value.
TEST(CssConformance, AnPlusB) { run_parsing_file("An+B.json", an_plus_b); }
// Needs no adapter: this file's channels are already bytes, compared directly with the named
// colour.
TEST(CssConformance, ColorKeywords) { run_parsing_file("color3_keywords.json", color_keyword); }
// Expected channels are unbounded fractions here, so they go through as_stored_bytes() before the
// comparison with the stored bytes.
TEST(CssConformance, Colors) { run_parsing_file("color3.json", color, as_stored_bytes); }
TEST(CssConformance, HslColors) { run_parsing_file("color3_hsl.json", color, as_stored_bytes); }

}
}
