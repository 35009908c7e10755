// The escape-sequence grammar used to remove sequences from text: C1 introducers, string-type
// sequences (DCS, SOS, PM, APC) and the unit after a lone ESC all count, wider than the grammar
// used to measure width.
#include "base/terminal_text.h"

namespace kiv {

namespace {

// Recognises escape sequences with a small state machine and removes them or steps over them.
// consume passes over back-to-back sequences and returns the first unit that is text; strip and
// VisibleSegmentIterator__next alternate it with a search for the next introducer. The search can
// stop at a unit that consume does not take, a lone ST, and both callers must then move on by one
// unit themselves or they would not advance. A sequence without its terminator runs to the end of
// the input.
enum class Grammar : uint8_t { ground, escape, one_more, control_sequence, os_command, os_escape, string, string_escape };

// The values from 0x80 up are compared with whole units, so 8-bit text has to be Latin-1; in UTF-8
// the same bytes occur inside characters.
constexpr uint32_t ESC = 0x1B, DCS = 0x90, SOS = 0x98, CSI = 0x9B, ST = 0x9C, OSC = 0x9D, PM = 0x9E, APC = 0x9F;

// Returns begin when the first unit opens no sequence, and end when the input runs out first. For
// ESC [ 3 1 m ESC [ 1 m x it returns the position of x.
template<typename Unit>
const Unit* consume(const Unit* begin, const Unit* end)
{
    Grammar state = Grammar::ground;
    const Unit* p = begin;
    for (; p < end; p++) {
        const uint32_t u = *p;
        switch (state) {
        case Grammar::ground:
            if (u == ESC)
                state = Grammar::escape;
            else if (u == DCS || u == SOS || u == PM || u == APC)
                state = Grammar::string;
            else if (u == CSI)
                state = Grammar::control_sequence;
            else if (u == OSC)
                state = Grammar::os_command;
            else
                return p;
            break;
        case Grammar::escape:
            switch (u) {
            // These take exactly one more unit, so ESC ( B is removed as three units.
            case ' ': case '#': case '%': case '(': case ')': case '*': case '+': case '.': case '/':
                state = Grammar::one_more;
                break;
            case 'P': case 'X': case '^': case '_':
                state = Grammar::string;
                break;
            case '[':
                state = Grammar::control_sequence;
                break;
            case ']':
                state = Grammar::os_command;
                break;
            // A unit with no case of its own goes together with the ESC, even if it is a second
            // ESC: in ESC ESC [ the bracket is text.
            default:
                state = Grammar::ground;
            }
            break;
        case Grammar::one_more:
            state = Grammar::ground;
            break;
        case Grammar::control_sequence:
            // Anything outside 0x40 to 0x7E, an ESC included, is swallowed as part of the
            // sequence.
            if (u >= 0x40 && u <= 0x7E)
                state = Grammar::ground;
            break;
        case Grammar::os_command:
            if (u == 0x07 || u == ST)
                state = Grammar::ground;
            else if (u == ESC)
                state = Grammar::os_escape;
            break;
        case Grammar::os_escape:
            // Only a backslash completes the terminator. Another unit returns to the body without
            // being tested itself, so a BEL right after an ESC does not end the command.
            state = u == '\\' ? Grammar::ground : Grammar::os_command;
            break;
        case Grammar::string:
            // Unlike an OS command, a string is not ended by BEL.
            if (u == ST)
                state = Grammar::ground;
            else if (u == ESC)
                state = Grammar::string_escape;
            break;
        case Grammar::string_escape:
            state = u == '\\' ? Grammar::ground : Grammar::string;
            break;
        }
    }
    return p;
}

} // namespace

namespace ANSI {

const uint8_t* findEscapeIntroducer(const uint8_t* begin, const uint8_t* end)
{
    const size_t length = static_cast<size_t>(end - begin);
    const size_t index = SimdStrings__indexOfANSIEscapeStartLatin1(begin, length);
    // An index at or past the length means that nothing was found.
    return index < length ? begin + index : nullptr;
}

const char16_t* findEscapeIntroducer(const char16_t* begin, const char16_t* end)
{
    const size_t length = static_cast<size_t>(end - begin);
    const size_t index = SimdStrings__indexOfANSIEscapeStartUTF16(begin, length);
    return index < length ? begin + index : nullptr;
}

const uint8_t* consumeEscapeSequences(const uint8_t* begin, const uint8_t* end) { return consume(begin, end); }
const char16_t* consumeEscapeSequences(const char16_t* begin, const char16_t* end) { return consume(begin, end); }

namespace {

// output needs room for up to length units, as nothing is added. When nothing_removed is returned,
// output may be untouched or hold only part of the text, so the input is the copy to use.
template<typename Unit>
size_t strip(const Unit* text, size_t length, Unit* output)
{
    const Unit* end = text + length;
    const Unit* p = text;
    Unit* out = output;
    bool removed = false;
    while (p < end) {
        const Unit* e = findEscapeIntroducer(p, end);
        if (!e) {
            if (!removed)
                return nothing_removed;
            break;
        }
        for (; p < e; p++)
            *out++ = *p;
        const Unit* q = consumeEscapeSequences(e, end);
        if (q == e) {
            *out++ = *e; // a lone ST is text here
            // Stepping past the unit keeps the loop moving; removed stays as it was because the
            // unit was copied.
            p = e + 1;
            continue;
        }
        removed = true;
        p = q;
    }
    if (!removed)
        return nothing_removed;
    // Copies the text after the last sequence, which the loop leaves when no further introducer is
    // found.
    for (; p < end; p++)
        *out++ = *p;
    return static_cast<size_t>(out - output);
}

} // namespace

size_t stripEscapeSequences(const uint8_t* text, size_t length, uint8_t* output) { return strip(text, length, output); }
size_t stripEscapeSequences(const char16_t* text, size_t length, char16_t* output)
{
    return strip(text, length, output);
}

} // namespace ANSI

// Each call yields the next run of visible text as a pointer into the iterator's text, not a copy,
// and offset records where the next call resumes.
bool VisibleSegmentIterator__next(VisibleSegmentIterator* iterator)
{
    const uint8_t* end = iterator->text + iterator->length;
    const uint8_t* p = iterator->text + iterator->offset;
    while (p < end && ANSI::findEscapeIntroducer(p, p + 1)) {
        const uint8_t* q = ANSI::consumeEscapeSequences(p, end);
        if (q == p) {
            p++; // a lone ST is dropped from the visible text
            // The segment starts right after the ST without another look for sequences. If one
            // follows at once, the call returns true with an empty segment, so a length of zero
            // does not mean the end.
            break;
        }
        p = q;
    }
    if (p >= end) {
        iterator->segment = nullptr;
        iterator->segment_length = 0;
        // Leaving offset at the length makes further calls return false as well.
        iterator->offset = iterator->length;
        return false;
    }
    const uint8_t* next = ANSI::findEscapeIntroducer(p, end);
    const uint8_t* segment_end = next ? next : end;
    iterator->segment = p;
    iterator->segment_length = static_cast<uint64_t>(segment_end - p);
    iterator->offset = static_cast<uint64_t>(segment_end - iterator->text);
    return true;
}

} // namespace kiv
