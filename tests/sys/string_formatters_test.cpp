/*
 * Checks the display types that turn text, paths, names and error codes into printable UTF-8,
 * along with two small helpers for I/O error codes and ASCII lowercasing. Most checks build a
 * display value in place, render it with fmt::to_string and compare the exact bytes, so escapes
 * and replacement characters are pinned byte for byte. One test writes to its own sink instead,
 * because the size of the single writes matters there and to_string would hide it.
 */
#include "sys/string_formatters.h"

#include <gtest/gtest.h>

#include <vector>

namespace kiv {
namespace {

TEST(HostStringDisplay, EachEncodingAsUtf8)
{
    // The same letter is the one byte E9 in Latin-1, the unit 00E9 in UTF-16 and the bytes C3 A9
    // in UTF-8. All three inputs must end as the last form.
    EXPECT_EQ(fmt::to_string(fmt::host_string { TaggedText::utf8("caf\xc3\xa9") }), "caf\xc3\xa9");
    EXPECT_EQ(fmt::to_string(fmt::host_string { TaggedText::latin1("caf\xe9") }), "caf\xc3\xa9");
    // U+1F600 is a surrogate pair in UTF-16 and must come out as one four-byte sequence, not as
    // two halves.
    EXPECT_EQ(fmt::to_string(fmt::host_string { TaggedText::utf16(u"caf\u00e9 \U0001F600") }), "caf\xc3\xa9 \xf0\x9f\x98\x80");
    EXPECT_EQ(fmt::to_string(fmt::host_string { TaggedText {} }), "");
    EXPECT_EQ(fmt::to_string(fmt::host_string_annotation { TaggedText::latin1("a\nb\xe9") }), "a%0Ab\xc3\xa9");
}

// Keeps the length of each write next to the joined text, so a test can check how the output was
// cut up as well as what it says.
class PieceRecorder final : public fmt::Sink {
public:
    bool write(std::string_view bytes) override
    {
        pieces.push_back(bytes.size());
        text.append(bytes);
        return true;
    }
    std::vector<size_t> pieces;
    std::string text;
};

TEST(HostStringDisplay, LongLatin1TextArrivesInPiecesOfAtMost32KiB)
{
    // Five bytes are swapped for five others, so the length stays 40000: 5 ASCII bytes, then 39995
    // that double in UTF-8.
    std::string latin1(40000, '\xe9');
    latin1.replace(0, 5, "ascii");
    PieceRecorder recorder;
    EXPECT_TRUE((fmt::host_string { TaggedText::latin1(latin1) }.write(recorder)));
    // The converted part is 2 * 39995 = 79990 bytes, too much for two pieces of 32768. The ASSERT
    // also guards the access to pieces[0].
    ASSERT_GE(recorder.pieces.size(), 3u);
    EXPECT_EQ(recorder.pieces[0], 5u); // the ASCII front straight from the source
    size_t total = 0;
    for (size_t piece : recorder.pieces) {
        EXPECT_LE(piece, 32768u);
        total += piece;
    }
    EXPECT_EQ(total, 5 + 2 * (40000 - 5));
    EXPECT_EQ(recorder.text.substr(5, 4), "\xc3\xa9\xc3\xa9");
}

TEST(LossyUtf8, ReplacementAndPadding)
{
    EXPECT_EQ(fmt::to_string(fmt::lossy_utf8 { "ok" }), "ok");
    // E2 82 is the start of a three-byte sequence that breaks off, and it gives one replacement,
    // not one per byte. The literal is split after \xff because the b would otherwise be read as
    // another hex digit.
    EXPECT_EQ(fmt::to_string(fmt::lossy_utf8 { "a\xff" "b\xe2\x82" }), "a\xef\xbf\xbd" "b\xef\xbf\xbd");
    // "a?" counts two characters, the replacement one of them.
    EXPECT_EQ(fmt::to_string(fmt::lossy_utf8 { "a\xff", 5, fmt::Alignment::right, '.' }), "...a\xef\xbf\xbd");
    EXPECT_EQ(fmt::to_string(fmt::lossy_utf8 { "ab", 5, fmt::Alignment::left }), "ab   ");
    // Three columns are left over: one goes to the left and two to the right, so the odd one lands
    // on the right. The fill character may itself take several bytes.
    EXPECT_EQ(fmt::to_string(fmt::lossy_utf8 { "ab", 5, fmt::Alignment::center, U'\u00b7' }), "\xc2\xb7" "ab\xc2\xb7\xc2\xb7");
    // The width is a minimum: longer text is neither cut nor padded.
    EXPECT_EQ(fmt::to_string(fmt::lossy_utf8 { "abcdef", 3, fmt::Alignment::right }), "abcdef");
    EXPECT_EQ(fmt::to_string(fmt::lossy_utf8 { "ab", 5, fmt::Alignment::none }), "ab");
}

TEST(PathDisplay, SeparatorAndEscapeModes)
{
    using E = fmt::PathEscape;
    using S = fmt::PathSeparatorMode;
    // Separators are changed first and backslashes doubled afterwards, as a\b/c shows: with
    // S::backslash it becomes a\b\c and then a\\b\\c. E::raw overrides both steps and passes even
    // the invalid byte FF through.
    struct Case {
        std::string_view path;
        E escape;
        S separators;
        const char* text;
    } cases[] = {
        { "a\\b/c", E::none, S::forward_slash, "a/b/c" },
        { "a\\b/c", E::none, S::platform, "a/b/c" },
        { "a\\b/c", E::double_backslash, S::backslash, "a\\\\b\\\\c" },
        { "a\\b/c", E::none, S::backslash, "a\\b\\c" },
        { "a\\b/c", E::double_backslash, S::keep, "a\\\\b/c" },
        { "a\\b/c", E::none, S::keep, "a\\b/c" },
        { "a\\b/c\xff", E::raw, S::forward_slash, "a\\b/c\xff" },
        { "d\xff/e", E::none, S::keep, "d\xef\xbf\xbd/e" },
        { "d\xff\\e", E::none, S::forward_slash, "d\xef\xbf\xbd/e" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(fmt::to_string(fmt::path { c.path, c.escape, c.separators }), c.text) << c.path;
    EXPECT_EQ(fmt::to_string(fmt::path_utf16 { u"C:\\Users\\\u00e9", E::none, S::forward_slash }), "C:/Users/\xc3\xa9");
    EXPECT_EQ(fmt::to_string(fmt::path_utf16 { u"a\\b", E::double_backslash, S::keep }), "a\\\\b");
    EXPECT_EQ(fmt::to_string(fmt::path_utf16 { u"a\\b", E::raw, S::forward_slash }), "a\\b");
}

TEST(QuotedDisplay, PlainOrJson)
{
    EXPECT_EQ(fmt::to_string(fmt::quoted { "plain" }), "\"plain\"");
    // A backslash alone does not switch to JSON escaping. A quote, a control character or a
    // non-ASCII letter does, as the next checks show.
    EXPECT_EQ(fmt::to_string(fmt::quoted { "back\\slash" }), "\"back\\slash\"");
    EXPECT_EQ(fmt::to_string(fmt::quoted { "caf\xc3\xa9" }), fmt::to_string(fmt::escaped_string { "caf\xc3\xa9", true }));
    EXPECT_EQ(fmt::to_string(fmt::quoted { "a\"b\n" }), "\"a\\\"b\\n\"");
    EXPECT_EQ(fmt::to_string(fmt::escaped_string { "a\"b\n", false }), "a\\\"b\\n");
    // Only the quote character passed in is escaped, so the backticks stay, and no quotes are put
    // around the text.
    EXPECT_EQ(fmt::to_string(fmt::js_string_body { "it's `x`", '\'' }), "it\\'s `x`");
    EXPECT_EQ(fmt::to_string(fmt::json_string_latin1 { "caf\xe9" }), fmt::to_string(fmt::quoted { "caf\xc3\xa9" }));
}

TEST(NameEscapes, PowershellRegistryAndAnnotation)
{
    EXPECT_EQ(fmt::to_string(fmt::escape_powershell { "say \"hi\" `now`" }), "say `\"hi`\" ``now``");
    EXPECT_EQ(fmt::to_string(fmt::registry_escaped_name { "@scope/pkg" }), "@scope%2fpkg");
    EXPECT_EQ(fmt::to_string(fmt::registry_escaped_name { "scope/pkg" }), "scope%2fpkg");
    EXPECT_EQ(fmt::to_string(fmt::registry_escaped_name { "lodash" }), "lodash");
    EXPECT_EQ(fmt::to_string(fmt::annotation_property { "a:b,c%" }), "a%3Ab%2Cc%25");
    EXPECT_EQ(fmt::to_string(fmt::annotation_property { "line\r\nnext" }), "line%0D%0Anext");
}

TEST(IdentifierDisplay, UsableNamesForGeneratedCode)
{
    // Characters that cannot stand in a name turn into an underscore, and a run of them into just
    // one: a--b..c gives a_b_c. A leading digit is kept behind an extra underscore, while a
    // leading bad character gives two, as in -abc to __abc.
    struct Case {
        std::string_view text;
        const char* identifier;
    } cases[] = {
        { "", "_" },
        { "abc", "abc" },
        { "my-file.js", "my_file_js" },
        { "1abc", "_1abc" },
        { "-abc", "__abc" },
        { "abc-", "abc_" },
        { "caf\xc3\xa9", "caf_" },
        { "\xc3\xa9", "\xc3\xa9" },
        { "$a_b9", "$a_b9" },
        { "a--b..c", "a_b_c" },
        { "a\xff" "b", "a\xff" "b" },   // a single invalid byte continues a name
        { "@scope/pkg", "__scope_pkg" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(fmt::to_string(fmt::identifier { c.text }), c.identifier) << c.text;
}

TEST(ErrorCodeDisplay, NamesAndTaggedForm)
{
    EXPECT_EQ(fmt::to_string(fmt::error_name { AnyError::OutOfMemory }), "OutOfMemory");
    EXPECT_EQ(fmt::to_string(fmt::tagged_error_name { AnyError::OutOfMemory }), "error.OutOfMemory");
    // Errno codes follow each other in number order from EPERM, which is 1, so one step further is
    // ENOENT, which is 2.
    EXPECT_EQ(fmt::to_string(fmt::error_name { AnyError::first_errno_code + 1 }), "ENOENT");
    AnyErrorCode registered = AnyError::from_name("FmtTestError");
    EXPECT_EQ(fmt::to_string(fmt::tagged_error_name { registered }), "error.FmtTestError");
    EXPECT_EQ(fmt::to_string(fmt::error_name { 60000 }), "Unexpected");
}

TEST(IoErrorCode, ErrnoNameOrUnexpected)
{
    SysError enoent = SysError::from_errno(ENOENT, SyscallTag::TODO);
    enoent.path = "/missing";
    EXPECT_EQ(IoError::to_error_code(std::move(enoent)), AnyError::from_name("ENOENT"));
    // The call takes the error over, so its path is gone from here afterwards.
    EXPECT_TRUE(enoent.path.empty());
    EXPECT_EQ(IoError::to_error_code(SysError {}), AnyError::Unexpected);
}

TEST(AsciiLowercaseInto, CopiesAndLowers)
{
    // The results are views of lowered text for which the caller supplies the room. Only A to Z
    // change: the bytes C3 89, a capital letter in UTF-8, stay as they are.
    char buffer[32];
    EXPECT_EQ(ascii_lowercase_into("Hello World \xc3\x89Z", buffer), "hello world \xc3\x89z");
    EXPECT_EQ(ascii_lowercase_into("already", buffer), "already");
    EXPECT_EQ(ascii_lowercase_into("", buffer), "");
}

}
}
