// Escaping writers and hash functions over short and long inputs.

#include <benchmark/benchmark.h>

#include <string>

#include "base/escape_writers.h"
#include "base/hash_functions.h"
#include "base/identifier.h"
#include "base/text_helpers.h"
#include "base/wyhash.h"

using namespace kiv;

namespace {

// Repeats a 59-byte ASCII phrase until it reaches n, then cuts to exactly n: for 64, two copies
// make 118 bytes and 54 are dropped. Being ASCII, the text stays valid UTF-8 wherever the cut
// falls. It has single quotes but no double quote, backslash or control character.
std::string plain_text(size_t n)
{
    std::string s;
    while (s.size() < n)
        s += "import { readFile } from 'node:fs/promises'; const x = 42; ";
    s.resize(n);
    return s;
}

// The phrase is 32 bytes and holds double quotes, a newline, a tab, a backslash, a two-byte letter
// and U+2028, the line separator. At 4096 exactly 128 copies fit and nothing is cut; a size that
// is not a multiple of 32 could end inside a multi-byte character.
std::string escaped_text(size_t n)
{
    std::string s;
    while (s.size() < n)
        s += "line \"one\"\n\ttab\\slash caf\xC3\xA9 \xE2\x80\xA8 ";
    s.resize(n);
    return s;
}

// A sink that only counts bytes.
struct CountingSink final : fmt::Sink {
    size_t bytes = 0;
    bool write(std::string_view b) override
    {
        bytes += b.size();
        // Reports success without storing anything, so the timing leaves out the cost of an output
        // buffer.
        return true;
    }
};

void BM_JsonStringPlain(benchmark::State& state)
{
    const std::string text = plain_text(state.range(0));
    for (auto _ : state) {
        // A new sink in each round starts the count at zero, and using the count afterwards keeps
        // the writes from being optimised away.
        CountingSink sink;
        fmt::write_json_string(text, sink, fmt::TextEncoding::utf8);
        benchmark::DoNotOptimize(sink.bytes);
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_JsonStringPlain)->Arg(64)->Arg(4096);

void BM_JsonStringEscaped(benchmark::State& state)
{
    const std::string text = escaped_text(state.range(0));
    for (auto _ : state) {
        CountingSink sink;
        fmt::write_json_string(text, sink, fmt::TextEncoding::utf8);
        benchmark::DoNotOptimize(sink.bytes);
    }
    // The rate is in input bytes; the escaped output is longer.
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_JsonStringEscaped)->Arg(4096);

void BM_JsStringPlain(benchmark::State& state)
{
    const std::string text = plain_text(state.range(0));
    ByteList out;
    for (auto _ : state) {
        // The list outlives the rounds, so it is emptied first and each round starts from the same
        // state.
        out.clear();
        fmt::write_js_string(text, out, '"', false, fmt::TextEncoding::utf8);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_JsStringPlain)->Arg(64)->Arg(4096);

void BM_JsStringEscaped(benchmark::State& state)
{
    const std::string text = escaped_text(state.range(0));
    ByteList out;
    for (auto _ : state) {
        out.clear();
        fmt::write_js_string(text, out, '"', false, fmt::TextEncoding::utf8);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_JsStringEscaped)->Arg(4096);

// Uses the same text and size as BM_JsStringEscaped, so the times of the two writers can be
// compared directly.
void BM_JsStringLiteralEscaped(benchmark::State& state)
{
    const std::string text = escaped_text(state.range(0));
    ByteList out;
    for (auto _ : state) {
        out.clear();
        strings::write_js_string_literal(text, out, false);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_JsStringLiteralEscaped)->Arg(4096);

// Same input and sink as BM_JsonStringEscaped, which makes the two comparable.
void BM_AnnotationText(benchmark::State& state)
{
    const std::string text = escaped_text(state.range(0));
    for (auto _ : state) {
        CountingSink sink;
        fmt::write_annotation_text(sink, text);
        benchmark::DoNotOptimize(sink.bytes);
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_AnnotationText)->Arg(4096);

void BM_IsIdentifier(benchmark::State& state)
{
    // A valid name of 19 characters, with no bad character at which a scan could stop early.
    const std::string name = "someVariableName_42";
    for (auto _ : state)
        benchmark::DoNotOptimize(is_identifier(name));
}
BENCHMARK(BM_IsIdentifier);

// F is the type of the lambda itself, so the compiler can inline the call and little but the hash
// is timed. The template also lets results of different widths share one loop.
template<typename F>
void hash_bench(benchmark::State& state, F f)
{
    const std::string text = plain_text(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(f(text));
    state.SetBytesProcessed(state.iterations() * text.size());
}

void BM_Wyhash(benchmark::State& s) { hash_bench(s, [](std::string_view t) { return Wyhash::hash(t); }); }
// Takes its leading 0 before the text, while the murmur functions below take theirs after it.
void BM_WyhashFinal(benchmark::State& s) { hash_bench(s, [](std::string_view t) { return Wyhash::one_shot(0, t); }); }
void BM_Murmur2(benchmark::State& s) { hash_bench(s, [](std::string_view t) { return hash::murmur2_32(t, 0); }); }
void BM_Murmur3(benchmark::State& s) { hash_bench(s, [](std::string_view t) { return hash::murmur3_32(t, 0); }); }
void BM_Murmur64a(benchmark::State& s) { hash_bench(s, [](std::string_view t) { return hash::murmur64a(t, 0); }); }
void BM_City32(benchmark::State& s) { hash_bench(s, [](std::string_view t) { return hash::city_hash32(t); }); }
void BM_City64(benchmark::State& s) { hash_bench(s, [](std::string_view t) { return hash::city_hash64(t); }); }
void BM_Rapidhash(benchmark::State& s) { hash_bench(s, [](std::string_view t) { return hash::rapidhash(0, t); }); }
// Adler-32 starts from 1, not 0: by its definition the single byte 'a' (97) makes both halves 98,
// giving 0x00620062.
void BM_Adler32(benchmark::State& s) { hash_bench(s, [](std::string_view t) { return hash::adler32(1, t); }); }
void BM_Xxhash64(benchmark::State& s) { hash_bench(s, [](std::string_view t) { return hash::xxhash64(0, t); }); }
void BM_Xxhash3(benchmark::State& s) { hash_bench(s, [](std::string_view t) { return hash::xxhash3(0, t); }); }

// 16 bytes mostly shows the fixed cost of a call, 65536 the throughput, and 256 the range between.
BENCHMARK(BM_Wyhash)->Arg(16)->Arg(256)->Arg(65536);
BENCHMARK(BM_WyhashFinal)->Arg(16)->Arg(256)->Arg(65536);
BENCHMARK(BM_Murmur2)->Arg(16)->Arg(65536);
BENCHMARK(BM_Murmur3)->Arg(16)->Arg(65536);
BENCHMARK(BM_Murmur64a)->Arg(16)->Arg(65536);
BENCHMARK(BM_City32)->Arg(16)->Arg(65536);
BENCHMARK(BM_City64)->Arg(16)->Arg(65536);
BENCHMARK(BM_Rapidhash)->Arg(16)->Arg(256)->Arg(65536);
BENCHMARK(BM_Adler32)->Arg(65536);
BENCHMARK(BM_Xxhash64)->Arg(16)->Arg(65536);
BENCHMARK(BM_Xxhash3)->Arg(16)->Arg(65536);

} // namespace
