// Compiled once per vector target by highway's foreach_target, like base/simd_kernels.cpp.
#include "base/simd_targets.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "base/terminal_width.cpp"
#include "hwy/foreach_target.h" // IWYU pragma: keep
#include "hwy/highway.h"

#include <algorithm>

#include "base/simd_kernels.h"
#include "base/terminal_width.h"

#ifndef KIV_TERMINAL_WIDTH_SCALAR
#define KIV_TERMINAL_WIDTH_SCALAR
namespace kiv::terminal_width::detail {

inline bool visible_latin1(uint8_t c) { return c >= 0x20 && (c < 0x7F || c > 0x9F) && c != 0xAD; }

enum class EscapeState : uint8_t { text, csi, osc };

// The byte-by-byte escape machine from `i`; stops at the end or, back in text, at the first
// position from `resume_at` on (so the vector code may take over), and returns where it stopped.
inline size_t run_escape_machine(const uint8_t* p, size_t n, size_t i, EscapeState& state, uint64_t& count,
                                 size_t resume_at)
{
    while (i < n) {
        if (state == EscapeState::text && i >= resume_at)
            return i;
        const uint8_t c = p[i];
        switch (state) {
        case EscapeState::text:
            if (c == 0x1B) {
                if (i + 1 < n && p[i + 1] == 0x5B) {
                    state = EscapeState::csi;
                    i += 2;
                    continue;
                }
                if (i + 1 < n && p[i + 1] == 0x5D) {
                    state = EscapeState::osc;
                    i += 2;
                    continue;
                }
                i++;  // a lone ESC, or ESC before any other byte: only the ESC is skipped
                continue;
            }
            count += visible_latin1(c);
            i++;
            continue;
        case EscapeState::csi:
            if (c >= 0x40 && c <= 0x7E)
                state = EscapeState::text;
            i++;
            continue;
        case EscapeState::osc:
            if (c == 0x07 || c == 0x9C) {
                state = EscapeState::text;
                i++;
                continue;
            }
            if (c == 0x1B && i + 1 < n && p[i + 1] == 0x5C) {
                state = EscapeState::text;
                i += 2;
                continue;
            }
            i++;
            continue;
        }
    }
    return i;
}

// Width of the units the common-prefix kernel knows, 0 for any other.
inline unsigned common_utf16_width(uint16_t c)
{
    if (static_cast<uint16_t>(c - 0x20) < 0x5F)
        return 1;
    if (static_cast<uint16_t>(c - 0xA0) < 0x260)
        return (c == 0xA9 || c == 0xAD || c == 0xAE) ? 0 : 1;
    if (static_cast<uint16_t>(c - 0x370) < 0x113 || static_cast<uint16_t>(c - 0x48A) < 0xA6)
        return 1;
    if (static_cast<uint16_t>(c - 0x3041) < 0x56 || static_cast<uint16_t>(c - 0x309B) < 0x65 ||
        static_cast<uint16_t>(c - 0x3400) < 0x19C0 || static_cast<uint16_t>(c - 0x4E00) < 0x5200 ||
        static_cast<uint16_t>(c - 0xAC00) < 0x2BA4 || static_cast<uint16_t>(c - 0xFF01) < 0x60)
        return 2;
    return 0;
}

inline bool ansi_escape_start(uint32_t c)
{
    return c == 0x1B || (c - 0x90 < 16 && ((0xF901u >> (c - 0x90)) & 1));
}

} // namespace kiv::terminal_width::detail
#endif

HWY_BEFORE_NAMESPACE();
namespace kiv::terminal_width::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;
using namespace kiv::terminal_width::detail;

using D8 = hn::ScalableTag<uint8_t>;
using D16 = hn::ScalableTag<uint16_t>;

template <class D, class V>
HWY_INLINE auto below(D d, V v, hn::TFromD<D> bound)
{
    return hn::Eq(hn::Min(v, hn::Set(d, static_cast<hn::TFromD<D>>(bound - 1))), v);
}
template <class D, class V>
HWY_INLINE auto in_range(D d, V v, hn::TFromD<D> lo, hn::TFromD<D> hi)
{
    using T = hn::TFromD<D>;
    return below(d, hn::Sub(v, hn::Set(d, lo)), static_cast<T>(hi - lo + 1));
}

// Screen with (unit & 0x70) == 0x10 (true for every member), then test exactly.
template <class D, class T>
HWY_INLINE size_t index_of_escape_start(D d, const T* text, size_t length)
{
    const size_t n = hn::Lanes(d);
    const T screen_mask = sizeof(T) == 1 ? T(0x70) : T(0xFF70);
    size_t i = 0;
    for (; i + n <= length; i += n) {
        const auto v = hn::LoadU(d, text + i);
        if (HWY_LIKELY(hn::AllFalse(d, hn::Eq(hn::And(v, hn::Set(d, screen_mask)), hn::Set(d, T(0x10))))))
            continue;
        const auto exact = hn::Or(hn::Or(hn::Eq(hn::AndNot(hn::Set(d, T(0x03)), v), hn::Set(d, T(0x9C))),
                                         hn::Eq(v, hn::Set(d, T(0x1B)))),
                                  hn::Or(hn::Or(hn::Eq(v, hn::Set(d, T(0x90))), hn::Eq(v, hn::Set(d, T(0x98)))),
                                         hn::Eq(v, hn::Set(d, T(0x9B)))));
        const intptr_t k = hn::FindFirstTrue(d, exact);
        if (k >= 0)
            return i + static_cast<size_t>(k);
    }
    for (; i < length; i++)
        if (ansi_escape_start(text[i]))
            return i;
    return length;
}

size_t IndexOfANSIEscapeStartLatin1(const uint8_t* text, size_t length)
{
    return index_of_escape_start(D8(), text, length);
}
size_t IndexOfANSIEscapeStartUTF16(const char16_t* text, size_t length)
{
    return index_of_escape_start(D16(), reinterpret_cast<const uint16_t*>(text), length);
}

// Visible: not below 0x20, not 0x7F..0x9F, not 0xAD.
template <class V>
HWY_INLINE auto visible_mask(D8 d, V v)
{
    return hn::AndNot(hn::Or(in_range(d, v, uint8_t{0x7F}, uint8_t{0x9F}), hn::Eq(v, hn::Set(d, uint8_t{0xAD}))),
                      hn::Not(below(d, v, uint8_t{0x20})));
}

// Visible bytes of [begin, end), whole vectors then single bytes.
HWY_INLINE uint64_t count_visible(D8 d, const uint8_t* text, size_t begin, size_t end)
{
    const size_t n = hn::Lanes(d);
    uint64_t count = 0;
    size_t i = begin;
    for (; i + n <= end; i += n) {
        const auto v = hn::LoadU(d, text + i);
        // A block of printable ASCII counts whole.
        const auto plain = in_range(d, v, uint8_t{0x20}, uint8_t{0x7E});
        count += hn::AllTrue(d, plain) ? n : hn::CountTrue(d, visible_mask(d, v));
    }
    for (; i < end; i++)
        count += visible_latin1(text[i]);
    return count;
}

size_t VisibleWidthLatin1(const uint8_t* text, size_t length) { return count_visible(D8(), text, 0, length); }

size_t VisibleWidthLatin1ExcludingANSI(const uint8_t* text, size_t length)
{
    // In text, whole vectors without an ESC are counted at once; at an ESC the byte machine runs
    // until it is back in text, and the fewer than one vector of bytes at the end go through the
    // machine too. The result is the byte machine's.
    const D8 d;
    const auto escape = hn::Set(d, uint8_t{0x1B});
    const size_t n = hn::Lanes(d);
    uint64_t count = 0;
    size_t i = 0;
    EscapeState state = EscapeState::text;
    while (i < length) {
        bool at_escape = false;
        for (; i + n <= length; i += n) {
            const auto v = hn::LoadU(d, text + i);
            const auto escapes = hn::Eq(v, escape);
            if (HWY_LIKELY(hn::AllFalse(d, escapes))) {
                count += hn::AllTrue(d, in_range(d, v, uint8_t{0x20}, uint8_t{0x7E})) ? n : hn::CountTrue(d, visible_mask(d, v));
                continue;
            }
            const size_t k = static_cast<size_t>(hn::FindFirstTrue(d, escapes));
            count += hn::CountTrue(d, hn::And(visible_mask(d, v), hn::FirstN(d, k)));
            i += k;
            at_escape = true;
            break;
        }
        // From an ESC: until back in text; in the tail: to the end.
        i = run_escape_machine(text, length, i, state, count, at_escape ? i + 1 : length);
    }
    return count;
}

size_t VisibleWidthOfCommonUTF16Prefix(const char16_t* text, size_t length, uint64_t* width)
{
    const D16 d;
    const auto* units = reinterpret_cast<const uint16_t*>(text);
    const size_t n = hn::Lanes(d);
    uint64_t total = 0;
    size_t i = 0;
    for (; i + n <= length; i += n) {
        const auto v = hn::LoadU(d, units + i);
        if (hn::AllTrue(d, in_range(d, v, uint16_t{0x20}, uint16_t{0x7E}))) {
            total += n;  // printable ASCII, the common case
            continue;
        }
        const auto narrow = hn::Or(
            hn::Or(in_range(d, v, uint16_t{0x20}, uint16_t{0x7E}),
                   hn::AndNot(hn::Or(hn::Eq(v, hn::Set(d, uint16_t{0xA9})),
                                     in_range(d, v, uint16_t{0xAD}, uint16_t{0xAE})),
                              in_range(d, v, uint16_t{0xA0}, uint16_t{0x2FF}))),
            hn::Or(in_range(d, v, uint16_t{0x370}, uint16_t{0x482}), in_range(d, v, uint16_t{0x48A}, uint16_t{0x52F})));
        const auto wide = hn::Or(
            hn::Or(hn::Or(in_range(d, v, uint16_t{0x3041}, uint16_t{0x3096}), in_range(d, v, uint16_t{0x309B}, uint16_t{0x30FF})),
                   hn::Or(in_range(d, v, uint16_t{0x3400}, uint16_t{0x4DBF}), in_range(d, v, uint16_t{0x4E00}, uint16_t{0x9FFF}))),
            hn::Or(in_range(d, v, uint16_t{0xAC00}, uint16_t{0xD7A3}), in_range(d, v, uint16_t{0xFF01}, uint16_t{0xFF60})));
        if (!hn::AllTrue(d, hn::Or(narrow, wide)))
            break;  // unit by unit from this step's first unit
        total += n + hn::CountTrue(d, wide);
    }
    for (; i < length; i++) {
        const unsigned w = common_utf16_width(units[i]);
        if (w == 0)
            break;
        total += w;
    }
    *width += total;
    return i;
}

size_t CountPrintableASCIIUTF16(const char16_t* text, size_t length)
{
    const D16 d;
    const auto* units = reinterpret_cast<const uint16_t*>(text);
    const size_t n = hn::Lanes(d);
    size_t count = 0;
    size_t i = 0;
    for (; i + n <= length; i += n)
        count += hn::CountTrue(d, in_range(d, hn::LoadU(d, units + i), uint16_t{0x20}, uint16_t{0x7E}));
    for (; i < length; i++)
        count += static_cast<uint16_t>(units[i] - 0x20) < 0x5F;
    return count;
}

} // namespace kiv::terminal_width::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace kiv {
namespace terminal_width {

KIV_SIMD_EXPORT(IndexOfANSIEscapeStartLatin1);
KIV_SIMD_EXPORT(IndexOfANSIEscapeStartUTF16);
KIV_SIMD_EXPORT(VisibleWidthLatin1);
KIV_SIMD_EXPORT(VisibleWidthLatin1ExcludingANSI);
KIV_SIMD_EXPORT(VisibleWidthOfCommonUTF16Prefix);
KIV_SIMD_EXPORT(CountPrintableASCIIUTF16);

namespace {

uint8_t width_from_runs(uint32_t c)
{
    const tables::WidthRun* begin = tables::width_runs;
    const tables::WidthRun* end = begin + tables::width_run_count;
    const tables::WidthRun* run = std::upper_bound(begin, end, c, [](uint32_t v, const tables::WidthRun& r) { return v < r.first; });
    if (run == begin)
        return 1;
    --run;
    return c <= run->last ? run->width : 1;
}

// The basic multilingual plane as one byte per code point, filled from the runs on first use (64 KiB,
// shared by all threads): text width looks up nearly every non-ASCII character there.
struct BmpWidths {
    uint8_t width[0x10000];
    BmpWidths()
    {
        std::fill(std::begin(width), std::end(width), uint8_t{1});
        for (size_t i = 0; i < tables::width_run_count; i++) {
            const tables::WidthRun& r = tables::width_runs[i];
            for (uint32_t c = r.first; c <= r.last && c < 0x10000; c++)
                width[c] = r.width;
        }
    }
};

const BmpWidths& bmp_widths()
{
    static const BmpWidths* table = new BmpWidths();
    return *table;
}

} // namespace

uint8_t code_point_width_field(uint32_t c)
{
    if (c - 0x20 < 0x5F)
        return 1;
    if (c < 0x10000)
        return bmp_widths().width[c];
    if (c > 0x10FFFF)
        return 1;
    return width_from_runs(c);
}

bool is_emoji(uint32_t c)
{
    const tables::CodePointRun* begin = tables::emoji_runs;
    const tables::CodePointRun* end = begin + tables::emoji_run_count;
    const tables::CodePointRun* run = std::upper_bound(begin, end, c, [](uint32_t v, const tables::CodePointRun& r) { return v < r.first; });
    return run != begin && c <= (run - 1)->last;
}

namespace {

// One code point from a non-ASCII lead byte: the lead gives the length (110xxxxx 2, 1110xxxx 3,
// 11110xxx 4, else 1); bad continuations, overlong forms and values outside the code space are
// U+FFFD, and the position still advances by the lead's length (never past the end).
uint32_t decode_for_width(const uint8_t* p, size_t n, size_t& i)
{
    const uint8_t lead = p[i];
    const size_t length = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 1;
    const size_t start = i;
    i = std::min(n, start + length);
    if (length == 1 || start + length > n)
        return 0xFFFD;
    uint32_t c = lead & (0x7F >> length);
    for (size_t k = 1; k < length; k++) {
        const uint8_t b = p[start + k];
        if ((b & 0xC0) != 0x80)
            return 0xFFFD;
        c = (c << 6) | (b & 0x3F);
    }
    if (length == 2 && lead < 0xC2)
        return 0xFFFD;
    if (length == 3 && c < 0x800)
        return 0xFFFD;
    if (length == 4 && (c < 0x10000 || c > 0x10FFFF))
        return 0xFFFD;
    return c;
}

} // namespace

uint64_t string_width_utf8(const uint8_t* text, size_t length)
{
    uint64_t width = 0;
    size_t i = 0;
    while (i < length) {
        const size_t ascii = SimdStrings__indexOfNonASCII(text + i, length - i);
        if (ascii > 0) {
            width += SimdStrings__visibleWidthLatin1ExcludingANSI(text + i, ascii);
            i += ascii;
            if (i >= length)
                break;
        }
        width += code_point_width(decode_for_width(text, length, i), false);
    }
    return width;
}

} // namespace terminal_width

using namespace terminal_width;

size_t SimdStrings__indexOfANSIEscapeStartLatin1(const uint8_t* text, size_t length)
{
    return KIV_SIMD_DISPATCH(IndexOfANSIEscapeStartLatin1)(text, length);
}
size_t SimdStrings__indexOfANSIEscapeStartUTF16(const char16_t* text, size_t length)
{
    return KIV_SIMD_DISPATCH(IndexOfANSIEscapeStartUTF16)(text, length);
}
size_t SimdStrings__visibleWidthLatin1(const uint8_t* text, size_t length)
{
    return KIV_SIMD_DISPATCH(VisibleWidthLatin1)(text, length);
}
size_t SimdStrings__visibleWidthLatin1ExcludingANSI(const uint8_t* text, size_t length)
{
    return KIV_SIMD_DISPATCH(VisibleWidthLatin1ExcludingANSI)(text, length);
}
size_t SimdStrings__visibleWidthOfCommonUTF16Prefix(const char16_t* text, size_t length, uint64_t* width)
{
    return KIV_SIMD_DISPATCH(VisibleWidthOfCommonUTF16Prefix)(text, length, width);
}
size_t SimdStrings__countPrintableASCIIUTF16(const char16_t* text, size_t length)
{
    return KIV_SIMD_DISPATCH(CountPrintableASCIIUTF16)(text, length);
}

} // namespace kiv
#endif // HWY_ONCE
