#pragma once
// Terminal text: character properties and grapheme clusters, column width of UTF-16 text with the
// emoji cluster rules, the prefix of UTF-8 text that fits a width, and the escape-sequence grammar
// used to strip text (ANSI::findEscapeIntroducer / ANSI::consumeEscapeSequences and the visible
// segment walk). Engine-free, allocation-free, callable from any thread; the tables are constant.

#include "base/terminal_width.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kiv {

namespace terminal_text {

enum class BreakClass : uint8_t {
    Other = 0,
    Prepend = 1,
    RegionalIndicator = 2,
    SpacingMark = 3,
    L = 4,
    V = 5,
    T = 6,
    LV = 7,
    LVT = 8,
    ZWJ = 9,
    ZWNJ = 10,
    ExtendedPictographic = 11,
    EmojiModifierBase = 12,
    EmojiModifier = 13,
    Extend = 14,
    ConjunctLinker = 15,
    ConjunctConsonant = 16,
};
inline constexpr unsigned break_class_count = 17;

// Property byte: bits 0-4 break class, bits 5-6 width field (3 = ambiguous), bit 7 emoji flag.
uint8_t property_byte(uint32_t code_point);
struct CharProperty {
    BreakClass break_class;
    uint8_t width; // 0, 1, 2 or terminal_width::ambiguous
    bool emoji;
};
inline CharProperty properties_of(uint32_t code_point)
{
    const uint8_t p = property_byte(code_point);
    return {static_cast<BreakClass>(p & 0x1F), static_cast<uint8_t>((p >> 5) & 3), (p & 0x80) != 0};
}

// One lookup in the break table: whether a cluster boundary falls between a code point of class
// `previous` and one of class `current`, given the carried state (0..4), and the state to carry on.
struct BreakDecision {
    bool boundary;
    uint8_t next_state;
};
BreakDecision grapheme_break(BreakClass previous, BreakClass current, uint8_t state);

// An open grapheme cluster as the width rules need it.
struct Cluster {
    uint32_t first = 0;
    uint8_t first_width = 0;
    uint8_t count = 0; // saturates at 255
    uint16_t width_sum = 0; // saturates at 1,023
    bool has_keycap = false; // U+20E3
    bool has_regional_indicator = false;
    bool has_emoji_modifier = false;
    bool has_zwj = false;
    bool has_text_selector = false; // U+FE0E
    bool has_emoji_selector = false; // U+FE0F
    bool first_is_emoji = false;

    void open(uint32_t code_point, bool ambiguous_as_wide);
    void add(uint32_t code_point, bool ambiguous_as_wide);
    unsigned width() const;
};

// Columns of one code point as a cluster member: printable ASCII 1, other ASCII 0, the rest by the
// width field with ambiguous resolved by the caller.
inline unsigned member_width(uint32_t code_point, bool ambiguous_as_wide)
{
    if (code_point < 0x80)
        return code_point >= 0x20 && code_point < 0x7F ? 1 : 0;
    const unsigned w = (property_byte(code_point) >> 5) & 3;
    return w == terminal_width::ambiguous ? (ambiguous_as_wide ? 2 : 1) : w;
}

} // namespace terminal_text

// Columns of UTF-16 text, forming grapheme clusters and applying the emoji rules; with `skip_escapes`
// CSI and OSC sequences cost nothing. Lone surrogates count nothing.
uint64_t stringWidthUtf16(const char16_t* text, size_t length, bool skip_escapes, bool ambiguous_as_wide);
// Columns of Latin-1 text with CSI/OSC sequences skipped (every character counts by itself).
inline uint64_t stringWidthLatin1(const uint8_t* text, size_t length)
{
    return terminal_width::string_width_latin1(text, length);
}
// Columns of UTF-8 text with escape sequences skipped, code point by code point (no clusters).
inline uint64_t stringWidthUtf8(const uint8_t* text, size_t length)
{
    return terminal_width::string_width_utf8(text, length);
}
// Byte index of the first character that would take the width past `max_width`, or `length`.
// Zero-width characters after the last fitting one stay inside the prefix.
size_t indexAtWidthUtf8(const uint8_t* text, size_t length, size_t max_width);

// The ellipsis of a slice, in its own width (one of the two pointers is set).
struct SliceEllipsis {
    const uint8_t* latin1 = nullptr;
    const char16_t* utf16 = nullptr;
    size_t length = 0;
};
enum class SliceOutcome : uint8_t { unchanged, text };
// The piece of `text` between display columns `start` (inclusive) and `end` (exclusive), both already
// integers or infinities (negative counts from the end); clusters are never split, styles and a
// hyperlink active at the cut are reopened and closed again, and the ellipsis marks cut text. Either
// the text itself is the answer (`unchanged`) or the piece is written to `out`.
SliceOutcome sliceAnsi(const uint8_t* text, size_t length, double start, double end, const SliceEllipsis& ellipsis,
                       bool ambiguous_as_wide, std::u16string& out);
SliceOutcome sliceAnsi(const char16_t* text, size_t length, double start, double end,
                       const SliceEllipsis& ellipsis, bool ambiguous_as_wide, std::u16string& out);

struct WrapAnsiOptions {
    bool hard = false; // break words wider than the columns
    bool wordWrap = true; // keep words whole
    bool trim = true; // drop blanks at row starts and ends
    bool ambiguousIsNarrow = true;
};
// `text` broken into lines of at most `columns` display columns (escape sequences cost none), with a
// colour or hyperlink open at a break closed before it and reopened after it; CR LF and CR become LF.
// Written to `out` in the input's width; columns 0 copies the text unchanged.
void wrapAnsi(const uint8_t* text, size_t length, uint64_t columns, const WrapAnsiOptions& options,
              std::vector<uint8_t>& out);
void wrapAnsi(const char16_t* text, size_t length, uint64_t columns, const WrapAnsiOptions& options,
              std::vector<char16_t>& out);

namespace ANSI {

// First escape introducer (ESC, DCS, SOS, CSI, ST, OSC, PM, APC) in [begin, end), or nullptr.
const uint8_t* findEscapeIntroducer(const uint8_t* begin, const uint8_t* end);
const char16_t* findEscapeIntroducer(const char16_t* begin, const char16_t* end);
// End of the run of back-to-back escape sequences starting at `begin`; `begin` itself when the unit
// there starts none (not an introducer, or a lone ST). An unterminated sequence runs to `end`.
const uint8_t* consumeEscapeSequences(const uint8_t* begin, const uint8_t* end);
const char16_t* consumeEscapeSequences(const char16_t* begin, const char16_t* end);

// Text with every recognised sequence removed, as `Kiv.stripANSI` returns it: the units are written
// to `output` (room for `length` units) and their count is returned, or `nothing_removed` when the
// text holds no sequence (the caller keeps its own string). A lone ST stays in the text.
inline constexpr size_t nothing_removed = static_cast<size_t>(-1);
size_t stripEscapeSequences(const uint8_t* text, size_t length, uint8_t* output);
size_t stripEscapeSequences(const char16_t* text, size_t length, char16_t* output);

// Breaks one word into `rows` (the last row is being filled) at the column limit, keeping escape
// sequences whole and surrogate pairs together.
void wrapWord(std::vector<std::vector<uint8_t>>& rows, const uint8_t* word, size_t length, uint64_t columns,
              const WrapAnsiOptions& options);
void wrapWord(std::vector<std::vector<char16_t>>& rows, const char16_t* word, size_t length, uint64_t columns,
              const WrapAnsiOptions& options);

} // namespace ANSI

// Walk over the visible pieces of a byte string (bytes taken as Latin-1 units). The caller fills
// `text` and `length` and zeroes the rest.
struct VisibleSegmentIterator {
    const uint8_t* text = nullptr;
    uint64_t length = 0;
    uint64_t offset = 0;
    const uint8_t* segment = nullptr;
    uint64_t segment_length = 0;
};
// True with the next visible segment described (it may be empty); false once the text is exhausted.
bool VisibleSegmentIterator__next(VisibleSegmentIterator* iterator);

} // namespace kiv
