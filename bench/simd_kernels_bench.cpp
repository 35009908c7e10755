// Throughput of the vector string kernels on the processor's best target against the scalar
// target of the same kernels (argument 1), on 64 KiB of text with the match at the end; and the
// terminal width of a long mixed text.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/simd_kernels.h"
#include "base/terminal_width.h"
#include "hwy/targets.h"

namespace {

using namespace kiv;

// Times the SIMD string kernels over about 64 KiB of text, once on the best target and once on the
// scalar one. A benchmark with a target argument calls choose before its loop and finish after it;
// the forced target outlasts the loop, so the two calls belong together. The search cases plant
// their match at the very end, which makes a call scan the whole block. The memchr and memmem
// cases run on the same inputs as library baselines and take no target.
constexpr size_t size = 64 * 1024;

// Appends whole phrases until the size is reached, then cuts to exactly 65536 bytes, so the text
// may end in the middle of a word. It has no quote, backslash, dollar sign, backtick or pipe, so a
// search can plant one of these as its only match.
std::string plain_text()
{
    std::string s;
    const char* words = "the quick brown fox jumps over the lazy dog while 42 cats watch; ";
    while (s.size() < size)
        s += words;
    s.resize(size);
    return s;
}

const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Argument 0: the best target of this processor; 1: the scalar fallback.
void choose(benchmark::State& state)
{
    simd_kernels::force_targets_for_testing(state.range(0) ? HWY_SCALAR : 0);
    // Read after the target is forced, so the label names the target the loop will run on.
    state.SetLabel(simd_kernels::dispatched_target_name());
}

// Callers pass the input bytes one call reads, not its element count, so that the rates of
// different kernels share one unit.
void finish(benchmark::State& state, size_t bytes_per_iteration)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes_per_iteration));
    // Lifts the target forced by choose, which would otherwise carry over into the next benchmark.
    simd_kernels::force_targets_for_testing(0);
}

void BM_indexOfChar(benchmark::State& state)
{
    choose(state);
    std::string s = plain_text();
    // Overwrites the last byte instead of appending, so the length stays 65536 and the match is at
    // index 65535.
    s.back() = '"';
    for (auto _ : state)
        benchmark::DoNotOptimize(SimdStrings__indexOfChar(bytes(s), s.size(), '"'));
    finish(state, s.size());
}
BENCHMARK(BM_indexOfChar)->Arg(0)->Arg(1);

void BM_memchr(benchmark::State& state)
{
    std::string s = plain_text();
    s.back() = '"';
    for (auto _ : state)
        benchmark::DoNotOptimize(std::memchr(s.data(), '"', s.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
}
BENCHMARK(BM_memchr);

void BM_indexOfInterestingCharacterInStringLiteral(benchmark::State& state)
{
    choose(state);
    std::string s = plain_text();
    s.back() = '\\';
    for (auto _ : state)
        benchmark::DoNotOptimize(SimdStrings__indexOfInterestingCharacterInStringLiteral(bytes(s), s.size(), '"'));
    finish(state, s.size());
}
BENCHMARK(BM_indexOfInterestingCharacterInStringLiteral)->Arg(0)->Arg(1);

void BM_indexOfNeedsEscapeForJavaScriptString(benchmark::State& state)
{
    choose(state);
    std::string s = plain_text();
    // In a template literal a dollar sign can start an interpolation, which is why it is paired
    // with the backtick as quote.
    s.back() = '$';
    for (auto _ : state)
        benchmark::DoNotOptimize(SimdStrings__indexOfNeedsEscapeForJavaScriptString(bytes(s), s.size(), '`'));
    finish(state, s.size());
}
BENCHMARK(BM_indexOfNeedsEscapeForJavaScriptString)->Arg(0)->Arg(1);

void BM_indexOfAnyChar15(benchmark::State& state)
{
    choose(state);
    std::string s = plain_text();
    s.back() = '|';
    // The array has 16 bytes because of the terminating zero; passing 15 as the length keeps that
    // zero out of the set.
    const uint8_t set[] = "|\\{}()[]^$+*?.-";
    for (auto _ : state)
        benchmark::DoNotOptimize(SimdStrings__indexOfAnyChar(bytes(s), s.size(), set, 15));
    finish(state, s.size());
}
BENCHMARK(BM_indexOfAnyChar15)->Arg(0)->Arg(1);

void BM_indexOfSubstring(benchmark::State& state)
{
    choose(state);
    std::string s = plain_text();
    const std::string needle = "the lazy cat";  // "the lazy " matches often, the whole only at the end
    // Overwrites the last 12 bytes in place, so the only full match starts at 65536 - 12 = 65524.
    std::memcpy(s.data() + s.size() - needle.size(), needle.data(), needle.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(SimdStrings__indexOfSubstring(bytes(s), s.size(), bytes(needle), needle.size()));
    finish(state, s.size());
}
BENCHMARK(BM_indexOfSubstring)->Arg(0)->Arg(1);

void BM_memmem(benchmark::State& state)
{
    std::string s = plain_text();
    // The same text and needle as in BM_indexOfSubstring, so the two rates can be compared
    // directly.
    const std::string needle = "the lazy cat";
    std::memcpy(s.data() + s.size() - needle.size(), needle.data(), needle.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(memmem(s.data(), s.size(), needle.data(), needle.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
}
BENCHMARK(BM_memmem);

void BM_encodeHexLowercase(benchmark::State& state)
{
    choose(state);
    const std::string s = plain_text();
    // Each input byte becomes two hex digits, so 65536 bytes need 131072 bytes of output.
    std::vector<uint8_t> out(2 * s.size());
    for (auto _ : state) {
        SimdStrings__encodeHexLowercase(bytes(s), s.size(), out.data());
        // The output is never read here; the barrier makes the compiler treat memory as observed
        // after each pass.
        benchmark::ClobberMemory();
    }
    finish(state, s.size());
}
BENCHMARK(BM_encodeHexLowercase)->Arg(0)->Arg(1);

void BM_decodeHexLatin1(benchmark::State& state)
{
    choose(state);
    const std::string s = plain_text();
    std::vector<uint8_t> hex(2 * s.size()), out(s.size());
    // Encoding once before the loop gives the decoder valid digits from start to end. The length
    // passed to it is that of the output, half the number of digits, while the reported rate
    // counts the digits.
    SimdStrings__encodeHexLowercase(bytes(s), s.size(), hex.data());
    for (auto _ : state)
        benchmark::DoNotOptimize(SimdStrings__decodeHexLatin1(hex.data(), out.data(), s.size()));
    finish(state, hex.size());
}
BENCHMARK(BM_decodeHexLatin1)->Arg(0)->Arg(1);

void BM_copyWithWebSocketMask(benchmark::State& state)
{
    choose(state);
    std::string s = plain_text();
    const uint8_t mask[4] = {1, 2, 3, 4};
    for (auto _ : state) {
        // Source and destination are the same buffer. WebSocket masking is an XOR, so passes
        // alternate between masked and plain text, and the amount of work stays the same.
        SimdStrings__copyWithWebSocketMask(mask, reinterpret_cast<uint8_t*>(s.data()), bytes(s), s.size(), false);
        benchmark::ClobberMemory();
    }
    finish(state, s.size());
}
BENCHMARK(BM_copyWithWebSocketMask)->Arg(0)->Arg(1);

void BM_copyToLowercaseASCIILatin1(benchmark::State& state)
{
    choose(state);
    const std::string s = plain_text();
    std::vector<uint8_t> out(s.size());
    for (auto _ : state) {
        SimdStrings__copyToLowercaseASCIILatin1(bytes(s), s.size(), out.data());
        benchmark::ClobberMemory();
    }
    finish(state, s.size());
}
BENCHMARK(BM_copyToLowercaseASCIILatin1)->Arg(0)->Arg(1);

void BM_htmlEscapeExtraLengthLatin1(benchmark::State& state)
{
    choose(state);
    std::string s = plain_text();
    // Indexes 0, 200, up to 65400 make 328 matches. Each '<' grows by three bytes when written as
    // &lt;, so the extra length is 984.
    for (size_t i = 0; i < s.size(); i += 200)
        s[i] = '<';
    for (auto _ : state)
        benchmark::DoNotOptimize(SimdStrings__htmlEscapeExtraLengthLatin1(bytes(s), s.size()));
    finish(state, s.size());
}
BENCHMARK(BM_htmlEscapeExtraLengthLatin1)->Arg(0)->Arg(1);

void BM_visibleWidthLatin1ExcludingANSI(benchmark::State& state)
{
    choose(state);
    std::string s;
    // Whole messages are appended and not trimmed, so no escape sequence is cut in half. The text
    // ends slightly above 64 KiB, and s.size() carries the true length.
    while (s.size() < size)
        s += "\x1b[32mok\x1b[0m compiled src/module_with_a_long_name.ts in 12ms ";
    for (auto _ : state)
        benchmark::DoNotOptimize(SimdStrings__visibleWidthLatin1ExcludingANSI(bytes(s), s.size()));
    finish(state, s.size());
}
BENCHMARK(BM_visibleWidthLatin1ExcludingANSI)->Arg(0)->Arg(1);

// The same kernel on text without escape sequences, to show its speed when there is nothing to
// exclude.
void BM_visibleWidthLatin1ExcludingANSIPlain(benchmark::State& state)
{
    choose(state);
    const std::string s = plain_text();
    for (auto _ : state)
        benchmark::DoNotOptimize(SimdStrings__visibleWidthLatin1ExcludingANSI(bytes(s), s.size()));
    finish(state, s.size());
}
BENCHMARK(BM_visibleWidthLatin1ExcludingANSIPlain)->Arg(0)->Arg(1);

void BM_visibleWidthOfCommonUTF16Prefix(benchmark::State& state)
{
    choose(state);
    std::u16string s;
    // The limit is in bytes and a char16_t takes two, hence half as many units here and the
    // doubling in the call to finish.
    while (s.size() < size / 2)
        s += u"Grüße, 世界! Καλημέρα κόσμε, こんにちは ";
    for (auto _ : state) {
        uint64_t width = 0;
        benchmark::DoNotOptimize(SimdStrings__visibleWidthOfCommonUTF16Prefix(s.data(), s.size(), &width));
        benchmark::DoNotOptimize(width);
    }
    finish(state, s.size() * 2);
}
BENCHMARK(BM_visibleWidthOfCommonUTF16Prefix)->Arg(0)->Arg(1);

// A long mixed UTF-8 text: ASCII with colour codes, accented Latin, CJK and emoji.
void BM_stringWidthUtf8Mixed(benchmark::State& state)
{
    choose(state);
    std::string s;
    while (s.size() < size)
        s += "\x1b[1mbuild\x1b[0m finished: caf\xc3\xa9 \xe4\xb8\x96\xe7\x95\x8c \xf0\x9f\x98\x80 "
             "plain ascii words that make up most of a log line, 123 ms\n";
    // Kept outside the loop so that the last result can be reported as a counter, where a
    // difference between the two targets would show.
    uint64_t width = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(width = terminal_width::string_width_utf8(bytes(s), s.size()));
    state.counters["columns"] = static_cast<double>(width);
    finish(state, s.size());
}
BENCHMARK(BM_stringWidthUtf8Mixed)->Arg(0)->Arg(1);

} // namespace
