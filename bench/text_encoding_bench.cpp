/*
 * Times legacy decoding, high-bit stripping, identifier tests and percent-decoding on fixed
 * inputs. Each benchmark builds its input, and where needed its output buffer, before the timed
 * loop, so the loop holds just the calls and the guard that keeps their results alive. The two
 * byte-wise conversions share one generated text and run at three sizes, from a few bytes to 1
 * MiB.
 */
#include "base/text_encoding.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace kiv;

// Mostly ASCII with a non-ASCII byte every 200 bytes: the common shape of legacy-encoded text.
std::string mostly_ascii(size_t size)
{
    std::string text;
    text.reserve(size);
    // The high byte falls on indexes 199, 399 and so on, so 16 bytes are pure ASCII while 4096
    // contain 20 high bytes. In windows-1252, 0x93 is U+201C, so widening the byte alone would
    // give the wrong character.
    for (size_t i = 0; i < size; ++i)
        text.push_back(i % 200 == 199 ? '\x93' : static_cast<char>('a' + i % 26));
    return text;
}

void BM_windows1252_to_utf16(benchmark::State& state)
{
    std::string input = mostly_ascii(static_cast<size_t>(state.range(0)));
    // Each windows-1252 byte becomes one UTF-16 unit, so equal lengths suffice.
    std::vector<char16_t> output(input.size());
    for (auto _ : state) {
        auto result = windows1252_to_utf16(output.data(), output.size(), reinterpret_cast<const uint8_t*>(input.data()),
                                           input.size());
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_windows1252_to_utf16)->Arg(16)->Arg(4096)->Arg(1 << 20);

void BM_ascii_strip_high_bit(benchmark::State& state)
{
    std::string input = mostly_ascii(static_cast<size_t>(state.range(0)));
    std::vector<uint8_t> output(input.size());
    for (auto _ : state) {
        ascii_strip_high_bit(output.data(), output.size(), reinterpret_cast<const uint8_t*>(input.data()), input.size());
        benchmark::DoNotOptimize(output.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ascii_strip_high_bit)->Arg(16)->Arg(4096)->Arg(1 << 20);

void BM_not_an_identifier(benchmark::State& state)
{
    const std::string keys[] = {"name", "camelCaseProperty", "with-dash", "caf\xC3\xA9", "_private$", "0start"};
    for (auto _ : state) {
        for (const std::string& key : keys)
            benchmark::DoNotOptimize(
                strings::not_an_identifier(reinterpret_cast<const uint8_t*>(key.data()), key.size()));
    }
    // The 6 must match the number of keys above, or the rate per key is wrong.
    state.SetItemsProcessed(state.iterations() * 6);
}
BENCHMARK(BM_not_an_identifier);

void BM_percent_decode(benchmark::State& state)
{
    std::string input;
    // Each 20-byte piece stands for 10 UTF-16 units: its last three escapes together form one
    // character, U+20AC.
    for (int i = 0; i < 100; ++i)
        input += "name%20with%E2%82%AC";
    std::u16string output;
    for (auto _ : state) {
        percent_decode_to_utf16(reinterpret_cast<const uint8_t*>(input.data()), input.size(), output);
        benchmark::DoNotOptimize(output.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(input.size()));
}
BENCHMARK(BM_percent_decode);

} // namespace
