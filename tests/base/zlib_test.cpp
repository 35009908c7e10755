/*
 * Runs generated data through the in-memory compressor and decompressor, covering round trips,
 * header detection, damaged and truncated input, the output limit and refused options. The
 * compress and decompress helpers set up a stream over an input span and an output list, run it to
 * its end in one call and return the status. Tests that need the stream's state, a second call or
 * more input hold the decompressor themselves. Inputs are passed as views, so the strings and
 * lists behind them stay alive for as long as a stream reads them.
 */
#include "base/zlib_helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <zlib.h>

namespace kiv {
namespace {

// A view, not a copy: it holds while the list lives and its storage stays in place.
std::span<const uint8_t> span_of(const ByteList& list)
{
    return {reinterpret_cast<const uint8_t*>(list.data()), list.size()};
}

std::span<const uint8_t> span_of(const std::string& text)
{
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The kind of data switches with each 4096 bytes of output. A sample of 3,000 bytes is therefore
// all text, while one of 10,000 has text, then noise from about 4096 to 8192, then text again. The
// fixed seed makes equal sizes give equal samples.
std::string sample(size_t size)
{
    // Half text-like (compressible), half pseudo-random (not).
    std::string data;
    data.reserve(size);
    uint32_t seed = 12345;
    while (data.size() < size) {
        seed = seed * 1103515245 + 12345;
        if ((data.size() / 4096) % 2 == 0)
            data += "line " + std::to_string(data.size()) + "\n";
        else
            data.push_back(static_cast<char>(seed >> 16));
    }
    // The last "line N" can run past the requested size, so the excess is cut off.
    data.resize(size);
    return data;
}

ZlibStatus compress(const std::string& input, ByteList& output, bool gzip)
{
    ZlibOptions options;
    // Set explicitly because the default in ZlibOptions is meant for inflating and is refused by
    // the compressor.
    options.window_bits = 15;
    options.gzip = gzip;
    auto compressor = ZlibCompressor::init(span_of(input), output, options);
    if (!compressor)
        return ZlibStatus::failed;
    return (*compressor)->finish();
}

ZlibStatus decompress(std::span<const uint8_t> input, ByteList& output, int32_t window_bits, bool input_complete = true)
{
    ZlibOptions options;
    options.window_bits = window_bits;
    auto decompressor = ZlibDecompressor::init(input, output, options);
    // Reported as out_of_memory so that a test expecting failed from the stream itself cannot pass
    // because init refused.
    if (!decompressor)
        return ZlibStatus::out_of_memory;
    return (*decompressor)->read_all(input_complete);
}

TEST(Zlib, RoundTripsInEveryFraming)
{
    struct Framing {
        const char* name;
        bool gzip;
        // In zlib's convention 47 is 32 + 15, a 15-bit window with gzip or zlib headers detected;
        // 31 is 16 + 15, gzip alone; a negative value means raw deflate with no header.
        int32_t inflate_window_bits;
    } framings[] = {
        {"gzip, detected", true, 47},
        {"gzip, explicit", true, 31},
        {"raw deflate", false, -15},
    };
    for (size_t size : {size_t(0), size_t(1), size_t(100), size_t(1) << 20}) {
        std::string input = sample(size);
        for (const Framing& framing : framings) {
            SCOPED_TRACE(testing::Message() << framing.name << ", " << size << " bytes");
            ByteList compressed;
            ASSERT_EQ(compress(input, compressed, framing.gzip), ZlibStatus::finished);
            if (framing.gzip) {
                // A gzip member has a 10-byte header and an 8-byte trailer, so even empty input
                // gives at least 18 bytes, starting with the magic pair 1f 8b.
                ASSERT_GE(compressed.size(), 18u);
                EXPECT_EQ(static_cast<uint8_t>(compressed[0]), 0x1f);
                EXPECT_EQ(static_cast<uint8_t>(compressed[1]), 0x8b);
            }
            ByteList restored;
            ASSERT_EQ(decompress(span_of(compressed), restored, framing.inflate_window_bits), ZlibStatus::finished);
            ASSERT_EQ(restored.size(), input.size());
            // Comparing inside EXPECT_TRUE keeps a mismatch from printing up to a megabyte of
            // data.
            EXPECT_TRUE(restored.view() == input);
        }
    }
}

TEST(Zlib, InflatesZlibStreamsWithHeaderDetection)
{
    std::string input = sample(50'000);
    std::vector<uint8_t> compressed(compressBound(input.size()));
    // Holds the buffer's capacity going in and the bytes written coming out, so the stream below
    // is cut to this length and not to the vector's.
    uLongf compressed_size = compressed.size();
    ASSERT_EQ(compress2(compressed.data(), &compressed_size, reinterpret_cast<const Bytef*>(input.data()),
                        input.size(), 9),
              Z_OK);
    ByteList restored;
    ASSERT_EQ(decompress({compressed.data(), compressed_size}, restored, 47), ZlibStatus::finished);
    EXPECT_TRUE(restored.view() == input);
}

TEST(Zlib, CorruptInputFails)
{
    std::string input = sample(10'000);
    ByteList compressed;
    ASSERT_EQ(compress(input, compressed, true), ZlibStatus::finished);
    std::string corrupt(compressed.view());
    // Both bytes lie past the fixed ten-byte gzip header, so the magic stays intact and the stream
    // is still recognised as gzip.
    corrupt[20] ^= 0x55;
    corrupt[21] ^= 0xAA;

    std::string garbage = "this is not a compressed stream at all";
    for (const std::string* bad : {&corrupt, &garbage}) {
        ByteList output;
        ZlibOptions options;
        // Init succeeds for both inputs, as the fault appears when the stream is read. The garbage
        // starts with "th", which is neither the gzip magic nor a valid zlib header: 0x7468 is not
        // a multiple of 31.
        auto decompressor = ZlibDecompressor::init(span_of(*bad), output, options);
        ASSERT_TRUE(decompressor.has_value());
        EXPECT_EQ((*decompressor)->read_all(true), ZlibStatus::failed);
        EXPECT_EQ((*decompressor)->state(), ZlibState::failed);
        // A failed stream is not run again.
        EXPECT_EQ((*decompressor)->read_all(true), ZlibStatus::finished);
    }
}

TEST(Zlib, TruncatedGzipNeedsMoreInputUntilComplete)
{
    std::string input = sample(20'000);
    ByteList compressed;
    ASSERT_EQ(compress(input, compressed, true), ZlibStatus::finished);
    std::span<const uint8_t> whole = span_of(compressed);
    std::span<const uint8_t> head = whole.first(whole.size() / 2);

    ByteList output;
    // The same half stream fails when declared complete, but asks for more input below when it is
    // not.
    EXPECT_EQ(decompress(head, output, 47, /*input_complete*/ true), ZlibStatus::failed);

    ByteList resumed;
    ZlibOptions options;
    auto decompressor = ZlibDecompressor::init(head, resumed, options);
    ASSERT_TRUE(decompressor.has_value());
    EXPECT_EQ((*decompressor)->read_all(false), ZlibStatus::more_input_needed);
    EXPECT_NE((*decompressor)->state(), ZlibState::failed);
    size_t produced_so_far = resumed.size();
    EXPECT_GT(produced_so_far, 0u);
    // What has been written before the pause must already be an exact prefix of the original.
    EXPECT_EQ(resumed.view(), std::string_view(input).substr(0, produced_so_far));

    (*decompressor)->set_input(whole.subspan(head.size()));
    // The second input holds just the remaining bytes. The decompressor carries its state across
    // the two spans and goes on after what is already in the output.
    EXPECT_EQ((*decompressor)->read_all(true), ZlibStatus::finished);
    EXPECT_TRUE(resumed.view() == input);
}

TEST(Zlib, ReadAllAfterFinishingChangesNothing)
{
    std::string input = sample(3'000);
    ByteList compressed;
    ASSERT_EQ(compress(input, compressed, true), ZlibStatus::finished);
    ByteList output;
    ZlibOptions options;
    auto decompressor = ZlibDecompressor::init(span_of(compressed), output, options);
    ASSERT_TRUE(decompressor.has_value());
    ASSERT_EQ((*decompressor)->read_all(true), ZlibStatus::finished);
    EXPECT_EQ((*decompressor)->state(), ZlibState::finished);
    // Copied before the second call, so that any change to the contents or length shows in the
    // comparison.
    std::string first(output.view());
    EXPECT_EQ((*decompressor)->read_all(true), ZlibStatus::finished);
    EXPECT_EQ(output.view(), first);
}

TEST(Zlib, OutputLimitFailsTheStream)
{
    std::string input = sample(100'000);
    ByteList compressed;
    ASSERT_EQ(compress(input, compressed, false), ZlibStatus::finished);
    ByteList output;
    ZlibOptions options;
    options.window_bits = -15;
    auto decompressor = ZlibDecompressor::init(span_of(compressed), output, options);
    ASSERT_TRUE(decompressor.has_value());
    (*decompressor)->output_limit = 10'000;
    EXPECT_EQ((*decompressor)->read_all(true), ZlibStatus::failed);
    // Failing at the limit keeps what was written: exactly 10,000 bytes, and they match the start
    // of the input.
    EXPECT_EQ(output.size(), 10'000u);
    EXPECT_EQ(output.view(), std::string_view(input).substr(0, 10'000));
}

TEST(Zlib, InvalidOptionsFailInit)
{
    std::string input = "abc";
    ByteList output;
    ZlibOptions inflate_options;
    inflate_options.window_bits = 99;
    auto decompressor = ZlibDecompressor::init(span_of(input), output, inflate_options);
    ASSERT_FALSE(decompressor.has_value());
    EXPECT_EQ(decompressor.error(), ZlibInitError::invalid_arguments);

    ZlibOptions deflate_options; // the inflate default of 47 is no deflate window
    deflate_options.gzip = true;
    auto compressor = ZlibCompressor::init(span_of(input), output, deflate_options);
    ASSERT_FALSE(compressor.has_value());
    EXPECT_EQ(compressor.error(), ZlibInitError::invalid_arguments);

    // With the window now valid, the level is what init refuses; zlib takes 0 to 9, or -1 for its
    // default.
    deflate_options.window_bits = 15;
    deflate_options.level = 42;
    EXPECT_FALSE(ZlibCompressor::init(span_of(input), output, deflate_options).has_value());
}

} // namespace
} // namespace kiv
