// Jobs from input to output: orientation, the fixed order of operations, limits and failures; and
// the pixel kernels' arithmetic.

#include "image/image_codecs.h"
#include "image/image_kernels.h"
#include "image/image_pipeline.h"
#include "image/palette_quantiser.h"
#include "base/simd_kernels.h"
#include "image_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace kiv::image {
namespace {

using namespace testing;
using Bytes = testing::Bytes;

// Runs whole jobs over small images and checks the size, format, error or pixels that come out,
// then calls the kernels and the quantiser directly with values small enough to work out by hand.
// Jobs on bytes go through run, which wraps the input, lets a lambda set what the test is about
// and leaves the rest at its defaults; decoded_output turns a PNG result back into pixels. The
// path test works with real files in a folder of its own. The vector-target test changes a choice
// that outlives it, so it has to undo that at its end.
Bytes bytes_of(const EncodedBytes& encoded) { return Bytes(encoded.data(), encoded.data() + encoded.size()); }

// The job starts with default settings, and adjust runs after the input is set, so a lambda may
// override anything. An empty lambda therefore tests the defaults themselves.
ImageResult run(const Bytes& input, auto&& adjust)
{
    ImageJob job;
    job.input = ImageInput::from_bytes(view(input));
    adjust(job);
    return run_image_job(job);
}

// Decodes a PNG result back to pixels.
DecodedImage decoded_output(const ImageResult& result)
{
    // The result must be a PNG, whatever the input was. The pixels are moved out, so the image
    // returned does not depend on the result.
    EXPECT_EQ(result.state, ImageResult::State::encoded);
    auto image = decode_png(result.bytes.view(), default_max_pixels);
    EXPECT_TRUE(image);
    return std::move(*image);
}

// A displayed image of four flat quadrants, big enough that JPEG keeps their colours.
const uint8_t quadrant_colours[4][3] = {{250, 10, 10}, {10, 250, 10}, {10, 10, 250}, {250, 250, 250}};
// Numbers the quadrants 0 top left, 1 top right, 2 bottom left and 3 bottom right. In a 64 x 32
// image, (59, 4) is in quadrant 1.
int quadrant_of(uint32_t x, uint32_t y, uint32_t w, uint32_t h) { return (y >= h / 2) * 2 + (x >= w / 2); }

TEST(ImagePipeline, ExifOrientationsShowTheImageUpright)
{
    // The sides differ so that a forgotten swap of width and height cannot go unnoticed.
    const uint32_t w = 64, h = 32;
    for (uint16_t orientation = 1; orientation <= 8; orientation++) {
        // The stored image, by the EXIF definition of where its row 0 and column 0 lie on screen.
        const bool transposed = orientation >= 5;
        const uint32_t sw = transposed ? h : w, sh = transposed ? w : h;
        std::vector<uint8_t> stored(size_t(sw) * sh * 4);
        for (uint32_t r = 0; r < sh; r++) {
            for (uint32_t c = 0; c < sw; c++) {
                uint32_t x = 0, y = 0;
                // Maps stored row r and column c to the place (x, y) where the viewer should see
                // it. For orientation 6 the stored image is 32 x 64 and its first pixel belongs at
                // (63, 0), the top right corner, so decoding has to turn it a quarter clockwise.
                switch (orientation) {
                case 1: y = r; x = c; break;
                case 2: y = r; x = w - 1 - c; break;
                case 3: y = h - 1 - r; x = w - 1 - c; break;
                case 4: y = h - 1 - r; x = c; break;
                case 5: x = r; y = c; break;
                case 6: x = w - 1 - r; y = c; break;
                case 7: x = w - 1 - r; y = h - 1 - c; break;
                case 8: x = r; y = h - 1 - c; break;
                }
                uint8_t* p = &stored[(size_t(r) * sw + c) * 4];
                std::memcpy(p, quadrant_colours[quadrant_of(x, y, w, h)], 3);
                p[3] = 255;
            }
        }
        auto jpeg = encode_jpeg(make_image(sw, sh, stored), 95, false, {});
        // Odd orientations are written big-endian and even ones little-endian, so both byte orders
        // pass through the whole pipeline.
        const Bytes input = with_exif_orientation(bytes_of(*jpeg), orientation, orientation % 2);
        const ImageResult shown = run(input, [](ImageJob& job) {
            job.mode = ImageJobMode::encode;
            job.encode.format = ImageFormat::png;
        });
        DecodedImage image = decoded_output(shown);
        ASSERT_EQ(image.width, w) << orientation;
        ASSERT_EQ(image.height, h) << orientation;
        // The four points, x at 4 or 59 and y at 4 or 27, fall one in each quadrant and away from
        // the borders, where JPEG blends neighbouring colours. Four different colours tell all
        // eight orientations apart; the tolerance of 12 allows for coding loss.
        for (uint32_t y : {4u, h - 5}) {
            for (uint32_t x : {4u, w - 5}) {
                const uint8_t* p = image.pixels.data() + (size_t(y) * w + x) * 4;
                const uint8_t* want = quadrant_colours[quadrant_of(x, y, w, h)];
                for (int c = 0; c < 3; c++)
                    EXPECT_NEAR(p[c], want[c], 12) << "orientation " << orientation << " at " << x << "," << y;
            }
        }
        // Metadata swaps the sides for 5 to 8 only with autoOrient.
        const ImageResult metadata = read_image_metadata(view(input), default_max_pixels, true);
        EXPECT_EQ(metadata.width, w);
        EXPECT_EQ(read_image_metadata(view(input), default_max_pixels, false).width, sw);
        // Without autoOrient the stored image comes out as stored.
        EXPECT_EQ(run(input, [](ImageJob& job) { job.auto_orient = false; }).width, sw);
    }
}

TEST(ImagePipeline, OperationsRunInTheirFixedOrder)
{
    const Bytes png = bytes_of(*encode_png(synthetic_photo(40, 20), 1, {}));
    // Rotate 90, then resize to 100 x 50: the output is the resize's size.
    const ImageResult rotated = run(png, [](ImageJob& job) {
        // The source is 40 x 20. Resizing first and rotating afterwards would give 50 x 100, so
        // the size shows the order in which the steps ran.
        job.rotate = 90;
        job.resize = ResizeOptions{ResizeFilter::lanczos3, 100, 50};
    });
    EXPECT_EQ(rotated.width, 100u);
    EXPECT_EQ(rotated.height, 50u);
    EXPECT_EQ(rotated.format, ImageFormat::png);

    // A height of 0 is derived from the source's proportions with the fraction dropped: width 7
    // gives 7 * 20 / 40 = 3.5, so 3. The inside fit keeps the proportions within the box, so 30 x
    // 30 becomes 30 x 15. The trailing true forbids enlargement, which leaves the source at 40 x
    // 20 even with the fill fit. The last case grows one side while shrinking the other.
    struct Case {
        ResizeOptions resize;
        uint32_t width, height;
    } cases[] = {
        {{ResizeFilter::lanczos3, 20, 0}, 20, 10},
        {{ResizeFilter::box, 7, 0}, 7, 3},
        {{ResizeFilter::mitchell, 30, 30, ResizeFit::inside}, 30, 15},
        {{ResizeFilter::cubic, 400, 400, ResizeFit::inside, true}, 40, 20},
        {{ResizeFilter::nearest, 80, 80, ResizeFit::fill, true}, 40, 20},
        {{ResizeFilter::mks2021, 80, 10}, 80, 10},
    };
    for (const Case& c : cases) {
        const ImageResult result = run(png, [&](ImageJob& job) { job.resize = c.resize; });
        EXPECT_EQ(result.width, c.width);
        EXPECT_EQ(result.height, c.height);
    }
    // The source has only 800 pixels, but the output would have 400 million against a limit of 100
    // million, so the limit covers the resize target too.
    const ImageResult bomb = run(png, [](ImageJob& job) {
        job.resize = ResizeOptions{ResizeFilter::lanczos3, 20000, 20000};
        job.max_pixels = 100000000;
    });
    EXPECT_EQ(bomb.error, ImageErrorKind::TooManyPixels);

    // flip then flop is a half turn.
    const ImageResult mirrored = run(png, [](ImageJob& job) { job.flip = job.flop = true; });
    const ImageResult turned = run(png, [](ImageJob& job) { job.rotate = 180; });
    // Comparing the encoded files is enough, because the same pixels with the same settings encode
    // to the same bytes.
    EXPECT_EQ(bytes_of(mirrored.bytes), bytes_of(turned.bytes));
}

TEST(ImagePipeline, OutputFormatsAndDefaults)
{
    // All pixels use index 2, which is also the transparent one. Its palette colour is (7, 8, 9),
    // so zeros in the output show that the hidden colour is dropped along with the alpha.
    GifFrame frame{0, 0, 4, 4, false, std::vector<uint8_t>(16, 2)};
    const Bytes gif = make_gif(4, 4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, frame, 2);
    const ImageResult defaults = run(gif, [](ImageJob&) {});
    EXPECT_EQ(defaults.format, ImageFormat::png);
    // The transparent palette colour comes out as (0, 0, 0, 0).
    DecodedImage image = decoded_output(defaults);
    EXPECT_EQ(Bytes(image.pixels.data(), image.pixels.data() + 4), (Bytes{0, 0, 0, 0}));

    const Bytes jpeg = bytes_of(*encode_jpeg(synthetic_photo(16, 16), 80, false, {}));
    EXPECT_EQ(run(jpeg, [](ImageJob&) {}).format, ImageFormat::jpeg);
    // Formats that can be recognised or even decoded are still refused as output, and with an
    // error of their own rather than a silent change of format.
    for (ImageFormat unwritable : {ImageFormat::gif, ImageFormat::bmp, ImageFormat::tiff, ImageFormat::heic, ImageFormat::avif}) {
        const ImageResult result = run(jpeg, [&](ImageJob& job) {
            job.mode = ImageJobMode::encode;
            job.encode.format = unwritable;
        });
        EXPECT_EQ(result.error, ImageErrorKind::FormatUnsupported);
    }
    const ImageResult webp = run(jpeg, [](ImageJob& job) {
        job.mode = ImageJobMode::encode;
        job.encode.format = ImageFormat::webp;
        job.encode.lossless = true;
    });
    EXPECT_EQ(sniff_image_format(webp.bytes.view()), ImageFormat::webp);
    const ImageResult progressive = run(jpeg, [](ImageJob& job) {
        job.mode = ImageJobMode::encode_progressive;
        job.encode.format = ImageFormat::jpeg;
        // Zero is the lowest quality and has to be accepted as a value, not treated as an error.
        job.encode.quality = 0;
    });
    ASSERT_EQ(progressive.state, ImageResult::State::encoded);
    // A progressive JPEG has an SOF2 marker.
    const Bytes out = bytes_of(progressive.bytes);
    bool sof2 = false;
    // Inside entropy-coded data 0xFF is followed by 0 or a restart marker, so compressed pixels
    // cannot imitate this pair. Writing i + 1 < size keeps the bound right for empty output, where
    // size - 1 would wrap.
    for (size_t i = 0; i + 1 < out.size(); i++)
        sof2 |= out[i] == 0xFF && out[i + 1] == 0xC2;
    EXPECT_TRUE(sof2);

    // A 24-byte file type box with the major brand heic. A format that is recognised but not
    // handled gives FormatUnsupported, while bytes that match nothing, or no bytes at all, give
    // UnknownFormat.
    Bytes heic = {0, 0, 0, 24, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c', 0, 0, 0, 0, 'm', 'i', 'f', '1', 0, 0, 0, 0};
    EXPECT_EQ(run(heic, [](ImageJob& job) { job.mode = ImageJobMode::metadata; }).error, ImageErrorKind::FormatUnsupported);
    EXPECT_EQ(run(Bytes{'h', 'i'}, [](ImageJob&) {}).error, ImageErrorKind::UnknownFormat);
    EXPECT_EQ(read_image_metadata({}, default_max_pixels, true).error, ImageErrorKind::UnknownFormat);
}

TEST(ImagePipeline, PathInputs)
{
    // The process id keeps test processes that run at the same time out of each other's folder.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("kiv-image-test-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const Bytes png = bytes_of(*encode_png(synthetic_photo(5, 3), 6, {}));
    const std::string file = (folder / "a.png").string();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the job opens it.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    ImageJob job;
    job.mode = ImageJobMode::metadata;
    job.input = ImageInput::from_path(file);
    ImageResult ok = run_image_job(job);
    EXPECT_EQ(ok.state, ImageResult::State::metadata);
    EXPECT_EQ(ok.width, 5u);

    const std::string folder_path = folder.string();
    // A directory can be opened for reading, so the refusal comes after the open: it is reported
    // as ENODEV under the read call.
    job.input = ImageInput::from_path(folder_path);
    ImageResult directory = run_image_job(job);
    EXPECT_EQ(directory.state, ImageResult::State::system_error);
    EXPECT_EQ(directory.system_error.errnum, ENODEV);
    EXPECT_EQ(directory.system_error.syscall, SyscallTag::read);

    const std::string missing = (folder / "missing.png").string();
    job.input = ImageInput::from_path(missing);
    ImageResult absent = run_image_job(job);
    EXPECT_EQ(absent.system_error.errnum, ENOENT);
    EXPECT_EQ(absent.system_error.syscall, SyscallTag::open);
    EXPECT_EQ(absent.system_error.path, missing);

    // A file over 256 MiB is refused before it is read (a sparse file costs no disk).
    const std::string large = (folder / "large.png").string();
    std::ofstream(large, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    // One byte over the limit. The file still starts with a valid PNG, so its size is the only
    // ground for refusal.
    std::filesystem::resize_file(large, (uint64_t(256) << 20) + 1);
    job.input = ImageInput::from_path(large);
    EXPECT_EQ(run_image_job(job).error, ImageErrorKind::TooManyPixels);
    std::filesystem::remove(large);

    // 1024 bytes is one more than the longest path accepted.
    const std::string long_path(1024, 'a');
    job.input = ImageInput::from_path(long_path);
    EXPECT_EQ(run_image_job(job).system_error.errnum, ENAMETOOLONG);
    // 1023 bytes still reach the file system: "./" steps pad the path to the limit.
    std::string padded = folder_path + "/";
    // Each step adds 2 bytes and keeps 5 free for the file name. The loop ends at 1017 or 1018
    // bytes, so one slash or none fills the gap; repeated slashes count as one.
    while (padded.size() + 2 + 5 <= 1023)
        padded += "./";
    padded += std::string(1023 - padded.size() - 5, '/') + "a.png";
    ASSERT_EQ(padded.size(), 1023u);
    job.input = ImageInput::from_path(padded);
    EXPECT_EQ(run_image_job(job).state, ImageResult::State::metadata);
    std::filesystem::remove_all(folder);
}

TEST(ImagePipeline, PlaceholderSizes)
{
    // The longer side becomes 32, but the shorter one keeps the proportions only roughly: 1000 x
    // 100 gives a height of 14, not 3, and 64 x 128 gives a width of 18, not 16.
    struct Case {
        uint32_t width, height, out_width, out_height;
    } cases[] = {{50, 50, 32, 32}, {1000, 100, 32, 14}, {64, 128, 18, 32}};
    for (const Case& c : cases) {
        const Bytes png = bytes_of(*encode_png(synthetic_photo(c.width, c.height), 1, {}));
        const ImageResult result = run(png, [](ImageJob& job) { job.mode = ImageJobMode::placeholder; });
        ASSERT_EQ(result.state, ImageResult::State::encoded);
        EXPECT_EQ(result.format, ImageFormat::png);
        EXPECT_EQ(result.width, c.out_width) << c.width << "x" << c.height;
        EXPECT_EQ(result.height, c.out_height) << c.width << "x" << c.height;
        DecodedImage image = decoded_output(result);
        for (size_t i = 0; i < image.byte_size(); i += 4)
            ASSERT_EQ(image.pixels.data()[i + 3], 255) << "an opaque source has no alpha";
    }
}

TEST(ImageKernels, ResamplingArithmetic)
{
    // The scratch buffer must be sized with the same dimensions and filter as the call that uses
    // it. A return of 0 means success.
    auto resample = [](const std::vector<uint8_t>& in, uint32_t iw, uint32_t ih, uint32_t ow, uint32_t oh, ResizeFilter filter) {
        std::vector<uint8_t> out(size_t(ow) * oh * 4);
        std::vector<uint8_t> scratch(ImageKernels::resample_scratch_size(iw, ih, ow, oh, filter));
        EXPECT_EQ(ImageKernels::resample(in.data(), iw, ih, out.data(), ow, oh, filter, scratch.data()), 0);
        return out;
    };
    const std::vector<uint8_t> row = {10, 10, 10, 10, 20, 20, 20, 20, 30, 30, 30, 30, 41, 41, 41, 41};
    // Index 4 is the second output pixel. Box averages pairs, so 30 and 41 give 35.5, rounded up
    // to 36, and 10 and 20 give 15.
    EXPECT_EQ(resample(row, 4, 1, 2, 1, ResizeFilter::box)[4], 36);
    EXPECT_EQ(resample(row, 4, 1, 2, 1, ResizeFilter::box)[0], 15);
    // Nearest samples at the centre of each output pixel: (0 + 0.5) * 2 = 1 picks 20, and (1 +
    // 0.5) * 2 = 3 picks 41.
    EXPECT_EQ(resample(row, 4, 1, 2, 1, ResizeFilter::nearest)[0], 20);
    EXPECT_EQ(resample(row, 4, 1, 2, 1, ResizeFilter::nearest)[4], 41);
    for (uint32_t filter = 0; filter <= 9; filter++) {
        // Growing a single pixel must repeat it exactly with every filter. That holds only if the
        // weights add up to one and reads past the edge stay on the edge pixel.
        const auto grown = resample({7, 99, 180, 255}, 1, 1, 3, 3, ResizeFilter(filter));
        for (size_t i = 0; i < grown.size(); i += 4)
            EXPECT_EQ(std::vector<uint8_t>(grown.begin() + i, grown.begin() + i + 4), (std::vector<uint8_t>{7, 99, 180, 255}));
    }
    // A hard edge rings under lanczos3; the ringing clamps instead of wrapping.
    std::vector<uint8_t> edge;
    for (int x = 0; x < 16; x++)
        edge.insert(edge.end(), 4, x < 8 ? 0 : 255);
    const auto sharp = resample(edge, 16, 1, 37, 1, ResizeFilter::lanczos3);
    EXPECT_EQ(sharp[0], 0);
    EXPECT_EQ(sharp.back(), 255);
    // A zero dimension is rejected before the null pointers are used, and it needs no scratch
    // space.
    EXPECT_EQ(ImageKernels::resample(row.data(), 0, 1, nullptr, 1, 1, ResizeFilter::box, nullptr), -1);
    EXPECT_EQ(ImageKernels::resample_scratch_size(4, 1, 0, 1, ResizeFilter::box), 0u);
}

// Every compiled vector target computes the same bytes as the baseline.
TEST(ImageKernels, TargetsAgreeBitForBit)
{
    // Odd dimensions leave remainders after whole vectors, which is where vector code tends to
    // differ. The sizes cover shrinking, growing and a change of height alone.
    DecodedImage photo = synthetic_photo(157, 93);
    struct Size {
        uint32_t width, height;
    } sizes[] = {{61, 40}, {311, 190}, {157, 7}};
    std::vector<std::vector<uint8_t>> baseline;
    // A target the processor lacks must be left out, since running its instructions would end the
    // process.
    const int64_t compiled = simd_kernels::compiled_targets() & simd_kernels::supported_targets();
    bool first = true;
    unsigned targets = 0;
    for (int64_t bit = 1; bit && bit <= compiled; bit <<= 1) {
        if (!(compiled & bit))
            continue;
        simd_kernels::force_targets_for_testing(bit);
        // The first target run fills the list with 27 outputs, 9 filters by 3 sizes. Later targets
        // walk the same loops, so at finds the matching entry; it must restart for each target and
        // advance once per size.
        size_t at = 0;
        for (uint32_t filter = 0; filter <= 8; filter++) {
            for (const Size& size : sizes) {
                std::vector<uint8_t> out(size_t(size.width) * size.height * 4);
                std::vector<uint8_t> scratch(ImageKernels::resample_scratch_size(157, 93, size.width, size.height, ResizeFilter(filter)));
                ImageKernels::resample(photo.pixels.data(), 157, 93, out.data(), size.width, size.height, ResizeFilter(filter), scratch.data());
                if (first)
                    baseline.push_back(out);
                else
                    EXPECT_EQ(out, baseline[at]) << simd_kernels::dispatched_target_name() << " filter " << filter << " to " << size.width;
                at++;
            }
        }
        first = false;
        targets++;
    }
    // The forced target is not tied to this test, so without the reset the tests that follow would
    // keep using the last one.
    simd_kernels::force_targets_for_testing(0);
    EXPECT_GE(targets, 2u) << "the baseline and at least one vector target";
}

TEST(ImageKernels, RotateFlipModulateNearest)
{
    const uint8_t ab[8] = {1, 1, 1, 1, 2, 2, 2, 2};
    uint8_t out[8];
    // Two pixels side by side become a column. A clockwise quarter turn puts the left one on top,
    // and 270 degrees puts the right one there.
    ImageKernels::rotate(ab, 2, 1, out, 90);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[4], 2);
    ImageKernels::rotate(ab, 2, 1, out, 270);
    EXPECT_EQ(out[0], 2);
    ImageKernels::flip(ab, 2, 1, out, true);
    EXPECT_EQ(out[0], 2);
    // A large odd-sized turn there and back is the identity.
    DecodedImage photo = synthetic_photo(67, 45);
    std::vector<uint8_t> turned(photo.byte_size()), back(photo.byte_size());
    ImageKernels::rotate(photo.pixels.data(), 67, 45, turned.data(), 90);
    // The first turn made the image 45 wide and 67 high, so the sides are swapped here.
    ImageKernels::rotate(turned.data(), 45, 67, back.data(), 270);
    EXPECT_EQ(0, std::memcmp(back.data(), photo.pixels.data(), photo.byte_size()));

    uint8_t red[4] = {255, 0, 0, 128};
    // Brightness 1 and saturation 0 leave only the luma: 255 * 0.299 = 76.2, the Rec. 601 weight
    // of red. Alpha stays as it is.
    ImageKernels::modulate(red, 4, {1, 0});
    EXPECT_EQ(std::vector<uint8_t>(red, red + 4), (std::vector<uint8_t>{76, 76, 76, 128}));
    uint8_t same[4] = {12, 200, 99, 7};
    ImageKernels::modulate(same, 4, {});
    EXPECT_EQ(std::vector<uint8_t>(same, same + 4), (std::vector<uint8_t>{12, 200, 99, 7}));

    // Entries 1 and 2 are the same colour, so the lower index must win a tie. An empty palette
    // gives 0 without reading an entry.
    const uint8_t palette[12] = {0, 0, 0, 255, 9, 9, 9, 255, 9, 9, 9, 255};
    EXPECT_EQ(ImageKernels::nearest_palette_index(palette, 3, 8, 8, 8, 255), 1u);
    EXPECT_EQ(ImageKernels::nearest_palette_index(palette, 0, 8, 8, 8, 255), 0u);
}

TEST(ImagePalette, MedianCutAndDither)
{
    std::vector<uint8_t> three;
    for (int i = 0; i < 30; i++) {
        const uint8_t colours[3][4] = {{255, 0, 0, 255}, {0, 255, 0, 128}, {0, 0, 255, 255}};
        three.insert(three.end(), colours[i % 3], colours[i % 3] + 4);
    }
    const QuantisedImage exact = quantise_palette(make_image(10, 3, three), 256, false);
    EXPECT_EQ(exact.entries(), 3u);
    EXPECT_TRUE(exact.has_alpha);
    // With one entry the palette holds the average of all pixels: a third of them have red 255 and
    // the rest 0, which gives 85.
    const QuantisedImage single = quantise_palette(make_image(10, 3, three), 1, false);
    EXPECT_EQ(single.entries(), 1u);
    EXPECT_EQ(single.palette[0], 85);

    // A grey ramp dithered to two colours mixes both in every column band, without bias.
    DecodedImage ramp = *DecodedImage::allocate(64, 8);
    // Grey rises by 4 for each column, from 0 to 252, and is the same in all rows.
    for (uint32_t i = 0; i < 64 * 8; i++)
        std::memset(ramp.pixels.data() + i * 4, int(i % 64 * 4), 3), ramp.pixels.data()[i * 4 + 3] = 255;
    const QuantisedImage dithered = quantise_palette(ramp, 2, true);
    ASSERT_EQ(dithered.entries(), 2u);
    // Counts pixels in the middle columns, grey 112 to 140, that differ from the darkest corner,
    // so it does not matter which colour is entry 0. Of 64 pixels about half should differ, and a
    // quarter is allowed either way.
    unsigned middle_ones = 0;
    for (uint32_t y = 0; y < 8; y++)
        for (uint32_t x = 28; x < 36; x++)
            middle_ones += dithered.indices[y * 64 + x] != dithered.indices[0];
    EXPECT_GT(middle_ones, 16u);
    EXPECT_LT(middle_ones, 48u);

    const ImageResult indexed = [&] {
        const Bytes png = bytes_of(*encode_png(ramp, 6, {}));
        return run(png, [](ImageJob& job) {
            job.mode = ImageJobMode::encode;
            job.encode.format = ImageFormat::png;
            job.encode.palette = true;
            job.encode.colors = 4;
        });
    }();
    ASSERT_EQ(indexed.state, ImageResult::State::encoded);
    // Byte 25 follows the signature, the chunk length and type, the width, the height and the bit
    // depth: 8 + 4 + 4 + 4 + 4 + 1.
    EXPECT_EQ(indexed.bytes.data()[25], 3) << "colour type 3 (indexed)";
}

} // namespace
} // namespace kiv::image
