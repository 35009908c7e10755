#pragma once
// Small image builders for the image tests: synthetic pixels, hand-written BMP and GIF files, PNG
// files of every colour type through libpng, and JPEGs with an EXIF orientation.

#include "image/decoded_image.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kiv::image::testing {

using Bytes = std::vector<uint8_t>;

DecodedImage make_image(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba);
// A smooth image with some detail: gradients and a few sinusoids, deterministic.
DecodedImage synthetic_photo(uint32_t width, uint32_t height);

// A 24- or 32-bit BMP, bottom-up unless top_down; masks for bit fields when given.
Bytes make_bmp(uint32_t width, int32_t height, uint16_t bits, const std::vector<uint8_t>& pixel_bytes,
               const uint32_t* masks = nullptr, uint32_t dib_size = 40);

struct GifFrame {
    uint16_t left = 0, top = 0, width = 1, height = 1;
    bool interlaced = false;
    std::vector<uint8_t> indices;   // in stored row order
};
// A GIF whose frame uses the global table of `palette` (RGB triples, 4 entries); LZW codes are
// literals at 3 bits with a clear code every two. `truncate_after` stops the data after that many
// indices (the rest is missing).
Bytes make_gif(uint16_t screen_width, uint16_t screen_height, const std::vector<uint8_t>& palette, const GifFrame& frame,
               int transparent_index = -1, size_t truncate_after = SIZE_MAX, uint8_t minimum_code_size = 2);

enum class PngKind { rgba8, rgb16, gray16, palette_trns, gray_alpha8, gray1 };
// width x height PNG of the given kind from `rgba` (converted to the kind), interlaced on request.
Bytes make_png(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba, PngKind kind, bool interlaced,
               const Bytes& icc = {});

// Inserts an Exif APP1 segment with the orientation tag right after the SOI marker.
Bytes with_exif_orientation(const Bytes& jpeg, uint16_t orientation, bool big_endian, uint16_t type = 3);

// A CMYK JPEG with the Adobe marker, its samples stored inverted as Photoshop writes them.
Bytes make_cmyk_jpeg(uint32_t width, uint32_t height, const std::vector<uint8_t>& inverted_cmyk);

double psnr(const uint8_t* a, const uint8_t* b, size_t bytes);

std::span<const uint8_t> view(const Bytes& bytes);

} // namespace kiv::image::testing
