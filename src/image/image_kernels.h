#pragma once
// The pixel kernels over caller-owned 8-bit RGBA buffers: separable resampling with nine filters in
// 14-bit fixed point, quarter-turn rotation, mirroring, modulate and the nearest palette colour.
// None allocates; the heavy loops dispatch once to the processor's vector target, and every target
// computes bit-identical results.

#include "image/image_job.h"

#include <cstddef>
#include <cstdint>

namespace kiv::image::ImageKernels {

// Bytes of scratch resample() needs; 0 when a dimension is 0 or negative.
size_t resample_scratch_size(int64_t in_width, int64_t in_height, int64_t out_width, int64_t out_height, ResizeFilter filter);
// 0, or -1 when a dimension is 0 or negative or the scratch is missing.
int resample(const uint8_t* in, int64_t in_width, int64_t in_height, uint8_t* out, int64_t out_width,
             int64_t out_height, ResizeFilter filter, uint8_t* scratch);
// 90, 180 or 270 degrees clockwise (the output is height x width for 90 and 270); any other value
// copies the image.
void rotate(const uint8_t* in, uint32_t width, uint32_t height, uint8_t* out, unsigned degrees);
// horizontal: each row reversed (flop); otherwise the rows in reverse order (flip).
void flip(const uint8_t* in, uint32_t width, uint32_t height, uint8_t* out, bool horizontal);
// Brightness and saturation in place; alpha unchanged. Hue (degrees) and lightness (added to every
// channel, in hundredths of full scale) run after them only when set.
void modulate(uint8_t* pixels, size_t byte_length, const ModulateOptions& options);
// The first entry at the smallest squared RGBA distance; 0 for an empty palette.
unsigned nearest_palette_index(const uint8_t* palette, unsigned entries, uint8_t r, uint8_t g, uint8_t b, uint8_t a);

} // namespace kiv::image::ImageKernels
