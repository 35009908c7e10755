// The placeholder: the image (at most 100 x 100 after a box-filter reduction) encoded as a
// ThumbHash, the published compact encoding of a DC colour and a few cosine coefficients per
// channel in a luminance/chroma/alpha space, then rendered back at most 32 pixels on its long
// side and written as PNG.

#include "image/placeholder.h"

#include "image/image_codecs.h"
#include "image/image_kernels.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace kiv::image {

namespace {

// Turns an image into a small blurred PNG by way of a hash of a few bytes. make_placeholder
// shrinks a large image, encode_thumb_hash packs its colour planes into header fields and 4-bit
// coefficients, render_thumb_hash rebuilds pixels from those bytes alone, and the result goes to
// the PNG encoder. Encoder and decoder share no table of positions: both walk the coefficients in
// the same order with the same grid sizes, so a change to one loop or limit must be made in the
// other too.
constexpr float pi_f = 3.14159265358979323846f;
// Upper bound for both sides of the image given to encode_thumb_hash; the cosine row and the four
// channel planes are sized by it, so larger images must be reduced first.
constexpr uint32_t working_side = 100;
constexpr size_t working_pixels = size_t(working_side) * working_side;

struct ChannelCode {
    float dc = 0;
    float scale = 0;
    // Filled in the order the coefficients are visited, without the DC term. The largest grid, 7 x
    // 7, keeps 7 + 6 + 5 + 4 + 3 + 2 + 1 = 28 terms, so 27 land here.
    float ac[64];
    unsigned ac_count = 0;
};

// The cosine transform of one channel over nx x ny coefficients, keeping (cx, cy) with
// cx * ny < nx * (ny - cy); the AC terms normalised into 0 ... 1.
void encode_channel(const float* channel, uint32_t w, uint32_t h, unsigned nx, unsigned ny, ChannelCode& code)
{
    float fx[working_side];
    for (unsigned cy = 0; cy < ny; cy++) {
        for (unsigned cx = 0; cx * ny < nx * (ny - cy); cx++) {
            for (uint32_t x = 0; x < w; x++)
                fx[x] = std::cos(pi_f / float(w) * float(cx) * (float(x) + 0.5f));
            float f = 0;
            for (uint32_t y = 0; y < h; y++) {
                const float fy = std::cos(pi_f / float(h) * float(cy) * (float(y) + 0.5f));
                for (uint32_t x = 0; x < w; x++)
                    f += channel[x + y * w] * fx[x] * fy;
            }
            f /= float(w * h);
            // At (0, 0) both cosines are 1, so f is the plain mean of the channel. The other terms
            // are signed, and the largest magnitude among them becomes the scale.
            if (cx || cy) {
                code.ac[code.ac_count++] = f;
                code.scale = std::max(code.scale, std::fabs(f));
            } else {
                code.dc = f;
            }
        }
    }
    // A flat channel has scale 0 and skips the division; its coefficients are multiplied by that 0
    // when decoded. Otherwise a term of -0.1 with scale 0.2 becomes 0.25.
    if (code.scale > 0) {
        for (unsigned i = 0; i < code.ac_count; i++)
            code.ac[i] = 0.5f + 0.5f / code.scale * code.ac[i];
    }
}

struct ThumbHash {
    // Must start as zeros, because the coefficients are OR-ed in one nibble at a time.
    uint8_t bytes[32] = {};
    unsigned size = 0;
};

ThumbHash encode_thumb_hash(const uint8_t* rgba, uint32_t w, uint32_t h)
{
    const size_t count = size_t(w) * h;
    float avg_r = 0, avg_g = 0, avg_b = 0, avg_a = 0;
    for (size_t i = 0; i < count; i++) {
        const float alpha = rgba[i * 4 + 3] / 255.0f;
        // Colours are weighted by alpha, so fully transparent pixels do not tint the average. If
        // all pixels are transparent the sums stay 0 and the division below is skipped.
        avg_r += alpha / 255.0f * rgba[i * 4];
        avg_g += alpha / 255.0f * rgba[i * 4 + 1];
        avg_b += alpha / 255.0f * rgba[i * 4 + 2];
        avg_a += alpha;
    }
    if (avg_a > 0) {
        avg_r /= avg_a;
        avg_g /= avg_a;
        avg_b /= avg_a;
    }
    // avg_a is still the sum of the alphas here, so it falls below count as soon as one pixel is
    // not opaque.
    const bool has_alpha = avg_a < float(count);
    const float l_limit = has_alpha ? 5 : 7;
    const float longest = float(std::max(w, h));
    // The longer side gets the full limit and the other its share: an opaque 100 x 50 image gives
    // lx 7 and ly 4, as 3.5 rounds up.
    const unsigned lx = std::max(1u, unsigned(std::lround(l_limit * float(w) / longest)));
    const unsigned ly = std::max(1u, unsigned(std::lround(l_limit * float(h) / longest)));
    auto channels = std::make_unique<float[]>(working_pixels * 4);
    float* l = channels.get();
    float* p = l + working_pixels;
    float* q = p + working_pixels;
    float* a = q + working_pixels;
    for (size_t i = 0; i < count; i++) {
        const float alpha = rgba[i * 4 + 3] / 255.0f;
        // Transparent parts are blended over the average colour, so hidden pixel values do not add
        // contrast to the colour planes.
        const float r = avg_r * (1 - alpha) + alpha / 255.0f * rgba[i * 4];
        const float g = avg_g * (1 - alpha) + alpha / 255.0f * rgba[i * 4 + 1];
        const float b = avg_b * (1 - alpha) + alpha / 255.0f * rgba[i * 4 + 2];
        l[i] = (r + g + b) / 3;
        p[i] = (r + g) / 2 - b;
        q[i] = r - g;
        a[i] = alpha;
    }
    ChannelCode l_code, p_code, q_code, a_code;
    // At least 3 terms per direction are coded, although the header stores the unraised count. The
    // decoder applies the same minimum, which keeps the later channels' nibbles aligned.
    encode_channel(l, w, h, std::max(lx, 3u), std::max(ly, 3u), l_code);
    encode_channel(p, w, h, 3, 3, p_code);
    encode_channel(q, w, h, 3, 3, q_code);
    if (has_alpha)
        encode_channel(a, w, h, 5, 5, a_code);
    const bool landscape = w > h;
    // From the low bit up: 6 bits each for the L, P and Q means, 5 for the L scale and 1 for the
    // alpha flag. P and Q run from -1 to 1 and are shifted to 0 ... 63 first.
    const uint32_t header24 = uint32_t(std::lround(63 * l_code.dc)) | uint32_t(std::lround(31.5f + 31.5f * p_code.dc)) << 6
        | uint32_t(std::lround(31.5f + 31.5f * q_code.dc)) << 12 | uint32_t(std::lround(31 * l_code.scale)) << 18
        | uint32_t(has_alpha) << 23;
    // Just the shorter side's count is stored, in 3 bits; the longer one follows from the alpha
    // flag (5 or 7), and bit 15 tells which side is which.
    const uint32_t header16 = (landscape ? ly : lx) | uint32_t(std::lround(63 * p_code.scale)) << 3
        | uint32_t(std::lround(63 * q_code.scale)) << 9 | uint32_t(landscape) << 15;
    ThumbHash hash;
    hash.bytes[0] = uint8_t(header24);
    hash.bytes[1] = uint8_t(header24 >> 8);
    hash.bytes[2] = uint8_t(header24 >> 16);
    hash.bytes[3] = uint8_t(header16);
    hash.bytes[4] = uint8_t(header16 >> 8);
    hash.size = 5;
    if (has_alpha)
        hash.bytes[hash.size++] = uint8_t(std::lround(15 * a_code.dc) | std::lround(15 * a_code.scale) << 4);
    const unsigned ac_start = hash.size;
    unsigned ac_index = 0;
    for (const ChannelCode* code : {&l_code, &p_code, &q_code, &a_code}) {
        if (code == &a_code && !has_alpha)
            break;
        for (unsigned i = 0; i < code->ac_count; i++, ac_index++) {
            // ac_index runs on across the channels, two coefficients to a byte with the even one
            // in the low nibble: index 3 goes to the high nibble of the second byte.
            const unsigned at = ac_start + (ac_index >> 1);
            if (at >= sizeof hash.bytes)
                break;
            hash.bytes[at] |= uint8_t(std::lround(15 * code->ac[i]) << ((ac_index & 1) * 4));
            hash.size = std::max(hash.size, at + 1);
        }
    }
    return hash;
}

struct DecodedChannel {
    float ac[64];
    unsigned count = 0;
};

void decode_channel(const ThumbHash& hash, unsigned ac_start, unsigned& ac_index, unsigned nx, unsigned ny, float scale,
                    DecodedChannel& channel)
{
    for (unsigned cy = 0; cy < ny; cy++) {
        // Skips (0, 0), whose value is in the header, and otherwise repeats the order of
        // encode_channel. The caller's ac_index moves along, so the channels must be decoded in
        // the order L, P, Q, A.
        for (unsigned cx = cy ? 0 : 1; cx * ny < nx * (ny - cy); cx++, ac_index++) {
            const unsigned at = ac_start + (ac_index >> 1);
            const unsigned nibble = at < sizeof hash.bytes ? (hash.bytes[at] >> ((ac_index & 1) * 4)) & 15 : 0;
            // Undoes the mapping to 0 ... 1: nibble 0 gives -scale, 15 gives +scale and 12 gives
            // 0.6 of scale.
            channel.ac[channel.count++] = (float(nibble) / 7.5f - 1) * scale;
        }
    }
}

// Renders the hash; the image is at most 32 pixels on its long side.
DecodeResult render_thumb_hash(const ThumbHash& hash)
{
    const uint32_t header24 = hash.bytes[0] | hash.bytes[1] << 8 | hash.bytes[2] << 16;
    const uint32_t header16 = hash.bytes[3] | hash.bytes[4] << 8;
    const float l_dc = float(header24 & 63) / 63;
    const float p_dc = float((header24 >> 6) & 63) / 31.5f - 1;
    const float q_dc = float((header24 >> 12) & 63) / 31.5f - 1;
    const float l_scale = float((header24 >> 18) & 31) / 31;
    const bool has_alpha = header24 >> 23;
    const float p_scale = float((header16 >> 3) & 63) / 63;
    const float q_scale = float((header16 >> 9) & 63) / 63;
    const bool landscape = header16 >> 15;
    const unsigned limit = has_alpha ? 5 : 7;
    const unsigned lx = std::max(3u, landscape ? limit : header16 & 7);
    const unsigned ly = std::max(3u, landscape ? header16 & 7 : limit);
    const float a_dc = has_alpha ? float(hash.bytes[5] & 15) / 15 : 1;
    // Without alpha, byte 5 already holds luminance coefficients; the value read here is then left
    // unused.
    const float a_scale = float(hash.bytes[5] >> 4) / 15;
    const unsigned ac_start = has_alpha ? 6 : 5;
    unsigned ac_index = 0;
    DecodedChannel l_ac, p_ac, q_ac, a_ac;
    decode_channel(hash, ac_start, ac_index, lx, ly, l_scale, l_ac);
    // The factor renders the P and Q variation a quarter stronger than the coded scale, while
    // their means stay as stored.
    decode_channel(hash, ac_start, ac_index, 3, 3, p_scale * 1.25f, p_ac);
    decode_channel(hash, ac_start, ac_index, 3, 3, q_scale * 1.25f, q_ac);
    if (has_alpha)
        decode_channel(hash, ac_start, ac_index, 5, 5, a_scale, a_ac);
    // The hash does not hold the real size, so the shape comes from the term counts: 7 by 4 gives
    // 32 x 18. As counts are at least 3, very long images come out less elongated.
    const float ratio = float(lx) / float(ly);
    const uint32_t w = ratio > 1 ? 32 : std::max<uint32_t>(1, uint32_t(std::lround(32 * ratio)));
    const uint32_t h = ratio > 1 ? std::max<uint32_t>(1, uint32_t(std::lround(32 / ratio))) : 32;
    auto image = DecodedImage::allocate(w, h);
    if (!image)
        return image;
    // Eight entries suffice, since a count is 5, 7 or a 3-bit header value raised to at least 3.
    float fx[8], fy[8];
    const unsigned columns = std::max(lx, has_alpha ? 5u : 3u);
    const unsigned rows = std::max(ly, has_alpha ? 5u : 3u);
    uint8_t* out = image->pixels.data();
    auto sum_channel = [&](const DecodedChannel& channel, unsigned nx, unsigned ny, float dc) {
        float value = dc;
        unsigned j = 0;
        for (unsigned cy = 0; cy < ny; cy++) {
            const float fy2 = fy[cy] * 2;
            // j follows the order in which decode_channel stored the terms.
            for (unsigned cx = cy ? 0 : 1; cx * ny < nx * (ny - cy); cx++, j++)
                value += channel.ac[j] * fx[cx] * fy2;
        }
        return value;
    };
    auto to_byte = [](float v) { return uint8_t(255 * std::clamp(v, 0.0f, 1.0f)); };
    for (uint32_t y = 0; y < h; y++) {
        for (unsigned cy = 0; cy < rows && cy < 8; cy++)
            fy[cy] = std::cos(pi_f / float(h) * (float(y) + 0.5f) * float(cy));
        for (uint32_t x = 0; x < w; x++, out += 4) {
            for (unsigned cx = 0; cx < columns && cx < 8; cx++)
                fx[cx] = std::cos(pi_f / float(w) * (float(x) + 0.5f) * float(cx));
            const float l = sum_channel(l_ac, lx, ly, l_dc);
            const float p = sum_channel(p_ac, 3, 3, p_dc);
            const float q = sum_channel(q_ac, 3, 3, q_dc);
            const float a = has_alpha ? sum_channel(a_ac, 5, 5, a_dc) : a_dc;
            // Solves the encoder's three equations backwards. For r 1, g 0.5, b 0 the encoder
            // gives l 0.5, p 0.75, q 0.5; here b is 0.5 - 0.5 = 0, r is (1.5 - 0 + 0.5) / 2 = 1
            // and g is 0.5.
            const float b = l - 2.0f / 3 * p;
            const float r = (3 * l - b + q) / 2;
            const float g = r - q;
            out[0] = to_byte(r);
            out[1] = to_byte(g);
            out[2] = to_byte(b);
            out[3] = to_byte(a);
        }
    }
    return image;
}

} // namespace

std::expected<PlaceholderImage, ImageErrorKind> make_placeholder(const DecodedImage& image)
{
    const uint8_t* pixels = image.pixels.data();
    uint32_t w = image.width, h = image.height;
    PixelBuffer reduced;
    if (w > working_side || h > working_side) {
        const float ratio = float(w) / float(h);
        // A 400 x 200 image becomes 100 x 50; the minimum of 1 keeps a very thin image from
        // rounding to no pixels at all.
        const uint32_t target_w = ratio > 1 ? working_side : std::max<uint32_t>(1, uint32_t(std::lround(ratio * 100)));
        const uint32_t target_h = ratio > 1 ? std::max<uint32_t>(1, uint32_t(std::lround(100 / ratio))) : working_side;
        const size_t output_bytes = size_t(target_w) * target_h * 4;
        const size_t scratch = ImageKernels::resample_scratch_size(w, h, target_w, target_h, ResizeFilter::box);
        // One allocation serves both: the reduced pixels come first and the resampler's scratch
        // space follows them. A scratch size of 0 is treated as a failure.
        reduced = PixelBuffer::allocate(output_bytes + scratch);
        if (!reduced || scratch == 0)
            return std::unexpected(ImageErrorKind::OutOfMemory);
        if (ImageKernels::resample(pixels, w, h, reduced.data(), target_w, target_h, ResizeFilter::box,
                                   reduced.data() + output_bytes) != 0)
            return std::unexpected(ImageErrorKind::OutOfMemory);
        pixels = reduced.data();
        w = target_w;
        h = target_h;
    }
    const ThumbHash hash = encode_thumb_hash(pixels, w, h);
    // Frees the reduced copy before rendering. pixels may point into it and must not be used from
    // here on.
    reduced.reset();
    auto rendered = render_thumb_hash(hash);
    if (!rendered)
        return std::unexpected(rendered.error());
    auto png = encode_png(*rendered, default_compression_level, {});
    if (!png)
        return std::unexpected(png.error());
    return PlaceholderImage{std::move(*png), rendered->width, rendered->height};
}

} // namespace kiv::image
