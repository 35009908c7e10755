// Our resampling against sharp's (libvips) on the same pixels: each filter's output must be close
// to the reference kernel of the same name. Skipped where scripts/setup did not install sharp.

#include "image/image_kernels.h"
#include "image_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace kiv::image {
namespace {

using namespace testing;

// The environment variable wins over the path compiled in through the macro, and an empty value
// counts as unset. The empty string returned when node_modules/sharp is absent is what makes the
// test skip.
std::string addons_folder()
{
    const char* folder = std::getenv("KIV_NPM_ADDONS_DIR");
    if (!folder || !*folder)
        folder = KIV_NPM_ADDONS_DIR;
    // Tested again because the compiled-in path may be empty as well.
    if (!folder || !*folder || !std::filesystem::exists(std::filesystem::path(folder) / "node_modules" / "sharp"))
        return {};
    return folder;
}

std::vector<uint8_t> read_all(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    // Stream buffer iterators hand over raw bytes with no whitespace skipped. A file that did not
    // open yields an empty vector, which the size check in the test then reports.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(ImageSharp, FiltersMatchTheReferenceKernels)
{
    const std::string addons = addons_folder();
    if (addons.empty())
        GTEST_SKIP() << "sharp is not installed (scripts/setup installs it with the napi addons)";
    // The process id keeps test processes running at the same time out of each other's files.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("kiv-image-sharp-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const uint32_t w = 640, h = 480;
    DecodedImage photo = synthetic_photo(w, h);
    const std::string input = (folder / "in.rgba").string();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before node reads it.
    std::ofstream(input, std::ios::binary).write(reinterpret_cast<const char*>(photo.pixels.data()), std::streamsize(photo.byte_size()));
    struct Kernel {
        const char* name;
        ResizeFilter filter;
    } kernels[] = {{"nearest", ResizeFilter::nearest}, {"linear", ResizeFilter::bilinear}, {"cubic", ResizeFilter::cubic},
                   {"mitchell", ResizeFilter::mitchell}, {"lanczos2", ResizeFilter::lanczos2}, {"lanczos3", ResizeFilter::lanczos3},
                   {"mks2013", ResizeFilter::mks2013}, {"mks2021", ResizeFilter::mks2021}};
    // One reduction and one enlargement: 640x480 to 200x150 shrinks by 3.2, to 1000x750 grows by
    // 1.5625. Both keep the aspect ratio.
    struct Size {
        uint32_t width, height;
    } sizes[] = {{200, 150}, {1000, 750}};
    for (const Size& size : sizes) {
        // The width in the prefix keeps the two sizes apart in one folder, for example
        // 200-cubic.rgba and 1000-cubic.rgba.
        const std::string prefix = (folder / (std::to_string(size.width) + "-")).string();
        // The script runs once per size and has to leave one raw RGBA file per kernel name behind
        // the prefix.
        const std::string command = "node " KIV_TEST_DIR "/sharp_resize.cjs '" + addons + "' '" + input + "' " + std::to_string(w) + " "
            + std::to_string(h) + " " + std::to_string(size.width) + " " + std::to_string(size.height) + " '" + prefix + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        for (const Kernel& kernel : kernels) {
            const std::vector<uint8_t> reference = read_all(prefix + kernel.name + ".rgba");
            // For 200x150 this is 120000 bytes. It must hold before psnr runs, which reads both
            // buffers to the same length.
            ASSERT_EQ(reference.size(), size_t(size.width) * size.height * 4) << kernel.name;
            std::vector<uint8_t> ours(reference.size());
            // The scratch size depends on the filter as well as the sizes, so it is asked for anew
            // for each kernel.
            std::vector<uint8_t> scratch(ImageKernels::resample_scratch_size(w, h, size.width, size.height, kernel.filter));
            ASSERT_EQ(ImageKernels::resample(photo.pixels.data(), w, h, ours.data(), size.width, size.height, kernel.filter,
                                             scratch.data()), 0);
            // The limits below in terms of error: 45 dB is a mean squared difference of about 2.1
            // per byte, 40 dB about 6.5.
            const double db = psnr(ours.data(), reference.data(), ours.size());
            std::printf("PSNR %s %ux%u -> %ux%u: %.2f dB\n", kernel.name, w, h, size.width, size.height, db);
            // nearest picks whole pixels, and a half-pixel difference in which one is picked shows.
            EXPECT_GT(db, kernel.filter == ResizeFilter::nearest ? 40.0 : 45.0) << kernel.name;
        }
    }
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace kiv::image
