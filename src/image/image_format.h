#pragma once
// The one-byte vocabulary of image formats: what the sniffer answers, the names metadata reports and
// the MIME types of encoded results.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace kiv::image {

enum class ImageFormat : uint8_t {
    jpeg = 0,
    png = 1,
    webp = 2,
    heic = 3,
    avif = 4,
    bmp = 5,
    tiff = 6,
    gif = 7,
    unrecognised = 255,
};

// Decides the decoder from the first bytes alone; never fails, allocates nothing, and reads at most
// the first ISO media box.
ImageFormat sniff_image_format(std::span<const uint8_t> bytes);

// "jpeg", "png", ... as metadata reports them; empty for an unrecognised format.
std::string_view image_format_name(ImageFormat format);
// "image/jpeg", ...; empty for an unrecognised format.
std::string_view image_format_mime_type(ImageFormat format);
// True for the formats a job can write (jpeg, png, webp, heic, avif).
bool image_format_is_writable(ImageFormat format);

} // namespace kiv::image
