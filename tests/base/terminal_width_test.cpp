/*
 * Compares the width kernels with scalar reference code, and code point and string widths with
 * fixed tables. The kernel tests fill buffers with seeded random text, work out the answers in
 * plain loops using the functions in `reference`, and expect each kernel to agree. for_each_target
 * repeats such a body for the SIMD targets the machine can run, one forced at a time, so the
 * vector paths are held to one definition. The TerminalWidth tests run without forcing a target.
 */
#include "base/terminal_width.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/simd_kernels.h"
#include "hwy/targets.h"

namespace kiv {
namespace {

using terminal_width::code_point_width;
using terminal_width::code_point_width_field;

namespace reference {

// A Latin-1 byte counts one column unless it is a C0 control, lies in 0x7F to 0x9F, or is the soft
// hyphen 0xAD: 0xA0 gives 1, 0x9B gives 0.
bool visible(uint8_t c) { return c >= 0x20 && !(c >= 0x7F && c <= 0x9F) && c != 0xAD; }

// Walks the bytes once with three states and counts only in `text`, so a sequence that never ends
// hides the rest. Only ESC opens a sequence here; the C1 byte 0x9B merely has no width. For ESC
// [31mred ESC [0m the state is csi, then text for three letters, then csi again, which gives 3.
uint64_t excluding_ansi(const uint8_t* p, size_t n)
{
    enum { text, csi, osc } state = text;
    uint64_t count = 0;
    for (size_t i = 0; i < n; i++) {
        const uint8_t c = p[i];
        if (state == text) {
            // An ESC without [ or ] after it adds nothing and leaves the state at text, so the
            // next byte counts as usual: a, ESC, b gives 2.
            if (c == 0x1B) {
                if (i + 1 < n && p[i + 1] == '[') {
                    state = csi;
                    // The bracket has to be stepped over: 0x5B lies inside the 0x40 to 0x7E range
                    // of final bytes and would end the sequence at once.
                    i++;
                } else if (i + 1 < n && p[i + 1] == ']') {
                    state = osc;
                    i++;
                }
            } else {
                count += visible(c);
            }
        } else if (state == csi) {
            if (c >= 0x40 && c <= 0x7E)
                state = text;
        } else if (c == 0x07 || c == 0x9C) {
            state = text;
        } else if (c == 0x1B && i + 1 < n && p[i + 1] == '\\') {
            state = text;
            i++;
        }
    }
    return count;
}

// Zero means that the unit is outside the common set and ends the prefix, not that it takes no
// columns. The gaps keep out combining marks such as 0x0301 and 0x0483 and surrogate halves such
// as 0xD83D.
unsigned common_width(char16_t c)
{
    if (c >= 0x20 && c <= 0x7E)
        return 1;
    if (c >= 0xA0 && c <= 0x2FF)
        return (c == 0xA9 || c == 0xAD || c == 0xAE) ? 0 : 1;
    if ((c >= 0x370 && c <= 0x482) || (c >= 0x48A && c <= 0x52F))
        return 1;
    if ((c >= 0x3041 && c <= 0x3096) || (c >= 0x309B && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) ||
        (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xFF01 && c <= 0xFF60))
        return 2;
    return 0;
}

// Takes 32 bits to serve both Latin-1 bytes and UTF-16 units, so 0x011B does not match through its
// low byte. 0x9C is in the range, although excluding_ansi treats it as the end of an OSC.
bool escape_start(uint32_t c) { return c == 0x1B || c == 0x90 || c == 0x98 || (c >= 0x9B && c <= 0x9F); }

} // namespace reference

// Runs the body once for each set bit of the supported mask. An ASSERT inside a lambda body
// returns from that lambda only, so the remaining targets still run and the closing reset is
// reached.
void for_each_target(const std::function<void()>& body)
{
    simd_kernels::force_targets_for_testing(0);
    const int64_t runnable = simd_kernels::supported_targets();
    // bits & -bits isolates the lowest set bit and bits & (bits - 1) clears it: 0b1100 yields
    // 0b0100, then 0b1000, then stops.
    for (int64_t bits = runnable; bits != 0; bits &= bits - 1) {
        simd_kernels::force_targets_for_testing(bits & -bits);
        SCOPED_TRACE(hwy::TargetName(bits & -bits));
        body();
    }
    simd_kernels::force_targets_for_testing(0);
}

const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

TEST(TerminalWidthKernels, Latin1KernelsMatchTheByteMachineOnRandomText)
{
    // Escape-heavy text: ESC, brackets, terminators and final bytes among letters and C1 bytes.
    const uint8_t alphabet[] = {0x1B, 0x1B, '[', ']', 0x07, 0x9C, '\\', 'm', '3', '1', ';', 'a', 'b', 'c', ' ',
                                0x7F, 0x90, 0x98, 0x9B, 0x9F, 0xA0, 0xAD, 0xE9, 0x00, 0x0A, '@', '~'};
    for_each_target([&] {
        std::mt19937 rng(99);
        // 400 bytes cover the largest window, offset 31 plus length 300. The offsets vary the
        // alignment of the start.
        std::vector<uint8_t> buffer(400);
        for (size_t length = 0; length <= 300; length++) {
            for (size_t offset = 0; offset < 32; offset++) {
                uint8_t* p = buffer.data() + offset;
                // Half of the texts are sparse, with about 15 letters in 16 bytes, which gives
                // long plain runs. The others draw every byte from the alphabet, so sequences open
                // and break off often.
                const bool sparse = (length + offset) % 2 == 0;
                for (size_t i = 0; i < length; i++)
                    p[i] = sparse && rng() % 16 ? static_cast<uint8_t>('a' + rng() % 26) : alphabet[rng() % sizeof alphabet];
                size_t visible = 0, start = length;
                for (size_t i = 0; i < length; i++) {
                    visible += reference::visible(p[i]);
                    if (start == length && reference::escape_start(p[i]))
                        start = i;
                }
                ASSERT_EQ(SimdStrings__visibleWidthLatin1(p, length), visible) << length;
                ASSERT_EQ(SimdStrings__visibleWidthLatin1ExcludingANSI(p, length), reference::excluding_ansi(p, length)) << length;
                ASSERT_EQ(SimdStrings__indexOfANSIEscapeStartLatin1(p, length), start) << length;
            }
        }
    });
}

TEST(TerminalWidthKernels, UTF16KernelsMatchTheirDefinitions)
{
    // 0x011B and 0x019B share their low byte with ESC and 0x9B, which catches a kernel that looks
    // at that byte alone. Others sit at the range edges of common_width, such as 0x0489 and
    // 0x048A.
    const char16_t specials[] = {0x1B, 0x9B, 0x9C, 0x011B, 0x019B, 0x0301, 0x00A9, 0x00AD, 0x00E9, 0x0483, 0x0489,
                                 0x048A, 0x03B1, 0x3042, 0x3097, 0x309B, 0x4E00, 0x9FFF, 0xAC00, 0xD7A4, 0xD83D,
                                 0xFF01, 0xFF61, 0x0009, 0x007F, 0x02FF, 0x0300};
    for_each_target([&] {
        std::mt19937 rng(5);
        std::vector<char16_t> buffer(400);
        for (size_t length = 0; length <= 300; length++) {
            for (size_t offset = 0; offset < 16; offset++) {
                char16_t* p = buffer.data() + offset;
                // A third of the texts have about one special in three units, the rest about one
                // in 67, so that the prefix can run far before it stops.
                const unsigned density = (length + offset) % 3 == 0 ? 3 : 67;
                for (size_t i = 0; i < length; i++)
                    p[i] = rng() % density ? static_cast<char16_t>('a' + rng() % 26) : specials[rng() % std::size(specials)];
                size_t printable = 0, start = length, prefix = length;
                uint64_t width = 0;
                for (size_t i = 0; i < length; i++) {
                    printable += p[i] >= 0x20 && p[i] <= 0x7E;
                    if (start == length && reference::escape_start(p[i]))
                        start = i;
                    // Width is summed only up to the first unit of width 0, while printable and
                    // start go on over the whole text.
                    if (prefix == length) {
                        const unsigned w = reference::common_width(p[i]);
                        if (w == 0)
                            prefix = i;
                        else
                            width += w;
                    }
                }
                ASSERT_EQ(SimdStrings__countPrintableASCIIUTF16(p, length), printable);
                ASSERT_EQ(SimdStrings__indexOfANSIEscapeStartUTF16(p, length), start);
                uint64_t accumulator = 1000;  // never reset by the kernel
                ASSERT_EQ(SimdStrings__visibleWidthOfCommonUTF16Prefix(p, length, &accumulator), prefix);
                ASSERT_EQ(accumulator, 1000 + width);
            }
        }
    });
}

TEST(TerminalWidthKernels, EdgeCases)
{
    for_each_target([&] {
        const std::string red = "\x1b[31mred\x1b[0m";
        EXPECT_EQ(SimdStrings__visibleWidthLatin1ExcludingANSI(bytes(red), red.size()), 3u);
        EXPECT_EQ(SimdStrings__visibleWidthLatin1(bytes(red), red.size()), 10u);  // "[31m" and "[0m" count, ESC not
        const std::string link = "\x1b]8;;https://example.com\x07link\x1b]8;;\x07";
        EXPECT_EQ(SimdStrings__visibleWidthLatin1ExcludingANSI(bytes(link), link.size()), 4u);
        const std::string st = "\x1b]0;title\x1b\\text";
        EXPECT_EQ(SimdStrings__visibleWidthLatin1ExcludingANSI(bytes(st), st.size()), 4u);
        EXPECT_EQ(SimdStrings__visibleWidthLatin1ExcludingANSI(bytes("\x1b"), 1), 0u);
        EXPECT_EQ(SimdStrings__visibleWidthLatin1ExcludingANSI(bytes("\xa0\xad"), 2), 1u);
        // Every split of a coloured text at a 16-byte boundary counts the same.
        for (size_t pad = 0; pad < 40; pad++) {
            // The filler lengths shift both sequences across the block boundaries; with pad 10 the
            // total is 10 + 3 + 3 + 4 = 20.
            const std::string t = std::string(pad, 'x') + red + std::string(pad % 7, 'y') + link;
            EXPECT_EQ(SimdStrings__visibleWidthLatin1ExcludingANSI(bytes(t), t.size()), pad + 3 + pad % 7 + 4);
        }
        const char16_t three[] = {u'A', 0x4E00, 0x0301};
        uint64_t width = 0;
        EXPECT_EQ(SimdStrings__visibleWidthOfCommonUTF16Prefix(three, 3, &width), 2u);
        EXPECT_EQ(width, 3u);
        width = 0;
        EXPECT_EQ(SimdStrings__visibleWidthOfCommonUTF16Prefix(three, 0, &width), 0u);
        EXPECT_EQ(width, 0u);
        const char16_t not_escapes[] = {0x011B, 0x019B, 0x1B};
        EXPECT_EQ(SimdStrings__indexOfANSIEscapeStartUTF16(not_escapes, 3), 2u);
        const char16_t tab_space_a[] = {u'\t', u' ', u'A'};
        EXPECT_EQ(SimdStrings__countPrintableASCIIUTF16(tab_space_a, 3), 2u);
    });
}

TEST(TerminalWidth, CodePointWidths)
{
    struct Case {
        uint32_t code_point;
        // Field values 0 to 2 are column counts; 3 marks an ambiguous width, which
        // code_point_width turns into 1 or 2 by its flag, as for U+03B1 below.
        uint8_t field;
    };
    const Case cases[] = {
        {'a', 1},      {0x00, 0},     {0x1B, 0},     {0x7F, 0},     {0x9C, 0},     {0xAD, 0},
        {0xE9, 3},     {0xE7, 1},     {0xB0, 3},     {0x03B1, 3},   {0xFFFD, 3},   {0xE000, 3},   {0x0378, 1},
        {0x0301, 0},   {0x0483, 1},   {0x0903, 1},   {0x094D, 0},   {0x200B, 0},   {0x200D, 0},
        {0xFE0F, 0},   {0xFE0E, 0},   {0xFEFF, 0},   {0xD800, 0},   {0xE0001, 0},  {0x4E00, 2},
        {0x3042, 2},   {0xAC00, 2},   {0xFF21, 2},   {0x302A, 2},   {0x3099, 2},   {0x4DC0, 1},
        {0x2630, 1},   {0x1F600, 2},  {0x1F468, 2},  {0x1F3FD, 2},  {0x231A, 2},   {0x2764, 1},
        {0x1F1FA, 1},  {0x20000, 2},  {0x10FFFD, 3}, {0x110000, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(code_point_width_field(c.code_point), c.field) << std::hex << c.code_point;
    EXPECT_EQ(code_point_width(0x03B1, false), 1u);
    EXPECT_EQ(code_point_width(0x03B1, true), 2u);
    EXPECT_TRUE(terminal_width::is_emoji(0x1F600));
    EXPECT_TRUE(terminal_width::is_emoji(0x2764));
    EXPECT_TRUE(terminal_width::is_emoji(0x1F1FA));
    EXPECT_TRUE(terminal_width::is_emoji(0x1F3FB));
    // '#' and U+00A9 carry Unicode's Emoji property, yet is_emoji has to refuse them.
    EXPECT_FALSE(terminal_width::is_emoji('#'));
    EXPECT_FALSE(terminal_width::is_emoji(0xA9));
    EXPECT_FALSE(terminal_width::is_emoji(0x2605));
    EXPECT_FALSE(terminal_width::is_emoji(0x3030));
}

TEST(TerminalWidth, Utf8TextWidths)
{
    struct Case {
        const char* text;
        uint64_t width;
    };
    // The family sums to 2 + 0 + 2 + 0 + 2 = 6, the joiners being 0. The literal with a, ESC and b
    // is split because the hex escape would otherwise swallow the b.
    const Case cases[] = {
        {"", 0},
        {"hello", 5},
        {"\x1b[31mred\x1b[0m", 3},
        {"\x1b]8;;https://example.com\x07link\x1b]8;;\x07", 4},
        {"a\x1b" "b", 2},
        {"ab\x1b[31", 2},                             // an unterminated CSI hides the rest
        {"\xe4\xb8\x80\xe4\xba\x8c", 4},              // two CJK ideographs
        {"e\xcc\x81", 1},                             // e + combining acute
        {"\xf0\x9f\x98\x80", 2},                      // U+1F600
        {"\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7", 6},  // family: by code point
        {"\xe2\x9d\xa4\xef\xb8\x8f", 1},              // U+2764 U+FE0F
        {"\xce\xb1", 1},                              // ambiguous counts narrow
        {"\xff", 1},                                  // invalid byte: U+FFFD
        {"\xc0\xaf", 1},                              // overlong: one U+FFFD, both bytes consumed
        {"\xe4\xb8", 1},                              // cut-off sequence at the end
        {"\x1b[1m\xe4\xb8\x80\x1b[0m", 2},            // escapes around a wide character
        {"\x1b[3\xc3\xa9" "1mX", 4},                  // the sequence ends at the non-ASCII character
    };
    for (const Case& c : cases) {
        const std::string s = c.text;
        EXPECT_EQ(terminal_width::string_width_utf8(bytes(s), s.size()), c.width) << s;
    }
    const std::string latin1 = "caf\xe9 \x1b[1m!";
    EXPECT_EQ(terminal_width::string_width_latin1(bytes(latin1), latin1.size()), 6u);
}

} // namespace
} // namespace kiv
