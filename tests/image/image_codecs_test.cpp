// Sniffing, the codecs, the built-in decoders and hostile inputs.

#include "image/image_codecs.h"
#include "image/image_pipeline.h"
#include "image_test_support.h"

#include <gtest/gtest.h>

#include <cstring>

#include <zlib.h>

namespace kiv::image {
namespace {

using namespace testing;
using Bytes = testing::Bytes;

// Checks that image formats are told apart by their first bytes and that known files decode to the
// expected RGBA pixels. Inputs are built in memory, either by the encoders under test or by the
// test-support makers, so no file is read. Lossless paths compare exact bytes, while lossy ones
// accept a tolerance or a minimum signal-to-noise ratio. Pixel limits are set just below an
// image's size to show where refusal begins. The last test sends cut and damaged files through
// whole jobs, then a PNG whose header declares a huge size. The tests share only constants, so
// their order does not matter.
Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

TEST(ImageSniff, TableOfFirstBytes)
{
    // Builds an ISO file type box: big-endian size, box type, major brand, four bytes of minor
    // version, then the compatible brands. The declared size is separate from the real length, so
    // a case can end the box early: with size 20 and three brands, the third starts at byte 20,
    // just outside it.
    auto ftyp = [](uint32_t size, std::initializer_list<std::string_view> brands, size_t total) {
        Bytes b = {uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size), 'f', 't', 'y', 'p'};
        bool major = true;
        for (std::string_view brand : brands) {
            b.insert(b.end(), brand.begin(), brand.end());
            if (major)
                b.insert(b.end(), {0, 0, 0, 0});
            major = false;
        }
        b.resize(total, 'x');
        return b;
    };
    // The major brand alone does not settle the format: mif1 gives AVIF when avif is among the
    // compatible brands and HEIC when the other brand is unknown, while isom with an unknown brand
    // gives nothing. A declared size of 0 means that the box runs to the end of the data.
    struct Case {
        Bytes bytes;
        ImageFormat expected;
    } cases[] = {
        {{}, ImageFormat::unrecognised},
        {{'B'}, ImageFormat::unrecognised},
        {text("BM"), ImageFormat::bmp},
        {text("BMzzzzzzzzzzzzzzzzzz"), ImageFormat::bmp},
        {{0xFF, 0xD8}, ImageFormat::unrecognised},
        {{0xFF, 0xD8, 0xFF}, ImageFormat::jpeg},
        {{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, ImageFormat::png},
        {text("RIFF\xff\xff\xff\xffWEBP"), ImageFormat::webp},
        {text("RIFF\0\0\0\0WAVE"), ImageFormat::unrecognised},
        {text("RIFF\0\0\0\0WEB"), ImageFormat::unrecognised},
        {{'I', 'I', 0x2A, 0}, ImageFormat::tiff},
        {{'M', 'M', 0, 0x2A}, ImageFormat::tiff},
        {text("GIF87a"), ImageFormat::gif},
        {text("GIF89a"), ImageFormat::gif},
        {text("GIF88a"), ImageFormat::unrecognised},
        {ftyp(24, {"mif1", "avif"}, 24), ImageFormat::avif},
        {ftyp(24, {"mif1", "zzzz"}, 24), ImageFormat::heic},
        {ftyp(24, {"isom", "zzzz"}, 24), ImageFormat::unrecognised},
        {ftyp(24, {"heic"}, 24), ImageFormat::heic},
        // The compatible brand past the declared box is not looked at.
        {ftyp(20, {"isom", "zzzz", "avif"}, 28), ImageFormat::unrecognised},
        {ftyp(0, {"avis"}, 18), ImageFormat::avif},
        {text("hello, this is text"), ImageFormat::unrecognised},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sniff_image_format(view(c.bytes)), c.expected) << std::string(c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(image_format_name(ImageFormat::gif), "gif");
    EXPECT_EQ(image_format_mime_type(ImageFormat::webp), "image/webp");
    EXPECT_EQ(image_format_name(ImageFormat::unrecognised), "");
}

TEST(ImageBmp, DecodesPlainAndBitFieldFiles)
{
    // 1 x 1 bottom-up 24-bit: stored B, G, R.
    auto one = decode_bmp(view(make_bmp(1, 1, 24, {0x10, 0x20, 0x30, 0})), 1000);
    ASSERT_TRUE(one);
    EXPECT_EQ(Bytes(one->pixels.data(), one->pixels.data() + 4), (Bytes{0x30, 0x20, 0x10, 255}));

    // 2 x 2 bottom-up: the first stored row is the bottom one; rows padded to 4 bytes.
    auto square = decode_bmp(view(make_bmp(2, 2, 24, {1, 1, 1, 2, 2, 2, 0, 0, 3, 3, 3, 4, 4, 4, 0, 0})), 1000);
    // A stored row is 6 colour bytes and 2 of padding. Output has no padding, so byte 8 starts the
    // second row; 3 at the top and 1 below show that the rows were turned over.
    ASSERT_TRUE(square);
    EXPECT_EQ(square->pixels.data()[0], 3);
    EXPECT_EQ(square->pixels.data()[8], 1);
    // A negative height means that the top row is stored first, so the same bytes now begin with
    // 1.
    auto top_down = decode_bmp(view(make_bmp(2, -2, 24, {1, 1, 1, 2, 2, 2, 0, 0, 3, 3, 3, 4, 4, 4, 0, 0})), 1000);
    ASSERT_TRUE(top_down);
    EXPECT_EQ(top_down->pixels.data()[0], 1);

    // 32-bit plain: alpha 255 whatever the fourth byte says.
    auto plain32 = decode_bmp(view(make_bmp(1, 1, 32, {9, 8, 7, 0})), 1000);
    ASSERT_TRUE(plain32);
    EXPECT_EQ(plain32->pixels.data()[3], 255);

    // Bit fields with a 5-bit red channel: 31 -> 255, 16 -> 131; alpha from a V4 header.
    const uint32_t masks[4] = {0x1F << 16, 0xFF00, 0xFF, 0xFF000000};
    // Pixels are little-endian words: 0, 0, 31, 0x80 reads as 0x801F0000, which the masks split
    // into red 31 and alpha 0x80.
    auto fields = decode_bmp(view(make_bmp(2, 1, 32, {0, 0, 31, 0x80, 0, 0, 16, 0x40}, masks, 108)), 1000);
    ASSERT_TRUE(fields);
    EXPECT_EQ(fields->pixels.data()[0], 255);
    EXPECT_EQ(fields->pixels.data()[3], 0x80);
    // 16 * 255 / 31 is 131.6, and the expected value drops the fraction. Rounding to nearest, or
    // repeating the top bits to fill the byte, would give 132.
    EXPECT_EQ(fields->pixels.data()[4], 131);
}

TEST(ImageBmp, RefusesWhatItDoesNotRead)
{
    // These masks are each one unbroken run of bits, so the 16-bit case can fail only for its
    // depth. The red mask 0x0F0F of the next table has a gap, which a single shift and scale
    // cannot read.
    const uint32_t rgb565[4] = {0xF800, 0x07E0, 0x001F, 0};
    const uint32_t scattered[4] = {0x0F0F, 0xF000, 0xFF, 0};
    struct Case {
        const char* name;
        Bytes file;
    } cases[] = {
        {"16-bit", make_bmp(1, 1, 16, {0, 0, 0, 0}, rgb565)},
        {"8-bit palette", make_bmp(1, 1, 8, {0, 0, 0, 0})},
        {"mask not one run", make_bmp(1, 1, 32, {0, 0, 0, 0}, scattered)},
        {"pixels past the end", make_bmp(4, 4, 24, {1, 2, 3})},
        {"width 0", make_bmp(0, 1, 24, {0, 0, 0, 0})},
        {"height 0", make_bmp(1, 0, 24, {0, 0, 0, 0})},
        {"short header", Bytes{'B', 'M', 0, 0}},
    };
    // The limit of 1000 is above the size of every case, so each must fail as DecodeFailed and not
    // as TooManyPixels. The 4 x 4 case needs 48 bytes of pixels and has 3.
    for (const Case& c : cases) {
        auto decoded = decode_bmp(view(c.file), 1000);
        ASSERT_FALSE(decoded) << c.name;
        EXPECT_EQ(decoded.error(), ImageErrorKind::DecodeFailed) << c.name;
    }
    Bytes rle = make_bmp(1, 1, 24, {0, 0, 0, 0});
    // Byte 30 is the low byte of the compression field: 14 bytes of file header, then offset 16 in
    // the info header. The value 1 declares run-length coding.
    rle[30] = 1;
    EXPECT_FALSE(decode_bmp(view(rle), 1000));
    // 100 x 100 is one pixel over 9999. The rows of 300 bytes need no padding, so the 30000 bytes
    // are complete and the limit is the only reason to refuse.
    EXPECT_EQ(decode_bmp(view(make_bmp(100, 100, 24, Bytes(30000))), 9999).error(), ImageErrorKind::TooManyPixels);
}

// Red, green, blue and white. For indices 0 to 2 the index is also the number of the channel that
// holds 255, which the interlace test relies on.
const std::vector<uint8_t> gif_palette = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};

TEST(ImageGif, FirstFrameWithItsOwnRectangle)
{
    GifFrame frame;
    frame.left = 5;
    frame.top = 5;
    frame.width = 10;
    frame.height = 10;
    for (int i = 0; i < 100; i++)
        frame.indices.push_back(uint8_t(i % 4));
    // The frame is smaller than the 20 x 20 screen and set off from its corner, yet the decoded
    // image is the frame alone, 10 x 10. Its second pixel has index 1, so bytes 4 to 7 are opaque
    // green.
    auto decoded = decode_gif(view(make_gif(20, 20, gif_palette, frame)), 1 << 20);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 10u);
    EXPECT_EQ(decoded->height, 10u);
    EXPECT_EQ(Bytes(decoded->pixels.data() + 4, decoded->pixels.data() + 8), (Bytes{0, 255, 0, 255}));
    // metadata reports the logical screen.
    const ImageResult metadata = read_image_metadata(view(make_gif(20, 20, gif_palette, frame)), 1 << 20, true);
    EXPECT_EQ(metadata.width, 20u);
}

TEST(ImageGif, InterlacedRowsAndTransparency)
{
    GifFrame frame;
    frame.width = 1;
    frame.height = 8;
    frame.interlaced = true;
    // Stored in pass order: rows 0, 4, 2, 6, 1, 3, 5, 7 get the colour of their own row number mod 4.
    for (int row : {0, 4, 2, 6, 1, 3, 5, 7})
        frame.indices.push_back(uint8_t(row % 4));
    auto decoded = decode_gif(view(make_gif(1, 8, gif_palette, frame, 3)), 1000);
    ASSERT_TRUE(decoded);
    // Rows must be back in display order here. Row 4, stored second, has index 0 and must be red;
    // rows 3 and 7 have index 3, the transparent one, so only their alpha is checked.
    for (int row = 0; row < 8; row++) {
        const uint8_t* p = decoded->pixels.data() + row * 4;
        if (row % 4 == 3)
            EXPECT_EQ(p[3], 0) << row;
        else
            EXPECT_EQ(p[row % 4], 255) << row;
    }
}

TEST(ImageGif, DataThatStopsEarlyFillsTheRest)
{
    GifFrame frame;
    frame.width = 4;
    frame.height = 1;
    frame.indices = {1, 1, 1, 1};
    // One index in 6 bits: the padding of the last byte is too short to be read as a code.
    for (int transparent : {-1, 2}) {
        auto decoded = decode_gif(view(make_gif(4, 1, gif_palette, frame, transparent, 1)), 1000);
        ASSERT_TRUE(decoded);
        // Offset 12 is the fourth and last pixel, which the data never reaches. It must be palette
        // entry 0, red, in a file without transparency and fully transparent otherwise, never
        // uninitialised memory.
        const uint8_t* last = decoded->pixels.data() + 12;
        if (transparent < 0)
            EXPECT_EQ(Bytes(last, last + 4), (Bytes{255, 0, 0, 255}));
        else
            EXPECT_EQ(last[3], 0);
    }
}

TEST(ImageGif, MinimumCodeSizeIsClampedAndMalformedFilesFail)
{
    GifFrame frame;
    frame.width = 2;
    frame.height = 1;
    frame.indices = {2, 3};
    // With a minimum code size of 1 taken literally, 2 would be the clear code and could not stand
    // for a colour. Blue in the first pixel shows that index 2 was still read as a colour.
    auto small = decode_gif(view(make_gif(2, 1, gif_palette, frame, -1, SIZE_MAX, 1)), 1000);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->pixels.data()[2], 255);

    // A complete header with a 1 x 1 screen and no palette, followed at once by the trailer byte
    // 0x3B: a well-formed start, but no frame to decode.
    const Bytes trailer_only = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x3B};
    EXPECT_EQ(decode_gif(view(trailer_only), 1000).error(), ImageErrorKind::DecodeFailed);
    // The frame declares 4294836225 pixels, about 17 GB as RGBA, and carries one index. It has to
    // be refused from the declared size, before memory is set aside.
    Bytes huge = make_gif(65535, 65535, gif_palette, {0, 0, 65535, 65535, false, {0}});
    EXPECT_EQ(decode_gif(view(huge), default_max_pixels).error(), ImageErrorKind::TooManyPixels);
    // A code beyond the next free one is refused.
    Bytes bad = make_gif(2, 1, gif_palette, frame);
    // A GIF ends with an empty block and the trailer, one byte each, so these are the last two
    // bytes of code data. Four colours give 3-bit codes with 4 as clear, 5 as end and 6 as the
    // next free one; all bits set reads as 7.
    bad[bad.size() - 4] = 0xFF;
    bad[bad.size() - 3] = 0xFF;
    EXPECT_FALSE(decode_gif(view(bad), 1000));
}

// Multiplying by an odd number modulo 256 gives 256 different greys before any repeats, so a pixel
// that lands in the wrong place shows up. For example, pixel 7 gives 259, stored as 3.
std::vector<uint8_t> pattern(uint32_t width, uint32_t height, bool with_alpha)
{
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    for (uint32_t i = 0; i < width * height; i++) {
        rgba[i * 4] = uint8_t(i * 37);
        rgba[i * 4 + 1] = uint8_t(i * 37);   // grey-friendly for the grey kinds
        rgba[i * 4 + 2] = uint8_t(i * 37);
        rgba[i * 4 + 3] = with_alpha ? uint8_t(i * 91) : 255;
    }
    return rgba;
}

TEST(ImagePng, EveryKindDecodesToRgba8)
{
    // Seven by five is small but leaves none of the seven interlace passes empty: the second
    // starts at column 4 and the third at row 4. The odd width also leaves an unused bit in each
    // 1-bit row.
    const uint32_t w = 7, h = 5;
    for (bool interlaced : {false, true}) {
        const auto rgba = pattern(w, h, true);
        // The expected function turns a source pixel into what the kind can keep. A failed ASSERT
        // leaves only this lambda, so the remaining kinds still run.
        auto check = [&](PngKind kind, auto expected) {
            auto decoded = decode_png(view(make_png(w, h, rgba, kind, interlaced)), 1000);
            ASSERT_TRUE(decoded) << int(kind);
            ASSERT_EQ(decoded->width, w);
            for (uint32_t i = 0; i < w * h; i++) {
                uint8_t want[4];
                expected(&rgba[i * 4], want);
                ASSERT_EQ(0, std::memcmp(decoded->pixels.data() + i * 4, want, 4)) << int(kind) << " pixel " << i;
            }
        };
        check(PngKind::rgba8, [](const uint8_t* p, uint8_t* out) { std::memcpy(out, p, 4); });
        // Kinds without alpha must come out opaque, although the source pixels have varying alpha.
        check(PngKind::rgb16, [](const uint8_t* p, uint8_t* out) { out[0] = p[0]; out[1] = p[1]; out[2] = p[2]; out[3] = 255; });
        check(PngKind::gray16, [](const uint8_t* p, uint8_t* out) { out[0] = out[1] = out[2] = p[0]; out[3] = 255; });
        check(PngKind::palette_trns, [](const uint8_t* p, uint8_t* out) { std::memcpy(out, p, 4); });
        check(PngKind::gray_alpha8, [](const uint8_t* p, uint8_t* out) { out[0] = out[1] = out[2] = p[0]; out[3] = p[3]; });
        check(PngKind::gray1, [](const uint8_t* p, uint8_t* out) { out[0] = out[1] = out[2] = p[0] >= 128 ? 255 : 0; out[3] = 255; });
    }
}

TEST(ImagePng, RoundTripsWithProfileAndIndexedOutput)
{
    DecodedImage image = synthetic_photo(33, 17);
    const Bytes icc(200, 7);
    auto encoded = encode_png(image, 9, {icc.data(), icc.size()});
    ASSERT_TRUE(encoded);
    auto decoded = decode_png(encoded->view(), 1000);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(0, std::memcmp(decoded->pixels.data(), image.pixels.data(), image.byte_size()));

    const uint8_t palette[8] = {10, 20, 30, 255, 200, 100, 50, 128};
    const uint8_t indices[6] = {0, 1, 1, 0, 1, 0};
    // The image is 3 x 2 with two RGBA palette entries. PNG keeps palette colours and their alpha
    // in separate chunks, so the 128 read back below shows that both were written.
    auto indexed = encode_png_indexed({3, 2, indices, palette, 2}, default_compression_level, {});
    ASSERT_TRUE(indexed);
    auto back = decode_png(indexed->view(), 1000);
    ASSERT_TRUE(back);
    EXPECT_EQ(Bytes(back->pixels.data() + 4, back->pixels.data() + 8), (Bytes{200, 100, 50, 128}));
}

TEST(ImageJpeg, RoundTripScalesAndKeepsProfile)
{
    DecodedImage image = synthetic_photo(64, 48);
    const Bytes icc(300, 3);
    auto encoded = encode_jpeg(image, 95, true, {icc.data(), icc.size()});
    ASSERT_TRUE(encoded);
    auto decoded = decode_jpeg(encoded->view(), 1 << 20, {});
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 64u);
    EXPECT_EQ(decoded->icc, icc);
    EXPECT_GT(psnr(decoded->pixels.data(), image.pixels.data(), image.byte_size()), 30);
    // A hint of 16 x 12 reaches 1/4 (16 x 12); 17 x 12 only 3/8 (24 x 18).
    EXPECT_EQ(decode_jpeg(encoded->view(), 1 << 20, {16, 12})->width, 16u);
    EXPECT_EQ(decode_jpeg(encoded->view(), 1 << 20, {17, 12})->width, 24u);
    EXPECT_EQ(decode_jpeg(encoded->view(), 1 << 20, {64, 48})->width, 64u);
    // The limit applies to the stored size, even when scaling would shrink it.
    EXPECT_EQ(decode_jpeg(encoded->view(), 64 * 48 - 1, {8, 6}).error(), ImageErrorKind::TooManyPixels);
    auto size = read_jpeg_size(encoded->view());
    ASSERT_TRUE(size);
    EXPECT_EQ(size->height, 48u);
}

TEST(ImageJpeg, CmykPhotographsComeOutAsRgb)
{
    // Inverted (Adobe) cyan 0, magenta 255, yellow 255, black 0 is red; all zero ink is white.
    std::vector<uint8_t> cmyk;
    for (int i = 0; i < 16 * 16; i++) {
        const uint8_t red[4] = {255, 0, 0, 255}, white[4] = {255, 255, 255, 255};
        cmyk.insert(cmyk.end(), i % 16 < 8 ? red : white, (i % 16 < 8 ? red : white) + 4);
    }
    auto decoded = decode_jpeg(view(make_cmyk_jpeg(16, 16, cmyk)), 1 << 20, {});
    ASSERT_TRUE(decoded);
    // Both samples are in row 8, at columns 2 and 13, well away from the colour edge at column 8,
    // where lossy coding could mix the halves.
    const uint8_t* left = decoded->pixels.data() + (8 * 16 + 2) * 4;
    const uint8_t* right = decoded->pixels.data() + (8 * 16 + 13) * 4;
    EXPECT_GT(left[0], 240);
    EXPECT_LT(left[1], 15);
    EXPECT_LT(left[2], 15);
    EXPECT_GT(right[1], 240);
    EXPECT_EQ(left[3], 255);
}

TEST(ImageJpeg, ExifOrientationTable)
{
    const Bytes jpeg = [] {
        auto encoded = encode_jpeg(synthetic_photo(8, 8), 80, false, {});
        return Bytes(encoded->data(), encoded->data() + encoded->size());
    }();
    for (uint16_t orientation = 1; orientation <= 8; orientation++) {
        for (bool big_endian : {false, true})
            EXPECT_EQ(jpeg_exif_orientation(view(with_exif_orientation(jpeg, orientation, big_endian))), orientation);
    }
    // The last argument is the TIFF field type: 4 is LONG, while orientation is defined as SHORT.
    // Values that cannot be used, such as this or 9, fall back to 1, meaning upright.
    EXPECT_EQ(jpeg_exif_orientation(view(with_exif_orientation(jpeg, 6, false, 4))), 1) << "LONG is not read";
    EXPECT_EQ(jpeg_exif_orientation(view(with_exif_orientation(jpeg, 9, false))), 1);
    EXPECT_EQ(jpeg_exif_orientation(view(with_exif_orientation(with_exif_orientation(jpeg, 8, false), 6, true))), 6)
        << "the first Exif segment counts";
    EXPECT_EQ(jpeg_exif_orientation(view(jpeg)), 1);
    Bytes cut = with_exif_orientation(jpeg, 6, false);
    // Twenty bytes cannot hold the tag: the start marker, segment header, Exif signature and TIFF
    // header alone take 2 + 4 + 6 + 8.
    cut.resize(20);
    EXPECT_EQ(jpeg_exif_orientation(view(cut)), 1);
}

TEST(ImageWebp, LossyLosslessAndProfile)
{
    DecodedImage image = synthetic_photo(40, 30);
    auto lossless = encode_webp(image, 80, true, {});
    ASSERT_TRUE(lossless);
    auto exact = decode_webp(lossless->view(), 1 << 20);
    ASSERT_TRUE(exact);
    EXPECT_EQ(0, std::memcmp(exact->pixels.data(), image.pixels.data(), image.byte_size()));
    EXPECT_TRUE(exact->icc.empty());

    const Bytes icc(128, 5);
    auto lossy = encode_webp(image, 90, false, {icc.data(), icc.size()});
    ASSERT_TRUE(lossy);
    auto near = decode_webp(lossy->view(), 1 << 20);
    ASSERT_TRUE(near);
    EXPECT_EQ(near->icc, icc);
    EXPECT_GT(psnr(near->pixels.data(), image.pixels.data(), image.byte_size()), 28);
    EXPECT_EQ(decode_webp(lossy->view(), 40 * 30 - 1).error(), ImageErrorKind::TooManyPixels);
}

// Every decoder, given corrupt, truncated and oversized files: an error code, never a crash.
TEST(ImageHostile, CorruptTruncatedAndBombs)
{
    DecodedImage image = synthetic_photo(48, 40);
    auto jpeg = encode_jpeg(image, 80, false, {});
    auto png = encode_png(image, 6, {});
    auto webp = encode_webp(image, 80, false, {});
    GifFrame frame{0, 0, 48, 40, false, std::vector<uint8_t>(48 * 40, 1)};
    const Bytes gif = make_gif(48, 40, gif_palette, frame);
    const Bytes bmp = make_bmp(48, 40, 24, Bytes(48 * 40 * 3));
    const Bytes sources[] = {Bytes(jpeg->data(), jpeg->data() + jpeg->size()), Bytes(png->data(), png->data() + png->size()),
                             Bytes(webp->data(), webp->data() + webp->size()), gif, bmp};
    for (const Bytes& source : sources) {
        // The lengths stop inside the signature, inside the headers, in the middle of the data and
        // one byte short of the end. Results are ignored, since a decoder may accept a nearly
        // complete file.
        for (size_t keep : {size_t(3), size_t(20), source.size() / 2, source.size() - 1}) {
            ImageJob job;
            Bytes cut(source.begin(), source.begin() + std::min(keep, source.size()));
            job.input = ImageInput::from_bytes(view(cut));
            job.mode = ImageJobMode::encode_defaults;
            (void)run_image_job(job);
        }
        // A fixed start value makes each run produce the same damage, so a failure can be
        // repeated. Unsigned arithmetic wraps by definition.
        uint32_t state = 12345;
        for (int round = 0; round < 200; round++) {
            Bytes mutated = source;
            for (int flips = 0; flips < 4; flips++) {
                state = state * 1664525 + 1013904223;
                // The first 16 bytes stay intact, so the file is still recognised and reaches its
                // decoder. Each round starts from a fresh copy, so damage does not build up.
                mutated[16 + state % (mutated.size() - 16)] ^= uint8_t(state >> 24);
            }
            ImageJob job;
            job.input = ImageInput::from_bytes(view(mutated));
            (void)run_image_job(job);
        }
    }
    // A PNG header declaring 100000 x 100000 pixels.
    Bytes bomb = make_png(1, 1, {0, 0, 0, 255}, PngKind::rgba8, false);
    const uint8_t size[8] = {0, 1, 0x86, 0xA0, 0, 1, 0x86, 0xA0};
    // The width and height follow the 8-byte signature and the 8 bytes of chunk length and type.
    // 0x000186A0 is 100000.
    std::memcpy(bomb.data() + 16, size, 8);
    // The checksum covers the 4-byte chunk type and 13 bytes of data, 17 from offset 12, and is
    // stored at 29. With a stale one the file could be refused as corrupt before its size is
    // judged.
    const uint32_t crc = uint32_t(crc32(0, bomb.data() + 12, 17));
    const uint8_t crc_bytes[4] = {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)};
    std::memcpy(bomb.data() + 29, crc_bytes, 4);
    ImageJob job;
    job.input = ImageInput::from_bytes(view(bomb));
    ImageResult result = run_image_job(job);
    EXPECT_EQ(result.state, ImageResult::State::image_error);
    EXPECT_EQ(result.error, ImageErrorKind::TooManyPixels);
    job.mode = ImageJobMode::metadata;
    EXPECT_EQ(run_image_job(job).error, ImageErrorKind::TooManyPixels);
}

} // namespace
} // namespace kiv::image
