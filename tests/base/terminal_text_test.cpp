/*
 * Checks, mostly through tables of input and expected result, how terminal text is measured, cut,
 * stripped, styled and wrapped. The first tests pin the data for single code points, then the
 * grouping of code points into clusters, and later ones the string functions for 8-bit, UTF-8 and
 * UTF-16 input. Small helpers turn code points into code units, run one function and hand back a
 * string or count that is easy to compare. Tests share only constants and helpers without state,
 * so they can run in any order. Expected widths and indexes are hand-worked sums, so a changed
 * rule for one character can shift several tables.
 */
#include "base/terminal_text.h"
#include "base/terminal_text_ansi.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace kiv {
namespace {

using terminal_text::BreakClass;
using terminal_text::properties_of;

// Surrogate values passed as code points take the last branch and come out as single units. The
// width cases with 0xD800 and 0xDC00 need this to build ill-formed UTF-16.
std::u16string utf16(const std::vector<uint32_t>& code_points)
{
    std::u16string out;
    for (uint32_t c : code_points) {
        if (c >= 0x10000) {
            // For 0x1F600 the offset is 0xF600: its upper bits 0x3D give 0xD83D and its lower ten
            // bits 0x200 give 0xDE00.
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

// Does no range check, so callers must pass real characters: a surrogate would be encoded as three
// bytes, which is not valid UTF-8.
std::string utf8(const std::vector<uint32_t>& code_points)
{
    std::string out;
    for (uint32_t c : code_points) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // 0x4E00 becomes E4 B8 80, which is why the index tests below count three bytes for
            // each CJK character.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Clusters by the break table alone.
size_t cluster_count(const std::vector<uint32_t>& code_points)
{
    // Needed before the loop is set up, because the first element is read without a check.
    if (code_points.empty())
        return 0;
    // The first code point opens a cluster without any boundary being reported, so counting starts
    // at 1.
    size_t clusters = 1;
    BreakClass previous = properties_of(code_points[0]).break_class;
    // Carries what a pair of neighbours cannot show. In a run of regional indicators each pair of
    // neighbours looks the same, yet 0x1F1FA 0x1F1F8 0x1F1E6 must split after the second. The
    // value returned by one step has to be fed into the next.
    uint8_t state = 0;
    for (size_t i = 1; i < code_points.size(); i++) {
        const BreakClass current = properties_of(code_points[i]).break_class;
        const auto decision = terminal_text::grapheme_break(previous, current, state);
        clusters += decision.boundary;
        state = decision.next_state;
        previous = current;
    }
    return clusters;
}

// One or more samples per break class, with width and emoji flag checked separately because they
// vary independently: U+0300 and U+302A are both Extend but have widths 0 and 2. The width is a
// field value, not always a column count: 3 stands on characters such as U+00A1 and U+2122, whose
// East Asian width is ambiguous.
TEST(TerminalTextTest, PropertiesOfListedCharacters)
{
    struct Case {
        uint32_t code_point;
        BreakClass break_class;
        uint8_t width;
        bool emoji;
    };
    const Case cases[] = {
        {0x0000, BreakClass::Other, 0, false},        {0x0041, BreakClass::Other, 1, false},
        {0x00A1, BreakClass::Other, 3, false},        {0x00A9, BreakClass::ExtendedPictographic, 1, false},
        {0x00AE, BreakClass::ExtendedPictographic, 3, false}, {0x0300, BreakClass::Extend, 0, false},
        {0x0483, BreakClass::Extend, 1, false},       {0x0600, BreakClass::Prepend, 0, false},
        {0x0890, BreakClass::Prepend, 1, false},      {0x0903, BreakClass::SpacingMark, 1, false},
        {0x0915, BreakClass::ConjunctConsonant, 1, false}, {0x093E, BreakClass::SpacingMark, 0, false},
        {0x094D, BreakClass::ConjunctLinker, 0, false}, {0x0D3A, BreakClass::ConjunctConsonant, 0, false},
        {0x1100, BreakClass::L, 2, false},            {0x1160, BreakClass::V, 1, false},
        {0x11A8, BreakClass::T, 1, false},            {0x200C, BreakClass::ZWNJ, 0, false},
        {0x200D, BreakClass::ZWJ, 0, false},          {0x203C, BreakClass::ExtendedPictographic, 1, true},
        {0x2122, BreakClass::ExtendedPictographic, 3, true}, {0x231A, BreakClass::ExtendedPictographic, 2, true},
        {0x2388, BreakClass::ExtendedPictographic, 1, false}, {0x2605, BreakClass::ExtendedPictographic, 3, false},
        {0x261D, BreakClass::EmojiModifierBase, 1, true}, {0x26F9, BreakClass::EmojiModifierBase, 3, true},
        {0x270A, BreakClass::EmojiModifierBase, 2, true}, {0x302A, BreakClass::Extend, 2, false},
        {0x3030, BreakClass::ExtendedPictographic, 2, false}, {0x4E00, BreakClass::Other, 2, false},
        {0xAC00, BreakClass::LV, 2, false},           {0xAC01, BreakClass::LVT, 2, false},
        {0xFE0F, BreakClass::Extend, 0, false},       {0xFFFD, BreakClass::Other, 3, false},
        {0x0378, BreakClass::Other, 1, false},        {0x1F1E6, BreakClass::RegionalIndicator, 1, true},
        {0x1F3FB, BreakClass::EmojiModifier, 2, true}, {0x1F385, BreakClass::EmojiModifierBase, 2, true},
        {0x1F600, BreakClass::ExtendedPictographic, 2, true}, {0x20000, BreakClass::Other, 2, false},
        {0xE0100, BreakClass::Extend, 0, false},      {0x10FFFD, BreakClass::Other, 3, false}, {0x10FFFF, BreakClass::Other, 1, false},
    };
    for (const Case& c : cases) {
        // Hex output in the messages lets a failure be matched with the table, which is written in
        // hex.
        const auto p = properties_of(c.code_point);
        EXPECT_EQ(p.break_class, c.break_class) << std::hex << c.code_point;
        EXPECT_EQ(p.width, c.width) << std::hex << c.code_point;
        EXPECT_EQ(p.emoji, c.emoji) << std::hex << c.code_point;
    }
}

// Walks the whole code space, surrogates and unassigned values included, so the combined property
// table cannot drift from the separate width and emoji lookups.
TEST(TerminalTextTest, WidthFieldAgreesWithWidthTables)
{
    for (uint32_t c = 0; c <= 0x10FFFF; c++) {
        // ASSERT stops at the first mismatch; with over a million code points, EXPECT could flood
        // the log.
        ASSERT_EQ(properties_of(c).width, terminal_width::code_point_width_field(c)) << std::hex << c;
        ASSERT_EQ(properties_of(c).emoji, terminal_width::is_emoji(c)) << std::hex << c;
    }
}

TEST(TerminalTextTest, GraphemeClusterBoundaries)
{
    struct Case {
        std::vector<uint32_t> code_points;
        size_t clusters;
    };
    // Near pairs show what each join depends on. A ZWJ joins U+1F469 to U+1F468 but not to the
    // letter A, and U+200C between linker and consonant breaks a conjunct that otherwise holds. CR
    // LF counts as 2 here because the table alone has no rule for it, while slicing treats it as
    // one cluster.
    const Case cases[] = {
        {{0x1F468, 0x200D, 0x1F469}, 1},
        {{0x0041, 0x200D, 0x1F469}, 2},
        {{0x1F468, 0x200D, 0x1F469, 0x200D, 0x1F467}, 1},
        {{0x1F1FA, 0x1F1F8, 0x1F1E6}, 2},
        {{0x1F1FA, 0x1F1F8, 0x1F1E6, 0x1F1E6}, 2},
        {{0x0915, 0x094D, 0x0937}, 1},
        {{0x0915, 0x094D, 0x200C, 0x0937}, 2},
        {{0x1F44D, 0x1F3FD}, 1},
        {{0x0061, 0x1F3FD}, 2},
        {{0x0600, 0x0031}, 1},
        {{0x000D, 0x000A}, 2},
        {{0x1100, 0x1161, 0x11A8}, 1},
        {{0xAC00, 0x11A8}, 1},
        {{0x0065, 0x0301, 0x0302}, 1},
        {{0x2764, 0xFE0F}, 1},
        {{0x0023, 0xFE0F, 0x20E3}, 1},
        {{0x0061, 0x0062}, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cluster_count(c.code_points), c.clusters) << ::testing::PrintToString(c.code_points);
}

TEST(TerminalTextTest, Utf16WidthByClusters)
{
    struct Case {
        std::vector<uint32_t> code_points;
        uint64_t narrow, wide; // ambiguous as narrow, as wide
    };
    // A cluster's width is not simply that of its first character. The family of three emoji is 2,
    // but Hangul 0xAC00 with 0x11A8 adds up to 2 + 1 = 3, and the conjunct 0x0915 0x094D 0x0937 to
    // 1 + 0 + 1 = 2. U+FE0F raises the heart from 1 to 2 yet leaves the digit at 1, and U+FE0E
    // does not narrow U+231A. Lone surrogates take no columns.
    const Case cases[] = {
        {{}, 0, 0},
        {{'a', 'b', 'c'}, 3, 3},
        {{0x4E00, 0x4E8C}, 4, 4},
        {{'e', 0x0301}, 1, 1},
        {{0x03B1}, 1, 2},
        {{0x1F600}, 2, 2},
        {{0x2764}, 1, 1},
        {{0x2764, 0xFE0F}, 2, 2},
        {{0x2764, 0xFE0E}, 1, 1},
        {{0x231A, 0xFE0E}, 2, 2},
        {{0x0023, 0xFE0F, 0x20E3}, 2, 2},
        {{'1', 0xFE0F}, 1, 1},
        {{0x1F1FA}, 1, 1},
        {{0x1F1FA, 0x1F1F8}, 2, 2},
        {{0x1F1FA, 0x1F1F8, 0x1F1E6}, 3, 3},
        {{0x1F468, 0x200D, 0x1F469, 0x200D, 0x1F467}, 2, 2},
        {{0x1F44D, 0x1F3FD}, 2, 2},
        {{'a', 0x1F3FD}, 3, 3},
        {{0x0915, 0x094D, 0x0937}, 2, 2},
        {{'x', 0xD800, 'y'}, 2, 2},
        {{0xDC00}, 0, 0},
        {{0xAC00, 0x11A8}, 3, 3},
    };
    for (const Case& c : cases) {
        const std::u16string s = utf16(c.code_points);
        // The third argument skips escape sequences and the fourth counts ambiguous characters as
        // 2. Only U+03B1 in this table differs between the two calls.
        EXPECT_EQ(stringWidthUtf16(s.data(), s.size(), true, false), c.narrow) << ::testing::PrintToString(c.code_points);
        EXPECT_EQ(stringWidthUtf16(s.data(), s.size(), true, true), c.wide) << ::testing::PrintToString(c.code_points);
    }
}

TEST(TerminalTextTest, Utf16ClusterSumSaturates)
{
    // U+0591 extends the cluster and adds one column each time, so the plain sum would be 1 + 1100
    // = 1101. The expected result is the cap of 1023 for a single cluster.
    std::u16string s = u"a";
    s.append(1100, u'\u0591');
    EXPECT_EQ(stringWidthUtf16(s.data(), s.size(), true, false), 1023u);
}

TEST(TerminalTextTest, Utf16EscapeSequences)
{
    struct Case {
        std::u16string text;
        uint64_t skipped, counted;
    };
    // In the counted column the ESC and BEL themselves are 0 wide and the rest counts as text:
    // "[31m" + "red" + "[0m" is 4 + 3 + 3 = 10. The 19 is the length of the URL. Some literals are
    // split in two because a hex escape takes in every hex digit that follows, so a "b" right
    // after \x1b would become part of the number.
    const Case cases[] = {
        {u"\x1b[31mred\x1b[0m", 3, 10},
        {u"\x1b]8;;https://example.com\x07link\x1b]8;;\x07", 4, 4 + 2 * 4 + 19},
        {u"\x1b]8;;https://example.com\x1b\\link\x1b]8;;\x1b\\", 4, 4 + 2 * 5 + 19},
        {u"a\x1b" u"b", 2, 2},
        {u"ab\x1b[31", 2, 5},
        {u"ab\x1b", 2, 2},
        {u"\x1b[1;38;5;196m\u4E00\x1b[0m", 2, 12 + 2 + 3},
        // A non-ASCII code point ends a CSI and is skipped with it.
        {u"\x1b[3\u4E00x", 1, 2 + 2 + 1},
        // An ESC after ESC is absorbed; the character after counts directly.
        {u"\x1b\x1bZ", 1, 1},
        {u"\x1b]0;title\u00E9\x07ok", 2, 8 + 1 + 2},
        // Skipped escapes leave the cluster open; counted, their units are clusters of their own.
        {u"\U0001F468\x1b[1m\u200D\U0001F469", 2, 2 + 3 + 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stringWidthUtf16(c.text.data(), c.text.size(), true, false), c.skipped)
            << ::testing::PrintToString(std::vector<char16_t>(c.text.begin(), c.text.end()));
        EXPECT_EQ(stringWidthUtf16(c.text.data(), c.text.size(), false, false), c.counted)
            << ::testing::PrintToString(std::vector<char16_t>(c.text.begin(), c.text.end()));
    }
}

TEST(TerminalTextTest, Utf8AndLatin1CountCodePointsAlone)
{
    // No clusters are formed for UTF-8, so the family is 2 + 0 + 2 + 0 + 2 = 6 where the UTF-16
    // test expects 2. Likewise the heart stays at 1 despite U+FE0F.
    const std::string family = utf8({0x1F468, 0x200D, 0x1F469, 0x200D, 0x1F467});
    EXPECT_EQ(stringWidthUtf8(reinterpret_cast<const uint8_t*>(family.data()), family.size()), 6u);
    const std::string heart = utf8({0x2764, 0xFE0F});
    EXPECT_EQ(stringWidthUtf8(reinterpret_cast<const uint8_t*>(heart.data()), heart.size()), 1u);
    // 0xFF can never occur in UTF-8; it is expected to take one column, like the letters around
    // it.
    const std::string invalid = "a\xff" "b";
    EXPECT_EQ(stringWidthUtf8(reinterpret_cast<const uint8_t*>(invalid.data()), invalid.size()), 3u);
    const std::string link = "\x1b]8;;https://example.com\x07link\x1b]8;;\x07";
    EXPECT_EQ(stringWidthUtf8(reinterpret_cast<const uint8_t*>(link.data()), link.size()), 4u);
    EXPECT_EQ(stringWidthLatin1(reinterpret_cast<const uint8_t*>(link.data()), link.size()), 4u);
    // 0xE9, 0xB0 and x count 1 each, and the four bytes from 0x1B to m count nothing.
    const uint8_t latin1[] = {0xE9, 0xB0, 0x1B, '[', '1', 'm', 'x'};
    EXPECT_EQ(stringWidthLatin1(latin1, sizeof latin1), 3u);
}

TEST(TerminalTextTest, IndexAtWidthUtf8)
{
    struct Case {
        std::string text;
        size_t max_width;
        size_t index;
    };
    const std::string combining = utf8({'a', 'b', 0x0301, 'c'});
    const std::string cjk = utf8({0x4E00, 0x4E8C, 'x'});
    // The index is in bytes and lies after the longest prefix that fits, including zero-width
    // items that follow it. With the accent, "ab" plus two bytes gives 4. For two CJK characters
    // and a limit of 3, the second would reach column 4, so the index stays at 3. An unfinished
    // sequence is taken in whole once its position is reached: limit 2 gives 8, limit 1 stops
    // before it.
    const Case cases[] = {
        {"abc", 2, 2},
        {combining, 2, 4},
        {"\x1b[31m" + utf8({0x0301}) + "abc", 0, 7},
        {"abc", 3, 3},
        {"abc", 100, 3},
        {cjk, 3, 3},
        {cjk, 4, 6},
        {"ab\x1b]8;;x\x07" "cd", 3, 10},
        {"ab\x1b]8;;x", 1, 1},
        {"ab\x1b]8;;x", 2, 8},
        {"ab\x1b[", 2, 4},
        {"ab\x1b", 2, 3},
        {"\x1b" "Zab", 1, 2},
        {"", 5, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(indexAtWidthUtf8(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size(), c.max_width),
                  c.index)
            << ::testing::PrintToString(c.text) << " max " << c.max_width;
}

std::string strip_latin1(const std::string& text)
{
    // Stripping only removes bytes, so a buffer as long as the input is enough.
    std::string out(text.size(), '\0');
    const size_t n = ANSI::stripEscapeSequences(reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                                                reinterpret_cast<uint8_t*>(out.data()));
    // This value is a marker, not a length. The input is returned instead, and the buffer is not
    // looked at.
    if (n == ANSI::nothing_removed)
        return text;
    out.resize(n);
    return out;
}

TEST(TerminalTextTest, StripEscapeSequences)
{
    struct Case {
        std::string text, stripped;
    };
    // Some results depend on which byte ends a sequence. In "\x1b\x1b[0mx" the second ESC is used
    // up as the byte after the first, so "[0mx" stays as text. In "\x1b[12\nabc" the newline does
    // not end the sequence but the "a" does, leaving "bc". BEL ends an OSC but not a DCS, so
    // "\x1bPq\x07text" disappears to its end. A lone 0x9C is kept.
    const Case cases[] = {
        {"plain", "plain"},
        {"\x1b[31mred\x1b[0m", "red"},
        {"\x1b[1;38;5;196mx", "x"},
        {"\x1b]8;;https://example.com\x07link\x1b]8;;\x07", "link"},
        {"\x1b]8;;https://example.com\x1b\\link\x1b]8;;\x1b\\", "link"},
        {"a\x1b(Bb", "ab"},
        {"a\x1b" "7b\x1b" "c", "ab"},
        {"a\x1b\nb", "ab"},
        {"ab\x1b", "ab"},
        {"\x1b\x1b[0mx", "[0mx"},
        {"\x1b[12\nabc", "bc"},
        {"ok\x1b]0;unterminated", "ok"},
        {"ok\x1b[12;", "ok"},
        {"\x1bPq\x07text", ""},
        {"\x1bPq\x9ctext", "text"},
        {"\x1bXsos\x1b\\text", "text"},
        {"\x9b" "31mred", "red"},
        {"a\x9c" "b", "a\x9c" "b"},
        {"a\x9c\x1b[0mb", "a\x9c" "b"},
        {"\x9d" "0;t\x9cz", "z"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(strip_latin1(c.text), c.stripped) << ::testing::PrintToString(c.text);
}

TEST(TerminalTextTest, StripKeepsWideUnitsOutsideSequences)
{
    const std::u16string text = u"\u4E00\x1b[1m\u00E9\x1b]0;\u4E01";
    std::u16string out(text.size(), u'\0');
    // The return value can serve as a length here because the text does contain sequences;
    // otherwise it would be the marker checked below. The unfinished OSC swallows U+4E01.
    out.resize(ANSI::stripEscapeSequences(text.data(), text.size(), out.data()));
    EXPECT_EQ(out, u"\u4E00\u00E9");
    const std::u16string none = u"\u4E00abc";
    std::u16string unused(none.size(), u'\0');
    EXPECT_EQ(ANSI::stripEscapeSequences(none.data(), none.size(), unused.data()), ANSI::nothing_removed);
}

TEST(TerminalTextTest, ConsumeStopsAfterBackToBackSequences)
{
    const std::string text = "\x1b[1m\x1b]8;;u\x07\x9b" "2Jtail";
    const auto* begin = reinterpret_cast<const uint8_t*>(text.data());
    // The three sequences take 4 + 7 + 3 = 14 bytes. Starting again at 14, on plain text, must
    // return the same position.
    EXPECT_EQ(ANSI::consumeEscapeSequences(begin, begin + text.size()) - begin, 14);
    EXPECT_EQ(ANSI::consumeEscapeSequences(begin + 14, begin + text.size()) - begin, 14);
    const uint8_t st[] = {0x9C, 'a'};
    // 0x9C terminates strings but introduces nothing, so the pointer must not move.
    EXPECT_EQ(ANSI::consumeEscapeSequences(st, st + 2), st);
    const uint8_t big[2048] = {};
    std::vector<uint8_t> long_text(big, big + sizeof big);
    // Placed deep in a long run of zero bytes, so the search has to cover a long stretch before
    // the hit. With the end set to 1500 the byte lies just outside the range, and null is
    // expected.
    long_text[1500] = 0x90;
    EXPECT_EQ(ANSI::findEscapeIntroducer(long_text.data(), long_text.data() + long_text.size()) - long_text.data(),
              1500);
    EXPECT_EQ(ANSI::findEscapeIntroducer(long_text.data(), long_text.data() + 1500), nullptr);
}

std::vector<std::string> visible_segments(const std::string& text)
{
    VisibleSegmentIterator it;
    // Text and length must be set before the first call. The iterator points into the caller's
    // string, so that string has to outlive the loop.
    it.text = reinterpret_cast<const uint8_t*>(text.data());
    it.length = text.size();
    std::vector<std::string> out;
    // Each segment is copied at once, since the next call overwrites the pointer and length.
    while (VisibleSegmentIterator__next(&it))
        out.emplace_back(reinterpret_cast<const char*>(it.segment), it.segment_length);
    // Checked for every input: a finished iterator stands at the end of the text, even after an
    // unfinished sequence, and holds no segment.
    EXPECT_EQ(it.offset, text.size());
    EXPECT_EQ(it.segment, nullptr);
    return out;
}

TEST(TerminalTextTest, VisibleSegments)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(visible_segments(""), V {});
    EXPECT_EQ(visible_segments("plain"), V {"plain"});
    // The extra parentheses are needed because the preprocessor would split the macro arguments at
    // commas inside braces.
    EXPECT_EQ(visible_segments("\x1b[31mred\x1b[0m and \x1b[1mbold"), (V {"red", " and ", "bold"}));
    // Unlike stripping, which keeps a lone 0x9C, segmenting drops it and splits there. When a
    // sequence follows directly, as in the next check, an empty segment appears between the two.
    EXPECT_EQ(visible_segments("a\x9c" "b"), (V {"a", "b"}));
    EXPECT_EQ(visible_segments("a\x9c\x1b[0mb"), (V {"a", "", "b"}));
    // The UTF-8 form of U+015B ends in 0x9B, which starts a control sequence here.
    EXPECT_EQ(visible_segments("x\xc5\x9b" "1mz"), (V {"x\xc5", "z"}));
}

} // namespace
} // namespace kiv

namespace kiv {
namespace {

// Units above 0xFF become "?", one per unit, so a surrogate pair gives two. Comparisons made
// through this see the number and place of wide units, not which character they are. For text
// wholly below 0x100 nothing is lost, which the 8-bit slicing run relies on.
std::string narrow(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text)
        out += c < 0x100 ? static_cast<char>(c) : '?';
    return out;
}

// Applies every SGR of `text` in order and returns the reopened and closing texts.
std::pair<std::string, std::string> style_after(const std::string& text)
{
    ansi_style::StyleState state;
    const auto* units = reinterpret_cast<const uint8_t*>(text.data());
    for (size_t i = 0; i < text.size();) {
        // Looks for a sequence starting exactly at i. Without one the scan moves a single byte;
        // with one it jumps to its end, so bytes inside a sequence are not examined again.
        auto s = ansi_style::recognise(units, text.size(), i);
        if (!s) {
            i++;
            continue;
        }
        // Other kinds, hyperlinks among them, are stepped over without touching the style state.
        if (s->kind == ansi_style::SequenceKind::SGR)
            state.apply_sgr(units, *s);
        i = s->end;
    }
    std::u16string opens, closes;
    state.write_opens(opens);
    state.write_closes(closes);
    return {narrow(opens), narrow(closes)};
}

TEST(TerminalTextStyleTest, SgrStyleList)
{
    struct Case {
        std::string sequences, opens, closes;
    };
    // A combined SGR is split into single styles, reopened in order and closed in reverse. A style
    // replaces an earlier one with the same closing code: in "38;2;1;2", too short for an RGB
    // colour, the numbers are taken singly, and 1 and 2 share the closing 22, so only 2 stays. An
    // empty first parameter resets, as in "\x1b[;1m", but an empty last one after 1 does not.
    const Case cases[] = {
        {"\x1b[1;31m\x1b[22m", "\x1b[31m", "\x1b[39m"},
        {"\x1b[31m\x1b[32m", "\x1b[32m", "\x1b[39m"},
        {"\x1b[38;5;196m", "\x1b[38;5;196m", "\x1b[39m"},
        {"\x1b[48;2;1;2;3m", "\x1b[48;2;1;2;3m", "\x1b[49m"},
        {"\x1b[38;2;1;2m", "\x1b[38m\x1b[2m", "\x1b[22m\x1b[39m"},
        {"\x1b[38:5:196m", "\x1b[38:5:196m", "\x1b[39m"},
        {"\x1b[1m\x1b[m", "", ""},
        {"\x1b[1m\x1b[0m", "", ""},
        {"\x1b[1m\x1b[;m", "", ""},
        {"\x1b[1;m", "\x1b[1m", "\x1b[22m"},
        {"\x1b[4m\x1b[;1m", "\x1b[1m", "\x1b[22m"},
        {"\x1b[1;4;53m", "\x1b[1m\x1b[4m\x1b[53m", "\x1b[55m\x1b[24m\x1b[22m"},
        {"\x1b[51m\x1b[52m", "\x1b[52m", "\x1b[0m"},
        {"\x9b" "1m", "\x9b" "1m", "\x1b[22m"},
        {"\x1b[0001m", "\x1b[1m", "\x1b[22m"},
    };
    for (const Case& c : cases) {
        const auto [opens, closes] = style_after(c.sequences);
        EXPECT_EQ(opens, c.opens) << ::testing::PrintToString(c.sequences);
        EXPECT_EQ(closes, c.closes) << ::testing::PrintToString(c.sequences);
    }
}

TEST(TerminalTextStyleTest, RecognisedKinds)
{
    using K = ansi_style::SequenceKind;
    struct Case {
        std::string text;
        bool recognised;
        K kind;
        size_t end;
    };
    // The end is the index just past the sequence. An unfinished CSI is still recognised, as
    // Other, while an unfinished OSC or DCS is not. A non-ASCII byte ends a CSI without being part
    // of it: "\x1b[3\xe9x" ends at 3. A hyperlink needs both semicolons after the 8, so "]8;text"
    // is Other.
    const Case cases[] = {
        {"\x1b[31mx", true, K::SGR, 5},
        {"\x1b[?25lx", true, K::Other, 6},
        {"\x1b[1 qx", true, K::Other, 5},
        {"\x1b[1;31", true, K::Other, 6},
        {"\x1b[3\xe9x", true, K::Other, 3},
        {"\x1b]8;;http://a\x07x", true, K::Hyperlink, 14},
        {"\x1b]8;;\x1b\\x", true, K::Hyperlink, 7},
        {"\x1b]8;text\x07x", true, K::Other, 9},
        {"\x1b]0;title", false, K::Other, 0},
        {"\x1bPq\x07text\x9cx", true, K::Other, 9},
        {"\x1bPq\x07text", false, K::Other, 0},
        {"\x9cx", true, K::Other, 1},
        {"\x1b\\x", true, K::Other, 2},
        {"\x1b" "7", false, K::Other, 0},
        {"\x1b", false, K::Other, 0},
    };
    for (const Case& c : cases) {
        const auto s = ansi_style::recognise(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size(), 0);
        // Must be an ASSERT on this flag first: for unrecognised rows the kind and end in the
        // table are only fillers and are not compared.
        ASSERT_EQ(s.has_value(), c.recognised) << ::testing::PrintToString(c.text);
        if (s) {
            EXPECT_EQ(s->kind, c.kind) << ::testing::PrintToString(c.text);
            EXPECT_EQ(s->end, c.end) << ::testing::PrintToString(c.text);
        }
    }
}

// The columns are doubles so that a case can pass infinity as an open end; negative values count
// back from the end of the text.
struct SliceCase {
    std::u16string text;
    double start, end;
    std::u16string ellipsis;
    std::u16string expected; // u"=" for the text itself
};

void check_slices(const std::vector<SliceCase>& cases, bool wide = false)
{
    // Runs each case on UTF-16 and, if every unit is below 0x100, again on bytes, so one table row
    // can check two overloads. The ellipsis and output are UTF-16 in both runs.
    for (const SliceCase& c : cases) {
        SliceEllipsis ellipsis;
        ellipsis.utf16 = c.ellipsis.empty() ? nullptr : c.ellipsis.data();
        ellipsis.length = c.ellipsis.size();
        std::u16string out;
        const auto outcome = sliceAnsi(c.text.data(), c.text.size(), c.start, c.end, ellipsis, wide, out);
        // An unchanged outcome is reported apart from the output string, so it is mapped to "="
        // rather than read from out.
        const std::u16string got = outcome == SliceOutcome::unchanged ? u"=" : out;
        EXPECT_EQ(narrow(got), narrow(c.expected))
            << ::testing::PrintToString(narrow(c.text)) << " " << c.start << ".." << c.end;
        // Latin-1 input must give the same piece.
        bool latin1 = true;
        for (char16_t u : c.text)
            latin1 &= u < 0x100;
        if (latin1) {
            std::string bytes = narrow(c.text);
            std::u16string out8;
            const auto outcome8 = sliceAnsi(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), c.start,
                                            c.end, ellipsis, wide, out8);
            EXPECT_EQ(narrow(outcome8 == SliceOutcome::unchanged ? u"=" : out8), narrow(c.expected))
                << "8-bit " << ::testing::PrintToString(bytes);
        }
    }
}

constexpr double inf = std::numeric_limits<double>::infinity();

TEST(TerminalTextSliceTest, ColumnsStylesAndEllipsis)
{
    // Ellipses are paid for out of the requested columns: 0..5 of "abcdef" leaves 5 - 3 = 2
    // letters, giving "ab...". A cluster belongs to the slice if it starts inside it: U+4E00 after
    // "a" covers columns 1 and 2, so 0..2 keeps it whole and 2..3 drops it. An end of infinity can
    // leave the text unchanged, while 100 rebuilds it and closes its open styles.
    check_slices({
        {u"\x1b[31mred\x1b[0m", 1, 2, u"", u"\x1b[31me\x1b[39m"},
        {u"\x1b[1;31mhello", 0, 3, u"", u"\x1b[1m\x1b[31mhel\x1b[39m\x1b[22m"},
        {u"\x1b[1;31mhello", 0, inf, u"", u"="},
        {u"\x1b[1;31mhello", 0, 100, u"", u"\x1b[1m\x1b[31mhello\x1b[39m\x1b[22m"},
        {u"abcdef", 2, 4, u"...", u"..."},
        {u"abcdef", 0, 5, u"...", u"ab..."},
        {u"abcdef", 1, 6, u"...", u"...ef"},
        {u"abcdef", 0, 6, u"...", u"="},
        {u"abcdef", -3, inf, u"", u"def"},
        {u"abcdef", 0, -1, u"", u"abcde"},
        {u"abcdef", -10, -8, u"", u""},
        {u"abcdef", 2, 4, u"", u"cd"},
        {u"abc", 5, inf, u"", u""},
        {u"", 0, 3, u"", u""},
        {u"a\u4E00b", 0, 2, u"", u"a\u4E00"},
        {u"a\u4E00b", 2, 3, u"", u""},
        {u"a\u4E00b", 2, 4, u"", u"b"},
        {u"ab\u0301c", 0, 2, u"", u"ab\u0301"},
        {u"a\u0301bc", 1, 3, u"", u"bc"},
        {u"x\U0001F468\u200D\U0001F469y", 1, 3, u"", u"\U0001F468\u200D\U0001F469"},
        {u"x\U0001F1FA\U0001F1F8y", 0, 2, u"", u"x\U0001F1FA\U0001F1F8"},
        {u"x\U0001F1FA\U0001F1F8y", 2, 4, u"", u"y"},
        // CR LF is one cluster of no columns.
        {u"a\r\nb", 1, 2, u"", u"\r\nb"},
        {u"a\rb", 0, 1, u"", u"a"},
        // A hyperlink across the start is reopened after the styles; across the end it is closed
        // before the ellipsis, and the styles after it.
        {u"\x1b[1m\x1b]8;;http://x\x07link\x1b]8;;\x07", 2, 4, u"", u"\x1b[1m\x1b]8;;http://x\x07nk\x1b]8;;\x07\x1b[22m"},
        {u"\x1b[1m\x1b]8;;u\x1b\\linked\u00E9", 0, -1, u"~", u"\x1b[1m\x1b]8;;u\x1b\\linke\x1b]8;;\x1b\\~\x1b[22m"},
        // Tail mode: a text ending at the end column keeps its end, a longer one loses its tail.
        {u"ab\u00E9de", 0, 5, u"..", u"ab\u00E9de"},
        {u"ab\u00E9def", 0, 5, u"..", u"ab\u00E9.."},
        {u"\u00E9bcdef", 0, 2, u"...", u"..."},
        // After the end only closing sequences survive.
        {u"\x1b[31mab\x1b[39m\x1b[1mcd", 0, 2, u"", u"\x1b[31mab\x1b[39m"},
        {u"\x1b[31mab\x1b[1;39mcd", 0, 2, u"", u"\x1b[31mab\x1b[39m"},
        {u"\x1b[31mab\x1b[0mcd", 0, 2, u"", u"\x1b[31mab\x1b[0m"},
        {u"ab\x1b[0mcd", 0, 2, u"", u"ab"},
        {u"\x1b[53mab\x1b[55mcd", 0, 2, u"", u"\x1b[53mab\x1b[55m"},
        // A link opened with the single-unit OSC is closed in the same form.
        {u"\x9d" u"8;;u\x9c" u"abc", 0, 2, u"", u"\x9d" u"8;;u\x9c" u"ab\x9d" u"8;;\x9c"},
        // A broken OSC leaves its text visible; the ESC is a zero-width character.
        {u"\x1b]0;ti", 0, 2, u"", u"\x1b]0"},
        // Styled ellipsis goes in unchanged and counts only its visible characters.
        {u"abcdef\u00E9", 0, 4, u"\x1b[2m\u2026\x1b[22m", u"abc\x1b[2m\u2026\x1b[22m"},
    });
}

TEST(TerminalTextSliceTest, AmbiguousAndLongClusters)
{
    // With ambiguous characters wide, one degree sign fills both columns; narrow, two fit.
    check_slices({{u"\u00B0\u00B0x", 0, 2, u"", u"\u00B0"}}, true);
    check_slices({{u"\u00B0\u00B0x", 0, 2, u"", u"\u00B0\u00B0"}}, false);
    std::u16string cluster = u"a";
    cluster.append(300, u'\u0591');
    // The cluster is 1 + 300 = 301 columns wide, so "b" sits at column 301. Starting at 300 gives
    // the same piece, because the cluster began before the start and is dropped whole.
    check_slices({{cluster + u"bc", 301, 302, u"", u"b"}, {cluster + u"bc", 300, 302, u"", u"b"}});
}

} // namespace
} // namespace kiv

namespace kiv {
namespace {

// The bytes of text are Latin-1, one character each, not UTF-8.
struct WrapCase {
    std::string text;
    uint64_t columns;
    WrapAnsiOptions options;
    std::string expected;
};

// Each constant changes one member and leaves the others at their defaults, so a differing row in
// the tables can be put down to that option.
constexpr WrapAnsiOptions defaults {};
constexpr WrapAnsiOptions hard {.hard = true};
constexpr WrapAnsiOptions no_word_wrap {.wordWrap = false};
constexpr WrapAnsiOptions no_trim {.trim = false};

TEST(TerminalTextWrapTest, Latin1Rows)
{
    // Zero columns returns the text as it is, line ends included, while any other width in the
    // table turns CR LF and CR into a newline. A word wider than the row overflows by default.
    // With hard it is cut, so "ab cdefgh" at 4 gives "ab", "cdef", "gh"; without word wrap rows
    // are filled regardless of words, giving "abcd", "ef g", "h". Colour 31 and hyperlinks are
    // closed before the newline and reopened after it.
    const WrapCase cases[] = {
        {"a\r\nb\rc", 0, defaults, "a\r\nb\rc"},
        {"a\r\nb\rc", 5, defaults, "a\nb\nc"},
        {" \t \t", 5, defaults, ""},
        {"one\n\ntwo", 5, defaults, "one\n\ntwo"},
        {"  aa  bb  ", 4, defaults, "aa\nbb"},
        {"aa \x1b[1m ", 10, defaults, "aa\x1b[1m"},
        {"aa\t bb", 3, defaults, "aa\t\nbb"},
        {"aa \tbb", 2, defaults, "aa\n\tbb"},
        {"aa \t", 5, defaults, "aa"},
        {"\x1b[31maaa bbb\x1b[39m", 3, defaults, "\x1b[31maaa\x1b[39m\n\x1b[31mbbb\x1b[39m"},
        {"\x1b[53maaa bbb", 3, defaults, "\x1b[53maaa\n\x1b[53mbbb"},
        {"\x1b[1;31maaa bbb", 3, defaults, "\x1b[1;31maaa\nbbb"},
        {"\x1b]8;;http://x\x07" "aaa bbb\x1b]8;;\x07", 3, defaults,
         "\x1b]8;;http://x\x07" "aaa\x1b]8;;\x07\n\x1b]8;;http://x\x07" "bbb\x1b]8;;\x07"},
        {"abcdefghij", 3, hard, "abc\ndef\nghi\nj"},
        {"ab cdefgh", 4, hard, "ab\ncdef\ngh"},
        {"abcdef gh", 4, no_word_wrap, "abcd\nef g\nh"},
        {"abcdefghij xy", 4, defaults, "abcdefghij\nxy"},
        {"abc def", 3, defaults, "abc\ndef"},
        {"ab  cd", 10, no_trim, "ab  cd"},
        {" ab", 2, no_trim, " \nab"},
    };
    for (const WrapCase& c : cases) {
        std::vector<uint8_t> out;
        wrapAnsi(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size(), c.columns, c.options, out);
        EXPECT_EQ(std::string(out.begin(), out.end()), c.expected) << ::testing::PrintToString(c.text);
    }
}

TEST(TerminalTextWrapTest, WideUnitsAndAmbiguousWidth)
{
    struct Case {
        std::u16string text;
        uint64_t columns;
        WrapAnsiOptions options;
        std::u16string expected;
    };
    // A character wider than the row is still placed on a row of its own: at width 1 the first
    // U+4E00 does not fit the empty first row either, hence the leading newline. The emoji's two
    // surrogates must stay together.
    const Case cases[] = {
        {u"\u4E00\u4E01 ab", 4, defaults, u"\u4E00\u4E01\nab"},
        {u"\u4E00\u4E01", 1, hard, u"\n\u4E00\n\u4E01"},
        {u"a\U0001F600b", 2, hard, u"a\n\U0001F600\nb"},
        {u"\u00B0\u00B0\u00B0", 3, WrapAnsiOptions {.hard = true, .ambiguousIsNarrow = false}, u"\u00B0\n\u00B0\n\u00B0"},
    };
    for (const Case& c : cases) {
        std::vector<char16_t> out;
        wrapAnsi(c.text.data(), c.text.size(), c.columns, c.options, out);
        EXPECT_EQ(narrow(std::u16string(out.begin(), out.end())), narrow(c.expected))
            << ::testing::PrintToString(narrow(c.text));
    }
    // 8-bit rows measure each printable Latin-1 character as 1; breaking a word counts ambiguous ones 2.
    const uint8_t degrees[] = {0xB0, 0xB0, 0xB0, 0xB0};
    std::vector<uint8_t> out;
    // Measured as 1 each, the four characters fill exactly 4 columns, so no break is needed.
    wrapAnsi(degrees, sizeof degrees, 4, WrapAnsiOptions {.wordWrap = false, .ambiguousIsNarrow = false}, out);
    EXPECT_EQ(out, (std::vector<uint8_t> {0xB0, 0xB0, 0xB0, 0xB0}));
    // At 3 columns the word no longer fits and is broken, now counting 2 per character, so each
    // row holds one. The vector still has the previous result, so the check also requires wrapAnsi
    // to replace the contents, not append.
    wrapAnsi(degrees, sizeof degrees, 3, WrapAnsiOptions {.hard = true, .ambiguousIsNarrow = false}, out);
    EXPECT_EQ(out, (std::vector<uint8_t> {0xB0, '\n', 0xB0, '\n', 0xB0, '\n', 0xB0}));
}

} // namespace
} // namespace kiv
