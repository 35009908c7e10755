// libFuzzer target of the image core: each input runs through the sniffer, the header reader, the
// EXIF reader and a whole job (decode, a small resize, PNG output) under a small pixel limit, so
// every decoder sees it whatever its first bytes say.

#include "image/image_codecs.h"
#include "image/image_pipeline.h"

#include <cstddef>
#include <cstdint>

using namespace kiv::image;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> bytes(data, size);
    // A few hundred header bytes may declare a million pixels that the codec then fills in; the
    // limit keeps each input's work small enough for many runs a second under the sanitizers.
    constexpr uint64_t limit = 1u << 18;
    (void)read_image_metadata(bytes, limit, true);
    (void)jpeg_exif_orientation(bytes);
    (void)decode_bmp(bytes, limit);
    (void)decode_gif(bytes, limit);
    ImageJob job;
    job.input = ImageInput::from_bytes(bytes);
    job.max_pixels = limit;
    job.resize = ResizeOptions{ResizeFilter(size % 9), uint32_t(1 + size % 37), uint32_t(size % 5)};
    job.mode = ImageJobMode::encode;
    job.encode.format = ImageFormat::png;
    job.encode.palette = size % 2;
    ImageResult result = run_image_job(job);
    (void)result;
    return 0;
}
