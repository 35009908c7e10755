/*
 * Compares vectorised string kernels with plain scalar loops on pseudo-random text, over many
 * lengths and start offsets, and adds hand-written cases for the boundaries. The scalar loops in
 * the reference namespace supply expected values, Inputs draws the text, and the span helpers
 * place it in a buffer and pass it to a check. Most tests run inside for_each_target, which forces
 * one instruction set after another through the dispatcher so that the same checks hit different
 * implementations. The forced target is shared by the whole process, so it has to be put back to 0
 * before detection is examined or another test relies on it.
 */
#include "base/simd_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "base/simd_strings.h"
#include "hwy/targets.h"

namespace kiv {
namespace {

// Scalar definitions of every kernel, written from the contracts, not from the kernels.
namespace reference {

// Returns n when nothing matches, the same not-found value the kernels are expected to give.
// Callers that need only a yes or no compare the result with n, which also makes an empty span
// count as no match.
template <class T, class Pred>
size_t index_of(const T* p, size_t n, Pred pred)
{
    for (size_t i = 0; i < n; i++)
        if (pred(p[i]))
            return i;
    return n;
}
// Adds up how much longer the text gets when escaped, not its final length. An ampersand becomes
// five characters in place of one and so adds 4, an angle bracket adds 3 and either quote adds 5.
// For example "<a>" gives 3 + 0 + 3 = 6.
size_t html_extra(const auto* p, size_t n)
{
    size_t total = 0;
    for (size_t i = 0; i < n; i++) {
        // Widening instead of narrowing keeps the high byte of a 16-bit unit, so 0x0126 is not
        // taken for an ampersand.
        const uint32_t c = p[i];
        total += c == 0x26 ? 4 : (c == 0x3C || c == 0x3E) ? 3 : (c == 0x22 || c == 0x27) ? 5 : 0;
    }
    return total;
}
// Takes 32 bits so that a wide unit arrives whole: 0x0130 must give -1 although its low byte is
// the digit 0.
int hex(uint32_t c)
{
    if (c >= '0' && c <= '9')
        return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<int>(c - 'A' + 10);
    return -1;
}
// The count is in output bytes, so 2 * count source characters are read. The result is the number
// of whole pairs decoded before the first bad one, and a pair with one bad digit writes nothing.
// "aBz1FF" with count 3 writes 0xAB and returns 1.
size_t decode_hex(const auto* src, uint8_t* dst, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        const int h = hex(src[2 * i]);
        const int l = hex(src[2 * i + 1]);
        if (h < 0 || l < 0)
            return i;
        dst[i] = static_cast<uint8_t>(h * 16 + l);
    }
    return count;
}

// RFC 4648 base64, the URL alphabet without padding.
std::string base64(const uint8_t* p, size_t n, bool url)
{
    const char* alphabet = url ? "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"
                               : "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Three input bytes form one 24-bit group, cut into four 6-bit indexes. A short last group is
    // filled with zero bits on the right.
    for (size_t i = 0; i < n; i += 3) {
        const size_t count = std::min<size_t>(3, n - i);
        uint32_t group = 0;
        for (size_t k = 0; k < 3; k++)
            group = group << 8 | (k < count ? p[i + k] : 0);
        // A group of count bytes gives count + 1 characters. The single byte 0xFF makes the group
        // 0xFF0000, whose first two indexes are 63 and 48, so the standard alphabet gives "/w" and
        // the padding adds "==".
        for (size_t k = 0; k <= count; k++)
            out += alphabet[(group >> (18 - 6 * k)) & 63];
        if (!url)
            out.append(3 - count, '=');
    }
    return out;
}
} // namespace reference

// Every compiled target that this processor runs, then detection again.
void for_each_target(const std::function<void(const char*)>& body)
{
    // Lifts any restriction still in force before the set of runnable targets is read.
    simd_kernels::force_targets_for_testing(0);
    const int64_t runnable = simd_kernels::supported_targets();
    // Walks the set bits from the lowest up: bits & -bits isolates the lowest one and bits & (bits
    // - 1) clears it. The set 1010 in binary is visited as 0010, then 1000.
    for (int64_t bits = runnable; bits != 0; bits &= bits - 1) {
        const int64_t target = bits & -bits;
        simd_kernels::force_targets_for_testing(target);
        const char* name = simd_kernels::dispatched_target_name();
        // The dispatcher may settle on another target than the one asked for. Running the body
        // then would test that other target again under the wrong name.
        if (std::string(name) != hwy::TargetName(target))
            continue;  // not reachable on this processor
        SCOPED_TRACE(name);
        // A fatal assertion inside the body returns only from the lambda it stands in. The loop
        // therefore goes on to the next target, and the reset after the loop is still reached.
        body(name);
    }
    simd_kernels::force_targets_for_testing(0);
}

// Holds values on both sides of the range limits the kernels test, such as 0x1F and 0x20, 0x40 and
// 0x41, 0x5A and 0x5B, or 0x7E, 0x7F and 0x80, so that a comparison off by one shows up.
constexpr uint8_t special_bytes[] = {0x00, 0x07, 0x0A, 0x0D, 0x1B, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x24, 0x26, 0x27,
                                     0x2A, 0x30, 0x39, 0x3C, 0x3E, 0x40, 0x41, 0x46, 0x5A, 0x5B, 0x5C, 0x5D, 0x60,
                                     0x61, 0x66, 0x67, 0x7E, 0x7F, 0x80, 0x90, 0x9B, 0x9C, 0x9F, 0xA0, 0xAD, 0xFF};
// Several units have a low byte that would match while the whole unit must not: 0x0122 ends in the
// double quote, 0x0141 in the letter A and 0x0130 in the digit 0. They expose a kernel that looks
// at low bytes only.
constexpr uint16_t special_units[] = {0x0000, 0x000A, 0x001B, 0x0020, 0x0022, 0x0026, 0x0027, 0x0030, 0x003C,
                                      0x003E, 0x0041, 0x005A, 0x0061, 0x0066, 0x007E, 0x007F, 0x0080, 0x009B,
                                      0x009C, 0x00FF, 0x0100, 0x011B, 0x0122, 0x0130, 0x0141, 0x019B, 0x0241,
                                      0x3042, 0x4E00, 0xD800, 0xFF21, 0xFFFF};

// The seed is fixed, so a failure repeats on the next run. The generator moves on with each fill,
// which means the text depends on the order of calls. The tests make a new object for each target,
// so each target starts from the same sequence.
struct Inputs {
    std::mt19937 rng{12345};
    // Mostly plain letters, with rare special bytes so that matches land anywhere in a span.
    void fill_bytes(uint8_t* p, size_t n, unsigned density)
    {
        // About one position in density gets a special byte, and density must not be 0 because it
        // is a divisor. The filler runs from 'a' to 'f', which are hex digits too, so hex decoding
        // can get far into the text before a special byte stops it.
        for (size_t i = 0; i < n; i++) {
            const unsigned r = rng() % density;
            p[i] = r == 0 ? special_bytes[rng() % sizeof special_bytes] : static_cast<uint8_t>('a' + rng() % 6);
        }
    }
    void fill_units(char16_t* p, size_t n, unsigned density)
    {
        for (size_t i = 0; i < n; i++) {
            const unsigned r = rng() % density;
            // The index is bounded by the element count; sizeof would give bytes, twice as many as
            // there are units.
            p[i] = r == 0 ? special_units[rng() % std::size(special_units)] : static_cast<char16_t>('a' + rng() % 6);
        }
    }
};

// A length of 300 spans many vector blocks of the usual widths and, over the whole range, leaves
// tails of differing sizes. The output buffers in the tests below are sized from this constant,
// some by expression and some by a plain number, so raising it means checking them all.
constexpr size_t max_length = 300;
constexpr size_t alignments = 32;

// Calls `check(pointer, length)` for every length 0..300 at every start offset 0..31, with freshly
// drawn text each time (sparse or dense specials).
void for_each_span_bytes(Inputs& in, const std::function<void(const uint8_t*, size_t)>& check)
{
    // The furthest span ends at 31 + 300 = 331 of 396 bytes, so there is spare buffer behind every
    // span.
    std::vector<uint8_t> buffer(max_length + alignments + 64);
    for (size_t length = 0; length <= max_length; length++) {
        // Thirty-two consecutive start addresses cover each remainder modulo 32, whatever the
        // alignment of the buffer itself.
        for (size_t offset = 0; offset < alignments; offset++) {
            uint8_t* p = buffer.data() + offset;
            // Every third combination is dense, with about one special byte in four, which gives
            // early matches. The others average about three in 300 bytes, so the scan has to run
            // through long stretches before it stops.
            in.fill_bytes(p, length, (length + offset) % 3 == 0 ? 4 : 97);
            check(p, length);
        }
    }
}
void for_each_span_units(Inputs& in, const std::function<void(const char16_t*, size_t)>& check)
{
    std::vector<char16_t> buffer(max_length + alignments + 64);
    for (size_t length = 0; length <= max_length; length++) {
        // Half as many offsets are enough here, since sixteen steps of two bytes cover the same 32
        // bytes of address range.
        for (size_t offset = 0; offset < alignments / 2; offset++) {
            char16_t* p = buffer.data() + offset;
            in.fill_units(p, length, (length + offset) % 3 == 0 ? 4 : 53);
            check(p, length);
        }
    }
}

TEST(SimdKernels, CompiledTargetsIncludeTheScalarFallback)
{
    // The fallback goes by one of two names depending on how Highway was configured, so either bit
    // satisfies the check.
    EXPECT_NE(simd_kernels::compiled_targets() & (HWY_SCALAR | HWY_EMU128), 0);
    int reached = 0;
    for_each_target([&](const char*) { reached++; });
    // Counts the targets that really were dispatched under their own name. Needing two of them
    // ensures that the comparisons in the other tests cover more than one implementation.
    EXPECT_GE(reached, 2);
}

TEST(SimdKernels, ByteIndexKernelsMatchTheirScalarDefinitions)
{
    // The kernels are held in std::function because some need an extra argument bound by a lambda.
    // The predicate states which bytes must stop the scan.
    struct Case {
        const char* name;
        std::function<size_t(const uint8_t*, size_t)> kernel;
        std::function<bool(uint8_t)> matches;
    };
    // The sets differ in small ways that matter. 0x7F stops the string-literal, script-escape and
    // line-comment scans but not the plain control scan, and the dollar sign counts only when the
    // quote is a backtick. Using 'a' as the quote makes a filler letter match, so hits come early
    // and often.
    std::vector<Case> cases = {
        {"indexOfChar", [](auto p, auto n) { return SimdStrings__indexOfChar(p, n, 0x22); }, [](uint8_t c) { return c == 0x22; }},
        {"indexOfChar 0xFF", [](auto p, auto n) { return SimdStrings__indexOfChar(p, n, 0xFF); }, [](uint8_t c) { return c == 0xFF; }},
        {"controlOrNonASCII", SimdStrings__indexOfControlOrNonASCII, [](uint8_t c) { return c < 0x20 || c >= 0x80; }},
        {"spaceOrNewlineOrNonASCII", SimdStrings__indexOfSpaceOrNewlineOrNonASCII, [](uint8_t c) { return c <= 0x20 || c >= 0x80; }},
        {"nonASCII", SimdStrings__indexOfNonASCII, [](uint8_t c) { return c >= 0x80; }},
        {"stringLiteral '\"'", [](auto p, auto n) { return SimdStrings__indexOfInterestingCharacterInStringLiteral(p, n, 0x22); },
         [](uint8_t c) { return c == 0x22 || c == 0x5C || c < 0x20 || c >= 0x7F; }},
        {"stringLiteral '''", [](auto p, auto n) { return SimdStrings__indexOfInterestingCharacterInStringLiteral(p, n, 0x27); },
         [](uint8_t c) { return c == 0x27 || c == 0x5C || c < 0x20 || c >= 0x7F; }},
        {"jsEscape '\"'", [](auto p, auto n) { return SimdStrings__indexOfNeedsEscapeForJavaScriptString(p, n, 0x22); },
         [](uint8_t c) { return c == 0x22 || c == 0x5C || c < 0x20 || c >= 0x7F; }},
        {"jsEscape '`'", [](auto p, auto n) { return SimdStrings__indexOfNeedsEscapeForJavaScriptString(p, n, 0x60); },
         [](uint8_t c) { return c == 0x60 || c == 0x5C || c < 0x20 || c >= 0x7F || c == 0x24; }},
        {"jsEscape 'a'", [](auto p, auto n) { return SimdStrings__indexOfNeedsEscapeForJavaScriptString(p, n, 'a'); },
         [](uint8_t c) { return c == 'a' || c == 0x5C || c < 0x20 || c >= 0x7F; }},
        {"multilineComment", SimdStrings__indexOfInterestingCharacterInMultilineComment,
         [](uint8_t c) { return c == 0x0A || c == 0x0D || c == 0x2A || c >= 0x80; }},
        {"singleLineComment", SimdStrings__indexOfInterestingCharacterInSingleLineComment,
         [](uint8_t c) { return c == 0x23 || c == 0x40 || c < 0x20 || c >= 0x7F; }},
        {"htmlEscape", SimdStrings__indexOfNeedsHTMLEscapeLatin1,
         [](uint8_t c) { return c == 0x22 || c == 0x26 || c == 0x27 || c == 0x3C || c == 0x3E; }},
        {"uppercase", SimdStrings__indexOfUppercaseASCIILatin1, [](uint8_t c) { return c >= 0x41 && c <= 0x5A; }},
        {"jsonEscape", [](auto p, auto n) { return simd_kernels::index_of_json_escape(p, n, false); },
         [](uint8_t c) { return c < 0x20 || c == 0x22 || c == 0x5C; }},
        {"jsonEscape high", [](auto p, auto n) { return simd_kernels::index_of_json_escape(p, n, true); },
         [](uint8_t c) { return c < 0x20 || c == 0x22 || c == 0x5C || c >= 0x80; }},
    };
    for_each_target([&](const char*) {
        Inputs in;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            size_t failures = 0;
            for_each_span_bytes(in, [&](const uint8_t* p, size_t n) {
                const size_t want = reference::index_of(p, n, c.matches);
                // The counter moves only on a mismatch, and only the first three mismatches of a
                // case are reported for each target. Without this limit a broken kernel could
                // print thousands of lines, as there are 301 * 32 spans.
                if (c.kernel(p, n) != want && failures++ < 3)
                    ADD_FAILURE() << "length " << n << " expected " << want << " got " << c.kernel(p, n);
            });
        }
    });
}

TEST(SimdKernels, UnitIndexKernelsCompareWholeUnits)
{
    struct Case {
        const char* name;
        // Plain function pointers are enough here, since no case needs a bound argument and
        // lambdas without captures convert to them.
        size_t (*kernel)(const char16_t*, size_t);
        bool (*matches)(uint16_t);
    };
    const Case cases[] = {
        {"nonASCII", SimdStrings__indexOfNonASCIIUTF16, [](uint16_t c) { return c > 0x7F; }},
        {"htmlEscape", SimdStrings__indexOfNeedsHTMLEscapeUTF16,
         [](uint16_t c) { return c == 0x22 || c == 0x26 || c == 0x27 || c == 0x3C || c == 0x3E; }},
        {"uppercase", SimdStrings__indexOfUppercaseASCIIUTF16, [](uint16_t c) { return c >= 0x41 && c <= 0x5A; }},
    };
    for_each_target([&](const char*) {
        Inputs in;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            size_t failures = 0;
            for_each_span_units(in, [&](const char16_t* p, size_t n) {
                // The scalar side reads the same memory as uint16_t, the type the predicates take,
                // so a unit is compared with all its 16 bits.
                const size_t want = reference::index_of(reinterpret_cast<const uint16_t*>(p), n, c.matches);
                if (c.kernel(p, n) != want && failures++ < 3)
                    ADD_FAILURE() << "length " << n << " expected " << want;
            });
        }
    });
}

TEST(SimdKernels, CountingAndTestingKernels)
{
    for_each_target([&](const char*) {
        Inputs in;
        for_each_span_bytes(in, [&](const uint8_t* p, size_t n) {
            ASSERT_EQ(SimdStrings__htmlEscapeExtraLengthLatin1(p, n), reference::html_extra(p, n));
            // Comparing the index with n turns it into a yes or no. This set and the next differ
            // only in the backslash: a text whose only special byte is 0x5C needs escaping but
            // does not count for the quote check.
            const bool needs = reference::index_of(p, n, [](uint8_t c) { return c == 0x22 || c == 0x5C || c < 0x20 || c >= 0x80; }) != n;
            ASSERT_EQ(SimdStrings__needsEscapeForDoubleQuotedString(p, n), needs);
            const bool quote = reference::index_of(p, n, [](uint8_t c) { return c == 0x22 || c < 0x20 || c >= 0x80; }) != n;
            ASSERT_EQ(simd_kernels::contains_quote_control_or_non_ascii(p, n), quote);
        });
        for_each_span_units(in, [&](const char16_t* p, size_t n) {
            ASSERT_EQ(SimdStrings__htmlEscapeExtraLengthUTF16(p, n), reference::html_extra(p, n));
        });
    });
}

TEST(SimdKernels, AnyCharWithSetsOfEverySize)
{
    for_each_target([&](const char*) {
        Inputs in;
        for (size_t count : {0, 1, 2, 3, 4, 5, 15, 16}) {
            SCOPED_TRACE(count);
            uint8_t set[16];
            // The step 7 shares no factor with the 39 special bytes, so the chosen bytes are
            // distinct. The first two are at indexes 3 and 10, which are 0x0D and 0x24.
            for (size_t k = 0; k < count; k++)
                set[k] = special_bytes[(k * 7 + 3) % sizeof special_bytes];
            // Sets with more than eight distinct high nibbles take the comparison path.
            if (count == 16)
                for (size_t k = 0; k < count; k++)
                    set[k] = static_cast<uint8_t>(k * 16 + (k & 3));
            for_each_span_bytes(in, [&](const uint8_t* p, size_t n) {
                // Sets of zero or one byte must report no match, so the expected value stays n
                // even when the byte is present. Only from two bytes on does the scalar search
                // decide.
                size_t want = n;
                if (n == 0)
                    want = 0;
                else if (count >= 2)
                    want = reference::index_of(p, n, [&](uint8_t c) { return std::memchr(set, c, count) != nullptr; });
                ASSERT_EQ(SimdStrings__indexOfAnyChar(p, n, set, count), want) << n;
            });
        }
    });
    // The newline is at index 3, yet the expected result below is the length 4. A caller looking
    // for one byte has to use the single-character search.
    const uint8_t text[] = "abc\n";
    const uint8_t one[] = {'\n'};
    EXPECT_EQ(SimdStrings__indexOfAnyChar(text, 4, one, 1), 4u);  // a one-byte set is not searched
}

TEST(SimdKernels, SubstringSearchFindsTheLowestOccurrence)
{
    for_each_target([&](const char*) {
        Inputs in;
        // Must hold the longest needle tried below, which is 17 bytes.
        std::vector<uint8_t> needle(24);
        for_each_span_bytes(in, [&](const uint8_t* p, size_t n) {
            // Needles drawn from the text itself (found) and from elsewhere (rarely found).
            for (size_t m : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{17}}) {
                if (n >= m) {
                    // The modulus keeps the start within 0 to n - m, so the needle lies wholly
                    // inside the text. With n = 10 and m = 3 this is 313 % 8 = 1. An equal run may
                    // occur earlier, which is why the expected place is searched for and not taken
                    // from here.
                    const size_t at = (n * 31 + m) % (n - m + 1);
                    std::memcpy(needle.data(), p + at, m);
                } else {
                    // The needle is longer than the text here, so the expected result is null
                    // whatever bytes are drawn.
                    in.fill_bytes(needle.data(), m, 4);
                }
                const uint8_t* want = nullptr;
                // Written as i + m <= n because n - m would wrap around for a needle longer than
                // the text.
                for (size_t i = 0; i + m <= n && !want; i++)
                    if (std::memcmp(p + i, needle.data(), m) == 0)
                        want = p + i;
                ASSERT_EQ(SimdStrings__indexOfSubstring(p, n, needle.data(), m), want) << n << " " << m;
            }
        });
    });
}

TEST(SimdKernels, SubstringSearchEdgeCases)
{
    const uint8_t empty[1] = {0};
    // An empty needle is found at the start, so the result is the text pointer and not null, even
    // for an empty text.
    EXPECT_EQ(SimdStrings__indexOfSubstring(empty, 0, empty, 0), empty);
    // The first needle byte matches at every position and the second at none, so each candidate
    // has to be rejected.
    const std::string hay(64, 'a');
    const auto* h = reinterpret_cast<const uint8_t*>(hay.data());
    EXPECT_EQ(SimdStrings__indexOfSubstring(h, 64, reinterpret_cast<const uint8_t*>("ab"), 2), nullptr);
    // The match starts at 40, the last possible start in 46 bytes, so a scan that ends one
    // position early would miss it.
    std::string t = std::string(40, 'x') + "needle";
    const auto* tp = reinterpret_cast<const uint8_t*>(t.data());
    EXPECT_EQ(SimdStrings__indexOfSubstring(tp, t.size(), reinterpret_cast<const uint8_t*>("needle"), 6), tp + 40);
    // The first byte occurs only after the last possible start.
    std::string late = std::string(40, 'x') + "ne";
    // The text has 42 bytes, so a needle of three can start at 39 at the latest, while the 'n' is
    // at 40.
    EXPECT_EQ(SimdStrings__indexOfSubstring(reinterpret_cast<const uint8_t*>(late.data()), late.size(),
                                            reinterpret_cast<const uint8_t*>("nex"), 3),
              nullptr);
    // The buffer goes on with more 'a' bytes after the given length of 3, so a kernel that ignored
    // the length would find a match.
    EXPECT_EQ(SimdStrings__indexOfSubstring(h, 3, reinterpret_cast<const uint8_t*>("aaaa"), 4), nullptr);
}

TEST(SimdKernels, CopyKernelsMatchTheirScalarDefinitions)
{
    for_each_target([&](const char*) {
        Inputs in;
        // Hex encoding writes two characters for each input byte, hence twice the length, with
        // room left for the marker byte after it.
        std::vector<uint8_t> out(max_length * 2 + 64), want(max_length * 2 + 64);
        for_each_span_bytes(in, [&](const uint8_t* p, size_t n) {
            // Leading ASCII: exactly the copied bytes are written.
            std::fill(out.begin(), out.end(), 0xEE);
            const size_t stop = reference::index_of(p, n, [](uint8_t c) { return c >= 0x80; });
            ASSERT_EQ(SimdStrings__copyLeadingASCII(p, n, out.data()), stop);
            ASSERT_EQ(std::memcmp(out.data(), p, stop), 0);
            // Bytes from the stop onwards must still hold the 0xEE fill, so a kernel may not store
            // a whole block and report a shorter length.
            for (size_t i = stop; i < n; i++)
                ASSERT_EQ(out[i], 0xEE) << "wrote past the stop";
            // Lower-casing.
            SimdStrings__copyToLowercaseASCIILatin1(p, n, out.data());
            for (size_t i = 0; i < n; i++)
                ASSERT_EQ(out[i], p[i] >= 'A' && p[i] <= 'Z' ? p[i] + 32 : p[i]);
            // Hex encoding.
            out[2 * n] = 0xEE;
            SimdStrings__encodeHexLowercase(p, n, out.data());
            for (size_t i = 0; i < n; i++) {
                ASSERT_EQ(out[2 * i], "0123456789abcdef"[p[i] >> 4]);
                ASSERT_EQ(out[2 * i + 1], "0123456789abcdef"[p[i] & 15]);
            }
            ASSERT_EQ(out[2 * n], 0xEE);
            // Masking, apart and in place.
            const uint8_t mask[4] = {0x12, 0x34, 0x56, static_cast<uint8_t>(n)};
            SimdStrings__copyWithWebSocketMask(mask, out.data(), p, n, false);
            for (size_t i = 0; i < n; i++)
                ASSERT_EQ(out[i], p[i] ^ mask[i % 4]);
            // Source and destination are the same buffer here. Applying the same mask a second
            // time cancels the first, so the original text must come back.
            SimdStrings__copyWithWebSocketMask(mask, out.data(), out.data(), n, false);
            ASSERT_EQ(std::memcmp(out.data(), p, n), 0);
            // Hex decoding of the text as digit pairs (the dense specials hold digits and non-digits).
            const size_t count = n / 2;
            // With an odd n the last character belongs to no pair and is left out by the division.
            const size_t decoded = reference::decode_hex(p, want.data(), count);
            ASSERT_EQ(SimdStrings__decodeHexLatin1(p, out.data(), count), decoded);
            // Only the bytes before the stop are compared; what a kernel leaves in the output
            // after a bad pair is not checked.
            ASSERT_EQ(std::memcmp(out.data(), want.data(), decoded), 0);
        });
        std::vector<char16_t> lower(max_length + 64);
        for_each_span_units(in, [&](const char16_t* p, size_t n) {
            SimdStrings__copyUTF16ToLatin1(p, n, out.data());
            // Units above 0xFF are cut to their low byte and not replaced, so 0x0141 gives 0x41.
            for (size_t i = 0; i < n; i++)
                ASSERT_EQ(out[i], static_cast<uint8_t>(p[i]));
            SimdStrings__copyToLowercaseASCIIUTF16(p, n, lower.data());
            for (size_t i = 0; i < n; i++)
                ASSERT_EQ(lower[i], p[i] >= 'A' && p[i] <= 'Z' ? p[i] + 32 : p[i]);
            const size_t count = n / 2;
            // The scalar decoder gets the units unnarrowed, so a wide unit with a digit in its low
            // byte must stop both decoders at the same pair.
            const size_t decoded = reference::decode_hex(p, want.data(), count);
            ASSERT_EQ(SimdStrings__decodeHexUTF16(p, out.data(), count), decoded);
            ASSERT_EQ(std::memcmp(out.data(), want.data(), decoded), 0);
        });
    });
}

// The text sits against inaccessible pages on both sides, so a read outside it faults.
TEST(SimdKernels, Base64EncodingReadsAndWritesOnlyItsSpans)
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Three pages in a row: the outer two are made inaccessible and the text lives in the middle
    // one.
    auto* region = static_cast<uint8_t*>(mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(region, MAP_FAILED);
    ASSERT_EQ(mprotect(region, page, PROT_NONE), 0);
    ASSERT_EQ(mprotect(region + 2 * page, page, PROT_NONE), 0);
    std::mt19937 rng(33);
    // The longest input of 300 bytes encodes to 400 characters, which leaves room for the marker
    // byte behind it.
    std::vector<uint8_t> out(600);
    for_each_target([&](const char*) {
        for (size_t n = 0; n <= max_length; n++) {
            for (bool at_start : {false, true}) {
                // The text either begins right after the lower closed page or ends right before
                // the upper one, so both directions are tested. With n = 0 the second form points
                // into the closed page itself, and even one byte read would fault.
                uint8_t* p = at_start ? region + page : region + 2 * page - n;
                for (size_t i = 0; i < n; i++)
                    p[i] = static_cast<uint8_t>(rng());
                for (bool url : {false, true}) {
                    const std::string want = reference::base64(p, n, url);
                    std::fill(out.begin(), out.end(), 0xEE);
                    ASSERT_EQ(SimdStrings__encodeBase64(p, n, out.data(), url), want.size()) << n;
                    ASSERT_EQ(std::string(reinterpret_cast<const char*>(out.data()), want.size()), want) << n << (url ? " url" : "");
                    // The buffer is refilled with 0xEE before each call, so a changed byte right
                    // after the text was written by this very call.
                    ASSERT_EQ(out[want.size()], 0xEE) << "wrote past the end at " << n;
                }
            }
        }
    });
    munmap(region, 3 * page);
}

TEST(SimdKernels, HexDecodingOfValidTextAndItsStops)
{
    for_each_target([&](const char*) {
        std::mt19937 rng(7);
        for (size_t count = 0; count <= 150; count++) {
            std::string text;
            std::u16string units;
            for (size_t i = 0; i < 2 * count; i++) {
                const char c = "0123456789abcdefABCDEF"[rng() % 22];
                text += c;
                units += static_cast<char16_t>(c);
            }
            // The extra byte starts as zero in both vectors and takes part in the comparison, so a
            // write past count bytes is noticed.
            std::vector<uint8_t> out(count + 1), want(count + 1);
            const auto* p = reinterpret_cast<const uint8_t*>(text.data());
            ASSERT_EQ(SimdStrings__decodeHexLatin1(p, out.data(), count), count);
            reference::decode_hex(p, want.data(), count);
            ASSERT_EQ(out, want);
            ASSERT_EQ(SimdStrings__decodeHexUTF16(units.data(), out.data(), count), count);
            ASSERT_EQ(out, want);
            if (count > 0) {
                // Two characters make one byte, so a bad character at index 7 spoils pair 3 and
                // exactly 3 bytes come before it. The digit is overwritten in place, which leaves
                // the pointer p valid.
                const size_t bad = rng() % (2 * count);
                text[bad] = 'g';
                units[bad] = static_cast<char16_t>(0x0130);  // '0' in its low byte: never a digit
                ASSERT_EQ(SimdStrings__decodeHexLatin1(p, out.data(), count), bad / 2);
                ASSERT_EQ(SimdStrings__decodeHexUTF16(units.data(), out.data(), count), bad / 2);
            }
        }
    });
}

TEST(SimdKernels, EdgeCasesOfTheContracts)
{
    const auto bytes = [](const char* s) { return reinterpret_cast<const uint8_t*>(s); };
    for_each_target([&](const char*) {
        // A match in the last lane of the first 16-byte block, and in the first unit after it.
        std::string t(40, 'a');
        t[15] = '"';
        EXPECT_EQ(SimdStrings__indexOfChar(bytes(t.data()), t.size(), '"'), 15u);
        t[15] = 'a';
        t[32] = '"';
        // Passing 33 makes index 32 the last character, alone behind two full blocks of 16.
        EXPECT_EQ(SimdStrings__indexOfChar(bytes(t.data()), 33, '"'), 32u);
        EXPECT_EQ(SimdStrings__indexOfChar(bytes(""), 0, 'a'), 0u);
        // "$" stops only template literals; 0x7F and the given quote stop every quote.
        EXPECT_EQ(SimdStrings__indexOfNeedsEscapeForJavaScriptString(bytes("ab$c"), 4, '"'), 4u);
        EXPECT_EQ(SimdStrings__indexOfNeedsEscapeForJavaScriptString(bytes("ab$c"), 4, '`'), 2u);
        EXPECT_EQ(SimdStrings__indexOfNeedsEscapeForJavaScriptString(bytes("abc\x7f"), 4, '\''), 3u);
        EXPECT_EQ(SimdStrings__indexOfNeedsEscapeForJavaScriptString(bytes("abcx"), 4, 'x'), 3u);
        // 0x7F stops the line-comment scan in a full block and in the tail.
        std::string c(20, 'a');
        c[5] = 0x7F;
        EXPECT_EQ(SimdStrings__indexOfInterestingCharacterInSingleLineComment(bytes(c.data()), 20), 5u);
        c[5] = 'a';
        // Of 20 bytes the first 16 fill a block, so index 18 falls into the remaining four. The
        // earlier hit at 5 has to be undone first, or the scan would stop there.
        c[18] = 0x7F;
        EXPECT_EQ(SimdStrings__indexOfInterestingCharacterInSingleLineComment(bytes(c.data()), 20), 18u);
        EXPECT_TRUE(SimdStrings__needsEscapeForDoubleQuotedString(bytes("a\\b"), 3));
        // 0x7F needs no escape in a double-quoted string, unlike in the script-escape scan above.
        EXPECT_FALSE(SimdStrings__needsEscapeForDoubleQuotedString(bytes("a\x7f"), 2));
        EXPECT_FALSE(SimdStrings__needsEscapeForDoubleQuotedString(bytes(""), 0));
        uint8_t hex[4];
        const uint8_t in[2] = {0x00, 0xFF};
        SimdStrings__encodeHexLowercase(in, 2, hex);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(hex), 4), "00ff");
        uint8_t decoded[3];
        // The first pair gives 0xAB and "z1" stops the decoding, so the valid pair "FF" after it
        // does not count.
        EXPECT_EQ(SimdStrings__decodeHexLatin1(bytes("aBz1FF"), decoded, 3), 1u);
        EXPECT_EQ(decoded[0], 0xAB);
        const char16_t wide[] = {0x0141};
        uint8_t narrow = 0;
        SimdStrings__copyUTF16ToLatin1(wide, 1, &narrow);
        EXPECT_EQ(narrow, 0x41);
        uint8_t frame[17], plain[17];
        for (int i = 0; i < 17; i++)
            plain[i] = static_cast<uint8_t>(i);
        const uint8_t mask[4] = {0xA0, 0xB0, 0xC0, 0xD0};
        SimdStrings__copyWithWebSocketMask(mask, frame, plain, 17, false);
        // Byte 16 is the first one after a full block. The mask repeats every four bytes, so it
        // uses mask[0] again: 0x10 ^ 0xA0 = 0xB0.
        EXPECT_EQ(frame[16], 16 ^ 0xA0);
        // With the last argument true the mask is skipped and the bytes are copied unchanged.
        SimdStrings__copyWithWebSocketMask(mask, frame, plain, 17, true);
        EXPECT_EQ(std::memcmp(frame, plain, 17), 0);
        // The low bytes of the first two units are a double quote and an 'A'. Neither may match,
        // so the escape scan runs to the end and the uppercase scan stops only at index 2.
        const char16_t units[] = {0x0122, 0x0141, 'A'};
        EXPECT_EQ(SimdStrings__indexOfNeedsHTMLEscapeUTF16(units, 3), 3u);
        EXPECT_EQ(SimdStrings__indexOfUppercaseASCIIUTF16(units, 3), 2u);
    });
}

TEST(SimdKernels, CharSpanHelpersForwardToTheKernels)
{
    const std::string text = "plain text with a \"quote\" and a \x7f";
    EXPECT_EQ(simd_strings::index_of_char(text.data(), text.size(), '"'), text.find('"'));
    EXPECT_EQ(simd_strings::index_of_substring(text.data(), text.size(), "with", 4), text.data() + text.find("with"));
    // The double quotes do not stop this scan because the given quote is a single one; the 0x7F at
    // the very end does.
    EXPECT_EQ(simd_strings::index_of_needs_escape_for_js_string(text.data(), text.size(), '\''), text.size() - 1);
    EXPECT_TRUE(simd_strings::contains_quote_control_or_non_ascii(text.data(), text.size()));
}

TEST(SimdKernels, DetectionChoosesTheBestRunnableTargetAndFallsBackToTheBaseline)
{
    simd_kernels::force_targets_for_testing(0);
    const int64_t runnable = simd_kernels::supported_targets();
    // Fatal on purpose: the bit arithmetic below needs a nonzero set, as __builtin_clzll is
    // undefined for 0.
    ASSERT_NE(runnable, 0);
    EXPECT_EQ(runnable & ~simd_kernels::compiled_targets(), 0);
    // Highway's better targets have the lower bits.
    EXPECT_STREQ(simd_kernels::dispatched_target_name(), hwy::TargetName(runnable & -runnable));
    // The order matters. The name lookup just above makes the dispatcher choose, whereas right
    // after a reset the chosen target reads 0, as the end of this test shows.
    EXPECT_EQ(simd_kernels::chosen_target(), runnable & -runnable);

    // A restriction to targets this build lacks leaves the baseline every processor runs.
    const int64_t baseline = int64_t{1} << (63 - __builtin_clzll(static_cast<uint64_t>(runnable)));
    // The baseline is the highest set bit. A runnable set of 10100 in binary has 100 as its best
    // target and 10000 as its baseline.
    simd_kernels::force_targets_for_testing(HWY_AVX3 | HWY_SSSE3);
    EXPECT_STREQ(simd_kernels::dispatched_target_name(), hwy::TargetName(baseline));
    simd_kernels::force_targets_for_testing(0);
    EXPECT_EQ(simd_kernels::chosen_target(), 0);
}

TEST(SimdKernels, ConcurrentFirstCallsAllReturnCorrectResults)
{
    // Restore the not-yet-chosen state, then race first calls from several threads.
    simd_kernels::force_targets_for_testing(0);
    std::string text(1000, 'a');
    text[777] = 'Z';
    std::atomic<int> wrong{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++) {
        threads.emplace_back([&] {
            // The threads spin until the flag is set, so their first calls fall close together
            // instead of one after another as the threads start.
            while (!go.load())
                ;
            // The only uppercase letter is at 777, so a call made while the choice is still in
            // progress must give this index as well.
            if (SimdStrings__indexOfUppercaseASCIILatin1(reinterpret_cast<const uint8_t*>(text.data()), text.size()) != 777)
                wrong++;
        });
    }
    go = true;
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
    // Being nonzero shows that the calls above made the choice, since the reset had cleared it.
    EXPECT_NE(simd_kernels::chosen_target(), 0);
}

} // namespace
} // namespace kiv
