// Colour parsing and printing: one text of every notation read and printed back (plain and for
// old targets with fallbacks), and the conversion of a wide-gamut colour into 8-bit sRGB.

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "base/arena.h"
#include "css/color/css_color.h"

namespace {

using namespace kiv;
using namespace kiv::css;

// Sends sixteen colour texts through parsing, fallback extraction and printing, once without
// targets and once for old browsers, and times a wide-gamut conversion on its own. Both parsing
// benchmarks share parse_and_print, so the gap between them is what the targets add. The result of
// a parse is used without a check, so each text in this list has to be valid.
constexpr std::string_view colors[] = {
    "red", "#123456", "#12345678", "rgb(255 128 0 / 50%)", "rgba(18, 52, 86, 0.47)", "hsl(210 40% 96%)",
    "hwb(200 30% 40%)", "lab(52.2345% 40.1645 59.9971 / .5)", "lch(52.2345% 72.2 56.2)", "oklab(59.686% 0.1009 0.1192)",
    "oklch(60% 0.1 200)", "color(display-p3 0.928 0.322 0.203 / 0.8)", "color-mix(in oklch, red, blue)",
    "rgb(from #123456 b g r)", "light-dark(#000, #fff)", "currentcolor",
};

void parse_and_print(benchmark::State& state, const Targets& targets)
{
    std::string out;
    // Reserved once and only cleared later, so growth of the output string stays out of the timing
    // as long as the text fits.
    out.reserve(256);
    Arena arena;
    size_t items = 0;
    for (auto _ : state) {
        for (std::string_view text : colors) {
            ParserInput input(text, arena.allocator());
            Parser parser(input);
            auto color = CssColor::parse(parser);
            out.clear();
            StringSink sink(out);
            Printer printer(sink, true);
            // Fallbacks are taken and printed before the colour itself, the order a style sheet
            // needs: the last declaration a browser understands wins.
            ColorFallbacks fallbacks = color->take_fallbacks(targets);
            for (uint8_t i = 0; i < fallbacks.count; i++)
                (void)fallbacks.colors[i].to_css(printer, targets);
            (void)color->to_css(printer, targets);
            benchmark::DoNotOptimize(out.data());
            // Counts source texts, 16 per pass, however many fallbacks each one prints.
            items++;
        }
    }
    state.SetItemsProcessed(int64_t(items));
}

void BM_ColorParsePrint(benchmark::State& state) { parse_and_print(state, {}); }
BENCHMARK(BM_ColorParsePrint);

void BM_ColorParsePrintOldTargets(benchmark::State& state)
{
    Targets targets;
    // The optional must hold a value before the two lines below index into it.
    targets.browsers = Browsers {};
    (*targets.browsers)[Browser::chrome] = browser_version(60);
    (*targets.browsers)[Browser::safari] = browser_version(11);
    parse_and_print(state, targets);
}
BENCHMARK(BM_ColorParsePrintOldTargets);

void BM_WideGamutToBytes(benchmark::State& state)
{
    // Full Display P3 red lies outside sRGB, with a red channel above 1 and green and blue below
    // 0, so the conversion to bytes meets out-of-range channels.
    CssColor color = CssColor::predefined(PredefinedSpace::display_p3, {1, 0, 0, 1});
    for (auto _ : state)
        benchmark::DoNotOptimize(RGBA::from_float_srgb(*color.to_srgb()));
}
BENCHMARK(BM_WideGamutToBytes);

}
