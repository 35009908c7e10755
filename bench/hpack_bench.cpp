// HPACK encode and decode of a typical browser request header block (ten fields), through the C-ABI
// codec that the HTTP/2 layers call: the first block of a connection (literals, Huffman, table
// inserts) and later blocks (mostly dynamic-table references).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "proto/h2/hpack_codec.h"

namespace {

using namespace kiv;

// Times both directions of the codec over one fixed field list. encode_block writes the list into
// a caller's buffer and decode_block walks such bytes back into fields, each advancing by the byte
// count the codec returns. The benchmarks differ in what the codec's dynamic table holds when
// timing starts, so each one decides which codec object lives across iterations and which blocks
// pass through it first. A decoder must see the encoder's blocks in the order they were made, or
// later references have no entries to point to.
const std::pair<std::string_view, std::string_view> request[] = {
    {":method", "GET"},
    {":scheme", "https"},
    {":authority", "www.example.com"},
    {":path", "/api/v1/items?id=12345&sort=desc"},
    {"user-agent", "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36"},
    {"accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"},
    {"accept-encoding", "gzip, deflate, br"},
    {"accept-language", "en-US,en;q=0.9"},
    {"cookie", "session=abc123def456; theme=dark"},
    {"cache-control", "no-cache"},
};

// The caller owns the codec and must hand it to hpack_codec_destroy. Encoders and decoders both
// come from here, so their settings match.
HpackCodec* new_codec() { return hpack_codec_create(std::malloc, std::free, 4096); }

// Writes the fields back to back, with `at` as the offset of the next one, and returns the block
// length. The buffer is not grown here: out.size() is passed as the capacity, so callers size it
// first. An empty path keeps the listed value.
size_t encode_block(HpackCodec* codec, std::vector<uint8_t>& out, std::string_view path = {})
{
    size_t at = 0;
    for (auto [name, value] : request) {
        if (!path.empty() && name == ":path")
            value = path;
        size_t n = hpack_codec_encode(codec, reinterpret_cast<const uint8_t*>(name.data()), name.size(),
            reinterpret_cast<const uint8_t*>(value.data()), value.size(), false, out.data(), out.size(), at);
        // Zero is taken as failure: an encoded field needs at least one byte. Aborting keeps a
        // truncated block out of the figures.
        if (n == 0)
            std::abort();
        at += n;
    }
    return at;
}

// Returns the sum of the value lengths, which gives callers a result that depends on every decoded
// field. An empty block returns 0 without calling the codec.
size_t decode_block(HpackCodec* codec, const std::vector<uint8_t>& block)
{
    size_t at = 0;
    size_t total = 0;
    HpackDecodedField field;
    while (at < block.size()) {
        size_t n = hpack_codec_decode(codec, block.data() + at, block.size() - at, &field);
        // Without this check a zero would leave `at` unchanged and the loop would not end.
        if (n == 0)
            std::abort();
        at += n;
        total += field.value_len;
    }
    return total;
}

void BM_HpackEncodeFirstBlock(benchmark::State& state)
{
    std::vector<uint8_t> out(4096);
    for (auto _ : state) {
        // Created inside the loop so that each iteration starts with an empty table; one codec
        // kept across iterations would measure repeated blocks instead.
        HpackCodec* codec = new_codec();
        benchmark::DoNotOptimize(encode_block(codec, out));
        hpack_codec_destroy(codec);
    }
    state.SetLabel("includes codec create/destroy");
}

void BM_HpackEncodeRepeatedBlock(benchmark::State& state)
{
    std::vector<uint8_t> out(4096);
    HpackCodec* codec = new_codec();
    // Untimed first block, which fills the table the timed blocks refer to.
    encode_block(codec, out);
    for (auto _ : state)
        benchmark::DoNotOptimize(encode_block(codec, out));
    state.SetLabel(std::to_string(encode_block(codec, out)) + " bytes");
    hpack_codec_destroy(codec);
}

// Later requests of a page load: the same fields but a new path each time (one literal).
void BM_HpackEncodeBlockNewPath(benchmark::State& state)
{
    std::vector<uint8_t> out(4096);
    HpackCodec* codec = new_codec();
    encode_block(codec, out);
    std::string path = "/assets/chunk-000000.js";
    unsigned counter = 0;
    for (auto _ : state) {
        unsigned n = ++counter;
        // Writes the counter into the six digits at indexes 14 to 19, last digit first: 123 gives
        // chunk-000123. The length stays the same, and after 999999 the digits start again at
        // 000000.
        for (size_t i = 19; i >= 14; --i, n /= 10)
            path[i] = static_cast<char>('0' + n % 10);
        benchmark::DoNotOptimize(encode_block(codec, out, path));
    }
    hpack_codec_destroy(codec);
}

// The first block's bytes decoded again and again: Huffman strings and table inserts each time.
void BM_HpackDecodeFirstBlock(benchmark::State& state)
{
    std::vector<uint8_t> out(4096);
    HpackCodec* encoder = new_codec();
    // The block is encoded into the full buffer before resize cuts it to the returned length;
    // decode_block takes size() as the end of the block.
    out.resize(encode_block(encoder, out));
    hpack_codec_destroy(encoder);
    HpackCodec* codec = new_codec();
    for (auto _ : state)
        benchmark::DoNotOptimize(decode_block(codec, out));
    state.SetLabel(std::to_string(out.size()) + " bytes");
    hpack_codec_destroy(codec);
}

void BM_HpackDecodeRepeatedBlock(benchmark::State& state)
{
    std::vector<uint8_t> first(4096), repeated(4096);
    HpackCodec* encoder = new_codec();
    first.resize(encode_block(encoder, first));
    // The same encoder has already produced the first block, so this one can use the table entries
    // made there.
    repeated.resize(encode_block(encoder, repeated));
    hpack_codec_destroy(encoder);
    HpackCodec* codec = new_codec();
    // Must come before the loop: the repeated block refers to entries that this decode inserts.
    decode_block(codec, first);
    for (auto _ : state)
        benchmark::DoNotOptimize(decode_block(codec, repeated));
    state.SetLabel(std::to_string(repeated.size()) + " bytes");
    hpack_codec_destroy(codec);
}

BENCHMARK(BM_HpackEncodeFirstBlock);
BENCHMARK(BM_HpackEncodeRepeatedBlock);
BENCHMARK(BM_HpackEncodeBlockNewPath);
BENCHMARK(BM_HpackDecodeFirstBlock);
BENCHMARK(BM_HpackDecodeRepeatedBlock);

}
