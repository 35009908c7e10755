#pragma once
// The codecs of the pipeline: JPEG (libjpeg-turbo), PNG (libpng) and WebP (libwebp) decode and
// encode with their ICC profiles, and the built-in BMP and GIF decoders. Each call owns its codec
// handle from start to end, so any number of jobs run them on different threads.

#include "image/decoded_image.h"

#include <cstdint>
#include <span>

namespace kiv::image {

// The smallest size a JPEG may be scaled to while decoding; (0, 0) decodes at full size.
struct SizeHint {
    uint32_t width = 0;
    uint32_t height = 0;
};

std::expected<ImageSize, ImageErrorKind> read_jpeg_size(std::span<const uint8_t> bytes);
DecodeResult decode_jpeg(std::span<const uint8_t> bytes, uint64_t max_pixels, SizeHint hint);
EncodeResult encode_jpeg(const DecodedImage& image, uint8_t quality, bool progressive, std::span<const uint8_t> icc);

DecodeResult decode_png(std::span<const uint8_t> bytes, uint64_t max_pixels);
EncodeResult encode_png(const DecodedImage& image, uint8_t compression_level, std::span<const uint8_t> icc);

// An image of palette indices, one byte per pixel, with its RGBA palette (palette_quantiser.h).
struct IndexedImage {
    uint32_t width = 0;
    uint32_t height = 0;
    const uint8_t* indices = nullptr;
    const uint8_t* palette = nullptr;   // palette_size RGBA entries
    uint16_t palette_size = 0;
};
EncodeResult encode_png_indexed(const IndexedImage& image, uint8_t compression_level, std::span<const uint8_t> icc);

std::expected<ImageSize, ImageErrorKind> read_webp_size(std::span<const uint8_t> bytes);
DecodeResult decode_webp(std::span<const uint8_t> bytes, uint64_t max_pixels);
EncodeResult encode_webp(const DecodedImage& image, uint8_t quality, bool lossless, std::span<const uint8_t> icc);

// BMP (24 and 32 bits, plain or bit fields) and GIF (the first frame).
struct BmpHeader {
    int32_t width = 0;
    uint32_t height = 0;
    uint32_t data_offset = 0;
    uint32_t masks[4] = {};     // red, green, blue, alpha; 0 = channel absent
    uint16_t bits_per_pixel = 0;
    bool top_down = false;
};
std::expected<BmpHeader, ImageErrorKind> read_bmp_header(std::span<const uint8_t> bytes);
DecodeResult decode_bmp(std::span<const uint8_t> bytes, uint64_t max_pixels);
DecodeResult decode_gif(std::span<const uint8_t> bytes, uint64_t max_pixels);

} // namespace kiv::image
