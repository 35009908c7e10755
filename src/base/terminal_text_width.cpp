// Column width of UTF-16 text by grapheme clusters, and the UTF-8 prefix that fits a width.
#include "base/simd_kernels.h"
#include "base/terminal_text.h"

#include <algorithm>

namespace kiv {

using terminal_text::BreakClass;
using terminal_text::Cluster;

namespace {

// Measures text in columns and finds how much of a UTF-8 text fits a given width. stringWidthUtf16
// sums the widths of grapheme clusters; it counts long ASCII runs in bulk, passes the rest through
// the break table and can drop escape sequences with a state machine over this type.
// indexAtWidthUtf8 works on bytes instead, decoding one code point at a time and adding its width
// without clustering. It skips sequences in loops of its own, and the two share no state.
enum class Escape : uint8_t { none, introducer, csi, osc, osc_escape };

// Characters whose clusters never join their neighbours when ambiguous characters count narrow;
// each closes the open cluster and opens its own.
inline bool simple_character(uint32_t c)
{
    // Matches 0x20 to 0x7E in one comparison, since smaller values wrap to large ones; the tests
    // below work the same way.
    if (c - 0x20 < 0x5F)
        return true;
    if (c - 0xA0 < 0x260)
        return c != 0xA9 && c != 0xAD && c != 0xAE;
    // The gaps matter: 0x483 to 0x489 and 0x3099 to 0x309A hold combining marks, which must be
    // able to join the cluster before them.
    return c - 0x370 < 0x113 || c - 0x48A < 0xA6 || c - 0x3041 < 0x56 || c - 0x309B < 0x65 ||
           c - 0x3400 < 0x19C0 || c - 0x4E00 < 0x5200 || c - 0xAC00 < 0x2BA4 || c - 0xFF01 < 0x60;
}

inline unsigned printable_ascii(uint32_t c) { return c - 0x20 < 0x5F ? 1 : 0; }

} // namespace

uint64_t stringWidthUtf16(const char16_t* text, size_t length, bool skip_escapes, bool ambiguous_as_wide)
{
    // Holds closed clusters only, apart from ASCII counted directly; the open cluster is added
    // when the next begins or at the end.
    uint64_t total = 0;
    Cluster cluster;
    bool open = false;
    BreakClass previous = BreakClass::Other;
    uint8_t state = 0;
    Escape escape = Escape::none;
    // ASCII right after an escape goes through the break table, not the bulk path.
    bool after_escape = false;

    // Closes the open cluster without asking the break table, so it is only for characters known
    // to begin a new one.
    auto start_cluster = [&](uint32_t c, BreakClass cls) {
        if (open)
            total += cluster.width();
        cluster.open(c, ambiguous_as_wide);
        open = true;
        previous = cls;
        state = 0;
    };

    size_t i = 0;
    while (i < length) {
        if (escape == Escape::none && !after_escape && text[i] < 0x80) {
            // Short runs (between styles and wide characters) are cheaper to walk than to hand to the
            // vector kernels.
            const size_t limit = std::min(length, i + 16);
            // Probes at most 16 units; the kernels take over only if all of them are ASCII and
            // text remains.
            size_t j = i;
            while (j < limit && text[j] < 0x80 && !(skip_escapes && text[j] == 0x1B))
                j++;
            if (j == limit && j < length) {
                j += SimdStrings__indexOfNonASCIIUTF16(text + j, length - j);
                // Cuts the run at the first escape introducer. The sum needs a miss to be reported
                // as the length passed in.
                if (skip_escapes)
                    j = i + SimdStrings__indexOfANSIEscapeStartUTF16(text + i, j - i);
            }
            if (j > i) {
                // The last unit of the run is not counted in bulk but opened as a cluster, because
                // a mark may follow. In "abc" plus U+0301, a and b are counted here and c waits
                // for the mark.
                total += SimdStrings__countPrintableASCIIUTF16(text + i, j - 1 - i);
                start_cluster(text[j - 1], BreakClass::Other);
                i = j;
                continue;
            }
        }

        uint32_t c = text[i];
        size_t units = 1;
        if (c - 0xD800 < 0x800) {
            if (c < 0xDC00 && i + 1 < length && static_cast<uint32_t>(text[i + 1]) - 0xDC00 < 0x400) {
                c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
                units = 2;
            } else {
                i++; // a lone surrogate counts nothing and leaves the cluster alone
                continue;
            }
        }
        i += units;

        if (skip_escapes) {
            switch (escape) {
            case Escape::none:
                if (c == 0x1B) {
                    escape = Escape::introducer;
                    continue;
                }
                break;
            case Escape::introducer:
                if (c == '[') {
                    escape = Escape::csi;
                    continue;
                }
                if (c == ']') {
                    escape = Escape::osc;
                    continue;
                }
                // A repeated ESC keeps waiting for the unit that decides the kind of sequence.
                if (c == 0x1B)
                    continue;
                // Any other unit ends the escape, and only the ESC is dropped: ESC 7 counts one
                // column for the 7. ASCII is added directly and leaves the open cluster alone;
                // other characters go on to the break table.
                escape = Escape::none;
                after_escape = true;
                if (c < 0x80) {
                    total += printable_ascii(c);
                    continue;
                }
                break;
            case Escape::csi:
                // A character from 0x80 up also ends the sequence and is swallowed with it.
                if ((c >= 0x40 && c <= 0x7E) || c >= 0x80) {
                    escape = Escape::none;
                    after_escape = true;
                }
                continue;
            case Escape::osc_escape:
                if (c == '\\') {
                    escape = Escape::none;
                    after_escape = true;
                    continue;
                }
                // The ESC was not part of a terminator, so this character is tested as ordinary
                // body: a BEL ends the command here and another ESC is looked at afresh.
                escape = Escape::osc;
                [[fallthrough]];
            case Escape::osc:
                if (c == 0x07 || c == 0x9C) {
                    escape = Escape::none;
                    after_escape = true;
                } else if (c == 0x1B) {
                    escape = Escape::osc_escape;
                }
                continue;
            }
        }

        const BreakClass cls = terminal_text::properties_of(c).break_class;
        const bool forced = !ambiguous_as_wide && simple_character(c) && !(after_escape && c < 0x80);
        // The first character beyond ASCII makes the bulk path available again.
        if (c >= 0x80)
            after_escape = false;
        if (!open || forced) {
            start_cluster(c, cls);
            continue;
        }
        const auto decision = terminal_text::grapheme_break(previous, cls, state);
        if (decision.boundary) {
            total += cluster.width();
            cluster.open(c, ambiguous_as_wide);
        } else {
            cluster.add(c, ambiguous_as_wide);
        }
        previous = cls;
        state = decision.next_state;
    }
    if (open)
        total += cluster.width();
    return total;
}

namespace {

// The lead byte gives the length; invalid forms are U+FFFD and the position still moves by the lead's
// length (never past the end).
uint32_t decode_utf8(const uint8_t* p, size_t n, size_t& i)
{
    const uint8_t lead = p[i];
    // Length 1 also stands for continuation bytes and leads from 0xF8 up. The caller handles ASCII
    // itself, so here length 1 means an invalid byte.
    const size_t length = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 1;
    const size_t start = i;
    i = std::min(n, start + length);
    if (length == 1 || start + length > n)
        return 0xFFFD;
    // The shift leaves the payload bits of the lead: 0x1F, 0x0F or 0x07 for two, three or four
    // bytes. E2 82 AC gives 2, then 0x82, then 0x20AC.
    uint32_t c = lead & (0x7F >> length);
    for (size_t k = 1; k < length; k++) {
        if ((p[start + k] & 0xC0) != 0x80)
            return 0xFFFD;
        c = (c << 6) | (p[start + k] & 0x3F);
    }
    // Rejects values written with more bytes than they need and values above 0x10FFFF.
    if ((length == 2 && lead < 0xC2) || (length == 3 && c < 0x800) || (length == 4 && (c < 0x10000 || c > 0x10FFFF)))
        return 0xFFFD;
    return c;
}

} // namespace

// Returns a byte count that falls before a whole code point, or the full length if everything
// fits. total stays within max_width throughout.
size_t indexAtWidthUtf8(const uint8_t* text, size_t length, size_t max_width)
{
    uint64_t total = 0;
    size_t i = 0;
    while (i < length) {
        const uint8_t b = text[i];
        if (b == 0x1B) {
            if (i + 1 >= length)
                return length;
            const uint8_t kind = text[i + 1];
            if (kind == '[') {
                size_t j = i + 2;
                while (j < length && !(text[j] >= 0x40 && text[j] <= 0x7E))
                    j++;
                // An unterminated sequence takes up the rest of the text and no columns, so
                // everything counts as fitting.
                if (j >= length)
                    return length;
                i = j + 1;
            } else if (kind == ']') {
                size_t j = i + 2;
                for (;;) {
                    if (j >= length)
                        return length;
                    if (text[j] == 0x07 || text[j] == 0x9C) {
                        j++;
                        break;
                    }
                    if (text[j] == 0x1B && j + 1 < length && text[j + 1] == '\\') {
                        j += 2;
                        break;
                    }
                    j++;
                }
                i = j;
            } else {
                // Only the ESC is skipped; the byte after it is measured as text.
                i++;
            }
            continue;
        }
        const size_t start = i;
        unsigned w;
        if (b < 0x80) {
            w = printable_ascii(b);
            i++;
        } else {
            w = terminal_width::code_point_width(decode_utf8(text, length, i), false);
        }
        // Zero-width characters pass even when the width is used up, as do sequences, so the cut
        // falls just before the next visible character. With max_width 2, "ab", ESC [ 0 m and "c"
        // give 6.
        if (w != 0 && total + w > max_width)
            return start;
        total += w;
    }
    return length;
}

} // namespace kiv
