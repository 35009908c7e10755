#pragma once
// The placeholder of an image: the image reduced to a ThumbHash and the hash rendered back into a
// blurred preview at most 32 pixels on its long side, written as PNG.

#include "image/decoded_image.h"

namespace kiv::image {

struct PlaceholderImage {
    EncodedBytes png;
    uint32_t width = 0;
    uint32_t height = 0;
};

std::expected<PlaceholderImage, ImageErrorKind> make_placeholder(const DecodedImage& image);

} // namespace kiv::image
