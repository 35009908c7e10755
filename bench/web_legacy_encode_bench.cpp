// Encoding text in each legacy encoding: about 1 MB of characters the encoding can write, made by
// decoding byte pairs the encoding defines (CJK) or its high bytes (single-byte), mixed with ASCII
// the way real text is. The first use builds an encoding's index, outside the timed loop. No
// side-by-side figure exists: node has no encoder for these encodings.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "web/text_codec.h"

namespace {

using namespace kiv::text_codec;

// Pseudo-random but fixed, so every run encodes the same text.
uint32_t next(uint32_t& seed)
{
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
}

// Characters of the encoding, one ASCII run of about four characters after every `wide` of them.
std::u16string sample_text(Encoding encoding, size_t characters)
{
    uint32_t seed = 7;
    std::u16string text;
    text.reserve(characters + 16);
    const char16_t* single = single_byte_table(encoding);
    while (text.size() < characters) {
        std::u16string piece;
        if (single) {
            const char16_t unit = single[next(seed) % 128];
            if (unit != 0xFFFD)
                piece = std::u16string(1, unit);
        } else {
            // Lead bytes from 0xA4 on: Big5 writes nothing from the ones before.
            uint8_t pair[4] = {uint8_t(0xA4 + next(seed) % 0x5A), uint8_t(0xA1 + next(seed) % 0x5E)};
            size_t length = 2;
            if (encoding == Encoding::iso2022_jp) {
                // Two bytes of JIS X 0208 in its escape.
                const uint8_t jis[] = {0x1B, 0x24, 0x42, uint8_t(0x30 + next(seed) % 0x40), uint8_t(0x21 + next(seed) % 0x5E)};
                LegacyDecoder decoder(encoding);
                bool error = false;
                piece = decoder.decode(jis, true, false, error);
                if (error)
                    piece.clear();
                length = 0;
            } else if (encoding == Encoding::euc_jp || encoding == Encoding::shift_jis) {
                pair[0] = encoding == Encoding::euc_jp ? uint8_t(0xB0 + next(seed) % 0x40) : uint8_t(0x88 + next(seed) % 0x17);
                pair[1] = encoding == Encoding::euc_jp ? uint8_t(0xA1 + next(seed) % 0x5E) : uint8_t(0x40 + next(seed) % 0x3F);
            }
            if (length) {
                LegacyDecoder decoder(encoding);
                bool error = false;
                piece = decoder.decode(std::span(pair, length), true, false, error);
                if (error)
                    piece.clear();
            }
        }
        text += piece;
        if (next(seed) % 3 == 0)
            text += u"ab, ";
    }
    return text;
}

void run(benchmark::State& state, Encoding encoding)
{
    const std::u16string text = sample_text(encoding, 1 << 20);
    std::vector<uint8_t> out;
    encode(encoding, text, UnencodableMode::numeric_entity, out);
    for (auto _ : state) {
        out.clear();
        encode(encoding, text, UnencodableMode::numeric_entity, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}

void BM_EncodeShiftJis(benchmark::State& state) { run(state, Encoding::shift_jis); }
void BM_EncodeEucJp(benchmark::State& state) { run(state, Encoding::euc_jp); }
void BM_EncodeIso2022Jp(benchmark::State& state) { run(state, Encoding::iso2022_jp); }
void BM_EncodeEucKr(benchmark::State& state) { run(state, Encoding::euc_kr); }
void BM_EncodeBig5(benchmark::State& state) { run(state, Encoding::big5); }
void BM_EncodeGbk(benchmark::State& state) { run(state, Encoding::gbk); }
void BM_EncodeGb18030(benchmark::State& state) { run(state, Encoding::gb18030); }
void BM_EncodeWindows1253(benchmark::State& state) { run(state, Encoding::windows1253); }
void BM_EncodeKoi8U(benchmark::State& state) { run(state, Encoding::koi8_u); }
BENCHMARK(BM_EncodeShiftJis)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeEucJp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeIso2022Jp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeEucKr)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeBig5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeGbk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeGb18030)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeWindows1253)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeKoi8U)->Unit(benchmark::kMillisecond);

// Text with no bytes in the encoding: every character becomes a reference.
void BM_EncodeUnencodable(benchmark::State& state)
{
    const std::u16string text = sample_text(Encoding::euc_kr, 1 << 18);
    std::vector<uint8_t> out;
    for (auto _ : state) {
        out.clear();
        encode(Encoding::iso8859_7, text, UnencodableMode::url_escaped_numeric_entity, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_EncodeUnencodable)->Unit(benchmark::kMillisecond);

} // namespace
