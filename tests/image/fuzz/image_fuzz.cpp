// libFuzzer target of the image core: each input runs through the sniffer, the header reader, the
// EXIF reader and a whole job (decode, a small resize, PNG output) under a small pixel limit, so
// every decoder sees it whatever its first bytes say.

#include "image/image_codecs.h"
#include "image/image_pipeline.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace kiv::image;

namespace {

// KIV_FUZZ_DECODER=jpeg|png|webp|bmp|gif gives every input to that decoder alone (its size hint
// from the input for JPEG's scaled decoding); unset, the whole path below runs.
enum class Only { all, jpeg, png, webp, bmp, gif };

Only only_decoder()
{
    const char* name = std::getenv("KIV_FUZZ_DECODER");
    std::string_view text = name ? name : "";
    if (text == "jpeg") return Only::jpeg;
    if (text == "png") return Only::png;
    if (text == "webp") return Only::webp;
    if (text == "bmp") return Only::bmp;
    if (text == "gif") return Only::gif;
    return Only::all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> bytes(data, size);
    // A few hundred header bytes may declare a million pixels that the codec then fills in; the
    // limit keeps each input's work small enough for many runs a second under the sanitizers.
    constexpr uint64_t limit = 1u << 18;
    static const Only only = only_decoder();
    switch (only) {
    case Only::jpeg:
        (void)decode_jpeg(bytes, limit, SizeHint{uint32_t(size % 97), uint32_t(size % 89)});
        return 0;
    case Only::png:
        (void)decode_png(bytes, limit);
        return 0;
    case Only::webp:
        (void)decode_webp(bytes, limit);
        return 0;
    case Only::bmp:
        (void)decode_bmp(bytes, limit);
        return 0;
    case Only::gif:
        (void)decode_gif(bytes, limit);
        return 0;
    case Only::all:
        break;
    }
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
