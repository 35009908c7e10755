// Compiled once per vector target by highway's foreach_target; the HWY_ONCE part at the end holds
// the weight tables, the scalar kernels and the dispatching entry points.
#include "base/simd_targets.h"

#undef HWY_TARGET_INCLUDE
// Resizes, rotates, mirrors and recolours images of 4-byte pixels and finds the nearest palette
// entry. A resize is separable: resample lays out the caller's scratch block, builds windows and
// fixed-point weights for each axis, runs HorizontalPass from the input into an intermediate
// image, then VerticalPass from there into the output. The two passes are compiled per vector
// target and picked by dispatch, while the rest is compiled once. The scratch size query and
// resample share layout_of, so both must be given the same sizes and filter.
#define HWY_TARGET_INCLUDE "image/image_kernels.cpp"
#include "hwy/foreach_target.h" // IWYU pragma: keep
#include "hwy/highway.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "image/image_kernels.h"

#ifndef KIV_IMAGE_KERNELS_SHARED
#define KIV_IMAGE_KERNELS_SHARED
namespace kiv::image::ImageKernels {
// One output index's window over the input: its first pixel and how many taps it reads.
struct TapWindow {
    // Counted in pixels for the horizontal pass and in rows for the vertical pass.
    uint32_t first;
    uint32_t count;
};
// Weights are fixed point, with 16384 for 1.0. Byte 200 at full weight sums to 3276800; adding the
// rounding half of 8192 and shifting right by 14 gives 200 again.
constexpr int weight_bits = 14;
constexpr int32_t weight_one = 1 << weight_bits;
constexpr int32_t weight_round = 1 << (weight_bits - 1);
} // namespace kiv::image::ImageKernels
#endif

// Code from here to HWY_AFTER_NAMESPACE is compiled with the current target's instruction set
// enabled, so vector code has to stay between the two.
HWY_BEFORE_NAMESPACE();
namespace kiv::image::ImageKernels::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

HWY_INLINE uint8_t saturate(int32_t sum)
{
    // Filters with negative lobes overshoot near hard edges, so a sum can fall outside a byte. A
    // sum of -20000 shifts to -1 and becomes 0.
    const int32_t v = (sum + weight_round) >> weight_bits;
    return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Walks every output pixel of the horizontal pass: its first input pixel, its weights and taps.
template<class PixelSum>
HWY_INLINE void each_horizontal_output(const uint8_t* in, uint32_t in_width, uint32_t rows, uint8_t* out,
                                       uint32_t out_width, const TapWindow* windows, const int16_t* weights,
                                       uint32_t taps, const PixelSum& pixel_sum)
{
    for (uint32_t y = 0; y < rows; y++) {
        const uint8_t* row = in + size_t(y) * in_width * 4;
        uint8_t* dest = out + size_t(y) * out_width * 4;
        for (uint32_t x = 0; x < out_width; x++) {
            const TapWindow window = windows[x];
            // Each output pixel owns a fixed stride of taps weights, even when its window uses
            // fewer, so weights are found by x * taps and read up to count.
            pixel_sum(row + size_t(window.first) * 4, weights + size_t(x) * taps, window.count, dest + x * 4);
        }
    }
}

// Every input row to out_width columns: 4 channels per tap, accumulated in 32 bits.
void HorizontalPass(const uint8_t* in, uint32_t in_width, uint32_t rows, uint8_t* out, uint32_t out_width,
                    const TapWindow* windows, const int16_t* weights, uint32_t taps)
{
#if HWY_TARGET == HWY_SCALAR || HWY_TARGET == HWY_EMU128
    each_horizontal_output(in, in_width, rows, out, out_width, windows, weights, taps,
                           [](const uint8_t* p, const int16_t* w, uint32_t count, uint8_t* dest) {
        // 32 bits cannot overflow here: even 256 taps of weight -32768 on byte 255 reach a
        // magnitude of 2,139,095,040, below the int32 limit.
        int32_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
        for (uint32_t k = 0; k < count; k++, p += 4) {
            s0 += w[k] * p[0];
            s1 += w[k] * p[1];
            s2 += w[k] * p[2];
            s3 += w[k] * p[3];
        }
        dest[0] = saturate(s0);
        dest[1] = saturate(s1);
        dest[2] = saturate(s2);
        dest[3] = saturate(s3);
    });
#else
    // Two taps per step: the 8 bytes of two neighbouring pixels widen to 16 bits in channel-pair
    // order, and one pairwise multiply-add gives the 4 channel sums of both taps.
    const hn::FixedTag<int32_t, 4> d32;
    const hn::FixedTag<int16_t, 8> d16;
    const hn::FixedTag<uint8_t, 8> d8;
    const hn::FixedTag<uint8_t, 4> d8_4;
    const hn::FixedTag<int16_t, 4> d16_4;
    // Sums start at the rounding half, so the plain shift at the end rounds to nearest as saturate
    // does.
    const auto rounding = hn::Set(d32, weight_round);
    each_horizontal_output(in, in_width, rows, out, out_width, windows, weights, taps,
                           [&](const uint8_t* p, const int16_t* w, uint32_t count, uint8_t* dest) HWY_ATTR {
        auto sum = rounding;
        auto unused = hn::Zero(d32);
        uint32_t k = 0;
        for (; k + 2 <= count; k += 2, p += 8) {
            // (r0 g0 b0 a0 r1 g1 b1 a1) -> (r0 r1 g0 g1 b0 b1 a0 a1)
            const auto pixels = hn::BitCast(d16, hn::PromoteTo(hn::FixedTag<uint16_t, 8>(), hn::LoadU(d8, p)));
            const auto low = hn::LowerHalf(d16_4, pixels);
            const auto high = hn::UpperHalf(d16_4, pixels);
            const auto paired = hn::InterleaveLower(d16, hn::ZeroExtendVector(d16, low), hn::ZeroExtendVector(d16, high));
            // Both weights share one 32-bit lane, the first in the low half. Going through
            // uint16_t stops a negative first weight from spreading its sign over the second: -1
            // and 2 give 0x0002FFFF.
            const int32_t pair = int32_t(uint16_t(w[k])) | int32_t(uint32_t(uint16_t(w[k + 1])) << 16);
            const auto weight_pair = hn::BitCast(d16, hn::Set(d32, pair));
            // On x86 one madd: lane c holds channel c's two products already added.
            sum = hn::ReorderWidenMulAccumulate(d32, paired, weight_pair, sum, unused);
        }
        // An odd count leaves one tap: with 5 taps the loop above ends at k = 4. This load takes 4
        // bytes, so it stays within that last pixel.
        for (; k < count; k++, p += 4) {
            const auto pixel = hn::PromoteTo(d32, hn::LoadU(d8_4, p));
            sum = hn::Add(sum, hn::Mul(pixel, hn::Set(d32, w[k])));
        }
        // DemoteTo saturates to 0 to 255, which takes the place of the clamp in saturate.
        hn::StoreU(hn::DemoteTo(d8_4, hn::ShiftRight<weight_bits>(sum)), d8_4, dest);
    });
#endif
}

// Bytes [from, to) of one output row, one at a time: the scalar target's loop and the vector loop's tail.
HWY_INLINE void vertical_bytes(const uint8_t* first, uint32_t row_bytes, uint8_t* dest, uint32_t from, uint32_t to,
                               const int16_t* w, uint32_t count)
{
    for (uint32_t x = from; x < to; x++) {
        int32_t sum = 0;
        // The pointer moves down one whole row per tap, so the byte column x stays fixed.
        const uint8_t* p = first + x;
        for (uint32_t k = 0; k < count; k++, p += row_bytes)
            sum += w[k] * *p;
        dest[x] = saturate(sum);
    }
}

// The intermediate image's rows down to out_height rows: each output byte is the weighted sum of
// the bytes above and below it, so whole rows go through the vectors at once.
void VerticalPass(const uint8_t* in, uint32_t row_bytes, uint8_t* out, uint32_t out_height,
                  const TapWindow* windows, const int16_t* weights, uint32_t taps)
{
#if HWY_TARGET == HWY_SCALAR || HWY_TARGET == HWY_EMU128
    for (uint32_t y = 0; y < out_height; y++) {
        const TapWindow window = windows[y];
        vertical_bytes(in + size_t(window.first) * row_bytes, row_bytes, out + size_t(y) * row_bytes, 0, row_bytes,
                       weights + size_t(y) * taps, window.count);
    }
#else
    const hn::ScalableTag<int32_t> d32;
    // Has as many lanes as d32, so each load reads exactly that many bytes and widens them to one
    // full vector.
    const hn::Rebind<uint8_t, decltype(d32)> d8;
    const size_t lanes = hn::Lanes(d32);
    const auto rounding = hn::Set(d32, weight_round);
    for (uint32_t y = 0; y < out_height; y++) {
        const TapWindow window = windows[y];
        const int16_t* w = weights + size_t(y) * taps;
        const uint8_t* first = in + size_t(window.first) * row_bytes;
        uint8_t* dest = out + size_t(y) * row_bytes;
        uint32_t x = 0;
        // With 8 lanes a step covers 32 bytes. A row of 100 bytes is done at x = 0, 32 and 64, and
        // bytes 96 to 99 are left to vertical_bytes.
        for (; x + 4 * lanes <= row_bytes; x += 4 * lanes) {
            auto s0 = rounding, s1 = rounding, s2 = rounding, s3 = rounding;
            const uint8_t* p = first + x;
            // All taps of a strip are summed before moving right, so the 32-bit partial sums live
            // in the four vectors and need no buffer.
            for (uint32_t k = 0; k < window.count; k++, p += row_bytes) {
                const auto weight = hn::Set(d32, w[k]);
                s0 = hn::Add(s0, hn::Mul(hn::PromoteTo(d32, hn::LoadU(d8, p)), weight));
                s1 = hn::Add(s1, hn::Mul(hn::PromoteTo(d32, hn::LoadU(d8, p + lanes)), weight));
                s2 = hn::Add(s2, hn::Mul(hn::PromoteTo(d32, hn::LoadU(d8, p + 2 * lanes)), weight));
                s3 = hn::Add(s3, hn::Mul(hn::PromoteTo(d32, hn::LoadU(d8, p + 3 * lanes)), weight));
            }
            hn::StoreU(hn::DemoteTo(d8, hn::ShiftRight<weight_bits>(s0)), d8, dest + x);
            hn::StoreU(hn::DemoteTo(d8, hn::ShiftRight<weight_bits>(s1)), d8, dest + x + lanes);
            hn::StoreU(hn::DemoteTo(d8, hn::ShiftRight<weight_bits>(s2)), d8, dest + x + 2 * lanes);
            hn::StoreU(hn::DemoteTo(d8, hn::ShiftRight<weight_bits>(s3)), d8, dest + x + 3 * lanes);
        }
        // The tail rounds and clamps the same way as the vectors, so no seam shows where the two
        // meet.
        vertical_bytes(first, row_bytes, dest, x, row_bytes, w, window.count);
    }
#endif
}

} // namespace kiv::image::ImageKernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace kiv::image::ImageKernels {

// HWY_ONCE holds in a single pass of the repeated compilation. Without that condition, each
// further target would define everything below again.
KIV_SIMD_EXPORT(HorizontalPass);
KIV_SIMD_EXPORT(VerticalPass);

namespace {

constexpr double pi = 3.14159265358979323846;

double sinc(double t)
{
    // Avoids 0 / 0 at the centre, where the limit is 1. Callers pass an absolute distance; a
    // negative t would end up here too and wrongly count as the centre.
    if (t < 1e-8)
        return 1;
    return std::sin(pi * t) / (pi * t);
}

// The distance beyond which kernel() gives 0 for the same filter. The two switches must agree,
// since a smaller radius here would cut off taps that still carry weight.
double support_radius(ResizeFilter filter)
{
    switch (filter) {
    case ResizeFilter::box:
    case ResizeFilter::nearest:
        return 0.5;
    case ResizeFilter::bilinear:
        return 1;
    case ResizeFilter::mitchell:
    case ResizeFilter::cubic:
    case ResizeFilter::lanczos2:
        return 2;
    case ResizeFilter::mks2013:
        return 2.5;
    case ResizeFilter::mks2021:
        return 4.5;
    case ResizeFilter::lanczos3:
    default:
        return 3;
    }
}

double kernel(ResizeFilter filter, double x)
{
    const double a = std::fabs(x);
    switch (filter) {
    case ResizeFilter::box:
    case ResizeFilter::nearest:
        // Half open, so a tie selects one pixel. Halving a row with nearest puts the first centre
        // at 0.5: pixel 0 is at -0.5 and gets 0, pixel 1 is at 0.5 and gets 1.
        return x > -0.5 && x <= 0.5 ? 1 : 0;
    case ResizeFilter::bilinear:
        return a < 1 ? 1 - a : 0;
    // Gives 8/9 at the centre and 1/18 one pixel away, where both pieces meet, so this filter
    // softens slightly even at an unchanged size.
    case ResizeFilter::mitchell:
        if (a < 1)
            return (7 * a * a * a - 12 * a * a + 16.0 / 3) / 6;
        if (a < 2)
            return (-(7.0 / 3) * a * a * a + 12 * a * a - 20 * a + 32.0 / 3) / 6;
        return 0;
    // Gives 1 at the centre and 0 at distances 1 and 2, so at an unchanged size pixels pass
    // through unaltered.
    case ResizeFilter::cubic:
        if (a < 1)
            return (9 * a * a * a - 15 * a * a + 6) / 6;
        if (a < 2)
            return (-3 * a * a * a + 15 * a * a - 24 * a + 12) / 6;
        return 0;
    case ResizeFilter::lanczos2:
        return a < 2 ? sinc(a) * sinc(a / 2) : 0;
    case ResizeFilter::mks2013:
        if (a < 0.5)
            return 1.0625 - 1.75 * a * a;
        if (a < 1.5)
            return (4 * a * a - 11 * a + 7) / 4;
        if (a < 2.5)
            return -(a - 2.5) * (a - 2.5) / 8;
        return 0;
    case ResizeFilter::mks2021:
        if (a < 0.5)
            return 577.0 / 576 - (239.0 / 144) * a * a;
        if (a < 1.5)
            return (140 * a * a - 379 * a + 239) / 144;
        if (a < 2.5)
            return -(24 * a * a - 113 * a + 130) / 144;
        if (a < 3.5)
            return (4 * a * a - 27 * a + 45) / 144;
        if (a < 4.5)
            return -(4 * a * a - 36 * a + 81) / 1152;
        return 0;
    case ResizeFilter::lanczos3:
    default:
        return a < 3 ? sinc(a) * sinc(a / 3) : 0;
    }
}

// A number above the last filter becomes lanczos3, the same choice the default cases of the
// switches make.
ResizeFilter known_filter(ResizeFilter filter)
{
    return static_cast<uint32_t>(filter) > static_cast<uint32_t>(ResizeFilter::mks2021) ? ResizeFilter::lanczos3 : filter;
}

uint32_t taps_for(int64_t in_size, int64_t out_size, ResizeFilter filter)
{
    // Capped at 1, because enlarging does not widen the kernel.
    const double scale = std::min(double(out_size) / double(in_size), 1.0);
    // From 1000 to 250 pixels with lanczos3 the scale is 0.25, so ceil(3 / 0.25) = 12 gives 12 * 2
    // + 2 = 26 taps. The cap of 256 matches the local weight array in build_weights.
    const double taps = std::ceil(support_radius(filter) / scale) * 2 + 2;
    return uint32_t(std::min(taps, 256.0));
}

// One axis's windows and 14-bit weights; every row of weights sums to exactly 1.0.
void build_weights(int64_t in_size, int64_t out_size, ResizeFilter filter, uint32_t taps, TapWindow* windows,
                   int16_t* weights)
{
    const double scale = double(out_size) / double(in_size);
    // When shrinking, the kernel is widened by 1 / scale so that the input pixels between two
    // output centres also contribute. Nearest stays narrow, as it has to pick a single pixel.
    const double stretch = scale >= 1 || filter == ResizeFilter::nearest ? 1 : scale;
    // A radius of 127 spans at most 255 pixels, which fits the array below; stronger reductions
    // therefore sample just part of the input.
    const double radius = std::min(support_radius(filter) / stretch, 127.0);
    double w[256];
    for (int64_t i = 0; i < out_size; i++) {
        // Pixel centres lie at half positions. From 4 pixels to 2, output 0 is centred at 0.5,
        // midway between inputs 0 and 1.
        const double centre = (double(i) + 0.5) / scale - 0.5;
        // Windows are cut at the image's edges, and the division by the total below hands the lost
        // share to the taps that remain.
        const int64_t first = std::max<int64_t>(0, int64_t(std::floor(centre - radius + 0.5)));
        const int64_t last = std::min<int64_t>(int64_t(std::floor(centre + radius + 0.5)), in_size - 1);
        // At least one tap, and no more than the stride reserved for this row of weights.
        const uint32_t count = uint32_t(std::clamp<int64_t>(last - first + 1, 1, taps));
        double total = 0;
        for (uint32_t k = 0; k < count; k++) {
            w[k] = kernel(filter, stretch * (double(first + k) - centre));
            total += w[k];
        }
        // If no tap has weight, all of them become 0 and the correction below puts the full 1.0 on
        // the first one.
        const double norm = total != 0 ? 1 / total : 0;
        int16_t* q = weights + size_t(i) * taps;
        int32_t sum = 0;
        uint32_t largest = 0;
        for (uint32_t k = 0; k < count; k++) {
            const double v = std::clamp(std::nearbyint(w[k] * norm * weight_one), -32768.0, 32767.0);
            q[k] = int16_t(v);
            sum += q[k];
            if (std::abs(q[k]) > std::abs(q[largest]))
                largest = k;
        }
        // Rounding each weight alone can miss the total. Three equal taps give 5461 each, 16383 in
        // all, so the first becomes 5462. The largest weight takes the difference, where it
        // matters least, and a flat area keeps its exact colour.
        q[largest] = int16_t(q[largest] + (weight_one - sum));
        windows[i] = {uint32_t(first), count};
    }
}

// Byte offsets into the caller's single scratch block, with the tap strides that index the two
// weight tables.
struct ScratchLayout {
    size_t intermediate;
    size_t horizontal_windows;
    size_t vertical_windows;
    size_t horizontal_weights;
    size_t vertical_weights;
    size_t total;
    uint32_t horizontal_taps;
    uint32_t vertical_taps;
};

// Next multiple of 16: 33 becomes 48 and 48 stays. Offsets are aligned relative to the block, so
// the block itself must start at an address suited to the 32-bit window fields.
size_t align_up(size_t n) { return (n + 15) & ~size_t(15); }

ScratchLayout layout_of(int64_t in_width, int64_t in_height, int64_t out_width, int64_t out_height, ResizeFilter filter)
{
    ScratchLayout layout{};
    layout.horizontal_taps = taps_for(in_width, out_width, filter);
    layout.vertical_taps = taps_for(in_height, out_height, filter);
    size_t at = 0;
    layout.intermediate = at;
    // Output width by input height, because the horizontal pass runs first.
    at = align_up(at + size_t(out_width) * size_t(in_height) * 4);
    layout.horizontal_windows = at;
    at = align_up(at + size_t(out_width) * sizeof(TapWindow));
    layout.vertical_windows = at;
    at = align_up(at + size_t(out_height) * sizeof(TapWindow));
    layout.horizontal_weights = at;
    at = align_up(at + size_t(out_width) * layout.horizontal_taps * 2);
    layout.vertical_weights = at;
    at = align_up(at + size_t(out_height) * layout.vertical_taps * 2);
    // The vector loads of the last taps read up to 8 bytes beyond a row's end.
    layout.total = at + 16;
    return layout;
}

} // namespace

size_t resample_scratch_size(int64_t in_width, int64_t in_height, int64_t out_width, int64_t out_height, ResizeFilter filter)
{
    // Zero marks sizes that resample refuses.
    if (in_width <= 0 || in_height <= 0 || out_width <= 0 || out_height <= 0)
        return 0;
    return layout_of(in_width, in_height, out_width, out_height, known_filter(filter)).total;
}

// Returns 0 when done, or -1 before anything is written. The scratch block must have at least the
// size that resample_scratch_size gives for the same arguments, and the output needs out_width *
// out_height * 4 bytes; neither length is checked here.
int resample(const uint8_t* in, int64_t in_width, int64_t in_height, uint8_t* out, int64_t out_width,
             int64_t out_height, ResizeFilter filter, uint8_t* scratch)
{
    if (in_width <= 0 || in_height <= 0 || out_width <= 0 || out_height <= 0 || !scratch)
        return -1;
    filter = known_filter(filter);
    const ScratchLayout layout = layout_of(in_width, in_height, out_width, out_height, filter);
    auto* intermediate = scratch + layout.intermediate;
    auto* horizontal_windows = reinterpret_cast<TapWindow*>(scratch + layout.horizontal_windows);
    auto* vertical_windows = reinterpret_cast<TapWindow*>(scratch + layout.vertical_windows);
    auto* horizontal_weights = reinterpret_cast<int16_t*>(scratch + layout.horizontal_weights);
    auto* vertical_weights = reinterpret_cast<int16_t*>(scratch + layout.vertical_weights);
    // Both tables have to be complete before the passes, which only read them.
    build_weights(in_width, out_width, filter, layout.horizontal_taps, horizontal_windows, horizontal_weights);
    build_weights(in_height, out_height, filter, layout.vertical_taps, vertical_windows, vertical_weights);
    KIV_SIMD_DISPATCH(HorizontalPass)(in, uint32_t(in_width), uint32_t(in_height), intermediate, uint32_t(out_width),
                                      horizontal_windows, horizontal_weights, layout.horizontal_taps);
    // This pass ignores pixel boundaries and works on bytes, hence the row length of four times
    // the output width.
    KIV_SIMD_DISPATCH(VerticalPass)(intermediate, uint32_t(out_width) * 4, out, uint32_t(out_height), vertical_windows,
                                    vertical_weights, layout.vertical_taps);
    return 0;
}

// The buffers must not overlap, since pixels are read after others have been written. For 90 and
// 270 degrees the output is height pixels wide and width pixels high. Angles other than 90, 180
// and 270 give a plain copy.
void rotate(const uint8_t* in, uint32_t width, uint32_t height, uint8_t* out, unsigned degrees)
{
    const auto* source = reinterpret_cast<const uint32_t*>(in);
    auto* dest = reinterpret_cast<uint32_t*>(out);
    const size_t count = size_t(width) * height;
    if (degrees == 180) {
        // Reversing the whole pixel array reverses the rows and the columns at once.
        for (size_t i = 0; i < count; i++)
            dest[i] = source[count - 1 - i];
        return;
    }
    if (degrees != 90 && degrees != 270) {
        std::memcpy(out, in, count * 4);
        return;
    }
    // In tiles, so the column-wise writes stay within a few cache lines.
    constexpr uint32_t tile = 32;
    for (uint32_t y0 = 0; y0 < height; y0 += tile) {
        const uint32_t y1 = std::min(height, y0 + tile);
        for (uint32_t x0 = 0; x0 < width; x0 += tile) {
            const uint32_t x1 = std::min(width, x0 + tile);
            for (uint32_t y = y0; y < y1; y++) {
                const uint32_t* row = source + size_t(y) * width;
                for (uint32_t x = x0; x < x1; x++) {
                    // 90: (y, x) -> (row x, column height-1-y); 270: (y, x) -> (row width-1-x, column y).
                    const size_t at = degrees == 90 ? size_t(x) * height + (height - 1 - y)
                                                    : size_t(width - 1 - x) * height + y;
                    // In an image 3 wide and 2 high turned by 90, the top left pixel goes to 0 * 2
                    // + (2 - 1 - 0) = 1, the top right of the 2-wide result.
                    dest[at] = row[x];
                }
            }
        }
    }
}

// With horizontal set, pixels are mirrored within each row; otherwise whole rows are copied in
// reverse order. Neither works in place, because the first half written would replace data still
// to be read.
void flip(const uint8_t* in, uint32_t width, uint32_t height, uint8_t* out, bool horizontal)
{
    const size_t row_bytes = size_t(width) * 4;
    for (uint32_t y = 0; y < height; y++) {
        if (horizontal) {
            const auto* source = reinterpret_cast<const uint32_t*>(in + y * row_bytes);
            auto* dest = reinterpret_cast<uint32_t*>(out + y * row_bytes);
            for (uint32_t x = 0; x < width; x++)
                dest[x] = source[width - 1 - x];
        } else {
            std::memcpy(out + y * row_bytes, in + size_t(height - 1 - y) * row_bytes, row_bytes);
        }
    }
}

namespace {

// Clamps before the cast, as converting an out-of-range float to a byte is undefined. The cast
// truncates, so callers add 0.5 to round.
uint8_t clamp_channel(float v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

} // namespace

// Works in place and leaves alpha alone; trailing bytes short of a whole pixel are skipped. Hue
// and lightness start from the bytes the first loop has already rounded and clamped.
void modulate(uint8_t* pixels, size_t byte_length, const ModulateOptions& options)
{
    const float brightness = options.brightness, saturation = options.saturation;
    for (size_t i = 0; i + 4 <= byte_length; i += 4) {
        uint8_t* p = pixels + i;
        // Taken before any channel is overwritten. Saturation scales each channel's distance from
        // this grey: a channel of 100 over a luma of 50 becomes 150 at saturation 2 and 50 at 0.
        const float luma = 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2];
        for (int c = 0; c < 3; c++)
            p[c] = clamp_channel((luma + (float(p[c]) - luma) * saturation) * brightness + 0.5f);
    }
    // Besides saving time, this spares unchanged pixels the small rounding errors of the trip
    // through YIQ.
    if (options.hue == 0 && options.lightness == 0)
        return;
    // The hue turns the chroma (I, Q of YIQ) about the grey axis; lightness shifts all three channels.
    const float angle = options.hue * float(pi / 180);
    const float cos_h = std::cos(angle), sin_h = std::sin(angle);
    // A lightness of 100 shifts by 255, the whole range of a channel.
    const float shift = options.lightness * 2.55f;
    for (size_t i = 0; i + 4 <= byte_length; i += 4) {
        uint8_t* p = pixels + i;
        const float r = p[0], g = p[1], b = p[2];
        const float y = 0.299f * r + 0.587f * g + 0.114f * b;
        const float ci = 0.596f * r - 0.274f * g - 0.322f * b;
        const float cq = 0.211f * r - 0.523f * g + 0.312f * b;
        // A plain rotation of the chroma vector. The luma y is left out of it, so brightness holds
        // apart from clamping and rounding.
        const float i2 = ci * cos_h - cq * sin_h, q2 = ci * sin_h + cq * cos_h;
        p[0] = clamp_channel(y + 0.956f * i2 + 0.621f * q2 + shift + 0.5f);
        p[1] = clamp_channel(y - 0.272f * i2 - 0.647f * q2 + shift + 0.5f);
        p[2] = clamp_channel(y - 1.106f * i2 + 1.703f * q2 + shift + 0.5f);
    }
}

// Scans the whole palette, with alpha weighing as much as each colour channel. An empty palette
// gives 0, which is then no valid entry, so callers need at least one.
unsigned nearest_palette_index(const uint8_t* palette, unsigned entries, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    unsigned best = 0;
    uint32_t best_distance = UINT32_MAX;
    for (unsigned i = 0; i < entries; i++) {
        const uint8_t* e = palette + i * 4;
        const int dr = int(e[0]) - r, dg = int(e[1]) - g, db = int(e[2]) - b, da = int(e[3]) - a;
        // At most 4 * 255 * 255 = 260100, far within 32 bits.
        const uint32_t distance = uint32_t(dr * dr + dg * dg + db * db + da * da);
        // Strictly less, so among equal distances the lowest index wins.
        if (distance < best_distance) {
            best_distance = distance;
            best = i;
        }
    }
    return best;
}

} // namespace kiv::image::ImageKernels
#endif // HWY_ONCE
