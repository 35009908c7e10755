// Compiled once per vector target by highway's foreach_target; the HWY_ONCE part at the end holds
// the dispatch tables and the entry points.
#include "base/simd_targets.h"

#undef HWY_TARGET_INCLUDE
// foreach_target.h includes this path again for each further target, so it must keep naming this
// very file. A stale path after a rename would compile the wrong code or none.
#define HWY_TARGET_INCLUDE "base/simd_kernels.cpp"
#include "hwy/foreach_target.h" // IWYU pragma: keep
#include "hwy/highway.h"

#include <array>
#include <cstring>

#include "base/simd_kernels.h"
#include "base/cpu_features.h"

// From here to HWY_AFTER_NAMESPACE, functions are compiled for the current target's instruction
// set. Lambdas do not reliably inherit that setting, so each one that handles vectors carries
// HWY_ATTR.
HWY_BEFORE_NAMESPACE();
namespace kiv::simd_kernels::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using D8 = hn::ScalableTag<uint8_t>;
using D16 = hn::ScalableTag<uint16_t>;

// Unsigned v < bound, lane-wise, for bound >= 1.
template <class D, class V>
HWY_INLINE auto below(D d, V v, hn::TFromD<D> bound)
{
    // The minimum of v and bound - 1 is v itself exactly when v is below the bound. With bound
    // 0x20, 0x1F stays 0x1F and matches, while 0x20 is lowered to 0x1F and does not.
    return hn::Eq(hn::Min(v, hn::Set(d, static_cast<hn::TFromD<D>>(bound - 1))), v);
}
// Unsigned lo <= v <= hi through one comparison after an offset.
template <class D, class V>
HWY_INLINE auto in_range(D d, V v, hn::TFromD<D> lo, hn::TFromD<D> hi)
{
    using T = hn::TFromD<D>;
    // The subtraction wraps, so values under lo become large and fail the same test as values over
    // hi. For 0x41..0x5A the bound is 26: 0x5A gives 25 and passes, 0x40 gives 0xFF and fails.
    return below(d, hn::Sub(v, hn::Set(d, lo)), static_cast<T>(hi - lo + 1));
}
template <class D, class V>
HWY_INLINE auto equal(D d, V v, hn::TFromD<D> value)
{
    return hn::Eq(v, hn::Set(d, value));
}
// Bytes from 0x80: the sign bit.
template <class V>
HWY_INLINE auto high_bit(D8 d, V v)
{
    const hn::RebindToSigned<D8> di;
    // Read as signed, bytes from 0x80 are negative. The mask is then rebound to the unsigned tag
    // so that callers can combine it with masks from the other tests.
    return hn::RebindMask(d, hn::Lt(hn::BitCast(di, v), hn::Zero(di)));
}
// Below 0x20 or from 0x7F: (byte + 0x81) mod 256 < 0xA1.
template <class V>
HWY_INLINE auto control_or_delete_up(D8 d, V v)
{
    // The addition moves both ends of the byte range together: 0x7F becomes 0, 0xFF becomes 0x80,
    // 0x00 becomes 0x81 and 0x1F becomes 0xA0, all below 0xA1. The printable bytes 0x20..0x7E land
    // on 0xA1..0xFF and fail.
    return below(d, hn::Add(v, hn::Set(d, uint8_t{0x81})), uint8_t{0xA1});
}

// The block scheme shared by every index kernel: whole vectors, four at a time while they fit, then
// the remaining units one by one with the scalar form of the same predicate.
template <class D, class T, class VectorTest, class UnitTest>
HWY_INLINE size_t index_of(D d, const T* text, size_t length, const VectorTest& vector_test, const UnitTest& unit_test)
{
    // The result is the index of the first matching unit, or length when there is none; callers
    // compare with length to tell the two apart. The loop bounds keep every load inside the text,
    // so it needs no padding after its end.
    const size_t n = hn::Lanes(d);
    size_t i = 0;
    for (; i + 4 * n <= length; i += 4 * n) {
        const auto m0 = vector_test(hn::LoadU(d, text + i));
        const auto m1 = vector_test(hn::LoadU(d, text + i + n));
        const auto m2 = vector_test(hn::LoadU(d, text + i + 2 * n));
        const auto m3 = vector_test(hn::LoadU(d, text + i + 3 * n));
        // One branch covers four vectors. Only when their union has a match are the masks searched
        // one by one, in text order, so that the earliest match is the one returned.
        if (HWY_UNLIKELY(!hn::AllFalse(d, hn::Or(hn::Or(m0, m1), hn::Or(m2, m3))))) {
            intptr_t k = hn::FindFirstTrue(d, m0);
            if (k >= 0)
                return i + static_cast<size_t>(k);
            if ((k = hn::FindFirstTrue(d, m1)) >= 0)
                return i + n + static_cast<size_t>(k);
            if ((k = hn::FindFirstTrue(d, m2)) >= 0)
                return i + 2 * n + static_cast<size_t>(k);
            // No test is needed here: the union had a match and the first three masks had none, so
            // m3 must hold it.
            return i + 3 * n + static_cast<size_t>(hn::FindFirstTrue(d, m3));
        }
    }
    for (; i + n <= length; i += n) {
        const intptr_t k = hn::FindFirstTrue(d, vector_test(hn::LoadU(d, text + i)));
        if (k >= 0)
            return i + static_cast<size_t>(k);
    }
    // Fewer than one vector of units is left. unit_test must accept exactly the units vector_test
    // accepts, or the answer would depend on where a unit falls and on the vector width of the
    // target.
    for (; i < length; i++) {
        if (unit_test(text[i]))
            return i;
    }
    return length;
}

size_t IndexOfChar(const uint8_t* text, size_t length, uint8_t value)
{
    const D8 d;
    const auto needle = hn::Set(d, value);
    // The scalar lambda captures the plain byte, not the vector needle, because it compares single
    // units in the tail.
    return index_of(d, text, length, [&](auto v) HWY_ATTR { return hn::Eq(v, needle); },
                    [&](uint8_t c) { return c == value; });
}

size_t IndexOfAnyChar(const uint8_t* text, size_t length, const uint8_t* set, size_t count)
{
    if (length == 0)
        return 0;
    // The set needs at least two bytes: with fewer, the answer is length, the no-match result,
    // without a look at the text. IndexOfChar does the search for a single byte.
    if (count < 2)
        return length;
    const D8 d;
    // Two comparisons need no tables, so pairs skip the set-up below.
    if (count == 2) {
        const auto a = hn::Set(d, set[0]);
        const auto b = hn::Set(d, set[1]);
        return index_of(d, text, length, [&](auto v) HWY_ATTR { return hn::Or(hn::Eq(v, a), hn::Eq(v, b)); },
                        [&](uint8_t c) { return c == set[0] || c == set[1]; });
    }
    // Only the first 16 set bytes take part, which is also the room in needles. Lowering count
    // itself keeps the vector test and the memchr of the tail on the same bytes.
    if (count > 16)
        count = 16;
#if HWY_TARGET != HWY_SCALAR
    // Nibble tables: one bit per distinct high nibble of the set; a byte matches when the bits of
    // its low nibble's entry and its high nibble's entry meet. Exact while there are at most eight
    // distinct high nibbles (every caller's set); otherwise one comparison per set byte below.
    alignas(16) uint8_t low_table[16] = {};
    // For the set {0x22, 0x5C}, high nibble 2 gets bit 1 and high nibble 5 gets bit 2, so
    // low_table[2] is 1 and low_table[12] is 2. The byte 0x52 finds 1 in the low table and 2 in
    // the high table; they share no bit, so it is rightly refused.
    alignas(16) uint8_t high_table[16] = {};
    unsigned buckets = 0;
    bool fits = true;
    for (size_t k = 0; k < count && fits; k++) {
        const unsigned high = set[k] >> 4;
        if (!high_table[high]) {
            // Each distinct high nibble owns one of the eight bits of a table byte. A ninth has no
            // bit left, so the tables are given up and the loop ends.
            if (buckets == 8)
                fits = false;
            else
                high_table[high] = static_cast<uint8_t>(1u << buckets++);
        }
        low_table[set[k] & 15] |= high_table[high];
    }
    if (fits) {
        // TableLookupBytes looks up within each 128-bit block, so the 16-byte tables are repeated
        // in every block of wider vectors.
        const auto lows = hn::LoadDup128(d, low_table);
        const auto highs = hn::LoadDup128(d, high_table);
        const auto nibble = hn::Set(d, uint8_t{0x0F});
        return index_of(
            d, text, length,
            [&](auto v) HWY_ATTR {
                // The nibble mask keeps the indices below 16, as the lookup requires.
                const auto lo = hn::TableLookupBytes(lows, hn::And(v, nibble));
                const auto hi = hn::TableLookupBytes(highs, hn::And(hn::ShiftRight<4>(v), nibble));
                return hn::Not(hn::Eq(hn::And(lo, hi), hn::Zero(d)));
            },
            [&](uint8_t c) { return std::memchr(set, c, count) != nullptr; });
    }
#endif
    // Used when the set has more than eight distinct high nibbles, and for the scalar target,
    // which skips the tables. The cost per vector grows with count.
    hn::Vec<D8> needles[16];
    for (size_t k = 0; k < count; k++)
        needles[k] = hn::Set(d, set[k]);
    return index_of(
        d, text, length,
        [&](auto v) HWY_ATTR {
            auto m = hn::Eq(v, needles[0]);
            for (size_t k = 1; k < count; k++)
                m = hn::Or(m, hn::Eq(v, needles[k]));
            return m;
        },
        [&](uint8_t c) { return std::memchr(set, c, count) != nullptr; });
}

size_t IndexOfControlOrNonASCII(const uint8_t* text, size_t length)
{
    const D8 d;
    // 0x7F lies inside the accepted range, so DEL does not stop this scan, unlike the scans built
    // on control_or_delete_up.
    return index_of(d, text, length, [&](auto v) HWY_ATTR { return hn::Not(in_range(d, v, uint8_t{0x20}, uint8_t{0x7F})); },
                    [](uint8_t c) { return c < 0x20 || c >= 0x80; });
}

size_t IndexOfSpaceOrNewlineOrNonASCII(const uint8_t* text, size_t length)
{
    const D8 d;
    // The range starts one higher, at 0x21, so that a space stops the scan along with the control
    // characters.
    return index_of(d, text, length, [&](auto v) HWY_ATTR { return hn::Not(in_range(d, v, uint8_t{0x21}, uint8_t{0x7F})); },
                    [](uint8_t c) { return c <= 0x20 || c >= 0x80; });
}

size_t IndexOfNonASCII(const uint8_t* text, size_t length)
{
    const D8 d;
    return index_of(d, text, length, [&](auto v) HWY_ATTR { return high_bit(d, v); }, [](uint8_t c) { return c >= 0x80; });
}

size_t IndexOfNonASCIIUTF16(const char16_t* text, size_t length)
{
    const D16 d;
    // Highway has no char16_t lanes, so the text is viewed as uint16_t; the index still counts
    // UTF-16 units.
    const auto* units = reinterpret_cast<const uint16_t*>(text);
    // The sign bit test used for bytes would not do here: a unit such as 0x00E9 is outside ASCII
    // with its top bit clear.
    return index_of(d, units, length, [&](auto v) HWY_ATTR { return hn::Not(below(d, v, uint16_t{0x80})); },
                    [](uint16_t c) { return c > 0x7F; });
}

// The quote, a backslash, below 0x20 or from 0x7F.
size_t IndexOfInterestingCharacterInStringLiteral(const uint8_t* text, size_t length, uint8_t quote)
{
    const D8 d;
    // The quote is only known at run time, so it is spread over a vector once, outside the loop.
    // Other quote characters in the text do not stop the scan.
    const auto q = hn::Set(d, quote);
    return index_of(
        d, text, length,
        [&](auto v) HWY_ATTR { return hn::Or(control_or_delete_up(d, v), hn::Or(hn::Eq(v, q), equal(d, v, uint8_t{0x5C}))); },
        [&](uint8_t c) { return c < 0x20 || c >= 0x7F || c == quote || c == 0x5C; });
}

size_t IndexOfNeedsEscapeForTemplateLiteral(const uint8_t* text, size_t length)
{
    const D8 d;
    return index_of(
        d, text, length,
        [&](auto v) HWY_ATTR {
            // 0x60 is the backtick, 0x5C the backslash and 0x24 the dollar sign, which can begin a
            // substitution.
            return hn::Or(control_or_delete_up(d, v),
                          hn::Or(equal(d, v, uint8_t{0x60}), hn::Or(equal(d, v, uint8_t{0x5C}), equal(d, v, uint8_t{0x24}))));
        },
        [](uint8_t c) { return c < 0x20 || c >= 0x7F || c == 0x60 || c == 0x5C || c == 0x24; });
}

size_t IndexOfInterestingCharacterInMultilineComment(const uint8_t* text, size_t length)
{
    const D8 d;
    // The tail's bitmap has bits 10, 13 and 42 set, for line feed, carriage return and star. The c
    // < 64 check in front of the shift matters, as shifting a 64-bit value by 64 or more is
    // undefined.
    constexpr uint64_t bits = (1ULL << 0x0A) | (1ULL << 0x0D) | (1ULL << 0x2A);
    return index_of(
        d, text, length,
        [&](auto v) HWY_ATTR {
            // Clearing bit 0x20 turns the star, 0x2A, into 0x0A, so one comparison finds both star
            // and line feed. No other byte gives 0x0A that way. The carriage return needs its own
            // comparison.
            const auto newline_or_star = hn::Eq(hn::AndNot(hn::Set(d, uint8_t{0x20}), v), hn::Set(d, uint8_t{0x0A}));
            return hn::Or(hn::Or(newline_or_star, equal(d, v, uint8_t{0x0D})), high_bit(d, v));
        },
        [](uint8_t c) { return c >= 0x80 || (c < 64 && ((bits >> c) & 1)); });
}

size_t IndexOfInterestingCharacterInSingleLineComment(const uint8_t* text, size_t length)
{
    const D8 d;
    return index_of(
        d, text, length,
        [&](auto v) HWY_ATTR {
            // 0x23 is '#' and 0x40 is '@'. Line ends are found by the control test, but so are
            // tabs, so a stop does not by itself mean the end of the comment.
            return hn::Or(control_or_delete_up(d, v), hn::Or(equal(d, v, uint8_t{0x23}), equal(d, v, uint8_t{0x40})));
        },
        [](uint8_t c) { return c < 0x20 || c >= 0x7F || c == 0x23 || c == 0x40; });
}

size_t IndexOfDoubleQuoteEscape(const uint8_t* text, size_t length)
{
    const D8 d;
    return index_of(
        d, text, length,
        [&](auto v) HWY_ATTR {
            // Unlike the string literal scan, this one passes over 0x7F, so the two cannot stand
            // in for each other.
            return hn::Or(hn::Not(in_range(d, v, uint8_t{0x20}, uint8_t{0x7F})),
                          hn::Or(equal(d, v, uint8_t{0x22}), equal(d, v, uint8_t{0x5C})));
        },
        [](uint8_t c) { return c < 0x20 || c >= 0x80 || c == 0x22 || c == 0x5C; });
}

size_t IndexOfJsonEscape(const uint8_t* text, size_t length, bool high_bytes)
{
    const D8 d;
    // high_bytes says whether bytes from 0x80 count as needing an escape. If so, the double-quote
    // scan has exactly the wanted stops; the call stays within the same target's namespace and
    // needs no dispatch. If not, a byte such as 0xE9 is passed over.
    if (high_bytes)
        return IndexOfDoubleQuoteEscape(text, length);
    return index_of(
        d, text, length,
        [&](auto v) HWY_ATTR {
            return hn::Or(below(d, v, uint8_t{0x20}), hn::Or(equal(d, v, uint8_t{0x22}), equal(d, v, uint8_t{0x5C})));
        },
        [](uint8_t c) { return c < 0x20 || c == 0x22 || c == 0x5C; });
}

size_t IndexOfQuoteControlOrNonASCII(const uint8_t* text, size_t length)
{
    const D8 d;
    return index_of(
        d, text, length,
        [&](auto v) HWY_ATTR { return hn::Or(hn::Not(in_range(d, v, uint8_t{0x20}, uint8_t{0x7F})), equal(d, v, uint8_t{0x22})); },
        [](uint8_t c) { return c < 0x20 || c >= 0x80 || c == 0x22; });
}

// HTML: (unit & ~0x04) == 0x22 covers '"' and '&'; (unit & ~0x02) == 0x3C covers '<' and '>'.
template <class D, class V>
HWY_INLINE auto needs_html_escape(D d, V v)
{
    using T = hn::TFromD<D>;
    // AndNot inverts its first argument, so only bit 0x04 is cleared. In 16-bit lanes the upper
    // byte survives, and a unit such as 0x0122 is not taken for a quote.
    const auto quote_or_amp = hn::Eq(hn::AndNot(hn::Set(d, T{0x04}), v), hn::Set(d, T{0x22}));
    const auto angle = hn::Eq(hn::AndNot(hn::Set(d, T{0x02}), v), hn::Set(d, T{0x3C}));
    // The apostrophe, 0x27, pairs with none of the others under a one-bit mask used here and is
    // compared alone.
    return hn::Or(hn::Or(quote_or_amp, angle), equal(d, v, T{0x27}));
}
// Bits 34, 38, 39, 60 and 62 are the codes of the double quote, ampersand, apostrophe, less-than
// and greater-than signs. The tests read it only for c < 63, which covers the highest bit and
// keeps the shift in range.
constexpr uint64_t html_bits = (1ULL << 34) | (1ULL << 38) | (1ULL << 39) | (1ULL << 60) | (1ULL << 62);

size_t IndexOfNeedsHTMLEscapeLatin1(const uint8_t* text, size_t length)
{
    const D8 d;
    return index_of(d, text, length, [&](auto v) HWY_ATTR { return needs_html_escape(d, v); },
                    [](uint8_t c) { return c < 63 && ((html_bits >> c) & 1); });
}

size_t IndexOfNeedsHTMLEscapeUTF16(const char16_t* text, size_t length)
{
    const D16 d;
    return index_of(d, reinterpret_cast<const uint16_t*>(text), length,
                    [&](auto v) HWY_ATTR { return needs_html_escape(d, v); },
                    [](uint16_t c) { return c < 63 && ((html_bits >> c) & 1); });
}

HWY_INLINE size_t html_extra(uint32_t c)
{
    // What the escaped form adds to the one unit it replaces: "&amp;" has five characters and adds
    // 4, "&lt;" has four and adds 3. Both quote characters count as six-character forms. Whoever
    // writes the escaped text must use forms of these lengths.
    switch (c) {
    case 0x26: return 4;
    case 0x3C:
    case 0x3E: return 3;
    case 0x22:
    case 0x27: return 5;
    default: return 0;
    }
}

template <class D, class T>
HWY_INLINE size_t html_extra_length(D d, const T* text, size_t length)
{
    // Sums only the growth, so the escaped text takes length plus this result. "a<b&" grows by 3 +
    // 4 = 7, from 4 units to 11.
    const size_t n = hn::Lanes(d);
    size_t total = 0;
    size_t i = 0;
    for (; i + n <= length; i += n) {
        const auto v = hn::LoadU(d, text + i);
        const auto m = needs_html_escape(d, v);
        // A vector with nothing to escape costs one combined test; the separate counts are made
        // only for vectors that need them.
        if (HWY_LIKELY(hn::AllFalse(d, m)))
            continue;
        total += 4 * hn::CountTrue(d, equal(d, v, T{0x26}));
        // Counts both angle brackets at once, since they grow by the same amount. The weights here
        // must agree with html_extra, which handles the tail.
        total += 3 * hn::CountTrue(d, hn::Eq(hn::AndNot(hn::Set(d, T{0x02}), v), hn::Set(d, T{0x3C})));
        total += 5 * hn::CountTrue(d, hn::Or(equal(d, v, T{0x22}), equal(d, v, T{0x27})));
    }
    for (; i < length; i++)
        total += html_extra(text[i]);
    return total;
}

size_t HtmlEscapeExtraLengthLatin1(const uint8_t* text, size_t length) { return html_extra_length(D8(), text, length); }
size_t HtmlEscapeExtraLengthUTF16(const char16_t* text, size_t length)
{
    return html_extra_length(D16(), reinterpret_cast<const uint16_t*>(text), length);
}

size_t IndexOfUppercaseASCIILatin1(const uint8_t* text, size_t length)
{
    const D8 d;
    // The scalar test checks both bounds with one comparison: below 'A' the difference wraps to a
    // large value. The cast is needed because the subtraction is done in int, where 0x40 - 0x41
    // would be -1 and pass.
    return index_of(d, text, length, [&](auto v) HWY_ATTR { return in_range(d, v, uint8_t{0x41}, uint8_t{0x5A}); },
                    [](uint8_t c) { return static_cast<uint8_t>(c - 0x41) < 26; });
}

size_t IndexOfUppercaseASCIIUTF16(const char16_t* text, size_t length)
{
    const D16 d;
    return index_of(d, reinterpret_cast<const uint16_t*>(text), length,
                    [&](auto v) HWY_ATTR { return in_range(d, v, uint16_t{0x41}, uint16_t{0x5A}); },
                    [](uint16_t c) { return static_cast<uint16_t>(c - 0x41) < 26; });
}

// Lower-casing: whole vectors, and for spans of at least one vector the last vector's worth again,
// ending at the span's end (rewriting the same values where it overlaps).
template <class D, class T>
HWY_INLINE void copy_to_lowercase(D d, const T* source, size_t length, T* destination)
{
    const size_t n = hn::Lanes(d);
    // Setting bit 0x20 turns 'A' (0x41) into 'a' (0x61). It is applied only to lanes in the
    // upper-case range, as it would change other characters too: '@' would become a backtick.
    const auto lower = [&](auto v) HWY_ATTR {
        return hn::IfThenElse(in_range(d, v, T{0x41}, T{0x5A}), hn::Or(v, hn::Set(d, T{0x20})), v);
    };
    // A span shorter than a vector has no room for the overlapping last vector, so it is done unit
    // by unit.
    if (length < n) {
        for (size_t i = 0; i < length; i++) {
            const T c = source[i];
            destination[i] = static_cast<T>(c - 0x41) < 26 ? static_cast<T>(c | 0x20) : c;
        }
        return;
    }
    size_t i = 0;
    for (; i + n <= length; i += n)
        hn::StoreU(lower(hn::LoadU(d, source + i)), d, destination + i);
    // With 20 units and 16 lanes, the loop handles 0..15 and this vector 4..19. Lower-casing twice
    // changes nothing more, so the result holds even when source and destination are the same
    // buffer.
    if (i < length)
        hn::StoreU(lower(hn::LoadU(d, source + length - n)), d, destination + length - n);
}

void CopyToLowercaseASCIILatin1(const uint8_t* source, size_t length, uint8_t* destination)
{
    copy_to_lowercase(D8(), source, length, destination);
}
void CopyToLowercaseASCIIUTF16(const char16_t* source, size_t length, char16_t* destination)
{
    copy_to_lowercase(D16(), reinterpret_cast<const uint16_t*>(source), length, reinterpret_cast<uint16_t*>(destination));
}

const uint8_t* IndexOfSubstring(const uint8_t* haystack, size_t haystack_length, const uint8_t* needle, size_t needle_length)
{
    // An empty needle is found at the start, even in an empty haystack.
    if (needle_length == 0)
        return haystack;
    // Besides answering early, this check keeps the unsigned subtraction for last from wrapping.
    if (needle_length > haystack_length)
        return nullptr;
    // A one-byte needle must not reach the vector loop, where needle_length - 2 would wrap to a
    // huge size.
    if (needle_length == 1) {
        const size_t i = IndexOfChar(haystack, haystack_length, needle[0]);
        // IndexOfChar reports absence as the length; this function reports it as a null pointer.
        return i == haystack_length ? nullptr : haystack + i;
    }
    const D8 d;
    const size_t n = hn::Lanes(d);
    const size_t last = haystack_length - needle_length;  // last possible start
    const uint8_t first_byte = needle[0];
    const uint8_t last_byte = needle[needle_length - 1];
    const auto first = hn::Set(d, first_byte);
    const auto needle_end = hn::Set(d, last_byte);
    // The vector loop runs while all n starts from i are possible ones. With a haystack of 40, a
    // needle of 5 and 16 lanes, last is 35: the loop takes starts 0..15 and 16..31, and the scalar
    // loop takes 32..35.
    size_t i = 0;
    // Candidates must match the needle's first and last bytes; both loads stay inside the haystack.
    for (; i + n - 1 <= last; i += n) {
        const auto m = hn::And(hn::Eq(hn::LoadU(d, haystack + i), first),
                               hn::Eq(hn::LoadU(d, haystack + i + needle_length - 1), needle_end));
        if (HWY_LIKELY(hn::AllFalse(d, m)))
            continue;
        alignas(64) uint8_t lanes[HWY_MAX_BYTES];
        // The mask becomes one byte per lane, 0xFF or 0, and the lanes are tried from the lowest
        // up, so the first occurrence wins.
        hn::StoreU(hn::VecFromMask(d, m), d, lanes);
        for (size_t k = 0; k < n; k++) {
            // The first and last bytes are known to match, so only the middle is compared. For a
            // two-byte needle that is zero bytes, and memcmp then reports equality.
            if (lanes[k] && std::memcmp(haystack + i + k + 1, needle + 1, needle_length - 2) == 0)
                return haystack + i + k;
        }
    }
    for (; i <= last; i++) {
        // Only the first byte has been compared here, so memcmp must include the last one:
        // needle_length - 1 bytes, not - 2.
        if (haystack[i] == first_byte && std::memcmp(haystack + i + 1, needle + 1, needle_length - 1) == 0)
            return haystack + i;
    }
    return nullptr;
}

void CopyUTF16ToLatin1(const char16_t* source, size_t length, uint8_t* destination)
{
    const auto* units = reinterpret_cast<const uint16_t*>(source);
    size_t i = 0;
#if HWY_TARGET != HWY_SCALAR
    const D16 d16;
    const hn::RebindToSigned<D16> di16;
    // As many byte lanes as d16 has 16-bit lanes, so one source vector fills half a vector of
    // output.
    const hn::Rebind<uint8_t, D16> d8;
    const auto low = hn::Set(d16, uint16_t{0xFF});
    const size_t n = hn::Lanes(d16);
    for (; i + n <= length; i += n) {
        // DemoteTo saturates, so without the mask 0x0141 would become 0xFF. Keeping the low byte
        // gives 0x41, the same as the cast in the tail.
        const auto v = hn::And(hn::LoadU(d16, units + i), low);
        hn::StoreU(hn::DemoteTo(d8, hn::BitCast(di16, v)), d8, destination + i);
    }
#endif
    for (; i < length; i++)
        destination[i] = static_cast<uint8_t>(units[i]);
}

size_t CopyLeadingASCII(const uint8_t* source, size_t length, uint8_t* destination)
{
    const D8 d;
    const size_t n = hn::Lanes(d);
    // Too short for even one vector load, so the bytes are tested and copied singly.
    if (length < n) {
        size_t i = 0;
        for (; i < length && source[i] < 0x80; i++)
            destination[i] = source[i];
        return i;
    }
    size_t i = 0;
    // Four vectors a step with one test of their union: the test and its branch cost as much as
    // the copy of one vector.
    for (; i + 4 * n <= length; i += 4 * n) {
        const auto v0 = hn::LoadU(d, source + i);
        const auto v1 = hn::LoadU(d, source + i + n);
        const auto v2 = hn::LoadU(d, source + i + 2 * n);
        const auto v3 = hn::LoadU(d, source + i + 3 * n);
        // The union has a sign bit set if any of the four vectors has. The loop leaves without
        // storing or advancing, and the single-vector loop below then finds the exact byte.
        if (!hn::AllFalse(d, high_bit(d, hn::Or(hn::Or(v0, v1), hn::Or(v2, v3)))))
            break;
        hn::StoreU(v0, d, destination + i);
        hn::StoreU(v1, d, destination + i + n);
        hn::StoreU(v2, d, destination + i + 2 * n);
        hn::StoreU(v3, d, destination + i + 3 * n);
    }
    for (; i + n <= length; i += n) {
        const auto v = hn::LoadU(d, source + i);
        const intptr_t k = hn::FindFirstTrue(d, high_bit(d, v));
        if (k >= 0) {
            // Copies only the bytes before the stop, so the destination is left untouched from the
            // returned index on.
            std::memcpy(destination + i, source + i, static_cast<size_t>(k));
            return i + static_cast<size_t>(k);
        }
        hn::StoreU(v, d, destination + i);
    }
    if (i == length)
        return length;
    // The last vector of the span, overlapping bytes already copied; write only up to the stop.
    const size_t start = length - n;
    const intptr_t k = hn::FindFirstTrue(d, high_bit(d, hn::LoadU(d, source + start)));
    // With 20 bytes, 16 lanes and a byte 0xC3 at index 18, the loop has copied 0..15, start is 4
    // and k is 14. That makes stop 18: bytes 16 and 17 are copied and 18 is returned.
    const size_t stop = k >= 0 ? start + static_cast<size_t>(k) : length;
    // Everything before i is known to be ASCII, so stop cannot be less than i. They are equal when
    // the byte at i itself ends the run.
    if (stop > i)
        std::memcpy(destination + i, source + i, stop - i);
    return stop;
}

void EncodeHexLowercase(const uint8_t* source, size_t length, uint8_t* destination)
{
    alignas(16) static constexpr uint8_t alphabet[16] = {'0', '1', '2', '3', '4', '5', '6', '7',
                                                        '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
    size_t i = 0;
#if HWY_TARGET != HWY_SCALAR
    // 128-bit blocks: the byte interleave then stays in order on every target.
    const hn::Full128<uint8_t> d;
    // The alphabet doubles as the lookup table: a nibble is the index of its own character.
    const auto table = hn::Load(d, alphabet);
    const auto nibble = hn::Set(d, uint8_t{0x0F});
    for (; i + 16 <= length; i += 16) {
        const auto v = hn::LoadU(d, source + i);
        const auto high = hn::TableLookupBytes(table, hn::And(hn::ShiftRight<4>(v), nibble));
        const auto low = hn::TableLookupBytes(table, hn::And(v, nibble));
        // Interleaving puts each high digit before its low digit, so 0x3A comes out as "3a". The
        // lower half covers the first eight bytes and the upper half the last eight, 32 characters
        // for 16 bytes.
        hn::StoreU(hn::InterleaveLower(d, high, low), d, destination + 2 * i);
        hn::StoreU(hn::InterleaveUpper(d, high, low), d, destination + 2 * i + 16);
    }
#endif
    for (; i < length; i++) {
        destination[2 * i] = alphabet[source[i] >> 4];
        destination[2 * i + 1] = alphabet[source[i] & 15];
    }
}

HWY_INLINE int hex_value(uint32_t c)
{
    // c is unsigned, so anything below '0' wraps to a large number and fails too.
    if (c - 0x30 < 10)
        return static_cast<int>(c - 0x30);
    // Setting bit 0x20 folds upper case to lower. Both 'F' (0x46) and 'f' (0x66) have low nibble
    // 6, and 6 + 9 gives 15.
    if ((c | 0x20) - 0x61 < 6)
        return static_cast<int>((c & 0x0F) + 9);
    return -1;
}

// Whether every lane is a hexadecimal digit, and the lanes' digit values.
template <class D, class V>
HWY_INLINE bool hex_digits(D d, V v, V& values)
{
    using T = hn::TFromD<D>;
    const auto lower = hn::Or(v, hn::Set(d, T{0x20}));
    // Digits are tested on v, not on the case-folded copy: setting bit 0x20 would turn the control
    // character 0x10 into 0x30 and pass it as '0'.
    const auto digit = in_range(d, v, T{0x30}, T{0x39});
    const auto letter = in_range(d, lower, T{0x61}, T{0x66});
    // All or nothing: one bad lane fails the whole vector and leaves values unset, so callers must
    // not use it after false.
    if (!hn::AllTrue(d, hn::Or(digit, letter)))
        return false;
    values = hn::Add(hn::And(v, hn::Set(d, T{0x0F})), hn::IfThenElseZero(letter, hn::Set(d, T{9})));
    return true;
}

size_t DecodeHexLatin1(const uint8_t* source, uint8_t* destination, size_t count)
{
    // Counts output bytes, each taking two characters from source. The return value is the number
    // decoded before the first bad pair, so a result below count marks where decoding stopped.
    size_t out = 0;
#if HWY_TARGET != HWY_SCALAR
    const D8 d8;
    const hn::RepartitionToWide<D8> d16;
    const hn::RebindToSigned<decltype(d16)> di16;
    const hn::Rebind<uint8_t, decltype(d16)> dn;
    const size_t n = hn::Lanes(d8);  // characters per step, n / 2 bytes
    for (; out + n / 2 <= count; out += n / 2) {
        hn::Vec<D8> values;
        // A bad character somewhere in the vector ends only the vector loop. The scalar loop goes
        // on from the same place, decodes the good pairs before it and returns at the exact pair.
        if (!hex_digits(d8, hn::LoadU(d8, source + 2 * out), values))
            break;
        // Little-endian pairs: the low byte is the first (high) digit.
        const auto pairs = hn::BitCast(d16, values);
        // For "4F" the digit values 4 and 15 read as the 16-bit lane 0x0F04. The low byte shifted
        // left gives 0x40, the high byte shifted down gives 0x0F, and together they make 0x4F. The
        // result never exceeds 0xFF, so the narrowing store loses nothing.
        const auto bytes = hn::Or(hn::ShiftLeft<4>(hn::And(pairs, hn::Set(d16, uint16_t{0x0F}))), hn::ShiftRight<8>(pairs));
        hn::StoreU(hn::DemoteTo(dn, hn::BitCast(di16, bytes)), dn, destination + out);
    }
#endif
    for (; out < count; out++) {
        const int high = hex_value(source[2 * out]);
        const int low = hex_value(source[2 * out + 1]);
        if (high < 0 || low < 0)
            return out;
        destination[out] = static_cast<uint8_t>(high * 16 + low);
    }
    return out;
}

size_t DecodeHexUTF16(const char16_t* source, uint8_t* destination, size_t count)
{
    const auto* units = reinterpret_cast<const uint16_t*>(source);
    size_t out = 0;
#if HWY_TARGET != HWY_SCALAR
    const D16 d16;
    // The same scheme as for Latin-1 with lanes twice as wide: a pair of characters fills 32 bits
    // and still gives one byte.
    const hn::RepartitionToWide<D16> d32;
    const hn::RebindToSigned<decltype(d32)> di32;
    const hn::Rebind<uint8_t, decltype(d32)> dn;
    const size_t n = hn::Lanes(d16);
    for (; out + n / 2 <= count; out += n / 2) {
        hn::Vec<D16> values;
        if (!hex_digits(d16, hn::LoadU(d16, units + 2 * out), values))
            break;
        const auto pairs = hn::BitCast(d32, values);
        // Here "4F" reads as the lane 0x000F0004, so the second digit comes down by 16 bits
        // instead of 8.
        const auto bytes = hn::Or(hn::ShiftLeft<4>(hn::And(pairs, hn::Set(d32, uint32_t{0x0F}))), hn::ShiftRight<16>(pairs));
        hn::StoreU(hn::DemoteTo(dn, hn::BitCast(di32, bytes)), dn, destination + out);
    }
#endif
    for (; out < count; out++) {
        const int high = hex_value(units[2 * out]);
        const int low = hex_value(units[2 * out + 1]);
        if (high < 0 || low < 0)
            return out;
        destination[out] = static_cast<uint8_t>(high * 16 + low);
    }
    return out;
}

void CopyWithWebSocketMask(const uint8_t* mask, uint8_t* destination, const uint8_t* source, size_t length, bool plain_copy)
{
    // The mask is not read on this path. memmove allows the buffers to overlap, and equal pointers
    // need no work.
    if (plain_copy) {
        if (destination != source)
            std::memmove(destination, source, length);
        return;
    }
    size_t i = 0;
#if HWY_TARGET != HWY_SCALAR
    const D8 d;
    const hn::Repartition<uint32_t, D8> d32;
    uint32_t word;
    // Copying the bytes keeps their order in memory whatever the machine's byte order, and asks no
    // alignment of mask.
    std::memcpy(&word, mask, 4);
    // Every vector starts at a multiple of 4 bytes, so the repeated mask stays in phase.
    const auto m = hn::BitCast(d, hn::Set(d32, word));
    const size_t n = hn::Lanes(d);
    for (; i + n <= length; i += n)
        hn::StoreU(hn::Xor(hn::LoadU(d, source + i), m), d, destination + i);
#endif
    // The vector loop leaves i at a multiple of 4, so i & 3 continues the mask where it stopped.
    // XOR undoes itself, so the same code masks and unmasks.
    for (; i < length; i++)
        destination[i] = source[i] ^ mask[i & 3];
}

constexpr char base64_standard_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Differs from the standard alphabet in the characters for 62 and 63 only.
constexpr char base64_url_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

HWY_INLINE void encode_base64_group(const uint8_t* bytes, uint8_t* out, const char* alphabet)
{
    // The three bytes form one 24-bit number, cut into four 6-bit indices from the top. "Man" is
    // 0x4D616E, which gives 19, 22, 5 and 46, and so "TWFu".
    const uint32_t v = uint32_t(bytes[0]) << 16 | uint32_t(bytes[1]) << 8 | bytes[2];
    out[0] = alphabet[v >> 18];
    out[1] = alphabet[(v >> 12) & 63];
    out[2] = alphabet[(v >> 6) & 63];
    out[3] = alphabet[v & 63];
}

#if HWY_TARGET != HWY_SCALAR
// Each 128-bit block encodes 12 bytes into 16 characters; AVX2 takes two blocks a step.
#if HWY_TARGET == HWY_AVX2
using DBase64 = hn::Full256<uint8_t>;
#else
using DBase64 = hn::Full128<uint8_t>;
#endif

// The step's bytes, 12 per block, from `p`; a block reads 16 bytes.
HWY_INLINE hn::Vec<DBase64> load_base64_groups(DBase64 d, const uint8_t* p)
{
#if HWY_TARGET == HWY_AVX2
    const hn::Full128<uint8_t> block;
    // The second block starts 12 bytes after the first, so this reads 28 bytes for 24 encoded. The
    // caller must have the 4 extra bytes.
    return hn::Combine(d, hn::LoadU(block, p + 12), hn::LoadU(block, p));
#else
    return hn::LoadU(d, p);
#endif
}

// The same bytes loaded so that each block's 16 bytes end where its 12 end (they sit at offset 4):
// the last step of a text then reads nothing past it.
HWY_INLINE hn::Vec<DBase64> load_base64_groups_ending_at(DBase64 d, const uint8_t* end)
{
#if HWY_TARGET == HWY_AVX2
    const hn::Full128<uint8_t> block;
    // Reads back to 28 bytes before end, or 16 on the one-block targets, so that much text must
    // come before it. The check for step + 4 bytes in EncodeBase64 ensures this.
    return hn::Combine(d, hn::LoadU(block, end - 16), hn::LoadU(block, end - 28));
#else
    return hn::LoadU(d, end - 16);
#endif
}

// Muła and Lemire's encoding: each 3 bytes spread over a 32-bit lane (`spread` picks them), the four
// 6-bit fields moved into their bytes by two 16-bit multiplies, then each field offset into the
// alphabet by a table indexed by its range.
HWY_INLINE hn::Vec<DBase64> base64_characters(DBase64 d, hn::Vec<DBase64> bytes, hn::Vec<DBase64> spread, hn::Vec<DBase64> offsets)
{
    const hn::Repartition<uint16_t, DBase64> d16;
    const hn::Repartition<uint32_t, DBase64> d32;
    const hn::RebindToSigned<DBase64> di;
    // The lookup arranges each group b0 b1 b2 as b1 b0 b2 b1, so that every 6-bit field lies
    // unbroken within one 16-bit half.
    const auto lanes = hn::BitCast(d32, hn::TableLookupBytes(bytes, spread));
    // The high half of a product with a power of two is a right shift: the first field moves down
    // by 10 bits and the third by 6, which puts them into bytes 0 and 2 of the lane.
    const auto high = hn::MulHigh(hn::BitCast(d16, hn::And(lanes, hn::Set(d32, uint32_t{0x0fc0fc00}))),
                                  hn::BitCast(d16, hn::Set(d32, uint32_t{0x04000040})));
    // The low half of the product is a left shift: the second field moves up by 4 bits and the
    // fourth by 8, into bytes 1 and 3. The masks keep the two results from meeting in the Or.
    const auto low = hn::Mul(hn::BitCast(d16, hn::And(lanes, hn::Set(d32, uint32_t{0x003f03f0}))),
                             hn::BitCast(d16, hn::Set(d32, uint32_t{0x01000010})));
    const auto fields = hn::BitCast(d, hn::Or(high, low));
    // 52..63 pick offsets 1..12, 0..51 offset 0 (the lower-case letters); the upper-case letters,
    // 0..25, go negative less 26 and take theirs by a blend, which looks at the sign alone.
    const auto offset = hn::TableLookupBytes(offsets, hn::SaturatedSub(fields, hn::Set(d, uint8_t{51})));
    const auto upper = hn::BitCast(di, hn::Sub(fields, hn::Set(d, uint8_t{26})));
    // The additions wrap modulo 256. Field 0 gives 'A'; field 26 has offset index 0 and gives 'a';
    // field 52 has index 1 and gives '0'; field 62 has index 11 and takes the first of the two
    // alphabet-specific characters.
    return hn::Add(fields, hn::BitCast(d, hn::IfNegativeThenElse(upper, hn::Set(di, int8_t{'A'}), hn::BitCast(di, offset))));
}
#endif

size_t EncodeBase64(const uint8_t* source, size_t length, uint8_t* destination, bool url)
{
    const char* alphabet = url ? base64_url_alphabet : base64_standard_alphabet;
    // The bytes in full groups of three; the one or two left over are encoded at the very end.
    const size_t whole = length / 3 * 3;
    size_t i = 0;
#if HWY_TARGET != HWY_SCALAR
    const DBase64 d;
    // 12 source bytes for each 128-bit block, so 24 with AVX2 and 12 otherwise.
    const size_t step = hn::Lanes(d) / 16 * 12;
    // A step reads 4 bytes past its groups.
    if (whole >= step + 4) {
        alignas(16) static constexpr uint8_t spread_forward[16] = {1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10};
        // The forward order with 4 added to each index, for blocks whose 12 bytes sit at offset 4.
        alignas(16) static constexpr uint8_t spread_backward[16] = {5, 4, 6, 5, 8, 7, 9, 8, 11, 10, 12, 11, 14, 13, 15, 14};
        // What each range of values adds to give its character: 26..51, 52..61, 62, 63.
        constexpr auto offsets_of = [](char c62, char c63) {
            std::array<uint8_t, 16> table{};
            table[0] = static_cast<uint8_t>('a' - 26);
            for (int k = 1; k <= 10; k++)
                table[k] = static_cast<uint8_t>('0' - 52);
            // For '+' this is 43 - 62 = -19, stored as 237; adding 62 wraps around to 43 again.
            table[11] = static_cast<uint8_t>(c62 - 62);
            table[12] = static_cast<uint8_t>(c63 - 63);
            return table;
        };
        alignas(16) static constexpr std::array<uint8_t, 16> standard_offsets = offsets_of('+', '/');
        alignas(16) static constexpr std::array<uint8_t, 16> url_offsets = offsets_of('-', '_');
        const auto offsets = hn::LoadDup128(d, (url ? url_offsets : standard_offsets).data());
        const auto forward = hn::LoadDup128(d, spread_forward);
        const size_t characters = step / 3 * 4;
        // The first step is done on its own because the AVX2 loads below start 4 bytes before
        // their step, which at the start of the text would be before the source.
        hn::StoreU(base64_characters(d, load_base64_groups(d, source), forward, offsets), d, destination);
        i = step;
        uint8_t* out = destination + characters;
        // Past the first step a single load from 4 bytes before the step has the first block's bytes
        // at offset 4 and the second's at 0, instead of two loads and a lane insert.
#if HWY_TARGET == HWY_AVX2
        alignas(32) static constexpr uint8_t spread_straddling[32] = {5, 4, 6, 5, 8, 7, 9, 8, 11, 10, 12, 11, 14, 13, 15, 14,
                                                                      1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10};
        const auto straddling = hn::Load(d, spread_straddling);
        constexpr size_t behind = 4;
#else
        // With a single block there is nothing to straddle: the load starts at the step itself and
        // the forward order fits.
        const auto straddling = forward;
        constexpr size_t behind = 0;
#endif
        // The second load ends 4 bytes after the two steps on either kind of target, which is what
        // the + 4 in the condition allows for.
        for (; i + 2 * step + 4 <= whole; i += 2 * step, out += 2 * characters) {
            const auto first = base64_characters(d, hn::LoadU(d, source + i - behind), straddling, offsets);
            const auto second = base64_characters(d, hn::LoadU(d, source + i + step - behind), straddling, offsets);
            hn::StoreU(first, d, out);
            hn::StoreU(second, d, out + characters);
        }
        if (i + step + 4 <= whole) {
            hn::StoreU(base64_characters(d, hn::LoadU(d, source + i - behind), straddling, offsets), d, out);
            i += step;
            out += characters;
        }
        // At most a step and a group are left: the group alone, then the last step's groups once
        // more, ending at their end (the characters they write over are the same).
        if (whole - i > step) {
            // Without this group the final step would leave a gap. With 12-byte steps and whole =
            // 27, the first step ends at 12 and 15 bytes are left: this takes 12..14 and the final
            // step 15..26.
            encode_base64_group(source + i, out, alphabet);
            i += 3;
        }
        if (i < whole) {
            const auto backward = hn::LoadDup128(d, spread_backward);
            // With 12-byte steps and whole = 30, i has reached 24, and this step encodes bytes
            // 18..29 into characters 24..39. Characters 24..31 are written a second time with the
            // same values.
            hn::StoreU(base64_characters(d, load_base64_groups_ending_at(d, source + whole), backward, offsets), d,
                       destination + (whole - step) / 3 * 4);
        }
        i = whole;
    }
#endif
    // After the vector path i equals whole, so the loop below does nothing; it serves short texts
    // and the scalar target.
    uint8_t* out = destination + i / 3 * 4;
    for (; i < whole; i += 3, out += 4)
        encode_base64_group(source + i, out, alphabet);
    if (const size_t rest = length - whole) {
        // Missing bytes count as zero bits. One leftover byte gives two characters and two
        // leftover bytes give three: "M" becomes "TQ", followed by "==" in the standard alphabet.
        const uint32_t v = uint32_t(source[whole]) << 16 | (rest == 2 ? uint32_t(source[whole + 1]) << 8 : 0);
        *out++ = alphabet[v >> 18];
        *out++ = alphabet[(v >> 12) & 63];
        if (rest == 2)
            *out++ = alphabet[(v >> 6) & 63];
        // The URL form has no padding, so its length need not be a multiple of 4.
        if (!url) {
            if (rest == 1)
                *out++ = '=';
            *out++ = '=';
        }
    }
    return static_cast<size_t>(out - destination);
}

// Compiled into every target's copy like the other kernels, so the value tells which copy a
// dispatched call really reached.
int64_t CurrentTarget() { return HWY_TARGET; }

} // namespace kiv::simd_kernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace kiv {
namespace simd_kernels {

// Every kernel dispatched to below is listed here, so a new kernel takes a line in this list as
// well as an entry point.
KIV_SIMD_EXPORT(IndexOfChar);
KIV_SIMD_EXPORT(IndexOfAnyChar);
KIV_SIMD_EXPORT(IndexOfControlOrNonASCII);
KIV_SIMD_EXPORT(IndexOfSpaceOrNewlineOrNonASCII);
KIV_SIMD_EXPORT(IndexOfNonASCII);
KIV_SIMD_EXPORT(IndexOfNonASCIIUTF16);
KIV_SIMD_EXPORT(IndexOfInterestingCharacterInStringLiteral);
KIV_SIMD_EXPORT(IndexOfNeedsEscapeForTemplateLiteral);
KIV_SIMD_EXPORT(IndexOfInterestingCharacterInMultilineComment);
KIV_SIMD_EXPORT(IndexOfInterestingCharacterInSingleLineComment);
KIV_SIMD_EXPORT(IndexOfDoubleQuoteEscape);
KIV_SIMD_EXPORT(IndexOfJsonEscape);
KIV_SIMD_EXPORT(IndexOfQuoteControlOrNonASCII);
KIV_SIMD_EXPORT(IndexOfNeedsHTMLEscapeLatin1);
KIV_SIMD_EXPORT(IndexOfNeedsHTMLEscapeUTF16);
KIV_SIMD_EXPORT(HtmlEscapeExtraLengthLatin1);
KIV_SIMD_EXPORT(HtmlEscapeExtraLengthUTF16);
KIV_SIMD_EXPORT(IndexOfUppercaseASCIILatin1);
KIV_SIMD_EXPORT(IndexOfUppercaseASCIIUTF16);
KIV_SIMD_EXPORT(CopyToLowercaseASCIILatin1);
KIV_SIMD_EXPORT(CopyToLowercaseASCIIUTF16);
KIV_SIMD_EXPORT(IndexOfSubstring);
KIV_SIMD_EXPORT(CopyUTF16ToLatin1);
KIV_SIMD_EXPORT(CopyLeadingASCII);
KIV_SIMD_EXPORT(EncodeHexLowercase);
KIV_SIMD_EXPORT(EncodeBase64);
KIV_SIMD_EXPORT(DecodeHexLatin1);
KIV_SIMD_EXPORT(DecodeHexUTF16);
KIV_SIMD_EXPORT(CopyWithWebSocketMask);
KIV_SIMD_EXPORT(CurrentTarget);

size_t index_of_json_escape(const uint8_t* text, size_t length, bool high_bytes)
{
    return KIV_SIMD_DISPATCH(IndexOfJsonEscape)(text, length, high_bytes);
}
bool contains_quote_control_or_non_ascii(const uint8_t* text, size_t length)
{
    // The kernel returns length when nothing is found, so any smaller index means there is a hit.
    // Empty text gives false.
    return KIV_SIMD_DISPATCH(IndexOfQuoteControlOrNonASCII)(text, length) != length;
}

namespace dispatch {

std::atomic<uint8_t> chosen_slot{unchosen_slot};

namespace {

// A bit set of targets to which the choice is limited; 0 means no limit.
std::atomic<int64_t> forced_targets{0};

// The target each slot calls; the fallback slot holds the baseline target the whole binary is built for.
constexpr int64_t slot_targets[slot_count] = {0, HWY_STATIC_TARGET, HWY_SSE4, HWY_AVX2};

bool cpu_has_sse4()
{
    // Exactly the features highway compiles its SSE4 target with, and popcnt, which it also requires.
    bool ok = cpu::has(cpu::sse2 | cpu::sse3 | cpu::ssse3 | cpu::sse41 | cpu::sse42 | cpu::popcnt);
#ifndef HWY_DISABLE_PCLMUL_AES
    // The preprocessor conditions here and in cpu_has_avx2 follow highway's own switches. If the
    // checks and the build options drifted apart, a CPU could be given instructions it lacks, or
    // be refused a target it can run.
    ok = ok && cpu::has(cpu::pclmul | cpu::aes);
#endif
    return ok;
}

bool cpu_has_avx2()
{
    // AVX features count only when the kernel saves the YMM state (XGETBV), as highway checks.
    bool ok = cpu_has_sse4() && cpu::has(cpu::avx | cpu::avx2 | cpu::lzcnt);
#ifndef HWY_DISABLE_BMI2_FMA
    ok = ok && cpu::has(cpu::bmi | cpu::bmi2 | cpu::fma);
#endif
#ifndef HWY_DISABLE_F16C
    ok = ok && cpu::has(cpu::f16c);
#endif
    return ok;
}

} // namespace

uint8_t choose_slot()
{
    int64_t allowed = supported_targets();
    // The forced set can only narrow the choice: it is combined with what the CPU supports, so
    // forcing an unsupported target does not select it.
    if (const int64_t forced = forced_targets.load(std::memory_order_relaxed); forced != 0)
        allowed &= forced;
    uint8_t slot = fallback_slot;
    // Slots are tried from the highest down, so AVX2 is preferred to SSE4. If neither is allowed
    // the fallback stays, even when the forced set leaves it out.
    for (uint8_t s = slot_count - 1; s > fallback_slot; s--) {
        if (allowed & slot_targets[s]) {
            slot = s;
            break;
        }
    }
    // Relaxed order is enough, as the slot number stands for itself and guards no other data.
    // Threads that choose at the same time under the same forced set store the same value.
    chosen_slot.store(slot, std::memory_order_relaxed);
    return slot;
}

} // namespace dispatch

int64_t compiled_targets() { return HWY_TARGETS; }
int64_t supported_targets()
{
    int64_t targets = HWY_STATIC_TARGET;
    if (dispatch::cpu_has_sse4())
        targets |= HWY_SSE4;
    if (dispatch::cpu_has_avx2())
        targets |= HWY_AVX2;
    // Drops targets the CPU could run but for which no copy of the kernels was compiled.
    return targets & HWY_TARGETS;
}
int64_t chosen_target()
{
    // Only reads the current slot and does not make a choice itself.
    return dispatch::slot_targets[dispatch::chosen_slot.load(std::memory_order_relaxed)];
}
// Asks the kernel that a dispatched call reaches, instead of reading the slot table.
const char* dispatched_target_name() { return hwy::TargetName(KIV_SIMD_DISPATCH(CurrentTarget)()); }
void force_targets_for_testing(int64_t targets)
{
    dispatch::forced_targets.store(targets, std::memory_order_relaxed);
    // Discards the earlier choice, so that the next one takes the new set into account. The two
    // relaxed stores give other threads no order to rely on, so call this while no other thread
    // uses the kernels.
    dispatch::chosen_slot.store(dispatch::unchosen_slot, std::memory_order_relaxed);
}

} // namespace simd_kernels

using namespace simd_kernels;

// Returns a pointer into haystack, or null when the needle does not occur.
const uint8_t* SimdStrings__indexOfSubstring(const uint8_t* haystack, size_t haystack_length, const uint8_t* needle,
                                             size_t needle_length)
{
    return KIV_SIMD_DISPATCH(IndexOfSubstring)(haystack, haystack_length, needle, needle_length);
}
size_t SimdStrings__indexOfChar(const uint8_t* text, size_t length, uint8_t value)
{
    return KIV_SIMD_DISPATCH(IndexOfChar)(text, length, value);
}
// set must hold 2 to 16 bytes for all of them to be searched for.
size_t SimdStrings__indexOfAnyChar(const uint8_t* text, size_t length, const uint8_t* set, size_t set_count)
{
    return KIV_SIMD_DISPATCH(IndexOfAnyChar)(text, length, set, set_count);
}
size_t SimdStrings__indexOfControlOrNonASCII(const uint8_t* text, size_t length)
{
    return KIV_SIMD_DISPATCH(IndexOfControlOrNonASCII)(text, length);
}
size_t SimdStrings__indexOfSpaceOrNewlineOrNonASCII(const uint8_t* text, size_t length)
{
    return KIV_SIMD_DISPATCH(IndexOfSpaceOrNewlineOrNonASCII)(text, length);
}
size_t SimdStrings__indexOfInterestingCharacterInStringLiteral(const uint8_t* text, size_t length, uint8_t quote)
{
    return KIV_SIMD_DISPATCH(IndexOfInterestingCharacterInStringLiteral)(text, length, quote);
}
size_t SimdStrings__indexOfNeedsEscapeForJavaScriptString(const uint8_t* text, size_t length, uint8_t quote)
{
    // Two tables: template literals also stop at "$".
    if (quote == 0x60)
        return KIV_SIMD_DISPATCH(IndexOfNeedsEscapeForTemplateLiteral)(text, length);
    // For the other quotes a dollar sign is ordinary text and does not stop the scan.
    return KIV_SIMD_DISPATCH(IndexOfInterestingCharacterInStringLiteral)(text, length, quote);
}
size_t SimdStrings__indexOfInterestingCharacterInMultilineComment(const uint8_t* text, size_t length)
{
    return KIV_SIMD_DISPATCH(IndexOfInterestingCharacterInMultilineComment)(text, length);
}
size_t SimdStrings__indexOfInterestingCharacterInSingleLineComment(const uint8_t* text, size_t length)
{
    return KIV_SIMD_DISPATCH(IndexOfInterestingCharacterInSingleLineComment)(text, length);
}
bool SimdStrings__needsEscapeForDoubleQuotedString(const uint8_t* text, size_t length)
{
    return KIV_SIMD_DISPATCH(IndexOfDoubleQuoteEscape)(text, length) != length;
}
// Writes one byte per unit and keeps only the low byte, so the text must have no unit above 0xFF
// if nothing is to be lost.
void SimdStrings__copyUTF16ToLatin1(const char16_t* source, size_t length, uint8_t* destination)
{
    KIV_SIMD_DISPATCH(CopyUTF16ToLatin1)(source, length, destination);
}
size_t SimdStrings__copyLeadingASCII(const uint8_t* source, size_t length, uint8_t* destination)
{
    return KIV_SIMD_DISPATCH(CopyLeadingASCII)(source, length, destination);
}
// destination must have room for 2 * length characters; no terminator is written.
void SimdStrings__encodeHexLowercase(const uint8_t* source, size_t length, uint8_t* destination)
{
    KIV_SIMD_DISPATCH(EncodeHexLowercase)(source, length, destination);
}
// destination needs 4 characters for every 3 bytes begun, fewer for the unpadded URL form, and
// must not overlap source. Returns the number of characters written.
size_t SimdStrings__encodeBase64(const uint8_t* source, size_t length, uint8_t* destination, bool url)
{
    return KIV_SIMD_DISPATCH(EncodeBase64)(source, length, destination, url);
}
// count is in output bytes, so source must hold 2 * count characters. An odd final character is
// for the caller to deal with.
size_t SimdStrings__decodeHexLatin1(const uint8_t* source, uint8_t* destination, size_t count)
{
    return KIV_SIMD_DISPATCH(DecodeHexLatin1)(source, destination, count);
}
size_t SimdStrings__decodeHexUTF16(const char16_t* source, uint8_t* destination, size_t count)
{
    return KIV_SIMD_DISPATCH(DecodeHexUTF16)(source, destination, count);
}
// mask must have 4 readable bytes unless plain_copy is set. Masking in place, with destination
// equal to source, works because each block is loaded before it is stored.
void SimdStrings__copyWithWebSocketMask(const uint8_t mask[4], uint8_t* destination, const uint8_t* source,
                                        size_t length, bool plain_copy)
{
    KIV_SIMD_DISPATCH(CopyWithWebSocketMask)(mask, destination, source, length, plain_copy);
}
size_t SimdStrings__indexOfNonASCII(const uint8_t* text, size_t length)
{
    return KIV_SIMD_DISPATCH(IndexOfNonASCII)(text, length);
}
size_t SimdStrings__indexOfNonASCIIUTF16(const char16_t* text, size_t length)
{
    return KIV_SIMD_DISPATCH(IndexOfNonASCIIUTF16)(text, length);
}
size_t SimdStrings__indexOfNeedsHTMLEscapeLatin1(const uint8_t* text, size_t length)
{
    return KIV_SIMD_DISPATCH(IndexOfNeedsHTMLEscapeLatin1)(text, length);
}
size_t SimdStrings__indexOfNeedsHTMLEscapeUTF16(const char16_t* text, size_t length)
{
    return KIV_SIMD_DISPATCH(IndexOfNeedsHTMLEscapeUTF16)(text, length);
}
size_t SimdStrings__htmlEscapeExtraLengthLatin1(const uint8_t* text, size_t length)
{
    return KIV_SIMD_DISPATCH(HtmlEscapeExtraLengthLatin1)(text, length);
}
// The result is in UTF-16 units, not bytes, and does not include the original length.
size_t SimdStrings__htmlEscapeExtraLengthUTF16(const char16_t* text, size_t length)
{
    return KIV_SIMD_DISPATCH(HtmlEscapeExtraLengthUTF16)(text, length);
}
size_t SimdStrings__indexOfUppercaseASCIILatin1(const uint8_t* text, size_t length)
{
    return KIV_SIMD_DISPATCH(IndexOfUppercaseASCIILatin1)(text, length);
}
size_t SimdStrings__indexOfUppercaseASCIIUTF16(const char16_t* text, size_t length)
{
    return KIV_SIMD_DISPATCH(IndexOfUppercaseASCIIUTF16)(text, length);
}
// Writes exactly length bytes; those outside 'A'..'Z', including all from 0x80, are copied
// unchanged.
void SimdStrings__copyToLowercaseASCIILatin1(const uint8_t* source, size_t length, uint8_t* destination)
{
    KIV_SIMD_DISPATCH(CopyToLowercaseASCIILatin1)(source, length, destination);
}
void SimdStrings__copyToLowercaseASCIIUTF16(const char16_t* source, size_t length, char16_t* destination)
{
    KIV_SIMD_DISPATCH(CopyToLowercaseASCIIUTF16)(source, length, destination);
}

} // namespace kiv
#endif // HWY_ONCE
