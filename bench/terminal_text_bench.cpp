// Column width, escape removal, slicing and wrapping of styled terminal text.
#include "base/terminal_text.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// Each round adds 50 UTF-16 units, so the result has 64 * 50 = 3,200. The mix holds colour
// escapes, an accented letter, double-width CJK, and emoji made of surrogate pairs, one with a
// skin tone and one joined by U+200D, so a unit count is far from a column count.
std::u16string styled_mixed_text()
{
    std::u16string out;
    for (int i = 0; i < 64; i++)
        out += u"\x1b[1;31mwarning\x1b[0m caf\u00E9 \u4E00\u4E8C \U0001F44D\U0001F3FD \U0001F468\u200D\U0001F469 plain words ";
    return out;
}

// 128 copies of a 44-unit phrase give 5,632 units with no escape and no wide character, as a
// contrast to the styled input.
std::u16string ascii_text()
{
    std::u16string out;
    for (int i = 0; i < 128; i++)
        out += u"the quick brown fox jumps over the lazy dog ";
    return out;
}

void BM_StringWidthUtf16Styled(benchmark::State& state)
{
    const std::u16string text = styled_mixed_text();
    for (auto _ : state)
        benchmark::DoNotOptimize(kiv::stringWidthUtf16(text.data(), text.size(), true, false));
    // size() counts UTF-16 units of two bytes, hence the factor 2.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size() * 2));
}
BENCHMARK(BM_StringWidthUtf16Styled);

void BM_StringWidthUtf16Ascii(benchmark::State& state)
{
    const std::u16string text = ascii_text();
    for (auto _ : state)
        benchmark::DoNotOptimize(kiv::stringWidthUtf16(text.data(), text.size(), true, false));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size() * 2));
}
BENCHMARK(BM_StringWidthUtf16Ascii);

void BM_StripEscapeSequences(benchmark::State& state)
{
    const std::u16string text = styled_mixed_text();
    // The callee gets a bare pointer without a capacity, so the buffer must be large enough
    // beforehand. Removing sequences cannot need more units than the input has.
    std::u16string out(text.size(), u'\0');
    for (auto _ : state)
        benchmark::DoNotOptimize(kiv::ANSI::stripEscapeSequences(text.data(), text.size(), out.data()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size() * 2));
}
BENCHMARK(BM_StripEscapeSequences);

void BM_SliceAnsiStyled(benchmark::State& state)
{
    const std::u16string text = styled_mixed_text();
    // Declared outside the loop so that later rounds can reuse its storage.
    std::u16string out;
    for (auto _ : state) {
        kiv::sliceAnsi(text.data(), text.size(), 100, 900, {}, false, out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_SliceAnsiStyled);

void BM_WrapAnsiStyled(benchmark::State& state)
{
    const std::u16string text = styled_mixed_text();
    std::vector<char16_t> out;
    for (auto _ : state) {
        kiv::wrapAnsi(text.data(), text.size(), 40, {}, out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_WrapAnsiStyled);

} // namespace
