// The job record's vocabulary: error codes and texts, filter names, the back-end setting.

#include "image/image_job.h"

#include "image/image_pipeline.h"

namespace kiv::image {

namespace {

// Turns error kinds and script filter names into texts and enum values through constant tables,
// and keeps the process-wide back-end setting in one atomic byte. Error lookups index their table
// by the numeric kind, so its rows must stay in enum order, while filter lookups search by name
// and need no order. ImageJob::run passes the whole record to run_image_job and stores what it
// returns in that same record.
struct ErrorTexts {
    std::string_view code;
    std::string_view message;
};
constexpr ErrorTexts error_texts[] = {
    {"ERR_IMAGE_UNKNOWN_FORMAT", "Image: unrecognised format (expected JPEG, PNG, WebP, GIF, BMP, TIFF, HEIC or AVIF)"},
    {"ERR_IMAGE_DECODE_FAILED", "Image: decode failed"},
    {"ERR_IMAGE_ENCODE_FAILED", "Image: encode failed"},
    {"ERR_IMAGE_TOO_MANY_PIXELS", "Image: input exceeds maxPixels limit"},
    {"ERR_IMAGE_FORMAT_UNSUPPORTED",
     "Image: format not supported on this machine (HEIC/AVIF/TIFF require the OS codec; AVIF encode needs an AV1 encoder)"},
    {"ERR_OUT_OF_MEMORY", "Image: out of memory"},
};

struct FilterName {
    std::string_view name;
    ResizeFilter filter;
};
constexpr FilterName filter_names[] = {
    {"box", ResizeFilter::box},           {"bilinear", ResizeFilter::bilinear}, {"linear", ResizeFilter::bilinear},
    {"lanczos3", ResizeFilter::lanczos3}, {"mitchell", ResizeFilter::mitchell}, {"nearest", ResizeFilter::nearest},
    {"cubic", ResizeFilter::cubic},       {"lanczos2", ResizeFilter::lanczos2}, {"mks2013", ResizeFilter::mks2013},
    {"mks2021", ResizeFilter::mks2021},
};

std::atomic<uint8_t> backend_setting{static_cast<uint8_t>(ImageBackend::system)};

const ErrorTexts& texts_of(ImageErrorKind kind)
{
    const size_t index = static_cast<uint8_t>(kind);
    // A value beyond the table falls back to row 1, the decode failure, so the index stays in
    // range.
    return error_texts[index < std::size(error_texts) ? index : 1];
}

} // namespace

std::string_view image_error_code(ImageErrorKind kind) { return texts_of(kind).code; }
std::string_view image_error_message(ImageErrorKind kind) { return texts_of(kind).message; }

bool resize_filter_from_name(std::string_view name, ResizeFilter& filter)
{
    for (const FilterName& entry : filter_names) {
        if (entry.name == name) {
            // Written on a match alone, so the caller's value survives an unknown name.
            filter = entry.filter;
            return true;
        }
    }
    return false;
}

// Relaxed order is enough, as the byte stands alone and publishes no other data.
ImageBackend image_backend() { return static_cast<ImageBackend>(backend_setting.load(std::memory_order_relaxed)); }
void set_image_backend(ImageBackend backend) { backend_setting.store(static_cast<uint8_t>(backend), std::memory_order_relaxed); }

void ImageJob::run() { result = run_image_job(*this); }

} // namespace kiv::image
