#pragma once
// Palette quantisation for indexed PNG output: median cut over R, G, B and A, then each pixel mapped
// to its nearest palette colour, or with Floyd-Steinberg error diffusion in serpentine order.

#include "image/decoded_image.h"

#include <cstdint>
#include <vector>

namespace kiv::image {

struct QuantisedImage {
    std::vector<uint8_t> palette;   // RGBA entries, at most 256
    std::vector<uint8_t> indices;   // one per pixel, in pixel order
    bool has_alpha = false;         // some entry is not opaque
    unsigned entries() const { return unsigned(palette.size() / 4); }
};

QuantisedImage quantise_palette(const DecodedImage& image, uint16_t colors, bool dither);

} // namespace kiv::image
